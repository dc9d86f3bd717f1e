#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"

// A failure as the history keeps it: its code by name, its values and the
// failures beneath and after it, as JSON text. The names are the codes' own
// and never change once kept, so a history stays readable whatever order
// the codes are listed in.
std::string storedFailure(const Failure& failure);
// Nothing when the text is not a failure this program keeps, or names a
// code it does not know.
std::optional<Failure> failureFromStored(std::string_view text);

// A run's reason as its row keeps it: the stored failure, or, in a row an
// earlier version wrote (no failure kept), its words as they were kept.
std::optional<Failure> keptReason(const std::string& words,
                                  const std::optional<std::string>& stored);

// The name a code is kept by.
std::string_view failureCodeName(FailureCode code);
