// Loads ZQAPI32 and ZQDLG32 at run time and binds their operations, by name
// or by ordinal, checking every one.
#pragma once

#include <string>

#include "zqapi32.h"
#include "zqdlg32.h"

namespace zq {

enum class Binding { ByName, ByOrdinal };

// Where a library is looked for: the path in ZQAPI32_LIBRARY / ZQDLG32_LIBRARY
// when set, else the platform's file name beside the running program, else
// in the installed library folder relative to it, else the bare file name.
std::string motionLibraryPath();
std::string dialogLibraryPath();
std::string programDirectory();

// On failure the result is false and error names the library and, when the
// library loaded, the missing operation. Libraries stay loaded for the run.
bool loadMotionLibrary(ZqApi& api, Binding binding, std::string& error);
bool loadMotionLibrary(ZqApi& api, Binding binding, const std::string& path, std::string& error);
bool loadDialogLibrary(ZqDlgApi& api, Binding binding, std::string& error);
bool loadDialogLibrary(ZqDlgApi& api, Binding binding, const std::string& path, std::string& error);

// Looks up an extra symbol in an already loaded library (the simulator's
// test hooks, for example); nullptr when it is absent.
void* findSymbol(const std::string& path, const char* name);

}  // namespace zq
