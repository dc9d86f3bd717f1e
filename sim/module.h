#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "modbus/protocol.h"
#include "sim/parameters.h"
#include "sim/sensor.h"

// The simulated sensor module: its registers, what it answers to a request and
// the faults it can be told to make. No I/O and no clock of its own: the line
// layer hands it whole requests, the line speed the master has set and the
// time, so every answer is reproducible from the settings and the seed.
namespace sim {

// Each fault is a probability from 0 to 1, drawn afresh for every request
// that reaches the module (the two write faults: for every parameter write).
struct Faults {
    double noReply = 0;     // the request is not heard: nothing changes, nothing is sent
    double exception = 0;   // refused with DeviceFailure: nothing changes
    double damage = 0;      // one byte of the reply is altered
    double shortReply = 0;  // the reply stops before its end
    double late = 0;        // the reply comes lateMs after its usual time
    double noise = 0;       // one to four stray bytes go out before the reply
    int lateMs = 1000;
    double refuseWrites = 0;  // a parameter write is refused with IllegalDataValue
    double ignoreWrites = 0;  // a parameter write is echoed, but the old value stays
};

struct Settings {
    std::uint8_t address = 1;  // 1 to 250
    // Off: requests to station 250 go unanswered, as on a module set up to
    // share its bus with others that would all answer at once.
    bool answersStation250 = true;
    int baud = 9600;
    std::uint64_t seed = 1;
    // How far, in raw units, the concentration jumps about from one
    // millisecond to the next (0: a smooth drift only).
    int flicker = 0;
    Faults faults;
    // A sensor in gas: the registers then report what it puts out, read
    // through the parameters. Without one, the reading drifts on its own and
    // the voltage follows it.
    std::optional<SensorModel> sensor;
};

// What the module measures at `nowMs`: the gas concentration as a raw integer
// in the units of the range parameters, and the output voltage in 0.1 mV
// (0 to 20000 for 0 to 2 V) that goes with it. `flicker` adds a jump of up to
// that many units either way that changes every millisecond, as a noisy
// sensor would, so that no two readings taken apart look alike.
struct Reading {
    std::uint16_t concentration = 0;
    std::uint16_t voltage = 0;
};
Reading readingAt(const Parameters& parameters, std::uint64_t seed, std::uint64_t nowMs,
                  int flicker = 0);

// The concentration a module reports for `voltage` (0.1 mV): the straight
// line through (voltage-low, range-low) and (voltage-high, range-high), times
// display-calibration / 1000, in 0 to 65534. With both voltages equal the
// line has no slope and it reports range-low.
std::uint16_t reportedConcentration(const Parameters& parameters, std::uint16_t voltage);

struct Reply {
    std::vector<std::uint8_t> bytes;  // as they go on the line, stray bytes included
    int delayMs = 0;                  // on top of the usual turnaround
};

// The line speeds the module can be set to.
inline constexpr std::array<int, 7> kBaudRates{2400, 4800, 9600, 19200, 38400, 57600, 115200};
bool isBaudRate(int baud);

class Module {
public:
    explicit Module(const Settings& settings);

    // The answer to one complete 8-byte request heard while the master's side
    // of the line was set to `lineBaud`; nothing when the module keeps silent.
    std::optional<Reply> answer(std::span<const std::uint8_t> request, int lineBaud,
                                std::uint64_t nowMs);

    std::uint8_t address() const { return address_; }
    int baud() const { return baud_; }
    const Parameters& parameters() const { return parameters_; }
    std::uint16_t holdingRegister(int index, std::uint64_t nowMs) const;
    Reading reading(std::uint64_t nowMs) const;

    // The sensor in gas, for the control commands; nullptr without one.
    Sensor* sensor() { return sensor_ ? &*sensor_ : nullptr; }

    // Switched at run time by the line layer.
    Faults& faults() { return faults_; }

private:
    // `keepWrite` false: a parameter write is echoed but not taken.
    std::vector<std::uint8_t> serve(std::span<const std::uint8_t> request, std::uint64_t nowMs,
                                    bool keepWrite);
    bool draw(double probability);
    std::uint64_t pick(std::uint64_t count);

    std::uint8_t address_;
    bool answersStation250_;
    int baud_;
    std::uint64_t seed_;
    int flicker_;
    Faults faults_;
    Parameters parameters_;
    std::optional<Sensor> sensor_;
    std::mt19937_64 random_;
};

// The reply that refuses `function` with `code`, shared with the tests.
std::vector<std::uint8_t> exceptionReply(std::uint8_t station, std::uint8_t function,
                                         ExceptionCode code);

}  // namespace sim
