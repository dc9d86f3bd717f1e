#include <QtTest>

#include <vector>

#include "bench/valve_board.h"
#include "client/module_client.h"
#include "qtserial/named_port.h"
#include "qtserial/qt_line_clock.h"
#include "qtserial/serial_port.h"
#include "sim_process.h"
#include "words/failure_words.h"

// The bench's valves against gasbench-sim's relay board, on the line the
// module shares with it: what a channel opens is what the module then
// measures, and the board ends with every valve closed.

class ValveBoardSimTest : public QObject {
    Q_OBJECT

private slots:
    void theChannelOpenedIsTheGasTheModuleSees() {
        SimProcess sim;
        QVERIFY(
            sim.start({"--valves", "100", "--channel", "0=0", "--channel", "1=5000", "--tau", "0.2",
                       "--flush-tau", "0.2", "--sensor-gain", "1", "--sensor-zero", "0"}));
        QtCommPort port;
        const Result<void> opened = openNamedPort(port, sim.device.toStdString());
        QVERIFY2(opened.ok(), opened.ok() ? "" : inEnglish(opened.failure()).c_str());
        QtLineClock clock;
        ModuleClient client(port, clock);
        ValveBoard valves(client.line(), clock, {"COM1", 100, {{"zero", 0}, {"span", 1}}, {}});
        std::vector<ValveSwitch> log;
        valves.onSwitch = [&log](const ValveSwitch& change) { log.push_back(change); };

        // The module's concentration, once it has come within 5 % of the
        // range to `target` (the sensor follows the chamber by its own lag).
        const auto settlesAt = [&client](int target) {
            for (int read = 0; read < 400; ++read) {
                const Result<ModuleReading> reading = client.readRegisters(1);
                if (reading && std::abs(int(reading->concentration) - target) < 500) {
                    return true;
                }
            }
            return false;
        };

        const Result<void> span = valves.open("span");
        QVERIFY2(span.ok(), span.ok() ? "" : inEnglish(span.failure()).c_str());
        QVERIFY(settlesAt(5000));
        const Result<void> zero = valves.open("zero");
        QVERIFY2(zero.ok(), zero.ok() ? "" : inEnglish(zero.failure()).c_str());
        QVERIFY(settlesAt(0));
        const Result<void> closed = valves.closeAll();
        QVERIFY2(closed.ok(), closed.ok() ? "" : inEnglish(closed.failure()).c_str());

        QCOMPARE(log.size(), std::size_t{3});
        QCOMPARE(log[0].channel, std::optional<std::string>("span"));
        QCOMPARE(log[1].channel, std::optional<std::string>("zero"));
        QCOMPARE(log[2].channel, std::nullopt);
        QVERIFY(log[0].atUs < log[1].atUs && log[1].atUs < log[2].atUs);
    }

    // A board that is not on the line: the first write gets no reply.
    void aBoardThatDoesNotAnswer() {
        SimProcess sim;
        QVERIFY(sim.start({"--valves", "100", "--channel", "1=5000"}));
        QtCommPort port;
        QVERIFY(openNamedPort(port, sim.device.toStdString()).ok());
        QtLineClock clock;
        ModuleClient client(port, clock);
        ValveBoard valves(client.line(), clock, {"COM1", 101, {{"span", 1}}, {}});
        const Result<void> span = valves.open("span");
        QVERIFY(!span.ok());
        QCOMPARE(QString::fromStdString(inEnglish(span.failure())),
                 "reading the valves: no reply after 3 attempts");
    }
};

QTEST_GUILESS_MAIN(ValveBoardSimTest)
#include "valve_board_sim_test.moc"
