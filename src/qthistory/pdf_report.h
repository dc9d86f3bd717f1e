#pragma once

#include <QString>

#include <vector>

#include "base/result.h"
#include "history/report.h"

// Lays a report out on A4 pages and writes it as PDF. The document is dated
// with the report's own date, not the moment it is written, so the same
// report gives the same file. Needs a QGuiApplication (fonts).
Result<void> writePdfReport(const ReportContent& report, const QString& path);

// Several reports in one document, each from the top of a page of its own
// (a batch's summary, then its modules'); dated, titled and numbered as the
// first one.
Result<void> writePdfReport(const std::vector<ReportContent>& reports, const QString& path);
