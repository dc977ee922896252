#include "picture/access/processor.h"

namespace {

// The compiler's checks also ask the system whether it saves the 256-bit
// registers, which the instruction set bits alone do not say.
bool Ask(bool avx2) {
    __builtin_cpu_init();
    return avx2 ? __builtin_cpu_supports("avx2") : __builtin_cpu_supports("avx");
}

int gAvx = -1;   // not yet asked

}  // namespace

bool ProcessorHasAvx() {
    static const bool has = Ask(false);
    return has;
}

bool ProcessorHasAvx2() {
    static const bool has = ProcessorHasAvx() && Ask(true);
    return has;
}

bool AvxInUse() {
    if (gAvx < 0) gAvx = ProcessorHasAvx();
    return gAvx != 0;
}

bool Avx2InUse() { return AvxInUse() && ProcessorHasAvx2(); }

void UseAvx(bool avx) { gAvx = avx && ProcessorHasAvx(); }
