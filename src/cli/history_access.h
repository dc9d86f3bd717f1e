#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "cli/invocation.h"
#include "qthistory/sql_history_store.h"

// The shared history the command names: --history URL, else the settings
// file's `history` key; empty when there is none.
std::string sharedHistoryUrl(const Invocation& invocation);

// The history the report helper reads: the one --history names, else the
// bench's own ($XDG_DATA_HOME/gasbench/history.sqlite), opened to read.
Result<std::unique_ptr<SqlHistoryStore>> openHistoryToRead(const Invocation& invocation);
