/*
 * Checks the reply timeout and the silent interval against exact figures at four rates, with no
 * port or clock involved.
 */
#include <QTest>

#include "client/line_timing.h"

class LineTimingTest : public QObject {
    Q_OBJECT

private slots:
    // A read of ten registers: 8 bytes out, 25 back, then 100 ms of turnaround.
    void timeoutOfATenRegisterRead_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<qint64>("timeoutUs");
        // The 33 characters count 10 bits each: 330 bits take 137,500 µs at 2400 baud and 17,187.5
        // at 19200, hence 17,188 there.
        QTest::newRow("2400") << 2400 << qint64(137'500 + 100'000);
        QTest::newRow("4800") << 4800 << qint64(68'750 + 100'000);
        QTest::newRow("9600") << 9600 << qint64(34'375 + 100'000);
        QTest::newRow("19200: a part microsecond rounds up") << 19200 << qint64(17'188 + 100'000);
    }
    void timeoutOfATenRegisterRead() {
        QFETCH(int, baud);
        QFETCH(qint64, timeoutUs);
        QCOMPARE(replyTimeoutUs(8, 25, baud, 100'000), timeoutUs);
    }

    void silentInterval_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<qint64>("intervalUs");
        // 3.5 characters of 10 bits make 35 bits, 14,583.3 µs at 2400; the part microsecond rounds
        // up, so the silence does not fall short.
        QTest::newRow("2400") << 2400 << qint64(14'584);
        QTest::newRow("4800") << 4800 << qint64(7'292);
        QTest::newRow("9600") << 9600 << qint64(3'646);
        QTest::newRow("19200") << 19200 << qint64(1'823);
    }
    void silentInterval() {
        QFETCH(int, baud);
        QFETCH(qint64, intervalUs);
        QCOMPARE(silentIntervalUs(baud), intervalUs);
    }
};

QTEST_GUILESS_MAIN(LineTimingTest)
#include "line_timing_test.moc"
