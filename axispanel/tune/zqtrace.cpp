// zqtrace: the Tune window's test from a shell. Runs a traced move out and
// back on one axis, writes the CSV and prints the figures.
//   zqtrace --controller ID --axis N --distance COUNTS --csv FILE
//           [--step] [--band COUNTS] [--travel MIN,MAX] [--hold SECONDS]
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "library_loader.h"
#include "trace_run.h"
#include "zq_codes.h"

namespace {

constexpr const char* Usage =
    "usage: zqtrace --controller ID --axis N --distance COUNTS --csv FILE\n"
    "               [--step] [--band COUNTS] [--travel MIN,MAX] [--hold SECONDS]\n";

// The whole text as a decimal number, or false.
bool toNumber(const char* text, double& value)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return end && *end == '\0' && errno == 0 && std::isfinite(value) && !std::strpbrk(text, "xXnNiI");
}

struct Options {
    double controller = NAN, axis = NAN;
    std::string csv;
    tune::TestSettings test;
    bool travelGiven = false;
};

bool parse(int argc, char** argv, Options& o, std::string& why)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--step") {
            o.test.step = true;
            continue;
        }
        if (i + 1 >= argc) {
            why = name + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        bool ok = true;
        if (name == "--controller")
            ok = toNumber(value, o.controller) && o.controller == std::floor(o.controller) && std::fabs(o.controller) <= 32767;
        else if (name == "--axis")
            ok = toNumber(value, o.axis) && o.axis == std::floor(o.axis) && o.axis >= 1 && o.axis <= 32767;
        else if (name == "--distance")
            ok = toNumber(value, o.test.distance);
        else if (name == "--band")
            ok = toNumber(value, o.test.band) && o.test.band >= 0;
        else if (name == "--hold")
            ok = toNumber(value, o.test.holdSeconds) && o.test.holdSeconds >= 0 && o.test.holdSeconds <= 30;
        else if (name == "--csv")
            o.csv = value;
        else if (name == "--travel") {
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
    if (std::isnan(o.controller) || std::isnan(o.axis) || o.csv.empty()) {
        why = "--controller, --axis, --distance and --csv are needed";
        return false;
    }
    return true;
}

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
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    std::string why;
    if (!parse(argc, argv, o, why)) {
        std::fprintf(stderr, "zqtrace: %s\n%s", why.c_str(), Usage);
        return 2;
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
    if (!wasOn && api.ZQDecodeStatus(handle, status, zq::SelAxisError) != 1) {
        if (std::int16_t e = api.ZQEnableAxis(handle, o.test.axis, 1); e < 0) {
            std::fprintf(stderr, "zqtrace: cannot switch axis %d on: %s\n", o.test.axis, tune::libraryText(lib, e).c_str());
            api.ZQClose(handle);
            return 1;
        }
    }
    if (!o.travelGiven) {
        double target = 0;
        api.ZQGetTargetEx(handle, o.test.axis, &target);
        const double reach = std::fabs(o.test.distance);
        o.test.travelMin = std::min(target, target + o.test.distance) - reach;
        o.test.travelMax = std::max(target, target + o.test.distance) + reach;
    }

    tune::TraceRun run(lib, handle);
    int status_ = 0;
    if (run.start(o.test)) {
        while (run.poll())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (run.state() != tune::TraceRun::State::Finished) {
        std::fprintf(stderr, "zqtrace: %s\n", run.message().c_str());
        status_ = 1;
    }
    if (!run.record().samples.empty()) {
        if (!tune::writeCsv(o.csv, run.record(), why)) {
            std::fprintf(stderr, "zqtrace: %s\n", why.c_str());
            status_ = 1;
        } else {
            printFigures(run);
        }
    }
    if (!wasOn)
        api.ZQEnableAxis(handle, o.test.axis, 0);
    api.ZQClose(handle);
    return status_;
}
