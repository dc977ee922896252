#include "picture/filters/sepia.h"

#include <stdint.h>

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

}  // namespace

void ToneSepia(const PictureReader& source, const PictureWriter& result, const SepiaRecord& tone) {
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
