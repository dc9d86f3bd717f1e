#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

// What the command line asks of this run. Without options the window opens
// as it always did.
struct CommandLine {
    std::optional<int> exitStatus;  // set: the run ends with this status and opens no window
    bool openTrend = false;         // the trend window opens beside the main window
    bool openCalibration = false;   // 标定与测试 opens beside the main window
    QString benchFile;              // 多模块 opens beside the main window with it (empty: not)
    QString logFile;                // recording into this file starts at once (empty: none)
    // The shared history ended runs are sent to: --history, else the settings
    // file's `history` key; empty: none.
    QString historyUrl;
};

// Exit statuses of a run that ends at its command line.
namespace ExitStatus {
inline constexpr int Done = 0;
inline constexpr int Failed = 1;      // the request was sound; the system refused it
inline constexpr int BadRequest = 2;  // an unknown option or a bad value
}  // namespace ExitStatus

// Reads the arguments (the program's path first) and runs the options that do
// their work and end the run, in the order given; the first that fails ends
// the run. Output goes to out; a failure is one line on err.
CommandLine readCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err);

// The same for main(), before the window's application exists, so that
// --help or --ports need no display.
CommandLine readCommandLine(int argc, char* argv[]);
