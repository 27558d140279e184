/* Stand-in: the math a realtime module may use. */
#ifndef RTAPI_MATH_H
#define RTAPI_MATH_H
#include <math.h>
#endif
