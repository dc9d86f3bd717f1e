#pragma once

#include <QWidget>
#include <cstdint>
#include <deque>

// The last minute of a run's readings, with the stretch the settling rule
// looks at shaded at the right end.
class StabilityChart : public QWidget {
    Q_OBJECT
public:
    explicit StabilityChart(QWidget* parent = nullptr);

    void setWindowMs(std::int64_t windowMs);
    void add(std::int64_t ms, double concentration);
    void clear();

    QSize sizeHint() const override { return {320, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Point {
        std::int64_t ms;
        double value;
    };
    static constexpr std::int64_t kShownMs = 60'000;

    std::deque<Point> points_;
    std::int64_t windowMs_ = 0;
};
