#pragma once

#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>

#include <functional>
#include <memory>
#include <optional>

#include "qt/main_window.h"
#include "qtserial/serial_port.h"
#include "recording_dialogs.h"

// Runs the event loop for `ms` as the program runs it. QTest::qWait sleeps
// 10 ms between its turns, which holds ticks and serial events back; where
// timing is measured or matters, wait with this.
inline void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The whole tool against gasbench-sim: the module on a pseudo-terminal linked
// as COM1 in a temporary configuration folder, and the window over a real
// QtCommPort whose start-up opens COM1. Message boxes are recorded, not shown.
class SimSession {
public:
    QTemporaryDir config;
    QProcess sim;
    QString device;
    QByteArray simErrors;  // what the module said on stderr so far
    std::unique_ptr<QtCommPort> port;
    RecordingDialogs dialogs;
    std::unique_ptr<QtMainWindow> window;
    // Set before start() to put something between the window and its port.
    std::function<CommPort&(QtCommPort&)> between;

    SimSession() = default;
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;

    ~SimSession() {
        // The window lets go of the port before the port goes, and both before
        // the module they talk to.
        window.reset();
        port.reset();
        stopModule();
        if (savedConfigHome_) {
            qputenv("XDG_CONFIG_HOME", *savedConfigHome_);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }

    // Starts the module (with `arguments` after --port 1) and then the window;
    // false, with the reason logged, when either does not come up.
    bool start(const QStringList& arguments = {}) {
        if (!startModule(arguments)) {
            return false;
        }
        port = std::make_unique<QtCommPort>();
        window = std::make_unique<QtMainWindow>(between ? between(*port) : *port, dialogs);
        window->setEventHold([p = port.get()](bool held) { p->setEventsHeld(held); });
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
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
        if (qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
            savedConfigHome_ = qgetenv("XDG_CONFIG_HOME");
        }
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());

        QObject::connect(&sim, &QProcess::readyReadStandardError,
                         [this] { simErrors += sim.readAllStandardError(); });
        sim.start(QStringLiteral(GASBENCH_SIM), QStringList{"--port", "1"} + arguments);
        if (!sim.waitForStarted(10000)) {
            qWarning() << "gasbench-sim did not start:" << sim.errorString();
            return false;
        }
        while (!sim.canReadLine()) {
            if (!sim.waitForReadyRead(10000)) {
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
        if (!sim.waitForFinished(10000)) {
            sim.kill();
            sim.waitForFinished(10000);
        }
    }

    // Sends the module a signal that switches one of its faults, and waits
    // until it says so on stderr with `line`.
    bool switchFault(int signalNumber, const QByteArray& line) {
        const qsizetype seen = simErrors.size();
        ::kill(pid_t(sim.processId()), signalNumber);
        for (int waited = 0; waited < 10000; waited += 20) {
            if (simErrors.indexOf(line, seen) >= 0) {
                return true;
            }
            QTest::qWait(20);
        }
        qWarning() << "gasbench-sim did not say" << line << "; it said" << simErrors;
        return false;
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
    std::optional<QByteArray> savedConfigHome_;
};
