#pragma once

#include <QString>

#include <functional>
#include <utility>

#include "measure/wall_clock.h"
#include "qt/bench/bench_window.h"
#include "qt/calibration/calibration_window.h"
#include "qt/history/history_sender.h"
#include "qt/history/history_window.h"
#include "qt/main_window/main_window.h"
#include "qt/main_window/message_boxes.h"
#include "qt/parameters/parameters_window.h"
#include "qt/tools/tool_dialogs.h"
#include "qt/tools/tool_windows.h"
#include "qt/trend/trend_window.h"
#include "qthistory/bench_history.h"
#include "qtserial/serial_port.h"
#include "record/line_record.h"
#include "record/recording_port.h"
#include "serial/lendable_port.h"

// Where the program keeps its runs.
struct HistoryPlaces {
    QString local;   // the bench's own SQLite file
    QString shared;  // postgresql://… that ended runs are sent to; empty: none
};

// The program's objects, wired as it runs them: the record listening in on
// the line from the start, the main window, and the tool windows beside it.
// The bench's history is opened at start (runs a program left open are
// closed then) and runs not yet sent go to the shared history at start and
// whenever a run has ended. Needs the application to exist; the port and the
// dialogs must outlive it.
class Program {
public:
    // The program as the user starts it: on its serial port and message
    // boxes, the record on the system clock.
    Program(QtCommPort& port, QtDialogs& dialogs, QtToolDialogs& toolDialogs,
            const HistoryPlaces& history);
    // The same wiring on any port and message boxes: `holdEvents` keeps the
    // port's events back while a message box is open; `toolDialogs` are the
    // tool windows' questions and file dialogs; `clock` is the record's.
    Program(CommPort& port, std::function<void(bool)> holdEvents, Dialogs& dialogs,
            ToolDialogs& toolDialogs, WallClock clock, const HistoryPlaces& history);

    QtMainWindow& window() { return window_; }
    QtTrendWindow& trend() { return *trend_; }
    QtParametersWindow& parameters() { return *parameters_; }
    LineRecord& record() { return record_; }
    const LendablePort& line() const { return lendablePort_; }

    void openTrend() { ToolWindows::open(*trend_); }
    void openParameters() { ToolWindows::open(*parameters_); }
    void openCalibration() { ToolWindows::open(*calibration_); }
    QtCalibrationWindow& calibration() { return *calibration_; }

    // 多模块, opened beside the main window with the bench of `path` in it;
    // the runs on its modules left interrupted are offered for restore.
    QtBenchWindow& bench() { return *bench_; }
    void openBench() { ToolWindows::open(*bench_); }
    void openBench(const QString& path);

    // The bench's own history, opened when the window is first shown.
    QtHistoryWindow& history() { return *history_; }
    void openHistory() { ToolWindows::open(*history_); }

    // What sends runs to the shared history; none without one.
    HistorySender* sender() { return sender_; }

    // Ends the program as the user would: a calibration run going, or a
    // bench's, is cancelled by closing its window, and the application quits
    // once the runs have put back the values found. For a stop signal and
    // the desktop session ending.
    void quit();

private:
    BenchHistory benchHistory_;
    LineRecord record_;
    RecordingPort recordingPort_;
    LendablePort lendablePort_;  // the main window's, lent to the module client now and then
    QtMainWindow window_;
    ToolWindows* tools_;                // a child of the main window
    QtTrendWindow* trend_;              // a child of the main window
    QtParametersWindow* parameters_;    // a child of the main window
    QtCalibrationWindow* calibration_;  // a child of the main window
    QtHistoryWindow* history_;          // a child of the main window
    QtBenchWindow* bench_;              // a child of the main window
    HistorySender* sender_ = nullptr;   // a child of the main window
    bool quitAfterRun_ = false;
};
