#pragma once

#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "qt/program.h"
#include "qthistory/history_location.h"
#include "qtserial/serial_port.h"
#include "recording_dialogs.h"
#include "scripted_tool_dialogs.h"

// How long a wait for a state may take before the test gives up: the
// machine's cores are shared, so be generous.
inline constexpr int kWaitMs = 10000;

// How long a test that checks that nothing happens watches for it: far more
// than a reply at 9600 baud takes.
inline constexpr int kQuietMs = 300;

// Runs the event loop for `ms` as the program runs it. QTest::qWait sleeps
// 10 ms between its turns, which holds ticks and serial events back; where
// timing is measured or matters, wait with this.
inline void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The whole program against gasbench-sim: the module on a pseudo-terminal
// linked as COM1 in a temporary configuration folder, and the program, wired
// as it runs, over a real QtCommPort whose start-up opens COM1. Message boxes
// are recorded, not shown; the tool windows' questions are answered by the test. The module writes
// a trace of every reply it sends. The program's history and what it
// remembers live in the temporary folder too (XDG_DATA_HOME, XDG_CONFIG_HOME).
class SimSession {
public:
    QTemporaryDir config;
    QProcess sim;
    QString device;
    QByteArray simErrors;  // what the module said on stderr so far
    std::unique_ptr<QtCommPort> port;
    RecordingDialogs dialogs;
    ScriptedToolDialogs toolDialogs;
    std::unique_ptr<Program> program;
    QtMainWindow* window = nullptr;  // the program's, once started
    // Set before start() to put something between the program and its port.
    std::function<CommPort&(QtCommPort&)> between;
    // Set before start() to send ended runs to a shared history.
    QString sharedHistory;

    SimSession() = default;
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;

    ~SimSession() {
        // The program lets go of the port before the port goes, and both
        // before the module they talk to.
        window = nullptr;
        program.reset();
        port.reset();
        stopModule();
        for (const auto& [name, value] : savedEnvironment_) {
            if (value) {
                qputenv(name.constData(), *value);
            } else {
                qunsetenv(name.constData());
            }
        }
    }

    // Starts the module (with `arguments` after --port 1) and then the
    // program; false, with the reason logged, when either does not come up.
    bool start(const QStringList& arguments = {}) {
        return startModule(arguments) && startProgram();
    }

    // Starts the program once the module runs (startModule).
    bool startProgram() {
        port = std::make_unique<QtCommPort>();
        program = std::make_unique<Program>(
            between ? between(*port) : *port,
            [p = port.get()](bool held) { p->setEventsHeld(held); }, dialogs, toolDialogs,
            [] { return std::chrono::system_clock::now(); },
            HistoryPlaces{historyPath(), sharedHistory});
        window = &program->window();
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) {
            qWarning() << "the window was not shown";
            return false;
        }
        if (!port->portOpen()) {
            qWarning() << "start-up did not open COM1 on" << device;
            return false;
        }
        return true;
    }

    // Starts only the module, on COM1 in this session's configuration folder;
    // `device` is then its pseudo-terminal.
    bool startModule(const QStringList& arguments = {}) {
        if (!config.isValid()) {
            qWarning() << "no temporary folder:" << config.errorString();
            return false;
        }
        // The module makes its link here and the port looks it up here.
        setEnvironment("XDG_CONFIG_HOME", config.path());
        setEnvironment("XDG_DATA_HOME", config.filePath(QStringLiteral("data")));

        QObject::connect(&sim, &QProcess::readyReadStandardError,
                         [this] { simErrors += sim.readAllStandardError(); });
        sim.start(QStringLiteral(GASBENCH_SIM),
                  QStringList{"--port", "1", "--trace", tracePath()} + arguments);
        if (!sim.waitForStarted(kWaitMs)) {
            qWarning() << "gasbench-sim did not start:" << sim.errorString();
            return false;
        }
        // A module has a processor of its own and answers within its
        // turnaround however busy the bench's computer is; the simulated one
        // shares the machine, and on a loaded one it answered later than the
        // module client waits, three times in a row. Ahead of the load it
        // keeps its time. Only root may raise a priority: elsewhere it stays.
        (void)setpriority(PRIO_PROCESS, id_t(sim.processId()), -10);
        while (!sim.canReadLine()) {
            if (!sim.waitForReadyRead(kWaitMs)) {
                qWarning() << "no device path from gasbench-sim:" << simErrors;
                return false;
            }
        }
        device = QString::fromUtf8(sim.readLine()).trimmed();
        if (!device.startsWith("/dev/")) {
            qWarning() << "gasbench-sim printed" << device << "instead of its device";
            return false;
        }
        return true;
    }

    // Ends the module as if it were unplugged; its end of the line closes.
    void stopModule() {
        if (sim.state() == QProcess::NotRunning) {
            return;
        }
        sim.terminate();
        if (!sim.waitForFinished(kWaitMs)) {
            sim.kill();
            sim.waitForFinished(kWaitMs);
        }
    }

    // Sends the module a signal that switches one of its faults, and waits
    // until it says so on stderr with `line`.
    bool switchFault(int signalNumber, const QByteArray& line) {
        const qsizetype seen = simErrors.size();
        ::kill(pid_t(sim.processId()), signalNumber);
        if (!QTest::qWaitFor([&] { return simErrors.indexOf(line, seen) >= 0; }, kWaitMs)) {
            qWarning() << "gasbench-sim did not say" << line << "; it said" << simErrors;
            return false;
        }
        return true;
    }

    // The program's own history, under this session's XDG_DATA_HOME.
    static QString historyPath() { return defaultHistoryPath(); }

    // The module's trace: a line for every reply, written once its last
    // byte is on the line.
    QString tracePath() const { return config.filePath("replies.txt"); }

    int repliesSent() const {
        QFile trace(tracePath());
        return trace.open(QIODevice::ReadOnly) ? int(trace.readAll().count('\n')) : 0;
    }

    // Waits until the module has sent `count` replies, the last of them whole.
    bool waitForRepliesSent(int count) {
        if (!QTest::qWaitFor([&] { return repliesSent() >= count; }, kWaitMs)) {
            qWarning() << "the module sent" << repliesSent() << "replies, not" << count;
            return false;
        }
        return true;
    }

    // Waits until the received count reaches `count`, that is until the
    // window has handled the reply to the last request; false when it never
    // does or goes past.
    bool waitForReceived(int count) {
        const bool reached =
            QTest::qWaitFor([&] { return number("lblErrCounter") >= count; }, kWaitMs);
        if (!reached || number("lblErrCounter") != count) {
            qWarning() << "received count" << text("lblErrCounter") << "instead of" << count
                       << "; last reply" << text("txtState");
            return false;
        }
        return true;
    }

    Form& form() { return window->window().form; }

    template <typename T = QWidget>
    T* widget(const QString& name) const {
        T* found = window->findChild<T*>(name);
        if (!found) {
            qWarning() << "no control" << name;
        }
        return found;
    }

    // The text a label, a line field or a multi-line field shows.
    QString text(const QString& name) const {
        QWidget* w = widget(name);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            return label->text();
        }
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            return edit->text();
        }
        if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
            return edit->toPlainText();
        }
        return QStringLiteral("<no text in %1>").arg(name);
    }

    int number(const QString& name) const { return text(name).toInt(); }

    // False when there is no such button.
    bool click(const QString& name) {
        auto* button = widget<QPushButton>(name);
        if (!button) {
            return false;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    // Replaces what a line field holds by typing, as the user does; false when
    // there is no such field or it did not take the text.
    bool type(const QString& name, const QString& typed) {
        auto* edit = widget<QLineEdit>(name);
        if (!edit) {
            return false;
        }
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, typed);
        if (edit->text() != typed) {
            qWarning() << name << "shows" << edit->text() << "after typing" << typed;
            return false;
        }
        return true;
    }

    // Chooses an entry of a list with the arrow keys, as the user can; false
    // when the list has no such entry.
    bool choose(const QString& list, const QString& entry) {
        auto* combo = widget<QComboBox>(list);
        const int wanted = combo ? combo->findText(entry) : -1;
        if (wanted < 0) {
            return false;
        }
        for (int step = 0; step < combo->count() && combo->currentIndex() != wanted; ++step) {
            QTest::keyClick(combo, combo->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
        }
        return combo->currentIndex() == wanted;
    }

    // Which light picture is in front: of the three stacked pictures, the one
    // raised last comes last among its parent's children.
    QString frontLight() const {
        QWidget* any = widget("imgConnected");
        if (!any || !any->parentWidget()) {
            return {};
        }
        QString front;
        for (QObject* child : any->parentWidget()->children()) {
            const QString name = child->objectName();
            if (name == "imgConnected" || name == "ImgYellow" || name == "imgNotConnected") {
                front = name;
            }
        }
        return front;
    }

private:
    // For this session, and back as it was afterwards.
    void setEnvironment(const char* name, const QString& value) {
        if (!savedEnvironment_.contains(name)) {
            savedEnvironment_[name] = qEnvironmentVariableIsSet(name)
                                          ? std::optional<QByteArray>(qgetenv(name))
                                          : std::nullopt;
        }
        qputenv(name, value.toUtf8());
    }

    std::map<QByteArray, std::optional<QByteArray>> savedEnvironment_;
};

// Looks at the line when Timer2 falls due, and at what its tick then did. A
// tick that comes while a reply is still on its way empties the buffer and
// sends again, so that reply is never counted: the counts then part for good.
// That is timing, not a fault, as long as the reply was not yet whole. A
// whole reply left unhandled until the next tick is a fault.
class TickWatch : public QObject {
public:
    explicit TickWatch(SimSession& s) : s_(s) {
        const_cast<QTimer&>(s.window->timer2()).installEventFilter(this);
        // Before whoever connects later, so that they see the counts settled.
        connect(s.window, &QtMainWindow::handlerEnded, this, [this] { handlerEnded(); });
    }
    int ticks = 0;
    int overtaking = 0;
    int wholeReplyLeft = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Timer) {
            return false;
        }
        ++ticks;
        const int received = s_.number("lblErrCounter");
        if (s_.port->rThreshold() > 0 && s_.number("lblCounter") > received + overtaking) {
            due_ = Due{received, s_.number("lblCounter"),
                       s_.port->inBufferCount() >= s_.port->rThreshold()};
        }
        return false;
    }

private:
    struct Due {
        int received;  // when the tick fell due with a request under way
        int cycles;
        bool whole;  // the reply was whole in the buffer then
    };

    void handlerEnded() {
        if (!due_) {
            return;
        }
        if (s_.number("lblErrCounter") > due_->received) {
            due_.reset();  // the reply was handled before the tick
        } else if (s_.number("lblCounter") > due_->cycles) {
            ++(due_->whole ? wholeReplyLeft : overtaking);
            due_.reset();
        }
    }

    SimSession& s_;
    std::optional<Due> due_;
};
