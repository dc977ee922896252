/*
 * Calls a function under a chosen stack alignment and floating-point state and records the control
 * and status words it leaves. A state is built from named table rows, on request or from the
 * environment. callInState saves the host's control words, enters the state, calls, records what
 * came back and restores the host's words; on i386 an assembly shim does this, elsewhere libffi
 * makes the call between pieces of inline assembly. CallReport::fault then compares the record
 * with a state, which has to be the one the call was made in.
 */
#include "testhost/caller.h"

#include <stddef.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>

namespace th {

namespace {

// x87 control word fields.
// IM DM ZM OM UM PM, and bit 6, which the processor always reads back set.
constexpr uint16_t kX87Masks = 0x007F;
// A set mask bit keeps its exception from trapping, so a control word is the masks, one precision
// and one rounding value ORed together. Rounding to nearest is zero in its field and so has no
// constant.
constexpr uint16_t kX87Precision24 = 0x0000, kX87Precision53 = 0x0200, kX87Precision64 = 0x0300;
constexpr uint16_t kX87RoundDown = 0x0400, kX87RoundUp = 0x0800, kX87RoundZero = 0x0C00;
constexpr uint16_t kX87Invalid = 0x0001, kX87ZeroDivide = 0x0004, kX87Overflow = 0x0008;
// MXCSR fields.
constexpr uint32_t kSseMasks = 0x1F80;
constexpr uint32_t kSseRoundDown = 0x2000, kSseRoundUp = 0x4000, kSseRoundZero = 0x6000;
constexpr uint32_t kSseFlushToZero = 0x8000, kSseDenormalsAreZero = 0x0040;
constexpr uint32_t kSseInvalidMask = 0x0080, kSseZeroDivideMask = 0x0200;

// The "down-sse-traps" row works out to x87 0x007F | 0x0200 | 0x0400 = 0x067F and MXCSR (0x1F80 &
// ~0x0280) | 0x2000 = 0x3D00. The x87 and mxcsr fields are wider than the registers they describe,
// so -1 cannot collide with a real value.
struct NamedState {
    const char* name;
    int misalign;  // -1: leave as it is
    int x87;  // -1: leave as it is
    int64_t mxcsr;  // -1: leave as it is
};

// What runtimes of the day leave behind: 53-bit x87 precision (other
// platforms' C runtimes start so), traps unmasked to catch errors, other
// rounding modes, denormals flushed.
const NamedState kStates[] = {
    {"default", 0, 0x037F, 0x1F80},
    {"align4", 4, -1, -1},
    {"align8", 8, -1, -1},
    {"align12", 12, -1, -1},
    {"double53-traps", -1,
     static_cast<uint16_t>(kX87Masks & ~(kX87Invalid | kX87ZeroDivide | kX87Overflow)) | kX87Precision53, -1},
    {"single24-up", -1, kX87Masks | kX87Precision24 | kX87RoundUp, kSseMasks | kSseRoundUp},
    {"zero-ftz-daz", -1, kX87Masks | kX87Precision64 | kX87RoundZero,
     kSseMasks | kSseRoundZero | kSseFlushToZero | kSseDenormalsAreZero},
    {"down-sse-traps", -1, kX87Masks | kX87Precision53 | kX87RoundDown,
     (kSseMasks & ~(kSseInvalidMask | kSseZeroDivideMask)) | kSseRoundDown},
};

}  // namespace

// Parts apply left to right over a default state, a later one overriding an earlier:
// "align12+double53-traps" gives misalignment 12, x87 0x0272 and the default MXCSR 0x1F80. The
// result is built in a local, so *state is untouched when a name is unknown.
bool callerStateNamed(const std::string& names, CallerState* state) {
    CallerState s;
    s.name = names.empty() ? "default" : names;
    size_t at = 0;
    // Empty text skips the loop and keeps the defaults. The <= lets a trailing '+' be seen as an
    // empty last name, which matches no row, so "align4+" is rejected.
    while (at <= names.size() && !names.empty()) {
        size_t end = names.find('+', at);
        if (end == std::string::npos) end = names.size();
        const std::string one = names.substr(at, end - at);
        const NamedState* found = nullptr;
        for (const NamedState& n : kStates)
            if (one == n.name) found = &n;
        if (!found) return false;
        if (found->misalign >= 0) s.stackMisalign = static_cast<unsigned>(found->misalign);
        if (found->x87 >= 0) s.x87 = static_cast<uint16_t>(found->x87);
        if (found->mxcsr >= 0) s.mxcsr = static_cast<uint32_t>(found->mxcsr);
        at = end + 1;
    }
    *state = s;
    return true;
}

std::vector<std::string> callerStateNames() {
    std::vector<std::string> all;
    for (const NamedState& n : kStates) all.push_back(n.name);
    return all;
}

CallerState callerStateFromEnvironment() {
    CallerState s;
    const char* names = getenv("KRV_CALLER");
    // After an unknown name s still holds the defaults, because callerStateNamed writes it on
    // success only.
    if (names && *names && !callerStateNamed(names, &s))
        fprintf(stderr, "testhost: KRV_CALLER=%s names no caller state; calling in the default one\n", names);
    return s;
}

std::string CallReport::fault(const CallerState& state) const {
    char text[200];
    std::string out;
    if (x87After != state.x87) {
        snprintf(text, sizeof text, "x87 control word 0x%04X came back as 0x%04X; ", state.x87, x87After);
        out += text;
    }
    // MXCSR holds exception flags beside its control bits, so a flag raised during the call shows
    // up here even when the modes are unchanged.
    if (mxcsrAfter != state.mxcsr) {
        snprintf(text, sizeof text, "MXCSR 0x%04X came back as 0x%04X; ", state.mxcsr, mxcsrAfter);
        out += text;
    }
    // Exception flags and the summary bit, and the register stack's top: a
    // call leaves no flag raised and nothing on the x87 stack.
    if (x87StatusAfter & 0x38FF) {
        snprintf(text, sizeof text, "x87 status word came back as 0x%04X; ", x87StatusAfter);
        out += text;
    }
    // Drops the last "; "; the test keeps an empty string's size from wrapping around.
    if (!out.empty()) out.resize(out.size() - 2);
    return out;
}

#if defined(__i386__)

// The shim's record; the offsets are the assembly's.
struct ShimFrame {
    void (*fn)(void);  // 0
    const void* args;  // 4
    uint32_t argBytes;  // 8
    uint32_t misalign;  // 12
    uint16_t x87In;  // 16
    uint16_t pad0;
    uint32_t mxcsrIn;  // 20
    uint32_t returnsFloat;  // 24
    uint32_t eax;  // 28
    uint32_t edx;  // 32
    // The i386 ABI aligns a double in a struct to 4 bytes, so without this word st0 would sit at
    // 36, not 40.
    uint32_t pad1;
    double st0;  // 40
    uint16_t x87Out;  // 48
    uint16_t x87StatusOut;  // 50
    uint32_t mxcsrOut;  // 52
    uint16_t hostX87;  // 56
    uint16_t pad2;
    uint32_t hostMxcsr;  // 60
};
static_assert(offsetof(ShimFrame, args) == 4 && offsetof(ShimFrame, misalign) == 12 &&
                  offsetof(ShimFrame, x87In) == 16 && offsetof(ShimFrame, mxcsrIn) == 20 &&
                  offsetof(ShimFrame, returnsFloat) == 24 && offsetof(ShimFrame, eax) == 28 &&
                  offsetof(ShimFrame, st0) == 40 && offsetof(ShimFrame, x87Out) == 48 &&
                  offsetof(ShimFrame, mxcsrOut) == 52 && offsetof(ShimFrame, hostX87) == 56 &&
                  offsetof(ShimFrame, hostMxcsr) == 60,
              "the shim's assembly reads these offsets");

// Taking 32 spare bytes before rounding down leaves room to add up to 12 back without the
// arguments reaching the saved registers. The frame stays in ebx, which cdecl callees preserve.
// fnclex precedes fldcw because a pending flag that the new word unmasks would trap. A floating
// result is popped before the status word is read, or it would show as a moved stack top; with no
// such result the pop itself would raise a stack fault.
extern "C" void krv_shim_call(ShimFrame* frame);

// Copies the arguments below a stack pointer placed so that esp % 16 is the
// chosen misalignment at the call, enters the caller's state, calls, and
// takes the plugin's state and result before restoring the host's own.
__asm__(
    ".text\n"
    ".globl krv_shim_call\n"
    ".hidden krv_shim_call\n"
    ".type krv_shim_call, @function\n"
    "krv_shim_call:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 8(%ebp), %ebx\n"
    "    fnstcw 56(%ebx)\n"
    "    stmxcsr 60(%ebx)\n"
    "    movl %esp, %eax\n"
    "    subl 8(%ebx), %eax\n"
    "    subl $32, %eax\n"
    "    andl $-16, %eax\n"
    "    addl 12(%ebx), %eax\n"
    "    movl %eax, %esp\n"
    "    movl 4(%ebx), %esi\n"
    "    movl %esp, %edi\n"
    "    movl 8(%ebx), %ecx\n"
    "    cld\n"
    "    rep movsb\n"
    "    fnclex\n"
    "    fldcw 16(%ebx)\n"
    "    ldmxcsr 20(%ebx)\n"
    "    call *(%ebx)\n"
    "    movl %eax, 28(%ebx)\n"
    "    movl %edx, 32(%ebx)\n"
    "    fnstcw 48(%ebx)\n"
    "    stmxcsr 52(%ebx)\n"
    "    cmpl $0, 24(%ebx)\n"
    "    je 1f\n"
    "    fstpl 40(%ebx)\n"
    "1:  fnstsw 50(%ebx)\n"
    "    fnclex\n"
    "    fldcw 56(%ebx)\n"
    "    ldmxcsr 60(%ebx)\n"
    "    leal -12(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n"
    ".size krv_shim_call, .-krv_shim_call\n");

void callInState(const CallerState& state, void (*fn)(void), ffi_type* result, std::vector<ffi_type*>& types,
                 std::vector<void*>& values, void* ret, CallReport* report) {
    // cdecl on i386: each argument in order, widened to at least 4 bytes.
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i < types.size(); ++i) {
        const size_t size = types[i]->size;
        const size_t at = bytes.size();
        // Sizes round up to a multiple of 4: 1 takes 4 bytes, 8 stays 8.
        bytes.resize(at + (size < 4 ? 4 : (size + 3) & ~size_t(3)), 0);
        // A signed byte carries its sign into the fill, so -2 is passed as FE FF FF FF.
        if (size == 1 && types[i]->type == FFI_TYPE_SINT8)
            bytes[at + 1] = bytes[at + 2] = bytes[at + 3] =
                (*static_cast<const signed char*>(values[i]) < 0) ? 0xFF : 0;
        memcpy(&bytes[at], values[i], size);
    }
    ShimFrame frame;
    memset(&frame, 0, sizeof frame);
    frame.fn = fn;
    frame.args = bytes.data();
    frame.argBytes = static_cast<uint32_t>(bytes.size());
    // Keeps multiples of 4 below 16, so 6 would become 4; the shim adds this to an aligned
    // address.
    frame.misalign = state.stackMisalign & 12;
    frame.x87In = state.x87;
    frame.mxcsrIn = state.mxcsr;
    const bool floating = result->type == FFI_TYPE_DOUBLE || result->type == FFI_TYPE_FLOAT;
    frame.returnsFloat = floating;
    krv_shim_call(&frame);
    if (floating) {
        memcpy(ret, &frame.st0, sizeof frame.st0);
    } else {
        // A 64-bit integer comes back with its low half in eax and its high half in edx. Both are
        // copied whatever the type, so ret needs 8 bytes even for a void call.
        memcpy(ret, &frame.eax, 4);
        memcpy(static_cast<char*>(ret) + 4, &frame.edx, 4);
    }
    report->x87After = frame.x87Out;
    report->x87StatusAfter = frame.x87StatusOut;
    report->mxcsrAfter = frame.mxcsrOut;
}

#else

// A 64-bit caller keeps the ABI's 16-byte alignment; only the control words
// are the caller's.  Nothing between setting them and the call computes.
__attribute__((noinline)) void callInState(const CallerState& state, void (*fn)(void), ffi_type* result,
                                           std::vector<ffi_type*>& types, std::vector<void*>& values, void* ret,
                                           CallReport* report) {
    ffi_cif cif;
    // Prepared before the state changes, so a failure is reported under the host's own control
    // words.
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(types.size()), result, types.data()) != FFI_OK) {
        fprintf(stderr, "testhost: libffi cannot prepare a call\n");
        abort();
    }
    uint16_t hostX87, x87 = state.x87;
    uint32_t hostMxcsr, mxcsr = state.mxcsr;
    __asm__ volatile("fnstcw %0\n\tstmxcsr %1" : "=m"(hostX87), "=m"(hostMxcsr) : : "memory");
    __asm__ volatile("fnclex\n\tfldcw %0\n\tldmxcsr %1" : : "m"(x87), "m"(mxcsr) : "memory");
    ffi_call(&cif, fn, ret, values.data());
    // These have to be read before the restore below overwrites them.
    __asm__ volatile("fnstcw %0\n\tfnstsw %1\n\tstmxcsr %2"
                     : "=m"(report->x87After), "=m"(report->x87StatusAfter), "=m"(report->mxcsrAfter)
                     :
                     : "memory");
    // Flags the plugin left are cleared first, so that none can trap under the host's masks.
    __asm__ volatile("fnclex\n\tfldcw %0\n\tldmxcsr %1" : : "m"(hostX87), "m"(hostMxcsr) : "memory");
}

#endif

}  // namespace th
