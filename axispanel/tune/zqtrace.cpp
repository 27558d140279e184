// zqtrace: the Tune window's test from a shell. Runs a traced move out and
// back on one axis, writes the CSV and its figures, and prints the figures.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library_loader.h"
#include "trace_run.h"
#include "tune_report.h"
#include "zq_codes.h"

namespace {

// Goes to stderr with the reason when parse refuses the command line, and to stdout for --help.
// The defaults named in it are plain text: band 10 and hold 0.5 come from TestSettings, moves 5
// from Options, so a change there needs one here too.
constexpr const char* Usage =
    "usage: zqtrace --controller ID --axis N --distance COUNTS --csv FILE\n"
    "               [--step] [--force] [--band COUNTS] [--travel MIN,MAX] [--hold SECONDS]\n"
    "               [--gains NAME=VALUE,...]\n"
    "       zqtrace --autotune --controller ID --axis N [--distance COUNTS] [--travel MIN,MAX]\n"
    "               [--moves K] [--apply] [--json] [--csv FILE]\n"
    "  --distance  counts out; the back leg returns by as much\n"
    "  --csv       the samples; the figures and gains go beside it to FILE.figures.csv\n"
    "  --step      a step instead of the profiled move (needs the library's guarded test)\n"
    "  --force     run a step at or above the following-error limit\n"
    "  --band      a profiled move's settling band, counts (default 10)\n"
    "  --travel    the window the axis must stay in (default: the move's span beyond each end)\n"
    "  --hold      seconds captured after each leg's command ends (default 0.5)\n"
    "  --gains     written before the test: p, i, il, d, vff (the records' fields), ff2, bias\n"
    "  --autotune  identify the axis from a few guarded test moves and propose gains with their\n"
    "              predicted response to the standard move (--distance, default 4000, out and back)\n"
    "  --moves     test moves at most (default 5)\n"
    "  --apply     write the proposed gains and verify them with one standard move (the gains\n"
    "              from before come back when it fails)\n"
    "  --json      the last line printed is one JSON object with the outcome\n"
    "  --csv       with --autotune, the last run (the verification, or the last test move)\n"
    "Exits 0 when the test ran whole (--autotune: proposed, and verified with --apply), 1 when it\n"
    "ended early or failed (with a one-line reason), 2 on a usage error.\n";

// The whole text as a decimal number, or false.
bool toNumber(const char* text, double& value)
{
    // Without this an empty text would pass as 0: strtod converts nothing and leaves end on the
    // terminator. The first half of "--travel ,9000" is such a text.
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    // Standing on the terminator means nothing was left over, so "12abc" and "5 " fail. errno
    // catches a value out of range such as 1e999, and the character test refuses what strtod also
    // reads: hexadecimal (0x10), inf and nan.
    return end && *end == '\0' && errno == 0 && std::isfinite(value) && !std::strpbrk(text, "xXnNiI");
}

// What the command line asked for. NAN in controller or axis means not given, which parse tests at
// its end; both stay double until main casts them, after parse has found them whole and within 16
// bits.
struct Options {
    double controller = NAN, axis = NAN;
    std::string csv;
    tune::TestSettings test;
    bool travelGiven = false, distanceGiven = false, force = false, help = false;
    bool autotune = false, apply = false, json = false;
    double moves = 5;
    std::vector<std::pair<std::string, double>> gains;
};

// Each name needs its own branch in writeGains: a name found here but not tested there would be
// written to the bias, the last branch.
constexpr const char* GainNames[] = {"p", "i", "il", "d", "vff", "ff2", "bias"};

// Splits NAME=VALUE items at the commas and keeps them in the order given, so a name given twice
// takes its later value in writeGains. An empty item, as in "p=1,,i=2", has no equals sign and is
// refused, while one comma at the very end is accepted.
bool parseGains(const char* text, Options& o)
{
    std::string rest = text;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        const std::size_t eq = item.find('=');
        double value = 0;
        if (eq == std::string::npos || !toNumber(item.substr(eq + 1).c_str(), value))
            return false;
        const std::string name = item.substr(0, eq);
        if (std::find(std::begin(GainNames), std::end(GainNames), name) == std::end(GainNames))
            return false;
        o.gains.emplace_back(name, value);
    }
    return !o.gains.empty();
}

// Writes the gains asked for: the records' in one go each, then the extra ones.
std::int16_t writeGains(const ZqApi& api, const ZqTraceApi& trace, std::int16_t h, std::int16_t axis, const Options& o)
{
    // The records are read first and only the named gains changed, so that the fields not asked
    // for go back with the values they had.
    MotionConfig m{};
    FilterConfig f{};
    ExtraGains x{};
    if (std::int16_t e = api.ZQGetMotionConfig(h, axis, &m); e < 0)
        return e;
    if (std::int16_t e = api.ZQGetFilterConfig(h, axis, &f); e < 0)
        return e;
    // Set by ff2 or bias alone. A request for p only then leaves the extra gains unwritten and
    // works with a library that has no tuning group.
    bool extra = false;
    if (trace.tuning())
        trace.ZQX_ReadExtraGains(h, axis, &x);
    for (const auto& [name, value] : o.gains) {
        double* field = name == "p" ? &m.ProportionalGain : name == "i" ? &f.IntegralGain : name == "il" ? &f.IntegrationLimit
                        : name == "d" ? &f.DerivativeGain : name == "vff" ? &f.VelocityGain : name == "ff2" ? &x.AccelerationFeedforward
                                                                                             : &x.Bias;
        *field = value;
        extra = extra || name == "ff2" || name == "bias";
    }
    if (std::int16_t e = api.ZQSetMotionConfig(h, axis, &m); e < 0)
        return e;
    if (std::int16_t e = api.ZQSetFilterConfig(h, axis, &f); e < 0)
        return e;
    if (extra && !trace.tuning())
        return TraceUnavailableCode;
    return extra ? trace.ZQX_SetExtraGains(h, axis, &x) : std::int16_t(0);
}

// Fills o from the arguments. On false, why holds the reason; on true, either help is set, with
// the needed options unchecked, or the needed options are all present.
bool parse(int argc, char** argv, Options& o, std::string& why)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            o.help = true;
            return true;
        }
        if (name == "--step" || name == "--force" || name == "--autotune" || name == "--apply" || name == "--json") {
            (name == "--step" ? o.test.step : name == "--force" ? o.force : name == "--autotune" ? o.autotune
                                              : name == "--apply"  ? o.apply : o.json) = true;
            continue;
        }
        if (i + 1 >= argc) {
            why = name + " needs a value";
            return false;
        }
        // The next argument is the value whatever it looks like, so a negative one such as
        // --distance -4000 works, and --csv --step names a file called --step.
        const char* value = argv[++i];
        // Stays true for --csv, which takes any text. The bounds on the numbers keep the later
        // casts within range: controller and axis go to 16 bits, moves to int.
        bool ok = true;
        if (name == "--controller")
            ok = toNumber(value, o.controller) && o.controller == std::floor(o.controller) && std::fabs(o.controller) <= 32767;
        else if (name == "--axis")
            ok = toNumber(value, o.axis) && o.axis == std::floor(o.axis) && o.axis >= 1 && o.axis <= 32767;
        else if (name == "--distance")
            ok = (o.distanceGiven = toNumber(value, o.test.distance)) && o.test.distance != 0;
        else if (name == "--moves")
            ok = toNumber(value, o.moves) && o.moves == std::floor(o.moves) && o.moves >= 1 && o.moves <= 100;
        else if (name == "--gains")
            ok = parseGains(value, o);
        else if (name == "--band")
            ok = toNumber(value, o.test.band) && o.test.band >= 0;
        else if (name == "--hold")
            ok = toNumber(value, o.test.holdSeconds) && o.test.holdSeconds >= 0 && o.test.holdSeconds <= 30;
        else if (name == "--csv")
            o.csv = value;
        else if (name == "--travel") {
            // "-5000,9000" gives travelMin -5000 and travelMax 9000. Both halves must be numbers,
            // and once given the window replaces the one main works out from the target.
            const char* comma = std::strchr(value, ',');
            ok = comma && toNumber(std::string(value, comma).c_str(), o.test.travelMin) && toNumber(comma + 1, o.test.travelMax);
            o.travelGiven = true;
        } else {
            why = "unknown option " + name;
            return false;
        }
        if (!ok) {
            why = "bad value for " + name + ": \"" + value + "\"";
            return false;
        }
    }
    // The tuner has its own default distance and needs no CSV, so only the controller and the axis
    // are required.
    if (o.autotune && (std::isnan(o.controller) || std::isnan(o.axis))) {
        why = "--autotune needs --controller and --axis";
        return false;
    }
    if (!o.autotune && (std::isnan(o.controller) || std::isnan(o.axis) || o.csv.empty() || !o.distanceGiven)) {
        why = "--controller, --axis, --distance and --csv are needed";
        return false;
    }
    return true;
}

// Prints one column for each leg recordFigures returns and one row for each entry of FigureRows.
// An interrupted run can have no leg at all, which leaves the row labels alone.
void printFigures(const tune::TraceRun& run)
{
    const std::vector<tune::Figures> figures = run.figures();
    std::printf("%-32s", "figure");
    for (std::size_t i = 0; i < figures.size(); ++i)
        std::printf("%16s", i == 0 ? "out" : i == 1 ? "back" : ("leg " + std::to_string(i + 1)).c_str());
    std::printf("\n");
    for (const tune::FigureRow& row : tune::FigureRows) {
        std::printf("%-32s", row.label);
        for (const tune::Figures& f : figures) {
            // The row holds a pointer to the member of Figures it shows and the factor for
            // printing it. NaN marks a figure the leg does not have and is printed as a dash.
            const double v = f.*row.field * row.scale;
            if (std::isnan(v))
                std::printf("%16s", "-");
            else
                std::printf("%16.3f", v);
        }
        std::printf("\n");
    }
    const TraceInfo& info = run.record().info;
    std::printf("%d samples of %g ms, %d missed, settling band %g counts\n", info.Captured, info.SamplePeriod * 1000,
                info.Missed, run.record().band);
    for (std::size_t i = 0; i < figures.size(); ++i)
        for (const std::string& w : tune::legWarnings(figures[i]))
            std::printf("warning: %s: %s\n", i == 0 ? "out" : "back", w.c_str());
    if (!run.record().complete)
        std::printf("incomplete run (%s): figures only of the legs it finished (%zu)\n", run.record().ended.c_str(),
                    figures.size());
}

// The tuner, polled as the Tune window's timer polls it.
int autotune(const tune::TestLibrary& lib, std::int16_t handle, const Options& o)
{
    tune::AutoTuneSettings settings;
    settings.axis = o.test.axis;
    settings.distance = o.distanceGiven ? o.test.distance : settings.distance;
    settings.band = o.test.band;
    settings.moves = int(o.moves);
    if (o.travelGiven) {
        settings.travelMin = o.test.travelMin;
        settings.travelMax = o.test.travelMax;
    }
    // Lives only in this function, so it is gone before main switches the axis off and closes the
    // handle it works on.
    tune::AutoTuner tuner(lib, handle);
    auto drive = [&] {
        while (tuner.poll())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    if (tuner.start(settings))
        drive();
    bool ok = tuner.state() == tune::AutoTuner::State::Proposed;
    if (ok && o.apply) {
        ok = tuner.apply();
        drive();
        // apply()'s answer is kept in the result, so a refused apply cannot count as verified.
        ok = ok && tuner.state() == tune::AutoTuner::State::Verified;
    }
    std::string why;
    // A CSV that cannot be written is reported but does not change the exit code, which tells how
    // the tuning went.
    if (!o.csv.empty() && !tuner.lastRun().samples.empty() && !tune::writeCsv(o.csv, tuner.lastRun(), why))
        std::fprintf(stderr, "zqtrace: %s\n", why.c_str());
    std::fputs(tune::tuneSummary(tuner).c_str(), stdout);
    // Nothing is printed to stdout after this; the failure text below goes to stderr, so a script
    // can read the last line as JSON.
    if (o.json)
        std::printf("%s\n", tune::tuneJson(tuner).c_str());
    if (!ok)
        std::fprintf(stderr, "zqtrace: %s\n", tuner.message().c_str());
    // Proposed but not applied: nothing was written; the tuner ends its guard.
    return ok ? 0 : 1;
}

}  // namespace

// Parses, loads the library, opens the controller, sees to it that the axis is on, then runs
// either the tuner or one traced move. Figures go to stdout, the reasons for a failure to stderr.
int main(int argc, char** argv)
{
    Options o;
    std::string why;
    if (!parse(argc, argv, o, why)) {
        std::fprintf(stderr, "zqtrace: %s\n%s", why.c_str(), Usage);
        return 2;
    }
    if (o.help) {
        std::fputs(Usage, stdout);
        return 0;
    }

    ZqApi api;
    ZqTraceApi trace;
    const std::string path = zq::motionLibraryPath();
    if (!zq::loadMotionLibrary(api, zq::Binding::ByName, path, why)) {
        std::fprintf(stderr, "zqtrace: %s\n", why.c_str());
        return 1;
    }
    if (!zq::loadTraceExtension(trace, path)) {
        std::fprintf(stderr, "zqtrace: the motion library %s offers no trace capture\n", path.c_str());
        return 1;
    }
    const tune::TestLibrary lib{&api, &trace};

    const std::int16_t handle = api.ZQOpen(std::int16_t(o.controller), zq::OpenMode, "");
    if (handle < 0) {
        std::fprintf(stderr, "zqtrace: cannot open controller %d: %s\n", int(o.controller),
                     tune::libraryText(lib, handle).c_str());
        return 1;
    }
    o.test.axis = std::int16_t(o.axis);

    // The simulator starts with every axis off; a test needs it on. An axis
    // that was off is switched off again at the end.
    const std::uint32_t status = api.ZQGetStatus(handle, o.test.axis);
    const bool wasOn = api.ZQDecodeStatus(handle, status, zq::SelAxisOn) == 1;
    // An axis in error is not switched on here; it goes on to the test as it is, whose start
    // checks the axis.
    if (!wasOn && api.ZQDecodeStatus(handle, status, zq::SelAxisError) != 1) {
        if (std::int16_t e = api.ZQEnableAxis(handle, o.test.axis, 1); e < 0) {
            std::fprintf(stderr, "zqtrace: cannot switch axis %d on: %s\n", o.test.axis, tune::libraryText(lib, e).c_str());
            api.ZQClose(handle);
            return 1;
        }
    }
    if (o.autotune) {
        const int result = autotune(lib, handle, o);
        if (!wasOn)
            api.ZQEnableAxis(handle, o.test.axis, 0);
        api.ZQClose(handle);
        return result;
    }
    if (!o.travelGiven) {
        double target = 0;
        api.ZQGetTargetEx(handle, o.test.axis, &target);
        // One more distance beyond each end of the move. From a target of 1000 with distance 4000
        // the window is -3000 to 9000; with distance -4000 it is -7000 to 5000.
        const double reach = std::fabs(o.test.distance);
        o.test.travelMin = std::min(target, target + o.test.distance) - reach;
        o.test.travelMax = std::max(target, target + o.test.distance) + reach;
    }

    if (!o.gains.empty()) {
        if (std::int16_t e = writeGains(api, trace, handle, o.test.axis, o); e < 0) {
            std::fprintf(stderr, "zqtrace: cannot write the gains: %s\n", tune::libraryText(lib, e).c_str());
            api.ZQClose(handle);
            return 1;
        }
    }

    int status_ = 0;
    tune::TraceRun run(lib, handle);
    bool go = true;
    // Every warning is printed, but only one that begins with "A step" holds the test back, and
    // only for a step without --force. The match is on the wording of testWarnings, so a change of
    // that text has to be carried over to here.
    for (const std::string& w : tune::testWarnings(lib, handle, o.test)) {
        std::fprintf(stderr, "zqtrace: warning: %s\n", w.c_str());
        // A step that will trip needs the user's word for it.
        if (o.test.step && !o.force && w.rfind("A step", 0) == 0) {
            std::fprintf(stderr, "zqtrace: not run; give --force to run it all the same\n");
            go = false;
            status_ = 1;
        }
    }
    if (go && run.start(o.test)) {
        while (run.poll())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Finished alone counts as whole. A refused start, a fault, a limit or a stop ends here with
    // its message and exit code 1.
    if (go && run.state() != tune::TraceRun::State::Finished) {
        std::fprintf(stderr, "zqtrace: %s\n", run.message().c_str());
        status_ = 1;
    }
    // The samples of a run that ended early are written too; a run without samples leaves no file.
    if (!run.record().samples.empty()) {
        if (!tune::writeCsv(o.csv, run.record(), why)) {
            std::fprintf(stderr, "zqtrace: %s\n", why.c_str());
            status_ = 1;
        } else {
            printFigures(run);
        }
    }
    // Stopped first, then switched off: an axis switched off while it moves
    // coasts on.
    if (go && !run.waitStopped(10000)) {
        std::fprintf(stderr, "zqtrace: the axis did not come to a stop\n");
        status_ = 1;
    }
    if (!wasOn)
        api.ZQEnableAxis(handle, o.test.axis, 0);
    api.ZQClose(handle);
    return status_;
}
