#pragma once

#include <QString>
#include <string>
#include <vector>

#include "bench/bench_file.h"
#include "client/answer_check.h"
#include "client/parameters.h"
#include "procedures/run_result.h"
#include "session/batch_run.h"

// What the bench window calls how a module's read ended, in the words the
// trend window's link statistics use for the same replies.
// The window's title, which its dialogs carry too.
inline const QString kBenchTitle = QStringLiteral("多模块");

QString outcomeCaption(Outcome outcome);

// A module's place on the bench: "COM3 站 11".
QString stationPlace(const std::string& port, int station);

// How fast a run's reading still moves, in the unit shown a minute.
QString slopeCaption(double perMinute);

// The parameters `after` holds other than `before`, by their captions; 原值
// when none.
QString changedValuesText(const ParameterValues& before, const ParameterValues& after);

// Why a module's run did not pass, in the window's words.
QString runReasonText(const RunResult& result);

// The end of a batch over `modules`: how many passed, failed and were put
// back to their values found, and each failing module's place and reason.
QString batchSummaryText(const std::string& batch, const std::vector<BenchModule>& modules,
                         const std::vector<BatchModuleResult>& results);
