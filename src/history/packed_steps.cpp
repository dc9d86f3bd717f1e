/*
 * Packs run steps into a compact byte string and reads them back. packedStep drives a Writer and
 * readStep a Reader through the same fields in the same order; the bytes carry no field tags, so a
 * change to one side must be matched in the other, and bytes already stored follow the present
 * order. Numbers and times come back exactly, while trace points are rounded to milliseconds and
 * hundredths. A read that fails returns nothing, and that empty result is passed up until
 * unpackedSteps gives up the whole string.
 */
#include "history/packed_steps.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

// Which optional parts a step has, in its first byte.
enum Part : unsigned {
    // These bits are part of the stored form: renumbering one would make steps packed earlier read
    // wrongly.
    kMeanVoltage = 1u << 0,
    kGasOn = 1u << 1,
    kT50 = 1u << 2,
    kT90 = 1u << 3,
    kT10 = 1u << 4,
    kHeld = 1u << 5,
    kRepeatability = 1u << 6,
    kSwitches = 1u << 7,
};

std::uint64_t zigzag(std::int64_t value) {
    // Maps 0, -1, 1, -2 to 0, 1, 2, 3, so that small numbers of either sign take few bytes. The
    // right shift of a negative value yields all ones, which flips the other bits.
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

std::int64_t unzigzag(std::uint64_t value) {
    // The low bit holds the sign: 3 gives 1 ^ -1, which is -2.
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1u);
}

std::string canonicalText(std::int64_t seconds) {
    const std::chrono::sys_seconds moment{std::chrono::seconds{seconds}};
    // Rounding down, not towards zero, keeps the time of day positive before 1970: -1 becomes
    // 1969-12-31T23:59:59Z.
    const auto days = std::chrono::floor<std::chrono::days>(moment);
    const std::chrono::year_month_day date{days};
    const std::chrono::hh_mm_ss time{moment - days};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// Seconds since 1970 of a time in exactly the form utcText writes; nothing
// for any other text.
std::optional<std::int64_t> canonicalSeconds(const std::string& text) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // sscanf reports six fields even when the closing Z is missing or different; the comparison
    // with canonicalText at the end catches that.
    if (text.size() != 20 || std::sscanf(text.c_str(), "%4d-%2u-%2uT%2d:%2d:%2dZ", &year, &month,
                                         &day, &hour, &minute, &second) != 6) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{day}};
    if (!date.ok()) {
        return std::nullopt;
    }
    const auto seconds = std::chrono::sys_days{date}.time_since_epoch() + std::chrono::hours{hour} +
                         std::chrono::minutes{minute} + std::chrono::seconds{second};
    const auto count = std::chrono::duration_cast<std::chrono::seconds>(seconds).count();
    // Only a text that reads back exactly as it stands (no "24:00:00", no
    // 31 February, no signs or blanks inside) is kept as seconds.
    return canonicalText(count) == text ? std::optional(count) : std::nullopt;
}

// A whole count of hundredths, when the number is exactly one.
std::optional<std::int64_t> hundredths(double value) {
    const double scaled = std::round(value * 100);
    // Written as a negation so that NaN is turned away too, along with infinities. Below 2^52 a
    // double holds whole numbers exactly, and the count still has room for the two left shifts
    // that Writer::number gives it.
    if (!(std::fabs(scaled) < 0x1p52)) {
        return std::nullopt;
    }
    const auto count = static_cast<std::int64_t>(scaled);
    // 20.95 gives 2095, and 2095 / 100 is the same double again, so it is kept as a count. 0.125
    // rounds to 13, which reads back as 0.13, so it is not. Comparing bits instead of values also
    // keeps -0.0 apart from 0.0.
    if (std::bit_cast<std::uint64_t>(static_cast<double>(count) / 100) !=
        std::bit_cast<std::uint64_t>(value)) {
        return std::nullopt;
    }
    return count;
}

// A quantity kept at a fixed resolution, such as the trace's milliseconds.
std::int64_t steps(double value, double perUnit) {
    // Unlike hundredths, this rounds whatever it is given. NaN becomes 0 and the clamp holds the
    // rest within 2^52 either way, which keeps the cast defined and leaves writeTrace room to
    // subtract twice and shift without overflow.
    const double scaled = std::round(value * perUnit);
    if (std::isnan(scaled)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::clamp(scaled, -0x1p52, 0x1p52));
}

class Writer {
public:
    void unsignedInt(std::uint64_t value) {
        // Seven bits go into each byte, lowest first, and the top bit says that more follow: 300
        // becomes 0xAC 0x02. A full 64-bit value takes ten bytes.
        while (value >= 0x80u) {
            bytes_ += static_cast<char>((value & 0x7Fu) | 0x80u);
            value >>= 7;
        }
        bytes_ += static_cast<char>(value);
    }
    void signedInt(std::int64_t value) { unsignedInt(zigzag(value)); }

    void text(const std::string& value) {
        unsignedInt(value.size());
        bytes_ += value;
    }

    // Even: a text of that length follows; odd: seconds since 1970.
    void time(const std::string& value) {
        if (const auto seconds = canonicalSeconds(value)) {
            // The low bit is free to mark the form because the value is shifted up by one: one
            // second past 1970 is zigzagged to 2 and written as 5, a single byte instead of a text
            // of twenty.
            unsignedInt(zigzag(*seconds) << 1 | 1u);
        } else {
            unsignedInt(static_cast<std::uint64_t>(value.size()) << 1);
            bytes_ += value;
        }
    }

    // Odd: a count of hundredths; zero: eight IEEE bytes follow.
    void number(double value) {
        if (const auto count = hundredths(value)) {
            // 20.95 is the count 2095, zigzagged to 4190 and written as 8381, which takes two
            // bytes. A count is always odd here, so the 0 below cannot be mistaken for one.
            unsignedInt(zigzag(*count) << 1 | 1u);
            return;
        }
        unsignedInt(0);
        const auto bits = std::bit_cast<std::uint64_t>(value);
        // The bytes go out lowest first by shifting, so the stored form does not depend on the
        // machine's byte order.
        for (int shift = 0; shift < 64; shift += 8) {
            bytes_ += static_cast<char>((bits >> shift) & 0xFFu);
        }
    }

    void parameters(const ParameterChanges& values) {
        // A mask of the parameters present comes first, then their values in index order. A
        // parameter given as 0 thus stays distinct from one not given.
        unsigned given = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            given |= values[i] ? 1u << i : 0u;
        }
        unsignedInt(given);
        for (const auto& value : values) {
            if (value) {
                unsignedInt(*value);
            }
        }
    }

    // Moves the buffer out, so this must be the last call on a Writer.
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// A cursor over bytes it does not own; they must outlive the Reader. The position never passes the
// end, which is why the subtractions from bytes_.size() below cannot wrap.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool atEnd() const { return at_ == bytes_.size(); }

    std::optional<std::uint64_t> unsignedInt() {
        std::uint64_t value = 0;
        // Gives up when the bytes run out or when a tenth byte still announces another, so a
        // damaged value cannot shift by 64 or more.
        for (int shift = 0; shift < 64 && at_ < bytes_.size(); shift += 7) {
            const auto byte = static_cast<unsigned char>(bytes_[at_++]);
            value |= static_cast<std::uint64_t>(byte & 0x7Fu) << shift;
            if ((byte & 0x80u) == 0) {
                return value;
            }
        }
        return std::nullopt;
    }

    std::optional<std::int64_t> signedInt() {
        const auto value = unsignedInt();
        return value ? std::optional(unzigzag(*value)) : std::nullopt;
    }

    std::optional<int> integer() {
        const auto value = signedInt();
        if (!value || *value < std::numeric_limits<int>::min() ||
            *value > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return static_cast<int>(*value);
    }

    // How many of something follow, each at least a byte long.
    std::optional<std::size_t> size() {
        const auto value = unsignedInt();
        // A count larger than the bytes left cannot be true. Refusing it here keeps readTrace from
        // reserving memory for a damaged count.
        if (!value || *value > bytes_.size() - at_) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(*value);
    }

    std::optional<std::string> raw(std::uint64_t size) {
        if (size > bytes_.size() - at_) {
            return std::nullopt;
        }
        std::string value(bytes_.substr(at_, static_cast<std::size_t>(size)));
        at_ += static_cast<std::size_t>(size);
        return value;
    }

    std::optional<std::string> text() {
        const auto size = unsignedInt();
        return size ? raw(*size) : std::nullopt;
    }

    std::optional<std::string> time() {
        const auto head = unsignedInt();
        if (!head) {
            return std::nullopt;
        }
        if ((*head & 1u) == 0) {
            return raw(*head >> 1);
        }
        const std::int64_t seconds = unzigzag(*head >> 1);
        // beyond the year 9999 a time would not read back in its own form
        if (seconds < -62167219200 || seconds > 253402300799) {
            return std::nullopt;
        }
        return canonicalText(seconds);
    }

    std::optional<double> number() {
        const auto head = unsignedInt();
        if (!head) {
            return std::nullopt;
        }
        if (*head & 1u) {
            return static_cast<double>(unzigzag(*head >> 1)) / 100;
        }
        // The writer produces no even head other than 0, so another one means damaged bytes.
        if (*head != 0) {
            return std::nullopt;
        }
        const auto bits = raw(8);
        if (!bits) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>((*bits)[i])) << (8 * i);
        }
        return std::bit_cast<double>(value);
    }

    std::optional<std::uint16_t> parameter() {
        const auto value = unsignedInt();
        if (!value || *value > 0xFFFFu) {
            return std::nullopt;
        }
        return static_cast<std::uint16_t>(*value);
    }

    std::optional<ParameterChanges> parameters() {
        const auto given = unsignedInt();
        // A bit at or above kParameterCount would name a parameter that has no place in the array.
        if (!given || *given >= 1u << kParameterCount) {
            return std::nullopt;
        }
        ParameterChanges values{};
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (*given & (1u << i)) {
                values[i] = parameter();
                if (!values[i]) {
                    return std::nullopt;
                }
            }
        }
        return values;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

void writeTrace(Writer& out, const std::vector<TracePoint>& trace) {
    out.unsignedInt(trace.size());
    // Each point is stored as the change of its change, which is 0 while time and value move
    // steadily. For points at 0, 1 and 2 seconds with 20.00, 20.01 and 20.02, the third differs
    // from the second just as the second from the first, so its head is 1 and takes one byte.
    std::int64_t time = 0;
    std::int64_t timeChange = 0;
    std::int64_t value = 0;
    std::int64_t valueChange = 0;
    for (const auto& point : trace) {
        const std::int64_t nextTime = steps(point.seconds, 1000);
        const std::int64_t nextValue = steps(point.concentration, 100);
        // Odd: the time moved as much as before, and only the value follows.
        const std::int64_t timeStep = (nextTime - time) - timeChange;
        out.unsignedInt(zigzag((nextValue - value) - valueChange) << 1 | (timeStep == 0 ? 1u : 0u));
        if (timeStep != 0) {
            out.signedInt(timeStep);
        }
        // The changes are taken between rounded values, so the reader's sums land on the same
        // whole numbers and rounding errors do not add up along the trace.
        timeChange = nextTime - time;
        valueChange = nextValue - value;
        time = nextTime;
        value = nextValue;
    }
}

std::optional<std::vector<TracePoint>> readTrace(Reader& in) {
    const auto size = in.size();
    if (!size) {
        return std::nullopt;
    }
    std::vector<TracePoint> trace;
    trace.reserve(*size);
    std::int64_t time = 0;
    std::int64_t timeChange = 0;
    std::int64_t value = 0;
    std::int64_t valueChange = 0;
    for (std::size_t i = 0; i < *size; ++i) {
        const auto head = in.unsignedInt();
        if (!head) {
            return std::nullopt;
        }
        const std::int64_t valueStep = unzigzag(*head >> 1);
        // The time step is in the bytes only when the head's low bit is clear; reading it
        // regardless would swallow the next point's head.
        const auto timeStep = *head & 1u ? std::optional<std::int64_t>(0) : in.signedInt();
        if (!timeStep) {
            return std::nullopt;
        }
        // wraps like the writer's arithmetic would, never overflows
        timeChange = static_cast<std::int64_t>(static_cast<std::uint64_t>(timeChange) +
                                               static_cast<std::uint64_t>(*timeStep));
        valueChange = static_cast<std::int64_t>(static_cast<std::uint64_t>(valueChange) +
                                                static_cast<std::uint64_t>(valueStep));
        time = static_cast<std::int64_t>(static_cast<std::uint64_t>(time) +
                                         static_cast<std::uint64_t>(timeChange));
        value = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) +
                                          static_cast<std::uint64_t>(valueChange));
        trace.push_back({static_cast<double>(time) / 1000, static_cast<double>(value) / 100});
    }
    return trace;
}

std::optional<RunStep> readStep(Reader& in) {
    RunStep step;
    // The fixed fields are read in one go and tested together afterwards. Once one has failed the
    // later ones may hold nonsense, but none is used before the test.
    const auto parts = in.unsignedInt();
    auto name = in.text();
    auto started = in.time();
    auto ended = in.time();
    const auto count = in.integer();
    const auto mean = in.number();
    const auto minimum = in.number();
    const auto maximum = in.number();
    const auto slope = in.number();
    if (!parts || *parts >= 1u << 8 || !name || !started || !ended || !count || !mean || !minimum ||
        !maximum || !slope) {
        return std::nullopt;
    }
    step.name = std::move(*name);
    step.startedUtc = std::move(*started);
    step.endedUtc = std::move(*ended);
    // The mean voltage starts out empty and is filled in below if its bit is set.
    step.summary = {*count, *mean, *minimum, *maximum, *slope, std::nullopt};

    bool whole = true;
    // A part whose bit is clear stays empty and is no error; one whose bit is set but cannot be
    // read clears `whole` for good. The calls must keep the order of the list in packedStep.
    const auto optionalNumber = [&](unsigned part, std::optional<double>& into) {
        if (*parts & part) {
            into = in.number();
            whole = whole && into.has_value();
        }
    };
    optionalNumber(kMeanVoltage, step.summary.meanVoltage);
    optionalNumber(kGasOn, step.gasOnSeconds);
    optionalNumber(kT50, step.t50);
    optionalNumber(kT90, step.t90);
    optionalNumber(kT10, step.t10);
    if (!whole) {
        return std::nullopt;
    }

    const auto proposed = in.parameters();
    const auto written = in.parameters();
    if (!proposed || !written) {
        return std::nullopt;
    }
    step.proposed = *proposed;
    step.written = *written;
    // Held values have no mask of their own: when the bit is set, a value follows for every
    // parameter.
    if (*parts & kHeld) {
        step.held = ParameterValues{};
        for (auto& value : *step.held) {
            const auto read = in.parameter();
            if (!read) {
                return std::nullopt;
            }
            value = *read;
        }
    }

    auto trace = readTrace(in);
    const auto checks = in.size();
    if (!trace || !checks) {
        return std::nullopt;
    }
    step.trace = std::move(*trace);
    for (std::size_t i = 0; i < *checks; ++i) {
        const auto applied = in.number();
        const auto read = in.number();
        const auto error = in.number();
        const auto limit = in.number();
        const auto passed = in.unsignedInt();
        if (!applied || !read || !error || !limit || !passed || *passed > 1) {
            return std::nullopt;
        }
        step.checks.push_back({*applied, *read, *error, *limit, *passed == 1});
    }
    if (*parts & kRepeatability) {
        const auto repeats = in.integer();
        const auto rsd = in.number();
        if (!repeats || !rsd) {
            return std::nullopt;
        }
        // Only the count and the relative deviation are stored, so the other two members come back
        // empty and 0.
        step.repeatability = Repeatability{*repeats, *rsd, {}, 0};
    }
    auto note = in.text();
    if (!note) {
        return std::nullopt;
    }
    step.note = std::move(*note);
    if (*parts & kSwitches) {
        const auto switches = in.size();
        if (!switches) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < *switches; ++i) {
            const auto seconds = in.number();
            auto channel = in.text();
            const auto concentration = in.number();
            if (!seconds || !channel || !concentration) {
                return std::nullopt;
            }
            step.switches.push_back({*seconds, std::move(*channel), *concentration});
        }
    }
    return step;
}

}  // namespace

std::string packedStep(const RunStep& step) {
    Writer out;
    unsigned parts = 0;
    // Each bit must agree with the condition under which its part is written below; otherwise the
    // reader takes the following bytes for the wrong field.
    parts |= step.summary.meanVoltage ? kMeanVoltage : 0u;
    parts |= step.gasOnSeconds ? kGasOn : 0u;
    parts |= step.t50 ? kT50 : 0u;
    parts |= step.t90 ? kT90 : 0u;
    parts |= step.t10 ? kT10 : 0u;
    parts |= step.held ? kHeld : 0u;
    parts |= step.repeatability ? kRepeatability : 0u;
    parts |= step.switches.empty() ? 0u : kSwitches;
    // Written as a variable-length integer: with kSwitches set the value is at least 128 and takes
    // two bytes.
    out.unsignedInt(parts);
    out.text(step.name);
    out.time(step.startedUtc);
    out.time(step.endedUtc);
    out.signedInt(step.summary.count);
    out.number(step.summary.mean);
    out.number(step.summary.minimum);
    out.number(step.summary.maximum);
    out.number(step.summary.slopePerMinute);
    for (const auto& value :
         {step.summary.meanVoltage, step.gasOnSeconds, step.t50, step.t90, step.t10}) {
        if (value) {
            out.number(*value);
        }
    }
    out.parameters(step.proposed);
    out.parameters(step.written);
    if (step.held) {
        for (const auto value : *step.held) {
            out.unsignedInt(value);
        }
    }
    writeTrace(out, step.trace);
    out.unsignedInt(step.checks.size());
    for (const auto& check : step.checks) {
        out.number(check.applied);
        out.number(check.read);
        out.number(check.error);
        out.number(check.limit);
        out.unsignedInt(check.passed ? 1u : 0u);
    }
    if (step.repeatability) {
        out.signedInt(step.repeatability->count);
        out.number(step.repeatability->relativeStdDevPercent);
    }
    out.text(step.note);
    if (!step.switches.empty()) {
        out.unsignedInt(step.switches.size());
        for (const auto& opened : step.switches) {
            out.number(opened.seconds);
            out.text(opened.channel);
            out.number(opened.concentration);
        }
    }
    return out.take();
}

std::optional<std::vector<RunStep>> unpackedSteps(std::string_view bytes) {
    Reader in(bytes);
    std::vector<RunStep> steps;
    // Steps stand one after another with no count or separator, so the end of the bytes is the
    // only sign of the last one. Empty input gives an empty list, while a single damaged step
    // rejects them all, since the start of the next could not be found.
    while (!in.atEnd()) {
        auto step = readStep(in);
        if (!step) {
            return std::nullopt;
        }
        steps.push_back(std::move(*step));
    }
    return steps;
}
