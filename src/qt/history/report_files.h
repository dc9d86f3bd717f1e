#pragma once

#include <QString>

#include <string>
#include <vector>

#include "base/result.h"
#include "history/run.h"

class QWidget;
class ToolDialogs;

// A run's report as files: the PDF at `pdfPath` and the same content as JSON
// for other systems beside it, FILE.json for FILE.pdf. One name asked, both
// files written: the JSON is where another system looks for the PDF's data.
Result<void> writeReport(const Run& run, const QString& pdfPath);
// A batch's report as the same two files: its summary and each run's
// report in the PDF, batchReportJson beside it.
Result<void> writeBatchReport(const std::string& batch, const std::vector<Run>& runs,
                              const QString& pdfPath);

// FILE.pdf → FILE.json; another name gets .json added.
QString jsonBeside(const QString& pdfPath);

// Where a run's report goes in a report folder: named by the module's serial
// number and the run's start in local time, SN-17_2026-12-14_1030.pdf. The
// serial number keeps its letters, digits, - and _; anything else (a path
// separator, a dot, a blank) becomes _, so that the name stays in the folder.
// A name taken already gets _2, _3 …: a report is never overwritten.
QString reportPathIn(const QString& folder, const std::string& serial,
                     const std::string& startedUtc);

// 保存报告…, as every window offers it: asks where, then writes the PDF
// (.pdf added when the name has none) and the JSON beside it; a failure is
// told under `title`.
void saveReportAs(QWidget* parent, ToolDialogs& dialogs, const QString& title, const Run& run);
// The same for a batch's report.
void saveBatchReportAs(QWidget* parent, ToolDialogs& dialogs, const QString& title,
                       const std::string& batch, const std::vector<Run>& runs);
