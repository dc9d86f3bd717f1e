#pragma once

#include <QString>

#include <memory>

#include "base/result.h"
#include "qthistory/sql_history_store.h"

// Where the history lives: the bench's own SQLite file, and optionally a
// shared PostgreSQL database named by a URL (`--history URL`, or the
// `history` key of the settings file).

// $XDG_DATA_HOME/gasbench/history.sqlite (~/.local/share/gasbench/ by default).
QString defaultHistoryPath();

// $XDG_CONFIG_HOME/gasbench/gasbench.conf (~/.config/gasbench/ by default).
QString settingsPath();

// The settings file's `history` key; empty when there is none.
QString historySetting();

// postgresql://user@host[:port]/database[?name=value&…], read as libpq reads
// such a URL: the query may set any of libpq's connection options (sslmode,
// connect_timeout, application_name, sslrootcert …), and its host, port, user
// and dbname stand in for the URL's own (`?host=/run/postgresql&port=5433`
// for a unix socket). An option libpq does not know, a value that cannot
// reach libpq as written, or a second value for one option is refused naming
// the option. So is a password, in the URL or as an option: it would sit in
// the shell's history, the process list and the settings file in the clear.
Result<PostgresTarget> postgresTarget(const QString& url);

Result<std::unique_ptr<SqlHistoryStore>> openSharedHistory(const QString& url);
