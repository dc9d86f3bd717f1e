/*
 * Polls the modules of a line: round() picks those that are due, and read() makes the attempt,
 * counts how it ended and decides on a rest. The client's onAttempt hook leaves each attempt's
 * outcome in lastAttempt_, where read() picks it up.
 */
#include "bench/line_poller.h"

LinePoller::LinePoller(ModuleClient& client, LineClock& clock,
                       const std::vector<std::uint8_t>& stations)
    : client_(client), clock_(clock), patience_(client.line().patience) {
    // patience_ was copied in the initializer list, before this change, so the destructor can give
    // the old value back.
    client_.line().patience.retries = 0;
    client_.line().onAttempt = [this](const Exchange& attempt) { lastAttempt_ = attempt.outcome; };
    for (const std::uint8_t station : stations) {
        modules_.push_back({station, {}, 0, 0});
    }
}

LinePoller::~LinePoller() {
    // The hook holds `this`, so it must not outlive the poller.
    client_.line().onAttempt = nullptr;
    client_.line().patience = patience_;
}

std::vector<RoundReading> LinePoller::round() {
    std::vector<RoundReading> readings;
    for (std::size_t module = 0; module < modules_.size(); ++module) {
        Module& m = modules_[module];
        if (m.restRounds > 0) {
            --m.restRounds;
            continue;
        }
        readings.push_back(read(module));
    }
    return readings;
}

RoundReading LinePoller::read(std::size_t module) {
    Module& m = modules_[module];
    // Reset first, so that a request which makes no attempt does not report the outcome of the
    // module read before it.
    lastAttempt_ = Outcome::NotSent;
    RoundReading result{module, m.station, 0, Outcome::NotSent, client_.readRegisters(m.station)};
    const Outcome last = lastAttempt_;
    result.outcome = last;
    result.atUs = clock_.nowUs();

    ++m.counts.sent;
    if (result.reading || last == Outcome::Exception) {
        ++(result.reading ? m.counts.answered : m.counts.refused);
        m.missesInRow = 0;
        return result;
    }
    ++m.counts.failed;
    // A module that misses rounds 1 to 3 sits out rounds 4 to 7 and is read again in round 8. Its
    // misses restart at zero, so it then gets three more tries before the next rest.
    if (++m.missesInRow >= kMissesBeforeRest) {
        m.missesInRow = 0;
        m.restRounds = kRestRounds;
    }
    return result;
}
