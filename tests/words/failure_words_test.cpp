#include <QtTest>

#include <set>

#include "words/failure_words.h"

Q_DECLARE_METATYPE(const Captions*)

namespace {

// The stand-ins a caption uses: "{0}" … and "{cause}".
std::set<std::string> standIns(std::string_view caption) {
    std::set<std::string> found;
    for (std::size_t at = caption.find('{'); at != std::string_view::npos;
         at = caption.find('{', at + 1)) {
        const std::string_view rest = caption.substr(at);
        if (rest.starts_with("{cause}")) {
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
            QVERIFY2(caption.code == code, codeText(i).c_str());
            QVERIFY2(!caption.text.empty(), codeText(i).c_str());
            // Every value a caption names is filled in, and the cause too.
            const Failure failure(code, {"V0", "V1", "V2", "V3"}, {Failure(FailureCode::NoReply)});
            const std::string words = wordsOf(failure, *captions);
            for (const std::string& standIn : standIns(caption.text)) {
                QVERIFY2(words.find(standIn) == std::string::npos,
                         (codeText(i) + ": " + words).c_str());
            }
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
            << kept(Failure(FailureCode::StationAtRate, {"7", "9600"},
                            {Failure(FailureCode::NotSent)}))
            << "station 7 at 9600 baud: nothing was sent: the port is closed or its settings "
               "name no rate"
            << "站号 7（9600 波特）：未发送：串口未打开或未设波特率";
        QTest::newRow("causes one after another")
            << kept(Failure(FailureCode::ReadBackDiffers, {},
                            {Failure(FailureCode::ParameterHolds, {"voltage-high", "5100", "5000"}),
                             Failure(FailureCode::ParameterHolds, {"decimals", "1", "2"})}))
            << "the read-back differs: voltage-high holds 5100, not 5000, decimals holds 1, not 2"
            << "读回值不一致：voltage-high 为 5100（应为 5000）、decimals 为 1（应为 2）";
        QTest::newRow("what followed, after it")
            << kept(Failure(FailureCode::ReadingParameters, {}, {Failure(FailureCode::NoReply)})
                        .followedBy(Failure(FailureCode::NothingWritten)))
            << "reading the parameters: no reply; nothing was written"
            << "读取参数：无应答；未写入任何值";
        QTest::newRow("a cause's followers stay with it")
            << kept(Failure(FailureCode::InSpanStep, {},
                            {Failure(FailureCode::Cancelled)
                                 .followedBy(Failure(FailureCode::ValuesFoundWrittenBack))})
                        .followedBy(Failure(FailureCode::ValuesFoundAgain)))
            << "span: cancelled; the values found were written back; the module holds the "
               "values found again"
            << "量程标定：已取消；已写回原值；模块已恢复原值";
        QTest::newRow("braces that stand for nothing")
            << kept(Failure(FailureCode::AtKey, {"lines[0]"},
                            {Failure(FailureCode::LineMustBeObject)}))
            << "\"lines[0]\": must be an object: {\"port\": …, \"baud\": …}"
            << "“lines[0]”：应为对象：{\"port\": …, \"baud\": …}";
        QTest::newRow("a value left out stays empty")
            << kept(Failure(FailureCode::NoSuchRun)) << "the history has no run "
            << "历史数据库中没有运行 ";
    }
    void words() {
        QFETCH(std::size_t, failure);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QCOMPARE(QString::fromStdString(inEnglish(cases_[failure])), english);
        QCOMPARE(QString::fromStdString(inChinese(cases_[failure])), chinese);
    }

private:
    // A row's failure, kept here: a failure has no empty form for a column.
    std::size_t kept(Failure failure) {
        cases_.push_back(std::move(failure));
        return cases_.size() - 1;
    }

    std::vector<Failure> cases_;
};

QTEST_GUILESS_MAIN(FailureWordsTest)
#include "failure_words_test.moc"
