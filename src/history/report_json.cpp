/*
 * Writes runs as JSON text for other systems. runJson builds the full object of one run from its
 * steps, and both public functions use it, so a run looks the same alone and inside a batch. The
 * batch document adds a shorter entry per module, made from what batchModules draws out of the
 * runs. The ordered JSON type keeps keys as inserted, so the order of the pairs in the code is the
 * order in the output.
 */
#include "history/report_json.h"

#include <nlohmann/json.hpp>

#include "history/batch_report.h"

using Json = nlohmann::ordered_json;

namespace {

// The key stays in the document with null as its value, so a reader can tell "not measured" from a
// measured 0.
template <typename T>
Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Either the whole set was read or the result is null; there are no partial sets. Values are
// matched to names by their index in kParameters.
Json parametersJson(const std::optional<ParameterValues>& values) {
    if (!values) {
        return nullptr;
    }
    Json object = Json::object();
    for (std::size_t i = 0; i < values->size(); ++i) {
        object[std::string(kParameters[i].name)] = (*values)[i];
    }
    return object;
}

// Unlike a full parameter set, this holds only the parameters that changed, and is an empty
// object, not null, when none did.
Json changesJson(const ParameterChanges& changes) {
    Json object = Json::object();
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (changes[i]) {
            object[std::string(kParameters[i].name)] = *changes[i];
        }
    }
    return object;
}

Json stepJson(const RunStep& step) {
    // Started as an explicit array so that a step without checks gives [], where a default Json
    // would give null. The trace and switches do the same.
    Json checks = Json::array();
    for (const auto& check : step.checks) {
        checks.push_back({{"applied", check.applied},
                          {"read", check.read},
                          {"error", check.error},
                          {"limit", check.limit},
                          {"passed", check.passed}});
    }
    Json trace = Json::array();
    for (const auto& point : step.trace) {
        // Each point is a bare pair, time first: a reading of 40 at 12.5 s becomes [12.5, 40.0].
        trace.push_back(Json::array({point.seconds, point.concentration}));
    }
    Json switches = Json::array();
    for (const auto& opened : step.switches) {
        switches.push_back({{"seconds", opened.seconds},
                            {"channel", opened.channel},
                            {"concentration", opened.concentration}});
    }
    // Stays null unless the step made a repeatability test.
    Json repeatability = nullptr;
    if (step.repeatability) {
        repeatability = {{"count", step.repeatability->count},
                         {"rsd-percent", step.repeatability->relativeStdDevPercent}};
    }
    // The library reads a braced list as an object only if every element is a pair starting with a
    // string; one element of another shape would turn the whole step into an array. The readings
    // are written even when their count is 0, so a reader has to look at the count before using
    // the mean.
    return {{"name", step.name},
            {"started", step.startedUtc},
            {"ended", step.endedUtc},
            {"readings",
             {{"count", step.summary.count},
              {"mean", step.summary.mean},
              {"min", step.summary.minimum},
              {"max", step.summary.maximum},
              {"slope-per-minute", step.summary.slopePerMinute},
              {"mean-voltage", orNull(step.summary.meanVoltage)}}},
            {"proposed", changesJson(step.proposed)},
            {"written", changesJson(step.written)},
            {"held", parametersJson(step.held)},
            {"gas-on", orNull(step.gasOnSeconds)},
            {"t50", orNull(step.t50)},
            {"t90", orNull(step.t90)},
            {"t10", orNull(step.t10)},
            {"checks", checks},
            {"repeatability", repeatability},
            {"trace", trace},
            {"note", step.note},
            {"switches", switches}};
}

// The words function is called only for a run that has a reason, and must then hold a callable,
// since an empty std::function throws. A run without a reason gets an empty string there, not
// null.
Json runJson(const Run& run, const FailureWords& words) {
    Json steps = Json::array();
    for (const auto& step : run.steps) {
        steps.push_back(stepJson(step));
    }
    Json report = {
        {"report", run.key},
        {"run", run.number},
        {"started", run.startedUtc},
        {"ended", run.endedUtc},
        {"software-version", run.softwareVersion},
        {"port", run.port},
        {"baud", run.baud},
        {"station", run.station},
        {"serial", run.serial},
        {"model", run.model},
        {"operator", run.operatorName},
        {"gas", run.gas},
        {"batch", run.batch},
        {"range", {{"low", run.rangeLow}, {"high", run.rangeHigh}, {"unit", run.unit}}},
        {"cylinder",
         {{"id", run.cylinder},
          {"concentration", orNull(run.cylinderConcentration)},
          {"expiry", run.cylinderExpiry}}},
        {"as-found", parametersJson(run.asFound())},
        {"as-left", parametersJson(run.asLeft())},
        {"steps", steps},
        {"verdict", verdictName(run.verdict)},
        {"reason", run.reason ? words(*run.reason) : std::string()},
    };
    return report;
}

// Picks the two voltages out of a full set by name. Both names must be ones parameterIndex finds,
// because its result is dereferenced directly. A set that was never read gives null, not an object
// of nulls.
Json voltagesJson(const std::optional<ParameterValues>& values) {
    if (!values) {
        return nullptr;
    }
    Json object = Json::object();
    for (const char* name : {"voltage-low", "voltage-high"}) {
        object[name] = (*values)[*parameterIndex(name)];
    }
    return object;
}

// The check points are shortened to applied, error and passed; the reading and the limit are found
// in the full run under "runs".
Json moduleJson(const BatchModule& module) {
    Json errors = Json::array();
    for (const CheckPoint& check : module.checks) {
        errors.push_back(
            {{"applied", check.applied}, {"error", check.error}, {"passed", check.passed}});
    }
    return {{"run", module.run},
            {"serial", module.serial},
            {"port", module.port},
            {"station", module.station},
            {"verdict", verdictName(module.verdict)},
            {"as-found", voltagesJson(module.asFound)},
            {"as-left", voltagesJson(module.asLeft)},
            {"t90", orNull(module.t90)},
            {"unit", module.unit},
            {"errors", errors}};
}

}  // namespace

std::string reportJson(const Run& run, const FailureWords& words) {
    // Indented by two spaces and closed with a newline. By default dump throws on text that is not
    // valid UTF-8 and writes a number that is not finite as null.
    return runJson(run, words).dump(2) + "\n";
}

// The runs keep the order they are given in, and an empty list gives "runs" as [].
std::string batchReportJson(const std::string& batch, const std::vector<Run>& runs,
                            const FailureWords& words) {
    Json modules = Json::array();
    for (const BatchModule& module : batchModules(runs)) {
        modules.push_back(moduleJson(module));
    }
    Json reports = Json::array();
    for (const Run& run : runs) {
        reports.push_back(runJson(run, words));
    }
    const Json report = {{"batch", batch}, {"modules", modules}, {"runs", reports}};
    return report.dump(2) + "\n";
}
