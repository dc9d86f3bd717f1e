#pragma once

#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_scan.h"
#include "client/module_search.h"

class LendablePort;
class LineRecord;
class QWidget;
class QtMainWindow;

// A line to sweep: its port, the rates to try, and whether it is the main
// window's port, which is borrowed rather than opened.
struct LineToSweep {
    std::string port;
    std::vector<int> rates;
    bool mainWindows = false;
};

// What the sweeps of some lines found.
struct LinesSwept {
    std::vector<SweptLine> lines;  // each line swept to its end
    // Stations whose replies collided on every try: two modules at one station.
    std::vector<std::pair<std::string, FoundModule>> collisions;
    std::vector<std::pair<std::string, QString>> failed;  // a line not swept, and why
    bool cancelled = false;  // what was found before 取消 is in `lines` no more
};

// 查找全部: every station of each line at its rates, one line after the
// other, under an application-modal progress dialog with 取消 over
// `window`. The main window's port is borrowed through its own stop
// handler (LineLoan); every other line is opened here for its sweep.
LinesSwept sweepLines(QtMainWindow& main, LendablePort& port, LineRecord& record, QWidget& window,
                      const std::vector<LineToSweep>& lines);
