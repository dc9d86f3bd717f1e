/*
 * Checks how the simulator's command line becomes its options, and which complaint a bad line
 * earns. Test rows hold whole command lines as text; words() splits them, sim::parseOptions()
 * takes the pieces, and the tests look at either the error text or the filled options. An empty
 * error means success, so tests of good lines check it before they trust the options. Nested
 * results such as lines, stations and channels are rendered as one short string, so that a row can
 * state them in full. The last tests hold the help text, the parser and the manual page to the
 * same set of option names.
 */
#include <QtTest>

#include <QFile>
#include <QStringList>

#include <string>
#include <vector>

#include "sim/options.h"

namespace {

// Splits at spaces only and drops empty pieces, with no quoting as in a shell, so no argument in a
// row can contain a space. An option ending in an equals sign, such as --port=, still arrives as
// one word with an empty value.
std::vector<std::string> words(const QString& line) {
    std::vector<std::string> result;
    for (const QString& word : line.split(' ', Qt::SkipEmptyParts)) {
        result.push_back(word.toStdString());
    }
    return result;
}

// Widens the 8-bit stations to int so that they compare with a plain list and print as numbers,
// not characters. Order and duplicates are kept.
QList<int> stationsOf(const sim::LineOptions& line) {
    QList<int> stations;
    for (const std::uint8_t station : line.stations) {
        stations << station;
    }
    return stations;
}

}  // namespace

class SimOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void defaults() {
        // No words at all must still give one usable line: COM1 at 9600 baud with a module at
        // station 1.
        const auto parsed = sim::parseOptions({});
        QVERIFY(parsed.error.empty());
        QCOMPARE(parsed.options.lines.size(), std::size_t(1));
        QCOMPARE(parsed.options.lines[0].port, 1);
        QCOMPARE(stationsOf(parsed.options.lines[0]), QList<int>{1});
        QCOMPARE(parsed.options.lines[0].baud, 9600);
        QVERIFY(parsed.options.lines[0].silent.empty());
        QVERIFY(parsed.options.lines[0].late.empty());
        QCOMPARE(parsed.options.settings.faults.noReply, 0.0);
        QCOMPARE(parsed.options.settings.faults.damage, 0.0);
        QVERIFY(!parsed.options.help);
        QCOMPARE(parsed.options.settings.flicker, 0);
        QVERIFY(parsed.options.trace.empty());
    }

    void traceAndFlicker() {
        // One option takes its value from the next word and the other after an equals sign; both
        // forms must work.
        const auto parsed = sim::parseOptions(words("--trace /tmp/replies.txt --flicker=250"));
        QVERIFY2(parsed.error.empty(), parsed.error.c_str());
        QCOMPARE(parsed.options.trace, std::string("/tmp/replies.txt"));
        QCOMPARE(parsed.options.settings.flicker, 250);
    }

    void goodLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("baud");
        // A streamed value must have exactly its column's type, hence the ULL suffix on the seeds
        // below.
        QTest::addColumn<qulonglong>("seed");
        // Whatever a row leaves out is expected at its default: port 1, address 1, 9600 baud, seed
        // 1.
        QTest::newRow("port and address") << "--port 7 --address 250" << 7 << 250 << 9600 << 1ULL;
        QTest::newRow("with equals") << "--port=255 --baud=19200" << 255 << 1 << 19200 << 1ULL;
        QTest::newRow("slowest") << "--baud 2400 --address 1" << 1 << 1 << 2400 << 1ULL;
        QTest::newRow("fastest") << "--baud 115200" << 1 << 1 << 115200 << 1ULL;
        // This is 2^64 - 1, the top of the seed's range; one more is refused in badLines.
        QTest::newRow("largest seed")
            << "--seed 18446744073709551615" << 1 << 1 << 9600 << 18446744073709551615ULL;
        // A repeated --address replaces the earlier one instead of adding a station to it.
        QTest::newRow("last one wins") << "--address 2 --address 3" << 1 << 3 << 9600 << 1ULL;
        // With a single --port, an option in front of it still reaches that line.
        QTest::newRow("address before the port")
            << "--address 9 --port 4" << 4 << 9 << 9600 << 1ULL;
    }
    void goodLines() {
        QFETCH(QString, line);
        QFETCH(int, port);
        QFETCH(int, address);
        QFETCH(int, baud);
        QFETCH(qulonglong, seed);
        const auto parsed = sim::parseOptions(words(line));
        QVERIFY2(parsed.error.empty(), parsed.error.c_str());
        QCOMPARE(parsed.options.lines.size(), std::size_t(1));
        QCOMPARE(parsed.options.lines[0].port, port);
        QCOMPARE(stationsOf(parsed.options.lines[0]), QList<int>{address});
        QCOMPARE(parsed.options.lines[0].baud, baud);
        QCOMPARE(qulonglong(parsed.options.settings.seed), seed);
    }

    // Several modules on a line, and several lines: a line's options follow
    // its --port, and those before the first --port hold for every line that
    // does not give its own.
    void bench_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");  // per line: COMn@baud stations [silent] [late]
        QTest::newRow("a range") << "--address 1-8"
                                 << "COM1@9600 1,2,3,4,5,6,7,8";
        QTest::newRow("a list") << "--address 3,5,9"
                                << "COM1@9600 3,5,9";
        QTest::newRow("ranges and stations") << "--address=1-3,9,20-21"
                                             << "COM1@9600 1,2,3,9,20,21";
        QTest::newRow("a range of one") << "--address 7-7"
                                        << "COM1@9600 7";
        // A station listed twice is accepted and stays in the list twice.
        QTest::newRow("one station twice") << "--address 1,1"
                                           << "COM1@9600 1,1";
        QTest::newRow("two lines") << "--port 1 --address 1-2 --port 2 --address 5"
                                   << "COM1@9600 1,2 | COM2@9600 5";
        // COM4 gives nothing of its own and takes both shared values; COM2 overrides both. The
        // lines come out in the order given, not sorted by port number.
        QTest::newRow("shared before the first port")
            << "--address 1-3 --baud 19200 --port 4 --port 2 --address 9 --baud 4800"
            << "COM4@19200 1,2,3 | COM2@4800 9";
        // Unlike --address, a repeated --no-reply-from adds to the list: 2 and then 3 give 2,3.
        QTest::newRow("faults of a line")
            << "--port 1 --address 1-4 --no-reply-from 2 --no-reply-from 3 --late-from 4:250"
            << "COM1@9600 1,2,3,4 silent 2,3 late 4:250";
        // One delay can cover several stations, so 1,2:40 becomes 1:40 and 2:40. The --late-from
        // of COM6 replaces the shared list instead of extending it, so station 1 is no longer late
        // there. A delay of 0 is valid.
        QTest::newRow("faults for every line")
            << "--address 1-2 --late-from 1,2:40 --port 5 --port 6 --late-from 2:0"
            << "COM5@9600 1,2 late 1:40,2:40 | COM6@9600 1,2 late 2:0";
    }
    void bench() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        const auto parsed = sim::parseOptions(words(line));
        QVERIFY2(parsed.error.empty(), parsed.error.c_str());
        // Builds the notation of the expected column, one piece per line, so a single comparison
        // covers the number of lines, their order and their content.
        QStringList lines;
        for (const sim::LineOptions& one : parsed.options.lines) {
            QStringList stations;
            for (const int station : stationsOf(one)) {
                stations << QString::number(station);
            }
            QString text =
                QString("COM%1@%2 %3").arg(one.port).arg(one.baud).arg(stations.join(','));
            // The words silent and late appear only when their list has entries, so a row without
            // them also states that the line has no such faults.
            if (!one.silent.empty()) {
                QStringList silent;
                for (const std::uint8_t station : one.silent) {
                    silent << QString::number(station);
                }
                text += " silent " + silent.join(',');
            }
            if (!one.late.empty()) {
                QStringList late;
                for (const sim::LineOptions::Late& module : one.late) {
                    late << QString("%1:%2").arg(module.station).arg(module.ms);
                }
                text += " late " + late.join(',');
            }
            lines << text;
        }
        QCOMPARE(lines.join(" | "), expected);
    }

    // The relay board: on the line of the --port before it, or on the one
    // line of a bench without --port, its channels and the chamber's flush
    // for the bench.
    void valves_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");  // COMn:STATION, channels COIL=GAS, flush S
        QTest::newRow("one line") << "--valves 100 --channel 0=0 --channel 1=5000"
                                  << "COM1:100 0=0,1=5000 flush 0";
        // In --channel=3=2500.5 the first equals sign ends the option's name and the second parts
        // coil from gas. The board is named before the port, yet lands on COM3 because that is the
        // only line.
        QTest::newRow("before the one --port")
            << "--valves 100 --channel=3=2500.5 --port 3 --address 1-8 --flush-tau 20"
            << "COM3:100 3=2500.5 flush 20";
        // Stations only have to differ within a line: both lines carry modules 1 to 8, and the
        // board takes 9 beside them.
        QTest::newRow("on the second line")
            << "--port 1 --address 1-8 --port 2 --address 1-8 --valves 9 --channel 15=1"
            << "COM2:9 15=1 flush 0";
        // The two spaces are deliberate: the channel list between them is empty. Station 247 is
        // the highest the board accepts.
        QTest::newRow("no channels") << "--valves 247"
                                     << "COM1:247  flush 0";
    }
    void valves() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        const auto parsed = sim::parseOptions(words(line));
        QVERIFY2(parsed.error.empty(), parsed.error.c_str());
        QStringList boards;
        // Looks through every line, so a board that landed on a second line as well would show up
        // in the text.
        for (const sim::LineOptions& one : parsed.options.lines) {
            if (one.valves) {
                boards << QString("COM%1:%2").arg(one.port).arg(*one.valves);
            }
        }
        QStringList channels;
        for (const auto& [coil, gas] : parsed.options.channels) {
            // Numbers are printed in their short form, so a gas of 5000.0 reads 5000 and 2500.5
            // keeps its fraction.
            channels << QString("%1=%2").arg(coil).arg(gas);
        }
        // Every module senses the gas the valves let in.
        QVERIFY(parsed.options.settings.sensor);
        QCOMPARE(QString("%1 %2 flush %3")
                     .arg(boards.join(','), channels.join(','))
                     .arg(parsed.options.settings.sensor->flushTauSeconds),
                 expected);
    }

    // The two stations are told apart by position, the span's first and the diluent's second.
    // --flow-tau stands before --mass-flows here, so its need for that option can only be judged
    // once the whole line is read.
    void massFlows() {
        const auto parsed = sim::parseOptions(
            words("--valves 100 --flow-tau 2.5 --mass-flows 101,102 --flow-scale 0.01"));
        QVERIFY2(parsed.error.empty(), parsed.error.c_str());
        QVERIFY(parsed.options.massFlows);
        const sim::Options::MassFlows& flows = *parsed.options.massFlows;
        QCOMPARE(int(flows.span), 101);
        QCOMPARE(int(flows.diluent), 102);
        QCOMPARE(flows.scale, 0.01);
        QCOMPARE(flows.tauSeconds, 2.5);
    }

    void faults() {
        // The values vary in form on purpose: a whole number, a missing leading zero and an
        // exponent are all accepted. Both ends of the probability range, 0 and 1, are valid.
        const auto parsed = sim::parseOptions(
            words("--no-reply 0.1 --damage 1 --exception 0 --short .25 --late 0.5 --late-ms 250 "
                  "--noise=1e-1"));
        QVERIFY2(parsed.error.empty(), parsed.error.c_str());
        const sim::Faults& f = parsed.options.settings.faults;
        QCOMPARE(f.noReply, 0.1);
        QCOMPARE(f.damage, 1.0);
        QCOMPARE(f.exception, 0.0);
        QCOMPARE(f.shortReply, 0.25);
        QCOMPARE(f.late, 0.5);
        QCOMPARE(f.lateMs, 250);
        QCOMPARE(f.noise, 0.1);
    }

    void noSensorByDefault() {
        const auto parsed = sim::parseOptions({});
        // The sensor is optional and stays unset until an option such as --gas, --control or
        // --valves brings a gas into play.
        QVERIFY(!parsed.options.settings.sensor);
        QVERIFY(parsed.options.control.empty());
        QCOMPARE(parsed.options.settings.faults.refuseWrites, 0.0);
        QCOMPARE(parsed.options.settings.faults.ignoreWrites, 0.0);
    }

    void sensorInGas_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("control");
        QTest::addColumn<double>("tau");
        QTest::addColumn<double>("zero");
        QTest::addColumn<double>("gain");
        // Each step is CONCENTRATION@SECONDS. The last three columns are the defaults a sensor
        // gets when it is not tuned.
        QTest::newRow("schedule, the sensor's defaults")
            << "--gas 0@0,5000@30,0@150" << 3 << "" << 8.0 << 20.0 << 0.9;
        // A control socket is enough to create the sensor, with an empty schedule.
        QTest::newRow("control socket alone")
            << "--control /tmp/valve" << 0 << "/tmp/valve" << 8.0 << 20.0 << 0.9;
        // The tuning options come before --gas and still count, while the same options with no gas
        // at all are refused in badLines.
        QTest::newRow("tuned before the gas")
            << "--tau 2.5 --sensor-zero=-61.87 --sensor-gain 1.1 --gas 100@0" << 1 << "" << 2.5
            << -61.87 << 1.1;
        // The value -0.8 begins with a dash but follows an option that needs a value, so it is not
        // taken for another option. A time constant of 0 is allowed.
        QTest::newRow("no lag, falling output") << "--control=/run/v --tau 0 --sensor-gain -0.8"
                                                << 0 << "/run/v" << 0.0 << 20.0 << -0.8;
    }
    void sensorInGas() {
        QFETCH(QString, line);
        QFETCH(int, steps);
        QFETCH(QString, control);
        QFETCH(double, tau);
        QFETCH(double, zero);
        QFETCH(double, gain);
        const auto parsed = sim::parseOptions(words(line));
        QVERIFY2(parsed.error.empty(), parsed.error.c_str());
        const auto& sensor = parsed.options.settings.sensor;
        // Stops the test before an unset sensor is dereferenced below.
        QVERIFY(sensor);
        QCOMPARE(int(sensor->schedule.size()), steps);
        QCOMPARE(QString::fromStdString(parsed.options.control), control);
        QCOMPARE(sensor->tauSeconds, tau);
        QCOMPARE(sensor->zeroErrorMv, zero);
        QCOMPARE(sensor->gainFactor, gain);
    }

    void station250() {
        // Modules answer at station 250 besides their own address unless told not to.
        QVERIFY(sim::parseOptions({}).options.settings.answersStation250);
        // The switch stands last with nothing after it, which shows that it takes no value.
        const auto parsed = sim::parseOptions(words("--address 7 --no-station-250"));
        QVERIFY2(parsed.error.empty(), parsed.error.c_str());
        QVERIFY(!parsed.options.settings.answersStation250);
        QCOMPARE(stationsOf(parsed.options.lines[0]), QList<int>{7});
    }

    void writeFaults() {
        // These are probabilities like the other faults, so 1 means every write is affected.
        const auto parsed = sim::parseOptions(words("--refuse-writes 0.5 --ignore-writes=1"));
        QVERIFY2(parsed.error.empty(), parsed.error.c_str());
        QCOMPARE(parsed.options.settings.faults.refuseWrites, 0.5);
        QCOMPARE(parsed.options.settings.faults.ignoreWrites, 1.0);
    }

    void badLines_data() {
        QTest::addColumn<QString>("line");
        // Only a part of the message, chosen to tell which check refused the line; the test looks
        // for it anywhere in the error.
        QTest::addColumn<QString>("complaint");
        QTest::newRow("unknown option") << "--speed 9600"
                                        << "unknown option '--speed'";
        QTest::newRow("a bare word") << "COM1"
                                     << "unknown option 'COM1'";
        // No word follows at all, which gets a different complaint from the empty value in --port=
        // further down.
        QTest::newRow("missing value") << "--port"
                                       << "option --port needs a value";
        QTest::newRow("port 0") << "--port 0"
                                << "from 1 to 255, not '0'";
        QTest::newRow("port 256") << "--port 256"
                                  << "from 1 to 255, not '256'";
        QTest::newRow("port in letters") << "--port one"
                                         << "not 'one'";
        // The whole word has to be a number; reading 3 and dropping the x would open the wrong
        // port.
        QTest::newRow("port with trailing junk") << "--port 3x"
                                                 << "not '3x'";
        QTest::newRow("port empty") << "--port="
                                    << "not ''";
        QTest::newRow("address 0") << "--address 0"
                                   << "from 1 to 250";
        QTest::newRow("address 251") << "--address 251"
                                     << "from 1 to 250";
        // The -1 is read as the option's value and then fails the range, instead of being reported
        // as an unknown option.
        QTest::newRow("address negative") << "--address -1"
                                          << "from 1 to 250";
        QTest::newRow("baud 1200") << "--baud 1200"
                                   << "must be one of 2400, 4800, 9600, 19200";
        QTest::newRow("baud 9600.0") << "--baud 9600.0"
                                     << "not '9600.0'";
        QTest::newRow("seed negative") << "--seed -3"
                                       << "--seed: the seed";
        // This is 2^64, one past the largest seed, and must not wrap round to 0.
        QTest::newRow("seed too large") << "--seed 18446744073709551616"
                                        << "--seed: the seed";
        QTest::newRow("probability above 1") << "--damage 1.5"
                                             << "from 0 to 1, not '1.5'";
        QTest::newRow("probability negative") << "--noise -0.1"
                                              << "from 0 to 1";
        // Every comparison with NaN is false, so a range check written as "below 0 or above 1"
        // would let it through.
        QTest::newRow("probability nan") << "--late nan"
                                         << "from 0 to 1";
        QTest::newRow("probability percent") << "--short 50%"
                                             << "not '50%'";
        QTest::newRow("late-ms too long") << "--late-ms 60001"
                                          << "from 0 to 60000";
        QTest::newRow("flicker too wide") << "--flicker 10001"
                                          << "from 0 to 10000";
        QTest::newRow("trace without a name") << "--trace="
                                              << "needs a file name";
        // Parsing stops at the first fault: the complaint is about the port, and --bogus is not
        // reached.
        QTest::newRow("first bad one stops") << "--port 0 --bogus"
                                             << "--port:";
        // The second step at 1 s would lie before the first at 5 s.
        QTest::newRow("schedule out of order") << "--gas 0@5,100@1"
                                               << "--gas: the steps' times must rise";
        QTest::newRow("schedule without times") << "--gas 5000"
                                                << "--gas: a step is CONCENTRATION@SECONDS";
        QTest::newRow("control without a path") << "--control="
                                                << "--control: the control socket needs a path";
        QTest::newRow("tau below 0") << "--gas 0@0 --tau -1"
                                     << "--tau: the time constant (s) must be a number from 0 to "
                                        "86400, not '-1'";
        QTest::newRow("zero too far") << "--gas 0@0 --sensor-zero 2001"
                                      << "from -2000 to 2000";
        QTest::newRow("gain too large") << "--gas 0@0 --sensor-gain 11"
                                        << "from -10 to 10";
        QTest::newRow("gain in per cent") << "--gas 0@0 --sensor-gain 110%"
                                          << "not '110%'";
        // Tuning a sensor that does not exist is an error, so a forgotten --gas does not pass
        // unnoticed.
        QTest::newRow("tau without gas") << "--tau 3"
                                         << "need a gas: give --gas or --control";
        QTest::newRow("sensor zero without gas") << "--sensor-zero 10"
                                                 << "need a gas";
        // The two exclude each other: with a gas, the reading comes from the sensor.
        QTest::newRow("flicker with gas") << "--gas 0@0 --flicker 5"
                                          << "--flicker is for the reading without gas";
        QTest::newRow("write fault above 1") << "--refuse-writes 2"
                                             << "--refuse-writes: a probability";
        QTest::newRow("ignore fault negative") << "--ignore-writes -1"
                                               << "--ignore-writes: a probability";
        QTest::newRow("range backwards")
            << "--address 8-1"
            << "a range such as 1-8 or a list such as 3,5,9, not '8-1'";
        // The upper end of a range is checked against the limit too, not only its start.
        QTest::newRow("range past 250") << "--address 240-251"
                                        << "from 1 to 250";
        QTest::newRow("list with a gap") << "--address 3,,5"
                                         << "not '3,,5'";
        QTest::newRow("list ending in a comma") << "--address 3,"
                                                << "not '3,'";
        QTest::newRow("range without an end") << "--address 1-"
                                              << "not '1-'";
        // A repeated port is refused, unlike a repeated --address, since a second --port opens a
        // new line instead of changing a value.
        QTest::newRow("port twice") << "--port 2 --address 1 --port 2"
                                    << "--port: COM2 is given twice";
        QTest::newRow("silent station not on the line")
            << "--address 1-4 --no-reply-from 5"
            << "--no-reply-from: COM1 has no module at station 5";
        // Station 1 does exist, but on COM1. The check looks only at the line the option belongs
        // to.
        QTest::newRow("silent station on another line")
            << "--port 1 --address 1-4 --port 2 --address 5 --no-reply-from 1"
            << "--no-reply-from: COM2 has no module at station 1";
        QTest::newRow("late station not on the line") << "--address 1-4 --late-from 9:100"
                                                      << "--late-from: COM1 has no module at "
                                                         "station 9";
        // The delay has no default here, so the colon and the milliseconds are required.
        QTest::newRow("late without its delay") << "--late-from 1"
                                                << "--late-from: a late module is STATIONS:MS";
        QTest::newRow("late too late") << "--late-from 1:60001"
                                       << "MS from 0 to 60000, not '1:60001'";
        QTest::newRow("late bad station") << "--late-from 0:10"
                                          << "--late-from: a late module";
        // The board's range ends at 247, so 250 is refused here although a module may have it.
        QTest::newRow("valves at 250") << "--valves 250"
                                       << "--valves: the relay board's station must be a whole "
                                          "number from 1 to 247";
        QTest::newRow("valves at a module's station")
            << "--address 1-8 --valves 8"
            << "--valves: station 8 on COM1 is a module's";
        // With two ports to choose from, a board named before both belongs to neither, so the
        // parser asks for its place. With one port the same order is accepted, as valves_data
        // shows.
        QTest::newRow("valves before the first of two ports")
            << "--valves 100 --port 1 --port 2"
            << "--valves: a bench has one relay board; give it after the --port of its line";
        QTest::newRow("valves on two lines")
            << "--port 1 --valves 100 --port 2 --valves 100"
            << "--valves: a bench has one relay board, and COM1 has it";
        QTest::newRow("a channel without valves") << "--channel 0=0"
                                                  << "are the relay board's: give --valves";
        // There is a gas in this line, but --flush-tau depends on the board and not on the sensor
        // alone.
        QTest::newRow("a flush without valves") << "--gas 0@0 --flush-tau 5"
                                                << "are the relay board's: give --valves";
        // The board has 16 coils numbered from 0, so 15 is the last.
        QTest::newRow("a channel past the last coil")
            << "--valves 100 --channel 16=0"
            << "--channel: a channel is COIL=CONCENTRATION, COIL from 0 to 15";
        QTest::newRow("a channel without its gas") << "--valves 100 --channel 1"
                                                   << "not '1'";
        QTest::newRow("a negative gas") << "--valves 100 --channel 1=-5"
                                        << "not '1=-5'";
        // A second value for the same coil is an error, not an override.
        QTest::newRow("a coil twice") << "--valves 100 --channel 1=5 --channel 1=6"
                                      << "--channel: coil 1 is given twice";
        QTest::newRow("a flush too long") << "--valves 100 --flush-tau 86401"
                                          << "--flush-tau: the chamber's flush time constant";
        QTest::newRow("mass flows without valves") << "--gas 0@0 --mass-flows 101,102"
                                                   << "sit behind the relay board: give --valves";
        QTest::newRow("one mass flow") << "--valves 100 --mass-flows 101"
                                       << "--mass-flows: --mass-flows is SPAN,DILUENT";
        // Span and diluent are two controllers on one line, so they cannot share a station.
        QTest::newRow("one station for both") << "--valves 100 --mass-flows 101,101"
                                              << "not '101,101'";
        QTest::newRow("a flow scale alone") << "--valves 100 --flow-scale 0.01"
                                            << "--flow-scale and --flow-tau need --mass-flows";
        // The controllers sit on the board's line, here COM2, so their stations are checked
        // against that line's modules.
        QTest::newRow("a mass flow at a module's station")
            << "--port 2 --address 1-8 --valves 100 --mass-flows 101,8"
            << "--mass-flows: station 8 on COM2 is a module's";
        // No module is involved here: the controllers' stations must differ from the board's as
        // well.
        QTest::newRow("a mass flow at the board's station")
            << "--valves 100 --mass-flows 100,102"
            << "--mass-flows: station 100 on COM1 is the relay board's";
        // Zero is excluded for the scale, though it is allowed for the time constants.
        QTest::newRow("a flow scale of 0") << "--valves 100 --mass-flows 101,102 --flow-scale 0"
                                           << "--flow-scale: the flow scale must be a number";
    }
    void badLines() {
        QFETCH(QString, line);
        QFETCH(QString, complaint);
        const auto parsed = sim::parseOptions(words(line));
        // The error must be set as well as matched; on a mismatch the full message is printed so
        // the row can be put right.
        QVERIFY(!parsed.error.empty());
        QVERIFY2(QString::fromStdString(parsed.error).contains(complaint), parsed.error.c_str());
    }

    void help_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("long") << "--help";
        QTest::newRow("short") << "-h";
        // Help may stand after other options; asking for it sets a flag and is not reported as an
        // error.
        QTest::newRow("among others") << "--port 2 --help";
    }
    void help() {
        QFETCH(QString, line);
        const auto parsed = sim::parseOptions(words(line));
        QVERIFY(parsed.error.empty());
        QVERIFY(parsed.options.help);
    }

    void helpExplainsEveryOption() {
        const QString text = QString::fromStdString(sim::helpText("gasbench-sim"));
        QVERIFY(text.startsWith("Usage: gasbench-sim"));
        // Besides options, the list holds signals, control commands and notation that the help has
        // to explain. The space after --late keeps --late-ms and --late-from from standing in for
        // it.
        for (const char* option : {"--port",          "--address",       "--baud",
                                   "--seed",          "--no-reply",      "--damage",
                                   "--exception",     "--short",         "--late ",
                                   "--late-ms",       "--noise",         "--help",
                                   "SIGUSR1",         "SIGUSR2",         "--flicker",
                                   "--trace",         "--gas",           "--control",
                                   "--tau",           "--sensor-zero",   "--sensor-gain",
                                   "--refuse-writes", "--ignore-writes", "--no-station-250",
                                   "gas VALUE",       "tau SECONDS",     "drift UNITS_PER_HOUR",
                                   "--no-reply-from", "--late-from",     "1-8",
                                   "3,5,9",           "COMn:A",          "--valves",
                                   "--channel",       "--flush-tau",     "interlocked"}) {
            QVERIFY2(text.contains(option), option);
        }
        // And every option line of the text names an option the parser knows.
        for (const QString& line : text.split('\n')) {
            const QString trimmed = line.trimmed();
            if (trimmed.startsWith("--")) {
                // Takes the first word of the line and drops a comma, leaving the bare option
                // name.
                const QString name = trimmed.section(' ', 0, 0).remove(',');
                // The 1 serves as a value for options that need one. Other complaints are expected
                // and ignored, for instance that --tau needs a gas; only an unknown option of this
                // very name fails the test.
                const auto parsed = sim::parseOptions({name.toStdString(), "1"});
                QVERIFY2(
                    !QString::fromStdString(parsed.error).contains("unknown option '" + name + "'"),
                    qPrintable(name));
            }
        }
    }

    // The manual page names every option and control command the help names.
    void manualPageKeepsUp() {
        // The path comes from a macro, so it has to be defined when the test is compiled.
        QFile page(SIM_MANUAL_PAGE);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString manual = QString::fromUtf8(page.readAll());
        const QString text = QString::fromStdString(sim::helpText("gasbench-sim"));
        int named = 0;
        for (const QString& line : text.split('\n')) {
            const QString trimmed = line.trimmed();
            const QString name = trimmed.section(' ', 0, 0).remove(',');
            if (trimmed.startsWith("--")) {
                // Manual page source writes a literal hyphen as \-, so --tau is searched for as
                // \-\-tau.
                QVERIFY2(manual.contains(QString(name).replace("-", "\\-")), qPrintable(name));
                ++named;
            } else if (line.startsWith("  ") &&
                       QStringList{"gas", "tau", "drift", "plug", "silent", "ignore-writes"}
                           .contains(name)) {
                // A control command has to appear as the first word of a .BI line followed by a
                // quoted argument, since a bare word such as gas would be found almost anywhere in
                // the page.
                QVERIFY2(manual.contains(".BI " + QString(name).replace("-", "\\-") + " \""),
                         qPrintable(name));
                ++named;
            }
        }
        // Guards against a change in the help's layout: if the loop recognised no lines, it would
        // check nothing and still pass. At least 21 names have to be found.
        QVERIFY(named > 20);
    }
};

QTEST_GUILESS_MAIN(SimOptionsTest)
#include "sim_options_test.moc"
