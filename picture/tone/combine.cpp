// Assembling one picture from three pictures' channels through a row buffer:
// the plain words and the choice of paths (SSSE3 in combine_ssse3.cpp).
#include "picture/tone/combine.h"

#include <emmintrin.h>
#include <string.h>

#include "picture/access/compose.h"
#include "picture/access/processor.h"
#include "picture/access/row_output.h"
#include "picture/tone/combine_paths.h"

namespace {

// A reader pixel as a result word, from a 4-byte load that ends at its last
// byte, so it never reads past the row; the pixel must not be the first of
// its row.
inline uint32_t WordEndingAt(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p - 1, 4);
    return __builtin_bswap32(v) & 0xFFFFFF;
}

// The SSE2 entry does no pixels: the caller's loop does them.
int32_t GroupsSse2(const uint8_t*, const uint8_t*, const uint8_t*, int32_t, uint32_t*) { return 0; }

}  // namespace

void CombineChannels(const PictureReader& red, const PictureReader& green, const PictureReader& blue,
                     const PictureWriter& result) {
    static const LevelPath<decltype(&GroupsSse2)> kPaths[] = {{Level::Ssse3, combine::GroupsSsse3},
                                                              {Level::Sse2, GroupsSse2}};
    const auto groups = ChoosePath(kPaths);
    ForEachRowRun(result, 0, 0, result.width, result.height, [&](int32_t y, int32_t x0, int32_t n, uint32_t* out) {
        const uint8_t* r = ReaderRow(red, y) + 3 * x0;
        const uint8_t* g = ReaderRow(green, y) + 3 * x0;
        const uint8_t* b = ReaderRow(blue, y) + 3 * x0;
        int32_t x = groups(r, g, b, n, out);
        if (x == 0 && x0 == 0) out[x++] = PackColor(r[0], g[1], b[2]);
        for (; x < n; ++x) {
            const int32_t at = 3 * x;
            out[x] =
                (WordEndingAt(r + at) & 0xFF0000) | (WordEndingAt(g + at) & 0xFF00) | (WordEndingAt(b + at) & 0xFF);
        }
    });
}

void CombineChannels(const PictureWords& red, const PictureWords& green, const PictureWords& blue,
                     const PictureWriter& result) {
    // Three masks and two ors a word: SSE2 keeps up with memory, so one path.
    const __m128i mr = _mm_set1_epi32(0xFF0000), mg = _mm_set1_epi32(0xFF00), mb = _mm_set1_epi32(0xFF);
    for (int32_t y = 0; y < result.height; ++y) {
        const uint32_t *r = WordsRow(red, y), *g = WordsRow(green, y), *b = WordsRow(blue, y);
        auto word = [&](int32_t i) { return (r[i] & 0xFF0000) | (g[i] & 0xFF00) | (b[i] & 0xFF); };
        auto load = [](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        uint32_t* out = WriterRow(result, y);
        StreamRowInGroups(out, result.width, 16, word, [&](int32_t i) {
            for (; i + 4 <= result.width; i += 4) {
                const __m128i v =
                    _mm_or_si128(_mm_or_si128(_mm_and_si128(load(r + i), mr), _mm_and_si128(load(g + i), mg)),
                                 _mm_and_si128(load(b + i), mb));
                _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), v);
            }
            return i;
        });
    }
    FinishRows();
}

REALpicture CombinePicturesKRV(REALpicture red, REALpicture blue, REALpicture green) {
    // Read in channel order; each picture feeds the channel it is named after.
    REALpicture const pictures[] = {red, green, blue};
    return compose::BandPasses<PictureWordBands>(
        pictures, compose::NoLook(),
        [](const PictureWords* r, const PictureWriter& w, int32_t) { CombineChannels(r[0], r[1], r[2], w); });
}
