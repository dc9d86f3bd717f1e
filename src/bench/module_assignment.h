#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/line_clock.h"
#include "client/module_client.h"

// New modules given their stations on one line, one at a time, as an
// operator puts them on it: they all come from the factory at one station,
// so each is moved to a station of its own before the next is put on. The
// command line and the bench window drive it, each with its own way of
// asking for the serial number and of showing what happens.

struct AssignmentPlan {
    // Where a new module answers: the factory's station, 1 to 247 (a
    // request to 250 would reach every module on the line).
    std::uint8_t from = 1;
    // The first station to give, 1 to 247; the next ones count up from it.
    std::uint8_t first = 1;
    // The modules to move; nothing: until the input ends or a cancel.
    std::optional<int> count;
    // Stations not to give, though nothing may answer there: those the
    // bench file gives modules of this line.
    std::vector<std::uint8_t> reserved;
};

// What the loop does, as it happens.
enum class AssignmentStep {
    Waiting,       // nothing answers at `from`: the next module may be put on
    Unreadable,    // kUnreadableReads replies in a row at `from` were none to
                   // the read (damaged, cut short, refused: two modules there,
                   // or a noisy line); nothing is written until one answers
    Taken,         // something answers at `station`: it is not given
    Moved,         // the module from `from` answers at `station`
    NotConfirmed,  // the move to `station` was not confirmed: `failure`
};

struct AssignmentEvent {
    AssignmentStep step = AssignmentStep::Waiting;
    std::uint8_t station = 0;
    std::optional<Failure> failure;  // NotConfirmed: the client's
};

// A module moved, and the serial number it was given, if any.
struct AssignedModule {
    std::uint8_t station = 0;
    std::optional<std::string> serial;

    bool operator==(const AssignedModule&) const = default;
};

// Why the loop ended.
enum class AssignmentEnd {
    Counted,        // the plan's count of modules was moved
    InputEnded,     // no serial number is to come (the end of input, a dialog closed)
    Cancelled,      // the client's cancel (a stop signal, 取消)
    NoStationLeft,  // every station from the first to 247 is taken; the module
                    // found is left where it is
    PortLost,       // the port closed or refused a request
    NotKept,        // the front could not keep a module it was given
};

struct AssignmentRun {
    std::vector<AssignedModule> moved;  // in the order moved, each confirmed at its station
    std::vector<AssignmentEvent> notConfirmed;
    AssignmentEnd end = AssignmentEnd::Cancelled;
    std::optional<Failure> portFailure;  // PortLost: why
};

// What a front does for the loop.
class AssignmentFront {
public:
    virtual ~AssignmentFront() = default;

    // Each step as it happens, to be shown.
    virtual void told(const AssignmentEvent& event) = 0;

    // The serial number of the module just moved to `station`, as the
    // operator gives it (a barcode scanner types it as one line); blank: it
    // has none. Nothing when no answer is to come: the loop ends, keeping the
    // module without one.
    virtual std::optional<std::string> serialOf(std::uint8_t station) = 0;

    // The module moved and its serial number, for the front's bench (a
    // file, a table). False when it could not keep it: the loop ends.
    virtual bool keep(const AssignedModule& module) = 0;
};

// How often `from` is read while nothing answers there, from the start of
// one read to the next: a module put on the line is found within about this.
inline constexpr std::int64_t kAssignmentPollUs = 250'000;
// Replies in a row at `from` that cannot be read before the loop says so.
inline constexpr int kUnreadableReads = 3;

// Waits for a module at the plan's `from`, moves it to the next station
// from `first` that nothing answers at (read with the client's patience;
// never `from`, a reserved station, or one given or tried in this run),
// confirmed by a read there, asks its serial number and hands it to the
// front; then waits for the next. Only the module at `from` is written to.
// A move not confirmed is told and its station not given again; the next
// module is then the one found at `from` once nothing has answered there,
// so a module that kept its station is not asked to move again and again.
AssignmentRun assignModules(ModuleClient& client, LineClock& clock, const AssignmentPlan& plan,
                            AssignmentFront& front);
