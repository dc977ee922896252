// The door every host call comes in by.  The host is not built by our
// compiler: it may call with the stack aligned to 4 bytes only, and its
// runtime may leave the x87 and SSE control words set as it likes (53-bit
// precision, traps unmasked, another rounding).  Our code is built for a
// 16-byte aligned stack and for the processor's default arithmetic, so each
// function the host calls realigns once and works in that state, then gives
// the caller's state back.  Kernels never see the difference.
#pragma once

#include <stdint.h>

#include "host/rb_plugin.h"

// On entry: keep the caller's control words, set ours (x87: 64-bit
// precision, round to nearest, every exception masked; MXCSR: round to
// nearest, every exception masked, no flush-to-zero, no denormals-are-zero).
// On leaving: clear the exception flags our arithmetic raised and put the
// caller's control words back.  MXCSR is restored whole, so its flags are the
// caller's.  Where our x87 arithmetic raised a flag, the x87 flags are
// cleared, the caller's pending ones with them: there is no way to store
// them back short of the whole environment, which would also mark a
// returned st(0) empty.  Masking every exception on entry keeps a flag the
// caller left pending from trapping in our code.
class FloatingPointFrame {
public:
    FloatingPointFrame() {
        __asm__ volatile("fnstcw %0" : "=m"(callerX87_) : : "memory");
        __asm__ volatile("stmxcsr %0" : "=m"(callerMxcsr_) : : "memory");
        __asm__ volatile("fldcw %0" : : "m"(kX87) : "memory");
        __asm__ volatile("ldmxcsr %0" : : "m"(kMxcsr) : "memory");
    }
    ~FloatingPointFrame() {
        // fnclex is the dear step of the frame: taken only when a flag is up.
        uint16_t status;
        __asm__ volatile("fnstsw %0" : "=m"(status) : : "memory");
        if (status & 0x3F) __asm__ volatile("fnclex" : : : "memory");
        __asm__ volatile("fldcw %0" : : "m"(callerX87_) : "memory");
        __asm__ volatile("ldmxcsr %0" : : "m"(callerMxcsr_) : "memory");
    }
    FloatingPointFrame(const FloatingPointFrame&) = delete;
    FloatingPointFrame& operator=(const FloatingPointFrame&) = delete;

    static constexpr uint16_t kX87 = 0x037F;  // PC = 64 bits, RC = nearest, all masked
    static constexpr uint32_t kMxcsr = 0x1F80;  // RC = nearest, all masked, FTZ and DAZ off

private:
    uint16_t callerX87_;
    uint32_t callerMxcsr_;
};

// Realigns the stack to 16 bytes at a function's entry, whatever the caller kept.
#define KRV_HOST_ENTRY __attribute__((force_align_arg_pointer))

// A function the host calls, entered through the frame: HostEntry<F>::Call
// has F's signature.  F is called through a pointer the optimiser cannot see
// through, so none of its arithmetic is moved ahead of the frame.
template <auto F>
struct HostEntry;
template <class R, class... A, R (*F)(A...)>
struct HostEntry<F> {
    KRV_HOST_ENTRY static R Call(A... args) {
        FloatingPointFrame frame;
        R (*f)(A...) = F;
        __asm__("" : "+r"(f));
        return f(args...);
    }
};

// F as a method or property record holds it.
template <auto F>
REALproc HostProc() {
    return reinterpret_cast<REALproc>(&HostEntry<F>::Call);
}
