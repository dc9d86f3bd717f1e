#include "qthistory/history_location.h"

#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

QString defaultHistoryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/gasbench/history.sqlite");
}

QString settingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/gasbench/gasbench.conf");
}

QString historySetting() {
    const QSettings settings(settingsPath(), QSettings::IniFormat);
    return settings.value(QStringLiteral("history")).toString().trimmed();
}

Result<PostgresTarget> postgresTarget(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const auto refused = [&](const char* why) {
        return Failure{"历史数据库地址 " + parsed.toString(QUrl::RemovePassword).toStdString() +
                       " 不能使用：" + why};
    };
    if (!parsed.isValid() || (parsed.scheme() != QStringLiteral("postgresql") &&
                              parsed.scheme() != QStringLiteral("postgres"))) {
        return refused("应为 postgresql://用户@主机/数据库");
    }
    if (!parsed.password().isEmpty()) {
        return refused("地址中不能含密码，密码请放在 ~/.pgpass 或环境变量 PGPASSWORD 中");
    }
    PostgresTarget target;
    target.user = parsed.userName();
    target.host = parsed.host();
    target.port = parsed.port(5432);
    target.database = parsed.path().mid(1);
    const QUrlQuery query(parsed);
    if (query.hasQueryItem(QStringLiteral("host"))) {
        target.host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    }
    if (target.user.isEmpty() || target.host.isEmpty() || target.database.isEmpty()) {
        return refused("应为 postgresql://用户@主机/数据库");
    }
    return target;
}

Result<std::unique_ptr<SqlHistoryStore>> openSharedHistory(const QString& url) {
    auto target = postgresTarget(url);
    if (!target) {
        return Failure{target.error()};
    }
    return SqlHistoryStore::openPostgres(*target);
}
