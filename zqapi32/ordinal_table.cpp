// ELF has no export ordinals: binding by ordinal goes through this table.
#include "zqapi32.h"

extern "C" ZQ_EXPORT const ZqOrdinalEntry* ZQOrdinalTable(void)
{
    static const ZqOrdinalEntry table[] = {ZQAPI32_OPERATIONS(ZQ_ORDINAL_TABLE_ROW){0, nullptr, nullptr}};
    return table;
}
