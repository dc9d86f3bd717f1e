#pragma once

#include <vector>

#include "history/history_store.h"

// What a push did: runs sent now, and why the rest were not.
struct PushResult {
    int sent = 0;
    int alreadyThere = 0;  // sent before, but not yet marked here
    std::vector<Failure> failures;
};

// Sends every closed run of `local` not yet sent to `shared`, oldest first,
// and marks each sent once `shared` holds it. A run that reached `shared`
// before its mark was written here arrives again under the same key and is
// taken as already there, so a run is stored there once however often this
// runs. Stops at the first run `shared` does not take: the server is most
// likely gone, and the rest wait for the next push.
PushResult pushUnsent(HistoryStore& local, HistoryStore& shared);
