/*
 * Checks that the dialog library binds by symbol name and by ordinal, and that both routes reach
 * the same functions. The expected rows are generated from the shared operation list and compared
 * with the table that the loaded library exports.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "dlg_fixture.h"

namespace {

struct Operation {
    const char* name;
    unsigned short ordinal;
};
// Keeps the name, turned into a string, and the ordinal of each listed operation, and drops the
// other columns.
#define ROW(result, name, ordinal, byName, byOrdinal, params) {#name, ordinal},
const Operation Operations[] = {ZQDLG32_OPERATIONS(ROW)};
#undef ROW

}  // namespace

TEST(ZqDlgBinding, BindsByNameAndByOrdinal)
{
    for (auto binding : {zq::Binding::ByName, zq::Binding::ByOrdinal}) {
        ZqDlgApi api;
        std::string error;
        EXPECT_TRUE(zq::loadDialogLibrary(api, binding, dialogLibraryFile(), error)) << error;
    }
}

TEST(ZqDlgBinding, EveryOperationHasItsOrdinalAndName)
{
    void* lib = dlopen(dialogLibraryFile().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto table = reinterpret_cast<const ZqOrdinalEntry* (*)()>(dlsym(lib, "ZQOrdinalTable"));
    ASSERT_NE(table, nullptr);

    int rows = 0;
    // An entry with ordinal 0 ends the table. The search below stops there too, which is how a
    // missing operation is noticed.
    for (const ZqOrdinalEntry* e = table(); e->ordinal != 0; ++e)
        ++rows;
    EXPECT_EQ(rows, int(std::size(Operations)));
    for (const Operation& op : Operations) {
        void* byName = dlsym(lib, op.name);
        EXPECT_NE(byName, nullptr) << op.name;
        const ZqOrdinalEntry* e = table();
        while (e->ordinal != 0 && e->ordinal != op.ordinal)
            ++e;
        ASSERT_NE(e->ordinal, 0) << op.name;
        EXPECT_STREQ(e->name, op.name);
        EXPECT_EQ(reinterpret_cast<void*>(e->function), byName) << op.name;
    }
    dlclose(lib);
}
