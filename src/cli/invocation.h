#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_file.h"
#include "client/module_client.h"
#include "client/parameter_file.h"
#include "session/plan_inputs.h"

enum class Command {
    Ports,
    Scan,
    Read,
    Poll,
    Write,
    Preset,
    Save,
    Load,
    Diff,
    Address,
    Calibrate,
    History,
    Report,
    Restore,
    BenchScan,
    Assign
};

// What one run of gasbench-cli is asked to do, as the command line says it.
struct Invocation {
    Command command = Command::Read;

    std::string port = "COM1";  // COMn, or a device such as /dev/ttyUSB0
    int baud = 9600;
    bool baudGiven = false;  // scan searches every rate unless a rate was given
    std::uint8_t station = 1;
    std::optional<int> timeoutMs;  // the module's turnaround; the client's default without
    int retries = 2;
    bool json = false;
    bool all = false;  // scan: every module on the line, not the first found

    // bench scan: every line's port as given (the first also in `port`), and
    // the bench file to write.
    std::vector<std::string> ports;
    std::string output;

    // write and preset: the parameters to change, by their place in kParameters.
    ParameterChanges changes{};
    std::string file;      // save, load, diff
    ParameterSet fileSet;  // load, diff: what the file holds, once read
    std::uint8_t newAddress = 0;

    // poll
    int intervalMs = 0;
    std::optional<int> count;
    std::optional<double> durationS;
    std::string csv;

    // calibrate: what to run, as the options give it, checked into a plan
    // on the operator's day before the port is opened.
    PlanInputs calibration;
    bool yes = false;
    std::string operatorName;
    std::string serial;  // calibrate: the module's; history: the runs of serials starting so

    // The shared history (postgresql://…); empty: the settings file's, if any.
    std::string historyUrl;
    // history
    std::string sinceDay;  // YYYY-MM-DD, the operator's calendar
    std::string batch;     // the runs of one bench's run
    bool csvList = false;
    bool push = false;
    // report, restore
    std::int64_t run = 0;
    std::string pdfFile;
    std::string jsonFile;

    // assign: new modules taken at `fromStation` and moved to stations from
    // `firstStation`, `moduleCount` of them (nothing: until stopped).
    std::uint8_t fromStation = 1;
    std::uint8_t firstStation = 1;
    std::optional<int> moduleCount;

    // The bench file and what it held, once read: read, poll and calibrate
    // take every module of it; assign adds the modules it moves (empty when
    // new).
    std::string benchFile;
    Bench bench;
};
