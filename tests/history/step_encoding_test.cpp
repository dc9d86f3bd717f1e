/*
 * Checks the two compact forms in which parts of a step are kept: parameters as comma-separated
 * text and a trace as bytes. Values are encoded and decoded again, and damaged input must give an
 * empty optional instead of a partial result. The parameter text has eight slots, and a slot's
 * position tells which parameter it belongs to.
 */
#include <QTest>

#include "history/step_encoding.h"

class StepEncodingTest : public QObject {
    Q_OBJECT

private slots:
    void parametersBothWays_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("values");  // -1: not given
        QTest::newRow("all") << "1000,410,2000,0,10000,1000,0,65535"
                             << QList<int>{1000, 410, 2000, 0, 10000, 1000, 0, 65535};
        // Seven commas stay even when one value is given, because the empty slots keep 410 in
        // second place.
        QTest::newRow("one") << ",410,,,,,," << QList<int>{-1, 410, -1, -1, -1, -1, -1, -1};
        QTest::newRow("last") << ",,,,,,,1" << QList<int>{-1, -1, -1, -1, -1, -1, -1, 1};
    }
    void parametersBothWays() {
        QFETCH(QString, text);
        QFETCH(QList<int>, values);
        ParameterChanges changes{};
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const int value = values[static_cast<qsizetype>(i)];
            // Zero is a real value, so the test is for negative numbers; slots marked -1 stay
            // empty.
            if (value >= 0) {
                changes[i] = static_cast<std::uint16_t>(value);
            }
        }
        QCOMPARE(QString::fromStdString(parametersText(changes).value()), text);
        QCOMPARE(parametersFromText(text.toStdString()), std::optional(changes));
    }

    // With nothing given the result is no text at all, not a row of bare commas.
    void noParametersIsNoText() { QVERIFY(!parametersText(ParameterChanges{})); }

    void damagedParametersAreRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("seven slots") << "1,2,3,4,5,6,7";
        QTest::newRow("nine slots") << "1,2,3,4,5,6,7,8,9";
        QTest::newRow("not a number") << "1,x,3,4,5,6,7,8";
        // One more than a 16-bit value can hold; 65535 is still accepted above.
        QTest::newRow("too large") << "1,65536,3,4,5,6,7,8";
        QTest::newRow("negative") << "1,-2,3,4,5,6,7,8";
    }
    void damagedParametersAreRefused() {
        QFETCH(QString, text);
        QVERIFY(!parametersFromText(text.toStdString()));
    }

    void traceBothWays() {
        // The points are whole milliseconds and hundredths, so they survive the rounding and can
        // be compared exactly.
        const std::vector<TracePoint> trace = {
            {0, 0}, {0.25, 12.5}, {1.001, -3.75}, {600, 65535}, {1e5, 0.01}};
        const std::string bytes = traceBytes(trace);
        // A point takes eight bytes whatever its values are.
        QCOMPARE(bytes.size(), trace.size() * 8);
        QCOMPARE(traceFromBytes(bytes), std::optional(trace));
    }

    void traceKeepsMillisecondsAndHundredths() {
        const auto back = traceFromBytes(traceBytes({{1.23456, 7.891}})).value();
        QCOMPARE(back.front().seconds, 1.235);
        QCOMPARE(back.front().concentration, 7.89);
    }

    void aCutTraceIsRefused() {
        // Seven bytes are one short of a point. No bytes at all are not damage but an empty trace.
        QVERIFY(!traceFromBytes(traceBytes({{1, 2}}).substr(0, 7)));
        QCOMPARE(traceFromBytes(""), std::optional(std::vector<TracePoint>{}));
    }
};

QTEST_GUILESS_MAIN(StepEncodingTest)
#include "step_encoding_test.moc"
