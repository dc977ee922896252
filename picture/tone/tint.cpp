// Tinting: the extended-precision expression of one pixel, the marked levels
// of a weighted sum, on SSE2 their table looked up four pixels a step, and
// the choice of paths (AVX2 and FMA in tint_avx2fma.cpp).
#include "picture/tone/tint.h"

#include "picture/access/compose.h"
#include "picture/access/processor.h"
#include "picture/access/row_output.h"
#include "picture/access/rows.h"
#include "picture/tone/tint_paths.h"

using tint::TintGroupsAvx2Fma;
using tint::TintWeights;
using tint::TintWord;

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

uint32_t MarkedLevels(const TintWeights& t, uint32_t n) {
    uint32_t word = 0;
    for (int i = 0; i < 3; ++i) {
        const uint32_t z = n * t.k[i], m = z / 65025;
        const bool whole = z != 0 && z == m * 65025 && m <= 255;
        word |= (m > 255 ? 255 : m) << (16 - 8 * i) | uint32_t(whole) << (24 + i);
    }
    return word;
}

uint32_t SettleMarks(const TintWeights& t, const uint8_t* p, uint32_t levels) {
    const long double l = static_cast<long double>(t.g[0]) * p[0] + static_cast<long double>(t.g[1]) * p[1] +
                          static_cast<long double>(t.g[2]) * p[2];
    for (int i = 0; i < 3; ++i) {
        const int shift = 16 - 8 * i;
        if (levels >> (24 + i) & 1 && l * t.s[i] < ((levels >> shift) & 255)) levels -= 1u << shift;
    }
    return levels & ~kMarks;
}

void StoreTintWords(__m128i w, int marks, const uint8_t* p, uint32_t* out, const TintWeights& t) {
    if (marks) {
        alignas(16) uint32_t words[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), w);
        for (int k = 0; k < 4; ++k)
            if (marks >> k & 1) words[k] = TintWord(t, p + 3 * k);
        w = _mm_load_si128(reinterpret_cast<const __m128i*>(words));
    }
    _mm_stream_si128(reinterpret_cast<__m128i*>(out), w);
}

}  // namespace tint

namespace {

// Pixels i ... of a row from out + i 16-byte aligned, four at a time while a
// 16-byte load stays inside the row: the weighted sums by multiply-adds of
// each pixel's red, green, blue and a 0 as 16-bit lanes, their words from
// the table.  None without a table.  Returns where it stopped.
int32_t TintGroupsSse2(const uint8_t* in, uint32_t* out, int32_t i, int32_t count, const TintWeights& t) {
    const uint32_t* table = t.table;
    if (!table) return i;
    const __m128i zero = _mm_setzero_si128();
    const int16_t cr = int16_t(t.c[0]), cg = int16_t(t.c[1]), cb = int16_t(t.c[2]);
    const __m128i weights = _mm_setr_epi16(cr, cg, cb, 0, cr, cg, cb, 0);
    for (; i + 6 <= count; i += 4) {
        const uint8_t* p = in + 3 * i;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i p01 = _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 3));
        const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(bytes, 6), _mm_srli_si128(bytes, 9));
        const __m128 m01 = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(p01, zero), weights));
        const __m128 m23 = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(p23, zero), weights));
        const __m128i n = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(2, 0, 2, 0))),
                                        _mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(3, 1, 3, 1))));
        uint32_t w0 = table[_mm_cvtsi128_si32(n)], w1 = table[_mm_cvtsi128_si32(_mm_srli_si128(n, 4))],
                 w2 = table[_mm_cvtsi128_si32(_mm_srli_si128(n, 8))],
                 w3 = table[_mm_cvtsi128_si32(_mm_srli_si128(n, 12))];
        if ((w0 | w1 | w2 | w3) & tint::kMarks) {
            w0 = TintWord(t, p, w0);
            w1 = TintWord(t, p + 3, w1);
            w2 = TintWord(t, p + 6, w2);
            w3 = TintWord(t, p + 9, w3);
        }
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_setr_epi32(int32_t(w0), int32_t(w1), int32_t(w2), int32_t(w3)));
    }
    return i;
}

// The wide groups, then the SSE2 ones for what they leave.
template <bool Clamp>
int32_t TintGroupsDownFromAvx2Fma(const uint8_t* in, uint32_t* out, int32_t i, int32_t count, const TintWeights& t) {
    return TintGroupsSse2(in, out, TintGroupsAvx2Fma<Clamp>(in, out, i, count, t), count, t);
}
// Sixteen at a time, then eight, then the SSE2 groups.
template <bool Clamp>
int32_t TintGroupsDownFromAvx512(const uint8_t* in, uint32_t* out, int32_t i, int32_t count, const TintWeights& t) {
    return TintGroupsDownFromAvx2Fma<Clamp>(in, out, TintGroupsAvx512<Clamp>(in, out, i, count, t), count, t);
}

}  // namespace

namespace {

// Tint made ready once for a picture of this many pixels: weights, the
// level path and, where it pays, the table of marked words.
struct TintRun {
    TintWeights t;
    const LevelPath<decltype(&TintGroupsSse2)>* path;
    uintptr_t align;
    WorkBuffer<uint32_t> table;

    TintRun(uint32_t greyBase, uint32_t sepiaBase, int64_t pixels)
        : t(tint::WeightsOf(greyBase, sepiaBase)), path(nullptr), align(16), table(TableEntries(pixels)) {
        if (table) {
            MarkEvery(table.data(), Entries());
            t.table = table.data();
        }
        // The wide groups stream from 32-byte boundaries, the 512-bit ones from 64.
        align = path->level == Level::Avx512 ? 64 : path->level == Level::Avx2Fma ? 32 : 16;
    }

    // MarkedLevels of every n below entries, a channel at a time by the
    // running quotient and remainder of n k / 65025: no division an entry.
    void MarkEvery(uint32_t* words, uint32_t entries) const {
        for (uint32_t n = 0; n < entries; ++n) words[n] = 0;
        for (int i = 0; i < 3; ++i) {
            const uint32_t k = t.k[i], shift = 16 - 8 * i, mark = k ? 1u << (24 + i) : 0;
            uint32_t m = 0, r = 0;
            for (uint32_t n = 1; n < entries; ++n) {
                r += k;
                if (r >= 65025) r -= 65025, ++m;
                words[n] |= (m > 255 ? 255 : m) << shift | (r == 0 && m <= 255 ? mark : 0);
            }
        }
    }

    uint32_t Entries() const { return (t.c[0] + t.c[1] + t.c[2]) * 255 + 1; }

    // Chooses the path; the SSE2 groups look the words up: one entry a
    // weighted sum, worth its making where the picture has at least as many
    // pixels.
    size_t TableEntries(int64_t pixels) {
        // GreyBase weighs the grey level, SepiaBase colours it; 255 means 1.
        // No level passes 255 where n k / 65025 cannot: (c_r + c_g + c_b) k <= 65025.
        const uint32_t weight = t.c[0] + t.c[1] + t.c[2];
        const bool clamp = weight * t.k[0] > 65025 || weight * t.k[1] > 65025 || weight * t.k[2] > 65025;
        using Groups = decltype(&TintGroupsSse2);
        static const LevelPath<Groups> kClamped[] = {{Level::Avx512, TintGroupsDownFromAvx512<true>},
                                                     {Level::Avx2Fma, TintGroupsDownFromAvx2Fma<true>},
                                                     {Level::Sse2, TintGroupsSse2}};
        static const LevelPath<Groups> kUnclamped[] = {{Level::Avx512, TintGroupsDownFromAvx512<false>},
                                                       {Level::Avx2Fma, TintGroupsDownFromAvx2Fma<false>},
                                                       {Level::Sse2, TintGroupsSse2}};
        path = clamp ? &ChooseLevelPath(kClamped) : &ChooseLevelPath(kUnclamped);
        const uint32_t entries = Entries();
        return path->level == Level::Sse2 && uint64_t(pixels) >= entries ? entries : 0;
    }

    void Rows(const PictureReader& source, const PictureWriter& result) const {
        for (int32_t y = 0; y < result.height; ++y) {
            const uint8_t* in = ReaderRow(source, y);
            uint32_t* out = WriterRow(result, y);
            auto word = [&](int32_t x) { return TintWord(t, in + 3 * x); };
            StreamRowInGroups(out, result.width, align, word,
                              [&](int32_t x) { return path->function(in, out, x, result.width, t); });
        }
        FinishRows();
    }
};

}  // namespace

void Tint(const PictureReader& source, uint32_t greyBase, uint32_t sepiaBase, const PictureWriter& result) {
    TintRun(greyBase, sepiaBase, int64_t(result.width) * result.height).Rows(source, result);
}

REALpicture TintPictureKRV(REALpicture source, uint32_t greyBase, uint32_t sepiaBase) {
    int32_t width = 0, height = 0;
    if (!DescribedPictureSize(source, &width, &height)) return nullptr;
    const TintRun run(greyBase, sepiaBase, int64_t(width) * height);
    return ComposePictureBand(source, [&](const PictureReader& r, const PictureWriter& w, int32_t) { run.Rows(r, w); });
}
