#pragma once

#include <optional>

#include "base/result.h"
#include "bench/bench_file.h"
#include "client/line_access.h"
#include "client/line_clock.h"

// The flows that make `concentration` out of a cylinder of `cylinder` at a
// total flow of `total`: span = total × concentration / cylinder, zero gas
// the rest. Nothing when the concentration is not from 0 to the cylinder's.
struct FlowSplit {
    double span = 0;
    double diluent = 0;
};
std::optional<FlowSplit> splitFor(double concentration, double cylinder, double total);

// A mix once both flows counted: the flows as the controllers measured them,
// and the concentration those make.
struct GasMix {
    double spanFlow = 0;
    double diluentFlow = 0;
    double concentration = 0;
};

// The two mass-flow controllers of a dilution, on the line of their port:
// the line itself, or its scheduler, through which the modules and the
// valves there share it one transaction at a time. Fails as the module client
// does, with what was asked and how the controller answered, and with the
// flow that did not come.
class MassFlows {
public:
    MassFlows(LineAccess& line, LineClock& clock, GasDilution dilution);

    // Sets both controllers for `concentration` of a cylinder of `cylinder`
    // (each setpoint's echo checked) and reads both flows until each is
    // within the tolerance of its setpoint, for at most the settling time.
    Result<GasMix> mix(double concentration, double cylinder);

    // Both setpoints to 0: nothing flows.
    Result<void> stop();

private:
    Result<void> set(const MassFlowController& controller, const char* name, double flow);
    Result<double> measured(const MassFlowController& controller, const char* name);

    LineAccess& line_;
    LineClock& clock_;
    GasDilution dilution_;
};
