#include "picture/filters/lut3d.h"

namespace {

constexpr int32_t kRStep = kLutNodes * kLutNodes * kLutComponents;   // 972
constexpr int32_t kGStep = kLutNodes * kLutComponents;               // 54
constexpr int32_t kBStep = kLutComponents;                           // 3
constexpr int32_t kTopNode = 15;                                     // 15 * 17 = 255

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
            if (fB <= fR) return {dG, dR + dG, 1 - fG, fG - fR, fR - fB, fB};   // fG >= fR >= fB
            return {dG, dG + dB, 1 - fG, fG - fB, fB - fR, fR};                 // fG >= fB > fR
        }
        return {dB, dG + dB, 1 - fB, fB - fG, fG - fR, fR};                     // fB > fG >= fR
    }
    if (fG <= fB) {
        if (fR <= fB) return {dB, dR + dB, 1 - fB, fB - fR, fR - fG, fG};       // fB >= fR > fG
        return {dR, dR + dB, 1 - fR, fR - fB, fB - fG, fG};                     // fR > fB >= fG
    }
    return {dR, dR + dG, 1 - fR, fR - fG, fG - fB, fB};                         // fR > fG > fB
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

void MapLut3D(const PictureReader& source, const PictureWriter& result, const Lut3DRecord& lut) {
    const PixelSpan span = RegionSpan(lut.region, source.width, source.height);
    for (int32_t y = span.y0; y < span.y1; ++y) {
        const uint8_t* in = ReaderRow(source, y);
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = span.x0; x < span.x1; ++x) out[x] = MapPixel(lut.table, in + 3 * x);
    }
}

double GetTable(Lut3DRecord& record, int32_t r, int32_t g, int32_t b, int32_t k) {
    const int32_t at = EntryIndex(r, g, b, k);
    return at < 0 ? 0.0 : record.table[at];
}

void SetTable(Lut3DRecord& record, int32_t r, int32_t g, int32_t b, int32_t k, double value) {
    const int32_t at = EntryIndex(r, g, b, k);
    if (at >= 0) record.table[at] = value;
}

bool RunLut3D(Lut3DRecord& record) {
    return RunFilter(record.pictures, ReleaseRule::AtStart, [&](const PictureReader& s, const PictureWriter& r) {
        MapLut3D(s, r, record);
        return true;
    });
}
