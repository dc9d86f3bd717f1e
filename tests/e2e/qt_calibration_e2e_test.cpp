#include <QtTest>

#include <QApplication>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QLocalSocket>
#include <QProgressDialog>
#include <QSpinBox>

#include <cmath>

#include "qt/calibration_window.h"
#include "sim_session.h"

// 标定与测试 beside the window against gasbench-sim with a sensor in gas,
// the test standing at the bench: it opens the valve through the module's
// control socket and answers the window through its buttons.
class CalibrationE2eTest : public QObject {
    Q_OBJECT
private slots:
    void calibratesAnOffSensorThroughTheButtons();
    void aModuleThatIgnoresWritesKeepsItsValues();
    void aCancelAfterTheZeroWritePutsTheValuesBack();
};

namespace {

constexpr int kRunMs = 300000;
constexpr double kTauS = 2;
constexpr double kRawPerShown = 100;  // the preset shows 2 decimals
constexpr double kRangeRaw = 10000;

struct CalibrationSession {
    SimSession s;
    QString valvePath;
    QLocalSocket valve;
    double valveShown = 0;  // the gas the valve lets through, in the unit shown
    QtCalibrationWindow* window = nullptr;
    ParameterValues fieldsFirstRead{};

    bool start(const QStringList& extra = {}) {
        valvePath = s.config.filePath(QStringLiteral("valve"));
        const QStringList arguments = QStringList{"--gas",         "0@0",
                                                  "--control",     valvePath,
                                                  "--tau",         QString::number(kTauS),
                                                  "--sensor-zero", "61.87",
                                                  "--sensor-gain", "1.1"} +
                                      extra;
        if (!s.start(arguments)) {
            return false;
        }
        valve.connectToServer(valvePath);
        if (!valve.waitForConnected(kWaitMs)) {
            qWarning() << "no control socket:" << valve.errorString();
            return false;
        }
        // The technician reads the module once from the main window, so that
        // it shows the module's unit, then opens 标定与测试 beside it.
        if (!readOnce()) {
            return false;
        }
        fieldsFirstRead = fieldsShown();
        s.program->openCalibration();
        window = &s.program->calibration();
        window->findChild<QDoubleSpinBox*>("spanGas")->setValue(50);
        window->findChild<QLineEdit*>("cylinder")->setText(QStringLiteral("CY-0042"));
        window->findChild<QDateEdit*>("expiry")->setDate(QDate::currentDate().addDays(30));
        // Short enough for a quick run, long enough that the last 10 s of a
        // settled step lie past the lag.
        window->findChild<QSpinBox*>("stabilityWindow")->setValue(12);
        window->findChild<QDoubleSpinBox*>("slopeLimit")->setValue(0.5);
        return true;
    }

    // One read of the ten registers by the main window, waited for until the
    // window has handled its reply.
    bool readOnce() {
        const int received = s.number("lblErrCounter");
        const int sent = s.repliesSent();
        return s.click("comDoOnce") && s.waitForRepliesSent(sent + 1) &&
               s.waitForReceived(received + 1);
    }

    // Reads from the main window until the concentration it shows has been
    // within 1 % of the range of `shown` for several reads in a row: the
    // sensor's lag only brings it closer.
    bool readsSettledAt(double shown) {
        constexpr int kInARow = 5;
        int inARow = 0;
        QDeadlineTimer deadline(kRunMs);
        while (inARow < kInARow) {
            if (deadline.hasExpired() || !readOnce()) {
                qWarning() << "the module reads" << s.text("txtValue(0)") << "in" << shown;
                return false;
            }
            const double read = s.text("txtValue(0)").toDouble();
            inARow = std::abs(read - shown) <= 0.01 * kRangeRaw / kRawPerShown ? inARow + 1 : 0;
        }
        return true;
    }

    // The eight parameters as the main window shows them after a read.
    ParameterValues fieldsShown() const {
        ParameterValues values{};
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = std::uint16_t(s.text(QStringLiteral("txtValue(%1)").arg(i + 2)).toUInt());
        }
        return values;
    }

    // Opens the valve to `shown` and waits for the module's "ok".
    bool setGas(double shown) {
        valve.write(QStringLiteral("gas %1\n").arg(std::lround(shown * kRawPerShown)).toUtf8());
        while (!valve.canReadLine()) {
            if (!valve.waitForReadyRead(kWaitMs)) {
                return false;
            }
        }
        valveShown = shown;
        return valve.readLine().trimmed() == "ok";
    }

    // A click on one of the window's buttons. The run goes on inside the
    // click on 开始, so the answers are clicks within that click: given as
    // the button's own click, not as synthesised mouse events, whose
    // press-and-release state the test library would carry past the run.
    void press(const char* name) { window->findChild<QPushButton*>(QLatin1String(name))->click(); }
};

// The technician: does what each instruction says (opens the valve and marks
// 通气 when the gas changes), answers a proposal with `proposals` and a
// failed check with 取消 (put the values found back). A question's answer
// goes in once its wait has begun.
struct Technician {
    CalibrationSession& t;
    bool proposals = true;
    std::optional<ProcedureStep> cancelAt;  // 取消 at this step's instruction
    bool valveFailed = false;
    bool aloneAtFirstQuestion = false;

    explicit Technician(CalibrationSession& session) : t(session) {
        ButtonOperator& questions = t.window->questions();
        QObject::connect(&questions, &ButtonOperator::instructed, t.window,
                         [this](const Instruction& instruction) { follow(instruction); });
        QObject::connect(&questions, &ButtonOperator::proposed, t.window,
                         [this](const Proposal&) { later(proposals ? "confirm" : "cancel"); });
        QObject::connect(&questions, &ButtonOperator::checkFailed, t.window,
                         [this](const QString&) { later("cancel"); });
    }

    void later(const char* button) {
        QTimer::singleShot(0, t.window, [this, button] { t.press(button); });
    }

    void follow(const Instruction& instruction) {
        const Instruction wanted = instruction;
        QTimer::singleShot(0, t.window, [this, wanted] {
            if (!aloneAtFirstQuestion) {
                auto* progress = t.s.window->findChild<QProgressDialog*>("lineLoanProgress");
                aloneAtFirstQuestion = QApplication::activeModalWidget() == t.window &&
                                       !(progress && progress->isVisible());
            }
            if (cancelAt == wanted.step) {
                t.press("cancel");
                return;
            }
            if (wanted.concentration != t.valveShown) {
                valveFailed = valveFailed || !t.setGas(wanted.concentration);
                t.press("markGasOn");
            }
            t.press("confirm");
        });
    }
};

double trueT90Ms() {
    return kTauS * 1000 * std::log(10.0);
}

// What the module reads in `shownGas` with these parameters, as its model
// says: the sensor's line (zero 61.87 mV high, gain 10 % high on the
// preset's) through the module's straight line, in raw units.
double moduleReadingRaw(const ParameterValues& p, double shownGas) {
    const double zero = 5813 + 618.7;
    const double perRaw = (12000.0 - 5813) / kRangeRaw * 1.1;
    const double voltage = zero + perRaw * shownGas * kRawPerShown;
    const double line = (voltage - p[1]) / (double(p[2]) - p[1]) * (double(p[4]) - p[3]) + p[3];
    return line * p[5] / 1000;
}

}  // namespace

void CalibrationE2eTest::calibratesAnOffSensorThroughTheButtons() {
    CalibrationSession t;
    QVERIFY(t.start());
    Technician technician(t);
    t.press("start");
    QVERIFY(QTest::qWaitFor([&] { return t.window->lastResult().has_value(); }, kRunMs));
    const RunResult& result = *t.window->lastResult();
    QVERIFY(!technician.valveFailed);
    QVERIFY(technician.aloneAtFirstQuestion);
    QVERIFY2(result.verdict == Verdict::Passed, result.reason.c_str());
    QVERIFY(result.asFound && result.asLeft && result.proposed && result.check);
    QVERIFY(*result.asFound == t.fieldsFirstRead);

    // Straight from the preset the sensor read well off; now it reads the span gas.
    QVERIFY(std::abs(moduleReadingRaw(*result.asFound, 50) - 5000) > 0.05 * kRangeRaw);
    QVERIFY2(std::abs(moduleReadingRaw(*result.asLeft, 50) - 5000) <= 0.01 * kRangeRaw,
             qPrintable(QString::number(moduleReadingRaw(*result.asLeft, 50))));
    QVERIFY2(std::abs(result.check->read - 50) <= 0.01 * kRangeRaw / kRawPerShown,
             qPrintable(QString::number(result.check->read)));

    QVERIFY(result.t90Ms && result.t10Ms);
    const double allowed = std::max(double(result.plan.pollInterval.count()), 0.02 * trueT90Ms());
    QVERIFY2(std::abs(double(*result.t90Ms) - trueT90Ms()) <= allowed,
             qPrintable(QStringLiteral("T90 %1 ms").arg(*result.t90Ms)));

    QVERIFY(t.window->findChild<QLabel*>("summary")->text().contains(QStringLiteral("通过")));

    // The main window has its line back: it reads what the run left, and in
    // the span gas the module now reads that gas.
    QVERIFY(t.readOnce());
    QVERIFY(t.fieldsShown() == *result.asLeft);
    QVERIFY(t.setGas(50));
    QVERIFY(t.readsSettledAt(50));
}

void CalibrationE2eTest::aModuleThatIgnoresWritesKeepsItsValues() {
    CalibrationSession t;
    QVERIFY(t.start({"--ignore-writes", "1"}));
    Technician technician(t);
    t.press("start");
    QVERIFY(QTest::qWaitFor([&] { return t.window->lastResult().has_value(); }, kRunMs));
    const RunResult& result = *t.window->lastResult();
    QVERIFY(!technician.valveFailed);
    QVERIFY2(result.verdict == Verdict::Failed, result.reason.c_str());
    QVERIFY(result.asFound && result.asLeft);
    QVERIFY(*result.asLeft == *result.asFound);
    QVERIFY(
        t.window->findChild<QLabel*>("summary")->text().contains(QStringLiteral("模块保持原值")));
    QVERIFY(t.readOnce());
    QVERIFY(t.fieldsShown() == *result.asFound);
}

void CalibrationE2eTest::aCancelAfterTheZeroWritePutsTheValuesBack() {
    CalibrationSession t;
    QVERIFY(t.start());
    Technician technician(t);
    technician.cancelAt = ProcedureStep::Span;
    t.press("start");
    QVERIFY(QTest::qWaitFor([&] { return t.window->lastResult().has_value(); }, kRunMs));
    const RunResult& result = *t.window->lastResult();
    QVERIFY2(result.verdict == Verdict::Cancelled, result.reason.c_str());
    QVERIFY(result.proposed && result.asFound && result.asLeft);
    QVERIFY((*result.proposed)[1] != (*result.asFound)[1]);  // the zero was written
    QVERIFY(*result.asLeft == *result.asFound);
    QVERIFY(t.readOnce());
    QVERIFY(t.fieldsShown() == *result.asFound);
}

QTEST_MAIN(CalibrationE2eTest)
#include "qt_calibration_e2e_test.moc"
