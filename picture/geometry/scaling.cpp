// Scaling: the box means (plain and by column sums), the cubic passes on
// SSE2 and the choice of paths (AVX in scaling_avx.cpp, AVX2 in
// scaling_avx2.cpp), and the registered wrapper.
#include "picture/geometry/scaling.h"

#include <immintrin.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "host/host_services.h"
#include "picture/access/compose.h"
#include "picture/access/processor.h"
#include "picture/access/shared_read.h"
#include "picture/geometry/scaling_paths.h"

namespace {

// The cubic kernel's parameter, fixed for the whole plugin.
constexpr float kCubicParameter = 0.0f;

inline int32_t Nearest(int64_t index, int32_t length) {
    return int32_t(index < 0 ? 0 : index >= length ? length - 1 : index);
}

struct CubicTables {
    CubicTaps* columns = nullptr;
    CubicTaps* rows = nullptr;
    float* line = nullptr;  // one destination row after the vertical pass, 3 floats a source column and 1 spare
    double* wide = nullptr;  // the same row as doubles, 4 a source column (red, green, blue, 0)
    double* weights = nullptr;  // each destination column's four weights as doubles
    ~CubicTables() {
        free(columns);
        free(rows);
        free(line);
        free(wide);
        free(weights);
    }
};

// A result of the given size; nil on any failure, everything of the cubic
// method released.
template <class Kernel>
REALpicture ScaledPicture(REALpicture picture, int32_t width, int32_t height, Kernel kernel) {
    auto size = [&](const PictureReader&, int32_t& w, int32_t& h) {
        w = width;
        h = height;
        return true;
    };
    return ComposeSizedPicture(picture, size, kernel);
}

}  // namespace

namespace {

// The block of every destination position along one axis: its first source
// index and the block length, the same for all.
struct BoxAxis {
    double factor;
    int32_t block;
    int32_t first(int32_t at, int32_t sourceLength) const {
        // Every block lies inside the source; the bound only guards rounding.
        const int32_t s0 = int32_t(factor * at);
        return s0 > sourceLength - block ? sourceLength - block : s0;
    }
};

BoxAxis BoxAxisOf(int32_t sourceLength, int32_t newLength) {
    const double factor = double(sourceLength) / newLength;
    return {factor, int32_t(ceil(factor))};
}

// The picture's rows a box mean reads: row sy of the picture is row
// sy - first of `rows`, which hold a window of it or the whole.
struct SourceRows {
    const PictureReader& rows;
    int32_t first;
    const uint8_t* operator()(int32_t sy) const { return ReaderRow(rows, sy - first); }
};

// Blocks this tall or less sum their rows in 16-bit lanes (257 * 255 < 65536).
constexpr int32_t kColumnSumRows = 257;
// Quotients are looked up while the table of every possible sum stays this small.
constexpr uint64_t kQuotientTableSums = 65536;

// columns[c] += row[c] for c < count, sixteen bytes at a time.
void AddRowBytes(uint16_t* columns, const uint8_t* row, int32_t count) {
    int32_t c = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; c + 16 <= count; c += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
        __m128i* lo = reinterpret_cast<__m128i*>(columns + c);
        __m128i* hi = reinterpret_cast<__m128i*>(columns + c + 8);
        _mm_storeu_si128(lo, _mm_add_epi16(_mm_loadu_si128(lo), _mm_unpacklo_epi8(bytes, zero)));
        _mm_storeu_si128(hi, _mm_add_epi16(_mm_loadu_si128(hi), _mm_unpackhi_epi8(bytes, zero)));
    }
    for (; c < count; ++c) columns[c] = uint16_t(columns[c] + row[c]);
}

// Each destination row: the block's columns of every pixel added and the
// mean taken.  columns holds the row's column sums, at[x] the first
// component of pixel x's block.
template <class Mean>
void BoxRowFromColumns(const uint16_t* columns, const int32_t* at, int32_t block, uint32_t* out, int32_t width,
                       Mean mean) {
    for (int32_t x = 0; x < width; ++x) {
        const uint16_t* c = columns + at[x];
        uint32_t red = 0, green = 0, blue = 0;
        for (int32_t i = 0; i < block; ++i, c += 3) {
            red += c[0];
            green += c[1];
            blue += c[2];
        }
        out[x] = PackColor(mean(red), mean(green), mean(blue));
    }
}

// The box means of one scaling, result rows taken a run at a time.  Where
// the blocks allow, each destination row first adds its block's source rows
// component by component, then each pixel adds its block's columns, and the
// quotient comes from a table where the sums are few; otherwise block sums
// in 64 bits and one division each.  Integer sums either way, so every way
// gives the plain means exactly.
class BoxMeans {
public:
    BoxMeans(int32_t sourceWidth, int32_t sourceHeight, const PictureWriter& result)
        : ax_(BoxAxisOf(sourceWidth, result.width)),
          ay_(BoxAxisOf(sourceHeight, result.height)),
          sourceWidth_(sourceWidth),
          sourceHeight_(sourceHeight),
          result_(result) {
        const uint64_t n = uint64_t(ax_.block) * uint64_t(ay_.block);
        // Block sums must fit the 32-bit adds of BoxRowFromColumns.
        if (ay_.block > kColumnSumRows || 255 * n > UINT32_MAX) return;
        const uint64_t sums = 255 * n + 1;
        columns_ = static_cast<uint16_t*>(malloc(size_t(3 * sourceWidth) * sizeof(uint16_t)));
        at_ = static_cast<int32_t*>(malloc(size_t(result.width) * sizeof(int32_t)));
        quotient_ = sums <= kQuotientTableSums ? static_cast<uint8_t*>(malloc(size_t(sums))) : nullptr;
        bySums_ = columns_ && at_ && (quotient_ || sums > kQuotientTableSums);
        if (!bySums_) return;
        for (int32_t x = 0; x < result.width; ++x) at_[x] = 3 * ax_.first(x, sourceWidth);
        if (quotient_)
            for (uint32_t s = 0; s < sums; ++s) quotient_[s] = uint8_t(s / n);
    }
    ~BoxMeans() {
        free(columns_);
        free(at_);
        free(quotient_);
    }
    BoxMeans(const BoxMeans&) = delete;
    BoxMeans& operator=(const BoxMeans&) = delete;

    const BoxAxis& rowsAxis() const { return ay_; }
    // The first source row of destination row y's block.
    int32_t firstRow(int32_t y) const { return ay_.first(y, sourceHeight_); }

    // Destination rows y0 ... y1 - 1, their blocks' rows all in `rows`.
    void Rows(SourceRows rows, int32_t y0, int32_t y1) const {
        for (int32_t y = y0; y < y1; ++y)
            if (bySums_) RowBySums(rows, y);
            else RowPlain(rows, y);
    }

private:
    void RowBySums(SourceRows rows, int32_t y) const {
        const int32_t count = 3 * sourceWidth_, sy0 = firstRow(y);
        memset(columns_, 0, size_t(count) * sizeof(uint16_t));
        for (int32_t sy = sy0; sy < sy0 + ay_.block; ++sy) AddRowBytes(columns_, rows(sy), count);
        uint32_t* out = WriterRow(result_, y);
        const uint8_t* quotient = quotient_;
        const uint32_t divisor = uint32_t(ax_.block) * uint32_t(ay_.block);
        if (quotient)
            BoxRowFromColumns(columns_, at_, ax_.block, out, result_.width,
                              [quotient](uint32_t s) { return quotient[s]; });
        else
            BoxRowFromColumns(columns_, at_, ax_.block, out, result_.width,
                              [divisor](uint32_t s) { return s / divisor; });
    }

    void RowPlain(SourceRows rows, int32_t y) const {
        const uint64_t n = uint64_t(ax_.block) * uint64_t(ay_.block);
        const int32_t sy0 = firstRow(y);
        uint32_t* out = WriterRow(result_, y);
        for (int32_t x = 0; x < result_.width; ++x) {
            const int32_t sx0 = ax_.first(x, sourceWidth_);
            uint64_t red = 0, green = 0, blue = 0;
            for (int32_t sy = sy0; sy < sy0 + ay_.block; ++sy) {
                const uint8_t* p = rows(sy) + 3 * ptrdiff_t(sx0);
                for (int32_t i = 0; i < ax_.block; ++i, p += 3) {
                    red += p[0];
                    green += p[1];
                    blue += p[2];
                }
            }
            out[x] = PackColor(uint32_t(red / n), uint32_t(green / n), uint32_t(blue / n));
        }
    }

    const BoxAxis ax_, ay_;
    const int32_t sourceWidth_, sourceHeight_;
    const PictureWriter& result_;
    uint16_t* columns_ = nullptr;
    int32_t* at_ = nullptr;
    uint8_t* quotient_ = nullptr;
    bool bySums_ = false;
};

// The box means from windows of the picture's rows: destination rows go in
// runs whose blocks lie in one window, each window read once.
bool ScaleBoxByWindows(PictureBands& bands, const PictureWriter& result) {
    const BoxMeans means(bands.width, bands.height, result);
    const int32_t capacity = SharedBandRows(bands.width), block = means.rowsAxis().block;
    for (int32_t y0 = 0; y0 < result.height;) {
        const int32_t s0 = means.firstRow(y0);
        int32_t y1 = y0 + 1;
        while (y1 < result.height && means.firstRow(y1) + block - s0 <= capacity) ++y1;
        PictureReader window;
        if (!PictureBandAt(&bands, s0, means.firstRow(y1 - 1) + block - s0, &window)) return false;
        means.Rows({window, s0}, y0, y1);
        y0 = y1;
    }
    return true;
}

// The box method on the host's picture: by windows where one destination
// row's block fits a window, over a whole reader where it does not.
REALpicture ScaleBoxPicture(REALpicture picture, int32_t width, int32_t height) {
    int32_t sourceWidth = 0, sourceHeight = 0;
    if (!DescribedPictureSize(picture, &sourceWidth, &sourceHeight)) return nullptr;
    if (BoxAxisOf(sourceHeight, height).block > SharedBandRows(sourceWidth))
        return ScaledPicture(picture, width, height, ScaleBox);
    auto size = [&](int32_t, int32_t, int32_t& w, int32_t& h) {
        w = width;
        h = height;
        return true;
    };
    return ComposePictureWindows(picture, size, ScaleBoxByWindows);
}

}  // namespace

void ScaleBox(const PictureReader& source, const PictureWriter& result) {
    BoxMeans(source.width, source.height, result).Rows({source, 0}, 0, result.height);
}

CubicTaps CubicTapsAt(int32_t at, int32_t sourceLength, int32_t newLength) {
    // Exact position: at * sourceLength / newLength as a whole part and a fraction.
    const int64_t p = int64_t(at) * sourceLength;
    const int64_t s0 = p / newLength;
    const double t = double(p % newLength) / newLength;
    const double a = kCubicParameter, t2 = t * t, t3 = t2 * t;
    const double weights[4] = {
        a * t3 - 2 * a * t2 + a * t,  // W(1 + t), at s0 - 1
        (a + 2) * t3 - (a + 3) * t2 + 1,  // W(t),     at s0
        -(a + 2) * t3 + (2 * a + 3) * t2 - a * t,  // W(1 - t), at s0 + 1
        -a * t3 + a * t2,  // W(2 - t), at s0 + 2
    };
    CubicTaps taps;
    for (int i = 0; i < 4; ++i) {
        // A tap outside the source takes the nearest edge pixel, so the weights
        // always act on real pixels and a uniform picture stays uniform.
        taps.index[i] = Nearest(s0 - 1 + i, sourceLength);
        taps.weight[i] = float(weights[i]);
    }
    return taps;
}

using scaling::HorizontalPassOf;
using scaling::VerticalTail;

namespace {

// line[c] = sum of weight[i] * tap[i][c] for c in 0 ... count - 1, as 32-bit
// floats from 0 in tap order, each product and sum rounded: SSE does per lane
// exactly what the plain expression does.
void VerticalPassSse2(const CubicTaps& v, const uint8_t* const* tap, float* line, int32_t count) {
    __m128 weight[4];
    for (int i = 0; i < 4; ++i) weight[i] = _mm_set1_ps(v.weight[i]);
    const __m128i zero = _mm_setzero_si128();
    int32_t c = 0;
    for (; c + 16 <= count; c += 16) {
        __m128 sum[4];
        for (int q = 0; q < 4; ++q) sum[q] = _mm_setzero_ps();
        for (int i = 0; i < 4; ++i) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tap[i] + c));
            const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
            const __m128i words[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                      _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
            for (int q = 0; q < 4; ++q) sum[q] = _mm_add_ps(sum[q], _mm_mul_ps(weight[i], _mm_cvtepi32_ps(words[q])));
        }
        for (int q = 0; q < 4; ++q) _mm_storeu_ps(line + c + 4 * q, sum[q]);
    }
    VerticalTail(v, tap, line, c, count);
}

// Each source column's three floats as four doubles (red, green, blue, 0):
// reads one float past the last column, which the row buffer holds.
void WidenLine(const float* line, double* wide, int32_t columns) {
    const __m128 three = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    for (int32_t x = 0; x < columns; ++x, line += 3, wide += 4) {
        const __m128 v = _mm_and_ps(_mm_loadu_ps(line), three);
        _mm_storeu_pd(wide, _mm_cvtps_pd(v));
        _mm_storeu_pd(wide + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
    }
}

// One destination pixel of the horizontal pass: double precision from 0.5 in
// tap order, rounded half up and clamped, as the words blue, green, red, 0.
// Red and green share one pair of lanes, blue (and a 0) the other.
inline __m128i HorizontalTaps(const CubicTaps& h, const double* weight, const double* wide) {
    __m128d redGreen = _mm_set1_pd(0.5), blue = redGreen;
    for (int i = 0; i < 4; ++i) {
        const double* entry = wide + 4 * ptrdiff_t(h.index[i]);
        const __m128d wi = _mm_set1_pd(weight[i]);
        redGreen = _mm_add_pd(redGreen, _mm_mul_pd(wi, _mm_loadu_pd(entry)));
        blue = _mm_add_pd(blue, _mm_mul_pd(wi, _mm_loadu_pd(entry + 2)));
    }
    // max(acc, 0) then min(., 255) then truncation: 0 at or below 0, 255 at or above 255.
    const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(255);
    const __m128i rg = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(redGreen, zero), top));
    const __m128i b = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(blue, zero), top));
    // [r, g, b, 0] reordered to [b, g, r, 0]; the pad lane truncates 0.5 to 0.
    return _mm_shuffle_epi32(_mm_unpacklo_epi64(rg, b), _MM_SHUFFLE(3, 0, 1, 2));
}

void HorizontalPassSse2(const CubicTaps* columns, const double* weights, const double* wide, uint32_t* out,
                        int32_t width) {
    HorizontalPassOf<HorizontalTaps>(columns, weights, wide, out, width);
}

}  // namespace

bool ScaleCubic(const PictureReader& source, const PictureWriter& result) {
    const int32_t srcW = source.width, newW = result.width, newH = result.height;
    CubicTables tables;
    tables.columns = static_cast<CubicTaps*>(AllocatePixels(size_t(newW), sizeof(CubicTaps)));
    tables.rows = static_cast<CubicTaps*>(AllocatePixels(size_t(newH), sizeof(CubicTaps)));
    tables.line = static_cast<float*>(AllocatePixels(size_t(srcW) * 3 + 1, sizeof(float)));
    tables.wide = static_cast<double*>(AllocatePixels(size_t(srcW) * 4, sizeof(double)));
    tables.weights = static_cast<double*>(AllocatePixels(size_t(newW) * 4, sizeof(double)));
    if (!tables.columns || !tables.rows || !tables.line || !tables.wide || !tables.weights) return false;

    // Weights once per destination column and row.
    for (int32_t x = 0; x < newW; ++x) {
        tables.columns[x] = CubicTapsAt(x, srcW, newW);
        for (int i = 0; i < 4; ++i) tables.weights[4 * ptrdiff_t(x) + i] = double(tables.columns[x].weight[i]);
    }
    for (int32_t y = 0; y < newH; ++y) tables.rows[y] = CubicTapsAt(y, source.height, newH);

    static const LevelPath<decltype(&VerticalPassSse2)> kVertical[] = {{Level::Avx2, scaling::VerticalPassAvx2},
                                                                       {Level::Sse2, VerticalPassSse2}};
    static const LevelPath<decltype(&HorizontalPassSse2)> kHorizontal[] = {{Level::Avx, scaling::HorizontalPassAvx},
                                                                           {Level::Sse2, HorizontalPassSse2}};
    const auto vertical = ChoosePath(kVertical);
    const auto horizontal = ChoosePath(kHorizontal);
    float* line = tables.line;
    double* wide = tables.wide;  // every fourth entry 0
    for (int32_t y = 0; y < newH; ++y) {
        // Vertical pass into the row buffer, a 32-bit float rounded after each addition.
        const CubicTaps& v = tables.rows[y];
        const uint8_t* tap[4];
        for (int i = 0; i < 4; ++i) tap[i] = ReaderRow(source, v.index[i]);
        vertical(v, tap, line, 3 * srcW);
        // Widened once here rather than at each of the destination columns that use it.
        WidenLine(line, wide, srcW);

        uint32_t* out = WriterRow(result, y);
        horizontal(tables.columns, tables.weights, wide, out, newW);
    }
    return true;
}

REALpicture ScaleKRV(REALpicture picture, int32_t width, int32_t height, bool antiAlias) {
    // No writer holds rows of more than INT32_MAX bytes; refuse those sizes
    // before any record is opened.
    if (!picture || width < 1 || height < 1 || width > INT32_MAX / 4) return nullptr;
    if (antiAlias) {
        REALpictureDescription d;
        if (REALLockPictureDescription(picture, &d)) {
            REALUnlockPictureDescription(picture);
            if (width > d.width && height > d.height)
                if (REALpicture scaled = ScaledPicture(picture, width, height, ScaleCubic)) return scaled;
        }
    }
    // The box method also serves whenever the cubic one fails.
    return ScaleBoxPicture(picture, width, height);
}
