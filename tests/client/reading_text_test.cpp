#include <QtTest>

#include "client/reading_text.h"

// A reading's concentration as text, with the module's decimals.
class ReadingTextTest : public QObject {
    Q_OBJECT
private slots:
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
