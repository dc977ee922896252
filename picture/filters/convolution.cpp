// Separable convolution: the plain double sums, and the whole-number passes
// through the tap sums (their SSE2 and AVX2 paths are in tap_sums*).
#include "picture/filters/convolution.h"

#include <stdlib.h>

#include <math.h>

#include <algorithm>

#include <xmmintrin.h>

#include "picture/access/processor.h"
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

bool ConvolvePlain(const PictureReader& source, const PictureWriter& result, const ConvolutionRecord& kernel,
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

bool Convolve(const PictureReader& source, const PictureWriter& result, const ConvolutionRecord& kernel,
              int32_t channels) {
    const int32_t n = kernel.valueCount;
    int32_t kh[kConvolutionTaps], kv[kConvolutionTaps];
    int sh = 0, sv = 0;
    if (n < 1 || !WholeKernel(kernel.hor, n, kh, &sh) || !WholeKernel(kernel.ver, n, kv, &sv))
        return ConvolvePlain(source, result, kernel, channels);
    channels &= 7;
    const int32_t w = source.width, hgt = source.height, h = n / 2;
    const ptrdiff_t stride = 3 * static_cast<ptrdiff_t>(w);
    WorkBuffer<int32_t> acc(static_cast<size_t>(stride));
    WorkBuffer<uint8_t> line(3 * static_cast<size_t>(std::min<int32_t>(w, kRowWords)));
    if (!acc || !line) return false;
    // The intermediate holds the channel bytes three to a pixel; it is had at
    // the writer's size all the same, so it fails exactly when that would.
    uint8_t* mid = static_cast<uint8_t*>(AllocatePixels(static_cast<size_t>(w) * 4, static_cast<size_t>(hgt)));
    if (!mid) return false;
    ByteTap taps[kConvolutionTaps];
    int64_t wide[kConvolutionTaps];
    for (int32_t i = 0; i < n; ++i) wide[i] = kh[i];
    const bool narrowH = TapsFit16(wide, n, 0);
    for (int32_t i = 0; i < n; ++i) wide[i] = kv[i];
    const bool narrowV = TapsFit16(wide, n, 0);
    // Horizontal: columns h .. min(W - 2h, W - 1); the others stay 0.  Rows
    // are made just before the vertical pass first needs them, into a ring of
    // n rows at the start of the buffer, so the rest of it is never touched.
    const int32_t lastX = std::min(w - 2 * h, w - 1);
    auto midRow = [&](int32_t y) { return mid + (y % n) * stride; };
    auto horizontal = [&](int32_t y) {
        if (lastX < h) return;
        const int32_t bytes = 3 * (lastX - h + 1);
        const uint8_t* row = ReaderRow(source, y) + 3 * h;
        uint8_t* out = midRow(y) + 3 * h;
        ByteTap along[kConvolutionTaps];
        for (int32_t i = 0; i < n; ++i) along[i] = {row + 3 * (i - h), kh[i]};
        if (narrowH) SumClampTaps16(along, n, bytes, 0, sh, out);
        else {
            SumTaps(along, n, bytes, acc.data());
            ClampSums(acc.data(), bytes, 0, sh, out);
        }
        if (channels != 7) Carry(row, bytes, channels, out);
    };
    // Vertical: rows h .. min(H - 2h, H - 1), every column, a run of pixels
    // at a time so the line of sums stays in cache; the words go straight to
    // the writer past the cache.
    const int32_t lastY = std::min(hgt - 2 * h, hgt - 1);
    const bool prefetch = LevelInUse() >= Level::Avx2;
    for (int32_t y = h, made = 0; y <= lastY; ++y) {
        for (; made <= y - h + n - 1; ++made) horizontal(made);
        uint32_t* words = WriterRow(result, y);
        for (int32_t x0 = 0; x0 < w; x0 += kRowWords) {
            const int32_t count = std::min<int32_t>(w - x0, kRowWords), bytes = 3 * count;
            // The source row the next output row makes is asked for now,
            // while this one's sums keep the processor busy.  Only with the
            // AVX2 sums: in the bench the slower SSE2 ones lost by it (the
            // 5-tap kernel most).
            if (prefetch && made < hgt) {
                const char* next = reinterpret_cast<const char*>(ReaderRow(source, made)) + 3 * x0;
                for (int32_t b = 0; b < bytes; b += 64) _mm_prefetch(next + b, _MM_HINT_T0);
            }
            for (int32_t i = 0; i < n; ++i) taps[i] = {midRow(y - h + i) + 3 * x0, kv[i]};
            if (narrowV) SumClampTaps16(taps, n, bytes, 0, sv, line.data());
            else {
                SumTaps(taps, n, bytes, acc.data());
                ClampSums(acc.data(), bytes, 0, sv, line.data());
            }
            if (channels != 7) Carry(midRow(y) + 3 * x0, bytes, channels, line.data());
            RgbRowToWordsStreamed(line.data(), words + x0, count);
        }
    }
    free(mid);
    return true;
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
    return RunFilter(record.pictures, ReleaseRule::OnStore,
                     [&](const PictureReader& s, const PictureWriter& r) { return Convolve(s, r, record, channels); });
}
