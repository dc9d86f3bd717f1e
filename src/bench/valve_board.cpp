/*
 * Drives the bench's valves as coils of one station and believes a switch only after reading the
 * coils back. open() and closeAll() both send their requests through write() and then compare the
 * whole board with what is wanted through confirm(). A failure returns at once from open(), while
 * closeAll() still tells the remaining channels. onSwitch is called last, so it hears of confirmed
 * states only.
 */
#include "bench/valve_board.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "modbus/coil_replies.h"
#include "modbus/request_frames.h"

ValveBoard::ValveBoard(LineAccess& line, LineClock& clock, GasValves valves)
    : line_(line), clock_(clock), valves_(std::move(valves)) {
    for (const GasChannel& channel : valves_.channels) {
        // The count runs from coil 0 to the highest one used: channels on coils 0, 3 and 5 give 6.
        coilsToRead_ = std::max(coilsToRead_, static_cast<std::uint16_t>(channel.coil + 1));
    }
}

Result<void> ValveBoard::open(std::string_view name) {
    const auto channel = std::ranges::find(valves_.channels, name, &GasChannel::name);
    if (channel == valves_.channels.end()) {
        return Failure(FailureCode::ValvesHaveNoChannel, {std::string(name)});
    }
    for (const GasChannel& other : valves_.channels) {
        // Channels are told apart by address, not by name or coil, so `channel` has to point into
        // valves_.channels; confirm() relies on the same.
        if (&other != &*channel) {
            if (Result<void> closed = write(other, false); !closed) {
                return closed;
            }
        }
    }
    // The board opens a valve only with every other closed: seen closed
    // first, two gases never meet in the chamber whatever the board does.
    if (Result<void> closed = confirm(nullptr); !closed) {
        return closed;
    }
    if (Result<void> opened = write(*channel, true); !opened) {
        return opened;
    }
    if (Result<void> confirmed = confirm(&*channel); !confirmed) {
        return confirmed;
    }
    if (onSwitch) {
        onSwitch({clock_.nowUs(), channel->name});
    }
    return {};
}

// A channel that does not close does not keep the others open: each is
// told, and the first that failed is the answer.
Result<void> ValveBoard::closeAll() {
    Result<void> closedAll;
    for (const GasChannel& channel : valves_.channels) {
        if (Result<void> closed = write(channel, false); !closed && closedAll) {
            closedAll = closed;
        }
    }
    // After a failed write the coils are not read back: the first failure is already the answer.
    if (!closedAll) {
        return closedAll;
    }
    if (Result<void> confirmed = confirm(nullptr); !confirmed) {
        return confirmed;
    }
    if (onSwitch) {
        onSwitch({clock_.nowUs(), std::nullopt});
    }
    return {};
}

Result<void> ValveBoard::write(const GasChannel& channel, bool on) {
    const Exchange exchange = line_.transact(coilWriteRequest(valves_.station, channel.coil, on));
    // An answer shows only that the board replied to the request; whether the coil followed is for
    // confirm() to find out.
    if (!exchange.answered()) {
        return Failure(on ? FailureCode::OpeningValve : FailureCode::ClosingValve, {channel.name},
                       {exchange.failure()});
    }
    return {};
}

Result<void> ValveBoard::confirm(const GasChannel* open) {
    // Reading from coil 0 makes a channel's coil number its index in the states.
    const Frame request = coilReadRequest(valves_.station, 0, coilsToRead_);
    const Exchange exchange = line_.transact(request);
    const std::optional<std::vector<bool>> states =
        exchange.answered() ? coilStates(request, exchange.reply) : std::nullopt;
    if (!states) {
        return Failure(FailureCode::ReadingValves, {}, {exchange.failure()});
    }
    std::vector<Failure> wrong;
    for (const GasChannel& channel : valves_.channels) {
        // With `open` null no address matches, so every channel is wanted closed. All mismatches
        // are gathered: if A is wanted but B is open instead, the failure names A as closed and B
        // as open.
        const bool wanted = &channel == open;
        if ((*states)[channel.coil] != wanted) {
            wrong.emplace_back(wanted ? FailureCode::ValveIsClosed : FailureCode::ValveIsOpen,
                               std::vector<std::string>{channel.name});
        }
    }
    if (!wrong.empty()) {
        return Failure(FailureCode::ValvesReadBack, {}, std::move(wrong));
    }
    return {};
}
