#include <QtTest>

#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

#include <cmath>

#include "bench/bench_file.h"
#include "client/module_client.h"
#include "english_failure.h"
#include "history/report.h"
#include "modbus/coil_replies.h"
#include "modbus/request_frames.h"
#include "qt/bench/bench_calibration.h"
#include "qt/bench/bench_table_model.h"
#include "qt/calibration/calibration_captions.h"
#include "qt/tools/failure_text.h"
#include "qthistory/sql_history_store.h"
#include "qtserial/named_port.h"
#include "qtserial/qt_line_clock.h"
#include "sim_session.h"

// 多模块's calibration of a whole bench against gasbench-sim: two lines of
// two modules each in one chamber (COM1, the main window's port, borrowed;
// COM2 on a thread of its own), every sensor's zero and gain off, the gas
// set at the chamber's valve when the window asks for it, or switched by the
// bench's own relay board on a third line of no module of the bench (COM3).

namespace {

using Column = BenchTableModel::Column;

constexpr ParameterValues kCoPreset = {10000, 5813, 12000, 0, 10000, 1000, 2, 0};
constexpr double kRawPerShown = 100;  // the preset shows 2 decimals
constexpr int kRunMs = 300'000;
constexpr std::size_t kVoltageHigh = 2;
constexpr std::uint8_t kBoard = 100;

struct Chamber : SimSession {
    QString valvePath;
    QLocalSocket valve;
    QtBenchWindow* bench = nullptr;
    QStringList gasAsked;  // each gas question, as the window asked it
    BenchGas gas;          // the bench file's: no valves unless startValved()
    bool valveFailed = false;
    // Called at each gas question before the valve is set; false: 否.
    std::function<bool(const QString&)> atGas;

    bool startModules() {
        valvePath = config.filePath(QStringLiteral("valve"));
        if (!startModule({"--address", "1,2", "--port", "2", "--address", "3,4", "--gas", "0@0",
                          "--control", valvePath, "--tau", "0.1", "--sensor-zero", "30.94",
                          "--sensor-gain", "1.1"})) {
            return false;
        }
        valve.connectToServer(valvePath);
        if (!valve.waitForConnected(kWaitMs)) {
            qWarning() << "no control socket:" << valve.errorString();
            return false;
        }
        toolDialogs.answer = [this](const QString& question) { return answer(question); };
        return true;
    }

    // 多模块 opened with the bench file, as --bench opens it.
    bool openBench() {
        Bench file;
        file.lines = {{"COM1", 9600, {}}, {"COM2", 9600, {}}};
        if (gas.valves) {
            file.lines.push_back({"COM3", 9600, {}});
        }
        file.gas = gas;
        for (const std::uint8_t station : {1, 2, 3, 4}) {
            file.modules.push_back({station <= 2 ? "COM1" : "COM2",
                                    station,
                                    "SN-" + std::to_string(station),
                                    "GS-1",
                                    {}});
        }
        const QString path = config.filePath(QStringLiteral("bench.json"));
        if (!saveBench(path.toStdString(), file)) {
            return false;
        }
        program->openBench(path);
        bench = &program->bench();
        return QTest::qWaitForWindowExposed(bench);
    }

    bool start() { return startModules() && startProgram() && openBench(); }

    // The chamber's gas switched by the relay board on COM3 (zero gas behind
    // coil 0, the span gas behind coil 1), which the bench file names.
    bool startValved() {
        if (!startModule({"--address",     "1,2",
                          "--port",        "2",
                          "--address",     "3,4",
                          "--port",        "3",
                          "--valves",      QString::number(kBoard),
                          "--channel",     "0=0",
                          "--channel",     "1=5000",
                          "--flush-tau",   "0.2",
                          "--tau",         "0.1",
                          "--sensor-zero", "30.94",
                          "--sensor-gain", "1.1"})) {
            return false;
        }
        toolDialogs.answer = [this](const QString& question) {
            gasAsked << question;
            return toolDialogs.yes;
        };
        gas.valves = GasValves{"COM3", kBoard, {{"zero", 0}, {"span", 1}}, {}};
        gas.cylinders = {{"span",
                          50,
                          "CY-0042",
                          QDate::currentDate().addDays(30).toString(Qt::ISODate).toStdString(),
                          {}}};
        gas.flushSeconds = 2;
        return startProgram() && openBench();
    }

    // The board's sixteen coils as a read of them (function 1) finds them,
    // on COM3 once the window has let it go.
    std::optional<std::vector<bool>> coils() const {
        QtCommPort board;
        if (!openNamedPort(board, "COM3")) {
            return std::nullopt;
        }
        QtLineClock clock;
        ModuleClient client(board, clock);
        const Frame request = coilReadRequest(kBoard, 0, 16);
        const Exchange exchange = client.line().transact(request);
        if (!exchange.answered()) {
            return std::nullopt;
        }
        return coilStates(request, exchange.reply);
    }

    // The plan as 标定与测试 takes it for a quick sensor: the settled
    // reading is the mean of the last 10 s since the gas came, so the window
    // is longer, to keep the sensor's rise out of the span and the check.
    void fillPlan() {
        input<QDoubleSpinBox>("spanGas")->setValue(50);
        input<QLineEdit>("cylinder")->setText(QStringLiteral("CY-0042"));
        input<QDateEdit>("expiry")->setDate(QDate::currentDate().addDays(30));
        input<QSpinBox>("stabilityWindow")->setValue(12);
        input<QDoubleSpinBox>("slopeLimit")->setValue(0.5);
    }

    template <typename T>
    T* input(const char* name) const {
        T* found = bench->findChild<T*>(QLatin1String(name));
        if (!found) {
            qWarning() << "no input" << name;
        }
        return found;
    }

    bool answer(const QString& question) {
        if (!question.contains(QStringLiteral("通气"))) {
            return toolDialogs.yes;
        }
        gasAsked << question;
        if (atGas && !atGas(question)) {
            return false;
        }
        // The gas is named with its concentration; zero gas without.
        static const QRegularExpression named(QStringLiteral("（([0-9.]+) "));
        const QRegularExpressionMatch match = named.match(question);
        valveFailed = valveFailed || !setGas(match.hasMatch() ? match.captured(1).toDouble() : 0);
        return true;
    }

    bool setGas(double shown) {
        valve.write(QStringLiteral("gas %1\n").arg(std::lround(shown * kRawPerShown)).toUtf8());
        while (!valve.canReadLine()) {
            if (!valve.waitForReadyRead(kWaitMs)) {
                return false;
            }
        }
        return valve.readLine().trimmed() == "ok";
    }

    const BenchCalibration& calibration() const { return bench->calibration(); }
    QString cell(int row, Column column) const {
        const BenchTableModel& table = bench->table();
        return table.data(table.index(row, column), Qt::DisplayRole).toString();
    }

    bool press(const char* name) {
        auto* button = bench->findChild<QPushButton*>(QLatin1String(name));
        if (!button || !button->isEnabled()) {
            qWarning() << name << (button ? "is not enabled" : "is not in the window");
            return false;
        }
        button->click();
        return true;
    }

    // 开始标定, then the batch to its end.
    bool run() {
        if (!press("startBatch")) {
            return false;
        }
        if (!bench->calibrating()) {
            qWarning() << "no batch started; told" << toolDialogs.told;
            return false;
        }
        return QTest::qWaitFor([&] { return !bench->calibrating(); }, kRunMs);
    }

    QString status() const { return bench->findChild<QLabel*>(QStringLiteral("status"))->text(); }
};

// A line of the bench that the program does not hold, opened by the test.
struct OwnLine {
    QtCommPort port;
    QtLineClock clock;
    std::optional<ModuleClient> client;

    bool open(const std::string& name) {
        if (const Result<void> opened = openNamedPort(port, name); !opened) {
            qWarning() << "cannot open" << QString::fromStdString(name);
            return false;
        }
        client.emplace(port, clock);
        return true;
    }

    bool write(std::uint8_t station, std::size_t parameter, std::uint16_t value) {
        ParameterChanges changes{};
        changes[parameter] = value;
        return bool(client->writeParameters(station, changes).result);
    }

    std::optional<ParameterValues> read(std::uint8_t station) {
        Result<ParameterValues> values = client->readParameters(station);
        return values ? std::optional(*values) : std::nullopt;
    }
};

}  // namespace

class BenchCalibrationTest : public QObject {
    Q_OBJECT
private slots:
    void everyModuleOfTheBenchIsCalibratedAtOnce();
    void aModuleThatFailsFailsAloneAndHasItsValuesBack();
    void cancelPutsEveryWrittenModuleBack_data();
    void cancelPutsEveryWrittenModuleBack();
    void aPlanRefusedSendsNothing_data();
    void aPlanRefusedSendsNothing();
    void runsLeftInterruptedAreOfferedAndRestored_data();
    void runsLeftInterruptedAreOfferedAndRestored();
    void aBenchWithValvesSwitchesEveryStepItself();
    void aGasTheBenchCannotMakeIsRefused();
    void cancelAtAValveClosesEveryChannel();
};

void BenchCalibrationTest::everyModuleOfTheBenchIsCalibratedAtOnce() {
    Chamber c;
    QVERIFY(c.start());
    c.fillPlan();
    QVERIFY(c.run());
    QVERIFY(!c.valveFailed);

    const std::vector<BatchModuleResult>& results = c.calibration().results();
    QCOMPARE(results.size(), std::size_t(4));
    for (int row = 0; row < 4; ++row) {
        const RunResult& result = results[std::size_t(row)].result;
        QVERIFY2(result.verdict == Verdict::Passed, englishOf(result.reason).c_str());
        QVERIFY(results[std::size_t(row)].kept);
        QCOMPARE(c.cell(row, Column::VerdictColumn), QStringLiteral("合格"));
        QCOMPARE(c.cell(row, Column::StepColumn), QStringLiteral("结束"));
        QCOMPARE(c.cell(row, Column::StabilityColumn), QStringLiteral("已稳定"));
        // The zero and the span move both range voltages; the module keeps them.
        QVERIFY2(c.cell(row, Column::ProposedColumn).contains(QStringLiteral("量程电压上限")),
                 qPrintable(c.cell(row, Column::ProposedColumn)));
        QVERIFY(c.cell(row, Column::LeftColumn).contains(QStringLiteral("量程电压上限")));
        QVERIFY(result.t90Ms);
        QCOMPARE(c.cell(row, Column::T90Column),
                 QString::number(double(*result.t90Ms) / 1000, 'f', 1) + QStringLiteral(" s"));
    }
    // The gas asked once a step for the whole chamber: zero gas, the span
    // gas, and zero gas again for the recovery after the span.
    QCOMPARE(c.gasAsked.size(), 3);
    QVERIFY(c.gasAsked[1].contains(QStringLiteral("（50.00 ")));
    QVERIFY2(c.status().contains(QStringLiteral("4 个合格，0 个不合格")), qPrintable(c.status()));
    // Every run of the batch is in the history under one batch id.
    const std::string batch = c.calibration().batch();
    QVERIFY(!batch.empty());
    auto store = SqlHistoryStore::openSqlite(SimSession::historyPath());
    QVERIFY(store);
    RunFilter filter;
    filter.batch = batch;
    const Result<std::vector<RunSummary>> kept = (*store)->listRuns(filter);
    QVERIFY(kept);
    QCOMPARE(kept->size(), std::size_t(4));

    // 保存报告…: every module's report in the folder chosen.
    QTemporaryDir reports;
    c.toolDialogs.folderPath = reports.path();
    QVERIFY(c.press("saveReports"));
    for (const RunSummary& run : *kept) {
        const QStringList named =
            QDir(reports.path())
                .entryList({QString::fromStdString(run.serial) + QStringLiteral("_*.pdf")});
        QCOMPARE(named.size(), 1);
    }
    // The main window's line is its own again.
    QVERIFY(c.port->portOpen());
    QVERIFY(!c.bench->isModal());
}

void BenchCalibrationTest::aModuleThatFailsFailsAloneAndHasItsValuesBack() {
    Chamber c;
    QVERIFY(c.startModules() && c.startProgram());
    // COM2's first module takes the span step's sensitivity far beyond what
    // the limits let through: its zero is written, its span refused.
    OwnLine com2;
    QVERIFY(com2.open("COM2"));
    QVERIFY(com2.write(3, kVoltageHigh, 7000));
    com2.client.reset();
    com2.port.close();
    QVERIFY(c.openBench());
    c.fillPlan();
    // Its reading in zero gas on the values found is a quarter of the range.
    c.input<QDoubleSpinBox>("zeroBand")->setValue(40);
    QVERIFY(c.run());

    const std::vector<BatchModuleResult>& results = c.calibration().results();
    QCOMPARE(results.size(), std::size_t(4));
    for (const std::size_t passed : {0, 1, 3}) {
        QVERIFY2(results[passed].result.verdict == Verdict::Passed,
                 englishOf(results[passed].result.reason).c_str());
        QCOMPARE(c.cell(int(passed), Column::VerdictColumn), QStringLiteral("合格"));
    }
    const RunResult& failed = results[2].result;
    QVERIFY(failed.verdict != Verdict::Passed);
    QVERIFY(failed.reason);
    QCOMPARE(c.cell(2, Column::VerdictColumn),
             QString::fromStdString(verdictCaption(failed.verdict)));
    // Its zero was written, and is gone again: it holds its values found.
    QVERIFY(failed.proposed && failed.asFound && *failed.proposed != *failed.asFound);
    QVERIFY(failed.asLeft);
    QCOMPARE(*failed.asLeft, *failed.asFound);
    QCOMPARE((*failed.asLeft)[kVoltageHigh], std::uint16_t(7000));
    QCOMPARE(c.cell(2, Column::LeftColumn), QStringLiteral("原值"));
    QVERIFY2(c.status().contains(QStringLiteral("3 个合格，1 个不合格，其中 1 个已恢复原值")),
             qPrintable(c.status()));
    QVERIFY(
        c.status().contains(QStringLiteral("COM2 站 3（SN-3）：") + chineseText(*failed.reason)));
}

void BenchCalibrationTest::cancelPutsEveryWrittenModuleBack_data() {
    QTest::addColumn<bool>("closing");  // the window closed rather than 取消 pressed
    QTest::newRow("取消") << false;
    QTest::newRow("the window closed") << true;
}

void BenchCalibrationTest::cancelPutsEveryWrittenModuleBack() {
    QFETCH(bool, closing);
    Chamber c;
    QVERIFY(c.start());
    c.fillPlan();
    // At the span gas every module has had its zero written: 取消 then.
    c.atGas = [&c, closing](const QString& question) {
        if (question.contains(QStringLiteral("（50.00 "))) {
            if (closing) {
                c.bench->close();
            } else {
                c.press("cancelBatch");
            }
        }
        return true;
    };
    QVERIFY(c.run());
    // Closed, it stayed until every module had its values back.
    QCOMPARE(c.bench->isVisible(), !closing);
    const std::vector<BatchModuleResult>& results = c.calibration().results();
    QCOMPARE(results.size(), std::size_t(4));
    for (int row = 0; row < 4; ++row) {
        const RunResult& result = results[std::size_t(row)].result;
        QCOMPARE(result.verdict, Verdict::Cancelled);
        QVERIFY(result.proposed && *result.proposed != kCoPreset);
        QVERIFY(result.asLeft);
        QCOMPARE(*result.asLeft, kCoPreset);
        QCOMPARE(c.cell(row, Column::VerdictColumn), QStringLiteral("已取消"));
    }
    // Read from the module itself: COM2's, once the window has let it go.
    OwnLine com2;
    QVERIFY(com2.open("COM2"));
    for (const std::uint8_t station : {3, 4}) {
        QCOMPARE(com2.read(station), std::optional(kCoPreset));
    }
}

void BenchCalibrationTest::aPlanRefusedSendsNothing_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QStringList>("given");
    QTest::newRow("no span gas") << 0 << int(PlanRefusal::GasMissing) << QStringList{};
    QTest::newRow("an expired cylinder")
        << 1 << int(PlanRefusal::CylinderExpired)
        << QStringList{QStringLiteral("CY-0042"),
                       QDate::currentDate().addDays(-1).toString(Qt::ISODate)};
}

void BenchCalibrationTest::aPlanRefusedSendsNothing() {
    QFETCH(int, fault);
    QFETCH(int, refusal);
    QFETCH(QStringList, given);
    Chamber c;
    QVERIFY(c.start());
    c.fillPlan();
    if (fault == 0) {
        c.input<QDoubleSpinBox>("spanGas")->setValue(0);
    } else {
        c.input<QDateEdit>("expiry")->setDate(QDate::currentDate().addDays(-1));
    }
    const int sent = c.repliesSent();
    QVERIFY(c.press("startBatch"));
    QVERIFY(!c.bench->calibrating());
    RefusedInput refused{PlanRefusal(refusal), {}};
    for (const QString& value : given) {
        refused.given.push_back(value.toStdString());
    }
    QCOMPARE(c.toolDialogs.told, QStringList{refusalText(refused)});
    QVERIFY(c.gasAsked.isEmpty());
    runEventLoopFor(kQuietMs);
    QCOMPARE(c.repliesSent(), sent);
}

void BenchCalibrationTest::runsLeftInterruptedAreOfferedAndRestored_data() {
    QTest::addColumn<bool>("restore");  // 是 to the offer
    QTest::newRow("restored") << true;
    QTest::newRow("declined") << false;
}

void BenchCalibrationTest::runsLeftInterruptedAreOfferedAndRestored() {
    QFETCH(bool, restore);
    Chamber c;
    QVERIFY(c.startModules());
    // A batch left mid-run: each module written, its run open in the history
    // with the values found, and the program gone.
    OwnLine com1;
    QVERIFY(com1.open("COM1"));
    QVERIFY(com1.write(1, 1, 6100));
    OwnLine com2;
    QVERIFY(com2.open("COM2"));
    QVERIFY(com2.write(3, 1, 6200));
    for (OwnLine* line : {&com1, &com2}) {
        line->client.reset();
        line->port.close();
    }
    {
        auto store = SqlHistoryStore::openSqlite(SimSession::historyPath());
        QVERIFY(store);
        for (const auto& [port, station] :
             {std::pair<std::string, int>{"COM1", 1}, std::pair<std::string, int>{"COM2", 3}}) {
            Run run;
            run.key = "left-" + std::to_string(station);
            run.startedUtc = "2027-01-04T08:30:00Z";
            run.port = port;
            run.baud = 9600;
            run.station = station;
            run.serial = "SN-" + std::to_string(station);
            run.batch = "0b1";
            const Result<std::int64_t> number = (*store)->beginRun(run);
            QVERIFY(number);
            RunStep found;
            found.name = "as-found";
            found.startedUtc = run.startedUtc;
            found.endedUtc = run.startedUtc;
            found.held = kCoPreset;
            QVERIFY((*store)->commitStep(*number, found));
        }
    }
    c.toolDialogs.yes = restore;
    QVERIFY(c.startProgram());
    QVERIFY(c.openBench());

    // Asked once, naming both modules.
    QCOMPARE(c.toolDialogs.asked.size(), 1);
    for (const QString& named :
         {QStringLiteral("SN-1，COM1 站 1"), QStringLiteral("SN-3，COM2 站 3")}) {
        QVERIFY2(c.toolDialogs.asked[0].contains(named), qPrintable(c.toolDialogs.asked[0]));
    }
    if (!restore) {
        // Nothing written: the module holds what the run left.
        QVERIFY(c.toolDialogs.told.isEmpty());
        QVERIFY(com2.open("COM2"));
        const std::optional<ParameterValues> held = com2.read(3);
        QVERIFY(held);
        QCOMPARE((*held)[1], std::uint16_t(6200));
        return;
    }
    QCOMPARE(c.toolDialogs.told.size(), 1);
    QVERIFY2(c.toolDialogs.told[0].startsWith(QStringLiteral("已恢复原始值并读回")),
             qPrintable(c.toolDialogs.told[0]));
    QVERIFY2(!c.toolDialogs.told[0].contains(QStringLiteral("没有恢复")),
             qPrintable(c.toolDialogs.told[0]));
    QVERIFY(c.port->portOpen());
    // Read back from the modules: COM2 by the test, COM1 by the main window.
    QVERIFY(com2.open("COM2"));
    QCOMPARE(com2.read(3), std::optional(kCoPreset));
    const int received = c.number("lblErrCounter");
    QVERIFY(c.click("comDoOnce"));
    QVERIFY(c.waitForReceived(received + 1));
    QCOMPARE(c.text(QStringLiteral("txtValue(3)")), QStringLiteral("5813"));
}

// With the bench's relay board the batch runs start to end with nobody
// asked: each step's channel opened by the program, shown in the status,
// every module passed, and every coil closed at the end.
void BenchCalibrationTest::aBenchWithValvesSwitchesEveryStepItself() {
    Chamber c;
    QVERIFY(c.startValved());
    c.fillPlan();
    QVERIFY(c.press("startBatch"));
    QVERIFY2(c.bench->calibrating(), qPrintable(c.toolDialogs.told.join('\n')));
    // Each switch stays in the status for the chamber's flush at least.
    QStringList switches;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QString shown = c.status();
            if (shown.startsWith(QStringLiteral("阀门：")) &&
                (switches.isEmpty() || switches.last() != shown)) {
                switches << shown;
            }
            return !c.bench->calibrating();
        },
        kRunMs));
    QVERIFY2(c.gasAsked.isEmpty(), qPrintable(c.gasAsked.join('\n')));
    QVERIFY2(c.toolDialogs.told.isEmpty(), qPrintable(c.toolDialogs.told.join('\n')));
    QCOMPARE(switches.size(), 3);
    for (int k : {0, 2}) {
        QVERIFY2(switches[k].startsWith(QStringLiteral("阀门：zero 开（0.00 ")),
                 qPrintable(switches[k]));
    }
    QVERIFY2(switches[1].startsWith(QStringLiteral("阀门：span 开（50.00 ")),
             qPrintable(switches[1]));

    const std::vector<BatchModuleResult>& results = c.calibration().results();
    QCOMPARE(results.size(), std::size_t(4));
    for (int row = 0; row < 4; ++row) {
        const RunResult& result = results[std::size_t(row)].result;
        QVERIFY2(result.verdict == Verdict::Passed, englishOf(result.reason).c_str());
        QVERIFY(result.asLeft && *result.asLeft != kCoPreset);
        QCOMPARE(c.cell(row, Column::VerdictColumn), QStringLiteral("合格"));
    }
    QVERIFY2(c.status().contains(QStringLiteral("4 个合格，0 个不合格")), qPrintable(c.status()));
    QVERIFY2(c.status().endsWith(QStringLiteral("阀门：全关")), qPrintable(c.status()));
    QCOMPARE(c.coils(), std::optional(std::vector<bool>(16, false)));
    QVERIFY(c.port->portOpen());
}

// A span gas that is not the bench's span cylinder: refused in the window's
// words before anything is sent to a module or to the board.
void BenchCalibrationTest::aGasTheBenchCannotMakeIsRefused() {
    Chamber c;
    QVERIFY(c.startValved());
    c.fillPlan();
    c.input<QDoubleSpinBox>("spanGas")->setValue(40);
    const int sent = c.repliesSent();
    QVERIFY(c.press("startBatch"));
    QVERIFY(!c.bench->calibrating());
    QCOMPARE(c.toolDialogs.told.size(), 1);
    const QString told = c.toolDialogs.told[0];
    QVERIFY2(told.startsWith(QStringLiteral("整箱标定没有开始：")) &&
                 told.contains(QStringLiteral("不是台架的量程气钢瓶")) &&
                 told.contains(QStringLiteral("40")) && told.contains(QStringLiteral("50")),
             qPrintable(told));
    QVERIFY(c.gasAsked.isEmpty());
    runEventLoopFor(kQuietMs);
    QCOMPARE(c.repliesSent(), sent);
    QCOMPARE(c.coils(), std::optional(std::vector<bool>(16, false)));
}

// 取消 once the span's valve is open: every module written has its values
// found back, and the board's coils are all closed again.
void BenchCalibrationTest::cancelAtAValveClosesEveryChannel() {
    Chamber c;
    QVERIFY(c.startValved());
    c.fillPlan();
    QVERIFY(c.press("startBatch"));
    QVERIFY(QTest::qWaitFor([&] { return c.status().startsWith(QStringLiteral("阀门：span 开")); },
                            kRunMs));
    QVERIFY(c.press("cancelBatch"));
    QVERIFY(QTest::qWaitFor([&] { return !c.bench->calibrating(); }, kRunMs));
    const std::vector<BatchModuleResult>& results = c.calibration().results();
    QCOMPARE(results.size(), std::size_t(4));
    for (const BatchModuleResult& run : results) {
        QCOMPARE(run.result.verdict, Verdict::Cancelled);
        QVERIFY(run.result.proposed && *run.result.proposed != kCoPreset);
        QVERIFY(run.result.asLeft);
        QCOMPARE(*run.result.asLeft, kCoPreset);
    }
    QVERIFY2(c.status().endsWith(QStringLiteral("阀门：全关")), qPrintable(c.status()));
    QCOMPARE(c.coils(), std::optional(std::vector<bool>(16, false)));
    QVERIFY(c.gasAsked.isEmpty());
}

QTEST_MAIN(BenchCalibrationTest)
#include "bench_calibration_test.moc"
