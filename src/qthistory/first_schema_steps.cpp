/*
 * Rebuilds a run's steps from two tables: one query makes the steps in step_index order, a second
 * hangs the check points on them. The two are matched by position, as a check's step_index is used
 * as an index into the vector just built, which holds only when the steps are numbered from 0
 * without gaps. A failed query passes its own failure on, while contents that cannot be decoded
 * refuse the whole run as damaged.
 */
#include "qthistory/first_schema_steps.h"

#include <algorithm>
#include <utility>

#include "history/step_encoding.h"
#include "qthistory/sql_statement.h"

Result<std::vector<RunStep>> firstSchemaSteps(const QSqlDatabase& db, const QString& where,
                                              std::int64_t run) {
    const auto damaged = [&] {
        return Failure(FailureCode::StepsDamaged, {where.toStdString(), std::to_string(run)});
    };
    std::vector<RunStep> steps;
    Statement rows(
        db, where,
        QStringLiteral("SELECT name, started_utc, ended_utc, reading_count, reading_mean,"
                       " reading_min, reading_max, slope_per_minute, mean_voltage, gas_on_seconds,"
                       " t50, t90, t10, repeat_count, repeat_rsd, note, proposed, written, held,"
                       " trace FROM steps WHERE run_number = ? ORDER BY step_index"));
    if (auto done = rows.bind(QVariant::fromValue(run)).exec(); !done) {
        return done.failure();
    }
    auto& s = rows.query();
    while (s.next()) {
        RunStep step;
        // The numbers are places in the SELECT list above: a column added or moved there shifts
        // those after it.
        step.name = sqlText(s.value(0));
        step.startedUtc = sqlText(s.value(1));
        step.endedUtc = sqlText(s.value(2));
        step.summary = {s.value(3).toInt(),    s.value(4).toDouble(),
                        s.value(5).toDouble(), s.value(6).toDouble(),
                        s.value(7).toDouble(), sqlNullableDouble(s.value(8))};
        step.gasOnSeconds = sqlNullableDouble(s.value(9));
        step.t50 = sqlNullableDouble(s.value(10));
        step.t90 = sqlNullableDouble(s.value(11));
        step.t10 = sqlNullableDouble(s.value(12));
        // repeat_count alone decides whether there is a repeatability; a NULL repeat_rsd beside it
        // reads as 0.
        if (!s.value(13).isNull()) {
            step.repeatability = Repeatability{s.value(13).toInt(), s.value(14).toDouble(), {}, 0};
        }
        step.note = sqlText(s.value(15));
        const auto proposed = parametersFromText(sqlText(s.value(16)));
        const auto written = parametersFromText(sqlText(s.value(17)));
        const auto held = parametersFromText(sqlText(s.value(18)));
        const auto trace = traceFromBytes(s.value(19).toByteArray().toStdString());
        // A failed parse is damage only where the column held something; NULL means the step had
        // none. A held set must also have a value in every place. The trace gets no such
        // allowance: a NULL one goes to traceFromBytes as empty bytes and must decode.
        if ((!s.value(16).isNull() && !proposed) || (!s.value(17).isNull() && !written) ||
            (!s.value(18).isNull() &&
             (!held || std::any_of(held->begin(), held->end(), [](auto v) { return !v; }))) ||
            !trace) {
            return damaged();
        }
        step.proposed = proposed.value_or(ParameterChanges{});
        step.written = written.value_or(ParameterChanges{});
        if (held) {
            step.held = ParameterValues{};
            // For a column that is not NULL the 0 is never taken, as a gap was refused above.
            std::transform(held->begin(), held->end(), step.held->begin(),
                           [](auto v) { return v.value_or(0); });
        }
        step.trace = *trace;
        steps.push_back(std::move(step));
    }

    Statement checks(db, where,
                     QStringLiteral("SELECT step_index, applied, reading, error_value, limit_value,"
                                    " passed FROM step_checks WHERE run_number = ?"
                                    " ORDER BY step_index, point_index"));
    if (auto done = checks.bind(QVariant::fromValue(run)).exec(); !done) {
        return done.failure();
    }
    auto& c = checks.query();
    while (c.next()) {
        const auto index = c.value(0).toLongLong();
        // Checked before it is used as an index: with 3 steps, 0 to 2 pass, and 3 or -1 refuses
        // the run.
        if (index < 0 || static_cast<std::size_t>(index) >= steps.size()) {
            return damaged();
        }
        steps[static_cast<std::size_t>(index)].checks.push_back(
            {c.value(1).toDouble(), c.value(2).toDouble(), c.value(3).toDouble(),
             c.value(4).toDouble(), c.value(5).toInt() != 0});
    }
    return steps;
}
