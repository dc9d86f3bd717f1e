#include "qthistory/history_location.h"

#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include "qthistory/libpq_options.h"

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

namespace {

const std::string kPasswordElsewhere = "密码请放在 ~/.pgpass 或环境变量 PGPASSWORD 中";

// One option of the URL's query, taken as libpq takes it from a URL: host,
// port, user and dbname in place of the URL's own parts, any other passed on.
// Whatever cannot reach libpq as written is refused naming it; dropping it
// would connect otherwise than the user asked (without TLS, to another port).
Result<void> takeOption(PostgresTarget& target, const QString& name, const QString& value) {
    const std::string option = "选项 " + name.toStdString();
    switch (libpqOption(name)) {
        case LibpqOption::Unknown:
            return Failure{option + " 不是 PostgreSQL 的连接选项"};
        case LibpqOption::Secret:
            return Failure{"地址中不能含密码（" + option + "）" +
                           (name == QStringLiteral("password") ? "，" + kPasswordElsewhere : "")};
        case LibpqOption::Setting:
            break;
    }
    if (value.isEmpty()) {
        return Failure{option + " 没有值"};
    }
    if (name == QStringLiteral("host")) {
        target.host = value;
    } else if (name == QStringLiteral("port")) {
        bool number = false;
        const int port = value.toInt(&number);
        if (!number || port < 1 || port > 65535) {
            return Failure{option + " 的值 " + value.toStdString() + " 不是 1 到 65535 的端口号"};
        }
        target.port = port;
    } else if (name == QStringLiteral("user")) {
        target.user = value;
    } else if (name == QStringLiteral("dbname")) {
        target.database = value;
    } else if (value.contains(u';') || value.contains(QChar::Null)) {
        // QPSQL reads ';' as the end of an option, and libpq's text ends at a NUL.
        return Failure{option + " 的值不能含分号或空字符"};
    } else {
        target.options[name] = value;
    }
    return {};
}

}  // namespace

Result<PostgresTarget> postgresTarget(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    // Without the query, which may hold a password under any of libpq's names
    // for one; the refusal names the option it is about.
    const auto refused = [&](const std::string& why) {
        return Failure{"历史数据库地址 " +
                       parsed.toString(QUrl::RemovePassword | QUrl::RemoveQuery).toStdString() +
                       " 不能使用：" + why};
    };
    if (!parsed.isValid() || (parsed.scheme() != QStringLiteral("postgresql") &&
                              parsed.scheme() != QStringLiteral("postgres"))) {
        return refused("应为 postgresql://用户@主机/数据库");
    }
    if (!parsed.password().isEmpty()) {
        return refused("地址中不能含密码，" + kPasswordElsewhere);
    }
    PostgresTarget target;
    target.user = parsed.userName();
    target.host = parsed.host();
    target.port = parsed.port(5432);
    target.database = parsed.path().mid(1);
    QSet<QString> given;
    for (const auto& [name, value] : QUrlQuery(parsed).queryItems(QUrl::FullyDecoded)) {
        // libpq would take the last silently; which one the user meant is theirs to say.
        if (given.contains(name)) {
            return refused("选项 " + name.toStdString() + " 出现了不止一次");
        }
        given.insert(name);
        if (auto taken = takeOption(target, name, value); !taken) {
            return refused(taken.error());
        }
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
