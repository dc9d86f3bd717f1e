#pragma once

#include <QDialog>

#include <functional>

#include "qt/calibration/run_identity.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTimer;

// Asks who calibrates which module before a run starts. Once the typing of
// the serial number pauses, what the history knows of that module shows
// under it, so that a module come back is recognised before it is
// calibrated again. OK only with an operator and a serial number.
class RunIdentityDialog : public QDialog {
    Q_OBJECT
public:
    // `pastOf`: what to show for a serial number; empty for nothing.
    using PastOf = std::function<QString(const QString& serial)>;

    RunIdentityDialog(const RunIdentity& proposed, PastOf pastOf, QWidget* parent = nullptr);

    // What is typed, without blanks around.
    RunIdentity identity() const;

private:
    void serialChanged();
    void showPast();
    void allowOk();

    PastOf pastOf_;
    QLineEdit* operator_;
    QLineEdit* serial_;
    QLineEdit* model_;
    QLineEdit* gas_;
    QLabel* past_;
    QTimer* pause_;
    QDialogButtonBox* buttons_;
};
