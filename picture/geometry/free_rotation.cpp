#include "picture/geometry/free_rotation.h"

#include <math.h>
#include <stddef.h>

#include "host/host_services.h"
#include "picture/geometry/quarter_turns.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The share trunc(channel * w) of each channel, or a pixel's channels.
struct Channels {
    int32_t red, green, blue;
};

inline Channels ChannelsOf(uint32_t color) {
    return {int32_t((color >> 16) & 0xFF), int32_t((color >> 8) & 0xFF), int32_t(color & 0xFF)};
}
inline Channels SharesOf(Channels c, double w) {
    return {int32_t(c.red * w), int32_t(c.green * w), int32_t(c.blue * w)};
}
inline Channels SharesOf(const uint8_t* rgb, double w) {
    return {int32_t(rgb[0] * w), int32_t(rgb[1] * w), int32_t(rgb[2] * w)};
}

inline int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// One line of either shear: L source pixels `sourceStep` bytes apart, N
// destination words `resultStep` words apart.  Moved pixels land at k ... k + L - 1,
// the carried-over remainder at k + L; every other destination keeps the
// background.  Only destinations inside 0 ... N - 1 are written, each once.
void ShearLine(const uint8_t* source, ptrdiff_t sourceStep, int32_t L, uint32_t* result,
               ptrdiff_t resultStep, int32_t N, int32_t k, double w, uint32_t background) {
    const int64_t first = k, remainder = int64_t(k) + L;

    // Background before the first moved pixel and after the remainder, as passed in.
    for (int64_t j = 0, end = Clamp(first, 0, N); j < end; ++j) result[j * resultStep] = background;
    for (int64_t j = Clamp(remainder + 1, 0, N); j < N; ++j) result[j * resultStep] = background;

    // Source pixels whose destination i + k lies inside the line.
    const int64_t iStart = Clamp(-first, 0, L), iEnd = Clamp(int64_t(N) - first, iStart, L);

    const Channels bg = ChannelsOf(background);
    const Channels bgPart = SharesOf(bg, w);
    // The first stored pixel takes the share of the pixel before it, dropped or not.
    Channels prev = iStart == 0 ? bgPart : SharesOf(source + (iStart - 1) * sourceStep, w);
    const uint8_t* p = source + iStart * sourceStep;
    uint32_t* out = result + (first + iStart) * resultStep;
    for (int64_t i = iStart; i < iEnd; ++i, p += sourceStep, out += resultStep) {
        const Channels part = SharesOf(p, w);
        *out = PackColor(uint32_t(p[0] - part.red + prev.red), uint32_t(p[1] - part.green + prev.green),
                         uint32_t(p[2] - part.blue + prev.blue));
        prev = part;
    }

    // The last pixel's share plus the rest of the background.  Inside the line
    // only when iEnd == L, so prev is then the last pixel's share.
    if (remainder >= 0 && remainder < N)
        result[remainder * resultStep] =
            PackColor(uint32_t(bg.red - bgPart.red + prev.red), uint32_t(bg.green - bgPart.green + prev.green),
                      uint32_t(bg.blue - bgPart.blue + prev.blue));
}

inline void SplitOffset(double d, int32_t* k, double* w) {
    const double whole = floor(d);
    *k = int32_t(whole);
    *w = d - whole;
}

// A trunc'd stage size as a picture size, or false; a writer's rows must fit
// its 32-bit rowBytes.
bool PictureSize(double size, int32_t* out) {
    if (!(size >= 1 && size <= double(INT32_MAX / 4))) return false;
    *out = int32_t(size);
    return true;
}

using StageKernel = void (*)(const ShearPlan&, const PictureReader&, const PictureWriter&, uint32_t);

REALpicture RunStage(StageKernel kernel, const ShearPlan& plan, const PictureReader& from, int32_t width,
                     int32_t height, uint32_t background) {
    PictureWriter result;
    if (!NewPictureWriter(&result, width, height)) return nullptr;
    kernel(plan, from, result, background);
    return RenderPictureWriter(&result);
}

// Shear the previous stage's picture into a new one, and release the previous.
REALpicture NextStage(REALpicture previous, int32_t previousWidth, int32_t previousHeight, StageKernel kernel,
                      const ShearPlan& plan, int32_t width, int32_t height, uint32_t background) {
    REALpicture next = nullptr;
    PictureReader reader;
    if (GetPictureReader(&reader, previous)) {
        // The kernels index the previous stage by the planned size.
        if (reader.width == previousWidth && reader.height == previousHeight)
            next = RunStage(kernel, plan, reader, width, height, background);
        ClosePictureReader(&reader);
    }
    REALUnlockObject(previous);
    return next;
}

}  // namespace

void HorizSkew(const PictureReader& source, const PictureWriter& result, int32_t row, int32_t k, double w,
               uint32_t background) {
    ShearLine(ReaderRow(source, row), 3, source.width, WriterRow(result, row), 1, result.width, k, w,
              background);
}

void VertSkew(const PictureReader& source, const PictureWriter& result, int32_t column, int32_t k, double w,
              uint32_t background) {
    ShearLine(source.base + ptrdiff_t(column) * 3, source.rowBytes, source.height, WriterRow(result, 0) + column,
              result.rowBytes / 4, result.height, k, w, background);
}

ShearPlan PlanShears(int32_t width, int32_t height, double theta) {
    ShearPlan plan = {};
    plan.width = width;
    plan.height = height;
    plan.radians = (kPi * theta) / 180;
    plan.s = sin(plan.radians);
    plan.t = tan(0.5 * plan.radians);
    const double c = cos(plan.radians), W = width, H = height;
    plan.valid = width >= 1 && height >= 1 && PictureSize(W + trunc(plan.t * H), &plan.width1) &&
                 PictureSize(trunc(plan.s * W + c * H) + 1, &plan.height2) &&
                 PictureSize(trunc(plan.s * H + c * W) + 1, &plan.width3);
    return plan;
}

// Stage 1: row i moves right by (i + 0.5) * t.
void Rotate45part1(const ShearPlan& plan, const PictureReader& source, const PictureWriter& result,
                   uint32_t background) {
    for (int32_t i = 0; i < result.height; ++i) {
        int32_t k;
        double w;
        SplitOffset((i + 0.5) * plan.t, &k, &w);
        HorizSkew(source, result, i, k, w, background);
    }
}

// Stage 2: column 0 moves down by s * (W - 1), each next column s less.
void Rotate45part2(const ShearPlan& plan, const PictureReader& stage1, const PictureWriter& result,
                   uint32_t background) {
    double d = plan.s * (plan.width - 1);
    for (int32_t i = 0; i < result.width; ++i, d -= plan.s) {
        int32_t k;
        double w;
        SplitOffset(d, &k, &w);
        VertSkew(stage1, result, i, k, w, background);
    }
}

// Stage 3: row 0 moves by -s * (W - 1) * t, each next row t further right.
void Rotate45part3(const ShearPlan& plan, const PictureReader& stage2, const PictureWriter& result,
                   uint32_t background) {
    double d = -plan.s * (plan.width - 1) * plan.t;
    for (int32_t i = 0; i < result.height; ++i, d += plan.t) {
        int32_t k;
        double w;
        SplitOffset(d, &k, &w);
        HorizSkew(stage2, result, i, k, w, background);
    }
}

REALpicture Rotate45(const PictureReader& source, double theta, uint32_t background) {
    const ShearPlan plan = PlanShears(source.width, source.height, theta);
    if (!plan.valid) return nullptr;
    REALpicture p1 = RunStage(Rotate45part1, plan, source, plan.width1, plan.height, background);
    if (!p1) return nullptr;
    REALpicture p2 = NextStage(p1, plan.width1, plan.height, Rotate45part2, plan, plan.width1, plan.height2,
                               background);
    if (!p2) return nullptr;
    return NextStage(p2, plan.width1, plan.height2, Rotate45part3, plan, plan.width3, plan.height2, background);
}

REALpicture Rotate(REALpicture picture, double angle, uint32_t background) {
    if (!picture || !isfinite(angle)) return nullptr;

    // Remove whole turns.  A tiny negative angle plus 360 rounds to 360: no turn.
    double a = fmod(angle, 360.0);
    if (a < 0) a += 360.0;
    if (a >= 360.0) a = 0;

    // Whole quarter turns exactly; the residue strictly between 0 and 90 by shears.
    struct Quarter {
        double start;
        REALpicture (*turn)(REALpicture);
    };
    static const Quarter kQuarters[] = {{0, ClonePicture}, {90, Rotate90}, {180, Rotate180}, {270, Rotate270}};
    const Quarter* q = &kQuarters[0];
    for (const Quarter& candidate : kQuarters)
        if (a >= candidate.start) q = &candidate;
    if (a == q->start) return q->turn(picture);

    REALpicture turned = picture;
    if (q->start == 0)
        REALLockObject(picture);   // the shears release what they were handed
    else if (!(turned = q->turn(picture)))
        return nullptr;

    REALpicture result = nullptr;
    PictureReader reader;
    if (GetPictureReader(&reader, turned)) {
        result = Rotate45(reader, a - q->start, background);
        ClosePictureReader(&reader);
    }
    REALUnlockObject(turned);
    return result;
}
