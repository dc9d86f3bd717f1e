#pragma once

#include <QLabel>
#include <vector>

// A single-line caption, drawn with blanks as wide as the window's design
// expects.
class QtLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // Where the character at that position of the caption starts, in the
    // label's own coordinates; the caption's length gives where it ends.
    qreal textX(qsizetype position) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<qreal> edges() const;  // unscaled, from 0
    qreal squeeze() const;
};
