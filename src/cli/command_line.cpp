/*
 * Turns the argument words into an Invocation, or into the texts and exit status the program
 * should end with. parseCommandLine first declares the commands and options with CLI11, bound to
 * fields of its locals `invocation` and `words`, then parses, which fills those fields. What CLI11
 * cannot decide, such as parameter names, presets, dates and ports given twice, is settled
 * afterwards, and the values in `words` are moved over. Nothing is printed here: help and error
 * texts travel back in the ParsedCommandLine.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <climits>
#include <map>
#include <sstream>

#include "cli/exit_status.h"
#include "cli/parameter_arguments.h"
#include "procedures/number_text.h"
#include "serial/line_settings.h"
#include "words/failure_words.h"

namespace {

// A raw string, so line breaks and indentation are printed as typed. Scripts go by these codes, so
// the text has to change together with the statuses the commands return.
constexpr const char* kFooter = R"(Exit status:
  0  done and verified (diff: the module matches the file; scan: found one;
     bench scan: the file written; assign: every module found moved, and
     --count of them; calibrate: passed; history --push: all sent; restore:
     the values found back on the module and read back)
  1  the module did not answer, refused a write, read back other values,
     differs from the file (diff), or none was found (scan); bench scan: a
     line failed, the sweep was cancelled or nothing answered, and the file
     is not written; read --bench, poll --bench: a module did not answer,
     or a line could not be opened or went away; assign: a move not
     confirmed, fewer than --count, no station left, or the bench file not
     written; calibrate: the check or the module failed, or the run was
     cancelled, and the values found were written back; history, report:
     the history failed; restore: the values found are not all back (the
     module did not answer, refused a write or read back other values, the
     port could not be opened, or the run is not in the history; --batch:
     one of its runs is not back, or the history has no run of it)
  2  a bad command line, parameter name, value or file, an expired cylinder,
     a gas at or below zero gas, or no --yes and no terminal; nothing was sent
  3  the port cannot be opened

Parameters: range-coefficient voltage-low voltage-high range-low range-high
display-calibration decimals unit-type (0 ppm, 1 %).
COMn is looked up as a link in $XDG_CONFIG_HOME/gasbench/ports, else
/dev/ttyS(n-1); see gasbench-cli(1).)";

// What CLI11 reads before it goes into the invocation: numbers in a wider
// type than the invocation keeps them in, and words still to be checked
// against the parameters and the presets.
struct Words {
    // The initial values are what stands when an option is not given: station 1, for one.
    int station = 1;
    std::vector<std::string> assignments;
    std::string gas;
    int newAddress = 0;
    int fromStation = 1;
    int firstStation = 1;
    std::string calibration;
    // Zero is also a value a user may give, so whether there was a gas is told by the option's
    // count, not by this number.
    double gasConcentration = 0;
    std::vector<double> sensitivityLimits;
};

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    // The options declared below keep references to `invocation` and `words`, so both are declared
    // before `app` and must stay where they are until the parse is done.
    Invocation invocation;
    Words words;

    CLI::App app{"Reads, finds and configures a gas sensor module over Modbus RTU.",
                 "gasbench-cli"};
    app.set_version_flag("--version", GASBENCH_VERSION);
    app.footer(kFooter);
    // Exactly one command must be given. The code after the parse relies on it when it takes the
    // first parsed subcommand.
    app.require_subcommand(1);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");

    // Each command takes the options it uses after its name, and lists them
    // in its own --help.
    const std::vector<int> rates(kOfferedRates.begin(), kOfferedRates.end());
    // Collects the --baud option of each command that has one. The value alone cannot tell a rate
    // the user gave from the default: 9600 may be either.
    std::vector<CLI::Option*> baudOptions;
    // How long to wait for the module, and how often to ask again.
    const auto patienceOptions = [&](CLI::App* command) {
        // Shared by the commands that talk to a module. Zero retries is allowed and leaves the
        // first attempt alone.
        command
            ->add_option("--timeout", invocation.timeoutMs,
                         "ms the module may take to start its reply, beyond the time the "
                         "request and the reply take on the line (default 100)")
            ->check(CLI::Range(1, 60000));
        command
            ->add_option("--retries", invocation.retries,
                         "further attempts after a request found no answer (default 2)")
            ->check(CLI::Range(0, 100));
    };
    // `oneModule`: a command on the module at --station, which can print JSON.
    const auto moduleOptions = [&](CLI::App* command, bool oneModule) {
        command->add_option("--port", invocation.port,
                            "COMn or a device such as /dev/ttyUSB0 (default COM1)");
        baudOptions.push_back(command
                                  ->add_option("--baud", invocation.baud,
                                               "line speed: 2400, 4800, 9600 or 19200 (default "
                                               "9600; scan: the one rate to search, default all "
                                               "four)")
                                  ->check(CLI::IsMember(rates)));
        if (oneModule) {
            command
                ->add_option("--station", words.station, "the module's station address (default 1)")
                ->check(CLI::Range(1, 250));
        }
        patienceOptions(command);
        if (oneModule) {
            command->add_flag("--json", invocation.json, "print each result as one JSON object");
        }
    };

    // Tells which Command a parsed subcommand stands for. The lambda below fills it for most;
    // history, report, restore and bench scan add themselves. A command that is not entered makes
    // the lookup after the parse throw.
    std::map<CLI::App*, Command> commands;
    const auto command = [&](const char* name, Command which, const char* what) {
        CLI::App* sub = app.add_subcommand(name, what);
        commands[sub] = which;
        // ports talks to no module and gets none of the line's options. assign gets the port, rate
        // and patience, but neither --station nor --json.
        if (which != Command::Ports) {
            moduleOptions(sub, which != Command::Assign);
        }
        return sub;
    };
    command("ports", Command::Ports, "list COM1 to COM25 and the serial devices of this system")
        ->add_flag("--json", invocation.json, "print the list as one JSON object");
    command("scan", Command::Scan, "find the module: its rate and station")
        ->add_flag("--all", invocation.all,
                   "find every module on the line: a read of each station 1 to 247, at each "
                   "rate unless --baud");
    // read and poll of every module of a bench file: its lines and stations
    // are the file's.
    const auto benchOption = [&](CLI::App* sub, const char* what) {
        // The excluded options are looked up by name, and CLI11 throws when one does not exist. So
        // this may be used only on a command that already has all five, as those made by `command`
        // for one module do.
        CLI::Option* bench = sub->add_option("--bench", invocation.benchFile, what);
        for (const char* one : {"--port", "--baud", "--station", "--timeout", "--retries"}) {
            bench->excludes(sub->get_option(one));
        }
    };
    benchOption(command("read", Command::Read,
                        "read the concentration, the voltage and the eight parameters"),
                "read every module of the bench FILE, its lines at once");

    CLI::App* poll = command("poll", Command::Poll, "read again and again");
    // The interval has no default and must be given; 0 is accepted.
    poll->add_option("--interval", invocation.intervalMs,
                     "ms from one read to the next (--bench: from one round of a line's modules "
                     "to the next)")
        ->required()
        ->check(CLI::Range(0, INT_MAX));
    auto* count =
        poll->add_option("--count", invocation.count, "stop after N reads (--bench: N rounds)")
            ->check(CLI::Range(1, INT_MAX));
    // --duration and --count cannot be given together. With neither, no end is set here and the
    // poll goes on until it is stopped.
    poll->add_option("--duration", invocation.durationS, "stop after S seconds")
        ->check(CLI::PositiveNumber)
        ->excludes(count);
    poll->add_option("--csv", invocation.csv,
                     "append each reading to FILE as the record does (--bench: a row a reading: "
                     "time, port, station, serial, concentration, unit, voltage, verdict)");
    benchOption(poll, "poll every module of the bench FILE, each line on its own");

    CLI::App* write = command("write", Command::Write,
                              "write parameters and read them back; put the old ones back "
                              "when the module does not take them all");
    // The words are taken as they are. Splitting them into names and values waits until after the
    // parse, where a bad one is refused with its own reason.
    write->add_option("PARAMETERS", words.assignments, "NAME=VALUE, VALUE from 0 to 65535")
        ->type_name("NAME=VALUE")
        ->required();

    CLI::App* preset =
        command("preset", Command::Preset,
                "write the eight parameters the window's preset button for GAS fills in");
    // Any word is accepted here; presetValues decides after the parse whether it names a preset.
    preset->add_option("GAS", words.gas, "CO, NH3, H2S, CO2 or O2")->required();

    // The three commands differ only in name, meaning and help text. All take one required FILE
    // into the same field.
    for (auto [name, which, what] :
         {std::tuple{"save", Command::Save, "read the parameters into FILE"},
          std::tuple{"load", Command::Load, "write the parameters of FILE, as write does"},
          std::tuple{"diff", Command::Diff, "name each parameter that differs from FILE"}}) {
        command(name, which, what)
            ->add_option("FILE", invocation.file, "a parameter file")
            ->required();
    }

    CLI::App* address = command("address", Command::Address,
                                "give the module a new station address and read at it");
    // The new address may go up to 250, as --station does, while the stations assign gives end at
    // 247.
    address->add_option("NEW", words.newAddress, "1 to 250")->required()->check(CLI::Range(1, 250));

    CLI::App* assign = command(
        "assign", Command::Assign,
        "give new modules their stations as they are put on the line one at a time: each that "
        "answers at --from is moved to the next station from --first that nothing answers at, "
        "confirmed by a read there, and printed. Its serial number is then read as a line from "
        "standard input, as a barcode scanner types it (an empty line: none), once standard "
        "error asks for it: after the question at a terminal, else on the question's own line "
        "for a script to wait for. Ends after --count modules, at the end of input or on "
        "Ctrl+C, with what was done");
    // The station options are read into the ints of Words and narrowed to eight bits only after
    // the range checks have passed.
    assign
        ->add_option("--first", words.firstStation,
                     "the first station to give; those after it follow, to 247")
        ->required()
        ->check(CLI::Range(1, 247));
    assign
        ->add_option("--from", words.fromStation,
                     "the station new modules answer at (default 1, the factory's)")
        ->check(CLI::Range(1, 247));
    assign->add_option("--count", invocation.moduleCount, "stop after K modules")
        ->type_name("K")
        ->check(CLI::Range(1, 247));
    assign->add_option("--bench", invocation.benchFile,
                       "add each module (port, station, serial number) to this bench file as it "
                       "is moved; a new file if there is none");

    CLI::App* calibrate = command(
        "calibrate", Command::Calibrate,
        "calibrate the module against reference gas or check it. zero: in zero gas, moves "
        "voltage-low and voltage-high by the same shift (the slope kept), then checks in zero "
        "gas. span: waits for the span gas to arrive, moves voltage-high (the zero kept), checks "
        "in span gas and again back in zero gas. zero-span: zero, then span, each gas asked for "
        "in turn. check: the reading against the gas, nothing written. The values found are "
        "written back unless the run passes; every run is kept in the history");
    calibrate->add_option("KIND", words.calibration, "zero, span, zero-span or check")
        ->required()
        ->check(CLI::IsMember({"zero", "span", "zero-span", "check"}));
    auto* gas = calibrate->add_option("--gas", words.gasConcentration,
                                      "the applied gas's concentration in the unit the module "
                                      "shows (span: the span gas; check: else zero gas)");
    // A reference into the invocation, so the options below write straight into the plan that is
    // handed on. An option not given leaves the plan's own initial value.
    PlanInputs& plan = invocation.calibration;
    calibrate->add_option("--cylinder", plan.cylinder, "the gas cylinder's number")->needs(gas);
    calibrate->add_option("--expiry", plan.expiry, "the cylinder's expiry date, YYYY-MM-DD")
        ->needs(gas);
    // Together with the two needs above this makes all or nothing of the three: --gas with
    // --cylinder but no --expiry is refused, and so is --expiry alone.
    gas->needs(calibrate->get_option("--cylinder"))->needs(calibrate->get_option("--expiry"));
    calibrate->add_option("--window", plan.windowSeconds,
                          "seconds the reading must hold still to count as settled (default 30)");
    calibrate->add_option(
        "--slope", plan.slopePercentPerMinute,
        "the settled reading's largest slope, % of the range a minute (default 1)");
    calibrate->add_option("--step", plan.stepPercent,
                          "the reading's move, % of the range, that marks the gas on (default 5)");
    calibrate->add_option("--tolerance", plan.tolerancePercent,
                          "the check's largest error, % of the range either way (default 3)");
    calibrate->add_option(
        "--zero-band", plan.zeroBandPercent,
        "the zero gas's reading, on the values found, may lie this far from the range's low "
        "end, % of the range (default 10); further, nothing is written");
    // The comma splits one word into two numbers, as in 0.8,1.25, and a single number is refused.
    // The list is therefore either empty or holds two entries, which the indexing after the parse
    // depends on.
    calibrate
        ->add_option("--sensitivity-limits", words.sensitivityLimits,
                     "LOW,HIGH: the span's new sensitivity as a multiple of the one found "
                     "(default 0.5,2); outside, nothing is written")
        ->delimiter(',')
        ->expected(2);
    calibrate->add_option("--wait", plan.waitSeconds,
                          "seconds one step waits for its gas to arrive and settle (default "
                          "300); past it the step fails and the values found are written back");
    calibrate->add_flag("--yes", invocation.yes, "write the proposed values without asking");
    // Declared here and not through benchOption, so --port or --station beside --bench is accepted
    // rather than refused.
    calibrate->add_option("--bench", invocation.benchFile,
                          "a bench file: every module of it calibrated at once, on one shared "
                          "gas step after another; --port and --station are not used");
    calibrate->add_option("--operator", invocation.operatorName, "who calibrates, for the history");
    calibrate->add_option("--serial", invocation.serial,
                          "the module's serial number, for the history");
    calibrate->add_option("--history", invocation.historyUrl,
                          "postgresql://user@host/db: the shared history the run is sent to");

    // Made without the `command` lambda because it needs no port, rate or station. It therefore
    // has to enter itself in `commands`.
    CLI::App* history = app.add_subcommand(
        "history", "list the runs kept in the history, newest first, or send the unsent ones");
    commands[history] = Command::History;
    history->add_option("--serial", invocation.serial, "the runs of serial numbers starting so");
    history->add_option("--since", invocation.sinceDay, "the runs started on or after YYYY-MM-DD");
    history->add_option("--batch", invocation.batch, "the runs of one bench's calibration");
    auto* listJson =
        history->add_flag("--json", invocation.json, "print the list as one JSON object");
    // JSON and CSV cannot be asked for together.
    history->add_flag("--csv", invocation.csvList, "print the list as CSV")->excludes(listJson);
    history->add_flag("--push", invocation.push,
                      "send the runs not yet sent to the shared history");
    history->add_option("--history", invocation.historyUrl,
                        "postgresql://user@host/db: list (or send to) this shared history");

    CLI::App* report = app.add_subcommand(
        "report", "write a run's (or a batch's) report from the history: a PDF for A4, or JSON");
    commands[report] = Command::Report;
    // A run's number must be above zero, and it cannot be combined with --batch.
    auto* reportRun = report->add_option("RUN", invocation.run, "the run's number in the history")
                          ->check(CLI::PositiveNumber);
    auto* reportBatch = report
                            ->add_option("--batch", invocation.batch,
                                         "every run of one bench's calibration: a summary page "
                                         "with a row per module, then each module's report")
                            ->excludes(reportRun);
    auto* pdf = report->add_option("--pdf", invocation.pdfFile, "write the report as PDF to FILE");
    auto* json =
        report->add_option("--json", invocation.jsonFile, "write the report as JSON to FILE");
    report->add_option("--history", invocation.historyUrl,
                       "postgresql://user@host/db: the run is in this shared history");
    // CLI11 calls this during the parse, so what it throws ends in the same catch as other bad
    // input. It asks for one of two options, which marking a single option as required cannot
    // express. RequiredError adds "is required" to the words given.
    report->callback([reportRun, reportBatch, pdf, json, &invocation] {
        if (reportRun->count() == 0 && reportBatch->count() == 0) {
            throw CLI::RequiredError("RUN or --batch ID");
        }
        // The count shows that --batch was given even when its text is empty, so the two cases get
        // different messages.
        if (reportBatch->count() > 0 && invocation.batch.empty()) {
            throw CLI::ValidationError("--batch", "an empty id names no batch");
        }
        // One output is enough, and both may be given: neither option excludes the other.
        if (pdf->count() == 0 && json->count() == 0) {
            throw CLI::RequiredError("--pdf FILE or --json FILE");
        }
    });

    CLI::App* restore = app.add_subcommand(
        "restore",
        "write the values a run (or every run of a batch) found back on its module, on the "
        "port, rate and station the history keeps for it, and read them back: the way out "
        "after a power cut or a killed program");
    commands[restore] = Command::Restore;
    auto* restoreRun = restore->add_option("RUN", invocation.run, "the run's number in the history")
                           ->check(CLI::PositiveNumber);
    auto* restoreBatch =
        restore
            ->add_option("--batch", invocation.batch,
                         "every run of one bench's calibration, each on its own port and station")
            ->excludes(restoreRun);
    // The same demand as for report: a run or a batch, tested while parsing, so a restore without
    // either is refused before any port is opened.
    restore->callback([restoreRun, restoreBatch, &invocation] {
        if (restoreRun->count() == 0 && restoreBatch->count() == 0) {
            throw CLI::RequiredError("RUN or --batch ID");
        }
        // An empty id would match every run kept.
        if (restoreBatch->count() > 0 && invocation.batch.empty()) {
            throw CLI::ValidationError("--batch", "an empty id names no batch");
        }
    });
    // restore takes the patience options only. Port, rate and station are not asked for, since
    // they come from the history.
    patienceOptions(restore);
    restore->add_flag("--json", invocation.json, "print the result as one JSON object");

    CLI::App* bench =
        app.add_subcommand("bench", "the bench file: every line and module of a bench");
    // bench is no command by itself and is not in `commands`. Requiring one of its own commands
    // makes sure the step inwards after the parse finds one.
    bench->require_subcommand(1);
    CLI::App* benchScan = bench->add_subcommand(
        "scan",
        "find every module on each --port, as scan --all does, and write them to a new "
        "bench file");
    commands[benchScan] = Command::BenchScan;
    // A list option would otherwise swallow all the words that follow. With extra arguments off
    // each --port takes one name, so two lines are written as --port COM1 --port COM2.
    benchScan
        ->add_option("--port", invocation.ports,
                     "COMn or a device such as /dev/ttyUSB0, once for each line")
        ->allow_extra_args(false)
        ->required();
    baudOptions.push_back(benchScan
                              ->add_option("--baud", invocation.baud,
                                           "the one rate to search: 2400, 4800, 9600 or 19200 "
                                           "(default all four)")
                              ->check(CLI::IsMember(rates)));
    // Not taken from patienceOptions, because timeout and retries have another meaning and another
    // default here: 30 ms for each station instead of 100.
    benchScan
        ->add_option("--timeout", invocation.timeoutMs,
                     "ms each station may take to start its reply (default 30)")
        ->check(CLI::Range(1, 60000));
    benchScan
        ->add_option("--retries", invocation.retries,
                     "further attempts at a station whose reply came damaged (default 2)")
        ->check(CLI::Range(0, 100));
    benchScan->add_option("--output", invocation.output, "the bench file to write")->required();
    benchScan->add_flag("--json", invocation.json, "print the modules found as one JSON object");

    ParsedCommandLine parsed;
    // Gives every refusal found outside CLI11 the same form: the usage status and a line starting
    // with the program's name. It returns a copy of `parsed`, whose invocation has not been set at
    // that point.
    const auto refuse = [&parsed](const std::string& why) {
        parsed.exitStatus = ExitStatus::Usage;
        parsed.err = "gasbench-cli: " + why + "\n";
        return parsed;
    };
    // CLI11 would only say that a command is missing.
    const auto isCommandOf = [](CLI::App* parent, const std::string& word) {
        // With a filter get_subcommands goes through the declared commands; without one it gives
        // only those already parsed, and at this point there are none.
        return std::ranges::any_of(parent->get_subcommands([](const CLI::App*) { return true; }),
                                   [&](const CLI::App* sub) { return sub->get_name() == word; });
    };
    // Words starting with a dash, such as --help, and an empty command line are left to CLI11.
    if (!arguments.empty() && !arguments.front().starts_with('-') &&
        !isCommandOf(&app, arguments.front())) {
        return refuse("'" + arguments.front() + "' is not a command; see gasbench-cli --help");
    }
    // Only a second word is judged here. A bare "bench" goes on to CLI11, which asks for the
    // missing command.
    if (arguments.size() > 1 && arguments.front() == bench->get_name() &&
        !arguments[1].starts_with('-') && !isCommandOf(bench, arguments[1])) {
        return refuse("'" + arguments[1] +
                      "' is not a command of bench; see gasbench-cli bench "
                      "--help");
    }
    try {
        // CLI11 takes the words last first.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        // --help and --version also arrive as ParseError, and exit returns 0 for them, which
        // becomes Done. CLI11's many other codes all become Usage, so they cannot be mixed up with
        // the statuses 1 and 3.
        parsed.exitStatus = app.exit(error, out, err) == 0 ? ExitStatus::Done : ExitStatus::Usage;
        parsed.out = out.str();
        parsed.err = err.str();
        return parsed;
    }

    // Without a filter this lists the commands that were parsed, and front() is valid because one
    // was required.
    CLI::App* chosen = app.get_subcommands().front();
    // bench's commands are a word further in.
    if (!chosen->get_subcommands().empty()) {
        chosen = chosen->get_subcommands().front();
    }
    // For "bench scan" this is the inner command, since only that one is in the map.
    invocation.command = commands.at(chosen);
    // Options of commands that were not chosen have a count of 0, so only the chosen command's
    // --baud can make this true.
    invocation.baudGiven =
        std::ranges::any_of(baudOptions, [](const CLI::Option* baud) { return baud->count() > 0; });
    // The range checks keep given values at 250 or below, so nothing is lost in eight bits. A
    // command without such an option passes on the initial value, which for the new address is 0.
    invocation.station = static_cast<std::uint8_t>(words.station);
    invocation.newAddress = static_cast<std::uint8_t>(words.newAddress);
    invocation.fromStation = static_cast<std::uint8_t>(words.fromStation);
    invocation.firstStation = static_cast<std::uint8_t>(words.firstStation);
    if (invocation.command == Command::Write) {
        // One bad assignment refuses the whole command line, so no part of the list gets through.
        const Result<ParameterChanges> changes = parameterAssignments(words.assignments);
        if (!changes) {
            return refuse(inEnglish(changes.failure()));
        }
        invocation.changes = *changes;
    }
    if (invocation.command == Command::Preset) {
        const std::optional<ParameterValues> values = presetValues(words.gas);
        if (!values) {
            return refuse("'" + words.gas + "' is not a preset: CO, NH3, H2S, CO2 or O2");
        }
        // A preset travels in the same field as write's assignments, as changes made from a full
        // set of values.
        invocation.changes = changesTo(*values);
    }
    if (invocation.command == Command::Calibrate) {
        // The last case needs no test of its own: IsMember let only four words through, so what is
        // left is "check".
        plan.kind = words.calibration == "zero"        ? CalibrationKind::Zero
                    : words.calibration == "span"      ? CalibrationKind::Span
                    : words.calibration == "zero-span" ? CalibrationKind::ZeroSpan
                                                       : CalibrationKind::Check;
        plan.station = std::to_string(words.station);
        // Goes by the count, so --gas 0 is a given gas while a missing --gas leaves the plan's
        // field unset.
        if (gas->count() > 0) {
            plan.gas = words.gasConcentration;
        }
        if (!words.sensitivityLimits.empty()) {
            plan.sensitivityLimits = {words.sensitivityLimits[0], words.sensitivityLimits[1]};
        }
    }
    if (invocation.command == Command::BenchScan) {
        // Each port is looked for among those before it; find returns `port` itself when it is not
        // there. With COM1, COM2, COM1 the third finds the first and is refused.
        for (auto port = invocation.ports.begin(); port != invocation.ports.end(); ++port) {
            if (std::find(invocation.ports.begin(), port, *port) != port) {
                return refuse("--port " + *port + " is given twice");
            }
        }
        // The list has at least one entry because --port is required for this command.
        invocation.port = invocation.ports.front();
    }
    // The day is only checked here; the invocation keeps it as text. An empty one means no limit
    // was given.
    if (invocation.command == Command::History && !invocation.sinceDay.empty() &&
        !dayFromText(invocation.sinceDay)) {
        return refuse("--since " + invocation.sinceDay + " is not a date YYYY-MM-DD");
    }
    // Set only here, after every check has passed, so the refusals above return without it.
    parsed.invocation = invocation;
    return parsed;
}
