/*
 * Turns a failure into text by walking its caption once and filling each placeholder as it comes,
 * with the failures beneath it put into words by the same table. What is filled in is not scanned
 * again, so a value that holds braces stays as it is.
 */
#include "words/captions.h"

namespace {

constexpr std::string_view kCause = "{cause}";

std::string causesOf(const Failure& failure, const Captions& captions) {
    std::string text;
    for (std::size_t i = 0; i < failure.causes.size(); ++i) {
        text += i == 0 ? "" : std::string(captions.causeSeparator);
        text += wordsOf(failure.causes[i], captions);
    }
    return text;
}

}  // namespace

std::string wordsOf(const Failure& failure, const Captions& captions) {
    const std::string_view caption = captions.texts[static_cast<std::size_t>(failure.code)].text;
    std::string text;
    for (std::size_t at = 0; at < caption.size();) {
        if (caption.substr(at).starts_with(kCause)) {
            text += causesOf(failure, captions);
            at += kCause.size();
        } else if (caption[at] == '{' && at + 2 < caption.size() && caption[at + 2] == '}' &&
                   caption[at + 1] >= '0' && caption[at + 1] <= '9') {
            const auto value = static_cast<std::size_t>(caption[at + 1] - '0');
            // With one value, {0} gives it and {1} gives nothing.
            text += value < failure.values.size() ? failure.values[value] : std::string();
            at += 3;
        } else {
            // Copying single bytes suits UTF-8, where no byte of a longer character equals a
            // brace.
            text += caption[at++];
        }
    }
    for (const Failure& follower : failure.followers) {
        text += std::string(captions.followerSeparator) + wordsOf(follower, captions);
    }
    return text;
}
