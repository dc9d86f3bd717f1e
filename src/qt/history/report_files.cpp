#include "qt/history/report_files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "history/report.h"
#include "history/report_json.h"
#include "qt/tools/failure_text.h"
#include "qt/tools/tool_dialogs.h"
#include "qthistory/pdf_report.h"

namespace {

QString safeInFileName(const std::string& serial) {
    QString safe = QString::fromStdString(serial);
    for (QChar& c : safe) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_')) {
            c = QLatin1Char('_');
        }
    }
    return safe;
}

}  // namespace

QString jsonBeside(const QString& pdfPath) {
    QString path = pdfPath;
    if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        path.chop(4);
    }
    return path + QStringLiteral(".json");
}

Result<void> writeReport(const Run& run, const QString& pdfPath) {
    if (Result<void> pdf = writePdfReport(makeReport(run), pdfPath); !pdf) {
        return pdf;
    }
    const QString path = jsonBeside(pdfPath);
    const QByteArray json = QByteArray::fromStdString(reportJson(run, inEnglish));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        return Failure(FailureCode::CannotSaveReport,
                       {path.toStdString(), file.errorString().toStdString()});
    }
    return {};
}

QString reportPathIn(const QString& folder, const std::string& serial,
                     const std::string& startedUtc) {
    const QDateTime started =
        QDateTime::fromString(QString::fromStdString(startedUtc), Qt::ISODate).toLocalTime();
    const QString stem = safeInFileName(serial) + QLatin1Char('_') +
                         started.toString(QStringLiteral("yyyy-MM-dd_HHmm"));
    const QDir dir(folder);
    QString path = dir.filePath(stem + QStringLiteral(".pdf"));
    for (int n = 2; QFileInfo::exists(path) || QFileInfo::exists(jsonBeside(path)); ++n) {
        path = dir.filePath(stem + QStringLiteral("_%1.pdf").arg(n));
    }
    return path;
}

void saveReportAs(QWidget* parent, ToolDialogs& dialogs, const QString& title, const Run& run) {
    QString path =
        dialogs.saveFileName(parent, QStringLiteral("保存报告"), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty()) {
        return;
    }
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".pdf");
    }
    if (const Result<void> saved = writeReport(run, path); !saved) {
        dialogs.tell(parent, title, chineseText(saved.failure()));
    }
}
