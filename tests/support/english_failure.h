#pragma once

#include <optional>
#include <string>

#include "base/failure.h"
#include "words/failure_words.h"

// A failure that may be missing (a run's reason, a step's, a result's) as
// the command line says it; empty when there is none.
inline std::string englishOf(const std::optional<Failure>& failure) {
    return failure ? inEnglish(*failure) : std::string();
}
