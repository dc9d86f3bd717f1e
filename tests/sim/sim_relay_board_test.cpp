#include <QtTest>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "modbus/crc16.h"
#include "sim/bus.h"
#include "sim/module.h"
#include "sim/parameters.h"
#include "sim/relay_board.h"
#include "sim/sensor.h"
#include "sim_module_support.h"

Q_DECLARE_METATYPE(simtest::Bytes)
Q_DECLARE_METATYPE(QList<simtest::Bytes>)

namespace {

using namespace simtest;

constexpr std::uint8_t kBoard = 100;

Bytes coilWrite(int station, int coil, int value) {
    return request({station, 5, coil >> 8, coil & 0xFF, value >> 8, value & 0xFF});
}

Bytes coilRead(int station, int first, int count) {
    return request({station, 1, first >> 8, first & 0xFF, count >> 8, count & 0xFF});
}

sim::RelayBoard board() {
    return sim::RelayBoard(kBoard, kBaud, {{0, 0}, {1, 5000}, {2, 2000}});
}

QByteArray answerOf(sim::RelayBoard& relays, const Bytes& bytes, std::uint64_t ms = kNow) {
    return shown(relays.answer(bytes, kBaud, ms));
}

QByteArray closedHex(std::initializer_list<int> head) {
    return shown(sim::Reply{request(head), 0});
}

// A sensor as the preset assumes it, without noise in what is asked of it:
// its output in 0.1 mV is 5813 + 0.6187 a raw unit of what it senses.
constexpr double kPresetZero = 5813;
constexpr double kPresetSlope = (12000.0 - 5813.0) / 10000.0;

sim::Sensor sensorOf(double tau, double flushTau) {
    sim::SensorModel model;
    model.tauSeconds = tau;
    model.flushTauSeconds = flushTau;
    model.zeroErrorMv = 0;
    model.gainFactor = 1;
    return sim::Sensor(model, sim::Parameters{}, 1);
}

double sensedAt(const sim::Sensor& sensor, double seconds) {
    return (sensor.steadyOutputAt(std::uint64_t(std::llround(seconds * 1000))) - kPresetZero) /
           kPresetSlope;
}

// The gas the sensor senses, reckoned in small steps of the two lags in turn,
// to hold the sensor's exact response against.
double integrated(double from, double to, double seconds, double tau, double flushTau) {
    double chamber = from;
    double sensed = from;
    constexpr double kStep = 1e-4;
    for (double t = 0; t < seconds; t += kStep) {
        chamber += (to - chamber) * kStep / flushTau;
        sensed += (chamber - sensed) * kStep / tau;
    }
    return sensed;
}

}  // namespace

class SimRelayBoardTest : public QObject {
    Q_OBJECT

private slots:
    // What the board answers, request by request, from every coil closed.
    void answers_data() {
        QTest::addColumn<QList<Bytes>>("before");
        QTest::addColumn<Bytes>("asked");
        QTest::addColumn<QByteArray>("reply");
        const QList<Bytes> none;
        const QList<Bytes> oneOpen{coilWrite(kBoard, 1, 0xFF00)};
        QTest::newRow("every coil closed")
            << none << coilRead(kBoard, 0, 16) << closedHex({kBoard, 1, 2, 0, 0});
        QTest::newRow("coil 1 opened: the echo")
            << none << coilWrite(kBoard, 1, 0xFF00)
            << shown(sim::Reply{coilWrite(kBoard, 1, 0xFF00), 0});
        QTest::newRow("coil 1 open, read from 0")
            << oneOpen << coilRead(kBoard, 0, 3) << closedHex({kBoard, 1, 1, 0x02});
        QTest::newRow("coil 1 open, read from 1")
            << oneOpen << coilRead(kBoard, 1, 1) << closedHex({kBoard, 1, 1, 0x01});
        QTest::newRow("coil 15 open, 16 coils")
            << QList<Bytes>{coilWrite(kBoard, 15, 0xFF00)} << coilRead(kBoard, 0, 16)
            << closedHex({kBoard, 1, 2, 0x00, 0x80});
        QTest::newRow("coil 1 closed again")
            << QList<Bytes>{coilWrite(kBoard, 1, 0xFF00), coilWrite(kBoard, 1, 0)}
            << coilRead(kBoard, 0, 3) << closedHex({kBoard, 1, 1, 0});
        QTest::newRow("a second coil refused while one is open")
            << oneOpen << coilWrite(kBoard, 2, 0xFF00) << closedHex({kBoard, 0x85, 3});
        QTest::newRow("the refused coil stays closed")
            << QList<Bytes>{coilWrite(kBoard, 1, 0xFF00), coilWrite(kBoard, 2, 0xFF00)}
            << coilRead(kBoard, 0, 3) << closedHex({kBoard, 1, 1, 0x02});
        QTest::newRow("the open coil opened again")
            << oneOpen << coilWrite(kBoard, 1, 0xFF00)
            << shown(sim::Reply{coilWrite(kBoard, 1, 0xFF00), 0});
        QTest::newRow("another coil closed while one is open")
            << oneOpen << coilWrite(kBoard, 2, 0) << shown(sim::Reply{coilWrite(kBoard, 2, 0), 0});
        QTest::newRow("a coil past 15")
            << none << coilWrite(kBoard, 16, 0xFF00) << closedHex({kBoard, 0x85, 2});
        QTest::newRow("a value but on or off")
            << none << coilWrite(kBoard, 1, 0x0001) << closedHex({kBoard, 0x85, 3});
        QTest::newRow("a read past 15")
            << none << coilRead(kBoard, 8, 9) << closedHex({kBoard, 0x81, 2});
        QTest::newRow("a read of no coil")
            << none << coilRead(kBoard, 0, 0) << closedHex({kBoard, 0x81, 3});
        QTest::newRow("a read of 2001 coils")
            << none << coilRead(kBoard, 0, 2001) << closedHex({kBoard, 0x81, 3});
        QTest::newRow("registers")
            << none << readRequest(kBoard, 0, 1) << closedHex({kBoard, 0x83, 1});
        QTest::newRow("a register write")
            << none << writeRequest(kBoard, 0x0A01, 1) << closedHex({kBoard, 0x86, 1});
        QTest::newRow("station 250") << none << coilRead(250, 0, 16) << QByteArray("(silence)");
        QTest::newRow("another station")
            << none << coilRead(kBoard + 1, 0, 16) << QByteArray("(silence)");
        Bytes damaged = coilRead(kBoard, 0, 16);
        damaged[5] ^= 1;
        QTest::newRow("a damaged request") << none << damaged << QByteArray("(silence)");
    }
    void answers() {
        QFETCH(QList<Bytes>, before);
        QFETCH(Bytes, asked);
        QFETCH(QByteArray, reply);
        sim::RelayBoard relays = board();
        for (const Bytes& earlier : before) {
            QVERIFY(relays.answer(earlier, kBaud, kNow));
        }
        QCOMPARE(answerOf(relays, asked), reply);
    }

    void silentAtAnotherSpeed() {
        sim::RelayBoard relays = board();
        QVERIFY(!relays.answer(coilRead(kBoard, 0, 16), 19200, kNow));
        QVERIFY(!relays.answer(coilWrite(kBoard, 1, 0xFF00), 19200, kNow));
        QVERIFY(!relays.coils()[1]);
    }

    // Each coil switched tells the chamber what flows from then on: the gas
    // of the coil opened, nothing when it closes or has no gas behind it.
    void switches() {
        sim::RelayBoard relays = board();
        QVERIFY(relays.takeSwitches().empty());
        relays.answer(coilWrite(kBoard, 1, 0xFF00), kBaud, 1000);
        relays.answer(coilWrite(kBoard, 1, 0xFF00), kBaud, 1500);  // already open: no switch
        relays.answer(coilWrite(kBoard, 2, 0xFF00), kBaud, 1700);  // refused: no switch
        relays.answer(coilWrite(kBoard, 1, 0), kBaud, 2000);
        relays.answer(coilWrite(kBoard, 7, 0xFF00), kBaud, 3000);  // nothing behind it
        relays.answer(coilWrite(kBoard, 7, 0), kBaud, 3500);
        relays.answer(coilWrite(kBoard, 0, 0xFF00), kBaud, 4000);
        const std::vector<sim::ValveSwitch> switched = relays.takeSwitches();
        QStringList shownSwitches;
        for (const sim::ValveSwitch& one : switched) {
            shownSwitches << QString("%1:%2").arg(one.ms).arg(
                one.inlet ? QString::number(*one.inlet) : QString("none"));
        }
        QCOMPARE(shownSwitches,
                 (QStringList{"1000:5000", "2000:none", "3000:none", "3500:none", "4000:0"}));
        QVERIFY(relays.takeSwitches().empty());
    }

    // The chamber fills with what flows in through its own lag: a sensor
    // without a lag of its own reads the chamber, 63 % of the way in one
    // flush time constant and 90 % in it times ln 10; with the flow stopped
    // the chamber holds.
    void theChamberFillsAndHolds_data() {
        QTest::addColumn<double>("flushTau");
        QTest::newRow("5 s") << 5.0;
        QTest::newRow("20 s") << 20.0;
    }
    void theChamberFillsAndHolds() {
        QFETCH(double, flushTau);
        sim::Sensor sensor = sensorOf(0, flushTau);
        sensor.setInlet(5000, 10'000);
        QCOMPARE(sensedAt(sensor, 10), 0.0);
        QVERIFY(std::abs(sensedAt(sensor, 10 + flushTau) - 5000 * (1 - std::exp(-1.0))) < 1);
        const double t90 = 10 + flushTau * std::numbers::ln10;
        QVERIFY2(std::abs(sensedAt(sensor, t90) - 4500) < 1,
                 qPrintable(QString::number(sensedAt(sensor, t90))));
        sensor.setInlet(std::nullopt, std::uint64_t(t90 * 1000));
        QVERIFY(std::abs(sensedAt(sensor, t90 + 1000) - 4500) < 1);
        // Another gas: the chamber flushes from where it was.
        sensor.setInlet(0, std::uint64_t((t90 + 1000) * 1000));
        QVERIFY(std::abs(sensedAt(sensor, t90 + 1000 + flushTau) - 4500 * std::exp(-1.0)) < 1);
    }

    // A sensor with a lag of its own behind the chamber's: the two lags in
    // turn, held against the same reckoned in small steps, for time constants
    // apart and equal (where the exact response has a form of its own), and
    // without a flush, where the sensor's lag is all there is.
    void aLagBehindTheFlush_data() {
        QTest::addColumn<double>("tau");
        QTest::addColumn<double>("flushTau");
        QTest::newRow("sensor quicker") << 2.0 << 10.0;
        QTest::newRow("sensor slower") << 12.0 << 3.0;
        QTest::newRow("equal") << 5.0 << 5.0;
        QTest::newRow("nearly equal") << 5.0 << 5.000001;
    }
    void aLagBehindTheFlush() {
        QFETCH(double, tau);
        QFETCH(double, flushTau);
        sim::Sensor sensor = sensorOf(tau, flushTau);
        sensor.setInlet(5000, 0);
        for (const double seconds : {0.5, 2.0, 5.0, 10.0, 30.0, 200.0}) {
            const double expected = integrated(0, 5000, seconds, tau, flushTau);
            QVERIFY2(std::abs(sensedAt(sensor, seconds) - expected) < 0.5,
                     qPrintable(QString("%1 s: %2, not %3")
                                    .arg(seconds)
                                    .arg(sensedAt(sensor, seconds))
                                    .arg(expected)));
        }
        // Asked often or once, the same response.
        sim::Sensor once = sensorOf(tau, flushTau);
        once.setInlet(5000, 0);
        QCOMPARE(sensedAt(once, 7.5), sensedAt(sensor, 7.5));
    }

    // On a line with modules: a write of a coil, as the master sends it,
    // goes to the board, its echo comes back on the line, and the gas it
    // lets in reaches the modules' sensors through the chamber.
    void onALineWithModules() {
        constexpr std::uint64_t kStartUs = 1'000'000;
        std::vector<sim::Module> modules;
        for (const int station : {1, 2}) {
            sim::Settings settings;
            settings.address = static_cast<std::uint8_t>(station);
            settings.seed = std::uint64_t(station);
            sim::SensorModel model;
            model.tauSeconds = 0;
            model.flushTauSeconds = 4;
            model.zeroErrorMv = 0;
            model.gainFactor = 1;
            settings.sensor = model;
            modules.emplace_back(settings);
        }
        sim::Bus bus(std::move(modules), kBaud, kStartUs, board());
        const Bytes open = coilWrite(kBoard, 1, 0xFF00);
        const std::uint64_t heardUs = kStartUs + 2'000'000;
        bus.hear(open, heardUs, kBaud);
        Bytes received;
        while (const auto due = bus.deadlineUs()) {
            if (const auto byte = bus.take(*due)) {
                received.push_back(*byte);
            }
        }
        QCOMPARE(shown(sim::Reply{received, 0}), shown(sim::Reply{open, 0}));
        const auto sent = bus.takeSent();
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(int(sent[0].station), int(kBoard));
        QCOMPARE(sent[0].module, std::size_t(2));
        QVERIFY(bus.board()->coils()[1]);

        for (const sim::ValveSwitch& valves : bus.board()->takeSwitches()) {
            QCOMPARE(valves.ms, std::uint64_t(2000));
            for (sim::Module& module : bus.modules()) {
                module.sensor()->setInlet(valves.inlet, valves.ms);
            }
        }
        // 4 s on, the chamber is 63 % of the way to 5000 units: the modules
        // read it, give or take their noise.
        for (sim::Module& module : bus.modules()) {
            const double read = module.reading(6000).concentration;
            QVERIFY2(std::abs(read - 5000 * (1 - std::exp(-1.0))) < 15,
                     qPrintable(QString::number(read)));
        }
    }

    // A module plugged in while the board is still answering: the board's
    // reply goes out whole and is told as the board's, the new module takes
    // the place before it, and both answer what they hear next.
    void aModulePluggedInBesideTheBoard() {
        const auto moduleAt = [](int station) {
            sim::Settings settings;
            settings.address = static_cast<std::uint8_t>(station);
            return sim::Module(settings);
        };
        constexpr std::uint64_t kStartUs = 1'000'000;
        std::vector<sim::Module> modules;
        modules.push_back(moduleAt(1));
        sim::Bus bus(std::move(modules), kBaud, kStartUs, board());
        const Bytes open = coilWrite(kBoard, 1, 0xFF00);
        bus.hear(open, kStartUs, kBaud);
        // the board has begun its reply
        const auto firstDue = bus.deadlineUs();
        QVERIFY(firstDue);
        Bytes received;
        if (const auto byte = bus.take(*firstDue)) {
            received.push_back(*byte);
        }
        QCOMPARE(received.size(), std::size_t(1));
        bus.plug(moduleAt(2));
        while (const auto due = bus.deadlineUs()) {
            if (const auto byte = bus.take(*due)) {
                received.push_back(*byte);
            }
        }
        QCOMPARE(shown(sim::Reply{received, 0}), shown(sim::Reply{open, 0}));
        auto sent = bus.takeSent();
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(int(sent[0].station), int(kBoard));
        QCOMPARE(sent[0].module, std::size_t(2));

        const std::uint64_t laterUs = kStartUs + 1'000'000;
        for (const Bytes& asked : {readRequest(2, 0, 1), coilRead(kBoard, 0, 2)}) {
            bus.hear(asked, laterUs, kBaud);
            while (const auto due = bus.deadlineUs()) {
                bus.take(*due);
            }
            sent = bus.takeSent();
            QCOMPARE(sent.size(), std::size_t(1));
            QCOMPARE(int(sent[0].station), int(asked[0]));
            QCOMPARE(sent[0].module, std::size_t(asked[0] == kBoard ? 2 : 1));
        }
    }
};

QTEST_GUILESS_MAIN(SimRelayBoardTest)
#include "sim_relay_board_test.moc"
