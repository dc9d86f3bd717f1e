/*
 * Checks the sentences shown when a calibration plan is refused, in two ways. One test walks the
 * whole range of refusals and asks only that each has text containing its values; the other
 * compares a few sentences word for word. Both build a refusal from its kind and a list of
 * strings, and hand it to refusalText.
 */
#include <QtTest>

#include "qt/calibration/calibration_captions.h"

class CalibrationCaptionsTest : public QObject {
    Q_OBJECT
private slots:
    // Every refusal has its words, with each value given placed in them.
    void everyRefusalIsSaid() {
        const std::vector<std::string> given{"«first»", "«second»"};
        // Relies on the refusals being numbered without gaps from 0; one added after
        // kLastPlanRefusal is not reached until that constant moves.
        for (int why = 0; why <= int(kLastPlanRefusal); ++why) {
            const std::size_t count = givenCount(PlanRefusal(why));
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
        // The refusal travels as an int, so its enum needs no registration with Qt's meta types.
        QTest::addColumn<int>("why");
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QString>("said");
        QTest::newRow("station") << int(PlanRefusal::StationNotAnAddress) << QStringList{"0"}
                                 << QStringLiteral("站号“0”不是 1 到 250 的整数。");
        QTest::newRow("test point") << int(PlanRefusal::TestPointNotANumber) << QStringList{"ten"}
                                    << QStringLiteral("测试点“ten”不是数。");
        // Order matters: the cylinder comes first, then its expiry date.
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
};

QTEST_GUILESS_MAIN(CalibrationCaptionsTest)
#include "calibration_captions_test.moc"
