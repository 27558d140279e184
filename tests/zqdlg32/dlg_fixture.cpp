#include "dlg_fixture.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>

std::string dialogLibraryFile()
{
    const char* bin = std::getenv("ZQ_TEST_BIN");
    return std::string(bin && *bin ? bin : zq::programDirectory().c_str()) + "/libZQDLG32.so";
}

namespace {
QTemporaryDir& tempConfig()
{
    static QTemporaryDir dir;
    return dir;
}
}  // namespace

QString configHome() { return tempConfig().path(); }

const ZqDlgApi& dlg()
{
    static ZqDlgApi api = [] {
        setenv("ZQAPI32_LIBRARY", rec::motionStandInPath().c_str(), 1);
        setenv("XDG_CONFIG_HOME", configHome().toLocal8Bit().constData(), 1);
        // The two programs bind different subsets; take both.
        ZqDlgApi byName, byOrdinal;
        std::string error;
        if (!zq::loadDialogLibrary(byName, zq::Binding::ByName, dialogLibraryFile(), error) ||
            !zq::loadDialogLibrary(byOrdinal, zq::Binding::ByOrdinal, dialogLibraryFile(), error))
            ADD_FAILURE() << error;
        // Walks both tables as plain arrays of pointers and fills each null entry from the ordinal
        // binding. This holds only while ZqDlgApi has nothing but pointers in it.
        void** a = reinterpret_cast<void**>(&byName);
        void* const* b = reinterpret_cast<void* const*>(&byOrdinal);
        for (std::size_t i = 0; i < sizeof(ZqDlgApi) / sizeof(void*); ++i)
            if (!a[i])
                a[i] = b[i];
        return byName;
    }();
    return api;
}

const rec::Recording& motion()
{
    dlg();
    static rec::Recording r(rec::motionStandInPath());
    return r;
}

ConfigurationRecord configurationOf(std::initializer_list<std::int16_t> moduleTypes)
{
    ConfigurationRecord r{};
    // Fields not set below hold 0x5A bytes instead of zeros, so code that reads them gets a
    // conspicuous value. The list {0, 1} gives AxisCount 2 and module types 0 and 1.
    std::memset(&r, 0x5A, sizeof r);
    r.AxisCount = std::int16_t(moduleTypes.size());
    int n = 0;
    for (std::int16_t t : moduleTypes)
        r.ModuleType[n++] = t;
    return r;
}

MotionConfig patternedMotion()
{
    MotionConfig m;
    auto* bytes = reinterpret_cast<unsigned char*>(&m);
    // Bytes that no assignment below covers keep this pattern, so a copy that loses them shows in
    // a byte compare.
    for (std::size_t i = 0; i < sizeof m; ++i)
        bytes[i] = static_cast<unsigned char>(0x11 + i);
    m.Acceleration = 1000.125;
    m.Deceleration = 2000.25;
    m.MaxVelocity = 0.1 + 0.2;  // no short decimal: must survive the edit box unchanged
    m.MinVelocity = 10;
    m.ProportionalGain = 1.5;
    m.MaxTorque = 80;
    return m;
}

FilterConfig patternedFilter()
{
    FilterConfig f;
    auto* bytes = reinterpret_cast<unsigned char*>(&f);
    for (std::size_t i = 0; i < sizeof f; ++i)
        bytes[i] = static_cast<unsigned char>(0x81 + i);
    f.DerivativeGain = 8;
    f.DerivSampling = 1;
    f.IntegralGain = 0.25;
    f.IntegrationLimit = 500;
    f.VelocityGain = 1e-7;
    f.FollowingError = 4000;
    return f;
}

void DlgTest::SetUp()
{
    ASSERT_NE(dlg().ZQDLG_Initialize, nullptr);
    motion().reset();
    motion().setConfiguration(configurationOf({0, 1}));
    motion().setMotionConfig(patternedMotion());
    motion().setFilterConfig(patternedFilter());
}
