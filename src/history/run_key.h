#pragma once

#include <chrono>
#include <string>

// A run's key: 128 random bits in the usual 8-4-4-4-12 hexadecimal form of a
// version 4 UUID, so runs from any number of benches meet in one database
// without two keys alike.
std::string newRunKey();

// "2024-05-01T08:30:00Z": how the history writes a moment; such texts sort
// as the moments do.
std::string utcText(std::chrono::system_clock::time_point moment);
