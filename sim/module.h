#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

// The simulated sensor module: its registers, what it answers to a request and
// the faults it can be told to make. No I/O and no clock of its own: the line
// layer hands it whole requests, the line speed the master has set and the
// time, so every answer is reproducible from the settings and the seed.
namespace sim {

// Modbus exception codes the module sends.
enum class ExceptionCode : std::uint8_t {
    IllegalFunction = 0x01,
    IllegalDataAddress = 0x02,
    IllegalDataValue = 0x03,
    DeviceFailure = 0x04,  // the "exception instead of the reply" fault
};

// Each fault is a probability from 0 to 1, drawn afresh for every request
// that reaches the module.
struct Faults {
    double noReply = 0;     // the request is not heard: nothing changes, nothing is sent
    double exception = 0;   // refused with DeviceFailure: nothing changes
    double damage = 0;      // one byte of the reply is altered
    double shortReply = 0;  // the reply stops before its end
    double late = 0;        // the reply comes lateMs after its usual time
    double noise = 0;       // one to four stray bytes go out before the reply
    int lateMs = 1000;
};

struct Settings {
    std::uint8_t address = 1;  // 1 to 250
    int baud = 9600;
    std::uint64_t seed = 1;
    // How far, in raw units, the concentration jumps about from one
    // millisecond to the next (0: a smooth drift only).
    int flicker = 0;
    Faults faults;
};

// Station that every module answers to, whatever its own address.
inline constexpr std::uint8_t kWhoeverIsOnTheBus = 250;

inline constexpr std::uint16_t kFirstParameterRegister = 0x0A01;
inline constexpr std::uint16_t kAddressRegister = 0x0B00;
inline constexpr int kParameterCount = 8;
inline constexpr int kMaxReadCount = 125;

// The calibration parameters, in register order 0x0A01..0x0A08 (read back as
// registers 2..9). Their start values are the carbon monoxide preset.
struct Parameters {
    std::array<std::uint16_t, kParameterCount> values{10000, 5813, 12000, 0, 10000, 1000, 2, 0};
    std::uint16_t voltageLow() const { return values[1]; }
    std::uint16_t voltageHigh() const { return values[2]; }
    std::uint16_t rangeLow() const { return values[3]; }
    std::uint16_t rangeHigh() const { return values[4]; }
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

    // Switched at run time by the line layer.
    Faults& faults() { return faults_; }

private:
    std::vector<std::uint8_t> serve(std::span<const std::uint8_t> request, std::uint64_t nowMs);
    bool draw(double probability);
    std::uint64_t pick(std::uint64_t count);

    std::uint8_t address_;
    int baud_;
    std::uint64_t seed_;
    int flicker_;
    Faults faults_;
    Parameters parameters_;
    std::mt19937_64 random_;
};

// Modbus building blocks, shared with the tests.
bool hasValidCrc(std::span<const std::uint8_t> frame);
void appendCrc(std::vector<std::uint8_t>& frame);
std::vector<std::uint8_t> exceptionReply(std::uint8_t station, std::uint8_t function,
                                         ExceptionCode code);

}  // namespace sim
