// 3-D colour table: the plain tetrahedron formulas, the packed lookups, the
// SSE2 pairs and the choice of paths (AVX in lut3d_avx.cpp).
#include "picture/filters/lut3d.h"

#include <immintrin.h>
#include <stdlib.h>

#include "picture/access/processor.h"
#include "picture/access/row_output.h"
#include "picture/filters/lut3d_paths.h"

using lut3d::Cell;
using lut3d::kCells;
using lut3d::kClasses;
using lut3d::kTopClass;
using lut3d::PackedLookup;

namespace {

constexpr int32_t kRStep = kLutNodes * kLutNodes * kLutComponents;  // 972
constexpr int32_t kGStep = kLutNodes * kLutComponents;  // 54
constexpr int32_t kBStep = kLutComponents;  // 3
constexpr int32_t kTopNode = 15;  // 15 * 17 = 255

// Where a table entry lives, or -1 for an index out of range.
int32_t EntryIndex(int32_t r, int32_t g, int32_t b, int32_t k) {
    auto node = [](int32_t i) { return i >= 0 && i < kLutNodes; };
    if (!node(r) || !node(g) || !node(b) || k < 0 || k >= kLutComponents) return -1;
    return r * kRStep + g * kGStep + b * kBStep + k;
}

// Lower node, offset to the upper node (0 at the top node) and fraction of a
// channel value along one axis.
struct Axis {
    int32_t lower;
    int32_t step;
    double fraction;
};

Axis AxisOf(uint32_t value, int32_t stride) {
    const int32_t node = static_cast<int32_t>(value / 17);
    return {node * stride, node < kTopNode ? stride : 0, static_cast<double>(value - 17 * node) / 17.0};
}

// One tetrahedron: the two inner corners as offsets from C000 and the four
// weights of C000, inner A, inner B, C111.
struct Tetrahedron {
    int32_t a, b;
    double w0, wa, wb, w1;
};

// Chosen by the comparisons in the order the six cases are listed.
Tetrahedron TetrahedronOf(const Axis& R, const Axis& G, const Axis& B) {
    const double fR = R.fraction, fG = G.fraction, fB = B.fraction;
    const int32_t dR = R.step, dG = G.step, dB = B.step;
    if (fR <= fG) {
        if (fB <= fG) {
            if (fB <= fR) return {dG, dR + dG, 1 - fG, fG - fR, fR - fB, fB};  // fG >= fR >= fB
            return {dG, dG + dB, 1 - fG, fG - fB, fB - fR, fR};  // fG >= fB > fR
        }
        return {dB, dG + dB, 1 - fB, fB - fG, fG - fR, fR};  // fB > fG >= fR
    }
    if (fG <= fB) {
        if (fR <= fB) return {dB, dR + dB, 1 - fB, fB - fR, fR - fG, fG};  // fB >= fR > fG
        return {dR, dR + dB, 1 - fR, fR - fB, fB - fG, fG};  // fR > fB >= fG
    }
    return {dR, dR + dG, 1 - fR, fR - fG, fG - fB, fB};  // fR > fG > fB
}

uint32_t MapPixel(const double* table, const uint8_t* rgb) {
    const Axis R = AxisOf(rgb[0], kRStep), G = AxisOf(rgb[1], kGStep), B = AxisOf(rgb[2], kBStep);
    const Tetrahedron t = TetrahedronOf(R, G, B);
    const double* c000 = table + R.lower + G.lower + B.lower;
    const int32_t c111 = R.step + G.step + B.step;
    uint32_t out[kLutComponents];
    for (int k = 0; k < kLutComponents; ++k) {
        const double* c = c000 + k;
        out[k] = ClampTruncate(t.w0 * c[0] + t.wa * c[t.a] + t.wb * c[t.b] + t.w1 * c[c111]);
    }
    return PackColor(out[0], out[1], out[2]);
}

}  // namespace

namespace {

void MapPlainRows(const PictureReader& source, const PictureWriter& result, const PixelSpan& span,
                  const Lut3DRecord& lut) {
    for (int32_t y = span.y0; y < span.y1; ++y) {
        const uint8_t* in = ReaderRow(source, y);
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = span.x0; x < span.x1; ++x) out[x] = MapPixel(lut.table, in + 3 * x);
    }
}

}  // namespace

void MapLut3DPlain(const PictureReader& source, const PictureWriter& result, const Lut3DRecord& lut) {
    MapPlainRows(source, result, RegionSpan(lut.region, source.width, source.height), lut);
}

namespace {

// The six tetrahedra as the order of the three axes (0 red, 1 green, 2 blue)
// from the largest fraction down, each weight w0 = 1 - f[p0], wa = f[p0] -
// f[p1], wb = f[p1] - f[p2], w1 = f[p2], inner corners p0 and p0 + p1.
// Indexed by the comparisons fR > fG, fB > fG, fG > fB, fB > fR, fR > fB.
struct Order {
    int8_t p[3];
};

Order OrderOfBits(int bits) {
    const bool rg = bits & 16, bg = bits & 8, gb = bits & 4, br = bits & 2, rb = bits & 1;
    if (!rg) {
        if (!bg) return br ? Order{{1, 2, 0}} : Order{{1, 0, 2}};
        return Order{{2, 1, 0}};
    }
    if (!gb) return rb ? Order{{0, 2, 1}} : Order{{2, 0, 1}};
    return Order{{0, 1, 2}};
}

void FillCells(Cell* cells, const Order* orders, int32_t rStep, int32_t gStep, int32_t bStep) {
    const int32_t strides[3] = {rStep, gStep, bStep};
    for (int32_t cell = 0; cell < kCells; ++cell) {
        const int32_t cls[3] = {cell / (kClasses * kClasses), cell / kClasses % kClasses, cell % kClasses};
        int32_t rest[3], d[3];
        for (int i = 0; i < 3; ++i) {
            rest[i] = cls[i] == kTopClass ? 0 : cls[i];
            d[i] = cls[i] == kTopClass ? 0 : strides[i];
        }
        const int32_t r0 = rest[0], g0 = rest[1], b0 = rest[2];
        const int bits = (r0 > g0) << 4 | (b0 > g0) << 3 | (g0 > b0) << 2 | (b0 > r0) << 1 | (r0 > b0);
        const Order o = orders[bits];
        const double f[3] = {r0 / 17.0, g0 / 17.0, b0 / 17.0};
        cells[cell] = {1 - f[o.p[0]], f[o.p[0]] - f[o.p[1]], f[o.p[1]] - f[o.p[2]], f[o.p[2]],
                       d[o.p[0]],     d[o.p[0]] + d[o.p[1]], d[0] + d[1] + d[2]};
    }
}

// The nodes a corner can be (0 ... 15 along each axis: 15 * 17 = 255), each
// node's three components and a zero in four doubles, so that a corner's
// components are one aligned load of four lanes, or two of two.
enum { kCornerNodes = 16, kNodeDoubles = 4 };
constexpr int32_t kPackedR = kCornerNodes * kCornerNodes * kNodeDoubles;  // 1024
constexpr int32_t kPackedG = kCornerNodes * kNodeDoubles;  // 64
constexpr int32_t kPackedB = kNodeDoubles;  // 4
constexpr size_t kPackedDoubles = size_t(kCornerNodes) * kPackedR;

void PackNodes(const double* table, double* packed) {
    double* to = packed;
    for (int32_t r = 0; r < kCornerNodes; ++r)
        for (int32_t g = 0; g < kCornerNodes; ++g)
            for (int32_t b = 0; b < kCornerNodes; ++b, to += kNodeDoubles) {
                const double* from = table + r * kRStep + g * kGStep + b * kBStep;
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
                to[3] = 0;
            }
}

}  // namespace

namespace lut3d {

void AxisTable::fill(int32_t stride, int32_t classScale) {
    for (uint32_t v = 0; v < 256; ++v) {
        lower[v] = AxisOf(v, stride).lower;
        cls[v] = (v == 255 ? int32_t(kTopClass) : static_cast<int32_t>(v % 17)) * classScale;
    }
}

PackedLookup::PackedLookup() {
    axes[0].fill(kPackedR, kClasses * kClasses);
    axes[1].fill(kPackedG, kClasses);
    axes[2].fill(kPackedB, 1);
    Order orders[32];
    for (int b = 0; b < 32; ++b) orders[b] = OrderOfBits(b);
    FillCells(cells, orders, kPackedR, kPackedG, kPackedB);
}

}  // namespace lut3d

namespace {

// One pixel's channels as 32-bit lanes blue, green, red, 0, with red and
// green in one pair of double lanes and blue and a zero in the other, each
// lane the sum in corner order.  min returns its second operand for NaN,
// which truncates to the lowest 32-bit value and so saturates to 0 like
// every sum below 0.
inline __m128i PixelChannels(const uint8_t* in, const double* nodes, const PackedLookup& lookup) {
    const Cell& t = lookup.cell(in);
    const double* c = nodes + lookup.lower(in);
    const __m128d w0 = _mm_set1_pd(t.w0), wa = _mm_set1_pd(t.wa), wb = _mm_set1_pd(t.wb), w1 = _mm_set1_pd(t.w1);
    const __m128d top = _mm_set1_pd(255.0);
    __m128i lanes[2];
    for (int half = 0; half < 2; ++half) {
        const int k = 2 * half;
        __m128d s = _mm_mul_pd(w0, _mm_load_pd(c + k));
        s = _mm_add_pd(s, _mm_mul_pd(wa, _mm_load_pd(c + t.a + k)));
        s = _mm_add_pd(s, _mm_mul_pd(wb, _mm_load_pd(c + t.b + k)));
        s = _mm_add_pd(s, _mm_mul_pd(w1, _mm_load_pd(c + t.c111 + k)));
        lanes[half] = _mm_cvttpd_epi32(_mm_min_pd(top, s));
    }
    return _mm_shuffle_epi32(_mm_unpacklo_epi64(lanes[0], lanes[1]), _MM_SHUFFLE(3, 0, 1, 2));
}

int32_t MapGroupsSse2(const uint8_t* in, int32_t n, uint32_t* words, const double* nodes, const PackedLookup& lookup) {
    return StoreClampedGroups(in, n, words,
                              [nodes, &lookup](const uint8_t* p) { return PixelChannels(p, nodes, lookup); });
}

}  // namespace

namespace {

// The table made ready once for a run, its nodes packed on the first rows it
// maps: an empty region asks for none.
class LutMapping {
public:
    explicit LutMapping(const Lut3DRecord& lut) : lut_(lut) {}
    ~LutMapping() { free(nodes_); }
    LutMapping(const LutMapping&) = delete;
    LutMapping& operator=(const LutMapping&) = delete;

    void Rows(const PictureReader& source, const PictureWriter& result, const PixelSpan& span) {
        if (span.empty()) return;
        if (!prepared_) {
            prepared_ = true;
            // Aligned for whole-node loads of 32 bytes.
            void* block = nullptr;
            if (posix_memalign(&block, 32, kPackedDoubles * sizeof(double)) == 0) {
                nodes_ = static_cast<double*>(block);
                PackNodes(lut_.table, nodes_);
            }
        }
        if (!nodes_) return MapPlainRows(source, result, span, lut_);
        static const PackedLookup lookup;
        static const LevelPath<decltype(&MapGroupsSse2)> kPaths[] = {{Level::Avx, lut3d::MapGroupsAvx},
                                                                     {Level::Sse2, MapGroupsSse2}};
        const auto groups = ChoosePath(kPaths);
        const double* nodes = nodes_;
        auto channels = [nodes](const uint8_t* in) { return PixelChannels(in, nodes, lookup); };
        ForEachRowRun(result, span.x0, span.y0, span.x1, span.y1,
                      [&](int32_t y, int32_t x0, int32_t n, uint32_t* words) {
                          const uint8_t* in = ReaderRow(source, y) + 3 * x0;
                          const int32_t done = groups(in, n, words, nodes, lookup);
                          in += 3 * done;
                          for (int32_t i = done; i < n; ++i, in += 3) {
                              const __m128i narrow = _mm_packs_epi32(channels(in), _mm_setzero_si128());
                              words[i] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(narrow, narrow)));
                          }
                      });
    }

private:
    const Lut3DRecord& lut_;
    bool prepared_ = false;
    double* nodes_ = nullptr;
};

}  // namespace

void MapLut3D(const PictureReader& source, const PictureWriter& result, const Lut3DRecord& lut) {
    LutMapping(lut).Rows(source, result, RegionSpan(lut.region, source.width, source.height));
}

double GetPictureLut3DTable(Lut3DRecord& record, int32_t r, int32_t g, int32_t b, int32_t k) {
    const int32_t at = EntryIndex(r, g, b, k);
    return at < 0 ? 0.0 : record.table[at];
}

void SetPictureLut3DTable(Lut3DRecord& record, int32_t r, int32_t g, int32_t b, int32_t k, double value) {
    const int32_t at = EntryIndex(r, g, b, k);
    if (at >= 0) record.table[at] = value;
}

bool PictureLut3DRun(Lut3DRecord& record) {
    LutMapping mapping(record);
    return RunRowFilter(record.pictures, ReleaseRule::AtStart, record.region,
                        [&](const PictureReader& s, const PictureWriter& r, const PixelSpan& span) {
                            mapping.Rows(s, r, span);
                            return true;
                        });
}
