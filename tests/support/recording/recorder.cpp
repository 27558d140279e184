#include "recorder.h"

#include <QCoreApplication>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "recording_control.h"
#include "window_message.h"
#include "zq_codes.h"
#include "zq_platform.h"
#include "zq_records.h"

namespace rec {
namespace {

struct State {
    std::vector<std::string> log;
    std::string joined;
    std::map<std::string, long long> results;
    std::map<std::string, std::deque<long long>> queued;
    std::map<std::string, double> outs;
    std::map<int, int> decodes;
    REC_CallHook hook = nullptr;
};

// A program started as a process cannot be scripted through the control
// functions: REC_RESULTS="ZQOpen=-256,ZQGetStatus@1=3" sets persistent results.
void scriptFromEnvironment(State& s)
{
    const char* text = std::getenv("REC_RESULTS");
    std::string rest = text ? text : "";
    while (!rest.empty()) {
        // Each pass cuts one item off the front, so the first pass over the example stores -256
        // under ZQOpen. An item without an equals sign is skipped.
        const std::size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        const std::size_t equals = item.find('=');
        if (equals != std::string::npos)
            s.results[item.substr(0, equals)] = std::strtoll(item.c_str() + equals + 1, nullptr, 10);
    }
}

State& state()
{
    // The environment is applied to a local object because calling state() from here would
    // re-enter its own initialisation.
    static State s = [] {
        State fresh;
        scriptFromEnvironment(fresh);
        return fresh;
    }();
    return s;
}

long long lookup(const std::string& name, int axis)
{
    State& s = state();
    // Both queued keys are tried before any persistent one, so a result queued for ZQStop wins
    // over a persistent ZQStop@1.
    for (const std::string& key : {name + "@" + std::to_string(axis), name}) {
        auto q = s.queued.find(key);
        if (q != s.queued.end() && !q->second.empty()) {
            long long v = q->second.front();
            q->second.pop_front();
            return v;
        }
    }
    for (const std::string& key : {name + "@" + std::to_string(axis), name}) {
        auto r = s.results.find(key);
        if (r != s.results.end())
            return r->second;
    }
    return 0;
}

}  // namespace

long long record(const char* name, int axis, std::initializer_list<Arg> args)
{
    std::string line = std::string(name) + "(";
    bool first = true;
    for (const Arg& a : args) {
        if (!first)
            line += ", ";
        line += a.text;
        first = false;
    }
    line += ")";
    state().log.push_back(line);
    // The hook runs before the lookup, so it can still script the answer to the very call it is
    // watching.
    if (state().hook)
        state().hook(name);
    return lookup(name, axis);
}

double outValue(const char* name, int axis)
{
    State& s = state();
    for (const std::string& key : {std::string(name) + "@" + std::to_string(axis), std::string(name)}) {
        auto it = s.outs.find(key);
        if (it != s.outs.end())
            return it->second;
    }
    return 0.0;
}

// The flag separates a selector forced to 0 from one that is not forced.
int forcedDecode(int selector, bool* forced)
{
    auto it = state().decodes.find(selector);
    *forced = it != state().decodes.end();
    return *forced ? it->second : 0;
}

}  // namespace rec

// The control functions, exported by each stand-in.
extern "C" {

ZQ_EXPORT int REC_CallCount() { return static_cast<int>(rec::state().log.size()); }
// The pointer refers into the log, so copy the text before another call is recorded or the log is
// cleared.
ZQ_EXPORT const char* REC_Call(int i)
{
    auto& log = rec::state().log;
    return i >= 0 && i < static_cast<int>(log.size()) ? log[i].c_str() : "";
}
ZQ_EXPORT void REC_Clear() { rec::state().log.clear(); }
ZQ_EXPORT void REC_SetResult(const char* key, long long value) { rec::state().results[key] = value; }
ZQ_EXPORT void REC_QueueResult(const char* key, long long value) { rec::state().queued[key].push_back(value); }
ZQ_EXPORT void REC_SetOut(const char* key, double value) { rec::state().outs[key] = value; }
ZQ_EXPORT void REC_SetDecode(int selector, int value)
{
    if (value < 0)
        rec::state().decodes.erase(selector);
    else
        rec::state().decodes[selector] = value;
}
ZQ_EXPORT void REC_SetCallHook(REC_CallHook hook) { rec::state().hook = hook; }
ZQ_EXPORT void REC_ResetAll()
{
    // This drops the hook as well, and REC_RESULTS is not read again because the static
    // initialiser runs once.
    rec::State& s = rec::state();
    s = rec::State{};
}
}
