#include <QtTest>

#include <QSet>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/bench.h"
#include "sim/module.h"
#include "sim/options.h"

namespace {

std::vector<std::string> words(const QString& line) {
    std::vector<std::string> result;
    for (const QString& word : line.split(' ', Qt::SkipEmptyParts)) {
        result.push_back(word.toStdString());
    }
    return result;
}

sim::Options optionsOf(const QString& line) {
    const auto parsed = sim::parseOptions(words(line));
    if (!parsed.error.empty()) {
        qWarning() << "bad options" << line << ":" << parsed.error.c_str();
    }
    return parsed.options;
}

std::vector<sim::Settings> modulesOf(const QString& line, std::size_t lineIndex = 0) {
    return sim::lineModules(optionsOf(line), lineIndex);
}

// What sets one module's sensor apart, as text, to compare and to show.
QString sensorOf(const sim::Settings& settings) {
    const sim::SensorModel& sensor = *settings.sensor;
    return QStringLiteral("zero %1 gain %2 tau x%3")
        .arg(sensor.zeroErrorMv, 0, 'g', 17)
        .arg(sensor.gainFactor, 0, 'g', 17)
        .arg(sensor.tauFactor, 0, 'g', 17);
}

}  // namespace

class SimBenchTest : public QObject {
    Q_OBJECT

private slots:
    // A bench of one module is that module exactly as given.
    void oneModuleIsAsGiven_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("the default") << "";
        QTest::newRow("in gas") << "--seed 9 --gas 0@0 --sensor-zero 12 --tau 3 --address 5";
        QTest::newRow("faults") << "--seed 4 --damage 0.5 --late 0.1 --late-ms 70";
    }
    void oneModuleIsAsGiven() {
        QFETCH(QString, line);
        const sim::Options options = optionsOf(line);
        const auto modules = sim::lineModules(options, 0);
        QCOMPARE(modules.size(), std::size_t(1));
        const sim::Settings& module = modules[0];
        QCOMPARE(module.seed, options.settings.seed);
        QCOMPARE(int(module.address), int(options.lines[0].stations[0]));
        QCOMPARE(module.faults.damage, options.settings.faults.damage);
        QCOMPARE(module.faults.late, options.settings.faults.late);
        QCOMPARE(module.faults.lateMs, options.settings.faults.lateMs);
        QCOMPARE(module.sensor.has_value(), options.settings.sensor.has_value());
        if (module.sensor) {
            QCOMPARE(sensorOf(module), sensorOf(options.settings));
            QCOMPARE(module.sensor->tauFactor, 1.0);
        }
    }

    // Each module of a bench has a seed and a sensor of its own, a little
    // apart from the one given, and the same seed gives the same bench.
    void eachModuleItsOwnSensor() {
        const QString line = "--seed 11 --address 1-8 --gas 0@0 --sensor-zero 20 --sensor-gain 0.9";
        const auto modules = modulesOf(line);
        QCOMPARE(modules.size(), std::size_t(8));
        QSet<QString> sensors;
        QSet<quint64> seeds;
        for (std::size_t i = 0; i < modules.size(); ++i) {
            const sim::Settings& module = modules[i];
            QCOMPARE(int(module.address), int(i + 1));
            const sim::SensorModel& sensor = *module.sensor;
            QVERIFY2(std::abs(sensor.zeroErrorMv - 20) <= sim::kZeroSpreadMv,
                     qPrintable(sensorOf(module)));
            QVERIFY2(std::abs(sensor.gainFactor / 0.9 - 1) <= sim::kGainSpread,
                     qPrintable(sensorOf(module)));
            QVERIFY2(std::abs(sensor.tauFactor - 1) <= sim::kTauSpread,
                     qPrintable(sensorOf(module)));
            sensors.insert(sensorOf(module));
            seeds.insert(module.seed);
        }
        QCOMPARE(sensors.size(), 8);
        QCOMPARE(seeds.size(), 8);

        const auto again = modulesOf(line);
        const auto otherSeed = modulesOf(QString(line).replace("--seed 11", "--seed 12"));
        for (std::size_t i = 0; i < modules.size(); ++i) {
            QCOMPARE(sensorOf(again[i]), sensorOf(modules[i]));
            QCOMPARE(again[i].seed, modules[i].seed);
            QVERIFY(sensorOf(otherSeed[i]) != sensorOf(modules[i]));
        }
    }

    // A module is drawn from its line and station, not from its neighbours:
    // station 3 of COM1 is the same sensor on a bench of two as of eight, and
    // another sensor on COM2.
    void aModuleIsItsPortAndStation() {
        const auto eight = modulesOf("--address 1-8 --gas 0@0");
        const auto two = modulesOf("--address 3,5 --gas 0@0");
        QCOMPARE(sensorOf(two[0]), sensorOf(eight[2]));
        QCOMPARE(sensorOf(two[1]), sensorOf(eight[4]));
        const QString lines = "--gas 0@0 --address 3 --port 1 --port 2";
        QVERIFY(sensorOf(modulesOf(lines, 0)[0]) != sensorOf(modulesOf(lines, 1)[0]));
        // Two modules at one station are two sensors.
        const auto twins = modulesOf("--address 4,4 --gas 0@0");
        QVERIFY(sensorOf(twins[0]) != sensorOf(twins[1]));
    }

    // Without gas each module's reading drifts on its own.
    void readingsApartWithoutGas() {
        const auto modules = modulesOf("--address 1-4");
        QSet<int> readings;
        for (const sim::Settings& settings : modules) {
            QVERIFY(!settings.sensor);
            readings.insert(sim::Module(settings).reading(10'000).concentration);
        }
        QCOMPARE(readings.size(), 4);
    }

    // The faults of one module land on the modules at its station only, and
    // those of every module on all of them.
    void faultsPerModule() {
        const auto modules =
            modulesOf("--address 1-5 --damage 0.25 --no-reply-from 2 --late-from 4,5:250");
        const std::vector<double> noReply{0, 1, 0, 0, 0};
        const std::vector<double> late{0, 0, 0, 1, 1};
        for (std::size_t i = 0; i < modules.size(); ++i) {
            QCOMPARE(modules[i].faults.noReply, noReply[i]);
            QCOMPARE(modules[i].faults.late, late[i]);
            QCOMPARE(modules[i].faults.lateMs, late[i] > 0 ? 250 : 1000);
            QCOMPARE(modules[i].faults.damage, 0.25);
        }
    }

    // A module put on a line later is drawn as the module it would have been
    // at the start, after those that were at its station: the one put at 1
    // beside one that started there is the second of "--address 1,1", on
    // its line's rate and without the faults of the modules that start at 1.
    void aPluggedModuleIsDrawnAsTheNextAtItsStation() {
        const sim::Options options =
            optionsOf("--gas 0@0 --damage 0.25 --address 1 --no-reply-from 1 --baud 4800");
        const sim::Settings plugged = sim::pluggedModule(options, 0, 1, 1);
        const auto twins = modulesOf("--gas 0@0 --address 1,1");
        QCOMPARE(sensorOf(plugged), sensorOf(twins[1]));
        QCOMPARE(plugged.seed, twins[1].seed);
        QCOMPARE(int(plugged.address), 1);
        QCOMPARE(plugged.baud, 4800);
        QCOMPARE(plugged.faults.noReply, 0.0);
        QCOMPARE(plugged.faults.damage, 0.25);
        QVERIFY(sensorOf(sim::pluggedModule(options, 0, 1, 2)) != sensorOf(plugged));
    }

    void linesTakeTheirOwnOptions() {
        const sim::Options options = optionsOf(
            "--baud 19200 --no-reply-from 1 --port 3 --address 1-2 --port 4 --address "
            "7 --baud 4800 --no-reply-from 7");
        const auto first = sim::lineModules(options, 0);
        const auto second = sim::lineModules(options, 1);
        QCOMPARE(first.size(), std::size_t(2));
        QCOMPARE(first[0].baud, 19200);
        QCOMPARE(first[0].faults.noReply, 1.0);
        QCOMPARE(first[1].faults.noReply, 0.0);
        QCOMPARE(second.size(), std::size_t(1));
        QCOMPARE(int(second[0].address), 7);
        QCOMPARE(second[0].baud, 4800);
        QCOMPARE(second[0].faults.noReply, 1.0);
    }
};

QTEST_GUILESS_MAIN(SimBenchTest)
#include "sim_bench_test.moc"
