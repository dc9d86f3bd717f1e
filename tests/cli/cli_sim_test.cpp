/*
 * Runs the command-line program as a child process against a simulated module and checks its exit
 * status, its two output streams and the files it writes. A test starts a simulator first, because
 * startCli takes from it the configuration folder that tells the program where COM1 leads; runCli
 * then waits for the end, while the signal tests call startCli and finish apart so that they can
 * act in between. Readings are held against the bytes in the simulator's trace, parameters against
 * one preset. The statuses expected are 0 for success or a polling stopped by a signal, 1 for a
 * run that found, read or wrote less than asked or met a difference, 2 for a refused bench file
 * and 3 for a single port that cannot be opened.
 */
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <map>

#include "bench/bench_file.h"
#include "client/parameter_file.h"
#include "client/parameters.h"
#include "sim_process.h"
#include "sim_trace.h"

// gasbench-cli as a script runs it, against gasbench-sim on a pseudo-terminal
// linked as COM1 in a configuration folder of the test's own.

namespace {

using nlohmann::json;

// What an untouched simulated module reports, in the order of kParameters. Tests that write
// compare against it afterwards to show that the module was put back or never changed.
constexpr ParameterValues kCoPreset = {10000, 5813, 12000, 0, 10000, 1000, 2, 0};

// What a run left behind. The -1 stays when the program crashed or never ended, and since no test
// expects it, such a run fails at its first check of the status.
struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    // Takes the whole of standard output as one document and throws when it is not. The JSON of
    // poll is one document a line, so benchPollCsv splits and parses it itself.
    json outJson() const { return json::parse(out.toStdString()); }
    QString errors() const { return QString::fromUtf8(err); }
};

// Returns without waiting, so the caller keeps `cli` alive and calls finish on it. The environment
// has to be set before the start, as a running process no longer takes it up; without
// XDG_CONFIG_HOME the program would look for COM1 in the configuration of whoever runs the test.
void startCli(QProcess& cli, const SimProcess& sim, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", sim.config.path());
    cli.setProcessEnvironment(environment);
    cli.start(GASBENCH_CLI, arguments);
}

// Waits for the program to end: a search at 2400 baud takes a minute.
Finished finish(QProcess& cli) {
    Finished finished;
    // A crash counts as not having ended. waitForFinished also returns false for a process already
    // known to have ended, so after sending a signal call this at once, without running the event
    // loop in between.
    if (!cli.waitForFinished(240'000) || cli.exitStatus() != QProcess::NormalExit) {
        qWarning() << "gasbench-cli did not end:" << cli.errorString();
        return finished;
    }
    finished.exitCode = cli.exitCode();
    finished.out = cli.readAllStandardOutput();
    finished.err = cli.readAllStandardError();
    return finished;
}

Finished runCli(const SimProcess& sim, const QStringList& arguments) {
    QProcess cli;
    startCli(cli, sim, arguments);
    return finish(cli);
}

// Looks each value up by name, so the order in the JSON does not matter. A missing name throws,
// but an extra one goes unnoticed, which is why readJson counts the keys as well.
ParameterValues parametersOf(const json& object) {
    ParameterValues values{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        values[i] = object.at(std::string(kParameters[i].name)).get<std::uint16_t>();
    }
    return values;
}

// A set compares without regard to order, and comparing it whole catches both a missing key and
// one too many.
QSet<QString> keysOf(const json& object) {
    QSet<QString> keys;
    for (const auto& [key, value] : object.items()) {
        keys.insert(QString::fromStdString(key));
    }
    return keys;
}

// The last reply the module traced: its bytes.
std::vector<std::uint8_t> lastTracedReply(const QString& trace) {
    // Searches from the end of the file and passes over lines too short to hold a reply, such as
    // the empty piece after the last line break. Here the bytes start at the fourth field; with a
    // bench they start one later, see lastRepliesByModule. A trace that cannot be read gives no
    // bytes, which the callers' check of the length catches.
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    std::vector<std::uint8_t> bytes;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const QList<QByteArray> fields = line->split(' ');
        if (fields.size() > 3) {
            for (const QByteArray& hex : fields.mid(3)) {
                bytes.push_back(std::uint8_t(hex.toUInt(nullptr, 16)));
            }
            break;
        }
    }
    return bytes;
}

// A bench of the modules at `stations` on COM1 and on COM2, at 9600, each
// with a serial number of its own, written to `path`.
Bench benchOfTwoLines(const std::vector<int>& stations) {
    Bench bench;
    bench.lines = {{"COM1", 9600, {}}, {"COM2", 9600, {}}};
    // The loop variable is a std::string so that the `+` below joins strings, giving for example
    // COM2-SN-3. All of COM1 comes before all of COM2, and benchRead counts on that order to find
    // a module's row.
    for (const std::string port : {"COM1", "COM2"}) {
        for (const int station : stations) {
            bench.modules.push_back(
                {port, std::uint8_t(station), port + "-SN-" + std::to_string(station), {}, {}});
        }
    }
    return bench;
}

// The bytes of the last reply each module of a bench traced, by "COMn:station".
std::map<std::string, std::vector<std::uint8_t>> lastRepliesByModule(const QString& trace) {
    QFile file(trace);
    std::map<std::string, std::vector<std::uint8_t>> replies;
    if (!file.open(QIODevice::ReadOnly)) {
        return replies;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // These lines have the module's name as second field, so four fields stand before the
        // bytes.
        if (fields.size() > 4) {
            std::vector<std::uint8_t>& bytes = replies[fields[1].toStdString()];
            // The entry may still hold an earlier reply of the same module; emptying it lets the
            // last one win.
            bytes.clear();
            for (const QByteArray& hex : fields.mid(4)) {
                bytes.push_back(std::uint8_t(hex.toUInt(nullptr, 16)));
            }
        }
    }
    return replies;
}

// The rows of a CSV file without its byte order mark, its cells split at the
// commas (none of these cells holds one).
std::vector<QStringList> csvRows(const QString& path) {
    QFile file(path);
    std::vector<QStringList> rows;
    if (!file.open(QIODevice::ReadOnly)) {
        return rows;
    }
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    // A file cut off inside a row, or an empty one, gets this one-cell row in front, so the
    // comparison of the first row with the header fails and shows the reason. A file that does not
    // exist yet gives no rows at all, which lets a test call this while it waits for the program
    // to create it.
    if (!text.endsWith("\r\n")) {
        rows.push_back({"the file does not end with a whole row"});
    }
    for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts)) {
        rows.push_back(line.split(','));
    }
    return rows;
}

// A bench of two lines with every module answering, and with one silent:
// the simulated module's options for the fault, and the status.
void silentModuleRows() {
    // Shared by benchRead and benchPollCsv. Both append the fault after the options of port 2 and
    // expect station 3 to fall silent there only, with COM1's station 3 still answering.
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("every module answers") << QStringList{} << 0;
    QTest::newRow("COM2 station 3 silent") << QStringList{"--no-reply-from", "3"} << 1;
}

// The poll test reaches cells by position in this list: 1 to 3 name the module, 4 is the
// concentration, 6 the voltage and 7 the verdict. A column added or moved here changes those
// numbers.
const QStringList kBenchCsvHeader = {"time",          "port", "station", "serial",
                                     "concentration", "unit", "voltage", "verdict"};

}  // namespace

// Qt Test runs each private slot as a test, once for each row of the slot with the same name and
// _data. Every test starts a simulator of its own, so none depends on what another wrote to a
// module.
class CliSimTest : public QObject {
    Q_OBJECT

private slots:
    // Every value held against the reply the module traced.
    void readJson() {
        SimProcess sim;
        QTemporaryDir dir;
        const QString trace = dir.filePath("trace");
        QVERIFY(sim.start({"--port", "1", "--address", "7", "--trace", trace}));
        const Finished read = runCli(sim, {"read", "--station", "7", "--json"});
        QCOMPARE(read.exitCode, 0);
        const json object = read.outJson();
        QCOMPARE(keysOf(object),
                 (QSet<QString>{"station", "concentration", "unit", "voltage", "parameters"}));
        QCOMPARE(object["station"].get<int>(), 7);
        QCOMPARE(object["unit"].get<std::string>(), std::string("ppm"));
        QCOMPARE(keysOf(object["parameters"]).size(), 8);
        QCOMPARE(parametersOf(object["parameters"]), kCoPreset);

        // Read after the program has ended, so the last reply traced is the one its output came
        // from.
        const std::vector<std::uint8_t> reply = lastTracedReply(trace);
        QCOMPARE(int(reply.size()), 25);
        // The high byte comes first and the number is in hundredths: bytes 04 D2 are 1234, so
        // 12.34 is expected. The voltage below is joined the same way but not scaled.
        QCOMPARE(object["concentration"].get<double>(), (reply[3] << 8 | reply[4]) / 100.0);
        QCOMPARE(object["voltage"].get<int>(), reply[5] << 8 | reply[6]);
    }

    void scanFindsTheModule_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("answers250");
        // Four rates with the module answering at 250, and two more rows below where it does not,
        // six runs in all.
        for (const int baud : {2400, 4800, 9600, 19200}) {
            QTest::addRow("%d, answering 250", baud) << baud << true;
        }
        // The sweep of every station: at the first rate searched, and at the last.
        QTest::newRow("9600, quiet to 250") << 9600 << false;
        QTest::newRow("2400, quiet to 250") << 2400 << false;
    }
    void scanFindsTheModule() {
        QFETCH(int, baud);
        QFETCH(bool, answers250);
        SimProcess sim;
        QStringList options = {"--port", "1", "--address", "5", "--baud", QString::number(baud)};
        if (!answers250) {
            options << "--no-station-250";
        }
        QVERIFY(sim.start(options));
        const Finished scan = runCli(sim, {"scan", "--json"});
        QCOMPARE(scan.exitCode, 0);
        // Objects of this library keep their keys sorted, so equal content gives equal text, and a
        // mismatch prints both sides readably. The extra braces around the pairs make an array
        // holding one object; comparing all of it also rules out a second find.
        QCOMPARE(
            QString::fromStdString(scan.outJson().dump()),
            QString::fromStdString(json{{"found", {{{"baud", baud}, {"station", 5}}}}}.dump()));
    }

    void scanFindsNothingAtAnotherRate() {
        SimProcess sim;
        QVERIFY(sim.start({"--port", "1", "--baud", "4800"}));
        // The rates differ, so nothing can answer. Finding nothing is status 1, yet the output is
        // still a JSON object with an empty list, so a script can parse it either way.
        const Finished scan = runCli(sim, {"scan", "--baud", "19200", "--json"});
        QCOMPARE(scan.exitCode, 1);
        QCOMPARE(QString::fromStdString(scan.outJson().dump()), QString(R"({"found":[]})"));
    }

    void scanAllFindsTheModule() {
        SimProcess sim;
        QVERIFY(sim.start({"--port", "1", "--address", "247", "--baud", "19200"}));
        // With --all the list is called \"modules\" and each entry names its port, unlike the
        // \"found\" list of a plain scan.
        const Finished scan = runCli(sim, {"scan", "--all", "--baud", "19200", "--json"});
        QCOMPARE(scan.exitCode, 0);
        QCOMPARE(
            QString::fromStdString(scan.outJson().dump()),
            QString::fromStdString(
                json{{"modules", {{{"port", "COM1"}, {"baud", 19200}, {"station", 247}}}}}.dump()));
    }

    // A line named by its device, then one named COMn: opening the device
    // gives the program a port folder of its own, and COM1 must still be the
    // user's.
    void benchScanOfTwoLines() {
        SimProcess first;
        QVERIFY(first.start({"--port", "1", "--address", "11", "--baud", "19200"}));
        SimProcess second;
        QVERIFY(second.start({"--port", "1", "--address", "12", "--baud", "19200"}));
        QTemporaryDir dir;
        const QString path = dir.filePath("bench.json");
        // The program gets the configuration folder of `first`, so COM1 means station 11, and
        // station 12 can be reached only through the device of `second`. If opening the device
        // changed where COM1 leads, the second entry of the bench would be missing or wrong.
        const Finished scan = runCli(first, {"bench", "scan", "--port", second.device, "--port",
                                             "COM1", "--baud", "19200", "--output", path});
        QCOMPARE(scan.exitCode, 0);
        const Result<Bench> bench = loadBench(path.toStdString());
        // The message may be evaluated even when the check passes, so error() is asked for only
        // when there is one.
        QVERIFY2(bench.ok(), bench.ok() ? "" : bench.error().c_str());
        Bench expected;
        // Lines and modules are expected in the order of the --port options, not sorted by port or
        // station.
        expected.lines = {{second.device.toStdString(), 19200, {}}, {"COM1", 19200, {}}};
        expected.modules = {{second.device.toStdString(), 12, {}, {}, {}},
                            {"COM1", 11, {}, {}, {}}};
        QVERIFY2(*bench == expected, benchText(*bench).c_str());
    }

    // Two lines of four modules, read at once: each module's values are the
    // ones it sent (its trace), in the file's order; a silent one gives its
    // error row and the status 1 while the others answer.
    void benchRead_data() { silentModuleRows(); }
    void benchRead() {
        QFETCH(QStringList, fault);
        QFETCH(int, exitCode);
        SimProcess sim;
        QTemporaryDir dir;
        const QString trace = dir.filePath("trace");
        // The 2 after the options goes with the two --port groups. Their stations must match those
        // of the bench built below, or modules other than the intended one would fail.
        QVERIFY(sim.start(QStringList{"--trace", trace, "--port", "1", "--address", "1-4", "--port",
                                      "2", "--address", "1-4"} +
                              fault,
                          2));
        const Bench bench = benchOfTwoLines({1, 2, 3, 4});
        const QString path = dir.filePath("bench.json");
        QVERIFY(saveBench(path.toStdString(), bench));

        const Finished read = runCli(sim, {"read", "--bench", path, "--json"});
        QCOMPARE(read.exitCode, exitCode);
        const json modules = read.outJson()["modules"];
        QCOMPARE(int(modules.size()), int(bench.modules.size()));
        // Taken before the second run further down, which adds newer replies to the same trace;
        // those would no longer belong to the JSON checked here.
        const auto replies = lastRepliesByModule(trace);
        // Pairs the output with the bench by position, which is what checks that the file's order
        // is kept although the two lines are read at once.
        for (std::size_t m = 0; m < bench.modules.size(); ++m) {
            const BenchModule& expected = bench.modules[m];
            const json& object = modules[m];
            QCOMPARE(object["port"].get<std::string>(), expected.port);
            QCOMPARE(object["station"].get<int>(), int(expected.station));
            QCOMPARE(object["serial"].get<std::string>(), *expected.serial);
            const bool silent =
                !fault.isEmpty() && expected.port == "COM2" && expected.station == 3;
            if (silent) {
                // A silent module has no value keys at all rather than empty or zero ones, so a
                // script cannot take a failure for a reading of 0.
                QCOMPARE(keysOf(object), (QSet<QString>{"port", "station", "serial", "error"}));
                QVERIFY2(object["error"].get<std::string>().find("no reply") != std::string::npos,
                         object.dump().c_str());
                QVERIFY2(read.errors().contains("COM2 station 3: "), read.err.constData());
                // There is no reply in the trace to compare a silent module with.
                continue;
            }
            QCOMPARE(keysOf(object), (QSet<QString>{"port", "station", "serial", "concentration",
                                                    "unit", "voltage", "parameters"}));
            QCOMPARE(parametersOf(object["parameters"]), kCoPreset);
            const std::string name = expected.port + ":" + std::to_string(expected.station);
            QVERIFY2(replies.contains(name), name.c_str());
            const std::vector<std::uint8_t>& reply = replies.at(name);
            QCOMPARE(int(reply.size()), 25);
            QCOMPARE(object["concentration"].get<double>(), (reply[3] << 8 | reply[4]) / 100.0);
            QCOMPARE(object["voltage"].get<int>(), reply[5] << 8 | reply[6]);
        }

        // As text: a heading and a row a module, the silent one's with its error.
        const Finished table = runCli(sim, {"read", "--bench", path});
        QCOMPARE(table.exitCode, exitCode);
        const QStringList rows = QString::fromUtf8(table.out).split('\n', Qt::SkipEmptyParts);
        // Also makes sure that rows[7] exists before it is used below.
        QCOMPARE(rows.size(), 1 + int(bench.modules.size()));
        // Row 0 is the heading, rows 1 to 4 are COM1 and rows 5 to 8 are COM2, so row 7 is COM2
        // station 3. The word must be there with the fault and must not be there without it.
        QCOMPARE(rows[7].contains("no reply"), !fault.isEmpty());
        QVERIFY2(rows[7].startsWith("COM2") && rows[7].contains("COM2-SN-3"), qPrintable(rows[7]));
    }

    // A line that cannot be opened is named with its reason, its modules'
    // rows say it, and the other line is read.
    void benchReadOfALineThatCannotBeOpened() {
        SimProcess sim;
        QVERIFY(sim.start({"--port", "1", "--address", "1,2"}));
        QTemporaryDir dir;
        Bench bench;
        // The line that fails comes first, so the test also shows that the failure does not keep
        // the later line from being read.
        bench.lines = {{"/dev/gasbench-none", 9600, {}}, {"COM1", 9600, {}}};
        bench.modules = {{"/dev/gasbench-none", 1, {}, {}, {}},
                         {"COM1", 1, {}, {}, {}},
                         {"COM1", 2, {}, {}, {}}};
        const QString path = dir.filePath("bench.json");
        QVERIFY(saveBench(path.toStdString(), bench));
        const Finished read = runCli(sim, {"read", "--bench", path, "--json"});
        // Within a bench a port that cannot be opened gives 1, as the rest is still read; a read
        // of that port alone gives 3, see portThatCannotBeOpened.
        QCOMPARE(read.exitCode, 1);
        QVERIFY2(read.errors().contains("/dev/gasbench-none: ") &&
                     read.errors().contains("no such device"),
                 read.err.constData());
        const json modules = read.outJson()["modules"];
        QCOMPARE(int(modules.size()), 3);
        QVERIFY2(modules[0]["error"].get<std::string>().find("no such device") != std::string::npos,
                 modules[0].dump().c_str());
        // The bench gives this module no serial number, and the key is then present with null
        // instead of being left out.
        QVERIFY(modules[0]["serial"].is_null());
        QCOMPARE(modules[1]["parameters"].size(), kParameterCount);
        QCOMPARE(modules[2]["parameters"].size(), kParameterCount);
    }

    // A bench file that does not hold up is refused before anything is sent.
    void badBenchFileIsRefused_data() {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("read") << QStringList{"read"};
        // The count of 1 lets the program end by itself should it take the file, so the test then
        // fails on the status instead of waiting for the timeout.
        QTest::newRow("poll") << QStringList{"poll", "--interval", "0", "--count", "1"};
    }
    void badBenchFileIsRefused() {
        QFETCH(QStringList, command);
        SimProcess sim;
        QTemporaryDir dir;
        const QString trace = dir.filePath("trace");
        QVERIFY(sim.start({"--port", "1", "--trace", trace}));
        const QString path = dir.filePath("bench.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The second module, on the fourth line of this text, names COM5, which is not among the
        // lines. The message has to give both the line number and the port, so a line break added
        // above it changes the number expected below.
        file.write(R"({"version": 1,
 "lines": [{"port": "COM1", "baud": 9600}],
 "modules": [{"port": "COM1", "station": 1},
             {"port": "COM5", "station": 2}],
 "gas": {}}
)");
        // Closing writes out what is still buffered; the program would otherwise read an empty or
        // partial file.
        file.close();
        const Finished refused = runCli(sim, command + QStringList{"--bench", path});
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.errors().contains("line 4") && refused.errors().contains("COM5"),
                 refused.err.constData());
        QVERIFY(refused.out.isEmpty());
        QCOMPARE(tracedReplies(trace, 3), 0);
    }

    // Four rounds of two lines into the long CSV: the header, and four
    // answered rows of every module that answers, a silent one's rows
    // notwithstanding; the JSON lines printed meanwhile tell the same.
    void benchPollCsv_data() { silentModuleRows(); }
    void benchPollCsv() {
        QFETCH(QStringList, fault);
        QFETCH(int, exitCode);
        SimProcess sim;
        QVERIFY(sim.start(
            QStringList{"--port", "1", "--address", "1-4", "--port", "2", "--address", "1-4"} +
                fault,
            2));
        QTemporaryDir dir;
        const Bench bench = benchOfTwoLines({1, 2, 3, 4});
        const QString path = dir.filePath("bench.json");
        QVERIFY(saveBench(path.toStdString(), bench));
        const QString csv = dir.filePath("readings.csv");
        const Finished poll = runCli(sim, {"poll", "--bench", path, "--interval", "0", "--count",
                                           "4", "--csv", csv, "--json"});
        QCOMPARE(poll.exitCode, exitCode);

        const std::vector<QStringList> rows = csvRows(csv);
        // front() on an empty vector is undefined, so a missing file has to stop the test here.
        QVERIFY(!rows.empty());
        QCOMPARE(rows.front(), kBenchCsvHeader);
        // The lines printed are the file's rows, one for one.
        const QList<QByteArray> printed = poll.out.split('\n');
        // Both counts are one more than the readings, the rows by their header and the printed
        // lines by the empty piece at the end. With every module answering, 2 lines of 4 modules
        // in 4 rounds make 32 readings, so 33 on each side.
        QCOMPARE(int(printed.size()), int(rows.size()));  // the last empty, after a line break
        std::map<QString, QStringList> verdicts;          // by "port station serial"
        // Starts after the header, which has no printed counterpart: row r belongs to printed line
        // r - 1.
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const QStringList& row = rows[r];
            QCOMPARE(row.size(), kBenchCsvHeader.size());
            verdicts[row[1] + " " + row[2] + " " + row[3]] << row[7];
            // The concentration cell is empty exactly when the verdict is something other than
            // answered.
            QCOMPARE(row[4].isEmpty(), row[7] != "answered");
            const json line = json::parse(printed[qsizetype(r - 1)].toStdString());
            QCOMPARE(QString::fromStdString(line["port"].get<std::string>()), row[1]);
            QCOMPARE(line["station"].get<int>(), row[2].toInt());
            QCOMPARE(line.contains("error"), row[7] != "answered");
            // A printed line without a voltage must match an empty cell, not a 0.
            QCOMPARE(line.contains("voltage") ? QString::number(line["voltage"].get<int>()) : "",
                     row[6]);
        }
        // Catches rows of a module that is not in the bench as well as a module without rows. It
        // has to come before the loop, where looking up a missing name would add it to the map.
        QCOMPARE(verdicts.size(), bench.modules.size());
        for (const BenchModule& module : bench.modules) {
            const QString name = QString::fromStdString(
                module.port + " " + std::to_string(module.station) + " " + *module.serial);
            const QStringList& of = verdicts[name];
            if (!fault.isEmpty() && module.port == "COM2" && module.station == 3) {
                // A silent module may have fewer rows than there are rounds, so only one to four
                // are asked for, all of them with the verdict no-reply.
                QVERIFY2(!of.isEmpty() && of.size() <= 4, qPrintable(of.join(' ')));
                QCOMPARE(of.count("no-reply"), of.size());
            } else {
                QCOMPARE(of, QStringList(4, "answered"));
            }
        }
    }

    // SIGTERM ends the polling of a bench with the file whole, every row
    // complete.
    void stopSignalEndsBenchPolling() {
        SimProcess sim;
        QVERIFY(
            sim.start({"--port", "1", "--address", "1-3", "--port", "2", "--address", "1-3"}, 2));
        QTemporaryDir dir;
        const QString path = dir.filePath("bench.json");
        QVERIFY(saveBench(path.toStdString(), benchOfTwoLines({1, 2, 3})));
        const QString csv = dir.filePath("readings.csv");
        QProcess cli;
        // Without --count the polling goes on until the signal.
        startCli(cli, sim, {"poll", "--bench", path, "--interval", "20", "--csv", csv});
        // More than 12 rows means the header and 12 readings, as many as two rounds of the six
        // modules. The file is read while it is being written, and a row caught half done adds the
        // marker row of csvRows, so this is a threshold and not an exact count.
        QTRY_VERIFY_WITH_TIMEOUT(csvRows(csv).size() > 12, 60'000);
        ::kill(pid_t(cli.processId()), SIGTERM);
        const Finished stopped = finish(cli);
        // Stopping is the ordinary way to end a polling, hence 0. A write that is cut short gives
        // 1, see ctrlCDuringWritesRollsBack.
        QCOMPARE(stopped.exitCode, 0);
        const std::vector<QStringList> rows = csvRows(csv);
        QCOMPARE(rows.front(), kBenchCsvHeader);
        for (const QStringList& row : rows) {
            QCOMPARE(row.size(), kBenchCsvHeader.size());
        }
    }

    void saveThenLoadRestores() {
        SimProcess sim;
        QTemporaryDir dir;
        const QString file = dir.filePath("module.json");
        QVERIFY(sim.start({"--port", "1"}));
        // Saved before anything is changed, so the file holds the preset that load has to bring
        // back.
        QCOMPARE(runCli(sim, {"save", file}).exitCode, 0);

        // Each of the three values differs from the preset; one that did not would be missing from
        // the differences below.
        const Finished changed =
            runCli(sim, {"write", "range-low=100", "voltage-high=12345", "decimals=1"});
        QCOMPARE(changed.exitCode, 0);

        const Finished differs = runCli(sim, {"diff", file, "--json"});
        QCOMPARE(differs.exitCode, 1);
        QCOMPARE(keysOf(differs.outJson()["differences"]),
                 (QSet<QString>{"range-low", "voltage-high", "decimals"}));
        const Finished differsTable = runCli(sim, {"diff", file});
        QCOMPARE(differsTable.exitCode, 1);
        const QString table = QString::fromUtf8(differsTable.out);
        QCOMPARE(table.count('\n'), 4);  // the heading and the three
        QVERIFY2(table.contains("voltage-high"), qPrintable(table));

        const Finished loaded = runCli(sim, {"load", file});
        QCOMPARE(loaded.exitCode, 0);
        // A separate run asks the module itself, so the result does not rest on what load
        // reported.
        const Finished read = runCli(sim, {"read", "--json"});
        QCOMPARE(read.exitCode, 0);
        QCOMPARE(parametersOf(read.outJson()["parameters"]), kCoPreset);
        const Finished same = runCli(sim, {"diff", file, "--json"});
        QCOMPARE(same.exitCode, 0);
        QVERIFY(same.outJson()["differences"].empty());
    }

    void loadNotTakenLeavesWhatWasFound_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("writes echoed, values kept") << "--ignore-writes";
        QTest::newRow("writes refused") << "--refuse-writes";
    }
    void loadNotTakenLeavesWhatWasFound() {
        QFETCH(QString, fault);
        SimProcess sim;
        QTemporaryDir dir;
        QVERIFY(sim.start({"--port", "1", fault, "1"}));
        ParameterSet set;
        // Seven of the eight values differ from the preset and only the last is the same, so the
        // load has real changes to attempt under either fault.
        set.values = {9000, 5000, 13000, 10, 9000, 1100, 1, 0};
        const QString file = dir.filePath("other.json");
        QVERIFY(saveParameterSet(file.toStdString(), set));

        const Finished loaded = runCli(sim, {"load", file, "--json"});
        QCOMPARE(loaded.exitCode, 1);
        QCOMPARE(loaded.outJson()["done"].get<bool>(), false);
        // What the module held at the end, as the report tells it, is what it held before.
        const json report = loaded.outJson()["parameters"];
        for (std::size_t i = 0; i < kParameterCount; ++i) {
            const json& row = report.at(std::string(kParameters[i].name));
            QCOMPARE(row["found"].get<int>(), int(kCoPreset[i]));
            QCOMPARE(row["held"].get<int>(), int(kCoPreset[i]));
        }
        // Confirms from the module, in a new run, what the report of the load claimed.
        const Finished read = runCli(sim, {"read", "--json"});
        QCOMPARE(parametersOf(read.outJson()["parameters"]), kCoPreset);
    }

    // The module answers slowly, so that Ctrl+C comes while the second of
    // three writes waits for its echo.
    void ctrlCDuringWritesRollsBack() {
        SimProcess sim;
        QTemporaryDir dir;
        const QString trace = dir.filePath("trace");
        // Each late reply takes 1500 ms, under the 3000 ms timeout given to the program: slow
        // enough to leave time for the signal, but not so slow that a write fails for want of an
        // answer.
        QVERIFY(sim.start({"--port", "1", "--late", "1", "--late-ms", "1500", "--trace", trace}));
        QProcess cli;
        startCli(cli, sim,
                 {"write", "range-low=100", "range-high=900", "decimals=1", "--timeout", "3000"});
        // Once the first write's reply is in the trace, the second is the one waiting, so at least
        // one changed value is there to be written back. A signal sent earlier could find nothing
        // to undo.
        QTRY_VERIFY_WITH_TIMEOUT(tracedReplies(trace, 6) >= 1, 60'000);
        ::kill(pid_t(cli.processId()), SIGINT);
        const Finished stopped = finish(cli);
        QCOMPARE(stopped.exitCode, 1);
        QVERIFY2(stopped.errors().contains("cancelled"), stopped.err.constData());
        QVERIFY2(stopped.errors().contains("written back"), stopped.err.constData());
        // The simulator is still slow, so this run needs the longer timeout too.
        const Finished read = runCli(sim, {"read", "--json", "--timeout", "3000"});
        QCOMPARE(read.exitCode, 0);
        QCOMPARE(parametersOf(read.outJson()["parameters"]), kCoPreset);
    }

    void ctrlCEndsPolling() {
        SimProcess sim;
        QVERIFY(sim.start({"--port", "1"}));
        QProcess cli;
        startCli(cli, sim, {"poll", "--interval", "100", "--json"});
        // A whole line of output shows that polling is under way, so the signal does not arrive
        // while the program is still starting.
        QTRY_VERIFY_WITH_TIMEOUT(cli.bytesAvailable() > 0 && cli.canReadLine(), 60'000);
        ::kill(pid_t(cli.processId()), SIGINT);
        const Finished stopped = finish(cli);
        QCOMPARE(stopped.exitCode, 0);
    }

    void portByDevicePath() {
        SimProcess sim;
        QVERIFY(sim.start({"--port", "1"}));
        // The device is given directly instead of a COM name, and the same module must answer.
        const Finished read = runCli(sim, {"read", "--port", sim.device, "--json"});
        QCOMPARE(read.exitCode, 0);
        QCOMPARE(parametersOf(read.outJson()["parameters"]), kCoPreset);
    }

    void portThatCannotBeOpened_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("reason");
        // COMn stands for the device numbered one lower when the configuration folder has no link
        // for it: COM9 becomes /dev/ttyS8, and the message names that device.
        QTest::newRow("COMn with nothing behind it") << "COM9"
                                                     << "/dev/ttyS8: ";
        QTest::newRow("a device that is not there") << "/dev/gasbench-none"
                                                    << "no such device";
        QTest::newRow("not a serial line") << "/dev/null"
                                           << "/dev/null: ";
    }
    void portThatCannotBeOpened() {
        QFETCH(QString, port);
        QFETCH(QString, reason);
        SimProcess sim;
        // A working module stays on COM1 during the test, so a program that fell back to another
        // port would succeed and be caught by the status and by the empty output expected below.
        QVERIFY(sim.start({"--port", "1"}));
        const Finished read = runCli(sim, {"read", "--port", port});
        QCOMPARE(read.exitCode, 3);
        QVERIFY2(read.errors().contains(reason), read.err.constData());
        QVERIFY(read.out.isEmpty());
    }
};

// Makes a main with a QCoreApplication, which QProcess and the waiting macros can work with and
// which needs no display. The moc file is included after it because the class with Q_OBJECT is
// declared in a source file, not a header.
QTEST_GUILESS_MAIN(CliSimTest)
#include "cli_sim_test.moc"
