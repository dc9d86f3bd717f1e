/*
 * Builds one history run out of a calibration procedure's events. Between two StepStarted events,
 * take() gathers proposals, writes, checks and gas switches into the pending step, which goes to
 * the recorder when the next step starts or the run finishes. Settled readings, response times and
 * the verdict are not in the events but are read from the procedure's result, so each event must
 * be handled while that result still matches it. Offsets within a step come from the events' ms,
 * the UTC texts from their wall-clock time.
 */
#include "run_history/calibration_run_keeper.h"

#include <algorithm>
#include <utility>

#include "history/run_key.h"
#include "procedures/number_text.h"

namespace {

std::string utcOf(std::int64_t wallMs) {
    return utcText(WallTime(std::chrono::milliseconds(wallMs)));
}

double secondsOf(std::int64_t ms) {
    return static_cast<double>(ms) / 1000;
}

// Sets only the entries that differ, by exact comparison: if just the third parameter changed,
// only changed[2] is filled, with its new value.
ParameterChanges changes(const ParameterValues& before, const ParameterValues& after) {
    ParameterChanges changed{};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        if (before[i] != after[i]) {
            changed[i] = after[i];
        }
    }
    return changed;
}

// A refused run is kept as failed (see the class).
Verdict keptVerdict(Verdict verdict) {
    return verdict == Verdict::Refused ? Verdict::Failed : verdict;
}

std::string joined(const std::string& note, const std::string& more) {
    return note.empty() ? more : note + "；" + more;
}

}  // namespace

CalibrationRunKeeper::CalibrationRunKeeper(const CalibrationProcedure& procedure,
                                           RunRecorder& recorder, Run header)
    : procedure_(procedure), recorder_(recorder), header_(std::move(header)) {}

void CalibrationRunKeeper::take(const ProcedureEvent& event) {
    // Ahead of the switch, so that an event which finds the range known and also ends a step has
    // its run open before the step is stored.
    if (!begun_ && procedure_.result().range) {
        begin();
    }
    switch (event.kind) {
        case EventKind::StepStarted:
            // The old step is closed first: startStep() overwrites the kind, start time and
            // summary index that endStep() still needs.
            if (step_) {
                endStep(event);
            }
            startStep(event);
            break;
        case EventKind::Proposed:
            if (step_ && event.before && event.after) {
                step_->proposed = changes(*event.before, *event.after);
            }
            break;
        case EventKind::Written:
            if (!step_ || !event.before || !event.after) {
                break;
            }
            if (!event.failure) {
                step_->written = changes(*event.before, *event.after);
                written_ = event.after;
            } else {
                // What the module took is not known for sure: the step notes
                // the failure, which the run's reason names, and the run's end
                // keeps what it held last.
                step_->note = joined(step_->note, "写入失败");
                // Drops the values of an earlier good write in this step too; a later successful
                // write fills them again.
                written_.reset();
            }
            break;
        case EventKind::Checked:
            if (step_ && event.check) {
                step_->checks.push_back(*event.check);
            }
            break;
        case EventKind::Stable:
            if (step_ && event.byHand) {
                step_->note = joined(step_->note, "手动确认稳定");
            }
            break;
        case EventKind::Finished: {
            if (!begun_) {
                begin();
            }
            // The last step has to reach the recorder before the run is ended.
            if (step_) {
                endStep(event);
            }
            const RunResult& result = procedure_.result();
            recorder_.end(keptVerdict(result.verdict), result.reason, utcOf(event.wallMs));
            break;
        }
        case EventKind::GasSwitched:
            if (step_ && event.channel) {
                // Counted from the step's start: a step begun at 60000 ms and a switch at 75000 ms
                // give 15 s. A switch without a concentration is kept as 0.
                step_->switches.push_back({secondsOf(event.ms - stepStartMs_), *event.channel,
                                           event.concentration.value_or(0)});
            }
            break;
        case EventKind::GasOn:
        case EventKind::Reading:
            break;
    }
}

void CalibrationRunKeeper::begin() {
    begun_ = true;
    const RunResult& result = procedure_.result();
    Run run = header_;
    if (run.key.empty()) {
        run.key = newRunKey();
    }
    run.startedUtc = utcOf(result.startedWallMs);
    run.station = result.plan.station;
    // No range is possible here when the run finished before one was known; the run's range fields
    // then stay as the header had them.
    if (result.range) {
        run.rangeLow = result.range->low;
        run.rangeHigh = result.range->high;
    }
    run.unit = result.unit;
    if (result.plan.gas) {
        run.cylinder = result.plan.gas->cylinder;
        run.cylinderConcentration = result.plan.gas->concentration;
        run.cylinderExpiry = result.plan.gas->expiry.ok() ? dateText(result.plan.gas->expiry) : "";
    }
    recorder_.begin(std::move(run));
}

void CalibrationRunKeeper::startStep(const ProcedureEvent& event) {
    step_ = RunStep{};
    step_->name = std::string(stepName(event.step));
    step_->startedUtc = utcOf(event.wallMs);
    stepKind_ = event.step;
    stepStartMs_ = event.ms;
    // With 3 summaries already in the result, endStep() reads from index 3 on, so earlier steps'
    // readings are not counted again.
    summariesBefore_ = procedure_.result().steps.size();
    written_.reset();
}

void CalibrationRunKeeper::endStep(const ProcedureEvent& event) {
    const RunResult& result = procedure_.result();
    RunStep& step = *step_;
    step.endedUtc = utcOf(event.wallMs);

    // Test points and repeatability settle several times in one step: the
    // counts and extremes cover them all, the settled values are the last.
    for (std::size_t i = summariesBefore_; i < result.steps.size(); ++i) {
        const StepSummary& s = result.steps[i];
        // A summary without readings must not replace the settled values of the one before it.
        if (s.readings == 0) {
            continue;
        }
        ReadingsSummary& r = step.summary;
        // The first summary sets the extremes, later ones widen them: 5 readings from 10 to 12,
        // then 4 from 9 to 11, give 9, 12 and a count of 9. The count is raised only after both
        // tests have used it.
        r.minimum = r.count == 0 ? s.minimum : std::min(r.minimum, s.minimum);
        r.maximum = r.count == 0 ? s.maximum : std::max(r.maximum, s.maximum);
        r.count += s.readings;
        r.mean = s.settledConcentration;
        r.meanVoltage = s.settledVoltage;
        r.slopePerMinute = s.slopePerMinute.value_or(0);
        if (s.gasOnMs) {
            step.gasOnSeconds = secondsOf(*s.gasOnMs - stepStartMs_);
        }
    }

    // The event is tested before the step's kind: the step that ends the run takes asLeft,
    // whatever kind it is and whatever it wrote.
    if (event.kind == EventKind::Finished) {
        step.held = result.asLeft;
    } else if (stepKind_ == ProcedureStep::AsFound) {
        step.held = result.asFound;
    } else {
        step.held = written_;
    }

    // Unlike the gas times above, these are converted as they stand, with no step start taken off:
    // 12500 becomes 12.5 s, and a missing time stays missing.
    const auto seconds = [](const std::optional<std::int64_t>& ms) {
        return ms ? std::optional(secondsOf(*ms)) : std::nullopt;
    };
    switch (stepKind_) {
        case ProcedureStep::Span:
            step.t50 = seconds(result.t50Ms);
            step.t90 = seconds(result.t90Ms);
            traceSpan(step);
            break;
        case ProcedureStep::Recovery:
            step.t10 = seconds(result.t10Ms);
            break;
        case ProcedureStep::Repeatability:
            step.repeatability = result.repeatability;
            break;
        case ProcedureStep::ZeroDrift:
            if (result.zeroDrift) {
                step.note =
                    joined(step.note, "零点漂移 " + numberText(result.zeroDrift->drift) + " " +
                                          result.unit + "（" +
                                          numberText(secondsOf(result.zeroDrift->overMs)) + " s）");
            }
            break;
        default:
            break;
    }
    // Each step holds only its own times, so a span without t90 gets the note even when t50 was
    // reached.
    if ((stepKind_ == ProcedureStep::Span || stepKind_ == ProcedureStep::Recovery) &&
        !result.responseNote.empty() && !step.t90 && !step.t10) {
        step.note = joined(step.note, result.responseNote);
    }
    recorder_.step(std::move(step));
    // With no step pending, events that would add to one are ignored until the next start.
    step_.reset();
}

// The span step's readings, on the step's own time, for the report's chart.
void CalibrationRunKeeper::traceSpan(RunStep& step) const {
    const TrendSeries& series = procedure_.series();
    // Runs to the end of the series, so it has to be called as the step ends, before later
    // readings join. A reading at 61500 ms in a step begun at 60000 ms lands at 1.5 s.
    for (std::size_t i = series.firstAtOrAfter(stepStartMs_); i < series.size(); ++i) {
        step.trace.push_back(
            {secondsOf(series.msAt(i) - stepStartMs_), double(series.concentrationAt(i))});
    }
}
