/*
 * Pins down the bytes of the Modbus requests, their CRC, the expected reply lengths and the hex
 * text shown for frames. The request builders are compared with whole frames written out in hex,
 * CRC included, so a wrong field, byte order or checksum shows up as a difference. The CRC is also
 * tested by itself, through crc16Modbus() and through Crc16(), which hands its result back in two
 * separate bytes. Requests are fixed eight-byte frames, while replies vary in length, and the two
 * have hex formatters with different spacing.
 */
#include <QtTest>

#include <string>
#include <vector>

#include "modbus/crc16.h"
#include "modbus/hex_text.h"
#include "modbus/request_frames.h"

namespace {

QByteArray bytesOf(const Frame& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()), int(frame.size()));
}

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

}  // namespace

class FramingTest : public QObject {
    Q_OBJECT

private slots:
    // The expected numbers are the CRC as a 16-bit value. On the wire the low-order byte goes
    // first, so 0xCDC5 here is the C5 CD that ends the start-up read further down.
    void crcOfKnownTexts_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("crc");
        QTest::newRow("check string 123456789") << QByteArray("123456789") << 0x4B37;
        QTest::newRow("start-up register read") << hex("01030000000A") << 0xCDC5;
        // With no bytes to work on, the result is the CRC's starting value.
        QTest::newRow("nothing") << QByteArray() << 0xFFFF;
        QTest::newRow("one zero byte") << hex("00") << 0x40BF;
    }
    void crcOfKnownTexts() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, crc);
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        QCOMPARE(int(crc16Modbus({data, std::size_t(bytes.size())})), crc);
    }

    // The names and the contents are crossed: the CRC of the first six bytes is 0xCDC5, and HiByte
    // receives its low-order C5, the byte that is sent first. Swapping them to suit the names
    // would reverse the CRC on the wire.
    void crc16LeavesLowByteInHiByte() {
        const Frame frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0x77, 0x88};
        std::uint8_t HiByte = 0;
        std::uint8_t LoByte = 0;
        // The 5 is the index of the last byte covered, not a count, so six bytes go into the CRC.
        Crc16(frame, 5, HiByte, LoByte);
        QCOMPARE(int(HiByte), 0xC5);
        QCOMPARE(int(LoByte), 0xCD);
        // The frame is only read: its CRC places keep what they held.
        QCOMPARE(int(frame[6]), 0x77);
        QCOMPARE(int(frame[7]), 0x88);
    }

    // The last index is inclusive: 2 must cover indexes 0, 1 and 2, the same as the first three
    // bytes given to crc16Modbus().
    void crc16CoversIndexesUpToJ() {
        const Frame frame{'1', '2', '3', '4', '5', '6', '7', '8'};
        std::uint8_t HiByte = 0;
        std::uint8_t LoByte = 0;
        Crc16(frame, 2, HiByte, LoByte);
        const std::uint16_t expected = crc16Modbus(std::span(frame).first(3));
        QCOMPARE(int(HiByte), expected & 0xFF);
        QCOMPARE(int(LoByte), expected >> 8);
    }

    void formatHex_data() {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "00";
        QTest::newRow("10") << 10 << "0A";
        // Values below 16 need the leading zero, and letters are capitals.
        QTest::newRow("15") << 15 << "0F";
        QTest::newRow("16") << 16 << "10";
        QTest::newRow("250") << 250 << "FA";
        QTest::newRow("255") << 255 << "FF";
    }
    void formatHex() {
        QFETCH(int, byte);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(FormatHex(std::uint8_t(byte))), text);
    }

    void requests_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("register read after start-up")
            << bytesOf(registerReadRequest(1, 3, 0, 10)) << hex("01030000000AC5CD");
        QTest::newRow("register read station 2, 4 registers")
            << bytesOf(registerReadRequest(2, 3, 0, 4)) << hex("020300000004443A");
        QTest::newRow("address read") << bytesOf(addressReadRequest()) << hex("FA03000000019181");
        // The fourth byte is the parameter number plus one: parameter 0 goes out as 01 and
        // parameter 7 as 08. The value follows with its high-order byte first, 10000 being 27 10.
        // These frames are addressed to FA, station 250.
        QTest::newRow("parameter 0 = 10000")
            << bytesOf(parameterWriteRequest(0, 10000)) << hex("FA060A012710D465");
        QTest::newRow("parameter 0 = 1")
            << bytesOf(parameterWriteRequest(0, 1)) << hex("FA060A0100010F99");
        QTest::newRow("parameter 1 = 5813")
            << bytesOf(parameterWriteRequest(1, 5813)) << hex("FA060A0216B5F18E");
        QTest::newRow("parameter 7 = 1")
            << bytesOf(parameterWriteRequest(7, 1)) << hex("FA060A080001DF9B");
        // The request goes to the old address, 1, and carries the new one as its value, 00 02.
        QTest::newRow("address 1 -> 2")
            << bytesOf(addressChangeRequest(1, 2)) << hex("01060B0000020A2F");
        QTest::newRow("address 1 -> 5")
            << bytesOf(addressChangeRequest(1, 5)) << hex("01060B0000054BED");
        // The examples of the Modbus serial line documents: station 17.
        QTest::newRow("coil 172 of station 17 on")
            << bytesOf(coilWriteRequest(17, 172, true)) << hex("110500ACFF004E8B");
        // Coil numbers go out as given, with nothing subtracted: 19 is 00 13, and the count 37 is
        // 00 25.
        QTest::newRow("37 coils of station 17 from 19")
            << bytesOf(coilReadRequest(17, 19, 37)) << hex("1101001300250E84");
        // Off is the value 00 00 and on is FF 00; the coil number, 172, is 00 AC in both.
        QTest::newRow("coil 172 of station 17 off")
            << bytesOf(coilWriteRequest(17, 172, false)) << hex("110500AC00000F7B");
        QTest::newRow("coil 0 of a relay board at 100 on")
            << bytesOf(coilWriteRequest(100, 0, true)) << hex("64050000FF0085CF");
        QTest::newRow("5 coils of station 100")
            << bytesOf(coilReadRequest(100, 0, 5)) << hex("640100000005F5FC");
    }
    void requests() {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, wire);
        // Spaced hex on both sides lets a failure message show which byte differs.
        QCOMPARE(frame.toHex(' ').toUpper(), wire.toHex(' ').toUpper());
    }

    // How long the reply to each request is when the module does what was
    // asked.
    void expectedReplyLengths_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("bytes");
        // Station, function, byte count and two CRC bytes make five, and ten registers add two
        // bytes each: 5 + 20 = 25.
        QTest::newRow("ten registers") << bytesOf(registerReadRequest(1, 3, 0, 10)) << 25;
        QTest::newRow("a register write") << bytesOf(parameterWriteRequest(1, 5813)) << 8;
        // This request uses function 6 like the parameter write above, yet its reply is two bytes
        // shorter, so the function code alone does not settle the length.
        QTest::newRow("an address change") << bytesOf(addressChangeRequest(1, 2)) << 6;
        QTest::newRow("a coil write") << bytesOf(coilWriteRequest(100, 3, true)) << 8;
        QTest::newRow("one coil") << bytesOf(coilReadRequest(100, 3, 1)) << 6;
        // Coils are packed eight to a byte and rounded up: 8 coils need one data byte and 9 need
        // two, on top of the five fixed bytes. For 2000 coils that is 250 + 5 = 255.
        QTest::newRow("eight coils") << bytesOf(coilReadRequest(100, 0, 8)) << 6;
        QTest::newRow("nine coils") << bytesOf(coilReadRequest(100, 0, 9)) << 7;
        QTest::newRow("37 coils") << bytesOf(coilReadRequest(17, 19, 37)) << 10;
        QTest::newRow("2000 coils") << bytesOf(coilReadRequest(1, 0, 2000)) << 255;
    }
    void expectedReplyLengths() {
        QFETCH(QByteArray, frame);
        QFETCH(int, bytes);
        Frame request{};
        // The copy does not check for room, so a row's frame must not be longer than the eight
        // bytes of a Frame.
        std::copy(frame.begin(), frame.end(), request.begin());
        QCOMPARE(expectedReplyBytes(request), bytes);
    }

    // The largest value fills both value bytes and must not spill into the parameter number beside
    // it, which is 2 + 1 = 3.
    void parameterWriteOfAllOnes() {
        const Frame frame = parameterWriteRequest(2, 0xFFFF);
        QCOMPARE(int(frame[2]), 0x0A);
        QCOMPARE(int(frame[3]), 0x03);
        QCOMPARE(int(frame[4]), 0xFF);
        QCOMPARE(int(frame[5]), 0xFF);
    }

    void requestHexText_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("text");
        QTest::newRow("start-up read") << hex("01030000000AC5CD") << "01 03 00 00 00 0A C5 CD ";
        QTest::newRow("CRC byte below 16 keeps its zero")
            << hex("FA060A0100010F99") << "FA 06 0A 01 00 01 0F 99 ";
        QTest::newRow("all zero") << hex("0000000000000000") << "00 00 00 00 00 00 00 00 ";
    }
    void requestHexText() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, text);
        Frame bytes{};
        std::copy(frame.begin(), frame.end(), bytes.begin());
        const QString shown = QString::fromStdString(frameHexText(bytes));
        QCOMPARE(shown, text);
        // Eight bytes at two digits and a space each give 24 characters, the last of them a space.
        QCOMPARE(shown.size(), 24);
        QVERIFY(shown.endsWith(' '));
    }

    // Replies have the space before each byte instead of after it, so the text starts with a space
    // and ends without one. An empty reply gives empty text.
    void replyHexText_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("three bytes") << hex("01030A") << " 01 03 0A";
        QTest::newRow("nothing") << QByteArray() << "";
        QTest::newRow("low byte") << hex("0C") << " 0C";
    }
    void replyHexText() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        const auto* data = reinterpret_cast<const std::uint8_t*>(reply.constData());
        // The leading :: is needed because this slot has the same name as the function under test
        // and would hide it.
        QCOMPARE(QString::fromStdString(::replyHexText({data, std::size_t(reply.size())})), text);
    }
};

QTEST_GUILESS_MAIN(FramingTest)
#include "framing_test.moc"
