// A traced run as CSV: one row per sample, numbers in the C locale (shortest
// text that reads back to the same double), the figures after the rows.
#pragma once

#include <string>
#include <vector>

#include "figures.h"

namespace tune {

inline constexpr const char* CsvHeader =
    "time_s,command_counts,actual_counts,following_error_counts,output,command_velocity_counts_per_s,leg";

// The servo setup's gains as the run found them.
struct Gains {
    double proportional = 0;
    double integral = 0;
    double integrationLimit = 0;
    double derivative = 0;
    double velocity = 0;
};

struct RunRecord {
    std::vector<TraceSample> samples;
    TraceInfo info{};
    double band = 0;
    Gains gains;
};

std::string csvText(const RunRecord& run);

// Writes beside path first and renames over it, so a failed write leaves
// any earlier file whole. False with why set on failure.
bool writeCsv(const std::string& path, const RunRecord& run, std::string& why);

// "12.5", "nan": the shortest text that reads back to the same value.
std::string number(double value);

}  // namespace tune
