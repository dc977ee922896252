// The 5 x 5 integer kernel: the plain 64-bit sums, and the 32- and 16-bit
// tap sums (their SSE2 and AVX2 paths are in tap_sums*).
#include "picture/filters/matrix.h"

#include <stdlib.h>

#include "picture/access/row_output.h"
#include "picture/access/rows.h"
#include "picture/filters/tap_sums.h"

namespace {

constexpr int kShift[3] = {16, 8, 0};

bool ValidEntry(int32_t x, int32_t y) { return x >= 0 && x < kKernelSide && y >= 0 && y < kKernelSide; }

// A tap that takes part: its weight and the byte distance of its pixel from
// the centre pixel in the reader.
struct Tap {
    int32_t weight;
    ptrdiff_t offset;
};

int ActiveTaps(const MatrixRecord& m, ptrdiff_t rowBytes, Tap* taps) {
    int count = 0;
    for (int y = 0; y < kKernelSide; ++y)
        for (int x = 0; x < kKernelSide; ++x) {
            const int32_t w = m.weights[y * kKernelSide + x];
            if (w != 0 && w < kTapOff) taps[count++] = {w, (y - 2) * rowBytes + 3 * (x - 2)};
        }
    return count;
}

// d + S is formed in 64 bits so large weights cannot wrap before clamping.
uint32_t Scaled(int64_t v, double f) { return f == 1.0 ? ClampChannel(v) : ClampTruncate(f * static_cast<double>(v)); }

// The window centres, the region shrunk by two on every side so that every
// 5 x 5 window lies inside it, and the taps that take part.
struct Windows {
    PixelSpan span;
    Tap taps[kKernelSide * kKernelSide];
    int count;
};

PixelSpan CentresOf(const MatrixRecord& m, int32_t width, int32_t height) {
    const PixelSpan span = RegionSpan(m.region, width, height);
    return span.empty() ? span : PixelSpan{span.x0 + 2, span.y0 + 2, span.x1 - 2, span.y1 - 2};
}

Windows WindowsOf(const MatrixRecord& m, const PictureReader& source, const PixelSpan& centres) {
    Windows w;
    w.span = centres;
    w.count = ActiveTaps(m, source.rowBytes, w.taps);
    return w;
}

void PlainRows(const PictureReader& source, const PictureWriter& result, const PixelSpan& centres,
               const MatrixRecord& m, int32_t channels) {
    const Windows windows = WindowsOf(m, source, centres);
    const auto& [span, taps, count] = windows;
    if (span.empty()) return;
    for (int32_t y = span.y0; y < span.y1; ++y) {
        const uint8_t* centre = ReaderRow(source, y) + 3 * span.x0;
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = span.x0; x < span.x1; ++x, centre += 3) {
            uint32_t pixel = 0;
            for (int c = 0; c < 3; ++c) {
                if (!(channels & (1 << c))) continue;
                int64_t sum = m.displacement;
                for (int t = 0; t < count; ++t) sum += int64_t(taps[t].weight) * centre[taps[t].offset + c];
                pixel |= Scaled(sum, m.scaleFactor) << kShift[c];
            }
            out[x] = pixel;
        }
    }
}

// The kernel made ready once for a run, its working rows had on the first
// rows it filters (an empty region asks for none); each band's taps step
// by that band's rows.
class MatrixFilter {
public:
    MatrixFilter(const MatrixRecord& m, int32_t channels) : m_(m), channels_(channels) {}
    ~MatrixFilter() {
        free(acc_);
        free(clamped_);
    }
    MatrixFilter(const MatrixFilter&) = delete;
    MatrixFilter& operator=(const MatrixFilter&) = delete;

    // False when a working buffer cannot be had.
    bool Rows(const PictureReader& source, const PictureWriter& result, const PixelSpan& centres);

private:
    const MatrixRecord& m_;
    const int32_t channels_;
    bool prepared_ = false, plain_ = false;
    int32_t* acc_ = nullptr;
    uint8_t* clamped_ = nullptr;
};

bool MatrixFilter::Rows(const PictureReader& source, const PictureWriter& result, const PixelSpan& centres) {
    const Windows windows = WindowsOf(m_, source, centres);
    if (windows.span.empty()) return true;
    // Named apart: the row lambda below captures them.
    const PixelSpan& span = windows.span;
    const Tap* const taps = windows.taps;
    const int count = windows.count;
    const MatrixRecord& m = m_;
    const int32_t channels = channels_;
    int64_t weights[kKernelSide * kKernelSide];
    for (int t = 0; t < count; ++t) weights[t] = taps[t].weight;
    const int32_t bytes = 3 * (span.x1 - span.x0);
    if (!prepared_) {
        prepared_ = true;
        plain_ = !TapsFit32(weights, count, m.displacement);
        if (!plain_) {
            acc_ = static_cast<int32_t*>(AllocatePixels(size_t(bytes), sizeof(int32_t)));
            clamped_ = static_cast<uint8_t*>(AllocatePixels(size_t(bytes), 1));
        }
    }
    if (plain_) {
        PlainRows(source, result, span, m, channels);
        return true;
    }
    if (!acc_ || !clamped_) return false;
    // The weights are shared by the channels: the sums run over the bytes of
    // a row as they lie, three to a pixel, in 32 bits where they cannot wrap.
    int32_t* const acc = acc_;
    uint8_t* const clamped = clamped_;
    const double f = m.scaleFactor;
    const bool whole = f == 1.0;
    const uint32_t keep = (channels & 1 ? 0xFF0000u : 0) | (channels & 2 ? 0xFF00u : 0) | (channels & 4 ? 0xFFu : 0);
    const bool narrow = whole && TapsFit16(weights, count, m.displacement);
    ByteTap lines[kKernelSide * kKernelSide];
    ForEachRowRun(result, span.x0, span.y0, span.x1, span.y1, [&](int32_t y, int32_t x0, int32_t n, uint32_t* words) {
        const uint8_t* centre = ReaderRow(source, y) + 3 * x0;
        for (int t = 0; t < count; ++t) lines[t] = {centre + taps[t].offset, taps[t].weight};
        if (narrow) SumClampTaps16(lines, count, 3 * n, m.displacement, 0, clamped);
        else SumTaps(lines, count, 3 * n, acc);
        if (whole) {
            if (!narrow) ClampSums(acc, 3 * n, m.displacement, 0, clamped);
            RgbRowToWords(clamped, words, n);
            if (keep != 0xFFFFFFu)
                for (int32_t i = 0; i < n; ++i) words[i] &= keep;
            return;
        }
        const int32_t* v = acc;
        for (int32_t i = 0; i < n; ++i, v += 3) {
            uint32_t pixel = 0;
            for (int c = 0; c < 3; ++c)
                if (channels & (1 << c)) pixel |= Scaled(int64_t(m.displacement) + v[c], f) << kShift[c];
            words[i] = pixel;
        }
    });
    return true;
}

// Each 5 x 5 window reads the two rows above its centre and the two below.
bool RunChannels(MatrixRecord& record, int32_t channels) {
    MatrixFilter filter(record, channels);
    const auto plan = [&](int32_t width, int32_t height) {
        return FilterBands{CentresOf(record, width, height), 2, 2};
    };
    return RunBandFilter(record.pictures, ReleaseRule::AtStart, plan,
                         [&](const PictureReader& s, const PictureWriter& r, const PixelSpan& centres) {
                             return filter.Rows(s, r, centres);
                         });
}

}  // namespace

void FilterMatrixPlain(const PictureReader& source, const PictureWriter& result, const MatrixRecord& m,
                       int32_t channels) {
    PlainRows(source, result, CentresOf(m, source.width, source.height), m, channels);
}

bool FilterMatrix(const PictureReader& source, const PictureWriter& result, const MatrixRecord& m, int32_t channels) {
    return MatrixFilter(m, channels).Rows(source, result, CentresOf(m, source.width, source.height));
}

void PictureMatrixConstructor(MatrixRecord& record) { record.scaleFactor = 1.0; }


int32_t GetPictureMatrixMatrix(MatrixRecord& record, int32_t x, int32_t y) {
    return ValidEntry(x, y) ? record.weights[y * kKernelSide + x] : 0;
}

void SetPictureMatrixMatrix(MatrixRecord& record, int32_t x, int32_t y, int32_t value) {
    if (ValidEntry(x, y)) record.weights[y * kKernelSide + x] = value;
}

bool PictureMatrixRun(MatrixRecord& record) { return RunChannels(record, 7); }

bool PictureMatrixRunRGB(MatrixRecord& record, bool red, bool green, bool blue) {
    const int32_t channels = (red ? 1 : 0) | (green ? 2 : 0) | (blue ? 4 : 0);
    // Nothing selected: no run at all, so the destination stays as it was.
    if (!channels) return false;
    return RunChannels(record, channels);
}
