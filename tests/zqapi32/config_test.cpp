/*
 * Checks how the library takes its controllers from the file named in ZQSIM_CONFIG: which settings
 * reach the model, how mistakes are reported, how latency moves the clock and which paths are
 * refused. Most tests write a temporary file through load(), which sets the variable and reloads,
 * and then look at the result through ZQOpen and the calls on its handle. A failure is expected
 * twice, from the reload and from the next open, with the reason in the error text. The variable
 * belongs to the whole process, so the fixture clears it after each test.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "sim_fixture.h"

namespace {

class ZqapiConfig : public SimTest {
protected:
    // The variable goes first: a reload with it still set would look for the file just removed
    // instead of leaving the next test without a configuration.
    void TearDown() override
    {
        unsetenv("ZQSIM_CONFIG");
        std::remove(path.c_str());
        hooks.reload();
    }

    // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file before reload() reads it. Returns the code of the reload, 0 for a file that was
    // accepted.
    int load(const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
        setenv("ZQSIM_CONFIG", path.c_str(), 1);
        return hooks.reload();
    }

    std::string errorText(std::int16_t code)
    {
        char buffer[zq::ErrorTextSize];
        api.ZQErrorText(code, buffer, sizeof buffer);
        return buffer;
    }

    // The process ID keeps test programs that run at the same time from overwriting each other's
    // file.
    std::string path = "/tmp/zqapi32_test_" + std::to_string(::getpid()) + ".ini";
};

}  // namespace

TEST_F(ZqapiConfig, AFileReplacesTheBuiltInControllers)
{
    // Axes are numbered from 1 in the order of the list, so "stepper:99" is axis 2, the one its
    // own section then describes. "[Controller" and "AXES" also show that upper and lower case are
    // treated alike.
    ASSERT_EQ(load("# two cards\n"
                   "[controller 7]\n"
                   "description = Bench card\n"
                   "latency_ms = 2.5\n"
                   "axes = 0, stepper:99, 255\n"
                   "\n"
                   "[Controller 7 Axis 2]\n"
                   "home = 400\n"
                   "limits = -600, 900\n"
                   "counts_per_rev = 0\n"
                   "[controller 9]\n"
                   "AXES = 4\n"),
              0);
    // Controller 0 is not in the file, so it must no longer be found.
    EXPECT_EQ(api.ZQOpen(0, zq::OpenMode, ""), zqsim::ErrControllerNotFound);
    std::int16_t h = open(7);
    ConfigurationRecord rec{};
    api.ZQGetConfiguration(h, &rec);
    EXPECT_EQ(rec.AxisCount, 3);
    EXPECT_EQ(moduleTypeOf(rec, 2), 99);
    EXPECT_EQ(moduleTypeOf(rec, 3), 255);

    // Axis 2 is a stepper (exact following) with its own switches, no index.
    api.ZQEnableAxis(h, 2, 1);
    api.ZQMoveAbsolute(h, 2, 400);
    runUntilStopped(h, 2);
    EXPECT_EQ(followingError(h, 2), 0.0);
    EXPECT_TRUE(has(h, 2, zq::SelHome));
    EXPECT_FALSE(has(h, 2, zq::SelIndex));
    // The target 1000 lies beyond the positive limit of 900, so the axis must come to rest with
    // that switch on.
    api.ZQMoveAbsolute(h, 2, 1000);
    runUntilStopped(h, 2);
    EXPECT_TRUE(has(h, 2, zq::SelPositiveLimit));

    // 2.5 ms per call moves the manual clock.
    double before = hooks.nowMs();
    double d;
    for (int i = 0; i < 4; ++i)
        api.ZQGetPositionEx(h, 1, &d);
    EXPECT_DOUBLE_EQ(hooks.nowMs() - before, 10.0);
    EXPECT_GT(open(9), 0);
}

TEST_F(ZqapiConfig, MalformedFilesFailTheOpenNamingFileAndLine)
{
    // "line" counts from 1 and is where the mistake must be reported; "why" is only a part of the
    // expected message.
    struct Case {
        const char* text;
        int line;
        const char* why;
    };
    const Case cases[] = {
        {"[controller 0]\naxes = 0\nspeed = 3\n", 3, "unknown key"},
        {"[controller 0]\naxes = 0\nhal = my mill\n", 3, "zqmotion instance"},
        {"[controller 0]\naxes = 0, x\n", 2, "module type"},
        {"[controller 0]\naxes = motor:1\n", 2, "servo or stepper"},
        {"[controller 0]\naxes = 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n", 2, "1 to 16 axes"},
        {"[controller 0]\naxes = \n", 2, "1 to 16 axes"},
        {"[controller 0]\nlatency_ms = 15\n[controller 1]\naxes = 0\n", 3, "no \"axes\""},
        {"[controller 0]\naxes = 0\nlatency_ms = -1\n", 3, "latency_ms"},
        {"[controller 0]\naxes = 0\nlatency_ms = 1e\n", 3, "latency_ms"},
        {"[controller 0]\naxes = 0\nlatency_ms = +-5\n", 3, "latency_ms"},
        {"[controller 0]\naxes = 0\nlatency_ms = 5 6\n", 3, "latency_ms"},
        {"[controller 0]\naxes = 0\n[controller 0 axis 1]\nlimits = +-5, 5\n", 4, "limits"},
        {"[controller 0]\naxes = 0\n[controller 0 axis 1]\nhome = 1e300\n", 4, "home"},
        {"[controller 0]\naxes = 0 # one;\n[controller 0 axis 1] home = 5\n", 3, "closing"},
        {"[controller 0]\naxes = 0\n[controller 0]\naxes = 1\n", 3, "defined twice"},
        {"[controller 0]\naxes = 0\n[controller 0 axis 2]\n", 3, "no axis 2"},
        {"[controller 0 axis 1]\n", 1, "not defined above"},
        {"[controller 0]\naxes = 0\n[controller 0 axis 1]\nlimits = 5, -5\n", 4, "negative limit first"},
        {"[controller 0]\naxes = 0\n[controller 0 axis 1]\nhome = nan\n", 4, "home"},
        {"[controller 0]\naxes = 0\njust words\n", 3, "key = value"},
        {"axes = 0\n", 1, "outside a section"},
        {"[controller x]\n", 1, "controller ID"},
        {"[controller 0\n", 1, "closing"},
        {"[motor 0]\n", 1, "unknown section"},
        {"# nothing\n", 1, "no [controller N]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(load(c.text), zqsim::ErrConfigMalformed);
        EXPECT_EQ(api.ZQOpen(0, zq::OpenMode, ""), zqsim::ErrConfigMalformed);
        std::string text = errorText(zqsim::ErrConfigMalformed);
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find("line " + std::to_string(c.line) + ":"), std::string::npos) << text;
        EXPECT_NE(text.find(c.why), std::string::npos) << text;
    }
    // Mended file: the next open reads it again.
    std::ofstream(path, std::ios::binary) << "[controller 0]\naxes = 0, 1\n";
    EXPECT_GT(api.ZQOpen(0, zq::OpenMode, ""), 0);
}

// Whatever this machine has of LinuxCNC, a HAL controller without its
// instance gives an error, and the simulated controllers beside it work.
TEST_F(ZqapiConfig, AHalControllerThatCannotBeReachedFailsAloneWithAReason)
{
    // The reload accepts the file although the instance "zq-nowhere" does not exist; the failure
    // belongs to opening controller 5.
    ASSERT_EQ(load("[controller 0]\naxes = 0\n[controller 5]\nhal = zq-nowhere\naxes = 0, 1\n"), 0);
    std::int16_t code = api.ZQOpen(5, zq::OpenMode, "");
    EXPECT_TRUE(code == zqsim::ErrHalNotRunning || code == zqsim::ErrHalNotLoaded || code == zqsim::ErrHalUnavailable)
        << code;
    std::string text = errorText(code);
    EXPECT_TRUE(text.find("HAL") != std::string::npos) << text;
    EXPECT_GT(api.ZQOpen(0, zq::OpenMode, ""), 0);
}

TEST_F(ZqapiConfig, AnUnreadableFileFailsTheOpen)
{
    setenv("ZQSIM_CONFIG", "/nonexistent/zqsim.ini", 1);
    EXPECT_EQ(hooks.reload(), zqsim::ErrConfigUnreadable);
    EXPECT_EQ(api.ZQOpen(0, zq::OpenMode, ""), zqsim::ErrConfigUnreadable);
    EXPECT_NE(errorText(zqsim::ErrConfigUnreadable).find("/nonexistent/zqsim.ini"), std::string::npos);
}

TEST_F(ZqapiConfig, TheSlowBuiltInControllerTakes15MsPerCall)
{
    std::int16_t h = open(2);
    double before = hooks.nowMs();
    double d;
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(api.ZQGetPositionEx(h, 1, &d), 0);
    // 50 calls of 15 ms each make 750 ms.
    EXPECT_DOUBLE_EQ(hooks.nowMs() - before, 750.0);
    // Decoding and the pending error stay on the host side.
    api.ZQDecodeStatus(h, 0, 1);
    api.ZQPendingError(h);
    EXPECT_DOUBLE_EQ(hooks.nowMs() - before, 750.0);

    ASSERT_EQ(hooks.setLatency(2, 0), 0);
    api.ZQGetPositionEx(h, 1, &d);
    // With the latency at 0 the last call adds nothing, so the total is still 750.
    EXPECT_DOUBLE_EQ(hooks.nowMs() - before, 750.0);
}

TEST_F(ZqapiConfig, TheRealClockMovesTheModelWithoutBeingStepped)
{
    hooks.useManualClock(0);
    std::int16_t h = open(0);
    api.ZQEnableAxis(h, Stepper, 1);
    api.ZQMoveRelative(h, Stepper, 100000);
    double start = hooks.nowMs();
    // Only lets 50 ms of real time pass; no call here advances the clock by hand.
    while (hooks.nowMs() - start < 50) {
    }
    EXPECT_GT(position(h, Stepper), 0.0);
    EXPECT_EQ(hooks.advanceClock(1), zqsim::ErrManualClockOff);
    hooks.useManualClock(1);
}

// The examples users copy: the configuration blocks of both READMEs, as they
// stand in the files.
TEST_F(ZqapiConfig, TheReadmeExamplesLoadAsWritten)
{
    for (const char* readme : {ZQ_SOURCE_DIR "/README.md", ZQ_SOURCE_DIR "/zqapi32/README.md"}) {
        SCOPED_TRACE(readme);
        std::ifstream in(readme);
        std::stringstream all;
        all << in.rdbuf();
        std::string text = all.str();
        std::size_t start = text.find("```ini\n");
        ASSERT_NE(start, std::string::npos);
        // Skips the opening fence, which is 7 characters long with its line break, so that the
        // example starts at its first line of settings.
        start += 7;
        std::string example = text.substr(start, text.find("```", start) - start);
        // Makes sure that the block found is the expected one. Its comment behind a value must
        // also be accepted by the load below.
        ASSERT_NE(example.find("latency_ms = 0                 # ms per call"), std::string::npos);
        ASSERT_EQ(load(example), 0) << errorText(zqsim::ErrConfigMalformed);
        std::int16_t h = open(0);
        ConfigurationRecord rec{};
        api.ZQGetConfiguration(h, &rec);
        EXPECT_EQ(rec.AxisCount, 3);
        EXPECT_EQ(moduleTypeOf(rec, 3), 99);
    }
}

// Only regular files of bounded size are read; anything else fails at once
// with a text naming the file, and the open never blocks.
TEST_F(ZqapiConfig, OnlyRegularFilesOfBoundedSizeAreRead)
{
    std::string dir = path + ".d";
    std::string fifo = path + ".fifo";
    std::string large = path + ".large";
    std::filesystem::create_directory(dir);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        std::ofstream(large) << "[controller 0]\naxes = 0\n";
        // Extends the file to 64 MiB with zero bytes. It still begins with a valid section and is
        // a regular file, which leaves its size as the reason to refuse it.
        std::filesystem::resize_file(large, 64 << 20);
    }
    // Each name would trap a plain read in its own way: /dev/zero never ends, and opening a FIFO
    // for reading waits until there is a writer.
    for (const std::string& name : {std::string("/dev/zero"), fifo, dir, large}) {
        SCOPED_TRACE(name);
        setenv("ZQSIM_CONFIG", name.c_str(), 1);
        // The reload runs in a second thread so that a blocked one is reported after 10 seconds.
        // Without the writer opened below, result.get() would then wait forever.
        auto result = std::async(std::launch::async, [&] { return int(hooks.reload()); });
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the open blocks";
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets the reader go
        }
        EXPECT_EQ(result.get(), zqsim::ErrConfigUnreadable);
        EXPECT_EQ(api.ZQOpen(0, zq::OpenMode, ""), zqsim::ErrConfigUnreadable);
        EXPECT_NE(errorText(zqsim::ErrConfigUnreadable).find(name), std::string::npos)
            << errorText(zqsim::ErrConfigUnreadable);
    }
    // TearDown removes only the file at "path", so these three have to be removed here.
    std::filesystem::remove(dir);
    std::filesystem::remove(fifo);
    std::filesystem::remove(large);
}
