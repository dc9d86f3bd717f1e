/*
 * Checks the Chinese wording that refusalText gives for plan refusals and resultText for a
 * finished run. One test walks the refusals by number, a table-driven one pins four whole
 * sentences, and the last builds a RunResult by hand, so no window or module takes part.
 */
#include <QtTest>

#include "qt/calibration/calibration_captions.h"

class CalibrationCaptionsTest : public QObject {
    Q_OBJECT
private slots:
    // Every refusal has its words, with each value given placed in them.
    void everyRefusalIsSaid() {
        const std::vector<std::string> given{"«first»", "«second»"};
        // Counts on the refusals being numbered from 0 without gaps; one numbered past
        // kLastPlanRefusal would go untested.
        for (int why = 0; why <= int(kLastPlanRefusal); ++why) {
            const std::size_t count = givenCount(PlanRefusal(why));
            // Passes exactly as many values as the refusal takes: with a count of 1, only «first».
            // The guillemets keep a value from being mistaken for the sentence's own words.
            const QString said = refusalText(
                {PlanRefusal(why),
                 std::vector<std::string>(given.begin(), given.begin() + std::ptrdiff_t(count))});
            QVERIFY2(!said.isEmpty(), qPrintable(QString::number(why)));
            for (std::size_t i = 0; i < count; ++i) {
                QVERIFY2(said.contains(QString::fromStdString(given[i])), qPrintable(said));
            }
        }
    }

    void refusalsAsTheWindowSaysThem_data() {
        // Carried as int and cast back in the test, so the table needs no meta-type for
        // PlanRefusal.
        QTest::addColumn<int>("why");
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QString>("said");
        QTest::newRow("station") << int(PlanRefusal::StationNotAnAddress) << QStringList{"0"}
                                 << QStringLiteral("站号“0”不是 1 到 250 的整数。");
        QTest::newRow("test point") << int(PlanRefusal::TestPointNotANumber) << QStringList{"ten"}
                                    << QStringLiteral("测试点“ten”不是数。");
        QTest::newRow("expired") << int(PlanRefusal::CylinderExpired)
                                 << QStringList{"CY-42", "2026-12-14"}
                                 << QStringLiteral("钢瓶 CY-42 已于 2026-12-14 过期，不能使用。");
        QTest::newRow("tolerance") << int(PlanRefusal::ToleranceOutOfBounds) << QStringList{"0"}
                                   << QStringLiteral("允差 0 % 量程不在 0.01 到 100 之间。");
    }
    void refusalsAsTheWindowSaysThem() {
        QFETCH(int, why);
        QFETCH(QStringList, given);
        QFETCH(QString, said);
        std::vector<std::string> values;
        for (const QString& value : given) {
            values.push_back(value.toStdString());
        }
        QCOMPARE(refusalText({PlanRefusal(why), values}), said);
    }

    // The summary gives a run's reason in the window's words, the values
    // found written back after it.
    void theSummarySaysWhyInChinese() {
        RunResult result;
        result.verdict = Verdict::Failed;
        // The cause nested in the span step comes out after its colon, with 120 s placed in it;
        // the failure added by followedBy comes after the semicolon.
        result.reason =
            Failure(FailureCode::InSpanStep, {}, {Failure(FailureCode::DidNotSettle, {"120 s"})})
                .followedBy(Failure(FailureCode::ValuesFoundAgain));
        result.asFound = ParameterValues{10000, 5813, 12000, 0, 10000, 1000, 2, 0};
        result.asLeft = result.asFound;
        QCOMPARE(resultText(result, QStringLiteral("ppm")),
                 QStringLiteral("结果：不合格（量程标定：读数在 120 s 内没有稳定；模块已恢复原值）"
                                "。模块保持原值。"));
    }
};

// Runs on a QCoreApplication, so the test needs no display; creating a widget here would abort.
QTEST_GUILESS_MAIN(CalibrationCaptionsTest)
#include "calibration_captions_test.moc"
