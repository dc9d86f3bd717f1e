#pragma once

#include <string>
#include <string_view>
#include <vector>

// The history's schema as the steps that built it, oldest first. A database
// holds the number of the last step it took in schema_version; opening it
// takes the steps after that one. A step, once released, is never changed:
// a new one is added.

enum class SqlDialect { Sqlite, Postgres };

struct Migration {
    int version;
    std::vector<std::string_view> statements;
};

const std::vector<Migration>& historyMigrations();
int latestSchemaVersion();

// The statement in the dialect's words: "{number}" is the run number's
// column (never reused), "{text}" a text column compared byte by byte, as
// the filters' prefix ranges need, "{bytes}" a column of bytes.
std::string inDialect(std::string_view statement, SqlDialect dialect);
