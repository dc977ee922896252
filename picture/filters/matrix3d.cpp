#include "picture/filters/matrix3d.h"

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

void TransformColors3D(const PictureReader& source, const PictureWriter& result, const Matrix3DRecord& m) {
    const PixelSpan span = RegionSpan(m.region, source.width, source.height);
    const ColorMatrix c = ColorMatrixOf(m.matrix);
    // A pure 3 x 3 matrix skips the six offset additions.
    if (c.hasOffsets) Transform<true>(source, result, span, c);
    else Transform<false>(source, result, span, c);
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
