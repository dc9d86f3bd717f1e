/*
 * Puts the steps of a calibration to a person at the terminal and takes the answer from a stream.
 * All text goes to console_.err, which leaves standard output to the results. The boolean returned
 * tells the caller whether to go on, and a cancel turns it to false.
 */
#include "cli/console_operator.h"

#include <string>

#include "procedures/number_text.h"

// Does not wait for a key: it prints the instruction and returns at once.
bool ConsoleOperator::perform(const Instruction& instruction) {
    std::ostream& err = console_.err;
    err << stepCaption(instruction.step) << ": ";
    if (instruction.zeroGas) {
        err << "请通入零点气 apply zero gas";
    } else {
        err << "请通入标准气 " << numberText(instruction.concentration) << " apply this gas";
    }
    if (instruction.awaitsGas) {
        err << "; waiting for the gas (通气: the reading moving " << numberText(stepPercent_)
            << " % of the range)";
    } else {
        err << "; the reading settles from now";
    }
    err << '\n' << std::flush;
    return !console_.cancelled();
}

bool ConsoleOperator::confirm(const Proposal& proposal) {
    std::ostream& err = console_.err;
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        if (proposal.asFound[i] != proposal.proposed[i]) {
            err << kParameters[i].caption << " " << kParameters[i].name << ": "
                << proposal.asFound[i] << " -> " << proposal.proposed[i] << '\n';
        }
    }
    // With yes_ set the changes are still listed, but no question is asked.
    if (yes_) {
        return !console_.cancelled();
    }
    err << "写入？ write these values? [y/N] " << std::flush;
    std::string answer;
    // An answer that does not come (end of input, Ctrl+C) is a no.
    if (!std::getline(answers_, answer)) {
        err << '\n';
        return false;
    }
    // Only the first character counts: "y" and "Yes" agree, while an empty line or " y" declines.
    // Cancelling is checked again because a signal may have come during the wait.
    return !console_.cancelled() && (answer.starts_with('y') || answer.starts_with('Y'));
}

bool ConsoleOperator::keepFailed(const Failure&) {
    return false;
}
