#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bench/bench_file.h"
#include "bench/module_assignment.h"

class LendablePort;
class LineRecord;
class QThread;
class QWidget;
class QtMainWindow;

// 编址… of the bench window: new modules moved one at a time on one of the
// bench's lines, each one's serial number asked in a dialog over `window`.
// A line of its own is opened on a thread of its own, the loop's serial
// question waiting there for the dialog's answer. The main window's line
// is borrowed as the other tool windows borrow it and the loop runs on the
// window's thread, where that port lives: each of its waits, the dialog's
// among them, is a local event loop, and the window goes on being drawn.
class BenchAssignment : public QObject, private AssignmentFront {
    Q_OBJECT
public:
    BenchAssignment(QWidget& window, BenchLine line, AssignmentPlan plan,
                    QObject* parent = nullptr);
    ~BenchAssignment() override;

    // The line opened here, the loop on a thread of its own.
    void runOnOwnLine();
    // The main window's port borrowed, the loop on the window's thread once
    // the event that called this is done.
    void runOnMainWindowsLine(QtMainWindow& main, LendablePort& port, LineRecord& record);
    // Ends the loop at its next wait or read; finished() follows.
    void stop();

    const BenchLine& line() const { return line_; }
    const AssignmentPlan& plan() const { return plan_; }

signals:
    void stepped(const AssignmentEvent& event);
    // A module moved, with its serial number: for the bench.
    void kept(const AssignedModule& module);
    void finished(const AssignmentRun& run);

private:
    void told(const AssignmentEvent& event) override;
    std::optional<std::string> serialOf(std::uint8_t station) override;
    bool keep(const AssignedModule& module) override;

    // Shows the serial number dialog; `answered` once it is closed.
    void ask(std::uint8_t station, const std::function<void(std::optional<std::string>)>& answered);
    // The loop's thread's question answered, or given up.
    void answer(std::optional<std::string> serial);
    // `deliver` on the window's thread: at once there, queued from the loop's.
    template <typename Deliver>
    void onWindowsThread(Deliver deliver);

    QWidget& window_;
    BenchLine line_;
    AssignmentPlan plan_;
    std::atomic<bool> stopAsked_ = false;
    std::unique_ptr<QThread> thread_;
    std::mutex asking_;
    std::optional<std::promise<std::optional<std::string>>> question_;  // the thread's, unanswered
};

// What a step of the loop is, in the window's words.
QString assignmentStepText(const AssignmentEvent& event, const std::string& port,
                           std::uint8_t from);
// How the loop ended, in the window's words.
QString assignmentEndText(const AssignmentRun& run, const AssignmentPlan& plan);
