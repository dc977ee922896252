#include "picture/filters/matrix3d.h"

#include <stdlib.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "picture/tone/row_output.h"

namespace {

bool ValidEntry(int32_t x, int32_t y) { return x >= 0 && x < kMatrixSide && y >= 0 && y < kMatrixSide; }

// The entries Run uses, read once per run: weight[out][in] is M(in, out).
struct ColorMatrix {
    double weight[3][3];
    double inOffset[3];    // M(3, k)
    double outOffset[3];   // M(k, 3)
    bool hasOffsets;
};

ColorMatrix ColorMatrixOf(const double* m) {
    ColorMatrix c{};
    for (int out = 0; out < 3; ++out)
        for (int in = 0; in < 3; ++in) c.weight[out][in] = m[out * kMatrixSide + in];
    for (int k = 0; k < 3; ++k) {
        c.inOffset[k] = m[k * kMatrixSide + 3];
        c.outOffset[k] = m[3 * kMatrixSide + k];
        if (c.inOffset[k] != 0.0 || c.outOffset[k] != 0.0) c.hasOffsets = true;
    }
    return c;
}

template <bool Offsets>
void Transform(const PictureReader& source, const PictureWriter& result, const PixelSpan& span, const ColorMatrix& c) {
    for (int32_t y = span.y0; y < span.y1; ++y) {
        const uint8_t* in = ReaderRow(source, y) + 3 * span.x0;
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = span.x0; x < span.x1; ++x, in += 3) {
            double a[3] = {double(in[0]), double(in[1]), double(in[2])};
            if (Offsets)
                for (int k = 0; k < 3; ++k) a[k] += c.inOffset[k];
            uint32_t v[3];
            for (int k = 0; k < 3; ++k) {
                double s = c.weight[k][0] * a[0] + c.weight[k][1] * a[1] + c.weight[k][2] * a[2];
                if (Offsets) s += c.outOffset[k];
                v[k] = ClampTruncate(s);
            }
            out[x] = PackColor(v[0], v[1], v[2]);
        }
    }
}

}  // namespace

void TransformColors3DReference(const PictureReader& source, const PictureWriter& result, const Matrix3DRecord& m) {
    const PixelSpan span = RegionSpan(m.region, source.width, source.height);
    const ColorMatrix c = ColorMatrixOf(m.matrix);
    // A pure 3 x 3 matrix skips the six offset additions.
    if (c.hasOffsets) Transform<true>(source, result, span, c);
    else Transform<false>(source, result, span, c);
}

void TransformColors3D(const PictureReader& source, const PictureWriter& result, const Matrix3DRecord& m) {
    const PixelSpan span = RegionSpan(m.region, source.width, source.height);
    if (span.empty()) return;
    const ColorMatrix c = ColorMatrixOf(m.matrix);
    // Each product weight x (value + input offset) depends on one channel
    // value: term[in][v] holds the three products of input channel in, and
    // the sums run in the written order on the looked-up products.
    // The allocator promises 8-byte alignment only (memcheck's does no
    // more), so the table is read with unaligned loads.
    struct Terms {
        double k[4];
    };
    static_assert(sizeof(Terms) == 32, "four doubles");
    Terms* term = static_cast<Terms*>(AllocatePixels(3 * 256, sizeof(Terms)));
    if (!term) {
        TransformColors3DReference(source, result, m);
        return;
    }
    // Lanes in the order of a result word's bytes: blue, green, red, unused.
    for (int in = 0; in < 3; ++in)
        for (int v = 0; v < 256; ++v) {
            const double a = c.hasOffsets ? double(v) + c.inOffset[in] : double(v);
            for (int k = 0; k < 3; ++k) term[in * 256 + v].k[2 - k] = c.weight[k][in] * a;
            term[in * 256 + v].k[3] = 0.0;
        }
    const Terms* tR = term;
    const Terms* tG = term + 256;
    const Terms* tB = term + 512;
    const bool offsets = c.hasOffsets;
#ifdef __SSE2__
    const __m128d outBG = _mm_set_pd(c.outOffset[1], c.outOffset[2]);
    const __m128d outR = _mm_set_pd(0.0, c.outOffset[0]);
    const __m128d top = _mm_set1_pd(255.0);
    // The channels of one pixel as 32-bit lanes blue, green, red, 0.  min
    // returns its second operand for NaN, which truncates to the lowest
    // 32-bit value and so saturates to 0 like every sum below 0.
    auto channels = [&](const uint8_t* in) {
        const double* r = tR[in[0]].k;
        const double* g = tG[in[1]].k;
        const double* b = tB[in[2]].k;
        __m128d sBG = _mm_add_pd(_mm_add_pd(_mm_loadu_pd(r), _mm_loadu_pd(g)), _mm_loadu_pd(b));
        __m128d sR = _mm_add_pd(_mm_add_pd(_mm_loadu_pd(r + 2), _mm_loadu_pd(g + 2)), _mm_loadu_pd(b + 2));
        if (offsets) {
            sBG = _mm_add_pd(sBG, outBG);
            sR = _mm_add_pd(sR, outR);
        }
        return _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_min_pd(top, sBG)), _mm_cvttpd_epi32(_mm_min_pd(top, sR)));
    };
#endif
    ForEachRowRun(result, span.x0, span.y0, span.x1, span.y1,
                  [&](int32_t y, int32_t x0, int32_t n, uint32_t* words) {
                      const uint8_t* in = ReaderRow(source, y) + 3 * x0;
                      int32_t i = 0;
#ifdef __SSE2__
                      i = StoreClampedGroups(in, n, words, channels);
                      in += 3 * i;
#endif
                      for (; i < n; ++i, in += 3) {
                          const double* r = tR[in[0]].k;
                          const double* g = tG[in[1]].k;
                          const double* b = tB[in[2]].k;
                          uint32_t v[3];
                          for (int k = 0; k < 3; ++k) {
                              double s = r[2 - k] + g[2 - k] + b[2 - k];
                              if (offsets) s += c.outOffset[k];
                              v[k] = ClampTruncate(s);
                          }
                          words[i] = PackColor(v[0], v[1], v[2]);
                      }
                  });
    free(term);
}

double GetMatrix3D(Matrix3DRecord& record, int32_t x, int32_t y) {
    return ValidEntry(x, y) ? record.matrix[y * kMatrixSide + x] : 0.0;
}

void SetMatrix3D(Matrix3DRecord& record, int32_t x, int32_t y, double value) {
    if (ValidEntry(x, y)) record.matrix[y * kMatrixSide + x] = value;
}

bool RunMatrix3D(Matrix3DRecord& record) {
    return RunFilter(record.pictures, ReleaseRule::AtStart, [&](const PictureReader& s, const PictureWriter& r) {
        TransformColors3D(s, r, record);
        return true;
    });
}
