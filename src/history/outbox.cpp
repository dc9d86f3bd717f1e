/*
 * Copies runs one at a time, marking each only after the other store has answered, so an
 * interruption in between leaves the run listed as unsent.
 */
#include "history/outbox.h"

PushResult pushUnsent(HistoryStore& local, HistoryStore& shared) {
    PushResult result;
    auto unsent = local.unsentRuns();
    if (!unsent) {
        result.failures.push_back(unsent.error());
        return result;
    }
    for (const auto number : *unsent) {
        auto run = local.loadRun(number);
        if (!run) {
            result.failures.push_back(run.error());
            continue;
        }
        auto received = shared.receiveRun(*run);
        if (!received) {
            result.failures.push_back(received.error());
            return result;
        }
        auto marked = local.markSent(number);
        if (!marked) {
            result.failures.push_back(marked.error());
            continue;
        }
        // Reached only with the mark written; a run whose mark failed counts under failures alone.
        ++(*received ? result.sent : result.alreadyThere);
    }
    return result;
}
