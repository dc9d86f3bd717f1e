/*
 * Calibrates the modules of a bench as one batch, between worker threads, serial lines and the
 * window's thread. start() collects a scheduler for each line in use, chooses who provides the
 * gas, gives BatchRun one entry per module and runs it on a thread; events, valve switches and the
 * end come back as queued calls. The valves work through the lines' schedulers, so teardown has a
 * fixed order: the thread is joined, then the valves go, then the lines. Both the normal end and
 * the destructor keep to it.
 */
#include "qt/bench/bench_batch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

#include "qt/bench/borrowed_served_line.h"
#include "qtbench/served_line.h"

namespace {

// How long the destructor lets events through between looks at a batch
// that is still putting values back.
constexpr int kWaitStepMs = 50;

}  // namespace

// Must be called from a thread other than the window's, where a blocking queued call would wait
// for itself. Because the caller is held until the lambda has run, its locals can be captured by
// reference. closing_ is looked at again on the window's thread, as the destructor may have begun
// while the call was queued.
bool BenchBatch::WindowPerson::perform(const Instruction& instruction) {
    if (batch_.closing_) {
        return false;
    }
    bool go = false;
    // The module's thread waits for the person's answer on the window's.
    QMetaObject::invokeMethod(
        &batch_,
        [this, &instruction, &go] { go = !batch_.closing_ && batch_.askGas_(instruction); },
        Qt::BlockingQueuedConnection);
    return go;
}

BenchBatch::BenchBatch(const Bench& bench, std::optional<std::size_t> mainLine, QtMainWindow& main,
                       LendablePort& port, LineRecord& record, QWidget& borrower, AskGas askGas,
                       QObject* parent)
    : QObject(parent),
      bench_(bench),
      mainLine_(mainLine),
      main_(main),
      port_(port),
      record_(record),
      borrower_(borrower),
      askGas_(std::move(askGas)) {}

BenchBatch::~BenchBatch() {
    // After a normal end the thread has been joined in ended(), and there is nothing to cancel or
    // wait for.
    if (thread_.joinable()) {
        closing_ = true;
        run_->cancel();
        // The borrowed line is served and the person's question let go on
        // this thread: it keeps taking events until every run has ended.
        while (!done_) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, kWaitStepMs);
        }
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    closeLines();
}

Result<void> BenchBatch::start(const CalibrationPlan& plan, const RunHeader& header,
                               BatchRun::OpenHistory openHistory) {
    const std::optional<GasValves>& valves = bench_.gas.valves;
    if (valves) {
        if (Result<void> makes = refuseGasOf(bench_.gas, plan); !makes) {
            return makes.failure();
        }
    }
    const std::optional<GasDilution>& dilution = bench_.gas.dilution;
    // The dilution's port counts only on a bench that has valves; without them no line is opened
    // for gas alone.
    const auto carriesGas = [&](const std::string& port) {
        return valves && (valves->port == port || (dilution && dilution->port == port));
    };
    // One entry per bench line at the same index, null where the line is not used, so that a
    // port's position in the bench finds its scheduler.
    std::vector<LineScheduler*> schedulers(bench_.lines.size(), nullptr);
    for (std::size_t i = 0; i < bench_.lines.size(); ++i) {
        const BenchLine& line = bench_.lines[i];
        const bool used =
            carriesGas(line.port) || std::ranges::any_of(bench_.modules, [&](const BenchModule& m) {
                return m.port == line.port;
            });
        // An empty mainLine_ compares unequal to every index, so without a borrowed line no used
        // line is skipped.
        if (!used || i == mainLine_) {
            continue;  // nothing to calibrate or switch on it, or the main window's: borrowed below
        }
        auto served = std::make_unique<ServedLine>(line.port, line.baud);
        if (const Result<void> opened = served->start(); !opened) {
            // Lines opened earlier in this loop are closed again, so a failed start holds none.
            closeLines();
            return opened.failure();
        }
        schedulers[i] = &served->scheduler();
        lines_.push_back(std::move(served));
    }
    if (mainLine_) {
        // Borrowed only after the bench's other lines have opened: a failure among those leaves
        // the main window's line untouched.
        borrowed_ = new BorrowedServedLine(main_, port_, record_, borrower_, this);
        if (const Result<void> rate = borrowed_->start(bench_.lines[*mainLine_].baud); !rate) {
            closeLines();
            return rate.failure();
        }
        schedulers[*mainLine_] = &borrowed_->scheduler();
    }

    GasStep* gas = &asked_;
    if (valves) {
        // The bench file puts the valves and the flows on lines of the bench.
        const auto schedulerOf = [&](const std::string& port) {
            const auto line = std::ranges::find(bench_.lines, port, &BenchLine::port);
            return schedulers[std::size_t(line - bench_.lines.begin())];
        };
        // carriesGas marked these lines as used, so their schedulers were filled in above even
        // where no module sits on them.
        valves_.emplace(bench_.gas, *schedulerOf(valves->port),
                        dilution ? schedulerOf(dilution->port) : nullptr, Patience{});
        valves_->gas.onSwitch = [this](const GasSwitch& made) {
            QMetaObject::invokeMethod(
                this, [this, made] { emit switched(made); }, Qt::QueuedConnection);
        };
        gas = &valves_->gas;
    }

    std::vector<BatchModule> modules;
    for (const BenchModule& module : bench_.modules) {
        const auto line = std::ranges::find_if(
            bench_.lines, [&](const BenchLine& l) { return l.port == module.port; });
        // Each module gets its own copy of the header. A module without a model takes the batch's,
        // and one without a serial number is kept with an empty one.
        RunHeader own = header;
        own.port = module.port;
        own.baud = line->baud;
        own.serial = module.serial.value_or("");
        own.model = module.model.value_or(header.model);
        modules.push_back({schedulers[std::size_t(line - bench_.lines.begin())], Patience{},
                           module.station, own});
    }
    run_ = std::make_unique<BatchRun>(std::move(modules), *gas, person_, std::move(openHistory));
    run_->setOnEvent([this](std::size_t module, const ProcedureEvent& event) {
        QMetaObject::invokeMethod(
            this, [this, module, event] { emit this->happened(module, event); },
            Qt::QueuedConnection);
    });
    // Lowered before the thread starts, as the destructor takes a raised flag to mean that the
    // runs have ended.
    done_ = false;
    // The plan is copied into the thread, which goes on after start() and its arguments are gone.
    thread_ = std::thread([this, plan] {
        std::vector<BatchModuleResult> results = run_->run(plan);
        // Every channel closed, whatever became of the run, before the lines go.
        std::optional<Failure> left;
        // A channel that fails to close does not change the modules' results; its failure travels
        // beside them.
        if (valves_) {
            if (Result<void> closed = valves_->gas.close(); !closed) {
                left = closed.failure();
            }
        }
        QMetaObject::invokeMethod(
            this,
            [this, results = std::move(results), left = std::move(left)] { ended(results, left); },
            Qt::QueuedConnection);
        // Raised last, after ended() has been posted: once the destructor sees it, the thread
        // touches nothing of this object any more.
        done_ = true;
    });
    return {};
}

void BenchBatch::cancel() {
    if (run_) {
        run_->cancel();
    }
}

void BenchBatch::ended(const std::vector<BatchModuleResult>& results,
                       std::optional<Failure> valvesLeft) {
    if (closing_) {
        return;  // the destructor waits for the thread and closes the lines
    }
    // The wait is short, as posting this call is nearly the thread's last act. From here on
    // running() is false, so listeners of finished() already see the batch as over.
    thread_.join();
    batch_ = run_->batch();
    valvesLeft_ = std::move(valvesLeft);
    closeLines();
    emit finished(results);
}

void BenchBatch::closeLines() {
    // The valves hold schedulers that belong to the lines, so they have to go first. Calling this
    // again with nothing open is harmless.
    valves_.reset();
    lines_.clear();
    delete borrowed_;
    borrowed_ = nullptr;
}
