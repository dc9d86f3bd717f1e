/*
 * Turns the bench's results into the Chinese text its table, dialogs and window status show. The
 * functions keep no state: the short captions are built straight from their arguments, and
 * batchSummaryText puts several of them together into the closing text of a batch.
 */
#include "qt/bench/bench_captions.h"

#include <QStringList>

#include "qt/tools/failure_text.h"
#include "qt/tools/utf8_text.h"

QString outcomeCaption(Outcome outcome) {
    switch (outcome) {
        case Outcome::Answered:
            return QStringLiteral("已应答");
        case Outcome::NoReply:
            return QStringLiteral("无应答");
        case Outcome::Incomplete:
            return QStringLiteral("残缺");
        case Outcome::BadCrc:
            return QStringLiteral("校验错");
        case Outcome::Exception:
            return QStringLiteral("异常应答");
        case Outcome::OtherStation:
            return QStringLiteral("他站应答");
        case Outcome::OtherFunction:
            return QStringLiteral("功能码不符");
        case Outcome::Mismatch:
            return QStringLiteral("应答不符");
        case Outcome::NotSent:
            return QStringLiteral("未发送");
    }
    // Reached only by a value outside the cases above. With no default in the switch, a compiler
    // that checks enum switches can point out an Outcome added without a caption.
    return {};
}

QString stationPlace(const std::string& port, int station) {
    return QStringLiteral("%1 站 %2").arg(fromUtf8(port)).arg(station);
}

// Always three decimals, so -0.25 reads 斜率 -0.250/分.
QString slopeCaption(double perMinute) {
    return QStringLiteral("斜率 %1/分").arg(perMinute, 0, 'f', 3);
}

QString changedValuesText(const ParameterValues& before, const ParameterValues& after) {
    QStringList changed;
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        // Both sets are indexed like kParameters, so i picks the same parameter in each, and its
        // caption.
        if (after[i] != before[i]) {
            changed << QStringLiteral("%1 %2").arg(fromUtf8(kParameters[i].caption)).arg(after[i]);
        }
    }
    return changed.isEmpty() ? QStringLiteral("原值") : changed.join(QStringLiteral("，"));
}

QString runReasonText(const RunResult& result) {
    return result.reason ? chineseText(*result.reason) : QString();
}

QString batchSummaryText(const std::string& batch, const std::vector<BenchModule>& modules,
                         const std::vector<BatchModuleResult>& results) {
    int passed = 0;
    int restored = 0;
    QStringList failures;
    for (std::size_t i = 0; i < results.size() && i < modules.size(); ++i) {
        const RunResult& result = results[i].result;
        if (result.verdict == Verdict::Passed) {
            ++passed;
            continue;
        }
        // Counts as put back only when both sets of values are known and equal; a run whose values
        // found or left are missing is told as 未能恢复原值.
        const bool back = result.asFound && result.asLeft && *result.asLeft == *result.asFound;
        restored += back ? 1 : 0;
        const BenchModule& module = modules[i];
        failures << QStringLiteral("%1%2：%3%4")
                        .arg(stationPlace(module.port, module.station),
                             module.serial ? QStringLiteral("（%1）").arg(fromUtf8(*module.serial))
                                           : QString(),
                             runReasonText(result),
                             back ? QStringLiteral("；已恢复原值")
                                  : QStringLiteral("；未能恢复原值"));
    }
    // Whatever did not pass counts as failed: 5 results with 3 passed give 2 不合格, and `restored`
    // is the part of those 2 that got their values back.
    QString text =
        QStringLiteral("整箱标定结束（批次 %1）：%2 个合格，%3 个不合格，其中 %4 个已恢复原值。")
            .arg(fromUtf8(batch))
            .arg(passed)
            .arg(int(results.size()) - passed)
            .arg(restored);
    for (const QString& failure : failures) {
        text += QLatin1Char('\n') + failure;
    }
    // A pass of its own over all results, because a run that passed may still have failed to be
    // stored, and the loop above leaves passed runs early.
    for (std::size_t i = 0; i < results.size() && i < modules.size(); ++i) {
        if (results[i].storeFailure) {
            text += QStringLiteral("\n%1 的运行未能保存到历史记录：%2")
                        .arg(stationPlace(modules[i].port, modules[i].station),
                             chineseText(*results[i].storeFailure));
        }
    }
    return text;
}
