#pragma once

#include <QGroupBox>

// A frame with its caption on the top border. Its controls are placed by hand,
// so nothing of its own may move them.
class QtFrame : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};
