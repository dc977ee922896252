// Running kernels at every processor level this machine has, each pinned in
// turn, and checking that the pinned level's own code ran.
#pragma once

#include <initializer_list>
#include <vector>

#include "picture/access/processor.h"

// Sse2 up to ProcessorLevel(), lowest first.
std::vector<Level> OfferedLevels();
const char* LevelName(Level level);

// The level of the path a kernel with paths at `levels` must take while
// `pinned`: the widest of them not above it.
Level PathAt(Level pinned, std::initializer_list<Level> levels);

// For each offered level: pins it, forgets the paths taken, calls run(level)
// and expects the kernel's widest path taken to be PathAt(level, levels).
template <class Run>
void AtEveryLevel(std::initializer_list<Level> levels, Run run);

#include <gtest/gtest.h>

#include "tests/support/crash_report.h"

template <class Run>
void AtEveryLevel(std::initializer_list<Level> levels, Run run) {
    for (Level level : OfferedLevels()) {
        SCOPED_TRACE(testing::Message() << "pinned to " << LevelName(level));
        PinLevel pin(level);
        ForgetLevelsTaken();
        NoteCrashLevel(LevelName(level));
        run(level);
        NoteCrashLevel(nullptr);
        EXPECT_STREQ(LevelName(PathAt(level, levels)), LevelName(WidestLevelTaken()))
            << "the path taken while pinned to " << LevelName(level);
    }
}
