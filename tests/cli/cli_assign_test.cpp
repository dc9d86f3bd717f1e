#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <sstream>

#include "bench/bench_file.h"
#include "cli/assign_command.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "fake_module.h"

// gasbench-cli assign as main() runs it, over a fake line, with an operator
// who reads standard error: puts the next new module on at station 1 each
// time the program says it waits for one, and takes a module off when told.

namespace {

struct Assign {
    FakeLine line;
    std::deque<FakeModule> modules;     // a deque: each module's place is kept as more come
    std::deque<FakeModule> newModules;  // put on at station 1, one each time the program waits
    std::string takeOffOn;              // standard error says this: the last module put on goes
    int stopAtWait = 0;                 // Ctrl+C at this wait for a module (0: none)
    std::ostringstream out;
    std::ostringstream err;

    FakeModule& put(std::uint8_t station) {
        FakeModule& module = modules.emplace_back();
        module.station = station;
        module.answersStation250 = false;
        module.attach(line);
        return module;
    }

    void putNew(int count) {
        for (int i = 0; i < count; ++i) {
            newModules.emplace_back().answersStation250 = false;
        }
    }

    int run(const QString& commandLine, const std::string& input, bool terminal = false) {
        std::vector<std::string> words;
        for (const QString& word : commandLine.split(' ', Qt::SkipEmptyParts)) {
            words.push_back(word.toStdString());
        }
        ParsedCommandLine parsed = parseCommandLine(words);
        err << parsed.err;
        if (!parsed.invocation) {
            return parsed.exitStatus;
        }
        if (const auto bad = readFiles(*parsed.invocation)) {
            err << *bad;
            return ExitStatus::Usage;
        }
        std::istringstream serials(input);
        const Console console{out, err, false, [this] { return operatorActs(); }};
        return runAssign(*parsed.invocation, line, line, console, serials, terminal);
    }

    QString errors() const { return QString::fromStdString(err.str()); }
    QString output() const { return QString::fromStdString(out.str()); }

    int requestsTo(std::uint8_t station) const {
        return int(std::ranges::count_if(line.written,
                                         [&](const auto& w) { return w.bytes[0] == station; }));
    }

private:
    // Asked as the program's cancel, which the loop asks before every request.
    bool operatorActs() {
        const QString said = errors();
        if (!takeOffOn.empty() && said.contains(QString::fromStdString(takeOffOn))) {
            modules.back().silent = true;
            takeOffOn.clear();
        }
        const int waits = int(said.count("waiting for the next module at station 1"));
        while (waitsSeen_ < waits) {
            ++waitsSeen_;
            if (!newModules.empty()) {
                FakeModule& module = modules.emplace_back(newModules.front());
                newModules.pop_front();
                module.attach(line);
            }
        }
        return stopAtWait > 0 && waitsSeen_ >= stopAtWait;
    }

    int waitsSeen_ = 0;
};

QString writeText(const QTemporaryDir& dir, const QString& text) {
    QString path = dir.filePath("bench.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(text.toUtf8());
    return path;
}

}  // namespace

class CliAssignTest : public QObject {
    Q_OBJECT

private slots:
    // Each module moved goes into the bench file with its serial number
    // beside all it held; a station the file gives a module of the line is
    // not asked, one where something answers is skipped.
    void theBenchFileGainsTheModules() {
        QTemporaryDir dir;
        const QString path = writeText(dir, R"({"version": 1, "site": "lab 2",
 "lines": [{"port": "COM2", "baud": 9600}, {"port": "COM1", "baud": 9600, "rack": "A"}],
 "modules": [{"port": "COM2", "station": 11, "serial": "SN-OLD"},
             {"port": "COM1", "station": 12, "serial": "SN-0012", "fixture": 3}],
 "gas": {"co": 50}})");
        const Result<Bench> before = loadBench(path.toStdString());
        QVERIFY(before);
        Assign assign;
        assign.put(13);
        assign.putNew(3);

        const int status = assign.run("assign --port COM1 --first 11 --count 3 --bench " + path,
                                      "SN-0011\n SN-0014 \r\n\n");

        QCOMPARE(status, ExitStatus::Done);
        const Result<Bench> after = loadBench(path.toStdString());
        QVERIFY2(after, after ? "" : after.error().c_str());
        Bench expected = *before;
        expected.modules.push_back({"COM1", 11, "SN-0011", std::nullopt, {}});
        expected.modules.push_back({"COM1", 14, "SN-0014", std::nullopt, {}});
        expected.modules.push_back({"COM1", 15, std::nullopt, std::nullopt, {}});
        QVERIFY(*after == expected);
        QCOMPARE(assign.requestsTo(12), 0);
        QVERIFY2(assign.errors().contains("station 13 is taken"), qPrintable(assign.errors()));
        const QString shown = assign.output();
        QVERIFY2(
            shown.startsWith("站号 station 1 -> 11\n站号 station 1 -> 14\n站号 station 1 -> 15\n"),
            qPrintable(shown));
        for (const char* row : {"^11 +SN-0011$", "^14 +SN-0014$", "^15 +-$"}) {
            QVERIFY2(shown.contains(QRegularExpression(row, QRegularExpression::MultilineOption)),
                     qPrintable(row + ("\n" + shown)));
        }
        QVERIFY2(assign.errors().contains("done: 3 modules moved, in " + path),
                 qPrintable(assign.errors()));
    }

    // A file not there yet is made, with the line at the rate given.
    void aNewBenchFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("new.json");
        Assign assign;
        assign.newModules.emplace_back().baud = 19200;
        assign.newModules.back().answersStation250 = false;

        QCOMPARE(assign.run("assign --baud 19200 --first 5 --count 1 --bench " + path, "SN-5\n"),
                 ExitStatus::Done);

        const Result<Bench> made = loadBench(path.toStdString());
        QVERIFY2(made, made ? "" : made.error().c_str());
        QCOMPARE(made->lines, (std::vector<BenchLine>{{"COM1", 19200, {}}}));
        QCOMPARE(made->modules, (std::vector<BenchModule>{{"COM1", 5, "SN-5", std::nullopt, {}}}));
    }

    // A bench file that cannot be added to is refused before anything is sent.
    void theBenchFileRefused_data() {
        QTest::addColumn<QString>("text");  // empty: no file, in a folder not there
        QTest::addColumn<QString>("complaint");
        QTest::newRow("the line at another rate")
            << R"({"version": 1, "lines": [{"port": "COM1", "baud": 19200}], "modules": []})"
            << "has COM1 at 19200 baud, not 9600: give --baud 19200";
        QTest::newRow("a module of the line at the factory's station")
            << R"({"version": 1, "lines": [{"port": "COM1", "baud": 9600}],
                   "modules": [{"port": "COM1", "station": 1, "serial": "SN-1"}]})"
            << "has a module at COM1 station 1, where new modules answer";
        QTest::newRow("not a bench file") << R"({"version": 1, "lines": [})"
                                          << "line 1";
        QTest::newRow("no folder for it") << ""
                                          << "there is no folder";
    }
    void theBenchFileRefused() {
        QFETCH(QString, text);
        QFETCH(QString, complaint);
        QTemporaryDir dir;
        const QString path =
            text.isEmpty() ? dir.filePath("none/bench.json") : writeText(dir, text);
        Assign assign;
        assign.putNew(1);
        QCOMPARE(assign.run("assign --first 11 --bench " + path, "SN-1\n"), ExitStatus::Usage);
        QVERIFY2(assign.errors().contains(complaint), qPrintable(assign.errors()));
        QVERIFY(assign.line.written.empty());
    }

    // The question comes on standard error before each answer is read: at a
    // terminal the answer follows it on its line, else it is a line of its own.
    void theQuestion_data() {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("at a terminal") << true;
        QTest::newRow("from a script") << false;
    }
    void theQuestion() {
        QFETCH(bool, terminal);
        Assign assign;
        assign.putNew(2);
        QCOMPARE(assign.run("assign --first 11 --count 2", "SN-1\nSN-2\n", terminal),
                 ExitStatus::Done);
        const QString said = assign.errors();
        for (const int station : {11, 12}) {
            const QString question =
                QString("serial number of the module at station %1 (an empty line: none):")
                    .arg(station);
            QCOMPARE(said.count(question + (terminal ? " " : "\n")), 1);
            QCOMPARE(said.count(question), 1);
        }
        // Asked only once the module was moved.
        QVERIFY(said.indexOf("station 11 (an empty") > said.indexOf("waiting for the next"));
    }

    // How each run ends, what it says it did, and its exit status: fewer
    // modules than --count or a move not confirmed is a failure; the end of
    // input or Ctrl+C without --count is how a run is meant to end.
    void endings_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("newModules");
        QTest::addColumn<QString>("firstFault");  // "refuses", "falls silent" or none
        QTest::addColumn<int>("stopAtWait");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        QTest::newRow("the count") << "--first 11 --count 2"
                                   << "A\nB\n"
                                   << 3 << "" << 0 << 0 << "done: 2 modules moved";
        QTest::newRow("the input ended, no count")
            << "--first 11"
            << "A\n"
            << 3 << "" << 0 << 0 << "the end of input: 2 modules moved";
        QTest::newRow("the input ended before the count")
            << "--first 11 --count 3"
            << "A\n"
            << 3 << "" << 0 << 1 << "the end of input: 2 modules moved";
        QTest::newRow("Ctrl+C while waiting, no count")
            << "--first 11"
            << "A\nB\n"
            << 1 << "" << 2 << 0 << "stopped: 1 module moved";
        QTest::newRow("Ctrl+C while waiting, before the count")
            << "--first 11 --count 2"
            << "A\nB\n"
            << 1 << "" << 2 << 1 << "stopped: 1 module moved";
        // The operator takes the module off when told; the next gets 12.
        QTest::newRow("a move refused")
            << "--first 11 --count 1"
            << "A\n"
            << 2 << "refuses" << 0 << 1 << "站号 station 1 -> 11: changing the address: refused";
        QTest::newRow("a module silent at its new station")
            << "--first 11 --count 1"
            << "A\n"
            << 2 << "falls silent" << 0 << 1
            << "站号 station 1 -> 11: the module took the address 11 but does not answer at it";
        QTest::newRow("no station free") << "--first 247"
                                         << "A\n"
                                         << 1 << "" << 0 << 1
                                         << "no station from 247 to 247 is free; the module at "
                                            "station 1 is left there";
    }
    void endings() {
        QFETCH(QString, options);
        QFETCH(QString, input);
        QFETCH(int, newModules);
        QFETCH(QString, firstFault);
        QFETCH(int, stopAtWait);
        QFETCH(int, status);
        QFETCH(QString, said);
        Assign assign;
        if (options.contains("247")) {
            assign.put(247);
        }
        assign.putNew(newModules);
        if (firstFault == "refuses") {
            assign.newModules.front().refusesRegister = kAddressRegister;
            assign.takeOffOn = "changing the address: refused";
        }
        assign.newModules.front().answersChangeOnly = firstFault == "falls silent";
        assign.stopAtWait = stopAtWait;
        QCOMPARE(assign.run("assign " + options, input.toStdString()), status);
        QVERIFY2(assign.errors().contains(said), qPrintable(assign.errors()));
        if (!firstFault.isEmpty()) {
            QCOMPARE(assign.output(), QString("站号 station 1 -> 12\n站号 station  序列号 serial\n"
                                              "12            A\n"));
            QVERIFY2(assign.errors().contains("done: 1 module moved; 1 not confirmed"),
                     qPrintable(assign.errors()));
        }
    }
};

QTEST_GUILESS_MAIN(CliAssignTest)
#include "cli_assign_test.moc"
