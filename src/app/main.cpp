#include <QApplication>

#include "app/qt_dialogs.h"
#include "app/qt_lights.h"
#include "app/qt_main_window.h"
#include "serial/qt_comm_port.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("gasbench"));
    // No display name: the window system would append it to every title,
    // and the message boxes' titles must stand as they are.
    QApplication::setWindowIcon(applicationIcon());

    QtCommPort port;
    QtDialogs dialogs;
    QtMainWindow window(port, dialogs);
    dialogs.setHost(&window);
    window.setEventHold([&port](bool held) { port.setEventsHeld(held); });
    window.show();
    return QApplication::exec();
}
