// Tests whose point is a refusal that root does not meet (a folder without
// write permission) run as the unprivileged user "nobody" when the suite runs
// as root, so they also run in CI.
#pragma once

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zq_test {

// As root: runs the current test again in a new process as nobody and
// returns true (the caller then returns; the child's result is checked here).
// Otherwise false: the caller runs the test itself.
inline bool RanAsNobody()
{
    if (geteuid() != 0)
        return false;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        ADD_FAILURE() << "cannot find this test program";
        return true;
    }
    self[n] = '\0';
    pid_t child = fork();
    if (child == 0) {
        execlp("setpriv", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", self, filter.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "as nobody: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << " (127: setpriv missing)";
    return true;
}

}  // namespace zq_test
