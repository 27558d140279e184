/* Stand-in: string functions a realtime module may use. */
#ifndef RTAPI_STRING_H
#define RTAPI_STRING_H
#include <string.h>
#endif
