#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "cli/invocation.h"
#include "qthistory/sql_history_store.h"

// The bench's own history, $XDG_DATA_HOME/gasbench/history.sqlite, or why
// it cannot be opened.
Result<std::unique_ptr<SqlHistoryStore>> openBenchHistory();

// The shared history the command names: --history URL, else the settings
// file's `history` key; empty when there is none.
std::string sharedHistoryUrl(const Invocation& invocation);

// The history that history and report read: the one --history names, else
// the bench's own.
Result<std::unique_ptr<SqlHistoryStore>> openHistoryToRead(const Invocation& invocation);
