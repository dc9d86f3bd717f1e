// The number reader fed arbitrary texts. A text it accepts must be plain
// decimal notation and convert to what the C library's strtod makes of it; a
// text it refuses must not be; and the integer conversions after it must
// agree with a long double reference.

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "form/field_number.h"
#include "oracles.h"

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The reference: only characters of decimal notation, the whole text read
// by strtod (which, restricted to these characters, reads exactly plain
// decimal notation), and no overflow.
std::optional<double> referenceNumber(std::string_view text) {
    const std::string t(trimmed(text));
    if (t.empty() || t.find_first_not_of("0123456789+-.eE") != std::string::npos) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) {
        return std::nullopt;
    }
    if (errno == ERANGE && std::isinf(value)) {
        return std::nullopt;
    }
    return value;
}

template <typename T>
void checkWholeAs(double whole) {
    const std::optional<T> converted = wholeAs<T>(whole);
    const long double w = whole;
    const bool fits = w >= static_cast<long double>(std::numeric_limits<T>::min()) &&
                      w <= static_cast<long double>(std::numeric_limits<T>::max());
    FUZZ_REQUIRE(converted.has_value() == fits);
    if (converted) {
        FUZZ_REQUIRE(static_cast<long double>(*converted) == w);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<double> number = fieldNumber(text);
    const std::optional<double> reference = referenceNumber(text);

    FUZZ_REQUIRE(number.has_value() == reference.has_value());
    if (!number) {
        return 0;
    }
    const double value = *number;
    FUZZ_REQUIRE(std::isfinite(value));
    // Below the smallest normal double the reader may give 0 instead of a
    // subnormal value: nothing the window does tells them apart.
    FUZZ_REQUIRE(value == *reference || (value == 0 && std::fabs(*reference) < DBL_MIN));
    FUZZ_REQUIRE(std::signbit(value) == std::signbit(*reference) || value == 0);

    // The same text converts the same way again, and with more blanks around.
    FUZZ_REQUIRE(fieldNumber(text) == number);
    FUZZ_REQUIRE(fieldNumber(" \t" + text + "\t ") == number);

    const double whole = integerPart(value);
    // The largest whole number not above: whole + 1 is exact below 2^53, and
    // above it every double is whole itself (value - whole can round to 1).
    FUZZ_REQUIRE(whole <= value && (whole == value || whole + 1 > value));
    FUZZ_REQUIRE(whole == std::floor(whole));
    // std::nearbyint rounds halves to even in the default rounding mode.
    FUZZ_REQUIRE(roundHalfEven(value) == std::nearbyint(value));

    checkWholeAs<std::uint8_t>(whole);
    checkWholeAs<std::int16_t>(whole);
    checkWholeAs<std::uint16_t>(whole);
    checkWholeAs<std::int32_t>(whole);
    checkWholeAs<std::int64_t>(whole);

    // A whole number written by the window reads back as itself.
    if (const auto n = wholeAs<std::int64_t>(whole)) {
        FUZZ_REQUIRE(fieldNumber(wholeNumberText(*n)) == static_cast<double>(*n));
    }
    return 0;
}
