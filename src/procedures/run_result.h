#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "client/module_client.h"
#include "outcome/check_point.h"
#include "outcome/repeatability.h"
#include "outcome/verdict.h"
#include "procedures/calibration_plan.h"
#include "procedures/procedure_step.h"

// The readings of one step, in the unit shown.
struct StepSummary {
    ProcedureStep step = ProcedureStep::AsFound;
    std::int64_t startedMs = 0;  // since the run started
    std::int64_t endedMs = 0;
    int readings = 0;
    double minimum = 0;
    double maximum = 0;
    // Over the last 10 s of the step, the part that stands for its result.
    double settledConcentration = 0;
    double settledVoltage = 0;
    std::optional<double> slopePerMinute;  // at the end of the step
    bool settledByHand = false;            // "稳定" pressed before the rule was met
    std::optional<std::int64_t> gasOnMs;   // "通气", marked or found, since the run started
};

struct ZeroDriftResult {
    double start = 0;  // settled readings in zero gas at the start and the end
    double end = 0;
    double drift = 0;  // end less start
    std::int64_t overMs = 0;
};

// Everything a run found, proposed, wrote and concluded: what the window's
// summary, the command line's JSON and the history keep.
struct RunResult {
    std::int64_t startedWallMs = 0;  // since 1970
    std::int64_t endedWallMs = 0;
    CalibrationPlan plan;

    std::optional<ModuleReading> asFoundReading;
    std::optional<ParameterValues> asFound;
    std::string unit;
    std::optional<ShownRange> range;

    // The values the run proposed (as found with the changes), whether
    // written or not, and what the module held when the run ended (nothing
    // when a failed read left that unknown).
    std::optional<ParameterValues> proposed;
    std::optional<ParameterValues> asLeft;

    std::vector<StepSummary> steps;
    std::optional<double> zeroVoltage;  // 0.1 mV
    std::optional<double> spanVoltage;

    std::optional<std::int64_t> t50Ms;
    std::optional<std::int64_t> t90Ms;
    std::optional<std::int64_t> t10Ms;  // recovery: to 10 % of the step above zero
    std::string responseNote;           // why a time is missing, when one is

    std::optional<CheckPoint> check;
    // After a span: back in zero gas, judged as the check is.
    std::optional<CheckPoint> recoveryCheck;
    std::vector<CheckPoint> testPoints;
    std::optional<Repeatability> repeatability;
    std::optional<ZeroDriftResult> zeroDrift;

    // Passed, failed, cancelled or refused.
    Verdict verdict = Verdict::Cancelled;
    std::optional<Failure> reason;  // nothing when passed
    // The user kept values that failed the check.
    bool keptFailed = false;
};
