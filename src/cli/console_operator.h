#pragma once

#include <istream>
#include <optional>

#include "cli/console.h"
#include "procedures/operator.h"

// The person at a line without a window. Instructions go to standard error;
// nobody presses 通气 or 稳定: the gas is found from the reading's move and
// the reading settles by the rule. A proposal is written with --yes, or when
// the answer to a question on the terminal starts with y.
class ConsoleOperator : public Operator {
public:
    ConsoleOperator(const Console& console, std::istream& answers, bool yes, double stepPercent)
        : console_(console), answers_(answers), yes_(yes), stepPercent_(stepPercent) {}

    bool perform(const Instruction& instruction) override;
    bool confirm(const Proposal& proposal) override;
    // Values that failed the check are never kept from a command line.
    bool keepFailed(const Failure& why) override;

private:
    const Console& console_;
    std::istream& answers_;
    bool yes_;
    double stepPercent_;
};
