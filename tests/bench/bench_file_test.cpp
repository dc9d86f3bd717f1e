/*
 * Holds the bench file to its rules from both sides: text that is read and written again must not
 * change, and a text or a bench that breaks a rule must be refused with its place and reason. The
 * tables of rows feed one short test each, so a new case is mostly a new row. sample() is the
 * bench that the tests in memory and on disk start from, spoiling a copy where they need a bad
 * one. Refusals are compared in words, so a changed caption or key path shows up here as well.
 */
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "bench/bench_file.h"
#include "words/failure_words.h"

namespace {

// failure() is read only when the result is not ok; success has a word of its own, so both cases
// can be printed by the same check.
QString message(const Result<Bench>& result) {
    return result.ok() ? QString("accepted") : QString::fromStdString(inEnglish(result.failure()));
}

QString message(const Result<void>& result) {
    return result.ok() ? QString("accepted") : QString::fromStdString(inEnglish(result.failure()));
}

// Two lines, a module of each kind of the issue's example, and one that a
// sweep found (no serial, no model); the same station on two lines.
Bench sample() {
    Bench bench;
    // Each line's last member holds the keys the program does not know, none here. The modules and
    // the valves below must name one of these two ports.
    bench.lines = {{"COM3", 9600, {}}, {"/dev/ttyUSB1", 19200, {}}};
    // A station has to be unique on its own line only, which is why 11 may stand on both ports.
    bench.modules = {{"COM3", 11, "SN-0011", "CO-1000", {}},
                     {"COM3", 12, std::nullopt, std::nullopt, {}},
                     {"/dev/ttyUSB1", 11, "一氧化碳 7", std::nullopt, {}}};
    // The valves answer on COM3 beside modules 11 and 12, so their station has to differ from
    // both.
    bench.gas.valves = GasValves{"COM3", 100, {{"zero", 0}, {"span", 1}}, {}};
    bench.gas.cylinders = {{"span", 50, "CY-42", "2027-06-30", {}}};
    bench.gas.flushSeconds = 20;
    return bench;
}

// Opened as binary, because text mode on Windows would turn CR LF into LF and hide a difference in
// the bytes.
std::string contentOf(const QString& path) {
    std::ifstream file(path.toStdString(), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

}  // namespace

// QTest runs the private slots as tests, one after the other. A slot whose name ends in _data is
// not a test: it is called before its namesake, which then runs once for each row.
class BenchFileTest : public QObject {
    Q_OBJECT

private slots:
    // What this program writes, read and written again, comes out the same
    // to the byte.
    void roundTripByteForByte_data() {
        QTest::addColumn<QString>("text");
        // The layout is the writer's own: one line or module to a row, two blanks of indent, and a
        // line break at the end. A serial or model that is not known is left out instead of being
        // written as null.
        QTest::newRow("lines and modules") << R"({
  "version": 1,
  "lines": [
    {"port": "COM3", "baud": 9600},
    {"port": "/dev/ttyUSB1", "baud": 19200}
  ],
  "modules": [
    {"port": "COM3", "station": 11, "serial": "SN-0011", "model": "CO-1000"},
    {"port": "COM3", "station": 12},
    {"port": "/dev/ttyUSB1", "station": 11, "serial": "一氧化碳 7"}
  ],
  "gas": {}
}
)";
        // Empty lists stay on one line, and the gas section is written even when it holds nothing.
        QTest::newRow("nothing on the bench yet") << R"({
  "version": 1,
  "lines": [],
  "modules": [],
  "gas": {}
}
)";
        // Unknown keys follow the known ones of their object and keep their own order: vendor
        // before serial, unit before mixer. Inside a line, module or cylinder they are written
        // compactly, as [1,2]; in the gas section and at the top they are spread over several
        // lines. The empty model comes back as an empty text, not as a model left out, and 247 is
        // the highest station taken.
        QTest::newRow("a gas and keys of a later program") << R"({
  "version": 1,
  "lines": [
    {"port": "COM1", "baud": 2400, "adapter": {"vendor":"x","serial":"A1"}}
  ],
  "modules": [
    {"port": "COM1", "station": 247, "model": "", "position": [1,2]}
  ],
  "gas": {
    "cylinders": {
      "span": {"concentration": 50.5, "id": "CY-0042", "expiry": "2027-06-30", "filled": "2026-06-30"}
    },
    "unit": "ppm",
    "mixer": {
      "flows": [
        1,
        2
      ]
    }
  },
  "chamber": {
    "volume": 12.5
  },
  "note": "说明"
}
)";
        // Channels and cylinders come back in the order of the file. A whole number is written
        // without a decimal point, 50, and a fraction as it was, 10.25. The extra key of the
        // valves stays on their line.
        QTest::newRow("valves, cylinders and the flush") << R"({
  "version": 1,
  "lines": [
    {"port": "COM3", "baud": 9600}
  ],
  "modules": [
    {"port": "COM3", "station": 11}
  ],
  "gas": {
    "valves": {"port": "COM3", "station": 100, "channels": {"zero": 0, "span": 1, "p20": 2, "p50": 3, "p80": 4}, "board": "R8"},
    "cylinders": {
      "span": {"concentration": 50, "id": "CY-42", "expiry": "2027-06-30"},
      "p20": {"concentration": 10.25, "id": "CY-43", "expiry": "2027-06-30"}
    },
    "flush_s": 20
  }
}
)";
        // The extras stand at two depths, gas in the span controller and maker in the dilution,
        // and each must come back at the end of its own object.
        QTest::newRow("a dilution of the span gas") << R"({
  "version": 1,
  "lines": [
    {"port": "COM3", "baud": 9600}
  ],
  "modules": [
    {"port": "COM3", "station": 11}
  ],
  "gas": {
    "valves": {"port": "COM3", "station": 100, "channels": {"zero": 0, "span": 1}},
    "cylinders": {
      "span": {"concentration": 50, "id": "CY-42", "expiry": "2027-06-30"}
    },
    "dilution": {
      "port": "COM3",
      "total_flow": 1000,
      "tolerance_percent": 2,
      "settle_s": 15,
      "span": {"station": 101, "setpoint": 0, "flow": 1, "scale": 0.1, "gas": "N2"},
      "diluent": {"station": 102, "setpoint": 16, "flow": 17, "scale": 0.5},
      "maker": "MF"
    }
  }
}
)";
        // Valves need neither a module nor a cylinder on the bench. Station 1 and coil 1999 are
        // both the outermost values taken: 0 and 2000 are refused further down.
        QTest::newRow("valves alone, a flush of a fraction") << R"({
  "version": 1,
  "lines": [
    {"port": "/dev/ttyUSB0", "baud": 19200}
  ],
  "modules": [],
  "gas": {
    "valves": {"port": "/dev/ttyUSB0", "station": 1, "channels": {"span": 1999}},
    "flush_s": 0.5
  }
}
)";
    }
    void roundTripByteForByte() {
        QFETCH(QString, text);
        const Result<Bench> read = readBench(text.toStdString());
        QVERIFY2(read.ok(), qPrintable(message(read)));
        // The texts are compared, not the parsed JSON, so another order of keys, other blanks or
        // another form of a number fails the row.
        QCOMPARE(QString::fromStdString(benchText(*read)), text);
    }

    void benchRoundTrip() {
        // Here the start is a bench in memory, so a field that the writer dropped would show as a
        // difference, which a round trip from text can show only for keys its rows hold.
        const Result<Bench> back = readBench(benchText(sample()));
        QVERIFY2(back.ok(), qPrintable(message(back)));
        QVERIFY(*back == sample());
        // A serial that was not known must not turn into an empty text on the way.
        QVERIFY(!back->modules[1].serial);
    }

    // The issue's gas, as the program that switches it reads it.
    void gasSectionTyped() {
        const Result<Bench> read = readBench(R"({"version": 1,
            "lines": [{"port": "COM3", "baud": 9600}], "modules": [],
            "gas": {"valves": {"port": "COM3", "station": 100,
                               "channels": {"zero": 0, "span": 1, "p20": 2, "p50": 3, "p80": 4}},
                    "cylinders": {"span": {"concentration": 50, "id": "CY-42", "expiry": "2027-06-30"},
                                  "p20": {"concentration": 10, "id": "CY-43", "expiry": "2027-06-30"}},
                    "flush_s": 20}})");
        QVERIFY2(read.ok(), qPrintable(message(read)));
        const BenchGas& gas = read->gas;
        QVERIFY(gas.valves);
        QCOMPARE(gas.valves->port, std::string("COM3"));
        QCOMPARE(int(gas.valves->station), 100);
        // Compared as a list, so the file's order has to hold: sorted by name, p20 would come
        // before span.
        const std::vector<GasChannel> channels{
            {"zero", 0}, {"span", 1}, {"p20", 2}, {"p50", 3}, {"p80", 4}};
        QVERIFY(gas.valves->channels == channels);
        const std::vector<BenchCylinder> cylinders{{"span", 50, "CY-42", "2027-06-30", {}},
                                                   {"p20", 10, "CY-43", "2027-06-30", {}}};
        QVERIFY(gas.cylinders == cylinders);
        QCOMPARE(gas.flushSeconds, std::optional<double>(20));
        // A known key that the reader failed to take would turn up among the unknown ones.
        QVERIFY(gas.unknown.empty());

        // No gas section: nothing switched, nothing known of the cylinders.
        const Result<Bench> bare = readBench(R"({"version": 1, "lines": [], "modules": []})");
        QVERIFY2(bare.ok(), qPrintable(message(bare)));
        QVERIFY(bare->gas == BenchGas{});
    }

    // A file edited by hand or written by a newer program: what this one
    // does not know is written back, in the object it was in.
    void unknownKeysKept() {
        // The known keys are mixed with unknown ones and stand in another order than the writer's,
        // station before port, so the reader has to find them by name. A key with the value null
        // is kept like the others.
        const std::string text = R"({"version":1,"chamber":{"volume":12.5,"fans":[1,2]},
            "lines":[{"port":"COM3","adapter":"FT232","baud":9600}],
            "modules":[{"station":11,"port":"COM3","rack":{"row":2,"slot":7},"serial":"SN-1"}],
            "gas":{"span":{"ppm":50,"cylinder":"CY-1"}},"operator":null})";
        Result<Bench> read = readBench(text);
        QVERIFY2(read.ok(), qPrintable(message(read)));
        // An unknown value is kept as its JSON text: FT232 with its quotes, seven characters, so
        // that it can be written back without knowing its type.
        QCOMPARE(read->lines[0].unknown, (UnknownKeys{{"adapter", R"("FT232")"}}));
        QCOMPARE(read->modules[0].unknown, (UnknownKeys{{"rack", R"({"row":2,"slot":7})"}}));

        // A module added by this program: the rest stays.
        read->modules.push_back({"COM3", 12, std::nullopt, std::nullopt, {}});
        // nlohmann::json sorts the keys of an object, so the two dumps are equal whenever the
        // contents are. The order and layout of the text do not count in this test.
        const nlohmann::json written = nlohmann::json::parse(benchText(*read));
        nlohmann::json expected = nlohmann::json::parse(text);
        // The expected module has two keys only: its serial and model must not appear, not even as
        // null.
        expected["modules"].push_back({{"port", "COM3"}, {"station", 12}});
        QCOMPARE(QString::fromStdString(written.dump()), QString::fromStdString(expected.dump()));
    }

    // Each refusal names the line of the file and what is wrong there.
    void badFileRefused_data() {
        QTest::addColumn<QString>("text");
        // The start of the message, not the whole of it. A row may stop before the parser's own
        // explanation or before the example of the expected form.
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << ""
                               << "line 1: not JSON: syntax error while parsing value - "
                                  "unexpected end of input";
        QTest::newRow("a comma too many")
            << "{\n  \"version\": 1,\n  \"lines\": [],\n}\n"
            << "line 4: not JSON: syntax error while parsing object key";
        QTest::newRow("a text not closed") << "{\n\"version\": 1,\n\"lines\": [\"COM3\n]}"
                                           << "line 3: not JSON: syntax error while parsing value";
        QTest::newRow("not an object") << "\n[1, 2]"
                                       << "line 2: not a bench file: the file must hold one JSON "
                                          "object";
        QTest::newRow("no version") << "{\n\"lines\": [], \"modules\": []}"
                                    << "line 1: \"version\": is missing";
        QTest::newRow("another version")
            << "{\n\"lines\": [], \"modules\": [],\n  \"version\": 2\n}"
            << "line 3: \"version\": this program reads version 1 only, not 2";
        QTest::newRow("no lines") << "{\"version\": 1,\n\"modules\": []}"
                                  << "line 1: \"lines\": is missing";
        QTest::newRow("lines not a list") << "{\"version\": 1,\n\"lines\": {}, \"modules\": []}"
                                          << "line 2: \"lines\": must be a list";
        QTest::newRow("a line that is a number, at the end of its line")
            << "{\"version\": 1, \"modules\": [], \"lines\": [\n  {\"port\": \"COM3\", \"baud\": "
               "9600},\n  5\n]}"
            << "line 3: \"lines[1]\": must be an object";
        QTest::newRow("a line without its port")
            << "{\"version\": 1, \"modules\": [], \"lines\": [\n  {\"port\": \"COM3\", \"baud\": "
               "9600},\n  {\"baud\": 9600}\n]}"
            << "line 3: \"lines[1].port\": is missing";
        QTest::newRow("a port that is a number")
            << "{\"version\": 1, \"modules\": [],\n\"lines\": [{\"port\": 3, \"baud\": 9600}]}"
            << "line 2: \"lines[0].port\": must be a text";
        QTest::newRow("an empty port")
            << "{\"version\": 1, \"modules\": [],\n\"lines\": [{\"port\": \"\", \"baud\": 9600}]}"
            << "line 2: \"lines[0].port\": must name a port";
        QTest::newRow("a rate the modules lack")
            << "{\"version\": 1, \"modules\": [], \"lines\": [\n  {\"port\": \"COM3\",\n   "
               "\"baud\": 115200\n  }\n]}"
            << "line 3: \"lines[0].baud\": must be 2400, 4800, 9600 or 19200, not 115200";
        // A number in quotes is not converted. The message repeats the quotes, which shows the
        // difference from the rate 9600.
        QTest::newRow("a rate as text")
            << "{\"version\": 1, \"modules\": [],\n\"lines\": [{\"port\": \"COM3\", \"baud\": "
               "\"9600\"}]}"
            << "line 2: \"lines[0].baud\": must be 2400, 4800, 9600 or 19200, not \"9600\"";
        // The later of two equal ports is refused, and the message names the one that had it
        // first.
        QTest::newRow("a port named twice")
            << "{\"version\": 1, \"modules\": [], \"lines\": [\n  {\"port\": \"COM3\", \"baud\": "
               "9600},\n  {\"port\": \"COM3\", \"baud\": 4800}\n]}"
            << "line 3: \"lines[1].port\": COM3 is the port of lines[0] already";
        QTest::newRow("a module on no line")
            << "{\"version\": 1, \"lines\": [{\"port\": \"COM3\", \"baud\": 9600}],\n"
               "\"modules\": [\n  {\"port\": \"COM3\", \"station\": 1},\n  {\"port\": \"COM4\", "
               "\"station\": 2}\n]}"
            << "line 4: \"modules[1].port\": COM4 is not the port of any of the lines";
        // 0 and 248 lie just outside the range from 1 to 247. 250 is here because a plan's station
        // may go up to 250, while a bench's may not. Each value goes into the JSON as it stands,
        // so the last one is a text with its quotes.
        for (const char* station : {"0", "248", "250", "-1", "1.5", "\"7\""}) {
            QTest::addRow("station %s", station)
                << QString(
                       "{\"version\": 1, \"lines\": [{\"port\": \"COM3\", \"baud\": 9600}],\n"
                       "\"modules\": [\n  {\"port\": \"COM3\",\n   \"station\": %1}\n]}")
                       .arg(station)
                << QString(
                       "line 4: \"modules[0].station\": must be a whole number from 1 to "
                       "247, not %1")
                       .arg(station);
        }
        // The third module is compared with all before it, not just with its neighbour at 12: the
        // message points back to modules[0].
        QTest::newRow("a station twice on its line")
            << "{\"version\": 1, \"lines\": [{\"port\": \"COM3\", \"baud\": 9600}],\n"
               "\"modules\": [\n  {\"port\": \"COM3\", \"station\": 11},\n  {\"port\": "
               "\"COM3\", \"station\": 12},\n  {\"port\": \"COM3\", \"station\": 11}\n]}"
            << "line 5: \"modules[2].station\": station 11 on COM3 is modules[0] already";
        QTest::newRow("a module that is a text")
            << "{\"version\": 1, \"lines\": [],\n\"modules\": [\"COM3:11\"]}"
            << "line 2: \"modules[0]\": must be an object";
        QTest::newRow("a serial number that is a number")
            << "{\"version\": 1, \"lines\": [{\"port\": \"COM3\", \"baud\": 9600}],\n"
               "\"modules\": [{\"port\": \"COM3\", \"station\": 1,\n \"serial\": 11}]}"
            << "line 3: \"modules[0].serial\": must be a text";
        QTest::newRow("a gas that is a list")
            << "{\"version\": 1, \"lines\": [], \"modules\": [],\n\n\"gas\": []}"
            << "line 3: \"gas\": must be an object";
        const QString gasBench =
            "{\"version\": 1, \"lines\": [{\"port\": \"COM3\", \"baud\": 9600}],\n"
            "\"modules\": [{\"port\": \"COM3\", \"station\": 11}],\n"
            "\"gas\": {\n%1\n}}";
        const QString valves =
            "\"valves\": {\"port\": \"COM3\", \"station\": 100,\n \"channels\": %1}";
        const QString cylinders = "\"cylinders\": {\"span\":\n %1}";
        const auto gasRow = [&](const char* name, const QString& section, const char* reason) {
            QTest::newRow(name) << gasBench.arg(section) << reason;
        };
        gasRow("valves that are a list", "\"valves\": [0, 1]",
               "line 4: \"gas.valves\": must be an object: {\"port\": …, \"station\": …, "
               "\"channels\": …}");
        // The empty channels would be refused as well, but only the first fault found is reported.
        gasRow("valves without their port", "\"valves\": {\"station\": 100, \"channels\": {}}",
               "line 4: \"gas.valves.port\": is missing");
        gasRow("valves on no line",
               "\"valves\": {\"station\": 100, \"channels\": {\"span\": 1},\n\"port\": \"COM4\"}",
               "line 5: \"gas.valves.port\": COM4 is not the port of any of the lines");
        gasRow("valves at station 0",
               "\"valves\": {\"port\": \"COM3\",\n\"station\": 0, \"channels\": {\"span\": 1}}",
               "line 5: \"gas.valves.station\": must be a whole number from 1 to 247, not 0");
        // Valves and modules on one line share its stations, so the valves may not take a
        // module's.
        gasRow("valves at a module's station",
               "\"valves\": {\"port\": \"COM3\",\n\"station\": 11, \"channels\": {\"span\": 1}}",
               "line 5: \"gas.valves.station\": station 11 on COM3 is modules[0] already");
        gasRow("valves without channels", "\"valves\": {\"port\": \"COM3\", \"station\": 100}",
               "line 4: \"gas.valves.channels\": is missing");
        gasRow("channels that are a list", valves.arg("[0, 1]"),
               "line 5: \"gas.valves.channels\": must be an object: {\"zero\": 0, \"span\": 1, "
               "…}");
        gasRow("no channel", valves.arg("{}"),
               "line 5: \"gas.valves.channels\": must name at least one channel");
        // A Modbus request reads at most 2000 coils, so one read that starts at coil 0 ends at
        // 1999, and 2000 is the first number refused.
        gasRow("a coil one read does not reach", valves.arg("{\"zero\": 0,\n\"span\": 2000}"),
               "line 6: \"gas.valves.channels.span\": must be a whole number from 0 to 1999, not "
               "2000");
        gasRow("a coil as text", valves.arg("{\"zero\": \"0\"}"),
               "line 5: \"gas.valves.channels.zero\": must be a whole number from 0 to 1999, not "
               "\"0\"");
        gasRow("a negative coil", valves.arg("{\"zero\": -1}"),
               "line 5: \"gas.valves.channels.zero\": must be a whole number from 0 to 1999");
        // Two names for one coil could not be switched apart. The message names the channel that
        // had the coil first, span, and not zero, which has another.
        gasRow("two channels on one coil", valves.arg("{\"zero\": 0, \"span\": 1,\n\"p20\": 1}"),
               "line 6: \"gas.valves.channels.p20\": coil 1 is the coil of span already");
        gasRow("cylinders that are a list", "\"cylinders\": [{\"concentration\": 50}]",
               "line 4: \"gas.cylinders\": must be an object");
        gasRow("a cylinder that is a number", cylinders.arg("50"),
               "line 4: \"gas.cylinders.span\": must be an object");
        gasRow("a cylinder of no concentration",
               cylinders.arg("{\"id\": \"CY-42\", \"expiry\": \"2027-06-30\"}"),
               "line 4: \"gas.cylinders.span.concentration\": is missing");
        // The concentration must be above 0, so 0 itself is refused; a flush, further down, may be
        // 0.
        gasRow("a cylinder of nothing",
               cylinders.arg("{\"id\": \"CY-42\", \"expiry\": \"2027-06-30\",\n"
                             "\"concentration\": 0}"),
               "line 6: \"gas.cylinders.span.concentration\": must be a number above 0, not 0");
        gasRow("a concentration as text",
               cylinders.arg("{\"id\": \"CY-42\", \"expiry\": \"2027-06-30\", "
                             "\"concentration\": \"50\"}"),
               "line 5: \"gas.cylinders.span.concentration\": must be a number above 0, not "
               "\"50\"");
        gasRow("a cylinder without its number",
               cylinders.arg("{\"concentration\": 50, \"expiry\": \"2027-06-30\"}"),
               "line 4: \"gas.cylinders.span.id\": is missing");
        gasRow("an empty cylinder number",
               cylinders.arg("{\"concentration\": 50, \"expiry\": \"2027-06-30\",\n\"id\": \"\"}"),
               "line 6: \"gas.cylinders.span.id\": must name the cylinder");
        gasRow("an expiry as a number",
               cylinders.arg("{\"concentration\": 50, \"id\": \"CY-42\",\n\"expiry\": 20270630}"),
               "line 6: \"gas.cylinders.span.expiry\": must be a text");
        gasRow("a flush below 0", "\"flush_s\": -1",
               "line 4: \"gas.flush_s\": must be a number of seconds, 0 or more, not -1");
        gasRow("a flush as text", "\"flush_s\": \"20\"",
               "line 4: \"gas.flush_s\": must be a number of seconds, 0 or more, not \"20\"");
        // A dilution on the line of the module at 11, the valves at 100.
        const QString dilution =
            "\"valves\": {\"port\": \"COM3\", \"station\": 100, \"channels\": {\"span\": 1}},\n"
            "\"cylinders\": {\"span\": {\"concentration\": 50, \"id\": \"CY-42\", "
            "\"expiry\": \"2027-06-30\"}},\n"
            "\"dilution\": {\"port\": \"COM3\", \"total_flow\": %1, \"tolerance_percent\": %2,\n"
            "\"settle_s\": %3,\n"
            "\"span\": {\"station\": %4, \"setpoint\": 0, \"flow\": 1, \"scale\": %5},\n"
            "\"diluent\": {\"station\": %6, \"setpoint\": %7, \"flow\": 1, \"scale\": 0.5}}";
        const auto dilutionRow = [&](const char* name, const QStringList& values,
                                     const char* reason) {
            QString section = dilution;
            for (const QString& value : values) {
                section = section.arg(value);
            }
            gasRow(name, section, reason);
        };
        // In order: total flow, tolerance, settling time, the span controller's station and scale,
        // the diluent controller's station and setpoint register. At a scale of 0.1 the span
        // controller reaches 65535 × 0.1 = 6553.5, well above the total of 1000.
        const QStringList good = {"1000", "2", "15", "101", "0.1", "102", "0"};
        // Works on a copy, so each row differs from the good values in one place only. The index
        // is the position in that list, from 0.
        const auto with = [&good](int index, const QString& value) {
            QStringList values = good;
            values[index] = value;
            return values;
        };
        // Shows that the values taken as a base pass, so each refusal below comes from the one
        // value it changes.
        dilutionRow("a dilution as it should be", good, "accepted");
        dilutionRow("no total flow", with(0, "0"),
                    "line 6: \"gas.dilution.total_flow\": must be a number above 0, not 0");
        dilutionRow("a tolerance of nothing", with(1, "0"),
                    "line 6: \"gas.dilution.tolerance_percent\": must be a number above 0, not 0");
        dilutionRow("a settling time below 0", with(2, "-1"),
                    "line 7: \"gas.dilution.settle_s\": must be a number of seconds, 0 or more, "
                    "not -1");
        dilutionRow("a controller at a module's station", with(3, "11"),
                    "line 8: \"gas.dilution.span.station\": station 11 on COM3 is modules[0] "
                    "already");
        dilutionRow("a controller at the valves' station", with(5, "100"),
                    "line 9: \"gas.dilution.diluent.station\": station 100 on COM3 is the valves "
                    "already");
        // The two controllers are checked against each other too, not only against the modules and
        // the valves.
        dilutionRow("both controllers at one station", with(5, "101"),
                    "line 9: \"gas.dilution.diluent.station\": station 101 is the span "
                    "controller's already");
        dilutionRow("a scale of nothing", with(4, "0"),
                    "line 8: \"gas.dilution.span.scale\": must be the flow of one count, above "
                    "0, not 0");
        dilutionRow("more flow than a setpoint asks", with(4, "0.01"),
                    "line 6: \"gas.dilution.total_flow\": is more than the span controller can "
                    "be set to, 65535 × 0.01");
        // Registers are numbered with 16 bits, so 65535 is the last and 65536 the first refused.
        dilutionRow("a register past the last", with(6, "65536"),
                    "line 9: \"gas.dilution.diluent.setpoint\": must be a register, a whole "
                    "number from 0 to 65535, not 65536");
        // The dilution itself is complete here; what it lacks is outside it, so the place given is
        // the dilution's own key.
        gasRow("a dilution of no span cylinder",
               "\"dilution\": {\"port\": \"COM3\", \"total_flow\": 1000, \"tolerance_percent\": 2, "
               "\"settle_s\": 1,\n\"span\": {\"station\": 101, \"setpoint\": 0, \"flow\": 1, "
               "\"scale\": 1},\n\"diluent\": {\"station\": 102, \"setpoint\": 0, \"flow\": 1, "
               "\"scale\": 1}}",
               "line 4: \"gas.dilution\": needs a span cylinder to dilute");
        gasRow("a dilution without its diluent",
               "\"dilution\": {\"port\": \"COM3\", \"total_flow\": 1000, \"tolerance_percent\": 2, "
               "\"settle_s\": 1,\n\"span\": {\"station\": 101, \"setpoint\": 0, \"flow\": 1, "
               "\"scale\": 1}}",
               "line 4: \"gas.dilution.diluent\": is missing");
    }
    void badFileRefused() {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        const Result<Bench> read = readBench(text.toStdString());
        if (reason == "accepted") {  // the row the refusals around it each break one thing of
            QVERIFY2(read.ok(), qPrintable(message(read)));
            return;
        }
        QVERIFY(!read.ok());
        // Only the start has to agree, but that includes the line and the key, so a fault reported
        // at another place fails the row.
        QVERIFY2(message(read).startsWith(reason), qPrintable(message(read)));
    }

    // The same refusal in the windows' words: the line, the place, what is wrong.
    void refusalInChinese() {
        const Result<Bench> read = readBench(
            "{\"version\": 1, \"modules\": [],\n\"lines\": [{\"port\": \"COM3\", "
            "\"baud\": 300}]}");
        QVERIFY(!read.ok());
        // Compared whole, unlike the English rows. The commas between the rates are English ones
        // because "2400, 4800, 9600" comes in as a single value, and only the words around it
        // belong to the language.
        QCOMPARE(QString::fromStdString(inChinese(read.failure())),
                 QString("第 2 行：“lines[0].baud”：应为 2400, 4800, 9600 或 19200，而不是 300"));
    }

    // A bench made in memory is held to what a file must be before it is
    // written.
    void benchInMemoryChecked_data() {
        // The number picks the case of the switch in the test below, so a row and its case have to
        // be kept together; 10 is the one that falls to default.
        QTest::addColumn<int>("fault");
        // Looked for anywhere in the message.
        QTest::addColumn<QString>("reason");
        QTest::newRow("a rate the modules lack") << 0 << "\"lines[1].baud\": must be 2400";
        QTest::newRow("a module on no line") << 1 << "\"modules[0].port\": COM9 is not the port";
        QTest::newRow("station 0") << 2 << "\"modules[1].station\": must be a whole number";
        QTest::newRow("valves on no line")
            << 3 << "\"gas.valves.port\": COM9 is not the port of any of the lines";
        QTest::newRow("a kept value that is not JSON") << 4 << "not JSON";
        QTest::newRow("a channel named twice")
            << 5 << "\"gas.valves.channels.span\": is named twice";
        QTest::newRow("a channel without a name")
            << 6 << "\"gas.valves.channels\": a channel must have a name";
        QTest::newRow("a cylinder named twice") << 7 << "\"gas.cylinders.span\": is named twice";
        QTest::newRow("a cylinder's concentration not a number")
            << 8 << "\"gas.cylinders.span.concentration\": must be a number above 0";
        QTest::newRow("a flush that is not a number")
            << 9 << "\"gas.flush_s\": must be a number of seconds";
        QTest::newRow("a kept value of the gas that is not JSON") << 10 << "not JSON";
    }
    void benchInMemoryChecked() {
        QFETCH(int, fault);
        QFETCH(QString, reason);
        // The sample must pass before it is spoiled, or a refusal below would say nothing about
        // the fault put in.
        QVERIFY(checkBench(sample()).ok());
        Bench bench = sample();
        switch (fault) {
            case 0:
                bench.lines[1].baud = 1200;
                break;
            case 1:
                bench.modules[0].port = "COM9";
                break;
            case 2:
                bench.modules[1].station = 0;
                break;
            case 3:
                bench.gas.valves->port = "COM9";
                break;
            case 4:
                // A kept value is raw JSON text, and here the key row has no quotes. Written out
                // as it is, it would make the whole file unreadable.
                bench.modules[2].unknown = {{"rack", "{row: 2}"}};
                break;
            case 5:
                // Coil 7 is free, so only the name can be refused. In memory the channels are a
                // list, which can hold a name twice.
                bench.gas.valves->channels.push_back({"span", 7});
                break;
            case 6:
                bench.gas.valves->channels.push_back({"", 7});
                break;
            case 7:
                bench.gas.cylinders.push_back(bench.gas.cylinders[0]);
                break;
            case 8:
                // A comparison with NaN is false, so a check that merely asks whether the value is
                // 0 or less would let it through.
                bench.gas.cylinders[0].concentration = std::nan("");
                break;
            case 9:
                // Infinity is above 0, so it would pass a check of the lower bound alone, yet JSON
                // has no number to write it with.
                bench.gas.flushSeconds = std::numeric_limits<double>::infinity();
                break;
            default:
                bench.gas.valves->unknown = {{"board", "R8,"}};
                break;
        }
        const Result<void> checked = checkBench(bench);
        QVERIFY(!checked.ok());
        QVERIFY2(message(checked).contains(reason), qPrintable(message(checked)));
    }

    void savedAndLoaded() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("bench.json");
        // An empty bench is saved first, so the next save has to replace a file that exists.
        QVERIFY(saveBench(path.toStdString(), Bench{}).ok());
        const Result<void> saved = saveBench(path.toStdString(), sample());
        QVERIFY2(saved.ok(), qPrintable(message(saved)));
        QCOMPARE(contentOf(path), benchText(sample()));
        // Written beside and renamed over: nothing else is left in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"bench.json"});
        // The file is read again from disk, so this covers the whole way out and back.
        const Result<Bench> loaded = loadBench(path.toStdString());
        QVERIFY2(loaded.ok(), qPrintable(message(loaded)));
        QVERIFY(*loaded == sample());

        // A bench that would not be read back is not written, and the file keeps what it held.
        Bench bad = sample();
        // 248 is the first station above the range, and the only thing wrong with this bench.
        bad.modules[0].station = 248;
        const Result<void> refused = saveBench(path.toStdString(), bad);
        QVERIFY(!refused.ok());
        QVERIFY2(message(refused).startsWith("not saved: "), qPrintable(message(refused)));
        QCOMPARE(contentOf(path), benchText(sample()));

        // Saving does not make the folders of a path: it fails, and the check after it shows that
        // nothing was left beside the good file.
        QVERIFY(!saveBench(dir.filePath("no/such/folder.json").toStdString(), sample()).ok());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"bench.json"});

        const Result<Bench> missing = loadBench(dir.filePath("none.json").toStdString());
        QVERIFY(!missing.ok());
        // The message has to name the file, since the reason alone would not tell which one could
        // not be read.
        QVERIFY2(message(missing).contains("none.json"), qPrintable(message(missing)));

        // The stream is a temporary, destroyed at the end of the statement, so the text is flushed
        // and the file closed before loadBench opens it.
        std::ofstream(dir.filePath("bad.json").toStdString()) << "{\"version\": 1,\n\"lines\": 3}";
        const Result<Bench> bad2 = loadBench(dir.filePath("bad.json").toStdString());
        // Loading puts the path in front of what readBench alone would say. The text lacks its
        // modules too, but the lines are refused first.
        QCOMPARE(message(bad2),
                 dir.filePath("bad.json") + ": line 2: \"lines\": must be a list [ … ]");
    }
};

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(BenchFileTest)
#include "bench_file_test.moc"
