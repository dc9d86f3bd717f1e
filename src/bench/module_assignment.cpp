#include "bench/module_assignment.h"

#include <algorithm>

#include "modbus/protocol.h"
#include "modbus/request_frames.h"

namespace {

// What answers a read of one register at the station, if anything.
Frame stationRead(std::uint8_t station) {
    return registerReadRequest(station, kReadHoldingRegisters, kConcentrationRegister, 1);
}

// A scanner may end its line with a carriage return, a hand add a blank.
std::optional<std::string> serialNumber(const std::string& answer) {
    constexpr const char* kBlanks = " \t\r\n";
    const std::size_t first = answer.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        return std::nullopt;
    }
    return answer.substr(first, answer.find_last_not_of(kBlanks) - first + 1);
}

class Assignment {
public:
    Assignment(ModuleClient& client, LineClock& clock, const AssignmentPlan& plan,
               AssignmentFront& front)
        : client_(client), clock_(clock), plan_(plan), front_(front), skipped_(plan.reserved) {}

    AssignmentRun run() {
        // After a move that was not confirmed the module may still be at
        // `from`: the next one is whatever answers there after a silence.
        bool afterSilence = false;
        while (!plan_.count || int(run_.moved.size()) < *plan_.count) {
            if (!awaitModule(afterSilence)) {
                return run_;
            }
            const std::optional<std::uint8_t> station = freeStation();
            if (!station) {
                return run_;
            }
            // Whatever comes of the move, something may be there now.
            skipped_.push_back(*station);
            if (const Result<void> moved = client_.changeAddress(plan_.from, *station); !moved) {
                const AssignmentEvent event{AssignmentStep::NotConfirmed, *station,
                                            moved.failure()};
                run_.notConfirmed.push_back(event);
                front_.told(event);
                afterSilence = true;
                continue;
            }
            afterSilence = false;
            front_.told({AssignmentStep::Moved, *station, {}});
            if (!keepWithSerial(*station)) {
                return run_;
            }
        }
        run_.end = AssignmentEnd::Counted;
        return run_;
    }

private:
    // Reads `from` every kAssignmentPollUs, one attempt each, until a module
    // answers there. False when the loop is to end.
    bool awaitModule(bool afterSilence) {
        bool silent = false;
        int damaged = 0;
        for (std::int64_t dueUs = clock_.nowUs();;) {
            while (!client_.cancelled() && clock_.nowUs() < dueUs) {
                clock_.waitUntil(dueUs);
            }
            if (client_.cancelled()) {
                return end(AssignmentEnd::Cancelled);
            }
            dueUs = clock_.nowUs() + kAssignmentPollUs;
            const Exchange exchange = client_.line().transact(
                stationRead(plan_.from), {client_.line().patience.turnaroundUs, 0});
            switch (exchange.outcome) {
                case Outcome::Answered:
                    if (!afterSilence) {
                        return true;
                    }
                    silent = false;
                    damaged = 0;
                    break;
                case Outcome::NoReply:
                    if (!silent) {
                        front_.told({AssignmentStep::Waiting, plan_.from, {}});
                    }
                    silent = true;
                    afterSilence = false;
                    damaged = 0;
                    break;
                case Outcome::NotSent:
                    run_.portFailure = exchange.failure();
                    return end(AssignmentEnd::PortLost);
                default:
                    silent = false;
                    if (++damaged == kUnreadableReads) {
                        front_.told({AssignmentStep::Unreadable, plan_.from, {}});
                    }
                    break;
            }
        }
    }

    // The first station from the plan's that nothing answers at, read with
    // the client's patience: a module that missed one request must not get
    // a neighbour at its station. Nothing when the loop is to end.
    std::optional<std::uint8_t> freeStation() {
        for (int at = plan_.first; at <= kLastDeviceStation; ++at) {
            const auto station = static_cast<std::uint8_t>(at);
            if (station == plan_.from || std::ranges::count(skipped_, station) > 0) {
                continue;
            }
            if (client_.cancelled()) {
                end(AssignmentEnd::Cancelled);
                return std::nullopt;
            }
            const Exchange exchange = client_.line().transact(stationRead(station));
            if (exchange.outcome == Outcome::NoReply) {
                return station;
            }
            if (exchange.outcome == Outcome::NotSent) {
                run_.portFailure = exchange.failure();
                end(AssignmentEnd::PortLost);
                return std::nullopt;
            }
            skipped_.push_back(station);
            front_.told({AssignmentStep::Taken, station, {}});
        }
        end(AssignmentEnd::NoStationLeft);
        return std::nullopt;
    }

    // Asks the module's serial number and hands the module to the front.
    // False when the loop is to end.
    bool keepWithSerial(std::uint8_t station) {
        const std::optional<std::string> answer = front_.serialOf(station);
        AssignedModule module{station, answer ? serialNumber(*answer) : std::nullopt};
        run_.moved.push_back(module);
        if (!front_.keep(module)) {
            return end(AssignmentEnd::NotKept);
        }
        if (!answer) {
            return end(client_.cancelled() ? AssignmentEnd::Cancelled : AssignmentEnd::InputEnded);
        }
        return true;
    }

    bool end(AssignmentEnd why) {
        run_.end = why;
        return false;
    }

    ModuleClient& client_;
    LineClock& clock_;
    const AssignmentPlan& plan_;
    AssignmentFront& front_;
    // Stations not to give: reserved, given or tried in this run, or found taken.
    std::vector<std::uint8_t> skipped_;
    AssignmentRun run_;
};

}  // namespace

AssignmentRun assignModules(ModuleClient& client, LineClock& clock, const AssignmentPlan& plan,
                            AssignmentFront& front) {
    return Assignment(client, clock, plan, front).run();
}
