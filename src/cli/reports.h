#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "bench/bench_file.h"
#include "client/module_client.h"
#include "client/module_search.h"
#include "serial/port_links.h"

// What each command prints: one JSON object for --json, else a small table
// with Chinese and English captions.

// {NAME: value…} for the eight parameters.
nlohmann::json parametersJson(const ParameterValues& values);

// {"station", "concentration", "unit", "voltage", "parameters": {NAME: value…}}.
// The concentration is scaled by the decimals of the same reply; null when
// they name a number of decimals the module does not have.
nlohmann::json readingJson(const ModuleReading& reading);
std::string readingTable(const ModuleReading& reading);

// One line per reading while polling, under a heading printed once.
std::string pollHeading();
std::string pollRow(const std::string& time, const ModuleReading& reading);

// A module of a bench file and what came of reading it.
// {"port", "station", "serial", "concentration", "unit", "voltage",
// "parameters": {NAME: value…}}, or {"port", "station", "serial", "error"};
// "serial" is null when the file names none.
nlohmann::json benchReadingJson(const BenchModule& module, const Result<ModuleReading>& reading);
// One row a module: port, station, serial, concentration, unit and voltage;
// for a module that was not read, why not after the empty values.
std::string benchReadTable(const std::vector<std::pair<BenchModule, Result<ModuleReading>>>& read);
// poll --bench: one line a reading under a heading printed once, each column
// as wide as the bench's ports and serial numbers need.
std::string benchPollHeading(const Bench& bench);
std::string benchPollRow(const Bench& bench, const std::string& time, const BenchModule& module,
                         const ModuleReading& reading);

// {"found": [{"baud", "station"}…]}.
nlohmann::json searchJson(const std::vector<FoundModule>& found);
std::string searchTable(const std::vector<FoundModule>& found);

// A module given a new station: "站号 station 1 -> 11".
std::string movedText(std::uint8_t from, std::uint8_t to);

// Why a station that always answers gives no reply that can be read.
inline constexpr std::string_view kDamagedOnEveryTry =
    "replies came damaged on every try: two modules at one station, or a noisy line";

// {"station", "done", "rolledBack", "parameters": {NAME: {"found", "wanted",
// "written", "held"}…}}; "held" is null when the last read failed, and
// "error" says why when not done.
nlohmann::json writeJson(std::uint8_t station, const ParameterWrite& write);
std::string writeTable(const ParameterWrite& write);

// {"file", "station", "matches", "differences": {NAME: {"file", "module"}…}}.
nlohmann::json diffJson(const std::string& file, std::uint8_t station,
                        const ParameterValues& inFile, const ParameterValues& inModule);
// The parameters that differ, one a row; empty when none does.
std::string diffTable(const ParameterValues& inFile, const ParameterValues& inModule);

// {"file", "station", "unit", "parameters": {NAME: value…}}.
nlohmann::json savedJson(const std::string& file, const ModuleReading& reading);

// {"ports": [{"name", "link", "device", "present"}…]}: what COM1 to COM25 open.
nlohmann::json portsJson(const std::vector<PortEntry>& ports);
