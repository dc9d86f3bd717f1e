#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "client/parameter_file.h"
#include "words/failure_words.h"

namespace {

using namespace std::chrono;

// The numbers here are repeated as literals in fileIsReadableByPeople: 10000 as the first value,
// 5813 as the second, the station, the time and the note. Change them together. The refusal cases
// also need this set to be valid, or a message could come from something other than the changed
// key.
ParameterSet sample() {
    ParameterSet set;
    set.values = {10000, 5813, 12000, 0, 10000, 1000, 2, 0};
    set.unit = "ppm";
    set.station = 7;
    // The time is whole seconds on the system clock, which the text form writes as
    // 2026-12-14T09:30:05Z.
    set.saved = sys_days(year(2026) / 12 / 14) + hours(9) + minutes(30) + seconds(5);
    set.note = "SN 4711, CO";
    return set;
}

QString message(const Result<ParameterSet>& result) {
    return result.ok() ? QString("accepted") : QString::fromStdString(inEnglish(result.failure()));
}

}  // namespace

class ParameterFileTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data() {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("unit");
        // The note has characters outside ASCII, which toStdString() passes on as UTF-8; they must
        // come back unchanged.
        QTest::newRow("with a note") << "SN 4711, 一氧化碳"
                                     << "ppm";
        QTest::newRow("without") << ""
                                 << "%";
    }
    void roundTrip() {
        QFETCH(QString, note);
        QFETCH(QString, unit);
        ParameterSet set = sample();
        set.note = note.toStdString();
        set.unit = unit.toStdString();
        // The values take in both ends of the accepted range, 0 and 65535, and the step from one
        // byte to two at 255 and 256.
        set.values = {0, 1, 255, 256, 65535, 1000, 2, 1};

        const Result<ParameterSet> back = readParameterSet(parameterSetText(set));
        QVERIFY2(back.ok(), qPrintable(message(back)));
        // Compares the whole set, so the station and the saved time have to survive as well as the
        // fields changed above.
        QVERIFY(*back == set);
    }

    void fileIsReadableByPeople() {
        const std::string text = parameterSetText(sample());
        const auto json = nlohmann::json::parse(text);
        QCOMPARE(json["version"].get<int>(), 1);
        QCOMPARE(json["saved"].get<std::string>(), std::string("2026-12-14T09:30:05Z"));
        QCOMPARE(json["station"].get<int>(), 7);
        QCOMPARE(json["parameters"]["voltage-low"].get<int>(), 5813);
        QCOMPARE(json["note"].get<std::string>(), std::string("SN 4711, CO"));
        // Looks at the raw text because parsing drops the layout, and nlohmann::json sorts its
        // keys by default. The parameters must keep their own order, with range-coefficient ahead
        // of display-calibration, and an indent of two blanks.
        QVERIFY(text.find("\n  \"parameters\": {\n    \"range-coefficient\": 10000,") !=
                std::string::npos);
        // An empty note is left out of the file altogether; the round trip without a note shows
        // that it reads back as empty.
        QVERIFY(!nlohmann::json::parse(parameterSetText(ParameterSet{})).contains("note"));
    }

    void savedAndLoaded() {
        // The folder and its contents are removed when this object goes out of scope.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::filesystem::path path = dir.filePath("co.json").toStdString();
        QVERIFY(saveParameterSet(path, sample()).ok());
        const Result<ParameterSet> loaded = loadParameterSet(path);
        QVERIFY2(loaded.ok(), qPrintable(message(loaded)));
        QVERIFY(*loaded == sample());

        const Result<ParameterSet> missing =
            loadParameterSet(dir.filePath("none.json").toStdString());
        QVERIFY(!missing.ok());
        // The message has to name the file that could not be loaded.
        QVERIFY(message(missing).contains("none.json"));
        // Saving does not create missing folders; it reports failure instead.
        QVERIFY(
            !saveParameterSet(dir.filePath("no/such/folder.json").toStdString(), sample()).ok());
    }

    // A sample file with one value replaced (or removed, with no
    // replacement) is refused, and the message names the key.
    void refusalNamesTheKey_data() {
        // The pointer is a JSON pointer and the replacement is JSON text, so 2 is a number while
        // \"1\" with its quotes is a string. The expected name is in quotes, with a dot between a
        // parent key and its child.
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("named");

        QTest::newRow("unknown version") << "/version"
                                         << "2"
                                         << "\"version\"";
        QTest::newRow("version as text") << "/version"
                                         << "\"1\""
                                         << "\"version\"";
        QTest::newRow("no version") << "/version"
                                    << ""
                                    << "\"version\"";
        // One above the largest value, 65535, which the round trip accepts.
        QTest::newRow("value above 65535") << "/parameters/voltage-low"
                                           << "65536"
                                           << "\"parameters.voltage-low\"";
        QTest::newRow("negative value") << "/parameters/range-high"
                                        << "-1"
                                        << "\"parameters.range-high\"";
        QTest::newRow("fraction") << "/parameters/decimals"
                                  << "1.5"
                                  << "\"parameters.decimals\"";
        // Text that holds a number is refused, not converted.
        QTest::newRow("value as text") << "/parameters/unit-type"
                                       << "\"0\""
                                       << "\"parameters.unit-type\"";
        QTest::newRow("missing parameter") << "/parameters/display-calibration"
                                           << ""
                                           << "\"parameters.display-calibration\"";
        // The sample has no such key, so this row adds one. Unknown keys are refused, not skipped,
        // here and at the top level in the colour row.
        QTest::newRow("unknown parameter") << "/parameters/span"
                                           << "5"
                                           << "\"parameters.span\"";
        QTest::newRow("parameters not an object") << "/parameters"
                                                  << "[1, 2]"
                                                  << "\"parameters\"";
        QTest::newRow("no parameters") << "/parameters"
                                       << ""
                                       << "\"parameters\"";
        QTest::newRow("unknown key") << "/colour"
                                     << "\"red\""
                                     << "\"colour\"";
        QTest::newRow("station 0") << "/station"
                                   << "0"
                                   << "\"station\"";
        QTest::newRow("station 251") << "/station"
                                     << "251"
                                     << "\"station\"";
        QTest::newRow("no station") << "/station"
                                    << ""
                                    << "\"station\"";
        QTest::newRow("unit as a number") << "/unit"
                                          << "0"
                                          << "\"unit\"";
        QTest::newRow("no unit") << "/unit"
                                 << ""
                                 << "\"unit\"";
        // The same clock reading with an offset is refused; the time has to end in Z.
        QTest::newRow("time not UTC") << "/saved"
                                      << "\"2026-12-14T09:30:05+01:00\""
                                      << "\"saved\"";
        // The text has the right shape, but February has no day 30, so the date must be checked
        // against the calendar too.
        QTest::newRow("no such day") << "/saved"
                                     << "\"2026-02-30T09:30:05Z\""
                                     << "\"saved\"";
        QTest::newRow("no time") << "/saved"
                                 << ""
                                 << "\"saved\"";
        QTest::newRow("note as a number") << "/note"
                                          << "4711"
                                          << "\"note\"";
    }
    void refusalNamesTheKey() {
        QFETCH(QString, pointer);
        QFETCH(QString, replacement);
        QFETCH(QString, named);

        auto json = nlohmann::json::parse(parameterSetText(sample()));
        const nlohmann::json::json_pointer at(pointer.toStdString());
        if (replacement.isEmpty()) {
            // Erasing goes through the parent object: /parameters/unit-type splits into
            // /parameters and the key unit-type, and /version has the root as its parent. at()
            // throws if the parent is absent.
            json.at(at.parent_pointer()).erase(at.back());
        } else {
            // Indexing with a pointer replaces an existing value and creates a missing key, which
            // the rows for unknown keys rely on.
            json[at] = nlohmann::json::parse(replacement.toStdString());
        }
        const QString refused = message(readParameterSet(json.dump()));
        // The message must begin with the key; a mention further on is not enough.
        QVERIFY2(refused.startsWith(named), qPrintable(refused));
    }

    // A refusal whole, as gasbench-cli and the parameters window say it.
    void refusalInBothLanguages_data() {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("a station out of range")
            << "/station"
            << "251"
            << "\"station\": must be a whole number from 1 to 250"
            << "“station”：应为 1 到 250 的整数";
        QTest::newRow("a later version") << "/version"
                                         << "2"
                                         << "\"version\": this program reads version 1 only, not 2"
                                         << "“version”：本程序只能读取版本 1，不能读取 2";
        QTest::newRow("a parameter missing") << "/parameters/decimals"
                                             << ""
                                             << "\"parameters.decimals\": is missing"
                                             << "“parameters.decimals”：缺失";
    }
    void refusalInBothLanguages() {
        QFETCH(QString, pointer);
        QFETCH(QString, replacement);
        auto json = nlohmann::json::parse(parameterSetText(sample()));
        const nlohmann::json::json_pointer at(pointer.toStdString());
        if (replacement.isEmpty()) {
            json.at(at.parent_pointer()).erase(at.back());
        } else {
            json[at] = nlohmann::json::parse(replacement.toStdString());
        }
        const Result<ParameterSet> read = readParameterSet(json.dump());
        QVERIFY(!read.ok());
        QTEST(QString::fromStdString(inEnglish(read.failure())), "english");
        QTEST(QString::fromStdString(inChinese(read.failure())), "chinese");
    }

    void malformedFileIsRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("cut off") << "{\"version\": 1, \"station\":";
        QTest::newRow("not JSON") << "range-coefficient=10000";
        // This row is sound JSON but not an object, which is a different kind of refusal from text
        // that does not parse. The check below allows either opening.
        QTest::newRow("an array") << "[1, 2, 3]";
    }
    void malformedFileIsRefused() {
        QFETCH(QString, text);
        const QString refused = message(readParameterSet(text.toStdString()));
        QVERIFY2(refused.startsWith("not JSON") || refused.startsWith("not a parameter file"),
                 qPrintable(refused));
    }

    void utcTimeText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("a time") << "2026-12-14T09:30:05Z" << true;
        // 2028 is a leap year and 2026 is not, so 29 February is accepted here and refused in the
        // next row.
        QTest::newRow("a leap day") << "2028-02-29T23:59:59Z" << true;
        QTest::newRow("no leap day") << "2026-02-29T00:00:00Z" << false;
        QTest::newRow("hour 24") << "2026-12-14T24:00:00Z" << false;
        QTest::newRow("a blank for T") << "2026-12-14 09:30:05Z" << false;
        QTest::newRow("no zone") << "2026-12-14T09:30:05" << false;
        QTest::newRow("a fraction") << "2026-12-14T09:30:05.5Z" << false;
    }
    void utcTimeText() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto time = readIsoUtc(text.toStdString());
        // Text that is no valid time gives an empty optional.
        QCOMPARE(time.has_value(), valid);
        if (valid) {
            // Writing the time again must give the same text character by character, so nothing is
            // lost or shifted by reading it. Refused rows have no time to write.
            QCOMPARE(QString::fromStdString(isoUtcText(*time)), text);
        }
    }
};

QTEST_GUILESS_MAIN(ParameterFileTest)
#include "parameter_file_test.moc"
