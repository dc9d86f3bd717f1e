#pragma once

#include <QProcess>
#include <QString>

// The text of a PDF as pdftotext (Debian's poppler-utils) reads it, pages
// ended by a form feed; empty when it cannot be read.
inline QString pdfText(const QString& path) {
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(-1) || pdftotext.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}
