// The call log and scripted results inside one recording stand-in library.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

namespace rec {

struct Arg {
    std::string text;
    Arg(int v) : text(std::to_string(v)) {}
    Arg(unsigned v) : text(std::to_string(v)) {}
    Arg(long v) : text(std::to_string(v)) {}
    Arg(double v)
    {
        std::ostringstream s;
        s.precision(17);
        s << v;
        text = s.str();
    }
    Arg(const char* v) : text(v ? "\"" + std::string(v) + "\"" : std::string("null")) {}
    Arg(const void* v) : text(v ? "&" : "null") {}
};

// Logs "name(a, b, ...)", runs the call hook, and returns the scripted result
// for name@axis or name (0 when none).
long long record(const char* name, int axis, std::initializer_list<Arg> args);
// The scripted out-argument value for name@axis or name, else 0.
double outValue(const char* name, int axis);
int forcedDecode(int selector, bool* forced);

}  // namespace rec
