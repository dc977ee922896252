#include "picture/filters/sepia.h"

#include <stdint.h>

#include <vector>

#include "picture/tone/row_output.h"

namespace {

// A weight in 10-bit fixed point, truncated toward zero; weights beyond the
// 32-bit range stop at its ends and NaN counts as 0.
int32_t FixedWeight(double factor) {
    const double v = factor * 1024.0;
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// words[i] = pixelOf[entry(weighted sum of pixel i)].
template <class Entry>
void ToneRun(const uint8_t* in, int32_t n, uint32_t* words, const int32_t (&term)[3][256], const uint32_t* pixelOf,
             Entry entry) {
    for (int32_t i = 0; i < n; ++i, in += 3) words[i] = pixelOf[entry(term[0][in[0]] + term[1][in[1]] + term[2][in[2]])];
}

}  // namespace

void ToneSepiaReference(const PictureReader& source, const PictureWriter& result, const SepiaRecord& tone) {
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

void ToneSepia(const PictureReader& source, const PictureWriter& result, const SepiaRecord& tone) {
    const PixelSpan span = RegionSpan(tone.region, source.width, source.height);
    if (span.empty()) return;
    const int64_t w[3] = {FixedWeight(tone.factorRed), FixedWeight(tone.factorGreen), FixedWeight(tone.factorBlue)};
    // Bounds of every partial sum; the grey level is monotone in the sum.
    int64_t lo = 0, hi = 0;
    for (int64_t v : w) (v < 0 ? lo : hi) += 255 * v;
    const int64_t greyLo = lo / 1024, greyHi = hi / 1024;
    if (lo < INT32_MIN || hi > INT32_MAX || greyHi - greyLo > 65535) {
        ToneSepiaReference(source, result, tone);
        return;
    }
    // Each weighted term depends on one channel value, and the result pixel
    // on the grey level only: both go through tables.
    int32_t term[3][256];
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) term[c][v] = static_cast<int32_t>(v * w[c]);
    std::vector<uint32_t> toned(static_cast<size_t>(greyHi - greyLo + 1));
    for (int64_t g = greyLo; g <= greyHi; ++g)
        toned[static_cast<size_t>(g - greyLo)] = PackColor(
            ClampChannel(tone.sepiaRed + g), ClampChannel(tone.sepiaGreen + g), ClampChannel(tone.sepiaBlue + g));
    const uint32_t* pixelOf = toned.data();
    if (lo == 0) {
        // No weight below 0: every sum is at least 0, its grey level a shift.
        ForEachRowRun(result, span.x0, span.y0, span.x1, span.y1,
                      [&](int32_t y, int32_t x0, int32_t n, uint32_t* words) {
                          ToneRun(ReaderRow(source, y) + 3 * x0, n, words, term, pixelOf,
                                  [](int32_t s) { return uint32_t(s) >> 10; });
                      });
        return;
    }
    const int32_t base = static_cast<int32_t>(greyLo);
    ForEachRowRun(result, span.x0, span.y0, span.x1, span.y1,
                  [&](int32_t y, int32_t x0, int32_t n, uint32_t* words) {
                      ToneRun(ReaderRow(source, y) + 3 * x0, n, words, term, pixelOf,
                              [base](int32_t s) { return uint32_t(s / 1024 - base); });
                  });
}

void InitSepia(SepiaRecord& record) {
    // luma weights of ITU-R BT.601
    record.factorRed = 0.299;
    record.factorGreen = 0.587;
    record.factorBlue = 0.114;
}

double GetFactorR(SepiaRecord& record, intptr_t) { return record.factorRed; }
void SetFactorR(SepiaRecord& record, intptr_t, double value) { record.factorRed = value; }
double GetFactorG(SepiaRecord& record, intptr_t) { return record.factorGreen; }
void SetFactorG(SepiaRecord& record, intptr_t, double value) { record.factorGreen = value; }
double GetFactorB(SepiaRecord& record, intptr_t) { return record.factorBlue; }
void SetFactorB(SepiaRecord& record, intptr_t, double value) { record.factorBlue = value; }

bool RunSepia(SepiaRecord& record) {
    return RunFilter(record.pictures, ReleaseRule::OnStore, [&](const PictureReader& s, const PictureWriter& r) {
        ToneSepia(s, r, record);
        return true;
    });
}
