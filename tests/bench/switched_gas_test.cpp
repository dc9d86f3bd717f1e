#include <QtTest>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/switched_gas.h"
#include "client/module_line.h"
#include "english_failure.h"
#include "fake_line.h"
#include "fake_mass_flow.h"
#include "fake_relay_board.h"
#include "modbus/protocol.h"

// The bench switching its own gas over the fake line: each step's channel
// opened alone (and the flows mixed where the bench dilutes), the chamber
// flushed on the line's clock before the step counts, a valve or flow that
// does not come failing the step with every channel closed, and a cancel
// ending the flush at once.

namespace {

constexpr std::int64_t kFlushUs = 20'000'000;

// The line's clock, which a test may have cancel the step a second into
// the first long wait (the flush): the wait ends there, as a wake ends it.
struct CancellingClock : LineClock {
    explicit CancellingClock(FakeLine& fake) : line(fake) {}

    std::int64_t nowUs() const override { return line.nowUs(); }
    void waitUntil(std::int64_t deadlineUs) override {
        if (cancelInFlush && deadlineUs - line.nowUs() > 5'000'000) {
            line.passUntil(line.nowUs() + 1'000'000);
            std::exchange(cancelInFlush, nullptr)();
            return;
        }
        line.waitUntil(deadlineUs);
    }
    void wake() override { line.wake(); }

    FakeLine& line;
    std::function<void()> cancelInFlush;
};

BenchGas benchGas(bool dilutes) {
    BenchGas gas;
    gas.valves = GasValves{"COM3", 100, {{"zero", 0}, {"span", 1}, {"p20", 2}}, {}};
    gas.cylinders = {{"span", 50, "CY-42", "2027-06-30", {}},
                     {"p20", 10, "CY-43", "2027-06-30", {}}};
    gas.flushSeconds = 20;
    if (dilutes) {
        // 1000 in all, within 2 %, 15 s to settle; both counting whole units.
        gas.dilution = GasDilution{"COM3", 1000, 2, 15, {101, 0, 1, 1, {}}, {102, 0, 1, 1, {}}, {}};
    }
    return gas;
}

Instruction zeroGas() {
    return {ProcedureStep::Zero, 0, true, true, "请通入零点气"};
}

Instruction gasOf(double concentration) {
    return {ProcedureStep::TestPoints, concentration, false, true, "请通入标准气"};
}

struct GasBench {
    explicit GasBench(bool dilutes = false)
        : gas(benchGas(dilutes)),
          valves(moduleLine, line, *gas.valves),
          flows(moduleLine, line, dilutes ? *gas.dilution : GasDilution{}),
          step(gas, valves, dilutes ? &flows : nullptr, clock) {
        board.attach(line);
        diluent.station = 102;
        if (dilutes) {
            span.attach(line);
            diluent.attach(line);
        }
        step.onSwitch = [this](const GasSwitch& switched) {
            log.push_back(switched);
            switchedAtUs.push_back(line.nowUs());
        };
    }

    // The coils open on the board, of the sixteen.
    std::vector<int> open() const {
        std::vector<int> coils;
        for (int c = 0; c < 16; ++c) {
            if (board.isOpen(std::uint16_t(c))) {
                coils.push_back(c);
            }
        }
        return coils;
    }

    bool lastRequestReadsCoils() const {
        return !line.written.empty() && line.written.back().bytes[1] == kReadCoils;
    }

    FakeLine line;
    FakeRelayBoard board;
    FakeMassFlow span;
    FakeMassFlow diluent;
    ModuleLine moduleLine{line, line};
    CancellingClock clock{line};
    BenchGas gas;
    ValveBoard valves;
    MassFlows flows;
    SwitchedGas step;
    std::vector<GasSwitch> log;
    std::vector<std::int64_t> switchedAtUs;
};

}  // namespace

Q_DECLARE_METATYPE(std::function<void(GasBench&)>)
Q_DECLARE_METATYPE(std::vector<double>)

class SwitchedGasTest : public QObject {
    Q_OBJECT

private slots:
    void theGasOfEachStep_data() {
        QTest::addColumn<bool>("zero");
        QTest::addColumn<double>("concentration");
        QTest::addColumn<bool>("dilutes");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<double>("mixed");  // -1: no mix
        QTest::newRow("zero gas") << true << 0.0 << false << "zero" << -1.0;
        QTest::newRow("the span cylinder") << false << 50.0 << false << "span" << -1.0;
        QTest::newRow("a test point's own cylinder") << false << 10.0 << false << "p20" << -1.0;
        QTest::newRow("no cylinder, no dilution") << false << 25.0 << false << "" << -1.0;
        QTest::newRow("diluted from the span cylinder") << false << 25.0 << true << "span" << 25.0;
        QTest::newRow("a cylinder's own, through the flows")
            << false << 10.0 << true << "p20" << 10.0;
        QTest::newRow("zero gas, through the diluent") << true << 0.0 << true << "zero" << 0.0;
        QTest::newRow("more than the span cylinder") << false << 60.0 << true << "" << -1.0;
    }
    void theGasOfEachStep() {
        QFETCH(bool, zero);
        QFETCH(double, concentration);
        QFETCH(bool, dilutes);
        QFETCH(QString, channel);
        QFETCH(double, mixed);
        const Result<GasSource> source = sourceOf(benchGas(dilutes), zero, concentration);
        QCOMPARE(source.ok(), !channel.isEmpty());
        if (!source) {
            return;
        }
        QCOMPARE(QString::fromStdString(source->channel), channel);
        QCOMPARE(source->mixed, mixed < 0 ? std::nullopt : std::optional<double>(mixed));
        if (source->mixed) {
            QCOMPARE(source->cylinder, channel == "p20" ? 10.0 : 50.0);
        }
    }

    // Zero, span and a test point: each channel alone, in the steps' order,
    // each logged once confirmed, each step over a flush after it; closed at
    // the end by a confirming read of the coils.
    void eachStepOpensItsChannelAloneAndFlushes() {
        GasBench bench;
        bench.board.coils[1] = true;  // span flowing, as a run left it
        std::vector<std::vector<int>> openAfter;
        std::vector<std::int64_t> appliedAtUs;
        for (const Instruction& instruction : {zeroGas(), gasOf(50), gasOf(10)}) {
            QVERIFY(bench.step.apply(instruction));
            openAfter.push_back(bench.open());
            appliedAtUs.push_back(bench.line.nowUs());
            // The switch as logged, and the flush the gas then flowed for.
            GasSwitch flushed = bench.log.back();
            flushed.flowingUs = kFlushUs;
            QCOMPARE(bench.step.lastSwitch(), std::optional(flushed));
        }
        QCOMPARE(openAfter, (std::vector<std::vector<int>>{{0}, {1}, {2}}));
        std::vector<std::string> channels;
        for (const GasSwitch& switched : bench.log) {
            channels.push_back(switched.channel);
        }
        QCOMPARE(channels, (std::vector<std::string>{"zero", "span", "p20"}));
        QCOMPARE(bench.log[2].concentration, 10.0);
        for (std::size_t k = 0; k < appliedAtUs.size(); ++k) {
            QCOMPARE(appliedAtUs[k] - bench.switchedAtUs[k], kFlushUs);
        }

        QVERIFY(bench.step.close().ok());
        QVERIFY(bench.open().empty());
        QVERIFY(bench.lastRequestReadsCoils());
    }

    // A dilution: the span channel open, both flows read back within their
    // tolerance before the step counts, the mix logged.
    void aDilutionCountsOnceBothFlowsCame() {
        GasBench bench(true);
        QVERIFY(bench.step.apply(gasOf(20)));
        QCOMPARE(bench.open(), std::vector<int>{1});
        QCOMPARE(bench.span.setpoints, std::vector<std::uint16_t>{400});
        QCOMPARE(bench.diluent.setpoints, std::vector<std::uint16_t>{600});
        QCOMPARE(bench.log.size(), std::size_t{1});
        QCOMPARE(bench.log[0].spanFlow, std::optional<double>(400));
        QCOMPARE(bench.log[0].diluentFlow, std::optional<double>(600));
        QCOMPARE(bench.log[0].concentration, 20.0);
        // The flows' lag came before the switch was logged, the flush after.
        QVERIFY(bench.switchedAtUs[0] >= bench.span.lagUs);
        QCOMPARE(bench.line.nowUs() - bench.switchedAtUs[0], kFlushUs);

        QVERIFY(bench.step.close().ok());
        QCOMPARE(bench.span.setpoints.back(), std::uint16_t{0});
        QCOMPARE(bench.diluent.setpoints.back(), std::uint16_t{0});
    }

    // A valve or a flow that does not come fails the step, not the modules:
    // why is the gas, every channel is closed and read so, nothing logged.
    void aGasThatDoesNotComeFailsTheStep_data() {
        QTest::addColumn<bool>("dilutes");
        QTest::addColumn<std::function<void(GasBench&)>>("fault");
        QTest::addColumn<QString>("why");
        // The closing confirmed by a read of the coils (a board that
        // refuses a coil refuses to close it too: the others are closed).
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("a valve that does not open")
            << false
            << std::function<void(GasBench&)>([](GasBench& b) { b.board.keepsCoils = true; })
            << "the gas did not come: the valves read back: span is closed" << true;
        QTest::newRow("a board that refuses the coil")
            << false << std::function<void(GasBench&)>([](GasBench& b) {
                   b.board.refusesCoil = std::uint16_t(1);
               })
            << "the gas did not come: opening span: " << false;
        QTest::newRow("a flow that does not come")
            << true << std::function<void(GasBench&)>([](GasBench& b) {
                   b.diluent.stuckAt = std::uint16_t(0);
               })
            << "the gas did not come: the diluent flow did not come: 0 read, 600 set, after 15 s"
            << true;
    }
    void aGasThatDoesNotComeFailsTheStep() {
        QFETCH(bool, dilutes);
        QFETCH(std::function<void(GasBench&)>, fault);
        QFETCH(QString, why);
        QFETCH(bool, confirmed);
        GasBench bench(dilutes);
        fault(bench);
        QVERIFY(!bench.step.apply(gasOf(dilutes ? 20 : 50)));
        const std::string failure = englishOf(bench.step.whyNotApplied());
        QVERIFY2(QString::fromStdString(failure).startsWith(why), failure.c_str());
        QVERIFY(bench.log.empty());
        QCOMPARE(bench.step.lastSwitch(), std::nullopt);
        QVERIFY(bench.open().empty());
        QCOMPARE(bench.step.close().ok(), confirmed);
        if (confirmed && !dilutes) {
            QVERIFY(bench.lastRequestReadsCoils());
        }
        if (dilutes) {
            QCOMPARE(bench.span.setpoints.back(), std::uint16_t{0});
            QCOMPARE(bench.diluent.setpoints.back(), std::uint16_t{0});
        }
    }

    // A cancel a second into the flush ends it there, the step not applied
    // and not a failure of the gas, every channel closed.
    void aCancelEndsTheFlushAtOnce() {
        GasBench bench;
        bench.clock.cancelInFlush = [&bench] { bench.step.cancel(); };
        QVERIFY(!bench.step.apply(gasOf(50)));
        QCOMPARE(bench.step.whyNotApplied(), std::nullopt);
        QCOMPARE(bench.log.size(), std::size_t{1});
        QVERIFY(bench.line.nowUs() - bench.switchedAtUs[0] < 2'000'000);
        QVERIFY(bench.open().empty());
        QVERIFY(bench.lastRequestReadsCoils());

        // Cancelled, no later step switches anything.
        const std::size_t sent = bench.line.written.size();
        QVERIFY(!bench.step.apply(zeroGas()));
        QCOMPARE(bench.line.written.size(), sent);
    }

    void aPlanTheBenchCannotMakeIsRefused_data() {
        QTest::addColumn<bool>("dilutes");
        QTest::addColumn<std::vector<double>>("testPoints");
        QTest::addColumn<bool>("made");
        QTest::newRow("its cylinders") << false << std::vector<double>{10} << true;
        QTest::newRow("a point without a cylinder") << false << std::vector<double>{25} << false;
        QTest::newRow("the point diluted") << true << std::vector<double>{25} << true;
        QTest::newRow("beyond the span cylinder") << true << std::vector<double>{55} << false;
    }
    void aPlanTheBenchCannotMakeIsRefused() {
        QFETCH(bool, dilutes);
        QFETCH(std::vector<double>, testPoints);
        QFETCH(bool, made);
        CalibrationPlan plan;
        plan.gas = GasCylinder{50, "CY-42", std::chrono::year{2027} / 6 / 30};
        plan.testPoints = testPoints;
        QCOMPARE(refuseGasOf(benchGas(dilutes), plan).ok(), made);
        BenchGas withoutZero = benchGas(dilutes);
        withoutZero.valves->channels.erase(withoutZero.valves->channels.begin());
        QVERIFY(!refuseGasOf(withoutZero, plan).ok());
    }

    // The span gas is the bench's span cylinder, whatever the bench could
    // dilute: another concentration, number or expiry is refused.
    void aSpanGasNotTheBenchsCylinderIsRefused_data() {
        QTest::addColumn<double>("concentration");
        QTest::addColumn<QString>("cylinder");
        QTest::addColumn<int>("expiryDay");
        QTest::addColumn<QString>("why");
        QTest::newRow("the bench's") << 50.0 << "CY-42" << 30 << "";
        QTest::newRow("another concentration")
            << 40.0 << "CY-42" << 30
            << "the gas 40 (CY-42, 2027-06-30) is not the bench's span cylinder, 50 (CY-42, "
               "2027-06-30)";
        QTest::newRow("another cylinder") << 50.0 << "CY-99" << 30 << "(CY-99, 2027-06-30)";
        QTest::newRow("another expiry") << 50.0 << "CY-42" << 29 << "(CY-42, 2027-06-29)";
    }
    void aSpanGasNotTheBenchsCylinderIsRefused() {
        QFETCH(double, concentration);
        QFETCH(QString, cylinder);
        QFETCH(int, expiryDay);
        QFETCH(QString, why);
        CalibrationPlan plan;
        plan.gas = GasCylinder{concentration, cylinder.toStdString(),
                               std::chrono::year{2027} / 6 / expiryDay};
        const Result<void> refused = refuseGasOf(benchGas(true), plan);
        QCOMPARE(refused.ok(), why.isEmpty());
        if (!refused) {
            const std::string words = inEnglish(refused.failure());
            QVERIFY2(QString::fromStdString(words).contains(why), words.c_str());
        }
    }
};

QTEST_GUILESS_MAIN(SwitchedGasTest)
#include "switched_gas_test.moc"
