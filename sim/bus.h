#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "modbus/frame.h"
#include "sim/module.h"
#include "sim/request_framer.h"

// The modules that share one line, as the master hears them. Every module
// hears every request and answers those meant for it; a reply goes out a
// turnaround after its request, one character time a byte. Replies that are
// on the line at the same moment collide: the master receives their bytes
// OR-ed together, as on a line where two drivers talk at once, and never a
// frame that passes its CRC. No I/O and no clock of its own: the line layer
// hands it what it heard and the time, and puts on the line the bytes it
// hands back.
namespace sim {

// A module turns its line driver round this long after a request before it
// talks.
inline constexpr std::uint64_t kTurnaroundUs = 1000;

// A reply as one module sent it, for the trace.
struct SentReply {
    std::size_t module = 0;    // its place on the line
    std::uint8_t station = 0;  // the module's address when it heard the request
    Frame request{};
    std::vector<std::uint8_t> bytes;  // as the module sent them, whatever they met on the line
    std::uint64_t lastByteUs = 0;     // when its last byte was put on the line
};

class Bus {
public:
    // `startUs` is the moment the modules' clocks count from.
    Bus(std::vector<Module> modules, int baud, std::uint64_t startUs);

    // Bytes the master put on the line, heard at `nowUs` with its side of the
    // line set to `lineBaud`.
    void hear(std::span<const std::uint8_t> bytes, std::uint64_t nowUs, int lineBaud);

    // When there is next something to do: a byte to put on the line, or the
    // silence after a partial request running out.
    std::optional<std::uint64_t> deadlineUs() const;

    // Drops a partial request whose silence has run out by `nowUs` and, when a
    // byte is due by then, returns it: what the master receives of every
    // reply on the line at this moment. The caller puts it on the line at once.
    std::optional<std::uint8_t> take(std::uint64_t nowUs);

    // The replies whose last byte has gone out since last asked, in that order.
    std::vector<SentReply> takeSent();

    // A module put on the line: it hears every request that ends from now on.
    void plug(Module module);

    std::vector<Module>& modules() { return modules_; }
    std::uint64_t byteUs() const { return byteUs_; }

private:
    struct Heard {
        Frame frame;
        int lineBaud;
    };
    // A reply on its way out.
    struct Talk {
        SentReply reply;
        std::uint64_t startUs;
        std::size_t next = 0;  // the byte to go out next
    };
    // A module talks to the end of its reply; what it hears meanwhile waits
    // for it, as bytes wait in a receive buffer.
    struct Listener {
        bool talking = false;
        std::deque<Heard> waiting;
    };

    void offer(std::size_t module, const Heard& heard, std::uint64_t nowUs);
    std::uint64_t dueUs(const Talk& talk) const;
    // When the next byte goes out, and which replies it carries.
    std::uint64_t nextByte(std::vector<std::size_t>& talks) const;

    std::vector<Module> modules_;
    std::vector<Listener> listeners_;
    RequestFramer framer_;
    std::uint64_t byteUs_;
    std::uint64_t startUs_;
    std::vector<Talk> talks_;
    std::vector<SentReply> sent_;
    // What the master has received since the line was last quiet, and
    // whether replies collided in it.
    std::vector<std::uint8_t> burst_;
    bool collided_ = false;
    std::uint64_t lastDueUs_ = 0;
};

}  // namespace sim
