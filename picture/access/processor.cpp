// Processor levels: the one question to the processor, the pin and the probe
// of the paths taken.
#include "picture/access/processor.h"

#include <stdint.h>

#include "host/host_services.h"

namespace {

// The compiler's checks also ask the system whether it saves the 256-bit
// registers (and the 512-bit and mask ones), which the instruction set bits
// alone do not say.
Level Ask() {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("ssse3")) return Level::Sse2;
    if (!__builtin_cpu_supports("avx")) return Level::Ssse3;
    if (!__builtin_cpu_supports("avx2")) return Level::Avx;
    if (!__builtin_cpu_supports("fma")) return Level::Avx2;
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
        !__builtin_cpu_supports("avx512dq") || !__builtin_cpu_supports("avx512vl"))
        return Level::Avx2Fma;
    return Level::Avx512;
}

// Only the emulated host offers this service: tests of whole calls keep a
// freshly loaded plugin to its SSE2 paths with it.  A real host answers null.
bool HostKeepsToSse2() {
    typedef int32_t (*KeepToSse2Fn)(void);
    KeepToSse2Fn fn = reinterpret_cast<KeepToSse2Fn>(ResolveService("testKeepToSse2"));
    return fn && fn() != 0;
}

Level& Pinned() {
    static Level pinned = HostKeepsToSse2() ? Level::Sse2 : ProcessorLevel();
    return pinned;
}

Level gWidestTaken = Level::Sse2;

}  // namespace

Level ProcessorLevel() {
    static const Level offered = Ask();
    return offered;
}

Level LevelInUse() { return Pinned(); }

PinLevel::PinLevel(Level most) : saved_(Pinned()) { Pinned() = most < ProcessorLevel() ? most : ProcessorLevel(); }

PinLevel::~PinLevel() { Pinned() = saved_; }

void NoteLevelTaken(Level level) {
    if (level > gWidestTaken) gWidestTaken = level;
}

Level WidestLevelTaken() { return gWidestTaken; }

void ForgetLevelsTaken() { gWidestTaken = Level::Sse2; }
