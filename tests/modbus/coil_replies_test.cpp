/*
 * Checks how coilStates() turns the reply to a coil read into a list of on and off states. A row
 * holds the request as sent, the reply bytes and the expected states as text. The request matters
 * as much as the reply, since it settles which station must answer and how many coils the data
 * bytes stand for. Replies that do not answer the request must yield no list at all.
 */
#include <QtTest>

#include <cstdint>
#include <vector>

#include "modbus/coil_replies.h"
#include "modbus/crc16.h"
#include "modbus/request_frames.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes its bytes by value, so the caller's list stays without the CRC.
Bytes closed(Bytes bytes) {
    appendCrc(bytes);
    return bytes;
}

QByteArray raw(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QByteArray frame(const Frame& f) {
    return raw(Bytes(f.begin(), f.end()));
}

}  // namespace

class CoilRepliesTest : public QObject {
    Q_OBJECT

private slots:
    // The coils a reply reports, as '1' for on and '0' for off, the first
    // coil asked for first; "none" where the reply is not this read's answer.
    void states_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("states");
        const QByteArray five = frame(coilReadRequest(100, 0, 5));
        // The example of the Modbus application protocol: 37 coils of
        // station 17 from 19, five bytes of them, the first in each byte's
        // low-order bit.
        QTest::newRow("37 coils of station 17")
            << frame(coilReadRequest(17, 19, 37)) << QByteArray::fromHex("110105CD6BB20E1B45E6")
            << "1011001111010110010011010111000011011";
        QTest::newRow("the first of five on") << five << raw(closed({100, 1, 1, 0x01})) << "10000";
        // 0x08 has only bit 3 set, and bit 0 is the first coil, so the fourth coil is on.
        QTest::newRow("the fourth on") << five << raw(closed({100, 1, 1, 0x08})) << "00010";
        QTest::newRow("none on") << five << raw(closed({100, 1, 1, 0x00})) << "00000";
        // 0xE1 is 1110 0001 in binary: bits 5 to 7 lie past the five coils asked for and must not
        // lengthen or alter the result.
        QTest::newRow("padding set past the last coil")
            << five << raw(closed({100, 1, 1, 0xE1})) << "10000";
        // Eight coils fill the first byte; the ninth is bit 0 of the second.
        QTest::newRow("nine coils, two bytes")
            << frame(coilReadRequest(100, 0, 9)) << raw(closed({100, 1, 2, 0x00, 0x01}))
            << "000000001";
        // Five coils fit in one data byte, so a byte count of 2 cannot belong to this read,
        // although the CRC is right.
        QTest::newRow("a count of another read")
            << five << raw(closed({100, 1, 2, 0x01, 0x00})) << "none";
        QTest::newRow("refused") << five << raw(closed({100, 0x81, 2})) << "none";
        Bytes damaged = closed({100, 1, 1, 0x01});
        // Changed after the CRC was appended, so the two no longer agree.
        damaged[3] = 0x03;
        QTest::newRow("damaged") << five << raw(damaged) << "none";
        QTest::newRow("cut short") << five << raw(closed({100, 1, 1, 0x01})).left(5) << "none";
        QTest::newRow("another station") << five << raw(closed({99, 1, 1, 0x01})) << "none";
        // The reply is a proper answer to its request, but registers are not coils.
        QTest::newRow("a read of registers")
            << frame(registerReadRequest(100, 3, 0, 1)) << raw(closed({100, 3, 2, 0, 1})) << "none";
    }
    void states() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, states);
        Frame f{};
        std::copy(request.begin(), request.end(), f.begin());
        const Bytes bytes(reply.begin(), reply.end());

        const std::optional<std::vector<bool>> found = coilStates(f, bytes);

        // Starting from "none" keeps a missing result apart from an empty list, which would show
        // as empty text.
        QString shown = "none";
        if (found) {
            shown.clear();
            for (const bool on : *found) {
                shown += on ? '1' : '0';
            }
        }
        QCOMPARE(shown, states);
    }
};

QTEST_GUILESS_MAIN(CoilRepliesTest)
#include "coil_replies_test.moc"
