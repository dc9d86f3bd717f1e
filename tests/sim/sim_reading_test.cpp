/*
 * Checks the readings that sim::readingAt makes up for a gas module from eight parameters, a seed,
 * a time in milliseconds and an optional flicker width. The sweeping tests sample many moments and
 * hold the results against the range and against the straight line that the parameters draw from
 * one voltage to the other. The corner cases use settings that leave just one right answer, so
 * seed and moment do not matter there. Each test builds its own parameters, so none depends on
 * another having run.
 */
#include <QtTest>

#include <algorithm>
#include <cstdint>

#include "sim/module.h"

class SimReadingTest : public QObject {
    Q_OBJECT

private slots:
    void voltageFollowsConcentration_data() {
        QTest::addColumn<QList<int>>("parameters");
        QTest::newRow("CO") << QList<int>{10000, 5813, 12000, 0, 10000, 1000, 2, 0};
        QTest::newRow("O2") << QList<int>{10000, 0, 14000, 0, 2600, 1000, 2, 1};
        // The voltage falls from 15000 at 100 to 4000 at 900, 13.75 for each raw unit, so a
        // reading of 500 belongs to 9500.
        QTest::newRow("falling output") << QList<int>{10000, 15000, 4000, 100, 900, 1000, 1, 0};
        QTest::newRow("range given upside down")
            << QList<int>{10000, 0, 20000, 5000, 1000, 1000, 0, 0};
    }
    void voltageFollowsConcentration() {
        QFETCH(QList<int>, parameters);
        sim::Parameters p;
        for (int i = 0; i < 8; ++i) {
            p.values[std::size_t(i)] = std::uint16_t(parameters[i]);
        }
        // The low voltage goes with the smaller end even when the range is given upside down: with
        // 5000 and 1000 the line runs from 0 at 1000 to 20000 at 5000.
        const double low = std::min(p.rangeLow(), p.rangeHigh());
        const double high = std::max(p.rangeLow(), p.rangeHigh());
        for (std::uint64_t ms = 0; ms < 600'000; ms += 7'919) {
            const sim::Reading r = sim::readingAt(p, 3, ms);
            QVERIFY(r.concentration >= low && r.concentration <= high);
            const double expected = p.voltageLow() + (r.concentration - low) *
                                                         (p.voltageHigh() - p.voltageLow()) /
                                                         (high - low);
            // Half a unit leaves room for rounding to a whole number: in the CO row a reading of
            // 5000 gives 8906.5, so 8906 and 8907 both pass.
            QVERIFY2(std::abs(r.voltage - expected) <= 0.5,
                     qPrintable(QString("%1 %2").arg(r.voltage).arg(expected)));
            QVERIFY(r.voltage <= 20000);
        }
    }

    // The ammonia preset gives the range no width.
    void rangeWithoutWidth() {
        sim::Parameters p;
        // With both ends at 10000 a plain interpolation would divide by zero; the one value of the
        // range and its voltage must come back instead.
        p.values = {10000, 10000, 10000, 10000, 10000, 10000, 10000, 0};
        const sim::Reading r = sim::readingAt(p, 3, 5000);
        QCOMPARE(int(r.concentration), 10000);
        QCOMPARE(int(r.voltage), 10000);
    }

    void voltageStaysWithinTwoVolts() {
        sim::Parameters p;
        // Both voltages lie above 20000, so the limit applies wherever in the range the reading
        // falls.
        p.values = {10000, 60000, 65000, 0, 10000, 1000, 2, 0};
        QCOMPARE(int(sim::readingAt(p, 3, 5000).voltage), 20000);
    }

    void neverTheValueShownAsZero() {
        sim::Parameters p;
        // The range holds nothing but 65535, so the reading has to step down to 65534, just
        // outside it.
        p.values = {10000, 0, 20000, 65535, 65535, 1000, 0, 0};
        QCOMPARE(int(sim::readingAt(p, 3, 5000).concentration), 65534);
    }

    void variesSlowly() {
        const sim::Parameters p;
        const double span = p.rangeHigh() - p.rangeLow();
        int lowest = 65535;
        int highest = 0;
        for (std::uint64_t ms = 0; ms <= 120'000; ms += 100) {
            const int now = sim::readingAt(p, 11, ms).concentration;
            const int next = sim::readingAt(p, 11, ms + 100).concentration;
            // On a span of 10000 this allows 50 raw units per 100 ms, while the check after the
            // loop wants at least 200 between the extremes of two minutes.
            QVERIFY(std::abs(next - now) <= 0.005 * span);  // a tenth of a second
            lowest = std::min(lowest, now);
            highest = std::max(highest, now);
        }
        QVERIFY(highest - lowest >= 0.02 * span);  // but it does move
    }

    // With flicker every millisecond has its own reading, within the flicker
    // of the smooth one, and the voltage still follows it.
    void flickerStaysWithinItsWidth() {
        const sim::Parameters p;
        constexpr int kFlicker = 300;
        int changes = 0;
        int farthest = 0;
        for (std::uint64_t ms = 0; ms < 5'000; ++ms) {
            const sim::Reading smooth = sim::readingAt(p, 11, ms);
            const sim::Reading r = sim::readingAt(p, 11, ms, kFlicker);
            const int jump = std::abs(int(r.concentration) - int(smooth.concentration));
            QVERIFY2(jump <= kFlicker, qPrintable(QString::number(jump)));
            farthest = std::max(farthest, jump);
            // The low end is left out of this line, which is right only while the default range
            // starts at 0.
            const double expected = p.voltageLow() + double(r.concentration) *
                                                         (p.voltageHigh() - p.voltageLow()) /
                                                         p.rangeHigh();
            QVERIFY(std::abs(r.voltage - expected) <= 0.5);
            changes += r.concentration != sim::readingAt(p, 11, ms + 1, kFlicker).concentration;
        }
        // The widest jump must reach 270 of the 300 allowed, so a flicker that is far too weak
        // fails too.
        QVERIFY(farthest >= kFlicker * 9 / 10);
        // Neighbouring milliseconds may share a value by chance, so 50 of the 5000 comparisons may
        // find no change.
        QVERIFY2(changes >= 4'950, qPrintable(QString::number(changes)));
    }

    void seedDecides() {
        const sim::Parameters p;
        // Two calls with the same arguments must agree, so the function may not keep state between
        // calls.
        QCOMPARE(sim::readingAt(p, 5, 42'000).concentration,
                 sim::readingAt(p, 5, 42'000).concentration);
        bool differs = false;
        for (std::uint64_t ms = 0; ms < 60'000; ms += 1000) {
            // Two seeds may meet at a single moment, so one difference among the 60 samples is
            // enough.
            differs |=
                sim::readingAt(p, 5, ms).concentration != sim::readingAt(p, 6, ms).concentration;
        }
        QVERIFY(differs);
    }
};

QTEST_GUILESS_MAIN(SimReadingTest)
#include "sim_reading_test.moc"
