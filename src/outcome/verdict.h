#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// How a calibration or test run stands: the one verdict the procedure ends
// with, the history keeps and every report names.
enum class Verdict : std::uint8_t {
    Running,      // kept in the history, not ended yet
    Passed,       // every check and test point within its limit
    Failed,       // the check, a test point or the module failed; the reason says which
    Cancelled,    // by the operator; the values found were put back
    Refused,      // the module or the plan did not allow a run; nothing was written
    Interrupted,  // its program ended before the run did
};

// "running", "passed", "failed", "cancelled", "refused", "interrupted": how
// the database, the JSON and the command line spell a verdict.
std::string_view verdictName(Verdict verdict);
std::optional<Verdict> verdictFromName(std::string_view name);
