/*
 * Turns the events of a run into rows of text for its record. Each row has seven cells in the
 * order of procedureCsvHeader, so the two must change together. The last cell gathers whatever the
 * event carries: changed parameters, a check, how a mark came about, the switched channel or a
 * failure. Failures are worded by the caller's function, which keeps this code independent of the
 * front that writes the file.
 */
#include "procedures/procedure_event.h"

#include "measure/local_time.h"
#include "procedures/number_text.h"

namespace {

// A missing value leaves the cell empty, which keeps it distinct from a measured 0.
std::string optionalText(const std::optional<double>& value) {
    return value ? numberText(*value) : std::string();
}

// "量程电压下限 5813→5900" for each parameter that differs.
std::string changesText(const ParameterValues& before, const ParameterValues& after) {
    std::string text;
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        if (before[i] != after[i]) {
            text += text.empty() ? "" : "; ";
            text += std::string(kParameters[i].caption) + " " + std::to_string(before[i]) + "→" +
                    std::to_string(after[i]);
        }
    }
    // Equal value sets still get a text, so a write that changed nothing does not leave the cell
    // blank.
    return text.empty() ? "无变化" : text;
}

std::string checkText(const CheckPoint& check) {
    return "通入 " + numberText(check.applied) + " 读数 " + numberText(check.read) + " 误差 " +
           numberText(check.error) + " 限值 ±" + numberText(check.limit) +
           (check.passed ? " 合格" : " 不合格");
}

}  // namespace

// A gas mark and a bench switch share one name; in a row, the channel in the last cell tells them
// apart. The views point at string literals, so they stay valid after the call.
std::string_view eventName(EventKind kind) {
    switch (kind) {
        case EventKind::StepStarted:
            return "开始";
        case EventKind::GasOn:
        case EventKind::GasSwitched:
            return "通气";
        case EventKind::Reading:
            return "读数";
        case EventKind::Stable:
            return "稳定";
        case EventKind::Proposed:
            return "建议";
        case EventKind::Written:
            return "写入";
        case EventKind::Checked:
            return "检查";
        case EventKind::Finished:
            return "结束";
    }
    return {};
}

std::vector<std::string> procedureCsvHeader() {
    return {"时间", "步骤", "事件", "浓度", "电压", "斜率(/min)", "说明"};
}

std::vector<std::string> procedureCsvRow(const ProcedureEvent& event,
                                         const std::function<std::string(const Failure&)>& words) {
    // The blocks below assign rather than append, so a later one replaces an earlier one: a check
    // wins over changed values, and a channel over both.
    std::string detail;
    if (event.before && event.after) {
        detail = changesText(*event.before, *event.after);
    }
    if (event.check) {
        detail = checkText(*event.check);
    }
    if (event.kind == EventKind::GasOn || event.kind == EventKind::Stable) {
        detail = event.byHand ? "手动" : "自动";
    }
    if (event.channel) {
        detail = *event.channel;
        // Flows are added only as a pair, span first: 40 and 60 follow the channel as "40+60".
        if (event.spanFlow && event.diluentFlow) {
            detail += " " + numberText(*event.spanFlow) + "+" + numberText(*event.diluentFlow);
        }
    }
    std::string said;
    // A finished run names its verdict even without a failure; other kinds add text here only when
    // they carry one.
    if (event.kind == EventKind::Finished) {
        said = std::string(verdictName(event.verdict));
        said += event.failure ? ": " + words(*event.failure) : std::string();
    } else if (event.failure) {
        said = words(*event.failure);
    }
    // The failure joins the detail instead of replacing it, so a failed write still shows its
    // values.
    if (!said.empty()) {
        detail += detail.empty() ? said : "; " + said;
    }
    return {isoLocalTime(event.wallMs),
            std::string(stepCaption(event.step)),
            std::string(eventName(event.kind)),
            optionalText(event.concentration),
            optionalText(event.voltage),
            optionalText(event.slopePerMinute),
            detail};
}
