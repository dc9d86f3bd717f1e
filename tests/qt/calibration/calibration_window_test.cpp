#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <vector>

#include <signal.h>

#include "calibration_bench.h"
#include "english_failure.h"
#include "measure/csv_file.h"
#include "procedures/procedure_event.h"
#include "qthistory/sql_history_store.h"
#include "qtserial/stop_signals.h"
#include "sim_trace.h"
#include "words/failure_words.h"

// 标定与测试 beside the program against gasbench-sim: the tests after the
// calibration switched on in the window, their results in it, and the run's
// events in a file beside the line record.
class CalibrationWindowTest : public QObject {
    Q_OBJECT
private slots:
    void theTestsSwitchedOnRunAndShowTheirResults_data();
    void theTestsSwitchedOnRunAndShowTheirResults();
    void testPointsThatCannotBeRunAreRefused_data();
    void testPointsThatCannotBeRunAreRefused();
    void theEventsGoBesideTheLineRecord_data();
    void theEventsGoBesideTheLineRecord();
    void theLimitsSetGoIntoThePlan_data();
    void theLimitsSetGoIntoThePlan();
    void stoppingTheProgramMidRunPutsTheValuesFoundBack_data();
    void stoppingTheProgramMidRunPutsTheValuesFoundBack();
    void theKindChosenIsThePlan();
};

namespace {

// A quick sensor and a short stability window: every step settles in a few
// seconds. A step's result is the mean of its last 10 s from 通气 on, which
// here is the whole step: the technician leaves 通气 to be found from the
// readings, so that the reading taken as the valve opened is not in it.
// The bench's sensor reads zero gas at 10 % of the range on the values
// found, the edge of the default zero band: the band is wider here.
bool startQuick(CalibrationBench& t, bool readFirst = true) {
    if (!t.start(0.1, {}, readFirst)) {
        return false;
    }
    t.input<QSpinBox>("stabilityWindow")->setValue(2);
    t.input<QDoubleSpinBox>("slopeLimit")->setValue(5);
    t.input<QDoubleSpinBox>("zeroBand")->setValue(20);
    return true;
}

QString cell(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

// The cells of one CSV line (no quoted cells in what these files hold).
QStringList cellsOf(const QByteArray& line) {
    return QString::fromUtf8(line).split(QLatin1Char(','));
}

QList<QByteArray> linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    for (QByteArray& line : lines) {
        line.chop(line.endsWith('\r') ? 1 : 0);
    }
    return lines;
}

QByteArray headerLine(const std::vector<std::string>& header) {
    QByteArray line = "\xEF\xBB\xBF" + QByteArray::fromStdString(csvLine(header));
    line.chop(2);  // CR LF
    return line;
}

}  // namespace

void CalibrationWindowTest::theTestsSwitchedOnRunAndShowTheirResults_data() {
    QTest::addColumn<QString>("points");  // typed in; empty: the ones shown on opening
    QTest::addColumn<QList<double>>("applied");
    QTest::addColumn<int>("repeatability");  // 0: off
    QTest::addColumn<int>("zeroDriftS");     // 0: off

    QTest::newRow("all three, the points shown on opening")
        << QString() << QList<double>{20, 50, 80} << 2 << 2;
    QTest::newRow("points typed in, Chinese commas")
        << QStringLiteral("30，60") << QList<double>{30, 60} << 0 << 0;
    QTest::newRow("none") << QString() << QList<double>{} << 0 << 0;
}

void CalibrationWindowTest::theTestsSwitchedOnRunAndShowTheirResults() {
    QFETCH(QString, points);
    QFETCH(QList<double>, applied);
    QFETCH(int, repeatability);
    QFETCH(int, zeroDriftS);

    CalibrationBench t;
    QVERIFY(startQuick(t));
    // Opened after a read, the window offers 20, 50 and 80 % of the range.
    QCOMPARE(t.input<QLineEdit>("testPoints")->text(), QStringLiteral("20, 50, 80"));
    QVERIFY(!t.input<QLineEdit>("testPoints")->isEnabled());
    if (!applied.isEmpty()) {
        t.input<QCheckBox>("testPointsOn")->setChecked(true);
        QVERIFY(t.input<QLineEdit>("testPoints")->isEnabled());
        if (!points.isEmpty()) {
            t.input<QLineEdit>("testPoints")->setText(points);
        }
    }
    t.input<QCheckBox>("repeatabilityOn")->setChecked(repeatability > 0);
    t.input<QSpinBox>("repeatability")->setValue(std::max(repeatability, 2));
    t.input<QCheckBox>("zeroDriftOn")->setChecked(zeroDriftS > 0);
    t.input<QSpinBox>("zeroDrift")->setValue(std::max(zeroDriftS, 1));

    Technician technician(t);
    technician.marksGasOn = false;
    QVERIFY(t.run());
    const RunResult& result = *t.window->lastResult();
    QVERIFY(!technician.valveFailed);
    QVERIFY2(result.verdict == Verdict::Passed, englishOf(result.reason).c_str());

    // The technician was asked for each point's gas, and for the one gas and
    // zero gas in turn as often as repeatability wants.
    QList<double> asked;
    int repeatabilityInstructions = 0;
    bool zeroDriftAsked = false;
    for (const Instruction& instruction : technician.instructions) {
        if (instruction.step == ProcedureStep::TestPoints) {
            asked << instruction.concentration;
        }
        repeatabilityInstructions += instruction.step == ProcedureStep::Repeatability ? 1 : 0;
        zeroDriftAsked = zeroDriftAsked || instruction.step == ProcedureStep::ZeroDrift;
    }
    QCOMPARE(asked, applied);
    QCOMPARE(repeatabilityInstructions, 2 * repeatability);
    QCOMPARE(zeroDriftAsked, zeroDriftS > 0);

    // The check results: the check after the writes in the span gas, the
    // check back in zero gas, then a row per point.
    const auto* checks = t.window->findChild<QTableWidget*>("checkResults");
    QCOMPARE(checks->rowCount(), 2 + int(applied.size()));
    QCOMPARE(cell(checks, 0, 0), QStringLiteral("检验"));
    QCOMPARE(cell(checks, 0, 1), QStringLiteral("50.00"));
    QCOMPARE(cell(checks, 1, 0), QStringLiteral("回零检验"));
    QCOMPARE(cell(checks, 1, 1), QStringLiteral("0.00"));
    QCOMPARE(result.testPoints.size(), std::size_t(applied.size()));
    for (int k = 0; k < applied.size(); ++k) {
        const CheckPoint& point = result.testPoints[std::size_t(k)];
        QCOMPARE(point.applied, applied[k]);
        QVERIFY(point.passed);
        const int row = k + 2;
        QCOMPARE(cell(checks, row, 0), QStringLiteral("测试点"));
        QCOMPARE(cell(checks, row, 1), QString::number(applied[k], 'f', 2));
        QCOMPARE(cell(checks, row, 2), QString::number(point.read, 'f', 2));
        QCOMPARE(cell(checks, row, 4), QString::number(point.limit, 'f', 2));
        QCOMPARE(cell(checks, row, 5), QStringLiteral("合格"));
    }

    // Repeatability and zero drift in the summary, when they were run.
    const QString summary = t.window->findChild<QLabel*>("summary")->text();
    QCOMPARE(result.repeatability.has_value(), repeatability > 0);
    QCOMPARE(result.zeroDrift.has_value(), zeroDriftS > 0);
    if (result.repeatability) {
        QCOMPARE(result.repeatability->readings.size(), std::size_t(repeatability));
        QVERIFY2(summary.contains(QStringLiteral("重复性：%1 次，平均 %2 ppm，相对标准偏差 %3 %")
                                      .arg(repeatability)
                                      .arg(result.repeatability->mean, 0, 'f', 2)
                                      .arg(result.repeatability->relativeStdDevPercent, 0, 'f', 2)),
                 qPrintable(summary));
    } else {
        QVERIFY(!summary.contains(QStringLiteral("重复性")));
    }
    if (result.zeroDrift) {
        QVERIFY(result.zeroDrift->overMs >= zeroDriftS * 1000);
        QVERIFY2(summary.contains(QStringLiteral("零点漂移：")), qPrintable(summary));
    } else {
        QVERIFY(!summary.contains(QStringLiteral("零点漂移")));
    }

    // The step list greys the tests the plan leaves out.
    const auto* steps = t.window->findChild<QListWidget*>("steps");
    const std::pair<ProcedureStep, bool> optional[] = {
        {ProcedureStep::TestPoints, !applied.isEmpty()},
        {ProcedureStep::Repeatability, repeatability > 0},
        {ProcedureStep::ZeroDrift, zeroDriftS > 0}};
    for (auto [step, on] : optional) {
        const auto found =
            steps->findItems(QString::fromUtf8(stepCaption(step).data()), Qt::MatchEndsWith);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first()->flags().testFlag(Qt::ItemIsEnabled), on);
    }
}

void CalibrationWindowTest::testPointsThatCannotBeRunAreRefused_data() {
    QTest::addColumn<bool>("readFirst");
    QTest::addColumn<QString>("points");
    QTest::addColumn<QString>("told");

    QTest::newRow("not a number") << true << QStringLiteral("20, abc, 80")
                                  << QStringLiteral("测试点“abc”不是数。");
    QTest::newRow("a hexadecimal number")
        << true << QStringLiteral("0x20") << QStringLiteral("测试点“0x20”不是数。");
    QTest::newRow("none listed and no range read")
        << false << QString() << QStringLiteral("量程未知：请先在主窗口读取一次，或填写测试点。");
}

void CalibrationWindowTest::testPointsThatCannotBeRunAreRefused() {
    QFETCH(bool, readFirst);
    QFETCH(QString, points);
    QFETCH(QString, told);

    CalibrationBench t;
    QVERIFY(startQuick(t, readFirst));
    t.input<QCheckBox>("testPointsOn")->setChecked(true);
    t.input<QLineEdit>("testPoints")->setText(points);
    const int sent = t.s.repliesSent();
    t.press("start");
    QCOMPARE(t.s.toolDialogs.told, QStringList{told});
    QVERIFY(!t.window->running());
    QVERIFY(!t.window->lastResult());
    // The window takes input as before, and the main window has its line.
    QVERIFY(t.input<QPushButton>("start")->isEnabled());
    QVERIFY(t.readOnce());
    QCOMPARE(t.s.repliesSent(), sent + 1);
}

void CalibrationWindowTest::theEventsGoBesideTheLineRecord_data() {
    QTest::addColumn<bool>("recording");
    QTest::newRow("recording") << true;
    QTest::newRow("not recording") << false;
}

void CalibrationWindowTest::theEventsGoBesideTheLineRecord() {
    QFETCH(bool, recording);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString linePath = folder.filePath("line.csv");
    const QString eventsPath = folder.filePath("line.calibration.csv");

    CalibrationBench t;
    QVERIFY(startQuick(t));
    LineRecord& record = t.s.program->record();
    if (recording) {
        QVERIFY(record.startRecording(linePath.toStdString()));
    }
    // The main window reads before and after the run: rows of the line record.
    QVERIFY(t.readOnce());
    Technician technician(t);
    technician.marksGasOn = false;
    QVERIFY(t.run());
    const RunResult& result = *t.window->lastResult();
    QVERIFY2(result.verdict == Verdict::Passed, englishOf(result.reason).c_str());
    QVERIFY(t.readOnce());
    record.stopRecording();
    QVERIFY(t.s.toolDialogs.told.isEmpty());

    if (!recording) {
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
        return;
    }

    // A row per event under the events' header: a start per step, the
    // readings, the checks in the span gas and back in zero gas, and the end
    // last.
    const QList<QByteArray> events = linesOf(eventsPath);
    QVERIFY(events.size() > 1);
    QCOMPARE(events.first(), headerLine(procedureCsvHeader()));
    QMap<QString, int> kinds;
    for (qsizetype i = 1; i < events.size(); ++i) {
        const QStringList cells = cellsOf(events[i]);
        QCOMPARE(cells.size(), qsizetype(procedureCsvHeader().size()));
        ++kinds[cells[2]];
    }
    QCOMPARE(kinds.value(QStringLiteral("开始")), int(result.steps.size()));
    QCOMPARE(kinds.value(QStringLiteral("检查")), 2);
    QCOMPARE(kinds.value(QStringLiteral("稳定")), int(result.steps.size()) - 1);  // not as found
    QCOMPARE(kinds.value(QStringLiteral("写入")), 2);                             // zero, span
    QVERIFY(kinds.value(QStringLiteral("读数")) >= int(result.steps.size()));
    QCOMPARE(cellsOf(events.last())[2], QStringLiteral("结束"));

    // The line record is what it always was: its own header, and rows of
    // its own columns only.
    const QList<QByteArray> line = linesOf(linePath);
    QVERIFY(line.size() >= 3);
    QCOMPARE(line.first(), headerLine(LineRecord::csvHeader()));
    for (qsizetype i = 1; i < line.size(); ++i) {
        QCOMPARE(cellsOf(line[i]).size(), qsizetype(LineRecord::csvHeader().size()));
    }
}

void CalibrationWindowTest::theLimitsSetGoIntoThePlan_data() {
    QTest::addColumn<double>("zeroBand");
    QTest::addColumn<bool>("refused");
    // The technician gives 20 ppm for the zero: on the values found the
    // sensor (zero 10 % high, gain 1.1) reads 32 ppm, 32 % of the range.
    QTest::newRow("a band narrower than the reading refuses the zero") << 20.0 << true;
    QTest::newRow("a band wider than the reading proposes it") << 50.0 << false;
}

// The zero band, the sensitivity limits and the wait as typed in are the
// plan's: the band decides whether a zero in the wrong gas is proposed, and
// the run's plan holds all four numbers.
void CalibrationWindowTest::theLimitsSetGoIntoThePlan() {
    QFETCH(double, zeroBand);
    QFETCH(bool, refused);

    CalibrationBench t;
    QVERIFY(startQuick(t));
    t.input<QDoubleSpinBox>("zeroBand")->setValue(zeroBand);
    t.input<QDoubleSpinBox>("sensitivityLow")->setValue(0.8);
    t.input<QDoubleSpinBox>("sensitivityHigh")->setValue(1.25);
    t.input<QSpinBox>("stepWait")->setValue(120);

    ButtonOperator& questions = t.window->questions();
    bool valveFailed = false;
    int proposals = 0;
    connect(&questions, &ButtonOperator::instructed, t.window, [&](const Instruction& instruction) {
        QTimer::singleShot(0, t.window, [&, zero = instruction.step == ProcedureStep::Zero] {
            valveFailed = valveFailed || (zero && !t.setGas(20));
            t.press(zero ? "confirm" : "cancel");
        });
    });
    connect(&questions, &ButtonOperator::proposed, t.window, [&] {
        ++proposals;
        QTimer::singleShot(0, t.window, [&t] { t.press("cancel"); });
    });
    const int writes = tracedReplies(t.s.tracePath(), 6);
    QVERIFY(t.run());
    QVERIFY(!valveFailed);

    const RunResult& result = *t.window->lastResult();
    QCOMPARE(result.plan.zeroBandPercent, zeroBand);
    QCOMPARE(result.plan.sensitivityLimits, (SensitivityLimits{0.8, 1.25}));
    QCOMPARE(result.plan.stepTimeout, std::chrono::milliseconds(120'000));
    QCOMPARE(proposals, refused ? 0 : 1);
    QCOMPARE(result.verdict, refused ? Verdict::Failed : Verdict::Cancelled);
    QCOMPARE(QString::fromStdString(englishOf(result.reason)).contains("zero band"), refused);
    QCOMPARE(tracedReplies(t.s.tracePath(), 6), writes);
    QCOMPARE(result.asLeft, result.asFound);
}

// 检验 alone, in zero gas: the run takes the values found and the check,
// writes nothing, and the list greys the steps it leaves out.
void CalibrationWindowTest::theKindChosenIsThePlan() {
    CalibrationBench t;
    QVERIFY(startQuick(t));
    t.input<QComboBox>("kind")->setCurrentIndex(int(CalibrationKind::Check));
    t.input<QDoubleSpinBox>("spanGas")->setValue(0);
    // The bench's sensor reads zero gas 5 % of the range high.
    t.input<QDoubleSpinBox>("tolerance")->setValue(10);
    Technician technician(t);
    const int writes = tracedReplies(t.s.tracePath(), 6);
    QVERIFY(t.run());
    QVERIFY(!technician.valveFailed);

    const RunResult& result = *t.window->lastResult();
    QCOMPARE(result.verdict, Verdict::Passed);
    QVERIFY(!result.plan.zero && !result.plan.span && result.plan.check);
    QVERIFY(!result.plan.gas);
    QCOMPARE(tracedReplies(t.s.tracePath(), 6), writes);
    QCOMPARE(technician.instructions.size(), 1);
    QVERIFY(technician.instructions.front().zeroGas);
    const auto* steps = t.input<QListWidget>("steps");
    for (int row = 0; row < steps->count(); ++row) {
        const auto step = ProcedureStep(row);
        QCOMPARE(bool(steps->item(row)->flags() & Qt::ItemIsEnabled),
                 step == ProcedureStep::AsFound || step == ProcedureStep::Check);
    }
    QVERIFY(t.input<QLabel>("summary")->text().startsWith(QStringLiteral("结果：合格")));
}

void CalibrationWindowTest::stoppingTheProgramMidRunPutsTheValuesFoundBack_data() {
    QTest::addColumn<int>("signalNumber");  // 0: a quit of the application
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("the application told to quit") << 0;
}

// The program told to stop right after the zero was written, at the span
// gas's instruction: by a stop signal, wired as the program's start wires
// it, or by a quit of the application from elsewhere (QCoreApplication::quit,
// as the window system's end of a session may ask it). The run is cancelled
// and the values found go back; only then does the program end. A quit of
// the application from elsewhere is refused until then, and asked again
// here once the run has ended.
void CalibrationWindowTest::stoppingTheProgramMidRunPutsTheValuesFoundBack() {
    QFETCH(int, signalNumber);

    CalibrationBench t;
    QVERIFY(startQuick(t));
    Program& program = *t.s.program;
    StopSignals stops([&program] { program.quit(); });

    ButtonOperator& questions = t.window->questions();
    bool stopAsked = false;
    connect(&questions, &ButtonOperator::instructed, t.window, [&](const Instruction& instruction) {
        QTimer::singleShot(0, t.window, [&, span = instruction.step == ProcedureStep::Span] {
            if (!span) {
                t.press("confirm");
                return;
            }
            stopAsked = true;
            if (signalNumber != 0) {
                ::raise(signalNumber);
            } else {
                QCoreApplication::quit();
            }
        });
    });
    connect(&questions, &ButtonOperator::proposed, t.window,
            [&] { QTimer::singleShot(0, t.window, [&t] { t.press("confirm"); }); });
    if (signalNumber == 0) {
        connect(
            t.window, &QtCalibrationWindow::runEnded, t.window, [] { QCoreApplication::quit(); },
            Qt::QueuedConnection);
    }
    const int writes = tracedReplies(t.s.tracePath(), 6);

    // The program's own event loop, which ends when the program does.
    QTimer::singleShot(0, t.window, [&t] { t.press("start"); });
    QTimer tooLong;
    tooLong.setSingleShot(true);
    connect(&tooLong, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    tooLong.start(CalibrationBench::kRunMs);
    QVERIFY2(QApplication::exec() == 0, "the program did not end");
    QVERIFY(stopAsked);
    QVERIFY(!t.window->isVisible());
    QVERIFY(!t.s.window->isVisible());

    QVERIFY(t.window->lastResult());
    const RunResult& result = *t.window->lastResult();
    QCOMPARE(result.verdict, Verdict::Cancelled);
    QVERIFY2(
        QString::fromStdString(englishOf(result.reason)).contains("holds the values found again"),
        englishOf(result.reason).c_str());
    QVERIFY(result.proposed && result.proposed != result.asFound);
    QCOMPARE(result.asLeft, result.asFound);
    // The zero written, and the values found written back.
    QVERIFY(tracedReplies(t.s.tracePath(), 6) >= writes + 2);

    // Read once more from the main window: the module holds what it held.
    t.s.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.s.window));
    QVERIFY(t.readOnce());
    QCOMPARE(t.fieldsShown(), t.fieldsFirstRead);

    auto history = SqlHistoryStore::openSqlite(SimSession::historyPath());
    QVERIFY2(history, history ? "" : inChinese(history.failure()).c_str());
    const auto runs = (*history)->listRuns({});
    QVERIFY(runs && !runs->empty());
    QCOMPARE(runs->front().verdict, Verdict::Cancelled);
}

QTEST_MAIN(CalibrationWindowTest)
#include "calibration_window_test.moc"
