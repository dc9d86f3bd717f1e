/*
 * Finds the PDF helper program, hands it the history, the run or batch and the output file as
 * arguments, and waits for it to end. No report data passes through here: the helper reads the
 * history itself.
 */
#include "cli/pdf_report_helper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "cli/exit_status.h"

namespace {

// Beside gasbench-cli in the build folder; installed, in the libexec folder.
QString helperPath() {
    const QDir here(QCoreApplication::applicationDirPath());
    // The first executable match wins, so a helper in the program's own folder is taken before the
    // installed one.
    for (const QString& path : {here.filePath(QStringLiteral("gasbench-report-pdf")),
                                here.filePath(QStringLiteral(GASBENCH_PDF_HELPER_FROM_BIN))}) {
        if (QFileInfo(path).isExecutable()) {
            return path;
        }
    }
    return {};
}

}  // namespace

int writePdfThroughHelper(const Invocation& invocation, const Console& console) {
    const QString helper = helperPath();
    if (helper.isEmpty()) {
        console.complain(
            "cannot write a PDF: gasbench-report-pdf is not installed beside "
            "gasbench-cli");
        return ExitStatus::Failed;
    }
    QStringList arguments;
    if (!invocation.historyUrl.empty()) {
        arguments << QStringLiteral("--history") << QString::fromStdString(invocation.historyUrl);
    }
    if (invocation.batch.empty()) {
        arguments << QString::number(invocation.run);
    } else {
        arguments << QStringLiteral("--batch") << QString::fromStdString(invocation.batch);
    }
    arguments << QString::fromStdString(invocation.pdfFile);
    QProcess process;
    // The helper's own messages go straight to this program's output and error streams.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(helper, arguments);
    // -1 lifts QProcess's default limit of 30 seconds, so a long batch can finish. A helper that
    // fails to start also ends here, and after a crash its exit code would mean nothing.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        console.complain("gasbench-report-pdf did not finish: " +
                         process.errorString().toStdString());
        return ExitStatus::Failed;
    }
    return process.exitCode();
}
