/*
 * Checks how a reply is judged against the request it should answer. Rows pair a request frame
 * with reply bytes and name the expected verdict, plus the exception code where the station
 * refused. Replies are built with a correct CRC and then cut or altered where a row needs it, so
 * that a single defect decides the verdict. The CRC helpers these replies rely on are tested
 * first, and the looser check for register reads comes last.
 */
#include <QtTest>

#include <cstdint>
#include <vector>

#include "modbus/crc16.h"
#include "modbus/protocol.h"
#include "modbus/reply_verdict.h"
#include "modbus/request_frames.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

QByteArray raw(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Only the payload is written out in the rows; the CRC is computed here, so a reply with the wrong
// station or function still passes as undamaged.
QByteArray closed(Bytes bytes) {
    appendCrc(bytes);
    return raw(bytes);
}

QByteArray frame(const Frame& f) {
    return raw(Bytes(f.begin(), f.end()));
}

}  // namespace

class ReplyVerdictTest : public QObject {
    Q_OBJECT

private slots:
    // A frame closes with its CRC, low-order byte first, and is recognised so.
    void crcClosesAFrame() {
        Bytes bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
        appendCrc(bytes);
        QCOMPARE(raw(bytes), QByteArray::fromHex("01030000000AC5CD"));
        QVERIFY(endsWithCrc(bytes));
        // Flips one bit of a covered byte and leaves the CRC as it was.
        bytes[3] ^= 0x01;
        QVERIFY(!endsWithCrc(bytes));
        QVERIFY(!endsWithCrc(Bytes{0xFF, 0xFF}));  // nothing for the CRC to cover
    }

    // Each verdict from the bytes that earn it, for a read, a write and a
    // request to station 250.
    void verdicts_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<int>("code");
        const QByteArray read = frame(registerReadRequest(1, kReadHoldingRegisters, 0, 1));
        const QByteArray write = frame(parameterWriteRequest(1, 5813));
        // The echo of the write above: 0A 02 is the register for parameter 1, and 16 B5 is 5813.
        // It comes from station 1 although the write went to 250, which any station may answer.
        const QByteArray echo = closed({0x01, 0x06, 0x0A, 0x02, 0x16, 0xB5});
        QTest::newRow("read answered") << read << closed({1, 3, 2, 0, 7}) << "accepted" << 0;
        // The extra byte comes after the CRC, so the CRC has to be looked for where the reply
        // should end, not at the end of what was received.
        QTest::newRow("read: bytes past the end ignored")
            << read << closed({1, 3, 2, 0, 7}) + QByteArray("\x55", 1) << "accepted" << 0;
        QTest::newRow("read cut short")
            << read << closed({1, 3, 2, 0, 7}).left(6) << "incomplete" << 0;
        QTest::newRow("nothing") << read << QByteArray() << "incomplete" << 0;
        QByteArray damaged = closed({1, 3, 2, 0, 7});
        // The value's low-order byte turns from 7 into 8 after the CRC was computed.
        damaged[4] = char(8);
        QTest::newRow("read damaged") << read << damaged << "bad-crc" << 0;
        QTest::newRow("read: another station")
            << read << closed({2, 3, 2, 0, 7}) << "other-station" << 0;
        QTest::newRow("read: another function")
            << read << closed({1, 4, 2, 0, 7}) << "other-function" << 0;
        // A refusal returns the function with its high bit set, 3 becoming 0x83, followed by the
        // exception code. It is five bytes long whatever was asked, so it must not be held to the
        // length of a normal reply.
        QTest::newRow("read refused") << read << closed({1, 0x83, 2}) << "exception" << 2;
        QTest::newRow("refusal cut short")
            << read << closed({1, 0x83, 2}).left(4) << "incomplete" << 0;
        QTest::newRow("write echoed") << write << echo << "accepted" << 0;
        QTest::newRow("write: echo cut at six bytes") << write << echo.left(6) << "incomplete" << 0;
        QTest::newRow("write refused") << write << closed({1, 0x86, 3}) << "exception" << 3;
        QTest::newRow("write: echo of a read")
            << write << closed({1, 3, 0x0A, 0x02, 0x16, 0xB5}) << "other-function" << 0;
        const QByteArray coilOn = frame(coilWriteRequest(100, 3, true));
        const QByteArray coils = frame(coilReadRequest(100, 0, 5));
        QTest::newRow("coil write echoed") << coilOn << coilOn << "accepted" << 0;
        // Five bytes is the length of a refusal, but the function byte here is a plain 5 without
        // the high bit, so this is an echo still missing three bytes.
        QTest::newRow("coil write: echo cut at five bytes")
            << coilOn << coilOn.left(5) << "incomplete" << 0;
        QTest::newRow("coil write refused") << coilOn << closed({100, 0x85, 3}) << "exception" << 3;
        QTest::newRow("coil write: another station")
            << coilOn << closed({101, 5, 0, 3, 0xFF, 0}) << "other-station" << 0;
        QTest::newRow("coils read") << coils << closed({100, 1, 1, 0x11}) << "accepted" << 0;
        QTest::newRow("coils read: a byte short")
            << coils << closed({100, 1, 1, 0x11}).left(5) << "incomplete" << 0;
        QTest::newRow("coils read: answered as registers")
            << coils << closed({100, 3, 2, 0, 0x11}) << "other-function" << 0;
        QTest::newRow("coils read refused") << coils << closed({100, 0x81, 2}) << "exception" << 2;
        QTest::newRow("250 asked, station 17 answers")
            << frame(registerReadRequest(kAnyStation, 3, 0, 1)) << closed({17, 3, 2, 0, 7})
            << "accepted" << 0;
        // Station 0 is the Modbus broadcast address and not one a station answers from, so even a
        // request to 250 does not accept it.
        QTest::newRow("250 asked, station 0 answers")
            << frame(registerReadRequest(kAnyStation, 3, 0, 1)) << closed({0, 3, 2, 0, 7})
            << "other-station" << 0;
    }
    void verdicts() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, verdict);
        QFETCH(int, code);
        Frame f{};
        // Fills the eight-byte frame without checking for room, so the request column must hold
        // whole frames and nothing longer.
        std::copy(request.begin(), request.end(), f.begin());
        const Bytes bytes(reply.begin(), reply.end());

        const ReplyCheck check = checkReply(f, bytes);

        QCOMPARE(QString::fromLatin1(verdictName(check.verdict)), verdict);
        // The code is compared in the other rows too: without an exception it must be 0.
        QCOMPARE(int(check.exceptionCode), code);
    }

    // The window's register read takes any function in the register layout:
    // a read sent with function 6 typed is answered that way, not by an echo.
    void registerLayoutWhateverTheFunction() {
        // Builds a read whose function byte is that of a write.
        const Frame request = registerReadRequest(1, kWriteSingleRegister, 0, 1);
        Bytes reply{1, 6, 2, 0, 7};
        appendCrc(reply);
        QVERIFY(checkRegisterReply(request, reply).accepted());
        // For function 6 the general check waits for an eight-byte echo, and this reply has seven
        // bytes, so it counts as unfinished rather than wrong.
        QCOMPARE(checkReply(request, reply).verdict, ReplyVerdict::Incomplete);
    }
};

QTEST_GUILESS_MAIN(ReplyVerdictTest)
#include "reply_verdict_test.moc"
