// Assembling one picture from three pictures' channels, word by word.
#include "picture/tone/combine.h"

#include <emmintrin.h>

#include "picture/access/compose.h"
#include "picture/access/row_output.h"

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
