#include "picture/geometry/scaling.h"

#include <math.h>
#include <stdlib.h>

#include "host/host_services.h"

namespace {

// The cubic kernel's parameter, fixed for the whole plugin.
constexpr float kCubicParameter = 0.0f;

inline int32_t Nearest(int64_t index, int32_t length) {
    return int32_t(index < 0 ? 0 : index >= length ? length - 1 : index);
}

struct CubicTables {
    CubicTaps* columns = nullptr;
    CubicTaps* rows = nullptr;
    float* line = nullptr;   // one destination row after the vertical pass, 3 floats a source column
    ~CubicTables() {
        free(columns);
        free(rows);
        free(line);
    }
};

// acc starts at 0.5, so truncation rounds half up; clamped to 0 ... 255.
inline uint32_t RoundedChannel(double acc) {
    return acc <= 0 ? 0 : acc >= 255 ? 255 : uint32_t(acc);
}

REALpicture ScaleBoxPicture(REALpicture picture, int32_t width, int32_t height) {
    PictureReader source;
    if (!GetPictureReader(&source, picture)) return nullptr;
    PictureWriter result;
    REALpicture scaled = nullptr;
    if (NewPictureWriter(&result, width, height)) {
        ScaleBox(source, result);
        scaled = RenderPictureWriter(&result);
    }
    ClosePictureReader(&source);
    return scaled;
}

// Nil on any failure, everything of the cubic method released.
REALpicture ScaleCubicPicture(REALpicture picture, int32_t width, int32_t height) {
    PictureReader source;
    if (!GetPictureReader(&source, picture)) return nullptr;
    PictureWriter result;
    REALpicture scaled = nullptr;
    if (NewPictureWriter(&result, width, height)) {
        if (ScaleCubic(source, result))
            scaled = RenderPictureWriter(&result);
        else
            FreePictureWriter(&result);
    }
    ClosePictureReader(&source);
    return scaled;
}

}  // namespace

void ScaleBox(const PictureReader& source, const PictureWriter& result) {
    const int32_t srcW = source.width, srcH = source.height;
    const double fx = double(srcW) / result.width, fy = double(srcH) / result.height;
    const int32_t bx = int32_t(ceil(fx)), by = int32_t(ceil(fy));
    const uint64_t n = uint64_t(bx) * uint64_t(by);
    for (int32_t y = 0; y < result.height; ++y) {
        // Every block lies inside the source; the bound only guards rounding.
        int32_t sy0 = int32_t(fy * y);
        if (sy0 > srcH - by) sy0 = srcH - by;
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < result.width; ++x) {
            int32_t sx0 = int32_t(fx * x);
            if (sx0 > srcW - bx) sx0 = srcW - bx;
            uint64_t red = 0, green = 0, blue = 0;
            for (int32_t sy = sy0; sy < sy0 + by; ++sy) {
                const uint8_t* p = ReaderRow(source, sy) + 3 * ptrdiff_t(sx0);
                for (int32_t i = 0; i < bx; ++i, p += 3) {
                    red += p[0];
                    green += p[1];
                    blue += p[2];
                }
            }
            out[x] = PackColor(uint32_t(red / n), uint32_t(green / n), uint32_t(blue / n));
        }
    }
}

CubicTaps CubicTapsAt(int32_t at, int32_t sourceLength, int32_t newLength) {
    // Exact position: at * sourceLength / newLength as a whole part and a fraction.
    const int64_t p = int64_t(at) * sourceLength;
    const int64_t s0 = p / newLength;
    const double t = double(p % newLength) / newLength;
    const double a = kCubicParameter, t2 = t * t, t3 = t2 * t;
    const double weights[4] = {
        a * t3 - 2 * a * t2 + a * t,                   // W(1 + t), at s0 - 1
        (a + 2) * t3 - (a + 3) * t2 + 1,               // W(t),     at s0
        -(a + 2) * t3 + (2 * a + 3) * t2 - a * t,      // W(1 - t), at s0 + 1
        -a * t3 + a * t2,                              // W(2 - t), at s0 + 2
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

bool ScaleCubic(const PictureReader& source, const PictureWriter& result) {
    const int32_t srcW = source.width, newW = result.width, newH = result.height;
    CubicTables tables;
    tables.columns = static_cast<CubicTaps*>(AllocatePixels(size_t(newW), sizeof(CubicTaps)));
    tables.rows = static_cast<CubicTaps*>(AllocatePixels(size_t(newH), sizeof(CubicTaps)));
    tables.line = static_cast<float*>(AllocatePixels(size_t(srcW) * 3, sizeof(float)));
    if (!tables.columns || !tables.rows || !tables.line) return false;

    // Weights once per destination column and row.
    for (int32_t x = 0; x < newW; ++x) tables.columns[x] = CubicTapsAt(x, srcW, newW);
    for (int32_t y = 0; y < newH; ++y) tables.rows[y] = CubicTapsAt(y, source.height, newH);

    float* line = tables.line;
    for (int32_t y = 0; y < newH; ++y) {
        // Vertical pass into the row buffer, a 32-bit float rounded after each addition.
        const CubicTaps& v = tables.rows[y];
        const uint8_t* tap[4];
        for (int i = 0; i < 4; ++i) tap[i] = ReaderRow(source, v.index[i]);
        for (int32_t c = 0; c < 3 * srcW; ++c) {
            float sum = 0.0f;
            for (int i = 0; i < 4; ++i) sum += v.weight[i] * float(tap[i][c]);
            line[c] = sum;
        }

        // Horizontal pass in double precision, rounded half up and clamped.
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < newW; ++x) {
            const CubicTaps& h = tables.columns[x];
            double acc[3] = {0.5, 0.5, 0.5};
            for (int i = 0; i < 4; ++i) {
                const float* entry = line + 3 * ptrdiff_t(h.index[i]);
                for (int ch = 0; ch < 3; ++ch) acc[ch] += double(h.weight[i]) * double(entry[ch]);
            }
            out[x] = PackColor(RoundedChannel(acc[0]), RoundedChannel(acc[1]), RoundedChannel(acc[2]));
        }
    }
    return true;
}

REALpicture ScalePicture(REALpicture picture, int32_t width, int32_t height, bool antiAlias) {
    // No writer holds rows of more than INT32_MAX bytes; refuse those sizes
    // before any record is opened.
    if (!picture || width < 1 || height < 1 || width > INT32_MAX / 4) return nullptr;
    if (antiAlias) {
        REALpictureDescription d;
        if (REALLockPictureDescription(picture, &d)) {
            REALUnlockPictureDescription(picture);
            if (width > d.width && height > d.height)
                if (REALpicture scaled = ScaleCubicPicture(picture, width, height)) return scaled;
        }
    }
    // The box method also serves whenever the cubic one fails.
    return ScaleBoxPicture(picture, width, height);
}
