// The rounding and weight rules the kernels share.
#pragma once

#include <stdint.h>

// 255 above 255, 0 below 0 and for NaN, otherwise truncated toward zero; for
// doubles and for the extended-precision levels alike.
template <class Real>
inline uint32_t ClampTruncate(Real v) {
    if (!(v >= 0)) return 0;
    if (v > 255) return 255;
    return static_cast<uint32_t>(v);
}

inline uint32_t ClampChannel(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint32_t>(v); }

// A weight in 10-bit fixed point (scaled by 1024), truncated toward zero;
// weights beyond the 32-bit range stop at its ends and NaN counts as 0.
inline int32_t FixedWeight(double factor) {
    const double v = factor * 1024.0;
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
