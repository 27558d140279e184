// The automatic tuner's arithmetic on known plants: identification from
// computed runs, the refusals, and the proposal's margins and response.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "identification.h"
#include "prediction.h"
#include "proposal.h"
#include "servo_law.h"

namespace {

using tune::PlantModel;

// The simulator's default gains (P 40, D 68, I 4, limit 10, velocity 0.9).
const tune::TunedGains Defaults{40, 4, 10, 68, 0.9, 0, 0};

const tune::StandardMove Gentle{4000, 2500, 12500, 12500, 0.3};

std::vector<TraceSample> run(const PlantModel& plant, const tune::TunedGains& gains, double outputLimit = 1e6,
                             const tune::StandardMove& move = Gentle)
{
    tune::LoopSetting loop;
    loop.outputLimit = outputLimit;
    return tune::predictRun(plant, gains, loop, move);
}

TEST(AutotuneIdentification, FindsKnownPlants)
{
    const PlantModel plants[] = {
        {1, 20, 0, 0},            // the default motor
        {5, 20, 0, 0},            // heavy
        {0.5, 200, 0, 0},         // light and damped
        {2, 50, 20000, 30000},    // Coulomb friction and a load
    };
    for (const PlantModel& p : plants) {
        SCOPED_TRACE(testing::Message() << "inertia " << p.inertia << " viscous " << p.viscous << " coulomb " << p.coulomb
                                        << " load " << p.load);
        const tune::Identification id = tune::identify({run(p, Defaults)});
        ASSERT_TRUE(id.ok) << id.reason;
        EXPECT_NEAR(id.model.inertia, p.inertia, 0.01 * p.inertia);
        EXPECT_NEAR(id.model.viscous, p.viscous, 0.01 * p.viscous);
        EXPECT_NEAR(id.model.coulomb, p.coulomb, 0.01 * p.coulomb + 50);
        EXPECT_NEAR(id.model.load, p.load, 0.01 * p.load + 50);
        EXPECT_GT(id.fit, 0.999);
    }
}

TEST(AutotuneIdentification, RefusesWhatCannotSupportAModel)
{
    const PlantModel motor{1, 20, 0, 0};
    std::vector<TraceSample> noisy = run(motor, Defaults);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 300000);
    for (TraceSample& s : noisy)
        s.Output += noise(random);

    const struct {
        const char* name;
        std::vector<std::vector<TraceSample>> runs;
        const char* reason;
    } cases[] = {
        {"no samples", {}, "Too little motion"},
        {"no motion", {run(motor, Defaults, 1e6, {0.5, 2500, 12500, 12500, 0.3})}, "Too little motion"},
        {"output at its limit", {run(motor, Defaults, 8000)}, "limit"},
        {"noise", {noisy}, "noisy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tune::Identification id = tune::identify(c.runs);
        EXPECT_FALSE(id.ok);
        EXPECT_NE(id.reason.find(c.reason), std::string::npos) << id.reason;
    }
}

TEST(AutotuneProposal, KeepsMarginsAndFollowsClosely)
{
    const PlantModel plants[] = {
        {1, 20, 0, 0}, {10, 20, 0, 0}, {0.5, 80, 0, 0}, {2, 50, 20000, 30000},
    };
    const tune::StandardMove full{4000, 10000, 50000, 50000, 0.5};
    for (const PlantModel& p : plants) {
        SCOPED_TRACE(testing::Message() << "inertia " << p.inertia << " viscous " << p.viscous);
        tune::LoopSetting loop;
        const tune::Proposal proposal = tune::propose(p, loop);
        ASSERT_TRUE(proposal.ok) << proposal.reason;
        for (double f : {0.7, 1.0, 1.3}) {
            PlantModel off = p;
            off.inertia *= f;
            const tune::Margins m = tune::loopMargins(off, proposal.gains, loop);
            EXPECT_TRUE(m.stable) << f;
            EXPECT_GE(m.phase, 45) << f;
            EXPECT_GE(m.gain, 6) << f;
        }
        const tune::Figures ours = tune::runSummary(tune::predictRun(p, proposal.gains, loop, full), 10);
        const tune::Figures before = tune::runSummary(tune::predictRun(p, Defaults, loop, full), 10);
        EXPECT_LE(ours.overshootCounts, 3);
        EXPECT_LT(ours.rmsFollowingError, before.rmsFollowingError / 2);
        EXPECT_LT(std::fabs(ours.finalError), 1);
    }
}

TEST(AutotuneProposal, MarginsSeeAnUnstableLoop)
{
    const PlantModel motor{1, 20, 0, 0};
    tune::LoopSetting loop;
    EXPECT_TRUE(tune::loopMargins(motor, Defaults, loop).stable);
    tune::TunedGains buzzing = Defaults;
    buzzing.derivative = 5000;  // the velocity loop's gain beyond 2 per sample
    EXPECT_FALSE(tune::loopMargins(motor, buzzing, loop).stable);
    // The margins fall as the loop's delay grows.
    const tune::Proposal p = tune::propose(motor, loop);
    ASSERT_TRUE(p.ok);
    loop.extraDelay = 2;
    const tune::Margins delayed = tune::loopMargins(motor, p.gains, loop);
    EXPECT_LT(delayed.phase, p.nominal.phase);
}

}  // namespace
