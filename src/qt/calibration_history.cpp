/*
 * Turns stored and current run data into what the calibration window needs: a sentence on a
 * module's previous run, and the header a new run is filed under.
 */
#include "qt/calibration_history.h"

#include <QDateTime>

#include "history/report.h"
#include "run_history/last_run.h"
#include "serial/line_settings.h"

QString pastOfModule(HistoryStore& store, const QString& serial) {
    const auto last = lastRunOf(store, serial.toStdString());
    if (!last) {
        return QStringLiteral("无法查询历史记录：%1").arg(QString::fromStdString(last.error()));
    }
    // Two layers to unwrap: the outer result tells whether the query worked, the inner value
    // whether the module has a run at all.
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

Run calibrationRunHeader(const CommPort& port, const RunIdentity& identity) {
    Run run;
    run.softwareVersion = GASBENCH_VERSION;
    run.port = "COM" + std::to_string(port.commPort());
    // A baud of 0 means that no rate could be read from the port's settings.
    run.baud = rateOfSettings(port.settings()).value_or(0);
    run.serial = identity.serial.toStdString();
    run.model = identity.model.toStdString();
    run.operatorName = identity.operatorName.toStdString();
    run.gas = identity.gas.toStdString();
    return run;
}
