/*
 * Shows the line's counters as a form of captions with selectable values. The constructor builds
 * the rows once and leaves the values blank; refresh() then rewrites them all from the record it
 * is given. The panel keeps no figures of its own, so it shows the state as of the last refresh().
 */
#include "qt/trend/link_statistics_panel.h"

#include <QFormLayout>
#include <QLabel>
#include <utility>

namespace {

// Microseconds to milliseconds with one decimal: 12340 becomes "12.3".
QString milliseconds(std::int64_t us) {
    return QString::number(double(us) / 1000.0, 'f', 1);
}

// The refused replies and, after them, why: only the reasons that occurred.
QString refusedText(const LinkStatistics& s) {
    // The reasons appear in the text in the order of this table.
    const std::pair<ReplyVerdict, const char16_t*> reasons[] = {
        {ReplyVerdict::Incomplete, u"残缺"},          {ReplyVerdict::BadCrc, u"校验错"},
        {ReplyVerdict::Exception, u"异常应答"},       {ReplyVerdict::OtherStation, u"他站应答"},
        {ReplyVerdict::OtherFunction, u"功能码不符"},
    };
    QStringList parts;
    for (const auto& [verdict, caption] : reasons) {
        // A count of zero tests false here, which leaves that reason out.
        if (const std::uint64_t count = s.refusedAs(verdict)) {
            parts << QStringLiteral("%1 %2").arg(QString::fromUtf16(caption)).arg(count);
        }
    }
    if (s.unasked() != 0) {
        parts << QStringLiteral("未请求 %1").arg(s.unasked());
    }
    // With refused() at 3, BadCrc at 2 and unasked() at 1 the text is "3 (校验错 2, 未请求 1)"; with no
    // reason counted it is the bare total.
    const QString total = QString::number(s.refused());
    return parts.isEmpty()
               ? total
               : total + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

}  // namespace

QtLinkStatisticsPanel::QtLinkStatisticsPanel(QWidget* parent)
    : QGroupBox(QStringLiteral("通讯统计"), parent) {
    auto* figures = new QFormLayout(this);
    // Adds one row and hands back its value label, under an object name by which findChild() can
    // reach it.
    auto figure = [&](const char* name, const QString& label) {
        auto* value = new QLabel(this);
        value->setObjectName(QString::fromLatin1(name));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        figures->addRow(label, value);
        return value;
    };
    sent_ = figure("sent", QStringLiteral("已发请求"));
    decoded_ = figure("decoded", QStringLiteral("成功解码"));
    refused_ = figure("refused", QStringLiteral("拒收应答"));
    unanswered_ = figure("unanswered", QStringLiteral("无应答"));
    successRate_ = figure("successRate", QStringLiteral("成功率"));
    roundTrip_ = figure("roundTrip", QStringLiteral("往返时间(ms) 最近/最小/平均/最大"));
    points_ = figure("points", QStringLiteral("趋势点数"));
}

void QtLinkStatisticsPanel::refresh(const LineRecord& record) {
    const LinkStatistics& s = record.statistics();
    sent_->setText(QString::number(s.sent()));
    decoded_->setText(QString::number(s.decoded()));
    refused_->setText(refusedText(s));
    unanswered_->setText(QString::number(s.unanswered()));
    // The rate is a fraction, so 0.75 shows as "75.0 %". Where there is none, a dash keeps it
    // apart from a real rate of zero.
    const std::optional<double> rate = s.successRate();
    successRate_->setText(rate ? QString::number(*rate * 100, 'f', 1) + QStringLiteral(" %")
                               : QStringLiteral("—"));
    if (const auto trip = s.roundTrip()) {
        roundTrip_->setText(QStringLiteral("%1 / %2 / %3 / %4")
                                .arg(milliseconds(trip->lastUs), milliseconds(trip->minUs),
                                     milliseconds(trip->meanUs), milliseconds(trip->maxUs)));
    } else {
        roundTrip_->setText(QStringLiteral("—"));
    }
    // Megabytes are decimal here: 2500000 bytes show as 2.5 MB.
    points_->setText(QStringLiteral("%1（%2 MB）")
                         .arg(record.trend().size())
                         .arg(double(record.trend().bytesUsed()) / 1e6, 0, 'f', 1));
}
