// Calling convention, export markers and the window handle type shared by
// both controller libraries.
#pragma once

#if defined(_WIN32)
#define ZQ_CALL __stdcall
#define ZQ_EXPORT  // exports and their ordinals come from the .def files
#else
#define ZQ_CALL
#define ZQ_EXPORT __attribute__((visibility("default")))
#endif

// The owner or target window of a library call. Here it is the QObject (a
// QWidget for dialogs) that receives posted window messages.
typedef void* ZqWindow;

// One row of a library's ordinal table: ELF has no export ordinals, so each
// library exports this table, ended by a row with ordinal 0.
struct ZqOrdinalEntry {
    unsigned short ordinal;
    const char* name;
    void (*function)(void);
};

// A library builds its ordinal table from its operation list with this row.
#define ZQ_ORDINAL_TABLE_ROW(result, name, ordinal, byName, byOrdinal, params) \
    {ordinal, #name, reinterpret_cast<void (*)(void)>(&name)},
