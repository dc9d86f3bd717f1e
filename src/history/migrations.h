#pragma once

#include <string>
#include <string_view>
#include <vector>

// The history's schema as the steps that built it, oldest first. A database
// holds the number of the last step it took in schema_version; opening it
// takes the steps after that one. A step, once released, is never changed:
// a new one is added.

enum class SqlDialect { Sqlite, Postgres };

// Work a step needs beyond SQL, done by the store between the step's
// statements and its `afterConversion` ones.
enum class Conversion {
    None,
    // Every run's rows in `steps` and `step_checks` packed into one row of
    // `run_steps` (packed_steps.h).
    PackSteps,
};

struct Migration {
    int version;
    std::vector<std::string_view> statements;
    Conversion conversion = Conversion::None;
    std::vector<std::string_view> afterConversion{};
};

const std::vector<Migration>& historyMigrations();
int latestSchemaVersion();

// The statement in the dialect's words: "{number}" is the run number's
// column (never reused), "{text}" a text column compared byte by byte, as
// the filters' prefix ranges need, "{bytes}" a column of bytes, "{run key}"
// a run number as the key of a table with one row per run.
std::string inDialect(std::string_view statement, SqlDialect dialect);
