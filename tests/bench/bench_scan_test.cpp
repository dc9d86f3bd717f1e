/*
 * Tests how sweep results are turned into a bench, and how a later sweep is merged into a bench
 * that already exists. Rows hold benches and sweeps as short strings; the helpers parse these into
 * the real structures and turn results back into strings, so a failed comparison shows readable
 * text. Each test slot runs once per row of its matching _data slot. The first covers
 * benchOfSweeps alone, the second feeds its result to benchAfterSweep, and both finish by
 * requiring checkBench to accept the bench.
 */
#include <QTest>

#include "bench/bench_scan.h"

namespace {

// "COM3:9600:11" for each module of the bench, "COM3@9600" for each line.
QStringList describe(const Bench& bench) {
    // Lines come first and modules after them, each in the bench's own order, so a comparison with
    // this list also checks ordering.
    QStringList text;
    for (const BenchLine& line : bench.lines) {
        text << QString("%1@%2").arg(QString::fromStdString(line.port)).arg(line.baud);
    }
    for (const BenchModule& module : bench.modules) {
        const auto line = std::ranges::find(bench.lines, module.port, &BenchLine::port);
        // A module holds only its port, so the rate is taken from the line with that port. A
        // module without such a line shows rate 0, as in "COM3:0:11", and so fails the comparison
        // instead of reading past the end.
        text << QString("%1:%2:%3")
                    .arg(QString::fromStdString(module.port))
                    .arg(line == bench.lines.end() ? 0 : line->baud)
                    .arg(module.station);
    }
    return text;
}

// "COM3 9600:11 19200:5" as a line's sweep, in the order found.
SweptLine sweptLine(const QString& text) {
    const QStringList words = text.split(' ', Qt::SkipEmptyParts);
    // The text must hold at least a port, since front() needs a word. A port alone, such as
    // "COM3", gives a line with no modules, which is how the rows write a silent line.
    SweptLine line{words.front().toStdString(), {}};
    for (const QString& found : words.mid(1)) {
        // Text that is not a number becomes 0, and a station above 255 would wrap in the cast, so
        // rows must keep to 0..255.
        line.modules.push_back(
            {found.section(':', 0, 0).toInt(), std::uint8_t(found.section(':', 1, 1).toUInt())});
    }
    return line;
}

// A bench from "COM3@9600" lines and "COM3:11=SN-0011" modules (the serial
// number optional).
Bench benchOf(const QStringList& text) {
    Bench bench;
    for (const QString& item : text) {
        // The '@' alone marks a line, so neither a port nor a serial number in these rows may
        // contain one.
        if (item.contains('@')) {
            bench.lines.push_back(
                {item.section('@', 0, 0).toStdString(), item.section('@', 1).toInt(), {}});
            continue;
        }
        // The station is cut off before '=': "COM3:11=SN-0011" gives "11=SN-0011", then "11".
        // Without the second cut toUInt would fail and give station 0.
        BenchModule module{item.section(':', 0, 0).toStdString(),
                           std::uint8_t(item.section(':', 1).section('=', 0, 0).toUInt()),
                           {},
                           {},
                           {}};
        // Without '=' the serial number stays unset, which differs from being set to an empty
        // string.
        if (item.contains('=')) {
            module.serial = item.section('=', 1).toStdString();
        }
        bench.modules.push_back(module);
    }
    return bench;
}

QStringList serials(const std::vector<BenchModule>& modules) {
    QStringList text;
    for (const BenchModule& module : modules) {
        // An unset serial number prints as nothing after the '=', so a newly found module is
        // expected as "COM3:13=".
        text << QString("%1:%2=%3")
                    .arg(QString::fromStdString(module.port))
                    .arg(module.station)
                    .arg(QString::fromStdString(module.serial.value_or("")));
    }
    return text;
}

}  // namespace

class BenchScanTest : public QObject {
    Q_OBJECT

private slots:
    void benchOfTheSweeps_data() {
        QTest::addColumn<QStringList>("sweeps");
        QTest::addColumn<QStringList>("bench");
        QTest::addColumn<QStringList>("leftOut");  // silent lines, then modules at another rate
        QTest::newRow("one line") << QStringList{"COM3 9600:1 9600:12 9600:247"}
                                  << QStringList{"COM3@9600", "COM3:9600:1", "COM3:9600:12",
                                                 "COM3:9600:247"}
                                  << QStringList{};
        QTest::newRow("two lines at their own rates, the same stations")
            << QStringList{"COM3 19200:1 19200:2", "/dev/ttyUSB1 2400:1 2400:2"}
            << QStringList{"COM3@19200",   "/dev/ttyUSB1@2400",   "COM3:19200:1",
                           "COM3:19200:2", "/dev/ttyUSB1:2400:1", "/dev/ttyUSB1:2400:2"}
            << QStringList{};
        QTest::newRow("a silent line is left out")
            << QStringList{"COM3", "COM4 9600:5"} << QStringList{"COM4@9600", "COM4:9600:5"}
            << QStringList{"COM3"};
        // Two modules at 19200 outvote one at 9600, although 9600 was found first. The outvoted
        // module is reported as left out and not added to the bench.
        QTest::newRow("the rate most answered at")
            << QStringList{"COM3 9600:1 19200:5 19200:6"}
            << QStringList{"COM3@19200", "COM3:19200:5", "COM3:19200:6"}
            << QStringList{"COM3:9600:1"};
        // One module at each rate: 9600 wins because it comes first in the sweep, not because of
        // its value.
        QTest::newRow("of rates that tie, the first swept")
            << QStringList{"COM3 9600:4 4800:2"} << QStringList{"COM3@9600", "COM3:9600:4"}
            << QStringList{"COM3:4800:2"};
        QTest::newRow("nothing anywhere")
            << QStringList{"COM3", "COM4"} << QStringList{} << QStringList{"COM3", "COM4"};
    }
    void benchOfTheSweeps() {
        QFETCH(QStringList, sweeps);
        QFETCH(QStringList, bench);
        QFETCH(QStringList, leftOut);
        std::vector<SweptLine> lines;
        for (const QString& sweep : sweeps) {
            lines.push_back(sweptLine(sweep));
        }
        const SweptBench swept = benchOfSweeps(lines);
        QCOMPARE(describe(swept.bench), bench);
        // Silent lines are added before modules at another rate, the order the leftOut column is
        // written in.
        QStringList left;
        for (const std::string& port : swept.silentLines) {
            left << QString::fromStdString(port);
        }
        for (const auto& [port, module] : swept.otherRate) {
            left << QString("%1:%2:%3")
                        .arg(QString::fromStdString(port))
                        .arg(module.baud)
                        .arg(module.station);
        }
        QCOMPARE(left, leftOut);
        // A sweep knows no serial number or model, and what it makes is a bench a file takes.
        for (const BenchModule& module : swept.bench.modules) {
            QVERIFY(!module.serial && !module.model);
        }
        // This also runs for the row where nothing answered, so an empty bench has to pass the
        // check too.
        QVERIFY(checkBench(swept.bench).ok());
    }

    void benchSweptAgain_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("sweeps");  // the lines swept to their end
        QTest::addColumn<QStringList>("after");   // serial numbers: "port:station=serial"
        QTest::addColumn<QStringList>("gone");
        // Station 11 is in both and keeps SN-0011, 13 is new and has no serial number, and 12 did
        // not answer, so it moves to gone with its number.
        QTest::newRow("a module found again keeps its serial number")
            << QStringList{"COM3@9600", "COM3:11=SN-0011", "COM3:12=SN-0012"}
            << QStringList{"COM3 9600:11 9600:13"} << QStringList{"COM3:11=SN-0011", "COM3:13="}
            << QStringList{"COM3:12=SN-0012"};
        // COM4 is listed before COM3 in the old bench, so its module stays first although only
        // COM3 was swept. Not being swept also keeps it out of gone.
        QTest::newRow("a line not swept keeps its modules, in the lines' order")
            << QStringList{"COM4@9600", "COM3@9600", "COM4:2=SN-2", "COM3:1=SN-1"}
            << QStringList{"COM3 9600:1 9600:5"}
            << QStringList{"COM4:2=SN-2", "COM3:1=SN-1", "COM3:5="} << QStringList{};
        QTest::newRow("a silent line stays, with nothing on it")
            << QStringList{"COM3@9600", "COM3:5=SN-5"} << QStringList{"COM3"} << QStringList{}
            << QStringList{"COM3:5=SN-5"};
        QTest::newRow("a line found at another rate, and one the bench did not have")
            << QStringList{"COM3@9600"} << QStringList{"COM3 19200:1", "COM7 2400:9"}
            << QStringList{"COM3:1=", "COM7:9="} << QStringList{};
    }
    void benchSweptAgain() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, sweeps);
        QFETCH(QStringList, after);
        QFETCH(QStringList, gone);
        std::vector<SweptLine> lines;
        std::vector<std::string> ports;
        for (const QString& sweep : sweeps) {
            lines.push_back(sweptLine(sweep));
            // Silent lines are listed as swept too: their old modules are expected in gone, while
            // those of a port missing from this list are kept.
            ports.push_back(lines.back().port);
        }
        Bench old = benchOf(before);
        // The gas is not part of a sweep, so it is given a value here to show that the merge
        // carries it over from the old bench.
        old.gas = R"({"name":"CO"})";
        const Resweep resweep = benchAfterSweep(old, benchOfSweeps(lines), ports);
        QCOMPARE(serials(resweep.bench.modules), after);
        QCOMPARE(serials(resweep.gone), gone);
        QCOMPARE(resweep.bench.gas, old.gas);
        QVERIFY(checkBench(resweep.bench).ok());
        // Every line swept at the rate it answered at.
        for (const SweptLine& line : lines) {
            const auto at = std::ranges::find(resweep.bench.lines, line.port, &BenchLine::port);
            QVERIFY(at != resweep.bench.lines.end());
            // A silent line has no rate to compare, and front() on its empty list would be
            // undefined. The first module's rate stands for the whole line only because every row
            // here uses one rate per line.
            if (!line.modules.empty()) {
                QCOMPARE(at->baud, line.modules.front().baud);
            }
        }
    }
};

QTEST_GUILESS_MAIN(BenchScanTest)
#include "bench_scan_test.moc"
