// Sepia toning: the plain 64-bit expression, the tables, the SSE2 lanes and
// the choice of paths (AVX2 in sepia_avx2.cpp).
#include "picture/filters/sepia.h"

#include <stdint.h>

#include <emmintrin.h>

#include "picture/access/processor.h"
#include "picture/access/row_output.h"
#include "picture/filters/sepia_paths.h"

using sepia::SepiaLanes;

namespace {

// pixelOf[entry(weighted sum of the pixel at in)].
template <class Entry>
inline uint32_t ToneWord(const uint8_t* in, const int32_t (&term)[3][256], const uint32_t* pixelOf, Entry entry) {
    return pixelOf[entry(term[0][in[0]] + term[1][in[1]] + term[2][in[2]])];
}

// words[i] = ToneWord of pixel i.
template <class Entry>
void ToneRun(const uint8_t* in, int32_t n, uint32_t* words, const int32_t (&term)[3][256], const uint32_t* pixelOf,
             Entry entry) {
    for (int32_t i = 0; i < n; ++i, in += 3) words[i] = ToneWord(in, term, pixelOf, entry);
}

bool SepiaLanesOf(const int64_t* w, int64_t greyLo, int64_t greyHi, const SepiaRecord& tone, SepiaLanes& l) {
    for (int c = 0; c < 3; ++c)
        if (w[c] < -32768 || w[c] > 32767) return false;
    if (greyLo < -8192 || greyHi > 8191) return false;
    auto held = [](int32_t v) { return int16_t(v < -16384 ? -16384 : v > 16384 ? 16384 : v); };
    for (int c = 0; c < 3; ++c) l.weight[c] = int16_t(w[c]);
    l.weights =
        _mm_setr_epi16(int16_t(w[0]), int16_t(w[1]), int16_t(w[2]), 0, int16_t(w[0]), int16_t(w[1]), int16_t(w[2]), 0);
    const int16_t sB = held(tone.sepiaBlue), sG = held(tone.sepiaGreen), sR = held(tone.sepiaRed);
    l.toning = _mm_setr_epi16(sB, sG, sR, -32768, sB, sG, sR, -32768);
    l.negative = w[0] < 0 || w[1] < 0 || w[2] < 0;
    return true;
}

// Four pixels at a time while a 16-byte load stays inside the run, stored
// past the cache at words, which is on a 16-byte boundary; returns the pixels
// done.
int32_t ToneLanesSse2(const SepiaLanes& l, const uint8_t* in, int32_t n, uint32_t* words) {
    const __m128i zero = _mm_setzero_si128(), towardZero = _mm_set1_epi32(1023);
    int32_t i = 0;
    for (; i + 6 <= n; i += 4, in += 12) {
        // Each pixel's bytes red, green, blue and the next red, as 16-bit
        // lanes; the multiply-add gives red + green and blue of each pixel.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i p01 = _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 3));
        const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(bytes, 6), _mm_srli_si128(bytes, 9));
        const __m128 m01 = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(p01, zero), l.weights));
        const __m128 m23 = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(p23, zero), l.weights));
        __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(2, 0, 2, 0))),
                                    _mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(3, 1, 3, 1))));
        if (l.negative) sum = _mm_add_epi32(sum, _mm_and_si128(_mm_srai_epi32(sum, 31), towardZero));
        const __m128i grey = _mm_packs_epi32(_mm_srai_epi32(sum, 10), zero);
        const __m128i pairs = _mm_unpacklo_epi16(grey, grey);
        const __m128i lo = _mm_adds_epi16(_mm_unpacklo_epi32(pairs, pairs), l.toning);
        const __m128i hi = _mm_adds_epi16(_mm_unpackhi_epi32(pairs, pairs), l.toning);
        _mm_stream_si128(reinterpret_cast<__m128i*>(words + i), _mm_packus_epi16(lo, hi));
    }
    return i;
}


}  // namespace

void ToneSepiaPlain(const PictureReader& source, const PictureWriter& result, const SepiaRecord& tone) {
    const PixelSpan span = RegionSpan(tone.region, source.width, source.height);
    const int64_t wR = FixedWeight(tone.factorRed), wG = FixedWeight(tone.factorGreen),
                  wB = FixedWeight(tone.factorBlue);
    for (int32_t y = span.y0; y < span.y1; ++y) {
        const uint8_t* in = ReaderRow(source, y) + 3 * span.x0;
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = span.x0; x < span.x1; ++x, in += 3) {
            // 64-bit sums cannot wrap; division truncates toward zero, so a
            // negative sum moves up toward 0.
            const int64_t grey = (in[0] * wR + in[1] * wG + in[2] * wB) / 1024;
            out[x] = PackColor(ClampChannel(tone.sepiaRed + grey), ClampChannel(tone.sepiaGreen + grey),
                               ClampChannel(tone.sepiaBlue + grey));
        }
    }
}

bool ToneSepia(const PictureReader& source, const PictureWriter& result, const SepiaRecord& tone) {
    const PixelSpan span = RegionSpan(tone.region, source.width, source.height);
    if (span.empty()) return true;
    const int64_t w[3] = {FixedWeight(tone.factorRed), FixedWeight(tone.factorGreen), FixedWeight(tone.factorBlue)};
    // Bounds of every partial sum; the grey level is monotone in the sum.
    int64_t lo = 0, hi = 0;
    for (int64_t v : w) (v < 0 ? lo : hi) += 255 * v;
    const int64_t greyLo = lo / 1024, greyHi = hi / 1024;
    if (lo < INT32_MIN || hi > INT32_MAX || greyHi - greyLo > 65535) {
        ToneSepiaPlain(source, result, tone);
        return true;
    }
    // Each weighted term depends on one channel value, and the result pixel
    // on the grey level only: both go through tables.
    int32_t term[3][256];
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) term[c][v] = static_cast<int32_t>(v * w[c]);
    WorkBuffer<uint32_t> toned(static_cast<size_t>(greyHi - greyLo + 1));
    if (!toned) return false;
    for (int64_t g = greyLo; g <= greyHi; ++g)
        toned[static_cast<size_t>(g - greyLo)] = PackColor(
            ClampChannel(tone.sepiaRed + g), ClampChannel(tone.sepiaGreen + g), ClampChannel(tone.sepiaBlue + g));
    const uint32_t* pixelOf = toned.data();
    SepiaLanes lanes;
    const bool useLanes = SepiaLanesOf(w, greyLo, greyHi, tone, lanes);
    static const LevelPath<decltype(&ToneLanesSse2)> kPaths[] = {{Level::Avx2, sepia::ToneLanesAvx2},
                                                                 {Level::Sse2, ToneLanesSse2}};
    const auto groups = ChoosePath(kPaths);
    // Straight into the writer: the lanes start at the first 16-byte boundary.
    auto toneRows = [&](auto entry) {
        for (int32_t y = span.y0; y < span.y1; ++y) {
            const uint8_t* in = ReaderRow(source, y) + 3 * span.x0;
            uint32_t* out = WriterRow(result, y) + span.x0;
            const int32_t n = span.x1 - span.x0;
            if (!useLanes) {
                ToneRun(in, n, out, term, pixelOf, entry);
                continue;
            }
            StreamRowInGroups(
                out, n, 16, [&](int32_t i) { return ToneWord(in + 3 * i, term, pixelOf, entry); },
                [&](int32_t i) { return i + groups(lanes, in + 3 * i, n - i, out + i); });
        }
        FinishRows();
    };
    // No weight below 0: every sum is at least 0, its grey level a shift.
    if (lo == 0) toneRows([](int32_t s) { return uint32_t(s) >> 10; });
    else toneRows([base = static_cast<int32_t>(greyLo)](int32_t s) { return uint32_t(s / 1024 - base); });
    return true;
}

void PictureSepiaConstructor(SepiaRecord& record) {
    // luma weights of ITU-R BT.601
    record.factorRed = 0.299;
    record.factorGreen = 0.587;
    record.factorBlue = 0.114;
}

bool PictureSepiaRun(SepiaRecord& record) {
    return RunFilter(record.pictures, ReleaseRule::OnStore,
                     [&](const PictureReader& s, const PictureWriter& r) { return ToneSepia(s, r, record); });
}
