#include <QFile>
#include <QTest>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/plan_refusal_text.h"
#include "cli/text_table.h"

// Lets a Command travel in a QVariant, which is how Qt Test stores the cells of a data table; the
// "command" column of commands_data needs it. The macro specializes a Qt template, so it has to
// stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Command)

namespace {

// The plan the options make, on a day before the cylinders expire.
CalibrationPlan planOf(const Invocation& invocation) {
    // A copy, so that the day can be set while the parsed invocation stays as the parser left it.
    PlanInputs inputs = invocation.calibration;
    // The day is an input of the plan, not read from the clock here, so the rows with an expiry of
    // 2027-06-30 go on passing whatever day the tests run.
    inputs.today = std::chrono::year{2026} / 12 / 15;
    // std::get throws std::bad_variant_access when planFrom refuses the inputs, so this helper is
    // for lines that must make a plan. calibrationRefused calls planFrom itself for that reason.
    return std::get<CalibrationPlan>(planFrom(inputs));
}

// Splits at spaces alone and knows no quoting, so a test line cannot hold an argument with a space
// in it. Runs of spaces and spaces at the ends leave no empty words: "" gives an empty list, and a
// row may append an empty string of options after a space. The program's name is not part of the
// list.
std::vector<std::string> words(const QString& line) {
    std::vector<std::string> list;
    for (const QString& word : line.split(' ', Qt::SkipEmptyParts)) {
        list.push_back(word.toStdString());
    }
    return list;
}

// The changes as "NAME=VALUE ..." in the order of the parameters.
QString changesText(const ParameterChanges& changes) {
    // Collects only the parameters that hold a value. An unnamed parameter is an empty optional,
    // which keeps it apart from one set to 0: "unit-type=0" appears in the text, an untouched
    // unit-type does not.
    QStringList text;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (changes[i]) {
            // The name is passed with its length, so nothing here relies on a terminating null
            // after it.
            text << QString("%1=%2")
                        .arg(QString::fromUtf8(kParameters[i].name.data(),
                                               qsizetype(kParameters[i].name.size())))
                        .arg(*changes[i]);
        }
    }
    return text.join(' ');
}

}  // namespace

class CliCommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void defaults() {
        const ParsedCommandLine parsed = parseCommandLine(words("read"));
        // Has to come before the dereference below: a failed QVERIFY returns from the slot, so an
        // empty optional is never read.
        QVERIFY(parsed.invocation);
        const Invocation& run = *parsed.invocation;
        QCOMPARE(run.command, Command::Read);
        QCOMPARE(run.port, std::string("COM1"));
        QCOMPARE(run.baud, 9600);
        // The rate is 9600 either way; baudGiven tells a rate the user typed from the one filled
        // in. The scans below rely on the same difference.
        QVERIFY(!run.baudGiven);
        // QCOMPARE wants both sides of one type, hence the cast to int here and in the other tests
        // that compare a station.
        QCOMPARE(int(run.station), 1);
        QVERIFY(!run.timeoutMs);
        QCOMPARE(run.retries, 2);
        QVERIFY(!run.json);
    }

    // What each kind of calibration runs, and the plan as the options set it.
    void calibrationPlans_data() {
        // One flag for each part of the plan that varies with the kind of calibration. The check
        // has no column, since every row expects it.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("zero");
        QTest::addColumn<bool>("span");
        QTest::addColumn<bool>("gas");
        QTest::newRow("zero: zero and its check") << "zero" << true << false << false;
        QTest::newRow("span: the span alone, the zero kept, and the check")
            << "span --gas 50 --cylinder CY-1 --expiry 2027-06-30" << false << true << true;
        QTest::newRow("zero-span: zero, span and the check")
            << "zero-span --gas 50 --cylinder CY-1 --expiry 2027-06-30" << true << true << true;
        QTest::newRow("check in zero gas") << "check" << false << false << false;
        QTest::newRow("check in a gas")
            << "check --gas 20 --cylinder CY-1 --expiry 2027-06-30" << false << false << true;
    }
    void calibrationPlans() {
        QFETCH(QString, line);
        QFETCH(bool, zero);
        QFETCH(bool, span);
        QFETCH(bool, gas);
        // The same options follow every kind, each with a value of its own, so a value that landed
        // in the wrong field of the plan would show.
        const ParsedCommandLine parsed = parseCommandLine(
            words("calibrate " + line +
                  " --station 7 --window 12 --slope 0.5 --step 8 --tolerance 2 --yes"));
        QVERIFY2(parsed.invocation, parsed.err.c_str());
        const CalibrationPlan plan = planOf(*parsed.invocation);
        QCOMPARE(parsed.invocation->command, Command::Calibrate);
        QCOMPARE(plan.zero, zero);
        QCOMPARE(plan.span, span);
        QVERIFY(plan.check);
        QCOMPARE(plan.gas.has_value(), gas);
        // Only a row with a gas has a cylinder to look at; reading plan.gas without this condition
        // would dereference an empty optional in the zero and zero-gas rows.
        if (gas) {
            QCOMPARE(plan.gas->cylinder, std::string("CY-1"));
            QVERIFY(plan.gas->expiry == std::chrono::year{2027} / 6 / 30);
        }
        QCOMPARE(int(plan.station), 7);
        // The option is in seconds and the plan in milliseconds: --window 12 becomes 12'000.
        QCOMPARE(plan.stability.windowMs, std::int64_t{12'000});
        QCOMPARE(plan.stability.slopePercentPerMinute, 0.5);
        QCOMPARE(plan.stepPercent, 8.0);
        QCOMPARE(plan.tolerancePercent, 2.0);
        QVERIFY(parsed.invocation->yes);
    }

    // The limits a calibration keeps to, as given or by default.
    void calibrationLimits_data() {
        // The columns hold what the plan must contain, the wait already in milliseconds: --wait 20
        // is expected as 20'000, and the default as 300'000, five minutes.
        QTest::addColumn<QString>("options");
        QTest::addColumn<double>("zeroBand");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("defaults") << "" << 10.0 << 0.5 << 2.0 << 300'000;
        QTest::newRow("given") << "--zero-band 5 --sensitivity-limits 0.8,1.25 --wait 20" << 5.0
                               << 0.8 << 1.25 << 20'000;
        // LOW and HIGH each sit at the top of their range, 1 and 100, and must still be accepted;
        // 1.2 and 101 are refused in calibrationRefused_data. The wait of 12.5 s must come out as
        // 12'500 ms, so its fraction may not be cut off on the way.
        QTest::newRow("limits at their ends, a wait in tenths")
            << "--sensitivity-limits 1,100 --wait 12.5" << 10.0 << 1.0 << 100.0 << 12'500;
    }
    void calibrationLimits() {
        QFETCH(QString, options);
        QFETCH(double, zeroBand);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(int, waitMs);
        const ParsedCommandLine parsed = parseCommandLine(
            words("calibrate zero-span --gas 50 --cylinder CY-1 --expiry 2027-06-30 " + options));
        QVERIFY2(parsed.invocation, parsed.err.c_str());
        const CalibrationPlan plan = planOf(*parsed.invocation);
        QCOMPARE(plan.zeroBandPercent, zeroBand);
        // The extra parentheses keep the preprocessor from taking the comma inside the braces as
        // the end of a macro argument.
        QCOMPARE(plan.sensitivityLimits, (SensitivityLimits{low, high}));
        QCOMPARE(plan.stepTimeout, std::chrono::milliseconds(waitMs));
    }

    void moduleOptions() {
        // Values that differ from the defaults throughout, so a dropped option cannot pass for a
        // read one. --retries 0 is a valid request for no retry, while -1 is refused below.
        const ParsedCommandLine parsed = parseCommandLine(
            words("read --port /dev/ttyUSB0 --baud 19200 --station 247 --timeout 250 "
                  "--retries 0 --json"));
        QVERIFY2(parsed.invocation, parsed.err.c_str());
        const Invocation& run = *parsed.invocation;
        QCOMPARE(run.port, std::string("/dev/ttyUSB0"));
        QCOMPARE(run.baud, 19200);
        QVERIFY(run.baudGiven);
        QCOMPARE(int(run.station), 247);
        QCOMPARE(run.timeoutMs, std::optional<int>(250));
        QCOMPARE(run.retries, 0);
        QVERIFY(run.json);
    }

    void commands_data() {
        // A row gives the whole line, the command it must select, the changes as changesText
        // writes them and the file. An empty cell means that the line must leave that part empty,
        // so a command that picked up changes or a file it has no use for would fail.
        QTest::addColumn<QString>("line");
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("file");
        QTest::newRow("ports") << "ports --json" << Command::Ports << ""
                               << "";
        QTest::newRow("scan") << "scan" << Command::Scan << ""
                              << "";
        // Names three parameters out of many, one of them set to 0: the expected text proves both
        // that the zero counts as a change and that the parameters left out stay unset.
        QTest::newRow("write") << "write range-low=5 decimals=1 unit-type=0" << Command::Write
                               << "range-low=5 decimals=1 unit-type=0"
                               << "";
        // 65535 is the top of the accepted range; the next value, 65536, is refused in
        // refused_data.
        QTest::newRow("write the largest value")
            << "write range-coefficient=65535" << Command::Write << "range-coefficient=65535"
            << "";
        // A preset arrives as ordinary changes, in the same field a write fills, and names all
        // eight values, including those that are 0. A preset that left out its zeros would fail
        // here.
        QTest::newRow("preset CO")
            << "preset CO" << Command::Preset
            << "range-coefficient=10000 voltage-low=5813 voltage-high=12000 range-low=0 "
               "range-high=10000 display-calibration=1000 decimals=2 unit-type=0"
            << "";
        QTest::newRow("preset NH3, 10000 throughout")
            << "preset NH3" << Command::Preset
            << "range-coefficient=10000 voltage-low=10000 voltage-high=10000 range-low=10000 "
               "range-high=10000 display-calibration=10000 decimals=10000 unit-type=0"
            << "";
        // The gas is found in small letters too. The row also has a unit-type of 1, unlike the two
        // presets above.
        QTest::newRow("preset o2 in small letters")
            << "preset o2" << Command::Preset
            << "range-coefficient=10000 voltage-low=0 voltage-high=14000 range-low=0 "
               "range-high=2600 display-calibration=1000 decimals=2 unit-type=1"
            << "";
        QTest::newRow("save") << "save a.json" << Command::Save << ""
                              << "a.json";
        // The option after the file must not be taken for a second file.
        QTest::newRow("load") << "load b.json --station 3" << Command::Load << ""
                              << "b.json";
        QTest::newRow("diff") << "diff c.json" << Command::Diff << ""
                              << "c.json";
    }
    void commands() {
        QFETCH(QString, line);
        QFETCH(Command, command);
        QFETCH(QString, changes);
        QFETCH(QString, file);
        const ParsedCommandLine parsed = parseCommandLine(words(line));
        QVERIFY2(parsed.invocation, parsed.err.c_str());
        QCOMPARE(parsed.invocation->command, command);
        // Comparing text and not the array lets a failing row print the names and values that
        // differ.
        QCOMPARE(changesText(parsed.invocation->changes), changes);
        QCOMPARE(QString::fromStdString(parsed.invocation->file), file);
    }

    void poll() {
        const ParsedCommandLine parsed =
            parseCommandLine(words("poll --interval 250 --count 4 --csv r.csv --json"));
        QVERIFY2(parsed.invocation, parsed.err.c_str());
        QCOMPARE(parsed.invocation->intervalMs, 250);
        QCOMPARE(parsed.invocation->count, std::optional<int>(4));
        // An option not given stays an empty optional rather than a zero. A poll takes --count or
        // --duration and not both; the line with both is refused below.
        QVERIFY(!parsed.invocation->durationS);
        QCOMPARE(parsed.invocation->csv, std::string("r.csv"));

        // An interval of 0 is accepted, although a count or a duration of 0 is not, and the
        // duration keeps its fraction of a second.
        const ParsedCommandLine timed = parseCommandLine(words("poll --interval 0 --duration 1.5"));
        QVERIFY2(timed.invocation, timed.err.c_str());
        QCOMPARE(timed.invocation->durationS, std::optional<double>(1.5));
        QVERIFY(!timed.invocation->count);
    }

    // read and poll of every module of a bench file.
    void benchFile_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Command>("command");
        QTest::newRow("read") << "read --bench b.json --json" << Command::Read;
        QTest::newRow("poll") << "poll --bench b.json --interval 0 --count 2 --csv r.csv"
                              << Command::Poll;
    }
    void benchFile() {
        QFETCH(QString, line);
        QFETCH(Command, command);
        const ParsedCommandLine parsed = parseCommandLine(words(line));
        QVERIFY2(parsed.invocation, parsed.err.c_str());
        QCOMPARE(parsed.invocation->command, command);
        QCOMPARE(parsed.invocation->benchFile, std::string("b.json"));
        QVERIFY(parseCommandLine(words("read")).invocation->benchFile.empty());
    }

    void scanEveryModule() {
        const ParsedCommandLine parsed =
            parseCommandLine(words("scan --all --baud 4800 --port /dev/ttyUSB0 --json"));
        QVERIFY2(parsed.invocation, parsed.err.c_str());
        QCOMPARE(parsed.invocation->command, Command::Scan);
        QVERIFY(parsed.invocation->all);
        // The rate must be marked as given here, though a plain number in baud would look the same
        // with or without the option.
        QVERIFY(parsed.invocation->baudGiven);
        QCOMPARE(parsed.invocation->baud, 4800);
        QCOMPARE(parsed.invocation->port, std::string("/dev/ttyUSB0"));
        // A parse without the flag, so that a field stuck at true would be noticed.
        QVERIFY(!parseCommandLine(words("scan")).invocation->all);
    }

    void benchScan_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<int>("baud");  // 0: every rate
        // 0 stands for "no --timeout on the line", to match the value_or(0) in the test.
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("retries");
        QTest::newRow("one line") << "bench scan --port COM3 --output b.json" << QStringList{"COM3"}
                                  << 0 << 0 << 2;
        // --port comes three times with other options between, and the names are out of
        // alphabetical order: the list must keep the order of the line, neither sorted nor cut to
        // the last one.
        QTest::newRow("three lines, one rate")
            << "bench scan --port COM3 --baud 19200 --port /dev/ttyUSB1 --port COM12 --timeout "
               "50 --retries 1 --output b.json --json"
            << QStringList{"COM3", "/dev/ttyUSB1", "COM12"} << 19200 << 50 << 1;
    }
    void benchScan() {
        QFETCH(QString, line);
        QFETCH(QStringList, ports);
        QFETCH(int, baud);
        QFETCH(int, timeoutMs);
        QFETCH(int, retries);
        const ParsedCommandLine parsed = parseCommandLine(words(line));
        QVERIFY2(parsed.invocation, parsed.err.c_str());
        const Invocation& run = *parsed.invocation;
        QCOMPARE(run.command, Command::BenchScan);
        QStringList given;
        // Turned into a QStringList so that QCOMPARE can compare it with the row and print the
        // first entry that differs.
        for (const std::string& port : run.ports) {
            given << QString::fromStdString(port);
        }
        QCOMPARE(given, ports);
        // main opens the first line as it opens every command's port.
        QCOMPARE(QString::fromStdString(run.port), ports.front());
        QCOMPARE(run.baudGiven, baud != 0);
        // Without --baud only baudGiven is checked; which number baud then holds is left open.
        if (baud != 0) {
            QCOMPARE(run.baud, baud);
        }
        QCOMPARE(run.timeoutMs.value_or(0), timeoutMs);
        QCOMPARE(run.retries, retries);
        QCOMPARE(run.output, std::string("b.json"));
        QCOMPARE(run.json, line.contains("--json"));
    }

    // restore and report take one run or one batch's runs; an empty batch
    // id would name every run kept.
    void runOrBatch_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("options");  // what the command needs beside RUN or --batch
        QTest::addColumn<Command>("kind");
        QTest::newRow("restore") << "restore"
                                 << "--json" << Command::Restore;
        QTest::newRow("report") << "report"
                                << "--json r.json" << Command::Report;
    }
    void runOrBatch() {
        QFETCH(QString, command);
        QFETCH(QString, options);
        QFETCH(Command, kind);
        const ParsedCommandLine run = parseCommandLine(words(command + " 12 " + options));
        QVERIFY2(run.invocation, run.err.c_str());
        QCOMPARE(run.invocation->command, kind);
        QCOMPARE(run.invocation->run, std::int64_t{12});
        QVERIFY(run.invocation->batch.empty());

        const ParsedCommandLine batch =
            parseCommandLine(words(command + " --batch 0c1d " + options));
        QVERIFY2(batch.invocation, batch.err.c_str());
        QCOMPARE(batch.invocation->batch, std::string("0c1d"));

        std::vector<std::string> empty = {command.toStdString(), "--batch", ""};
        for (const std::string& word : words(options)) {
            empty.push_back(word);
        }
        const ParsedCommandLine refused = parseCommandLine(empty);
        QVERIFY(!refused.invocation);
        QCOMPARE(refused.exitStatus, ExitStatus::Usage);
        QVERIFY2(QString::fromStdString(refused.err).contains("--batch"), refused.err.c_str());
    }

    void address() {
        // The new address and the station differ, 17 and 3, so that swapping the address to set
        // with the one to talk to would fail.
        const ParsedCommandLine parsed = parseCommandLine(words("address 17 --station 3"));
        QVERIFY2(parsed.invocation, parsed.err.c_str());
        QCOMPARE(parsed.invocation->command, Command::Address);
        QCOMPARE(int(parsed.invocation->newAddress), 17);
        QCOMPARE(int(parsed.invocation->station), 3);
    }

    void assign_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");  // 0: none given
        QTest::addColumn<QString>("bench");
        QTest::newRow("the factory's station, until stopped")
            << "assign --first 11" << 1 << 11 << 0 << "";
        QTest::newRow("everything given")
            << "assign --port COM3 --first 247 --from 247 --count 3 --bench b.json" << 247 << 247
            << 3 << "b.json";
    }
    void assign() {
        QFETCH(QString, line);
        QFETCH(int, from);
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(QString, bench);
        const ParsedCommandLine parsed = parseCommandLine(words(line));
        QVERIFY2(parsed.invocation, parsed.err.c_str());
        const Invocation& run = *parsed.invocation;
        QCOMPARE(run.command, Command::Assign);
        QCOMPARE(int(run.fromStation), from);
        QCOMPARE(int(run.firstStation), first);
        QCOMPARE(run.moduleCount.value_or(0), count);
        QCOMPARE(QString::fromStdString(run.benchFile), bench);
    }

    void refused_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("no command") << ""
                                    << "A subcommand is required";
        QTest::newRow("unknown command") << "reed"
                                         << "reed";
        QTest::newRow("a rate the module lacks") << "read --baud 1200"
                                                 << "1200";
        QTest::newRow("station 0") << "read --station 0"
                                   << "--station";
        QTest::newRow("station 251") << "read --station 251"
                                     << "--station";
        QTest::newRow("timeout 0") << "read --timeout 0"
                                   << "--timeout";
        QTest::newRow("negative retries") << "read --retries -1"
                                          << "--retries";
        QTest::newRow("ports takes no port") << "ports --port COM2"
                                             << "--port";
        QTest::newRow("write nothing") << "write"
                                       << "PARAMETERS";
        QTest::newRow("unknown parameter") << "write range=5"
                                           << "'range' is not a parameter";
        QTest::newRow("no value") << "write decimals"
                                  << "'decimals' is not NAME=VALUE";
        QTest::newRow("empty value") << "write decimals="
                                     << "whole number from 0 to 65535";
        QTest::newRow("above 65535") << "write decimals=65536"
                                     << "whole number from 0 to 65535";
        QTest::newRow("negative") << "write decimals=-1"
                                  << "whole number from 0 to 65535";
        QTest::newRow("a fraction") << "write decimals=1.5"
                                    << "whole number from 0 to 65535";
        QTest::newRow("hexadecimal") << "write decimals=0x10"
                                     << "whole number from 0 to 65535";
        QTest::newRow("named twice") << "write decimals=1 decimals=2"
                                     << "'decimals' is named twice";
        QTest::newRow("unknown gas") << "preset CH4"
                                     << "'CH4' is not a preset";
        QTest::newRow("poll without interval") << "poll --count 3"
                                               << "--interval";
        QTest::newRow("count and duration") << "poll --interval 10 --count 3 --duration 2"
                                            << "excludes";
        QTest::newRow("count 0") << "poll --interval 10 --count 0"
                                 << "--count";
        QTest::newRow("duration 0") << "poll --interval 10 --duration 0"
                                    << "--duration";
        QTest::newRow("save where") << "save"
                                    << "FILE";
        QTest::newRow("address 0") << "address 0"
                                   << "NEW";
        QTest::newRow("address 251") << "address 251"
                                     << "NEW";
        QTest::newRow("two commands") << "read scan"
                                      << "scan";
        QTest::newRow("calibrate what") << "calibrate"
                                        << "KIND";
        QTest::newRow("calibrate something else") << "calibrate drift"
                                                  << "drift";
        QTest::newRow("a gas without its cylinder") << "calibrate span --gas 50 --expiry 2027-06-30"
                                                    << "--cylinder";
        QTest::newRow("a gas without its expiry") << "calibrate check --gas 50 --cylinder C"
                                                  << "--expiry";
        QTest::newRow("a cylinder without a gas") << "calibrate zero --cylinder C"
                                                  << "--gas";
        QTest::newRow("one sensitivity limit") << "calibrate zero --sensitivity-limits 0.5"
                                               << "--sensitivity-limits";
        QTest::newRow("since no date") << "history --since yesterday"
                                       << "not a date";
        QTest::newRow("history as json and csv") << "history --json --csv"
                                                 << "excludes";
        QTest::newRow("report to nowhere") << "report 3"
                                           << "--pdf FILE or --json FILE";
        QTest::newRow("report run 0") << "report 0 --json x.json"
                                      << "RUN";
        QTest::newRow("report what") << "report --pdf x.pdf"
                                     << "RUN or --batch ID";
        QTest::newRow("report a run and a batch") << "report 3 --batch 0c1d --pdf x.pdf"
                                                  << "excludes";
        QTest::newRow("restore what") << "restore"
                                      << "RUN or --batch ID";
        QTest::newRow("restore a run and a batch") << "restore 3 --batch 0c1d"
                                                   << "excludes";
        QTest::newRow("restore run 0") << "restore 0"
                                       << "RUN";
        // A bench file names each module's line and station itself.
        QTest::newRow("read --bench and a station") << "read --bench b.json --station 3"
                                                    << "--station";
        QTest::newRow("poll --bench and a port") << "poll --bench b.json --interval 0 --port COM2"
                                                 << "--port";
        QTest::newRow("read --bench and a rate") << "read --baud 4800 --bench b.json"
                                                 << "--baud";
        QTest::newRow("read --bench and retries") << "read --bench b.json --retries 0"
                                                  << "--retries";
        QTest::newRow("bench alone") << "bench"
                                     << "A subcommand is required";
        QTest::newRow("bench something else") << "bench sweep --port COM3 --output b.json"
                                              << "sweep";
        QTest::newRow("bench scan of no line") << "bench scan --output b.json"
                                               << "--port";
        QTest::newRow("bench scan to no file") << "bench scan --port COM3"
                                               << "--output";
        QTest::newRow("bench scan of two lines by one --port")
            << "bench scan --port COM3 COM4 --output b.json"
            << "COM4";
        QTest::newRow("bench scan of one line twice")
            << "bench scan --port COM3 --port COM4 --port COM3 --output b.json"
            << "--port COM3 is given twice";
        QTest::newRow("bench scan at a rate the modules lack")
            << "bench scan --port COM3 --baud 1200 --output b.json"
            << "1200";
        QTest::newRow("assign without its first station") << "assign --count 3"
                                                          << "--first";
        QTest::newRow("assign from station 250") << "assign --first 11 --from 250"
                                                 << "--from";
        QTest::newRow("assign to station 248") << "assign --first 248"
                                               << "--first";
        QTest::newRow("assign no module") << "assign --first 11 --count 0"
                                          << "--count";
        QTest::newRow("assign at a station") << "assign --first 11 --station 3"
                                             << "--station";
        QTest::newRow("assign as json") << "assign --first 11 --json"
                                        << "--json";
        QTest::newRow("bench scan of one station") << "bench scan --port COM3 --station 3 "
                                                      "--output b.json"
                                                   << "--station";
    }
    void refused() {
        QFETCH(QString, line);
        QFETCH(QString, complaint);
        const ParsedCommandLine parsed = parseCommandLine(words(line));
        QVERIFY(!parsed.invocation);
        QCOMPARE(parsed.exitStatus, ExitStatus::Usage);
        QVERIFY2(QString::fromStdString(parsed.err).contains(complaint), parsed.err.c_str());
    }

    // A calibration's options that parse but make no plan, and how the
    // command line says why.
    void calibrationRefused_data() {
        // The lines in this table have to get through parseCommandLine; one that the parser
        // refuses belongs in refused_data. An empty complaint marks a line that must make a plan
        // after all.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("window 0") << "calibrate zero --window 0"
                                  << "--window 0: from 1 to 3600 s";
        QTest::newRow("zero band 0") << "calibrate zero --zero-band 0"
                                     << "--zero-band 0: from 0.1 to 100 % of the range";
        // LOW is 1.2 here, above its highest value of 1. The bounds make the two limits enclose 1,
        // so the pair 1.2 and 2 fails although LOW is below HIGH.
        QTest::newRow("sensitivity limits without the found one")
            << "calibrate zero --sensitivity-limits 1.2,2"
            << "--sensitivity-limits 1.2,2: LOW from 0.01 to 1, HIGH from 1 to 100";
        QTest::newRow("sensitivity limits beyond 100")
            << "calibrate zero --sensitivity-limits 0.5,101"
            << "--sensitivity-limits 0.5,101";
        QTest::newRow("wait under a second") << "calibrate zero --wait 0.5"
                                             << "--wait 0.5: from 1 to 86400 s";
        QTest::newRow("a span without gas") << "calibrate span"
                                            << "needs the span gas: --gas VALUE";
        // The form is right but February has no 30th day. Unlike the "yesterday" of history
        // --since, this date gets past the parser and is refused with the plan.
        QTest::newRow("an expiry not in the calendar")
            << "calibrate span --gas 50 --cylinder CY-1 --expiry 2027-02-30"
            << "--expiry 2027-02-30 is not a date YYYY-MM-DD";
        // The expiry is one day before the day the test sets, 2026-12-15, the nearest date that
        // must count as expired.
        QTest::newRow("an expired cylinder")
            << "calibrate span --gas 50 --cylinder CY-1 --expiry 2026-12-14"
            << "cylinder CY-1 expired on 2026-12-14; nothing was written";
        // The accepted side of the limit: 250 makes a plan, while 251 does not get past the
        // parser. The empty complaint selects that branch of the test.
        QTest::newRow("station 250 for a calibration") << "calibrate zero --station 250"
                                                       << "";
    }
    void calibrationRefused() {
        QFETCH(QString, line);
        QFETCH(QString, complaint);
        const ParsedCommandLine parsed = parseCommandLine(words(line));
        QVERIFY2(parsed.invocation, parsed.err.c_str());
        // Done by hand instead of through planOf, since a refusal is the expected result here and
        // planOf would throw on it. The day is the same one.
        PlanInputs inputs = parsed.invocation->calibration;
        inputs.today = std::chrono::year{2026} / 12 / 15;
        const auto planned = planFrom(inputs);
        if (complaint.isEmpty()) {
            QVERIFY(std::holds_alternative<CalibrationPlan>(planned));
            return;
        }
        // Checked before the std::get below, which would throw if a plan had been made.
        QVERIFY(std::holds_alternative<RefusedInput>(planned));
        const QString said = QString::fromStdString(refusalText(std::get<RefusedInput>(planned)));
        QVERIFY2(said.contains(complaint), qPrintable(said));
    }

    // Every refusal has its words, with each value given placed in them.
    void everyRefusalIsSaid() {
        // Walks the enumeration by number, which needs its values to run from 0 to
        // kLastPlanRefusal without a gap. A refusal added behind that constant would not be
        // visited until the constant is moved.
        for (int why = 0; why <= int(kLastPlanRefusal); ++why) {
            // Two markers are enough as long as givenCount returns 2 at most. A refusal with a
            // third value needs a longer list here, since the iterator below would otherwise run
            // past the end. The guillemets keep the markers from matching the message's own words.
            const std::vector<std::string> given{"«first»", "«second»"};
            // Only as many values are handed over as the refusal takes, and each of them must then
            // turn up in the text.
            const std::size_t count = givenCount(PlanRefusal(why));
            const std::string said = refusalText(
                {PlanRefusal(why),
                 std::vector<std::string>(given.begin(), given.begin() + std::ptrdiff_t(count))});
            QVERIFY2(!said.empty(), qPrintable(QString::number(why)));
            for (std::size_t i = 0; i < count; ++i) {
                QVERIFY2(said.find(given[i]) != std::string::npos, said.c_str());
            }
        }
    }

    void helpAndVersion_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        QTest::newRow("help") << "--help"
                              << "Exit status:";
        QTest::newRow("a command's help") << "poll --help"
                                          << "--interval";
        QTest::newRow("bench scan's help") << "bench scan --help"
                                           << "--output";
        QTest::newRow("assign's help") << "assign --help"
                                       << "else on the question's own line";
        QTest::newRow("version") << "--version" << GASBENCH_VERSION;
    }
    void helpAndVersion() {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        const ParsedCommandLine parsed = parseCommandLine(words(line));
        QVERIFY(!parsed.invocation);
        QCOMPARE(parsed.exitStatus, ExitStatus::Done);
        QVERIFY2(QString::fromStdString(parsed.out).contains(shown), parsed.out.c_str());
    }

    // The manual names every command and every option --help shows.
    void manualPageKeepsUp() {
        QFile page(CLI_MANUAL_PAGE);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString manual = QString::fromUtf8(page.readAll());
        // The commands a help lists, with the words that lead to it.
        const auto commandsIn = [](const QString& prefix) {
            const ParsedCommandLine help = parseCommandLine(words(prefix + " --help"));
            QStringList commands;
            bool inCommands = false;
            for (const QString& line : QString::fromStdString(help.out).split('\n')) {
                if (line.endsWith("ommands:")) {
                    inCommands = true;
                } else if (inCommands && line.startsWith("  ")) {
                    commands << (prefix + " " + line.trimmed().section(' ', 0, 0)).trimmed();
                } else {
                    inCommands = false;
                }
            }
            return commands;
        };
        QStringList commands = commandsIn("");
        QCOMPARE(commands.size(), 16);
        // bench's own commands, a word further in.
        commands << commandsIn("bench");
        QVERIFY(commands.contains("bench scan"));
        int options = 0;
        for (const QString& command : commands) {
            QVERIFY2(manual.contains(".B " + command) || manual.contains(".BI " + command) ||
                         manual.contains(".BI \"" + command),
                     qPrintable(command));
            const ParsedCommandLine help = parseCommandLine(words(command + " --help"));
            for (const QString& line : QString::fromStdString(help.out).split('\n')) {
                const QString option = line.trimmed().section(' ', 0, 0).section(',', -1);
                if (line.startsWith("  --") || line.startsWith("  -h,")) {
                    QVERIFY2(manual.contains(QString(option).replace("-", "\\-")),
                             qPrintable(command + " " + option));
                    ++options;
                }
            }
        }
        QVERIFY(options > 40);
    }

    void tableColumnsLineUp_data() {
        QTest::addColumn<QString>("text");
        // Width in terminal columns, not bytes or characters: a Chinese character takes two. Six
        // of them make 12, and "站号 station" is 4 + 1 + 7 = 12.
        QTest::addColumn<int>("width");
        QTest::newRow("ascii") << "range-low" << 9;
        QTest::newRow("chinese") << "量程范围下限" << 12;
        QTest::newRow("both") << "站号 station" << 12;
        QTest::newRow("empty") << "" << 0;
    }
    void tableColumnsLineUp() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QCOMPARE(int(displayWidth(text.toStdString())), width);
        // A caption in either script puts the next column at one place.
        const std::string table =
            alignedTable({{text.toStdString(), "x"}, {"abcdefghijklmn", "y"}});
        // Drops the empty piece behind the last line break, so that two rows give two lines.
        const QStringList lines = QString::fromStdString(table).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // The longest caption, "abcdefghijklmn", sets the first column to 14; two spaces and the
        // single character of the second column bring the line to 17. Both lines must reach it
        // whatever the script of the caption: "量程范围下限" is filled up by 2 columns, "range-low" by
        // 5, the empty text by 14.
        QCOMPARE(int(displayWidth(lines[0].toStdString())), 14 + 2 + 1);
        QCOMPARE(int(displayWidth(lines[1].toStdString())), 14 + 2 + 1);
    }
};

// Supplies main with a QCoreApplication, so the tests run without a display. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CliCommandLineTest)
#include "cli_command_line_test.moc"
