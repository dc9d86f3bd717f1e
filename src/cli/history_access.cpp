#include "cli/history_access.h"

#include "qthistory/history_location.h"

Result<std::unique_ptr<SqlHistoryStore>> openBenchHistory() {
    return SqlHistoryStore::openSqlite(defaultHistoryPath());
}

std::string sharedHistoryUrl(const Invocation& invocation) {
    return invocation.historyUrl.empty() ? historySetting().toStdString() : invocation.historyUrl;
}

Result<std::unique_ptr<SqlHistoryStore>> openHistoryToRead(const Invocation& invocation) {
    if (invocation.historyUrl.empty()) {
        return openBenchHistory();
    }
    return openSharedHistory(QString::fromStdString(invocation.historyUrl));
}
