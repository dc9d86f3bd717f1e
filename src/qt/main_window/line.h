#pragma once

#include <QPoint>
#include <QWidget>

// A straight line between two points of its parent, drawn in black.
class QtLine : public QWidget {
    Q_OBJECT
public:
    QtLine(QPoint from, QPoint to, QWidget* parent);
    QPoint from() const { return from_; }  // in the parent's coordinates
    QPoint to() const { return to_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPoint from_;
    QPoint to_;
};
