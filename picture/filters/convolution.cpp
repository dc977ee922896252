#include "picture/filters/convolution.h"

#include <stdlib.h>

#include <algorithm>

namespace {

// Channel c (0 red, 1 green, 2 blue) sits at byte c of a reader pixel and at
// bit 16 - 8c of a writer word.
constexpr int kShift[3] = {16, 8, 0};

bool ValidIndex(int32_t index) { return index >= 0 && index < kConvolutionTaps; }

// One pass along a line of samples.  get(i) is the channel value i samples
// along; the window of sample i starts h samples before it.
template <class Get>
uint32_t Tap(const double* coefficients, int32_t n, int32_t start, const Get& get) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += coefficients[i] * get(start + i);
    return ClampTruncate(s);
}

// Source rows -> intermediate: columns h .. min(W - 2h, W - 1).
void HorizontalPass(const PictureReader& source, uint32_t* mid, const double* hor, int32_t n, int32_t channels) {
    const int32_t w = source.width, h = n / 2;
    const int32_t last = std::min(w - 2 * h, w - 1);
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t* row = ReaderRow(source, y);
        uint32_t* out = mid + static_cast<ptrdiff_t>(y) * w;
        for (int32_t x = h; x <= last; ++x) {
            uint32_t pixel = 0;
            for (int c = 0; c < 3; ++c) {
                uint32_t v;
                if (!(channels & (1 << c))) v = row[3 * x + c];
                else v = Tap(hor, n, x - h, [&](int32_t i) { return row[3 * i + c]; });
                pixel |= v << kShift[c];
            }
            out[x] = pixel;
        }
    }
}

// Intermediate -> result rows h .. min(H - 2h, H - 1).
void VerticalPass(const uint32_t* mid, const PictureWriter& result, const double* ver, int32_t n, int32_t channels) {
    const int32_t w = result.width, h = n / 2;
    const int32_t last = std::min(result.height - 2 * h, result.height - 1);
    for (int32_t y = h; y <= last; ++y) {
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t* column = mid + x;
            uint32_t pixel = 0;
            for (int c = 0; c < 3; ++c) {
                const int shift = kShift[c];
                auto at = [&](int32_t i) { return (column[static_cast<ptrdiff_t>(i) * w] >> shift) & 0xFF; };
                const uint32_t v = (channels & (1 << c)) ? Tap(ver, n, y - h, at) : at(y);
                pixel |= v << shift;
            }
            out[x] = pixel;
        }
    }
}

}  // namespace

bool Convolve(const PictureReader& source, const PictureWriter& result, const ConvolutionRecord& kernel,
              int32_t channels) {
    const int32_t n = kernel.valueCount;
    uint32_t* mid = static_cast<uint32_t*>(
        AllocatePixels(static_cast<size_t>(source.width) * 4, static_cast<size_t>(source.height)));
    if (!mid) return false;
    HorizontalPass(source, mid, kernel.hor, n, channels);
    VerticalPass(mid, result, kernel.ver, n, channels);
    free(mid);
    return true;
}

void InitConvolution(ConvolutionRecord& record) { record.valueCount = 3; }

double GetVer(ConvolutionRecord& record, int32_t index) { return ValidIndex(index) ? record.ver[index] : 0.0; }
void SetVer(ConvolutionRecord& record, int32_t index, double value) {
    if (ValidIndex(index)) record.ver[index] = value;
}
double GetHor(ConvolutionRecord& record, int32_t index) { return ValidIndex(index) ? record.hor[index] : 0.0; }
void SetHor(ConvolutionRecord& record, int32_t index, double value) {
    if (ValidIndex(index)) record.hor[index] = value;
}

bool RunConvolution(ConvolutionRecord& record, int32_t channels) {
    // A count beyond the stored coefficients would read past them.
    if (record.valueCount < 0 || record.valueCount > kConvolutionTaps) return false;
    return RunFilter(record.pictures, ReleaseRule::OnStore, [&](const PictureReader& s, const PictureWriter& r) {
        return Convolve(s, r, record, channels);
    });
}
