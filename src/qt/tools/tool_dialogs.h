#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "qt/calibration/run_identity.h"

class QWidget;

// What a tool window asks and tells the user, behind an interface: file
// dialogs and message boxes run an event loop of their own that nothing ends
// in a test, so tests answer through another implementation.
class ToolDialogs {
public:
    virtual ~ToolDialogs() = default;

    // The file chosen; empty when the user cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& caption,
                                 const QString& filter) = 0;
    virtual QString openFileName(QWidget* parent, const QString& caption,
                                 const QString& filter) = 0;
    // The folder chosen; empty when the user cancelled.
    virtual QString folderName(QWidget* parent, const QString& caption) = 0;

    // Who calibrates which module, asked with `proposed` filled in; `pastOf`
    // says what the history knows of a serial number as it is typed.
    // Nothing when the user cancelled.
    virtual std::optional<RunIdentity> runIdentity(
        QWidget* parent, const RunIdentity& proposed,
        const std::function<QString(const QString& serial)>& pastOf) = 0;

    // A yes-or-no question; true for yes.
    virtual bool ask(QWidget* parent, const QString& title, const QString& question) = 0;

    // A message with one OK button.
    virtual void tell(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The same on QFileDialog, QMessageBox and RunIdentityDialog.
class QtToolDialogs : public ToolDialogs {
public:
    QString saveFileName(QWidget* parent, const QString& caption, const QString& filter) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& filter) override;
    QString folderName(QWidget* parent, const QString& caption) override;
    std::optional<RunIdentity> runIdentity(
        QWidget* parent, const RunIdentity& proposed,
        const std::function<QString(const QString& serial)>& pastOf) override;
    bool ask(QWidget* parent, const QString& title, const QString& question) override;
    void tell(QWidget* parent, const QString& title, const QString& text) override;
};
