/*
 * Searches the given lines in turn for modules, with one progress dialog and one clock for all of
 * them. The main window's line is borrowed and any other is opened here, each only for its own
 * turn. A line that fails is noted with its reason and the next one is tried, while 取消 ends the
 * whole sweep.
 */
#include "qt/bench/bench_sweep.h"

#include <QProgressDialog>
#include <optional>

#include "client/module_client.h"
#include "qt/bench/bench_captions.h"
#include "qt/tools/failure_text.h"
#include "qt/tools/line_loan.h"
#include "qt/tools/utf8_text.h"
#include "qtserial/named_port.h"
#include "qtserial/qt_line_clock.h"
#include "qtserial/serial_port.h"

LinesSwept sweepLines(QtMainWindow& main, LendablePort& port, LineRecord& record, QWidget& window,
                      const std::vector<LineToSweep>& lines) {
    QProgressDialog progress(&window);
    progress.setObjectName(QStringLiteral("sweepProgress"));
    progress.setWindowTitle(kBenchTitle);
    progress.setCancelButtonText(QStringLiteral("取消"));
    progress.setWindowModality(Qt::ApplicationModal);
    // With auto close and auto reset on, the dialog would reset and hide as soon as one line
    // reached its maximum, though further lines may follow.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    progress.setLabelText(QStringLiteral("正在查找模块…"));
    progress.show();
    QtLineClock clock;

    LinesSwept found;
    for (const LineToSweep& line : lines) {
        const QString name = fromUtf8(line.port);
        SearchPlan plan;
        plan.rates = line.rates;
        const auto shown = [&](const SearchProgress& at) {
            // The maximum goes first, as the value is measured against it. On a modal dialog
            // setValue also processes pending events, which lets a click on 取消 arrive during the
            // search.
            progress.setMaximum(at.total);
            progress.setValue(at.done);
            progress.setLabelText(
                QStringLiteral("正在查找 %1 上的模块：%2 波特，站号 %3，已找到 %4 个")
                    .arg(name)
                    .arg(at.baud)
                    .arg(at.station)
                    .arg(at.found));
        };
        const auto cancelled = [&progress] { return progress.wasCanceled(); };
        // Only a starting value, since Result must hold something: both branches assign sweep
        // before it is read, or leave the turn.
        Result<LineSweep> sweep = Failure(FailureCode::Cancelled);
        if (line.mainWindows) {
            // Scoped to this branch, so the main window has its line back before the next line's
            // turn.
            LineLoan loan(main, port, record, clock, progress.labelText(), &window,
                          LoanHands::Borrower);
            loan.client().setCancel(cancelled);
            sweep = findAllModules(loan.client(), plan, shown);
        } else {
            QtCommPort own;
            if (const Result<void> opened = openNamedPort(own, line.port); !opened) {
                found.failed.emplace_back(line.port, chineseText(opened.failure()));
                continue;
            }
            ModuleClient client(own, clock);
            client.setCancel(cancelled);
            sweep = findAllModules(client, plan, shown);
        }
        if (!sweep) {
            found.failed.emplace_back(line.port, chineseText(sweep.failure()));
            continue;
        }
        // The modules found so far on this line are dropped, while lines already swept to their
        // end stay in the result.
        if (sweep->cancelled) {
            found.cancelled = true;
            break;
        }
        found.lines.push_back({line.port, sweep->modules});
        for (const FoundModule& collided : sweep->collisions) {
            found.collisions.emplace_back(line.port, collided);
        }
    }
    return found;
}
