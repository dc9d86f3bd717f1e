#include <QtTest>

#include <cmath>

#include "bench/mass_flows.h"
#include "bench/valve_board.h"
#include "client/module_client.h"
#include "qtserial/named_port.h"
#include "qtserial/qt_line_clock.h"
#include "qtserial/serial_port.h"
#include "sim_process.h"
#include "words/failure_words.h"

// A dilution's two controllers against gasbench-sim's, on the line the
// module and the relay board share with them: the mix counted is the one the
// module then measures, and a flow too slow for the settling time is named.

namespace {

// Counts of a thousandth: a total flow of 1 is 1000 counts.
GasDilution dilution(double settleSeconds) {
    MassFlowController span{101, 0, 1, 0.001, {}};
    MassFlowController diluent{102, 0, 1, 0.001, {}};
    return {"COM1", 1.0, 2, settleSeconds, span, diluent, {}};
}

}  // namespace

class MassFlowsSimTest : public QObject {
    Q_OBJECT

private slots:
    void theMixCountedIsTheGasTheModuleSees() {
        SimProcess sim;
        QVERIFY(sim.start({"--valves", "100", "--channel", "1=5000", "--mass-flows", "101,102",
                           "--flow-scale", "0.001", "--flow-tau", "0.3", "--tau", "0.2",
                           "--sensor-gain", "1", "--sensor-zero", "0"}));
        QtCommPort port;
        const Result<void> opened = openNamedPort(port, sim.device.toStdString());
        QVERIFY2(opened.ok(), opened.ok() ? "" : inEnglish(opened.failure()).c_str());
        QtLineClock clock;
        ModuleClient client(port, clock);
        ValveBoard valves(client.line(), clock, {"COM1", 100, {{"span", 1}}, {}});
        MassFlows flows(client.line(), clock, dilution(10));

        const Result<void> span = valves.open("span");
        QVERIFY2(span.ok(), span.ok() ? "" : inEnglish(span.failure()).c_str());
        const Result<GasMix> mix = flows.mix(2000, 5000);
        QVERIFY2(mix.ok(), mix.ok() ? "" : inEnglish(mix.failure()).c_str());
        QVERIFY(std::abs(mix->spanFlow - 0.4) <= 0.02);
        QVERIFY(std::abs(mix->diluentFlow - 0.6) <= 0.02);
        QVERIFY(std::abs(mix->concentration - 2000) <= 5000 * 0.04);

        // The module's reading, once the flows and its own lag have settled,
        // is the mix: neither the cylinder's gas nor zero.
        bool settled = false;
        for (int read = 0; read < 400 && !settled; ++read) {
            const Result<ModuleReading> reading = client.readRegisters(1);
            settled = reading && std::abs(int(reading->concentration) - 2000) < 100;
        }
        QVERIFY(settled);

        const Result<void> stopped = flows.stop();
        QVERIFY2(stopped.ok(), stopped.ok() ? "" : inEnglish(stopped.failure()).c_str());
        QVERIFY(valves.closeAll().ok());
    }

    // A time constant far beyond the settling time: the span flow, the
    // larger step, has not come when the time is up.
    void aFlowThatDoesNotCome() {
        SimProcess sim;
        QVERIFY(sim.start({"--valves", "100", "--channel", "1=5000", "--mass-flows", "101,102",
                           "--flow-scale", "0.001", "--flow-tau", "600"}));
        QtCommPort port;
        QVERIFY(openNamedPort(port, sim.device.toStdString()).ok());
        QtLineClock clock;
        ModuleClient client(port, clock);
        MassFlows flows(client.line(), clock, dilution(0.5));
        const Result<GasMix> mix = flows.mix(4000, 5000);
        QVERIFY(!mix.ok());
        QVERIFY2(QString::fromStdString(inEnglish(mix.failure()))
                     .startsWith("the span flow did not come: "),
                 inEnglish(mix.failure()).c_str());
    }
};

QTEST_GUILESS_MAIN(MassFlowsSimTest)
#include "mass_flows_sim_test.moc"
