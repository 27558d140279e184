// The simulator's configuration parser: any text is either refused with an
// error naming the file and the line, or gives controllers the model can run.
#include "axis_model.h"
#include "fuzz_check.h"
#include "sim_config.h"

// A text has two permitted outcomes: a refusal that leaves no setups behind, or a set of
// controllers whose fields all pass the range checks below.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    zqsim::ControllerSetups setups;
    std::string error;
    // The name passed here must come back in the error, so the prefix check covers the file name
    // as well as the wording.
    if (!zqsim::parseConfig(text, "fuzz.ini", setups, error)) {
        FUZZ_CHECK(error.rfind("Simulator configuration fuzz.ini, line ", 0) == 0, "error text: %s", error.c_str());
        FUZZ_CHECK(setups.empty(), "a refused text filled the controllers");
        return 0;
    }
    FUZZ_CHECK(!setups.empty(), "accepted without a controller");
    for (const auto& [id, c] : setups) {
        FUZZ_CHECK(id == c.id && id >= 0, "controller %d filed as %d", c.id, id);
        FUZZ_CHECK(!c.axes.empty() && c.axes.size() <= 16, "controller %d has %zu axes", id, c.axes.size());
        FUZZ_CHECK(c.latencyMs >= 0 && c.latencyMs <= 10000, "latency %g", c.latencyMs);
        for (const zqsim::AxisSetup& a : c.axes) {
            // Written as bounds that must hold, these checks also catch NaN, because every ordered
            // comparison with NaN is false.
            FUZZ_CHECK(std::fabs(a.home) <= zqsim::PositionLimit, "home %g", a.home);
            FUZZ_CHECK(std::fabs(a.limitNegative) <= zqsim::PositionLimit &&
                           std::fabs(a.limitPositive) <= zqsim::PositionLimit && a.limitNegative < a.limitPositive,
                       "limits %g %g", a.limitNegative, a.limitPositive);
            // Zero is an accepted value here, unlike a negative one.
            FUZZ_CHECK(a.countsPerRev >= 0 && a.countsPerRev <= zqsim::PositionLimit, "counts per rev %g",
                       a.countsPerRev);
        }
    }
    return 0;
}
