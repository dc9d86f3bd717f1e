#include <QApplication>

#include "qt/interface_font.h"
#include "qt/lights.h"
#include "qt/main_window.h"
#include "qt/message_boxes.h"
#include "qt/serial_port.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("gasbench"));
    // No display name: the window system would append it to every title,
    // and the message boxes' titles must stand as they are.
    QApplication::setWindowIcon(applicationIcon());
    preferChineseInterfaceFont();

    QtCommPort port;
    QtDialogs dialogs;
    QtMainWindow window(port, dialogs);
    dialogs.setHost(&window);
    window.setEventHold([&port](bool held) { port.setEventsHeld(held); });
    window.show();
    return QApplication::exec();
}
