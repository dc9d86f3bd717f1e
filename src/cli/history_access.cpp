/*
 * Both functions let a non-empty historyUrl win and differ in the fallback: the settings text for
 * one, the bench's SQLite file for the other.
 */
#include "cli/history_access.h"

#include "qthistory/history_location.h"

std::string sharedHistoryUrl(const Invocation& invocation) {
    return invocation.historyUrl.empty() ? historySetting().toStdString() : invocation.historyUrl;
}

Result<std::unique_ptr<SqlHistoryStore>> openHistoryToRead(const Invocation& invocation) {
    if (invocation.historyUrl.empty()) {
        return SqlHistoryStore::openSqlite(defaultHistoryPath());
    }
    return openSharedHistory(QString::fromStdString(invocation.historyUrl));
}
