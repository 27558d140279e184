#include "trace_csv.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tune {

std::string number(double value)
{
    if (std::isnan(value))
        return "nan";
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string csvText(const RunRecord& run)
{
    std::string text = std::string(CsvHeader) + "\n";
    text.reserve(run.samples.size() * 96);
    const std::vector<Leg> legs = splitLegs(run.samples);
    std::size_t leg = 0;
    for (std::size_t k = 0; k < run.samples.size(); ++k) {
        while (leg + 1 < legs.size() && k >= legs[leg].end)
            ++leg;
        const TraceSample& s = run.samples[k];
        for (double v : {s.Time, s.Command, s.Actual, s.FollowingError, s.Output, s.Velocity})
            text += number(v) + ",";
        text += std::to_string(leg + 1) + "\n";
    }

    // The figures, one row each, a column per leg.
    std::vector<Figures> figures;
    for (const Leg& l : legs)
        figures.push_back(legFigures(run.samples, l, run.band));
    text += "# figure";
    for (std::size_t i = 0; i < figures.size(); ++i)
        text += ",leg " + std::to_string(i + 1);
    text += "\n";
    for (const FigureRow& row : FigureRows) {
        text += std::string("# ") + row.csvName;
        for (const Figures& f : figures)
            text += "," + number(f.*row.field);
        text += "\n";
    }
    text += "# settling_band_counts," + number(run.band) + "\n";
    text += "# sample_period_s," + number(run.info.SamplePeriod) + "\n";
    text += "# missed_samples," + std::to_string(run.info.Missed) + "\n";
    text += "# axis," + std::to_string(run.info.Axis) + "\n";
    const Gains& g = run.gains;
    text += "# proportional_gain," + number(g.proportional) + "\n# integral_gain," + number(g.integral) +
            "\n# integration_limit," + number(g.integrationLimit) + "\n# derivative_gain," + number(g.derivative) +
            "\n# velocity_gain," + number(g.velocity) + "\n";
    text += std::string("# output_units,") +
            (run.info.OutputKind == TraceCommandedVelocity ? "counts/s (commanded velocity)" : "counts/s^2 (servo output)") + "\n";
    return text;
}

bool writeCsv(const std::string& path, const RunRecord& run, std::string& why)
{
    const std::string text = csvText(run);
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        why = "Cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // A full disk shows only at the flush.
    written = std::fflush(file) == 0 && written;
    const int error = errno;
    written = std::fclose(file) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        why = "Cannot write " + path + ": " + std::strerror(written ? errno : error);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace tune
