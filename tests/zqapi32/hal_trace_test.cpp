// The trace extension on a HAL controller, until the component captures:
// every operation answers -27 with its text, and the controller goes on.
#include "hal_session.h"
#include "sim_fixture.h"
#include "zqtrace.h"

namespace {

TEST(HalTrace, EveryOperationSaysTheCaptureIsNotAvailable)
{
    zqtest::HalSession session;
    ZQ_REQUIRE_HAL(session);
    const ZqApi& api = simApi();
    const SimHooks& hooks = simHooks();
    ZqTraceApi trace;
    ASSERT_TRUE(zq::loadTraceExtension(trace, zq::motionLibraryPath()));
    hooks.useManualClock(0);
    setenv("ZQSIM_CONFIG", zqtest::HalSession::simFile("controllers.ini").c_str(), 1);
    ASSERT_EQ(hooks.reload(), 0);
    const std::int16_t h = api.ZQOpen(0, zq::OpenMode, "");
    ASSERT_GT(h, 0);

    TraceInfo info{};
    TraceSample sample{};
    for (std::int16_t got : {trace.ZQX_TraceArm(h, 1, 4000), trace.ZQX_TraceInfo(h, &info),
                             trace.ZQX_TraceRead(h, 0, 1, &sample), trace.ZQX_TraceCancel(h)})
        EXPECT_EQ(got, TraceUnavailableCode);
    char text[128] = {};
    ASSERT_EQ(trace.ZQErrorText(TraceUnavailableCode, text, sizeof text), 0);
    EXPECT_STREQ(text, "Trace capture is not available on this controller");
    EXPECT_EQ(api.ZQPendingError(h), TraceUnavailableCode);
    EXPECT_EQ(api.ZQEnableAxis(h, 1, 1), 0);
    EXPECT_EQ(api.ZQDecodeStatus(h, api.ZQGetStatus(h, 1), zq::SelAxisOn), 1);

    api.ZQClose(h);
    hooks.reload();
    unsetenv("ZQSIM_CONFIG");
}

}  // namespace
