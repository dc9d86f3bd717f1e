#include "qthistory/sql_history_store.h"

#include "history/step_encoding.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

QString connectionName() {
    static std::atomic<int> next{0};
    return QStringLiteral("gasbench-history-%1").arg(next++);
}

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

std::string text(const QVariant& value) {
    return value.toString().toStdString();
}

QVariant nullable(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double));
}

std::optional<double> nullableDouble(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional(value.toDouble());
}

// One statement with its values bound in order. PostgreSQL's driver
// prepares every statement it is given to prepare, and the server refuses to
// prepare DDL: a statement without values is run as it stands.
class Statement {
public:
    Statement(const QSqlDatabase& db, const QString& where, QString sql)
        : query_(db), where_(where), sql_(std::move(sql)) {}

    Statement& bind(const QVariant& value) {
        values_ << value;
        return *this;
    }

    Result<void> exec() {
        bool done = false;
        if (values_.isEmpty()) {
            done = query_.exec(sql_);
        } else if (query_.prepare(sql_)) {
            for (const auto& value : values_) {
                query_.addBindValue(value);
            }
            done = query_.exec();
        }
        if (!done) {
            return Failure{failureText()};
        }
        return {};
    }

    QSqlQuery& query() { return query_; }

    std::string failureText() const {
        return "历史数据库 " + where_.toStdString() + " 出错：" +
               query_.lastError().text().toStdString();
    }

private:
    QSqlQuery query_;
    QString where_;
    QString sql_;
    QVariantList values_;
};

// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(QSqlDatabase db) : db_(std::move(db)) { open_ = db_.transaction(); }
    ~Transaction() {
        if (open_) {
            db_.rollback();
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool began() const { return open_; }
    bool commit() {
        open_ = false;
        return db_.commit();
    }

private:
    QSqlDatabase db_;
    bool open_ = false;
};

const QString kRunColumns = QStringLiteral(
    "run_key, started_utc, ended_utc, software_version, port, baud, station, serial, model,"
    " operator_name, gas, range_low, range_high, unit, cylinder, cylinder_concentration,"
    " cylinder_expiry, verdict, reason, sent");

void bindRun(Statement& statement, const Run& run, bool sent) {
    statement.bind(text(run.key))
        .bind(text(run.startedUtc))
        .bind(text(run.endedUtc))
        .bind(text(run.softwareVersion))
        .bind(text(run.port))
        .bind(run.baud)
        .bind(run.station)
        .bind(text(run.serial))
        .bind(text(run.model))
        .bind(text(run.operatorName))
        .bind(text(run.gas))
        .bind(run.rangeLow)
        .bind(run.rangeHigh)
        .bind(text(run.unit))
        .bind(text(run.cylinder))
        .bind(nullable(run.cylinderConcentration))
        .bind(text(run.cylinderExpiry))
        .bind(QString::fromUtf8(verdictName(run.verdict)))
        .bind(text(run.reason))
        .bind(sent ? 1 : 0);
}

QVariant nullableText(const std::optional<std::string>& value) {
    return value ? QVariant(text(*value)) : QVariant(QMetaType(QMetaType::QString));
}

ParameterChanges held(const ParameterValues& values) {
    ParameterChanges all{};
    std::copy(values.begin(), values.end(), all.begin());
    return all;
}

// Writes one step and what hangs on it, inside the caller's transaction.
Result<void> insertStep(const QSqlDatabase& db, const QString& where, std::int64_t run, int index,
                        const RunStep& step) {
    Statement row(db, where,
                  "INSERT INTO steps (run_number, step_index, name, started_utc, ended_utc,"
                  " reading_count, reading_mean, reading_min, reading_max, slope_per_minute,"
                  " mean_voltage, gas_on_seconds, t50, t90, t10, repeat_count, repeat_rsd, note,"
                  " proposed, written, held, trace)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    row.bind(QVariant::fromValue(run))
        .bind(index)
        .bind(text(step.name))
        .bind(text(step.startedUtc))
        .bind(text(step.endedUtc))
        .bind(step.summary.count)
        .bind(step.summary.mean)
        .bind(step.summary.minimum)
        .bind(step.summary.maximum)
        .bind(step.summary.slopePerMinute)
        .bind(nullable(step.summary.meanVoltage))
        .bind(nullable(step.gasOnSeconds))
        .bind(nullable(step.t50))
        .bind(nullable(step.t90))
        .bind(nullable(step.t10))
        .bind(step.repeatability ? QVariant(step.repeatability->count)
                                 : QVariant(QMetaType(QMetaType::Int)))
        .bind(nullable(step.repeatability ? std::optional(step.repeatability->rsdPercent)
                                          : std::nullopt))
        .bind(text(step.note))
        .bind(nullableText(parametersText(step.proposed)))
        .bind(nullableText(parametersText(step.written)))
        .bind(nullableText(step.held ? parametersText(held(*step.held)) : std::nullopt))
        .bind(step.trace.empty() ? QVariant(QMetaType(QMetaType::QByteArray))
                                 : QVariant(QByteArray::fromStdString(traceBytes(step.trace))));
    if (auto done = row.exec(); !done) {
        return done;
    }

    for (std::size_t i = 0; i < step.checks.size(); ++i) {
        const auto& check = step.checks[i];
        Statement point(
            db, where,
            "INSERT INTO step_checks (run_number, step_index, point_index, applied,"
            " reading, error_value, limit_value, passed) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        point.bind(QVariant::fromValue(run))
            .bind(index)
            .bind(static_cast<int>(i))
            .bind(check.applied)
            .bind(check.read)
            .bind(check.error)
            .bind(check.limit)
            .bind(check.passed ? 1 : 0);
        if (auto done = point.exec(); !done) {
            return done;
        }
    }

    return {};
}

}  // namespace

SqlHistoryStore::SqlHistoryStore(QString connection, SqlDialect dialect, QString where)
    : connection_(std::move(connection)), dialect_(dialect), where_(std::move(where)) {}

SqlHistoryStore::~SqlHistoryStore() {
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

Result<std::unique_ptr<SqlHistoryStore>> SqlHistoryStore::openSqlite(const QString& path,
                                                                     int schemaVersion) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        return Failure{"无法建立历史数据库的文件夹 " + folder.toStdString()};
    }
    const QString name = connectionName();
    std::unique_ptr<SqlHistoryStore> store(new SqlHistoryStore(name, SqlDialect::Sqlite, path));
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    // Another program writing (the window and gasbench-cli at once) is
    // waited for; a lock held longer is a failure.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        return Failure{"无法打开历史数据库 " + path.toStdString() + "：" +
                       db.lastError().text().toStdString()};
    }
    // Every step is on the disk when its commit returns, across a crash and a
    // power cut: a write-ahead log, synced at each commit.
    for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA synchronous = FULL"}) {
        Statement statement(db, path, pragma);
        if (auto done = statement.exec(); !done) {
            return Failure{done.error()};
        }
    }
    Statement wal(db, path, QStringLiteral("PRAGMA journal_mode = WAL"));
    if (auto done = wal.exec(); !done) {
        return Failure{done.error()};
    }
    if (!wal.query().next() || wal.query().value(0).toString() != QStringLiteral("wal")) {
        return Failure{"历史数据库 " + path.toStdString() + " 无法写入（不能使用预写日志）"};
    }
    wal.query().finish();
    if (auto migrated = store->migrate(schemaVersion); !migrated) {
        return Failure{migrated.error()};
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
    std::unique_ptr<SqlHistoryStore> store(new SqlHistoryStore(name, SqlDialect::Postgres, where));
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(target.host);
    db.setPort(target.port);
    db.setUserName(target.user);
    db.setDatabaseName(target.database);
    // A server that is gone must not hold the bench up for long.
    db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    if (!db.open()) {
        return Failure{"无法连接共享历史数据库 " + where.toStdString() + "：" +
                       db.lastError().databaseText().trimmed().toStdString()};
    }
    if (auto migrated = store->migrate(latestSchemaVersion()); !migrated) {
        return Failure{migrated.error()};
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
        return Failure{done.error()};
    }
    if (!statement.query().next()) {
        return Failure{"历史数据库 " + where_.toStdString() + " 的版本表是空的"};
    }
    return statement.query().value(0).toInt();
}

Result<void> SqlHistoryStore::migrate(int target) {
    const auto db = QSqlDatabase::database(connection_, false);
    Transaction transaction(db);
    if (!transaction.began()) {
        return Failure{"历史数据库 " + where_.toStdString() + " 出错：" +
                       db.lastError().text().toStdString()};
    }
    if (dialect_ == SqlDialect::Postgres) {
        // Benches that start together take the steps one after the other.
        Statement lock(db, where_, QStringLiteral("SELECT pg_advisory_xact_lock(7317)"));
        if (auto done = lock.exec(); !done) {
            return done;
        }
    }
    auto version = schemaVersion();
    if (!version) {
        return Failure{version.error()};
    }
    if (*version > latestSchemaVersion()) {
        return Failure{"历史数据库 " + where_.toStdString() + " 来自更新的版本（数据库版本 " +
                       std::to_string(*version) + "），本程序不能使用"};
    }
    for (const auto& migration : historyMigrations()) {
        if (migration.version <= *version || migration.version > target) {
            continue;
        }
        for (const auto statement : migration.statements) {
            Statement step(db, where_, QString::fromStdString(inDialect(statement, dialect_)));
            if (auto done = step.exec(); !done) {
                return done;
            }
        }
        Statement mark(db, where_, QStringLiteral("UPDATE schema_version SET version = ?"));
        if (auto done = mark.bind(migration.version).exec(); !done) {
            return done;
        }
    }
    if (!transaction.commit()) {
        return Failure{"历史数据库 " + where_.toStdString() + " 无法写入：" +
                       db.lastError().text().toStdString()};
    }
    return {};
}

Result<std::int64_t> SqlHistoryStore::beginRun(const Run& run) {
    const auto db = QSqlDatabase::database(connection_, false);
    Statement insert(db, where_,
                     "INSERT INTO runs (" + kRunColumns +
                         ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                         " RETURNING number");
    Run open = run;
    open.verdict = RunVerdict::Running;
    open.endedUtc.clear();
    open.reason.clear();
    bindRun(insert, open, false);
    if (auto done = insert.exec(); !done) {
        return Failure{done.error()};
    }
    if (!insert.query().next()) {
        return Failure{insert.failureText()};
    }
    return insert.query().value(0).toLongLong();
}

Result<void> SqlHistoryStore::commitStep(std::int64_t run, const RunStep& step) {
    const auto db = QSqlDatabase::database(connection_, false);
    Transaction transaction(db);
    if (!transaction.began()) {
        return Failure{"历史数据库 " + where_.toStdString() + " 出错：" +
                       db.lastError().text().toStdString()};
    }
    Statement open(
        db, where_,
        QStringLiteral("SELECT verdict, (SELECT COUNT(*) FROM steps WHERE run_number = ?)"
                       " FROM runs WHERE number = ?"));
    if (auto done = open.bind(QVariant::fromValue(run)).bind(QVariant::fromValue(run)).exec();
        !done) {
        return done;
    }
    if (!open.query().next() || open.query().value(0).toString() != QStringLiteral("running")) {
        return Failure{"历史数据库中没有进行中的运行 " + std::to_string(run)};
    }
    const int index = open.query().value(1).toInt();
    open.query().finish();
    if (auto done = insertStep(db, where_, run, index, step); !done) {
        return done;
    }
    if (!transaction.commit()) {
        return Failure{"历史数据库 " + where_.toStdString() + " 无法写入：" +
                       db.lastError().text().toStdString()};
    }
    return {};
}

Result<void> SqlHistoryStore::endRun(std::int64_t run, RunVerdict verdict,
                                     const std::string& reason, const std::string& endedUtc) {
    const auto db = QSqlDatabase::database(connection_, false);
    Statement update(db, where_,
                     QStringLiteral("UPDATE runs SET verdict = ?, reason = ?, ended_utc = ?"
                                    " WHERE number = ? AND verdict = 'running'"));
    update.bind(QString::fromUtf8(verdictName(verdict)))
        .bind(text(reason))
        .bind(text(endedUtc))
        .bind(QVariant::fromValue(run));
    if (auto done = update.exec(); !done) {
        return done;
    }
    if (update.query().numRowsAffected() != 1) {
        return Failure{"历史数据库中没有进行中的运行 " + std::to_string(run)};
    }
    return {};
}

Result<std::vector<RunSummary>> SqlHistoryStore::listRuns(const RunFilter& filter) {
    QString sql = QStringLiteral(
        "SELECT number, run_key, started_utc, serial, model, operator_name, gas, verdict, sent"
        " FROM runs WHERE 1 = 1");
    QVariantList values;
    // A prefix as a range of the byte order, so an index serves it.
    const auto prefix = [&](const char* column, const std::string& start) {
        if (start.empty()) {
            return;
        }
        sql += QStringLiteral(" AND %1 >= ? AND %1 < ?").arg(QLatin1String(column));
        values << text(start) << text(start + "\xF4\x8F\xBF\xBF");
    };
    prefix("serial", filter.serial);
    prefix("operator_name", filter.operatorName);
    prefix("gas", filter.gas);
    if (filter.verdict) {
        sql += QStringLiteral(" AND verdict = ?");
        values << QString::fromUtf8(verdictName(*filter.verdict));
    }
    if (!filter.sinceUtc.empty()) {
        sql += QStringLiteral(" AND started_utc >= ?");
        values << text(filter.sinceUtc);
    }
    if (!filter.untilUtc.empty()) {
        sql += QStringLiteral(" AND started_utc < ?");
        values << text(filter.untilUtc);
    }
    sql += QStringLiteral(" ORDER BY started_utc DESC, number DESC LIMIT ? OFFSET ?");
    values << filter.limit << filter.offset;

    Statement select(QSqlDatabase::database(connection_, false), where_, sql);
    for (const auto& value : values) {
        select.bind(value);
    }
    if (auto done = select.exec(); !done) {
        return Failure{done.error()};
    }
    std::vector<RunSummary> runs;
    auto& query = select.query();
    while (query.next()) {
        runs.push_back({query.value(0).toLongLong(), text(query.value(1)), text(query.value(2)),
                        text(query.value(3)), text(query.value(4)), text(query.value(5)),
                        text(query.value(6)),
                        verdictFromName(text(query.value(7))).value_or(RunVerdict::Running),
                        query.value(8).toInt() != 0});
    }
    return runs;
}

Result<Run> SqlHistoryStore::loadRun(std::int64_t number) {
    const auto db = QSqlDatabase::database(connection_, false);
    Transaction transaction(db);  // one consistent view of the run
    Statement select(db, where_, "SELECT number, " + kRunColumns + " FROM runs WHERE number = ?");
    if (auto done = select.bind(QVariant::fromValue(number)).exec(); !done) {
        return Failure{done.error()};
    }
    auto& q = select.query();
    if (!q.next()) {
        return Failure{"历史数据库中没有运行 " + std::to_string(number)};
    }
    Run run;
    run.number = q.value(0).toLongLong();
    run.key = text(q.value(1));
    run.startedUtc = text(q.value(2));
    run.endedUtc = text(q.value(3));
    run.softwareVersion = text(q.value(4));
    run.port = text(q.value(5));
    run.baud = q.value(6).toInt();
    run.station = q.value(7).toInt();
    run.serial = text(q.value(8));
    run.model = text(q.value(9));
    run.operatorName = text(q.value(10));
    run.gas = text(q.value(11));
    run.rangeLow = q.value(12).toDouble();
    run.rangeHigh = q.value(13).toDouble();
    run.unit = text(q.value(14));
    run.cylinder = text(q.value(15));
    run.cylinderConcentration = nullableDouble(q.value(16));
    run.cylinderExpiry = text(q.value(17));
    run.verdict = verdictFromName(text(q.value(18))).value_or(RunVerdict::Running);
    run.reason = text(q.value(19));
    run.sent = q.value(20).toInt() != 0;

    Statement steps(
        db, where_,
        QStringLiteral("SELECT name, started_utc, ended_utc, reading_count, reading_mean,"
                       " reading_min, reading_max, slope_per_minute, mean_voltage, gas_on_seconds,"
                       " t50, t90, t10, repeat_count, repeat_rsd, note, proposed, written, held,"
                       " trace FROM steps WHERE run_number = ? ORDER BY step_index"));
    if (auto done = steps.bind(QVariant::fromValue(number)).exec(); !done) {
        return Failure{done.error()};
    }
    auto& s = steps.query();
    while (s.next()) {
        RunStep step;
        step.name = text(s.value(0));
        step.startedUtc = text(s.value(1));
        step.endedUtc = text(s.value(2));
        step.summary = {s.value(3).toInt(),    s.value(4).toDouble(), s.value(5).toDouble(),
                        s.value(6).toDouble(), s.value(7).toDouble(), nullableDouble(s.value(8))};
        step.gasOnSeconds = nullableDouble(s.value(9));
        step.t50 = nullableDouble(s.value(10));
        step.t90 = nullableDouble(s.value(11));
        step.t10 = nullableDouble(s.value(12));
        if (!s.value(13).isNull()) {
            step.repeatability = Repeatability{s.value(13).toInt(), s.value(14).toDouble()};
        }
        step.note = text(s.value(15));
        const auto proposed = parametersFromText(text(s.value(16)));
        const auto written = parametersFromText(text(s.value(17)));
        const auto held = parametersFromText(text(s.value(18)));
        const auto trace = traceFromBytes(s.value(19).toByteArray().toStdString());
        if ((!s.value(16).isNull() && !proposed) || (!s.value(17).isNull() && !written) ||
            (!s.value(18).isNull() &&
             (!held || std::any_of(held->begin(), held->end(), [](auto v) { return !v; }))) ||
            !trace) {
            return Failure{"历史数据库 " + where_.toStdString() + " 中运行 " +
                           std::to_string(number) + " 的步骤已损坏"};
        }
        step.proposed = proposed.value_or(ParameterChanges{});
        step.written = written.value_or(ParameterChanges{});
        if (held) {
            step.held = ParameterValues{};
            std::transform(held->begin(), held->end(), step.held->begin(),
                           [](auto v) { return v.value_or(0); });
        }
        step.trace = *trace;
        run.steps.push_back(std::move(step));
    }

    const auto stepAt = [&run](const QVariant& index) -> RunStep* {
        const auto i = index.toLongLong();
        return i >= 0 && static_cast<std::size_t>(i) < run.steps.size()
                   ? &run.steps[static_cast<std::size_t>(i)]
                   : nullptr;
    };

    Statement checks(db, where_,
                     QStringLiteral("SELECT step_index, applied, reading, error_value, limit_value,"
                                    " passed FROM step_checks WHERE run_number = ?"
                                    " ORDER BY step_index, point_index"));
    if (auto done = checks.bind(QVariant::fromValue(number)).exec(); !done) {
        return Failure{done.error()};
    }
    auto& c = checks.query();
    while (c.next()) {
        if (RunStep* step = stepAt(c.value(0))) {
            step->checks.push_back({c.value(1).toDouble(), c.value(2).toDouble(),
                                    c.value(3).toDouble(), c.value(4).toDouble(),
                                    c.value(5).toInt() != 0});
        }
    }

    return run;
}

Result<int> SqlHistoryStore::closeInterruptedRuns() {
    Statement update(QSqlDatabase::database(connection_, false), where_,
                     QStringLiteral("UPDATE runs SET verdict = 'interrupted', reason = ?,"
                                    " ended_utc = COALESCE((SELECT MAX(ended_utc) FROM steps"
                                    " WHERE run_number = runs.number), started_utc)"
                                    " WHERE verdict = 'running'"));
    if (auto done = update.bind(QString::fromUtf8(kInterruptedReason)).exec(); !done) {
        return Failure{done.error()};
    }
    return update.query().numRowsAffected();
}

Result<std::vector<std::int64_t>> SqlHistoryStore::unsentRuns() {
    Statement select(QSqlDatabase::database(connection_, false), where_,
                     QStringLiteral("SELECT number FROM runs WHERE sent = 0 AND verdict <> "
                                    "'running' ORDER BY number"));
    if (auto done = select.exec(); !done) {
        return Failure{done.error()};
    }
    std::vector<std::int64_t> numbers;
    while (select.query().next()) {
        numbers.push_back(select.query().value(0).toLongLong());
    }
    return numbers;
}

Result<void> SqlHistoryStore::markSent(std::int64_t run) {
    Statement update(QSqlDatabase::database(connection_, false), where_,
                     QStringLiteral("UPDATE runs SET sent = 1 WHERE number = ?"));
    return update.bind(QVariant::fromValue(run)).exec();
}

Result<bool> SqlHistoryStore::receiveRun(const Run& run) {
    const auto db = QSqlDatabase::database(connection_, false);
    Transaction transaction(db);
    if (!transaction.began()) {
        return Failure{"历史数据库 " + where_.toStdString() + " 出错：" +
                       db.lastError().text().toStdString()};
    }
    // A run sent before (its mark lost on the way back) is found by its key
    // and left as it is.
    Statement insert(db, where_,
                     "INSERT INTO runs (" + kRunColumns +
                         ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                         " ON CONFLICT (run_key) DO NOTHING RETURNING number");
    bindRun(insert, run, true);
    if (auto done = insert.exec(); !done) {
        return Failure{done.error()};
    }
    if (!insert.query().next()) {
        return false;
    }
    const std::int64_t number = insert.query().value(0).toLongLong();
    insert.query().finish();
    for (std::size_t i = 0; i < run.steps.size(); ++i) {
        if (auto done = insertStep(db, where_, number, static_cast<int>(i), run.steps[i]); !done) {
            return Failure{done.error()};
        }
    }
    if (!transaction.commit()) {
        return Failure{"历史数据库 " + where_.toStdString() + " 无法写入：" +
                       db.lastError().text().toStdString()};
    }
    return true;
}
