#include <QApplication>
#include <chrono>

#include "qt/command_line.h"
#include "qt/interface_font.h"
#include "qt/lights.h"
#include "qt/main_window.h"
#include "qt/message_boxes.h"
#include "qt/serial_port.h"
#include "qt/trend_window.h"
#include "record/line_record.h"
#include "record/recording_port.h"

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
    // The record listens in from the start, whether or not its window is open.
    LineRecord record([] { return std::chrono::system_clock::now(); });
    RecordingPort recordingPort(port, record);
    QtMainWindow window(recordingPort, dialogs);
    dialogs.setHost(&window);
    window.setEventHold([&port](bool held) { port.setEventsHeld(held); });
    auto* trend = new QtTrendWindow(record, &window);
    trend->follow(window);
    window.show();

    if (command.openTrend) {
        trend->open();
    }
    if (!command.logFile.isEmpty()) {
        trend->startRecording(command.logFile);
    }
    return QApplication::exec();
}
