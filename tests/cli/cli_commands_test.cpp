/*
 * Runs gasbench-cli command lines inside the test process, over fake lines with fake modules on
 * them, and checks exit status, printed text, written files and the requests sent. In most tests a
 * Cli is set up first (registers, station, rate), then given a command as one string through
 * run(), and then its streams, the module's registers and the line's record of requests are
 * examined. Streams and record keep growing over a Cli's life, so a count covers everything run on
 * it so far. Time is read from the fake line's clock, which lets intervals and durations be
 * compared exactly. Sweeps of several fake lines call runBenchScan() directly, since a Cli has one
 * line.
 */
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include <sstream>

#include "bench/bench_file.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/sweep_commands.h"
#include "cli/text_table.h"
#include "client/parameter_file.h"
#include "fake_module.h"
#include "measure/csv_file.h"
#include "record/line_record.h"
#include "words/failure_words.h"

namespace {

using nlohmann::json;

// gasbench-cli as main() runs it, over a fake line with a module on it.
struct Cli {
    FakeLine line;
    FakeModule module;
    std::ostringstream out;
    std::ostringstream err;
    // Asked again whenever the command wants to know about a cancel, so a test can tie the answer
    // to what has been sent so far. It has to be set before run().
    std::function<bool()> cancelled = [] { return false; };

    Cli() { module.attach(line); }

    // Parses the command, reads the files it names, then runs it, and returns the exit status of
    // the first step that fails. The first two steps don't touch the line, so a usage error found
    // there leaves line.written empty.
    int run(const QString& commandLine) {
        std::vector<std::string> words;
        // Words are cut at blanks with no quoting, so a path put into the command must not hold a
        // blank itself.
        for (const QString& word : commandLine.split(' ', Qt::SkipEmptyParts)) {
            words.push_back(word.toStdString());
        }
        ParsedCommandLine parsed = parseCommandLine(words);
        // Copied before the invocation is looked at, so text from the parser reaches err whether
        // or not the parse gave something to run.
        err << parsed.err;
        if (!parsed.invocation) {
            return parsed.exitStatus;
        }
        if (const auto bad = readFiles(*parsed.invocation)) {
            err << *bad;
            return ExitStatus::Usage;
        }
        // The predicate goes through this to the member at the time of asking, rather than to a
        // copy taken here.
        Console console{out, err, false, [this] { return cancelled(); }};
        // The same fake line fills both parameters, so what is sent and what time it is come from
        // one object.
        return runModuleCommand(*parsed.invocation, line, line, console);
    }

    // Takes exactly one JSON value: parse() throws on empty output or on text after the value, so
    // a stray line on out fails the test too.
    json outJson() const { return json::parse(out.str()); }
    // For commands that print one JSON value per line, as poll does. A heading or an empty line
    // among them would make parse() throw.
    std::vector<json> outLines() const {
        std::vector<json> lines;
        std::istringstream in(out.str());
        for (std::string text; std::getline(in, text);) {
            lines.push_back(json::parse(text));
        }
        return lines;
    }
    QString errors() const { return QString::fromStdString(err.str()); }
};

// JSON compared as its text: QCOMPARE cannot take a json.
QString text(const json& value) {
    // dump() writes an object's keys in sorted order, so the order in which a test lists them
    // doesn't matter. The kind of number does matter: 30 and 30.0 give different text.
    return QString::fromStdString(value.dump());
}

// The module's eight parameters in the order of kParameters. Registers 0 and 1 hold the reading
// and the voltage, so parameter i sits in register i + 2: the decimals, parameter 6, come from
// register 8.
ParameterValues heldBy(const FakeModule& module) {
    ParameterValues values{};
    std::copy(module.registers.begin() + 2, module.registers.end(), values.begin());
    return values;
}

// Counts requests whose second byte, the Modbus function code, is 6, write single register. Reads
// are left out, so the count shows how many values a command tried to change, writes back
// included.
int writesOn(const FakeLine& line) {
    return int(std::ranges::count_if(line.written, [](const auto& w) { return w.bytes[1] == 6; }));
}

// What a fresh FakeModule holds, and the starting point for the expected values below. By index, 1
// is voltage-low, 3 range-low, 6 the decimals and 7 the unit type.
constexpr ParameterValues kCoPreset = {10000, 5813, 12000, 0, 10000, 1000, 2, 0};

// Builds the "parameters" object with the names from kParameters as keys, so a renamed parameter
// changes expected and printed text together.
json parametersJson(const ParameterValues& values) {
    json object;
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        object[std::string(kParameters[i].name)] = values[i];
    }
    return object;
}

// Saves the values as module.json in dir and returns the path. The name is fixed, so a second call
// with the same folder replaces the first file. A failed save isn't reported here; it shows when
// the caller or the command reads the file.
std::string writeFile(const QTemporaryDir& dir, const ParameterValues& values) {
    ParameterSet set;
    set.values = values;
    set.unit = "ppm";
    const std::string path = dir.filePath("module.json").toStdString();
    [[maybe_unused]] const Result<void> saved = saveParameterSet(path, set);
    return path;
}

}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. Tests build their own lines and modules, so no
// state passes from one to the next.
class CliCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void readPrintsOneObject_data() {
        QTest::addColumn<int>("reading");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<int>("unitType");
        QTest::addColumn<QString>("concentration");
        QTest::addColumn<QString>("unit");
        QTest::newRow("two decimals, ppm") << 2814 << 2 << 0 << "28.14"
                                           << "ppm";
        QTest::newRow("none, %") << 2814 << 0 << 1 << "2814"
                                 << "%";
        // As the window shows it: no trailing zeros, and a whole number as one.
        QTest::newRow("two decimals, the last a zero") << 2810 << 2 << 0 << "28.1"
                                                       << "ppm";
        QTest::newRow("two decimals, whole") << 3000 << 2 << 0 << "30"
                                             << "ppm";
        // With 3 decimals and unit type 7 the reading can't be scaled or named: the concentration
        // becomes JSON null and the unit an empty string, yet the command still ends with Done.
        QTest::newRow("decimals the module lacks") << 2814 << 3 << 7 << "null"
                                                   << "";
    }
    void readPrintsOneObject() {
        QFETCH(int, reading);
        QFETCH(int, decimals);
        QFETCH(int, unitType);
        QFETCH(QString, concentration);
        QFETCH(QString, unit);
        Cli cli;
        // Register 0 is the raw reading, 8 the decimals and 9 the unit type. A reading of 2814
        // with 2 decimals is 28.14.
        cli.module.registers[0] = std::uint16_t(reading);
        cli.module.station = 9;
        cli.module.registers[8] = std::uint16_t(decimals);
        cli.module.registers[9] = std::uint16_t(unitType);
        QCOMPARE(cli.run("read --station 9 --json"), ExitStatus::Done);
        ParameterValues parameters = kCoPreset;
        parameters[6] = std::uint16_t(decimals);
        parameters[7] = std::uint16_t(unitType);
        // The concentration column is parsed as JSON, so "null" turns into a real null and "30"
        // into an integer. Printing 30.0 or the string "30" would therefore fail the comparison.
        const json expected = {{"station", 9},
                               {"concentration", json::parse(concentration.toStdString())},
                               {"unit", unit.toStdString()},
                               {"voltage", 1500},
                               {"parameters", parametersJson(parameters)}};
        QCOMPARE(text(cli.outJson()), text(expected));
    }

    void readTableHasBothCaptions() {
        Cli cli;
        QCOMPARE(cli.run("read"), ExitStatus::Done);
        const QString table = QString::fromStdString(cli.out.str());
        QVERIFY2(table.contains(QRegularExpression("\\n气体浓度 concentration +28.14 ppm\\n")),
                 qPrintable(table));
        QVERIFY2(table.contains(QRegularExpression("\\n量程电压下限 voltage-low +5813\\n")),
                 qPrintable(table));
        // Every value starts in one column.
        const QStringList rows = table.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 11);
        // Captions hold single blanks; two or more lead to the value.
        const auto valueColumn = [](const QString& row) {
            // Matches lazily up to the first run of two or more blanks and takes that whole run,
            // so the captured text ends right where the value starts.
            const QString beforeValue = QRegularExpression("^.*?  +").match(row).captured(0);
            // Measured in screen columns rather than characters, because the Chinese captions take
            // two columns per character and rows of equal width differ in length.
            return displayWidth(beforeValue.toStdString());
        };
        for (const QString& row : rows) {
            QCOMPARE(valueColumn(row), valueColumn(rows[0]));
        }
    }

    // The module sits at station 2 while the command asks station 1, the default. One retry means
    // two requests in all, then Failed, with the message on err and nothing on out.
    void noAnswerIsAFailure() {
        Cli cli;
        cli.module.station = 2;
        QCOMPARE(cli.run("read --retries 1"), ExitStatus::Failed);
        QCOMPARE(int(cli.line.written.size()), 2);
        QVERIFY2(cli.errors().contains("no reply"), qPrintable(cli.errors()));
        QVERIFY(cli.out.str().empty());
    }

    // The module is set to 4800 baud, so a read that stayed at the default rate would get no
    // answer; the rate recorded with the last request confirms which one was used.
    void rateOption() {
        Cli cli;
        cli.module.baud = 4800;
        QCOMPARE(cli.run("read --baud 4800 --json"), ExitStatus::Done);
        QCOMPARE(cli.line.written.back().baud, 4800);
    }

    // Only values that differ from the module's are written: range-low goes from 0 to 100 and
    // decimals from 2 to 1, which makes two writes.
    void writeVerified() {
        Cli cli;
        QCOMPARE(cli.run("write range-low=100 decimals=1 --json"), ExitStatus::Done);
        ParameterValues wanted = kCoPreset;
        wanted[3] = 100;
        wanted[6] = 1;
        QCOMPARE(heldBy(cli.module), wanted);
        QCOMPARE(writesOn(cli.line), 2);
        const json report = cli.outJson();
        QCOMPARE(text(report["done"]), text(json(true)));
        QCOMPARE(text(report["rolledBack"]), text(json(false)));
        QCOMPARE(text(report["parameters"]["range-low"]),
                 text(json({{"found", 0}, {"wanted", 100}, {"written", true}, {"held", 100}})));
        // A parameter the command didn't name still appears in the report, with wanted equal to
        // found and written false.
        QCOMPARE(
            text(report["parameters"]["voltage-low"]),
            text(json({{"found", 5813}, {"wanted", 5813}, {"written", false}, {"held", 5813}})));
    }

    // Starting from the CO preset, the O2 values differ at indices 1, 2, 4 and 7, so four
    // registers are written and the other four are left alone.
    void presetWritesWhatDiffers() {
        Cli cli;
        QCOMPARE(cli.run("preset O2"), ExitStatus::Done);
        QCOMPARE(heldBy(cli.module), (ParameterValues{10000, 0, 14000, 0, 2600, 1000, 2, 1}));
        QCOMPARE(writesOn(cli.line), 4);  // the CO preset shares four values with O2
    }

    // Two ways for a write to go wrong: the value doesn't show in the read-back, or the module
    // answers a write with an exception. A refusedRegister of 0 means that the row refuses
    // nothing.
    void writeNotTakenRollsBack_data() {
        QTest::addColumn<bool>("keepsValues");
        QTest::addColumn<int>("refusedRegister");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("value kept") << true << 0 << "the read-back differs";
        QTest::newRow("second write refused") << false << 0x0A07 << "exception 3";
    }
    void writeNotTakenRollsBack() {
        QFETCH(bool, keepsValues);
        QFETCH(int, refusedRegister);
        QFETCH(QString, complaint);
        Cli cli;
        cli.module.keepsValues = keepsValues;
        if (refusedRegister != 0) {
            cli.module.refusesRegister = std::uint16_t(refusedRegister);
        }
        QCOMPARE(cli.run("write range-low=100 decimals=1 --json"), ExitStatus::Failed);
        // Whichever way it failed, the module ends with the values it began with. In the second
        // row range-low had been taken already, so it must have been put back from 100 to 0.
        QCOMPARE(heldBy(cli.module), kCoPreset);
        const json report = cli.outJson();
        QCOMPARE(text(report["done"]), text(json(false)));
        QCOMPARE(text(report["parameters"]["range-low"]["held"]), text(json(0)));
        QVERIFY2(cli.errors().contains(complaint), qPrintable(cli.errors()));
    }

    // Ctrl+C after the first of three writes: the first is put back.
    void cancelRollsBack() {
        Cli cli;
        // Turns true with the first write and stays true, so the write that restores range-low has
        // to go out while a cancel is still being asked for.
        cli.cancelled = [&cli] { return writesOn(cli.line) >= 1; };
        QCOMPARE(cli.run("write range-low=100 range-high=900 decimals=1"), ExitStatus::Failed);
        QCOMPARE(heldBy(cli.module), kCoPreset);
        QCOMPARE(writesOn(cli.line), 2);  // range-low, then range-low back
        QVERIFY2(cli.errors().contains("cancelled"), qPrintable(cli.errors()));
        QVERIFY2(cli.errors().contains("written back"), qPrintable(cli.errors()));
    }

    // Each row is refused with Usage before the line is used, including a save whose folder
    // doesn't exist: that is noticed before the module is read, not after.
    void badArgumentsSendNothing_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("unknown name") << "write gain=3";
        QTest::newRow("bad value") << "write decimals=seven";
        QTest::newRow("unknown gas") << "preset CH4";
        QTest::newRow("no such file") << "load /nonexistent/module.json";
        QTest::newRow("no folder to save in") << "save /nonexistent/module.json";
    }
    void badArgumentsSendNothing() {
        QFETCH(QString, line);
        Cli cli;
        QCOMPARE(cli.run(line), ExitStatus::Usage);
        QVERIFY(cli.line.written.empty());
        QVERIFY(!cli.errors().isEmpty());
    }

    // Makes a bad file out of a good one: the saved preset with its decimals replaced by 70000,
    // more than a 16-bit register holds (65535). The error has to give the key's full path within
    // the file.
    void badFileNamesTheKey() {
        QTemporaryDir dir;
        QFile file(dir.filePath("bad.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const std::string text = writeFile(dir, kCoPreset);
        QFile good(QString::fromStdString(text));
        QVERIFY(good.open(QIODevice::ReadOnly));
        // The replacement depends on the saver writing exactly "decimals": 2 with one blank. If
        // that layout changed, nothing would be replaced, the load would succeed and the status
        // check below would fail.
        file.write(good.readAll().replace("\"decimals\": 2", "\"decimals\": 70000"));
        // Closing flushes the text to disk; until then the command could read an empty or partial
        // file.
        file.close();
        Cli cli;
        QCOMPARE(cli.run("load " + file.fileName()), ExitStatus::Usage);
        QVERIFY2(cli.errors().contains("parameters.decimals"), qPrintable(cli.errors()));
        QVERIFY(cli.line.written.empty());
    }

    // Takes the values from module to file and back. The file is also loaded directly, so an error
    // in saving shows before the load command can hide it.
    void saveThenLoadRestores() {
        QTemporaryDir dir;
        const QString path = dir.filePath("saved.json");
        Cli cli;
        cli.module.station = 4;
        QCOMPARE(cli.run("save " + path + " --station 4"), ExitStatus::Done);
        const Result<ParameterSet> saved = loadParameterSet(path.toStdString());
        QVERIFY2(saved, saved ? "" : inEnglish(saved.failure()).c_str());
        QCOMPARE(saved->values, kCoPreset);
        QCOMPARE(int(saved->station), 4);
        QCOMPARE(saved->unit, std::string("ppm"));

        // Gives the eight parameters the values 1 to 8, none equal to the preset value in its
        // place, so the load has to restore every one of them.
        cli.module.registers = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
        QCOMPARE(cli.run("load " + path + " --station 4"), ExitStatus::Done);
        QCOMPARE(heldBy(cli.module), kCoPreset);
    }

    // Holds the indices of the parameters that differ between file and module; an empty list
    // stands for a file that matches.
    void diffNamesWhatDiffers_data() {
        QTest::addColumn<QList<int>>("changed");
        QTest::newRow("matches") << QList<int>{};
        QTest::newRow("one") << QList<int>{3};
        QTest::newRow("first and last") << QList<int>{0, 7};
    }
    void diffNamesWhatDiffers() {
        QFETCH(QList<int>, changed);
        QTemporaryDir dir;
        ParameterValues inFile = kCoPreset;
        // Starts as an empty object, because a default json is null and would dump as "null"
        // instead of "{}" in the row without differences.
        json differences = json::object();
        for (int i : changed) {
            // One more than the preset, so index 3 becomes 1 in the file against 0 in the module.
            // The additions stay within 16 bits for the indices used.
            inFile[std::size_t(i)] = std::uint16_t(inFile[std::size_t(i)] + 1);
            differences[std::string(kParameters[std::size_t(i)].name)] = {
                {"file", inFile[std::size_t(i)]}, {"module", kCoPreset[std::size_t(i)]}};
        }
        const std::string path = writeFile(dir, inFile);
        Cli cli;
        // A difference gives Failed, so a script can tell from the status alone; the report is
        // printed in both cases.
        QCOMPARE(cli.run("diff --json " + QString::fromStdString(path)),
                 changed.isEmpty() ? ExitStatus::Done : ExitStatus::Failed);
        const json report = cli.outJson();
        QCOMPARE(text(report["matches"]), text(json(changed.isEmpty())));
        QCOMPARE(text(report["differences"]), text(differences));
        // diff compares and changes nothing, so not one write may be on the line.
        QCOMPARE(writesOn(cli.line), 0);
    }

    // Modules that answer at station 250 as well as at their own, and modules that stay quiet
    // there, which the scan must find all the same. In the last row the module runs at 4800 while
    // the search is held to 9600, so it isn't found and the status is 1.
    void scan_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("station");
        QTest::addColumn<bool>("answers250");
        QTest::addColumn<QString>("options");
        QTest::addColumn<int>("exitStatus");
        QTest::newRow("at 9600 to 250") << 9600 << 1 << true << "" << 0;
        QTest::newRow("at 2400 to 250") << 2400 << 33 << true << "" << 0;
        QTest::newRow("at 19200, quiet to 250") << 19200 << 77 << false << "" << 0;
        QTest::newRow("searched at its rate only") << 4800 << 5 << false << "--baud 4800" << 0;
        QTest::newRow("searched at another rate") << 4800 << 5 << true << "--baud 9600" << 1;
    }
    void scan() {
        QFETCH(int, baud);
        QFETCH(int, station);
        QFETCH(bool, answers250);
        QFETCH(QString, options);
        QFETCH(int, exitStatus);
        Cli cli;
        cli.module.baud = baud;
        cli.module.station = std::uint8_t(station);
        cli.module.answersStation250 = answers250;
        QCOMPARE(cli.run("scan --json " + options), exitStatus);
        // The braces matter: nlohmann reads a list of pairs that begin with strings as an object,
        // and the extra pair of braces makes "found" an array holding one such object. With
        // nothing found it is an empty array, not null.
        const json expected = exitStatus == 0
                                  ? json{{"found", {{{"baud", baud}, {"station", station}}}}}
                                  : json{{"found", json::array()}};
        QCOMPARE(text(cli.outJson()), text(expected));
    }

    // The command is sent to station 3 and moves the module to 12; the report gives the new
    // station along with the previous one.
    void address() {
        Cli cli;
        cli.module.station = 3;
        QCOMPARE(cli.run("address 12 --station 3 --json"), ExitStatus::Done);
        QCOMPARE(int(cli.module.station), 12);
        QCOMPARE(text(cli.outJson()), text(json({{"station", 12}, {"previous", 3}})));
    }

    void pollKeepsTheInterval() {
        Cli cli;
        QCOMPARE(cli.run("poll --interval 250 --count 4 --json"), ExitStatus::Done);
        const std::vector<json> lines = cli.outLines();
        QCOMPARE(int(lines.size()), 4);
        for (const json& line : lines) {
            QCOMPARE(text(line["concentration"]), text(json(28.14)));
            QVERIFY(line["time"].is_string());
        }
        // One request per reading: with the module answering, no retries add to the count.
        QCOMPARE(int(cli.line.written.size()), 4);
        // The first request waits out the line's quiet after it was opened.
        for (std::size_t k = 2; k < cli.line.written.size(); ++k) {
            // Measured from request 1 instead of from the one before, so small delays that added
            // up would show: request 2 is due 250,000 µs after it and request 3 exactly 500,000 µs
            // after it.
            QCOMPARE(cli.line.written[k].atUs - cli.line.written[1].atUs,
                     std::int64_t(k - 1) * 250'000);
        }
    }

    // Reads that take longer than the interval follow each other at once.
    void pollAsFastAsTheLineAllows() {
        Cli cli;
        QCOMPARE(cli.run("poll --interval 0 --duration 1"), ExitStatus::Done);
        // A read and its reply take 33 characters (34 ms at 9600), the
        // module 20 ms to turn round and the quiet before a request 4 ms:
        // about 17 reads in the second.
        const int reads = int(cli.line.written.size());
        // The 33 characters are an 8-byte request and a 25-byte reply. About 34 + 20 + 4 = 58 ms
        // per read gives 17 in a second; the range leaves room for rounding and for the read at
        // the end.
        QVERIFY2(reads >= 15 && reads <= 18, qPrintable(QString::number(reads)));
        const QStringList rows =
            QString::fromStdString(cli.out.str()).split('\n', Qt::SkipEmptyParts);
        // Without --json the heading is printed once, ahead of the first row, and each read adds
        // one row.
        QCOMPARE(rows.size(), reads + 1);  // under one heading
        QVERIFY2(rows[0].startsWith("时间 time"), qPrintable(rows[0]));
    }

    // Reads fall at 0, 100 and so on to 900 ms, ten in all; none is made at the 1 s mark. The
    // command still waits out the last interval, so the fake clock stands at exactly one second
    // when it returns.
    void pollEndsAtTheDuration() {
        Cli cli;
        const std::int64_t start = cli.line.nowUs();
        QCOMPARE(cli.run("poll --interval 100 --duration 1 --json"), ExitStatus::Done);
        QCOMPARE(int(cli.outLines().size()), 10);
        QCOMPARE(cli.line.nowUs() - start, std::int64_t{1'000'000});
    }

    void pollEndsOnCtrlC() {
        Cli cli;
        // True as soon as the third request is sent, yet three lines are expected: the read under
        // way is finished and printed before the poll ends. Stopping a poll this way counts as
        // Done.
        cli.cancelled = [&cli] { return cli.line.written.size() >= 3; };
        QCOMPARE(cli.run("poll --interval 50 --json"), ExitStatus::Done);
        QCOMPARE(int(cli.outLines().size()), 3);
    }

    // One lost read gives an error line and the poll goes on. The first read uses up two requests
    // (one and its retry), the second read succeeds with the third request, and the status is
    // still Failed because a read was missed.
    void pollGoesOnAfterAMissedReply() {
        Cli cli;
        cli.module.silent = true;
        cli.cancelled = [&cli] {
            // The module comes back after the first read's attempts.
            cli.module.silent = cli.line.written.size() < 2;
            return cli.line.written.size() >= 3;
        };
        QCOMPARE(cli.run("poll --interval 50 --retries 1 --json"), ExitStatus::Failed);
        const std::vector<json> lines = cli.outLines();
        QCOMPARE(int(lines.size()), 2);
        QVERIFY(lines[0].contains("error"));
        QCOMPARE(text(lines[1]["station"]), text(json(1)));
        QVERIFY(lines[1].contains("parameters"));
    }

    void pollStopsWhenThePortIsLost() {
        Cli cli;
        // Between the read at 1 s and the one due at 1.5 s. The command has neither count nor
        // duration, so the lost port is what must end it.
        cli.line.loseDeviceAt(cli.line.nowUs() + 1'100'000);
        QCOMPARE(cli.run("poll --interval 500"), ExitStatus::Failed);
        QCOMPARE(int(cli.line.written.size()), 3);  // at 0, 0.5 and 1 s
    }

    // The record's own format, the concentration scaled by the decimals of
    // the same reply.
    void pollRecordsCsv_data() {
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("concentration");
        QTest::newRow("two") << 2 << "28.14";
        QTest::newRow("one") << 1 << "281.4";
    }
    void pollRecordsCsv() {
        QFETCH(int, decimals);
        QFETCH(QString, concentration);
        QTemporaryDir dir;
        const QString path = dir.filePath("poll.csv");
        Cli cli;
        // Changes the decimals in the module alone. The raw reading stays 2814, so one decimal
        // makes it 281.4 in the record.
        cli.module.registers[8] = std::uint16_t(decimals);
        QCOMPARE(cli.run("poll --interval 100 --count 2 --csv " + path), ExitStatus::Done);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        // The split removed the line end, so it is put back to compare with csvLine(), which
        // returns the header with its CRLF.
        QCOMPARE(lines[0] + "\r\n", QString::fromStdString(csvLine(LineRecord::csvHeader())));
        for (const QString& row : lines.mid(1)) {
            const QStringList cells = row.split(',');
            QCOMPARE(cells.size(), 17);
            QCOMPARE(cells[1], QString("读数"));
            QCOMPARE(cells[2], QString("1"));
            QCOMPARE(cells[3], concentration);
            QCOMPARE(cells[4], QString("1500"));
            QCOMPARE(cells[11], QString::number(decimals));
            QCOMPARE(cells[13], QString("ppm"));
            // The start of the raw reply: station 01, function 03, 0x14 = 20 data bytes for ten
            // registers, then 0x0AFE = 2814 and 0x05DC = 1500, the same reading and voltage as in
            // cells 3 and 4.
            QVERIFY2(cells[14].startsWith("01 03 14 0a fe 05 dc", Qt::CaseInsensitive),
                     qPrintable(cells[14]));
        }
    }

    // Every module on the line, at the one rate asked for or at each.
    void scanAll_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("modules");
        // The expected text is compact JSON with sorted keys, as dump() writes it. Modules are
        // grouped by rate, with 9600 ahead of 2400, and ordered by station within a rate. Without
        // --port the port is reported as COM1.
        QTest::newRow("at its rate") << "--baud 9600"
                                     << R"([{"baud":9600,"port":"COM1","station":1},)"
                                        R"({"baud":9600,"port":"COM1","station":30}])";
        QTest::newRow("at each rate") << "--port /dev/ttyUSB1"
                                      << R"([{"baud":9600,"port":"/dev/ttyUSB1","station":1},)"
                                         R"({"baud":9600,"port":"/dev/ttyUSB1","station":30},)"
                                         R"({"baud":2400,"port":"/dev/ttyUSB1","station":200}])";
        QTest::newRow("at another rate") << "--baud 4800"
                                         << "[]";
    }
    void scanAll() {
        QFETCH(QString, options);
        QFETCH(QString, modules);
        Cli cli;
        // Three modules share the line: station 1 from the Cli and 30 at 9600 baud, and 200 at
        // 2400. With --baud 9600 the last one isn't found; without --baud all three are.
        FakeModule second;
        second.station = 30;
        second.attach(cli.line);
        FakeModule at2400;
        at2400.station = 200;
        at2400.baud = 2400;
        at2400.attach(cli.line);
        const bool found = modules != "[]";
        QCOMPARE(cli.run("scan --all --json " + options),
                 found ? ExitStatus::Done : ExitStatus::Failed);
        QCOMPARE(text(cli.outJson()), R"({"modules":)" + modules + "}");
        // The message appears exactly when the list is empty; a sweep that found something must
        // not print it.
        QCOMPARE(cli.errors().contains("no module answered"), !found);
    }

    void scanAllTable() {
        Cli cli;
        cli.module.station = 17;
        QCOMPARE(cli.run("scan --all --baud 9600 --port COM4"), ExitStatus::Done);
        const QStringList rows =
            QString::fromStdString(cli.out.str()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 2);
        QVERIFY2(rows[0].contains("串口 port") && rows[0].contains("站号 station"),
                 qPrintable(rows[0]));
        // The row is compared cell by cell with the padding dropped, so column widths may change
        // without breaking the test.
        QCOMPARE(rows[1].split(' ', Qt::SkipEmptyParts), (QStringList{"COM4", "9600", "17"}));
    }

    void benchScanWritesTheBench() {
        QTemporaryDir dir;
        const QString path = dir.filePath("bench.json");
        Cli cli;
        cli.module.station = 12;
        FakeModule other;
        other.station = 11;
        other.attach(cli.line);
        QCOMPARE(cli.run("bench scan --port COM7 --baud 9600 --output " + path), ExitStatus::Done);
        const Result<Bench> written = loadBench(path.toStdString());
        QVERIFY2(written.ok(), written.ok() ? "" : inEnglish(written.failure()).c_str());
        // Station 11 was attached after 12 but comes first in the file, because the sweep's
        // results are in station order.
        Bench expected;
        expected.lines = {{"COM7", 9600, {}}};
        expected.modules = {{"COM7", 11, {}, {}, {}}, {"COM7", 12, {}, {}, {}}};
        QVERIFY(*written == expected);

        // Not over a bench file that is there: nothing is sent.
        Cli again;
        QCOMPARE(again.run("bench scan --port COM7 --baud 9600 --output " + path),
                 ExitStatus::Usage);
        QVERIFY2(again.errors().contains("bench.json is there already"),
                 qPrintable(again.errors()));
        QVERIFY(again.line.written.empty());
        QVERIFY(loadBench(path.toStdString()).ok());
    }

    // Every line is opened before any is swept: one that cannot be is found
    // before anything is sent.
    void benchScanOfALineThatCannotBeOpened() {
        QTemporaryDir dir;
        // Opening a device by its path gives the program a port folder of its own.
        const std::optional<QByteArray> config = qEnvironmentVariableIsSet("XDG_CONFIG_HOME")
                                                     ? std::optional(qgetenv("XDG_CONFIG_HOME"))
                                                     : std::nullopt;
        Cli cli;
        const int status = cli.run("bench scan --port COM1 --port /dev/gasbench-none --output " +
                                   dir.filePath("bench.json"));
        // Restored before the first check, because a failing QCOMPARE returns from the test at
        // once and would leave the changed variable to the tests that follow.
        if (config) {
            qputenv("XDG_CONFIG_HOME", *config);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
        QCOMPARE(status, ExitStatus::PortClosed);
        QVERIFY2(cli.errors().contains("/dev/gasbench-none: "), qPrintable(cli.errors()));
        QVERIFY(cli.line.written.empty());
        QVERIFY(!QFile::exists(dir.filePath("bench.json")));
    }

    // Several lines, each at its own rate; what cannot be in the file is said.
    void benchScanOfSeveralLines() {
        QTemporaryDir dir;
        const QString path = dir.filePath("bench.json");
        // Three lines: one with modules at mixed rates and two modules sharing station 4, one with
        // a single module at 2400, and one with no module.
        FakeLine first;
        FakeLine second;
        FakeLine silent;
        std::vector<std::unique_ptr<FakeModule>> modules;
        for (const auto& [line, baud, station] :
             std::vector<std::tuple<FakeLine*, int, int>>{{&first, 9600, 1},
                                                          {&first, 9600, 2},
                                                          {&first, 19200, 3},
                                                          {&first, 9600, 4},
                                                          {&first, 9600, 4},
                                                          {&second, 2400, 1}}) {
            // Held by pointer so that a module keeps its address when the vector grows after it
            // was attached.
            modules.push_back(std::make_unique<FakeModule>());
            modules.back()->baud = baud;
            modules.back()->station = std::uint8_t(station);
            // Gives each module its own reading, 1 to 6. The two at station 4 hold 4 and 5, so
            // their replies differ and clash when both answer at once.
            modules.back()->registers[0] = std::uint16_t(modules.size());
            modules.back()->attach(*line);
        }
        const ParsedCommandLine parsed =
            parseCommandLine({"bench", "scan", "--port", "COM3", "--port", "COM4", "--port", "COM5",
                              "--output", path.toStdString(), "--json"});
        QVERIFY(parsed.invocation);
        std::ostringstream out;
        std::ostringstream err;
        Console console{out, err, false, [] { return false; }};
        const int status = runBenchScan(
            *parsed.invocation,
            {{"COM3", first, first}, {"COM4", second, second}, {"COM5", silent, silent}}, console);
        const QString errors = QString::fromStdString(err.str());
        QCOMPARE(status, ExitStatus::Done);
        // The printed list has station 3 at 19200, although the file leaves it out, and lacks
        // station 4, which gave no whole reply.
        QCOMPARE(QString::fromStdString(out.str()),
                 QString(R"({"modules":[{"baud":9600,"port":"COM3","station":1},)"
                         R"({"baud":9600,"port":"COM3","station":2},)"
                         R"({"baud":19200,"port":"COM3","station":3},)"
                         R"({"baud":2400,"port":"COM4","station":1}]})"
                         "\n"));
        QVERIFY2(errors.contains("COM3: station 4 at 9600 baud: replies came damaged on every try"),
                 qPrintable(errors));
        QVERIFY2(errors.contains("COM3: station 3 answered at 19200 baud, the line's other "
                                 "modules at 9600; it is left out of"),
                 qPrintable(errors));
        QVERIFY2(errors.contains("COM5: no module answered; the line is left out of"),
                 qPrintable(errors));
        const Result<Bench> written = loadBench(path.toStdString());
        QVERIFY(written.ok());
        Bench expected;
        // A line has one rate in the file. COM3 gets 9600, the rate of stations 1 and 2, so
        // station 3 is dropped; COM5 had no answer and has no entry.
        expected.lines = {{"COM3", 9600, {}}, {"COM4", 2400, {}}};
        expected.modules = {
            {"COM3", 1, {}, {}, {}}, {"COM3", 2, {}, {}, {}}, {"COM4", 1, {}, {}, {}}};
        QVERIFY(*written == expected);
        // Each port is given back as it was.
        for (const FakeLine* line : {&first, &second, &silent}) {
            QCOMPARE(line->settings(), std::string("9600,N,8,1"));
            QCOMPARE(int(line->rThreshold()), 0);
        }
    }

    // A sweep cut short, or a line lost, writes no file.
    void benchScanNotWritten_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cancelled") << true << "cancelled before the sweep's end";
        QTest::newRow("a line lost") << false << "a line was not swept to its end";
    }
    void benchScanNotWritten() {
        QFETCH(bool, cancel);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath("bench.json");
        FakeLine first;
        FakeLine second;
        FakeModule module;
        module.attach(first);
        FakeModule another;
        another.attach(second);
        if (!cancel) {
            // Two seconds on the fake clock, long enough for the sweep to have begun and short
            // enough to fall before its end.
            second.loseDeviceAt(second.nowUs() + 2'000'000);
        }
        const ParsedCommandLine parsed = parseCommandLine(
            {"bench", "scan", "--port", "COM3", "--port", "COM4", "--output", path.toStdString()});
        QVERIFY(parsed.invocation);
        std::ostringstream out;
        std::ostringstream err;
        // Where the row loses the line instead, cancel is false and the predicate stays false, so
        // the two causes can't be mixed up.
        Console console{out, err, false, [&] { return cancel && second.written.size() >= 3; }};
        QCOMPARE(runBenchScan(*parsed.invocation,
                              {{"COM3", first, first}, {"COM4", second, second}}, console),
                 ExitStatus::Failed);
        QVERIFY2(QString::fromStdString(err.str()).contains(reason), err.str().c_str());
        // A partial bench must not be left behind: the file would look complete and, being there,
        // would stop the next scan to the same path.
        QVERIFY(!QFile::exists(path));
        // What was found is shown all the same.
        QVERIFY2(QString::fromStdString(out.str()).contains("COM3"), out.str().c_str());
    }

    // Each row's 应答 is the reply the client received for that read, byte for
    // byte, CRC included, whatever the value fields show of it.
    void pollCsvHoldsTheRepliesReceived() {
        QTemporaryDir dir;
        const QString path = dir.filePath("replies.csv");
        Cli cli;
        cli.module.registers[1] = 0xFFFF;  // an unset voltage, shown as 0
        QStringList sent;
        // A copy of the module's own responder, taken before the member is replaced. The new
        // lambda calls it through this name; calling the member instead would make it call itself
        // without end.
        const auto module = cli.line.respond;
        cli.line.respond = [&](const std::vector<std::uint8_t>& request, int baud) {
            const std::vector<FakeLine::Reply> replies = module(request, baud);
            for (const FakeLine::Reply& reply : replies) {
                const QByteArray bytes(reinterpret_cast<const char*>(reply.bytes.data()),
                                       qsizetype(reply.bytes.size()));
                // Upper-case hex with single blanks, the form in which cell 14 holds a reply, so
                // the two can be compared as strings.
                sent << QString::fromLatin1(bytes.toHex(' ').toUpper());
            }
            // Changed after the reply was built, so the next read differs: 2814, then 2821, then
            // 2828. A record that repeated an earlier reply would be noticed.
            cli.module.registers[0] = std::uint16_t(cli.module.registers[0] + 7);
            return replies;
        };
        QCOMPARE(cli.run("poll --interval 100 --count 3 --csv " + path), ExitStatus::Done);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(sent.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QStringList cells = lines[i + 1].split(',');
            // The rows read 28.14, 28.21 and 28.28, each next to its own reply. The voltage cell
            // shows 0 while the reply still carries the register's FF FF.
            QCOMPARE(cells[3], QString::number((2814 + 7 * i) / 100.0));
            QCOMPARE(cells[4], QString("0"));
            QCOMPARE(cells[14], sent[i]);
        }
    }

    // The record file is opened before the first request, so a path that can't be written ends the
    // poll with Usage and an untouched line.
    void pollCsvThatCannotBeWrittenSendsNothing() {
        Cli cli;
        QCOMPARE(cli.run("poll --interval 100 --count 2 --csv /nonexistent/poll.csv"),
                 ExitStatus::Usage);
        QVERIFY(cli.line.written.empty());
        QCOMPARE(QString::fromStdString(cli.err.str()),
                 QString("gasbench-cli: /nonexistent/poll.csv: cannot open the record file "
                         "/nonexistent/poll.csv: the folder does not exist\n"));
    }
};

// Makes a main() with a QCoreApplication, so no display is needed. As the Q_OBJECT class is
// declared in a .cpp, moc's output has to be included after it for the test slots to be found.
QTEST_GUILESS_MAIN(CliCommandsTest)
#include "cli_commands_test.moc"
