// Min/max row blocks, AVX2 path: 96 bytes (32 pixels) a step, or 32 words.
#include <immintrin.h>

#include "picture/analysis/min_max_paths.h"

namespace min_max {

namespace {

// Row 2 * c serves the even bytes of 32-byte chunk c, row 2 * c + 1 the odd ones. 32 is no
// multiple of 3, so the first pixel start shifts by one byte from chunk to chunk: bytes 0, 33 and
// 66 of the block are bytes 0, 1 and 2 of their chunks.
constexpr StartMasks<16> kStartMasks = MakeStartMasks<16>();

TARGET_AVX2 __m256i Mask(const uint16_t (&words)[16]) {
    // An aligned load, which faults unless each row of masks lies on a 32-byte boundary.
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(words));
}

// Unaligned, since a block may begin at any pixel and the sums also load from two bytes further
// on.
TARGET_AVX2 __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
TARGET_AVX2 __m256i Load(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

}  // namespace

// Byte j of a 96-byte block is channel j % 3, as in the 48-byte blocks.
TARGET_AVX2 int32_t ChannelBlocksAvx2(const uint8_t* px, int32_t bytes, int32_t* most, int32_t* least) {
    if (bytes < 96) return 0;
    // Named, not an array, so the six stay in registers.
    __m256i hi0 = _mm256_setzero_si256(), hi1 = hi0, hi2 = hi0;
    // -1 is 255 in each unsigned byte, so the first block read replaces it.
    __m256i lo0 = _mm256_set1_epi8(-1), lo1 = lo0, lo2 = lo0;
    int32_t b = 0;
    for (; b + 96 <= bytes; b += 96) {
        // Only after 96 bytes do the channels fall on the same lanes again, hence three separate
        // pairs of registers: byte 0 of v1 is byte 32 of the block, a blue one.
        const __m256i v0 = Load(px + b), v1 = Load(px + b + 32), v2 = Load(px + b + 64);
        hi0 = _mm256_max_epu8(hi0, v0);
        lo0 = _mm256_min_epu8(lo0, v0);
        hi1 = _mm256_max_epu8(hi1, v1);
        lo1 = _mm256_min_epu8(lo1, v1);
        hi2 = _mm256_max_epu8(hi2, v2);
        lo2 = _mm256_min_epu8(lo2, v2);
    }
    alignas(32) uint8_t hiBytes[96], loBytes[96];
    const __m256i his[3] = {hi0, hi1, hi2}, los[3] = {lo0, lo1, lo2};
    for (int r = 0; r < 3; ++r) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(hiBytes + 32 * r), his[r]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(loBytes + 32 * r), los[r]);
    }
    FoldChannels(hiBytes, loBytes, 96, most, least);
    // A multiple of 96 and so of 3: the caller goes on at a pixel's first byte. Of 50 pixels (150
    // bytes) this takes 96 bytes, the SSE2 blocks 48, and the last two pixels go one by one.
    return b;
}

// The sums of each byte and the next two, as in the 48-byte blocks; every
// step is within 16-bit lanes, so the halves keep their order.
TARGET_AVX2 int32_t SumBlocksAvx2(const uint8_t* px, int32_t bytes, int32_t* most, int32_t* least) {
    // The last load of a block starts at byte 66 and ends at 98, two bytes past the block, so a
    // row of exactly 32 pixels is left to the narrower path.
    if (bytes < 98) return 0;
    const __m256i low = _mm256_set1_epi16(0xFF);
    __m256i top = _mm256_setzero_si256(), bottom = _mm256_set1_epi16(765);
    int32_t b = 0;
    for (; b + 98 <= bytes; b += 96)
        for (int c = 0; c < 3; ++c) {
            const __m256i u = Load(px + b + 32 * c), v = Load(px + b + 32 * c + 2);
            // Word k of t is byte 2k + 1 plus byte 2k + 2, the part both sums share; even adds
            // byte 2k, odd adds byte 2k + 3. Bytes 10, 20, 30, 40 give t = 50, even = 60, odd =
            // 90.
            const __m256i t = _mm256_add_epi16(_mm256_srli_epi16(u, 8), _mm256_and_si256(v, low));
            const __m256i even = _mm256_add_epi16(_mm256_and_si256(u, low), t);
            const __m256i odd = _mm256_add_epi16(t, _mm256_srli_epi16(v, 8));
            // Sums that straddle two pixels become 0 here and cannot win the maximum; below, raise
            // must lift them to 765 or more, yet keep them positive, as the comparison is signed.
            top = _mm256_max_epi16(top, _mm256_and_si256(even, Mask(kStartMasks.keep[2 * c])));
            top = _mm256_max_epi16(top, _mm256_and_si256(odd, Mask(kStartMasks.keep[2 * c + 1])));
            bottom = _mm256_min_epi16(bottom, _mm256_or_si256(even, Mask(kStartMasks.raise[2 * c])));
            bottom = _mm256_min_epi16(bottom, _mm256_or_si256(odd, Mask(kStartMasks.raise[2 * c + 1])));
        }
    // Which lane holds an extreme no longer matters, so the two halves are merged before the last
    // reduction.
    const int32_t hi = WordsMax(_mm_max_epi16(_mm256_castsi256_si128(top), _mm256_extracti128_si256(top, 1)));
    const int32_t lo = WordsMin(_mm_min_epi16(_mm256_castsi256_si128(bottom), _mm256_extracti128_si256(bottom, 1)));
    *most = hi > *most ? hi : *most;
    *least = lo < *least ? lo : *least;
    return b;
}

// 32 words a step, per byte as in the blocks above; the top bytes are
// folded into no channel.
TARGET_AVX2 int32_t ChannelWordsAvx2(const uint32_t* words, int32_t n, int32_t* most, int32_t* least) {
    if (n < 32) return 0;
    __m256i hi0 = _mm256_setzero_si256(), hi1 = hi0, lo0 = _mm256_set1_epi8(-1), lo1 = lo0;
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v0 = Load(words + i), v1 = Load(words + i + 8), v2 = Load(words + i + 16),
                      v3 = Load(words + i + 24);
        hi0 = _mm256_max_epu8(hi0, _mm256_max_epu8(v0, v1));
        lo0 = _mm256_min_epu8(lo0, _mm256_min_epu8(v0, v1));
        hi1 = _mm256_max_epu8(hi1, _mm256_max_epu8(v2, v3));
        lo1 = _mm256_min_epu8(lo1, _mm256_min_epu8(v2, v3));
    }
    // Four-byte pixels put each channel in the same lanes of every register, so the accumulators
    // and then their halves can be merged directly.
    const __m256i hi = _mm256_max_epu8(hi0, hi1), lo = _mm256_min_epu8(lo0, lo1);
    alignas(16) uint8_t hiBytes[16], loBytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(hiBytes),
                    _mm_max_epu8(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(loBytes),
                    _mm_min_epu8(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1)));
    FoldWordChannels(hiBytes, loBytes, 16, most, least);
    return i;
}

// Each word's (B, R) pair added by a multiply-add and G beside it, then
// two steps' sums packed into 16-bit lanes.
TARGET_AVX2 int32_t SumWordsAvx2(const uint32_t* words, int32_t n, int32_t* most, int32_t* least) {
    if (n < 16) return 0;
    const __m256i pairs = _mm256_set1_epi32(0x00FF00FF), low = _mm256_set1_epi32(0xFF), ones = _mm256_set1_epi16(1);
    __m256i top = _mm256_setzero_si256(), bottom = _mm256_set1_epi16(765);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i sums[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i w = Load(words + i + 8 * h);
            // For 0xFF102030 the mask leaves 0x10 and 0x30, which add up to 0x40; green 0x20 makes
            // it 0x60. The top byte drops out of both terms.
            sums[h] = _mm256_add_epi32(_mm256_madd_epi16(_mm256_and_si256(w, pairs), ones),
                                       _mm256_and_si256(_mm256_srli_epi32(w, 8), low));
        }
        // The pack works within each 128-bit half, so the sums come out of pixel order, which
        // extremes do not mind; at 765 or less they never saturate.
        const __m256i packed = _mm256_packs_epi32(sums[0], sums[1]);
        top = _mm256_max_epi16(top, packed);
        bottom = _mm256_min_epi16(bottom, packed);
    }
    const int32_t hi = WordsMax(_mm_max_epi16(_mm256_castsi256_si128(top), _mm256_extracti128_si256(top, 1)));
    const int32_t lo = WordsMin(_mm_min_epi16(_mm256_castsi256_si128(bottom), _mm256_extracti128_si256(bottom, 1)));
    *most = hi > *most ? hi : *most;
    *least = lo < *least ? lo : *least;
    // The count of words done, a multiple of 16: of 30 words, 16 are taken here, 8 by the SSE2
    // step and 6 singly.
    return i;
}

}  // namespace min_max
