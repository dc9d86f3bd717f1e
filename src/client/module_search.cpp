/*
 * Looks for modules on a serial line by sending read requests at one rate after another and noting
 * which stations reply. Each entry point builds one Search for a single run: its constructor
 * remembers the port's rate and its destructor puts it back, whichever way the run ends. Both
 * kinds of run send through one method that changes the rate only when it has to. The progress
 * count is shared state, stepped once per request in one kind of run and once per station in the
 * other.
 */
#include "client/module_search.h"

#include <algorithm>

#include "modbus/protocol.h"
#include "modbus/request_frames.h"

namespace {

constexpr int kSweptStations = kLastDeviceStation - kFirstStation + 1;

class Search {
public:
    Search(ModuleClient& client, const SearchPlan& plan,
           const std::function<void(const SearchProgress&)>& progress)
        : client_(client), plan_(plan), progress_(progress), original_(client.line().rate()) {
        rounds_ = 1 + std::max(0, client.line().patience.retries);
        const int rates = int(plan.rates.size());
        // The longest run possible: with 4 rates and 2 retries, 3 * 4 address reads and 247 * 4
        // station reads, 1000 in all.
        progressed_.total = rounds_ * rates + kSweptStations * rates;
    }

    ~Search() {
        // Empty when the port's settings named no rate at the start; the port then keeps the last
        // rate set.
        if (original_) {
            // The port goes back to the rate it had, as far as it takes it.
            (void)client_.line().setRate(*original_);
        }
    }

    Result<std::vector<FoundModule>> run() {
        for (int round = 0; round < rounds_; ++round) {
            for (const int baud : plan_.rates) {
                // No retries within the request: the rounds do the repeating, so every rate gets
                // its turn before one is asked again.
                const Result<bool> answered =
                    ask(baud, addressReadRequest(), {client_.line().patience.turnaroundUs, 0});
                if (!answered) {
                    return answered.failure();
                }
                if (*answered) {
                    return done();
                }
            }
        }
        for (const int baud : plan_.rates) {
            for (int station = kFirstStation; station <= kLastDeviceStation; ++station) {
                const Result<bool> asked =
                    ask(baud,
                        registerReadRequest(static_cast<std::uint8_t>(station),
                                            kReadHoldingRegisters, kConcentrationRegister, 1),
                        {plan_.sweepTurnaroundUs, 0});
                if (!asked) {
                    return asked.failure();
                }
            }
            // Checked only after all stations of a rate, so that several modules sharing it are
            // listed together.
            if (!found_.empty()) {
                return done();
            }
        }
        return done();
    }

    Result<LineSweep> runAll() {
        // Replaces the constructor's total: there are no address reads here, and a station counts
        // once however often it is asked, so 4 rates make 988.
        progressed_.total = kSweptStations * int(plan_.rates.size());
        LineSweep sweep;
        for (const int baud : plan_.rates) {
            for (int station = kFirstStation; station <= kLastDeviceStation; ++station) {
                // Unlike in run(), a cancel is not a failure here, so the modules already found
                // reach the caller.
                if (client_.cancelled()) {
                    sweep.cancelled = true;
                    return sweep;
                }
                const auto at = static_cast<std::uint8_t>(station);
                const Result<Outcome> outcome = askStation(baud, at);
                if (!outcome) {
                    return outcome.failure();
                }
                if (*outcome == Outcome::Answered || *outcome == Outcome::Exception) {
                    sweep.modules.push_back({baud, at});
                    ++progressed_.found;
                } else if (*outcome != Outcome::NoReply) {
                    // NotSent cannot get here: askStation() has already turned it into a failure.
                    sweep.collisions.push_back({baud, at});
                }
                ++progressed_.done;
                progressed_.baud = baud;
                progressed_.station = at;
                report();
            }
        }
        return sweep;
    }

private:
    // How the station's last attempt ended. Silence ends it at the first:
    // most stations are absent. Anything else but an answer or a refusal
    // means a module is there, whose reply was damaged or cut short, or
    // another's late reply was in the way: it is asked again, with the
    // client's own patience.
    Result<Outcome> askStation(int baud, std::uint8_t station) {
        const Frame request =
            registerReadRequest(station, kReadHoldingRegisters, kConcentrationRegister, 1);
        // The longer of the two turnarounds: 30000 for the sweep and 100000 for the client give
        // 100000.
        const Patience again{
            std::max(plan_.sweepTurnaroundUs, client_.line().patience.turnaroundUs), 0};
        const int attempts = 1 + std::max(0, client_.line().patience.retries);
        Outcome outcome = Outcome::NoReply;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            const Result<Exchange> exchange =
                send(baud, request, attempt == 0 ? Patience{plan_.sweepTurnaroundUs, 0} : again);
            if (!exchange) {
                return exchange.failure();
            }
            // The last attempt decides: a damaged reply followed by silence ends as NoReply, and
            // the station is listed nowhere.
            outcome = exchange->outcome;
            if (outcome == Outcome::NotSent) {
                return Failure(FailureCode::StationAtRate,
                               {std::to_string(station), std::to_string(baud)},
                               {exchange->failure()});
            }
            if (outcome == Outcome::Answered || outcome == Outcome::Exception ||
                outcome == Outcome::NoReply) {
                break;
            }
        }
        return outcome;
    }

    // The request at the rate; a failure when the port refused the rate.
    Result<Exchange> send(int baud, const Frame& request, const Patience& patience) {
        // An empty rate differs from every number, so a port whose settings name none is set too.
        if (client_.line().rate() != baud) {
            const Result<void> set = client_.line().setRate(baud);
            if (!set) {
                return set.failure();
            }
        }
        return client_.line().transact(request, patience);
    }

    // Whether the module answered; a failure when cancelled or the port
    // refused the rate.
    Result<bool> ask(int baud, const Frame& request, const Patience& patience) {
        if (client_.cancelled()) {
            return Failure(FailureCode::Cancelled);
        }
        const Result<Exchange> sent = send(baud, request, patience);
        if (!sent) {
            return sent.failure();
        }
        const Exchange& exchange = *sent;
        ++progressed_.done;
        progressed_.baud = baud;
        // The station asked, 250 during the address reads, not the one that replied.
        progressed_.station = request[0];
        report();
        if (!exchange.answered()) {
            return false;
        }
        // The station is taken from the reply, because an address read goes to 250 and not to the
        // module's own address.
        found_.push_back({baud, exchange.reply[0]});
        progressed_.found = int(found_.size());
        return true;
    }

    Result<std::vector<FoundModule>> done() {
        // A run may stop short of its total: an answer to the first of 1000 requests reports 1,
        // then 1000.
        progressed_.done = progressed_.total;
        report();
        return found_;
    }

    void report() {
        if (progress_) {
            progress_(progressed_);
        }
    }

    ModuleClient& client_;
    const SearchPlan& plan_;
    const std::function<void(const SearchProgress&)>& progress_;
    std::optional<int> original_;
    int rounds_ = 1;
    SearchProgress progressed_;
    std::vector<FoundModule> found_;
};

}  // namespace

Result<std::vector<FoundModule>> findModule(
    ModuleClient& client, const SearchPlan& plan,
    const std::function<void(const SearchProgress&)>& progress) {
    // The temporary lives to the end of the statement: the last progress report comes before the
    // rate is put back, and the caller gets the result after it.
    return Search(client, plan, progress).run();
}

Result<LineSweep> findAllModules(ModuleClient& client, const SearchPlan& plan,
                                 const std::function<void(const SearchProgress&)>& progress) {
    return Search(client, plan, progress).runAll();
}
