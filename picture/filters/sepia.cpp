// Sepia toning: the plain 64-bit expression, the tables, the SSE2 lanes and
// the choice of paths (AVX2 in sepia_avx2.cpp).
#include "picture/filters/sepia.h"

#include <stdint.h>
#include <stdlib.h>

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

namespace {

void TonePlainRows(const PictureReader& source, const PictureWriter& result, const PixelSpan& span,
                   const SepiaRecord& tone) {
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

// Toning made ready once for a run, its tables had on the first rows it
// tones: an empty region asks for none.
class SepiaToning {
public:
    explicit SepiaToning(const SepiaRecord& tone) : tone_(tone) {}
    ~SepiaToning() { free(toned_); }
    SepiaToning(const SepiaToning&) = delete;
    SepiaToning& operator=(const SepiaToning&) = delete;

    // False when its table cannot be had.
    bool Rows(const PictureReader& source, const PictureWriter& result, const PixelSpan& span) {
        if (span.empty()) return true;
        if (!prepared_) Prepare();
        if (plain_) {
            TonePlainRows(source, result, span, tone_);
            return true;
        }
        if (!toned_) return false;
        // No weight below 0: every sum is at least 0, its grey level a shift.
        if (lo_ == 0) ToneRows(source, result, span, [](int32_t s) { return uint32_t(s) >> 10; });
        else ToneRows(source, result, span, [base = int32_t(greyLo_)](int32_t s) { return uint32_t(s / 1024 - base); });
        return true;
    }

private:
    void Prepare() {
        prepared_ = true;
        const int64_t w[3] = {FixedWeight(tone_.factorRed), FixedWeight(tone_.factorGreen),
                              FixedWeight(tone_.factorBlue)};
        // Bounds of every partial sum; the grey level is monotone in the sum.
        int64_t hi = 0;
        for (int64_t v : w) (v < 0 ? lo_ : hi) += 255 * v;
        greyLo_ = lo_ / 1024;
        const int64_t greyHi = hi / 1024;
        plain_ = lo_ < INT32_MIN || hi > INT32_MAX || greyHi - greyLo_ > 65535;
        if (plain_) return;
        // Each weighted term depends on one channel value, and the result
        // pixel on the grey level only: both go through tables.
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) term_[c][v] = static_cast<int32_t>(v * w[c]);
        toned_ = static_cast<uint32_t*>(AllocatePixels(size_t(greyHi - greyLo_ + 1), sizeof(uint32_t)));
        if (!toned_) return;
        for (int64_t g = greyLo_; g <= greyHi; ++g)
            toned_[size_t(g - greyLo_)] =
                PackColor(ClampChannel(tone_.sepiaRed + g), ClampChannel(tone_.sepiaGreen + g),
                          ClampChannel(tone_.sepiaBlue + g));
        useLanes_ = SepiaLanesOf(w, greyLo_, greyHi, tone_, lanes_);
        static const LevelPath<decltype(&ToneLanesSse2)> kPaths[] = {{Level::Avx2, sepia::ToneLanesAvx2},
                                                                     {Level::Sse2, ToneLanesSse2}};
        groups_ = ChoosePath(kPaths);
    }

    // Straight into the writer: the lanes start at the first 16-byte boundary.
    template <class Entry>
    void ToneRows(const PictureReader& source, const PictureWriter& result, const PixelSpan& span, Entry entry) const {
        for (int32_t y = span.y0; y < span.y1; ++y) {
            const uint8_t* in = ReaderRow(source, y) + 3 * span.x0;
            uint32_t* out = WriterRow(result, y) + span.x0;
            const int32_t n = span.x1 - span.x0;
            if (!useLanes_) {
                ToneRun(in, n, out, term_, toned_, entry);
                continue;
            }
            StreamRowInGroups(
                out, n, 16, [&](int32_t i) { return ToneWord(in + 3 * i, term_, toned_, entry); },
                [&](int32_t i) { return i + groups_(lanes_, in + 3 * i, n - i, out + i); });
        }
        FinishRows();
    }

    const SepiaRecord& tone_;
    bool prepared_ = false, plain_ = false, useLanes_ = false;
    int64_t lo_ = 0, greyLo_ = 0;
    int32_t term_[3][256];
    uint32_t* toned_ = nullptr;
    SepiaLanes lanes_;
    decltype(&ToneLanesSse2) groups_ = nullptr;
};

}  // namespace

void ToneSepiaPlain(const PictureReader& source, const PictureWriter& result, const SepiaRecord& tone) {
    TonePlainRows(source, result, RegionSpan(tone.region, source.width, source.height), tone);
}

bool ToneSepia(const PictureReader& source, const PictureWriter& result, const SepiaRecord& tone) {
    return SepiaToning(tone).Rows(source, result, RegionSpan(tone.region, source.width, source.height));
}

void PictureSepiaConstructor(SepiaRecord& record) {
    // luma weights of ITU-R BT.601
    record.factorRed = 0.299;
    record.factorGreen = 0.587;
    record.factorBlue = 0.114;
}

bool PictureSepiaRun(SepiaRecord& record) {
    SepiaToning toning(record);
    return RunRowFilter(
        record.pictures, ReleaseRule::OnStore, record.region,
        [&](const PictureReader& s, const PictureWriter& r, const PixelSpan& span) { return toning.Rows(s, r, span); });
}
