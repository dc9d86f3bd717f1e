#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "modbus/crc16.h"
#include "sim/bus.h"
#include "sim/module.h"
#include "sim/request_framer.h"
#include "sim_module_support.h"

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

using namespace simtest;

constexpr std::uint64_t kStartUs = 5'000'000;
// A request heard this long after the start.
constexpr std::uint64_t kHeardUs = kStartUs + 2'000'000;

// A byte as the master receives it.
struct Received {
    std::uint64_t us;
    std::uint8_t byte;
};

sim::Settings settingsAt(int station, std::uint64_t seed, sim::Faults faults = {}) {
    sim::Settings settings;
    settings.address = static_cast<std::uint8_t>(station);
    settings.baud = kBaud;
    settings.seed = seed;
    settings.faults = faults;
    return settings;
}

// Modules at `stations` on one line, each with a seed of its own.
std::vector<sim::Settings> line(const std::vector<int>& stations) {
    std::vector<sim::Settings> settings;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        settings.push_back(settingsAt(stations[i], 100 + i));
    }
    return settings;
}

sim::Bus busOf(const std::vector<sim::Settings>& settings) {
    std::vector<sim::Module> modules;
    for (const sim::Settings& one : settings) {
        modules.emplace_back(one);
    }
    return sim::Bus(std::move(modules), kBaud, kStartUs);
}

// What a module of `settings` alone would answer to `request` heard at `us`.
Bytes ownReply(const sim::Settings& settings, const Bytes& request, std::uint64_t us) {
    sim::Module module(settings);
    const auto reply = module.answer(request, kBaud, (us - kStartUs) / 1000);
    return reply ? reply->bytes : Bytes{};
}

// Runs the bus as the line layer does, each byte taken the moment it is due,
// until nothing is due before `untilUs`.
std::vector<Received> runUntil(sim::Bus& bus, std::uint64_t untilUs) {
    std::vector<Received> received;
    while (const auto due = bus.deadlineUs()) {
        if (*due > untilUs) {
            break;
        }
        if (const auto byte = bus.take(*due)) {
            received.push_back({*due, *byte});
        }
    }
    return received;
}

Bytes bytesOf(const std::vector<Received>& received) {
    Bytes bytes;
    for (const Received& one : received) {
        bytes.push_back(one.byte);
    }
    return bytes;
}

QByteArray shownBytes(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))
        .toHex(' ');
}

const std::uint64_t kByteUs = sim::lineTimeUs(1, kBaud);
// Long enough for any reply of these tests to be out.
constexpr std::uint64_t kLaterUs = kHeardUs + 5'000'000;

}  // namespace

class SimBusTest : public QObject {
    Q_OBJECT

private slots:
    // Every module hears every request and answers only its own station.
    void answersAtItsOwnStation_data() {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("answering");  // index on the line, -1: none
        QTest::newRow("first") << 3 << 0;
        QTest::newRow("middle") << 5 << 1;
        QTest::newRow("last") << 9 << 2;
        QTest::newRow("between") << 4 << -1;
        QTest::newRow("below") << 1 << -1;
        QTest::newRow("above") << 247 << -1;
    }
    void answersAtItsOwnStation() {
        QFETCH(int, asked);
        QFETCH(int, answering);
        const auto settings = line({3, 5, 9});
        auto bus = busOf(settings);
        const Bytes request = readRequest(asked, 0, 10);
        bus.hear(request, kHeardUs, kBaud);
        const Bytes received = bytesOf(runUntil(bus, kLaterUs));
        const auto sent = bus.takeSent();
        if (answering < 0) {
            QCOMPARE(shownBytes(received), QByteArray());
            QVERIFY(sent.empty());
            return;
        }
        const Bytes expected = ownReply(settings[std::size_t(answering)], request, kHeardUs);
        QCOMPARE(shownBytes(received), shownBytes(expected));
        QVERIFY(endsWithCrc(received));
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].module, std::size_t(answering));
        QCOMPARE(int(sent[0].station), asked);
        QCOMPARE(shownBytes(sent[0].bytes), shownBytes(expected));
        QCOMPARE(int(sent[0].request[0]), asked);
    }

    // One module alone on its line is paced as it always was: a turnaround
    // after the request, then a byte every character time; and a request
    // heard while it talks is answered a turnaround after its last byte.
    void aModuleAloneKeepsItsTime() {
        auto bus = busOf({settingsAt(1, 7)});
        const Bytes first = readRequest(1, 0, 10);
        const Bytes second = readRequest(1, 0, 2);
        bus.hear(first, kHeardUs, kBaud);
        const std::uint64_t secondUs = kHeardUs + 5'000;
        const std::size_t early = runUntil(bus, secondUs).size();
        QVERIFY(early > 0 && early < 25);
        bus.hear(second, secondUs, kBaud);
        const auto received = runUntil(bus, kLaterUs);
        const auto sent = bus.takeSent();
        QCOMPARE(sent.size(), std::size_t(2));
        const std::uint64_t firstStart = kHeardUs + sim::kTurnaroundUs;
        const std::uint64_t secondStart = firstStart + 25 * kByteUs + sim::kTurnaroundUs;
        QCOMPARE(sent[0].lastByteUs, firstStart + 25 * kByteUs);
        QCOMPARE(sent[1].lastByteUs, secondStart + 9 * kByteUs);
        // The bytes of the second reply, each when its last bit is on the line.
        QCOMPARE(early + received.size(), std::size_t(25 + 9));
        for (std::size_t i = 0; i < 9; ++i) {
            QCOMPARE(received[received.size() - 9 + i].us, secondStart + (i + 1) * kByteUs);
        }
    }

    // Modules answering at once collide: the master receives their bytes
    // OR-ed together and no frame that passes its CRC; each module still
    // sent its own reply, which the trace keeps.
    void repliesAtOnceCollide_data() {
        QTest::addColumn<std::vector<int>>("stations");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("start");  // the first register read
        QTest::newRow("one module at 250") << std::vector<int>{7} << 250 << 0;
        QTest::newRow("two at 250") << std::vector<int>{3, 9} << 250 << 0;
        QTest::newRow("eight at 250") << std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8} << 250 << 0;
        QTest::newRow("two at one station") << std::vector<int>{5, 5} << 5 << 0;
        // Their parameters are alike: only the station byte differs.
        QTest::newRow("parameters of two at 250") << std::vector<int>{1, 3} << 250 << 2;
        // Replies alike to the byte still do not check.
        QTest::newRow("parameters of two at one station") << std::vector<int>{4, 4} << 4 << 2;
    }
    void repliesAtOnceCollide() {
        QFETCH(std::vector<int>, stations);
        QFETCH(int, asked);
        QFETCH(int, start);
        const auto settings = line(stations);
        auto bus = busOf(settings);
        const Bytes request = readRequest(asked, start, 8);
        bus.hear(request, kHeardUs, kBaud);
        const Bytes received = bytesOf(runUntil(bus, kLaterUs));
        const auto sent = bus.takeSent();

        QCOMPARE(sent.size(), stations.size());
        Bytes together(received.size(), 0);
        for (std::size_t i = 0; i < stations.size(); ++i) {
            const Bytes own = ownReply(settings[i], request, kHeardUs);
            QCOMPARE(sent[i].module, i);
            QCOMPARE(int(sent[i].station), stations[i]);
            QCOMPARE(shownBytes(sent[i].bytes), shownBytes(own));
            QCOMPARE(own.size(), received.size());
            for (std::size_t k = 0; k < own.size(); ++k) {
                together[k] |= own[k];
            }
        }
        if (stations.size() == 1) {
            QCOMPARE(shownBytes(received), shownBytes(together));
            QVERIFY(endsWithCrc(received));
            return;
        }
        // Garbled beyond the OR only where it would otherwise have checked.
        for (std::size_t k = 0; k < received.size(); ++k) {
            QVERIFY2((received[k] ^ together[k]) <= 0x01, qPrintable(shownBytes(received)));
            QVERIFY2(!endsWithCrc(std::span(received).first(k + 1)),
                     qPrintable(QString("the first %1 bytes check").arg(k + 1)));
        }
    }

    // A late module leaves the line to the others while it waits; its reply
    // comes after theirs.
    void aLateModuleLetsTheOthersAnswer() {
        sim::Faults late;
        late.late = 1;
        late.lateMs = 300;
        auto settings = line({1, 2});
        settings[1].faults = late;
        auto bus = busOf(settings);
        bus.hear(readRequest(2, 0, 10), kHeardUs, kBaud);
        const std::uint64_t nextUs = kHeardUs + 40'000;
        QVERIFY(runUntil(bus, nextUs).empty());
        bus.hear(readRequest(1, 0, 10), nextUs, kBaud);
        const auto received = runUntil(bus, kLaterUs);
        const auto sent = bus.takeSent();
        QCOMPARE(sent.size(), std::size_t(2));
        QCOMPARE(int(sent[0].station), 1);
        QCOMPARE(sent[0].lastByteUs, nextUs + sim::kTurnaroundUs + 25 * kByteUs);
        QCOMPARE(int(sent[1].station), 2);
        QCOMPARE(sent[1].lastByteUs, kHeardUs + sim::kTurnaroundUs + 300'000 + 25 * kByteUs);
        const Bytes bytes = bytesOf(received);
        QCOMPARE(bytes.size(), std::size_t(50));
        QVERIFY(endsWithCrc(std::span(bytes).first(25)));
        QVERIFY(endsWithCrc(std::span(bytes).last(25)));
    }

    void aSilentModuleAnswersNothing() {
        sim::Faults silent;
        silent.noReply = 1;
        auto settings = line({1, 2});
        settings[1].faults = silent;
        auto bus = busOf(settings);
        bus.hear(readRequest(2, 0, 10), kHeardUs, kBaud);
        QVERIFY(runUntil(bus, kLaterUs).empty());
        bus.hear(readRequest(1, 0, 10), kLaterUs, kBaud);
        QCOMPARE(runUntil(bus, kLaterUs + 1'000'000).size(), std::size_t(25));
        // At 250 only the one that answers is on the line: no collision.
        bus.hear(readRequest(250, 0, 10), kLaterUs + 1'000'000, kBaud);
        QVERIFY(endsWithCrc(bytesOf(runUntil(bus, kLaterUs + 2'000'000))));
    }

    // A request that comes in pieces is heard once whole; one cut by a
    // silence is not heard at all.
    void hearsWholeRequestsOnly() {
        auto bus = busOf(line({1, 2}));
        const Bytes request = readRequest(2, 0, 10);
        bus.hear(Bytes(request.begin(), request.begin() + 3), kHeardUs, kBaud);
        bus.hear(Bytes(request.begin() + 3, request.end()), kHeardUs + 2 * kByteUs, kBaud);
        QCOMPARE(runUntil(bus, kLaterUs).size(), std::size_t(25));
        bus.hear(Bytes(request.begin(), request.begin() + 3), kLaterUs, kBaud);
        QVERIFY(bus.deadlineUs());
        QVERIFY(runUntil(bus, kLaterUs + 100'000).empty());
        QVERIFY(!bus.deadlineUs());  // the piece was dropped
        bus.hear(Bytes(request.begin() + 3, request.end()), kLaterUs + 100'000, kBaud);
        QVERIFY(runUntil(bus, kLaterUs + 1'000'000).empty());
    }
};

QTEST_GUILESS_MAIN(SimBusTest)
#include "sim_bus_test.moc"
