#include <QtTest>

#include <vector>

#include "client/answer_check.h"
#include "modbus/crc16.h"
#include "modbus/request_frames.h"

// The module client's judgement of a reply to an address change, which it
// shares with the window: the module may answer from the station it had or
// from the one it has taken, must name the address asked for, and a reply
// counts only whole and with its CRC right. And of the replies of a relay
// board's coils.

namespace {

std::vector<std::uint8_t> withCrc(std::vector<std::uint8_t> bytes) {
    appendCrc(bytes);
    return bytes;
}

}  // namespace

class AnswerCheckTest : public QObject {
    Q_OBJECT
private slots:
    void addressChange_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("length");
        const auto bytes = [](std::vector<std::uint8_t> b) {
            return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
        };
        // The request moves station 3 to 9.
        QTest::newRow("from the station it had")
            << bytes(withCrc({3, 6, 0x0B, 9})) << int(Outcome::Answered) << 6;
        QTest::newRow("from the station it took")
            << bytes(withCrc({9, 6, 0x0B, 9})) << int(Outcome::Answered) << 6;
        QTest::newRow("more bytes after it")
            << bytes(withCrc({9, 6, 0x0B, 9})) + QByteArray(1, 0) << int(Outcome::Answered) << 6;
        QTest::newRow("cut short")
            << bytes(withCrc({3, 6, 0x0B, 9})).left(5) << int(Outcome::Incomplete) << 0;
        QTest::newRow("damaged") << bytes({3, 6, 0x0B, 9, 0, 0}) << int(Outcome::BadCrc) << 0;
        QTest::newRow("refused") << bytes(withCrc({3, 0x86, 2})) << int(Outcome::Exception) << 0;
        QTest::newRow("a refusal damaged")
            << bytes({3, 0x86, 2, 0, 0}) << int(Outcome::BadCrc) << 0;
        QTest::newRow("from another station")
            << bytes(withCrc({4, 6, 0x0B, 9})) << int(Outcome::OtherStation) << 0;
        QTest::newRow("answering another function")
            << bytes(withCrc({3, 3, 0x0B, 9})) << int(Outcome::OtherFunction) << 0;
        QTest::newRow("another address taken")
            << bytes(withCrc({3, 6, 0x0B, 8})) << int(Outcome::Mismatch) << 0;
        QTest::newRow("an address no module may have")
            << bytes(withCrc({3, 6, 0x0B, 0})) << int(Outcome::OtherStation) << 0;
    }
    void addressChange() {
        QFETCH(QByteArray, reply);
        QFETCH(int, outcome);
        QFETCH(int, length);
        const std::vector<std::uint8_t> received(reply.begin(), reply.end());
        const Judgement judged = judgeAnswer(addressChangeRequest(3, 9), received);
        QCOMPARE(int(judged.outcome), outcome);
        QCOMPARE(int(judged.length), length);
    }

    // A relay board's coils: a read answered with the bytes of its count of
    // coils, a write by its echo, the coil and the state asked for.
    void coils_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("length");
        const auto bytes = [](std::vector<std::uint8_t> b) {
            return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
        };
        const auto frame = [&bytes](const Frame& f) {
            return bytes(std::vector<std::uint8_t>(f.begin(), f.end()));
        };
        const QByteArray nine = frame(coilReadRequest(100, 0, 9));
        const QByteArray open = frame(coilWriteRequest(100, 3, true));
        QTest::newRow("nine coils in two bytes")
            << nine << bytes(withCrc({100, 1, 2, 0x08, 0})) << int(Outcome::Answered) << 7;
        QTest::newRow("nine coils in one byte")
            << nine << bytes(withCrc({100, 1, 1, 0x08})) << int(Outcome::Mismatch) << 0;
        QTest::newRow("nine coils, more bytes after them")
            << nine << bytes(withCrc({100, 1, 2, 0x08, 0})) + QByteArray(2, 0)
            << int(Outcome::Answered) << 7;
        QTest::newRow("the echo of the write") << open << open << int(Outcome::Answered) << 8;
        QTest::newRow("the echo of another coil")
            << open << frame(coilWriteRequest(100, 4, true)) << int(Outcome::Mismatch) << 0;
        QTest::newRow("the echo of the coil closed")
            << open << frame(coilWriteRequest(100, 3, false)) << int(Outcome::Mismatch) << 0;
    }
    void coils() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(int, outcome);
        QFETCH(int, length);
        Frame asked{};
        std::copy(request.begin(), request.end(), asked.begin());
        const std::vector<std::uint8_t> received(reply.begin(), reply.end());
        const Judgement judged = judgeAnswer(asked, received);
        QCOMPARE(int(judged.outcome), outcome);
        QCOMPARE(int(judged.length), length);
    }
};

QTEST_GUILESS_MAIN(AnswerCheckTest)
#include "answer_check_test.moc"
