#pragma once

#include <optional>
#include <string>
#include <vector>

#include "history/run.h"

// What a run's report says, as texts ready to be laid out, made from the run
// alone: the same run always gives the same report. The page layout (the
// PDF) only places these texts; JSON for other systems comes from the run
// itself (report_json.h).

struct ReportField {
    std::string label;
    std::string value;

    bool operator==(const ReportField&) const = default;
};

struct ReportSection {
    std::string caption;
    std::vector<ReportField> fields;

    bool operator==(const ReportSection&) const = default;
};

struct ReportTable {
    std::string caption;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;

    bool operator==(const ReportTable&) const = default;
};

// The span step's readings against time, with 通气 and the T90 point.
struct ReportChart {
    std::string caption;
    std::string unit;
    std::vector<TracePoint> points;
    std::optional<double> gasOnSeconds;
    std::optional<double> t90Seconds;  // on the trace's time, from 通气

    bool operator==(const ReportChart&) const = default;
};

struct ReportContent {
    std::string title;
    std::string dateUtc;  // what the document is dated: the run's end, or its start while open
    std::vector<ReportField> header;  // report number, date, software version
    std::vector<ReportSection> sections;
    std::vector<ReportTable> tables;
    std::optional<ReportChart> chart;
    ReportField verdict;
    std::optional<Failure> reason;        // why it did not pass, as the run keeps it
    std::vector<std::string> signatures;  // captions of the lines left to sign

    bool operator==(const ReportContent&) const = default;
};

ReportContent makeReport(const Run& run);

// The caption of a verdict: 合格, 不合格, 已取消, 未进行, 中断, 进行中.
std::string verdictCaption(Verdict verdict);

// What the first step that measured it found: the run's T50, T90 or T10
// (&RunStep::t90).
std::optional<double> responseTime(const Run& run, std::optional<double> RunStep::*time);

// "18.5 s", or — for a time not measured.
std::string secondsText(const std::optional<double>& value);

// A number with `decimals` places, whatever the process's locale.
std::string fixedText(double value, int decimals);

// "2024-05-01T08:30:00Z" as "2024-05-01 08:30:00 UTC"; a report names
// moments in UTC so that it reads the same wherever it is made again.
std::string reportTime(const std::string& utc);
