#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>
#include <string>
#include <utility>

#include "base/result.h"

// What the history's Qt SQL code shares: statements with their values bound
// in order, transactions that roll back unless committed, and the values
// between std::string / std::optional and QVariant.

inline QString sqlText(const std::string& value) {
    return QString::fromStdString(value);
}

inline std::string sqlText(const QVariant& value) {
    return value.toString().toStdString();
}

inline QVariant sqlNullable(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double));
}

inline std::optional<double> sqlNullableDouble(const QVariant& value) {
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
            return failure();
        }
        return {};
    }

    QSqlQuery& query() { return query_; }

    Failure failure() const {
        return Failure(FailureCode::HistoryError,
                       {where_.toStdString(), query_.lastError().text().toStdString()});
    }

private:
    QSqlQuery query_;
    QString where_;
    QString sql_;
    QVariantList values_;
};

// What a transaction is for. Programs share the bench's SQLite history, and
// SQLite refuses a transaction's first write, without waiting, when another
// program has committed since the transaction's first read. A writing one
// therefore takes the write lock as it begins (BEGIN IMMEDIATE), waiting its
// turn there as long as the busy timeout allows.
enum class TransactionKind { Reading, Writing };

// Rolls back unless committed.
class Transaction {
public:
    Transaction(const QSqlDatabase& db, TransactionKind kind) : db_(db) {
        if (kind == TransactionKind::Writing && db_.driverName() == QLatin1String("QSQLITE")) {
            QSqlQuery begin(db_);
            open_ = begin.exec(QStringLiteral("BEGIN IMMEDIATE"));
            failure_ = begin.lastError().text();
        } else {
            open_ = db_.transaction();
            failure_ = db_.lastError().text();
        }
    }
    ~Transaction() {
        if (open_) {
            db_.rollback();
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool began() const { return open_; }
    // Why it did not begin.
    const QString& failure() const { return failure_; }
    bool commit() {
        open_ = false;
        return db_.commit();
    }

private:
    QSqlDatabase db_;
    bool open_ = false;
    QString failure_;
};
