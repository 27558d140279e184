#include "motion_link.h"

#include <string>

#include "library_loader.h"

namespace zqdlg {

const ZqApi* motionApi(QString& error)
{
    static ZqApi api;
    static bool bound = false;
    if (bound)
        return &api;

    // Some operations are exported for ordinal binding only; bind both ways
    // and take whichever slot each one filled.
    ZqApi byName, byOrdinal;
    std::string why;
    if (!zq::loadMotionLibrary(byName, zq::Binding::ByName, why) ||
        !zq::loadMotionLibrary(byOrdinal, zq::Binding::ByOrdinal, why)) {
        error = QString::fromStdString(why);
        return nullptr;
    }
    void** merged = reinterpret_cast<void**>(&api);
    void* const* a = reinterpret_cast<void* const*>(&byName);
    void* const* b = reinterpret_cast<void* const*>(&byOrdinal);
    for (std::size_t i = 0; i < sizeof(ZqApi) / sizeof(void*); ++i)
        merged[i] = a[i] ? a[i] : b[i];
    bound = true;
    return &api;
}

}  // namespace zqdlg
