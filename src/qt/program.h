#pragma once

#include "qt/main_window.h"
#include "qt/message_boxes.h"
#include "qtserial/serial_port.h"
#include "qt/trend_window.h"
#include "record/line_record.h"
#include "record/recording_port.h"

// The program's objects, wired as it runs them: the serial port, the message
// boxes, the record listening in on the line from the start, the main window
// and the trend window beside it. Needs the application to exist.
class Program {
public:
    Program();

    QtMainWindow& window() { return window_; }
    QtTrendWindow& trend() { return *trend_; }

private:
    QtCommPort port_;
    QtDialogs dialogs_;
    LineRecord record_;
    RecordingPort recordingPort_;
    QtMainWindow window_;
    QtTrendWindow* trend_;  // a child of the main window
};
