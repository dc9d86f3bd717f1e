/*
 * Builds fixed run records for tests from a number and a serial, with no clock or device involved,
 * so the same arguments give the same run. The header function fills in what is known at the
 * start, the steps function builds the work done, and the last function joins them and adds the
 * end time, verdict and reason. Register values settled in one step are carried into those held by
 * later steps.
 */
#pragma once

#include <cmath>
#include <string>

#include "history/run.h"

// A calibration run as the procedures leave it: as found, zero, span (with
// its trace), check with test points and repeatability. `n` varies the
// numbers, so runs made from different n differ everywhere.

inline Run sampleRunHeader(int n, const std::string& serial = "SN-0001") {
    Run run;
    // Adding n to a twelve-digit base keeps the last group at twelve digits without padding: n = 5
    // ends in 100000000005.
    run.key = "00000000-0000-4000-8000-" + std::to_string(100000000000 + n);
    run.startedUtc = "2024-05-01T08:30:00Z";
    run.softwareVersion = "0.1";
    run.port = "COM1";
    run.baud = 9600;
    // Stays within 1 to 200 for n from 0 up, so n = 200 gives station 1 again; the key still
    // differs.
    run.station = 1 + n % 200;
    run.serial = serial;
    run.model = "GS-100 甲烷";
    run.operatorName = "张三";
    run.gas = "CH4";
    run.rangeLow = 0;
    run.rangeHigh = 10000;
    run.unit = "ppm";
    run.cylinder = "CY-" + std::to_string(42 + n);
    run.cylinderConcentration = 5000 + n;
    run.cylinderExpiry = "2026-12-31";
    return run;
}

inline std::vector<RunStep> sampleRunSteps(int n) {
    const auto d = static_cast<double>(n);
    std::vector<RunStep> steps;

    // One reading only, hence three equal values and a spread of 0.
    RunStep asFound;
    asFound.name = "as-found";
    asFound.startedUtc = "2024-05-01T08:30:01Z";
    asFound.endedUtc = "2024-05-01T08:30:02Z";
    asFound.summary = {1, 812.5 + d, 812.5 + d, 812.5 + d, 0, 402};
    asFound.held = ParameterValues{1000, 400, 2000, 0, 10000, 1000, 0, 0};
    steps.push_back(asFound);

    RunStep zero;
    zero.name = "zero";
    zero.startedUtc = "2024-05-01T08:30:02Z";
    zero.endedUtc = "2024-05-01T08:31:10Z";
    zero.summary = {68, 3.25 + d, -1.5, 7.75, 0.125, 410.5};
    zero.proposed[1] = static_cast<std::uint16_t>(410 + n % 7);
    zero.written[1] = zero.proposed[1];
    zero.held = ParameterValues{1000, *zero.proposed[1], 2000, 0, 10000, 1000, 0, 0};
    zero.note = "零点稳定";
    steps.push_back(zero);

    RunStep span;
    span.name = "span";
    span.startedUtc = "2024-05-01T08:31:10Z";
    span.endedUtc = "2024-05-01T08:33:00Z";
    // One point a second: 2.0 before the gas, then a rise with a time constant of 8 s, about
    // 3160.6 + n at t = 18.
    for (int i = 0; i <= 110; ++i) {
        const double t = i;
        const double c = t < 10 ? 2.0 : 5000.0 * (1 - std::exp(-(t - 10) / 8.0));
        span.trace.push_back({t, std::round(c * 100) / 100 + d});
    }
    span.gasOnSeconds = 10;
    // Counted from gas on, in keeping with the curve: 8 ln 2 is about 5.5.
    span.t50 = 5.5;
    span.t90 = 18.5 + d / 1000;
    span.t10 = 19.25;
    span.summary = {111, 4998.5, 4990, 5004.25, 0.5, 1820.75};
    span.proposed[2] = static_cast<std::uint16_t>(1850 + n % 11);
    span.written[2] = span.proposed[2];
    // Needs both proposals set, as each is dereferenced.
    span.held = ParameterValues{1000, *zero.proposed[1], *span.proposed[2], 0, 10000, 1000, 0, 0};
    steps.push_back(span);

    RunStep check;
    check.name = "check";
    check.startedUtc = "2024-05-01T08:33:00Z";
    check.endedUtc = "2024-05-01T08:36:00Z";
    check.summary = {30, 5003.5, 4999, 5008, 0.25, std::nullopt};
    // The last point is off by 420 against a limit of 300, which is why sampleRun ends as failed,
    // naming 8000 ppm.
    check.checks = {{5000, 5003.5, 3.5, 300, true},
                    {2000, 2010.25, 10.25, 300, true},
                    {8000, 8420, 420, 300, false}};
    check.repeatability = Repeatability{6, 0.75 + d / 100, {}, 0};
    check.held = span.held;
    steps.push_back(check);
    return steps;
}

inline Run sampleRun(int n, const std::string& serial = "SN-0001") {
    Run run = sampleRunHeader(n, serial);
    run.steps = sampleRunSteps(n);
    run.endedUtc = "2024-05-01T08:36:05Z";
    run.verdict = Verdict::Failed;
    run.reason = Failure(FailureCode::IndicationErrorBeyondLimit, {},
                         {Failure(FailureCode::Concentration, {"8000 ppm"})});
    return run;
}
