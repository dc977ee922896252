// Running kernels at every processor level this machine has, each pinned in
// turn, and checking that the pinned level's own code ran.
#pragma once

#include <initializer_list>
#include <vector>

#include "picture/access/processor.h"

// Sse2 up to ProcessorLanes(), lowest first.
std::vector<Lanes> OfferedLanes();
const char* LanesName(Lanes level);

// The level of the path a kernel with paths at `levels` must take while
// `pinned`: the widest of them not above it.
Lanes PathAt(Lanes pinned, std::initializer_list<Lanes> levels);

// For each offered level: pins it, forgets the paths taken, calls run(level)
// and expects the kernel's widest path taken to be PathAt(level, levels).
template <class Run>
void AtEveryLevel(std::initializer_list<Lanes> levels, Run run);

#include <gtest/gtest.h>

#include "tests/support/crash_report.h"

template <class Run>
void AtEveryLevel(std::initializer_list<Lanes> levels, Run run) {
    for (Lanes level : OfferedLanes()) {
        SCOPED_TRACE(testing::Message() << "pinned to " << LanesName(level));
        PinLanes pin(level);
        ForgetLanesTaken();
        NoteCrashLevel(LanesName(level));
        run(level);
        NoteCrashLevel(nullptr);
        EXPECT_STREQ(LanesName(PathAt(level, levels)), LanesName(WidestLanesTaken()))
            << "the path taken while pinned to " << LanesName(level);
    }
}
