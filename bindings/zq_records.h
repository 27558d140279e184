// Records handed by reference to the motion-control library. Byte-exact,
// little-endian; some float64 fields sit at offsets that are not multiples
// of 8, hence the packed layout.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct ConfigurationRecord {
    std::uint8_t Unused0[4];
    std::int16_t AxisCount;
    std::uint8_t Unused1[6];
    std::int16_t ModuleType[16];  // axis n at ModuleType[n - 1], offset 10 + 2n
};

struct MotionConfig {
    double Acceleration;
    double Deceleration;
    double MaxVelocity;
    double MinVelocity;
    std::uint8_t Unused0[4];
    double ProportionalGain;
    double MaxTorque;
    std::uint8_t Unused1[44];
};

struct FilterConfig {
    double DerivativeGain;
    double DerivSampling;
    double IntegralGain;
    double IntegrationLimit;
    double VelocityGain;
    std::uint8_t Unused0[16];
    double FollowingError;
};

#pragma pack(pop)

static_assert(sizeof(ConfigurationRecord) == 44);
static_assert(offsetof(ConfigurationRecord, AxisCount) == 4);
static_assert(offsetof(ConfigurationRecord, ModuleType) == 12);

static_assert(sizeof(MotionConfig) == 96);
static_assert(offsetof(MotionConfig, Acceleration) == 0);
static_assert(offsetof(MotionConfig, Deceleration) == 8);
static_assert(offsetof(MotionConfig, MaxVelocity) == 16);
static_assert(offsetof(MotionConfig, MinVelocity) == 24);
static_assert(offsetof(MotionConfig, Unused0) == 32);
static_assert(offsetof(MotionConfig, ProportionalGain) == 36);
static_assert(offsetof(MotionConfig, MaxTorque) == 44);
static_assert(offsetof(MotionConfig, Unused1) == 52);

static_assert(sizeof(FilterConfig) == 64);
static_assert(offsetof(FilterConfig, DerivativeGain) == 0);
static_assert(offsetof(FilterConfig, DerivSampling) == 8);
static_assert(offsetof(FilterConfig, IntegralGain) == 16);
static_assert(offsetof(FilterConfig, IntegrationLimit) == 24);
static_assert(offsetof(FilterConfig, VelocityGain) == 32);
static_assert(offsetof(FilterConfig, Unused0) == 40);
static_assert(offsetof(FilterConfig, FollowingError) == 56);

// Module type of axis n (1-based); callers keep n within 1..16.
inline std::int16_t moduleTypeOf(const ConfigurationRecord& rec, int axis)
{
    return rec.ModuleType[axis - 1];
}
