// Binding every operation by name and by ordinal, through the recording
// stand-ins, and what they record.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "library_loader.h"
#include "recording_control.h"
#include "zq_codes.h"

namespace {

// Views the table as an array of pointers and counts the non-null ones. This holds only while Api
// consists of nothing but function pointers the size of void*; any other member would be
// miscounted.
template <typename Api>
int boundCount(const Api& api)
{
    auto entries = reinterpret_cast<void* const*>(&api);
    int n = 0;
    for (std::size_t i = 0; i < sizeof(Api) / sizeof(void*); ++i)
        n += entries[i] != nullptr;
    return n;
}

// Each operation adds its flag to a sum, so 0 followed by the expanded list is the expected count:
// 0 +1 +0 +1 gives 2.
#define ZQ_COUNT_BY_NAME(r, n, o, byName, byOrdinal, p) +byName
#define ZQ_COUNT_BY_ORDINAL(r, n, o, byName, byOrdinal, p) +byOrdinal

}  // namespace

TEST(Binding, EveryOperationBindsByNameAndByOrdinal)
{
    std::string error;
    ZqApi byName, byOrdinal;
    ASSERT_TRUE(zq::loadMotionLibrary(byName, zq::Binding::ByName, rec::motionStandInPath(), error)) << error;
    ASSERT_TRUE(zq::loadMotionLibrary(byOrdinal, zq::Binding::ByOrdinal, rec::motionStandInPath(), error)) << error;
    EXPECT_EQ(boundCount(byName), 0 ZQAPI32_OPERATIONS(ZQ_COUNT_BY_NAME));
    EXPECT_EQ(boundCount(byOrdinal), 0 ZQAPI32_OPERATIONS(ZQ_COUNT_BY_ORDINAL));
    // Equal addresses show that the ordinal leads to the same function as the name, which the
    // counts alone would not.
    EXPECT_EQ(byName.ZQOpen, byOrdinal.ZQOpen);
    EXPECT_EQ(byName.ZQGetStatus, byOrdinal.ZQGetStatus);
    // An operation without an ordinal binding stays null although the load succeeded, so callers
    // must check before using it.
    EXPECT_EQ(byOrdinal.ZQMoveRelative, nullptr);

    ZqDlgApi dlgName, dlgOrdinal;
    ASSERT_TRUE(zq::loadDialogLibrary(dlgName, zq::Binding::ByName, rec::dialogStandInPath(), error)) << error;
    ASSERT_TRUE(zq::loadDialogLibrary(dlgOrdinal, zq::Binding::ByOrdinal, rec::dialogStandInPath(), error)) << error;
    EXPECT_EQ(boundCount(dlgName), 0 ZQDLG32_OPERATIONS(ZQ_COUNT_BY_NAME));
    EXPECT_EQ(boundCount(dlgOrdinal), 0 ZQDLG32_OPERATIONS(ZQ_COUNT_BY_ORDINAL));
    EXPECT_EQ(dlgName.ZQDLG_ConfigureAxis, dlgOrdinal.ZQDLG_ConfigureAxis);
}

TEST(Recording, LogsCallsAndAnswersScriptedResults)
{
    std::string error;
    ZqApi api;
    ASSERT_TRUE(zq::loadMotionLibrary(api, zq::Binding::ByName, rec::motionStandInPath(), error)) << error;
    rec::Recording r(rec::motionStandInPath());
    r.reset();
    r.setResult("ZQOpen", 3);
    // A queued result is used up first, then the standing one answers: the two opens below return
    // -5, then 3.
    r.queueResult("ZQOpen", -5);
    r.setOut("ZQGetPositionEx@2", -2.5);
    r.setDecode(3, 2);

    EXPECT_EQ(api.ZQOpen(0, zq::OpenMode, ""), -5);
    EXPECT_EQ(api.ZQOpen(0, zq::OpenMode, ""), 3);
    double position = 0;
    api.ZQGetPositionEx(3, 2, &position);
    EXPECT_EQ(position, -2.5);
    EXPECT_EQ(api.ZQDecodeStatus(3, 0x82, zq::SelAxisOn), 1);
    EXPECT_EQ(api.ZQDecodeStatus(3, 0x82, zq::SelAxisError), 1);
    EXPECT_EQ(api.ZQDecodeStatus(3, 0x82, zq::SelTrajectoryComplete), 2);
    EXPECT_EQ(api.ZQDecodeStatus(3, 0x82, zq::SelHome), 0);
    api.ZQMoveRelative(3, 1, 0.1);

    std::vector<std::string> calls = r.calls();
    // Two opens, one position read, four decodes and one move make eight, which holds only because
    // reset() emptied the log beforehand.
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0], "ZQOpen(0, 2, \"\")");
    EXPECT_EQ(calls[2], "ZQGetPositionEx(3, 2, &)");
    EXPECT_EQ(calls[3], "ZQDecodeStatus(3, 130, 1)");
    // Doubles are logged with 17 significant digits, enough to tell any two apart, so 0.1 appears
    // in this longer form.
    EXPECT_EQ(calls[7], "ZQMoveRelative(3, 1, 0.10000000000000001)");
    r.reset();
}
