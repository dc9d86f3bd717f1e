/*
 * Packs steps with packedStep, reads the bytes back with unpackedSteps and compares the two. Steps
 * come from sampleRunSteps, often with a few fields replaced, so the rows reach values an ordinary
 * run would hardly give. The last slot cuts and extends good bytes and expects an empty optional,
 * except where the cut leaves whole steps.
 */
#include <QTest>

#include <cmath>
#include <limits>

#include "history/packed_steps.h"
#include "sample_run.h"

Q_DECLARE_METATYPE(RunStep)

namespace {

// Joins the steps with no count or separator, so the reader has to find each step's end from the
// bytes themselves.
std::string packed(const std::vector<RunStep>& steps) {
    std::string bytes;
    for (const auto& step : steps) {
        bytes += packedStep(step);
    }
    return bytes;
}

// Starts from the sample's third step, the span with its trace; fields that change leaves alone
// keep their sample values. A plain function pointer means the lambdas cannot capture.
RunStep stepWith(void (*change)(RunStep&)) {
    RunStep step = sampleRunSteps(1)[2];
    change(step);
    return step;
}

}  // namespace

class PackedStepsTest : public QObject {
    Q_OBJECT

private slots:
    void aStepReadsBackExactly_data() {
        QTest::addColumn<RunStep>("step");
        const auto steps = sampleRunSteps(7);
        QTest::newRow("as found") << steps[0];
        QTest::newRow("zero") << steps[1];
        QTest::newRow("span with its trace") << steps[2];
        QTest::newRow("check with points and repeatability") << steps[3];
        QTest::newRow("nothing in it") << RunStep{};
        // Fields outside the trace must return bit for bit, with no rounding to hundredths.
        QTest::newRow("numbers that are no hundredths") << stepWith([](RunStep& s) {
            s.summary.mean = 1.0 / 3;
            s.summary.minimum = -0.0;
            s.summary.maximum = 1e300;
            s.summary.slopePerMinute = -std::numeric_limits<double>::infinity();
            s.t90 = 0.001;
            s.checks = {{0.005, -12345678.91, 1e-9, 5e15, false}};
        });
        // A fraction of a second and a 30 February must both come back as the text they were.
        QTest::newRow("times in other forms") << stepWith([](RunStep& s) {
            s.startedUtc = "2024-05-01T08:30:00.250Z";
            s.endedUtc = "2024-02-30T00:00:00Z";
        });
        QTest::newRow("times at the ends of the years") << stepWith([](RunStep& s) {
            s.startedUtc = "1969-12-31T23:59:59Z";
            s.endedUtc = "9999-12-31T23:59:59Z";
        });
        QTest::newRow("negative counts") << stepWith([](RunStep& s) {
            s.summary.count = -1;
            s.repeatability = Repeatability{std::numeric_limits<int>::min(), 0, {}, 0};
        });
        QTest::newRow("every parameter at its limits") << stepWith([](RunStep& s) {
            s.proposed = {0, 65535, 0, 65535, 0, 65535, 0, 65535};
            s.written = {std::nullopt, 1,    std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, 65535};
            s.held = ParameterValues{65535, 0, 65535, 0, 65535, 0, 65535, 0};
        });
        // Times may repeat or run backwards. Each number here is already a whole millisecond or
        // hundredth, so exact equality can hold.
        QTest::newRow("a trace that jumps about") << stepWith([](RunStep& s) {
            s.trace = {{0, -5000}, {0.001, 65535}, {3600, -0.01}, {3600, 0}, {1.5, 12.34}};
        });
        QTest::newRow("the bench's switches of the gas") << stepWith([](RunStep& s) {
            s.switches = {{0.25, "span", 50}, {1.0 / 3, "p20", 12.345678}, {3600, "", 0}};
        });
        QTest::newRow("texts in Chinese") << stepWith([](RunStep& s) {
            s.name = "量程";
            // The length is given because the text holds a zero byte: 12 bytes before it, the
            // zero, then 3 more. Without the length the string would end at 12.
            s.note = std::string("零点稳定\0后", 16);
        });
    }
    void aStepReadsBackExactly() {
        QFETCH(RunStep, step);
        const auto back = unpackedSteps(packedStep(step));
        QVERIFY(back);
        QCOMPARE(back->size(), std::size_t{1});
        QCOMPARE(back->front(), step);
        // Equality treats -0.0 and 0.0 as the same, so the sign is compared separately.
        QCOMPARE(std::signbit(back->front().summary.minimum), std::signbit(step.summary.minimum));
    }

    void stepsAppendedReadBackInOrder() {
        const auto steps = sampleRunSteps(3);
        QCOMPARE(unpackedSteps(packed(steps)), std::optional(steps));
        // No bytes mean no steps, which is a valid answer and not a refusal.
        QCOMPARE(unpackedSteps(""), std::optional(std::vector<RunStep>{}));
    }

    // Only the trace is rounded: 1.23456 becomes 1.235 and 7.891 becomes 7.89, while -0.004 ends
    // as 0.
    void theTraceKeepsMillisecondsAndHundredths() {
        RunStep step;
        step.trace = {{1.23456, 7.891}, {2.0004, -0.004}};
        const auto back = unpackedSteps(packedStep(step)).value().front().trace;
        QCOMPARE(back, (std::vector<TracePoint>{{1.235, 7.89}, {2, 0}}));
    }

    void damagedBytesAreRefused() {
        const std::string whole = packed(sampleRunSteps(4));
        // Starts at 1 because the empty prefix is valid.
        for (std::size_t size = 1; size < whole.size(); ++size) {
            const auto cut = unpackedSteps(std::string_view(whole).substr(0, size));
            // a cut that falls between two steps leaves whole steps
            if (cut) {
                QVERIFY2(cut->size() < 4, qPrintable(QString::number(size)));
                // Packing the accepted steps again must give exactly the prefix, which proves that
                // no leftover bytes were silently dropped.
                QCOMPARE(packed(*cut), whole.substr(0, size));
            }
        }
        // One stray byte after four good steps refuses everything; the good steps are not returned
        // alone.
        QVERIFY(!unpackedSteps(whole + '\x7F'));
        QVERIFY(!unpackedSteps(std::string(11, '\xFF')));
        QVERIFY(!unpackedSteps(std::string(1, '\x80')));
    }
};

QTEST_GUILESS_MAIN(PackedStepsTest)
#include "packed_steps_test.moc"
