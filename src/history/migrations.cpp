#include "history/migrations.h"

namespace {

// The search resumes behind the inserted text, so a replacement that contained `from` would not be
// replaced again. `from` must not be empty: an empty text is found at every position and the loop
// would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

const std::vector<Migration>& historyMigrations() {
    static const std::vector<Migration> migrations = {
        {1,
         {
             "CREATE TABLE schema_version (version INTEGER NOT NULL)",
             "INSERT INTO schema_version (version) VALUES (0)",
             "CREATE TABLE runs ("
             " number {number},"
             " run_key TEXT NOT NULL UNIQUE,"
             " started_utc {text} NOT NULL,"
             " ended_utc TEXT NOT NULL,"
             " software_version TEXT NOT NULL,"
             " port TEXT NOT NULL,"
             " baud INTEGER NOT NULL,"
             " station INTEGER NOT NULL,"
             " serial {text} NOT NULL,"
             " model TEXT NOT NULL,"
             " operator_name {text} NOT NULL,"
             " gas {text} NOT NULL,"
             " range_low DOUBLE PRECISION NOT NULL,"
             " range_high DOUBLE PRECISION NOT NULL,"
             " unit TEXT NOT NULL,"
             " cylinder TEXT NOT NULL,"
             " cylinder_concentration DOUBLE PRECISION,"
             " cylinder_expiry TEXT NOT NULL,"
             " verdict TEXT NOT NULL,"
             " reason TEXT NOT NULL,"
             " sent INTEGER NOT NULL)",
             "CREATE TABLE steps ("
             " run_number BIGINT NOT NULL REFERENCES runs (number),"
             " step_index INTEGER NOT NULL,"
             " name TEXT NOT NULL,"
             " started_utc TEXT NOT NULL,"
             " ended_utc TEXT NOT NULL,"
             " reading_count INTEGER NOT NULL,"
             " reading_mean DOUBLE PRECISION NOT NULL,"
             " reading_min DOUBLE PRECISION NOT NULL,"
             " reading_max DOUBLE PRECISION NOT NULL,"
             " slope_per_minute DOUBLE PRECISION NOT NULL,"
             " mean_voltage DOUBLE PRECISION,"
             " gas_on_seconds DOUBLE PRECISION,"
             " t50 DOUBLE PRECISION,"
             " t90 DOUBLE PRECISION,"
             " t10 DOUBLE PRECISION,"
             " repeat_count INTEGER,"
             " repeat_rsd DOUBLE PRECISION,"
             " note TEXT NOT NULL,"
             // parameters as in step_encoding.h; NULL when there are none
             " proposed TEXT,"
             " written TEXT,"
             " held TEXT,"
             " trace {bytes},"
             " PRIMARY KEY (run_number, step_index))",
             "CREATE TABLE step_checks ("
             " run_number BIGINT NOT NULL,"
             " step_index INTEGER NOT NULL,"
             " point_index INTEGER NOT NULL,"
             " applied DOUBLE PRECISION NOT NULL,"
             " reading DOUBLE PRECISION NOT NULL,"
             " error_value DOUBLE PRECISION NOT NULL,"
             " limit_value DOUBLE PRECISION NOT NULL,"
             " passed INTEGER NOT NULL,"
             " PRIMARY KEY (run_number, step_index, point_index),"
             " FOREIGN KEY (run_number, step_index) REFERENCES steps (run_number, step_index))",
         }},
        // The list and the look-up by serial number stay fast with many runs
        // (bench/history_bench.cpp).
        {2,
         {
             "CREATE INDEX runs_by_start ON runs (started_utc, number)",
             "CREATE INDEX runs_by_serial ON runs (serial, started_utc, number)",
             "CREATE INDEX runs_by_verdict ON runs (verdict)",
             "CREATE INDEX runs_unsent ON runs (sent)",
         }},
        // A run's steps as one packed row: a third of the room a row per step
        // and per check point took (docs/performance.md). A run without
        // steps has no row. The look-up by serial number needs nothing more
        // than the serial number from its index, and the unsent runs are few.
        {3,
         {
             "CREATE TABLE run_steps ("
             " run_number {run key} REFERENCES runs (number),"
             " steps {bytes} NOT NULL)",
         },
         Conversion::PackSteps,
         {
             "DROP TABLE step_checks",
             "DROP TABLE steps",
             "DROP INDEX runs_by_serial",
             "CREATE INDEX runs_by_serial ON runs (serial)",
             "DROP INDEX runs_unsent",
             "CREATE INDEX runs_unsent ON runs (number) WHERE sent = 0",
         }},
        // The runs of one bench's run together: each module's run names the
        // batch it was one of, a run alone none.
        {4,
         {
             "ALTER TABLE runs ADD COLUMN batch {text} NOT NULL DEFAULT ''",
             "CREATE INDEX runs_by_batch ON runs (batch)",
         }},
        // A run's reason as a failure code and its values (stored_failure.h),
        // which each front words in its own language. The rows before it
        // keep their words in `reason`, shown as they were kept.
        {5,
         {
             "ALTER TABLE runs ADD COLUMN failure TEXT",
         }},
    };
    return migrations;
}

int latestSchemaVersion() {
    // Relies on the list being non-empty and in rising order of version.
    return historyMigrations().back().version;
}

std::string inDialect(std::string_view statement, SqlDialect dialect) {
    std::string text(statement);
    if (dialect == SqlDialect::Sqlite) {
        // SQLite takes a column as the table's row id only when its type is spelled INTEGER, and
        // AUTOINCREMENT keeps the number of a deleted row from being given out again.
        replaceAll(text, "{number}", "INTEGER PRIMARY KEY AUTOINCREMENT");
        // SQLite compares text byte by byte by default, so no collation is named.
        replaceAll(text, "{text}", "TEXT");
        replaceAll(text, "{bytes}", "BLOB");
        replaceAll(text, "{run key}", "INTEGER PRIMARY KEY");  // the table's own row id
    } else {
        // BY DEFAULT still accepts a number given in the INSERT, where ALWAYS would refuse it.
        replaceAll(text, "{number}", "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
        // Without the "C" collation the order would follow the database's locale.
        replaceAll(text, "{text}", "TEXT COLLATE \"C\"");
        replaceAll(text, "{bytes}", "BYTEA");
        // No identity here: the number has to be that of an existing row in runs.
        replaceAll(text, "{run key}", "BIGINT PRIMARY KEY");
    }
    return text;
}
