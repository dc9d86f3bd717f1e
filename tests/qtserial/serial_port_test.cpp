#include <QtTest>

#include <QSerialPort>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "pseudo_terminal.h"
#include "qtserial/serial_port.h"

namespace fs = std::filesystem;

namespace {

// The explicit length keeps zero bytes inside a frame; given only the pointer, QByteArray would
// stop at the first one. An empty vector gives an array that compares equal to QByteArray().
QByteArray bytesOf(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

std::vector<std::uint8_t> vectorOf(const QByteArray& bytes) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Lets posted events (queued event deliveries, readyRead) run to the end.
void settle() {
    // One turn is not enough, since handling an event may post another. Ten turns follow such
    // chains but do not wait for time to pass, so bytes still on their way through the
    // pseudo-terminal need a QTRY_ wait first.
    for (int turn = 0; turn < 10; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

// The device the component opens, raw, with the test's end of the line in
// Qt's terms.
class Pty : public PseudoTerminal {
public:
    // The base is complete before raw_ is set, so makeRaw() acts on a finished terminal, and it is
    // skipped when there is none. Without raw mode the line discipline could echo, translate line
    // ends and hold input back until a line is complete.
    Pty() : raw_(PseudoTerminal::valid() && makeRaw()) {}

    // Stricter than the base's valid(): the terminal must exist and also have gone into raw mode.
    bool valid() const { return raw_; }

    bool send(const QByteArray& bytes) const {
        // Passes the length along, so that a frame with zero bytes goes out whole.
        return PseudoTerminal::send(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }

    // What the component wrote, once `count` bytes came or `waitMs` ran out.
    QByteArray receive(int count, int waitMs = 5000) const {
        // Spins the event loop on each pass, because output that QSerialPort still buffers leaves
        // only from there; a blocking read would starve it. The poll lasts at most 10 ms, which
        // keeps the time limit in view. A read may take more than the count asked for, and the
        // surplus is returned too, so a comparison with the expected bytes catches output that is
        // too long.
        QByteArray bytes;
        QElapsedTimer clock;
        clock.start();
        while (bytes.size() < count && clock.elapsed() < waitMs) {
            QCoreApplication::processEvents();
            pollfd fd{masterFd(), POLLIN, 0};
            if (::poll(&fd, 1, 10) == 1) {
                char chunk[256];
                const auto n = ::read(masterFd(), chunk, sizeof chunk);
                if (n > 0) {
                    bytes.append(chunk, n);
                }
            }
        }
        return bytes;
    }

    // Writes `total` random bytes in chunks of random size, from any thread,
    // as fast as the line takes them; gives up at `stop` or after 20 s.
    void sendNoise(int total, unsigned seed, const std::atomic<bool>& stop) const {
        // The seed fixes the order of sizes and values drawn, so a burst can be drawn again from
        // its number.
        std::mt19937 random(seed);
        std::vector<char> chunk(4096);
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        while (sent < total && !stop && clock.elapsed() < 20000) {
            // random() % 4096 + 1 lies between 1 and 4096, so a chunk is never empty. The bytes
            // still owed cap it: with 100 left and 700 drawn, 100 go out.
            const auto size = std::min(total - sent, int(random() % chunk.size()) + 1);
            for (int i = 0; i < size; ++i) {
                chunk[std::size_t(i)] = char(random());
            }
            // The line may take fewer bytes than offered. Only those taken count as sent; the rest
            // of the chunk is dropped, which does no harm to noise.
            const auto n = ::write(masterFd(), chunk.data(), std::size_t(size));
            if (n > 0) {
                sent += int(n);
            } else {
                // Nothing was taken: waits up to 10 ms for room instead of spinning, then goes
                // back to look at `stop` and the clock.
                pollfd fd{masterFd(), POLLOUT, 0};
                ::poll(&fd, 1, 10);
            }
        }
    }

    // The bytes one at a time, a character time at 9600 apart, as a module
    // puts a reply on the line; `pauseAfter` bytes in, a pause of `pauseMs`.
    // The sleeps are the module's pace on the line, the input the test gives;
    // what the port does with it the tests wait for as a state.
    std::thread sendPaced(const QByteArray& bytes, int pauseAfter = -1, int pauseMs = 0) const {
        return std::thread([this, bytes, pauseAfter, pauseMs] {
            for (int k = 0; k < bytes.size(); ++k) {
                if (k == pauseAfter) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                }
                send(bytes.mid(k, 1));
                std::this_thread::sleep_for(std::chrono::microseconds(1042));
            }
        });
    }

private:
    bool raw_;
};

// Records every OnComm event; optionally reads the input at each one, as the
// reply handler does.
struct Events {
    // The handler keeps a pointer to this object and a reference to the port, so both must stay in
    // place as long as events can arrive. The kind is recorded before the input is read.
    Events(QtCommPort& port, bool readEach) {
        port.setOnComm([this, &port, readEach] {
            kinds.push_back(port.commEvent());
            if (readEach) {
                inputs.push_back(bytesOf(port.input()));
            }
        });
    }
    // The installed handler goes on filling the original, so a copy would miss every later event.
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    std::vector<int> kinds;
    // Stays empty unless readEach was set; then it has one entry for each entry in kinds.
    QList<QByteArray> inputs;
};

}  // namespace

class QtCommPortTest : public QObject {
    Q_OBJECT

    QTemporaryDir config_;
    // Known only after initTestCase(), since it lies below the temporary folder.
    fs::path ports_;

    // The target need not exist, which the failing cases use. A name that is already taken makes
    // create_symlink throw, so a test links each number once and relies on cleanup() for the next.
    void link(int number, const fs::path& target) {
        fs::create_symlink(target, ports_ / ("COM" + std::to_string(number)));
    }

    // A fresh pseudo-terminal linked as COM3, and the component open on it;
    // nothing when either cannot be had.
    struct OpenLine {
        // Declared first, so destroyed last: the port lets go of the device while the
        // pseudo-terminal still exists. The order also matters to the tests, which unpack the
        // struct as [pty, port].
        Pty pty;
        std::unique_ptr<QtCommPort> port;
    };
    std::unique_ptr<OpenLine> openLine() {
        auto line = std::make_unique<OpenLine>();
        // QVERIFY returns without a value and so cannot be used in this function; a null pointer
        // makes the caller's own QVERIFY(line) fail instead.
        if (!line->pty.valid()) {
            return nullptr;
        }
        link(3, line->pty.path());
        line->port = std::make_unique<QtCommPort>();
        line->port->setCommPort(3);
        if (!line->port->open()) {
            return nullptr;
        }
        return line;
    }

private slots:
    void initTestCase() {
        QVERIFY(config_.isValid());
        // Has to come before a port is opened, so that COM numbers are looked up in the temporary
        // folder and not in the configuration of whoever runs the tests.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        ports_ = fs::path(config_.path().toStdString()) / "gasbench" / "ports";
        fs::create_directories(ports_);
    }

    void cleanup() {
        for (const auto& entry : fs::directory_iterator(ports_)) {
            // Removes the link itself and not what it points to, so the linked devices are left
            // alone.
            fs::remove(entry.path());
        }
    }

    // A threshold of 0 means that receive events are off, so a new port raises none until its
    // owner sets one.
    void startsOnComOneAt9600Closed() {
        QtCommPort port;
        QCOMPARE(port.commPort(), std::int16_t(1));
        QCOMPARE(QString::fromStdString(port.settings()), QString("9600,N,8,1"));
        QVERIFY(!port.portOpen());
        QCOMPARE(port.rThreshold(), std::int16_t(0));
    }

    void opensComNThroughItsLink() {
        Pty pty;
        QVERIFY(pty.valid());
        link(7, pty.path());
        QtCommPort port;
        QVERIFY(port.setCommPort(7));
        QVERIFY(port.open());
        QVERIFY(port.portOpen());
        QVERIFY(!port.open());  // already open
        QVERIFY(port.portOpen());
        port.close();
        QVERIFY(!port.portOpen());
        port.close();  // closing a closed port does nothing
        QVERIFY(!port.portOpen());
        // Opening again works only if close() really gave the device back, since a device that is
        // held is refused.
        QVERIFY(port.open());
    }

    // The other end sees the rate and the one stop bit (a pseudo-terminal
    // carries 8 data bits without parity whatever is set).
    void lineSeenByTheOtherEnd_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("whileOpen");
        QTest::addColumn<int>("baud");
        QTest::newRow("default") << "9600,N,8,1" << false << 9600;
        QTest::newRow("19200 before opening") << "19200,N,8,1" << false << 19200;
        QTest::newRow("19200 on an open port") << "19200,N,8,1" << true << 19200;
        QTest::newRow("2400 on an open port") << "2400,N,8,1" << true << 2400;
        QTest::newRow("4800 on an open port") << "4800,N,8,1" << true << 4800;
        QTest::newRow("115200, a rate of the simulated module") << "115200,N,8,1" << true << 115200;
    }
    // The flag picks the moment at which the settings take effect. Set on a closed port, they are
    // used by the next open(); set on an open one, they reach the device at once. In the 2400 row
    // the other end first sees 9600 and then 2400, which shows that the change came from
    // setSettings().
    void lineSeenByTheOtherEnd() {
        QFETCH(QString, settings);
        QFETCH(bool, whileOpen);
        QFETCH(int, baud);
        Pty pty;
        QVERIFY(pty.valid());
        link(3, pty.path());
        QtCommPort port;
        QVERIFY(port.setCommPort(3));
        if (whileOpen) {
            QVERIFY(port.open());
            QCOMPARE(pty.baudSeen(), 9600);
        }
        QVERIFY(port.setSettings(settings.toStdString()));
        if (!whileOpen) {
            QVERIFY(port.open());
        }
        QVERIFY(port.portOpen());
        QCOMPARE(pty.baudSeen(), baud);
        const termios line = pty.line();
        QCOMPARE(int(line.c_cflag & CSTOPB), 0);
        QCOMPARE(int(line.c_cflag & CRTSCTS), 0);
        // Software flow control would take the bytes 0x11 and 0x13 out of a binary frame, so it
        // must be off in both directions.
        QCOMPARE(int(line.c_iflag & (IXON | IXOFF)), 0);
        QCOMPARE(QString::fromStdString(port.settings()), settings);
    }

    // What the component takes is the line's settings (tested in full with
    // the parser); a refused text leaves the one it had.
    void settingsTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("9600,N,8,1") << "9600,N,8,1" << true;
        QTest::newRow("19200,N,8,1") << "19200,N,8,1" << true;
        QTest::newRow("57600,N,8,1") << "57600,N,8,1" << true;
        QTest::newRow("2400,E,7,2") << "2400,E,7,2" << false;
        QTest::newRow("rate 1") << "1,N,8,1" << false;
        QTest::newRow("empty") << "" << false;
        // This row and the two below use a rate that is otherwise accepted: a missing part, a
        // leading zero or a trailing blank is enough to refuse the text.
        QTest::newRow("rate only") << "9600" << false;
        QTest::newRow("leading zero") << "09600,N,8,1" << false;
        QTest::newRow("blank after") << "9600,N,8,1 " << false;
    }
    // Starts from 4800, which no row uses, so a setter that ignored an accepted text, or kept a
    // refused one, would show in settings().
    void settingsTexts() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QtCommPort port;
        QVERIFY(port.setSettings("4800,N,8,1"));
        QCOMPARE(port.setSettings(text.toStdString()), accepted);
        QCOMPARE(QString::fromStdString(port.settings()), accepted ? text : QString("4800,N,8,1"));
    }

    // Parity, other data or stop bits, a rate not of the line: refused open
    // or closed, and the device goes on with the whole line it had.
    void aLineOtherThanTheLinesIsRefused_data() {
        QTest::addColumn<QString>("settings");
        QTest::newRow("7 data bits, even parity") << "2400,E,7,1";
        QTest::newRow("1.5 stop bits") << "2400,N,5,1.5";
        QTest::newRow("2 stop bits") << "9600,N,8,2";
        QTest::newRow("a rate not of the line") << "1200,N,8,1";
    }
    // Starts from 19200 and not from the default, so that falling back to 9600 after a refusal
    // would be noticed.
    void aLineOtherThanTheLinesIsRefused() {
        QFETCH(QString, settings);
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        QVERIFY(port->setSettings("19200,N,8,1"));

        QVERIFY(!port->setSettings(settings.toStdString()));
        QCOMPARE(QString::fromStdString(port->settings()), QString("19200,N,8,1"));
        QCOMPARE(pty.baudSeen(), 19200);
        QCOMPARE(int(pty.line().c_cflag & CSTOPB), 0);
        QVERIFY(port->portOpen());

        port->close();
        // Refused while closed as well, and not kept for later: the next open() still brings the
        // line up at 19200.
        QVERIFY(!port->setSettings(settings.toStdString()));
        QVERIFY(port->open());
        QCOMPARE(pty.baudSeen(), 19200);
    }

    void portNumbers_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("1") << 1 << true;
        QTest::newRow("25") << 25 << true;
        QTest::newRow("255") << 255 << true;
        QTest::newRow("0") << 0 << false;
        QTest::newRow("-1") << -1 << false;
        QTest::newRow("256") << 256 << false;
        QTest::newRow("32767") << 32767 << false;
    }
    // Accepted numbers run from 1 to 255. The rows fit into int16_t, so the cast changes none of
    // them: 256 arrives as 256 and is refused as such. A refused number leaves the 7 set before,
    // which no row uses.
    void portNumbers() {
        QFETCH(int, number);
        QFETCH(bool, accepted);
        QtCommPort port;
        QVERIFY(port.setCommPort(7));
        QCOMPARE(port.setCommPort(std::int16_t(number)), accepted);
        QCOMPARE(int(port.commPort()), accepted ? number : 7);
    }

    // The number can change only while the port is closed, so commPort() keeps naming the device
    // that is open.
    void portNumberRefusedWhileOpen() {
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        QVERIFY(!port->setCommPort(4));
        QCOMPARE(int(port->commPort()), 3);
        port->close();
        QVERIFY(port->setCommPort(4));
        QCOMPARE(int(port->commPort()), 4);
    }

    void thresholdEventCarriesExactlyTheBufferedBytes() {
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        Events events(*port, false);
        port->setRThreshold(13);
        const QByteArray reply = QByteArray::fromHex("0103080001000200030004d1b8");
        QCOMPARE(reply.size(), 13);
        // In chunks, the way a paced reply arrives; each is in before the next.
        int sent = 0;
        for (const int chunk : {1, 4, 6, 2}) {
            QVERIFY(pty.send(reply.mid(sent, chunk)));
            sent += chunk;
            QTRY_COMPARE(port->inBufferCount(), sent);
            if (sent < 13) {
                settle();
                QCOMPARE(events.kinds.size(), std::size_t(0));
            }
        }
        // The event may come a turn of the loop after the count has its
        // bytes.
        QTRY_COMPARE(events.kinds.size(), std::size_t(1));
        QCOMPARE(events.kinds, std::vector<int>{CommEvent::Receive});
        QCOMPARE(bytesOf(port->input()), reply);
        QCOMPARE(port->inBufferCount(), 0);
        settle();
        QCOMPARE(events.kinds.size(), std::size_t(1));
    }

    // A reply paced at line speed is slept through once its first byte is
    // in; the event still carries it whole, however it is paced.
    void aPacedReplyRaisesOneEventWithAllOfIt_data() {
        QTest::addColumn<int>("pauseAfter");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("at line speed") << -1 << 0;
        QTest::newRow("a pause past the rest, two bytes from the end") << 23 << 60;
        QTest::newRow("a pause after the first byte") << 1 << 30;
    }
    void aPacedReplyRaisesOneEventWithAllOfIt() {
        QFETCH(int, pauseAfter);
        QFETCH(int, pauseMs);
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        Events events(*port, true);
        const QByteArray reply =
            QByteArray::fromHex("01031408e3274c271016b52ee00000271003e8000200004eba");
        port->setRThreshold(25);
        std::thread sender = pty.sendPaced(reply, pauseAfter, pauseMs);
        QTRY_COMPARE(events.kinds.size(), std::size_t(1));
        sender.join();
        settle();
        QCOMPARE(events.kinds, std::vector<int>{CommEvent::Receive});
        QCOMPARE(events.inputs, QList<QByteArray>{reply});
    }

    // While the rest of a reply is slept through, the bytes the device holds
    // are counted, a threshold set anew looks at them at once, a read takes
    // them, and a device that goes away is still told.
    void whileTheRestIsSleptThrough() {
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        Events events(*port, false);
        QVERIFY(port->setSettings("2400,N,8,1"));
        // A rest of minutes: nothing below can come from its end.
        port->setRThreshold(std::numeric_limits<std::int16_t>::max());
        QVERIFY(pty.send("a"));
        QTRY_COMPARE(port->inBufferCount(), 1);
        const QByteArray more(255, 'b');  // as many as VMIN holds
        QVERIFY(pty.send(more));
        QTRY_COMPARE(port->inBufferCount(), 256);
        settle();
        QVERIFY(events.kinds.empty());

        port->setRThreshold(256);
        QTRY_COMPARE(events.kinds.size(), std::size_t(1));
        QCOMPARE(bytesOf(port->input()), "a" + more);

        // A read takes what the device holds.
        port->setRThreshold(std::numeric_limits<std::int16_t>::max());
        QVERIFY(pty.send("x"));
        QTRY_COMPARE(port->inBufferCount(), 1);
        QVERIFY(pty.send("yz"));
        QTRY_COMPARE(port->inBufferCount(), 3);
        QCOMPARE(bytesOf(port->input()), QByteArray("xyz"));

        port->setRThreshold(250);  // a rest of about a second
        QVERIFY(pty.send("e"));
        QTRY_COMPARE(port->inBufferCount(), 1);
        pty.closeMaster();
        QTRY_VERIFY(!port->portOpen());
        QTRY_COMPARE(events.kinds.back(), int(CommEvent::DeviceLost));
        QCOMPARE(bytesOf(port->input()), QByteArray("e"));
    }

    // The handler reads everything at each event, which brings the buffer back below the threshold
    // of 1 and makes the next arrival count again. Each event is awaited before more is sent;
    // otherwise two arrivals could merge into one event and the inputs would no longer match.
    void thresholdOneRaisesAtEachArrival() {
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        Events events(*port, true);
        port->setRThreshold(1);
        const QList<QByteArray> arrivals{"\x01", "\x02\x03", "\x04\x05\x06"};
        for (const auto& bytes : arrivals) {
            const auto before = events.kinds.size();
            QVERIFY(pty.send(bytes));
            QTRY_COMPARE(events.kinds.size(), before + 1);
        }
        settle();
        QCOMPARE(events.kinds, std::vector<int>(3, CommEvent::Receive));
        QCOMPARE(events.inputs, arrivals);
    }

    // The threshold is 2. "ab" reaches it and raises the first event; "cd" makes 4 bytes and
    // raises none. Reading takes the count to 0, "e" brings it to 1, still too few, and "f" to 2,
    // which raises the second event.
    void noNewEventUntilTheBufferFellBelowTheThreshold() {
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        Events events(*port, false);
        port->setRThreshold(2);
        QVERIFY(pty.send("ab"));
        QTRY_COMPARE(events.kinds.size(), std::size_t(1));
        // Not read: more bytes keep it above the threshold, nothing new is due.
        QVERIFY(pty.send("cd"));
        QTRY_COMPARE(port->inBufferCount(), 4);
        settle();
        QCOMPARE(events.kinds.size(), std::size_t(1));
        QCOMPARE(bytesOf(port->input()), QByteArray("abcd"));
        QVERIFY(pty.send("e"));
        QTRY_COMPARE(port->inBufferCount(), 1);
        settle();
        QCOMPARE(events.kinds.size(), std::size_t(1));
        QVERIFY(pty.send("f"));
        QTRY_COMPARE(events.kinds.size(), std::size_t(2));
        QCOMPARE(bytesOf(port->input()), QByteArray("ef"));
    }

    // A reply may be in the buffer before its reader sets the threshold; without an event for
    // those bytes the reader could wait for an arrival that never comes. With 5 bytes buffered, a
    // threshold of 6 raises nothing, 5 raises one event, and 3 raises another although the count
    // never fell in between.
    void settingTheThresholdOverBufferedBytesRaisesAfterTheCaller() {
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        Events events(*port, false);
        QVERIFY(pty.send("12345"));
        QTRY_COMPARE(port->inBufferCount(), 5);
        settle();
        QVERIFY(events.kinds.empty());  // threshold 0: receive events are off

        port->setRThreshold(6);
        settle();
        QVERIFY(events.kinds.empty());

        port->setRThreshold(5);
        QVERIFY(events.kinds.empty());  // not from inside the setter
        QTRY_COMPARE(events.kinds.size(), std::size_t(1));

        // Set anew while still enough is buffered: a new event.
        port->setRThreshold(3);
        QTRY_COMPARE(events.kinds.size(), std::size_t(2));
        settle();
        QCOMPARE(events.kinds.size(), std::size_t(2));
        QCOMPARE(bytesOf(port->input()), QByteArray("12345"));
    }

    void aDueEventIsDroppedWhenTheBytesWentFirst() {
        // The reading step of a request empties the buffer and sets a new
        // threshold before the event of the old one had its turn.
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        Events events(*port, false);
        QVERIFY(pty.send("xyz"));
        QTRY_COMPARE(port->inBufferCount(), 3);
        // With 3 bytes buffered this makes an event due, but the event loop has not run, so it is
        // not delivered yet. When its turn comes the buffer holds 0 bytes against a threshold of
        // 8, and it must be dropped instead of announcing bytes that are gone.
        port->setRThreshold(1);
        port->setRThreshold(0);
        port->discardInput();
        port->setRThreshold(8);
        settle();
        QVERIFY(events.kinds.empty());
    }

    void discardDropsEveryUnreadByte() {
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        Events events(*port, false);
        QVERIFY(pty.send("stale"));
        QTRY_COMPARE(port->inBufferCount(), 5);
        port->discardInput();
        QCOMPARE(port->inBufferCount(), 0);
        QVERIFY(port->input().empty());
        // The 5 stale bytes would have met this threshold at once; after the discard, only the 3
        // bytes of "new" do.
        port->setRThreshold(3);
        settle();
        QVERIFY(events.kinds.empty());
        QVERIFY(pty.send("new"));
        QTRY_COMPARE(events.kinds.size(), std::size_t(1));
        QCOMPARE(bytesOf(port->input()), QByteArray("new"));
    }

    void closingKeepsBufferedBytesAndDiscardWorksClosed() {
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        QVERIFY(pty.send("abc"));
        QTRY_COMPARE(port->inBufferCount(), 3);
        port->close();
        QCOMPARE(port->inBufferCount(), 3);
        QCOMPARE(bytesOf(port->input()), QByteArray("abc"));

        QVERIFY(port->open());
        QVERIFY(pty.send("def"));
        QTRY_COMPARE(port->inBufferCount(), 3);
        port->close();
        // Discarding on a closed port clears the bytes the component still holds, without needing
        // a device.
        port->discardInput();
        QCOMPARE(port->inBufferCount(), 0);
        QVERIFY(port->input().empty());
    }

    // Two leftovers have to go at open(): the 3 bytes kept unread across close(), and the 12 that
    // the device took in while closed.
    void openingStartsWithAnEmptyBuffer() {
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        QVERIFY(pty.send("old"));
        QTRY_COMPARE(port->inBufferCount(), 3);
        port->close();
        // Bytes that reach the device while it is closed answer nothing of ours.
        QVERIFY(pty.send("while closed"));
        // Makes sure that the bytes really wait in the device; otherwise the empty buffer after
        // opening would prove nothing.
        QVERIFY(pty.slaveHasInput());
        QVERIFY(port->open());
        settle();
        QCOMPARE(port->inBufferCount(), 0);
        QVERIFY(pty.send("fresh"));
        QTRY_COMPARE(port->inBufferCount(), 5);
        QCOMPARE(bytesOf(port->input()), QByteArray("fresh"));
    }

    // Apart from the plain frame, the rows are made of bytes that a terminal outside raw mode may
    // translate, act on or swallow: line ends, flow control characters, and interrupt and
    // end-of-file keys.
    void bytesCrossUnchanged_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("register read") << QByteArray::fromHex("01030000000ac5cd");
        QTest::newRow("line ends") << QByteArray::fromHex("0d0a0d0d0a0a");
        QTest::newRow("XON XOFF") << QByteArray::fromHex("1113111300");
        QTest::newRow("zero and all ones") << QByteArray::fromHex("00ff00ff7f80");
        QTest::newRow("interrupt and end-of-file keys") << QByteArray::fromHex("031a041c7f");
    }
    void bytesCrossUnchanged() {
        QFETCH(QByteArray, bytes);
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        // Each direction is tried by itself, because a terminal has separate settings for
        // processing output and input.
        QVERIFY(port->output(vectorOf(bytes)));
        QCOMPARE(pty.receive(int(bytes.size())), bytes);

        QVERIFY(pty.send(bytes));
        QTRY_COMPARE(port->inBufferCount(), int(bytes.size()));
        QCOMPARE(bytesOf(port->input()), bytes);
    }

    void outputOnAClosedPortFails() {
        Pty pty;
        QVERIFY(pty.valid());
        link(3, pty.path());
        QtCommPort port;
        QVERIFY(port.setCommPort(3));
        const std::vector<std::uint8_t> frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x0a, 0xc5, 0xcd};
        QVERIFY(!port.output(frame));
        QVERIFY(port.open());
        port.close();
        QVERIFY(!port.output(frame));
        // Listens for 100 ms: a refused frame must not come out later either.
        QCOMPARE(pty.receive(1, 100), QByteArray());
    }

    void deviceThatCannotBeOpened_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("link to a missing path") << "missing";
        QTest::newRow("link to a closed pseudo-terminal") << "closed pty";
        QTest::newRow("link to a regular file") << "file";
        QTest::newRow("link to a device that is no terminal") << "null";
        QTest::newRow("link to itself") << "loop";
        QTest::newRow("no link and no /dev/ttyS199") << "no link";
    }
    // Each branch prepares COM200 in its own way, and the checks at the end are the same for all:
    // open() fails, the port stays closed and keeps its number, and output is refused.
    void deviceThatCannotBeOpened() {
        QFETCH(QString, target);
        const int number = 200;
        const fs::path here = ports_.parent_path();
        if (target == "missing") {
            link(number, here / "no-such-device");
        } else if (target == "closed pty") {
            // The inner block ends the pseudo-terminal's life, and the check after it confirms
            // that its path went too. The link then points to a device that did exist.
            std::string path;
            {
                Pty gone;
                QVERIFY(gone.valid());
                path = gone.path();
            }
            QVERIFY(!fs::exists(path));
            link(number, path);
        } else if (target == "file") {
            const fs::path file = here / "plain-file";
            QFile plain(QString::fromStdString(file.string()));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            plain.write("not a tty");
            plain.close();
            link(number, file);
        } else if (target == "null") {
            // Unlike a missing path, this one opens without trouble, so the refusal has to come
            // from finding that it is no terminal.
            link(number, fs::path("/dev/null"));
        } else if (target == "loop") {
            // The link is itself named COM200, so following it leads back to it without end.
            link(number, ports_ / "COM200");
        } else {
            QVERIFY(!QFile::exists("/dev/ttyS199"));
        }
        QtCommPort port;
        QVERIFY(port.setCommPort(number));
        QVERIFY(!port.open());
        QVERIFY(!port.portOpen());
        QCOMPARE(int(port.commPort()), number);
        QVERIFY(!port.output(std::vector<std::uint8_t>{0x01}));
    }

    void aPortHeldByAnotherProgramIsRefused() {
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, first] = *line;
        // Another name for the same device: COM4 -> COM3 -> the pseudo-terminal.
        link(4, ports_ / "COM3");
        QtCommPort second;
        QVERIFY(second.setCommPort(4));
        // The two ports use different COM numbers, so comparing numbers would not notice the
        // clash; the hold has to be on the device behind the links.
        QVERIFY(!second.open());
        QVERIFY(!second.portOpen());

        // Stands for a program that knows nothing of COM links and opens the device by its own
        // path.
        QSerialPort other(QString::fromStdString(pty.path()));
        QVERIFY(!other.open(QIODevice::ReadWrite));

        // The first one still works.
        QVERIFY(first->portOpen());
        QVERIFY(first->output(std::vector<std::uint8_t>{0x42}));
        QCOMPARE(pty.receive(1), QByteArray("\x42"));

        // The roles are now exchanged: once the first port lets go, the second gets the device and
        // the first is refused.
        first->close();
        QVERIFY(second.open());
        QVERIFY(!first->open());
    }

    // The threshold stays at 0, which turns off receive events only; the loss of the device is
    // told all the same.
    void aVanishingDeviceRaisesOneEventAndCloses() {
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        Events events(*port, false);
        QVERIFY(pty.send("ok"));
        QTRY_COMPARE(port->inBufferCount(), 2);
        pty.closeMaster();
        QTRY_VERIFY(!events.kinds.empty());
        QCOMPARE(events.kinds, std::vector<int>{CommEvent::DeviceLost});
        QCOMPARE(port->commEvent(), CommEvent::DeviceLost);
        QVERIFY(!port->portOpen());
        QTest::qWait(50);  // a quiet window: no second event follows
        QCOMPARE(events.kinds.size(), std::size_t(1));
        // What came before the loss is still there to read.
        QCOMPARE(bytesOf(port->input()), QByteArray("ok"));
    }

    void bytesDiscardedAfterTheWakeUpAreNoLoss() {
        // The reply handler discards the input in the same turn of the event
        // loop that found more bytes waiting, before the port reads them:
        // the read then finds nothing, and the device is still there.
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        Events events(*port, false);
        QVERIFY(pty.send("tail"));
        // The event loop has not run since the send, so the bytes are in the device and not yet in
        // the port's buffer, which is the state this case needs.
        QVERIFY(pty.slaveHasInput());
        // Queued and not called directly, so that the discard runs from inside the event loop, as
        // a handler's would.
        QMetaObject::invokeMethod(
            port.get(), [&port] { port->discardInput(); }, Qt::QueuedConnection);
        settle();
        QVERIFY(port->portOpen());
        QVERIFY(events.kinds.empty());
        QCOMPARE(port->inBufferCount(), 0);

        // The next reply comes in as usual.
        port->setRThreshold(3);
        QVERIFY(pty.send("new"));
        QTRY_COMPARE(events.kinds.size(), std::size_t(1));
        QCOMPARE(events.kinds, std::vector<int>{CommEvent::Receive});
        QCOMPARE(bytesOf(port->input()), QByteArray("new"));
    }

    void aBurstOfNoiseLeavesThePortOpen() {
        // A motor starting near the line: a megabyte of noise while the
        // window reads at every arrival and discards between polls. Reads
        // that find nothing come often then, and must not close the port.
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        // The window's event loop reads its display connection until it
        // would block, which leaves errno at EAGAIN; QSerialPort's read that
        // finds nothing after a discard reports whatever errno holds.
        int display[2];
        QVERIFY(::pipe2(display, O_NONBLOCK) == 0);
        // The failing read comes after the discard so that errno holds EAGAIN when control goes
        // back to the port. Nothing is written to display[1], but it must stay open: with the
        // writing end closed, read would return 0 for end of file and leave errno as it was.
        const auto discardAsTheWindowDoes = [&] {
            port->discardInput();
            char byte;
            QCOMPARE(::read(display[0], &byte, 1), ssize_t(-1));
        };
        std::vector<int> lost;
        port->setOnComm([&] {
            if (port->commEvent() == CommEvent::Receive) {
                port->input();
                discardAsTheWindowDoes();
            } else {
                lost.push_back(port->commEvent());
            }
        });
        port->setRThreshold(1);
        QTimer poll;
        poll.setInterval(1);
        // Adds discards that no arrival caused, about one each millisecond, so that some fall
        // between a wake-up and the read that follows it.
        connect(&poll, &QTimer::timeout, port.get(), discardAsTheWindowDoes);
        poll.start();

        for (unsigned burst = 0; burst < 8; ++burst) {
            std::atomic<bool> done = false;
            std::atomic<bool> stop = false;
            // The noise needs its own thread, because this one has to run the event loop that
            // empties the line; writing from here would soon fill the pseudo-terminal. The two
            // share only the atomics and the master end.
            std::thread writer([&] {
                pty.sendNoise(1 << 20, burst, stop);
                done = true;
            });
            while (!done && port->portOpen()) {
                // Returns after about 5 ms even when events keep coming, so that `done` and the
                // state of the port are looked at often.
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            // If the port closed early, nobody empties the line any more, and without this the
            // writer would go on trying until its 20 s are over. The join has to come before the
            // checks below: a failing one returns at once, and destroying a thread that is still
            // joinable ends the program.
            stop = true;
            writer.join();
            settle();
            QVERIFY2(port->portOpen(), qPrintable(QString("closed in burst %1").arg(burst)));
            QVERIFY(lost.empty());
        }
        // Left running, the timer could discard part of the reply.
        poll.stop();

        // And the line still carries the next reply. The tail of the noise
        // may still be on its way through the pseudo-terminal and come in
        // ahead of it: the reply is what comes last.
        port->discardInput();
        std::vector<std::uint8_t> reply;
        // Replaces the handler that discards. The bytes are gathered over several events, as the
        // reply may arrive in pieces.
        port->setOnComm([&] {
            const auto bytes = port->input();
            reply.insert(reply.end(), bytes.begin(), bytes.end());
        });
        QVERIFY(pty.send("reply"));
        QTRY_VERIFY2(bytesOf(reply).endsWith("reply"),
                     qPrintable(bytesOf(reply).right(16).toHex()));
        QVERIFY(port->portOpen());
        ::close(display[0]);
        ::close(display[1]);
    }

    // Holding stops the telling, not the reading: the 13 bytes still gather in the buffer, and the
    // release brings the one event that fell due meanwhile.
    void heldEventsWaitForTheRelease() {
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        Events events(*port, false);
        port->setRThreshold(13);
        port->setEventsHeld(true);
        QVERIFY(pty.send(QByteArray(13, '\x07')));
        QTRY_COMPARE(port->inBufferCount(), 13);
        settle();
        QVERIFY(events.kinds.empty());

        port->setEventsHeld(false);
        QVERIFY(events.kinds.empty());  // not from inside the release
        QTRY_COMPARE(events.kinds.size(), std::size_t(1));
        settle();
        QCOMPARE(events.kinds, std::vector<int>{CommEvent::Receive});
        QCOMPARE(bytesOf(port->input()), QByteArray(13, '\x07'));
    }

    // While events are held, portOpen() can already be false although the owner has not been told.
    // Both events are kept: Receive, due when 2 bytes met the threshold, and then DeviceLost.
    void aDeviceLostWhileHeldClosesAtOnceAndTellsOnRelease() {
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        Events events(*port, false);
        port->setRThreshold(2);
        port->setEventsHeld(true);
        QVERIFY(pty.send("hi"));
        QTRY_COMPARE(port->inBufferCount(), 2);
        pty.closeMaster();
        QTRY_VERIFY(!port->portOpen());
        settle();
        QVERIFY(events.kinds.empty());

        port->setEventsHeld(false);
        QTRY_COMPARE(events.kinds.size(), std::size_t(2));
        settle();
        // In the order they happened, one after the other.
        QCOMPARE(events.kinds, (std::vector<int>{CommEvent::Receive, CommEvent::DeviceLost}));
    }

    void noEventStartsInsideAnother() {
        // A handler that spins the event loop (a message box) must not be
        // entered again by the next event.
        const auto line = openLine();
        QVERIFY(line);
        auto& [pty, port] = *line;
        int depth = 0;
        int deepest = 0;
        std::vector<int> kinds;
        // On Receive, the handler closes the master and spins the event loop until the port is
        // closed, giving DeviceLost every chance to come in at depth 2. It has to wait until this
        // call returns, and then runs at depth 1 again.
        port->setOnComm([&] {
            ++depth;
            deepest = std::max(deepest, depth);
            kinds.push_back(port->commEvent());
            if (port->commEvent() == CommEvent::Receive) {
                pty.closeMaster();
                QTRY_VERIFY(!port->portOpen());
                settle();
            }
            --depth;
        });
        port->setRThreshold(1);
        QVERIFY(pty.send("x"));
        QTRY_COMPARE(kinds.size(), std::size_t(2));
        QCOMPARE(kinds, (std::vector<int>{CommEvent::Receive, CommEvent::DeviceLost}));
        QCOMPARE(deepest, 1);
    }
};

// The tests need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(QtCommPortTest)
#include "serial_port_test.moc"
