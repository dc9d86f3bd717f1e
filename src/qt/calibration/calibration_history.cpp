/*
 * Words a module's last run for the operator, and gathers the header a new run is stored under.
 */
#include "qt/calibration/calibration_history.h"

#include <QDateTime>

#include "history/report.h"
#include "qt/tools/failure_text.h"
#include "run_history/last_run.h"
#include "serial/line_settings.h"

QString pastOfModule(HistoryStore& store, const QString& serial) {
    const auto last = lastRunOf(store, serial.toStdString());
    // Two levels are told apart: the query itself failing, and a query that worked but found no
    // run.
    if (!last) {
        return QStringLiteral("无法查询历史记录：%1").arg(chineseText(last.failure()));
    }
    if (!*last) {
        return QStringLiteral("历史记录中没有这个序列号。");
    }
    const RunSummary& run = **last;
    const QDateTime started =
        QDateTime::fromString(QString::fromStdString(run.startedUtc), Qt::ISODate).toLocalTime();
    return QStringLiteral("这个模块上次标定：%1，%2")
        .arg(started.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
             QString::fromStdString(verdictCaption(run.verdict)));
}

RunHeader calibrationRunHeader(const CommPort& port, const RunIdentity& identity) {
    // The values go in by position, and swapping two strings would still compile. Port 3 becomes
    // "COM3", and settings that yield no rate are recorded as 0.
    return {"COM" + std::to_string(port.commPort()), rateOfSettings(port.settings()).value_or(0),
            identity.serial.toStdString(),           identity.model.toStdString(),
            identity.operatorName.toStdString(),     identity.gas.toStdString()};
}
