/*
 * Checks that the records exchanged with the library keep to their size and survive a round trip
 * unchanged. Guarded hands the library a record with marked bytes behind it, so that a write past
 * the end is noticed. The round-trip tests read a record, write back a copy and read again, then
 * compare raw bytes so that unused areas count as well. Refused writes are checked in the same
 * way, by showing that the stored record is still the same.
 */
#include <cstring>
#include <vector>

#include "sim_fixture.h"

namespace {

// A record's bytes followed by a guard that the library must not touch.
template <typename Record>
struct Guarded {
    Guarded() { std::memset(bytes, 0xEE, sizeof bytes); }
    // Points into this object's own bytes, so the pointer must not outlive it.
    Record* record() { return reinterpret_cast<Record*>(bytes); }
    bool guardIntact() const
    {
        for (std::size_t i = sizeof(Record); i < sizeof bytes; ++i)
            if (bytes[i] != 0xEE)
                return false;
        return true;
    }
    // Aligned to 8 for records holding doubles. The guard is the last 32 bytes and starts right at
    // sizeof(Record), with no padding between.
    alignas(8) unsigned char bytes[sizeof(Record) + 32];
};

// The caller must pass the array's true length in n; an n of 0 gives true.
bool allNonZero(const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] == 0)
            return false;
    return true;
}

}  // namespace

using ZqapiRecords = SimTest;

TEST_F(ZqapiRecords, ConfigurationFillsExactly44BytesWithTheAxes)
{
    struct Case {
        std::int16_t id;
        std::vector<std::int16_t> modules;
    };
    // Entry i is the module type of axis i + 1. Controller 3 fills all 16 axes, and its 254 and
    // 255 would turn negative if read as signed bytes.
    const Case cases[] = {
        {0, {0, 1, 2, 7}},
        {1, {0}},
        {3, {0, 1, 2, 3, 4, 5, 6, 7, 16, 18, 254, 255, 0, 2, 1, 3}},
    };
    for (const Case& c : cases) {
        std::int16_t h = open(c.id);
        Guarded<ConfigurationRecord> g;
        ASSERT_EQ(api.ZQGetConfiguration(h, g.record()), 0);
        EXPECT_TRUE(g.guardIntact()) << "controller " << c.id;
        ASSERT_EQ(g.record()->AxisCount, std::int16_t(c.modules.size()));
        for (std::size_t i = 0; i < c.modules.size(); ++i)
            EXPECT_EQ(moduleTypeOf(*g.record(), int(i + 1)), c.modules[i]) << "controller " << c.id << " axis " << i + 1;
    }
    // Axis 16's module type sits in the record's last two bytes.
    std::int16_t h = open(3);
    Guarded<ConfigurationRecord> g;
    api.ZQGetConfiguration(h, g.record());
    // Joined low byte first; 3 is the last entry in controller 3's list above. A layout shifted by
    // a single byte would give another value.
    EXPECT_EQ(g.bytes[42] | (g.bytes[43] << 8), 3);
}

TEST_F(ZqapiRecords, MotionAndFilterRecordsStayWithinTheirSizeAndCarryNonZeroUnusedBytes)
{
    std::int16_t h = open(0);
    for (std::int16_t axis = 1; axis <= 4; ++axis) {
        Guarded<MotionConfig> m;
        Guarded<FilterConfig> f;
        ASSERT_EQ(api.ZQGetMotionConfig(h, axis, m.record()), 0);
        ASSERT_EQ(api.ZQGetFilterConfig(h, axis, f.record()), 0);
        EXPECT_TRUE(m.guardIntact());
        EXPECT_TRUE(f.guardIntact());
        // Non-zero filler makes a loss visible: a record rebuilt from zeros would differ from the
        // one read.
        EXPECT_TRUE(allNonZero(m.record()->Unused0, 4));
        EXPECT_TRUE(allNonZero(m.record()->Unused1, 44));
        EXPECT_TRUE(allNonZero(f.record()->Unused0, 16));
        EXPECT_GT(m.record()->Acceleration, 0);
        EXPECT_GT(f.record()->FollowingError, 0);
    }
    // Both axes are servos, so the difference comes from the axis itself and not from its kind.
    MotionConfig a1{}, a3{};
    api.ZQGetMotionConfig(h, 1, &a1);
    api.ZQGetMotionConfig(h, 3, &a3);
    EXPECT_NE(std::memcmp(a1.Unused1, a3.Unused1, 44), 0) << "unused bytes differ per axis";
}

TEST_F(ZqapiRecords, WritingBackKeepsEveryByteAndAnEditChangesOnlyItsField)
{
    std::int16_t h = open(0);
    MotionConfig original{}, back{};
    api.ZQGetMotionConfig(h, Servo, &original);
    MotionConfig copy = original;
    ASSERT_EQ(api.ZQSetMotionConfig(h, Servo, &copy), 0);
    api.ZQGetMotionConfig(h, Servo, &back);
    EXPECT_EQ(std::memcmp(&original, &back, sizeof back), 0);

    copy.MaxTorque = 55.5;
    ASSERT_EQ(api.ZQSetMotionConfig(h, Servo, &copy), 0);
    api.ZQGetMotionConfig(h, Servo, &back);
    auto* a = reinterpret_cast<const unsigned char*>(&original);
    auto* b = reinterpret_cast<const unsigned char*>(&back);
    for (std::size_t i = 0; i < sizeof back; ++i) {
        // MaxTorque is the double in bytes 44 to 51; these eight may change and are checked by
        // value below.
        if (i < 44 || i >= 52) {
            EXPECT_EQ(a[i], b[i]) << "byte " << i;
        }
    }
    // EXPECT_EQ takes its arguments by reference, and offset 44 is not a multiple of 8, hence the
    // copy.
    double torque = back.MaxTorque;  // packed field: no reference to it
    EXPECT_EQ(torque, 55.5);

    FilterConfig fOriginal{}, fBack{};
    api.ZQGetFilterConfig(h, Servo, &fOriginal);
    FilterConfig fCopy = fOriginal;
    ASSERT_EQ(api.ZQSetFilterConfig(h, Servo, &fCopy), 0);
    api.ZQGetFilterConfig(h, Servo, &fBack);
    EXPECT_EQ(std::memcmp(&fOriginal, &fBack, sizeof fBack), 0);
}

TEST_F(ZqapiRecords, InvalidValuesAreRefusedAndTheStoredRecordKept)
{
    std::int16_t h = open(0);
    MotionConfig before{};
    api.ZQGetMotionConfig(h, Servo, &before);
    // NaN needs its own row: every ordered comparison with it is false, so a check such as v <= 0
    // would let it through. Infinity would pass that check too.
    const double bad[] = {0.0, -1.0, NAN, INFINITY};
    for (double v : bad) {
        MotionConfig m = before;
        m.Acceleration = v;
        EXPECT_EQ(api.ZQSetMotionConfig(h, Servo, &m), zqsim::ErrBadRecord) << v;
        // Starts again from the good record, so that the velocity is the only bad field and the
        // refusal cannot come from the acceleration.
        m = before;
        m.MaxVelocity = v;
        EXPECT_EQ(api.ZQSetMotionConfig(h, Servo, &m), zqsim::ErrBadRecord) << v;
        FilterConfig f{};
        api.ZQGetFilterConfig(h, Servo, &f);
        f.FollowingError = v;
        EXPECT_EQ(api.ZQSetFilterConfig(h, Servo, &f), zqsim::ErrBadRecord) << v;
    }
    MotionConfig after{};
    api.ZQGetMotionConfig(h, Servo, &after);
    // After eight refused writes of the motion record, not one byte may differ.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof after), 0);
}
