#include "picture/access/processor.h"

namespace {

bool AskProcessorForAvx() {
    // The compiler's check also asks the system whether it saves the
    // 256-bit registers, which the instruction set bit alone does not say.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

int gAvx = -1;   // not yet asked

}  // namespace

bool ProcessorHasAvx() {
    static const bool has = AskProcessorForAvx();
    return has;
}

bool AvxInUse() {
    if (gAvx < 0) gAvx = ProcessorHasAvx();
    return gAvx != 0;
}

void UseAvx(bool avx) { gAvx = avx && ProcessorHasAvx(); }
