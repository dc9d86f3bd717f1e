#include "qthistory/sql_history_store.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include "history/packed_steps.h"
#include "history/stored_failure.h"
#include "qthistory/first_schema_steps.h"
#include "qthistory/sql_statement.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace {

// Qt keeps connections in one table for the whole process, and adding a name twice replaces the
// first connection. The counter gives each store its own, such as gasbench-history-0.
QString connectionName() {
    static std::atomic<int> next{0};
    return QStringLiteral("gasbench-history-%1").arg(next++);
}

// QPSQL's connect options, which it appends to the conninfo it hands libpq
// after turning every ';' into a space (so a value cannot hold one). Each
// value is quoted as conninfo quotes, so spaces, quotes and backslashes in
// it reach libpq as they are.
QString connectOptions(const std::map<QString, QString>& options) {
    QStringList pairs;
    for (const auto& [name, value] : options) {
        QString quoted = value;
        // Backslashes are doubled first; the other way round, the ones put before quotes would be
        // doubled too. The value a'b\c becomes 'a\'b\\c'.
        quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        pairs << name + QStringLiteral("='") + quoted + u'\'';
    }
    return pairs.join(u';');
}

// How long a statement waits for another program's lock before it fails.
constexpr int kBusyTimeoutMs = 5000;

// Puts a history in write-ahead log mode. Programs opening a new file at
// once each switch it, and two switching together hold the file against
// each other: SQLite then refuses one of them at once, without the busy
// wait. That one tries again once the other has switched.
Result<void> switchToWal(const QSqlDatabase& db, const QString& path) {
    const QString kSqliteBusy = QStringLiteral("5");
    QDeadlineTimer deadline(kBusyTimeoutMs);
    for (;;) {
        Statement wal(db, path, QStringLiteral("PRAGMA journal_mode = WAL"));
        if (auto done = wal.exec(); !done) {
            if (wal.query().lastError().nativeErrorCode() != kSqliteBusy || deadline.hasExpired()) {
                return done.failure();
            }
            QThread::msleep(10);
            continue;
        }
        if (!wal.query().next() || wal.query().value(0).toString() != QStringLiteral("wal")) {
            return Failure(FailureCode::HistoryWithoutWal, {path.toStdString()});
        }
        return {};
    }
}

// How many runs make a serial number's prefix common: sorting that many
// costs about as much as walking the runs newest first to a page of them.
constexpr int kCommonSerial = 2000;

const QString kRunColumns = QStringLiteral(
    "run_key, started_utc, ended_utc, software_version, port, baud, station, serial, model,"
    " operator_name, gas, range_low, range_high, unit, cylinder, cylinder_concentration,"
    " cylinder_expiry, verdict, reason, sent, batch, failure");

// A reason kept as words by an earlier version stays words in its row when
// the run is sent on; every other reason is kept as its failure.
std::string wordsKept(const std::optional<Failure>& reason) {
    return reason && reason->code == FailureCode::KeptWords ? reason->values.at(0) : std::string();
}

QVariant storedReason(const std::optional<Failure>& reason) {
    if (!reason || reason->code == FailureCode::KeptWords) {
        return QVariant(QMetaType(QMetaType::QString));
    }
    return QString::fromStdString(storedFailure(*reason));
}

void bindRun(Statement& statement, const Run& run, bool sent) {
    statement.bind(sqlText(run.key))
        .bind(sqlText(run.startedUtc))
        .bind(sqlText(run.endedUtc))
        .bind(sqlText(run.softwareVersion))
        .bind(sqlText(run.port))
        .bind(run.baud)
        .bind(run.station)
        .bind(sqlText(run.serial))
        .bind(sqlText(run.model))
        .bind(sqlText(run.operatorName))
        .bind(sqlText(run.gas))
        .bind(run.rangeLow)
        .bind(run.rangeHigh)
        .bind(sqlText(run.unit))
        .bind(sqlText(run.cylinder))
        .bind(sqlNullable(run.cylinderConcentration))
        .bind(sqlText(run.cylinderExpiry))
        .bind(QString::fromUtf8(verdictName(run.verdict)))
        .bind(sqlText(wordsKept(run.reason)))
        .bind(sent ? 1 : 0)
        .bind(sqlText(run.batch))
        .bind(storedReason(run.reason));
}

// A byte array is bound as binary data, so zero bytes in packed steps are kept.
QVariant bytes(const std::string& value) {
    return QVariant(QByteArray::fromStdString(value));
}

// Appends packed steps to a run's row of steps, inside the caller's
// transaction.
Result<void> appendSteps(const QSqlDatabase& db, const QString& where, std::int64_t run,
                         const std::string& packed) {
    Statement current(db, where,
                      QStringLiteral("SELECT steps FROM run_steps WHERE run_number = ?"));
    if (auto done = current.bind(QVariant::fromValue(run)).exec(); !done) {
        return done;
    }
    // The row is read, lengthened and written back whole, which is why both halves must lie in one
    // transaction: a second writer in between would lose its steps. The first step of a run finds
    // no row and inserts it.
    if (current.query().next()) {
        const std::string steps = current.query().value(0).toByteArray().toStdString() + packed;
        // Ends the read before the same row is updated.
        current.query().finish();
        Statement update(db, where,
                         QStringLiteral("UPDATE run_steps SET steps = ? WHERE run_number = ?"));
        return update.bind(bytes(steps)).bind(QVariant::fromValue(run)).exec();
    }
    Statement insert(db, where,
                     QStringLiteral("INSERT INTO run_steps (run_number, steps) VALUES (?, ?)"));
    return insert.bind(QVariant::fromValue(run)).bind(bytes(packed)).exec();
}

Result<std::vector<RunStep>> storedSteps(const QSqlDatabase& db, const QString& where,
                                         std::int64_t run) {
    Statement select(db, where, QStringLiteral("SELECT steps FROM run_steps WHERE run_number = ?"));
    if (auto done = select.bind(QVariant::fromValue(run)).exec(); !done) {
        return done.failure();
    }
    if (!select.query().next()) {
        return std::vector<RunStep>{};
    }
    auto steps = unpackedSteps(select.query().value(0).toByteArray().toStdString());
    if (!steps) {
        return Failure(FailureCode::StepsDamaged, {where.toStdString(), std::to_string(run)});
    }
    return std::move(*steps);
}

// Packed steps are joined with nothing between them, the same form commitStep() builds up one step
// at a time, so storedSteps() reads both alike.
std::string packedSteps(const std::vector<RunStep>& steps) {
    std::string packed;
    for (const auto& step : steps) {
        packed += packedStep(step);
    }
    return packed;
}

// Every run's steps from the first schema's rows into its packed row.
Result<void> packFirstSchemaSteps(const QSqlDatabase& db, const QString& where) {
    Statement runs(db, where, QStringLiteral("SELECT DISTINCT run_number FROM steps"));
    if (auto done = runs.exec(); !done) {
        return done;
    }
    std::vector<std::int64_t> numbers;
    while (runs.query().next()) {
        numbers.push_back(runs.query().value(0).toLongLong());
    }
    runs.query().finish();
    for (const auto run : numbers) {
        auto steps = firstSchemaSteps(db, where, run);
        if (!steps) {
            return steps.failure();
        }
        if (auto done = appendSteps(db, where, run, packedSteps(*steps)); !done) {
            return done;
        }
    }
    return {};
}

}  // namespace

// Only notes the connection's name; the open functions add and open the connection itself.
SqlHistoryStore::SqlHistoryStore(QString connection, SqlDialect dialect, QString where,
                                 std::filesystem::path lockFolder)
    : connection_(std::move(connection)),
      dialect_(dialect),
      where_(std::move(where)),
      lockFolder_(std::move(lockFolder)) {}

SqlHistoryStore::~SqlHistoryStore() {
    // Fetched without opening it, and only as a temporary: Qt wants no handle left on a connection
    // when it is removed. Locks still in openRuns_ are let go after this, with their files left in
    // place for closeInterruptedRuns().
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

Result<std::unique_ptr<SqlHistoryStore>> SqlHistoryStore::openSqlite(const QString& path,
                                                                     int schemaVersion) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        return Failure(FailureCode::CannotMakeHistoryFolder, {folder.toStdString()});
    }
    const QString name = connectionName();
    std::unique_ptr<SqlHistoryStore> store(
        new SqlHistoryStore(name, SqlDialect::Sqlite, path,
                            QFile::encodeName(path + QStringLiteral(".open-runs")).toStdString()));
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    // Another program writing (the window and gasbench-cli at once) is
    // waited for; a lock held longer is a failure.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db.open()) {
        return Failure(FailureCode::CannotOpenHistory,
                       {path.toStdString(), db.lastError().text().toStdString()});
    }
    // Every step is on the disk when its commit returns, across a crash and a
    // power cut: a write-ahead log, synced at each commit.
    for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA synchronous = FULL"}) {
        Statement statement(db, path, pragma);
        if (auto done = statement.exec(); !done) {
            return done.failure();
        }
    }
    if (auto wal = switchToWal(db, path); !wal) {
        return wal.failure();
    }
    const auto migrated = store->migrate(schemaVersion);
    if (!migrated) {
        return migrated.failure();
    }
    if (*migrated) {
        // The converted data leaves the old tables' pages free in the file;
        // they go back to the disk once, now.
        Statement vacuum(db, path, QStringLiteral("VACUUM"));
        if (auto done = vacuum.exec(); !done) {
            return done.failure();
        }
    }
    return store;
}

Result<std::unique_ptr<SqlHistoryStore>> SqlHistoryStore::openPostgres(
    const PostgresTarget& target) {
    const QString where = QStringLiteral("postgresql://%1@%2:%3/%4")
                              .arg(target.user, target.host)
                              .arg(target.port)
                              .arg(target.database);
    const QString name = connectionName();
    std::unique_ptr<SqlHistoryStore> store(
        new SqlHistoryStore(name, SqlDialect::Postgres, where, {}));
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(target.host);
    db.setPort(target.port);
    db.setUserName(target.user);
    db.setDatabaseName(target.database);
    auto options = target.options;
    // A server that is gone must not hold the bench up for long.
    options.try_emplace(QStringLiteral("connect_timeout"), QStringLiteral("5"));
    db.setConnectOptions(connectOptions(options));
    if (!db.open()) {
        return Failure(
            FailureCode::CannotConnectShared,
            {where.toStdString(), db.lastError().databaseText().trimmed().toStdString()});
    }
    if (auto migrated = store->migrate(latestSchemaVersion()); !migrated) {
        return migrated.failure();
    }
    return store;
}

Result<int> SqlHistoryStore::schemaVersion() {
    const auto db = QSqlDatabase::database(connection_, false);
    if (!db.tables().contains(QStringLiteral("schema_version"))) {
        return 0;
    }
    Statement statement(db, where_, QStringLiteral("SELECT version FROM schema_version"));
    if (auto done = statement.exec(); !done) {
        return done.failure();
    }
    if (!statement.query().next()) {
        return Failure(FailureCode::VersionTableEmpty, {where_.toStdString()});
    }
    return statement.query().value(0).toInt();
}

Result<bool> SqlHistoryStore::migrate(int target) {
    // Up to date, as nearly always: nothing to write, so no write lock to
    // wait for, and a history on a read-only disk still opens for reading.
    if (const auto version = schemaVersion();
        version && *version >= target && *version <= latestSchemaVersion()) {
        return false;
    }
    const auto db = QSqlDatabase::database(connection_, false);
    Transaction transaction(db, TransactionKind::Writing);
    if (!transaction.began()) {
        return Failure(FailureCode::HistoryError,
                       {where_.toStdString(), transaction.failure().toStdString()});
    }
    if (dialect_ == SqlDialect::Postgres) {
        // Benches that start together take the steps one after the other.
        Statement lock(db, where_, QStringLiteral("SELECT pg_advisory_xact_lock(7317)"));
        if (auto done = lock.exec(); !done) {
            return done.failure();
        }
    }
    auto version = schemaVersion();
    if (!version) {
        return version.failure();
    }
    if (*version > latestSchemaVersion()) {
        return Failure(FailureCode::HistoryNewer, {where_.toStdString(), std::to_string(*version)});
    }
    bool converted = false;
    for (const auto& migration : historyMigrations()) {
        if (migration.version <= *version || migration.version > target) {
            continue;
        }
        const auto run = [&](const std::vector<std::string_view>& statements) -> Result<void> {
            for (const auto statement : statements) {
                Statement step(db, where_, QString::fromStdString(inDialect(statement, dialect_)));
                if (auto done = step.exec(); !done) {
                    return done;
                }
            }
            return {};
        };
        if (auto done = run(migration.statements); !done) {
            return done.failure();
        }
        if (migration.conversion == Conversion::PackSteps) {
            if (auto done = packFirstSchemaSteps(db, where_); !done) {
                return done.failure();
            }
            converted = true;
        }
        if (auto done = run(migration.afterConversion); !done) {
            return done.failure();
        }
        Statement mark(db, where_, QStringLiteral("UPDATE schema_version SET version = ?"));
        if (auto done = mark.bind(migration.version).exec(); !done) {
            return done.failure();
        }
    }
    if (!transaction.commit()) {
        return Failure(FailureCode::HistoryNotWritten,
                       {where_.toStdString(), db.lastError().text().toStdString()});
    }
    return converted;
}

Result<std::int64_t> SqlHistoryStore::beginRun(const Run& run) {
    const auto db = QSqlDatabase::database(connection_, false);
    // SQLite commits a statement with RETURNING only after its row was read:
    // a commit that fails then (a full disk) shows only in an explicit one.
    Transaction transaction(db, TransactionKind::Writing);
    if (!transaction.began()) {
        return Failure(FailureCode::HistoryError,
                       {where_.toStdString(), transaction.failure().toStdString()});
    }
    Statement insert(
        db, where_,
        "INSERT INTO runs (" + kRunColumns +
            ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
            " RETURNING number");
    Run open = run;
    open.verdict = Verdict::Running;
    open.endedUtc.clear();
    open.reason.reset();
    bindRun(insert, open, false);
    if (auto done = insert.exec(); !done) {
        return done.failure();
    }
    if (!insert.query().next()) {
        return insert.failure();
    }
    const std::int64_t number = insert.query().value(0).toLongLong();
    insert.query().finish();
    // Held before the row is committed: no other program ever finds this
    // run open without its lock held.
    std::optional<RunLock> lock;
    if (!lockFolder_.empty()) {
        auto held = RunLock::hold(lockOf(number));
        if (!held) {
            return held.failure();
        }
        lock.emplace(std::move(held.value()));
    }
    if (!transaction.commit()) {
        if (lock) {
            lock->release();
        }
        return Failure(FailureCode::HistoryNotWritten,
                       {where_.toStdString(), db.lastError().text().toStdString()});
    }
    if (lock) {
        openRuns_.emplace(number, std::move(*lock));
    }
    return number;
}

Result<void> SqlHistoryStore::commitStep(std::int64_t run, const RunStep& step) {
    const auto db = QSqlDatabase::database(connection_, false);
    Transaction transaction(db, TransactionKind::Writing);
    if (!transaction.began()) {
        return Failure(FailureCode::HistoryError,
                       {where_.toStdString(), transaction.failure().toStdString()});
    }
    Statement open(db, where_, QStringLiteral("SELECT verdict FROM runs WHERE number = ?"));
    if (auto done = open.bind(QVariant::fromValue(run)).exec(); !done) {
        return done;
    }
    if (!open.query().next() || open.query().value(0).toString() != QStringLiteral("running")) {
        return Failure(FailureCode::NoOpenRun, {std::to_string(run)});
    }
    open.query().finish();
    if (auto done = appendSteps(db, where_, run, packedStep(step)); !done) {
        return done;
    }
    if (!transaction.commit()) {
        return Failure(FailureCode::HistoryNotWritten,
                       {where_.toStdString(), db.lastError().text().toStdString()});
    }
    return {};
}

Result<void> SqlHistoryStore::endRun(std::int64_t run, Verdict verdict,
                                     const std::optional<Failure>& reason,
                                     const std::string& endedUtc) {
    const auto db = QSqlDatabase::database(connection_, false);
    Statement update(
        db, where_,
        QStringLiteral("UPDATE runs SET verdict = ?, reason = ?, failure = ?, ended_utc = ?"
                       " WHERE number = ? AND verdict = 'running'"));
    update.bind(QString::fromUtf8(verdictName(verdict)))
        .bind(sqlText(wordsKept(reason)))
        .bind(storedReason(reason))
        .bind(sqlText(endedUtc))
        .bind(QVariant::fromValue(run));
    if (auto done = update.exec(); !done) {
        return done;  // still open, and still ours
    }
    if (const auto owned = openRuns_.find(run); owned != openRuns_.end()) {
        owned->second.release();
        openRuns_.erase(owned);
    }
    if (update.query().numRowsAffected() != 1) {
        return Failure(FailureCode::NoOpenRun, {std::to_string(run)});
    }
    return {};
}

// Run 42 has the file 42.lock in the lock folder.
std::filesystem::path SqlHistoryStore::lockOf(std::int64_t run) const {
    return lockFolder_ / (std::to_string(run) + ".lock");
}

Result<bool> SqlHistoryStore::isCommonSerialPrefix(const std::string& prefix) {
    if (prefix.empty()) {
        return false;
    }
    Statement probe(QSqlDatabase::database(connection_, false), where_,
                    QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM runs"
                                   " WHERE serial >= ? AND serial < ? LIMIT ?) AS matches"));
    probe.bind(sqlText(prefix)).bind(sqlText(prefix + "\xF4\x8F\xBF\xBF")).bind(kCommonSerial);
    if (auto done = probe.exec(); !done) {
        return done.failure();
    }
    return probe.query().next() && probe.query().value(0).toInt() >= kCommonSerial;
}

Result<std::vector<RunSummary>> SqlHistoryStore::listRuns(const RunFilter& filter) {
    QString sql = QStringLiteral(
        "SELECT number, run_key, started_utc, serial, model, operator_name, gas, verdict, sent,"
        " batch FROM runs WHERE 1 = 1");
    QVariantList values;
    // A prefix as a range of the byte order, so an index serves it.
    const auto prefix = [&](const char* column, const std::string& start) {
        if (start.empty()) {
            return;
        }
        sql += QStringLiteral(" AND %1 >= ? AND %1 < ?").arg(QLatin1String(column));
        values << sqlText(start) << sqlText(start + "\xF4\x8F\xBF\xBF");
    };
    // The serial number's index finds a rare prefix at once, but a prefix
    // most runs share (the first letters typed) costs a sort of all their
    // runs. Those are found faster by walking the runs newest first, where
    // the index is kept out of it (measured in docs/performance.md).
    if (filter.wholeSerial && !filter.serial.empty()) {
        sql += QStringLiteral(" AND serial = ?");
        values << sqlText(filter.serial);
    } else {
        const auto common = isCommonSerialPrefix(filter.serial);
        if (!common) {
            return common.failure();
        }
        prefix(*common ? "(serial || '')" : "serial", filter.serial);
    }
    prefix("operator_name", filter.operatorName);
    prefix("gas", filter.gas);
    if (!filter.batch.empty()) {
        sql += QStringLiteral(" AND batch = ?");
        values << sqlText(filter.batch);
    }
    if (filter.verdict) {
        sql += QStringLiteral(" AND verdict = ?");
        values << QString::fromUtf8(verdictName(*filter.verdict));
    }
    if (!filter.sinceUtc.empty()) {
        sql += QStringLiteral(" AND started_utc >= ?");
        values << sqlText(filter.sinceUtc);
    }
    if (!filter.untilUtc.empty()) {
        sql += QStringLiteral(" AND started_utc < ?");
        values << sqlText(filter.untilUtc);
    }
    sql += QStringLiteral(" ORDER BY started_utc DESC, number DESC LIMIT ? OFFSET ?");
    values << filter.limit << filter.offset;

    Statement select(QSqlDatabase::database(connection_, false), where_, sql);
    for (const auto& value : values) {
        select.bind(value);
    }
    if (auto done = select.exec(); !done) {
        return done.failure();
    }
    std::vector<RunSummary> runs;
    auto& query = select.query();
    while (query.next()) {
        runs.push_back({query.value(0).toLongLong(), sqlText(query.value(1)),
                        sqlText(query.value(2)), sqlText(query.value(3)), sqlText(query.value(4)),
                        sqlText(query.value(5)), sqlText(query.value(6)),
                        verdictFromName(sqlText(query.value(7))).value_or(Verdict::Running),
                        query.value(8).toInt() != 0, sqlText(query.value(9))});
    }
    return runs;
}

Result<std::vector<BatchSummary>> SqlHistoryStore::listBatches() {
    // Batches started in the same second keep the order they were begun in.
    Statement select(QSqlDatabase::database(connection_, false), where_,
                     QStringLiteral("SELECT batch, MIN(started_utc) AS started, COUNT(*),"
                                    " MIN(number) AS first FROM runs WHERE batch <> ''"
                                    " GROUP BY batch ORDER BY started DESC, first DESC"));
    if (auto done = select.exec(); !done) {
        return done.failure();
    }
    std::vector<BatchSummary> batches;
    auto& query = select.query();
    while (query.next()) {
        batches.push_back(
            {sqlText(query.value(0)), sqlText(query.value(1)), query.value(2).toInt()});
    }
    return batches;
}

Result<Run> SqlHistoryStore::loadRun(std::int64_t number) {
    const auto db = QSqlDatabase::database(connection_, false);
    Transaction transaction(db, TransactionKind::Reading);  // one consistent view of the run
    Statement select(db, where_, "SELECT number, " + kRunColumns + " FROM runs WHERE number = ?");
    if (auto done = select.bind(QVariant::fromValue(number)).exec(); !done) {
        return done.failure();
    }
    auto& q = select.query();
    if (!q.next()) {
        return Failure(FailureCode::NoSuchRun, {std::to_string(number)});
    }
    Run run;
    run.number = q.value(0).toLongLong();
    run.key = sqlText(q.value(1));
    run.startedUtc = sqlText(q.value(2));
    run.endedUtc = sqlText(q.value(3));
    run.softwareVersion = sqlText(q.value(4));
    run.port = sqlText(q.value(5));
    run.baud = q.value(6).toInt();
    run.station = q.value(7).toInt();
    run.serial = sqlText(q.value(8));
    run.model = sqlText(q.value(9));
    run.operatorName = sqlText(q.value(10));
    run.gas = sqlText(q.value(11));
    run.rangeLow = q.value(12).toDouble();
    run.rangeHigh = q.value(13).toDouble();
    run.unit = sqlText(q.value(14));
    run.cylinder = sqlText(q.value(15));
    run.cylinderConcentration = sqlNullableDouble(q.value(16));
    run.cylinderExpiry = sqlText(q.value(17));
    run.verdict = verdictFromName(sqlText(q.value(18))).value_or(Verdict::Running);
    run.sent = q.value(20).toInt() != 0;
    run.batch = sqlText(q.value(21));
    run.reason =
        keptReason(sqlText(q.value(19)),
                   q.value(22).isNull() ? std::nullopt : std::optional(sqlText(q.value(22))));

    q.finish();
    auto steps = storedSteps(db, where_, number);
    if (!steps) {
        return steps.failure();
    }
    run.steps = std::move(*steps);
    return run;
}

Result<int> SqlHistoryStore::closeInterruptedRuns() {
    if (dialect_ == SqlDialect::Postgres) {
        // The shared history: runs arrive there closed, and a run open there
        // would be another bench's, whose program this one cannot see.
        return 0;
    }
    const auto db = QSqlDatabase::database(connection_, false);
    // No transaction around it all: a snapshot read first and written
    // later is refused once the programs still running have committed a
    // step in between.
    Statement open(
        db, where_,
        QStringLiteral("SELECT number, started_utc FROM runs WHERE verdict = 'running'"));
    if (auto done = open.exec(); !done) {
        return done.failure();
    }
    std::vector<std::pair<std::int64_t, std::string>> runs;
    while (open.query().next()) {
        runs.emplace_back(open.query().value(0).toLongLong(), sqlText(open.query().value(1)));
    }
    open.query().finish();
    int closed = 0;
    for (const auto& [number, started] : runs) {
        const auto ownerGone = isRunLockFree(lockOf(number));
        if (!ownerGone) {
            return ownerGone.failure();
        }
        if (!*ownerGone) {
            continue;
        }
        // Ended when its last step ended; a run whose steps cannot be read is
        // closed at its start, and opening it names the damage. Nobody adds a
        // step any more, so the steps read here are its last.
        const auto steps = storedSteps(db, where_, number);
        const std::string ended = steps && !steps->empty() ? steps->back().endedUtc : started;
        Statement close(db, where_,
                        QStringLiteral("UPDATE runs SET verdict = 'interrupted', failure = ?,"
                                       " ended_utc = ? WHERE number = ? AND verdict = 'running'"));
        close.bind(storedReason(Failure(FailureCode::RunInterrupted)))
            .bind(sqlText(ended))
            .bind(QVariant::fromValue(number));
        if (auto done = close.exec(); !done) {
            return done.failure();
        }
        // Another program looking at the same moment may have closed it first.
        closed += close.query().numRowsAffected() == 1 ? 1 : 0;
        removeRunLock(lockOf(number));
    }
    return closed;
}

Result<std::vector<std::int64_t>> SqlHistoryStore::unsentRuns() {
    Statement select(QSqlDatabase::database(connection_, false), where_,
                     QStringLiteral("SELECT number FROM runs WHERE sent = 0 AND verdict <> "
                                    "'running' ORDER BY number"));
    if (auto done = select.exec(); !done) {
        return done.failure();
    }
    std::vector<std::int64_t> numbers;
    while (select.query().next()) {
        numbers.push_back(select.query().value(0).toLongLong());
    }
    return numbers;
}

// Meant to follow a successful receiveRun() in the other store. If the mark is lost in between,
// the run is listed and sent again, and its key keeps it from being stored twice.
Result<void> SqlHistoryStore::markSent(std::int64_t run) {
    Statement update(QSqlDatabase::database(connection_, false), where_,
                     QStringLiteral("UPDATE runs SET sent = 1 WHERE number = ?"));
    return update.bind(QVariant::fromValue(run)).exec();
}

Result<bool> SqlHistoryStore::receiveRun(const Run& run) {
    const auto db = QSqlDatabase::database(connection_, false);
    Transaction transaction(db, TransactionKind::Writing);
    if (!transaction.began()) {
        return Failure(FailureCode::HistoryError,
                       {where_.toStdString(), transaction.failure().toStdString()});
    }
    // A run sent before (its mark lost on the way back) is found by its key
    // and left as it is.
    Statement insert(
        db, where_,
        "INSERT INTO runs (" + kRunColumns +
            ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
            " ON CONFLICT (run_key) DO NOTHING RETURNING number");
    bindRun(insert, run, true);
    if (auto done = insert.exec(); !done) {
        return done.failure();
    }
    if (!insert.query().next()) {
        return false;
    }
    const std::int64_t number = insert.query().value(0).toLongLong();
    insert.query().finish();
    if (!run.steps.empty()) {
        if (auto done = appendSteps(db, where_, number, packedSteps(run.steps)); !done) {
            return done.failure();
        }
    }
    if (!transaction.commit()) {
        return Failure(FailureCode::HistoryNotWritten,
                       {where_.toStdString(), db.lastError().text().toStdString()});
    }
    return true;
}
