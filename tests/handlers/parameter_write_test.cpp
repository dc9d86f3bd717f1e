/*
 * Follows a parameter from its row in txtValue to the frame that writes it, and the gas presets
 * that fill those rows. writeParameter takes the text of row index + 2, turns it into a 16-bit
 * value and sends it to station 250, or shows one message and changes nothing. fillGasPreset
 * touches the form alone; the user still has to press a set button to send a value, and the last
 * test joins the two steps. The numeric rows fix the conversion exactly, including single
 * precision, rounding to even and the way negative entries wrap.
 */
#include <QtTest>

#include <string>
#include <vector>

#include "earlier_exchange.h"
#include "handlers/parameter_write.h"

namespace {

const std::string kNotANumber = "你输入的值有误，请输入0-9的数据，不能含字母！";
const std::string kOutOfRange = "你输入的值超出范围，请输入0-65535的数据！";

}  // namespace

class ParameterWriteTest : public QObject {
    Q_OBJECT

private slots:
    void writesTheEntry_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("frame");
        // Station FA, function 06, register 0A01, value 2710, which is 10000, then the CRC. The
        // register's low byte is index + 1, so index 0 writes 0A01 and index 7 writes 0A08.
        QTest::newRow("10000 through cmdSet(0)") << 0 << "10000" << QByteArray("FA060A012710D465");
        QTest::newRow("5813 through cmdSet(1)") << 1 << "5813" << QByteArray("FA060A0216B5F18E");
        QTest::newRow("1 through cmdSet(7)") << 7 << "1" << QByteArray("FA060A080001DF9B");
        // The CRC holds a byte below 10 hex, which must appear in txtCommand as "0F" and not as
        // "F".
        QTest::newRow("CRC byte 0F keeps its zero") << 0 << "1" << QByteArray("FA060A0100010F99");
        QTest::newRow("-1 through cmdSet(2) as FF FF")
            << 2 << "-1" << QByteArray("FA060A03FFFF6E29");
        QTest::newRow("-2 through cmdSet(6)") << 6 << "-2" << QByteArray("FA060A07FFFEEE28");
        // An exact half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rounding halves
        // up would send 3 for the first.
        QTest::newRow("2.5 to even 2") << 0 << "2.5" << QByteArray("FA060A0100024F98");
        QTest::newRow("3.5 to even 4") << 0 << "3.5" << QByteArray("FA060A010004CF9A");
        QTest::newRow("0.5 to even 0") << 0 << "0.5" << QByteArray("FA060A010000CE59");
        QTest::newRow("11.6 to 12") << 0 << "11.6" << QByteArray("FA060A01000CCE5C");
        QTest::newRow("65535 as FF FF") << 3 << "65535" << QByteArray("FA060A04FFFFDFE8");
        QTest::newRow("65535.4 down to 65535") << 3 << "65535.4" << QByteArray("FA060A04FFFFDFE8");
        // 65536 is added to a negative entry before rounding: -0.6 becomes 65535.4 and then 65535,
        // and -1.5 becomes 65534.5 and then the even 65534.
        QTest::newRow("-0.6 as 65535") << 3 << "-0.6" << QByteArray("FA060A04FFFFDFE8");
        QTest::newRow("-1.5 to even 65534") << 5 << "-1.5" << QByteArray("FA060A06FFFEBFE8");
        QTest::newRow("-65536 as 0") << 0 << "-65536" << QByteArray("FA060A010000CE59");
        // Adding 65536 leaves -0.5, which rounds to the even 0 and is just accepted. The refusal
        // rows hold the next step, -65536.6, which ends at -1.
        QTest::newRow("-65536.5 as 0") << 0 << "-65536.5" << QByteArray("FA060A010000CE59");
        QTest::newRow("minus zero as 0") << 0 << "-0" << QByteArray("FA060A010000CE59");
        // Neighbouring floats near 2.5 lie about 0.00000024 apart, so 2.5000001 falls back to 2.5
        // and then to 2. In double it would stay above the half and round to 3.
        QTest::newRow("single precision: 2.5000001 is 2.5f, to 2")
            << 0 << "2.5000001" << QByteArray("FA060A0100024F98");
        QTest::newRow("single precision: 65534.501 is 65534.5f, to 65534")
            << 0 << "65534.501" << QByteArray("FA060A01FFFE0E29");
        QTest::newRow("blanks and plus sign") << 4 << " +2 " << QByteArray("FA060A0500020E59");
        QTest::newRow("exponent") << 0 << "1e3" << QByteArray("FA060A0103E8CEE7");
    }
    void writesTheEntry() {
        QFETCH(int, index);
        QFETCH(QString, entry);
        QFETCH(QByteArray, frame);
        EarlierExchangeWindow f(true, 15);
        // The set buttons start at row 2, because rows 0 and 1 hold the measured concentration and
        // voltage.
        f.w.form.txtValue[std::size_t(index + 2)] = entry.toStdString();

        writeParameter(f.w, index);

        const Form& form = f.w.form;
        QCOMPARE(f.dialogs.shown.size(), std::size_t(0));
        QCOMPARE(f.port.written, Frames{bytesOf(frame)});
        QCOMPARE(f.port.calls,
                 (std::vector<std::string>{"discard", "threshold 0", "threshold 6", "output"}));
        QCOMPARE(f.port.rThreshold(), std::int16_t(6));
        QCOMPARE(form.txtCommand, commandText(frame));
        QCOMPARE(form.ReplyKind, std::int16_t(6));
        QCOMPARE(form.txtState, std::string());
        QCOMPARE(form.light, StatusLight::Green);
        // The field keeps what the user typed; the counters and PortReady
        // belong to the read and the reply.
        QCOMPARE(form.txtValue[std::size_t(index + 2)], entry.toStdString());
        // Unlike an address change, which sets ReplyLength to 6, a parameter write leaves the 15
        // of the earlier exchange in place.
        QCOMPARE(form.ReplyLength, std::int16_t(15));
        QVERIFY(form.PortReady);
        QCOMPARE(form.RecvCount, 3);
        QCOMPARE(form.lblErrCounter, std::string("3"));
        QCOMPARE(form.lblCounter, std::string("4"));
    }

    // Button i reads row i + 2 and no other: every row holds a different value.
    void eachButtonWritesItsOwnRow_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < 8; ++i) {
            QTest::addRow("cmdSet(%d)", i) << i;
        }
    }
    void eachButtonWritesItsOwnRow() {
        QFETCH(int, index);
        EarlierExchangeWindow f(true, 15);
        for (int row = 0; row < 10; ++row) {
            // Row 2 holds 1002 and row 9 holds 1009, so the value in the frame reveals which row
            // was read.
            f.w.form.txtValue[std::size_t(row)] = std::to_string(1000 + row);
        }

        writeParameter(f.w, index);

        QCOMPARE(f.port.written.size(), std::size_t(1));
        const std::vector<std::uint8_t>& sent = f.port.written[0];
        QCOMPARE(int(sent[2]), 0x0A);
        QCOMPARE(int(sent[3]), index + 1);
        // The value travels high byte first. For index 0 the bytes are 03 and EA, and 3 * 256 +
        // 234 is 1002.
        QCOMPARE(sent[4] * 256 + sent[5], 1000 + index + 2);
    }

    void refusesWithoutChangingAnything_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("message");
        const QString notANumber = QString::fromStdString(kNotANumber);
        const QString outOfRange = QString::fromStdString(kOutOfRange);
        QTest::newRow("letters") << 0 << "abc" << notANumber;
        QTest::newRow("empty") << 7 << "" << notANumber;
        QTest::newRow("blanks only") << 1 << "  " << notANumber;
        QTest::newRow("digits then letters") << 2 << "12a" << notANumber;
        QTest::newRow("hexadecimal") << 3 << "0x10" << notANumber;
        QTest::newRow("65535.5 rounds to 65536") << 0 << "65535.5" << outOfRange;
        QTest::newRow("65536") << 4 << "65536" << outOfRange;
        // Floats just below 65536 are 1/256 apart. 65535.499 is nearest to 65535.5, which rounds
        // to the even 65536, one too many for 16 bits.
        QTest::newRow("single precision: 65535.499 is 65535.5f") << 0 << "65535.499" << outOfRange;
        // Small negative entries end up too high: -0.3 plus 65536 is 65535.7, which rounds to
        // 65536. From -0.6 on the sum rounds to 65535 and is accepted.
        QTest::newRow("-0.3 becomes 65535.7f") << 5 << "-0.3" << outOfRange;
        QTest::newRow("-0.5 becomes 65535.5") << 0 << "-0.5" << outOfRange;
        // The entry is far too small to alter 65536 when added to it, so the sum is exactly 65536
        // and out of range.
        QTest::newRow("tiny negative becomes 65536") << 0 << "-1e-30" << outOfRange;
        QTest::newRow("-65536.6") << 6 << "-65536.6" << outOfRange;
        QTest::newRow("beyond single precision") << 0 << "1e300" << outOfRange;
        QTest::newRow("far below") << 0 << "-1e300" << outOfRange;
    }
    void refusesWithoutChangingAnything() {
        QFETCH(int, index);
        QFETCH(QString, entry);
        QFETCH(QString, message);
        EarlierExchangeWindow f(true, 15);
        f.w.form.txtValue[std::size_t(index + 2)] = entry.toStdString();
        // Taken with the bad entry already in its row: the refusal must neither correct nor clear
        // what was typed.
        const Form before = f.w.form;

        writeParameter(f.w, index);

        QCOMPARE(f.dialogs.texts(), std::vector{message.toStdString()});
        QCOMPARE(f.dialogs.shown[0].title, std::string());
        QCOMPARE(f.dialogs.shown[0].icon, MessageIcon::None);
        QCOMPARE(f.port.calls, std::vector<std::string>());
        QCOMPARE(f.port.rThreshold(), std::int16_t(15));
        QCOMPARE(f.w.form, before);
    }

    void closedPortShowsTheFrameAndSendsNothing() {
        EarlierExchangeWindow f(false, 15);
        f.w.form.txtValue[2] = "10000";

        writeParameter(f.w, 0);

        const Form& form = f.w.form;
        QCOMPARE(f.dialogs.shown.size(), std::size_t(0));
        QCOMPARE(f.port.written.size(), std::size_t(0));
        // The same calls as on an open port, without "output" at the end.
        QCOMPARE(f.port.calls, (std::vector<std::string>{"discard", "threshold 0", "threshold 6"}));
        QCOMPARE(f.port.rThreshold(), std::int16_t(6));
        QCOMPARE(form.txtCommand, std::string("FA 06 0A 01 27 10 D4 65 "));
        QCOMPARE(form.ReplyKind, std::int16_t(6));
        QCOMPARE(form.txtState, std::string());
        QCOMPARE(form.light, StatusLight::Red);
    }

    void presets_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("values");  // txtValue(2) to txtValue(9)
        QTest::addColumn<QString>("unit");
        // CO, H2S and CO2 share this list. Its eight entries stand for rows 2 to 9 in order, so
        // entry k is compared with row k + 2.
        const QStringList co = {"10000", "5813", "12000", "0", "10000", "1000", "2", "0"};
        QTest::newRow("CO") << 0 << co << "ppm";
        QTest::newRow("NH3") << 1 << QStringList{"10000", "10000", "10000", "10000",
                                                 "10000", "10000", "10000", "0"}
                             << "ppm";
        QTest::newRow("H2S") << 2 << co << "ppm";
        QTest::newRow("CO2") << 3 << co << "ppm";
        QTest::newRow("O2") << 4
                            << QStringList{"10000", "0", "14000", "0", "2600", "1000", "2", "1"}
                            << "%";
    }
    void presets() {
        QFETCH(int, index);
        QFETCH(QStringList, values);
        QFETCH(QString, unit);
        EarlierExchangeWindow f(true, 15);
        // All ten rows get a text that no preset uses, so a row the preset skipped would still
        // read "7.5".
        for (std::string& text : f.w.form.txtValue) {
            text = "7.5";
        }

        fillGasPreset(f.w, index);

        const Form& form = f.w.form;
        for (int k = 0; k < 8; ++k) {
            QCOMPARE(form.txtValue[std::size_t(k + 2)], values[k].toStdString());
        }
        QCOMPARE(form.lblDanWei0, unit.toStdString());
        // Concentration and voltage stay; nothing is sent or announced.
        QCOMPARE(form.txtValue[0], std::string("7.5"));
        QCOMPARE(form.txtValue[1], std::string("7.5"));
        QCOMPARE(f.port.calls, std::vector<std::string>());
        QCOMPARE(f.dialogs.shown.size(), std::size_t(0));
        // Kind 1, the command "previous" and the yellow light are what the fixture put there,
        // which shows that filling in a preset starts no exchange.
        QCOMPARE(form.ReplyKind, std::int16_t(1));
        QCOMPARE(form.txtCommand, std::string("previous"));
        QCOMPARE(form.light, StatusLight::Yellow);
    }

    // Once O2 has made the unit "%", no other preset brings back "ppm".
    void presetAfterO2KeepsPercent_data() {
        QTest::addColumn<int>("index");
        QTest::newRow("CO") << 0;
        QTest::newRow("NH3") << 1;
        QTest::newRow("H2S") << 2;
        QTest::newRow("CO2") << 3;
        QTest::newRow("O2 again") << 4;
    }
    void presetAfterO2KeepsPercent() {
        QFETCH(int, index);
        WindowFixture f;
        fillGasPreset(f.w, 4);
        fillGasPreset(f.w, index);
        QCOMPARE(f.w.form.lblDanWei0, std::string("%"));
        // Row 9 shows that the second preset really ran: O2 puts "1" there and the others "0",
        // even though the unit stays the same.
        QCOMPARE(f.w.form.txtValue[9], std::string(index == 4 ? "1" : "0"));
    }

    // The CO preset puts "5813" into row 3, and button 1 reads that row. The frame is the same as
    // for 5813 typed by hand.
    void presetValueIsWhatTheSetButtonSends() {
        EarlierExchangeWindow f(true, 15);
        fillGasPreset(f.w, 0);
        writeParameter(f.w, 1);
        QCOMPARE(f.port.written, Frames{bytesOf("FA060A0216B5F18E")});
    }
};

QTEST_GUILESS_MAIN(ParameterWriteTest)
#include "parameter_write_test.moc"
