#include "picture/tone/blending.h"

#include <stdlib.h>
#include <string.h>

#include "picture/access/rows.h"
#include "picture/access/processor.h"
#include "picture/tone/row_output.h"

#include <emmintrin.h>
#include <immintrin.h>

namespace {

// Channel k of a REALbasic color, divided by 255.
double Fraction(uint32_t color, int shift) { return ((color >> shift) & 0xFF) / 255.0; }

uint8_t TintLevel(long double v) { return v > 255 ? 255 : static_cast<uint8_t>(v); }

// A reader pixel as a result word, from a 4-byte load that ends at its last
// byte, so it never reads past the row; the pixel must not be the first of
// its row.
inline uint32_t WordEndingAt(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p - 1, 4);
    return __builtin_bswap32(v) & 0xFFFFFF;
}

void BlendPlain(const PictureReader& source, int32_t sourceWeight, const PictureReader& dest, int32_t destWeight,
                const PictureWriter& result) {
    for (int32_t y = 0; y < result.height; ++y) {
        const uint8_t* s = ReaderRow(source, y);
        const uint8_t* d = ReaderRow(dest, y);
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < result.width; ++x, s += 3, d += 3)
            out[x] = PackColor(BlendLevel(s[0], d[0], sourceWeight, destWeight),
                               BlendLevel(s[1], d[1], sourceWeight, destWeight),
                               BlendLevel(s[2], d[2], sourceWeight, destWeight));
    }
}

#ifdef __SSE2__
// Weights of 16 bits: each component pair is one multiply-add of 16-bit
// lanes into 32 bits, which cannot overflow, so the 64-bit rule gives the
// same levels.
// With neither weight negative no sum is negative: the shift divides, and
// the final unsigned saturation alone makes 255 of every level above it.
template <bool NonNegative>
void BlendBytes(const uint8_t* s, const uint8_t* d, int32_t count, int32_t ws, int32_t wd, uint8_t* out) {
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
    for (; i < count; ++i) out[i] = BlendLevel(s[i], d[i], ws, wd);
}
#endif

bool FitsInt16(int32_t w) { return w >= -32768 && w <= 32767; }

}  // namespace

int32_t BlendWeight(double fraction) {
    const double w = fraction * 1024;
    if (w >= 2147483647.0) return INT32_MAX;
    if (w <= -2147483648.0) return INT32_MIN;
    return w == w ? static_cast<int32_t>(w) : 0;
}

uint8_t BlendLevel(int s, int d, int32_t sourceWeight, int32_t destWeight) {
    // 64-bit sums give every weight a defined result; negative ones wrap.
    const int64_t v = (int64_t(s) * sourceWeight + int64_t(d) * destWeight) / 1024;
    return v > 255 ? 255 : static_cast<uint8_t>(v);
}

void BlendWeighted(const PictureReader& source, int32_t sourceWeight, const PictureReader& dest,
                   int32_t destWeight, const PictureWriter& result) {
#ifdef __SSE2__
    if (FitsInt16(sourceWeight) && FitsInt16(destWeight)) {
        // A row's levels in reader order, kept in cache, then converted into the writer.
        uint8_t levels[3 * kRowWords];
        for (int32_t y = 0; y < result.height; ++y)
            for (int32_t x = 0; x < result.width; x += kRowWords) {
                const int32_t n = result.width - x < kRowWords ? result.width - x : kRowWords;
                const uint8_t *s = ReaderRow(source, y) + 3 * x, *d = ReaderRow(dest, y) + 3 * x;
                if (sourceWeight >= 0 && destWeight >= 0) BlendBytes<true>(s, d, 3 * n, sourceWeight, destWeight, levels);
                else BlendBytes<false>(s, d, 3 * n, sourceWeight, destWeight, levels);
                RgbRowToWordsStreamed(levels, WriterRow(result, y) + x, n);
            }
        return;
    }
#endif
    BlendPlain(source, sourceWeight, dest, destWeight, result);
}

void BlendMaskedReference(const PictureReader& source, const PictureReader& dest, const PictureReader& mask,
                          const PictureWriter& result) {
    for (int32_t y = 0; y < result.height; ++y) {
        const uint8_t *s = ReaderRow(source, y), *d = ReaderRow(dest, y), *m = ReaderRow(mask, y);
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < result.width; ++x, s += 3, d += 3, m += 3) {
            // Black mask shows the source, white the dest; at most 255.
            const uint32_t w = (uint32_t(m[0]) + m[1] + m[2]) / 3, v = 255 - w;
            out[x] = PackColor((s[0] * v + d[0] * w) / 255, (s[1] * v + d[1] * w) / 255, (s[2] * v + d[2] * w) / 255);
        }
    }
}

namespace {

// (s (255 - w) + d w) / 255 for n bytes: the sum is at most 255 * 255, so
// it and the exact quotient (a multiply by 0x8081 and a shift by 23, right
// for every 16-bit value) fit 16-bit lanes.
void BlendBytesThroughWeights(const uint8_t* s, const uint8_t* d, const uint8_t* w, int32_t n, uint8_t* out) {
    int32_t i = 0;
#ifdef __SSE2__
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
#endif
    for (; i < n; ++i) out[i] = uint8_t((s[i] * (255u - w[i]) + d[i] * uint32_t(w[i])) / 255);
}

}  // namespace

void BlendMasked(const PictureReader& source, const PictureReader& dest, const PictureReader& mask,
                 const PictureWriter& result) {
    // The mask average of every sum of three levels.
    uint8_t third[766];
    for (int sum = 0; sum < 766; ++sum) third[sum] = uint8_t(sum / 3);
    // A run's weights, one per component, then its levels in reader order,
    // kept in cache and converted into the writer.
    uint8_t weights[3 * kRowWords + 1], levels[3 * kRowWords];
    for (int32_t y = 0; y < result.height; ++y)
        for (int32_t x = 0; x < result.width; x += kRowWords) {
            const int32_t n = result.width - x < kRowWords ? result.width - x : kRowWords;
            const uint8_t *s = ReaderRow(source, y) + 3 * x, *d = ReaderRow(dest, y) + 3 * x;
            const uint8_t* m = ReaderRow(mask, y) + 3 * x;
            for (int32_t i = 0; i < n; ++i, m += 3) {
                // Four bytes stored, the fourth overwritten by the next pixel (or spare).
                const uint32_t w = third[m[0] + m[1] + m[2]] * 0x01010101u;
                memcpy(weights + 3 * i, &w, 4);
            }
            BlendBytesThroughWeights(s, d, weights, 3 * n, levels);
            RgbRowToWordsStreamed(levels, WriterRow(result, y) + x, n);
        }
}

void CombineChannels(const PictureReader& red, const PictureReader& green, const PictureReader& blue,
                     const PictureWriter& result) {
    ForEachRowRun(result, 0, 0, result.width, result.height, [&](int32_t y, int32_t x0, int32_t n, uint32_t* out) {
        const uint8_t* r = ReaderRow(red, y) + 3 * x0;
        const uint8_t* g = ReaderRow(green, y) + 3 * x0;
        const uint8_t* b = ReaderRow(blue, y) + 3 * x0;
        int32_t x = 0;
        if (x0 == 0) out[x++] = PackColor(r[0], g[1], b[2]);
        for (; x < n; ++x) {
            const int32_t at = 3 * x;
            out[x] = (WordEndingAt(r + at) & 0xFF0000) | (WordEndingAt(g + at) & 0xFF00) | (WordEndingAt(b + at) & 0xFF);
        }
    });
}

uint32_t TintPixel(const uint8_t* rgb, uint32_t greyBase, uint32_t sepiaBase) {
    const double gr = Fraction(greyBase, 16), gg = Fraction(greyBase, 8), gb = Fraction(greyBase, 0);
    const double sr = Fraction(sepiaBase, 16), sg = Fraction(sepiaBase, 8), sb = Fraction(sepiaBase, 0);
    const long double l = static_cast<long double>(gr) * rgb[0] + static_cast<long double>(gg) * rgb[1] +
                          static_cast<long double>(gb) * rgb[2];
    return PackColor(TintLevel(l * sr), TintLevel(l * sg), TintLevel(l * sb));
}

namespace {

// The tint through whole numbers.  With c the GreyBase and k the SepiaBase
// components, a level is n k / 65025 with n = c_r R + c_g G + c_b B, up to
// the relative error of the divided doubles and the extended sums (below
// 1e-15; every term is at least 0).  Unless n k is a multiple of 65025 the
// level lies at least 1/65025 from a whole number, so its truncation is
// n k / 65025 in integers.  A multiple m (other than 0) lies within 1e-12 of
// the extended expression, whose truncation is m or m - 1 by the side of m
// it falls on.
struct TintWeights {
    uint32_t c[3], k[3];   // GreyBase and SepiaBase components, red first
    double g[3], s[3];     // the same divided by 255
    float q[3];            // k / 65025
};

TintWeights WeightsOf(uint32_t greyBase, uint32_t sepiaBase) {
    TintWeights t;
    for (int i = 0; i < 3; ++i) {
        t.c[i] = (greyBase >> (16 - 8 * i)) & 255;
        t.k[i] = (sepiaBase >> (16 - 8 * i)) & 255;
        t.g[i] = Fraction(greyBase, 16 - 8 * i);
        t.s[i] = Fraction(sepiaBase, 16 - 8 * i);
        t.q[i] = float(t.k[i]) / 65025.0f;
    }
    return t;
}

uint32_t TintIndex(const TintWeights& t, const uint8_t* p) { return t.c[0] * p[0] + t.c[1] * p[1] + t.c[2] * p[2]; }

// The result word of reader pixel p, whose index is n.
uint32_t TintWord(const TintWeights& t, const uint8_t* p, uint32_t n) {
    uint32_t levels[3];
    long double l = -1;
    for (int i = 0; i < 3; ++i) {
        const uint32_t z = n * t.k[i], m = z / 65025;
        if (z == 0 || z != m * 65025) {
            levels[i] = m > 255 ? 255 : m;
            continue;
        }
        if (l < 0) l = static_cast<long double>(t.g[0]) * p[0] + static_cast<long double>(t.g[1]) * p[1] +
                       static_cast<long double>(t.g[2]) * p[2];
        const long double v = l * t.s[i];
        levels[i] = v > 255 ? 255 : v >= m ? m : m - 1;
    }
    return PackColor(levels[0], levels[1], levels[2]);
}

// Levels in floats from n (exact below 2^24): y = n q - 2^-12 lies within
// 1.3e-4 of n k / 65025 - 2^-12, so where y lies less than 1 - 2^-11 above
// its truncation, that is the level; the others (every multiple of 65025
// among them) are doubtful.  The largest distance above the truncation over
// the three components tells the doubtful pixels.
constexpr float kBelow = 1.0f / 4096, kDoubtful = 1.0f - 1.0f / 2048;

inline __m128i TintLevels4(__m128 n, float q, __m128& above) {
    const __m128 y = _mm_sub_ps(_mm_mul_ps(n, _mm_set1_ps(q)), _mm_set1_ps(kBelow));
    const __m128i level = _mm_cvttps_epi32(y);
    above = _mm_max_ps(above, _mm_sub_ps(y, _mm_cvtepi32_ps(level)));
    // Levels are below 2^15: a 16-bit minimum clamps them to 255.
    return _mm_min_epi16(level, _mm_set1_epi32(255));
}

// Stores four words at the 16-byte aligned out, doubtful ones (bit k of the
// marks for pixel k) through the whole numbers.
inline void StoreTintWords(__m128i w, int marks, const uint8_t* p, uint32_t* out, const TintWeights& t) {
    if (marks) {
        alignas(16) uint32_t words[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), w);
        for (int k = 0; k < 4; ++k)
            if (marks >> k & 1) words[k] = TintWord(t, p + 3 * k, TintIndex(t, p + 3 * k));
        w = _mm_load_si128(reinterpret_cast<const __m128i*>(words));
    }
    _mm_stream_si128(reinterpret_cast<__m128i*>(out), w);
}

// Pixels i ... of a row from out + i 16-byte aligned, four at a time: n of
// four words 0x00RRGGBB as multiply-adds of 16-bit pairs (B, R) by (cb, cr)
// and (G, 0) by (cg, 0).  Returns where it stopped.
int32_t TintGroups(const uint8_t* in, uint32_t* out, int32_t i, int32_t count, const TintWeights& t) {
    const __m128i pairs = _mm_set1_epi32(0x00FF00FF), blueRed = _mm_set1_epi32(int32_t(t.c[2] | t.c[0] << 16)),
                  green = _mm_set1_epi32(int32_t(t.c[1]));
    for (; i + 4 <= count; i += 4) {
        const uint8_t* p = in + 3 * i;
        const __m128i w = FourRgbPixels(p);
        const __m128i index = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(w, pairs), blueRed),
                                            _mm_madd_epi16(_mm_and_si128(_mm_srli_epi32(w, 8), pairs), green));
        const __m128 n = _mm_cvtepi32_ps(index);
        __m128 above = _mm_setzero_ps();
        const __m128i r = TintLevels4(n, t.q[0], above), g = TintLevels4(n, t.q[1], above),
                      b = TintLevels4(n, t.q[2], above);
        const __m128i words = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(g, 8)), b);
        StoreTintWords(words, _mm_movemask_ps(_mm_cmpgt_ps(above, _mm_set1_ps(kDoubtful))), p, out + i, t);
    }
    return i;
}

#define WIDE __attribute__((target("avx2,fma")))

template <bool Clamp>
WIDE inline __m256 TintLevels8(__m256 n, float q, __m256& distance) {
    const __m256 y = _mm256_fmsub_ps(n, _mm256_set1_ps(q), _mm256_set1_ps(kBelow));
    const __m256 level = _mm256_round_ps(y, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    distance = _mm256_sub_ps(y, level);
    return Clamp ? _mm256_min_ps(level, _mm256_set1_ps(255)) : level;
}

// Eight pixels a step, n by two multiply-adds of shuffled pairs (R, G) and
// (B, 0), the levels as in TintGroups and the word put together in floats
// (whole numbers below 2^24).  Clamp: whether a level can pass 255.  Each
// step reads 28 bytes, so it stops 10 pixels before the end of the row.
template <bool Clamp>
WIDE int32_t TintGroupsWide(const uint8_t* in, uint32_t* out, int32_t i, int32_t count, const TintWeights& t) {
    const __m256i redGreen = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1,
                                              0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
    const __m256i blue = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,
                                          2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    const __m256i weightsRG = _mm256_set1_epi32(int32_t(t.c[0] | t.c[1] << 16));
    const __m256i weightB = _mm256_set1_epi32(int32_t(t.c[2]));
    const float qr = t.q[0], qg = t.q[1], qb = t.q[2];
    for (; i + 10 <= count; i += 8) {
        const uint8_t* p = in + 3 * i;
        // Each half of the vector takes four pixels: source bytes 0 ... 15 and 12 ... 27.
        const __m256i v =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 12), reinterpret_cast<const __m128i*>(p));
        const __m256i index = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(v, redGreen), weightsRG),
                                               _mm256_madd_epi16(_mm256_shuffle_epi8(v, blue), weightB));
        const __m256 n = _mm256_cvtepi32_ps(index);
        __m256 ar, ag, ab;
        const __m256 r = TintLevels8<Clamp>(n, qr, ar), g = TintLevels8<Clamp>(n, qg, ag),
                     b = TintLevels8<Clamp>(n, qb, ab);
        const __m256 above = _mm256_max_ps(_mm256_max_ps(ar, ag), ab);
        const __m256i words = _mm256_cvttps_epi32(
            _mm256_fmadd_ps(r, _mm256_set1_ps(65536), _mm256_fmadd_ps(g, _mm256_set1_ps(256), b)));
        const int marks = _mm256_movemask_ps(_mm256_cmp_ps(above, _mm256_set1_ps(kDoubtful), _CMP_GT_OQ));
        if (marks) {
            StoreTintWords(_mm256_castsi256_si128(words), marks & 15, p, out + i, t);
            StoreTintWords(_mm256_extracti128_si256(words, 1), marks >> 4, p + 12, out + i + 4, t);
        } else {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), words);
        }
    }
    return i;
}

#undef WIDE

void TintPlain(const PictureReader& source, uint32_t greyBase, uint32_t sepiaBase, const PictureWriter& result) {
    for (int32_t y = 0; y < result.height; ++y) {
        const uint8_t* in = ReaderRow(source, y);
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < result.width; ++x, in += 3) out[x] = TintPixel(in, greyBase, sepiaBase);
    }
}

}  // namespace

void Tint(const PictureReader& source, uint32_t greyBase, uint32_t sepiaBase, const PictureWriter& result) {
    // GreyBase weighs the grey level, SepiaBase colours it; 255 means 1.
    const TintWeights t = WeightsOf(greyBase, sepiaBase);
    const bool wide = Avx2FmaInUse();
    // No level passes 255 where n k / 65025 cannot: (c_r + c_g + c_b) k <= 65025.
    const uint32_t weight = t.c[0] + t.c[1] + t.c[2];
    const bool clamp = weight * t.k[0] > 65025 || weight * t.k[1] > 65025 || weight * t.k[2] > 65025;
    for (int32_t y = 0; y < result.height; ++y) {
        const uint8_t* in = ReaderRow(source, y);
        uint32_t* out = WriterRow(result, y);
        auto word = [&](int32_t x) { return TintWord(t, in + 3 * x, TintIndex(t, in + 3 * x)); };
        StreamRowInGroups(out, result.width, wide ? 32 : 16, word, [&](int32_t x) {
            if (wide) x = (clamp ? TintGroupsWide<true> : TintGroupsWide<false>)(in, out, x, result.width, t);
            return TintGroups(in, out, x, result.width, t);
        });
    }
    FinishRows();
}

void TintReference(const PictureReader& source, uint32_t greyBase, uint32_t sepiaBase, const PictureWriter& result) {
    TintPlain(source, greyBase, sepiaBase, result);
}

void BlendWeightedReference(const PictureReader& source, int32_t sourceWeight, const PictureReader& dest,
                            int32_t destWeight, const PictureWriter& result) {
    BlendPlain(source, sourceWeight, dest, destWeight, result);
}

REALpicture BlendPicture(REALpicture source, double sourcePercent, REALpicture dest, double destPercent) {
    const int32_t ws = BlendWeight(sourcePercent), wd = BlendWeight(destPercent);
    REALpicture const pictures[] = {source, dest};
    return ComposePictures(pictures, [&](const PictureReader* r, const PictureWriter& w) {
        BlendWeighted(r[0], ws, r[1], wd, w);
    });
}

REALpicture BlendPictureMask(REALpicture source, REALpicture dest, REALpicture mask) {
    REALpicture const pictures[] = {source, dest, mask};
    return ComposePictures(pictures, [](const PictureReader* r, const PictureWriter& w) {
        BlendMasked(r[0], r[1], r[2], w);
    });
}

REALpicture CombinePictures(REALpicture red, REALpicture blue, REALpicture green) {
    // Read in channel order; each picture feeds the channel it is named after.
    REALpicture const pictures[] = {red, green, blue};
    return ComposePictures(pictures, [](const PictureReader* r, const PictureWriter& w) {
        CombineChannels(r[0], r[1], r[2], w);
    });
}

REALpicture TintPicture(REALpicture source, uint32_t greyBase, uint32_t sepiaBase) {
    return ComposePicture(source, [&](const PictureReader& r, const PictureWriter& w) {
        Tint(r, greyBase, sepiaBase, w);
    });
}
