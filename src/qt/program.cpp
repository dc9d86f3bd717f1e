#include "qt/program.h"

#include <chrono>

Program::Program()
    : record_([] { return std::chrono::system_clock::now(); }),
      recordingPort_(port_, record_),
      lendablePort_(recordingPort_),
      window_(lendablePort_, dialogs_),
      trend_(new QtTrendWindow(record_, &window_)),
      parameters_(new QtParametersWindow(window_, lendablePort_, record_, toolDialogs_, &window_)),
      calibration_(
          new QtCalibrationWindow(window_, lendablePort_, record_, toolDialogs_, &window_)) {
    dialogs_.setHost(&window_);
    window_.setEventHold([this](bool held) { port_.setEventsHeld(held); });
    trend_->follow(window_);
    parameters_->follow();
    calibration_->follow();
}
