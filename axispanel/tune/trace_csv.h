// A traced run as CSV: a plain table, one row per sample, numbers in the C
// locale (shortest text that reads back to the same double); the figures and
// gains in a table of their own beside it (the sidecar).
#pragma once

#include <string>
#include <vector>

#include "figures.h"

namespace tune {

inline constexpr const char* CsvHeader =
    "time_s,command_counts,actual_counts,following_error_counts,output,command_velocity_counts_per_s,"
    "actual_velocity_counts_per_s,saturated,leg";
inline constexpr const char* SidecarHeader = "quantity,leg,value";

// The gains as the run found them: the records' and the extra ones.
struct Gains {
    double proportional = 0;
    double integral = 0;
    double integrationLimit = 0;
    double derivative = 0;
    double velocity = 0;
    double accelerationFeedforward = 0;
    double bias = 0;
};

struct RunRecord {
    std::vector<TraceSample> samples;
    TraceInfo info{};
    double band = 0;
    bool step = false;
    Gains gains;
    // A run that ended early keeps the legs it finished whole; why it ended.
    bool complete = true;
    std::size_t wholeLegs = 0;
    std::string ended;
};

// The figures a run stands by: every leg of a complete run, only the whole
// legs of one that ended early.
std::vector<Figures> recordFigures(const RunRecord& run);

std::string csvText(const RunRecord& run);
std::string sidecarText(const RunRecord& run);
// "trace.csv" -> "trace.figures.csv".
std::string sidecarPath(const std::string& csvPath);

// Writes the CSV and its sidecar, each beside its path first and renamed over
// it, so a failed write leaves any earlier file whole. False with why set on
// failure.
bool writeCsv(const std::string& path, const RunRecord& run, std::string& why);

// "12.5", "nan": the shortest text that reads back to the same value.
std::string number(double value);

}  // namespace tune
