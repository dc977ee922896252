// Tinting: the extended-precision expression of one pixel, the levels in
// floats four pixels a step on SSE2 with doubtful pixels through whole
// numbers, and the choice of paths (AVX2 and FMA in tint_avx2fma.cpp).
#include "picture/tone/tint.h"

#include "picture/access/compose.h"
#include "picture/access/processor.h"
#include "picture/access/row_output.h"
#include "picture/access/rows.h"
#include "picture/tone/tint_paths.h"

using tint::TintIndex;
using tint::TintWeights;
using tint::TintWord;
using tint::TintGroupsWide;
using tint::kBelow;
using tint::kDoubtful;

namespace {

// Channel k of a REALbasic color, divided by 255.
double Fraction(uint32_t color, int shift) { return ((color >> shift) & 0xFF) / 255.0; }

uint8_t TintLevel(long double v) { return v > 255 ? 255 : static_cast<uint8_t>(v); }

}  // namespace

uint32_t TintPixel(const uint8_t* rgb, uint32_t greyBase, uint32_t sepiaBase) {
    const double gr = Fraction(greyBase, 16), gg = Fraction(greyBase, 8), gb = Fraction(greyBase, 0);
    const double sr = Fraction(sepiaBase, 16), sg = Fraction(sepiaBase, 8), sb = Fraction(sepiaBase, 0);
    const long double l = static_cast<long double>(gr) * rgb[0] + static_cast<long double>(gg) * rgb[1] +
                          static_cast<long double>(gb) * rgb[2];
    return PackColor(TintLevel(l * sr), TintLevel(l * sg), TintLevel(l * sb));
}

namespace tint {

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

// Stores four words at the 16-byte aligned out, doubtful ones (bit k of the
// marks for pixel k) through the whole numbers.
void StoreTintWords(__m128i w, int marks, const uint8_t* p, uint32_t* out, const TintWeights& t) {
    if (marks) {
        alignas(16) uint32_t words[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), w);
        for (int k = 0; k < 4; ++k)
            if (marks >> k & 1) words[k] = TintWord(t, p + 3 * k, TintIndex(t, p + 3 * k));
        w = _mm_load_si128(reinterpret_cast<const __m128i*>(words));
    }
    _mm_stream_si128(reinterpret_cast<__m128i*>(out), w);
}

}  // namespace tint

namespace {

inline __m128i TintLevels4(__m128 n, float q, __m128& above) {
    const __m128 y = _mm_sub_ps(_mm_mul_ps(n, _mm_set1_ps(q)), _mm_set1_ps(kBelow));
    const __m128i level = _mm_cvttps_epi32(y);
    above = _mm_max_ps(above, _mm_sub_ps(y, _mm_cvtepi32_ps(level)));
    // Levels are below 2^15: a 16-bit minimum clamps them to 255.
    return _mm_min_epi16(level, _mm_set1_epi32(255));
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

// The wide groups, then the SSE2 ones for what they leave.
template <bool Clamp>
int32_t WideGroups(const uint8_t* in, uint32_t* out, int32_t i, int32_t count, const TintWeights& t) {
    return TintGroups(in, out, TintGroupsWide<Clamp>(in, out, i, count, t), count, t);
}

}  // namespace

void Tint(const PictureReader& source, uint32_t greyBase, uint32_t sepiaBase, const PictureWriter& result) {
    // GreyBase weighs the grey level, SepiaBase colours it; 255 means 1.
    const TintWeights t = tint::WeightsOf(greyBase, sepiaBase);
    // No level passes 255 where n k / 65025 cannot: (c_r + c_g + c_b) k <= 65025.
    const uint32_t weight = t.c[0] + t.c[1] + t.c[2];
    const bool clamp = weight * t.k[0] > 65025 || weight * t.k[1] > 65025 || weight * t.k[2] > 65025;
    using Groups = decltype(&TintGroups);
    static const LanePath<Groups> kClamped[] = {{Lanes::Avx2Fma, WideGroups<true>}, {Lanes::Sse2, TintGroups}};
    static const LanePath<Groups> kUnclamped[] = {{Lanes::Avx2Fma, WideGroups<false>}, {Lanes::Sse2, TintGroups}};
    const LanePath<Groups>& path = clamp ? ChooseLanePath(kClamped) : ChooseLanePath(kUnclamped);
    // The wide groups stream from 32-byte boundaries.
    const uintptr_t align = path.level == Lanes::Avx2Fma ? 32 : 16;
    for (int32_t y = 0; y < result.height; ++y) {
        const uint8_t* in = ReaderRow(source, y);
        uint32_t* out = WriterRow(result, y);
        auto word = [&](int32_t x) { return TintWord(t, in + 3 * x, TintIndex(t, in + 3 * x)); };
        StreamRowInGroups(out, result.width, align, word,
                          [&](int32_t x) { return path.function(in, out, x, result.width, t); });
    }
    FinishRows();
}

REALpicture TintPicture(REALpicture source, uint32_t greyBase, uint32_t sepiaBase) {
    return ComposePicture(source, [&](const PictureReader& r, const PictureWriter& w) {
        Tint(r, greyBase, sepiaBase, w);
    });
}
