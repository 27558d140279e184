#include "recording_control.h"

#include <cstdlib>
#include <stdexcept>

namespace rec {

namespace {
std::string binDirectory()
{
    const char* bin = std::getenv("ZQ_TEST_BIN");
    return bin && *bin ? bin : zq::programDirectory();
}
}  // namespace

std::string motionStandInPath() { return binDirectory() + "/libZQAPI32_recording.so"; }
std::string dialogStandInPath() { return binDirectory() + "/libZQDLG32_recording.so"; }

Recording::Recording(const std::string& libraryPath) : path_(libraryPath)
{
    if (!zq::findSymbol(path_, "REC_CallCount"))
        throw std::runtime_error("not a recording stand-in: " + path_);
}

// The cast is unchecked: F must match the exported function's signature exactly, or the call is
// undefined.
template <typename F>
F Recording::fn(const char* name) const
{
    void* p = zq::findSymbol(path_, name);
    if (!p)
        throw std::runtime_error(std::string("the stand-in lacks ") + name);
    return reinterpret_cast<F>(p);
}

// The texts are copied into strings here, so the list stays valid after later calls or a clear().
std::vector<std::string> Recording::calls() const
{
    auto count = fn<int (*)()>("REC_CallCount");
    auto call = fn<const char* (*)(int)>("REC_Call");
    std::vector<std::string> out;
    for (int i = 0, n = count(); i < n; ++i)
        out.emplace_back(call(i));
    return out;
}

void Recording::clear() const { fn<void (*)()>("REC_Clear")(); }
void Recording::setResult(const std::string& key, long long v) const { fn<void (*)(const char*, long long)>("REC_SetResult")(key.c_str(), v); }
void Recording::queueResult(const std::string& key, long long v) const { fn<void (*)(const char*, long long)>("REC_QueueResult")(key.c_str(), v); }
void Recording::setOut(const std::string& key, double v) const { fn<void (*)(const char*, double)>("REC_SetOut")(key.c_str(), v); }
void Recording::setDecode(int selector, int value) const { fn<void (*)(int, int)>("REC_SetDecode")(selector, value); }
void Recording::setConfiguration(const ConfigurationRecord& r) const { fn<void (*)(const ConfigurationRecord*)>("REC_SetConfiguration")(&r); }
void Recording::setMotionConfig(const MotionConfig& c) const { fn<void (*)(const MotionConfig*)>("REC_SetMotionConfig")(&c); }
void Recording::setFilterConfig(const FilterConfig& c) const { fn<void (*)(const FilterConfig*)>("REC_SetFilterConfig")(&c); }
MotionConfig Recording::lastMotionConfig() const
{
    MotionConfig c{};
    fn<void (*)(MotionConfig*)>("REC_LastMotionConfig")(&c);
    return c;
}
FilterConfig Recording::lastFilterConfig() const
{
    FilterConfig c{};
    fn<void (*)(FilterConfig*)>("REC_LastFilterConfig")(&c);
    return c;
}
void Recording::setCallHook(REC_CallHook hook) const { fn<void (*)(REC_CallHook)>("REC_SetCallHook")(hook); }
// Only the pointer travels with the posted message, so the operation text must live until the
// window has handled it; a string literal does.
void Recording::postErrorReport(int code, const char* operation) const
{
    fn<void (*)(int, const char*)>("REC_PostErrorReport")(code, operation);
}
void Recording::reset() const
{
    // Two resets are needed: the first clears the log and script, the second the configuration
    // records and routed window.
    fn<void (*)()>("REC_ResetAll")();
    fn<void (*)()>("REC_ResetLibrary")();
}

// The search is pinned to position 0. ZQHalt matches both ZQHaltAxis and ZQHaltAll; include the
// opening parenthesis to select one operation.
std::vector<std::string> callsStartingWith(const std::vector<std::string>& calls, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.rfind(prefix, 0) == 0)
            out.push_back(c);
    return out;
}

}  // namespace rec
