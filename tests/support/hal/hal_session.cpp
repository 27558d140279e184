#include "hal_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace zqtest {

std::string shell(const std::string& command, int* status)
{
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    int s = pclose(p);
    if (status)
        *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

namespace {
const std::string Script = std::string(ZQ_SOURCE_DIR) + "/scripts/hal-sim";
// Holds the pid of the test program whose HAL runs, if any.
const char* const TurnFile = "/tmp/zqhal-session.lock";
constexpr auto TurnWait = std::chrono::minutes(10);
constexpr auto ForeignWait = std::chrono::seconds(60);

bool halRuns()
{
    int status = 0;
    shell(Script + " status", &status);
    return status == 0;
}
}  // namespace

HalTurn::HalTurn()
{
    fd_ = open(TurnFile, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error_ = std::string("cannot open ") + TurnFile;
        return;
    }
    (void)fchmod(fd_, 0666);  // every user's test programs take turns
    auto end = std::chrono::steady_clock::now() + TurnWait;
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() > end) {
            error_ = "another test program has held HAL for 10 minutes (" + std::string(TurnFile) + ")";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (halRuns()) {
        char text[32] = {};
        (void)!pread(fd_, text, sizeof text - 1, 0);
        long owner = std::atol(text);
        if (owner > 0 && kill(pid_t(owner), 0) != 0 && errno == ESRCH) {
            // Left behind by a test program that died: nobody else's.
            shell(Script + " stop");
        } else {
            // Someone's own HAL: it may be about to end.
            auto wait = std::chrono::steady_clock::now() + ForeignWait;
            while (halRuns() && std::chrono::steady_clock::now() < wait)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        if (halRuns()) {
            error_ = "HAL already runs, started by someone else: stop it (scripts/hal-sim stop) if it is not in use";
            return;
        }
    }
    started(false);
    ok_ = true;
}

HalTurn::~HalTurn()
{
    if (fd_ >= 0)
        close(fd_);  // and with it the lock
}

void HalTurn::started(bool yes)
{
    std::string text = yes ? std::to_string(getpid()) : std::string();
    if (ftruncate(fd_, 0) == 0 && !text.empty())
        (void)!pwrite(fd_, text.data(), text.size(), 0);
}

std::string HalSession::simFile(const char* name) { return std::string(ZQ_SOURCE_DIR) + "/hal/sim/" + name; }

std::string HalSession::simMachineWith(const std::string& name, const std::string& lines)
{
    std::string base = ::testing::TempDir() + name + "-" + std::to_string(getpid());
    std::ofstream(base + ".hal") << "source " << simFile("sim.hal") << "\n" << lines << "\n";
    // The sim machine's values, for scripts/hal-sim to find beside the file.
    std::ofstream(base + ".ini") << std::ifstream(simFile("sim.ini")).rdbuf();
    return base + ".hal";
}

bool HalSession::required()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

HalSession::HalSession(const std::string& halFile)
{
    int status = 0;
    std::string out = shell("command -v halcmd", &status);
    if (status != 0) {
        error_ = "LinuxCNC's HAL is not installed (scripts/setup installs linuxcnc-uspace)";
        return;
    }
    if (!turn_.ok()) {
        error_ = turn_.error();
        return;
    }
    turn_.started(true);
    out = shell(Script + " start " + (halFile.empty() ? simFile("sim.hal") : halFile), &status);
    ok_ = status == 0;
    if (!ok_) {
        error_ = out;
        turn_.started(false);
    }
}

HalSession::~HalSession()
{
    if (!ok_)
        return;
    // A process that used a HAL controller stays a user component of HAL,
    // and stopping HAL sends it SIGTERM: the test goes on.
    auto previous = std::signal(SIGTERM, SIG_IGN);
    shell(Script + " stop");
    std::signal(SIGTERM, previous);
    turn_.started(false);
}

std::string HalSession::getp(const std::string& pin) const
{
    std::string out = shell("timeout 10 halcmd -s getp " + pin);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    // Only the last line: the non-realtime mode may print notes first.
    std::size_t nl = out.rfind('\n');
    return nl == std::string::npos ? out : out.substr(nl + 1);
}

double HalSession::number(const std::string& pin) const { return std::strtod(getp(pin).c_str(), nullptr); }

HalSession::Recording HalSession::samples(int fifo) const
{
    Recording r;
    const std::string channel = std::to_string(fifo);
    const long depth = std::lround(number("sampler." + channel + ".curr-depth"));
    if (depth <= 0)
        return r;
    int status = 0;
    std::istringstream out(shell("timeout 30 halsampler -t -c " + channel + " -n " + std::to_string(depth), &status));
    if (status != 0) {
        r.error = "halsampler failed: " + out.str();
        return r;
    }
    double lastTag = -1;
    for (std::string line; std::getline(out, line);) {
        // A fresh halsampler marks "overrun" before a first sample number
        // other than 0: lost samples show as a gap in the numbers instead.
        std::istringstream fields(line);
        std::vector<double> row;
        double tag = 0;
        if (!(fields >> tag))
            continue;
        for (double v; fields >> v;)
            row.push_back(v);
        if (lastTag >= 0 && tag != lastTag + 1) {
            r.error = "sample " + std::to_string(long(tag)) + " follows " + std::to_string(long(lastTag)) + ": periods are missing";
            return r;
        }
        lastTag = tag;
        r.rows.push_back(std::move(row));
    }
    if (long(r.rows.size()) != depth)
        r.error = "halsampler gave " + std::to_string(r.rows.size()) + " of " + std::to_string(depth) + " samples";
    return r;
}

void HalSession::setp(const std::string& pin, const std::string& value) const
{
    shell("timeout 10 halcmd setp " + pin + " " + value);
}

void HalSession::sets(const std::string& signal, const std::string& value) const
{
    shell("timeout 10 halcmd sets " + signal + " " + value);
}

std::string HalSession::log() const
{
    // Where scripts/hal-sim start sends it.
    const char* tmp = std::getenv("TMPDIR");
    std::ifstream in(std::string(tmp ? tmp : "/tmp") + "/hal-sim.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ranInChild()
{
    if (std::getenv("ZQ_HAL_CHILD"))
        return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        ADD_FAILURE() << "cannot find this test program (/proc/self/exe)";
        return true;
    }
    int status = 0;
    std::string out = shell(std::string("ZQ_HAL_CHILD=1 '") + self + "' --gtest_color=no --gtest_filter='" + test->test_suite_name() +
                                "." + test->name() + "'",
                            &status);
    if (status != 0)
        ADD_FAILURE() << "in a test program of its own (exit status " << status << "):\n" << out;
    else if (out.find("[  SKIPPED ]") != std::string::npos)
        [&] { GTEST_SKIP() << out; }();
    return true;
}

}  // namespace zqtest
