// Fast row conversions between reader pixels (R, G, B bytes) and writer words
// (0x00RRGGBB), shared by every kernel that moves pixels unchanged.
#pragma once

#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Four reader pixels (exactly 12 bytes read) as four writer words.
inline __m128i FourRgbPixels(const uint8_t* rgb) {
    // Bytes 0-7 and 4-11 widened to 16-bit lanes; shifted a lane up (down),
    // each pixel's three channels lie in one half, where a 16-bit shuffle
    // puts them in blue, green, red order.  The packed bytes then hold the
    // four words, their top bytes cleared by the mask.
    const __m128i zero = _mm_setzero_si128();
    const __m128i front = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rgb)), zero);
    const __m128i back = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rgb + 4)), zero);
    const __m128i p01 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_slli_si128(front, 2), _MM_SHUFFLE(0, 1, 2, 3)),
                                            _MM_SHUFFLE(3, 0, 1, 2));
    const __m128i p23 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_srli_si128(back, 2), _MM_SHUFFLE(0, 1, 2, 3)),
                                            _MM_SHUFFLE(3, 0, 1, 2));
    return _mm_and_si128(_mm_packus_epi16(p01, p23), _mm_set1_epi32(0x00FFFFFF));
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
// past the cache when `stream`, which the caller judges on the whole block
// it fills, not on the rows of one band.
void CopyRowsEndToEnd(uint8_t* to, const uint8_t* from, ptrdiff_t fromStep, size_t rowBytes, int32_t rows, bool stream);

// The conversions shuffle bytes with SSSE3 where it is in use
// (picture/access/processor.h), with SSE2 alone otherwise.
