#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "client/line_clock.h"
#include "client/module_client.h"

// What one module of a line has had so far: the reads sent to it and how
// they ended.
struct ModuleCounts {
    int sent = 0;
    int answered = 0;
    int refused = 0;  // an exception: the module said no
    int failed = 0;   // no reply, or one damaged, cut short or another's
};

// One module's read in a round: the reading, or why there is none.
struct RoundReading {
    std::size_t module = 0;  // its place in the poller's list
    std::uint8_t station = 0;
    std::int64_t atUs = 0;  // on the line's clock, when the reply was taken
    Outcome outcome = Outcome::NoReply;
    Result<ModuleReading> reading = Failure(FailureCode::NoReply);
};

// Reads the modules of one line in turn, round after round, one transaction
// at a time over one client (which keeps the silence between them). Each
// read is a single attempt, so a module that does not answer costs its line
// one timeout in a round; after kMissesBeforeRest rounds in a row without an
// answer it is left out for kRestRounds rounds and then tried again, so a
// dead module costs the others little and one that comes back is found. A
// module that refuses the read has answered: it is not left out.
class LinePoller {
public:
    static constexpr int kMissesBeforeRest = 3;
    static constexpr int kRestRounds = 4;

    // `clock`: the client's, which says when each reply was taken. While
    // the poller exists it has the client to itself: one attempt a request.
    LinePoller(ModuleClient& client, LineClock& clock, const std::vector<std::uint8_t>& stations);
    ~LinePoller();
    LinePoller(const LinePoller&) = delete;
    LinePoller& operator=(const LinePoller&) = delete;

    // Reads every module due this round, in the order of the list.
    std::vector<RoundReading> round();

    std::size_t size() const { return modules_.size(); }
    std::uint8_t station(std::size_t module) const { return modules_[module].station; }
    const ModuleCounts& counts(std::size_t module) const { return modules_[module].counts; }
    // Whether the module sits this round out.
    bool resting(std::size_t module) const { return modules_[module].restRounds > 0; }

private:
    struct Module {
        std::uint8_t station;
        ModuleCounts counts;
        int missesInRow = 0;
        int restRounds = 0;
    };
    RoundReading read(std::size_t module);

    ModuleClient& client_;
    LineClock& clock_;
    Patience patience_;  // the client's, given back at the end
    Outcome lastAttempt_ = Outcome::NotSent;
    std::vector<Module> modules_;
};
