// The suites' main: GoogleTest's, with the crash report installed.
#include <gtest/gtest.h>

#include "tests/support/crash_report.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    ReportCrashes();
    return RUN_ALL_TESTS();
}
