#pragma once

#include <cstdint>
#include <string_view>

// The states of a run, in the order they come.
enum class ProcedureStep : std::uint8_t {
    AsFound,        // the parameters and a reading as the module came
    Zero,           // zero gas: voltage-low
    Span,           // span gas: voltage-high, T50 and T90
    Check,          // the reading after the writes against the applied gas
    Recovery,       // the span gas taken away: T10
    TestPoints,     // indication error
    Repeatability,  // one gas applied again and again
    ZeroDrift,      // zero gas held
    Restore,        // the values found written back
    Done,
};

// A short English name for records and JSON ("as-found", "zero" …).
std::string_view stepName(ProcedureStep step);
// The caption the window shows ("原始值", "零点" …).
std::string_view stepCaption(ProcedureStep step);
