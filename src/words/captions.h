#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/failure.h"

// The words of a failure code in one language: "{0}", "{1}" … stand for the
// failure's values, "{cause}" for the failures beneath it.
struct Caption {
    FailureCode code;
    std::string_view text;
};

// One language's words for every failure code, in the codes' order.
struct Captions {
    std::array<Caption, kFailureCodeCount> texts;
    std::string_view causeSeparator;     // between the failures beneath one
    std::string_view followerSeparator;  // before each failure that followed one
};

// Whether every code has its words, in the codes' order: what a table is
// checked for as it is compiled.
constexpr bool inCodeOrder(const std::array<Caption, kFailureCodeCount>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].code != static_cast<FailureCode>(i)) {
            return false;
        }
    }
    return true;
}

// The failure, the failures beneath it and the ones that followed it, in the
// table's words.
std::string wordsOf(const Failure& failure, const Captions& captions);
