// Another program on a HAL machine, for tests that need a second process:
// the motion library as a program uses it, driven from the command line.
//
//   zq_hal_client ID AXIS jog +|-        switch on, jog at the record's speed
//   zq_hal_client ID AXIS move DISTANCE  switch on, relative move
//   zq_hal_client ID 0 probe             open and close controllers 0 to 3,
//                                        as the controller picker does, and exit
// ZQ_CLIENT_DECELERATION sets the axis's Deceleration record first.
//
// After a jog or move, "running" on a line of its own; then the program calls
// the library every 20 ms, as a display tick does, for ZQ_CLIENT_SECONDS
// (default 600) and exits normally. A failed call ends it with status 1 and
// the code and its text on standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "library_loader.h"
#include "zq_codes.h"

namespace {

ZqApi api;

[[noreturn]] void fail(const char* what, std::int16_t code)
{
    char text[256] = {};
    api.ZQErrorText(code, text, sizeof text);
    std::fprintf(stderr, "%s: %d %s\n", what, code, text);
    std::exit(1);
}

void check(const char* what, std::int16_t code)
{
    if (code < 0)
        fail(what, code);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: zq_hal_client ID AXIS jog +|- | move DISTANCE | probe\n");
        return 2;
    }
    std::string error;
    if (!zq::loadMotionLibrary(api, zq::Binding::ByName, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // Every operation by its name, whatever the programs bind it by.
    const std::string path = zq::motionLibraryPath();
#define ZQ_BIND_BY_NAME(result, name, ordinal, byName, byOrdinal, params) \
    api.name = reinterpret_cast<decltype(api.name)>(zq::findSymbol(path, #name));
    ZQAPI32_OPERATIONS(ZQ_BIND_BY_NAME)
#undef ZQ_BIND_BY_NAME
    const auto id = std::int16_t(std::atoi(argv[1]));
    const auto axis = std::int16_t(std::atoi(argv[2]));
    const std::string action = argv[3];
    const std::string arg = argc > 4 ? argv[4] : "";

    if (action == "probe") {
        for (std::int16_t probed = 0; probed < 4; ++probed) {
            std::int16_t h = api.ZQOpen(probed, zq::OpenMode, "");
            if (h <= 0)
                continue;
            ConfigurationRecord record{};
            api.ZQGetConfiguration(h, &record);
            api.ZQClose(h);
        }
        return 0;
    }

    std::int16_t h = api.ZQOpen(id, zq::OpenMode, "");
    check("ZQOpen", h);
    check("ZQEnableAxis", api.ZQEnableAxis(h, axis, 1));
    // A record with a unit slip, for tests of the stops the machine makes.
    if (const char* deceleration = std::getenv("ZQ_CLIENT_DECELERATION")) {
        MotionConfig m{};
        check("ZQGetMotionConfig", api.ZQGetMotionConfig(h, axis, &m));
        m.Deceleration = std::atof(deceleration);
        check("ZQSetMotionConfig", api.ZQSetMotionConfig(h, axis, &m));
    }
    if (action == "jog") {
        check("ZQSelectMode", api.ZQSelectMode(h, axis, zq::SelectModeArgument, zq::ModeVelocity));
        check("ZQSetJogDirection", api.ZQSetJogDirection(h, axis, arg == "-" ? zq::DirNegative : zq::DirPositive));
        check("ZQStartMotion", api.ZQStartMotion(h, axis));
    } else if (action == "move") {
        check("ZQSelectMode", api.ZQSelectMode(h, axis, zq::SelectModeArgument, zq::ModePosition));
        check("ZQMoveRelative", api.ZQMoveRelative(h, axis, std::strtod(arg.c_str(), nullptr)));
    } else {
        std::fprintf(stderr, "unknown action %s\n", action.c_str());
        return 2;
    }
    std::printf("running\n");
    std::fflush(stdout);

    const char* seconds = std::getenv("ZQ_CLIENT_SECONDS");
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds ? std::atof(seconds) : 600.0);
    while (std::chrono::steady_clock::now() < end) {
        check("ZQIsStopped", api.ZQIsStopped(h, axis, zq::IsStoppedArgument));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Exits without closing: the library gives the slot back at exit.
    return 0;
}
