#include <QTest>
#include <set>

#include "client/parameters.h"
#include "form/layout.h"

class ParametersTest : public QObject {
    Q_OBJECT

private slots:
    void namesFindTheirParameter() {
        for (std::size_t i = 0; i < kParameterCount; ++i) {
            QCOMPARE(parameterIndex(kParameters[i].name), std::optional(i));
        }
        QCOMPARE(parameterIndex("range"), std::nullopt);
        QCOMPARE(parameterIndex(""), std::nullopt);
        QCOMPARE(parameterIndex("Decimals"), std::nullopt);
    }

    void eachParameterHasItsRegister() {
        for (std::size_t i = 0; i < kParameterCount; ++i) {
            QCOMPARE(int(kParameters[i].writeRegister), int(kFirstParameterRegister + i));
        }
        QCOMPARE(kParameters[kDecimalsParameter].name, std::string_view("decimals"));
        QCOMPARE(kParameters[kUnitTypeParameter].name, std::string_view("unit-type"));
    }

    // Each caption is the label of the window's row that holds the parameter
    // (field txtValue(i + 2)), so the window and the tools name it alike.
    void captionsAreTheWindowsRowLabels() {
        for (std::size_t i = 0; i < kParameterCount; ++i) {
            const std::string field = "txtValue(" + std::to_string(i + 2) + ")";
            const Control* value = findControl(field);
            QVERIFY(value != nullptr);
            const Control* label = nullptr;
            for (const Control& control : layout()) {
                if (control.kind == ControlKind::Label && control.frame == value->frame &&
                    control.top == value->top && control.left < value->left) {
                    label = &control;
                }
            }
            QVERIFY2(label != nullptr, field.c_str());
            QCOMPARE(kParameters[i].caption, label->text);
        }
    }

    void unitTypeNamesItsUnit_data() {
        QTest::addColumn<int>("unitType");
        QTest::addColumn<QString>("unit");
        QTest::newRow("ppm") << 0 << "ppm";
        QTest::newRow("percent") << 1 << "%";
        QTest::newRow("another") << 2 << "";
    }
    void unitTypeNamesItsUnit() {
        QFETCH(int, unitType);
        QFETCH(QString, unit);
        QCOMPARE(QString::fromStdString(std::string(unitText(std::uint16_t(unitType)))), unit);
    }
};

QTEST_GUILESS_MAIN(ParametersTest)
#include "parameters_test.moc"
