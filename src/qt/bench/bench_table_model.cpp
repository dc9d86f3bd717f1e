#include "qt/bench/bench_table_model.h"

#include <algorithm>

#include "client/reading_text.h"
#include "qt/bench/bench_captions.h"
#include "qt/main_window/lights.h"
#include "qt/tools/utf8_text.h"

namespace {

QPixmap swatch(const QColor& colour) {
    QPixmap pixmap(12, 12);
    pixmap.fill(colour);
    return pixmap;
}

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

BenchTableModel::BenchTableModel(QObject* parent)
    : QAbstractTableModel(parent),
      lights_{lightPixmap(StatusLight::Green), lightPixmap(StatusLight::Yellow),
              lightPixmap(StatusLight::Red)} {}

void BenchTableModel::setModules(const std::vector<BenchModule>& modules) {
    beginResetModel();
    rows_.clear();
    for (const BenchModule& module : modules) {
        rows_.push_back({module, StatusLight::Yellow, {}, QStringLiteral("等待"), {}, {}});
    }
    endResetModel();
}

void BenchTableModel::restart() {
    for (Row& row : rows_) {
        row.light = StatusLight::Yellow;
        row.state = QStringLiteral("等待");
        row.reason.clear();
        row.counts = {};
    }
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
    row.reason.clear();
    if (read.reading) {
        row.light = StatusLight::Green;
        row.reading = readingText(*read.reading);
        row.state = outcomeCaption(Outcome::Answered);
    } else {
        row.light = StatusLight::Red;
        row.state = outcomeCaption(read.outcome);
    }
    rowChanged(module);
}

void BenchTableModel::showLineFailed(const std::string& port, const QString& caption,
                                     const QString& reason) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].module.port == port) {
            rows_[i].light = StatusLight::Red;
            rows_[i].state = caption;
            rows_[i].reason = reason;
            rowChanged(i);
        }
    }
}

bool BenchTableModel::anySent(const std::string& port) const {
    return std::ranges::any_of(
        rows_, [&](const Row& row) { return row.module.port == port && row.counts.sent > 0; });
}

void BenchTableModel::setColours(std::vector<QColor> colours) {
    colours_ = std::move(colours);
    if (!rows_.empty()) {
        emit dataChanged(index(0, PortColumn), index(int(rows_.size()) - 1, PortColumn));
    }
}

void BenchTableModel::rowChanged(std::size_t module) {
    emit dataChanged(index(int(module), 0), index(int(module), kColumns - 1));
}

int BenchTableModel::rowCount(const QModelIndex& parent) const {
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
    if (role == Qt::TextAlignmentRole && index.column() != PortColumn &&
        index.column() != SerialColumn && index.column() != StateColumn) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role == Qt::ToolTipRole) {
        return index.column() == StateColumn && !row.reason.isEmpty() ? QVariant(row.reason)
                                                                      : QVariant();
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
        default:
            return {};
    }
}

QVariant BenchTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    static const std::array<QString, kColumns> captions = {
        QStringLiteral("端口"), QStringLiteral("站号"), QStringLiteral("序列号"),
        QStringLiteral("读数"), QStringLiteral("状态"), QStringLiteral("发送"),
        QStringLiteral("应答"), QStringLiteral("拒绝"),
    };
    return section >= 0 && section < kColumns ? captions[std::size_t(section)] : QVariant();
}
