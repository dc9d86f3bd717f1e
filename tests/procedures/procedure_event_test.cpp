/*
 * Checks how one procedure event becomes a CSV row. Each case fills in only the fields its kind of
 * event carries, and the row must show those and leave the other cells empty. The cells after the
 * time are step, event, concentration, voltage, slope and a note that gathers whatever else the
 * event holds.
 */
#include <QtTest>

#include "measure/local_time.h"
#include "procedures/procedure_event.h"
#include "words/failure_words.h"

class ProcedureEventTest : public QObject {
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
};

namespace {

// Fields not set here keep their defaults, which the rows rely on to come out as empty cells or,
// for byHand, as the automatic mark.
ProcedureEvent eventOf(EventKind kind, ProcedureStep step) {
    ProcedureEvent event;
    event.kind = kind;
    event.step = step;
    event.wallMs = 1'800'000'123'456;
    return event;
}

}  // namespace

// QTest's table needs this before the first addColumn of the type, and at global scope.
Q_DECLARE_METATYPE(ProcedureEvent)

void ProcedureEventTest::rows_data() {
    QTest::addColumn<ProcedureEvent>("event");
    QTest::addColumn<QStringList>("cells");  // after the time

    ProcedureEvent reading = eventOf(EventKind::Reading, ProcedureStep::Span);
    reading.concentration = 49.87;
    reading.voltage = 9012;
    reading.slopePerMinute = -0.25;
    QTest::newRow("reading") << reading
                             << QStringList{"量程标定", "读数", "49.87", "9012", "-0.25", ""};

    // Only entry 1 differs between before and after, so the note names that parameter alone.
    ProcedureEvent proposed = eventOf(EventKind::Proposed, ProcedureStep::Zero);
    proposed.voltage = 6012.6;
    proposed.before = ParameterValues{10000, 5813, 12000, 0, 10000, 1000, 2, 0};
    proposed.after = ParameterValues{10000, 6013, 12000, 0, 10000, 1000, 2, 0};
    QTest::newRow("proposed") << proposed
                              << QStringList{"零点标定", "建议", "",
                                             "6012.6",   "",     "量程电压下限 5813→6013"};

    // The note's order is fixed: changed parameters by index, then the failure's words, joined by
    // semicolons.
    ProcedureEvent restored = eventOf(EventKind::Written, ProcedureStep::Restore);
    restored.before = ParameterValues{10000, 6013, 10467, 0, 10000, 1000, 2, 0};
    restored.after = ParameterValues{10000, 5813, 12000, 0, 10000, 1000, 2, 0};
    restored.failure = Failure(FailureCode::Cancelled);
    QTest::newRow("restore, two values and a note")
        << restored
        << QStringList{"恢复原始值", "写入",
                       "",           "",
                       "",           "量程电压下限 6013→5813; 量程电压上限 10467→12000; cancelled"};

    // 54.1 - 60 = -5.9, beyond the limit of 3 either way, so the point is given as failed.
    ProcedureEvent checked = eventOf(EventKind::Checked, ProcedureStep::Check);
    checked.check = CheckPoint{60, 54.1, -5.9, 3, false};
    QTest::newRow("checked") << checked
                             << QStringList{
                                    "标定检查", "检查",
                                    "",         "",
                                    "",         "通入 60 读数 54.1 误差 -5.9 限值 ±3 不合格"};

    ProcedureEvent markedGas = eventOf(EventKind::GasOn, ProcedureStep::Span);
    markedGas.byHand = true;
    QTest::newRow("gas on, marked")
        << markedGas << QStringList{"量程标定", "通气", "", "", "", "手动"};

    // A concentration without a voltage leaves just the voltage cell empty.
    ProcedureEvent settled = eventOf(EventKind::Stable, ProcedureStep::Zero);
    settled.concentration = 0.12;
    QTest::newRow("settled by the rule")
        << settled << QStringList{"零点标定", "稳定", "0.12", "", "", "自动"};

    ProcedureEvent finished = eventOf(EventKind::Finished, ProcedureStep::Done);
    finished.verdict = Verdict::Passed;
    QTest::newRow("finished") << finished << QStringList{"完成", "结束", "", "", "", "passed"};
}

void ProcedureEventTest::rows() {
    QFETCH(ProcedureEvent, event);
    QFETCH(QStringList, cells);

    const std::vector<std::string> row = procedureCsvRow(event, inEnglish);

    // Comes before any cell is read: a failed QCOMPARE returns, and a column added to the row but
    // not to the header shows up here.
    QCOMPARE(row.size(), procedureCsvHeader().size());
    // The text depends on the machine's time zone, so it is computed, not written out in the rows.
    QCOMPARE(row[0], isoLocalTime(event.wallMs));
    QStringList rest;
    for (std::size_t i = 1; i < row.size(); ++i) {
        rest << QString::fromStdString(row[i]);
    }
    QCOMPARE(rest, cells);
}

QTEST_GUILESS_MAIN(ProcedureEventTest)
#include "procedure_event_test.moc"
