#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "fake_line.h"
#include "modbus/crc16.h"
#include "modbus/protocol.h"

// A sensor module as the line sees it: its station, its rate, its ten
// registers, its writes and its address change, and the faults a test asks for.
struct FakeModule {
    std::uint8_t station = 1;
    int baud = 9600;
    // Concentration, voltage, then the eight parameters (the CO preset).
    std::array<std::uint16_t, kReadableRegisters> registers = {2814, 1500,  10000, 5813, 12000,
                                                               0,    10000, 1000,  2,    0};
    std::int64_t turnaroundUs = 20'000;

    bool answersStation250 = true;
    bool keepsValues = false;                      // echoes a write, keeps the value it had
    std::optional<std::uint16_t> refusesRegister;  // answers its write with exception 3
    std::optional<std::uint16_t> ignoresRegister;  // a write to it gets no answer
    bool refusesReads = false;                     // answers a read with exception 2
    bool answersChangeOnly = false;                // takes a new address, then falls silent

    std::vector<std::vector<std::uint8_t>> heard;  // every request at its rate, for it

    // Plugs the module into a line (beside any others already there).
    void attach(FakeLine& line) {
        auto before = line.respond;
        line.respond = [this, before](const std::vector<std::uint8_t>& request, int lineBaud) {
            std::vector<FakeLine::Reply> replies =
                before ? before(request, lineBaud) : std::vector<FakeLine::Reply>{};
            if (auto reply = answer(request, lineBaud)) {
                replies.push_back({*reply, turnaroundUs});
            }
            return replies;
        };
    }

    std::optional<std::vector<std::uint8_t>> answer(const std::vector<std::uint8_t>& request,
                                                    int lineBaud) {
        // At another rate the module hears only noise.
        if (lineBaud != baud || request.size() != 8 || !endsWithCrc(request)) {
            return std::nullopt;
        }
        const bool toAny = request[0] == kAnyStation && answersStation250;
        if (request[0] != station && !toAny) {
            return std::nullopt;
        }
        if (silent) {
            return std::nullopt;
        }
        heard.push_back(request);
        const int reg = request[2] << 8 | request[3];
        const int value = request[4] << 8 | request[5];
        if (request[1] == kReadHoldingRegisters && refusesReads) {
            std::vector<std::uint8_t> reply{station, kReadHoldingRegisters | kExceptionBit, 2};
            appendCrc(reply);
            return reply;
        }
        if (request[1] == kReadHoldingRegisters) {
            std::vector<std::uint8_t> reply{station, kReadHoldingRegisters,
                                            static_cast<std::uint8_t>(2 * value)};
            for (int k = reg; k < reg + value; ++k) {
                const std::uint16_t content =
                    k < kReadableRegisters ? registers[std::size_t(k)] : std::uint16_t{0};
                reply.push_back(static_cast<std::uint8_t>(content >> 8));
                reply.push_back(static_cast<std::uint8_t>(content & 0xFF));
            }
            appendCrc(reply);
            return reply;
        }
        if (refusesRegister == reg) {
            std::vector<std::uint8_t> reply{station, kWriteSingleRegister | kExceptionBit, 3};
            appendCrc(reply);
            return reply;
        }
        if (reg == kAddressRegister) {
            const std::uint8_t old = station;
            station = static_cast<std::uint8_t>(value);
            silent = answersChangeOnly;
            std::vector<std::uint8_t> reply{old, kWriteSingleRegister, request[2], station};
            appendCrc(reply);
            return reply;
        }
        if (ignoresRegister == reg) {
            return std::nullopt;
        }
        if (!keepsValues) {
            registers[std::size_t(2 + reg - kFirstParameterRegister)] =
                static_cast<std::uint16_t>(value);
        }
        std::vector<std::uint8_t> echo(request.begin(), request.begin() + 6);
        echo[0] = station;
        appendCrc(echo);
        return echo;
    }

    bool silent = false;
};

// Bytes closed with their CRC.
inline std::vector<std::uint8_t> withCrc(std::vector<std::uint8_t> bytes) {
    appendCrc(bytes);
    return bytes;
}
