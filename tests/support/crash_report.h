// What a suite prints when a test dies by a signal: the test's name, the
// run's seed and the processor level it was pinned to, so the case can be
// run again alone.  ctest shows only that the program crashed.
#pragma once

// Installs the handlers and the listener that notes each test as it starts;
// called once, from main, before the tests run.
void ReportCrashes();

// The level the running test is pinned to now, a static name (null: none).
void NoteCrashLevel(const char* level);
