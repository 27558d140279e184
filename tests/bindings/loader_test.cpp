/*
 * Covers two ways loading fails, a file that cannot be opened and one that opens but lacks the
 * operations, and checks that the error text tells which.
 */
#include <gtest/gtest.h>

#include "library_loader.h"

TEST(Loader, MissingLibraryIsNamedInTheError)
{
    ZqApi api;
    std::string error;
    EXPECT_FALSE(zq::loadMotionLibrary(api, zq::Binding::ByName, "/nonexistent/libZQAPI32.so", error));
    EXPECT_NE(error.find("ZQAPI32"), std::string::npos) << error;
    EXPECT_NE(error.find("/nonexistent/libZQAPI32.so"), std::string::npos) << error;
    EXPECT_EQ(api.ZQOpen, nullptr);
}

TEST(Loader, LibraryWithoutTheOperationsNamesTheFirstMissingOne)
{
    // Any shared object without our exports will do.
    ZqDlgApi api;
    std::string error;
    // The math library opens, so the failure comes from the lookup; by ordinal the message gives
    // the number too.
    EXPECT_FALSE(zq::loadDialogLibrary(api, zq::Binding::ByOrdinal, "libm.so.6", error));
    EXPECT_NE(error.find("ZQDLG_Initialize (ordinal 6)"), std::string::npos) << error;
    EXPECT_FALSE(zq::loadDialogLibrary(api, zq::Binding::ByName, "libm.so.6", error));
    EXPECT_NE(error.find("lacks the operation ZQDLG_Initialize"), std::string::npos) << error;
}
