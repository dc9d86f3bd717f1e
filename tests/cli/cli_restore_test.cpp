#include <QTest>

#include "cli/restore_command.h"
#include "fake_module.h"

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
        QVERIFY2(restore.restored(), restore.failure.c_str());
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
        QVERIFY2(QString::fromStdString(restore.failure).startsWith(reason),
                 restore.failure.c_str());
        QCOMPARE(!line.written.empty(), sent);
        QCOMPARE(module.registers[3], std::uint16_t{5840});
    }
};

QTEST_GUILESS_MAIN(CliRestoreTest)
#include "cli_restore_test.moc"
