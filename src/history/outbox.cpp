/*
 * Copies finished runs from the local store to the shared one, one at a time, and counts or
 * collects what came of each.
 */
#include "history/outbox.h"

PushResult pushUnsent(HistoryStore& local, HistoryStore& shared) {
    PushResult result;
    auto unsent = local.unsentRuns();
    if (!unsent) {
        result.failures.push_back(unsent.failure());
        return result;
    }
    for (const auto number : *unsent) {
        auto run = local.loadRun(number);
        if (!run) {
            result.failures.push_back(run.failure());
            continue;
        }
        auto received = shared.receiveRun(*run);
        if (!received) {
            result.failures.push_back(received.failure());
            return result;
        }
        auto marked = local.markSent(number);
        if (!marked) {
            // The shared store holds this run, yet it is counted in neither total; the next push
            // offers it again.
            result.failures.push_back(marked.failure());
            continue;
        }
        ++(*received ? result.sent : result.alreadyThere);
    }
    return result;
}
