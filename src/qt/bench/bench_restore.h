#pragma once

#include "bench/bench_file.h"

class BenchHistory;
class LendablePort;
class LineRecord;
class QString;
class QtMainWindow;
class QWidget;
class ToolDialogs;

// The runs on `bench`'s modules that a program left interrupted (a power
// cut, a program killed mid-run), offered for restore when 多模块 opens with
// the bench: a question naming each module (serial number, place, when),
// and on 恢复 each one's values found written back with read-back, on its
// own port or the main window's borrowed, and what became of each told.
// Nothing is asked when no run is left so.
void offerRestore(QWidget& window, ToolDialogs& dialogs, BenchHistory& history, const Bench& bench,
                  QtMainWindow& main, LendablePort& port, LineRecord& record);
