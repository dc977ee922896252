// Processor levels: the one question to the processor, the pin and the probe
// of the paths taken.
#include "picture/access/processor.h"

#include <stdint.h>

#include "host/host_services.h"

namespace {

// The compiler's checks also ask the system whether it saves the 256-bit
// registers (and the 512-bit and mask ones), which the instruction set bits
// alone do not say.
Lanes Ask() {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("ssse3")) return Lanes::Sse2;
    if (!__builtin_cpu_supports("avx")) return Lanes::Ssse3;
    if (!__builtin_cpu_supports("avx2")) return Lanes::Avx;
    if (!__builtin_cpu_supports("fma")) return Lanes::Avx2;
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
        !__builtin_cpu_supports("avx512dq") || !__builtin_cpu_supports("avx512vl"))
        return Lanes::Avx2Fma;
    return Lanes::Avx512;
}

// Only the emulated host offers this service: tests of whole calls keep a
// freshly loaded plugin to its SSE2 paths with it.  A real host answers null.
bool HostKeepsToSse2() {
    typedef int32_t (*KeepToSse2Fn)(void);
    KeepToSse2Fn fn = reinterpret_cast<KeepToSse2Fn>(ResolveService("testKeepToSse2"));
    return fn && fn() != 0;
}

Lanes& Pinned() {
    static Lanes pinned = HostKeepsToSse2() ? Lanes::Sse2 : ProcessorLanes();
    return pinned;
}

Lanes gWidestTaken = Lanes::Sse2;

}  // namespace

Lanes ProcessorLanes() {
    static const Lanes offered = Ask();
    return offered;
}

Lanes LanesInUse() { return Pinned(); }

PinLanes::PinLanes(Lanes most) : saved_(Pinned()) {
    Pinned() = most < ProcessorLanes() ? most : ProcessorLanes();
}

PinLanes::~PinLanes() { Pinned() = saved_; }

void NoteLanesTaken(Lanes level) {
    if (level > gWidestTaken) gWidestTaken = level;
}

Lanes WidestLanesTaken() { return gWidestTaken; }

void ForgetLanesTaken() { gWidestTaken = Lanes::Sse2; }
