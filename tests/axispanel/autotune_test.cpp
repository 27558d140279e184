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
const tune::Gains Defaults{40, 4, 10, 68, 0.9, 0, 0};

const tune::StandardMove Gentle{4000, 2500, 12500, 12500, 0.3};

// Computes a run without the simulator. The default limit of 1e6 lies well above the outputs these
// plants need, so the output is clipped only where a case passes a lower limit.
std::vector<TraceSample> run(const PlantModel& plant, const tune::Gains& gains, double outputLimit = 1e6,
                             const tune::StandardMove& move = Gentle)
{
    tune::LoopSetting loop;
    loop.outputLimit = outputLimit;
    return tune::predictRun(plant, gains, loop, move);
}

// A round trip: each plant's run is computed from known numbers, and identification has to recover
// those numbers from the samples alone.
TEST(AutotuneIdentification, FindsKnownPlants)
{
    const PlantModel plants[] = {
        {1, 20, 0, 0},            // the default motor
        {5, 20, 0, 0},            // heavy
        {0.5, 200, 0, 0},         // light and damped
        {2, 50, 20000, 30000},    // Coulomb friction and a load
        {1, 20, 0, 0, 1},         // read in whole counts
    };
    for (const PlantModel& p : plants) {
        SCOPED_TRACE(testing::Message() << "inertia " << p.inertia << " viscous " << p.viscous << " coulomb " << p.coulomb
                                        << " load " << p.load);
        const tune::Identification id = tune::identify({run(p, Defaults)});
        ASSERT_TRUE(id.ok) << id.reason;
        // An encoder's steps leave the fit a little noise (outputs here reach 1e5).
        const double share = p.encoderStep > 0 ? 0.05 : 1e-6, slack = p.encoderStep > 0 ? 1000 : 1e-3;
        EXPECT_NEAR(id.model.inertia, p.inertia, share * p.inertia);
        EXPECT_NEAR(id.model.viscous, p.viscous, share * p.viscous);
        // Coulomb friction and load are zero for several plants, where a purely relative tolerance
        // would be zero too; slack gives them an absolute one. For 20000 without encoder steps the
        // tolerance is 1e-6 * 20000 + 1e-3 = 0.021.
        EXPECT_NEAR(id.model.coulomb, p.coulomb, share * p.coulomb + slack);
        EXPECT_NEAR(id.model.load, p.load, share * p.load + slack);
        EXPECT_EQ(id.model.encoderStep, p.encoderStep);
        EXPECT_GT(id.fit, p.encoderStep > 0 ? 0.99 : 0.999999);
    }
}

TEST(AutotuneIdentification, RefusesWhatCannotSupportAModel)
{
    const PlantModel motor{1, 20, 0, 0};
    std::vector<TraceSample> noisy = run(motor, Defaults);
    // The fixed seed repeats the same noise at each run of the test, so the refusal does not
    // depend on chance.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 300000);
    for (TraceSample& s : noisy)
        s.Output += noise(random);

    // Each case spoils one condition that identification needs. The reason is matched by a
    // fragment, which ties the refusal to its cause while leaving the rest of the wording free.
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
    // Travels as far as Gentle but with four times its next three values, so the comparison of
    // following errors is made on a harder move than the identification runs.
    const tune::StandardMove full{4000, 10000, 50000, 50000, 0.5};
    for (const PlantModel& p : plants) {
        SCOPED_TRACE(testing::Message() << "inertia " << p.inertia << " viscous " << p.viscous);
        tune::LoopSetting loop;
        const tune::Proposal proposal = tune::propose(p, loop);
        ASSERT_TRUE(proposal.ok) << proposal.reason;
        // The gains are proposed for p itself and then checked on a plant whose inertia is 30%
        // lower, as proposed for, and 30% higher. For the plant of inertia 10 that means 7, 10 and
        // 13, all with the same gains.
        for (double f : {0.7, 1.0, 1.3}) {
            PlantModel off = p;
            off.inertia *= f;
            const tune::Margins m = tune::loopMargins(off, proposal.gains, loop);
            EXPECT_TRUE(m.stable) << f;
            EXPECT_GE(m.phase, 45) << f;
            EXPECT_GE(m.gain, 6) << f;
        }
        // Both sets of gains drive the same plant through the same move and loop, so the
        // difference between the two summaries comes from the gains alone.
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
    // The default gains have to pass first; only the derivative changes afterwards, so it alone
    // accounts for the unstable verdict.
    EXPECT_TRUE(tune::loopMargins(motor, Defaults, loop).stable);
    tune::Gains buzzing = Defaults;
    buzzing.derivative = 5000;  // the velocity loop's gain beyond 2 per sample
    EXPECT_FALSE(tune::loopMargins(motor, buzzing, loop).stable);
    // The margins fall as the loop's delay grows.
    const tune::Proposal p = tune::propose(motor, loop);
    ASSERT_TRUE(p.ok);
    // Raised only after the proposal was made, so p.nominal keeps the margins without the delay
    // and the same gains are measured again with it.
    loop.extraDelay = 2;
    const tune::Margins delayed = tune::loopMargins(motor, p.gains, loop);
    EXPECT_LT(delayed.phase, p.nominal.phase);
}

}  // namespace

// ---- the tuner on the simulator, driven as the window's timer drives it

#include <cstring>
#include <fstream>

#include "../zqapi32/sim_fixture.h"
#include "tuner.h"
#include "zqtrace.h"

namespace {

// Runs the real tuner against the simulated controller. Nothing moves by itself: a test alternates
// tuner.poll() with run(), which lets simulated time pass. Held snapshots taken before and after
// show whether the tuner left the axis's gains as it found them.
class AutoTunerTest : public TuningSimTest {
protected:

    // Controller 1: one servo with the plant given.
    std::int16_t openPlant(const std::string& plant)
    {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // written and closed before reload() reads it. The environment variable also has to be set
        // before the reload.
        std::ofstream(path, std::ios::binary) << "[controller 1]\naxes = servo:0\n[controller 1 axis 1]\n" << plant;
        setenv("ZQSIM_CONFIG", path.c_str(), 1);
        EXPECT_EQ(hooks.reload(), 0);
        const std::int16_t h = open(1);
        EXPECT_EQ(api.ZQEnableAxis(h, 1, 1), 0);
        run(200);  // a load settles against the integral
        return h;
    }

    // Stops when poll() returns false or after 4000 rounds, so a tuner that hangs fails the test
    // instead of blocking it. True means only that the tuner is no longer running; callers check
    // state() to tell success from failure.
    bool pollUntilDone(tune::AutoTuner& tuner)
    {
        for (int i = 0; i < 4000 && tuner.poll(); ++i)
            run(50);
        return !tuner.running();
    }

    // The gains and limits of one axis as the controller reports them. The members start zeroed,
    // so a field that a read leaves alone still compares equal between two snapshots.
    struct Held {
        MotionConfig motion{};
        FilterConfig filter{};
        ExtraGains extra{};
    };
    Held held(std::int16_t h)
    {
        Held g;
        api.ZQGetMotionConfig(h, 1, &g.motion);
        api.ZQGetFilterConfig(h, 1, &g.filter);
        trace.ZQX_ReadExtraGains(h, 1, &g.extra);
        return g;
    }
    // Compares bytes without tolerance: a gain restored only approximately counts as changed.
    static bool same(const Held& a, const Held& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

    // Points at the fixture's own function tables, which the base class holds and which therefore
    // outlive it.
    tune::TestLibrary lib{&api, &trace};
};

// Takes one tuner through its whole course: start() ends in Proposed, apply() runs a verification
// that ends in Verified, and revert() brings back the first gains. Both start() and apply() only
// begin their work, so each is followed by polling.
TEST_F(AutoTunerTest, ProposesAppliesVerifiesAndReverts)
{
    // truth repeats in numbers what the plant text sets; the empty text relies on the simulator's
    // defaults, inertia 1 and viscous friction 20.
    const struct {
        const char* name;
        std::string plant;
        tune::PlantModel truth;
    } cases[] = {
        {"the default motor", "", {1, 20, 0, 0}},
        {"heavy, with Coulomb friction and a load", "inertia = 4\nviscous_friction = 60\ncoulomb_friction = 20000\nload = 30000\n",
         {4, 60, 20000, 30000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int16_t h = openPlant(c.plant);
        const Held before = held(h);
        tune::AutoTuner tuner(lib, h);
        tune::AutoTuneSettings settings;
        ASSERT_TRUE(tuner.start(settings)) << tuner.message();
        ASSERT_TRUE(pollUntilDone(tuner));
        ASSERT_EQ(tuner.state(), tune::AutoTuner::State::Proposed) << tuner.message();
        EXPECT_LE(tuner.moves(), 5);
        EXPECT_FALSE(tuner.tripped());
        EXPECT_FALSE(tuner.leftWindow());
        const tune::PlantModel& m = tuner.identification().model;
        EXPECT_NEAR(m.inertia, c.truth.inertia, 0.03 * c.truth.inertia);
        EXPECT_NEAR(m.viscous, c.truth.viscous, 0.05 * c.truth.viscous);
        // The added 200 is the whole tolerance when the true value is zero. With 20000 it becomes
        // 0.05 * 20000 + 200 = 1200.
        EXPECT_NEAR(m.coulomb, c.truth.coulomb, 0.05 * c.truth.coulomb + 200);
        EXPECT_NEAR(m.load, c.truth.load, 0.05 * c.truth.load + 200);
        EXPECT_TRUE(same(held(h), before)) << "the test moves change no gain";
        EXPECT_FALSE(tuner.predicted().empty());

        ASSERT_TRUE(tuner.apply()) << tuner.message();
        ASSERT_TRUE(pollUntilDone(tuner));
        ASSERT_EQ(tuner.state(), tune::AutoTuner::State::Verified) << tuner.message();
        EXPECT_TRUE(tuner.applied());
        EXPECT_FALSE(same(held(h), before));
        // An exact comparison, so the proposal must already be a value the controller's field can
        // hold; rounding it only while writing would fail here.
        EXPECT_EQ(double(held(h).motion.ProportionalGain), tuner.proposal().gains.proportional);
        const tune::Figures& predicted = tuner.predictedFigures();
        const tune::Figures& measured = tuner.measuredFigures();
        EXPECT_LE(measured.overshootCounts, 3);
        // The prediction comes from the identified model and the measurement from the simulator,
        // hence a tolerance of 30% of the measured error.
        EXPECT_NEAR(predicted.rmsFollowingError, measured.rmsFollowingError, 0.3 * measured.rmsFollowingError);

        // Unlike apply(), this needs no polling: the old gains are read back directly afterwards.
        ASSERT_TRUE(tuner.revert());
        EXPECT_TRUE(same(held(h), before));
        api.ZQClose(h);
    }
}

TEST_F(AutoTunerTest, AMoveNearTheFollowingErrorLimitIsStoppedAndTheNextIsGentler)
{
    // The default gains on a heavy axis pass half of this limit at once.
    const std::int16_t h = openPlant("inertia = 10\nviscous_friction = 20\n");
    // The configuration is read first and written back with one field changed, so the axis's other
    // filter settings stay as they are.
    FilterConfig f{};
    api.ZQGetFilterConfig(h, 1, &f);
    f.FollowingError = 60;
    ASSERT_EQ(api.ZQSetFilterConfig(h, 1, &f), 0);
    // Taken after the limit was lowered, because the snapshot includes the filter configuration;
    // the final comparison therefore expects the limit of 60 to be still in place.
    const Held before = held(h);
    tune::AutoTuner tuner(lib, h);
    tune::AutoTuneSettings settings;
    ASSERT_TRUE(tuner.start(settings)) << tuner.message();
    double worst = 0;
    // The same loop as pollUntilDone, written out to sample the following error between polls.
    // worst is the largest of those samples, not a continuous peak.
    for (int i = 0; i < 4000 && tuner.poll(); ++i) {
        double e = 0;
        api.ZQGetFollowingError(h, 1, &e);
        worst = std::max(worst, std::fabs(e));
        run(50);
    }
    EXPECT_FALSE(tuner.tripped());
    EXPECT_FALSE(tuner.leftWindow());
    EXPECT_LT(worst, double(f.FollowingError));
    EXPECT_FALSE(has(h, 1, zq::SelAxisError));
    // At least two moves show that the first did not suffice, while the error limit was never
    // reached and a proposal still came out.
    EXPECT_GE(tuner.moves(), 2) << "the first move was not stopped: " << tuner.message();
    EXPECT_LE(tuner.moves(), 5);
    EXPECT_TRUE(same(held(h), before));
    EXPECT_EQ(tuner.state(), tune::AutoTuner::State::Proposed) << tuner.message();
}

// Four endings in turn on one handle: cancelled, destroyed during verification, an amplifier
// fault, and a start refused because another handle is testing the axis. Each block destroys its
// tuner before the next begins.
TEST_F(AutoTunerTest, CancelAFaultOrAnotherTesterLeaveTheGainsAsTheyWere)
{
    const std::int16_t h = openPlant("");
    const Held before = held(h);
    {
        tune::AutoTuner tuner(lib, h);
        ASSERT_TRUE(tuner.start({}));
        // Five rounds bring the tuner well into its work; the assertion below makes sure that the
        // cancel meets a running one.
        for (int i = 0; i < 5; ++i)
            tuner.poll(), run(50);
        ASSERT_TRUE(tuner.running());
        tuner.cancel();
        EXPECT_EQ(tuner.state(), tune::AutoTuner::State::Cancelled);
        EXPECT_TRUE(same(held(h), before));
    }
    // Lets motion left by the cancelled tuner end, so the next one starts from rest.
    runUntilStopped(h, 1);
    {
        // Closed in the middle of the verification: the window's close.
        tune::AutoTuner tuner(lib, h);
        ASSERT_TRUE(tuner.start({}));
        ASSERT_TRUE(pollUntilDone(tuner));
        ASSERT_TRUE(tuner.apply());
        // One round after apply() leaves the verification unfinished; the closing brace then
        // destroys the tuner, and its destructor has to put the old gains back.
        tuner.poll(), run(50);
    }
    EXPECT_TRUE(same(held(h), before)) << "unverified gains stay behind";
    runUntilStopped(h, 1);
    {
        tune::AutoTuner tuner(lib, h);
        ASSERT_TRUE(tuner.start({}));
        tuner.poll(), run(100);
        ASSERT_EQ(hooks.injectAmplifierFault(1, 1, 1), 0);
        EXPECT_TRUE(pollUntilDone(tuner));
        EXPECT_EQ(tuner.state(), tune::AutoTuner::State::Failed);
        EXPECT_FALSE(tuner.message().empty());
        // Cleared again, since the handle is used further and a standing fault would disturb the
        // next block.
        ASSERT_EQ(hooks.injectAmplifierFault(1, 1, 0), 0);
    }
    EXPECT_TRUE(same(held(h), before));
    // Enabled again after the fault, so a disabled axis cannot be what refuses the last start.
    ASSERT_EQ(api.ZQEnableAxis(h, 1, 1), 0);
    {
        const std::int16_t other = open(1);
        const TestGuard g{-1e6, 1e6, 0, 0, 0};
        // The second handle claims axis 1 of the same controller. The tuner on the first handle
        // must then refuse and carry the library's code in its message.
        ASSERT_EQ(trace.ZQX_TestBegin(other, 1, &g), 0);
        tune::AutoTuner tuner(lib, h);
        EXPECT_FALSE(tuner.start({}));
        EXPECT_NE(tuner.message().find("(-35)"), std::string::npos) << tuner.message();
    }
}

}  // namespace

// ---- zqtrace --autotune

#include <QProcess>
#include <QStringList>

namespace {

// Starts the real program in its own process and checks the exit code, the last line of standard
// output and standard error.
TEST(ZqtraceAutotune, ExitsByItsOutcomeWithTheJsonLast)
{
    const QString bin = QString::fromLocal8Bit(qgetenv("ZQ_TEST_BIN"));
    const struct {
        const char* name;
        QStringList args;
        int exit;
        std::vector<const char*> json;  // in the last line
        const char* reason;             // in standard error
    } cases[] = {
        {"applied and verified", {"--axis", "1", "--distance", "1000", "--apply", "--json", "--moves", "4"}, 0,
         {"\"moves\":", "\"tripped\":false", "\"left_window\":false", "\"applied\":true", "\"model\":{\"inertia\":",
          "\"gains_before\":{\"p\":40,", "\"gains\":{", "\"predicted\":{\"overshoot_counts\":", "\"rms_ferror_counts\":",
          "\"measured\":{\"overshoot_counts\":"},
         ""},
        {"a stepper", {"--axis", "2", "--json"}, 1, {"\"applied\":false", "\"gains\":null", "\"measured\":null"}, "loop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The fixture above sets this variable in the test process, and a child would inherit it.
        // Without it the program runs on the simulator's default configuration.
        env.remove("ZQSIM_CONFIG");
        p.setProcessEnvironment(env);
        p.start(bin + "/zqtrace", QStringList{"--autotune", "--controller", "0"} + c.args);
        // False when the program could not be started as well as after 60 seconds, so the checks
        // below see a finished process.
        ASSERT_TRUE(p.waitForFinished(60000));
        const std::string err = p.readAllStandardError().toStdString();
        EXPECT_EQ(p.exitCode(), c.exit) << err;
        // Trimmed before the split, because the final newline would otherwise make the last
        // element an empty string.
        const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().split('\n');
        const std::string last = lines.last().toStdString();
        EXPECT_EQ(last.front(), '{');
        EXPECT_EQ(last.back(), '}');
        for (const char* key : c.json)
            EXPECT_NE(last.find(key), std::string::npos) << key << " in " << last;
        // An empty reason is found in any text, so the successful case places no demand on
        // standard error.
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        // A refusal has to be exactly one line of standard error, counted by its newlines.
        if (c.exit != 0) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
}

}  // namespace
