#include "qt/main_window/label.h"

#include <algorithm>

#include <QPainter>

std::vector<qreal> QtLabel::edges() const {
    // A blank is half a Chinese character wide, as in the font the window
    // was drawn with; "将地址      修改为  " leaves room for the two address
    // fields that way, where most fonts' narrower blanks would put "修改为"
    // under the first field.
    const QFontMetricsF metrics(font());
    const qreal blank = std::max(metrics.horizontalAdvance(QLatin1Char(' ')),
                                 metrics.horizontalAdvance(QChar(0x5730)) / 2);  // 地
    const QString caption = text();
    std::vector<qreal> x{0};
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= caption.size(); ++i) {
        const bool end = i == caption.size();
        if (end || caption[i] == QLatin1Char(' ')) {
            // Advances inside a run of text come from the font, kerning and all.
            const QString run = caption.mid(runStart, i - runStart);
            const qreal start = x.back();
            for (qsizetype k = 1; k <= run.size(); ++k) {
                x.push_back(start + metrics.horizontalAdvance(run.left(k)));
            }
            if (!end) {
                x.push_back(x.back() + blank);
            }
            runStart = i + 1;
        }
    }
    return x;
}

qreal QtLabel::squeeze() const {
    // A caption a little too long for its label is drawn a little narrower
    // rather than cut; a much longer one is cut.
    const qreal natural = edges().back();
    const qreal room = contentsRect().width();
    if (natural <= room || natural <= 0) {
        return 1.0;
    }
    return std::max(room / natural, 0.9);
}

qreal QtLabel::textX(qsizetype position) const {
    const std::vector<qreal> x = edges();
    const qsizetype last = static_cast<qsizetype>(x.size()) - 1;
    const qreal scale = squeeze();
    const qreal width = x.back() * scale;
    qreal left = contentsRect().left();
    if (alignment() & Qt::AlignHCenter) {
        left += (contentsRect().width() - width) / 2;
    } else if (alignment() & Qt::AlignRight) {
        left += contentsRect().width() - width;
    }
    return left + x[std::size_t(std::clamp<qsizetype>(position, 0, last))] * scale;
}

void QtLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QString caption = text();
    const QFontMetricsF metrics(font());
    const qreal baseline = contentsRect().top() + metrics.ascent();
    const qreal scale = squeeze();
    painter.translate(textX(0), baseline);
    painter.scale(scale, 1.0);
    const std::vector<qreal> x = edges();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= caption.size(); ++i) {
        if (i == caption.size() || caption[i] == QLatin1Char(' ')) {
            if (i > runStart) {
                painter.drawText(QPointF(x[std::size_t(runStart)], 0),
                                 caption.mid(runStart, i - runStart));
            }
            runStart = i + 1;
        }
    }
}
