#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>

#include "cli/exit_status.h"
#include "cli/restore_command.h"
#include "fake_module.h"
#include "qthistory/sql_history_store.h"
#include "sample_run.h"
#include "words/failure_words.h"

// restore over the fake line: a run's values found written back and read
// back, and the runs and modules it leaves alone or cannot put right.

namespace {

constexpr ParameterValues kCoPreset = {10000, 5813, 12000, 0, 10000, 1000, 2, 0};

ParameterValues heldBy(const FakeModule& module) {
    ParameterValues values{};
    std::copy(module.registers.begin() + 2, module.registers.end(), values.begin());
    return values;
}

// Run 3 of the module at station 7, cut off after its zero was written:
// the values found on its first step, the new zero on the module.
Run interruptedRun() {
    Run run;
    run.number = 3;
    run.port = "COM1";
    run.baud = 9600;
    run.station = 7;
    run.verdict = Verdict::Interrupted;
    RunStep asFound;
    asFound.name = "as-found";
    asFound.held = kCoPreset;
    run.steps = {asFound};
    return run;
}

// A bench cut off in the middle of batch 0c1d: the modules at stations 7
// (on COM1) and 8 (on COM2) with their new zeros, and the module at station
// 9 of another batch. The modules share one fake line, whichever port a run
// opens; the history is SQLite in a folder of the test's own.
struct CutOffBatch {
    QTemporaryDir dir;
    std::unique_ptr<SqlHistoryStore> history;
    FakeLine line;
    std::map<int, FakeModule> modules;
    std::vector<std::string> opened;  // the ports in the order runs opened them
    std::ostringstream out;
    std::ostringstream err;
    Console console{out, err, false, [] { return false; }};

    bool open() {
        auto store = SqlHistoryStore::openSqlite(dir.filePath("bench.sqlite"));
        if (!store) {
            return false;
        }
        history = std::move(store.value());
        return keep(1, "COM1", 7, "0c1d") && keep(2, "COM2", 8, "0c1d") &&
               keep(3, "COM1", 9, "77aa");
    }

    bool keep(int n, const std::string& port, int station, const std::string& batch) {
        Run run = sampleRunHeader(n, "SN-" + std::to_string(station));
        run.port = port;
        run.station = station;
        run.batch = batch;
        FakeModule& module = modules[station];
        module.station = static_cast<std::uint8_t>(station);
        module.registers[3] = 5840;
        const auto number = history->beginRun(run);
        return number && history->commitStep(*number, interruptedRun().steps.front()) &&
               history->endRun(*number, Verdict::Interrupted, std::nullopt, "2024-05-01T08:31:00Z");
    }

    int restore(const std::string& batch, bool json) {
        for (auto& [station, module] : modules) {
            module.attach(line);
        }
        Invocation invocation;
        invocation.command = Command::Restore;
        invocation.batch = batch;
        invocation.json = json;
        const PortOpener opener = [this](const std::string& name) -> Result<CommPort*> {
            opened.push_back(name);
            return &line;
        };
        return runRestore(invocation, *history, opener, line, console);
    }
};

}  // namespace

class CliRestoreTest : public QObject {
    Q_OBJECT

private slots:
    void theValuesFoundGoBack() {
        FakeLine line;
        FakeModule module;
        module.station = 7;
        module.registers[3] = 5840;  // voltage-low as the zero left it
        module.registers[4] = 12027;
        module.attach(line);
        ModuleClient client(line, line);
        const RunRestore restore = restoreRun(interruptedRun(), client);
        QVERIFY2(restore.restored(), restore.failure ? inEnglish(*restore.failure).c_str() : "");
        QCOMPARE(heldBy(module), kCoPreset);
        QVERIFY(restore.write);
        QCOMPARE(restore.write->asFound[1], std::uint16_t{5840});
        QCOMPARE(restore.write->held, std::optional(kCoPreset));
        // Only the two that differ are written.
        QCOMPARE(std::ranges::count_if(line.written, [](const auto& w) { return w.bytes[1] == 6; }),
                 2);
    }

    void notPutRight_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("sent");  // anything went on the line
        QTest::addColumn<QString>("reason");
        QTest::newRow("still running")
            << 0 << false << "run 3 is still running in another program; nothing written";
        QTest::newRow("no values found")
            << 1 << false << "run 3 kept no values found; nothing written";
        QTest::newRow("a station nobody answers")
            << 2 << false << "run 3 names station 0, which no module answers; nothing written";
        QTest::newRow("a rate no module speaks")
            << 3 << false << "run 3: the port refused the rate 1200";
        QTest::newRow("a silent module")
            << 4 << true
            << "run 3: reading the parameters: no reply after 3 attempts; nothing was written";
        QTest::newRow("a module that keeps its values")
            << 5 << true << "run 3: the read-back differs: voltage-low holds 5840, not 5813";
    }
    void notPutRight() {
        QFETCH(int, fault);
        QFETCH(bool, sent);
        QFETCH(QString, reason);
        FakeLine line;
        FakeModule module;
        module.station = 7;
        module.registers[3] = 5840;
        module.attach(line);
        ModuleClient client(line, line);
        Run run = interruptedRun();
        switch (fault) {
            case 0:
                run.verdict = Verdict::Running;
                break;
            case 1:
                run.steps.front().held.reset();
                break;
            case 2:
                run.station = 0;
                break;
            case 3:
                run.baud = 1200;
                break;
            case 4:
                module.silent = true;
                break;
            default:
                module.keepsValues = true;
                break;
        }
        const RunRestore restore = restoreRun(run, client);
        QVERIFY(!restore.restored());
        QVERIFY(restore.failure);
        const std::string said = inEnglish(*restore.failure);
        QVERIFY2(QString::fromStdString(said).startsWith(reason), said.c_str());
        QCOMPARE(!line.written.empty(), sent);
        QCOMPARE(module.registers[3], std::uint16_t{5840});
    }

    // restore --batch: every run of the batch, each on its own port, and no
    // run of another batch.
    void aWholeBatchGoesBack() {
        CutOffBatch bench;
        QVERIFY(bench.open());
        QCOMPARE(bench.restore("0c1d", true), ExitStatus::Done);
        QCOMPARE(heldBy(bench.modules[7]), kCoPreset);
        QCOMPARE(heldBy(bench.modules[8]), kCoPreset);
        QCOMPARE(bench.modules[9].registers[3], std::uint16_t{5840});
        QCOMPARE(bench.opened, (std::vector<std::string>{"COM1", "COM2"}));
        const auto result = nlohmann::json::parse(bench.out.str());
        QCOMPARE(result["batch"].get<std::string>(), std::string("0c1d"));
        QCOMPARE(result["runs"].size(), std::size_t{2});
        for (const auto& [index, station] : {std::pair{0, 7}, std::pair{1, 8}}) {
            const auto& run = result["runs"][std::size_t(index)];
            QCOMPARE(run["station"].get<int>(), station);
            QVERIFY(run["restored"].get<bool>());
            QCOMPARE(run["parameters"]["voltage-low"]["held"].get<int>(), 5813);
        }
    }

    // One silent module fails alone: the batch's other run is restored, and
    // the table says which is not and why.
    void aSilentModuleFailsAlone() {
        CutOffBatch bench;
        QVERIFY(bench.open());
        bench.modules[7].silent = true;
        QCOMPARE(bench.restore("0c1d", false), ExitStatus::Failed);
        QCOMPARE(bench.modules[7].registers[3], std::uint16_t{5840});
        QCOMPARE(heldBy(bench.modules[8]), kCoPreset);
        const QString table = QString::fromStdString(bench.out.str());
        QVERIFY2(table.contains(QRegularExpression(
                     "\\n1 +COM1 +7 +SN-7 +not restored +run 1: reading the parameters: no reply")),
                 qPrintable(table));
        QVERIFY2(table.contains(QRegularExpression("\\n2 +COM2 +8 +SN-8 +restored *\\n")),
                 qPrintable(table));
        QVERIFY2(
            bench.err.str().find("1 of 2 runs of batch 0c1d not restored") != std::string::npos,
            bench.err.str().c_str());
    }

    void anUnknownBatchRestoresNothing() {
        CutOffBatch bench;
        QVERIFY(bench.open());
        QCOMPARE(bench.restore("0c1", true), ExitStatus::Failed);
        QVERIFY(bench.out.str().empty());
        QVERIFY(bench.opened.empty());
        QVERIFY(bench.line.written.empty());
        QCOMPARE(
            bench.err.str(),
            std::string("gasbench-cli: the history has no run of batch 0c1; nothing written\n"));
    }
};

QTEST_GUILESS_MAIN(CliRestoreTest)
#include "cli_restore_test.moc"
