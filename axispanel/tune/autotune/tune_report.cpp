/*
 * Turns the state of an AutoTuner into a JSON object or a table for a terminal, without changing
 * the tuner. Both forms ask proposed() and measured() which results may be shown, so they agree on
 * when gains, predictions and measurements appear. The JSON form puts null where a result does not
 * apply, while the summary leaves out the section or prints a dash.
 */
#include "tune_report.h"

#include <cmath>
#include <cstdio>

namespace tune {

namespace {

// JSON has no NaN or infinity, so these become null. 17 significant digits bring a double back
// exactly when it is read again, and the longest such text, 24 characters, fits the buffer.
std::string value(double v)
{
    if (!std::isfinite(v))
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        // A quote or backslash gets a backslash in front, so a"b becomes a\"b.
        if (c == '"' || c == '\\')
            out += '\\';
        // Control characters are dropped, not escaped: a line break in a message disappears, and
        // the object stays on one line.
        if (static_cast<unsigned char>(c) < 0x20)
            continue;
        out += c;
    }
    return out + "\"";
}

// The gains by the names zqtrace --gains takes.
std::string gainsJson(const Gains& g)
{
    return "{\"p\":" + value(g.proportional) + ",\"i\":" + value(g.integral) + ",\"il\":" + value(g.integrationLimit) +
           ",\"d\":" + value(g.derivative) + ",\"vff\":" + value(g.velocity) + ",\"ff2\":" + value(g.accelerationFeedforward) +
           ",\"bias\":" + value(g.bias) + "}";
}

std::string figuresJson(const Figures& f)
{
    // Times are kept in seconds and printed in milliseconds, 0.012 as 12. A NaN time is still NaN
    // after the multiplication and so prints as null.
    return "{\"overshoot_counts\":" + value(f.overshootCounts) + ",\"overshoot_pct\":" + value(f.overshootPercent) +
           ",\"rise_ms\":" + value(f.riseTime * 1000) + ",\"settling_ms\":" + value(f.settlingTime * 1000) +
           ",\"peak_ferror_counts\":" + value(f.peakFollowingError) + ",\"rms_ferror_counts\":" + value(f.rmsFollowingError) +
           ",\"final_error_counts\":" + value(f.finalError) + "}";
}

bool proposed(const AutoTuner& t)
{
    // An ok proposal is not enough: after a failed or cancelled verification the tuner still holds
    // it, but its gains are no longer on offer. A revert after verification leaves the state at
    // Verified, so the gains and figures still show while applied is false.
    return t.proposal().ok && (t.state() == AutoTuner::State::Proposed || t.state() == AutoTuner::State::Verifying ||
                               t.state() == AutoTuner::State::Verified || t.applied());
}

// While the verification is still under way the measured figures are only the cleared ones from
// start(), so they are withheld until it has passed.
bool measured(const AutoTuner& t) { return t.state() == AutoTuner::State::Verified || t.applied(); }

}  // namespace

std::string tuneJson(const AutoTuner& t)
{
    const Identification& id = t.identification();
    const PlantModel& m = id.model;
    std::string model = "null";
    // Tests the fit alone, so a model that was identified is reported even when the tuning failed
    // later.
    if (id.ok)
        model = "{\"inertia\":" + value(m.inertia) + ",\"viscous_friction\":" + value(m.viscous) +
                ",\"coulomb_friction\":" + value(m.coulomb) + ",\"load\":" + value(m.load) + ",\"fit_r2\":" + value(id.fit) +
                ",\"residual_rms\":" + value(id.residualRms) + ",\"inertia_spread\":" + value(id.inertiaSpread) + "}";
    return "{\"moves\":" + std::to_string(t.moves()) + ",\"tripped\":" + (t.tripped() ? "true" : "false") +
           ",\"left_window\":" + (t.leftWindow() ? "true" : "false") + ",\"applied\":" + (t.applied() ? "true" : "false") +
           ",\"model\":" + model + ",\"gains_before\":" + gainsJson(t.gainsBefore()) +
           ",\"gains\":" + (proposed(t) ? gainsJson(t.proposal().gains) : "null") +
           ",\"predicted\":" + (proposed(t) ? figuresJson(t.predictedFigures()) : "null") +
           ",\"measured\":" + (measured(t) ? figuresJson(t.measuredFigures()) : "null") +
           ",\"message\":" + quoted(t.message()) + "}";
}

std::string tuneSummary(const AutoTuner& t)
{
    std::string out;
    char line[256];
    const Identification& id = t.identification();
    if (id.ok) {
        std::snprintf(line, sizeof line,
                      "model: inertia %.4g, viscous friction %.4g /s, Coulomb friction %.4g, load %.4g (counts/s^2 of output); "
                      "fit R^2 %.6f\n",
                      id.model.inertia, id.model.viscous, id.model.coulomb, id.model.load, id.fit);
        out += line;
    }
    const Proposal& p = t.proposal();
    if (proposed(t)) {
        // The margins are the smallest found with the inertia varied, not those on the nominal
        // model, which are higher or equal.
        std::snprintf(line, sizeof line, "loop: crossover %.0f rad/s, phase margin %.1f deg, gain margin %.1f dB (inertia +-30 %%)\n",
                      p.crossover, p.worst.phase, p.worst.gain);
        out += line;
        const Gains& b = t.gainsBefore();
        const Gains& g = p.gains;
        std::snprintf(line, sizeof line, "%-8s %12s %12s\n", "gain", "before", "proposed");
        out += line;
        // The names match the keys of gainsJson; a gain added to one needs adding to the other.
        const struct {
            const char* name;
            double before, after;
        } rows[] = {{"p", b.proportional, g.proportional}, {"i", b.integral, g.integral},
                    {"il", b.integrationLimit, g.integrationLimit}, {"d", b.derivative, g.derivative},
                    {"vff", b.velocity, g.velocity}, {"ff2", b.accelerationFeedforward, g.accelerationFeedforward},
                    {"bias", b.bias, g.bias}};
        for (const auto& r : rows) {
            std::snprintf(line, sizeof line, "%-8s %12.6g %12.6g\n", r.name, r.before, r.after);
            out += line;
        }
        std::snprintf(line, sizeof line, "%-32s %12s %12s\n", "standard move, out and back", "predicted", "measured");
        out += line;
        for (const FigureRow& row : FigureRows) {
            if (row.field == &Figures::distance)
                continue;
            // The measured column is formatted as text first, so that one row format takes either
            // a number or the dash.
            char after[32] = "-";
            if (measured(t))
                std::snprintf(after, sizeof after, "%.4g", t.measuredFigures().*row.field * row.scale);
            // Each row names its figure by a member pointer, and its scale is applied to predicted
            // and measured values alike, which keeps the two columns in the same unit.
            std::snprintf(line, sizeof line, "%-32s %12.4g %12s\n", row.label, t.predictedFigures().*row.field * row.scale, after);
            out += line;
        }
    }
    std::snprintf(line, sizeof line, "%d test move%s; %s\n", t.moves(), t.moves() == 1 ? "" : "s", t.message().c_str());
    out += line;
    return out;
}

}  // namespace tune
