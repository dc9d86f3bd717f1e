#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "client/module_client.h"
#include "client/parameters.h"
#include "outcome/check_point.h"
#include "outcome/repeatability.h"
#include "outcome/verdict.h"

// A calibration or test run as the history keeps it. Everything measured is
// kept on the step that measured it, so a run cut short keeps what its
// finished steps found; the run itself holds who, what and with which gas.

// The readings a step waited on, in the unit of the gas.
struct ReadingsSummary {
    int count = 0;
    double mean = 0;
    double minimum = 0;
    double maximum = 0;
    double slopePerMinute = 0;
    std::optional<double> meanVoltage;  // the raw voltage a proposal rests on

    bool operator==(const ReadingsSummary&) const = default;
};

// One reading of a step's trace, in seconds from the step's start.
struct TracePoint {
    double seconds = 0;
    double concentration = 0;

    bool operator==(const TracePoint&) const = default;
};

// A switch of the chamber's gas by the bench's valves, in a step: on the
// step's time, the channel opened (a name of the bench file) and the gas it
// filled the chamber with, in the run's unit.
struct GasChannelOpened {
    double seconds = 0;
    std::string channel;
    double concentration = 0;

    bool operator==(const GasChannelOpened&) const = default;
};

struct RunStep {
    std::string name;  // what the step did: "as-found", "zero", "span", "check" …
    std::string startedUtc;
    std::string endedUtc;
    ReadingsSummary summary;
    ParameterChanges proposed{};
    ParameterChanges written{};
    std::optional<ParameterValues> held;  // read back from the module when the step ended
    std::vector<TracePoint> trace;        // kept for the span step, whose chart the report draws
    std::optional<double> gasOnSeconds;   // 通气, on the trace's time
    std::optional<double> t50;
    std::optional<double> t90;
    std::optional<double> t10;
    std::vector<CheckPoint> checks;
    std::optional<Repeatability> repeatability;
    std::string note;
    std::vector<GasChannelOpened> switches;  // where the bench switched the gas itself

    bool operator==(const RunStep&) const = default;
};

struct Run {
    std::int64_t number = 0;  // given by the store, never reused
    std::string key;          // the same in every database the run reaches
    std::string startedUtc;   // ISO 8601, "2024-05-01T08:30:00Z"
    std::string endedUtc;     // empty while the run is open
    std::string softwareVersion;
    std::string port;
    int baud = 0;
    int station = 0;
    std::string serial;  // as the operator typed it
    std::string model;
    std::string operatorName;
    std::string gas;
    // The bench's run this module's run was one of; empty for a run alone.
    std::string batch;
    double rangeLow = 0;
    double rangeHigh = 0;
    std::string unit;
    std::string cylinder;
    std::optional<double> cylinderConcentration;
    std::string cylinderExpiry;  // YYYY-MM-DD
    Verdict verdict = Verdict::Running;
    // Why it did not pass; nothing when it passed or runs still.
    std::optional<Failure> reason;
    bool sent = false;
    std::vector<RunStep> steps;

    bool operator==(const Run&) const = default;

    // The module's parameters before anything was written: what the first
    // step that read them held.
    std::optional<ParameterValues> asFound() const;
    // What the module held when the run ended: the last read.
    std::optional<ParameterValues> asLeft() const;
};
