/*
 * Loads the motion library twice, binding once by name and once by ordinal, and compares both
 * results with the symbols and the ordinal table that the library exports. The operation list
 * macro drives the comparison, so an operation added to the list is checked without a change here.
 */
#include <cstring>

#include "sim_fixture.h"

TEST(ZqapiBinding, EveryOperationBindsByNameAndByOrdinalToTheSameFunction)
{
    std::string error;
    ZqApi byName{}, byOrdinal{};
    ASSERT_TRUE(zq::loadMotionLibrary(byName, zq::Binding::ByName, error)) << error;
    ASSERT_TRUE(zq::loadMotionLibrary(byOrdinal, zq::Binding::ByOrdinal, error)) << error;

    std::string path = zq::motionLibraryPath();
    using TableFn = const ZqOrdinalEntry* (*)();
    auto tableFn = reinterpret_cast<TableFn>(zq::findSymbol(path, "ZQOrdinalTable"));
    ASSERT_NE(tableFn, nullptr);
    // Searches up to the closing row with ordinal 0 and gives null for an ordinal that is not in
    // the table. As the named symbol must not be null, a missing row fails the comparison.
    auto byOrdinalNumber = [&](unsigned short ordinal) -> void* {
        for (const ZqOrdinalEntry* e = tableFn(); e->ordinal != 0; ++e)
            if (e->ordinal == ordinal)
                return reinterpret_cast<void*>(e->function);
        return nullptr;
    };
    int rows = 0;
    for (const ZqOrdinalEntry* e = tableFn(); e->ordinal != 0; ++e)
        ++rows;

    // Counted to be compared with the rows: a surplus row in the table would pass every lookup and
    // shows only in the totals.
    int operations = 0;
// The flags tell which bindings are to be compared; the symbol and its table row are checked
// whatever the flags say.
#define ZQ_CHECK_OPERATION(result, name, ordinal, nameFlag, ordinalFlag, params)             \
    {                                                                                         \
        ++operations;                                                                         \
        void* named = zq::findSymbol(path, #name);                                            \
        EXPECT_NE(named, nullptr) << #name;                                                   \
        EXPECT_EQ(named, byOrdinalNumber(ordinal)) << #name << " @" << ordinal;              \
        if (nameFlag) {                                                                       \
            EXPECT_EQ(reinterpret_cast<void*>(byName.name), named) << #name;                  \
        }                                                                                     \
        if (ordinalFlag) {                                                                    \
            EXPECT_EQ(reinterpret_cast<void*>(byOrdinal.name), named) << #name;               \
        }                                                                                     \
    }
    ZQAPI32_OPERATIONS(ZQ_CHECK_OPERATION)
#undef ZQ_CHECK_OPERATION
    EXPECT_EQ(rows, operations);
    simHooks();  // every hook is exported
}
