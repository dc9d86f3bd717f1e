/*
 * Turns a stored run into the texts of its calibration report. makeReport drives the rest: it
 * fills the header and sections itself, then calls one builder per table and one for the chart, in
 * the order the tables appear. Values found on individual steps are looked up through firstOf, so
 * the earliest step that has one decides. Absent values mostly become a dash here, so a layout has
 * no optional cells to handle. Nothing reads a clock or the locale; the texts depend on the run
 * alone.
 */
#include "history/report.h"

#include <array>
#include <charconv>
#include <string_view>
#include <utility>

namespace {

// Both members are views, so a row has to point at text that outlives the table, as string
// literals do.
struct StepCaption {
    std::string_view name;
    std::string_view caption;
};

// The size is written out: a new row needs it raised, and a size larger than the rows would leave
// blank entries that match a step with an empty name.
constexpr std::array<StepCaption, 10> kStepCaptions = {{
    {"as-found", "原始参数"},
    {"zero", "零点标定"},
    {"span", "量程标定"},
    {"check", "标定检查"},
    {"recovery", "恢复时间"},
    {"test-points", "示值误差"},
    {"repeatability", "重复性"},
    {"zero-drift", "零点漂移"},
    {"restore", "恢复原始值"},
    {"as-left", "最终参数"},
}};

// A name with no row comes back unchanged, so a new kind of step still shows in the report, only
// without a Chinese caption.
std::string stepCaption(const std::string& name) {
    for (const auto& step : kStepCaptions) {
        if (step.name == name) {
            return std::string(step.caption);
        }
    }
    return name;
}

// Entry i of the changes belongs to entry i of kParameters, so the two must keep the same order.
// Presence is tested, not value: a change to 0 is listed.
std::string changesText(const ParameterChanges& changes) {
    std::string text;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (changes[i]) {
            if (!text.empty()) {
                text += "，";
            }
            text += std::string(kParameters[i].caption) + " " + std::to_string(*changes[i]);
        }
    }
    return text.empty() ? "—" : text;
}

// Pick returns an optional for a step. The search stops at the first step giving a value, and a
// measured 0.0 counts as one; later steps that measured the same thing are ignored.
template <typename Pick>
std::optional<double> firstOf(const Run& run, Pick pick) {
    for (const auto& step : run.steps) {
        if (auto value = pick(step)) {
            return value;
        }
    }
    return std::nullopt;
}

// There is a row for each known parameter even when the run read none; a side that was never read
// is dashes all the way down.
ReportTable parametersTable(const Run& run) {
    ReportTable table{"标定前后参数", {"参数", "标定前", "标定后"}, {}};
    const auto found = run.asFound();
    const auto left = run.asLeft();
    for (std::size_t i = 0; i < kParameters.size(); ++i) {
        table.rows.push_back({std::string(kParameters[i].caption),
                              found ? std::to_string((*found)[i]) : "—",
                              left ? std::to_string((*left)[i]) : "—"});
    }
    return table;
}

// The end time is cut out by position: "2024-05-01T08:30:00Z" has 20 characters, and 8 from index
// 11 give "08:30:00". Text of any other length, such as the empty end of an open step, becomes a
// dash.
ReportTable stepsTable(const Run& run) {
    ReportTable table{"标定步骤", {"步骤", "结束 (UTC)", "读数", "均值", "建议值", "写入值"}, {}};
    for (const auto& step : run.steps) {
        // the run's dates are in the header; a step needs only its time of day
        const std::string ended = step.endedUtc.size() == 20 ? step.endedUtc.substr(11, 8) : "—";
        // The mean is shown only when there were readings, because an untouched summary holds 0,
        // which would look like a measured zero.
        table.rows.push_back({stepCaption(step.name), ended, std::to_string(step.summary.count),
                              step.summary.count > 0 ? fixedText(step.summary.mean, 2) : "—",
                              changesText(step.proposed), changesText(step.written)});
    }
    return table;
}

// Checks of all steps are run together in step order; the cells of a row must follow the order of
// the column captions.
ReportTable checksTable(const Run& run) {
    ReportTable table{
        "检查点 (" + run.unit + ")", {"通入浓度", "读数", "误差", "允许误差", "结论"}, {}};
    for (const auto& step : run.steps) {
        for (const auto& check : step.checks) {
            table.rows.push_back({fixedText(check.applied, 2), fixedText(check.read, 2),
                                  fixedText(check.error, 2), "±" + fixedText(check.limit, 2),
                                  check.passed ? "合格" : "不合格"});
        }
    }
    return table;
}

// A span step without a trace is passed over, so a later one that has points can still supply the
// chart.
std::optional<ReportChart> spanChart(const Run& run) {
    for (const auto& step : run.steps) {
        if (step.name == "span" && !step.trace.empty()) {
            std::optional<double> t90;
            // A step's T90 counts from the moment the gas was let in, while the chart's axis
            // counts from the step's start. With gas at 30 s and a T90 of 18.5 s the point lies at
            // 48.5 s. Without both numbers it can't be placed and stays unset.
            if (step.gasOnSeconds && step.t90) {
                t90 = *step.gasOnSeconds + *step.t90;
            }
            return ReportChart{"量程标定曲线", run.unit, step.trace, step.gasOnSeconds, t90};
        }
    }
    return std::nullopt;
}

}  // namespace

std::string secondsText(const std::optional<double>& value) {
    return value ? fixedText(*value, 1) + " s" : "—";
}

// The caller picks the field by member pointer. Each time is searched for separately, so T50 and
// T10 may come from different steps.
std::optional<double> responseTime(const Run& run, std::optional<double> RunStep::*time) {
    return firstOf(run, [time](const RunStep& step) { return step.*time; });
}

std::string fixedText(double value, int decimals) {
    std::array<char, 64> text{};
    // to_chars ignores the locale, so the decimal point is always a dot. It reports an error when
    // the text does not fit the 64 characters, as for 1e70 in fixed notation, and the result is
    // then a dash.
    auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::fixed, decimals);
    if (error != std::errc{}) {
        return "—";
    }
    std::string result(text.data(), end);
    // -0.00 reads as a measurement below zero that was not there
    if (result.find_first_not_of("-0.") == std::string::npos && result.front() == '-') {
        // With two decimals -0.004 is written "-0.00" and loses its sign here; "-0.01" holds a 1,
        // so it keeps it.
        result.erase(0, 1);
    }
    return result;
}

// Only the length, the T and the Z are tested, not the digits. Text of another shape is returned
// as it stands, and empty text as a dash.
std::string reportTime(const std::string& utc) {
    if (utc.size() != 20 || utc[10] != 'T' || utc[19] != 'Z') {
        return utc.empty() ? "—" : utc;
    }
    return utc.substr(0, 10) + " " + utc.substr(11, 8) + " UTC";
}

// There is no default case, so compilers that check switches over enums can point out a verdict
// added without a caption.
std::string verdictCaption(Verdict verdict) {
    switch (verdict) {
        case Verdict::Running:
            return "进行中";
        case Verdict::Passed:
            return "合格";
        case Verdict::Failed:
            return "不合格";
        case Verdict::Cancelled:
            return "已取消";
        case Verdict::Refused:
            return "未进行";
        case Verdict::Interrupted:
            return "中断";
    }
    return {};
}

ReportContent makeReport(const Run& run) {
    ReportContent report;
    report.title = "气体传感器模块标定报告";
    // Kept in the stored form, unlike the header and section times, which go through reportTime.
    report.dateUtc = run.endedUtc.empty() ? run.startedUtc : run.endedUtc;
    report.header = {{"报告编号", run.key},
                     {"日期", reportTime(run.startedUtc)},
                     {"软件版本", run.softwareVersion}};
    report.sections = {
        {"模块",
         {{"序列号", run.serial},
          {"型号", run.model},
          {"端口", run.port + "，" + std::to_string(run.baud) + " bps，站号 " +
                       std::to_string(run.station)},
          {"气体", run.gas},
          {"量程",
           fixedText(run.rangeLow, 2) + " ~ " + fixedText(run.rangeHigh, 2) + " " + run.unit}}},
        {"操作",
         {{"操作员", run.operatorName},
          {"开始时间", reportTime(run.startedUtc)},
          {"结束时间", reportTime(run.endedUtc)}}},
        {"标准气瓶",
         {{"气瓶编号", run.cylinder.empty() ? "—" : run.cylinder},
          {"浓度", run.cylinderConcentration
                       ? fixedText(*run.cylinderConcentration, 2) + " " + run.unit
                       : "—"},
          {"有效期", run.cylinderExpiry.empty() ? "—" : run.cylinderExpiry}}},
    };

    report.tables.push_back(parametersTable(run));
    report.tables.push_back(stepsTable(run));
    // Wrapping the percentage in an optional gives both branches one type and lets firstOf skip
    // steps that made no repeatability test.
    const auto repeat = firstOf(run, [](const RunStep& step) {
        return step.repeatability ? std::optional(step.repeatability->relativeStdDevPercent)
                                  : std::nullopt;
    });
    // A single row gathered from the whole run: each cell comes from the first step that measured
    // it, or is a dash.
    report.tables.push_back({"响应时间与重复性",
                             {"T50", "T90", "T10", "重复性 (RSD)"},
                             {{secondsText(responseTime(run, &RunStep::t50)),
                               secondsText(responseTime(run, &RunStep::t90)),
                               secondsText(responseTime(run, &RunStep::t10)),
                               repeat ? fixedText(*repeat, 2) + " %" : "—"}}});
    report.tables.push_back(checksTable(run));
    report.chart = spanChart(run);
    report.verdict = {"结论", verdictCaption(run.verdict)};
    // Passed on as a Failure rather than as words, so whoever shows the report chooses the
    // wording.
    report.reason = run.reason;
    report.signatures = {"检验员签字", "审核签字", "日期"};
    return report;
}
