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
    const int16_t wR = int16_t(w[0]), wG = int16_t(w[1]), wB = int16_t(w[2]);
    l.evenWeights = _mm_setr_epi16(0, wG, wR, wB, 0, wG, wR, wB);
    l.oddWeights = _mm_setr_epi16(wR, wB, wG, 0, wR, wB, wG, 0);
    const int16_t sB = held(tone.sepiaBlue), sG = held(tone.sepiaGreen), sR = held(tone.sepiaRed);
    l.toning = _mm_setr_epi16(sB, sG, sR, -32768, sB, sG, sR, -32768);
    l.negative = w[0] < 0 || w[1] < 0 || w[2] < 0;
    // For levels within a byte: each amount above 0 added, each below taken
    // away, both held to 255.
    const int64_t amount[4] = {tone.sepiaBlue, tone.sepiaGreen, tone.sepiaRed, 0};
    alignas(16) uint8_t raise[16], lower[16];
    for (int k = 0; k < 16; ++k) {
        const int64_t v = amount[k % 4];
        raise[k] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        lower[k] = uint8_t(v > 0 ? 0 : v < -255 ? 255 : -v);
    }
    l.raise = _mm_load_si128(reinterpret_cast<const __m128i*>(raise));
    l.lower = _mm_load_si128(reinterpret_cast<const __m128i*>(lower));
    return true;
}

// The weighted sums of four pixels at in by one shuffle, a mask, a shift and
// two multiply-adds: pixels 0 and 1 in the low eight bytes, 2 and 3 in the
// high, a byte up, so that the first of a pair lies at bytes 1 to 3 of its
// 32-bit lane and the second at bytes 0 to 2 of the next.  Reads in[-1] to
// in[12], or where the byte before may lie outside the run (First) in[0] to
// in[13], moved up by a shift.
template <bool First>
inline __m128i SepiaSums(const SepiaLanes& l, const uint8_t* in) {
    const uint8_t* from = First ? in : in - 1;
    __m128i bytes = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + 6)));
    if (First) bytes = _mm_slli_epi64(bytes, 8);
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(bytes, _mm_set1_epi16(0xFF)), l.evenWeights),
                                      _mm_madd_epi16(_mm_srli_epi16(bytes, 8), l.oddWeights));
    return l.negative ? _mm_add_epi32(sum, _mm_and_si128(_mm_srai_epi32(sum, 31), _mm_set1_epi32(1023))) : sum;
}

// Four pixels at a time while their bytes stay inside the run, their words
// tone(sums) stored past the cache at words, which is on a 16-byte boundary;
// returns the pixels done.
template <class Tone>
int32_t SepiaGroups(const SepiaLanes& l, const uint8_t* in, int32_t n, uint32_t* words, Tone tone) {
    if (n < 5) return 0;
    _mm_stream_si128(reinterpret_cast<__m128i*>(words), tone(_mm_srai_epi32(SepiaSums<true>(l, in), 10)));
    int32_t i = 4;
    for (; i + 5 <= n; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(words + i),
                         tone(_mm_srai_epi32(SepiaSums<false>(l, in + 3 * i), 10)));
    return i;
}

// Each grey level in both 16-bit halves of its lane, then four times, and
// toned in 16-bit lanes.
int32_t ToneLanesSse2(const SepiaLanes& l, const uint8_t* in, int32_t n, uint32_t* words) {
    return SepiaGroups(l, in, n, words, [&](__m128i grey) {
        const __m128i twice = _mm_or_si128(_mm_slli_epi32(grey, 16), _mm_and_si128(grey, _mm_set1_epi32(0xFFFF)));
        const __m128i lo = _mm_adds_epi16(_mm_unpacklo_epi32(twice, twice), l.toning);
        const __m128i hi = _mm_adds_epi16(_mm_unpackhi_epi32(twice, twice), l.toning);
        return _mm_packus_epi16(lo, hi);
    });
}

// Where every grey level lies in 0 ... 255: the level in each byte of its
// lane, toned by saturating byte adds and subtractions, no shuffle.
int32_t ToneBytesSse2(const SepiaLanes& l, const uint8_t* in, int32_t n, uint32_t* words) {
    return SepiaGroups(l, in, n, words, [&](__m128i grey) {
        const __m128i level = _mm_or_si128(_mm_mullo_epi16(grey, _mm_set1_epi32(0x0101)), _mm_slli_epi32(grey, 16));
        return _mm_subs_epu8(_mm_adds_epu8(level, l.raise), l.lower);
    });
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
        using Groups = decltype(&ToneLanesSse2);
        static const LevelPath<Groups> kLanes[] = {{Level::Avx2, sepia::ToneLanesAvx2}, {Level::Sse2, ToneLanesSse2}};
        static const LevelPath<Groups> kBytes[] = {{Level::Avx2, sepia::ToneLanesAvx2}, {Level::Sse2, ToneBytesSse2}};
        groups_ = greyLo_ >= 0 && greyHi <= 255 ? ChoosePath(kBytes) : ChoosePath(kLanes);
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
