#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QPixmap>
#include <QString>
#include <array>
#include <cstddef>
#include <vector>

#include "bench/bench_file.h"
#include "bench/line_poller.h"
#include "form/form.h"
#include "procedures/procedure_event.h"
#include "procedures/run_result.h"

// The bench's modules, a row each: where the module is and who it is, its
// last reading with its unit, a light (yellow until it has answered since
// polling started, green after an answer, red after a read that failed or
// was refused) with what went wrong, and what it has had since polling
// started: reads sent, answered and refused. In a batch calibration each
// module's run beside it: the step it is in, how its reading settles, the
// values proposed and those it was left with (the parameters that differ
// from the values found), its T90 and its verdict, the reason as its tip.
class BenchTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        PortColumn,
        StationColumn,
        SerialColumn,
        ReadingColumn,
        StateColumn,
        SentColumn,
        AnsweredColumn,
        RefusedColumn,
        StepColumn,
        StabilityColumn,
        ProposedColumn,
        LeftColumn,
        T90Column,
        VerdictColumn,
        kColumns
    };

    explicit BenchTableModel(QObject* parent = nullptr);

    // The rows anew, one for each module, with nothing read yet.
    void setModules(const std::vector<BenchModule>& modules);
    // Polling starts: every light yellow, the counts from nothing; the last
    // readings stay until new ones come.
    void restart();
    // How the module's last read ended, and its counts after it.
    void showRead(std::size_t module, const RoundReading& read, const ModuleCounts& counts);
    // A line that cannot be polled: each of its modules says so, with the
    // port's own reason as its tip.
    void showLineFailed(const std::string& port, const QString& caption, const QString& reason);
    // A batch calibration starts: every module's run cells empty.
    void clearRuns();
    // What the module's run has come to.
    void showRunEvent(std::size_t module, const ProcedureEvent& event);
    // How the module's run ended; `reason` in the window's words.
    void showRunResult(std::size_t module, const RunResult& result, const QString& reason);
    // Whether any module on `port` has been asked since polling started.
    bool anySent(const std::string& port) const;

    // The trace colour of the module's line in the chart, shown beside its port.
    void setColours(std::vector<QColor> colours);

    StatusLight light(std::size_t module) const { return rows_[module].light; }
    const ModuleCounts& counts(std::size_t module) const { return rows_[module].counts; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        BenchModule module;
        StatusLight light = StatusLight::Yellow;
        QString reading;  // with its unit; empty before the first
        QString state;    // how the last read ended, or why the line is not polled
        QString reason;   // the port's, when the line is not polled
        ModuleCounts counts;
        // The batch calibration's run of the module.
        QString step;
        QString stability;
        QString proposed;
        QString left;
        QString t90;
        QString verdict;
        QString runReason;  // why it did not pass
    };
    void rowChanged(std::size_t module);

    std::vector<Row> rows_;
    std::vector<QColor> colours_;
    std::array<QPixmap, 3> lights_;
};
