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

// One option of the URL's query, taken as libpq takes it from a URL: host,
// port, user and dbname in place of the URL's own parts, any other passed on.
// Whatever cannot reach libpq as written is refused naming it; dropping it
// would connect otherwise than the user asked (without TLS, to another port).
Result<void> takeOption(PostgresTarget& target, const QString& name, const QString& value) {
    const std::string option = name.toStdString();
    switch (libpqOption(name)) {
        case LibpqOption::Unknown:
            return Failure(FailureCode::UnknownOption, {option});
        case LibpqOption::Secret:
            return Failure(name == QStringLiteral("password") ? FailureCode::PasswordOption
                                                              : FailureCode::SecretOption,
                           {option});
        case LibpqOption::Setting:
            break;
    }
    if (value.isEmpty()) {
        return Failure(FailureCode::OptionWithoutValue, {option});
    }
    if (name == QStringLiteral("host")) {
        target.host = value;
    } else if (name == QStringLiteral("port")) {
        bool number = false;
        const int port = value.toInt(&number);
        if (!number || port < 1 || port > 65535) {
            return Failure(FailureCode::PortNotANumber, {option, value.toStdString()});
        }
        target.port = port;
    } else if (name == QStringLiteral("user")) {
        target.user = value;
    } else if (name == QStringLiteral("dbname")) {
        target.database = value;
    } else if (value.contains(u';') || value.contains(QChar::Null)) {
        // QPSQL reads ';' as the end of an option, and libpq's text ends at a NUL.
        return Failure(FailureCode::OptionValueSeparates, {option});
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
    const auto refused = [&](Failure why) {
        return Failure(FailureCode::UnusableHistoryAddress,
                       {parsed.toString(QUrl::RemovePassword | QUrl::RemoveQuery).toStdString()},
                       {std::move(why)});
    };
    if (!parsed.isValid() || (parsed.scheme() != QStringLiteral("postgresql") &&
                              parsed.scheme() != QStringLiteral("postgres"))) {
        return refused(Failure(FailureCode::AddressNotPostgres));
    }
    if (!parsed.password().isEmpty()) {
        return refused(Failure(FailureCode::PasswordInAddress));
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
            return refused(Failure(FailureCode::OptionGivenTwice, {name.toStdString()}));
        }
        given.insert(name);
        if (auto taken = takeOption(target, name, value); !taken) {
            return refused(taken.failure());
        }
    }
    if (target.user.isEmpty() || target.host.isEmpty() || target.database.isEmpty()) {
        return refused(Failure(FailureCode::AddressNotPostgres));
    }
    return target;
}

Result<std::unique_ptr<SqlHistoryStore>> openSharedHistory(const QString& url) {
    auto target = postgresTarget(url);
    if (!target) {
        return target.failure();
    }
    return SqlHistoryStore::openPostgres(*target);
}
