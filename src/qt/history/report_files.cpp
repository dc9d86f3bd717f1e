/*
 * Writes a run's or a batch's report as a PDF with a JSON file beside it, and chooses file names
 * for them. The two save dialogs share saveAs(), which is given the writer to call with the path;
 * writeReport() and writeBatchReport() make pages and JSON from the same runs and meet in
 * writeReportFiles(). jsonBeside() alone decides the second name, both for writing and for finding
 * a free name.
 */
#include "qt/history/report_files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <functional>

#include "history/batch_report.h"
#include "history/report.h"
#include "history/report_json.h"
#include "qt/tools/failure_text.h"
#include "qt/tools/tool_dialogs.h"
#include "qthistory/pdf_report.h"

namespace {

// Letters and digits of any script stay, as QChar goes by Unicode: SN/17.a becomes SN_17_a.
QString safeInFileName(const std::string& serial) {
    QString safe = QString::fromStdString(serial);
    for (QChar& c : safe) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_')) {
            c = QLatin1Char('_');
        }
    }
    return safe;
}

// The pages as the PDF at `pdfPath` and `json` beside it.
Result<void> writeReportFiles(const std::vector<ReportContent>& pages, const std::string& json,
                              const QString& pdfPath) {
    // The PDF goes first: if it fails, no JSON is written; if the JSON fails after it, the PDF
    // stays.
    if (Result<void> pdf = writePdfReport(pages, pdfPath); !pdf) {
        return pdf;
    }
    const QString path = jsonBeside(pdfPath);
    const QByteArray bytes = QByteArray::fromStdString(json);
    // QSaveFile puts the file under its name only at commit(), so a failed write leaves an older
    // JSON there as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return Failure(FailureCode::CannotSaveReport,
                       {path.toStdString(), file.errorString().toStdString()});
    }
    return {};
}

// Asks where, then writes there; tells what went wrong under `title`.
void saveAs(QWidget* parent, ToolDialogs& dialogs, const QString& title,
            const std::function<Result<void>(const QString&)>& write) {
    QString path =
        dialogs.saveFileName(parent, QStringLiteral("保存报告"), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty()) {
        return;
    }
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".pdf");
    }
    if (const Result<void> saved = write(path); !saved) {
        dialogs.tell(parent, title, chineseText(saved.failure()));
    }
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
    return writeReportFiles({makeReport(run)}, reportJson(run, inEnglish), pdfPath);
}

Result<void> writeBatchReport(const std::string& batch, const std::vector<Run>& runs,
                              const QString& pdfPath) {
    return writeReportFiles(makeBatchReport(batch, runs), batchReportJson(batch, runs, inEnglish),
                            pdfPath);
}

QString reportPathIn(const QString& folder, const std::string& serial,
                     const std::string& startedUtc) {
    // A start that does not parse leaves the date part of the name empty.
    const QDateTime started =
        QDateTime::fromString(QString::fromStdString(startedUtc), Qt::ISODate).toLocalTime();
    const QString stem = safeInFileName(serial) + QLatin1Char('_') +
                         started.toString(QStringLiteral("yyyy-MM-dd_HHmm"));
    const QDir dir(folder);
    QString path = dir.filePath(stem + QStringLiteral(".pdf"));
    // A name is taken when either file exists, since both will be written: a lone JSON left from a
    // deleted PDF also moves the report on to _2.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo::exists(jsonBeside(path)); ++n) {
        path = dir.filePath(stem + QStringLiteral("_%1.pdf").arg(n));
    }
    return path;
}

void saveReportAs(QWidget* parent, ToolDialogs& dialogs, const QString& title, const Run& run) {
    saveAs(parent, dialogs, title, [&run](const QString& path) { return writeReport(run, path); });
}

void saveBatchReportAs(QWidget* parent, ToolDialogs& dialogs, const QString& title,
                       const std::string& batch, const std::vector<Run>& runs) {
    // Capturing by reference is enough, since saveAs() calls the writer before it returns.
    saveAs(parent, dialogs, title,
           [&](const QString& path) { return writeBatchReport(batch, runs, path); });
}
