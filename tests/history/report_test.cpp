/*
 * Checks the two forms a finished Run is turned into: the JSON text of reportJson, and the header,
 * tables and chart of makeReport. Both are fed by sampleRun, whose argument shifts some of the
 * values, so expected numbers such as 410 + 3 depend on it. Table slots find their table by the
 * start of its caption and then compare whole rows of formatted text.
 */
#include <QTest>

#include <nlohmann/json.hpp>

#include "history/report.h"
#include "history/report_json.h"
#include "sample_run.h"
#include "words/failure_words.h"

using Json = nlohmann::json;

// Lets Verdict be a column type for addColumn and QFETCH.
Q_DECLARE_METATYPE(Verdict)

namespace {

// Returns the first table whose caption starts with prefix, or null, so callers verify the pointer
// before using it. It points into report, which must therefore be a named variable that outlives
// it, not a temporary. Searching by prefix lets a caption end in a unit, as "检查点 (ppm)" does.
const ReportTable* tableNamed(const ReportContent& report, const std::string& prefix) {
    for (const auto& table : report.tables) {
        if (table.caption.rfind(prefix, 0) == 0) {
            return &table;
        }
    }
    return nullptr;
}

}  // namespace

class ReportTest : public QObject {
    Q_OBJECT

private slots:
    void jsonHoldsTheRun() {
        const Run run = sampleRun(3);
        const Json json = Json::parse(reportJson(run, inEnglish));
        QCOMPARE(json["report"].get<std::string>(), run.key);
        QCOMPARE(json["serial"].get<std::string>(), std::string("SN-0001"));
        QCOMPARE(json["operator"].get<std::string>(), std::string("张三"));
        QCOMPARE(json["verdict"].get<std::string>(), std::string("failed"));
        QCOMPARE(json["cylinder"]["concentration"].get<double>(), 5003.0);
        // as found: the first read; as left: the last
        QCOMPARE(json["as-found"]["voltage-low"].get<int>(), 400);
        QCOMPARE(json["as-left"]["voltage-low"].get<int>(), 410 + 3);
        QCOMPARE(json["as-left"]["voltage-high"].get<int>(), 1850 + 3);
        QCOMPARE(json["steps"].size(), run.steps.size());
        const Json& span = json["steps"][2];
        // Parameters the step did not propose are left out of the object, not written as null.
        QCOMPARE(span["proposed"].size(), std::size_t{1});
        QCOMPARE(span["proposed"]["voltage-high"].get<int>(), 1853);
        QCOMPARE(span["t90"].get<double>(), 18.503);
        QCOMPARE(span["trace"].size(), run.steps[2].trace.size());
        QCOMPARE(json["steps"][3]["checks"][2]["passed"].get<bool>(), false);
        // An absent time is written as null under its key. The key has to exist, because reading a
        // missing key from a const Json is undefined.
        QVERIFY(json["steps"][0]["t50"].is_null());
    }

    void jsonOfDifferentRunsDiffers() {
        QVERIFY(reportJson(sampleRun(3), inEnglish) != reportJson(sampleRun(4), inEnglish));
    }

    void asFoundAndAsLeftNeedARead() {
        Run run = sampleRunHeader(1);
        QVERIFY(!run.asFound());
        QVERIFY(!run.asLeft());
        run.steps = sampleRunSteps(1);
        // Removes the first step's read, so the values found must come from the second step. That
        // is why the lower voltage is 411 in both columns below, while the upper one goes from
        // 2000 to 1851.
        run.steps.front().held.reset();
        QCOMPARE(run.asFound(), run.steps[1].held);  // the first step that read them
        const auto report = makeReport(run);
        const auto* parameters = tableNamed(report, "标定前后参数");
        QVERIFY(parameters);
        // One row for each known parameter, changed or not.
        QCOMPARE(parameters->rows.size(), kParameters.size());
        QCOMPARE(parameters->rows[1], (std::vector<std::string>{"量程电压下限", "411", "411"}));
        QCOMPARE(parameters->rows[2], (std::vector<std::string>{"量程电压上限", "2000", "1851"}));
    }

    void checkPointsWithVerdicts() {
        const auto report = makeReport(sampleRun(0));
        const auto* checks = tableNamed(report, "检查点");
        QVERIFY(checks);
        QCOMPARE(checks->caption, std::string("检查点 (ppm)"));
        QCOMPARE(checks->rows.size(), std::size_t{3});
        // The third column is the second minus the first: 5003.50 - 5000.00 = 3.50. The fourth is
        // the error allowed either way.
        QCOMPARE(checks->rows[0],
                 (std::vector<std::string>{"5000.00", "5003.50", "3.50", "±300.00", "合格"}));
        QCOMPARE(checks->rows[2].back(), std::string("不合格"));
    }

    void stepsWithWhatTheyProposedAndWrote() {
        const auto report = makeReport(sampleRun(0));
        const auto* steps = tableNamed(report, "标定步骤");
        QVERIFY(steps);
        QCOMPARE(steps->rows.size(), std::size_t{4});
        QCOMPARE(steps->rows[2],
                 (std::vector<std::string>{"量程标定", "08:33:00", "111", "4998.50",
                                           "量程电压上限 1850", "量程电压上限 1850"}));
        // A step that proposed nothing shows a dash in that column instead of an empty cell.
        QCOMPARE(steps->rows[0][4], std::string("—"));
    }

    void responseTimesFromTheStepThatMeasuredThem() {
        const auto report = makeReport(sampleRun(0));
        const auto* times = tableNamed(report, "响应时间");
        QVERIFY(times);
        QCOMPARE(times->rows.front(),
                 (std::vector<std::string>{"5.5 s", "18.5 s", "19.2 s", "0.75 %"}));
    }

    void chartMarksGasOnAndT90() {
        const auto report = makeReport(sampleRun(0));
        QVERIFY(report.chart);
        QCOMPARE(report.chart->points.size(), std::size_t{111});
        // Chart times count from the start of the trace, while the step's t90 counts from gas on.
        // With gas on at 10.0 and a t90 of 18.5, the mark falls at 28.5.
        QCOMPARE(report.chart->gasOnSeconds, std::optional(10.0));
        QCOMPARE(report.chart->t90Seconds, std::optional(28.5));  // from 通气

        Run withoutSpan = sampleRun(0);
        // The chart is drawn from the span step's trace alone; with that one empty there is no
        // chart, whatever the other steps hold.
        withoutSpan.steps[2].trace.clear();
        QVERIFY(!makeReport(withoutSpan).chart);
    }

    void headerAndVerdict_data() {
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QString>("caption");
        QTest::newRow("passed") << Verdict::Passed << "合格";
        QTest::newRow("failed") << Verdict::Failed << "不合格";
        QTest::newRow("cancelled") << Verdict::Cancelled << "已取消";
        QTest::newRow("interrupted") << Verdict::Interrupted << "中断";
    }
    void headerAndVerdict() {
        QFETCH(Verdict, verdict);
        QFETCH(QString, caption);
        Run run = sampleRun(0);
        run.verdict = verdict;
        const auto report = makeReport(run);
        QCOMPARE(QString::fromStdString(report.verdict.value), caption);
        QCOMPARE(report.header.front().value, run.key);
        QCOMPARE(report.header[1].value, std::string("2024-05-01 08:30:00 UTC"));
        QCOMPARE(report.dateUtc, run.endedUtc);
        // The stored name of a verdict has to lead back to the same verdict, separately from the
        // Chinese caption.
        QCOMPARE(verdictFromName(verdictName(verdict)), std::optional(verdict));
    }

    // Exact halves go to the even digit: -3.25 gives -3.2 and 123456.5 gives 123456, where
    // rounding away from zero would give -3.3 and 123457. A negative value that rounds to zero
    // loses its sign.
    void fixedText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("rounds") << 2.346 << 2 << "2.35";
        QTest::newRow("pads") << 5.0 << 1 << "5.0";
        QTest::newRow("negative") << -3.25 << 1 << "-3.2";
        QTest::newRow("no minus zero") << -0.001 << 2 << "0.00";
        QTest::newRow("large") << 123456.5 << 0 << "123456";
    }
    void fixedText() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        // The leading colons reach the function under test; without them the name would mean this
        // slot.
        QCOMPARE(QString::fromStdString(::fixedText(value, decimals)), text);
    }
};

QTEST_GUILESS_MAIN(ReportTest)
#include "report_test.moc"
