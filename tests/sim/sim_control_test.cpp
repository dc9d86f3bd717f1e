/*
 * Feeds lines of text to the simulator's control commands and checks what they do. The gas, tau
 * and drift lines go through runControlCommand, which acts on a sensor at a given millisecond and
 * returns an empty string or a complaint; their effect is read back from the sensor's computed
 * output. The plug, silent and ignore-writes lines are only parsed here: a check of the first word
 * tells whose command it is, then a parser returns the parts or fills in an error. Times are
 * passed in as plain numbers, so no test has to wait.
 */
#include <QtTest>

#include <optional>
#include <string>

#include "sim/control_command.h"
#include "sim/parameters.h"
#include "sim/sensor.h"

namespace {

// Raw output at zero gas and its rise per unit of gas for a sensor that matches the preset: gas
// 5000 gives 5813 + 0.6187 * 5000 = 8906.5. They restate the default parameters by hand, so a
// change there has to be made here too.
constexpr double kPresetZero = 5813;
constexpr double kPresetSlope = 0.6187;

// Takes lag, zero error and gain error out of the model, so that the expected output follows from
// the two preset constants alone. A test that wants lag or drift adds it by command.
sim::Sensor sensorWithoutLag() {
    sim::SensorModel model;
    model.tauSeconds = 0;
    model.zeroErrorMv = 0;
    model.gainFactor = 1;
    return sim::Sensor(model, sim::Parameters{}, 1);
}

}  // namespace

// Qt Test runs the private slots as tests; one whose name ends in _data fills the table for its
// namesake, which then runs once a row. A column's name and type must match the QFETCH that reads
// it.
class SimControlTest : public QObject {
    Q_OBJECT

private slots:
    void gas_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("gas");
        QTest::newRow("whole") << "gas 5000" << 5000.0;
        QTest::newRow("none") << "gas 0" << 0.0;
        QTest::newRow("fraction") << "gas 2500.5" << 2500.5;
        // The carriage return is what a CRLF line ending leaves behind; neither it nor the blanks
        // may become part of the value.
        QTest::newRow("blanks and a carriage return") << "  gas \t 300 \r" << 300.0;
    }
    void gas() {
        QFETCH(QString, line);
        QFETCH(double, gas);
        auto sensor = sensorWithoutLag();
        // A gas that no row uses, so that "gas 0" has to change something to pass.
        sensor.setGas(777, 0);
        const std::string error = sim::runControlCommand(sensor, line.toStdString(), 5'000);
        QVERIFY2(error.empty(), error.c_str());
        QCOMPARE(sensor.gas(), gas);
        // Command and reading share one moment: with a time constant of 0 the output jumps at
        // once. For 2500.5 it is 5813 + 1547.06 = 7360.06.
        QCOMPARE(sensor.steadyOutputAt(5'000), kPresetZero + kPresetSlope * gas);
    }

    void tau() {
        auto sensor = sensorWithoutLag();
        QCOMPARE(sim::runControlCommand(sensor, "tau 10", 1'000), std::string());
        QCOMPARE(sim::runControlCommand(sensor, "gas 5000", 2'000), std::string());
        // The share of the full step reached one time constant after the gas came: 12000 - 2000 ms
        // is 10 s, so 1 - 1/e = 0.632 of the 3093.5 raw units.
        const double share = (sensor.steadyOutputAt(12'000) - kPresetZero) / (kPresetSlope * 5000);
        QVERIFY2(std::abs(share - 0.632) < 0.002, qPrintable(QString::number(share)));
    }

    // The rate is in units of gas, so the slope turns it into raw output: 36 units move the zero
    // by 0.6187 * 36 = 22.27.
    void drift() {
        auto sensor = sensorWithoutLag();
        QCOMPARE(sim::runControlCommand(sensor, "drift -360", 0), std::string());
        // A tenth of an hour: 36 units down.
        QVERIFY(std::abs(sensor.steadyOutputAt(360'000) - (kPresetZero - kPresetSlope * 36)) <
                1e-6);
    }

    // A complaint need only be contained in the error, so a row gives just the part that matters
    // to it.
    void refused_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("empty") << ""
                               << "unknown command ''";
        QTest::newRow("unknown")
            << "valve open"
            << "unknown command 'valve open' (gas, tau, drift, plug, silent or ignore-writes)";
        QTest::newRow("upper case") << "GAS 5"
                                    << "unknown command 'GAS 5'";
        QTest::newRow("gas without a value") << "gas"
                                             << "gas takes a concentration of 0 or more, not ''";
        QTest::newRow("gas below 0") << "gas -1"
                                     << "not '-1'";
        QTest::newRow("gas in words") << "gas lots"
                                      << "not 'lots'";
        // The number has to be the whole argument: a leading 50 is not enough.
        QTest::newRow("gas with units") << "gas 50ppm"
                                        << "not '50ppm'";
        QTest::newRow("two values") << "gas 5 6"
                                    << "not '5 6'";
        // Infinity would pass a check for 0 or more, so it has to be refused for not being finite.
        QTest::newRow("gas infinite") << "gas inf"
                                      << "not 'inf'";
        QTest::newRow("tau below 0") << "tau -1"
                                     << "tau takes a time constant from 0 to 86400 seconds";
        QTest::newRow("tau over a day") << "tau 86401"
                                        << "not '86401'";
        // Comparisons with NaN are false, so a test for "below 0 or above 86400" alone would let
        // it through.
        QTest::newRow("tau nan") << "tau nan"
                                 << "not 'nan'";
        QTest::newRow("drift without a value") << "drift"
                                               << "drift takes a rate in raw units per hour";
        // A minus sign is fine for a drift, as "drift -360" shows; here only the infinity is
        // refused.
        QTest::newRow("drift infinite") << "drift -inf"
                                        << "not '-inf'";
    }
    void refused() {
        QFETCH(QString, line);
        QFETCH(QString, complaint);
        auto sensor = sensorWithoutLag();
        const std::string error = sim::runControlCommand(sensor, line.toStdString(), 1'000);
        QVERIFY2(QString::fromStdString(error).contains(complaint), error.c_str());
        // Nothing changed: no gas, no drift, no lag.
        QCOMPARE(sensor.gas(), 0.0);
        // Read an hour on, so that a drift taken in spite of the complaint would have had time to
        // show.
        QCOMPARE(sensor.steadyOutputAt(3'600'000), kPresetZero);
        sensor.setGas(1000, 3'600'000);
        // The whole step must be there after 1 ms; a time constant left behind by a refused tau
        // would hold most of it back.
        QCOMPARE(sensor.steadyOutputAt(3'600'001), kPresetZero + kPresetSlope * 1000);
    }

    void plug_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("station");
        QTest::newRow("the factory's address") << "plug COM1 1" << 1 << 1;
        // 250 is the highest station the command takes; 251 is among the refused rows.
        QTest::newRow("blanks and a carriage return") << "  plug \t COM12   250 \r" << 12 << 250;
        QTest::newRow("the last port") << "plug COM255 247" << 255 << 247;
    }
    void plug() {
        QFETCH(QString, line);
        QFETCH(int, port);
        QFETCH(int, station);
        QVERIFY(sim::isPlugCommand(line.toStdString()));
        std::string error;
        // An empty optional means refused, and only then does the error text matter.
        const std::optional<sim::Plug> plug = sim::plugCommand(line.toStdString(), error);
        QVERIFY2(plug, error.c_str());
        QCOMPARE(plug->port, port);
        QCOMPARE(int(plug->station), station);
    }

    void plugRefused_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("argument");
        QTest::newRow("nothing") << "plug"
                                 << "";
        QTest::newRow("no station") << "plug COM1"
                                    << "COM1";
        QTest::newRow("a port without COM") << "plug 1 1"
                                            << "1 1";
        QTest::newRow("COM0") << "plug COM0 1"
                              << "COM0 1";
        QTest::newRow("past COM255") << "plug COM256 1"
                                     << "COM256 1";
        QTest::newRow("station 0") << "plug COM1 0"
                                   << "COM1 0";
        QTest::newRow("past 250") << "plug COM1 251"
                                  << "COM1 251";
        QTest::newRow("a fraction") << "plug COM1 1.5"
                                    << "COM1 1.5";
        QTest::newRow("a third word") << "plug COM1 1 2"
                                      << "COM1 1 2";
        QTest::newRow("lower case") << "plug com1 1"
                                    << "com1 1";
    }
    void plugRefused() {
        QFETCH(QString, line);
        QFETCH(QString, argument);
        // A malformed line still counts as a plug command, since only its first word decides. That
        // way the user gets the plug complaint and not "unknown command".
        QVERIFY(sim::isPlugCommand(line.toStdString()));
        std::string error;
        QVERIFY(!sim::plugCommand(line.toStdString(), error));
        // Compared whole: the message quotes everything after the command word, and a bare "plug"
        // gives empty quotes.
        QCOMPARE(QString::fromStdString(error),
                 "plug takes a line and a station, COMn 1 to 250, not '" + argument + "'");
    }

    void otherCommandsAreNoPlugs() {
        QVERIFY(!sim::isPlugCommand("gas 5"));
        // The first word must match entirely, not just begin with "plug".
        QVERIFY(!sim::isPlugCommand("plugged COM1 1"));
        QVERIFY(!sim::isPlugCommand(""));
    }

    void moduleSwitch_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("station");
        QTest::addColumn<bool>("on");
        // The fault goes through the table as an int, and the parsed one is cast to match.
        const int silent = int(sim::ModuleSwitch::Fault::Silent);
        const int ignoring = int(sim::ModuleSwitch::Fault::IgnoreWrites);
        QTest::newRow("silent on") << "silent COM1 3 on" << silent << 1 << 3 << true;
        QTest::newRow("silent off, blanks and a carriage return")
            << "  silent \t COM12   250  off \r" << silent << 12 << 250 << false;
        QTest::newRow("ignoring writes")
            << "ignore-writes COM255 7 on" << ignoring << 255 << 7 << true;
        QTest::newRow("taking them again")
            << "ignore-writes COM2 1 off" << ignoring << 2 << 1 << false;
    }
    void moduleSwitch() {
        QFETCH(QString, line);
        QFETCH(int, fault);
        QFETCH(int, port);
        QFETCH(int, station);
        QFETCH(bool, on);
        QVERIFY(sim::isModuleSwitchCommand(line.toStdString()));
        // The two kinds of command must not claim each other's lines; otherCommandsAreNoSwitches
        // checks the reverse.
        QVERIFY(!sim::isPlugCommand(line.toStdString()));
        std::string error;
        const auto parsed = sim::moduleSwitchCommand(line.toStdString(), error);
        QVERIFY2(parsed, error.c_str());
        QCOMPARE(int(parsed->fault), fault);
        QCOMPARE(parsed->port, port);
        QCOMPARE(int(parsed->station), station);
        QCOMPARE(parsed->on, on);
    }

    void moduleSwitchRefused_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("complaint");
        // The common part of the message, between the command word and the quoted argument; each
        // row adds both, so the complaint must name the command that was typed.
        const QString takes = " takes a line, a station and on or off, COMn 1 to 250 on|off, not '";
        QTest::newRow("nothing") << "silent"
                                 << "silent" + takes + "'";
        QTest::newRow("no on or off") << "silent COM1 3"
                                      << "silent" + takes + "COM1 3'";
        QTest::newRow("yes for on") << "ignore-writes COM1 3 yes"
                                    << "ignore-writes" + takes + "COM1 3 yes'";
        QTest::newRow("a word after on") << "silent COM1 3 on now"
                                         << "silent" + takes + "COM1 3 on now'";
        QTest::newRow("station 0") << "silent COM1 0 on"
                                   << "silent" + takes + "COM1 0 on'";
        QTest::newRow("no COM") << "silent 1 3 on"
                                << "silent" + takes + "1 3 on'";
    }
    void moduleSwitchRefused() {
        QFETCH(QString, line);
        QFETCH(QString, complaint);
        QVERIFY(sim::isModuleSwitchCommand(line.toStdString()));
        std::string error;
        QVERIFY(!sim::moduleSwitchCommand(line.toStdString(), error));
        QCOMPARE(QString::fromStdString(error), complaint);
    }

    void otherCommandsAreNoSwitches() {
        QVERIFY(!sim::isModuleSwitchCommand("gas 5"));
        QVERIFY(!sim::isModuleSwitchCommand("plug COM1 1"));
        QVERIFY(!sim::isModuleSwitchCommand("silently COM1 1 on"));
        QVERIFY(!sim::isModuleSwitchCommand(""));
    }
};

QTEST_GUILESS_MAIN(SimControlTest)
#include "sim_control_test.moc"
