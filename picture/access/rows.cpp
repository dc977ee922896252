// Row conversions between reader pixels and writer words: the SSE2 path and
// the choice of paths (SSSE3 in rows_ssse3.cpp).
#include "picture/access/rows.h"

#include <emmintrin.h>
#include <stdint.h>

#include "picture/access/processor.h"
#include "picture/access/rows_paths.h"
#include "picture/interchange/byte_shuffles.h"

namespace {

using namespace rows;

template <bool Reverse, bool Stream>
void ConvertSse2(const uint8_t* rgb, uint32_t* out, int32_t count, uint32_t flip) {
    const int32_t i = Stream ? AlignGroups<Reverse>(rgb, out, count, flip) : 0;
    FinishRow<Reverse>(rgb, out, count, i, Stream, flip);
    if (Stream) _mm_sfence();
}

template <bool Reverse, bool Stream>
void Convert(const uint8_t* rgb, uint32_t* out, int32_t count, uint32_t flip = 0) {
    using Conversion = void (*)(const uint8_t*, uint32_t*, int32_t, uint32_t);
    static const LanePath<Conversion> kPaths[] = {{Lanes::Ssse3, ConvertSsse3<Reverse, Stream>},
                                                  {Lanes::Sse2, ConvertSse2<Reverse, Stream>}};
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
