#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bench/bench_file.h"
#include "client/module_search.h"

// One line's sweep: its port as --port named it, and what answered on it.
struct SweptLine {
    std::string port;
    std::vector<FoundModule> modules;
};

// The bench the sweeps describe, and what answered but is not in it.
struct SweptBench {
    Bench bench;
    std::vector<std::string> silentLines;  // nothing answered on them
    // Answered at another rate than the rest of its line: a line has one rate.
    std::vector<std::pair<std::string, FoundModule>> otherRate;
};

// Each line where something answered, at the rate most of its modules
// answered at (of rates that tie, the first swept), with the modules that
// answered at it, by port and station. A sweep learns no serial number or
// model.
SweptBench benchOfSweeps(const std::vector<SweptLine>& lines);

// A bench after its lines were swept again: the sweep is what is on the
// swept lines now.
struct Resweep {
    // The lines as before (a swept line at the rate the sweep found), then
    // swept lines it did not have; a module found keeps what the bench knew
    // of it at its port and station (serial number, model, keys kept);
    // modules of lines not swept stay as they were.
    Bench bench;
    std::vector<BenchModule> gone;  // on a swept line, and not found there
};
// `swept`: benchOfSweeps of the lines swept; `sweptPorts`: every line swept
// to its end, the silent ones too.
Resweep benchAfterSweep(const Bench& before, const SweptBench& swept,
                        const std::vector<std::string>& sweptPorts);
