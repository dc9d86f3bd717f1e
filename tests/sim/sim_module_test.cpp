/*
 * Checks the module library directly, with no process or serial line: a test builds a sim::Module,
 * hands answer() the request bytes, the line's speed and a time in milliseconds, and compares the
 * reply byte by byte. Time is an argument and the reading follows from the parameters, the seed
 * and that time, so results repeat exactly. Requests come from the builders in simtest or, where
 * the tool's own bytes matter, from hex text with a fixed CRC. An empty reply means that the
 * module kept silent.
 */
#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "modbus/crc16.h"
#include "sim/module.h"
#include "sim_module_support.h"

// Lets the data tables carry request bytes in their columns. It has to stand at global scope,
// outside the namespaces.
Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace {

using namespace simtest;

// Value k of a read reply, counted from 0 after address, function and byte count. For k = 2 it
// joins bytes 7 and 8, high byte first: 0x27 and 0x10 give 10000. The reply must be long enough,
// as nothing is checked here.
int registerOf(const Bytes& reply, int k) {
    return reply[3 + 2 * k] << 8 | reply[4 + 2 * k];
}

}  // namespace

class SimModuleTest : public QObject {
    Q_OBJECT

private slots:
    void readsTheTenRegisters_data() {
        QTest::addColumn<int>("station");
        QTest::newRow("own address") << 1;
        QTest::newRow("whoever is on the bus") << 250;
    }
    void readsTheTenRegisters() {
        QFETCH(int, station);
        auto module = moduleWith();
        const auto reply = module.answer(readRequest(station, 0, 10), kBaud, kNow);
        QVERIFY(reply);
        const Bytes& bytes = reply->bytes;
        // Three bytes of header, ten registers of two bytes and two of CRC make 25.
        QCOMPARE(bytes.size(), std::size_t(25));
        QCOMPARE(int(bytes[0]), 1);  // its own address, also when asked as 250
        QCOMPARE(int(bytes[1]), 3);
        QCOMPARE(int(bytes[2]), 20);
        QVERIFY(endsWithCrc(bytes));
        // The 7 has to match moduleWith's default seed and the time has to be that of the request,
        // or the two readings would differ.
        const sim::Reading reading = sim::readingAt(module.parameters(), 7, kNow);
        QCOMPARE(registerOf(bytes, 0), int(reading.concentration));
        QCOMPARE(registerOf(bytes, 1), int(reading.voltage));
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(registerOf(bytes, 2 + i), kCoPreset[std::size_t(i)]);
        }
        QCOMPARE(reply->delayMs, 0);
    }

    // Without gas the module reads as it always has: these replies were
    // recorded from it before it had a sensor.
    void repliesWithoutGasAsRecorded_data() {
        QTest::addColumn<int>("flicker");
        QTest::addColumn<qulonglong>("nowMs");
        QTest::addColumn<QByteArray>("reply");
        // In the first reply 0812 is a concentration of 2066 and 1bb3 a voltage of 7091, and the
        // eight presets follow. With a flicker of 300 the three concentrations are lower by 253,
        // 274 and 283, while the presets stay the same.
        QTest::newRow("at the start")
            << 0 << 0ULL << QByteArray("01031408121bb3271016b52ee00000271003e8000200004ed5");
        QTest::newRow("after 12 s")
            << 0 << 12345ULL << QByteArray("01031408a71c0f271016b52ee00000271003e800020000e552");
        QTest::newRow("after 10 min")
            << 0 << 600000ULL << QByteArray("01031408c91c24271016b52ee00000271003e8000200007f4b");
        QTest::newRow("flicker, at the start")
            << 300 << 0ULL << QByteArray("01031407151b17271016b52ee00000271003e80002000095bc");
        QTest::newRow("flicker, after 12 s")
            << 300 << 12345ULL << QByteArray("01031407951b66271016b52ee00000271003e800020000c829");
        QTest::newRow("flicker, after 10 min")
            << 300 << 600000ULL << QByteArray("01031407ae1b75271016b52ee00000271003e800020000dc3d");
    }
    void repliesWithoutGasAsRecorded() {
        QFETCH(int, flicker);
        QFETCH(qulonglong, nowMs);
        QFETCH(QByteArray, reply);
        // Address and speed keep their defaults, which have to be 1 and 9600 for these requests to
        // be answered.
        sim::Settings settings;
        settings.seed = 7;
        settings.flicker = flicker;
        sim::Module module(settings);
        const auto answer = module.answer(readRequest(1, 0, 10), kBaud, nowMs);
        QVERIFY(answer);
        // The whole frame is compared, so a change to the reading, a preset, the byte order or the
        // CRC shows up here.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(answer->bytes.data()),
                            qsizetype(answer->bytes.size()))
                     .toHex(),
                 reply);
    }

    // The tool's start address is one byte and it reads up to ten registers:
    // every such read is answered, the registers past 9 reading as 0.
    void readsFromAnyStartTheToolCanSend_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::newRow("parameters only") << 2 << 8;
        QTest::newRow("start 5 runs into reserved") << 5 << 10;
        QTest::newRow("reserved only") << 10 << 10;
        // Covers registers 255 to 264: only the start is limited to 255, not the end of the read.
        QTest::newRow("last start the tool can send") << 255 << 10;
        QTest::newRow("one register") << 9 << 1;
        // 125 registers take 250 data bytes, which still fit the one-byte count.
        QTest::newRow("largest count") << 0 << 125;
    }
    void readsFromAnyStartTheToolCanSend() {
        QFETCH(int, start);
        QFETCH(int, count);
        auto module = moduleWith();
        const auto reply = module.answer(readRequest(1, start, count), kBaud, kNow);
        QVERIFY(reply);
        QCOMPARE(reply->bytes.size(), std::size_t(2 * count + 5));
        QCOMPARE(int(reply->bytes[2]), 2 * count);
        QVERIFY(endsWithCrc(reply->bytes));
        for (int k = 0; k < count; ++k) {
            // Asking for the register at the same kNow matters for 0 and 1, whose values move with
            // time.
            QCOMPARE(registerOf(reply->bytes, k), int(module.holdingRegister(start + k, kNow)));
            if (start + k >= 10) {
                QCOMPARE(registerOf(reply->bytes, k), 0);
            }
        }
    }

    void addressReadOfTheToolNamesTheModule() {
        sim::Settings settings;
        settings.address = 12;
        sim::Module module(settings);
        // The tool's address read: FA 03 00 00 00 01 91 81.
        const auto reply = module.answer(hex("FA0300000001"
                                             "9181"),
                                         kBaud, kNow);
        // Station 250 reaches a module whose address is unknown, and the first byte of its reply
        // gives that address away.
        QVERIFY(reply);
        QCOMPARE(reply->bytes.size(), std::size_t(7));
        QCOMPARE(int(reply->bytes[0]), 12);
    }

    void parameterWriteEchoesAndIsReadBack_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("value");
        // The rows write 17, 1017 and so on up to 7017 to 0x0A01 to 0x0A08. No value equals the
        // preset it replaces, so a write that is echoed but not stored would be noticed.
        for (int i = 0; i < 8; ++i) {
            QTest::addRow("0x0A0%d", i + 1) << i << 1000 * i + 17;
        }
        // 65535 fills both bytes, so a value cut to 15 bits or treated as signed would fail.
        QTest::newRow("largest value") << 0 << 65535;
        QTest::newRow("zero") << 6 << 0;
    }
    void parameterWriteEchoesAndIsReadBack() {
        QFETCH(int, index);
        QFETCH(int, value);
        auto module = moduleWith();
        const Bytes write = writeRequest(250, 0x0A01 + index, value);
        const auto echo = module.answer(write, kBaud, kNow);
        QVERIFY(echo);
        Bytes expected(write.begin(), write.begin() + 6);
        // The changed station byte changes the CRC as well, hence the fresh one.
        expected[0] = 1;  // the echo names the module, not station 250
        appendCrc(expected);
        QCOMPARE(shown(echo), shown(sim::Reply{expected, 0}));

        const auto read = module.answer(readRequest(1, 0, 10), kBaud, kNow);
        QVERIFY(read);
        QCOMPARE(registerOf(read->bytes, 2 + index), value);
        // A write must reach its own register and leave the other seven at their presets.
        for (int other = 0; other < 8; ++other) {
            if (other != index) {
                QCOMPARE(registerOf(read->bytes, 2 + other), kCoPreset[std::size_t(other)]);
            }
        }
    }

    void parameterWriteOfTheToolGetsItsEcho() {
        auto module = moduleWith();
        // cmdSet(0) with 10000: FA 06 0A 01 27 10 D4 65.
        const auto echo = module.answer(hex("FA060A012710D465"), kBaud, kNow);
        // Only the station byte and the CRC differ from the request. The reply is written out so
        // that it does not depend on appendCrc.
        QCOMPARE(shown(echo), QByteArray("01 06 0a 01 27 10 c1 ee"));
    }

    void addressChangeThenAnswersAtTheNewAddress() {
        auto module = moduleWith();
        // The tool's change from 1 to 5: 01 06 0B 00 00 05 4B ED.
        const auto reply = module.answer(hex("01060B0000054BED"), kBaud, kNow);
        // Six bytes rather than an eight-byte echo: after 0B comes the new address alone. The
        // reply still carries the old address 1, where the master is waiting for it.
        QCOMPARE(shown(reply), QByteArray("01 06 0b 05 26 ea"));
        QCOMPARE(int(reply->bytes[3]), 5);  // where the tool reads the new address
        QCOMPARE(int(module.address()), 5);

        // The old address falls silent at once, and station 250 is now answered as 5.
        QVERIFY(!module.answer(readRequest(1, 0, 10), kBaud, kNow));
        const auto atNew = module.answer(readRequest(5, 0, 10), kBaud, kNow);
        QVERIFY(atNew);
        QCOMPARE(int(atNew->bytes[0]), 5);
        const auto alias = module.answer(readRequest(250, 0, 1), kBaud, kNow);
        QVERIFY(alias);
        QCOMPARE(int(alias->bytes[0]), 5);
    }

    void exceptions_data() {
        QTest::addColumn<Bytes>("request");
        QTest::addColumn<int>("code");
        // The codes are those of Modbus: 1 for an illegal function, 2 for an illegal address, 3
        // for an illegal value.
        QTest::newRow("function 4") << request({1, 4, 0, 0, 0, 10}) << 1;
        QTest::newRow("function 16 in 8 bytes") << request({1, 16, 0x0A, 1, 0, 1}) << 1;
        QTest::newRow("function 0") << request({1, 0, 0, 0, 0, 0}) << 1;
        QTest::newRow("read of 0 registers") << readRequest(1, 0, 0) << 3;
        // One more than the 125 registers that a single read may ask for.
        QTest::newRow("read of 126 registers") << readRequest(1, 0, 126) << 3;
        QTest::newRow("read from 256") << readRequest(1, 256, 10) << 2;
        QTest::newRow("read from 0x0A01") << readRequest(1, 0x0A01, 1) << 2;
        // The two neighbours of the writable range 0x0A01 to 0x0A08 pin down both of its ends.
        QTest::newRow("write 0x0A00") << writeRequest(1, 0x0A00, 5) << 2;
        QTest::newRow("write 0x0A09") << writeRequest(1, 0x0A09, 5) << 2;
        // Registers can be read at 0 to 9, but parameters are written only at their 0x0A
        // addresses.
        QTest::newRow("write register 0") << writeRequest(1, 0, 5) << 2;
        QTest::newRow("write 0x0B01") << writeRequest(1, 0x0B01, 5) << 2;
        QTest::newRow("new address 0") << writeRequest(1, 0x0B00, 0) << 3;
        QTest::newRow("new address 251") << writeRequest(1, 0x0B00, 251) << 3;
        // The low byte alone would be the valid address 5; the whole value is judged, so it is
        // refused.
        QTest::newRow("new address 0x0105") << writeRequest(1, 0x0B00, 0x0105) << 3;
        QTest::newRow("asked as 250") << writeRequest(250, 0x0B00, 0) << 3;
    }
    void exceptions() {
        QFETCH(Bytes, request);
        QFETCH(int, code);
        auto module = moduleWith();
        const auto reply = module.answer(request, kBaud, kNow);
        // Station 1 is expected even when 250 was asked, and the function comes from the request
        // itself.
        const Bytes expected = sim::exceptionReply(1, request[1], ExceptionCode(code));
        QCOMPARE(shown(reply), shown(sim::Reply{expected, 0}));
        // A refused request changes nothing.
        QCOMPARE(int(module.address()), 1);
        QVERIFY(std::ranges::equal(module.parameters().values, kCoPreset));
    }

    void exceptionReplyLayout() {
        // The function comes back with its high bit set, 0x03 as 0x83, followed by the code and
        // the CRC.
        QCOMPARE(shown(sim::Reply{sim::exceptionReply(1, 3, ExceptionCode::IllegalDataAddress), 0}),
                 QByteArray("01 83 02 c0 f1"));
    }

    void keepsSilent_data() {
        QTest::addColumn<Bytes>("request");
        QTest::addColumn<int>("lineBaud");
        const Bytes good = readRequest(1, 0, 10);
        // One flipped bit in each of the eight bytes, the CRC's own included, has to make the
        // request unreadable.
        for (std::size_t i = 0; i < good.size(); ++i) {
            Bytes bad = good;
            bad[i] ^= 0x01;
            QTest::addRow("bit flipped in byte %d", int(i)) << bad << kBaud;
        }
        QTest::newRow("another station") << readRequest(2, 0, 10) << kBaud;
        // Not even an exception is sent to station 0, nor to 251, just past the last valid
        // address.
        QTest::newRow("station 0") << readRequest(0, 0, 10) << kBaud;
        QTest::newRow("station 251") << readRequest(251, 0, 10) << kBaud;
        QTest::newRow("line at 19200") << good << 19200;
        QTest::newRow("line at 4800") << good << 4800;
        // An unknown speed, given as 0, is treated as a wrong one.
        QTest::newRow("line speed unknown") << good << 0;
        QTest::newRow("seven bytes") << Bytes(good.begin(), good.begin() + 7) << kBaud;
        // The right CRC ends in ED. The address check in the test shows that the change was not
        // carried out either.
        QTest::newRow("bad crc on an address change") << hex("01060B0000054BEE") << kBaud;
    }
    void keepsSilent() {
        QFETCH(Bytes, request);
        QFETCH(int, lineBaud);
        auto module = moduleWith();
        QCOMPARE(shown(module.answer(request, lineBaud, kNow)), QByteArray("(silence)"));
        QCOMPARE(int(module.address()), 1);
    }

    // Told not to answer station 250, it still answers its own address.
    void station250CanBeIgnored() {
        sim::Settings settings;
        settings.address = 9;
        settings.answersStation250 = false;
        sim::Module module(settings);
        QCOMPARE(shown(module.answer(readRequest(250, 0, 1), kBaud, kNow)),
                 QByteArray("(silence)"));
        QCOMPARE(shown(module.answer(writeRequest(250, 0x0A01, 5), kBaud, kNow)),
                 QByteArray("(silence)"));
        // Silence is not enough: the write to station 250 must not have been stored.
        QCOMPARE(int(module.parameters().values[0]), kCoPreset[0]);
        const auto own = module.answer(readRequest(9, 0, 1), kBaud, kNow);
        QVERIFY(own);
        QCOMPARE(int(own->bytes[0]), 9);
    }

    void answersAtItsOwnSpeed_data() {
        QTest::addColumn<int>("baud");
        for (int baud : sim::kBaudRates) {
            QTest::addRow("%d", baud) << baud;
        }
    }
    void answersAtItsOwnSpeed() {
        QFETCH(int, baud);
        sim::Settings settings;
        settings.baud = baud;
        sim::Module module(settings);
        QVERIFY(module.answer(readRequest(1, 0, 10), baud, kNow));
        // The other speed is 9600, or 19200 when the module itself runs at 9600, so the two differ
        // in every row.
        QVERIFY(!module.answer(readRequest(1, 0, 10), baud == 9600 ? 19200 : 9600, kNow));
    }
};

QTEST_GUILESS_MAIN(SimModuleTest)
#include "sim_module_test.moc"
