#include "picture/access/rows.h"

#include <emmintrin.h>
#include <stdint.h>
#include <string.h>
#include <tmmintrin.h>

#include "picture/access/access.h"
#include "picture/access/processor.h"
#include "picture/interchange/byte_shuffles.h"

namespace {

inline bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

inline void Store(bool stream, uint32_t* at, __m128i v, __m128i flip) {
    v = _mm_xor_si128(v, flip);
    if (stream) _mm_stream_si128(reinterpret_cast<__m128i*>(at), v);
    else _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
}

// Where pixel i of the row is stored.
template <bool Reverse>
inline uint32_t* Slot(uint32_t* out, int32_t count, int32_t i) { return Reverse ? out + count - 1 - i : out + i; }

// Scalar pixels until the four-word groups are stored at 16-byte boundaries,
// so that streaming stores apply; returns the pixels done.
template <bool Reverse>
int32_t AlignGroups(const uint8_t* rgb, uint32_t* out, int32_t count, uint32_t flip) {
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
void FinishRow(const uint8_t* rgb, uint32_t* out, int32_t count, int32_t i, bool stream, uint32_t flip) {
    const __m128i f = _mm_set1_epi32(int32_t(flip));
    for (; i + 4 <= count; i += 4) {
        const __m128i w = FourRgbPixels(rgb + 3 * i);
        if (Reverse) Store(stream, out + count - i - 4, _mm_shuffle_epi32(w, _MM_SHUFFLE(0, 1, 2, 3)), f);
        else Store(stream, out + i, w, f);
    }
    for (; i < count; ++i) *Slot<Reverse>(out, count, i) = PackColor(rgb + 3 * i) ^ flip;
}

template <bool Reverse, bool Stream>
void ConvertSse2(const uint8_t* rgb, uint32_t* out, int32_t count, uint32_t flip) {
    const int32_t i = Stream ? AlignGroups<Reverse>(rgb, out, count, flip) : 0;
    FinishRow<Reverse>(rgb, out, count, i, Stream, flip);
    if (Stream) _mm_sfence();
}

// Sixteen pixels (exactly 48 bytes) at a time: each 16-byte load is cut into
// four-pixel pieces and every piece's bytes are put in their word places by
// one shuffle.
template <bool Reverse, bool Stream>
__attribute__((target("ssse3"))) void ConvertSsse3(const uint8_t* rgb, uint32_t* out, int32_t count, uint32_t flip) {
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

template <bool Reverse, bool Stream>
void Convert(const uint8_t* rgb, uint32_t* out, int32_t count, uint32_t flip = 0) {
    if (Ssse3InUse()) ConvertSsse3<Reverse, Stream>(rgb, out, count, flip);
    else ConvertSse2<Reverse, Stream>(rgb, out, count, flip);
}

}  // namespace

void RgbRowToWords(const uint8_t* rgb, uint32_t* out, int32_t count) { Convert<false, false>(rgb, out, count); }
void RgbRowToWordsReversed(const uint8_t* rgb, uint32_t* out, int32_t count) { Convert<true, false>(rgb, out, count); }
void RgbRowToWordsStreamed(const uint8_t* rgb, uint32_t* out, int32_t count) { Convert<false, true>(rgb, out, count); }
void RgbRowToWordsReversedStreamed(const uint8_t* rgb, uint32_t* out, int32_t count) {
    Convert<true, true>(rgb, out, count);
}
void RgbRowToInvertedWordsStreamed(const uint8_t* rgb, uint32_t* out, int32_t count) {
    Convert<false, true>(rgb, out, count, 0xFFFFFF);
}

void WordsRowToRgb(const uint32_t* words, uint8_t* rgb, int32_t count) {
    int32_t i = WordsToRgb(reinterpret_cast<const uint8_t*>(words), rgb, count);
    // Four pixels as three words: each word byte-swapped and shifted down is
    // 0x00BBGGRR, red first in memory.
    for (; i + 4 <= count; i += 4) {
        const uint32_t t0 = __builtin_bswap32(words[i]) >> 8, t1 = __builtin_bswap32(words[i + 1]) >> 8;
        const uint32_t t2 = __builtin_bswap32(words[i + 2]) >> 8, t3 = __builtin_bswap32(words[i + 3]) >> 8;
        const uint32_t out[3] = {t0 | t1 << 24, t1 >> 8 | t2 << 16, t2 >> 16 | t3 << 8};
        memcpy(rgb + 3 * i, out, sizeof out);
    }
    for (; i < count; ++i) {
        const uint32_t w = words[i];
        uint8_t* p = rgb + 3 * i;
        p[0] = uint8_t(w >> 16);
        p[1] = uint8_t(w >> 8);
        p[2] = uint8_t(w);
    }
}
