#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "fake_line.h"
#include "modbus/crc16.h"
#include "modbus/protocol.h"

// A relay board as the line sees it: sixteen coils at its station, written
// one at a time (function 5) and read (function 1), interlocked as a bench's
// is (no coil opens while another is open), and the faults a test asks for.
struct FakeRelayBoard {
    std::uint8_t station = 100;
    std::array<bool, 16> coils{};
    std::int64_t turnaroundUs = 5'000;

    bool silent = false;
    bool keepsCoils = false;                     // echoes a write, keeps the coil as it was
    std::optional<std::uint16_t> refusesCoil;    // answers its write with exception 4
    std::optional<std::uint16_t> stuckOpenCoil;  // always reads open, whatever was written

    std::vector<std::vector<std::uint8_t>> heard;

    void attach(FakeLine& line) {
        auto before = line.respond;
        line.respond = [this, before](const std::vector<std::uint8_t>& request, int baud) {
            std::vector<FakeLine::Reply> replies =
                before ? before(request, baud) : std::vector<FakeLine::Reply>{};
            if (auto reply = answer(request)) {
                replies.push_back({*reply, turnaroundUs});
            }
            return replies;
        };
    }

    // What the board holds, as a read shows it.
    bool isOpen(std::uint16_t coil) const { return coils[coil] || stuckOpenCoil == coil; }

    std::optional<std::vector<std::uint8_t>> answer(const std::vector<std::uint8_t>& request) {
        if (silent || request.size() != 8 || !endsWithCrc(request) || request[0] != station) {
            return std::nullopt;
        }
        heard.push_back(request);
        const auto first = static_cast<std::uint16_t>(request[2] << 8 | request[3]);
        const auto value = static_cast<std::uint16_t>(request[4] << 8 | request[5]);
        const auto refuse = [&](ExceptionCode code) {
            std::vector<std::uint8_t> reply{station, std::uint8_t(request[1] | kExceptionBit),
                                            std::uint8_t(code)};
            appendCrc(reply);
            return reply;
        };
        if (request[1] == kReadCoils) {
            if (first + value > int(coils.size())) {
                return refuse(ExceptionCode::IllegalDataAddress);
            }
            std::vector<std::uint8_t> reply{station, kReadCoils, std::uint8_t((value + 7) / 8)};
            reply.resize(3 + std::size_t(reply[2]));
            for (int k = 0; k < value; ++k) {
                if (isOpen(std::uint16_t(first + k))) {
                    reply[3 + std::size_t(k / 8)] |= std::uint8_t(1 << (k % 8));
                }
            }
            appendCrc(reply);
            return reply;
        }
        if (request[1] != kWriteSingleCoil) {
            return refuse(ExceptionCode::IllegalFunction);
        }
        if (first >= coils.size()) {
            return refuse(ExceptionCode::IllegalDataAddress);
        }
        if (refusesCoil == first) {
            return refuse(ExceptionCode::DeviceFailure);
        }
        const bool on = value == kCoilOn;
        for (std::uint16_t other = 0; other < coils.size(); ++other) {
            if (on && other != first && isOpen(other)) {
                return refuse(ExceptionCode::IllegalDataValue);
            }
        }
        if (!keepsCoils) {
            coils[first] = on;
        }
        return request;
    }
};
