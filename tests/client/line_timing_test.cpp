#include <QTest>

#include "client/line_timing.h"

class LineTimingTest : public QObject {
    Q_OBJECT

private slots:
    // A read of ten registers: 8 bytes out, 25 back, then 100 ms of turnaround.
    void timeoutOfATenRegisterRead_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<qint64>("timeoutUs");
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

    void rateOfSettingsText_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("baud");  // 0: names no rate
        QTest::newRow("the window's") << "9600,N,8,1" << 9600;
        QTest::newRow("19200") << "19200,N,8,1" << 19200;
        QTest::newRow("a rate alone") << "4800" << 4800;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("letters") << "fast,N,8,1" << 0;
        QTest::newRow("negative") << "-9600,N,8,1" << 0;
        QTest::newRow("zero") << "0,N,8,1" << 0;
        QTest::newRow("digits then letters") << "96k,N,8,1" << 0;
    }
    void rateOfSettingsText() {
        QFETCH(QString, settings);
        QFETCH(int, baud);
        QCOMPARE(rateOfSettings(settings.toStdString()).value_or(0), baud);
    }

    void settingsTextOfEachRate() {
        for (const int baud : kModuleRates) {
            QCOMPARE(rateOfSettings(settingsOfRate(baud)), baud);
        }
        QCOMPARE(settingsOfRate(2400), std::string("2400,N,8,1"));
    }
};

QTEST_GUILESS_MAIN(LineTimingTest)
#include "line_timing_test.moc"
