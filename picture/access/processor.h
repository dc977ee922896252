// What the processor offers beyond SSE2, asked once, and the level kernels
// may use.  A kernel with wider variants chooses among them from a small table
// of {level, function}, widest first, ending with its SSE2 entry; tests and
// the bench pin each level in turn.
#pragma once

#include <stddef.h>

// Each level includes the ones before it.  Avx: 256-bit double and float
// lanes, with the system saving their registers; Avx2: 256-bit integer lanes
// as well; Avx2Fma: with fused multiply-add, for paths that do not depend on
// its rounding; Avx512: 512-bit lanes and the mask registers, with the byte,
// word, double and quad-word sets and their 128- and 256-bit forms, and the
// system saving those registers.
enum class Level { Sse2, Ssse3, Avx, Avx2, Avx2Fma, Avx512 };

// The widest level this processor runs.
Level ProcessorLevel();
// The widest level kernels take now: the processor's, or less while pinned.
Level LevelInUse();

// While it lives, kernels take no level above `most` (nor above the
// processor's); the level before is restored when it goes out of scope.
class PinLevel {
public:
    explicit PinLevel(Level most);
    ~PinLevel();
    PinLevel(const PinLevel&) = delete;
    PinLevel& operator=(const PinLevel&) = delete;

private:
    Level saved_;
};

// One row of a kernel's table of paths.
template <class Function>
struct LevelPath {
    Level level;
    Function function;
};

// Records that a kernel chose the path of `level`: for tests that each
// pinned level runs its own code.
void NoteLevelTaken(Level level);
// The widest level any kernel chose since the last ForgetLevelsTaken; Sse2 if
// none chose.
Level WidestLevelTaken();
void ForgetLevelsTaken();

// The first row of the table whose level is in use; the table ends with its
// SSE2 entry, which every processor runs.
template <class Function, size_t N>
const LevelPath<Function>& ChooseLevelPath(const LevelPath<Function> (&table)[N]) {
    static_assert(N > 0, "a table of paths ends with its SSE2 entry");
    const Level in = LevelInUse();
    size_t i = 0;
    while (i + 1 < N && table[i].level > in) ++i;
    NoteLevelTaken(table[i].level);
    return table[i];
}

template <class Function, size_t N>
Function ChoosePath(const LevelPath<Function> (&table)[N]) {
    return ChooseLevelPath(table).function;
}
