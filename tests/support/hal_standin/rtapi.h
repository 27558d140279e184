/* A stand-in for RTAPI, enough to build a realtime HAL component as part of
 * an ordinary test program: messages are captured, shared memory is plain
 * memory, and module parameters are set by the test before rtapi_app_main.
 * Declarations written from the RTAPI documentation; see hal_standin.h. */
#ifndef RTAPI_H
#define RTAPI_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int8_t rtapi_s8;
typedef uint8_t rtapi_u8;
typedef int16_t rtapi_s16;
typedef uint16_t rtapi_u16;
typedef int32_t rtapi_s32;
typedef uint32_t rtapi_u32;
typedef int64_t rtapi_s64;
typedef uint64_t rtapi_u64;

typedef enum {
    RTAPI_MSG_NONE = 0,
    RTAPI_MSG_ERR,
    RTAPI_MSG_WARN,
    RTAPI_MSG_INFO,
    RTAPI_MSG_DBG,
    RTAPI_MSG_ALL
} msg_level_t;

void rtapi_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void rtapi_print_msg(msg_level_t level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int rtapi_snprintf(char* buf, unsigned long size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

/* Shared memory: a segment per key; a second rtapi_shmem_new with the same
 * key attaches to the same memory. New segments are zero-filled. */
int rtapi_shmem_new(int key, int module_id, unsigned long size);
int rtapi_shmem_delete(int shmem_id, int module_id);
int rtapi_shmem_getptr(int shmem_id, void** ptr);
/* Nanoseconds of the monotonic clock, as LinuxCNC's non-realtime RTAPI gives. */
long long int rtapi_get_time(void);

/* Module parameters. Each macro registers the variable with the stand-in
 * before main() runs; hal_standin_load("names=a,b axes=2,4") sets them as
 * loadrt would. The trailing declaration swallows the caller's semicolon. */
void rtapi_standin_module_param(const char* name, char type, void* address, int count);
#define RTAPI_STANDIN_MP(var, type, count)                                                                      \
    static void __attribute__((constructor)) rtapi_standin_mp_##var(void)                                      \
    {                                                                                                          \
        rtapi_standin_module_param(#var, type, (void*)&var, count);                                            \
    }                                                                                                          \
    extern int rtapi_standin_mp_unused_##var
#define RTAPI_MP_INT(var, descr) RTAPI_STANDIN_MP(var, 'i', 1)
#define RTAPI_MP_LONG(var, descr) RTAPI_STANDIN_MP(var, 'l', 1)
#define RTAPI_MP_STRING(var, descr) RTAPI_STANDIN_MP(var, 's', 1)
#define RTAPI_MP_ARRAY_INT(var, num, descr) RTAPI_STANDIN_MP(var, 'i', num)
#define RTAPI_MP_ARRAY_LONG(var, num, descr) RTAPI_STANDIN_MP(var, 'l', num)
#define RTAPI_MP_ARRAY_STRING(var, num, descr) RTAPI_STANDIN_MP(var, 's', num)

#define MODULE_AUTHOR(s) extern int rtapi_standin_module_author
#define MODULE_DESCRIPTION(s) extern int rtapi_standin_module_description
#define MODULE_LICENSE(s) extern int rtapi_standin_module_license
#define MODULE_INFO(k, v) extern int rtapi_standin_module_info

#ifdef __cplusplus
}
#endif

#endif
