#pragma once

#include <QString>
#include <QStringList>

#include "qt/tool_dialogs.h"

// A tool window's questions and file dialogs answered as the test sets them;
// what it was asked and told is kept.
struct ScriptedToolDialogs : ToolDialogs {
    QString savePath;
    QString openPath;
    bool yes = true;
    QStringList asked;
    QStringList told;

    QString saveFileName(QWidget*, const QString&, const QString&) override { return savePath; }
    QString openFileName(QWidget*, const QString&, const QString&) override { return openPath; }
    bool ask(QWidget*, const QString&, const QString& question) override {
        asked << question;
        return yes;
    }
    void tell(QWidget*, const QString&, const QString& text) override { told << text; }
};
