#pragma once

#include <QString>

#include "history/history_store.h"
#include "history/run.h"
#include "qt/calibration/run_identity.h"
#include "serial/comm_port.h"
#include "session/run_identity.h"

// What the calibration window asks of the history, and tells it, about a run.

// What the history knows of the module with this serial number, as the
// operator reads it before a run: its last run's verdict and local start
// time, or that it has none.
QString pastOfModule(HistoryStore& store, const QString& serial);

// Who, where and what a run of the window is about: the port and line speed
// it borrows and the operator's answers.
RunHeader calibrationRunHeader(const CommPort& port, const RunIdentity& identity);
