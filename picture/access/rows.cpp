// Row conversions between reader pixels and writer words: the SSE2 path and
// the choice of paths (SSSE3 in rows_ssse3.cpp).
#include "picture/access/rows.h"

#include <emmintrin.h>
#include <stdint.h>

#include "picture/access/byte_shuffles.h"
#include "picture/access/processor.h"
#include "picture/access/rows_paths.h"

namespace {

using namespace rows;

// Finds the first pixel whose group store may be streamed, then hands the rest of the row to
// FinishRow; without Stream the groups start at pixel 0 and are stored unaligned.
template <bool Reverse, bool Stream>
void ConvertSse2(const uint8_t* rgb, uint32_t* out, int32_t count, uint32_t flip) {
    const int32_t i = Stream ? AlignGroups<Reverse>(rgb, out, count, flip) : 0;
    FinishRow<Reverse>(rgb, out, count, i, Stream, flip);
    // Streaming stores are weakly ordered; the fence puts them ahead of any store made after the
    // row returns.
    if (Stream) _mm_sfence();
}

template <bool Reverse, bool Stream>
void Convert(const uint8_t* rgb, uint32_t* out, int32_t count, uint32_t flip = 0) {
    using Conversion = void (*)(const uint8_t*, uint32_t*, int32_t, uint32_t);
    // ChooseLevelPath takes the last row without testing its level, so the SSE2 entry must stay
    // last.
    static const LevelPath<Conversion> kPaths[] = {{Level::Ssse3, ConvertSsse3<Reverse, Stream>},
                                                   {Level::Sse2, ConvertSse2<Reverse, Stream>}};
    ChoosePath(kPaths)(rgb, out, count, flip);
}

}  // namespace

void RgbRowToWords(const uint8_t* rgb, uint32_t* out, int32_t count) { Convert<false, false>(rgb, out, count); }
void RgbRowToWordsReversed(const uint8_t* rgb, uint32_t* out, int32_t count) { Convert<true, false>(rgb, out, count); }
void RgbRowToWordsStreamed(const uint8_t* rgb, uint32_t* out, int32_t count) { Convert<false, true>(rgb, out, count); }
void RgbRowToWordsReversedStreamed(const uint8_t* rgb, uint32_t* out, int32_t count) {
    Convert<true, true>(rgb, out, count);
}
void RgbRowToInvertedWordsStreamed(const uint8_t* rgb, uint32_t* out, int32_t count) {
    // Xor with 0xFF equals 255 minus the component (0x12 gives 0xED), and the zero top byte stays
    // zero.
    Convert<false, true>(rgb, out, count, 0xFFFFFF);
}

// Works front to back, loading each group's words before storing its bytes. With rgb equal to
// words, pixels 0 to 3 write bytes 0 to 11, short of the next unread word at byte 16.
void WordsRowToRgb(const uint32_t* words, uint8_t* rgb, int32_t count) {
    int32_t i = WordsToRgb(reinterpret_cast<const uint8_t*>(words), rgb, count);
    // Four pixels as three words: each word byte-swapped and shifted down is
    // 0x00BBGGRR, red first in memory.
    for (; i + 4 <= count; i += 4) {
        const uint32_t t0 = __builtin_bswap32(words[i]) >> 8, t1 = __builtin_bswap32(words[i + 1]) >> 8;
        const uint32_t t2 = __builtin_bswap32(words[i + 2]) >> 8, t3 = __builtin_bswap32(words[i + 3]) >> 8;
        // Each pixel fills 24 bits, so t1 is split: its red tops the first word, its green and
        // blue start the second.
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

void CopyBytesStreamed(uint8_t* to, const uint8_t* from, size_t bytes) {
    // At an address ending in 5 the head is 11 bytes; on a boundary the outer mask turns 16 into
    // 0. Copies under 16 bytes are all head.
    const size_t head = bytes < 16 ? bytes : (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15;
    memcpy(to, from, head);
    size_t i = head;
    for (; i + 64 <= bytes; i += 64) {
        const __m128i* in = reinterpret_cast<const __m128i*>(from + i);
        __m128i* out = reinterpret_cast<__m128i*>(to + i);
        const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
        _mm_stream_si128(out, a);
        _mm_stream_si128(out + 1, b);
        _mm_stream_si128(out + 2, c);
        _mm_stream_si128(out + 3, d);
    }
    _mm_sfence();
    memcpy(to + i, from + i, bytes - i);
}

void CopyRowsEndToEnd(uint8_t* to, const uint8_t* from, ptrdiff_t fromStep, size_t rowBytes, int32_t rows,
                      bool stream) {
    // The lambda captures nothing, so it converts to the function pointer type that both branches
    // need.
    auto copy = stream ? CopyBytesStreamed : [](uint8_t* t, const uint8_t* f, size_t n) { memcpy(t, f, n); };
    // Rows without gaps go as one block, so streaming aligns and fences once instead of once per
    // row.
    if (fromStep == ptrdiff_t(rowBytes)) return copy(to, from, rowBytes * size_t(rows));
    for (int32_t y = 0; y < rows; ++y) copy(to + ptrdiff_t(y) * ptrdiff_t(rowBytes), from + y * fromStep, rowBytes);
}
