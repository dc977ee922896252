#include "picture/access/processor.h"

#include <stdint.h>

#include "host/host_services.h"

namespace {

// The compiler's checks also ask the system whether it saves the 256-bit
// registers, which the instruction set bits alone do not say.
enum Feature { kSsse3, kAvx, kAvx2, kFma };

bool Ask(Feature f) {
    __builtin_cpu_init();
    switch (f) {
        case kSsse3: return __builtin_cpu_supports("ssse3");
        case kAvx: return __builtin_cpu_supports("avx");
        case kAvx2: return __builtin_cpu_supports("avx2");
        case kFma: return __builtin_cpu_supports("fma");
    }
    return false;
}

bool gKeepToSse2 = false;

// Only the emulated host offers this service: tests of whole calls keep a
// freshly loaded plugin to its SSE2 paths with it.  A real host answers null.
bool HostKeepsToSse2() {
    typedef int32_t (*KeepToSse2Fn)(void);
    KeepToSse2Fn fn = reinterpret_cast<KeepToSse2Fn>(ResolveService("testKeepToSse2"));
    return fn && fn() != 0;
}

bool Kept() {
    static const bool byHost = HostKeepsToSse2();
    return gKeepToSse2 || byHost;
}

}  // namespace

bool ProcessorHasSsse3() {
    static const bool has = Ask(kSsse3);
    return has;
}

bool ProcessorHasAvx() {
    static const bool has = Ask(kAvx);
    return has;
}

bool ProcessorHasAvx2() {
    static const bool has = ProcessorHasAvx() && Ask(kAvx2);
    return has;
}

bool ProcessorHasAvx2Fma() {
    static const bool has = ProcessorHasAvx2() && Ask(kFma);
    return has;
}

bool Ssse3InUse() { return !Kept() && ProcessorHasSsse3(); }
bool AvxInUse() { return !Kept() && ProcessorHasAvx(); }
bool Avx2InUse() { return !Kept() && ProcessorHasAvx2(); }
bool Avx2FmaInUse() { return !Kept() && ProcessorHasAvx2Fma(); }

void KeepToSse2(bool keep) { gKeepToSse2 = keep; }
