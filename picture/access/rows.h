// Fast row conversions between reader pixels (R, G, B bytes) and writer words
// (0x00RRGGBB), shared by every kernel that moves pixels unchanged.
#pragma once

#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Four reader pixels (exactly 12 bytes read) as four writer words.
inline __m128i FourRgbPixels(const uint8_t* rgb) {
    int32_t high;
    memcpy(&high, rgb + 8, 4);
    const __m128i v =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rgb)), _mm_cvtsi32_si128(high));
    // Pixel k's bytes 3k ... 3k + 2 shifted up k bytes land in lane k.
    const __m128i lane0 = _mm_setr_epi32(0x00FFFFFF, 0, 0, 0), lane1 = _mm_setr_epi32(0, 0x00FFFFFF, 0, 0);
    const __m128i lane2 = _mm_setr_epi32(0, 0, 0x00FFFFFF, 0), lane3 = _mm_setr_epi32(0, 0, 0, 0x00FFFFFF);
    const __m128i w = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(v, lane0), _mm_and_si128(_mm_slli_si128(v, 1), lane1)),
        _mm_or_si128(_mm_and_si128(_mm_slli_si128(v, 2), lane2), _mm_and_si128(_mm_slli_si128(v, 3), lane3)));
    // Each lane holds R | G << 8 | B << 16; swap red and blue.
    const __m128i byte0 = _mm_set1_epi32(0xFF), byte1 = _mm_set1_epi32(0xFF00);
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(w, byte0), 16), _mm_and_si128(w, byte1)),
                        _mm_srli_epi32(w, 16));
}

// out[i] = PackColor(rgb + 3 * i) for i in 0 ... count - 1.  Reads exactly
// 3 * count bytes and writes exactly count words; the ranges must not overlap.
void RgbRowToWords(const uint8_t* rgb, uint32_t* out, int32_t count);

// The same, stored in reverse: out[count - 1 - i] = PackColor(rgb + 3 * i).
void RgbRowToWordsReversed(const uint8_t* rgb, uint32_t* out, int32_t count);

// The same results, stored past the cache where `out` allows it: for whole
// result pictures that are not read again while they are being made.
void RgbRowToWordsStreamed(const uint8_t* rgb, uint32_t* out, int32_t count);
void RgbRowToWordsReversedStreamed(const uint8_t* rgb, uint32_t* out, int32_t count);
// Streamed, with every component turned to 255 minus itself.
void RgbRowToInvertedWordsStreamed(const uint8_t* rgb, uint32_t* out, int32_t count);

// The other way: rgb + 3 * i gets the red, green and blue of words[i]
// (little-endian 0xXXRRGGBB, the fourth byte dropped).  Writes exactly
// 3 * count bytes; rgb may lie at or below words in the same buffer.
void WordsRowToRgb(const uint32_t* words, uint8_t* rgb, int32_t count);

// Results at least this big are written past the cache: more than a core's
// share of it, so the first bytes would be evicted before anyone read them.
constexpr size_t kPastCacheBytes = size_t(4) << 20;

// memcpy's bytes, stored past the cache: for copies into a block larger than
// the cache keeps, which nobody reads while it is being filled.
void CopyBytesStreamed(uint8_t* to, const uint8_t* from, size_t bytes);

// `rows` rows of `rowBytes` bytes, `fromStep` apart, end to end at `to`;
// streamed past the cache when they are more than it keeps.
void CopyRowsEndToEnd(uint8_t* to, const uint8_t* from, ptrdiff_t fromStep, size_t rowBytes, int32_t rows);

// The conversions shuffle bytes with SSSE3 where it is in use
// (picture/access/processor.h), with SSE2 alone otherwise.
