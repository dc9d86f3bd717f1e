/*
 * Feeds one odd text at a time into the form's number fields, counters and value rows, then runs
 * the handlers one after another on the same window. Qt Test calls the _data slot first and then
 * the test slot once per row, so a row starts from a fresh fixture. State left by one action
 * carries into the next within that row. The checks at the end cover the size of the frames sent
 * and the sign of the timer interval.
 */
#include <QtTest>

#include <functional>
#include <string>
#include <vector>

#include "handlers/device_address.h"
#include "handlers/parameter_write.h"
#include "handlers/polling.h"
#include "handlers/port_handlers.h"
#include "handlers/register_read.h"
#include "handlers/reply_handler.h"
#include "handlers/startup.h"
#include "window_fixture.h"

// Whatever the user types into any field, no button, tick or reply may crash
// or reach undefined behaviour (the sanitizer build runs this too), and a
// frame only ever goes out as 8 bytes.
class TypedTextTest : public QObject {
    Q_OBJECT

private slots:
    void everyHandlerSurvivesAnyText_data() {
        QTest::addColumn<QString>("text");
        // Many values sit just past a limit: 256 for a byte, 2147483648 for a signed 32-bit
        // integer, 9223372036854775808 for a signed 64-bit one, 1e309 for double.
        const char* texts[] = {
            "",
            " ",
            "abc",
            "-",
            ".",
            "1e",
            "nan",
            "-inf",
            "0x10",
            "1,5",
            "1e309",
            "-1e309",
            "1e308",
            "-1e308",
            "1e-320",
            "-0",
            "-0.0001",
            "0.5",
            "255.999",
            "256",
            "65535.5",
            "-65536.5",
            "-65536.6",
            "2147483648",
            "-2147483649",
            "9223372036854775808",
            "1e19",
            "-1e19",
            "4294967296",
            "32768",
            "-32769",
            "60000.6",
            "49.9",
            "10.9",
            "11",
            "-3",
            "250",
            "251",
            "0",
            "2.5",
            "3.5",
            "1e9",
            "99999999999999999999999999999",
        };
        for (const char* text : texts) {
            // The row name is what a failure report shows, so the empty text needs a visible one.
            QTest::newRow(*text ? text : "(empty)") << QString::fromUtf8(text);
        }
        QTest::newRow("chinese") << QString::fromUtf8("串口");
        QTest::newRow("long digits") << QString(5000, '9');
        QTest::newRow("long fraction") << "0." + QString(5000, '0') + "1";
    }
    void everyHandlerSurvivesAnyText() {
        QFETCH(QString, text);
        const std::string typed = text.toStdString();

        WindowFixture fx;
        fx.port.setOnComm([&fx] { handleReply(fx.w); });
        startUp(fx.w);
        Form& f = fx.w.form;

        for (std::string* field :
             {&f.txtStationID, &f.txtFunID, &f.txtStartID, &f.txtDataLength, &f.txtSetID[0],
              &f.txtSetID[1], &f.txtTimerSet, &f.lblCounter, &f.lblErrCounter}) {
            *field = typed;
        }
        for (std::string& value : f.txtValue) {
            value = typed;
        }

        const std::vector<std::function<void()>> actions = {
            [&] { readOnce(fx.w); },
            [&] { startPolling(fx.w); },
            [&] { pollTick(fx.w); },
            [&] { stopPolling(fx.w); },
            [&] { readAddress(fx.w); },
            [&] { changeAddress(fx.w); },
            [&] {
                for (int i = 0; i < 8; ++i) {
                    writeParameter(fx.w, i);
                }
            },
            [&] {
                // The reply announces 0x14, so 20 data bytes, but six follow and no CRC: the
                // handler meets a message cut short.
                f.ReplyKind = 1;
                fx.port.setRThreshold(3);
                fx.port.deliver({0x01, 0x03, 0x14, 0x00, 0x7B, 0x4E, 0x20, 0x00, 0x0A});
            },
        };
        for (const auto& action : actions) {
            action();
        }

        // A text that is refused sends nothing, so an empty list of frames passes as well.
        for (const auto& frame : fx.port.written) {
            QCOMPARE(frame.size(), std::size_t(8));
        }
        QVERIFY(f.Timer2Interval >= 0);
    }
};

QTEST_GUILESS_MAIN(TypedTextTest)
#include "typed_text_test.moc"
