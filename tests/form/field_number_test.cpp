/*
 * Checks the functions that turn text into numbers and numbers into integers: fieldNumber() reads
 * text into an optional double, integerPart() and roundHalfEven() make a double whole, and
 * wholeAs<T>() narrows it to an integer type or yields nothing. Each slot ending in _data fills a
 * table, and Qt Test runs the slot of the same name once per row, where QFETCH picks the columns
 * by name. Many rows sit right at a limit, where a changed comparison shows first.
 */
#include <QtTest>

#include <cmath>
#include <limits>

#include "form/field_number.h"

// Whether wholeAs<T> can be called at all: for every integer type but bool,
// which would take 0.005 as true.
template <typename T>
concept ConvertsTo = requires(double whole) {
    // The call is only checked for being well-formed and is not run, so `whole` needs no value.
    wholeAs<T>(whole);
};
static_assert(ConvertsTo<std::uint8_t> && ConvertsTo<std::int16_t> && ConvertsTo<std::int64_t>);
// Holds only while the declaration of wholeAs rules bool out; a static_assert in its body would
// not make the concept false.
static_assert(!ConvertsTo<bool>);

class FieldNumberTest : public QObject {
    Q_OBJECT

private slots:
    void numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("whole") << "12" << 12.0;
        QTest::newRow("fraction") << "12.3" << 12.3;
        QTest::newRow("blanks around") << "  7 " << 7.0;
        QTest::newRow("tab around") << "\t7\t" << 7.0;
        QTest::newRow("plus sign") << "+5" << 5.0;
        QTest::newRow("minus sign") << "-0.5" << -0.5;
        QTest::newRow("leading point") << ".5" << 0.5;
        QTest::newRow("trailing point") << "5." << 5.0;
        QTest::newRow("exponent") << "1e3" << 1000.0;
        QTest::newRow("upper exponent with sign") << "25E-1" << 2.5;
        QTest::newRow("leading zeros") << "007" << 7.0;
        // The upper limit itself still counts as a number; 1e309 below in notNumbers does not.
        QTest::newRow("largest double")
            << "1.7976931348623157e308" << std::numeric_limits<double>::max();
        // Too small is not an error as too large is: the value becomes zero.
        QTest::newRow("below smallest double") << "1e-400" << 0.0;
        // The digits decide here: zero stays zero whatever the exponent, so the exponent's size
        // alone must not refuse the text.
        QTest::newRow("zero with huge exponent") << "0e999999" << 0.0;
        // The exponent does not fit a signed 64-bit integer; summing up its digits without a limit
        // would overflow.
        QTest::newRow("saturated exponent") << "1e-99999999999999999999" << 0.0;
    }
    void numbers() {
        QFETCH(QString, text);
        QFETCH(double, value);
        const auto number = fieldNumber(text.toStdString());
        // QVERIFY leaves the slot when it fails, so the dereference below is reached only with a
        // value.
        QVERIFY(number.has_value());
        QCOMPARE(*number, value);
    }

    void notNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks only") << "   ";
        QTest::newRow("letters") << "abc";
        QTest::newRow("digits then letters") << "12a";
        QTest::newRow("blank inside") << "1 2";
        QTest::newRow("sign only") << "-";
        QTest::newRow("point only") << ".";
        QTest::newRow("two signs") << "--1";
        QTest::newRow("two points") << "1.2.3";
        QTest::newRow("exponent without digits") << "1e";
        QTest::newRow("exponent sign only") << "1e+";
        QTest::newRow("exponent alone") << "e5";
        QTest::newRow("inf") << "inf";
        QTest::newRow("infinity") << "-Infinity";
        QTest::newRow("nan") << "nan";
        QTest::newRow("hex") << "0x1A";
        QTest::newRow("hex float") << "0x1p3";
        QTest::newRow("grouping") << "1,000";
        QTest::newRow("comma decimal") << "1,5";
        QTest::newRow("overflow") << "1e309";
        // Out of range without any exponent: 400 nines are nearly 1e400.
        QTest::newRow("overflow by digits") << QString(400, '9');
        // These are digits to Unicode but not ASCII; in the UTF-8 that toStdString() makes, each
        // takes three bytes.
        QTest::newRow("full-width digits") << QString::fromUtf8("１２");
        // The escape ends after three octal digits, so this is '1', NUL, '2'. The length 3 keeps
        // the NUL from ending the string; a reader that stopped there would take the text for 1.
        QTest::newRow("nul inside") << QString::fromLatin1("1\0002", 3);
    }
    void notNumbers() {
        QFETCH(QString, text);
        QVERIFY(!fieldNumber(text.toStdString()).has_value());
    }

    void integerPart_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("whole");
        QTest::newRow("2.9") << 2.9 << 2.0;
        // Goes down, not towards zero: cutting off the fraction would give 0 here.
        QTest::newRow("-0.5") << -0.5 << -1.0;
        QTest::newRow("10.9") << 10.9 << 10.0;
        QTest::newRow("-3") << -3.0 << -3.0;
    }
    void integerPart() {
        QFETCH(double, value);
        QFETCH(double, whole);
        // The :: is needed because the slot of the same name hides the function under test.
        QCOMPARE(::integerPart(value), whole);
    }

    void rounding_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        // A tie goes to the even neighbour, so 2.5 goes down and 3.5 goes up; rounding ties away
        // from zero would give 3 and 4.
        QTest::newRow("2.5 to even") << 2.5 << 2.0;
        QTest::newRow("3.5 to even") << 3.5 << 4.0;
        QTest::newRow("0.5 to even") << 0.5 << 0.0;
        QTest::newRow("2.6") << 2.6 << 3.0;
        QTest::newRow("2.4") << 2.4 << 2.0;
        QTest::newRow("-2.5 to even") << -2.5 << -2.0;
        QTest::newRow("-1.5 to even") << -1.5 << -2.0;
        QTest::newRow("50.5") << 50.5 << 50.0;
        QTest::newRow("51.5") << 51.5 << 52.0;
        QTest::newRow("60000.6") << 60000.6 << 60001.0;
        // Far beyond the 64-bit integers, so rounding by way of one would lose the value.
        QTest::newRow("huge stays") << 1e300 << 1e300;
    }
    void rounding() {
        QFETCH(double, value);
        QFETCH(double, rounded);
        QCOMPARE(roundHalfEven(value), rounded);
    }

    void rangeChecks_data() {
        QTest::addColumn<double>("whole");
        QTest::addColumn<bool>("fitsByte");
        QTest::addColumn<bool>("fitsInt16");
        QTest::addColumn<bool>("fitsInt64");
        QTest::newRow("0") << 0.0 << true << true << true;
        QTest::newRow("255") << 255.0 << true << true << true;
        QTest::newRow("256") << 256.0 << false << true << true;
        QTest::newRow("-1") << -1.0 << false << true << true;
        QTest::newRow("32767") << 32767.0 << false << true << true;
        QTest::newRow("32768") << 32768.0 << false << false << true;
        QTest::newRow("-32768") << -32768.0 << false << true << true;
        QTest::newRow("-32769") << -32769.0 << false << false << true;
        // One more than the largest int64_t. That maximum has no exact double and converts to
        // 2^63, so a check with <= against the converted maximum would let this value in. The
        // lower limit, -2^63, is exact and belongs to the range.
        QTest::newRow("2^63") << std::ldexp(1.0, 63) << false << false << false;
        QTest::newRow("-2^63") << -std::ldexp(1.0, 63) << false << false << true;
        QTest::newRow("1e300") << 1e300 << false << false << false;
    }
    void rangeChecks() {
        QFETCH(double, whole);
        QFETCH(bool, fitsByte);
        QFETCH(bool, fitsInt16);
        QFETCH(bool, fitsInt64);
        QCOMPARE(wholeAs<std::uint8_t>(whole).has_value(), fitsByte);
        QCOMPARE(wholeAs<std::int16_t>(whole).has_value(), fitsInt16);
        QCOMPARE(wholeAs<std::int64_t>(whole).has_value(), fitsInt64);
        // An empty optional must not be dereferenced; the values that fit are exact in a double,
        // so converting back must give the same number.
        if (fitsInt16) {
            QCOMPARE(double(*wholeAs<std::int16_t>(whole)), whole);
        }
    }
};

QTEST_GUILESS_MAIN(FieldNumberTest)
#include "field_number_test.moc"
