#pragma once

#include "qt/calibration_window.h"
#include "qt/main_window.h"
#include "qt/message_boxes.h"
#include "qt/parameters_window.h"
#include "qt/tool_dialogs.h"
#include "qt/trend_window.h"
#include "qtserial/serial_port.h"
#include "record/line_record.h"
#include "record/recording_port.h"
#include "serial/lendable_port.h"

// The program's objects, wired as it runs them: the serial port, the message
// boxes, the record listening in on the line from the start, the main window
// and the tool windows beside it. Needs the application to exist.
class Program {
public:
    Program();

    QtMainWindow& window() { return window_; }
    QtTrendWindow& trend() { return *trend_; }
    QtParametersWindow& parameters() { return *parameters_; }
    QtCalibrationWindow& calibration() { return *calibration_; }

private:
    QtCommPort port_;
    QtDialogs dialogs_;
    LineRecord record_;
    RecordingPort recordingPort_;
    LendablePort lendablePort_;  // the main window's, lent to the module client now and then
    QtToolDialogs toolDialogs_;
    QtMainWindow window_;
    QtTrendWindow* trend_;              // a child of the main window
    QtParametersWindow* parameters_;    // a child of the main window
    QtCalibrationWindow* calibration_;  // a child of the main window
};
