/*
 * Lays out one or more reports as an A4 PDF, built in memory and then saved in one go. Pages holds
 * the vertical position that the drawing functions share: they ask it for room, draw at its
 * current height and advance it, while the QPainter beside it draws lines and frames on the same
 * page. The dates and the document id come from the first report instead of the clock, which takes
 * both metadata set before drawing and a patch of the finished bytes.
 */
#include "qthistory/pdf_report.h"

#include <QBuffer>
#include <QDateTime>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTimeZone>

#include <algorithm>

#include "words/failure_words.h"

namespace {

// Page coordinates are points (1/72 inch); A4 less 15 mm margins.
constexpr int kResolution = 72;
constexpr double kFontSize = 9;

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

QFont reportFont(double points, bool bold = false) {
    // The Chinese captions need a CJK font; WenQuanYi is what Debian brings
    // (fonts-wqy-microhei).
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Where the next line goes, starting a page when the current one is full.
class Pages {
public:
    Pages(QPdfWriter& writer, QPainter& painter)
        : writer_(writer), painter_(painter), width_(painter.viewport().width()) {
        // The height is in points and the width in the painter's units. They agree because the
        // writer's resolution is set to 72 before the painter begins.
        height_ = writer.pageLayout().paintRectPoints().height();
    }

    double width() const { return width_; }
    double y() const { return y_; }
    void advance(double by) { y_ += by; }

    // Room for `height` more, on a new page if needed.
    void need(double height) {
        // Only this looks at the page's end; advance() moves on regardless. A caller therefore
        // asks first for everything that must stay together.
        if (y_ + height > height_) {
            newPage();
        }
    }

    void newPage() {
        writer_.newPage();
        y_ = 0;
    }

    // How tall `content` is set in `w` with its words wrapped.
    double textHeight(double w, const QString& content, const QFont& font) const {
        // Measured against the writer, so the metrics are the page's and not the screen's. The 1e6
        // leaves the height open, so only the width makes the text wrap.
        return QFontMetricsF(font, &writer_)
            .boundingRect(QRectF(0, 0, w, 1e6), Qt::TextWordWrap, content)
            .height();
    }

    // Draws at the current height without moving it, so that several texts can share a row; the
    // caller advances once the row is complete.
    void text(double x, double w, double h, const QString& content, const QFont& font,
              Qt::Alignment flags = Qt::AlignLeft | Qt::AlignVCenter) {
        painter_.setFont(font);
        painter_.drawText(QRectF(x, y_, w, h), static_cast<int>(flags) | Qt::TextWordWrap, content);
    }

private:
    QPdfWriter& writer_;
    QPainter& painter_;
    double width_;
    double height_ = 0;
    double y_ = 0;
};

// Two fields to a row: j - i is 0 or 1 and picks the half, and an odd last field has its row to
// itself. In a half of 255 points the label takes 70 and the value 181, which leaves 4 before the
// next label.
void drawFields(Pages& pages, const std::vector<ReportField>& fields) {
    const double line = 14;
    const double half = pages.width() / 2;
    for (std::size_t i = 0; i < fields.size(); i += 2) {
        pages.need(line);
        for (std::size_t j = i; j < std::min(i + 2, fields.size()); ++j) {
            const double x = static_cast<double>(j - i) * half;
            pages.text(x, 70, line, qtext(fields[j].label) + QStringLiteral("："),
                       reportFont(kFontSize, true));
            pages.text(x + 70, half - 74, line, qtext(fields[j].value), reportFont(kFontSize));
        }
        pages.advance(line);
    }
}

void drawCaption(Pages& pages, const std::string& caption) {
    // Only 26 of the 40 points are used here. The other 14 are one line of fields, so a caption is
    // not left alone at the foot of a page.
    pages.need(40);
    pages.advance(8);
    pages.text(0, pages.width(), 16, qtext(caption), reportFont(kFontSize + 2, true));
    pages.advance(18);
}

void drawTable(Pages& pages, QPainter& painter, const ReportTable& table) {
    drawCaption(pages, table.caption);
    if (table.columns.empty()) {
        return;
    }
    const double column = pages.width() / static_cast<double>(table.columns.size());
    // A long cell wraps inside its column, and its row grows by the lines
    // it wraps onto.
    const auto drawRow = [&](const std::vector<std::string>& cells, const QFont& font) {
        // The height of a single line, taken off again below so that a one-line cell keeps the row
        // at 15. If a line measures 11 and a cell wraps onto three, the row becomes 15 + 33 - 11 =
        // 37.
        const double line = pages.textHeight(column - 6, QStringLiteral("0"), font);
        double row = 15;
        for (const auto& cell : cells) {
            row = std::max(row, 15 + pages.textHeight(column - 6, qtext(cell), font) - line);
        }
        pages.need(row);
        painter.drawRect(QRectF(0, pages.y(), pages.width(), row));
        // Cells beyond the last column are not drawn, and a row with fewer cells leaves the
        // remaining columns blank.
        for (std::size_t i = 0; i < cells.size() && i < table.columns.size(); ++i) {
            const double x = static_cast<double>(i) * column;
            if (i > 0) {
                painter.drawLine(QPointF(x, pages.y()), QPointF(x, pages.y() + row));
            }
            pages.text(x + 3, column - 6, row, qtext(cells[i]), font);
        }
        pages.advance(row);
    };
    painter.setPen(QPen(Qt::black, 0.5));
    drawRow(table.columns, reportFont(kFontSize, true));
    for (const auto& cells : table.rows) {
        drawRow(cells, reportFont(kFontSize));
    }
}

// Needs at least one point, as the extremes are dereferenced unchecked; drawReport() skips a chart
// without any. The 210 points asked for cover the caption's 26 and the 168 advanced at the end, so
// drawCaption() finds its room on the same page.
void drawChart(Pages& pages, QPainter& painter, const ReportChart& chart) {
    const double height = 150;
    pages.need(height + 20 + 40);  // the caption stays with its chart
    drawCaption(pages, chart.caption);
    const QRectF frame(40, pages.y(), pages.width() - 50, height);
    const auto [first, last] = std::minmax_element(
        chart.points.begin(), chart.points.end(),
        [](const TracePoint& a, const TracePoint& b) { return a.seconds < b.seconds; });
    const auto [low, high] = std::minmax_element(
        chart.points.begin(), chart.points.end(),
        [](const TracePoint& a, const TracePoint& b) { return a.concentration < b.concentration; });
    // Both axes span at least 1, so the scaling below never divides by zero: a single point at 30
    // s gives an axis from 30 to 31. The concentration axis starts at 0 unless a reading is lower:
    // readings from 5 to 20 are drawn on 0 to 20.
    const double t0 = first->seconds;
    const double t1 = std::max(last->seconds, t0 + 1);
    const double c0 = std::min(low->concentration, 0.0);
    const double c1 = std::max(high->concentration, c0 + 1);
    // Page coordinates grow downwards, so a concentration is measured up from the frame's bottom.
    // On an axis from 0 to 200 s, 50 s falls a quarter of the way across.
    const auto at = [&](double seconds, double concentration) {
        return QPointF(frame.left() + (seconds - t0) / (t1 - t0) * frame.width(),
                       frame.bottom() - (concentration - c0) / (c1 - c0) * frame.height());
    };

    painter.setPen(QPen(Qt::black, 0.5));
    painter.drawRect(frame);
    const QFont small = reportFont(kFontSize - 2);
    painter.setFont(small);
    painter.drawText(QRectF(0, frame.top() - 6, 38, 12), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(c1, 'f', 1));
    painter.drawText(QRectF(0, frame.bottom() - 6, 38, 12), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(c0, 'f', 1));
    painter.drawText(QRectF(0, frame.top() + 8, 38, 12), Qt::AlignRight | Qt::AlignVCenter,
                     qtext(chart.unit));
    painter.drawText(QRectF(frame.left(), frame.bottom() + 2, 60, 12), Qt::AlignLeft,
                     QStringLiteral("%1 s").arg(t0, 0, 'f', 0));
    painter.drawText(QRectF(frame.right() - 60, frame.bottom() + 2, 60, 12), Qt::AlignRight,
                     QStringLiteral("%1 s").arg(t1, 0, 'f', 0));

    // Points are joined in the order they are stored; they are not sorted by time here.
    QPainterPath line;
    line.moveTo(at(chart.points.front().seconds, chart.points.front().concentration));
    for (const auto& point : chart.points) {
        line.lineTo(at(point.seconds, point.concentration));
    }
    painter.setPen(QPen(QColor(0, 70, 160), 1));
    painter.drawPath(line);

    // The time is on the same scale as the points' seconds, and is not held to the frame.
    const auto mark = [&](double seconds, const QString& label, const QColor& colour) {
        const double x = at(seconds, c0).x();
        painter.setPen(QPen(colour, 0.8, Qt::DashLine));
        painter.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
        painter.setFont(small);
        painter.drawText(QRectF(x + 2, frame.top() + 2, 40, 12), Qt::AlignLeft, label);
    };
    if (chart.gasOnSeconds) {
        mark(*chart.gasOnSeconds, QStringLiteral("通气"), QColor(0, 120, 0));
    }
    if (chart.t90Seconds) {
        mark(*chart.t90Seconds, QStringLiteral("T90"), QColor(180, 0, 0));
    }
    // The marks leave a coloured, dashed pen, and the text and signature lines that follow are
    // drawn with whatever pen is set.
    painter.setPen(QPen(Qt::black, 0.5));
    pages.advance(height + 18);
}

// The XMP metadata Qt would otherwise fill with the time of writing and a
// random document id.
QByteArray metadata(const ReportContent& report, const QString& date) {
    // The first header field's value identifies the document, so writing the same report again
    // gives the same id.
    const QString number = report.header.empty() ? QString() : qtext(report.header.front().value);
    // The title and the number are escaped because they land inside XML. All places are filled by
    // one arg() call, so a "%2" within a title is not taken for a place to fill.
    return QStringLiteral(
               "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
               "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
               "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
               "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'"
               " xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
               " xmlns:xmpMM='http://ns.adobe.com/xap/1.0/mm/'>"
               "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>"
               "<xmp:CreateDate>%2</xmp:CreateDate>"
               "<xmp:ModifyDate>%2</xmp:ModifyDate>"
               "<xmpMM:DocumentID>urn:uuid:%3</xmpMM:DocumentID>"
               "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>")
        .arg(qtext(report.title).toHtmlEscaped(), date, number.toHtmlEscaped())
        .toUtf8();
}

// Qt writes the Info dictionary's /CreationDate from the clock. The text of
// the report's own date has the same length, so the file's offsets hold.
QByteArray withFixedCreationDate(QByteArray pdf, const QDateTime& date) {
    const QByteArray key = "/CreationDate (D:";
    const auto at = pdf.indexOf(key);
    if (at < 0) {
        return pdf;
    }
    const auto start = at + key.size();
    const auto end = pdf.indexOf(')', start);
    const QByteArray fixed = date.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "Z";
    if (end < 0) {
        return pdf;
    }
    // A PDF finds its objects by byte offset, so the text must fill exactly the bytes it replaces.
    // The fixed date has 15 characters: in a span of 21 it gets six spaces, and in a shorter one
    // it is cut.
    QByteArray padded = fixed.leftJustified(end - start, ' ', true);
    pdf.replace(start, end - start, padded);
    return pdf;
}

// One report from the top of the page it is on.
void drawReport(Pages& pages, QPainter& painter, const ReportContent& report) {
    pages.text(0, pages.width(), 26, qtext(report.title), reportFont(16, true),
               Qt::AlignHCenter | Qt::AlignVCenter);
    pages.advance(32);
    drawFields(pages, report.header);
    for (const auto& section : report.sections) {
        drawCaption(pages, section.caption);
        drawFields(pages, section.fields);
    }
    for (const auto& table : report.tables) {
        drawTable(pages, painter, table);
    }
    if (report.chart && !report.chart->points.empty()) {
        drawChart(pages, painter, *report.chart);
    }
    drawCaption(pages, report.verdict.label + "：" + report.verdict.value);
    if (report.reason) {
        pages.need(28);
        pages.text(0, pages.width(), 28, qtext(inChinese(*report.reason)), reportFont(kFontSize));
        pages.advance(28);
    }
    // Asked for together, so that the 30 points of space above the signatures and the 14 of their
    // line stay on one page.
    pages.need(60);
    pages.advance(30);
    // Each signature gets an equal share of the width, a half when there are two. The 1 avoids
    // dividing by zero when there are none.
    const double third =
        pages.width() / static_cast<double>(std::max<std::size_t>(report.signatures.size(), 1));
    for (std::size_t i = 0; i < report.signatures.size(); ++i) {
        const double x = static_cast<double>(i) * third;
        pages.text(x, third, 14, qtext(report.signatures[i]) + QStringLiteral("："),
                   reportFont(kFontSize));
        painter.drawLine(QPointF(x + 60, pages.y() + 13), QPointF(x + third - 10, pages.y() + 13));
    }
}

}  // namespace

Result<void> writePdfReport(const ReportContent& report, const QString& path) {
    return writePdfReport(std::vector<ReportContent>{report}, path);
}

Result<void> writePdfReport(const std::vector<ReportContent>& reports, const QString& path) {
    if (reports.empty()) {
        return Failure(FailureCode::CannotMakeReport, {path.toStdString()});
    }
    const ReportContent& front = reports.front();
    // Several reports make one document, and the first one gives it its date, title and id.
    QDateTime date = QDateTime::fromString(qtext(front.dateUtc), Qt::ISODate);
    // A date that cannot be read gives way to a fixed one, not to the time of writing.
    if (!date.isValid()) {
        date = QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc());
    }
    date = date.toUTC();

    // Kept in memory first, because the creation date is replaced in the finished bytes before
    // they are saved.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The painter and the writer end with this scope, so the PDF is complete when the buffer
        // is read below.
        QPdfWriter writer(&buffer);
        writer.setResolution(kResolution);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(42.5, 42.5, 42.5, 42.5), QPageLayout::Point));
        writer.setTitle(qtext(front.title));
        writer.setCreator(QStringLiteral("gasbench"));
        writer.setDocumentXmpMetadata(metadata(front, date.toString(Qt::ISODate)));
        QPainter painter;
        if (!painter.begin(&writer)) {
            return Failure(FailureCode::CannotMakeReport, {path.toStdString()});
        }
        Pages pages(writer, painter);
        for (std::size_t i = 0; i < reports.size(); ++i) {
            if (i > 0) {
                pages.newPage();
            }
            drawReport(pages, painter, reports[i]);
        }
        painter.end();
    }

    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure here
    // leaves a report already at this path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(withFixedCreationDate(buffer.data(), date)) < 0 || !file.commit()) {
        return Failure(FailureCode::CannotSaveReport,
                       {path.toStdString(), file.errorString().toStdString()});
    }
    return {};
}
