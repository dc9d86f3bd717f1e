#include <QtTest>

#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "modbus/crc16.h"
#include "sim_session.h"
#include "watched_port.h"

// Polls the module for thousands of cycles while it makes every kind of
// fault, then holds what the window showed against what the module says it
// sent: every set of values on screen must be one reply, whole and sound,
// that the module sent after the window emptied the line for its request and
// before the window showed it. The module's reading flickers every millisecond, so a
// stale reply, or one put together from two, matches none.
class PollingSoakTest : public QObject {
    Q_OBJECT

private slots:
    void everyValueShownIsAReplyTheModuleSent();
};

namespace {

constexpr int kCycles = 3000;
constexpr int kIntervalMs = 50;  // the shortest interval the window takes

using Registers = std::array<std::uint16_t, 10>;

// A line of the module's trace.
struct SentReply {
    std::uint64_t us = 0;  // its last byte was put on the line
    int station = 0;       // of the request it answers
    int function = 0;
    std::vector<std::uint8_t> bytes;
};

std::vector<SentReply> readTrace(const QString& path) {
    std::vector<SentReply> replies;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "no trace at" << path;
        return replies;
    }
    while (!file.atEnd()) {
        const QList<QByteArray> words = file.readLine().simplified().split(' ');
        if (words.size() < 3) {
            continue;
        }
        SentReply reply{words[0].toULongLong(), words[1].toInt(), words[2].toInt(), {}};
        for (qsizetype i = 3; i < words.size(); ++i) {
            reply.bytes.push_back(std::uint8_t(words[i].toUInt(nullptr, 16)));
        }
        replies.push_back(std::move(reply));
    }
    return replies;
}

// The ten registers of a reply as the module meant it: station 1, function 3,
// twenty data bytes, the CRC right and nothing before or after.
std::optional<Registers> wholeReply(const SentReply& reply) {
    const auto& b = reply.bytes;
    if (b.size() != 25 || b[0] != 1 || b[1] != 3 || b[2] != 20) {
        return std::nullopt;
    }
    const std::uint16_t crc = crc16Modbus(std::span(b).first(23));
    if (b[23] != (crc & 0xFF) || b[24] != (crc >> 8)) {
        return std::nullopt;
    }
    Registers registers{};
    for (std::size_t k = 0; k < registers.size(); ++k) {
        registers[k] = std::uint16_t(b[3 + 2 * k] << 8 | b[4 + 2 * k]);
    }
    return registers;
}

// The texts the grid shows for these registers when its decimals field held
// `decimals` before they came.
QStringList shownAs(const Registers& registers, const QString& decimals) {
    const int places = decimals.toInt();
    QString concentration = QString::number(registers[0] / std::pow(10.0, places), 'f', places);
    if (concentration.contains('.')) {
        while (concentration.endsWith('0')) {
            concentration.chop(1);
        }
        if (concentration.endsWith('.')) {
            concentration.chop(1);
        }
    }
    QStringList texts{concentration};
    for (std::size_t k = 1; k < registers.size(); ++k) {
        texts << QString::number(registers[k]);
    }
    return texts;
}

// What the window showed once it had handled one receive event.
struct Shown {
    int cycle = 0;
    // The window emptied the line for this cycle's request. A reply whose
    // last byte comes after that is taken for this cycle's, also when it
    // comes before the request goes out (the window was kept off the
    // processor in between) and so answers the request before.
    std::uint64_t emptiedUs = 0;
    std::uint64_t handledUs = 0;
    QStringList before;  // the grid before the event
    QStringList after;
    QString light;
};

// The reply without the stray bytes the module's noise put before it.
SentReply withoutNoise(const SentReply& reply) {
    SentReply last = reply;
    if (last.bytes.size() > 25) {
        last.bytes.erase(last.bytes.begin(), last.bytes.end() - 25);
    }
    return last;
}

// Whether one of the whole replies the module sent for that cycle, after the
// window emptied the line for its request and before the window had handled
// it, holds the values shown. A reply sent with noise before it counts when
// the reply itself is whole: its last byte came after the line was emptied,
// and noise that went out just before that was emptied with the line (the
// trace times only a reply's last byte).
bool sentFor(const Shown& one, const std::vector<SentReply>& sent) {
    for (const SentReply& reply : sent) {
        if (reply.us < one.emptiedUs || reply.us > one.handledUs) {
            continue;
        }
        const auto registers = wholeReply(withoutNoise(reply));
        if (registers && shownAs(*registers, one.before[8]) == one.after) {
            return true;
        }
    }
    return false;
}

// Where the values shown came from when no reply sent for their cycle holds
// them: every reply in the trace whose ten registers they are (any 25 bytes
// of it that make a whole reply), with its time against the cycle's window.
QString whereShownCameFrom(const Shown& one, const std::vector<SentReply>& sent) {
    QStringList found;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto& bytes = sent[i].bytes;
        for (std::size_t from = 0; from + 25 <= bytes.size(); ++from) {
            SentReply part = sent[i];
            part.bytes.assign(bytes.begin() + std::ptrdiff_t(from),
                              bytes.begin() + std::ptrdiff_t(from + 25));
            const auto registers = wholeReply(part);
            if (registers && shownAs(*registers, one.before[8]) == one.after) {
                found << QStringLiteral(
                             "trace line %1 (%2 bytes, from byte %3) sent %4 us after "
                             "the line was emptied, %5 us before it was handled")
                             .arg(i + 1)
                             .arg(bytes.size())
                             .arg(from)
                             .arg(qint64(sent[i].us) - qint64(one.emptiedUs))
                             .arg(qint64(one.handledUs) - qint64(sent[i].us));
            }
        }
    }
    return found.isEmpty() ? QStringLiteral("in no reply of the trace") : found.join("; ");
}

QStringList grid(const SimSession& s) {
    QStringList values;
    for (int i = 0; i < 10; ++i) {
        values << s.text(QStringLiteral("txtValue(%1)").arg(i));
    }
    return values;
}

}  // namespace

void PollingSoakTest::everyValueShownIsAReplyTheModuleSent() {
    const quint64 seed = QRandomGenerator::system()->generate64();
    qInfo() << "module seed" << seed;

    WatchedPort watch;
    SimSession s;
    s.between = [&watch](QtCommPort& port) -> CommPort& {
        watch.passTo(port);
        return watch;
    };
    QVERIFY(s.start({"--seed", QString::number(seed), "--flicker", "400", "--damage", "0.02",
                     "--short", "0.02", "--noise", "0.02", "--exception", "0.02", "--no-reply",
                     "0.02", "--late", "0.02", "--late-ms", "120"}));

    std::uint64_t emptiedUs = 0;  // before the request just sent
    std::uint64_t discardUs = 0;  // the last time the line was emptied
    int requests = 0;
    // The event loop runs as in the program until the cycles are done or
    // polling stopped.
    QEventLoop polling;
    watch.discarded = [&](std::uint64_t us) { discardUs = us; };
    watch.written = [&](std::span<const std::uint8_t>, std::uint64_t) {
        emptiedUs = discardUs;
        if (++requests >= kCycles) {
            polling.quit();
        }
    };
    std::vector<Shown> shown;
    QStringList before = grid(s);
    watch.handled = [&](std::int16_t event, std::uint64_t us) {
        if (event != CommEvent::Receive) {
            return;  // the device-lost event is checked below: it must not come
        }
        shown.push_back({requests, emptiedUs, us, before, grid(s), s.frontLight()});
        before = shown.back().after;
    };

    QVERIFY(s.type("txtStationID", "1"));
    QVERIFY(s.type("txtDataLength", "10"));
    QVERIFY(s.type("txtTimerSet", QString::number(kIntervalMs)));
    QVERIFY(s.click("cmdOneM"));

    // Polling goes on throughout: no message, the port open, the timer on.
    QString stopped;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!s.dialogs.shown.empty() || !s.port->portOpen() || !s.window->timer2().isActive() ||
            !s.form().PortReady) {
            stopped = QStringLiteral("after %1 requests: %2 messages, port %3, timer %4")
                          .arg(requests)
                          .arg(s.dialogs.shown.size())
                          .arg(s.port->portOpen() ? "open" : "closed")
                          .arg(s.window->timer2().isActive() ? "on" : "off");
            polling.quit();
        }
    });
    probe.start(200);
    QTimer::singleShot(kCycles * kIntervalMs * 3 / 2 + kWaitMs, &polling, &QEventLoop::quit);
    polling.exec();
    probe.stop();
    QVERIFY2(stopped.isEmpty(), qPrintable(stopped));
    QVERIFY2(requests >= kCycles, qPrintable(QString::number(requests)));
    QVERIFY(s.click("cmdStopOnce"));
    // The module writes a reply's line just after its last byte, so the
    // window may have shown the last values a moment before their line is
    // there: wait for it, then have the module close its trace.
    auto lastDecoded = std::find_if(shown.rbegin(), shown.rend(), [](const Shown& one) {
        return one.light == QLatin1String("imgConnected");
    });
    QVERIFY(lastDecoded != shown.rend());
    const Shown last = *lastDecoded;  // more may be shown while this waits
    // Never there is a fault the check below reports with its cycle.
    (void)QTest::qWaitFor([&] { return sentFor(last, readTrace(s.tracePath())); }, kWaitMs);
    s.stopModule();

    const std::vector<SentReply> sent = readTrace(s.tracePath());
    QVERIFY2(sent.size() >= std::size_t(kCycles / 2), qPrintable(QString::number(sent.size())));

    int decoded = 0;
    int refused = 0;
    for (const Shown& one : shown) {
        const QString where = QStringLiteral("cycle %1").arg(one.cycle);
        if (one.light != QLatin1String("imgConnected")) {
            ++refused;
            QVERIFY2(one.after == one.before,
                     qPrintable(where + ": a refused reply changed " + one.before.join(' ') +
                                " into " + one.after.join(' ')));
            continue;
        }
        ++decoded;
        QVERIFY2(sentFor(one, sent),
                 qPrintable(where + ": the window showed " + one.after.join(' ') +
                            ", which no whole reply sent for it holds; found " +
                            whereShownCameFrom(one, sent)));
    }
    qInfo() << requests << "requests," << sent.size() << "replies sent," << decoded << "decoded,"
            << refused << "refused";
    // Neither side of the check may be empty: most cycles bring values, and
    // the faults were really made.
    QVERIFY2(decoded * 2 >= requests, qPrintable(QString::number(decoded)));
    QVERIFY(refused > 0);
}

QTEST_MAIN(PollingSoakTest)
#include "qt_polling_soak_test.moc"
