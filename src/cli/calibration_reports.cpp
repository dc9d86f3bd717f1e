/*
 * Turns a finished run's result into the JSON object or the text tables that calibrate prints.
 * Both forms take the closing reading from finalReading, so they agree on it. What the run did not
 * find out is kept visible: null in the JSON and "-" in the tables.
 */
#include "cli/calibration_reports.h"

#include "cli/reports.h"
#include "cli/text_table.h"
#include "procedures/number_text.h"
#include "words/failure_words.h"

namespace {

using nlohmann::json;

json optionalParameters(const std::optional<ParameterValues>& values) {
    return values ? parametersJson(*values) : json(nullptr);
}

// 1500 ms becomes 1.5. A time not measured is null, so it cannot be taken for 0 seconds.
json seconds(const std::optional<std::int64_t>& ms) {
    return ms ? json(static_cast<double>(*ms) / 1000) : json(nullptr);
}

// The check's reading comes first. Without a check only the last step counts: if it took no
// readings there is no value, and an earlier step's is not used instead.
std::optional<double> finalReading(const RunResult& result) {
    if (result.check) {
        return result.check->read;
    }
    if (!result.steps.empty() && result.steps.back().readings > 0) {
        return result.steps.back().settledConcentration;
    }
    return std::nullopt;
}

// `i` must be below kParameterCount. One set of values may be missing while the others are there,
// so each column decides for itself.
std::string cell(const std::optional<ParameterValues>& values, std::size_t i) {
    return values ? std::to_string((*values)[i]) : "-";
}

std::string secondsText(const std::optional<std::int64_t>& ms) {
    return ms ? numberText(static_cast<double>(*ms) / 1000) + " s" : "-";
}

}  // namespace

json calibrationJson(const RunResult& result, std::optional<std::int64_t> run) {
    json object;
    object["verdict"] = std::string(verdictName(result.verdict));
    object["reason"] = result.reason ? inEnglish(*result.reason) : std::string();
    object["unit"] = result.unit;
    object["as-found"] = optionalParameters(result.asFound);
    object["proposed"] = optionalParameters(result.proposed);
    object["as-left"] = optionalParameters(result.asLeft);
    const std::optional<double> reading = finalReading(result);
    object["reading"] = reading ? json(*reading) : json(nullptr);
    object["t50"] = seconds(result.t50Ms);
    object["t90"] = seconds(result.t90Ms);
    object["t10"] = seconds(result.t10Ms);
    object["run"] = run ? json(*run) : json(nullptr);
    return object;
}

std::string calibrationTable(const RunResult& result) {
    std::vector<std::vector<std::string>> rows = {
        {"参数 parameter", "原始值 found", "建议值 proposed", "最终值 left"}};
    // Row i takes entry i of kParameters and of all three value sets, so these must share one
    // order.
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        rows.push_back(
            {std::string(kParameters[i].caption) + " " + std::string(kParameters[i].name),
             cell(result.asFound, i), cell(result.proposed, i), cell(result.asLeft, i)});
    }
    std::string text = alignedTable(rows) + "\n";
    const std::optional<double> reading = finalReading(result);
    std::vector<std::vector<std::string>> summary = {
        {"读数 reading", reading ? numberText(*reading) + " " + result.unit : "-"},
        {"T50", secondsText(result.t50Ms)},
        {"T90", secondsText(result.t90Ms)},
        {"T10", secondsText(result.t10Ms)},
        {"结论 verdict", std::string(verdictName(result.verdict))}};
    if (result.check) {
        // Index 1 puts the error directly below the reading. The summary has five rows without a
        // check and six with one.
        summary.insert(summary.begin() + 1,
                       {"误差 error", numberText(result.check->error) + " (±" +
                                          numberText(result.check->limit) + ")"});
    }
    return text + alignedTable(summary);
}
