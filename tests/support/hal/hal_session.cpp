#include "hal_session.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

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
}

std::string HalSession::simFile(const char* name) { return std::string(ZQ_SOURCE_DIR) + "/hal/sim/" + name; }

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
    // A session left behind by an aborted run would block this one.
    shell(Script + " stop");
    out = shell(Script + " start " + (halFile.empty() ? simFile("sim.hal") : halFile), &status);
    ok_ = status == 0;
    if (!ok_)
        error_ = out;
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

void HalSession::setp(const std::string& pin, const std::string& value) const
{
    shell("timeout 10 halcmd setp " + pin + " " + value);
}

}  // namespace zqtest
