/*
 * Pins down which serial settings texts are read as a line rate, and that the window offers
 * nothing the reader would refuse. The data rows send each rate of kLineRates with ",N,8,1"
 * through rateOfSettings, then a long list of near misses that must be refused. The other tests
 * start from the rates: a text made by settingsOfRate, or by settingsText for an entry of the
 * window's list, has to be read back as the rate it was made from.
 */
#include <QtTest>

#include <string>

#include "handlers/port_handlers.h"
#include "handlers/startup.h"
#include "serial/line_settings.h"
#include "window_fixture.h"

class LineSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void settingsTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rate");  // 0: refused
        for (const LineRate& rate : kLineRates) {
            const QString text = QString::number(rate.baud) + ",N,8,1";
            QTest::newRow(qPrintable(text)) << text << rate.baud;
        }
        QTest::newRow("a rate no port here is set to") << "1200,N,8,1" << 0;
        QTest::newRow("rate 1") << "1,N,8,1" << 0;
        QTest::newRow("even parity, 7 data bits, 2 stop bits") << "2400,E,7,2" << 0;
        QTest::newRow("odd parity, 5 data bits") << "115200,O,5,1" << 0;
        QTest::newRow("mark parity") << "9600,M,8,1" << 0;
        QTest::newRow("space parity, 1.5 stop bits") << "9600,S,5,1.5" << 0;
        // These three rows change one field each from the accepted form, so a reader that skips
        // just that field is caught; the rows above change several at once and would not show
        // which check refused them.
        QTest::newRow("even parity alone") << "9600,E,8,1" << 0;
        QTest::newRow("7 data bits alone") << "9600,N,7,1" << 0;
        QTest::newRow("2 stop bits alone") << "19200,N,8,2" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("rate only") << "9600" << 0;
        QTest::newRow("three fields") << "9600,N,8" << 0;
        QTest::newRow("five fields") << "9600,N,8,1,1" << 0;
        QTest::newRow("trailing comma") << "9600,N,8,1," << 0;
        QTest::newRow("empty rate") << ",N,8,1" << 0;
        QTest::newRow("letters") << "fast,N,8,1" << 0;
        QTest::newRow("rate 0") << "0,N,8,1" << 0;
        QTest::newRow("negative rate") << "-9600,N,8,1" << 0;
        QTest::newRow("signed rate") << "+9600,N,8,1" << 0;
        QTest::newRow("leading zero") << "09600,N,8,1" << 0;
        QTest::newRow("digits then letters") << "96k,N,8,1" << 0;
        QTest::newRow("fractional rate") << "9600.5,N,8,1" << 0;
        QTest::newRow("hex rate") << "0x2580,N,8,1" << 0;
        QTest::newRow("rate past 32 bits") << "4294967296,N,8,1" << 0;
        QTest::newRow("a table rate past 32 bits")
            << "4294976896,N,8,1" << 0;  // 2^32 + 9600: must not wrap to 9600
        QTest::newRow("blank before") << " 9600,N,8,1" << 0;
        QTest::newRow("blank inside") << "9600, N,8,1" << 0;
        QTest::newRow("blank after") << "9600,N,8,1 " << 0;
        QTest::newRow("line end after") << "9600,N,8,1\n" << 0;
        QTest::newRow("lower-case parity") << "9600,n,8,1" << 0;
        QTest::newRow("unknown parity") << "9600,X,8,1" << 0;
        QTest::newRow("parity word") << "9600,NO,8,1" << 0;
        QTest::newRow("4 data bits") << "9600,N,4,1" << 0;
        QTest::newRow("9 data bits") << "9600,N,9,1" << 0;
        QTest::newRow("0 stop bits") << "9600,N,8,0" << 0;
        QTest::newRow("3 stop bits") << "9600,N,8,3" << 0;
        QTest::newRow("1.0 stop bits") << "9600,N,8,1.0" << 0;
        QTest::newRow("semicolons") << "9600;N;8;1" << 0;
    }
    void settingsTexts() {
        QFETCH(QString, text);
        QFETCH(int, rate);
        // A refused text has no value and compares as 0; settingsTextOfEachRate checks separately
        // that 0 is not a line rate.
        QCOMPARE(rateOfSettings(text.toStdString()).value_or(0), rate);
    }

    void settingsTextOfEachRate() {
        for (const LineRate& rate : kLineRates) {
            QVERIFY(isLineRate(rate.baud));
            QCOMPARE(rateOfSettings(settingsOfRate(rate.baud)), rate.baud);
        }
        // The loop above would pass with any format the two functions agree on, so one text is
        // fixed literally.
        QCOMPARE(settingsOfRate(2400), std::string("2400,N,8,1"));
        QVERIFY(!isLineRate(1200));
        QVERIFY(!isLineRate(0));
    }

    // The window's list holds the offered rates, in the table's order, and
    // every text its handlers send for one of them is a line setting.
    void theWindowOffersTheOfferedRates() {
        WindowFixture fx;
        startUp(fx.w);
        const auto& entries = fx.w.form.Combo2.entries;
        // QCOMPARE leaves the test on a mismatch, so the loop below indexes kOfferedRates only
        // when both lists have the same length.
        QCOMPARE(entries.size(), kOfferedRates.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            QCOMPARE(entries[i], std::to_string(kOfferedRates[i]));
            // The rate goes through a signed 16-bit integer, so an offered rate has to be at most
            // 32767: 38400, for example, would arrive as -27136 and fail the comparison below.
            const std::string sent = settingsText(std::int16_t(kOfferedRates[i]));
            QCOMPARE(rateOfSettings(sent), kOfferedRates[i]);
        }
    }
};

QTEST_GUILESS_MAIN(LineSettingsTest)
#include "line_settings_test.moc"
