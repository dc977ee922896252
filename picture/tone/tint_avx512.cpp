// Tint, 512-bit path: sixteen pixels a step, the levels and the word as the
// AVX2 and FMA path works them, lane for lane.
// The compiler's own 512-bit conversions start from a register left
// undefined on purpose, which its flow check takes for a fault.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include "picture/tone/tint_paths.h"

namespace tint {

namespace {

// The distance is taken before the clamp, so it still measures how near the true level lies to a
// whole number. With n k = 2 x 65025, y is about 1.99988, the level 1 and the distance 0.99988,
// which is above kDoubtful and sends the pixel to the integer path.
template <bool Clamp>
TARGET_AVX512 inline __m512 TintLevels16(__m512 n, float q, __m512& distance) {
    const __m512 y = _mm512_fmsub_ps(n, _mm512_set1_ps(q), _mm512_set1_ps(kBelow));
    const __m512 level = _mm512_roundscale_ps(y, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    distance = _mm512_sub_ps(y, level);
    return Clamp ? _mm512_min_ps(level, _mm512_set1_ps(255)) : level;
}

}  // namespace

template <bool Clamp>
TARGET_AVX512 int32_t TintGroupsAvx512(const uint8_t* in, uint32_t* out, int32_t i, int32_t count,
                                       const TintWeights& t) {
    // The byte shuffle works within each 128-bit quarter, so one 16-byte pattern serves all four.
    // An index of -1 writes a zero byte, which widens R and G to 16 bits.
    const __m512i redGreen =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1));
    const __m512i blue =
        _mm512_broadcast_i32x4(_mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1));
    // Red's weight sits in the low half and green's in the high half, in the order of the shuffled
    // pair, so madd gives c_r R + c_g G in one 32-bit lane.
    const __m512i weightsRG = _mm512_set1_epi32(int32_t(t.c[0] | t.c[1] << 16));
    const __m512i weightB = _mm512_set1_epi32(int32_t(t.c[2]));
    const float qr = t.q[0], qg = t.q[1], qb = t.q[2];
    // The last quarter loads bytes 36 to 51, so a step reads 52 bytes. Seventeen pixels hold 51,
    // hence the need for 18 although 16 are written.
    for (; i + 18 <= count; i += 16) {
        const uint8_t* p = in + 3 * i;
        // Each quarter takes four pixels: source bytes 12 j ... 12 j + 15.
        const auto quarter = [p](int j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12 * j)); };
        __m512i v = _mm512_castsi128_si512(quarter(0));
        v = _mm512_inserti32x4(v, quarter(1), 1);
        v = _mm512_inserti32x4(v, quarter(2), 2);
        v = _mm512_inserti32x4(v, quarter(3), 3);
        const __m512i index = _mm512_add_epi32(_mm512_madd_epi16(_mm512_shuffle_epi8(v, redGreen), weightsRG),
                                               _mm512_madd_epi16(_mm512_shuffle_epi8(v, blue), weightB));
        const __m512 n = _mm512_cvtepi32_ps(index);
        __m512 ar, ag, ab;
        const __m512 r = TintLevels16<Clamp>(n, qr, ar), g = TintLevels16<Clamp>(n, qg, ag),
                     b = TintLevels16<Clamp>(n, qb, ab);
        const __m512 above = _mm512_max_ps(_mm512_max_ps(ar, ag), ab);
        // Levels 1, 2, 3 give 65536 + 512 + 3 = 0x010203. The sum stays exact because no level
        // passes 255.
        const __m512i words =
            _mm512_cvttps_epi32(_mm512_fmadd_ps(r, _mm512_set1_ps(65536), _mm512_fmadd_ps(g, _mm512_set1_ps(256), b)));
        const __mmask16 marks = _mm512_cmp_ps_mask(above, _mm512_set1_ps(kDoubtful), _CMP_GT_OQ);
        // One doubtful pixel sends all sixteen through StoreTintWords, four mark bits to each
        // quarter.
        if (marks) {
            StoreTintWords(_mm512_castsi512_si128(words), marks & 15, p, out + i, t);
            StoreTintWords(_mm512_extracti32x4_epi32(words, 1), marks >> 4 & 15, p + 12, out + i + 4, t);
            StoreTintWords(_mm512_extracti32x4_epi32(words, 2), marks >> 8 & 15, p + 24, out + i + 8, t);
            StoreTintWords(_mm512_extracti32x4_epi32(words, 3), marks >> 12, p + 36, out + i + 12, t);
        } else {
            // The streaming store needs 64-byte alignment, which a step of sixteen words
            // preserves.
            _mm512_stream_si512(reinterpret_cast<__m512i*>(out + i), words);
        }
    }
    // The first pixel not written; the rest of the row, up to 17 pixels after a full run, is left
    // to the caller.
    return i;
}

// The body is visible in this source alone, so both variants are instantiated here for callers
// that see just the declaration.
template int32_t TintGroupsAvx512<false>(const uint8_t*, uint32_t*, int32_t, int32_t, const TintWeights&);
template int32_t TintGroupsAvx512<true>(const uint8_t*, uint32_t*, int32_t, int32_t, const TintWeights&);

}  // namespace tint
