/*
 * Finds interrupted runs that belong to the bench's modules, asks once about all of them and, on
 * yes, restores them one after the other. Each run goes either over the main window's borrowed
 * line or over a port opened just for it, and both ways end in restoreRun. A run that cannot be
 * restored does not stop the others; the closing message lists both kinds.
 */
#include "qt/bench/bench_restore.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>

#include "qt/bench/bench_captions.h"
#include "qt/bench/bench_line_loan.h"
#include "qt/tools/failure_text.h"
#include "qt/tools/tool_dialogs.h"
#include "qt/tools/utf8_text.h"
#include "qthistory/bench_history.h"
#include "qtserial/named_port.h"
#include "qtserial/qt_line_clock.h"
#include "qtserial/serial_port.h"
#include "serial/port_names.h"
#include "session/interrupted_runs.h"
#include "session/run_restore.h"

namespace {

QString moduleOf(const Run& run) {
    const QString started = QDateTime::fromString(fromUtf8(run.startedUtc), Qt::ISODate)
                                .toLocalTime()
                                .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return QStringLiteral("%1，%2，%3 开始")
        .arg(run.serial.empty() ? QStringLiteral("无序列号") : fromUtf8(run.serial),
             stationPlace(run.port, run.station), started);
}

// On the main window's own port, borrowed as the tool windows borrow it, at
// the run's rate for the restore only.
RunRestore restoreOnMainWindowsLine(const Run& run, QWidget& window, QtMainWindow& main,
                                    LendablePort& port, LineRecord& record) {
    // Declared before the loan, which uses it, so it is destroyed after it. The loan ends on
    // return, and the port's former rate is set again between one run and the next.
    QtLineClock clock;
    BenchLineLoan loan(
        main, port, record, clock,
        QStringLiteral("正在恢复 %1 的原始值…").arg(stationPlace(run.port, run.station)), &window);
    return restoreRun(run, loan.client());
}

RunRestore restoreOnItsPort(const Run& run) {
    QtCommPort port;
    // A port that does not open is reported as a run not restored, with the opening failure as its
    // cause, so the caller lists it like any other failure.
    if (const Result<void> opened = openNamedPort(port, run.port); !opened) {
        return {std::nullopt, Failure(FailureCode::RunNotRestored, {std::to_string(run.number)},
                                      {opened.failure()})};
    }
    QtLineClock clock;
    ModuleClient client(port, clock);
    return restoreRun(run, client);
}

}  // namespace

void offerRestore(QWidget& window, ToolDialogs& dialogs, BenchHistory& history, const Bench& bench,
                  QtMainWindow& main, LendablePort& port, LineRecord& record) {
    const Result<HistoryStore*> store = history.store();
    if (!store) {
        return;  // said at the next calibration run, which tries it again
    }
    // A run matches by port and station, and by serial number where the bench gives one. If the
    // bench has serial A at COM3 station 11, a run of serial B there is left out; if it names no
    // serial, the place alone is enough.
    const Result<std::vector<Run>> left = runsLeftInterrupted(**store, [&bench](const Run& run) {
        // A place the bench gives to another serial number holds another module.
        return std::ranges::any_of(bench.modules, [&run](const BenchModule& module) {
            return module.port == run.port && module.station == run.station &&
                   (!module.serial || *module.serial == run.serial);
        });
    });
    if (!left) {
        dialogs.tell(&window, kBenchTitle,
                     QStringLiteral("无法查找中断的运行：%1").arg(chineseText(left.failure())));
        return;
    }
    if (left->empty()) {
        return;
    }
    QStringList named;
    for (const Run& run : *left) {
        named << moduleOf(run);
    }
    if (!dialogs.ask(
            &window, kBenchTitle,
            QStringLiteral("这些模块的标定在运行中中断，模块中可能留着未通过检验的值：\n%1\n"
                           "按“是”恢复原始值（逐个写入并读回），按“否”不写入。")
                .arg(named.join(QLatin1Char('\n'))))) {
        return;
    }
    // Compared by device path and not by the port's name as written. When the main window's port
    // is closed this stays empty, and every run opens its own port.
    const std::optional<std::string> mainDevice =
        port.portOpen() ? portDevicePath(port.commPort()) : std::nullopt;
    QStringList restored;
    QStringList notRestored;
    for (const Run& run : *left) {
        const bool onMain = mainDevice && namedDevicePath(run.port) == mainDevice;
        const RunRestore restore = onMain
                                       ? restoreOnMainWindowsLine(run, window, main, port, record)
                                       : restoreOnItsPort(run);
        if (restore.restored()) {
            restored << moduleOf(run);
        } else {
            // Relies on a RunRestore that is not restored() carrying a failure, as the one built
            // in restoreOnItsPort does.
            notRestored << QStringLiteral("%1：%2").arg(moduleOf(run),
                                                        chineseText(*restore.failure));
        }
    }
    // Each run landed in one of the two lists and there was at least one run, so the text is never
    // empty. The blank line between the parts appears only when both have entries.
    QString text;
    if (!restored.isEmpty()) {
        text += QStringLiteral("已恢复原始值并读回：\n%1").arg(restored.join(QLatin1Char('\n')));
    }
    if (!notRestored.isEmpty()) {
        if (!text.isEmpty()) {
            text += QStringLiteral("\n\n");
        }
        text += QStringLiteral("没有恢复：\n%1").arg(notRestored.join(QLatin1Char('\n')));
    }
    dialogs.tell(&window, kBenchTitle, text);
}
