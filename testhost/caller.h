// How the host's code calls into a plugin.  REALbasic's compiler is not the
// plugin's: on i386 it keeps the stack aligned to 4 bytes only, and its
// runtime may run with x87 and SSE control words other than the C library's
// defaults.  Every call the emulated host makes into plugin code goes
// through one shim that enters the plugin in a chosen caller state and checks
// that the plugin gave that state back.
#pragma once

#include <ffi.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace th {

struct CallerState {
    std::string name = "default";
    unsigned stackMisalign = 0;  // esp % 16 at the call instruction: 0, 4, 8 or 12 (i386)
    uint16_t x87 = 0x037F;  // x87 control word: precision, rounding, exception masks
    uint32_t mxcsr = 0x1F80;  // SSE control and status: rounding, masks, FTZ, DAZ
};

// The states by name, to run whole suites in: "default", "align4",
// "align8", "align12", and floating-point states ("double53-traps",
// "single24-up", "zero-ftz-daz", "down-sse-traps").  A state may be several
// names joined by '+' ("align12+double53-traps"); false for an unknown name.
bool callerStateNamed(const std::string& names, CallerState* state);
std::vector<std::string> callerStateNames();
// The state calls start in: KRV_CALLER from the environment when it names
// one, the default otherwise.
CallerState callerStateFromEnvironment();

// What came back from one call, beside the result.
struct CallReport {
    uint16_t x87After = 0;  // the control word as the plugin returned it
    uint16_t x87StatusAfter = 0;  // the status word (exception flags, stack top)
    uint32_t mxcsrAfter = 0;
    // Empty when the plugin gave the caller's state back whole; otherwise
    // what it left changed.
    std::string fault(const CallerState& state) const;
};

// Calls fn (cdecl) with the arguments libffi would pass: types[i] and the
// value at values[i].  The result lands in ret as libffi leaves it (at least
// 16 bytes).  The caller's state holds for the call only.
void callInState(const CallerState& state, void (*fn)(void), ffi_type* result, std::vector<ffi_type*>& types,
                 std::vector<void*>& values, void* ret, CallReport* report);

}  // namespace th
