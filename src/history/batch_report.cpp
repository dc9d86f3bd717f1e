/*
 * Gathers the runs kept under one batch id and lays them out as report pages. loadBatch fetches
 * the runs and puts them in bench order; the other functions keep the order they are given, so the
 * summary rows and the pages behind them line up. makeBatchSummary reads the operator, gas,
 * cylinder, unit and software version from the first run alone and prints them for the whole
 * batch.
 */
#include "history/batch_report.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

const std::size_t kVoltageLow = *parameterIndex("voltage-low");
const std::size_t kVoltageHigh = *parameterIndex("voltage-high");

// COM10 after COM9: the name before its closing digits, then their number.
std::pair<std::string, unsigned long long> portOrder(const std::string& port) {
    // "COM10" splits at 3 into ("COM", 10) and "COM9" into ("COM", 9), so COM9 sorts first. For a
    // name of digits alone the search returns npos, and adding 1 wraps it to 0. Names with no
    // closing digits, or with more than 18, are compared as plain text; 18 digits still fit the
    // number, so stoull cannot throw.
    const std::size_t digits = port.find_last_not_of("0123456789") + 1;
    if (digits == port.size() || port.size() - digits > 18) {
        return {port, 0};
    }
    return {port.substr(0, digits), std::stoull(port.substr(digits))};
}

std::string voltagesText(const std::optional<ParameterValues>& values) {
    if (!values) {
        return "—";
    }
    return std::to_string((*values)[kVoltageLow]) + " / " + std::to_string((*values)[kVoltageHigh]);
}

std::string errorsText(const std::vector<CheckPoint>& checks) {
    std::string text;
    for (const CheckPoint& check : checks) {
        text += (text.empty() ? "" : " / ") + fixedText(check.error, 2);
    }
    return text.empty() ? "—" : text;
}

}  // namespace

Result<std::vector<Run>> loadBatch(HistoryStore& store, const std::string& batch) {
    // An empty id would match every run kept.
    if (batch.empty()) {
        return Failure(FailureCode::NoSuchBatch, {batch});
    }
    RunFilter filter;
    filter.batch = batch;
    // The filter's default limit of 100 would silently cut a larger batch short.
    filter.limit = std::numeric_limits<int>::max();
    const Result<std::vector<RunSummary>> listed = store.listRuns(filter);
    if (!listed) {
        return listed.failure();
    }
    if (listed->empty()) {
        return Failure(FailureCode::NoSuchBatch, {batch});
    }
    std::vector<Run> runs;
    for (const RunSummary& summary : *listed) {
        Result<Run> run = store.loadRun(summary.number);
        if (!run) {
            // One run that cannot be loaded fails the whole batch, so no report is made from part
            // of it.
            return run.failure();
        }
        runs.push_back(std::move(*run));
    }
    std::ranges::sort(runs, [](const Run& a, const Run& b) {
        // The run number comes last, to settle the order of two runs of the same port and station.
        return std::tuple(portOrder(a.port), a.station, a.number) <
               std::tuple(portOrder(b.port), b.station, b.number);
    });
    return runs;
}

std::vector<BatchModule> batchModules(const std::vector<Run>& runs) {
    std::vector<BatchModule> modules;
    for (const Run& run : runs) {
        // The values are matched to BatchModule's fields by position, so the two orders must
        // change together. The empty braces are the checks, filled in from the steps below.
        BatchModule module{
            run.number,  run.serial,    run.port,     run.station,
            run.verdict, run.asFound(), run.asLeft(), responseTime(run, &RunStep::t90),
            {},          run.unit};
        for (const RunStep& step : run.steps) {
            module.checks.insert(module.checks.end(), step.checks.begin(), step.checks.end());
        }
        modules.push_back(std::move(module));
    }
    return modules;
}

ReportContent makeBatchSummary(const std::string& batch, const std::vector<Run>& runs) {
    ReportContent report;
    report.title = "批量标定汇总报告";
    std::string started;
    for (const Run& run : runs) {
        // A run without an end time counts with its start. The report is dated by the latest of
        // these times, while the header shows the earliest start; comparing them as text works
        // because ISO 8601 times in UTC sort by time.
        const std::string& dated = run.endedUtc.empty() ? run.startedUtc : run.endedUtc;
        report.dateUtc = std::max(report.dateUtc, dated);
        started = started.empty() ? run.startedUtc : std::min(started, run.startedUtc);
    }
    const Run* first = runs.empty() ? nullptr : &runs.front();
    report.header = {{"批次号", batch},
                     {"日期", reportTime(started)},
                     {"软件版本", first ? first->softwareVersion : "—"}};

    ReportTable table{
        "模块汇总",
        {"序列号", "端口 / 站号", "结论", "标定前电压 (下限 / 上限)", "标定后电压 (下限 / 上限)",
         "T90", "示值误差" + (first ? " (" + first->unit + ")" : std::string())},
        {}};
    std::size_t passed = 0;
    for (const BatchModule& module : batchModules(runs)) {
        passed += module.verdict == Verdict::Passed ? 1 : 0;
        table.rows.push_back({module.serial.empty() ? "—" : module.serial,
                              module.port + " / " + std::to_string(module.station),
                              verdictCaption(module.verdict), voltagesText(module.asFound),
                              voltagesText(module.asLeft), secondsText(module.t90),
                              errorsText(module.checks)});
    }
    // Whatever is not Passed counts here, a run still marked Running included.
    const std::size_t notPassed = runs.size() - passed;
    report.sections = {{"批次",
                        {{"模块数", std::to_string(runs.size())},
                         {"合格", std::to_string(passed)},
                         {"不合格", std::to_string(notPassed)},
                         {"操作员", first ? first->operatorName : "—"},
                         {"气体", first ? first->gas : "—"},
                         {"气瓶编号", first && !first->cylinder.empty() ? first->cylinder : "—"}}}};
    report.tables.push_back(std::move(table));
    // Which modules did not pass and why is on their rows and their pages.
    report.verdict = {"结论", verdictCaption(notPassed == 0 ? Verdict::Passed : Verdict::Failed)};
    report.signatures = {"检验员签字", "审核签字", "日期"};
    return report;
}

std::vector<ReportContent> makeBatchReport(const std::string& batch, const std::vector<Run>& runs) {
    std::vector<ReportContent> pages = {makeBatchSummary(batch, runs)};
    for (const Run& run : runs) {
        pages.push_back(makeReport(run));
    }
    return pages;
}
