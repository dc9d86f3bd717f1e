#pragma once

#include <QString>

#include "base/result.h"
#include "history/report.h"

// Lays a report out on A4 pages and writes it as PDF. The document is dated
// with the report's own date, not the moment it is written, so the same
// report gives the same file. Needs a QGuiApplication (fonts).
Result<void> writePdfReport(const ReportContent& report, const QString& path);
