// Processor levels: the one question to the processor, the pin and the probe
// of the paths taken.
#include "picture/access/processor.h"

namespace {

// The compiler's checks also ask the system whether it saves the 256-bit
// registers, which the instruction set bits alone do not say.
Lanes Ask() {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("ssse3")) return Lanes::Sse2;
    if (!__builtin_cpu_supports("avx")) return Lanes::Ssse3;
    if (!__builtin_cpu_supports("avx2")) return Lanes::Avx;
    if (!__builtin_cpu_supports("fma")) return Lanes::Avx2;
    return Lanes::Avx2Fma;
}

Lanes& Pinned() {
    static Lanes pinned = ProcessorLanes();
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
