/*
 * Runs MassFlows against two simulated controllers that share one fake line, and checks the split
 * arithmetic on its own through splitFor. Each mixing test builds a fresh Controllers, sets a
 * fault where it wants one, calls mix and then compares the result with what the fakes recorded.
 * Raw register counts sit on the fakes' side and real flows on the result's side, so the expected
 * numbers convert between them. Waiting is measured on the line's clock, nowUs, which also drives
 * the fakes' lag.
 */
#include <QtTest>

#include "bench/mass_flows.h"
#include "client/module_line.h"
#include "fake_line.h"
#include "fake_mass_flow.h"
#include "words/failure_words.h"

// A dilution's two controllers over the fake line: the flows a test point
// takes from the span cylinder, each setpoint written, and the mix counted
// only once both flows read within their tolerance.

namespace {

// 1000 in all, 2 % of it either way, 15 s to settle; the span controller
// counts tenths, the diluent halves.
GasDilution dilution() {
    GasDilution made;
    made.port = "COM3";
    made.totalFlow = 1000;
    made.tolerancePercent = 2;
    made.settleSeconds = 15;
    // Station, setpoint register, flow register and flow per count. The first three must match the
    // fake's: another station gets no reply, another register gets an exception.
    made.span = {101, 0, 1, 0.1, {}};
    made.diluent = {102, 16, 17, 0.5, {}};
    return made;
}

// Members are built in declaration order, so the line must stay ahead of moduleLine and flows,
// which take references to it.
struct Controllers {
    FakeLine line;
    FakeMassFlow span;
    FakeMassFlow diluent;
    ModuleLine moduleLine{line, line};
    MassFlows flows{moduleLine, line, dilution()};

    Controllers() {
        diluent.station = 102;
        diluent.setpointRegister = 16;
        diluent.flowRegister = 17;
        // Each attach wraps the responder already on the line, so both controllers hear each
        // request and the one whose station matches replies. The responder keeps a pointer to its
        // fake, so a Controllers must not be copied or moved.
        span.attach(line);
        diluent.attach(line);
    }
};

}  // namespace

class MassFlowsTest : public QObject {
    Q_OBJECT

private slots:
    void splits_data() {
        QTest::addColumn<double>("concentration");
        QTest::addColumn<bool>("made");
        QTest::addColumn<double>("span");
        QTest::addColumn<double>("diluent");
        QTest::newRow("20 of 50") << 20.0 << true << 400.0 << 600.0;
        QTest::newRow("zero gas") << 0.0 << true << 0.0 << 1000.0;
        // The limit itself is allowed: 50 of 50 takes the whole 1000 from the span, while 50.5 is
        // refused.
        QTest::newRow("the cylinder itself") << 50.0 << true << 1000.0 << 0.0;
        QTest::newRow("more than the cylinder") << 50.5 << false << 0.0 << 0.0;
        QTest::newRow("below zero") << -1.0 << false << 0.0 << 0.0;
        QTest::newRow("not a number") << std::nan("") << false << 0.0 << 0.0;
    }
    void splits() {
        QFETCH(double, concentration);
        QFETCH(bool, made);
        QFETCH(double, span);
        QFETCH(double, diluent);
        const std::optional<FlowSplit> split = splitFor(concentration, 50, 1000);
        QCOMPARE(split.has_value(), made);
        // Rows that give no split carry zeros as placeholders, which are not compared.
        if (made) {
            QCOMPARE(split->span, span);
            QCOMPARE(split->diluent, diluent);
        }
    }

    void aMixCountsOnceBothFlowsCame() {
        Controllers bench;
        const std::int64_t startUs = bench.line.nowUs();
        const Result<GasMix> mix = bench.flows.mix(20, 50);
        QVERIFY2(mix.ok(), mix.ok() ? "" : inEnglish(mix.failure()).c_str());
        QCOMPARE(bench.span.setpoints, std::vector<std::uint16_t>{4000});     // 400 in tenths
        QCOMPARE(bench.diluent.setpoints, std::vector<std::uint16_t>{1200});  // 600 in halves
        QCOMPARE(mix->spanFlow, 400.0);
        QCOMPARE(mix->diluentFlow, 600.0);
        QCOMPARE(mix->concentration, 20.0);
        // Not before the controllers' lag was over.
        QVERIFY(bench.line.nowUs() - startUs >= bench.span.lagUs);

        QVERIFY(bench.flows.stop().ok());
        QCOMPARE(bench.span.setpoints.back(), std::uint16_t{0});
        QCOMPARE(bench.diluent.setpoints.back(), std::uint16_t{0});
    }

    // Within 2 % of the total, not at the setpoint: the mix is what was
    // measured, not what was asked.
    void theMixIsWhatTheFlowsMake() {
        Controllers bench;
        // Raw counts, as the register holds them: 4150 tenths is 415, within the 20 that 2 % of
        // 1000 allows.
        bench.span.stuckAt = 4150;  // 415, 15 over
        const Result<GasMix> mix = bench.flows.mix(20, 50);
        QVERIFY2(mix.ok(), mix.ok() ? "" : inEnglish(mix.failure()).c_str());
        QCOMPARE(mix->spanFlow, 415.0);
        // The diluent reads 600, so the total is 1015 and the mix about 20.44, not 20.
        QCOMPARE(mix->concentration, 50 * 415.0 / 1015.0);
    }

    void notMixed_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a span flow that does not come")
            << 0 << "the span flow did not come: 379.9 read, 400 set, after 15 s";
        QTest::newRow("a diluent flow that does not come")
            << 1 << "the diluent flow did not come: 0 read, 600 set, after 15 s";
        QTest::newRow("a silent controller")
            << 2 << "setting the diluent flow: no reply after 3 attempts";
        QTest::newRow("more than the cylinder")
            << 3 << "a mix of 60 cannot be made from a cylinder of 50";
    }
    void notMixed() {
        QFETCH(int, fault);
        QFETCH(QString, reason);
        Controllers bench;
        double concentration = 20;
        switch (fault) {
            // The numbers are those of the data rows. 379.9 is 20.1 under 400, so it misses the
            // tolerance by one count.
            case 0:
                bench.span.stuckAt = 3799;  // 379.9, just past 20 under
                break;
            case 1:
                bench.diluent.stuckAt = 0;
                break;
            case 2:
                bench.diluent.silent = true;
                break;
            default:
                concentration = 60;
                break;
        }
        const std::int64_t startUs = bench.line.nowUs();
        const Result<GasMix> mix = bench.flows.mix(concentration, 50);
        QVERIFY(!mix.ok());
        QCOMPARE(QString::fromStdString(inEnglish(mix.failure())), reason);
        // Only the flow faults wait for settling; the silent controller and the impossible mix
        // fail for other reasons, so no waiting time is checked for them.
        if (fault < 2) {
            // Given its whole settling time, and not much more.
            const std::int64_t waitedUs = bench.line.nowUs() - startUs;
            QVERIFY(waitedUs >= 15'000'000 && waitedUs < 16'000'000);
        }
    }
};

QTEST_GUILESS_MAIN(MassFlowsTest)
#include "mass_flows_test.moc"
