#include <QtTest>

#include "client/reading_text.h"

namespace {

// The CO preset's module reading 28.14 ppm at 150.0 mV.
ModuleReading coReading() {
    ModuleReading reading;
    reading.station = 1;
    reading.concentration = 2814;
    reading.voltage = 1500;
    reading.parameters = {10000, 5813, 12000, 0, 10000, 1000, 2, 0};
    return reading;
}

}  // namespace

// A reading's registers as text, with the module's decimals.
class ReadingTextTest : public QObject {
    Q_OBJECT
private slots:
    // As the main window shows a register scaled by the decimals: the
    // shortest form, no trailing zeros.
    void scaledNumber_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");

        QTest::newRow("whole") << 2814 << 0 << "2814";
        QTest::newRow("one decimal") << 123 << 1 << "12.3";
        QTest::newRow("two decimals") << 2814 << 2 << "28.14";
        QTest::newRow("below 1, a leading zero kept") << 5 << 2 << "0.05";
        QTest::newRow("the last digit a zero") << 120 << 2 << "1.2";
        QTest::newRow("whole with two decimals") << 1200 << 2 << "12";
        QTest::newRow("zero") << 0 << 2 << "0";
        QTest::newRow("the register's top") << 65535 << 2 << "655.35";
    }
    void scaledNumber() {
        QFETCH(int, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(scaledNumberText(std::uint32_t(value), decimals)), text);
    }

    // The ten value fields of the main window after a read from register 0.
    void shownValues_data() {
        QTest::addColumn<int>("index");  // the register set to `value` in the CO reading
        QTest::addColumn<int>("value");
        QTest::addColumn<QStringList>("texts");

        const QStringList co = {"28.14", "1500",  "10000", "5813", "12000",
                                "0",     "10000", "1000",  "2",    "0"};
        const auto with = [&co](std::initializer_list<std::pair<int, QString>> changes) {
            QStringList texts = co;
            for (const auto& [k, text] : changes) {
                texts[k] = text;
            }
            return texts;
        };
        QTest::newRow("the CO preset") << 8 << 2 << co;
        QTest::newRow("no decimals") << 8 << 0 << with({{0, "2814"}, {8, "0"}});
        QTest::newRow("one decimal") << 8 << 1 << with({{0, "281.4"}, {8, "1"}});
        QTest::newRow("unset voltage") << 1 << 0xFFFF << with({{1, "0"}});
        QTest::newRow("unset concentration") << 0 << 0xFFFF << with({{0, "0"}});
        QTest::newRow("unset parameter") << 4 << 0xFFFF << with({{4, "0"}});
        // The concentration field keeps the 0 it shows before any read.
        QTest::newRow("three decimals") << 8 << 3 << with({{0, "0"}, {8, "3"}});
        QTest::newRow("unset decimals") << 8 << 0xFFFF << with({{0, "0"}, {8, "0"}});
    }
    void shownValues() {
        QFETCH(int, index);
        QFETCH(int, value);
        QFETCH(QStringList, texts);
        ModuleReading reading = coReading();
        const auto v = std::uint16_t(value);
        if (index == 0) {
            reading.concentration = v;
        } else if (index == 1) {
            reading.voltage = v;
        } else {
            reading.parameters[std::size_t(index - 2)] = v;
        }
        QStringList shown;
        for (const std::string& text : shownValueTexts(reading)) {
            shown << QString::fromStdString(text);
        }
        QCOMPARE(shown, texts);
    }

    void concentration_data() {
        QTest::addColumn<int>("concentration");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");  // empty: none

        QTest::newRow("no decimals") << 2814 << 0 << "2814";
        QTest::newRow("two decimals") << 323 << 2 << "3.23";
        QTest::newRow("two decimals, the last a zero") << 320 << 2 << "3.20";
        QTest::newRow("two decimals, below 1") << 5 << 2 << "0.05";
        QTest::newRow("one decimal, whole") << 300 << 1 << "30.0";
        QTest::newRow("zero with two decimals") << 0 << 2 << "0.00";
        QTest::newRow("the register's top") << 65535 << 2 << "655.35";
        QTest::newRow("three decimals: no reading") << 323 << 3 << "";
    }

    void concentration() {
        QFETCH(int, concentration);
        QFETCH(int, decimals);
        QFETCH(QString, text);

        ModuleReading reading;
        reading.concentration = std::uint16_t(concentration);
        reading.parameters[kDecimalsParameter] = std::uint16_t(decimals);
        const std::optional<std::string> shown = concentrationText(reading);
        QCOMPARE(shown.has_value(), !text.isEmpty());
        if (shown) {
            QCOMPARE(QString::fromStdString(*shown), text);
        }
    }
};

QTEST_GUILESS_MAIN(ReadingTextTest)
#include "reading_text_test.moc"
