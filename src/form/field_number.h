#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// How every handler reads a number out of a field's text. A check and the
// conversion after it both go through fieldNumber, so a text that passes a
// check always converts.

// Plain decimal notation: optional blanks around, optional sign, digits with an
// optional point and fraction, optional exponent ("12", " -0.5 ", "1e3", ".5").
// Empty text, inf, nan, hexadecimal, grouping and values beyond a double are
// not numbers.
std::optional<double> fieldNumber(std::string_view text);

// The largest whole number not above the value: 2.9 -> 2, -0.5 -> -1.
inline double integerPart(double value) {
    return std::floor(value);
}

// Nearest whole number, halfway going to the even neighbour: 2.5 -> 2, 3.5 -> 4.
double roundHalfEven(double value);

// An integer type a number can be converted to. bool is none: it would take
// any non-zero value, 0.005 included, as true.
template <typename T>
concept WholeNumberType = std::integral<T> && !std::same_as<T, bool>;

// A whole-valued double as T, or nothing when it lies outside T's range.
// Casting an out-of-range double is undefined behaviour, so every conversion
// from a field to an integer type goes through here.
template <WholeNumberType T>
std::optional<T> wholeAs(double whole) {
    // Both bounds are exact powers of two (or zero) as doubles; the upper one,
    // max + 1, is made as twice half of it, which T still holds.
    constexpr double lowest = static_cast<double>(std::numeric_limits<T>::min());
    constexpr T halfPastHighest = std::numeric_limits<T>::max() / 2 + 1;
    constexpr double pastHighest = static_cast<double>(halfPastHighest) * 2.0;
    if (!(whole >= lowest && whole < pastHighest)) {
        return std::nullopt;
    }
    return static_cast<T>(whole);
}

// A whole number in decimal digits, as the window writes counters and values.
std::string wholeNumberText(std::int64_t value);
