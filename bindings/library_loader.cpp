/*
 * Finds a motion or dialog library on disk, loads it and fills a struct of function pointers,
 * through which a program then calls the library. A path goes from libraryPath to loadOnce, which
 * keeps the handles that the whole program shares, and bind then walks a table of operations and
 * the struct's slots in step. The trace extension takes its symbols through findSymbol and so uses
 * the same handles. Handles are not released, which keeps the bound pointers valid until the
 * program ends.
 */
#include "library_loader.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "zqtrace.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zq {
namespace {

// A row's index is also the index of its slot in the API struct. The two flags say by which
// bindings the operation is looked up.
struct Operation {
    const char* name;
    unsigned short ordinal;
    bool byName;
    bool byOrdinal;
};

#if defined(_WIN32)
using Handle = HMODULE;
Handle openLibrary(const std::string& path, std::string& why)
{
    Handle h = LoadLibraryA(path.c_str());
    if (!h)
        why = "error " + std::to_string(GetLastError());
    return h;
}
void* symbolByName(Handle h, const char* name) { return reinterpret_cast<void*>(GetProcAddress(h, name)); }
void* symbolByOrdinal(Handle h, unsigned short ordinal)
{
    // The ordinal travels in the low word of the name pointer; GetProcAddress takes it as a number
    // because the rest is zero.
    return reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCEA(ordinal)));
}
const char* const MotionFile = "ZQAPI32.dll";
const char* const DialogFile = "ZQDLG32.dll";
#else
using Handle = void*;
Handle openLibrary(const std::string& path, std::string& why)
{
    // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails the
    // load and not a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // afterwards.
    Handle h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // Read once into a variable, since dlerror clears its message when called; a null must not
        // reach the string assignment.
        const char* text = dlerror();
        why = text ? text : "unknown reason";
    }
    return h;
}
void* symbolByName(Handle h, const char* name) { return dlsym(h, name); }
void* symbolByOrdinal(Handle h, unsigned short ordinal)
{
    using TableFn = const ZqOrdinalEntry* (*)();
    auto table = reinterpret_cast<TableFn>(dlsym(h, "ZQOrdinalTable"));
    if (!table)
        return nullptr;
    // Ordinal 0 ends the table, so it can't be looked up; a null table counts as empty.
    for (const ZqOrdinalEntry* e = table(); e && e->ordinal != 0; ++e)
        if (e->ordinal == ordinal)
            return reinterpret_cast<void*>(e->function);
    return nullptr;
}
const char* const MotionFile = "libZQAPI32.so";
const char* const DialogFile = "libZQDLG32.so";
#endif

// Loaded once per path for the whole run, as a program loads its libraries.
Handle loadOnce(const std::string& path, std::string& why)
{
    static std::map<std::string, Handle> loaded;
    auto it = loaded.find(path);
    if (it != loaded.end())
        return it->second;
    Handle h = openLibrary(path, why);
    // Only successes are kept: after a failure the next call with the same path tries to load
    // again.
    if (h)
        loaded.emplace(path, h);
    return h;
}

// An empty variable counts as unset. A path from the variable is returned without checking that it
// exists, so a wrong one shows up as a load error and not as a silent fallback.
std::string libraryPath(const char* variable, const char* file)
{
    const char* fromEnv = std::getenv(variable);
    if (fromEnv && *fromEnv)
        return fromEnv;
    const std::filesystem::path program = programDirectory();
    std::error_code ec;
    // Beside the program, as built; then the installed layout. The run path
    // is not left to dlopen, which sanitizer runtimes intercept and so lose.
    for (const std::filesystem::path& candidate : {program / file, program / ZQ_LIBDIR_FROM_BINDIR / file})
        if (std::filesystem::exists(candidate, ec))
            return candidate.lexically_normal().string();
    return file;
}

// Fills a local struct first and copies it to api only when every required lookup has succeeded,
// so a failure leaves the caller's struct as it was.
template <typename Slots, std::size_t N>
bool bind(const char* library, const std::string& path, const Operation (&ops)[N], Slots& api, Binding binding, std::string& error)
{
    std::string why;
    Handle h = loadOnce(path, why);
    if (!h) {
        error = std::string("Cannot load the library ") + library + " from " + path + ": " + why;
        return false;
    }
    Slots bound{};
    // Treats the struct as an array of pointers, which holds only while its members are all
    // function pointers in table order.
    void** slot = reinterpret_cast<void**>(&bound);
    for (std::size_t i = 0; i < N; ++i) {
        const Operation& op = ops[i];
        void* fn = nullptr;
        if (binding == Binding::ByName && op.byName) {
            fn = symbolByName(h, op.name);
            if (!fn) {
                error = std::string("The library ") + library + " (" + path + ") lacks the operation " + op.name;
                return false;
            }
        } else if (binding == Binding::ByOrdinal && op.byOrdinal) {
            fn = symbolByOrdinal(h, op.ordinal);
            if (!fn) {
                error = std::string("The library ") + library + " (" + path + ") lacks the operation " + op.name +
                        " (ordinal " + std::to_string(op.ordinal) + ")";
                return false;
            }
        }
        // An operation not offered by the chosen binding gets a null slot without an error, so
        // callers must know which binding carries what they call.
        slot[i] = fn;
    }
    api = bound;
    return true;
}

#define ZQ_OPERATION_ROW(result, name, ordinal, byName, byOrdinal, params) {#name, ordinal, byName != 0, byOrdinal != 0},
const Operation MotionOperations[] = {ZQAPI32_OPERATIONS(ZQ_OPERATION_ROW)};
const Operation DialogOperations[] = {ZQDLG32_OPERATIONS(ZQ_OPERATION_ROW)};
#undef ZQ_OPERATION_ROW

// Checks the size only: three rows need 24 bytes with 8-byte pointers. Two swapped members would
// still pass.
static_assert(sizeof(ZqApi) == sizeof(MotionOperations) / sizeof(Operation) * sizeof(void*),
              "one slot per operation, in table order");
static_assert(sizeof(ZqDlgApi) == sizeof(DialogOperations) / sizeof(Operation) * sizeof(void*),
              "one slot per operation, in table order");

}  // namespace

std::string programDirectory()
{
#if defined(_WIN32)
    char buffer[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(std::string(buffer, n)).parent_path().string();
#else
    std::error_code ec;
    // Without a readable link the current directory stands in for the program's.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
#endif
}

std::string motionLibraryPath() { return libraryPath("ZQAPI32_LIBRARY", MotionFile); }
std::string dialogLibraryPath() { return libraryPath("ZQDLG32_LIBRARY", DialogFile); }

bool loadMotionLibrary(ZqApi& api, Binding binding, const std::string& path, std::string& error)
{
    return bind("ZQAPI32", path, MotionOperations, api, binding, error);
}
bool loadMotionLibrary(ZqApi& api, Binding binding, std::string& error)
{
    return loadMotionLibrary(api, binding, motionLibraryPath(), error);
}
bool loadDialogLibrary(ZqDlgApi& api, Binding binding, const std::string& path, std::string& error)
{
    return bind("ZQDLG32", path, DialogOperations, api, binding, error);
}
bool loadDialogLibrary(ZqDlgApi& api, Binding binding, std::string& error)
{
    return loadDialogLibrary(api, binding, dialogLibraryPath(), error);
}

// Loads the library if this path has not been loaded yet. The reason for a failed load is dropped,
// so null means either no library or no symbol.
void* findSymbol(const std::string& path, const char* name)
{
    std::string why;
    Handle h = loadOnce(path, why);
    return h ? symbolByName(h, name) : nullptr;
}

bool loadTraceExtension(ZqTraceApi& api, const std::string& path)
{
    ZqTraceApi found;
    // Each group is found whole or not at all; the trace is needed, the
    // tuning group may be missing.
    bool whole = true;
#define ZQ_FIND_EXTENSION_OPERATION(result, name, params)                                 \
    found.name = reinterpret_cast<decltype(found.name)>(findSymbol(path, #name)); \
    whole = whole && found.name != nullptr;
    ZQTRACE_OPERATIONS(ZQ_FIND_EXTENSION_OPERATION)
    if (!whole) {
        // Unlike bind, a failure here clears the caller's struct.
        api = ZqTraceApi{};
        return false;
    }
    // The flag is still true at this point, so it now tells whether the tuning group is complete.
    ZQTUNE_OPERATIONS(ZQ_FIND_EXTENSION_OPERATION)
#undef ZQ_FIND_EXTENSION_OPERATION
    if (!whole) {
#define ZQ_CLEAR_TUNE_OPERATION(result, name, params) found.name = nullptr;
        ZQTUNE_OPERATIONS(ZQ_CLEAR_TUNE_OPERATION)
#undef ZQ_CLEAR_TUNE_OPERATION
    }
    // These three don't affect the result: each may be null even when true is returned, so test
    // them before calling.
    found.ZQErrorText = reinterpret_cast<decltype(found.ZQErrorText)>(findSymbol(path, "ZQErrorText"));
    found.ZQReadSpeed = reinterpret_cast<decltype(found.ZQReadSpeed)>(findSymbol(path, "ZQReadSpeed"));
    found.ZQSetSpeed = reinterpret_cast<decltype(found.ZQSetSpeed)>(findSymbol(path, "ZQSetSpeed"));
    api = found;
    return true;
}

}  // namespace zq
