// Blending two pictures by weights (16-bit lanes, or 64-bit sums pixel by
// pixel for larger weights) or through a mask (16-bit lanes): the SSE2 loops
// and the choice of paths (AVX2 in blend_avx2.cpp).
#include "picture/tone/blend.h"

#include <emmintrin.h>

#include "picture/access/arithmetic.h"
#include "picture/access/compose.h"
#include "picture/access/processor.h"
#include "picture/access/row_output.h"
#include "picture/tone/blend_paths.h"

namespace {

// Weights of 16 bits: each component pair is one multiply-add of 16-bit
// lanes into 32 bits, which cannot overflow, so the 64-bit rule gives the
// same levels.
// With neither weight negative no sum is negative: the shift divides, and
// the final unsigned saturation alone makes 255 of every level above it.
template <bool NonNegative>
int32_t BlendBytesSse2(const uint8_t* s, const uint8_t* d, int32_t count, int32_t ws, int32_t wd, uint8_t* out) {
    const __m128i weights = _mm_set1_epi32(int32_t(uint32_t(uint16_t(ws)) | (uint32_t(uint16_t(wd)) << 16)));
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(1023), top = _mm_set1_epi16(255),
                  low = _mm_set1_epi16(0xFF);
    auto quarter = [&](__m128i pairs) {
        const __m128i v = _mm_madd_epi16(pairs, weights);
        if (NonNegative) return _mm_srli_epi32(v, 10);
        // Division by 1024 toward zero: negative sums move up first.
        return _mm_srai_epi32(_mm_add_epi32(v, _mm_and_si128(_mm_srai_epi32(v, 31), round)), 10);
    };
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i lo = _mm_unpacklo_epi8(a, zero), hi = _mm_unpackhi_epi8(a, zero);
        const __m128i dlo = _mm_unpacklo_epi8(b, zero), dhi = _mm_unpackhi_epi8(b, zero);
        // Saturating to 16 bits keeps every level above 255 above 255.
        __m128i r0 = _mm_packs_epi32(quarter(_mm_unpacklo_epi16(lo, dlo)), quarter(_mm_unpackhi_epi16(lo, dlo)));
        __m128i r1 = _mm_packs_epi32(quarter(_mm_unpacklo_epi16(hi, dhi)), quarter(_mm_unpackhi_epi16(hi, dhi)));
        if (!NonNegative) {
            // 255 above 255, otherwise the low byte.
            r0 = _mm_and_si128(_mm_min_epi16(r0, top), low);
            r1 = _mm_and_si128(_mm_min_epi16(r1, top), low);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(r0, r1));
    }
    return i;
}

bool FitsInt16(int32_t w) { return w >= -32768 && w <= 32767; }

}  // namespace

uint8_t BlendLevel(int s, int d, int32_t sourceWeight, int32_t destWeight) {
    // 64-bit sums give every weight a defined result; negative ones wrap.
    const int64_t v = (int64_t(s) * sourceWeight + int64_t(d) * destWeight) / 1024;
    return v > 255 ? 255 : static_cast<uint8_t>(v);
}

namespace {

// A run of levels computed four bytes a pixel, as the words a band is read
// as lie (blue, green, red, the top byte), streamed into the writer with
// the top byte cleared.
void StreamLevelWords(const uint32_t* levels, uint32_t* out, int32_t n) {
    const __m128i colour = _mm_set1_epi32(0xFFFFFF);
    StreamRowInGroups(
        out, n, 16, [&](int32_t i) { return levels[i] & 0xFFFFFF; },
        [&](int32_t i) {
            for (; i + 4 <= n; i += 4)
                _mm_stream_si128(reinterpret_cast<__m128i*>(out + i),
                                 _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i)), colour));
            return i;
        });
}

// The weighted blend over words: the same byte blocks, four bytes a pixel;
// the top bytes' levels are cleared.
template <bool NonNegative>
void BlendWordsWeighted16(const PictureWords& source, int32_t ws, const PictureWords& dest, int32_t wd,
                          const PictureWriter& result) {
    using Blocks = decltype(&BlendBytesSse2<NonNegative>);
    static const LevelPath<Blocks> kPaths[] = {{Level::Avx2, blend::BlendBytesAvx2<NonNegative>},
                                               {Level::Sse2, BlendBytesSse2<NonNegative>}};
    const Blocks wide = ChoosePath(kPaths);
    uint32_t levels[kRowWords];
    uint8_t* const bytes = reinterpret_cast<uint8_t*>(levels);
    for (int32_t y = 0; y < result.height; ++y)
        for (int32_t x = 0; x < result.width; x += kRowWords) {
            const int32_t n = result.width - x < kRowWords ? result.width - x : kRowWords, count = 4 * n;
            const uint8_t* s = reinterpret_cast<const uint8_t*>(WordsRow(source, y) + x);
            const uint8_t* d = reinterpret_cast<const uint8_t*>(WordsRow(dest, y) + x);
            int32_t i = wide(s, d, count, ws, wd, bytes);
            i += BlendBytesSse2<NonNegative>(s + i, d + i, count - i, ws, wd, bytes + i);
            for (; i < count; ++i) bytes[i] = BlendLevel(s[i], d[i], ws, wd);
            StreamLevelWords(levels, WriterRow(result, y) + x, n);
        }
    FinishRows();
}

}  // namespace

void BlendWeighted(const PictureWords& source, int32_t sourceWeight, const PictureWords& dest, int32_t destWeight,
                   const PictureWriter& result) {
    if (FitsInt16(sourceWeight) && FitsInt16(destWeight)) {
        if (sourceWeight >= 0 && destWeight >= 0)
            BlendWordsWeighted16<true>(source, sourceWeight, dest, destWeight, result);
        else BlendWordsWeighted16<false>(source, sourceWeight, dest, destWeight, result);
        return;
    }
    for (int32_t y = 0; y < result.height; ++y) {
        const uint32_t *s = WordsRow(source, y), *d = WordsRow(dest, y);
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < result.width; ++x) {
            auto level = [&](int shift) {
                return uint32_t(BlendLevel(s[x] >> shift & 255, d[x] >> shift & 255, sourceWeight, destWeight));
            };
            out[x] = PackColor(level(16), level(8), level(0));
        }
    }
}

namespace {

// (s (255 - w) + d w) / 255 for n bytes: the sum is at most 255 * 255, so
// it and the exact quotient (a multiply by 0x8081 and a shift by 23, right
// for every 16-bit value) fit 16-bit lanes.
int32_t BlendBytesThroughWeightsSse2(const uint8_t* s, const uint8_t* d, const uint8_t* w, int32_t n, uint8_t* out) {
    int32_t i = 0;
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), reciprocal = _mm_set1_epi16(-0x7F7F);
    auto half = [&](__m128i s16, __m128i d16, __m128i w16) {
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(s16, _mm_sub_epi16(full, w16)), _mm_mullo_epi16(d16, w16));
        return _mm_srli_epi16(_mm_mulhi_epu16(sum, reciprocal), 7);
    };
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
        const __m128i lo = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    return i;
}

using WeightBlocks = decltype(&BlendBytesThroughWeightsSse2);

// The wider path's blocks (chosen once per picture), then SSE2's, then byte by byte.
void BlendBytesThroughWeights(WeightBlocks wide, const uint8_t* s, const uint8_t* d, const uint8_t* w, int32_t n,
                              uint8_t* out) {
    int32_t i = wide(s, d, w, n, out);
    i += BlendBytesThroughWeightsSse2(s + i, d + i, w + i, n - i, out + i);
    for (; i < n; ++i) out[i] = uint8_t((s[i] * (255u - w[i]) + d[i] * uint32_t(w[i])) / 255);
}

}  // namespace

namespace {

// The mask's weights over words: each pixel's average of its three levels
// in all four bytes, four pixels a step.  The sum of three levels, at most
// 765, divided by 3 as (sum * 0xAAAB) >> 17: exact below 32768.
void MaskWordWeights(const uint32_t* m, int32_t n, uint32_t* weights) {
    const __m128i low = _mm_set1_epi32(0xFF), third = _mm_set1_epi16(int16_t(0xAAAB));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
        const __m128i sum =
            _mm_add_epi32(_mm_add_epi32(_mm_and_si128(v, low), _mm_and_si128(_mm_srli_epi32(v, 8), low)),
                          _mm_and_si128(_mm_srli_epi32(v, 16), low));
        // Each lane's sum in its low 16 bits, the high 16 zero: the quotient too.
        const __m128i w = _mm_srli_epi16(_mm_mulhi_epu16(sum, third), 1);
        const __m128i w2 = _mm_or_si128(w, _mm_slli_epi32(w, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(weights + i), _mm_or_si128(w2, _mm_slli_epi32(w2, 16)));
    }
    for (; i < n; ++i) weights[i] = ((m[i] & 255) + (m[i] >> 8 & 255) + (m[i] >> 16 & 255)) / 3 * 0x01010101u;
}

}  // namespace

void BlendMasked(const PictureWords& source, const PictureWords& dest, const PictureWords& mask,
                 const PictureWriter& result) {
    uint32_t weights[kRowWords], levels[kRowWords];
    static const LevelPath<WeightBlocks> kPaths[] = {{Level::Avx2, blend::BlendBytesThroughWeightsAvx2},
                                                     {Level::Sse2, BlendBytesThroughWeightsSse2}};
    const WeightBlocks wide = ChoosePath(kPaths);
    for (int32_t y = 0; y < result.height; ++y)
        for (int32_t x = 0; x < result.width; x += kRowWords) {
            const int32_t n = result.width - x < kRowWords ? result.width - x : kRowWords;
            MaskWordWeights(WordsRow(mask, y) + x, n, weights);
            BlendBytesThroughWeights(wide, reinterpret_cast<const uint8_t*>(WordsRow(source, y) + x),
                                     reinterpret_cast<const uint8_t*>(WordsRow(dest, y) + x),
                                     reinterpret_cast<const uint8_t*>(weights), 4 * n,
                                     reinterpret_cast<uint8_t*>(levels));
            StreamLevelWords(levels, WriterRow(result, y) + x, n);
        }
    FinishRows();
}

// Both blends read their pictures as words: the byte blocks take them as
// they are, with no 3-byte rows between.
REALpicture BlendPicturesKRV(REALpicture source, double sourcePercent, REALpicture dest, double destPercent) {
    const int32_t ws = FixedWeight(sourcePercent), wd = FixedWeight(destPercent);
    REALpicture const pictures[] = {source, dest};
    return compose::BandPasses<PictureWordBands>(
        pictures, compose::NoLook(),
        [&](const PictureWords* r, const PictureWriter& w, int32_t) { BlendWeighted(r[0], ws, r[1], wd, w); });
}

REALpicture BlendPicturesWithMaskKRV(REALpicture source, REALpicture dest, REALpicture mask) {
    REALpicture const pictures[] = {source, dest, mask};
    return compose::BandPasses<PictureWordBands>(
        pictures, compose::NoLook(),
        [](const PictureWords* r, const PictureWriter& w, int32_t) { BlendMasked(r[0], r[1], r[2], w); });
}
