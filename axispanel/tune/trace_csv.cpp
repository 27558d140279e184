/*
 * Turns a finished or broken-off run into two text tables and puts them on disk. csvText writes
 * the samples with their leg numbers, sidecarText the figures from recordFigures together with the
 * run's settings and gains, and writeCsv stores both through writeFile. Both tables number legs
 * from 1 in splitLegs' order, so their rows can be matched.
 */
#include "trace_csv.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tune {

std::string number(double value)
{
    // Handled apart so that a NaN's sign bit cannot change the text.
    if (std::isnan(value))
        return "nan";
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::vector<Figures> recordFigures(const RunRecord& run)
{
    std::vector<Figures> f = runFigures(run.samples, run.band, run.step);
    // Only shortens, never pads. A run stopped on its way back has wholeLegs 1 and keeps the out
    // leg's figures; csvText still lists the samples of the unfinished leg.
    if (!run.complete && f.size() > run.wholeLegs)
        f.resize(run.wholeLegs);
    return f;
}

std::string csvText(const RunRecord& run)
{
    std::string text = std::string(CsvHeader) + "\n";
    text.reserve(run.samples.size() * 120);
    const std::vector<Leg> legs = splitLegs(run.samples);
    std::size_t leg = 0;
    for (std::size_t k = 0; k < run.samples.size(); ++k) {
        // The legs are contiguous and k only grows, so one forward index finds the leg without a
        // search.
        while (leg + 1 < legs.size() && k >= legs[leg].end)
            ++leg;
        const TraceSample& s = run.samples[k];
        for (double v : {s.Time, s.Command, s.Actual, s.FollowingError, s.Output, s.Velocity, s.ActualVelocity})
            text += number(v) + ",";
        text += std::to_string(s.Saturated) + "," + std::to_string(leg + 1) + "\n";
    }
    return text;
}

std::string sidecarText(const RunRecord& run)
{
    std::string text = std::string(SidecarHeader) + "\n";
    const std::vector<Figures> figures = recordFigures(run);
    for (const FigureRow& row : FigureRows)
        for (std::size_t i = 0; i < figures.size(); ++i)
            text += std::string(row.csvName) + "," + std::to_string(i + 1) + "," + number(figures[i].*row.field) + "\n";
    // Values of the whole run leave the leg column empty, as in "axis,,1", against
    // "overshoot_percent,2,1.5" for a leg's figure.
    auto one = [&](const char* name, double value) { text += std::string(name) + ",," + number(value) + "\n"; };
    one("complete", run.complete ? 1 : 0);
    one("step", run.step ? 1 : 0);
    one("settling_band_counts", run.band);
    one("sample_period_s", run.info.SamplePeriod);
    one("missed_samples", run.info.Missed);
    one("axis", run.info.Axis);
    const Gains& g = run.gains;
    one("proportional_gain", g.proportional);
    one("integral_gain", g.integral);
    one("integration_limit", g.integrationLimit);
    one("derivative_gain", g.derivative);
    one("velocity_gain", g.velocity);
    one("acceleration_feedforward", g.accelerationFeedforward);
    one("bias", g.bias);
    one("output_is_commanded_velocity", run.info.OutputKind == TraceCommandedVelocity ? 1 : 0);
    return text;
}

std::string sidecarPath(const std::string& csvPath)
{
    const std::string ext = ".csv";
    // The comparison is case-sensitive and needs a name before the ending: "trace.CSV" becomes
    // "trace.CSV.figures.csv".
    if (csvPath.size() > ext.size() && csvPath.compare(csvPath.size() - ext.size(), ext.size(), ext) == 0)
        return csvPath.substr(0, csvPath.size() - ext.size()) + ".figures.csv";
    return csvPath + ".figures.csv";
}

namespace {

bool writeFile(const std::string& path, const std::string& text, std::string& why)
{
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        why = "Cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // A full disk shows only at the flush.
    written = std::fflush(file) == 0 && written;
    // Kept before fclose, which may change errno; a failed rename is reported from errno itself.
    const int error = errno;
    written = std::fclose(file) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        why = "Cannot write " + path + ": " + std::strerror(written ? errno : error);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool writeCsv(const std::string& path, const RunRecord& run, std::string& why)
{
    // The sidecar is tried only once the CSV is in place, so false can also mean that the new CSV
    // stands and only its sidecar failed.
    return writeFile(path, csvText(run), why) && writeFile(sidecarPath(path), sidecarText(run), why);
}

}  // namespace tune
