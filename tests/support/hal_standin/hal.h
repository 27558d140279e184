/* A stand-in for HAL's component interface (see rtapi.h): components,
 * pins, parameters, functions and HAL memory, all inside the test program.
 * Pins are pointers to cells, as in HAL: an unconnected pin points to a cell
 * of its own that the test reads and writes (hal_standin.h). Parameters are
 * the component's own variables, which must lie in HAL memory. */
#ifndef HAL_H
#define HAL_H

#include "rtapi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HAL_NAME_LEN 47

typedef enum {
    HAL_TYPE_UNSPECIFIED = -1,
    HAL_BIT = 1,
    HAL_FLOAT = 2,
    HAL_S32 = 3,
    HAL_U32 = 4,
} hal_type_t;

typedef enum {
    HAL_DIR_UNSPECIFIED = -1,
    HAL_IN = 16,
    HAL_OUT = 32,
    HAL_IO = (HAL_IN | HAL_OUT),
} hal_pin_dir_t;

typedef enum {
    HAL_RO = 64,
    HAL_RW = 192,
} hal_param_dir_t;

typedef volatile bool hal_bit_t;
typedef volatile double hal_float_t;
typedef volatile rtapi_s32 hal_s32_t;
typedef volatile rtapi_u32 hal_u32_t;

int hal_init(const char* name);
int hal_ready(int comp_id);
int hal_exit(int comp_id);
void* hal_malloc(long int size);

int hal_pin_bit_newf(hal_pin_dir_t dir, hal_bit_t** data_ptr_addr, int comp_id, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
int hal_pin_float_newf(hal_pin_dir_t dir, hal_float_t** data_ptr_addr, int comp_id, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
int hal_pin_s32_newf(hal_pin_dir_t dir, hal_s32_t** data_ptr_addr, int comp_id, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
int hal_pin_u32_newf(hal_pin_dir_t dir, hal_u32_t** data_ptr_addr, int comp_id, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

int hal_param_bit_newf(hal_param_dir_t dir, hal_bit_t* data_addr, int comp_id, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
int hal_param_float_newf(hal_param_dir_t dir, hal_float_t* data_addr, int comp_id, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
int hal_param_s32_newf(hal_param_dir_t dir, hal_s32_t* data_addr, int comp_id, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
int hal_param_u32_newf(hal_param_dir_t dir, hal_u32_t* data_addr, int comp_id, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

int hal_export_funct(const char* name, void (*funct)(void*, long), void* arg, int uses_fp, int reentrant, int comp_id);

#ifdef __cplusplus
}
#endif

#endif
