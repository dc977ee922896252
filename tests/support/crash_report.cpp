#include "tests/support/crash_report.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testhost/signals.h"
#include "tests/support/random.h"

namespace {

// Written when a test starts, read by the handler: nothing in the handler
// formats or allocates.
char gCase[512] = "no test (outside any test)";
const char* volatile gLevel = nullptr;

const struct {
    int number;
    const char* name;
} kSignals[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
                {SIGILL, "SIGILL"},   {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"}};
struct sigaction gPrevious[NSIG];

void Put(const char* text) {
    for (size_t n = strlen(text); n > 0;) {
        const ssize_t done = write(2, text, n);
        if (done <= 0) return;
        text += done, n -= size_t(done);
    }
}

// Prints the case, then lets the signal do what it did before: a sanitizer's
// report, or the default end of the process.
void OnSignal(int sig, siginfo_t* info, void* context) {
    const char* name = "a signal";
    for (const auto& s : kSignals)
        if (s.number == sig) name = s.name;
    Put("\n*** died by ");
    Put(name);
    Put(" in ");
    Put(gCase);
    if (const char* level = gLevel) {
        Put(", pinned to ");
        Put(level);
    }
    Put("\n");
    th::PassSignalOn(gPrevious[sig], sig, info, context);
}

class CaseNotes : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& test) override {
        gLevel = nullptr;
        snprintf(gCase, sizeof gCase, "%s.%s (KRV_SEED=%u)", test.test_suite_name(), test.name(), TestSeed());
    }
    void OnTestEnd(const testing::TestInfo&) override {
        gLevel = nullptr;
        snprintf(gCase, sizeof gCase, "no test (between tests)");
    }
};

}  // namespace

void ReportCrashes() {
    // A stack of its own, so that a stack overflow is reported too, unless
    // a sanitizer has set one already.
    static char stack[64 * 1024];
    stack_t alt = {};
    if (sigaltstack(nullptr, &alt) == 0 && (alt.ss_flags & SS_DISABLE)) {
        alt = {};
        alt.ss_sp = stack;
        alt.ss_size = sizeof stack;
        sigaltstack(&alt, nullptr);
    }
    for (const auto& s : kSignals) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = OnSignal;
        sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(s.number, &sa, &gPrevious[s.number]);
    }
    testing::UnitTest::GetInstance()->listeners().Append(new CaseNotes);
}

void NoteCrashLevel(const char* level) { gLevel = level; }
