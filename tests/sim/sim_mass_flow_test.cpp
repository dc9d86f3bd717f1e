/*
 * Feeds request frames to a simulated mass flow controller and checks its Modbus RTU replies and
 * its lagging flow. Each test builds a fresh controller and passes it a complete frame, a baud
 * rate and a time in milliseconds, then looks at the bytes returned. Time is an argument
 * throughout, so ten seconds of lag are checked without waiting. Qt Test runs a function ending in
 * _data first, then its namesake once per row.
 */
#include <QtTest>

#include <cmath>
#include <cstdint>

#include "sim/mass_flow.h"
#include "sim/module.h"
#include "sim_module_support.h"

// QFETCH and addColumn need Bytes as a metatype, and the macro has to stand at global scope.
Q_DECLARE_METATYPE(simtest::Bytes)

namespace {

using namespace simtest;

constexpr int kStation = 101;
constexpr int kSetpoint = 40;
constexpr int kFlow = 41;

// One count is 0.5 flow units, so a setpoint of 1000 counts settles at 500 units.
sim::MassFlowController controller(double tauSeconds = 2) {
    return sim::MassFlowController({kStation, kSetpoint, kFlow, 0.5, tauSeconds}, kBaud);
}

// The counts a read of `reg` at `ms` shows, or -1 when it is no value.
int countsRead(sim::MassFlowController& mfc, int reg, std::uint64_t ms) {
    const auto reply = mfc.answer(readRequest(kStation, reg, 1), kBaud, ms);
    // A good reply for one register has seven bytes: station, function 3, byte count, two data
    // bytes, two CRC bytes. An exception has five and so gives -1.
    if (!reply || reply->bytes.size() != 7 || reply->bytes[1] != 3) {
        return -1;
    }
    return reply->bytes[3] << 8 | reply->bytes[4];
}

}  // namespace

class SimMassFlowTest : public QObject {
    Q_OBJECT

private slots:
    // The flow follows a setpoint through its lag from wherever it was.
    void flowFollowsItsSetpoint_data() {
        QTest::addColumn<double>("tau");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<int>("counts");
        QTest::newRow("at the write") << 2.0 << 0 << 0;
        // 1000 * (1 - 1/e) rounds to 632 counts.
        QTest::newRow("one time constant")
            << 2.0 << 2000 << int(std::lround(1000 * (1 - std::exp(-1))));
        QTest::newRow("five time constants")
            << 2.0 << 10000 << int(std::lround(1000 * (1 - std::exp(-5))));
        QTest::newRow("no lag") << 0.0 << 0 << 1000;
    }
    void flowFollowsItsSetpoint() {
        QFETCH(double, tau);
        QFETCH(int, afterMs);
        QFETCH(int, counts);
        sim::MassFlowController mfc = controller(tau);
        const Bytes write = writeRequest(kStation, kSetpoint, 1000);
        QCOMPARE(shown(mfc.answer(write, kBaud, kNow)), shown(sim::Reply{write, 0}));
        QCOMPARE(countsRead(mfc, kSetpoint, kNow + std::uint64_t(afterMs)), 1000);
        QCOMPARE(countsRead(mfc, kFlow, kNow + std::uint64_t(afterMs)), counts);
        // With a lag the flow is still zero at the instant of the write; without one it jumps at
        // once.
        QCOMPARE(mfc.flowAt(kNow + std::uint64_t(afterMs)) > 0, afterMs > 0 || tau == 0);
    }

    // A new setpoint mid-way starts from the flow then, not from the last one.
    void newSetpointStartsFromTheFlow() {
        sim::MassFlowController mfc = controller(2);
        mfc.answer(writeRequest(kStation, kSetpoint, 1000), kBaud, 0);
        // One time constant towards 500 units: about 316.06.
        const double halfway = mfc.flowAt(2000);
        mfc.answer(writeRequest(kStation, kSetpoint, 0), kBaud, 2000);
        QCOMPARE(mfc.flowAt(2000), halfway);
        QVERIFY(std::abs(mfc.flowAt(4000) - halfway * std::exp(-1)) < 1e-9);
        // in flow units: a count is half a unit
        QCOMPARE(countsRead(mfc, kFlow, 2000), int(std::lround(halfway / 0.5)));
    }

    void refusesOrIgnores_data() {
        QTest::addColumn<Bytes>("request");
        QTest::addColumn<int>("exception");  // 0: no answer
        QTest::newRow("write to the flow") << writeRequest(kStation, kFlow, 5) << 2;
        QTest::newRow("another register") << readRequest(kStation, 7, 1) << 2;
        QTest::newRow("two registers") << readRequest(kStation, kSetpoint, 2) << 3;
        QTest::newRow("a coil") << request({kStation, 5, 0, 0, 0xFF, 0}) << 1;
        QTest::newRow("another station") << readRequest(kStation + 1, kFlow, 1) << 0;
        QTest::newRow("station 250") << readRequest(250, kFlow, 1) << 0;
        Bytes damaged = readRequest(kStation, kFlow, 1);
        // Flips one bit in the last CRC byte and leaves the request's own fields intact.
        damaged[7] ^= 1;
        QTest::newRow("damaged") << damaged << 0;
    }
    void refusesOrIgnores() {
        QFETCH(Bytes, request);
        QFETCH(int, exception);
        sim::MassFlowController mfc = controller();
        const auto reply = mfc.answer(request, kBaud, kNow);
        QCOMPARE(reply.has_value(), exception != 0);
        if (reply) {
            QCOMPARE(int(reply->bytes.size()), 5);
            QCOMPARE(int(reply->bytes[1]), request[1] | 0x80);
            QCOMPARE(int(reply->bytes[2]), exception);
        }
        // Whether refused or ignored, the request must leave the setpoint at its initial 0.
        QCOMPARE(countsRead(mfc, kSetpoint, kNow), 0);
    }

    void answersAtItsSpeedOnly() {
        sim::MassFlowController mfc = controller();
        QVERIFY(!mfc.answer(readRequest(kStation, kFlow, 1), 19200, kNow));
        QVERIFY(mfc.answer(readRequest(kStation, kFlow, 1), kBaud, kNow));
    }
};

QTEST_GUILESS_MAIN(SimMassFlowTest)
#include "sim_mass_flow_test.moc"
