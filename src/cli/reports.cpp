/*
 * Turns readings, parameter writes, comparisons, search results and port lists into what a command
 * prints: JSON objects, or text tables with Chinese and English captions. Nothing here prints or
 * keeps state; the functions build their value from the arguments and constant caption lists.
 * Tables known in full go through alignedTable, which gets all rows at once. Polling prints line
 * by line, so its column widths are settled beforehand from the captions, and for a bench also
 * from its ports and serial numbers; a heading and its rows line up because both use the same
 * widths.
 */
#include "cli/reports.h"

#include <algorithm>

#include "cli/text_table.h"
#include "client/parameters.h"
#include "client/reading_text.h"

namespace {

using nlohmann::json;

// The name part is also the parameter's key in the JSON, so a table row can be matched with its
// JSON member.
std::string parameterCaption(std::size_t i) {
    return std::string(kParameters[i].caption) + " " + std::string(kParameters[i].name);
}

// When the decimals give no text, the raw numbers stay visible: if concentrationText has none for
// 2814 with decimals 9, the cell reads "? (2814, decimals 9)".
std::string shownConcentration(const ModuleReading& reading) {
    if (const std::optional<std::string> text = concentrationText(reading)) {
        return *text;
    }
    return "? (" + std::to_string(reading.concentration) + ", decimals " +
           std::to_string(reading.parameters[kDecimalsParameter]) + ")";
}

std::string unitOf(const ModuleReading& reading) {
    return std::string(unitText(reading.parameters[kUnitTypeParameter]));
}

// The order must match the cells pollRow builds. The time has to stay first: benchPollCaptions and
// benchReadTable take the rest from begin() + 1.
const std::vector<std::string> kPollCaptions = {"时间 time", "气体浓度 concentration", "单位 unit",
                                                "电压值 voltage"};

// Cells two blanks apart in columns of these widths; a cell wider than its
// column pushes the rest of its line along.
std::string pollLine(const std::vector<std::string>& cells,
                     const std::vector<std::size_t>& widths) {
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        line += cells[c];
        // The last cell gets no padding, so a line ends without trailing blanks. Each cell before
        // it needs an entry in widths.
        if (c + 1 < cells.size()) {
            // std::min keeps the unsigned subtraction from wrapping when a cell is wider than its
            // column: in a column of 12, a cell of 4 is followed by 10 blanks and a cell of 15 by
            // 2.
            line.append(widths[c] - std::min(widths[c], displayWidth(cells[c])) + 2, ' ');
        }
    }
    return line;
}

// Wide enough for "09:05:07.042" and for every caption.
std::vector<std::size_t> pollWidths(const std::vector<std::string>& captions) {
    std::vector<std::size_t> widths(captions.size());
    std::ranges::transform(captions, widths.begin(), [](const std::string& caption) {
        // The type is spelled out because std::max cannot deduce one type from a size_t and the
        // int 12.
        return std::max<std::size_t>(displayWidth(caption), 12);
    });
    return widths;
}

// pollHeading and pollRow both come through here, so captions and values share one set of widths.
std::string pollLine(const std::vector<std::string>& cells) {
    return pollLine(cells, pollWidths(kPollCaptions));
}

// Same order as the cells of benchCells; a column added here must be added there too.
const std::vector<std::string> kBenchCaptions = {"串口 port", "站号 station", "序列号 serial"};

// Gives time, port, station, serial, concentration, unit, voltage. benchPollWidths addresses
// columns of this list by index.
std::vector<std::string> benchPollCaptions() {
    std::vector<std::string> captions = {kPollCaptions.front()};
    captions.insert(captions.end(), kBenchCaptions.begin(), kBenchCaptions.end());
    captions.insert(captions.end(), kPollCaptions.begin() + 1, kPollCaptions.end());
    return captions;
}

// The time, then the port and the serial numbers as wide as the bench's.
std::vector<std::size_t> benchPollWidths(const Bench& bench) {
    std::vector<std::size_t> widths = pollWidths(benchPollCaptions());
    for (const BenchModule& module : bench.modules) {
        // Index 1 is the port and 3 the serial number in benchPollCaptions; the other columns keep
        // the width pollWidths gave them.
        widths[1] = std::max(widths[1], displayWidth(module.port));
        widths[3] = std::max(widths[3], displayWidth(module.serial.value_or("")));
    }
    return widths;
}

// A module without a serial number gets an empty cell, so the cells after it stay in their
// columns.
std::vector<std::string> benchCells(const BenchModule& module) {
    return {module.port, std::to_string(module.station), module.serial.value_or("")};
}

}  // namespace

// Index i means the same parameter in values and in kParameters. nlohmann::json keeps members
// sorted by key, so they print in alphabetical order, not in that of kParameters.
json parametersJson(const ParameterValues& values) {
    json object = json::object();
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        object[std::string(kParameters[i].name)] = values[i];
    }
    return object;
}

json readingJson(const ModuleReading& reading) {
    json object;
    object["station"] = reading.station;
    // The number exactly as the window shows it: 2814 with no decimals, 28.14
    // with two, 30 for 30.00.
    const std::optional<std::string> text =
        shownConcentrationText(reading.concentration, reading.parameters[kDecimalsParameter]);
    // Parsing the text makes the member a JSON number, not a string. json::parse throws on
    // anything that is not JSON, so the text must be a plain number.
    object["concentration"] = text ? json::parse(*text) : json(nullptr);
    object["unit"] = unitOf(reading);
    object["voltage"] = reading.voltage;
    object["parameters"] = parametersJson(reading.parameters);
    return object;
}

// Rows of caption and value, with no heading row. The voltage stays the raw count: by the scale
// printed beside it, 5000 is 0.5 V.
std::string readingTable(const ModuleReading& reading) {
    std::vector<std::vector<std::string>> rows = {
        {"站号 station", std::to_string(reading.station)},
        {"气体浓度 concentration", shownConcentration(reading) + " " + unitOf(reading)},
        {"电压值 voltage", std::to_string(reading.voltage) + " (0-20000 = 0-2 V)"},
    };
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        rows.push_back({parameterCaption(i), std::to_string(reading.parameters[i])});
    }
    return alignedTable(rows);
}

// Neither the heading nor a row ends in a newline; the caller adds it.
std::string pollHeading() {
    return pollLine(kPollCaptions);
}

std::string pollRow(const std::string& time, const ModuleReading& reading) {
    return pollLine(
        {time, shownConcentration(reading), unitOf(reading), std::to_string(reading.voltage)});
}

json benchReadingJson(const BenchModule& module, const Result<ModuleReading>& reading) {
    json object = reading ? readingJson(*reading) : json{{"error", reading.error()}};
    object["port"] = module.port;
    // Replaces the station readingJson took from the reading with the bench file's, so a reading
    // and an error name the module alike.
    object["station"] = module.station;
    // Both branches are wrapped in json because the conditional needs one common type.
    object["serial"] = module.serial ? json(*module.serial) : json(nullptr);
    return object;
}

std::string benchReadTable(const std::vector<std::pair<BenchModule, Result<ModuleReading>>>& read) {
    std::vector<std::string> heading = kBenchCaptions;
    // Skips the time caption: this table is one pass over the bench, not a running poll.
    heading.insert(heading.end(), kPollCaptions.begin() + 1, kPollCaptions.end());
    std::vector<std::vector<std::string>> rows = {heading};
    for (const auto& [module, reading] : read) {
        std::vector<std::string> row = benchCells(module);
        if (reading) {
            row.insert(row.end(), {shownConcentration(*reading), unitOf(*reading),
                                   std::to_string(reading->voltage)});
        } else {
            // Three empty cells stand for concentration, unit and voltage; the reason follows as a
            // seventh cell, one past the six captions, so rows may differ in length.
            row.insert(row.end(), {"", "", "", reading.error()});
        }
        rows.push_back(row);
    }
    return alignedTable(rows);
}

// Must be given the same bench as benchPollRow, or the heading and the rows get different widths.
std::string benchPollHeading(const Bench& bench) {
    return pollLine(benchPollCaptions(), benchPollWidths(bench));
}

std::string benchPollRow(const Bench& bench, const std::string& time, const BenchModule& module,
                         const ModuleReading& reading) {
    // The cells follow the order of benchPollCaptions: time, the three that name the module, then
    // the three values.
    std::vector<std::string> cells = {time};
    const std::vector<std::string> named = benchCells(module);
    cells.insert(cells.end(), named.begin(), named.end());
    cells.insert(cells.end(),
                 {shownConcentration(reading), unitOf(reading), std::to_string(reading.voltage)});
    return pollLine(cells, benchPollWidths(bench));
}

json searchJson(const std::vector<FoundModule>& found) {
    // Made an array at once, so a search that found nothing prints [] and not null.
    json list = json::array();
    for (const FoundModule& module : found) {
        list.push_back({{"baud", module.baud}, {"station", module.station}});
    }
    return {{"found", list}};
}

std::string searchTable(const std::vector<FoundModule>& found) {
    std::vector<std::vector<std::string>> rows = {{"波特率 baud", "站号 station"}};
    for (const FoundModule& module : found) {
        rows.push_back({std::to_string(module.baud), std::to_string(module.station)});
    }
    return alignedTable(rows);
}

// std::to_string takes the byte as an integer, so station 11 prints as "11"; streamed directly, it
// would come out as a character.
std::string movedText(std::uint8_t from, std::uint8_t to) {
    return "站号 station " + std::to_string(from) + " -> " + std::to_string(to);
}

json writeJson(std::uint8_t station, const ParameterWrite& write) {
    json parameters = json::object();
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        parameters[std::string(kParameters[i].name)] = {
            {"found", write.asFound[i]},
            {"wanted", write.wanted[i]},
            {"written", write.written[i]},
            {"held", write.held ? json((*write.held)[i]) : json(nullptr)},
        };
    }
    json object = {{"station", station},
                   {"done", write.result.ok()},
                   {"rolledBack", write.rolledBack},
                   {"parameters", parameters}};
    // The member is absent after a successful write, so its presence alone tells of a failure.
    if (!write.result) {
        object["error"] = write.result.error();
    }
    return object;
}

// Shows neither the write's error nor whether it was rolled back; the caller has to say so. The
// last column is "?" throughout when there was no read back.
std::string writeTable(const ParameterWrite& write) {
    std::vector<std::vector<std::string>> rows = {
        {"参数 parameter", "原值 found", "写入 wanted", "回读 read back"}};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        rows.push_back({parameterCaption(i), std::to_string(write.asFound[i]),
                        std::to_string(write.wanted[i]),
                        write.held ? std::to_string((*write.held)[i]) : "?"});
    }
    return alignedTable(rows);
}

json diffJson(const std::string& file, std::uint8_t station, const ParameterValues& inFile,
              const ParameterValues& inModule) {
    json differences = json::object();
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        if (inFile[i] != inModule[i]) {
            differences[std::string(kParameters[i].name)] = {{"file", inFile[i]},
                                                             {"module", inModule[i]}};
        }
    }
    // "matches" is derived from the differences themselves, so the two cannot contradict each
    // other.
    return {{"file", file},
            {"station", station},
            {"matches", differences.empty()},
            {"differences", differences}};
}

std::string diffTable(const ParameterValues& inFile, const ParameterValues& inModule) {
    std::vector<std::vector<std::string>> rows = {{"参数 parameter", "文件 file", "模块 module"}};
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        if (inFile[i] != inModule[i]) {
            rows.push_back(
                {parameterCaption(i), std::to_string(inFile[i]), std::to_string(inModule[i])});
        }
    }
    // A lone heading row means nothing differed; the empty string lets a caller tell that from a
    // table. Two differing parameters make three rows.
    return rows.size() == 1 ? std::string() : alignedTable(rows);
}

// The unit is given as text for the reader; its number is still among the parameters.
json savedJson(const std::string& file, const ModuleReading& reading) {
    return {{"file", file},
            {"station", reading.station},
            {"unit", unitOf(reading)},
            {"parameters", parametersJson(reading.parameters)}};
}

// Entries that are not present are listed too, with "present" telling them apart. An entry
// numbered 3 is named "COM3".
json portsJson(const std::vector<PortEntry>& ports) {
    json list = json::array();
    for (const PortEntry& entry : ports) {
        list.push_back({{"name", "COM" + std::to_string(entry.number)},
                        {"link", entry.link},
                        {"device", entry.device},
                        {"present", entry.present}});
    }
    return {{"ports", list}};
}
