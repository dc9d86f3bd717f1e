/*
 * Inserts one run with its steps and check points straight into the runs, steps and step_checks
 * tables of an SQLite file, giving a test rows in the old layout. The tables must exist already,
 * as none are created here. A single query object on a connection of its own makes the inserts in
 * turn, first the run, whose new number the step and check rows then carry. The first insert that
 * fails ends the work, and the connection is closed and removed either way.
 */
#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "history/run.h"
#include "history/step_encoding.h"

// Writes a run into a database of the first schema (versions 1 and 2) the
// way the store wrote them then: a row per step, a row per check point.
// Returns the run's number, or 0 with a warning.
inline std::int64_t writeFirstSchemaRun(const QString& path, const Run& run) {
    // Qt keeps connections by name for the whole program. The name is free again after a call, so
    // calls may follow one another but not overlap.
    const QString name = QStringLiteral("first-schema-writer");
    std::int64_t number = 0;
    {
        // The block makes db and q end before removeDatabase below, which needs the connection to
        // be out of use.
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QSqlQuery q(db);
        const auto text = [](const std::string& value) { return QString::fromStdString(value); };
        // A missing value becomes a null of its type, so the column holds NULL and not 0.
        const auto nullable = [](const std::optional<double>& value) {
            return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double));
        };
        const auto parameters = [&](const std::optional<std::string>& value) {
            return value ? QVariant(text(*value)) : QVariant(QMetaType(QMetaType::QString));
        };
        // Returns false so that a failed insert can be reported and left in one statement.
        const auto fail = [&q] {
            qWarning() << q.lastError().text();
            return false;
        };
        // Called on the spot: a return from inside the nested loops leaves them all and still
        // reaches the closing steps below.
        const bool written = [&] {
            if (!db.open()) {
                return false;
            }
            // The values are bound by position, so the list below has to keep the order of these
            // columns. There is no column for the run's batch, which is therefore not stored.
            q.prepare(
                "INSERT INTO runs (run_key, started_utc, ended_utc, software_version, port, baud,"
                " station, serial, model, operator_name, gas, range_low, range_high, unit,"
                " cylinder, cylinder_concentration, cylinder_expiry, verdict, reason, sent)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            // A run with a reason needs at least one value in it, since at(0) throws on an empty
            // list. A run without one gets empty text in that column, not NULL.
            for (const QVariant& value :
                 {QVariant(text(run.key)), QVariant(text(run.startedUtc)),
                  QVariant(text(run.endedUtc)), QVariant(text(run.softwareVersion)),
                  QVariant(text(run.port)), QVariant(run.baud), QVariant(run.station),
                  QVariant(text(run.serial)), QVariant(text(run.model)),
                  QVariant(text(run.operatorName)), QVariant(text(run.gas)), QVariant(run.rangeLow),
                  QVariant(run.rangeHigh), QVariant(text(run.unit)), QVariant(text(run.cylinder)),
                  nullable(run.cylinderConcentration), QVariant(text(run.cylinderExpiry)),
                  QVariant(QString::fromUtf8(verdictName(run.verdict))),
                  // the words a version before codes kept
                  QVariant(text(run.reason ? run.reason->values.at(0) : std::string())),
                  QVariant(run.sent ? 1 : 0)}) {
                q.addBindValue(value);
            }
            if (!q.exec()) {
                return fail();
            }
            // The number the database gave. The run's own number field is not used.
            number = q.lastInsertId().toLongLong();
            for (std::size_t i = 0; i < run.steps.size(); ++i) {
                const RunStep& step = run.steps[i];
                std::optional<std::string> held;
                if (step.held) {
                    // parametersText takes a full ParameterChanges, so the held values are copied
                    // to its front and the entries after them keep their initial value. step.held
                    // must not be the longer of the two.
                    ParameterChanges all{};
                    std::copy(step.held->begin(), step.held->end(), all.begin());
                    held = parametersText(all);
                }
                // Preparing again drops the statement before it and its bound values, which lets
                // one query serve all three tables.
                q.prepare(
                    "INSERT INTO steps (run_number, step_index, name, started_utc, ended_utc,"
                    " reading_count, reading_mean, reading_min, reading_max, slope_per_minute,"
                    " mean_voltage, gas_on_seconds, t50, t90, t10, repeat_count, repeat_rsd,"
                    " note, proposed, written, held, trace) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?,"
                    " ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
                // The step index counts from 0. The two repeatability columns are NULL together
                // when it was not measured, and a step without a trace gets NULL, not an empty
                // blob. The run number needs fromValue because std::int64_t can be long, for which
                // QVariant's constructors are ambiguous.
                for (const QVariant& value :
                     {QVariant::fromValue(number),
                      QVariant(static_cast<int>(i)),
                      QVariant(text(step.name)),
                      QVariant(text(step.startedUtc)),
                      QVariant(text(step.endedUtc)),
                      QVariant(step.summary.count),
                      QVariant(step.summary.mean),
                      QVariant(step.summary.minimum),
                      QVariant(step.summary.maximum),
                      QVariant(step.summary.slopePerMinute),
                      nullable(step.summary.meanVoltage),
                      nullable(step.gasOnSeconds),
                      nullable(step.t50),
                      nullable(step.t90),
                      nullable(step.t10),
                      step.repeatability ? QVariant(step.repeatability->count)
                                         : QVariant(QMetaType(QMetaType::Int)),
                      nullable(step.repeatability
                                   ? std::optional(step.repeatability->relativeStdDevPercent)
                                   : std::nullopt),
                      QVariant(text(step.note)),
                      parameters(parametersText(step.proposed)),
                      parameters(parametersText(step.written)),
                      parameters(held),
                      step.trace.empty()
                          ? QVariant(QMetaType(QMetaType::QByteArray))
                          : QVariant(QByteArray::fromStdString(traceBytes(step.trace)))}) {
                    q.addBindValue(value);
                }
                if (!q.exec()) {
                    return fail();
                }
                // Points count from 0 again in each step, so a check row is told apart by run,
                // step and point together.
                for (std::size_t p = 0; p < step.checks.size(); ++p) {
                    const CheckPoint& check = step.checks[p];
                    q.prepare(
                        "INSERT INTO step_checks (run_number, step_index, point_index, applied,"
                        " reading, error_value, limit_value, passed)"
                        " VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
                    for (const QVariant& value :
                         {QVariant::fromValue(number), QVariant(static_cast<int>(i)),
                          QVariant(static_cast<int>(p)), QVariant(check.applied),
                          QVariant(check.read), QVariant(check.error), QVariant(check.limit),
                          QVariant(check.passed ? 1 : 0)}) {
                        q.addBindValue(value);
                    }
                    if (!q.exec()) {
                        return fail();
                    }
                }
            }
            return true;
        }();
        // The number is set as soon as the run's row is in, so a step or check that fails later
        // has to clear it.
        if (!written) {
            number = 0;
        }
        // Ends the last statement before its connection is closed.
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return number;
}
