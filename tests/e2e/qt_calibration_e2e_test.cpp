#include <QtTest>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <optional>

#include "calibration_bench.h"
#include "english_failure.h"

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

constexpr double kTauS = 2;
constexpr double kRawPerShown = CalibrationBench::kRawPerShown;
constexpr double kRangeRaw = CalibrationBench::kRangeRaw;

// Reads from the main window until the concentration it shows has been
// within 1 % of the range of `shown` for several reads in a row: the
// sensor's lag only brings it closer.
bool readsSettledAt(CalibrationBench& t, double shown) {
    constexpr int kInARow = 5;
    int inARow = 0;
    QDeadlineTimer deadline(CalibrationBench::kRunMs);
    while (inARow < kInARow) {
        if (deadline.hasExpired() || !t.readOnce()) {
            qWarning() << "the module reads" << t.s.text("txtValue(0)") << "in" << shown;
            return false;
        }
        const double read = t.s.text("txtValue(0)").toDouble();
        inARow = std::abs(read - shown) <= 0.01 * kRangeRaw / kRawPerShown ? inARow + 1 : 0;
    }
    return true;
}

// The longest time between two readings of the span step once the gas
// flowed, from the run's events in the record.
qint64 longestSpanReadingGapMs(const QList<QStringList>& events) {
    const QString span = QString::fromUtf8(stepCaption(ProcedureStep::Span).data());
    bool flowing = false;
    std::optional<QDateTime> last;
    qint64 longest = 0;
    for (const QStringList& event : events) {
        if (event.size() < 3 || event[1] != span) {
            continue;
        }
        flowing = flowing || event[2] == QStringLiteral("通气");
        if (flowing && event[2] == QStringLiteral("读数")) {
            const QDateTime at = QDateTime::fromString(event[0], Qt::ISODateWithMs);
            if (last) {
                longest = std::max(longest, last->msecsTo(at));
            }
            last = at;
        }
    }
    return longest;
}

double trueT90Ms() {
    return kTauS * 1000 * std::log(10.0);
}

// What the module reads in `shownGas` with these parameters, as its model
// says: the sensor's line (zero 30.94 mV high, gain 10 % high on the
// preset's) through the module's straight line, in raw units.
double moduleReadingRaw(const ParameterValues& p, double shownGas) {
    const double zero = 5813 + 309.4;
    const double perRaw = (12000.0 - 5813) / kRangeRaw * 1.1;
    const double voltage = zero + perRaw * shownGas * kRawPerShown;
    const double line = (voltage - p[1]) / (double(p[2]) - p[1]) * (double(p[4]) - p[3]) + p[3];
    return line * p[5] / 1000;
}

}  // namespace

void CalibrationE2eTest::calibratesAnOffSensorThroughTheButtons() {
    CalibrationBench t;
    QVERIFY(t.start(kTauS));
    // Recorded, so that the run's readings are there to look at afterwards.
    QTemporaryDir folder;
    QVERIFY(t.s.program->record().startRecording(folder.filePath("line.csv").toStdString()));
    Technician technician(t);
    QVERIFY(t.run());
    const RunResult& result = *t.window->lastResult();
    QVERIFY(!technician.valveFailed);
    QVERIFY(technician.aloneAtFirstQuestion);
    QVERIFY2(result.verdict == Verdict::Passed, englishOf(result.reason).c_str());
    QVERIFY(result.asFound && result.asLeft && result.proposed && result.check);
    QVERIFY(*result.asFound == t.fieldsFirstRead);

    // Straight from the preset the sensor read well off; now it reads the span gas.
    QVERIFY(std::abs(moduleReadingRaw(*result.asFound, 50) - 5000) > 0.05 * kRangeRaw);
    QVERIFY2(std::abs(moduleReadingRaw(*result.asLeft, 50) - 5000) <= 0.01 * kRangeRaw,
             qPrintable(QString::number(moduleReadingRaw(*result.asLeft, 50))));
    QVERIFY2(std::abs(result.check->read - 50) <= 0.01 * kRangeRaw / kRawPerShown,
             qPrintable(QString::number(result.check->read)));

    // T90 counts to the first reading past 90 %, so it is as fine as the
    // readings were dense: one polling interval apart, or further where the
    // machine kept the program waiting.
    QVERIFY(result.t90Ms && result.t10Ms);
    const qint64 gap =
        longestSpanReadingGapMs(CalibrationBench::csvRows(folder.filePath("line.calibration.csv")));
    const double allowed =
        std::max({double(result.plan.pollInterval.count()), double(gap), 0.02 * trueT90Ms()});
    QVERIFY2(std::abs(double(*result.t90Ms) - trueT90Ms()) <= allowed,
             qPrintable(QStringLiteral("T90 %1 ms").arg(*result.t90Ms)));

    QVERIFY(t.window->findChild<QLabel*>("summary")->text().contains(QStringLiteral("合格")));

    // The main window has its line back: it reads what the run left, and in
    // the span gas the module now reads that gas.
    QVERIFY(t.readOnce());
    QVERIFY(t.fieldsShown() == *result.asLeft);
    QVERIFY(t.setGas(50));
    QVERIFY(readsSettledAt(t, 50));
}

void CalibrationE2eTest::aModuleThatIgnoresWritesKeepsItsValues() {
    CalibrationBench t;
    QVERIFY(t.start(kTauS, {"--ignore-writes", "1"}));
    Technician technician(t);
    QVERIFY(t.run());
    const RunResult& result = *t.window->lastResult();
    QVERIFY(!technician.valveFailed);
    QVERIFY2(result.verdict == Verdict::Failed, englishOf(result.reason).c_str());
    QVERIFY(result.asFound && result.asLeft);
    QVERIFY(*result.asLeft == *result.asFound);
    QVERIFY(
        t.window->findChild<QLabel*>("summary")->text().contains(QStringLiteral("模块保持原值")));
    QVERIFY(t.readOnce());
    QVERIFY(t.fieldsShown() == *result.asFound);
}

void CalibrationE2eTest::aCancelAfterTheZeroWritePutsTheValuesBack() {
    CalibrationBench t;
    QVERIFY(t.start(kTauS));
    Technician technician(t);
    technician.cancelAt = ProcedureStep::Span;
    QVERIFY(t.run());
    const RunResult& result = *t.window->lastResult();
    QVERIFY2(result.verdict == Verdict::Cancelled, englishOf(result.reason).c_str());
    QVERIFY(result.proposed && result.asFound && result.asLeft);
    QVERIFY((*result.proposed)[1] != (*result.asFound)[1]);  // the zero was written
    QVERIFY(*result.asLeft == *result.asFound);
    QVERIFY(t.readOnce());
    QVERIFY(t.fieldsShown() == *result.asFound);
}

QTEST_MAIN(CalibrationE2eTest)
#include "qt_calibration_e2e_test.moc"
