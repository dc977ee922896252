// Row conversions, SSSE3 path: sixteen reader pixels a step through byte
// shuffles.
#include <tmmintrin.h>

#include "picture/access/rows_paths.h"
#include "picture/access/targets.h"

namespace rows {

// Sixteen pixels (exactly 48 bytes) at a time: each 16-byte load is cut into
// four-pixel pieces and every piece's bytes are put in their word places by
// one shuffle.
template <bool Reverse, bool Stream>
TARGET_SSSE3 void ConvertSsse3(const uint8_t* rgb, uint32_t* out, int32_t count, uint32_t flip) {
    const __m128i f = _mm_set1_epi32(int32_t(flip));
    // Byte 4k + j of a group's words: source byte 3k + 2 - j, or 0.  Reversed,
    // lane k takes pixel 3 - k.
    const __m128i forward = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i backward = _mm_setr_epi8(11, 10, 9, -1, 8, 7, 6, -1, 5, 4, 3, -1, 2, 1, 0, -1);
    const __m128i order = Reverse ? backward : forward;
    int32_t i = Stream ? AlignGroups<Reverse>(rgb, out, count, flip) : 0;
    for (; i + 16 <= count; i += 16) {
        const uint8_t* p = rgb + 3 * i;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i g0 = _mm_shuffle_epi8(a, order);
        const __m128i g1 = _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), order);
        const __m128i g2 = _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), order);
        const __m128i g3 = _mm_shuffle_epi8(_mm_srli_si128(c, 4), order);
        if (Reverse) {
            uint32_t* end = out + count - i;
            Store(Stream, end - 4, g0, f);
            Store(Stream, end - 8, g1, f);
            Store(Stream, end - 12, g2, f);
            Store(Stream, end - 16, g3, f);
        } else {
            Store(Stream, out + i, g0, f);
            Store(Stream, out + i + 4, g1, f);
            Store(Stream, out + i + 8, g2, f);
            Store(Stream, out + i + 12, g3, f);
        }
    }
    FinishRow<Reverse>(rgb, out, count, i, Stream, flip);
    if (Stream) _mm_sfence();
}

template void ConvertSsse3<false, false>(const uint8_t*, uint32_t*, int32_t, uint32_t);
template void ConvertSsse3<true, false>(const uint8_t*, uint32_t*, int32_t, uint32_t);
template void ConvertSsse3<false, true>(const uint8_t*, uint32_t*, int32_t, uint32_t);
template void ConvertSsse3<true, true>(const uint8_t*, uint32_t*, int32_t, uint32_t);

}  // namespace rows
