/*
 * Turns refused inputs, check points and run results into the Chinese text a window shows. The
 * functions share no state: each builds its text from its arguments and the helpers above them,
 * which fix how decimals, durations and bounds look. Optional parts of a result add their sentence
 * only when they are present.
 */
#include "qt/calibration/calibration_captions.h"

#include "history/report.h"
#include "qt/tools/failure_text.h"
#include "qt/tools/utf8_text.h"

namespace {

// A concentration as the window shows it: two decimals.
QString shown(double value) {
    return QString::number(value, 'f', 2);
}

// Milliseconds as seconds with one decimal, so 12340 gives "12.3 s"; a time that was not measured
// gives a dash.
QString seconds(const std::optional<std::int64_t>& ms) {
    return ms ? QStringLiteral("%1 s").arg(double(*ms) / 1000, 0, 'f', 1) : QStringLiteral("—");
}

QString range(InputBounds bounds) {
    return QStringLiteral("%1 到 %2").arg(bounds.low).arg(bounds.high);
}

}  // namespace

QString refusalText(const RefusedInput& refused) {
    // Reads the refused values by position, and gives an empty text for one that was not supplied
    // instead of indexing past the end.
    const auto given = [&refused](std::size_t i) {
        return i < refused.given.size() ? fromUtf8(refused.given[i]) : QString();
    };
    switch (refused.why) {
        case PlanRefusal::StationNotAnAddress:
            // This range is written out in the text, unlike the bounds below that come from
            // constants, so it has to be changed by hand.
            return QStringLiteral("站号“%1”不是 1 到 250 的整数。").arg(given(0));
        case PlanRefusal::GasMissing:
            return QStringLiteral("标定量程和测重复性需要标准气：请填写标准气浓度。");
        case PlanRefusal::GasNotAboveZero:
            return QStringLiteral("标准气浓度 %1 必须大于 0。").arg(given(0));
        case PlanRefusal::ExpiryNotADate:
            return QStringLiteral("有效期“%1”不是日期。").arg(given(0));
        case PlanRefusal::CylinderExpired:
            // Both values go in with one arg() call, so a "%2" inside the first would not be taken
            // for a place marker.
            return QStringLiteral("钢瓶 %1 已于 %2 过期，不能使用。").arg(given(0), given(1));
        case PlanRefusal::ToleranceOutOfBounds:
            // A percent sign followed by a space is no place marker to arg(), so it stays in the
            // text as the unit.
            return QStringLiteral("允差 %1 % 量程不在 %2 之间。")
                .arg(given(0), range(kToleranceBounds));
        case PlanRefusal::ZeroBandOutOfBounds:
            return QStringLiteral("零点范围 %1 % 量程不在 %2 之间。")
                .arg(given(0), range(kZeroBandBounds));
        case PlanRefusal::SensitivityLimitsOutOfBounds:
            return QStringLiteral("灵敏度范围 ×%1 至 ×%2 不对：下限在 %3 之间，上限在 %4 之间。")
                .arg(given(0), given(1), range(kSensitivityLowBounds),
                     range(kSensitivityHighBounds));
        case PlanRefusal::StepOutOfBounds:
            return QStringLiteral("通气判定 %1 % 量程不在 %2 之间。")
                .arg(given(0), range(kStepBounds));
        case PlanRefusal::WaitOutOfBounds:
            return QStringLiteral("最长等待 %1 s 不在 %2 s 之间。")
                .arg(given(0), range(kWaitBounds));
        case PlanRefusal::WindowOutOfBounds:
            return QStringLiteral("稳定判定时长 %1 s 不在 %2 s 之间。")
                .arg(given(0), range(kWindowBounds));
        case PlanRefusal::SlopeOutOfBounds:
            return QStringLiteral("斜率限 %1 % 量程/分不在 %2 之间。")
                .arg(given(0), range(kSlopeBounds));
        case PlanRefusal::TestPointNotANumber:
            return QStringLiteral("测试点“%1”不是数。").arg(given(0));
        case PlanRefusal::TestPointsWithoutRange:
            return QStringLiteral("量程未知：请先在主窗口读取一次，或填写测试点。");
        case PlanRefusal::RepeatabilityOutOfBounds:
            return QStringLiteral("重复性 %1 次不在 %2 次之间。")
                .arg(given(0), range(kRepeatabilityBounds));
        case PlanRefusal::ZeroDriftOutOfBounds:
            return QStringLiteral("零点漂移 %1 s 不在 %2 s 之间。")
                .arg(given(0), range(kZeroDriftBounds));
    }
    // A reason without a case above ends here with an empty text.
    return {};
}

// The cells stand in the order of the table's columns. Steps other than test points and recovery
// are labelled as the plain check. Number formatting writes a sign only for negatives, so a
// positive error gets its plus here: 0.5 becomes "+0.50", -0.5 becomes "-0.50" and 0 stays "0.00".
QStringList checkRow(ProcedureStep step, const CheckPoint& point) {
    const QString what = step == ProcedureStep::TestPoints ? QStringLiteral("测试点")
                         : step == ProcedureStep::Recovery ? QStringLiteral("回零检验")
                                                           : QStringLiteral("检验");
    return {what,
            shown(point.applied),
            shown(point.read),
            (point.error > 0 ? QStringLiteral("+") : QString()) + shown(point.error),
            shown(point.limit),
            point.passed ? QStringLiteral("合格") : QStringLiteral("不合格")};
}

// The note follows T10 in brackets, and an empty note leaves no brackets behind.
QString responseTimesText(const RunResult& result) {
    return QStringLiteral("T50 %1    T90 %2    T10 %3%4")
        .arg(seconds(result.t50Ms), seconds(result.t90Ms), seconds(result.t10Ms),
             result.responseNote.empty()
                 ? QString()
                 : QStringLiteral("（%1）").arg(fromUtf8(result.responseNote)));
}

QString resultText(const RunResult& result, const QString& unit) {
    QString text = QStringLiteral("结果：%1").arg(fromUtf8(verdictCaption(result.verdict)));
    if (result.reason) {
        text += QStringLiteral("（%1）").arg(chineseText(*result.reason));
    }
    // Whether the module was changed is told by comparing its values before and after, so values
    // written and then put back count as kept. Without both sets nothing is said.
    if (result.asLeft && result.asFound) {
        text += *result.asLeft == *result.asFound ? QStringLiteral("。模块保持原值。")
                                                  : QStringLiteral("。模块已写入新值。");
    }
    if (result.keptFailed) {
        text += QStringLiteral("新值未通过检验，按用户选择保留。");
    }
    if (const auto& r = result.repeatability) {
        text += QStringLiteral("\n重复性：%1 次，平均 %2 %3，相对标准偏差 %4 %。")
                    .arg(r->readings.size())
                    .arg(shown(r->mean), unit)
                    .arg(r->relativeStdDevPercent, 0, 'f', 2);
    }
    if (const auto& d = result.zeroDrift) {
        // The unit's marker stands twice and one argument fills both. With 600000 ms, 0.10 to 0.35
        // and ppm, this reads 600 s, 0.10 → 0.35 ppm, drift +0.25 ppm.
        text += QStringLiteral("\n零点漂移：%1 s 内 %2 → %3 %4，漂移 %5 %4。")
                    .arg(double(d->overMs) / 1000, 0, 'f', 0)
                    .arg(shown(d->start), shown(d->end), unit)
                    .arg((d->drift > 0 ? QStringLiteral("+") : QString()) + shown(d->drift));
    }
    return text;
}
