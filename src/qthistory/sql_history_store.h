#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>

#include "history/history_store.h"
#include "history/migrations.h"
#include "qthistory/run_lock.h"

// Where a shared history lives on a PostgreSQL server. No password: libpq
// takes it from ~/.pgpass or PGPASSWORD.
struct PostgresTarget {
    QString user;
    QString host;  // a name, an address, or the folder of a unix socket
    int port = 5432;
    QString database;
    // libpq's other connection options by name (sslmode, connect_timeout …),
    // handed to libpq as they are.
    std::map<QString, QString> options;
};

// The history in a database through Qt SQL: SQLite for a bench's own
// history, PostgreSQL for one shared by several benches, with one schema
// and the same statements. Each call is one transaction.
//
// A bench's own history may be written by several programs at once (the
// window, gasbench-cli calibrate on other ports): each holds a lock for every
// run it has open, in a folder beside the database (history.sqlite.open-runs,
// a file per run number), and closeInterruptedRuns closes only the runs whose
// lock is free. The shared history receives closed runs only and keeps no locks.
class SqlHistoryStore : public HistoryStore {
public:
    // Opens the database, creating it when there is no file, and brings its
    // schema up to date (to `schemaVersion`, which tests lower). A file that
    // is not a history database, cannot be read, or cannot be written is a
    // failure and is left as it is.
    static Result<std::unique_ptr<SqlHistoryStore>> openSqlite(
        const QString& path, int schemaVersion = latestSchemaVersion());
    static Result<std::unique_ptr<SqlHistoryStore>> openPostgres(const PostgresTarget& target);

    ~SqlHistoryStore() override;
    SqlHistoryStore(const SqlHistoryStore&) = delete;
    SqlHistoryStore& operator=(const SqlHistoryStore&) = delete;

    // The version the schema is at.
    Result<int> schemaVersion();

    Result<std::int64_t> beginRun(const Run& run) override;
    Result<void> commitStep(std::int64_t run, const RunStep& step) override;
    Result<void> endRun(std::int64_t run, Verdict verdict, const std::optional<Failure>& reason,
                        const std::string& endedUtc) override;
    Result<std::vector<RunSummary>> listRuns(const RunFilter& filter) override;
    Result<Run> loadRun(std::int64_t run) override;
    Result<std::vector<BatchSummary>> listBatches() override;
    Result<int> closeInterruptedRuns() override;
    Result<std::vector<std::int64_t>> unsentRuns() override;
    Result<void> markSent(std::int64_t run) override;
    Result<bool> receiveRun(const Run& run) override;

private:
    SqlHistoryStore(QString connection, SqlDialect dialect, QString where,
                    std::filesystem::path lockFolder);
    // True when data was converted on the way.
    Result<bool> migrate(int schemaVersion);
    // True when so many runs' serial numbers start with `prefix` that
    // listing them should not go through the serial number's index.
    Result<bool> isCommonSerialPrefix(const std::string& prefix);
    std::filesystem::path lockOf(std::int64_t run) const;

    QString connection_;
    SqlDialect dialect_;
    QString where_;                             // named in every failure
    std::filesystem::path lockFolder_;          // empty for the shared history
    std::map<std::int64_t, RunLock> openRuns_;  // begun here and not yet ended
};
