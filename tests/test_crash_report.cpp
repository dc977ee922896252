// The suites' crash report: a test that dies by a signal names itself, the
// run's seed and the level it was pinned to.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/levels.h"

namespace {

constexpr const char* kDyingChild = "KRV_CRASH_REPORT_CHILD";

TEST(CrashReport, NamesTheCaseTheSeedAndTheLevel) {
    int err[2];
    ASSERT_EQ(0, pipe(err));
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        dup2(err[1], 2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(err[0]);
        close(err[1]);
        setenv(kDyingChild, "1", 1);
        setenv("KRV_SEED", "4321", 1);
        execl(program_invocation_name, program_invocation_name, "--gtest_filter=CrashReport.DiesAtTheWidestLevel",
              (char*)nullptr);
        _exit(3);
    }
    close(err[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(err[0]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string widest = LevelName(OfferedLevels().back());
    EXPECT_NE(std::string::npos, text.find("*** died by SIGSEGV in CrashReport.DiesAtTheWidestLevel (KRV_SEED=4321), "
                                           "pinned to " +
                                           widest + "\n"))
        << text;
}

TEST(CrashReport, DiesAtTheWidestLevel) {
    if (!getenv(kDyingChild)) GTEST_SKIP() << "run by NamesTheCaseTheSeedAndTheLevel";
    // A page no access is allowed to: a real fault, which no sanitizer
    // reports before the signal comes.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, page);
    AtEveryLevel({}, [&](Level level) {
        if (level == OfferedLevels().back()) *static_cast<volatile int*>(page) = 1;
    });
}

}  // namespace
