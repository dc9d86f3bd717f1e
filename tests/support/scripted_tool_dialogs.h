#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "qt/tools/tool_dialogs.h"

// A tool window's questions and file dialogs answered as the test sets them;
// what it was asked and told is kept.
struct ScriptedToolDialogs : ToolDialogs {
    QString savePath;
    QString openPath;
    QString folderPath;
    bool yes = true;
    // When set, answers each question instead of `yes`.
    std::function<bool(const QString& question)> answer;
    // Who runs a calibration on which module; nothing: the question is cancelled.
    std::optional<RunIdentity> identity =
        RunIdentity{QStringLiteral("测试员"), QStringLiteral("SN-TEST"), QString(), QString()};
    QStringList asked;
    QStringList told;
    QList<RunIdentity> identitiesProposed;  // what each identity question had filled in
    QStringList pastShown;                  // what each showed for the serial number answered

    QString saveFileName(QWidget*, const QString&, const QString&) override { return savePath; }
    QString openFileName(QWidget*, const QString&, const QString&) override { return openPath; }
    QString folderName(QWidget*, const QString&) override { return folderPath; }
    std::optional<RunIdentity> runIdentity(
        QWidget*, const RunIdentity& proposed,
        const std::function<QString(const QString&)>& pastOf) override {
        identitiesProposed << proposed;
        if (identity) {
            pastShown << pastOf(identity->serial);
        }
        return identity;
    }
    bool ask(QWidget*, const QString&, const QString& question) override {
        asked << question;
        return answer ? answer(question) : yes;
    }
    void tell(QWidget*, const QString&, const QString& text) override { told << text; }
};
