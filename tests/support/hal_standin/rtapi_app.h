/* Stand-in: the entry points a realtime module provides. */
#ifndef RTAPI_APP_H
#define RTAPI_APP_H

#ifdef __cplusplus
extern "C" {
#endif

int rtapi_app_main(void);
void rtapi_app_exit(void);

#ifdef __cplusplus
}
#endif

#endif
