#include "client/module_search.h"

#include <algorithm>

#include "modbus/protocol.h"
#include "modbus/request_frames.h"

namespace {

// Modbus leaves 248 and up for purposes other than a device's own address.
constexpr std::uint8_t kLastSweptStation = 247;
constexpr int kSweptStations = kLastSweptStation - kFirstStation + 1;

class Search {
public:
    Search(ModuleClient& client, const SearchPlan& plan,
           const std::function<void(const SearchProgress&)>& progress)
        : client_(client), plan_(plan), progress_(progress), original_(client.line().rate()) {
        rounds_ = 1 + std::max(0, client.line().patience.retries);
        const int rates = int(plan.rates.size());
        progressed_.total = rounds_ * rates + kSweptStations * rates;
    }

    ~Search() {
        if (original_) {
            // The port goes back to the rate it had, as far as it takes it.
            (void)client_.line().setRate(*original_);
        }
    }

    Result<std::vector<FoundModule>> run() {
        for (int round = 0; round < rounds_; ++round) {
            for (const int baud : plan_.rates) {
                const Result<bool> answered =
                    ask(baud, addressReadRequest(), {client_.line().patience.turnaroundUs, 0});
                if (!answered) {
                    return Failure{answered.error()};
                }
                if (*answered) {
                    return done();
                }
            }
        }
        for (const int baud : plan_.rates) {
            for (int station = kFirstStation; station <= kLastSweptStation; ++station) {
                const Result<bool> asked =
                    ask(baud,
                        registerReadRequest(static_cast<std::uint8_t>(station),
                                            kReadHoldingRegisters, kConcentrationRegister, 1),
                        {plan_.sweepTurnaroundUs, 0});
                if (!asked) {
                    return Failure{asked.error()};
                }
            }
            if (!found_.empty()) {
                return done();
            }
        }
        return done();
    }

private:
    // Whether the module answered; a failure when cancelled or the port
    // refused the rate.
    Result<bool> ask(int baud, const Frame& request, const Patience& patience) {
        if (client_.cancelled()) {
            return Failure{"cancelled"};
        }
        if (client_.line().rate() != baud) {
            const Result<void> set = client_.line().setRate(baud);
            if (!set) {
                return Failure{set.error()};
            }
        }
        const Exchange exchange = client_.line().transact(request, patience);
        ++progressed_.done;
        progressed_.baud = baud;
        progressed_.station = request[0];
        report();
        if (!exchange.answered()) {
            return false;
        }
        found_.push_back({baud, exchange.reply[0]});
        return true;
    }

    Result<std::vector<FoundModule>> done() {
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
    return Search(client, plan, progress).run();
}
