/*
 * Keeps one row per bench module and shows it as a flat, read-only table. Two sets of columns
 * share a row: polling fills the reading, state and counts through showRead and showLineFailed,
 * and a calibration fills the rest through showRunEvent and showRunResult. Rows are addressed by
 * the module's index in the list last given to setModules, which must therefore come first. Every
 * change to a row's content is followed by dataChanged or a model reset, so that views repaint.
 */
#include "qt/bench/bench_table_model.h"

#include <algorithm>

#include "client/reading_text.h"
#include "history/report.h"
#include "qt/bench/bench_captions.h"
#include "qt/main_window/lights.h"
#include "qt/tools/utf8_text.h"

namespace {

QPixmap swatch(const QColor& colour) {
    QPixmap pixmap(12, 12);
    pixmap.fill(colour);
    return pixmap;
}

// The unit follows after a space only when unitText has a name for it.
QString readingText(const ModuleReading& reading) {
    const std::optional<std::string> number = concentrationText(reading);
    const std::string_view unit = unitText(reading.parameters[kUnitTypeParameter]);
    if (!number) {
        // A module naming more decimals than a reading can have: its register as sent.
        return QString::number(reading.concentration);
    }
    return unit.empty() ? fromUtf8(*number) : fromUtf8(*number) + QLatin1Char(' ') + fromUtf8(unit);
}

}  // namespace

// data() indexes this array with the StatusLight value, so the order here must stay that of the
// enum.
BenchTableModel::BenchTableModel(QObject* parent)
    : QAbstractTableModel(parent),
      lights_{lightPixmap(StatusLight::Green), lightPixmap(StatusLight::Yellow),
              lightPixmap(StatusLight::Red)} {}

void BenchTableModel::setModules(const std::vector<BenchModule>& modules) {
    // The reset tells views to drop their indexes and selection, which would otherwise point at
    // rows that no longer exist.
    beginResetModel();
    rows_.clear();
    for (const BenchModule& module : modules) {
        // Filled by position: a member added to Row or moved within it has to be followed here.
        // colours_ is not touched, so colours set earlier stay with the row numbers.
        rows_.push_back({module,
                         StatusLight::Yellow,
                         {},
                         QStringLiteral("等待"),
                         {},
                         {},
                         {},
                         {},
                         {},
                         {},
                         {},
                         {},
                         {}});
    }
    endResetModel();
}

// Prepares the polling columns for a new start: light, state, reason and counts go back to their
// beginnings, while the last reading and the calibration columns stay.
void BenchTableModel::restart() {
    for (Row& row : rows_) {
        row.light = StatusLight::Yellow;
        row.state = QStringLiteral("等待");
        row.reason.clear();
        row.counts = {};
    }
    // An empty table has no last row to name, and its index would be invalid.
    if (!rows_.empty()) {
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, kColumns - 1));
    }
}

void BenchTableModel::showRead(std::size_t module, const RoundReading& read,
                               const ModuleCounts& counts) {
    if (module >= rows_.size()) {
        return;
    }
    Row& row = rows_[module];
    row.counts = counts;
    // Drops a reason that showLineFailed may have left, so the tooltip does not outlive the fault.
    row.reason.clear();
    if (read.reading) {
        row.light = StatusLight::Green;
        row.reading = readingText(*read.reading);
        row.state = outcomeCaption(Outcome::Answered);
    } else {
        // The reading is left as it was, so the last good value stays in sight beside the red
        // light.
        row.light = StatusLight::Red;
        row.state = outcomeCaption(read.outcome);
    }
    rowChanged(module);
}

void BenchTableModel::showLineFailed(const std::string& port, const QString& caption,
                                     const QString& reason) {
    // One line can carry several modules, so every row on the port is marked; their counts and
    // last readings are kept.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].module.port == port) {
            rows_[i].light = StatusLight::Red;
            rows_[i].state = caption;
            rows_[i].reason = reason;
            rowChanged(i);
        }
    }
}

// The counterpart of restart() for the calibration columns; what polling has shown is not touched.
void BenchTableModel::clearRuns() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        row.step = QStringLiteral("等待");
        row.stability.clear();
        row.proposed.clear();
        row.left.clear();
        row.t90.clear();
        row.verdict.clear();
        row.runReason.clear();
        rowChanged(i);
    }
}

void BenchTableModel::showRunEvent(std::size_t module, const ProcedureEvent& event) {
    if (module >= rows_.size()) {
        return;
    }
    Row& row = rows_[module];
    // The stability column holds one text at a time: 等待通气 at a step's start, 已通气 once the gas is
    // on, then the slope, then 已稳定. Whichever event comes last overwrites it.
    switch (event.kind) {
        case EventKind::StepStarted:
            row.step = fromUtf8(stepCaption(event.step));
            row.stability = QStringLiteral("等待通气");
            break;
        case EventKind::GasSwitched:  // the bench's valves gave the step its gas
        case EventKind::GasOn:
            row.stability = QStringLiteral("已通气");
            break;
        case EventKind::Reading:
            // A reading without a slope leaves the previous text standing.
            if (event.slopePerMinute) {
                row.stability = slopeCaption(*event.slopePerMinute);
            }
            break;
        case EventKind::Stable:
            row.stability = QStringLiteral("已稳定");
            break;
        case EventKind::Proposed:
            if (event.before && event.after) {
                row.proposed = changedValuesText(*event.before, *event.after);
            }
            break;
        case EventKind::Written:
        case EventKind::Checked:
        case EventKind::Finished:
            // These change no column, so the views are not notified; the outcome comes through
            // showRunResult.
            return;
    }
    rowChanged(module);
}

void BenchTableModel::showRunResult(std::size_t module, const RunResult& result,
                                    const QString& reason) {
    if (module >= rows_.size()) {
        return;
    }
    Row& row = rows_[module];
    row.step = QStringLiteral("结束");
    // Without both sets of values no difference can be formed, so 未知 is shown; equal sets give 原值.
    row.left = result.asLeft && result.asFound ? changedValuesText(*result.asFound, *result.asLeft)
                                               : QStringLiteral("未知");
    // Milliseconds to seconds with one decimal: 12340 gives 12.3 s. A run without a T90 leaves the
    // cell empty.
    row.t90 = result.t90Ms
                  ? QString::number(double(*result.t90Ms) / 1000, 'f', 1) + QStringLiteral(" s")
                  : QString();
    row.verdict = fromUtf8(verdictCaption(result.verdict));
    row.runReason = reason;
    rowChanged(module);
}

// Goes by the counts of the latest showRead, which restart() sets back, so it answers for the time
// since then.
bool BenchTableModel::anySent(const std::string& port) const {
    return std::ranges::any_of(
        rows_, [&](const Row& row) { return row.module.port == port && row.counts.sent > 0; });
}

// Colours go by row number. The list may be shorter than the table, as data() checks its size
// before drawing a swatch. Only the port column shows them, so only that column is announced.
void BenchTableModel::setColours(std::vector<QColor> colours) {
    colours_ = std::move(colours);
    if (!rows_.empty()) {
        emit dataChanged(index(0, PortColumn), index(int(rows_.size()) - 1, PortColumn));
    }
}

// Expects a valid row; its callers check the index or loop over rows_.
void BenchTableModel::rowChanged(std::size_t module) {
    emit dataChanged(index(int(module), 0), index(int(module), kColumns - 1));
}

int BenchTableModel::rowCount(const QModelIndex& parent) const {
    // Rows exist only under the invisible root: Qt asks for the children of a cell as well, and a
    // table must answer 0.
    return parent.isValid() ? 0 : int(rows_.size());
}

int BenchTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant BenchTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || std::size_t(index.row()) >= rows_.size()) {
        return {};
    }
    const auto module = std::size_t(index.row());
    const Row& row = rows_[module];
    if (role == Qt::DecorationRole) {
        if (index.column() == StateColumn) {
            return lights_[std::size_t(row.light)];
        }
        if (index.column() == PortColumn && module < colours_.size()) {
            return swatch(colours_[module]);
        }
        return {};
    }
    // Columns holding numbers line up on the right. The others pass on to the role check below and
    // return nothing, which leaves the view its default alignment.
    if (role == Qt::TextAlignmentRole &&
        (index.column() == StationColumn || index.column() == ReadingColumn ||
         index.column() == SentColumn || index.column() == AnsweredColumn ||
         index.column() == RefusedColumn || index.column() == T90Column)) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role == Qt::ToolTipRole) {
        // The tooltip carries the longer reason behind a short cell: the line's failure on the
        // state, the run's failure on the verdict.
        if (index.column() == StateColumn && !row.reason.isEmpty()) {
            return row.reason;
        }
        if (index.column() == VerdictColumn && !row.runReason.isEmpty()) {
            return row.runReason;
        }
        return {};
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (index.column()) {
        case PortColumn:
            return fromUtf8(row.module.port);
        case StationColumn:
            return int(row.module.station);
        case SerialColumn:
            return row.module.serial ? fromUtf8(*row.module.serial) : QString();
        case ReadingColumn:
            return row.reading;
        case StateColumn:
            return row.state;
        case SentColumn:
            return row.counts.sent;
        case AnsweredColumn:
            return row.counts.answered;
        case RefusedColumn:
            return row.counts.refused;
        case StepColumn:
            return row.step;
        case StabilityColumn:
            return row.stability;
        case ProposedColumn:
            return row.proposed;
        case LeftColumn:
            return row.left;
        case T90Column:
            return row.t90;
        case VerdictColumn:
            return row.verdict;
        default:
            return {};
    }
}

QVariant BenchTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    // Built once, at the first call. The section number is the index, so the captions must keep
    // the order of the columns that data() switches over.
    static const std::array<QString, kColumns> captions = {
        QStringLiteral("端口"), QStringLiteral("站号"),   QStringLiteral("序列号"),
        QStringLiteral("读数"), QStringLiteral("状态"),   QStringLiteral("发送"),
        QStringLiteral("应答"), QStringLiteral("拒绝"),   QStringLiteral("步骤"),
        QStringLiteral("稳定"), QStringLiteral("建议值"), QStringLiteral("留下的值"),
        QStringLiteral("T90"),  QStringLiteral("结论"),
    };
    return section >= 0 && section < kColumns ? captions[std::size_t(section)] : QVariant();
}
