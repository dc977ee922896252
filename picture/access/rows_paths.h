// What the row conversions' paths share: the stores, the aligned start and
// the finish of a row, and the SSSE3 variant (rows_ssse3.cpp).
#pragma once

#include <emmintrin.h>
#include <stdint.h>

#include "picture/access/targets.h"

#include "picture/access/access.h"
#include "picture/access/rows.h"

namespace rows {

inline bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

inline void Store(bool stream, uint32_t* at, __m128i v, __m128i flip) {
    v = _mm_xor_si128(v, flip);
    if (stream) _mm_stream_si128(reinterpret_cast<__m128i*>(at), v);
    else _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
}

// Where pixel i of the row is stored.
template <bool Reverse>
inline uint32_t* Slot(uint32_t* out, int32_t count, int32_t i) {
    return Reverse ? out + count - 1 - i : out + i;
}

// Plain pixels until the four-word groups are stored at 16-byte boundaries,
// so that streaming stores apply; returns the pixels done.
template <bool Reverse>
inline int32_t AlignGroups(const uint8_t* rgb, uint32_t* out, int32_t count, uint32_t flip) {
    int32_t i = 0;
    // Forward groups start at out + i, reversed ones at out + count - i - 4.
    while (i < count && !Aligned16(Reverse ? out + count - i : out + i)) {
        *Slot<Reverse>(out, count, i) = PackColor(rgb + 3 * i) ^ flip;
        ++i;
    }
    return i;
}

// Four-pixel groups from i on, then single pixels.
template <bool Reverse>
inline void FinishRow(const uint8_t* rgb, uint32_t* out, int32_t count, int32_t i, bool stream, uint32_t flip) {
    const __m128i f = _mm_set1_epi32(int32_t(flip));
    for (; i + 4 <= count; i += 4) {
        const __m128i w = FourRgbPixels(rgb + 3 * i);
        if (Reverse) Store(stream, out + count - i - 4, _mm_shuffle_epi32(w, _MM_SHUFFLE(0, 1, 2, 3)), f);
        else Store(stream, out + i, w, f);
    }
    for (; i < count; ++i) *Slot<Reverse>(out, count, i) = PackColor(rgb + 3 * i) ^ flip;
}

// With SSSE3 shuffles, sixteen pixels a step; flip is xor-ed into every word.
template <bool Reverse, bool Stream>
TARGET_SSSE3 void ConvertSsse3(const uint8_t* rgb, uint32_t* out, int32_t count, uint32_t flip);

}  // namespace rows
