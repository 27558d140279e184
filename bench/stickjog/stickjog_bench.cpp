// One refresh tick against the bare cost of its library calls, and the time
// from a joystick change to the jog command, both against the simulated
// controller on its manual clock. Ratios are reported as counters.
#include <QApplication>
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "controller_selection.h"
#include "joystick_service.h"
#include "library_loader.h"
#include "main_dialog.h"
#include "prompt.h"
#include "zqsim_control.h"

using namespace stickjog;
using Clock = std::chrono::steady_clock;

namespace {

ZqApi api;
ZqDlgApi dlg;
SDL_Joystick* stick = nullptr;
std::unique_ptr<MainDialog> dialog;
int prompts = 0;

bool setUp()
{
    std::string error;
    if (!zq::loadMotionLibrary(api, zq::Binding::ByOrdinal, error) || !zq::loadDialogLibrary(dlg, zq::Binding::ByOrdinal, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    auto manual = reinterpret_cast<ZQSIM_UseManualClock_t>(zq::findSymbol(zq::motionLibraryPath(), "ZQSIM_UseManualClock"));
    if (manual)
        manual(1);
    dlg.ZQDLG_Initialize();
    SetPromptHandler([](const PromptRequest&) { ++prompts; return int(IdOk); });
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    stick = SDL_JoystickOpen(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0));
    dialog = std::make_unique<MainDialog>(api, dlg);
    dialog->settingsPathOverride = "/dev/null/zqjoy.ini";  // read defaults, write nothing
    dialog->proc(WmInitDialog, 0, 0);
    if (dialog->ended())
        return false;
    dialog->stopTimer1();  // ticks are driven here
    for (int id : {IdXOn, IdYOn})
        dialog->proc(WmCommand, static_cast<unsigned>(id), id);
    dialog->proc(WmTimer, Timer1, 0);
    return true;
}

void bareTickCalls()
{
    const DialogState& s = dialog->state;
    const std::int16_t h = s.ControllerHandle;
    double value;
    for (const AxisSettings* a : {&s.X, &s.Y}) {
        std::uint32_t status = api.ZQGetStatus(h, a->Axis);
        benchmark::DoNotOptimize(api.ZQPendingError(h));
        benchmark::DoNotOptimize(api.ZQDecodeStatus(h, status, 7));
        benchmark::DoNotOptimize(api.ZQDecodeStatus(h, status, 1));
    }
    api.ZQGetPositionEx(h, s.X.Axis, &value);
    api.ZQGetPositionEx(h, s.Y.Axis, &value);
    benchmark::DoNotOptimize(value);
}

void BM_TimerTickAgainstBareCalls(benchmark::State& state)
{
    double tickNs = 0, bareNs = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        bareTickCalls();
        auto t1 = Clock::now();
        dialog->proc(WmTimer, Timer1, 0);
        auto t2 = Clock::now();
        bareNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        tickNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ++n;
    }
    state.counters["bare_ns"] = bareNs / double(n);
    state.counters["tick_ns"] = tickNs / double(n);
    state.counters["tick_over_bare"] = tickNs / bareNs;
}
BENCHMARK(BM_TimerTickAgainstBareCalls);

void BM_JoystickChangeToStartMotion(benchmark::State& state)
{
    const double period = TimerPeriodMs * 1e6;
    double worstNs = 0, sumNs = 0;
    std::int64_t n = 0, stale = 0;
    bool high = false;
    for (auto _ : state) {
        high = !high;
        const Sint16 value = high ? 20000 : -20000;
        auto t0 = Clock::now();
        SDL_JoystickSetVirtualAxis(stick, 0, value);
        JoyPollCaptureNow();  // what the capture timer does at its next period
        auto t1 = Clock::now();
        double speed = 0;
        api.ZQReadSpeed(dialog->state.ControllerHandle, dialog->state.X.Axis, &speed);
        // The command for this very change is in force; nothing waits in a queue.
        if (speed <= 0)
            ++stale;
        double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
        worstNs = std::max(worstNs, ns);
        sumNs += ns;
        ++n;
    }
    // Worst case seen by the operator: one capture period of waiting for the
    // poll plus the handling measured here.
    state.counters["handling_ns"] = sumNs / double(n);
    state.counters["worst_handling_ns"] = worstNs;
    state.counters["worst_delay_over_period"] = (period + worstNs) / period;
    state.counters["handling_over_period"] = worstNs / period;
    state.counters["stale_commands"] = double(stale);
}
BENCHMARK(BM_JoystickChangeToStartMotion);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (!setUp())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dialog.reset();
    return prompts == 0 ? 0 : 2;
}
