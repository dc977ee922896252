// Separable convolution: the plain double sums, and the whole-number passes
// through the tap sums (their SSE2 and AVX2 paths are in tap_sums*).
#include "picture/filters/convolution.h"

#include <stdlib.h>

#include <math.h>

#include <algorithm>

#include <xmmintrin.h>

#include "picture/access/row_output.h"
#include "picture/access/rows.h"
#include "picture/filters/tap_sums.h"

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

// Intermediate -> result rows y0 ... y1 - 1, within h .. min(H - 2h, H - 1).
void VerticalPass(const uint32_t* mid, const PictureWriter& result, int32_t y0, int32_t y1, const double* ver,
                  int32_t n, int32_t channels) {
    const int32_t w = result.width, h = n / 2;
    for (int32_t y = y0; y < y1; ++y) {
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

namespace {

// Coefficients k / 2^shift with whole k: every product of a 0..255 value and
// every partial sum is then a multiple of 2^-shift far inside double
// precision, so the floating-point sum is exact and equals the whole-number
// sum scaled, and its clamped truncation is the clamped floor of sum >> shift.
bool WholeKernel(const double* c, int32_t n, int32_t* k, int* shift) {
    for (int m = 0; m <= 24; ++m) {
        int64_t weights[kConvolutionTaps] = {};
        bool whole = true;
        for (int32_t i = 0; i < n && whole; ++i) {
            const double v = ldexp(c[i], m);
            whole = v == floor(v) && v >= -32768.0 && v <= 32767.0;
            if (whole) weights[i] = static_cast<int64_t>(v);
        }
        if (!whole) continue;
        if (!TapsFit32(weights, n, 0)) return false;
        for (int32_t i = 0; i < n; ++i) k[i] = static_cast<int32_t>(weights[i]);
        *shift = m;
        return true;
    }
    return false;
}

// Unselected channel bytes carried over from the line.
void Carry(const uint8_t* from, int32_t bytes, int32_t channels, uint8_t* to) {
    for (int32_t j = 0; j < bytes; j += 3)
        for (int c = 0; c < 3; ++c)
            if (!(channels & (1 << c))) to[j + c] = from[j + c];
}

}  // namespace

namespace {

// The convolution made ready once for a run of a width x height picture:
// the whole-number taps where the coefficients allow them, the working
// rows and the intermediate, had on the first rows it filters.
class ConvolutionFilter {
public:
    ConvolutionFilter(const ConvolutionRecord& kernel, int32_t channels, bool plain)
        : kernel_(kernel), channels_(channels), n_(kernel.valueCount), h_(kernel.valueCount / 2), plain_(plain) {}
    ~ConvolutionFilter() {
        free(acc_);
        free(line_);
        free(mid_);
    }
    ConvolutionFilter(const ConvolutionFilter&) = delete;
    ConvolutionFilter& operator=(const ConvolutionFilter&) = delete;

    // The result rows h .. min(H - 2h, H - 1), each from the h rows above it
    // and the n - 1 - h below.
    FilterBands Plan(int32_t width, int32_t height) {
        width_ = width;
        height_ = height;
        const int32_t last = std::min(height - 2 * h_, height - 1);
        return {{0, h_, width, last + 1}, h_, std::max(n_ - 1 - h_, 0)};
    }

    // Result rows span.y0 ... span.y1 - 1 of a band; false when a buffer
    // cannot be had.
    bool Rows(const PictureReader& source, const PictureWriter& result, const PixelSpan& span) {
        if (!prepared_) Prepare();
        if (!mid_) return false;
        if (span.y0 >= span.y1) return true;
        if (plain_) {
            HorizontalPass(source, reinterpret_cast<uint32_t*>(mid_), kernel_.hor, n_, channels_);
            VerticalPass(reinterpret_cast<uint32_t*>(mid_), result, span.y0, span.y1, kernel_.ver, n_, channels_);
        } else {
            WholeRows(source, result, span);
        }
        return true;
    }

private:
    void Prepare() {
        prepared_ = true;
        plain_ =
            plain_ || n_ < 1 || !WholeKernel(kernel_.hor, n_, kh_, &sh_) || !WholeKernel(kernel_.ver, n_, kv_, &sv_);
        if (!plain_) {
            channels_ &= 7;
            const size_t stride = 3 * size_t(width_);
            acc_ = static_cast<int32_t*>(AllocatePixels(stride, sizeof(int32_t)));
            line_ = static_cast<uint8_t*>(AllocatePixels(3 * size_t(std::min<int32_t>(width_, kRowWords)), 1));
            if (!acc_ || !line_) return;
            int64_t wide[kConvolutionTaps];
            for (int32_t i = 0; i < n_; ++i) wide[i] = kh_[i];
            narrowH_ = TapsFit16(wide, n_, 0);
            for (int32_t i = 0; i < n_; ++i) wide[i] = kv_[i];
            narrowV_ = TapsFit16(wide, n_, 0);
        }
        // The intermediate is had at the writer's size, so it fails exactly
        // when that would; the whole-number passes use a ring of n rows at
        // its start (channel bytes three to a pixel), so the rest of it is
        // never touched.
        mid_ = static_cast<uint8_t*>(AllocatePixels(size_t(width_) * 4, size_t(height_)));
    }

    void WholeRows(const PictureReader& source, const PictureWriter& result, const PixelSpan& span) const;

    const ConvolutionRecord& kernel_;
    int32_t channels_;
    const int32_t n_, h_;
    bool plain_, prepared_ = false, narrowH_ = false, narrowV_ = false;
    int32_t width_ = 0, height_ = 0;
    int32_t kh_[kConvolutionTaps] = {}, kv_[kConvolutionTaps] = {};
    int sh_ = 0, sv_ = 0;
    int32_t* acc_ = nullptr;
    uint8_t* line_ = nullptr;
    uint8_t* mid_ = nullptr;
};

void ConvolutionFilter::WholeRows(const PictureReader& source, const PictureWriter& result,
                                  const PixelSpan& span) const {
    const int32_t w = source.width, hgt = source.height, n = n_, h = h_, channels = channels_;
    const ptrdiff_t stride = 3 * static_cast<ptrdiff_t>(w);
    int32_t* const acc = acc_;
    uint8_t* const line = line_;
    uint8_t* const mid = mid_;
    const int32_t *kh = kh_, *kv = kv_;
    ByteTap taps[kConvolutionTaps];
    // Horizontal: columns h .. min(W - 2h, W - 1); the others stay 0.  Rows
    // are made just before the vertical pass first needs them, into the
    // ring of n rows.
    const int32_t lastX = std::min(w - 2 * h, w - 1);
    auto midRow = [&](int32_t y) { return mid + (y % n) * stride; };
    auto horizontal = [&](int32_t y) {
        if (lastX < h) return;
        const int32_t bytes = 3 * (lastX - h + 1);
        const uint8_t* row = ReaderRow(source, y) + 3 * h;
        uint8_t* out = midRow(y) + 3 * h;
        ByteTap along[kConvolutionTaps];
        for (int32_t i = 0; i < n; ++i) along[i] = {row + 3 * (i - h), kh[i]};
        if (narrowH_) SumClampTaps16(along, n, bytes, 0, sh_, out);
        else {
            SumTaps(along, n, bytes, acc);
            ClampSums(acc, bytes, 0, sh_, out);
        }
        if (channels != 7) Carry(row, bytes, channels, out);
    };
    // Vertical: every column of the span's rows, a run of pixels at a time
    // so the line of sums stays in cache; the words go straight to the
    // writer past the cache.
    for (int32_t y = span.y0, made = span.y0 - h; y < span.y1; ++y) {
        for (; made <= y - h + n - 1; ++made) horizontal(made);
        uint32_t* words = WriterRow(result, y);
        for (int32_t x0 = 0; x0 < w; x0 += kRowWords) {
            const int32_t count = std::min<int32_t>(w - x0, kRowWords), bytes = 3 * count;
            // The source row the next output row makes is asked for now,
            // while this one's sums keep the processor busy.
            if (made < hgt) {
                const char* next = reinterpret_cast<const char*>(ReaderRow(source, made)) + 3 * x0;
                for (int32_t b = 0; b < bytes; b += 64) _mm_prefetch(next + b, _MM_HINT_T0);
            }
            for (int32_t i = 0; i < n; ++i) taps[i] = {midRow(y - h + i) + 3 * x0, kv[i]};
            if (narrowV_) SumClampTaps16(taps, n, bytes, 0, sv_, line);
            else {
                SumTaps(taps, n, bytes, acc);
                ClampSums(acc, bytes, 0, sv_, line);
            }
            if (channels != 7) Carry(midRow(y) + 3 * x0, bytes, channels, line);
            RgbRowToWordsStreamed(line, words + x0, count);
        }
    }
}

bool ConvolveWhole(const PictureReader& source, const PictureWriter& result, const ConvolutionRecord& kernel,
                   int32_t channels, bool plain) {
    ConvolutionFilter filter(kernel, channels, plain);
    return filter.Rows(source, result, filter.Plan(source.width, source.height).span);
}

}  // namespace

bool ConvolvePlain(const PictureReader& source, const PictureWriter& result, const ConvolutionRecord& kernel,
                   int32_t channels) {
    return ConvolveWhole(source, result, kernel, channels, true);
}

bool Convolve(const PictureReader& source, const PictureWriter& result, const ConvolutionRecord& kernel,
              int32_t channels) {
    return ConvolveWhole(source, result, kernel, channels, false);
}

void PictureConvolutionConstructor(ConvolutionRecord& record) { record.valueCount = 3; }

double GetPictureConvolutionVer(ConvolutionRecord& record, int32_t index) {
    return ValidIndex(index) ? record.ver[index] : 0.0;
}
void SetPictureConvolutionVer(ConvolutionRecord& record, int32_t index, double value) {
    if (ValidIndex(index)) record.ver[index] = value;
}
double GetPictureConvolutionHor(ConvolutionRecord& record, int32_t index) {
    return ValidIndex(index) ? record.hor[index] : 0.0;
}
void SetPictureConvolutionHor(ConvolutionRecord& record, int32_t index, double value) {
    if (ValidIndex(index)) record.hor[index] = value;
}

bool PictureConvolutionRun(ConvolutionRecord& record, int32_t channels) {
    // A count beyond the stored coefficients would read past them.
    if (record.valueCount < 0 || record.valueCount > kConvolutionTaps) return false;
    ConvolutionFilter filter(record, channels, false);
    return RunBandFilter(
        record.pictures, ReleaseRule::OnStore,
        [&](int32_t width, int32_t height) { return filter.Plan(width, height); },
        [&](const PictureReader& s, const PictureWriter& r, const PixelSpan& span) { return filter.Rows(s, r, span); });
}
