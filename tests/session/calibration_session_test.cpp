#include <QtTest>

#include "fake_sensor_module.h"
#include "memory_history_store.h"
#include "session/calibration_session.h"

// One calibration run as the fronts start it, on the fake sensor module: the
// run kept in the history as it goes, or only in memory when the history
// cannot be used, and every event handed on to the front.

namespace {

const RunHeader kHeader{"COM3", 9600, "SN-77", "GS-1", "李四", "CO"};

// The bench, its operator and a session over them, wired as a front wires
// them; every event the front is handed kept, with the number of steps the
// history held at that moment.
struct Session {
    SensorModule bench{coPreset()};
    ScriptedOperator person{bench};
    ModuleClient client{bench.line, bench.line};
    MemoryHistoryStore store;
    std::vector<ProcedureEvent> events;
    std::vector<std::size_t> stepsKept;

    Session() {
        bench.sensor.zeroVoltage = 6013;
        bench.sensor.sensitivity = 0.5568;
    }

    void follow(CalibrationSession& session) {
        session.setOnEvent([this](const ProcedureEvent& event) {
            events.push_back(event);
            stepsKept.push_back(store.stored.steps.size());
        });
    }
};

}  // namespace

class CalibrationSessionTest : public QObject {
    Q_OBJECT
private slots:
    // The run goes into the history as it goes, with the header given and
    // this program's version; the front hears each event after the history
    // has taken what the event ended.
    void theRunIsKeptAsItGoes() {
        Session s;
        CalibrationSession session(s.client, s.bench.line, s.person, &s.store, kHeader);
        s.follow(session);
        const RunResult result = session.run(basicPlan(60));

        QCOMPARE(result.verdict, Verdict::Passed);
        QVERIFY(!session.storeFailure());
        QVERIFY(s.store.ended);
        QCOMPARE(s.store.stored, session.keptRun());
        const Run& kept = session.keptRun();
        QCOMPARE(kept.port, std::string("COM3"));
        QCOMPARE(kept.baud, 9600);
        QCOMPARE(kept.serial, std::string("SN-77"));
        QCOMPARE(kept.model, std::string("GS-1"));
        QCOMPARE(kept.operatorName, std::string("李四"));
        QCOMPARE(kept.gas, std::string("CO"));
        QCOMPARE(kept.softwareVersion, std::string(GASBENCH_VERSION));
        QCOMPARE(kept.verdict, Verdict::Passed);
        QCOMPARE(kept.asLeft(), result.asLeft);

        QVERIFY(!s.events.empty());
        QCOMPARE(s.events.back().kind, EventKind::Finished);
        // When the span starts, the zero before it is in the history.
        for (std::size_t i = 0; i < s.events.size(); ++i) {
            if (s.events[i].kind == EventKind::StepStarted &&
                s.events[i].step == ProcedureStep::Span) {
                QCOMPARE(s.stepsKept[i], std::size_t{2});  // the values found, the zero
            }
        }
    }

    // A history that cannot be used: the run goes on whole in memory, and
    // says why it was not kept.
    void withoutTheHistoryTheRunGoesOn() {
        Session s;
        const Result<HistoryStore*> none =
            Failure(FailureCode::CannotOpenHistory, {"history.sqlite", "locked"});
        CalibrationSession session(s.client, s.bench.line, s.person, none, kHeader);
        s.follow(session);
        const RunResult result = session.run(basicPlan(60));

        QCOMPARE(result.verdict, Verdict::Passed);
        QCOMPARE(session.storeFailure(), std::optional(Failure(FailureCode::CannotOpenHistory,
                                                               {"history.sqlite", "locked"})));
        QCOMPARE(s.store.calls, 0);
        const Run& kept = session.keptRun();
        QCOMPARE(kept.serial, std::string("SN-77"));
        QCOMPARE(kept.verdict, Verdict::Passed);
        QVERIFY(kept.steps.size() >= 5);
        QCOMPARE(kept.asLeft(), result.asLeft);
    }

    // Cancelled through the session after the zero was written: the values
    // found go back, and the history keeps the run as cancelled.
    void aCancelPutsTheValuesFoundBack() {
        Session s;
        CalibrationSession session(s.client, s.bench.line, s.person, &s.store, kHeader);
        s.follow(session);
        session.setOnEvent([&](const ProcedureEvent& event) {
            if (event.kind == EventKind::Written && event.step == ProcedureStep::Zero) {
                session.cancel();
            }
        });
        const RunResult result = session.run(basicPlan(60));

        QCOMPARE(result.verdict, Verdict::Cancelled);
        QCOMPARE(s.bench.parameters(), coPreset());
        QCOMPARE(s.store.stored.verdict, Verdict::Cancelled);
    }
};

QTEST_GUILESS_MAIN(CalibrationSessionTest)
#include "calibration_session_test.moc"
