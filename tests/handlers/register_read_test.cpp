/*
 * Drives the register read through a recording port and dialog double and checks what it leaves on
 * the form, on the port and in the message boxes. Each test builds its own fixture, overwrites a
 * few form fields, calls registerRead or readOnce and compares the result, so no state passes
 * between rows. Together the tables fix the order of a read: field checks, raising the cycle count
 * and emptying the reply text, comparing the counts, checking that the port is open, then arming
 * the threshold and sending. A read that stops at one of these steps must leave everything
 * belonging to the later steps as it was.
 */
#include <QtTest>

#include <cstdint>
#include <string>
#include <vector>

#include "handlers/register_read.h"
#include "modbus/crc16.h"
#include "modbus/hex_text.h"
#include "window_fixture.h"

namespace {

// The window after start-up with its port open: station 1, function 3, start
// address 0, ten registers, both counts 0, and an earlier request on show.
struct ReadFixture : WindowFixture {
    // The values set here are chosen to differ from what a read writes, so a field left alone can
    // be told from one written with the same value.
    ReadFixture() {
        port.open();
        // Opening the port is recorded as a call too, so the list is cleared last; tests that
        // compare the whole list then see just the calls made by the read.
        port.calls.clear();
        Form& f = w.form;
        f.txtStationID = "1";
        f.txtFunID = "3";
        f.txtStartID = "0";
        f.txtDataLength = "10";
        f.lblCounter = "0";
        f.lblErrCounter = "0";
        f.txtCommand = "FA 03 00 00 00 01 91 81 ";
        f.txtState = " 01 03";
        f.ReplyKind = 6;
        // A read sets ReplyLength to 5 plus twice the register count, which is odd, so 6 can never
        // be the result of a read.
        f.ReplyLength = 6;
        // Green differs from the yellow of a sent request and from the red of a closed port, so
        // either change is visible.
        f.light = StatusLight::Green;
        f.PortReady = true;
    }
};

// The six leading bytes closed with their CRC, low-order byte first.
Frame closed(const QByteArray& six) {
    // Needs at least six bytes in the argument, since indexes 0 to 5 are read without a length
    // check.
    Frame frame{};
    for (int i = 0; i < 6; ++i) {
        // QByteArray holds plain char, which may be signed; the cast turns the stored byte FF back
        // into 255.
        frame[std::size_t(i)] = std::uint8_t(six[i]);
    }
    // Only the first six bytes enter the checksum; the last two are still zero here and would
    // change the result if they were included.
    const std::uint16_t crc = crc16Modbus(std::span(frame).first(6));
    // For 01 03 00 00 00 0A the checksum is 0xCDC5, so C5 goes to index 6 and CD to index 7.
    frame[6] = std::uint8_t(crc & 0xFF);
    frame[7] = std::uint8_t(crc >> 8);
    return frame;
}

// The port records each write as a byte vector, so a frame has to be converted before the two can
// be compared.
std::vector<std::uint8_t> bytesOf(const Frame& frame) {
    return {frame.begin(), frame.end()};
}

}  // namespace

// Qt Test pairs each test slot with the slot of the same name ending in _data and runs the test
// once per row, so renaming one of a pair means renaming the other.
class RegisterReadTest : public QObject {
    Q_OBJECT

private slots:
    // The two frames known from the module's documentation, byte for byte.
    void knownFrames_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("command");
        // Number of reply bytes that must arrive before the port reports them: station, function
        // and byte count, two bytes per register, and two checksum bytes. Ten registers give 3 +
        // 20 + 2 = 25.
        QTest::addColumn<int>("threshold");
        QTest::newRow("start-up values") << "1"
                                         << "10"
                                         << "01 03 00 00 00 0A C5 CD " << 25;
        // Four registers give 5 + 2 * 4 = 13. The function and start address come from the fixture
        // in both rows.
        QTest::newRow("station 2, four registers") << "2"
                                                   << "4"
                                                   << "02 03 00 00 00 04 44 3A " << 13;
    }
    // The expected checksums are written out as literals here, so these rows test crc16Modbus
    // itself, which a frame built by closed() cannot do.
    void knownFrames() {
        QFETCH(QString, station);
        QFETCH(QString, length);
        QFETCH(QString, command);
        QFETCH(int, threshold);
        ReadFixture fx;
        fx.w.form.txtStationID = station.toStdString();
        fx.w.form.txtDataLength = length.toStdString();

        readOnce(fx.w);

        QCOMPARE(QString::fromStdString(fx.w.form.txtCommand), command);
        // QCOMPARE leaves the test when it fails, so the access to written[0] below is not reached
        // with an empty list.
        QCOMPARE(fx.port.written.size(), std::size_t(1));
        // replyHexText sets its blank before each byte, whereas the command text has it after each
        // one. Dropping the first character and adding a blank at the end brings both to the same
        // form.
        QCOMPARE(QString::fromStdString(replyHexText(fx.port.written[0])).mid(1) + " ", command);
        QCOMPARE(int(fx.port.rThreshold()), threshold);
        // ReplyLength on the form has to match the threshold armed in the port.
        QCOMPARE(int(fx.w.form.ReplyLength), threshold);
    }

    // How each field's text becomes its byte, and what the read leaves behind.
    void frames_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QByteArray>("six");  // indexes 0 to 5 as sent
        QTest::addColumn<int>("threshold");
        // Ten is the largest length accepted; the row with 11 among the refused fields marks the
        // other side of the limit.
        QTest::newRow("length 10 passes") << "1"
                                          << "3"
                                          << "0"
                                          << "10" << QByteArray::fromHex("01030000000A") << 25;
        // The fraction is dropped, not rounded, and the limit applies to the result: compared as
        // typed, 10.9 would already exceed 10.
        QTest::newRow("length 10.9 asks for 10")
            << "1"
            << "3"
            << "0"
            << "10.9" << QByteArray::fromHex("01030000000A") << 25;
        // Zero registers are accepted, which leaves just the five fixed bytes of the reply as the
        // threshold.
        QTest::newRow("length 0 asks for none") << "1"
                                                << "3"
                                                << "0"
                                                << "0" << QByteArray::fromHex("010300000000") << 5;
        QTest::newRow("length 0.7 asks for none")
            << "1"
            << "3"
            << "0"
            << "0.7" << QByteArray::fromHex("010300000000") << 5;
        QTest::newRow("length 1") << "1"
                                  << "3"
                                  << "0"
                                  << "1" << QByteArray::fromHex("010300000001") << 7;
        // The function code is rounded, unlike the other three fields, which lose their fraction
        // downwards.
        QTest::newRow("function 3.5 rounds to 4")
            << "1"
            << "3.5"
            << "0"
            << "4" << QByteArray::fromHex("010400000004") << 13;
        // Read with the 3.5 row, this shows that a tie goes to the even neighbour: 3.5 becomes 4
        // but 2.5 becomes 2. Rounding halves up would send 3 here.
        QTest::newRow("function 2.5 rounds to 2")
            << "1"
            << "2.5"
            << "0"
            << "4" << QByteArray::fromHex("010200000004") << 13;
        QTest::newRow("function 2.6 rounds to 3")
            << "1"
            << "2.6"
            << "0"
            << "4" << QByteArray::fromHex("010300000004") << 13;
        // The range check has to follow the rounding, because -0.4 is below zero as typed and yet
        // gives the valid byte 0.
        QTest::newRow("function -0.4 rounds to 0")
            << "1"
            << "-0.4"
            << "0"
            << "4" << QByteArray::fromHex("010000000004") << 13;
        // Highest function code that fits a byte; 255.5 is a tie that goes to the even 256 and is
        // refused.
        QTest::newRow("function 255.4 rounds to 255")
            << "1"
            << "255.4"
            << "0"
            << "4" << QByteArray::fromHex("01FF00000004") << 13;
        // Rounding as for the function code would give 3; the station is taken down to 2.
        QTest::newRow("station 2.9 gives 2") << "2.9"
                                             << "3"
                                             << "0"
                                             << "4" << QByteArray::fromHex("020300000004") << 13;
        QTest::newRow("station 0 is sent as typed")
            << "0"
            << "3"
            << "0"
            << "4" << QByteArray::fromHex("000300000004") << 13;
        // As typed, 255.9 lies above the byte range, so the fraction must go before the range is
        // checked.
        QTest::newRow("station 255.9 gives 255")
            << "255.9"
            << "3"
            << "0"
            << "4" << QByteArray::fromHex("FF0300000004") << 13;
        // The start address fills index 3 alone, and index 2 stays 0. That is why 255 is the
        // largest start address that can be sent.
        QTest::newRow("start 255.5 gives 255") << "1"
                                               << "3"
                                               << "255.5"
                                               << "4" << QByteArray::fromHex("010300FF0004") << 13;
        // Start 7 and length 2 differ from each other, so swapping indexes 3 and 5 would show. The
        // threshold is 5 + 2 * 2 = 9.
        QTest::newRow("start 7") << "1"
                                 << "3"
                                 << "7"
                                 << "2" << QByteArray::fromHex("010300070002") << 9;
        // The fields are read as general numbers: surrounding blanks, a plus sign, a decimal point
        // and an exponent of either case are all accepted.
        QTest::newRow("blanks, sign and exponent")
            << " +1 "
            << "3e0"
            << "0.0"
            << "4E0" << QByteArray::fromHex("010300000004") << 13;
    }
    void frames() {
        QFETCH(QString, station);
        QFETCH(QString, function);
        QFETCH(QString, start);
        QFETCH(QString, length);
        QFETCH(QByteArray, six);
        QFETCH(int, threshold);
        ReadFixture fx;
        Form& f = fx.w.form;
        f.txtStationID = station.toStdString();
        f.txtFunID = function.toStdString();
        f.txtStartID = start.toStdString();
        f.txtDataLength = length.toStdString();

        QCOMPARE(registerRead(fx.w), ReadOutcome::Sent);

        // closed() uses the same crc16Modbus as the handlers' side of the project, so this
        // comparison covers the six leading bytes and the byte order; the literal frames above
        // vouch for the checksum value.
        const Frame expected = closed(six);
        // Comparing the whole list also proves that exactly one frame went out.
        QCOMPARE(fx.port.written, std::vector<std::vector<std::uint8_t>>{bytesOf(expected)});
        QCOMPARE(f.txtCommand, frameHexText(expected));
        QCOMPARE(int(f.ReplyLength), threshold);
        QCOMPARE(int(f.ReplyKind), 1);
        // The receive side is reset and switched off before the threshold is
        // armed, and both happen before the frame goes out.
        const std::vector<std::string> calls{"discard", "threshold 0",
                                             "threshold " + std::to_string(threshold), "output"};
        QCOMPARE(fx.port.calls, calls);
        QCOMPARE(f.txtState, std::string());
        // The fixture starts the count at 0, so a single read must show 1.
        QCOMPARE(f.lblCounter, std::string("1"));
        QCOMPARE(f.light, StatusLight::Yellow);
        QVERIFY(fx.dialogs.shown.empty());
    }

    // A refused field shows exactly its message; nothing is counted, emptied or
    // sent. The byte-range rows would have gone out as byte 0 without a word.
    void refusedFields_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("message");
        const QString station = QString::fromUtf8("你输入的设备地址格式有误!");
        const QString function = QString::fromUtf8("你输入的功能码格式有误!");
        const QString length = QString::fromUtf8("你输入的数据长度格式有误!");
        const QString start = QString::fromUtf8("你输入的起始地址格式有误!");
        // Used for a length that is a number but lies outside 0 to 10; text that is no number at
        // all gets the plain length message. The other three fields have one message for both
        // cases.
        const QString range = QString::fromUtf8("你输入的数据长度格式有误,正确的值应该为1-9!");
        QTest::newRow("station letters") << "abc"
                                         << "3"
                                         << "0"
                                         << "10" << station;
        QTest::newRow("station empty") << ""
                                       << "3"
                                       << "0"
                                       << "10" << station;
        QTest::newRow("function letters") << "1"
                                          << "x3"
                                          << "0"
                                          << "10" << function;
        QTest::newRow("length letters") << "1"
                                        << "3"
                                        << "0"
                                        << "ten" << length;
        // A hexadecimal prefix is not read as a number, so 0x10 is refused and not taken as 16 or
        // 0.
        QTest::newRow("start letters") << "1"
                                       << "3"
                                       << "0x10"
                                       << "10" << start;
        // With several bad fields just the first one checked is reported, and the station comes
        // before the length.
        QTest::newRow("station and length letters, station first") << "a"
                                                                   << "3"
                                                                   << "0"
                                                                   << "b" << station;
        // The length is checked for being a number before the start address is, although the start
        // address comes first in the frame.
        QTest::newRow("length and start letters, length first") << "1"
                                                                << "3"
                                                                << "s"
                                                                << "l" << length;
        QTest::newRow("length 11") << "1"
                                   << "3"
                                   << "0"
                                   << "11" << range;
        // The limit must be tested while the value is still floating point, since converting 1e300
        // to an integer type is undefined in C++.
        QTest::newRow("length huge") << "1"
                                     << "3"
                                     << "0"
                                     << "1e300" << range;
        // The start address must prove to be a number before the length is held against its upper
        // limit, so the start message wins.
        QTest::newRow("start letters before length 11") << "1"
                                                        << "3"
                                                        << "s"
                                                        << "11" << start;
        QTest::newRow("station 300") << "300"
                                     << "3"
                                     << "0"
                                     << "10" << station;
        QTest::newRow("station 256") << "256"
                                     << "3"
                                     << "0"
                                     << "10" << station;
        QTest::newRow("station -1") << "-1"
                                    << "3"
                                    << "0"
                                    << "10" << station;
        // Fractions go down to the next lower whole number. Cutting towards zero would turn -0.5
        // into 0 and let it pass as a valid station.
        QTest::newRow("station -0.5 is -1") << "-0.5"
                                            << "3"
                                            << "0"
                                            << "10" << station;
        QTest::newRow("station 1e300") << "1e300"
                                       << "3"
                                       << "0"
                                       << "10" << station;
        QTest::newRow("function 256") << "1"
                                      << "256"
                                      << "0"
                                      << "10" << function;
        // The tie between 255 and 256 goes to the even 256, which no longer fits a byte.
        QTest::newRow("function 255.5 rounds to 256") << "1"
                                                      << "255.5"
                                                      << "0"
                                                      << "10" << function;
        // Counterpart of the -0.4 row: -0.6 is nearer to -1 and falls out of range.
        QTest::newRow("function -0.6 rounds to -1") << "1"
                                                    << "-0.6"
                                                    << "0"
                                                    << "10" << function;
        QTest::newRow("length -3") << "1"
                                   << "3"
                                   << "0"
                                   << "-3" << range;
        QTest::newRow("length -0.5 is -1") << "1"
                                           << "3"
                                           << "0"
                                           << "-0.5" << range;
        QTest::newRow("start 256") << "1"
                                   << "3"
                                   << "256"
                                   << "10" << start;
        QTest::newRow("start -1") << "1"
                                  << "3"
                                  << "-1"
                                  << "10" << start;
        // Within the byte-range checks the station is again looked at before the start address.
        QTest::newRow("station 300 and start 256, station first") << "300"
                                                                  << "3"
                                                                  << "256"
                                                                  << "10" << station;
        // The upper limit of the length is tested before the byte ranges, so the length is
        // reported although the station is wrong as well.
        QTest::newRow("length above 10 before station 300") << "300"
                                                            << "3"
                                                            << "0"
                                                            << "12" << range;
    }
    void refusedFields() {
        QFETCH(QString, station);
        QFETCH(QString, function);
        QFETCH(QString, start);
        QFETCH(QString, length);
        QFETCH(QString, message);
        ReadFixture fx;
        Form& f = fx.w.form;
        f.txtStationID = station.toStdString();
        f.txtFunID = function.toStdString();
        f.txtStartID = start.toStdString();
        f.txtDataLength = length.toStdString();
        // Both counts are 4, a value the read would raise to 5, so a count taken before the field
        // checks would show up in the comparison below.
        f.lblCounter = "4";
        f.lblErrCounter = "4";
        // A refused field changes nothing, not even the command shown.
        Form expected = f;

        QCOMPARE(registerRead(fx.w), ReadOutcome::FieldRefused);

        QCOMPARE(fx.dialogs.texts(), std::vector<std::string>{message.toStdString()});
        // The whole form is compared, which also covers the light, PortReady, the reply text and
        // the expected reply, without listing each of them.
        QCOMPARE(f, expected);
        // No call at all is allowed, so even the reset of the receive side must wait until the
        // fields have passed.
        QVERIFY(fx.port.calls.empty());
    }

    // The cycle count rises at every read past the checks; a received count
    // above it stops the read silently.
    void counts_data() {
        // The received count is the one shown in lblErrCounter, and the cycle count is the one in
        // lblCounter.
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("cycles");
        QTest::addColumn<QString>("raised");
        QTest::addColumn<bool>("sent");
        QTest::newRow("7 becomes 8") << "7"
                                     << "7"
                                     << "8" << true;
        // The comparison uses the raised count: 4 becomes 5, and 5 received is not above 5, so the
        // read goes on. Comparing before raising would stop it.
        QTest::newRow("received 5, cycles 4: equal after raising") << "5"
                                                                   << "4"
                                                                   << "5" << true;
        // Cycle count 4 becomes 5 and 6 received is above it. The raised 5 stays on show although
        // nothing is sent.
        QTest::newRow("received 6, cycles 4: ahead") << "6"
                                                     << "4"
                                                     << "5" << false;
        QTest::newRow("received below cycles") << "0"
                                               << "100"
                                               << "101" << true;
        QTest::newRow("past 16 bits") << "70000"
                                      << "70000"
                                      << "70001" << true;
        // 4294967296 is 2 to the power of 32, so a 32-bit count would lose it.
        QTest::newRow("past 32 bits") << "4294967296"
                                      << "4294967296"
                                      << "4294967297" << true;
        // The count stops at the top of the signed 64-bit range. Adding one would overflow, and a
        // count that wrapped to a negative value would put the received count ahead and block the
        // read.
        QTest::newRow("largest 64-bit count stays") << "9223372036854775807"
                                                    << "9223372036854775807"
                                                    << "9223372036854775807" << true;
        // A received count too large for 64 bits must still compare as larger than the cycle count
        // and not fall back to 0, which would let the read through.
        QTest::newRow("received beyond 64 bits is ahead") << "1e30"
                                                          << "1"
                                                          << "2" << false;
        QTest::newRow("unreadable captions count as 0") << ""
                                                        << ""
                                                        << "1" << true;
    }
    void counts() {
        QFETCH(QString, received);
        QFETCH(QString, cycles);
        QFETCH(QString, raised);
        QFETCH(bool, sent);
        ReadFixture fx;
        Form& f = fx.w.form;
        f.lblErrCounter = received.toStdString();
        f.lblCounter = cycles.toStdString();

        const ReadOutcome outcome = registerRead(fx.w);

        QCOMPARE(f.lblCounter, raised.toStdString());
        // The read compares the received count but never rewrites its caption, so an empty caption
        // stays empty even though it counts as 0.
        QCOMPARE(f.lblErrCounter, received.toStdString());
        // The old reply text is cleared before the counts are compared, so it is gone even when
        // the read stops there.
        QCOMPARE(f.txtState, std::string());
        QVERIFY(fx.dialogs.shown.empty());
        if (sent) {
            QCOMPARE(outcome, ReadOutcome::Sent);
            QCOMPARE(fx.port.written.size(), std::size_t(1));
            QCOMPARE(f.light, StatusLight::Yellow);
        } else {
            QCOMPARE(outcome, ReadOutcome::CountsAhead);
            // The stop comes before the port is touched: the buffer and the threshold of an
            // earlier request stay in force.
            QVERIFY(fx.port.calls.empty());
            QCOMPARE(f.light, StatusLight::Green);
            QCOMPARE(f.txtCommand, std::string("FA 03 00 00 00 01 91 81 "));
            QCOMPARE(int(f.ReplyKind), 6);
        }
    }

    void closedPortIsReported() {
        ReadFixture fx;
        fx.port.close();
        // Gives the port a threshold that no read produces, so the check further down can tell
        // that it was not switched off or armed again.
        fx.port.setRThreshold(6);
        fx.port.calls.clear();
        Form& f = fx.w.form;
        f.lblCounter = "3";
        f.lblErrCounter = "3";
        // The red light comes only once the box is closed.
        StatusLight lightWhileOpen = StatusLight::Yellow;
        // The hook runs while the box is on show and samples the light at that moment. The
        // variable starts as yellow, so a hook that never ran fails the comparison with green.
        fx.dialogs.whileOpen = [&] { lightWhileOpen = f.light; };

        QCOMPARE(registerRead(fx.w), ReadOutcome::PortClosed);

        QCOMPARE(fx.dialogs.texts(),
                 std::vector<std::string>{"打开串口出错，请确定串口是否已被占用"});
        QCOMPARE(lightWhileOpen, StatusLight::Green);
        QCOMPARE(f.light, StatusLight::Red);
        QVERIFY(!f.PortReady);
        // The port is checked after the count has been raised, so an attempt on a closed port
        // counts as a cycle: 3 becomes 4.
        QCOMPARE(f.lblCounter, std::string("4"));
        QCOMPARE(f.txtState, std::string());
        // The command text, reply kind and reply length still describe the earlier request,
        // because a new one is entered only once the port is known to be open.
        QCOMPARE(f.txtCommand, std::string("FA 03 00 00 00 01 91 81 "));
        QCOMPARE(int(f.ReplyKind), 6);
        QCOMPARE(int(f.ReplyLength), 6);
        QCOMPARE(int(fx.port.rThreshold()), 6);
        QVERIFY(fx.port.calls.empty());
    }

    // Each click repeats the report: the single read keeps no memory of it.
    void everyClickOnClosedPortReports() {
        ReadFixture fx;
        fx.port.close();
        readOnce(fx.w);
        // The first read has already turned PortReady off and the light red; the second must
        // report again despite both.
        readOnce(fx.w);
        QCOMPARE(fx.dialogs.shown.size(), std::size_t(2));
        QCOMPARE(fx.w.form.lblCounter, std::string("2"));
    }

    // A request sent while bytes of an unanswered one sit in the buffer drops
    // them, so a stale reply cannot complete the new threshold.
    void staleBytesAreDropped() {
        ReadFixture fx;
        // Looks like the start of a reply with ten registers: hex 14 is 20 data bytes. If these
        // four bytes stayed, the threshold of 25 would be reached after just 21 bytes of the new
        // reply, and the two would be mixed.
        fx.port.buffer() = {0x01, 0x03, 0x14, 0x00};
        readOnce(fx.w);
        QVERIFY(fx.port.buffer().empty());
        QCOMPARE(fx.port.written.size(), std::size_t(1));
    }
};

// Runs the tests with a core application and no GUI, so no display is needed. The moc include that
// follows is required because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(RegisterReadTest)
#include "register_read_test.moc"
