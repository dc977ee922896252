/*
 * Lists the levels to pin, names them for messages, and predicts which path a pinned level should
 * select.
 */
#include "tests/support/levels.h"

std::vector<Level> OfferedLevels() {
    std::vector<Level> levels;
    // Counting through int needs Level's values to be consecutive and ascending.
    for (int l = int(Level::Sse2); l <= int(ProcessorLevel()); ++l) levels.push_back(Level(l));
    return levels;
}

const char* LevelName(Level level) {
    switch (level) {
        case Level::Sse2: return "SSE2";
        case Level::Ssse3: return "SSSE3";
        case Level::Avx: return "AVX";
        case Level::Avx2: return "AVX2";
        case Level::Avx2Fma: return "AVX2+FMA";
        case Level::Avx512: return "AVX-512";
    }
    return "?";
}

Level PathAt(Level pinned, std::initializer_list<Level> levels) {
    // Sse2 is also the answer when nothing fits, as for levels {Avx2} pinned to Ssse3.
    Level best = Level::Sse2;
    for (Level l : levels)
        if (l <= pinned && l > best) best = l;
    return best;
}
