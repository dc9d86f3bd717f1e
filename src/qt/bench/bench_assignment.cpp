/*
 * Runs assignModules over one serial line and turns what it reports into signals on the thread
 * this object lives in. On a line of its own the loop blocks a worker thread, and steps, kept
 * modules and the end are queued across; on the borrowed line the loop is already on the object's
 * thread and the signals go out directly. The serial number is the one call that needs an answer
 * back: the worker waits on a future, the borrowed run in a local event loop. Stopping is a shared
 * flag that the client's cancel callback reads.
 */
#include "qt/bench/bench_assignment.h"

#include <QEventLoop>
#include <QInputDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "client/module_client.h"
#include "qt/bench/bench_captions.h"
#include "qt/tools/failure_text.h"
#include "qt/tools/input_alone.h"
#include "qt/tools/line_loan.h"
#include "qt/tools/utf8_text.h"
#include "qtserial/named_port.h"
#include "qtserial/qt_line_clock.h"
#include "qtserial/serial_port.h"

namespace {

// The loop on `client`, at the line's rate; the port's rate before is its own again after.
AssignmentRun assignAtRate(ModuleClient& client, LineClock& clock, int baud,
                           const AssignmentPlan& plan, AssignmentFront& front) {
    ModuleLine& line = client.line();
    // Read before the rate is changed, as it could not be known afterwards. When the line reports
    // no rate, nothing is put back at the end.
    const std::optional<int> before = line.rate();
    AssignmentRun run;
    // A refused rate ends the run before a module is touched. The failure is stored with PortLost
    // because assignmentEndText reads it for that end.
    if (const Result<void> rate = line.setRate(baud); !rate) {
        run.end = AssignmentEnd::PortLost;
        run.portFailure = rate.failure();
        return run;
    }
    run = assignModules(client, clock, plan, front);
    if (before) {
        (void)line.setRate(*before);
    }
    return run;
}

}  // namespace

BenchAssignment::BenchAssignment(QWidget& window, BenchLine line, AssignmentPlan plan,
                                 QObject* parent)
    : QObject(parent), window_(window), line_(std::move(line)), plan_(std::move(plan)) {}

// The order matters. The flag goes up first, so a question not yet asked is never put; then one
// already pending is answered with nothing, since a worker blocked on it would keep the wait below
// from ever returning.
BenchAssignment::~BenchAssignment() {
    stop();
    answer(std::nullopt);
    if (thread_) {
        thread_->wait();
    }
}

template <typename Deliver>
void BenchAssignment::onWindowsThread(Deliver deliver) {
    // A queued call that is still pending when this object is destroyed is dropped by Qt, so the
    // delivered lambdas may use this object freely.
    if (QThread::currentThread() == thread()) {
        deliver();
    } else {
        QMetaObject::invokeMethod(this, std::move(deliver), Qt::QueuedConnection);
    }
}

void BenchAssignment::runOnOwnLine() {
    thread_.reset(QThread::create([this] {
        AssignmentRun run;
        // Port, clock and client are made inside the thread's function, so they are created, used
        // and destroyed on the worker.
        QtCommPort port;
        if (const Result<void> opened = openNamedPort(port, line_.port); !opened) {
            run.end = AssignmentEnd::PortLost;
            run.portFailure = opened.failure();
        } else {
            QtLineClock clock;
            ModuleClient client(port, clock);
            client.setCancel([this] { return stopAsked_.load(); });
            run = assignAtRate(client, clock, line_.baud, plan_, *this);
        }
        onWindowsThread([this, run] { emit finished(run); });
    }));
    thread_->setObjectName(QStringLiteral("assign %1").arg(fromUtf8(line_.port)));
    thread_->start();
}

void BenchAssignment::runOnMainWindowsLine(QtMainWindow& main, LendablePort& port,
                                           LineRecord& record) {
    // The zero timer lets the calling event finish before the loop occupies this thread. With this
    // object as its context, the call is dropped if the object goes first.
    QTimer::singleShot(0, this, [this, &main, &port, &record] {
        AssignmentRun run;
        {
            QtLineClock clock;
            LineLoan loan(main, port, record, clock,
                          QStringLiteral("正在为主窗口串口上的模块编址…"), &window_,
                          LoanHands::Borrower);
            takeInputAlone(window_, true);
            loan.client().setCancel([this] { return stopAsked_.load(); });
            run = assignAtRate(loan.client(), clock, line_.baud, plan_, *this);
            takeInputAlone(window_, false);
        }
        // The block above has ended, and the loan with it, before listeners hear of the end.
        emit finished(run);
    });
}

// Atomic, because the worker may read the flag at the same moment. A serial question already on
// screen stays open until its dialog is closed.
void BenchAssignment::stop() {
    stopAsked_ = true;
}

// The event is copied into the lambda: the loop's own object may be gone when the queued call
// runs.
void BenchAssignment::told(const AssignmentEvent& event) {
    onWindowsThread([this, event] { emit stepped(event); });
}

// Does not wait for the listeners: from the worker, true is returned while the signal may still be
// queued.
bool BenchAssignment::keep(const AssignedModule& module) {
    onWindowsThread([this, module] { emit kept(module); });
    return true;
}

std::optional<std::string> BenchAssignment::serialOf(std::uint8_t station) {
    if (QThread::currentThread() == thread()) {
        // The outer optional says whether the dialog has closed, the inner one whether a serial
        // number was given. A cancelled dialog is therefore an answer that holds nothing, not a
        // missing answer.
        std::optional<std::optional<std::string>> serial;
        QEventLoop wait;
        ask(station, [&](std::optional<std::string> given) {
            serial = std::move(given);
            wait.quit();
        });
        // quit() has no effect on a loop that has not started, so after an answer that came
        // already, exec() would wait for good.
        if (!serial) {
            wait.exec();
        }
        return *serial;
    }
    std::future<std::optional<std::string>> answered;
    {
        // The flag is checked under the lock that answer() takes. Either the destructor's flag is
        // seen here, or the question is in place before the destructor's answer looks for it; no
        // question can slip in between and stay unanswered.
        const std::lock_guard held(asking_);
        if (stopAsked_) {
            return std::nullopt;
        }
        answered = question_.emplace().get_future();
    }
    QMetaObject::invokeMethod(
        this,
        [this, station] {
            ask(station, [this](std::optional<std::string> given) { answer(std::move(given)); });
        },
        Qt::QueuedConnection);
    // Waits with the lock released, since answer() needs it to fulfil the promise.
    return answered.get();
}

void BenchAssignment::answer(std::optional<std::string> serial) {
    const std::lock_guard held(asking_);
    // A promise can be fulfilled only once. Clearing it makes a second answer, such as a dialog
    // closing after the question was given up, do nothing.
    if (question_) {
        question_->set_value(std::move(serial));
        question_.reset();
    }
}

void BenchAssignment::ask(std::uint8_t station,
                          const std::function<void(std::optional<std::string>)>& answered) {
    auto* dialog = new QInputDialog(&window_);
    dialog->setObjectName(QStringLiteral("serialNumber"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("多模块"));
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setLabelText(
        QStringLiteral("模块已移到 %1。\n请扫描或输入它的序列号（留空：没有序列号）。"
                       "\n取消：结束编址，此模块不记序列号。")
            .arg(stationPlace(line_.port, station)));
    dialog->setOkButtonText(QStringLiteral("确定"));
    dialog->setCancelButtonText(QStringLiteral("取消"));
    dialog->setWindowModality(Qt::WindowModal);
    // finished comes for both accepting and rejecting, so each closed dialog gives an answer.
    // Accepting an empty field gives an empty string, which stays distinct from the nothing of a
    // cancel.
    connect(dialog, &QDialog::finished, this, [dialog, answered](int result) {
        answered(result == QDialog::Accepted
                     ? std::optional<std::string>(dialog->textValue().toStdString())
                     : std::nullopt);
    });
    dialog->open();
}

QString assignmentStepText(const AssignmentEvent& event, const std::string& port,
                           std::uint8_t from) {
    switch (event.step) {
        case AssignmentStep::Waiting:
            return QStringLiteral("等待新模块…（请把下一个模块接到 %1）")
                .arg(stationPlace(port, from));
        case AssignmentStep::Unreadable:
            return QStringLiteral(
                       "%1 的应答每次都无法读取，可能有两个模块；"
                       "在只有一个模块应答之前不写入。")
                .arg(stationPlace(port, from));
        case AssignmentStep::Taken:
            return QStringLiteral("%1 已有模块应答，不使用。")
                .arg(stationPlace(port, event.station));
        case AssignmentStep::Moved:
            return QStringLiteral("模块已从站 %1 移到站 %2。").arg(from).arg(event.station);
        case AssignmentStep::NotConfirmed:
            // Such an event must carry its failure: value() throws without one.
            return QStringLiteral("移到站 %1 没有确认（%2）；此站不再使用。")
                .arg(event.station)
                .arg(chineseText(event.failure.value()));
    }
    return {};
}

// With 3 modules moved and 1 move unconfirmed, the text opens with both counts; the second is left
// out when it is zero.
QString assignmentEndText(const AssignmentRun& run, const AssignmentPlan& plan) {
    QString text = QStringLiteral("编址结束：%1 个模块已移动").arg(run.moved.size());
    if (!run.notConfirmed.empty()) {
        text += QStringLiteral("，%1 次移动没有确认").arg(run.notConfirmed.size());
    }
    text += QStringLiteral("。");
    switch (run.end) {
        case AssignmentEnd::NoStationLeft:
            text += QStringLiteral("站 %1 到 247 都已占用，站 %2 的模块留在原处。")
                        .arg(plan.first)
                        .arg(plan.from);
            break;
        case AssignmentEnd::PortLost:
            text += QStringLiteral("线路已断开：%1").arg(chineseText(run.portFailure.value()));
            break;
        // The other ends need no reason, so the counts stand alone.
        default:
            break;
    }
    return text;
}
