#include <QApplication>
#include <QSessionManager>

#include "qt/command_line.h"
#include "qt/main_window/interface_font.h"
#include "qt/main_window/lights.h"
#include "qt/main_window/message_boxes.h"
#include "qt/program.h"
#include "qt/tools/tool_dialogs.h"
#include "qthistory/history_location.h"
#include "qtserial/serial_port.h"
#ifdef Q_OS_UNIX
#include "qtserial/stop_signals.h"
#endif

int main(int argc, char* argv[]) {
    QApplication::setApplicationName(QStringLiteral("gasbench"));
    QApplication::setApplicationVersion(QStringLiteral(GASBENCH_VERSION));
    const CommandLine command = readCommandLine(argc, argv);
    if (command.exitStatus) {
        return *command.exitStatus;
    }

    QApplication app(argc, argv);
    // Names the installed menu entry, whose icon and name the desktop shows
    // for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.gasbench.gasbench"));
    // No display name: the window system would append it to every title,
    // and the message boxes' titles must stand as they are.
    QApplication::setWindowIcon(applicationIcon());
    preferChineseInterfaceFont();

    QtCommPort port;
    QtDialogs dialogs;
    QtToolDialogs toolDialogs;
    Program program(port, dialogs, toolDialogs, {defaultHistoryPath(), command.historyUrl});
    program.window().show();
    if (command.openTrend) {
        program.openTrend();
    }
    if (command.openCalibration) {
        program.openCalibration();
    }
    if (!command.benchFile.isEmpty()) {
        program.openBench(command.benchFile);
    }
    if (!command.logFile.isEmpty()) {
        program.trend().startRecording(command.logFile);
    }
#ifdef Q_OS_UNIX
    StopSignals stops([&program] { program.quit(); });
#endif
    // The session asks for the program's data before it ends the program:
    // a calibration run going is cancelled then, while the program still has
    // the event loop that puts the values found back. With no run going the
    // session's end is left to Qt, and a logout called off leaves the
    // program as it was.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [&program](QSessionManager&) {
        if (program.calibration().running()) {
            program.quit();
        }
    });
    return QApplication::exec();
}
