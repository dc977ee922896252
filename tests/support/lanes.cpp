/*
 * Lists and chooses processor levels by comparing Lanes values as numbers, so the enum must stay
 * gapless and ordered from narrowest to widest.
 */
#include "tests/support/lanes.h"

std::vector<Lanes> OfferedLanes() {
    std::vector<Lanes> levels;
    for (int l = int(Lanes::Sse2); l <= int(ProcessorLanes()); ++l) levels.push_back(Lanes(l));
    return levels;
}

const char* LanesName(Lanes level) {
    switch (level) {
        case Lanes::Sse2: return "SSE2";
        case Lanes::Ssse3: return "SSSE3";
        case Lanes::Avx: return "AVX";
        case Lanes::Avx2: return "AVX2";
        case Lanes::Avx2Fma: return "AVX2+FMA";
        case Lanes::Avx512: return "AVX-512";
    }
    return "?";
}

// Pinned to Avx with paths {Ssse3, Avx2}, this gives Ssse3; with none low enough, Sse2.
Lanes PathAt(Lanes pinned, std::initializer_list<Lanes> levels) {
    Lanes best = Lanes::Sse2;
    for (Lanes l : levels)
        if (l <= pinned && l > best) best = l;
    return best;
}
