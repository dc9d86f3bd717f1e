// The CPU work of one polled cycle's reply, without the line: the CRC-16 of
// a 25-byte register reply, and checking and decoding it into the window's
// fields. Google Benchmark; run by scripts/bench.sh.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "form/form.h"
#include "handlers/register_decoding.h"
#include "modbus/crc16.h"
#include "modbus/protocol.h"
#include "modbus/reply_verdict.h"
#include "modbus/request_frames.h"

namespace {

// Station 1, function 3, ten registers (a concentration, an output voltage
// and the carbon monoxide parameters), CRC.
std::array<std::uint8_t, 25> reply() {
    std::array<std::uint8_t, 25> bytes{0x01, 0x03, 0x14, 0x09, 0xC4, 0x24, 0x5B, 0x27,
                                       0x10, 0x16, 0xB5, 0x2E, 0xE0, 0x00, 0x00, 0x27,
                                       0x10, 0x03, 0xE8, 0x00, 0x02, 0x00, 0x00};
    const std::uint16_t crc = crc16Modbus(std::span(bytes).first(23));
    bytes[23] = std::uint8_t(crc & 0xFF);
    bytes[24] = std::uint8_t(crc >> 8);
    return bytes;
}

void crcOfAReply(benchmark::State& state) {
    const auto bytes = reply();
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc16Modbus(std::span(bytes).first(23)));
    }
}
BENCHMARK(crcOfAReply);

// What the receive handler does with a reply to a register read: check it
// (the CRC included) and write its values into the form.
void checkAndDecodeAReply(benchmark::State& state) {
    const auto bytes = reply();
    Form form;
    form.txtStartID = "0";
    form.txtValue[8] = "2";
    const Frame request = registerReadRequest(1, kReadHoldingRegisters, 0, 10);
    for (auto _ : state) {
        if (checkRegisterReply(request, bytes).accepted()) {
            decodeRegisterData(form, bytes);
        }
        benchmark::DoNotOptimize(form.txtValue.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(checkAndDecodeAReply);

}  // namespace

BENCHMARK_MAIN();
