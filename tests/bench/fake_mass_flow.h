#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fake_line.h"
#include "modbus/crc16.h"
#include "modbus/protocol.h"

// A mass-flow controller as the line sees it: a setpoint register written
// (function 6) and a flow register read (function 3), the flow reaching the
// setpoint `lagUs` after it was set, and the faults a test asks for.
struct FakeMassFlow {
    std::uint8_t station = 101;
    std::uint16_t setpointRegister = 0;
    std::uint16_t flowRegister = 1;
    std::int64_t lagUs = 2'000'000;
    std::int64_t turnaroundUs = 5'000;

    bool silent = false;
    std::optional<std::uint16_t> stuckAt;  // the flow it reads whatever was set

    std::uint16_t setpoint = 0;
    std::uint16_t before = 0;  // the flow until the lag is over
    std::int64_t setAtUs = 0;
    std::vector<std::uint16_t> setpoints;  // every setpoint written, in order

    void attach(FakeLine& line) {
        auto earlier = line.respond;
        line.respond = [this, earlier, &line](const std::vector<std::uint8_t>& request, int baud) {
            std::vector<FakeLine::Reply> replies =
                earlier ? earlier(request, baud) : std::vector<FakeLine::Reply>{};
            if (auto reply = answer(request, line.nowUs())) {
                replies.push_back({*reply, turnaroundUs});
            }
            return replies;
        };
    }

    std::uint16_t flow(std::int64_t nowUs) const {
        if (stuckAt) {
            return *stuckAt;
        }
        return nowUs - setAtUs >= lagUs ? setpoint : before;
    }

    std::optional<std::vector<std::uint8_t>> answer(const std::vector<std::uint8_t>& request,
                                                    std::int64_t nowUs) {
        if (silent || request.size() != 8 || !endsWithCrc(request) || request[0] != station) {
            return std::nullopt;
        }
        const auto reg = static_cast<std::uint16_t>(request[2] << 8 | request[3]);
        const auto value = static_cast<std::uint16_t>(request[4] << 8 | request[5]);
        if (request[1] == kWriteSingleRegister && reg == setpointRegister) {
            before = flow(nowUs);
            setpoint = value;
            setAtUs = nowUs;
            setpoints.push_back(value);
            return request;
        }
        if (request[1] == kReadHoldingRegisters && reg == flowRegister && value == 1) {
            const std::uint16_t now = flow(nowUs);
            std::vector<std::uint8_t> reply{station, kReadHoldingRegisters, 2,
                                            std::uint8_t(now >> 8), std::uint8_t(now & 0xFF)};
            appendCrc(reply);
            return reply;
        }
        std::vector<std::uint8_t> refused{station, std::uint8_t(request[1] | kExceptionBit),
                                          std::uint8_t(ExceptionCode::IllegalDataAddress)};
        appendCrc(refused);
        return refused;
    }
};
