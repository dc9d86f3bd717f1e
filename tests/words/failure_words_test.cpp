/*
 * Checks the English and Chinese failure captions from two sides. Four tests walk the codes by
 * index up to kFailureCodeCount and examine the caption tables, three of them through standIns,
 * which extracts the placeholders from a caption. The last test, words, compares whole sentences,
 * built from nested and chained failures, with the exact text expected in each language. Its data
 * function stores the failures in cases_ and hands over only their indexes, so both must run on
 * the same test object.
 */
#include <QtTest>

#include <set>

#include "words/failure_words.h"

// Lets a table pointer travel through addColumn and QFETCH, which need a metatype for the column's
// type.
Q_DECLARE_METATYPE(const Captions*)

namespace {

// The stand-ins a caption uses: "{0}" … and "{cause}".
std::set<std::string> standIns(std::string_view caption) {
    std::set<std::string> found;
    for (std::size_t at = caption.find('{'); at != std::string_view::npos;
         at = caption.find('{', at + 1)) {
        const std::string_view rest = caption.substr(at);
        if (rest.starts_with("{cause}")) {
            // Only a single digit counts: "{7}" is taken, while "{10}" and "{\"port\"" are not.
            // The size is tested first so that rest[1] and rest[2] exist.
            found.insert("{cause}");
        } else if (rest.size() >= 3 && rest[1] >= '0' && rest[1] <= '9' && rest[2] == '}') {
            found.insert(std::string(rest.substr(0, 3)));
        }
    }
    return found;
}

std::string codeText(std::size_t code) {
    return "code " + std::to_string(code);
}

}  // namespace

// Every failure code through every front's table: a code added without its
// words, or words that drop or invent one of its values, fails here.
class FailureWordsTest : public QObject {
    Q_OBJECT
private slots:
    void everyCodeIsWorded_data() {
        QTest::addColumn<const Captions*>("captions");
        QTest::newRow("english") << &englishCaptions();
        QTest::newRow("chinese") << &chineseCaptions();
    }
    void everyCodeIsWorded() {
        QFETCH(const Captions*, captions);
        for (std::size_t i = 0; i < kFailureCodeCount; ++i) {
            const auto code = static_cast<FailureCode>(i);
            const Caption& caption = captions->texts[i];
            // The tables are read by index, so an entry out of the enum's order would give a
            // failure another code's words.
            QVERIFY2(caption.code == code, codeText(i).c_str());
            QVERIFY2(!caption.text.empty(), codeText(i).c_str());
            // Every value a caption names is filled in, and the cause too.
            const Failure failure(code, {"V0", "V1", "V2", "V3"}, {Failure(FailureCode::DiskFull)});
            const std::string words = wordsOf(failure, *captions);
            for (const std::string& standIn : standIns(caption.text)) {
                QVERIFY2(words.find(standIn) == std::string::npos,
                         (codeText(i) + ": " + words).c_str());
            }
        }
    }

    // The values a caption names run from {0} without a gap: a value is
    // never left out of its words.
    void valuesWithoutAGap_data() { everyCodeIsWorded_data(); }
    void valuesWithoutAGap() {
        QFETCH(const Captions*, captions);
        for (std::size_t i = 0; i < kFailureCodeCount; ++i) {
            std::set<std::string> values = standIns(captions->texts[i].text);
            // The cause has no number and would otherwise be compared with the next "{n}".
            values.erase("{cause}");
            std::size_t n = 0;
            for (const std::string& value : values) {
                QVERIFY2(value == "{" + std::to_string(n++) + "}",
                         (codeText(i) + ": " + std::string(captions->texts[i].text)).c_str());
            }
        }
    }

    // A caption with words of its own is in its table's language: none
    // stands in as a copy of the other table's.
    void chineseIsNotACopy() {
        for (std::size_t i = 0; i < kFailureCodeCount; ++i) {
            const std::string_view english = englishCaptions().texts[i].text;
            const std::string_view chinese = chineseCaptions().texts[i].text;
            // The letters of "{cause}" count too, so a caption with a cause is compared even if it
            // has no other words; different punctuation is then enough to pass.
            if (std::string(english).find_first_of("abcdefghijklmnopqrstuvwxyz") ==
                std::string::npos) {
                continue;  // the values alone, as the system or an earlier version said them
            }
            QVERIFY2(english != chinese, (codeText(i) + ": " + std::string(english)).c_str());
        }
    }

    // A language may order a code's values otherwise, never use others.
    void bothLanguagesUseTheSameValues() {
        for (std::size_t i = 0; i < kFailureCodeCount; ++i) {
            const std::string_view english = englishCaptions().texts[i].text;
            const std::string_view chinese = chineseCaptions().texts[i].text;
            QVERIFY2(
                standIns(english) == standIns(chinese),
                (codeText(i) + ": " + std::string(english) + " / " + std::string(chinese)).c_str());
        }
    }

    void words_data() {
        QTest::addColumn<std::size_t>("failure");  // in cases_
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("values in their places")
            << kept(Failure(FailureCode::CannotLink, {"/tmp/ports/COM1", "Permission denied"}))
            << "cannot link /tmp/ports/COM1: Permission denied"
            << "无法建立链接 /tmp/ports/COM1：Permission denied";
        // Causes of one failure are joined by the language's own separator, ", " or "、".
        QTest::newRow("causes one after another")
            << kept(Failure(FailureCode::InFile, {"bench.json"},
                            {Failure(FailureCode::KeyMissing), Failure(FailureCode::MustBeText)}))
            << "bench.json: is missing, must be a text"
            << "bench.json：缺失、应为文本";
        // Each level wraps the words of the one inside it: the rate list becomes "must be 2400,
        // 4800, 9600 or 19200", NotThisValue adds ", not 300", then the key and the line number go
        // in front.
        QTest::newRow("a cause within a cause")
            << kept(Failure(FailureCode::AtLine, {"3"},
                            {Failure(FailureCode::AtKey, {"lines[0].baud"},
                                     {Failure(FailureCode::NotThisValue, {"300"},
                                              {Failure(FailureCode::MustBeRate,
                                                       {"2400, 4800, 9600", "19200"})})})}))
            << "line 3: \"lines[0].baud\": must be 2400, 4800, 9600 or 19200, not 300"
            << "第 3 行：“lines[0].baud”：应为 2400, 4800, 9600 或 19200，而不是 300";
        // Braces that belong to the caption's text must come through unchanged.
        QTest::newRow("braces that stand for nothing")
            << kept(Failure(FailureCode::AtKey, {"lines[0]"},
                            {Failure(FailureCode::LineMustBeObject)}))
            << "\"lines[0]\": must be an object: {\"port\": …, \"baud\": …}"
            << "“lines[0]”：应为对象：{\"port\": …, \"baud\": …}";
        // followedBy is called on the outermost failure, so its followers stand beside it, split
        // by "; ", instead of becoming causes. The last follower has a cause of its own, which
        // comes after a colon.
        QTest::newRow("failures that followed one, in turn")
            << kept(Failure(FailureCode::WritingParameter, {"voltage-low"},
                            {Failure(FailureCode::AfterAttempts, {"3"},
                                     {Failure(FailureCode::NoReply)})})
                        .followedBy(Failure(FailureCode::ValuesFoundWrittenBack))
                        .followedBy(Failure(FailureCode::NotHoldingValuesFound, {},
                                            {Failure(FailureCode::ParameterHolds,
                                                     {"voltage-high", "10467", "12000"})})))
            << "writing voltage-low: no reply after 3 attempts; the values found were written "
               "back; the module does not hold the values found: voltage-high holds 10467, not "
               "12000"
            << "写入 voltage-low：无应答（共试 3 次）；已写回原值；模块未保持原值：voltage-high 为 "
               "10467（应为 12000）";
        QTest::newRow("a refusal and its meaning")
            << kept(
                   Failure(FailureCode::Refused, {"2"}, {Failure(FailureCode::IllegalDataAddress)}))
            << "refused (exception 2: illegal data address)"
            << "模块拒绝（异常码 2：非法数据地址）";
        QTest::newRow("a run's reason in its step")
            << kept(Failure(FailureCode::InSpanStep, {},
                            {Failure(FailureCode::GasDidNotArrive, {"50 ppm", "90 s", "10 ppm"})}))
            << "span: the gas (50 ppm) did not arrive within 90 s; the reading never moved 10 ppm"
            << "量程标定：标准气（50 ppm）在 90 s 内没有到达：读数始终没有变化 10 ppm";
        // The text around the missing value stays, so both expected strings end in a space that
        // must not be trimmed.
        QTest::newRow("a value left out stays empty")
            << kept(Failure(FailureCode::NoSuchRun)) << "the history has no run "
            << "历史数据库中没有运行 ";
    }
    void words() {
        QFETCH(std::size_t, failure);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        // A mismatch in English ends the row, so the Chinese words are then not compared.
        QCOMPARE(QString::fromStdString(inEnglish(cases_[failure])), english);
        QCOMPARE(QString::fromStdString(inChinese(cases_[failure])), chinese);
    }

private:
    // A row's failure, kept here: a failure has no empty form for a column.
    std::size_t kept(Failure failure) {
        // An index stays valid when later rows make the vector grow, which a pointer into it would
        // not.
        cases_.push_back(std::move(failure));
        return cases_.size() - 1;
    }

    std::vector<Failure> cases_;
};

// Runs without a GUI application, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(FailureWordsTest)
#include "failure_words_test.moc"
