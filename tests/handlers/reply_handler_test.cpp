/*
 * Drives handleReply through a window fixture: bytes are put in the port's buffer, a receive event
 * is raised, and the resulting Form is compared with an expected one. Frames come from hex text or
 * from small builders that append the CRC, and the request last sent is planted in the form
 * because the handler judges a reply against it. Refused replies are checked by comparing whole
 * forms, built from a snapshot taken just before the event, so a stray change to another field
 * fails too. Form values a test sets must therefore be in place before it raises the event.
 * Data-driven slots pair a row table with the check of the same name.
 */
#include <QtTest>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "handlers/reply_handler.h"
#include "modbus/crc16.h"
#include "modbus/hex_text.h"
#include "modbus/request_frames.h"
#include "window_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kRed = 0xFF0000;

// A window waiting for a register reply: every value field holds a marker
// text and a non-black colour, so each write and each colour change shows.
struct ReplyFixture : WindowFixture {
    ReplyFixture() {
        // The callback captures this, so the fixture has to stay where it was built. A copy of it
        // would still have its events handled on the first object's window.
        port.setOnComm([this] { handleReply(w); });
        port.open();
        Form& f = w.form;
        for (std::size_t i = 0; i < f.txtValue.size(); ++i) {
            f.txtValue[i] = "v" + std::to_string(i);
            f.txtValueForeColor[i] = kRed;
        }
        // Field 8 holds the number of decimals for the concentration in field 0, so it needs a
        // number instead of its marker. With "1" a register value of 123 shows as 12.3.
        f.txtValue[8] = "1";
        f.txtStartID = "0";
        f.ReplyKind = 1;
        // Station 2 and function 3 match the replies built by registerReply and kFourRegisters.
        // The four registers asked for do not bind the reply: tests below have replies of one, two
        // and ten registers accepted against this same request.
        f.lastRequest = registerReadRequest(2, 3, 0, 4);
        // The count and its label start equal at 1, so a single event must bring both to 2.
        f.RecvCount = 1;
        f.lblErrCounter = "1";
        // Yellow is neither the green of an accepted reply nor the red of a refused one, so a
        // light left unset shows in either case.
        f.light = StatusLight::Yellow;
        f.txtState = "old";
    }

    // Bytes arrive and one receive event is raised, whatever the threshold.
    void receive(const Bytes& bytes) {
        // The snapshot must come before the event, since the handler changes the form in place and
        // refused() builds on the state it found. Changes a test makes to the form after this call
        // are not part of it.
        before = w.form;
        // Assigning replaces whatever the buffer still held, so each call presents exactly these
        // bytes.
        port.buffer() = bytes;
        port.raise(CommEvent::Receive);
    }

    // The window after the last reply received, had it been refused: shown
    // and counted with the red light, everything else as it was.
    static ReplyVerdict verdictNamed(const QString& name);
    // Builds the expected form from the snapshot by changing just the check result, the count with
    // its label, the hex text and the light. It is meaningful only after receive(), which fills
    // the snapshot. The sum has no upper stop, so it does not suit a count already at its maximum.
    Form refused(const Bytes& bytes, const QString& verdict) const {
        Form f = before;
        f.lastReplyCheck = ReplyCheck{verdictNamed(verdict)};
        // An exception reply carries its code in byte 2: 02 83 02 gives code 2. The size test
        // keeps the index inside a shorter reply.
        if (verdict == "exception" && bytes.size() > 2) {
            f.lastReplyCheck->exceptionCode = bytes[2];
        }
        f.RecvCount = before.RecvCount + 1;
        f.lblErrCounter = std::to_string(f.RecvCount);
        f.txtState = replyHexText(bytes);
        f.light = StatusLight::Red;
        return f;
    }

    Form before;  // the window as the last reply found it
};

// Test tables carry verdicts as text, and this turns the text back into the enum by comparing it
// with verdictName for each listed value. A verdict added to the enum must be added to this list
// as well, or its name is not found.
ReplyVerdict ReplyFixture::verdictNamed(const QString& name) {
    for (const ReplyVerdict v :
         {ReplyVerdict::Accepted, ReplyVerdict::Incomplete, ReplyVerdict::BadCrc,
          ReplyVerdict::Exception, ReplyVerdict::OtherStation, ReplyVerdict::OtherFunction}) {
        if (name.toStdString() == verdictName(v)) {
            return v;
        }
    }
    // qFatal ends the process, which is why no return follows. A misspelt verdict in a table stops
    // the whole run instead of failing one row.
    qFatal("no verdict named %s", qPrintable(name));
}

// QByteArray::fromHex skips characters that are not hex digits, so frames may be written with
// spaces in any grouping. The text of kFourRegisters gives 13 bytes.
Bytes fromHex(const char* hex) {
    const QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}

// The QByteArray constructor copies the bytes, so the result stays valid when the argument is a
// temporary, as in rawOf(withCrc(...)).
QByteArray rawOf(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Closes a reply with its CRC-16, low-order byte first, as a module sends it.
Bytes withCrc(Bytes bytes) {
    // The CRC has to be taken before either of its bytes is appended, as it covers only what
    // stands in front of it. For the four-register frame it is 0x13FC, which goes out as FC 13.
    const std::uint16_t crc = crc16Modbus(bytes);
    bytes.push_back(std::uint8_t(crc & 0xFF));
    bytes.push_back(std::uint8_t(crc >> 8));
    return bytes;
}

// A register reply from station 2 with the given register values.
Bytes registerReply(const std::vector<int>& registers) {
    // The count byte is two per register, so ten registers give 20. It is a single byte: 127
    // registers are the most it can express, and 128 would wrap to 0.
    Bytes bytes{0x02, 0x03, std::uint8_t(2 * registers.size())};
    for (int value : registers) {
        // Registers go high byte first, unlike the CRC: 20000 is 0x4E20 and is sent as 4E 20.
        bytes.push_back(std::uint8_t(value >> 8));
        bytes.push_back(std::uint8_t(value & 0xFF));
    }
    return withCrc(bytes);
}

QStringList valuesOf(const Form& f) {
    QStringList values;
    for (const std::string& text : f.txtValue) {
        values << QString::fromStdString(text);
    }
    return values;
}

// Which fields were turned black, as a string of 0 and 1 from field 0 to 9.
QString blackFields(const Form& f) {
    // The mask shows colours by field, apart from where values land. A four-register reply gives
    // 1111000000 even when its values are written to fields 4 to 7, because colours follow the
    // register's position in the reply.
    QString mask;
    for (std::uint32_t colour : f.txtValueForeColor) {
        mask += colour == kBlack ? '1' : '0';
    }
    return mask;
}

// The reply of the module's documentation: concentration 123, voltage 20000,
// then 10 and 2000. Its CRC FC 13 is right.
const char* const kFourRegisters = "0203 08 007B 4E20 000A 07D0 FC13";

}  // namespace

// Qt Test runs each private slot as a test and calls the slot with the _data suffix first to fill
// its rows. Every row builds a new ReplyFixture, so no form or port state passes from one row to
// the next.
class ReplyHandlerTest : public QObject {
    Q_OBJECT

private slots:
    // Where the registers land by the start address the window shows.
    void registerPlacement_data() {
        // From start 1 upwards the first register lands on field 2 * (start - 1): start 2 gives
        // field 2, start 3 gives field 4, start 5 gives field 8. Start 0 does not follow this and
        // lands on field 0 like start 1. The decimals apply only to a value written to field 0, so
        // 123 shows as 12.3 there and as 123 anywhere else.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("black");
        QTest::newRow("start 0") << "0" << QStringList{"12.3", "20000", "10", "2000", "v4",
                                                       "v5",   "v6",    "v7", "1",    "v9"}
                                 << "1111000000";
        QTest::newRow("start 1 also lands on field 0")
            << "1" << QStringList{"12.3", "20000", "10", "2000", "v4", "v5", "v6", "v7", "1", "v9"}
            << "1111000000";
        QTest::newRow("start 2 moves by two fields")
            << "2" << QStringList{"v0", "v1", "123", "20000", "10", "2000", "v6", "v7", "1", "v9"}
            << "1111000000";
        QTest::newRow("start 3 moves by four fields")
            << "3" << QStringList{"v0", "v1", "v2", "v3", "123", "20000", "10", "2000", "1", "v9"}
            << "1111000000";
        // The start is rounded down. This row rules out rounding to the nearest number, which
        // would give 3, and the -0.5 row rules out cutting off the fraction, which would give 0.
        QTest::newRow("start 2.7 is start 2")
            << "2.7" << QStringList{"v0", "v1", "123", "20000", "10", "2000", "v6", "v7", "1", "v9"}
            << "1111000000";
        // The registers aim at fields 8, 9, 10 and 11, and the grid ends at 9. The first one
        // replaces the decimals in field 8.
        QTest::newRow("start 5: the last two have no field")
            << "5" << QStringList{"v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "123", "20000"}
            << "1111000000";
        QTest::newRow("start letters: offset 0")
            << "x" << QStringList{"12.3", "20000", "10", "2000", "v4", "v5", "v6", "v7", "1", "v9"}
            << "1111000000";
        // Start -1 gives the offset 2 * (-1 - 1) = -4, so the four registers aim at -4 to -1, all
        // in front of field 0.
        QTest::newRow("start -0.5 is -1: targets before the grid are skipped")
            << "-0.5" << QStringList{"v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "1", "v9"}
            << "1111000000";
        // No integer type holds 1e300, and converting such a double directly is undefined in C++,
        // so the handler has to bound the value before it uses it as an index.
        QTest::newRow("start far out: no target, colours still set")
            << "1e300" << QStringList{"v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "1", "v9"}
            << "1111000000";
    }
    void registerPlacement() {
        QFETCH(QString, start);
        QFETCH(QStringList, values);
        QFETCH(QString, black);
        ReplyFixture fx;
        fx.w.form.txtStartID = start.toStdString();
        const Bytes reply = fromHex(kFourRegisters);

        fx.receive(reply);

        QCOMPARE(valuesOf(fx.w.form), values);
        QCOMPARE(blackFields(fx.w.form), black);
        QCOMPARE(fx.w.form.txtState, std::string(" 02 03 08 00 7B 4E 20 00 0A 07 D0 FC 13"));
        QCOMPARE(fx.w.form.light, StatusLight::Green);
        QCOMPARE(fx.w.form.RecvCount, 2);
        QCOMPARE(fx.w.form.lblErrCounter, std::string("2"));
    }

    // The concentration in field 0 by the decimals field 8 shows now.
    void concentrationText_data() {
        // The register is divided by 10, 100 or 1 for one, two or no decimals, and trailing zeros
        // are dropped along with a bare point: 120 with one decimal is 12, with two it is 1.2.
        // Below 1 a leading zero stays, as in 0.05.
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("123, one decimal") << 123 << "1"
                                          << "12.3";
        QTest::newRow("120, one decimal") << 120 << "1"
                                          << "12";
        QTest::newRow("5, one decimal") << 5 << "1"
                                        << "0.5";
        QTest::newRow("123, two decimals") << 123 << "2"
                                           << "1.23";
        QTest::newRow("1200, two decimals") << 1200 << "2"
                                            << "12";
        QTest::newRow("5, two decimals") << 5 << "2"
                                         << "0.05";
        QTest::newRow("120, two decimals") << 120 << "2"
                                           << "1.2";
        QTest::newRow("101, two decimals") << 101 << "2"
                                           << "1.01";
        QTest::newRow("10, two decimals") << 10 << "2"
                                          << "0.1";
        QTest::newRow("0, two decimals") << 0 << "2"
                                         << "0";
        QTest::newRow("65534, two decimals") << 65534 << "2"
                                             << "655.34";
        QTest::newRow("20000, no decimals") << 20000 << "0"
                                            << "20000";
        // The decimals are compared as a number and not as text, so "1.0" equals 1 and "-0" equals
        // 0.
        QTest::newRow("1.0 decimals is one") << 7 << "1.0"
                                             << "0.7";
        QTest::newRow("-0 decimals is none") << 7 << "-0"
                                             << "7";
        // Text that is not a number falls back to two decimals: 7 shows as 0.07. This differs from
        // a number outside 0, 1 and 2, which leaves the field's text alone.
        QTest::newRow("empty decimals: two") << 7 << ""
                                             << "0.07";
        QTest::newRow("letters as decimals: two") << 1234 << "abc"
                                                  << "12.34";
        // Only the text is kept here. The check below expects field 0 to turn black in these rows
        // too.
        QTest::newRow("3 decimals leaves the field") << 5 << "3"
                                                     << "v0";
        QTest::newRow("1.5 decimals leaves the field") << 5 << "1.5"
                                                       << "v0";
        QTest::newRow("-1 decimals leaves the field") << 5 << "-1"
                                                      << "v0";
        // 0xFFFF is a special value shown as 0, where plain division would give 6553.5. The next
        // row pins that its neighbour 0xFFFE is an ordinary number.
        QTest::newRow("FFFF shows 0") << 0xFFFF << "1"
                                      << "0";
        QTest::newRow("FFFE shows 6553.4") << 0xFFFE << "1"
                                           << "6553.4";
    }
    void concentrationText() {
        QFETCH(int, value);
        QFETCH(QString, decimals);
        QFETCH(QString, text);
        ReplyFixture fx;
        fx.w.form.txtValue[8] = decimals.toStdString();

        fx.receive(registerReply({value}));

        QCOMPARE(QString::fromStdString(fx.w.form.txtValue[0]), text);
        QCOMPARE(blackFields(fx.w.form), QString("1000000000"));
    }

    void wholeValues_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        // The 0xFFFF rule holds outside field 0 as well.
        QTest::newRow("FFFF shows 0") << 0xFFFF << "0";
        QTest::newRow("FFFE shows 65534") << 0xFFFE << "65534";
        QTest::newRow("zero") << 0 << "0";
        QTest::newRow("no leading zeros") << 0x0007 << "7";
        // Registers are unsigned: read as a signed 16-bit number, 0x8000 would show as -32768.
        QTest::newRow("high bit set is not negative") << 0x8000 << "32768";
    }
    void wholeValues() {
        QFETCH(int, value);
        QFETCH(QString, text);
        ReplyFixture fx;
        // Two decimals are set so that a division wrongly applied to field 1 would show, for
        // example 655.34 instead of 65534.
        fx.w.form.txtValue[8] = "2";

        // The value goes second because with start 0 the second register lands on field 1.
        fx.receive(registerReply({1, value}));

        QCOMPARE(QString::fromStdString(fx.w.form.txtValue[1]), text);
    }

    // The decimals apply from the field as it stands before this reply: a
    // decimals register in the same reply counts from the next one on.
    void decimalsOfTheSameReplyComeLater() {
        ReplyFixture fx;
        fx.w.form.txtValue[8] = "1";
        // The ninth register, 2, lands on field 8. The order matters: field 0 is written with the
        // old "1" and shows 12.3, and only then is "2" in place for the next reply.
        const Bytes reply = registerReply({123, 20000, 10, 2000, 0, 5000, 1000, 1000, 2, 0});

        fx.receive(reply);
        QCOMPARE(fx.w.form.txtValue[0], std::string("12.3"));
        QCOMPARE(fx.w.form.txtValue[8], std::string("2"));
        QCOMPARE(blackFields(fx.w.form), QString("1111111111"));

        // The same bytes give 1.23 this time, since field 8 is the only input that changed.
        fx.receive(reply);
        QCOMPARE(fx.w.form.txtValue[0], std::string("1.23"));
    }

    // The start address counts as it stands when the reply arrives.
    void startAddressIsReadAtTheReply() {
        ReplyFixture fx;
        // The request in the fixture was built with start 0, yet the value lands on field 4, the
        // place for start 3. Placement follows the window's text and not the address inside the
        // request.
        fx.w.form.txtStartID = "3";
        fx.receive(registerReply({42}));
        QCOMPARE(fx.w.form.txtValue[4], std::string("42"));
        QCOMPARE(fx.w.form.txtValue[0], std::string("v0"));
    }

    // Replies that hold no trustworthy register data: counted and shown, but
    // no value field or colour changes, and the light turns red.
    void untrustedRegisterReplies_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("verdict");
        const QByteArray whole = QByteArray::fromHex(kFourRegisters);
        QByteArray damagedData = whole;
        // Byte 4 is the low byte of the first register, changed from 7B to 7C. The frame's length
        // still fits, so only the CRC can tell.
        damagedData[4] = char(0x7C);
        QByteArray damagedCrc = whole;
        damagedCrc[12] = char(0x14);
        QByteArray damagedCount = whole;
        // With a count of 6 the frame seems to be 3 + 6 + 2 = 11 bytes long, and 07 D0 is read as
        // its CRC. All of those bytes are present, so the verdict is bad-crc and not incomplete.
        damagedCount[2] = char(0x06);
        // The count byte promises 8 data bytes, so 13 bytes are needed and 9 are there.
        QTest::newRow("cut by the next tick") << whole.left(9) << QString("incomplete");
        QTest::newRow("CRC's last byte missing") << whole.left(12) << QString("incomplete");
        QTest::newRow("damaged data byte") << damagedData << QString("bad-crc");
        QTest::newRow("damaged CRC byte") << damagedCrc << QString("bad-crc");
        QTest::newRow("damaged byte count") << damagedCount << QString("bad-crc");
        // 0x83 is function 3 with the exception bit 0x80 set. An exception reply is five bytes
        // long: station, function, code and CRC.
        const Bytes exception = withCrc({0x02, 0x83, 0x02});
        QTest::newRow("exception reply")
            << QByteArray(reinterpret_cast<const char*>(exception.data()), int(exception.size()))
            << QString("exception");
        // The exception bit decides the layout, so this is judged as a five-byte reply with 00 7B
        // in the place of the CRC. The CRC that is right for all seven bytes does not help.
        Bytes exceptionLike = withCrc({0x02, 0x83, 0x02, 0x00, 0x7B});
        QTest::newRow("exception bit with a well-formed body")
            << QByteArray(reinterpret_cast<const char*>(exceptionLike.data()),
                          int(exceptionLike.size()))
            << QString("bad-crc");
        // A count of 0xFF calls for 3 + 255 + 2 = 260 bytes. The length has to be compared before
        // the data or CRC is indexed, or the read would run past the buffer.
        QTest::newRow("count beyond the bytes received")
            << QByteArray::fromHex("0203FF007B") << QString("incomplete");
        // Two bytes end before the count byte, so the length cannot even be worked out.
        QTest::newRow("two bytes") << QByteArray::fromHex("0203") << QString("incomplete");
        QTest::newRow("no bytes") << QByteArray() << QString("incomplete");
    }
    void untrustedRegisterReplies() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, verdict);
        ReplyFixture fx;
        const Bytes bytes(reply.begin(), reply.end());

        fx.receive(bytes);

        QCOMPARE(fx.w.form, fx.refused(bytes, verdict));
        // The buffer is emptied for a refused reply too. Bytes left behind would stand in front of
        // the next reply and spoil it.
        QVERIFY(fx.port.buffer().empty());
    }

    // Whole replies the grid accepts beyond the plain case.
    void acceptedRegisterReplies_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("field0");
        QTest::addColumn<QString>("black");
        const QByteArray whole = QByteArray::fromHex(kFourRegisters);
        // The end of the frame comes from the count byte and not from the number of bytes
        // received, so the extra 55 is left out of the CRC.
        QTest::newRow("trailing byte after the frame") << whole + QByteArray(1, '\x55') << "12.3"
                                                       << "1111000000";
        // A count of 0 is a valid reply: the light turns green while no value or colour changes.
        const Bytes none = withCrc({0x02, 0x03, 0x00});
        QTest::newRow("no registers")
            << QByteArray(reinterpret_cast<const char*>(none.data()), int(none.size())) << "v0"
            << "0000000000";
        // Three data bytes hold one whole register, 00 7B, and the unpaired 11 is dropped. Only
        // field 0 therefore turns black.
        const Bytes odd = withCrc({0x02, 0x03, 0x03, 0x00, 0x7B, 0x11});
        QTest::newRow("odd byte count reads the whole pair it holds")
            << QByteArray(reinterpret_cast<const char*>(odd.data()), int(odd.size())) << "12.3"
            << "1000000000";
    }
    void acceptedRegisterReplies() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, field0);
        QFETCH(QString, black);
        ReplyFixture fx;

        fx.receive(Bytes(reply.begin(), reply.end()));

        QCOMPARE(QString::fromStdString(fx.w.form.txtValue[0]), field0);
        QCOMPARE(blackFields(fx.w.form), black);
        QCOMPARE(fx.w.form.light, StatusLight::Green);
    }

    // Whole, CRC-valid register replies are decoded only when they answer the
    // request that was sent: its station (any station 1 to 250 for a request
    // to 250, whoever is on the bus) and its function.
    void registerRepliesAnswerTheRequest_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("verdict");
        // Builds a request for one register and hands it over as raw bytes, the form in which the
        // table keeps it. The reply builder below answers with 00 7B, which an accepted row shows
        // as 12.3.
        const auto read = [](int station, int function) {
            const Frame frame =
                registerReadRequest(std::uint8_t(station), std::uint8_t(function), 0, 1);
            return rawOf(Bytes(frame.begin(), frame.end()));
        };
        const auto reply = [](int station, int function) {
            return rawOf(
                withCrc({std::uint8_t(station), std::uint8_t(function), 0x02, 0x00, 0x7B}));
        };
        QTest::newRow("the station and function asked")
            << read(2, 3) << reply(2, 3) << QString("accepted");
        // Station and function are both wrong here, and the verdict names the station, so the
        // station is judged first. In the next row the station fits and the function decides.
        QTest::newRow("function 0x33 with a right CRC")
            << read(2, 3) << QByteArray::fromHex("33 33 02 33 33 DA 65")
            << QString("other-station");
        QTest::newRow("function 1 with a right CRC")
            << read(1, 3) << QByteArray::fromHex("01 01 01 76 D0 6E") << QString("other-function");
        QTest::newRow("another station: a late reply on a shared bus")
            << read(2, 3) << reply(3, 3) << QString("other-station");
        QTest::newRow("station 0") << read(2, 3) << reply(0, 3) << QString("other-station");
        QTest::newRow("function 4 asked, function 4 answered")
            << read(2, 4) << reply(2, 4) << QString("accepted");
        QTest::newRow("function 4 asked, function 3 answered")
            << read(2, 4) << reply(2, 3) << QString("other-function");
        // Station 251 is matched exactly, like 2. Only 250 in a request stands for a range, and
        // the rows below test both sides of it: 0 and 251 are refused.
        QTest::newRow("station 251 asked and answering")
            << read(251, 3) << reply(251, 3) << QString("accepted");
        QTest::newRow("station 250 asked, station 1 answers")
            << read(250, 3) << reply(1, 3) << QString("accepted");
        QTest::newRow("station 250 asked, station 17 answers")
            << read(250, 3) << reply(17, 3) << QString("accepted");
        QTest::newRow("station 250 asked and answering")
            << read(250, 3) << reply(250, 3) << QString("accepted");
        QTest::newRow("station 250 asked, station 0 answers")
            << read(250, 3) << reply(0, 3) << QString("other-station");
        QTest::newRow("station 250 asked, station 251 answers")
            << read(250, 3) << reply(251, 3) << QString("other-station");
        QTest::newRow("station 250 asked, function 6 answers")
            << read(250, 3) << reply(5, 6) << QString("other-function");
    }
    void registerRepliesAnswerTheRequest() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, verdict);
        ReplyFixture fx;
        // Copies over the form's existing request bytes, so the source must not be longer than
        // that storage. It was made from a Frame, which keeps the lengths equal.
        std::copy(request.begin(), request.end(), fx.w.form.lastRequest.begin());
        const Bytes bytes(reply.begin(), reply.end());

        fx.receive(bytes);

        if (verdict == "accepted") {
            QCOMPARE(fx.w.form.txtState, replyHexText(bytes));
            QCOMPARE(fx.w.form.RecvCount, 2);
            QCOMPARE(fx.w.form.txtValue[0], std::string("12.3"));
            QCOMPARE(blackFields(fx.w.form), QString("1000000000"));
            QCOMPARE(fx.w.form.light, StatusLight::Green);
            QCOMPARE(fx.w.form.lastReplyCheck, std::optional(ReplyCheck{ReplyVerdict::Accepted}));
        } else {
            QCOMPARE(fx.w.form, fx.refused(bytes, verdict));
        }
    }

    // An address is taken only from a reply with the request's function and
    // no exception bit, from the station asked, naming an address 1 to 250,
    // and with a right CRC once the whole reply is in. Anything else is shown
    // and counted with the red light, both address fields kept.
    void addressReplies_data() {
        // Kind 6 serves both the read and the write request, so the function expected comes from
        // the request kept in the form. Kind 5 is the address change. In the address column, "old"
        // marks a row whose reply must be refused.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("verdict");
        const QByteArray report = rawOf(withCrc({0x0C, 0x03, 0x02, 0x00, 0x0C}));
        QTest::newRow("read: whole report names its station")
            << 6 << "read" << report << "12" << QString("accepted");
        // A whole report has 3 + 2 + 2 = 7 bytes. With six, the CRC lacks its last byte and cannot
        // be checked, so the address is taken without it. The same seven bytes with a wrong CRC
        // are refused two rows below.
        QTest::newRow("read: report at the threshold, CRC still to come")
            << 6 << "read" << report.left(6) << "12" << QString("accepted");
        QTest::newRow("read: report of five bytes")
            << 6 << "read" << report.left(5) << "12" << QString("accepted");
        QByteArray badCrc = report;
        // Flipping a bit of the last CRC byte makes the CRC wrong whatever its value was, which
        // writing a fixed byte would not ensure.
        badCrc[6] = char(badCrc[6] ^ 0x01);
        QTest::newRow("read: whole report with a bad CRC")
            << 6 << "read" << badCrc << "old" << QString("bad-crc");
        // The high bit of 86 is judged before the address: the verdict is exception, although
        // station 0 would otherwise give other-station.
        QTest::newRow("read: garbage naming address 0")
            << 6 << "read" << QByteArray::fromHex("00 86 02 00 00 00") << "old"
            << QString("exception");
        QTest::newRow("read: right CRC naming address 0")
            << 6 << "read" << rawOf(withCrc({0x00, 0x03, 0x02, 0x00, 0x00})) << "old"
            << QString("other-station");
        // 0xFB is 251, the first address above the allowed range.
        QTest::newRow("read: station 251")
            << 6 << "read" << rawOf(withCrc({0xFB, 0x03, 0x02, 0x00, 0xFB})) << "old"
            << QString("other-station");
        QTest::newRow("read: exception reply")
            << 6 << "read" << rawOf(withCrc({0x0C, 0x83, 0x02})) << "old" << QString("exception");
        QTest::newRow("read: another function")
            << 6 << "read" << rawOf(withCrc({0x0C, 0x04, 0x02, 0x00, 0x0C})) << "old"
            << QString("other-function");
        QTest::newRow("read: one byte")
            << 6 << "read" << QByteArray::fromHex("0C") << "old" << QString("incomplete");
        QTest::newRow("read: empty")
            << 6 << "read" << QByteArray() << "old" << QString("incomplete");

        // Only the first six bytes are taken, without the request's own CRC. Byte 0 is then set to
        // the answering station, so withCrc has to work out a new CRC for the echo.
        const Frame write = parameterWriteRequest(0, 10000);
        Bytes echo(write.begin(), write.begin() + 6);
        echo[0] = 0x05;
        const QByteArray whole = rawOf(withCrc(echo));
        QTest::newRow("write: whole echo names its station")
            << 6 << "write" << whole << "5" << QString("accepted");
        QTest::newRow("write: echo at the threshold")
            << 6 << "write" << whole.left(6) << "5" << QString("accepted");
        QByteArray damagedEcho = whole;
        damagedEcho[7] = char(damagedEcho[7] ^ 0x40);
        QTest::newRow("write: whole echo with a bad CRC")
            << 6 << "write" << damagedEcho << "old" << QString("bad-crc");
        QTest::newRow("write: garbage naming address 0")
            << 6 << "write" << QByteArray::fromHex("00 86 02 00 00 00") << "old"
            << QString("exception");
        QTest::newRow("write: exception reply")
            << 6 << "write" << rawOf(withCrc({0x05, 0x86, 0x02})) << "old" << QString("exception");

        // The module names its new address in byte 3 of a six-byte reply.
        QTest::newRow("change: names the new address")
            << 5 << "change" << rawOf(withCrc({0x01, 0x06, 0x0B, 0x07})) << "7"
            << QString("accepted");
        // The last byte is the first half of a CRC. As the second half is missing it is not
        // judged, and byte 3 already names address 7.
        QTest::newRow("change: five bytes, CRC still to come")
            << 5 << "change" << QByteArray::fromHex("01060B0700") << "7" << QString("accepted");
        QTest::newRow("change: with a bad CRC")
            << 5 << "change" << QByteArray::fromHex("01060B07FFFF") << "old" << QString("bad-crc");
        QTest::newRow("change: naming address 0")
            << 5 << "change" << rawOf(withCrc({0x01, 0x06, 0x0B, 0x00})) << "old"
            << QString("other-station");
        QTest::newRow("change: naming address 251")
            << 5 << "change" << rawOf(withCrc({0x01, 0x06, 0x0B, 0xFB})) << "old"
            << QString("other-station");
        // Byte 3 is the last one needed, so the reply is judged even though no CRC byte is in. The
        // address 0 gives other-station, while the three-byte reply below ends too early and is
        // incomplete.
        QTest::newRow("change: four bytes naming 0")
            << 5 << "change" << QByteArray::fromHex("01060B00") << "old"
            << QString("other-station");
        QTest::newRow("change: three bytes")
            << 5 << "change" << QByteArray::fromHex("01060B") << "old" << QString("incomplete");
        // The request changes station 1 to 7, and a reply from either of the two is accepted. The
        // next row shows that station 2 is not.
        QTest::newRow("change: from the new address")
            << 5 << "change" << rawOf(withCrc({0x07, 0x06, 0x0B, 0x07})) << "7"
            << QString("accepted");
        QTest::newRow("change: from another station")
            << 5 << "change" << rawOf(withCrc({0x02, 0x06, 0x0B, 0x07})) << "old"
            << QString("other-station");
        QTest::newRow("change: exception reply")
            << 5 << "change" << rawOf(withCrc({0x01, 0x86, 0x02})) << "old" << QString("exception");
        // The CRC of this echo is right and its station fits, so it is the 0 in byte 3, outside 1
        // to 250, that has it refused.
        const Frame change = addressChangeRequest(1, 7);
        QTest::newRow("change: a plain echo holds 0 in byte 3")
            << 5 << "change" << rawOf(Bytes(change.begin(), change.end())) << "old"
            << QString("other-station");
    }
    void addressReplies() {
        QFETCH(int, kind);
        QFETCH(QString, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, address);
        QFETCH(QString, verdict);
        ReplyFixture fx;
        fx.w.form.ReplyKind = std::int16_t(kind);
        // A request text other than "read" or "write" gives the address change, so a misspelt name
        // in the table would pick that request without notice.
        fx.w.form.lastRequest = request == "read"    ? addressReadRequest()
                                : request == "write" ? parameterWriteRequest(0, 10000)
                                                     : addressChangeRequest(1, 7);
        fx.w.form.txtSetID[0] = "old";
        fx.w.form.txtStationID = "old";
        const Bytes bytes(reply.begin(), reply.end());

        fx.receive(bytes);

        if (address == "old") {
            QCOMPARE(fx.w.form, fx.refused(bytes, verdict));
            return;
        }
        // An accepted reply is counted, shown and given a verdict in the same way as a refused
        // one. The refused form thus serves as the base, and only the two address fields and the
        // light are set differently.
        Form expected = fx.refused(bytes, verdict);
        expected.txtSetID[0] = address.toStdString();
        expected.txtStationID = address.toStdString();
        expected.light = StatusLight::Green;
        QCOMPARE(fx.w.form, expected);
    }

    // Before any request, and for kinds no request sets, nothing is decoded.
    void undecodedKinds_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("no request yet") << 0;
        QTest::newRow("unknown kind") << 3;
        QTest::newRow("negative kind") << -1;
    }
    void undecodedKinds() {
        QFETCH(int, kind);
        ReplyFixture fx;
        fx.w.form.ReplyKind = std::int16_t(kind);
        fx.w.form.txtStationID = "9";

        // These bytes would be decoded under kind 1, so it is the kind alone that keeps the values
        // as they were. The hex text is still shown and the light still turns green.
        fx.receive(fromHex(kFourRegisters));

        QCOMPARE(valuesOf(fx.w.form).first(), QString("v0"));
        QCOMPARE(blackFields(fx.w.form), QString("0000000000"));
        QCOMPARE(fx.w.form.txtStationID, std::string("9"));
        QCOMPARE(fx.w.form.txtState, std::string(" 02 03 08 00 7B 4E 20 00 0A 07 D0 FC 13"));
        QCOMPARE(fx.w.form.light, StatusLight::Green);
    }

    // With kind 1 an empty reply is refused with a red light. Without a decoded kind there is
    // nothing to judge: the light is green and the old hex text is replaced by an empty one.
    void emptyReceiveOfUndecodedKind() {
        ReplyFixture fx;
        fx.w.form.ReplyKind = 0;
        fx.receive({});
        QCOMPARE(fx.w.form.txtState, std::string());
        QCOMPARE(fx.w.form.light, StatusLight::Green);
        QCOMPARE(fx.w.form.RecvCount, 2);
    }

    // Events other than received bytes are counted and nothing else.
    void otherEventsAreOnlyCounted() {
        ReplyFixture fx;
        // The buffer is filled directly because receive() would raise a receive event. The 13
        // bytes must still be there afterwards, ready for a later one.
        fx.port.buffer() = fromHex(kFourRegisters);
        Form expected = fx.w.form;
        expected.RecvCount = 2;
        expected.lblErrCounter = "2";

        fx.port.raise(CommEvent::DeviceLost);

        QCOMPARE(fx.w.form, expected);
        QCOMPARE(fx.port.buffer().size(), std::size_t(13));
    }

    void receivedCountStopsAtItsTop_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        // The count stays at the largest 32-bit value instead of going past it, as overflow of a
        // signed integer is undefined in C++. The label has to show the same number.
        QTest::newRow("one below the top") << std::numeric_limits<std::int32_t>::max() - 1
                                           << std::numeric_limits<std::int32_t>::max();
        QTest::newRow("at the top")
            << std::numeric_limits<std::int32_t>::max() << std::numeric_limits<std::int32_t>::max();
        QTest::newRow("from zero") << 0 << 1;
    }
    void receivedCountStopsAtItsTop() {
        QFETCH(int, before);
        QFETCH(int, after);
        ReplyFixture fx;
        fx.w.form.RecvCount = before;
        fx.receive(fromHex(kFourRegisters));
        QCOMPARE(fx.w.form.RecvCount, after);
        QCOMPARE(fx.w.form.lblErrCounter, std::to_string(after));
    }

    // The handler changes neither the kind nor the threshold: a second reply
    // reaching the threshold again is decoded the same way.
    void laterBytesDecodeByTheSameKind() {
        ReplyFixture fx;
        // A reply with one register is 3 + 2 + 2 = 7 bytes, exactly the threshold. deliver() is
        // used instead of receive() so that the threshold takes part in raising the event.
        fx.port.setRThreshold(7);
        fx.port.deliver(registerReply({50}));
        QCOMPARE(fx.w.form.txtValue[0], std::string("5"));
        // This also needs the first reply to be gone from the buffer. Were it still in front, its
        // frame would be decoded again and field 0 would stay at 5.
        fx.port.deliver(registerReply({60}));
        QCOMPARE(fx.w.form.txtValue[0], std::string("6"));
        QCOMPARE(int(fx.port.rThreshold()), 7);
        QCOMPARE(int(fx.w.form.ReplyKind), 1);
        QCOMPARE(fx.w.form.RecvCount, 3);
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ReplyHandlerTest)
#include "reply_handler_test.moc"
