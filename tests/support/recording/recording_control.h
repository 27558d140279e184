// Control of the recording stand-ins for ZQAPI32 and ZQDLG32: each logs every
// call with its arguments and answers with scripted results.
//
// Results are looked up by "Operation@axis" first, then "Operation"; queued
// results are used once, before the persistent ones. Unscripted operations
// answer 0. ZQDecodeStatus answers bit `selector` of the status word unless a
// selector is forced with REC_SetDecode.
#pragma once

#include <string>
#include <vector>

#include "library_loader.h"
#include "zq_records.h"

extern "C" {
typedef void (*REC_CallHook)(const char* operation);
}

namespace rec {

// Where CTest's bin directory holds the stand-ins.
std::string motionStandInPath();
std::string dialogStandInPath();

// The control functions of one loaded stand-in.
class Recording {
public:
    explicit Recording(const std::string& libraryPath);

    std::vector<std::string> calls() const;  // "ZQOpen(0, 2, \"\")", ...
    void clear() const;
    void setResult(const std::string& key, long long value) const;
    void queueResult(const std::string& key, long long value) const;
    void setOut(const std::string& key, double value) const;  // out-argument of Get* reads
    void setDecode(int selector, int value) const;             // force ZQDecodeStatus; -1 unforces
    void setConfiguration(const ConfigurationRecord& record) const;
    void setMotionConfig(const MotionConfig& config) const;
    void setFilterConfig(const FilterConfig& config) const;
    MotionConfig lastMotionConfig() const;  // as last written by ZQSetMotionConfig
    FilterConfig lastFilterConfig() const;
    void setCallHook(REC_CallHook hook) const;  // runs inside every call, after logging
    void postErrorReport(int code, const char* operation) const;  // to the routed window
    void reset() const;  // forget the log and everything scripted

private:
    template <typename F>
    F fn(const char* name) const;
    std::string path_;
};

// The calls whose text starts with prefix.
std::vector<std::string> callsStartingWith(const std::vector<std::string>& calls, const std::string& prefix);

}  // namespace rec
