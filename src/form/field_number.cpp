/*
 * Reads numbers out of field text, rounds them half to even and writes whole ones as digits.
 * fieldNumber trims blanks, lets scanDecimal decide whether the text fits the grammar, and only
 * then has from_chars compute the value. The scan also records what from_chars does not tell:
 * whether all digits are zero, and how large the number is, which separates too large from too
 * small.
 */
#include "form/field_number.h"

#include <charconv>
#include <system_error>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Where the grammar ends; the whole text must be used for a number.
struct Scan {
    // Stays false on every early return, so an unfinished text such as "1e" is no number.
    bool ok = false;
    // Decimal exponent of the leading significant digit, for telling an
    // overflow from an underflow when the value does not fit a double.
    long long magnitude = 0;
    bool allZero = true;
};

Scan scanDecimal(std::string_view s) {
    Scan scan;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    std::size_t intDigits = 0;
    long long leadingPosition = 0;  // position of the first non-zero digit relative to the point
    bool seenNonZero = false;
    while (i < s.size() && isDigit(s[i])) {
        if (s[i] != '0' && !seenNonZero) {
            seenNonZero = true;
            leadingPosition = 0;
        }
        // Counts the integer digits from the first non-zero one: 123.4 gives 3, while 0.05 gets -1
        // in the fraction loop below.
        if (seenNonZero) {
            ++leadingPosition;
        }
        ++intDigits;
        ++i;
    }
    std::size_t fracDigits = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        long long zerosAfterPoint = 0;
        while (i < s.size() && isDigit(s[i])) {
            if (!seenNonZero) {
                if (s[i] == '0') {
                    ++zerosAfterPoint;
                } else {
                    seenNonZero = true;
                    leadingPosition = -zerosAfterPoint;
                }
            }
            ++fracDigits;
            ++i;
        }
    }
    // A "." or a lone sign has no digit; empty text stops here too, so fieldNumber may call
    // front() once ok is set.
    if (intDigits + fracDigits == 0) {
        return scan;
    }
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negative = s[i] == '-';
            ++i;
        }
        if (i == s.size() || !isDigit(s[i])) {
            return scan;
        }
        while (i < s.size() && isDigit(s[i])) {
            // Saturate: any exponent this large already decides the outcome.
            if (exponent < 1'000'000'000) {
                exponent = exponent * 10 + (s[i] - '0');
            }
            ++i;
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    scan.ok = i == s.size();
    scan.allZero = !seenNonZero;
    scan.magnitude = leadingPosition + exponent;
    return scan;
}

}  // namespace

std::optional<double> fieldNumber(std::string_view text) {
    const std::string_view s = trimmed(text);
    const Scan scan = scanDecimal(s);
    if (!scan.ok) {
        return std::nullopt;
    }
    const bool negative = s.front() == '-';
    // from_chars takes no leading plus, so the sign is removed here and applied at the end.
    const std::string_view unsigned_ = (s.front() == '+' || s.front() == '-') ? s.substr(1) : s;
    // Answered without from_chars, so 0e999 is zero whatever its exponent.
    if (scan.allZero) {
        return negative ? -0.0 : 0.0;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(unsigned_.data(), unsigned_.data() + unsigned_.size(),
                                              value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // 1e400 has magnitude 1 + 400 = 401 and is refused; 1e-400 has 1 - 400 = -399 and becomes
        // zero.
        if (scan.magnitude > 0) {
            return std::nullopt;  // beyond the largest double
        }
        value = 0;  // below the smallest double: as good as zero
    } else if (error != std::errc{} || end != unsigned_.data() + unsigned_.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

double roundHalfEven(double value) {
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction > 0.5) {
        return below + 1;
    }
    if (fraction < 0.5) {
        return below;
    }
    // Exactly halfway: -2.5 has below = -3, which is odd, so the result is -2.
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

std::string wholeNumberText(std::int64_t value) {
    return std::to_string(value);
}
