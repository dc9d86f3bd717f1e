#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "client/parameters.h"
#include "outcome/verdict.h"
#include "procedures/procedure_step.h"
#include "procedures/run_result.h"

enum class EventKind : std::uint8_t {
    StepStarted,
    GasOn,  // "通气": marked by hand or found from the readings
    // The bench's valves switched to the step's gas, confirmed, and the
    // chamber flushed: the modules go on in it.
    GasSwitched,
    Reading,   // every poll, with the slope so far
    Stable,    // the step's reading settled (by the rule or by hand)
    Proposed,  // new values beside the values found
    Written,   // values written and read back (a restore too)
    Checked,   // a reading held against the applied gas
    Finished,  // the run's verdict
};
std::string_view eventName(EventKind kind);

// What a run tells the window and the record as it goes.
struct ProcedureEvent {
    EventKind kind = EventKind::StepStarted;
    ProcedureStep step = ProcedureStep::AsFound;
    std::int64_t ms = 0;      // since the run started
    std::int64_t wallMs = 0;  // since 1970
    std::optional<double> concentration;
    std::optional<double> voltage;
    std::optional<double> slopePerMinute;
    // Proposed: the values found and the proposal; Written: the values
    // written and what the read-back found.
    std::optional<ParameterValues> before;
    std::optional<ParameterValues> after;
    std::optional<CheckPoint> check;
    // GasSwitched: the valve channel opened, a name of the bench file, with
    // the gas in `concentration` and, where the bench dilutes, both flows.
    std::optional<std::string> channel;
    std::optional<double> spanFlow;
    std::optional<double> diluentFlow;
    // GasOn: 通气 was marked by the operator, not found from the readings;
    // Stable: 稳定 was pressed before the settling rule was met.
    bool byHand = false;
    Verdict verdict = Verdict::Running;  // Finished: the run's
    // Written: why the write failed; Finished: why the run did not pass.
    std::optional<Failure> failure;
};

// One row per event, under this header, its failure in the words of the
// front that writes the file.
std::vector<std::string> procedureCsvHeader();
std::vector<std::string> procedureCsvRow(const ProcedureEvent& event,
                                         const std::function<std::string(const Failure&)>& words);
