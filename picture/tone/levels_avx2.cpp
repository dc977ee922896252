// Level lines, AVX2 path: 96 components a step through the lines, and the
// levels put into words eight pixels a step.
#include <immintrin.h>

#include "picture/access/targets.h"
#include "picture/tone/levels_paths.h"

using levels::LineLanes;

namespace {

TARGET_AVX2 inline __m256i Lanes16(const uint16_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

TARGET_AVX2 inline __m256i LineLanes16(__m256i high, const LineLanes& k, int v) {
    const __m256i h = _mm256_mulhi_epu16(high, Lanes16(k.slope[v]));
    const __m256i sum = _mm256_subs_epu16(_mm256_adds_epu16(h, Lanes16(k.add[v])), Lanes16(k.subtract[v]));
    return _mm256_mulhi_epu16(sum, Lanes16(k.scale[v]));
}

// Thirty-two components through the lines with 16-lane vectors, whose
// unpacks and packs work within each 16-byte half.
struct Block32 {
    static constexpr int32_t kBytes = 32;
    TARGET_AVX2 static void Map(const uint8_t* in, const LineLanes& k, int v, uint8_t* out) {
        const __m256i zero = _mm256_setzero_si256(), s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i lo = LineLanes16(_mm256_unpacklo_epi8(zero, s), k, v);
        const __m256i hi = LineLanes16(_mm256_unpackhi_epi8(zero, s), k, v + 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(lo, hi));
    }
};

// Levels of count pixels in reader order, in a buffer readable 32 bytes
// past them, as words: eight a step, streamed from a 32-byte boundary of
// out on.
TARGET_AVX2 inline void LevelsToWordsWide(const uint8_t* levels, uint32_t* out, int32_t count) {
    // Each half of the vector takes four pixels (bytes 0 ... 11 of its 16).
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 2, 1, 0, -1, 5, 4, 3,
                                           -1, 8, 7, 6, -1, 11, 10, 9, -1);
    int32_t i = 0;
    for (; i < count && (reinterpret_cast<uintptr_t>(out + i) & 31); ++i) out[i] = PackColor(levels + 3 * i);
    for (; i + 8 <= count; i += 8) {
        const uint8_t* p = levels + 3 * i;
        const __m256i v =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 12), reinterpret_cast<const __m128i*>(p));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(v, order));
    }
    for (; i < count; ++i) out[i] = PackColor(levels + 3 * i);
}

}  // namespace

namespace levels {

TARGET_AVX2 void LineRunAvx2(const uint8_t* in, int32_t n, const LineLanes& k, const LevelTables& t, uint8_t* levels,
                             uint32_t* out) {
    levels::MapLineBytesOf<Block32>(in, 3 * n, k, t, levels);
    LevelsToWordsWide(levels, out, n);
}

TARGET_AVX2 void LineWordsRowAvx2(const uint32_t* in, int32_t n, const LineLanes& k, const LevelTables& t,
                                  uint32_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i < n && (reinterpret_cast<uintptr_t>(out + i) & 31); ++i) out[i] = levels::LineWordByTables(in[i], t);
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i lo = LineLanes16(_mm256_unpacklo_epi8(zero, s), k, 0);
        const __m256i hi = LineLanes16(_mm256_unpackhi_epi8(zero, s), k, 1);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
    }
    for (; i < n; ++i) out[i] = levels::LineWordByTables(in[i], t);
}

}  // namespace levels
