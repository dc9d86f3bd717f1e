#pragma once

#include <QString>
#include <QStringList>

#include "procedures/procedure_step.h"
#include "procedures/run_result.h"
#include "session/plan_inputs.h"

// What the calibration window says about a run, in its words.

// Why the window does not start a run with these inputs.
QString refusalText(const RefusedInput& refused);

// A row of the check results (项目, 通入, 读数, 误差, 允差 ±, 判定): the
// check after the writes, the check back in zero gas after a span, or a
// test point.
QStringList checkRow(ProcedureStep step, const CheckPoint& point);

// T50, T90 and T10, and why one is missing.
QString responseTimesText(const RunResult& result);

// The verdict and what the module was left with; repeatability and zero
// drift when they were measured.
QString resultText(const RunResult& result, const QString& unit);
