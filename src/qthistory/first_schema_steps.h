#pragma once

#include <QSqlDatabase>
#include <QString>

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "history/run.h"

// A run's steps as the history kept them before they were packed: a row per
// step in `steps`, a row per check point in `step_checks`. Read only to
// convert such a database.
Result<std::vector<RunStep>> firstSchemaSteps(const QSqlDatabase& db, const QString& where,
                                              std::int64_t run);
