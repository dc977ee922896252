// Colour matrix: the plain per-pixel sums, the tables of products, the SSE2
// lanes and the choice of paths (AVX2 and 512-bit in their own files).
#include "picture/filters/matrix3d.h"

#include <math.h>
#include <stdlib.h>

#include <emmintrin.h>

#include "picture/access/processor.h"
#include "picture/access/row_output.h"
#include "picture/filters/matrix3d_paths.h"

using matrix3d::ColorMatrix;
using matrix3d::Terms;
using matrix3d::TermTables;

namespace {

bool ValidEntry(int32_t x, int32_t y) { return x >= 0 && x < kMatrixSide && y >= 0 && y < kMatrixSide; }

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

// One pixel's three sums in the written order, from the looked-up products.
template <bool Offsets>
inline uint32_t SumWord(const TermTables& t, const uint8_t* in) {
    const double* r = t.term[in[0]].k;
    const double* g = t.term[256 + in[1]].k;
    const double* b = t.term[512 + in[2]].k;
    uint32_t v[3];
    for (int k = 0; k < 3; ++k) {
        double s = r[k] + g[k] + b[k];
        if (Offsets) s += t.outOffset[k];
        v[k] = ClampTruncate(s);
    }
    return PackColor(v[2], v[1], v[0]);
}

// The channels of one pixel as 32-bit lanes blue, green, red, 0.  min returns
// its second operand for NaN, which truncates to the lowest 32-bit value and
// so saturates to 0 like every sum below 0.  Offsets and Top as the AVX2
// path's.
template <bool Offsets, bool Top>
int32_t SumGroupsSse2(const TermTables& t, const uint8_t* in, int32_t n, uint32_t* out) {
    const __m128d outBG = _mm_loadu_pd(t.outOffset), outR = _mm_loadu_pd(t.outOffset + 2);
    const __m128d top = _mm_set1_pd(255.0);
    // Entries by byte offset from one base, so that each load's address is
    // the base, the channel value times 32 and a constant (i386 has too few
    // registers to keep an address an entry).
    static_assert(sizeof(Terms) == 32, "an entry is 32 bytes");
    const char* base = reinterpret_cast<const char*>(t.term);
    const auto half = [base](uint32_t at) { return _mm_load_pd(reinterpret_cast<const double*>(base + at)); };
    return StoreClampedGroups(
        in, n, out,
        [=](const uint8_t* p) {
            const uint32_t r = uint32_t(p[0]) << 5, g = (uint32_t(p[1]) << 5) + 256 * sizeof(Terms),
                           b = (uint32_t(p[2]) << 5) + 512 * sizeof(Terms);
            __m128d sBG = _mm_add_pd(_mm_add_pd(half(r), half(g)), half(b));
            __m128d sR = _mm_add_pd(_mm_add_pd(half(r + 16), half(g + 16)), half(b + 16));
            if (Offsets) {
                sBG = _mm_add_pd(sBG, outBG);
                sR = _mm_add_pd(sR, outR);
            }
            if (Top) {
                sBG = _mm_min_pd(top, sBG);
                sR = _mm_min_pd(top, sR);
            }
            return _mm_unpacklo_epi64(_mm_cvttpd_epi32(sBG), _mm_cvttpd_epi32(sR));
        },
        true);
}


// Straight into the writer, the groups from the first 16-byte boundary on.
// (A row buffer between costs more here than it saves.)
template <bool Offsets, bool Top>
void SumRows(const PictureReader& source, const PictureWriter& result, const PixelSpan& span, const TermTables& t) {
    static const LevelPath<decltype(&SumGroupsSse2<Offsets, Top>)> kPaths[] = {
        {Level::Avx512, matrix3d::SumGroupsAvx512<Offsets, Top>},
        {Level::Avx2, matrix3d::SumGroupsAvx2<Offsets, Top>},
        {Level::Sse2, SumGroupsSse2<Offsets, Top>}};
    const auto groups = ChoosePath(kPaths);
    for (int32_t y = span.y0; y < span.y1; ++y) {
        const uint8_t* in = ReaderRow(source, y) + 3 * span.x0;
        uint32_t* out = WriterRow(result, y) + span.x0;
        const int32_t n = span.x1 - span.x0;
        StreamRowInGroups(
            out, n, 16, [&](int32_t i) { return SumWord<Offsets>(t, in + 3 * i); },
            [&](int32_t i) { return i + groups(t, in + 3 * i, n - i, out + i); });
    }
    FinishRows();
}

// Whether some sum of the tables' products may reach 2^31 or be infinite.
// Rounding keeps order, so the sums of each table's largest products bound
// every sum; a product that is NaN gives a NaN sum, 0 on every path.
bool MayReachTop(const TermTables& t, bool offsets) {
    for (int k = 0; k < 3; ++k) {
        double most[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (int in = 0; in < 3; ++in)
            for (int v = 0; v < 256; ++v)
                if (t.term[in * 256 + v].k[k] > most[in]) most[in] = t.term[in * 256 + v].k[k];
        double s = most[0] + most[1] + most[2];
        if (offsets) s += t.outOffset[k];
        if (!(s < 2147483648.0)) return true;
    }
    return false;
}

}  // namespace

void TransformColors3DPlain(const PictureReader& source, const PictureWriter& result, const Matrix3DRecord& m) {
    const PixelSpan span = RegionSpan(m.region, source.width, source.height);
    const ColorMatrix c = ColorMatrixOf(m.matrix);
    // A pure 3 x 3 matrix skips the six offset additions.
    if (c.hasOffsets) Transform<true>(source, result, span, c);
    else Transform<false>(source, result, span, c);
}

namespace {

// The matrix made ready once for a run, its tables had on the first rows it
// transforms: an empty region asks for none.
class ColorTransform {
public:
    explicit ColorTransform(const Matrix3DRecord& m) : c_(ColorMatrixOf(m.matrix)) {}
    ~ColorTransform() { free(block_); }
    ColorTransform(const ColorTransform&) = delete;
    ColorTransform& operator=(const ColorTransform&) = delete;

    void Rows(const PictureReader& source, const PictureWriter& result, const PixelSpan& span) {
        if (span.empty()) return;
        if (!prepared_) Prepare();
        if (rows_) rows_(source, result, span, t_);
        else if (c_.hasOffsets) Transform<true>(source, result, span, c_);
        else Transform<false>(source, result, span, c_);
    }

private:
    // Each product weight x (value + input offset) depends on one channel
    // value, so it comes from a table; the sums run in the written order on
    // the looked-up products.  The allocator promises 8-byte alignment only
    // (memcheck's does no more): the tables start at the next 32 bytes.
    // Without the tables, the plain sums.
    void Prepare() {
        prepared_ = true;
        block_ = AllocatePixels(3 * 256 + 1, sizeof(Terms));
        if (!block_) return;
        Terms* term = reinterpret_cast<Terms*>((reinterpret_cast<uintptr_t>(block_) + 31) & ~uintptr_t(31));
        for (int in = 0; in < 3; ++in)
            for (int v = 0; v < 256; ++v) {
                const double a = c_.hasOffsets ? double(v) + c_.inOffset[in] : double(v);
                for (int k = 0; k < 3; ++k) term[in * 256 + v].k[2 - k] = c_.weight[k][in] * a;
                term[in * 256 + v].k[3] = 0.0;
            }
        t_ = TermTables{term, {c_.outOffset[2], c_.outOffset[1], c_.outOffset[0], 0.0}, &c_};
        static void (*const kRows[2][2])(const PictureReader&, const PictureWriter&, const PixelSpan&,
                                         const TermTables&) = {{SumRows<false, false>, SumRows<false, true>},
                                                               {SumRows<true, false>, SumRows<true, true>}};
        rows_ = kRows[c_.hasOffsets][MayReachTop(t_, c_.hasOffsets)];
    }

    const ColorMatrix c_;
    bool prepared_ = false;
    void* block_ = nullptr;
    TermTables t_{};
    void (*rows_)(const PictureReader&, const PictureWriter&, const PixelSpan&, const TermTables&) = nullptr;
};

}  // namespace

void TransformColors3D(const PictureReader& source, const PictureWriter& result, const Matrix3DRecord& m) {
    ColorTransform(m).Rows(source, result, RegionSpan(m.region, source.width, source.height));
}

double GetPictureMatrix3DMatrix(Matrix3DRecord& record, int32_t x, int32_t y) {
    return ValidEntry(x, y) ? record.matrix[y * kMatrixSide + x] : 0.0;
}

void SetPictureMatrix3DMatrix(Matrix3DRecord& record, int32_t x, int32_t y, double value) {
    if (ValidEntry(x, y)) record.matrix[y * kMatrixSide + x] = value;
}

bool PictureMatrix3DRun(Matrix3DRecord& record) {
    ColorTransform transform(record);
    return RunRowFilter(record.pictures, ReleaseRule::AtStart, record.region,
                        [&](const PictureReader& s, const PictureWriter& r, const PixelSpan& span) {
                            transform.Rows(s, r, span);
                            return true;
                        });
}
