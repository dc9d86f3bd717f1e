#pragma once

#include <QObject>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "bench/bench_file.h"
#include "bench/bench_valves.h"
#include "procedures/gas_step.h"
#include "procedures/procedure_event.h"
#include "session/batch_run.h"

class BorrowedServedLine;
class LendablePort;
class LineRecord;
class QtMainWindow;
class QWidget;
class ServedLine;

// A calibration of every module of a bench from the bench window: the
// modules' runs on threads of their own (BatchRun), each line of the bench
// served on a thread of its own, and the main window's line, when it is one
// of them, borrowed and served on the window's thread. On a bench with valves
// the bench switches each shared gas step itself (their lines opened even
// with no module on them) and closes every channel at the end; on any other
// the person is asked for it once, on the window's thread. The proposals are
// taken as the plan's limits let them through, as the command line's --yes
// takes them: 开始 over a bench is the operator's yes for every module.
class BenchBatch : public QObject {
    Q_OBJECT
public:
    // Asks the person for the instruction's gas, on the window's thread:
    // false to cancel the batch instead.
    using AskGas = std::function<bool(const Instruction&)>;

    // `mainLine`: the bench's line on the main window's port, when it is open.
    BenchBatch(const Bench& bench, std::optional<std::size_t> mainLine, QtMainWindow& main,
               LendablePort& port, LineRecord& record, QWidget& borrower, AskGas askGas,
               QObject* parent = nullptr);
    // A batch still running is cancelled, and waited for until every module
    // written has its values found back.
    ~BenchBatch() override;

    // Opens the bench's lines (borrows the main window's), then starts the
    // modules' runs of `plan`, whose gas the bench must be able to make when
    // it has valves (refuseGasOf), each kept under `header`'s operator, gas and
    // batch in the history `openHistory` opens; why not, with nothing sent,
    // when the bench cannot make the plan's gas or a line cannot be opened.
    Result<void> start(const CalibrationPlan& plan, const RunHeader& header,
                       BatchRun::OpenHistory openHistory);
    // Every module's run ends at its next chance, those written to getting
    // their values found back; finished() then.
    void cancel();
    bool running() const { return thread_.joinable(); }
    // Whether the main window's line is borrowed; it is given back before finished().
    bool borrows() const { return borrowed_ != nullptr; }
    const std::string& batch() const { return batch_; }
    // Why the bench's valves could not all be closed at the batch's end, if so.
    const std::optional<Failure>& valvesLeft() const { return valvesLeft_; }

signals:
    // An event of the run of the bench's module `module`.
    void happened(std::size_t module, const ProcedureEvent& event);
    // The bench's valves have switched to a step's gas, confirmed.
    void switched(const GasSwitch& made);
    // Every run has ended, in the bench's modules' order; the lines are given back.
    void finished(const std::vector<BatchModuleResult>& results);

private:
    class WindowPerson : public Operator {
    public:
        explicit WindowPerson(BenchBatch& batch) : batch_(batch) {}
        bool perform(const Instruction& instruction) override;
        bool confirm(const Proposal&) override { return true; }
        bool keepFailed(const Failure&) override { return false; }

    private:
        BenchBatch& batch_;
    };

    void ended(const std::vector<BatchModuleResult>& results, std::optional<Failure> valvesLeft);
    void closeLines();

    const Bench& bench_;
    std::optional<std::size_t> mainLine_;
    QtMainWindow& main_;
    LendablePort& port_;
    LineRecord& record_;
    QWidget& borrower_;
    AskGas askGas_;
    WindowPerson person_{*this};
    OperatorGas asked_{person_};
    std::vector<std::unique_ptr<ServedLine>> lines_;
    BorrowedServedLine* borrowed_ = nullptr;
    std::optional<BenchValves> valves_;  // on the lines above, on a bench with valves
    std::optional<Failure> valvesLeft_;
    std::unique_ptr<BatchRun> run_;
    std::string batch_;
    std::thread thread_;
    std::atomic<bool> done_ = false;
    std::atomic<bool> closing_ = false;  // the destructor waits: the person is no longer asked
};
