#pragma once

class QWidget;

// Makes a tool window the only window of the program taking input
// (application-modal), or one among the others again, where it stands.
// While it borrows the main window's line, the user's hands stay off the
// main window, and the tool window's own 取消 or 停止 still works.
void takeInputAlone(QWidget& window, bool alone);
