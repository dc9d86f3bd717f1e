#include <QtTest>

#include <vector>

#include "bench/valve_board.h"
#include "client/module_line.h"
#include "fake_line.h"
#include "fake_relay_board.h"
#include "modbus/request_frames.h"
#include "words/failure_words.h"

// The bench's valves over the fake line: one channel open at a time, every
// other closed and seen closed first, every state confirmed by a read of the
// coils, each switch logged once confirmed and a failure named as the
// module client names its own.

namespace {

std::vector<std::uint8_t> bytesOf(const Frame& frame) {
    return {frame.begin(), frame.end()};
}

// Three channels, the last on coil 5: a confirming read asks for coils 0 to 5.
struct GasLine {
    FakeLine line;
    FakeRelayBoard board;
    ModuleLine moduleLine{line, line};
    ValveBoard valves{moduleLine, line, {"COM3", 100, {{"zero", 0}, {"span", 1}, {"p20", 5}}, {}}};
    std::vector<ValveSwitch> log;

    GasLine() {
        board.attach(line);
        valves.onSwitch = [this](const ValveSwitch& change) { log.push_back(change); };
    }

    std::vector<std::vector<std::uint8_t>> requests() const {
        std::vector<std::vector<std::uint8_t>> sent;
        for (const FakeLine::Written& written : line.written) {
            sent.push_back(written.bytes);
        }
        return sent;
    }
};

const std::vector<std::uint8_t> kReadSix = bytesOf(coilReadRequest(100, 0, 6));

std::vector<std::uint8_t> coil(std::uint16_t number, bool on) {
    return bytesOf(coilWriteRequest(100, number, on));
}

QString message(const Result<void>& result) {
    return result.ok() ? QString("done") : QString::fromStdString(inEnglish(result.failure()));
}

}  // namespace

class ValveBoardTest : public QObject {
    Q_OBJECT

private slots:
    void opensOneChannelWithEveryOtherClosedFirst() {
        GasLine bench;
        bench.board.coils[0] = true;  // zero flowing, as a run left it
        const Result<void> opened = bench.valves.open("span");
        QVERIFY2(opened.ok(), qPrintable(message(opened)));
        QCOMPARE(bench.requests(),
                 (std::vector<std::vector<std::uint8_t>>{coil(0, false), coil(5, false), kReadSix,
                                                         coil(1, true), kReadSix}));
        for (std::uint16_t c = 0; c < 16; ++c) {
            QCOMPARE(bench.board.coils[c], c == 1);
        }
        // Logged once the read shows it, not when the write went out.
        QCOMPARE(bench.log.size(), std::size_t{1});
        QCOMPARE(bench.log[0].channel, std::optional<std::string>("span"));
        QVERIFY(bench.log[0].atUs > bench.line.written.back().atUs);

        // The next step: span closed before p20 opens.
        bench.line.written.clear();
        QVERIFY(bench.valves.open("p20").ok());
        QCOMPARE(bench.requests(),
                 (std::vector<std::vector<std::uint8_t>>{coil(0, false), coil(1, false), kReadSix,
                                                         coil(5, true), kReadSix}));
        QCOMPARE(bench.log.size(), std::size_t{2});
        QCOMPARE(bench.log[1].channel, std::optional<std::string>("p20"));
        QVERIFY(bench.log[1].atUs > bench.log[0].atUs);
    }

    void closesEveryChannel() {
        GasLine bench;
        bench.board.coils[5] = true;
        const Result<void> closed = bench.valves.closeAll();
        QVERIFY2(closed.ok(), qPrintable(message(closed)));
        QCOMPARE(bench.requests(), (std::vector<std::vector<std::uint8_t>>{
                                       coil(0, false), coil(1, false), coil(5, false), kReadSix}));
        QVERIFY(!bench.board.coils[5]);
        QCOMPARE(bench.log.size(), std::size_t{1});
        QCOMPARE(bench.log[0].channel, std::nullopt);
        QVERIFY(bench.log[0].atUs > bench.line.written.back().atUs);
    }

    // What goes wrong is told as the client tells it, and nothing is logged.
    void failures_data() {
        QTest::addColumn<bool>("closing");  // closeAll(), else open("span")
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a silent board") << false << 0 << "closing zero: no reply after 3 attempts";
        QTest::newRow("a silent board, closing")
            << true << 0 << "closing zero: no reply after 3 attempts";
        QTest::newRow("a coil the board will not open")
            << false << 1 << "opening span: refused (exception 4: device failure)";
        QTest::newRow("echoes, keeps zero open")
            << false << 2 << "the valves read back: zero is open";
        QTest::newRow("a coil stuck open") << false << 3 << "the valves read back: p20 is open";
        QTest::newRow("a coil stuck open, closing")
            << true << 3 << "the valves read back: p20 is open";
        QTest::newRow("echoes, opens nothing")
            << false << 4 << "the valves read back: span is closed";
        // The interlock: a coil that is no channel's keeps every valve shut.
        QTest::newRow("another coil open")
            << false << 5 << "opening span: refused (exception 3: illegal data value)";
        QTest::newRow("no such channel") << false << 6 << "the valves have no channel p99";
    }
    void failures() {
        QFETCH(bool, closing);
        QFETCH(int, fault);
        QFETCH(QString, reason);
        GasLine bench;
        std::string channel = "span";
        switch (fault) {
            case 0:
                bench.board.silent = true;
                break;
            case 1:
                bench.board.refusesCoil = 1;
                break;
            case 2:
                bench.board.coils[0] = true;
                bench.board.keepsCoils = true;
                break;
            case 3:
                bench.board.stuckOpenCoil = 5;
                break;
            case 4:
                bench.board.keepsCoils = true;
                break;
            case 5:
                bench.board.coils[9] = true;
                break;
            default:
                channel = "p99";
                break;
        }
        const Result<void> done = closing ? bench.valves.closeAll() : bench.valves.open(channel);
        QCOMPARE(message(done), reason);
        QVERIFY(bench.log.empty());
        if (fault == 6) {
            QVERIFY(bench.line.written.empty());
        }
    }
};

QTEST_GUILESS_MAIN(ValveBoardTest)
#include "valve_board_test.moc"
