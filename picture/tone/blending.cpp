#include "picture/tone/blending.h"

namespace {

// Channel k of a REALbasic color, divided by 255.
double Fraction(uint32_t color, int shift) { return ((color >> shift) & 0xFF) / 255.0; }

uint8_t TintLevel(long double v) { return v > 255 ? 255 : static_cast<uint8_t>(v); }

}  // namespace

int32_t BlendWeight(double fraction) {
    const double w = fraction * 1024;
    if (w >= 2147483647.0) return INT32_MAX;
    if (w <= -2147483648.0) return INT32_MIN;
    return w == w ? static_cast<int32_t>(w) : 0;
}

uint8_t BlendLevel(int s, int d, int32_t sourceWeight, int32_t destWeight) {
    // 64-bit sums give every weight a defined result; negative ones wrap.
    const int64_t v = (int64_t(s) * sourceWeight + int64_t(d) * destWeight) / 1024;
    return v > 255 ? 255 : static_cast<uint8_t>(v);
}

void BlendWeighted(const PictureReader& source, int32_t sourceWeight, const PictureReader& dest,
                   int32_t destWeight, const PictureWriter& result) {
    for (int32_t y = 0; y < result.height; ++y) {
        const uint8_t* s = ReaderRow(source, y);
        const uint8_t* d = ReaderRow(dest, y);
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < result.width; ++x, s += 3, d += 3)
            out[x] = PackColor(BlendLevel(s[0], d[0], sourceWeight, destWeight),
                               BlendLevel(s[1], d[1], sourceWeight, destWeight),
                               BlendLevel(s[2], d[2], sourceWeight, destWeight));
    }
}

void BlendMasked(const PictureReader& source, const PictureReader& dest, const PictureReader& mask,
                 const PictureWriter& result) {
    for (int32_t y = 0; y < result.height; ++y) {
        const uint8_t* s = ReaderRow(source, y);
        const uint8_t* d = ReaderRow(dest, y);
        const uint8_t* m = ReaderRow(mask, y);
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < result.width; ++x, s += 3, d += 3, m += 3) {
            // Black mask shows the source, white the dest; at most 255.
            const uint32_t w = (uint32_t(m[0]) + m[1] + m[2]) / 3, v = 255 - w;
            out[x] = PackColor((s[0] * v + d[0] * w) / 255, (s[1] * v + d[1] * w) / 255, (s[2] * v + d[2] * w) / 255);
        }
    }
}

void CombineChannels(const PictureReader& red, const PictureReader& green, const PictureReader& blue,
                     const PictureWriter& result) {
    for (int32_t y = 0; y < result.height; ++y) {
        const uint8_t* r = ReaderRow(red, y);
        const uint8_t* g = ReaderRow(green, y);
        const uint8_t* b = ReaderRow(blue, y);
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < result.width; ++x, r += 3, g += 3, b += 3) out[x] = PackColor(r[0], g[1], b[2]);
    }
}

void Tint(const PictureReader& source, uint32_t greyBase, uint32_t sepiaBase, const PictureWriter& result) {
    // GreyBase weighs the grey level, SepiaBase colours it; 255 means 1.
    const double gr = Fraction(greyBase, 16), gg = Fraction(greyBase, 8), gb = Fraction(greyBase, 0);
    const double sr = Fraction(sepiaBase, 16), sg = Fraction(sepiaBase, 8), sb = Fraction(sepiaBase, 0);
    for (int32_t y = 0; y < result.height; ++y) {
        const uint8_t* in = ReaderRow(source, y);
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < result.width; ++x, in += 3) {
            const long double l = static_cast<long double>(gr) * in[0] + static_cast<long double>(gg) * in[1] +
                                  static_cast<long double>(gb) * in[2];
            out[x] = PackColor(TintLevel(l * sr), TintLevel(l * sg), TintLevel(l * sb));
        }
    }
}

REALpicture BlendPicture(REALpicture source, double sourcePercent, REALpicture dest, double destPercent) {
    const int32_t ws = BlendWeight(sourcePercent), wd = BlendWeight(destPercent);
    REALpicture const pictures[] = {source, dest};
    return ComposePictures(pictures, [&](const PictureReader* r, const PictureWriter& w) {
        BlendWeighted(r[0], ws, r[1], wd, w);
    });
}

REALpicture BlendPictureMask(REALpicture source, REALpicture dest, REALpicture mask) {
    REALpicture const pictures[] = {source, dest, mask};
    return ComposePictures(pictures, [](const PictureReader* r, const PictureWriter& w) {
        BlendMasked(r[0], r[1], r[2], w);
    });
}

REALpicture CombinePictures(REALpicture red, REALpicture blue, REALpicture green) {
    // Read in channel order; each picture feeds the channel it is named after.
    REALpicture const pictures[] = {red, green, blue};
    return ComposePictures(pictures, [](const PictureReader* r, const PictureWriter& w) {
        CombineChannels(r[0], r[1], r[2], w);
    });
}

REALpicture TintPicture(REALpicture source, uint32_t greyBase, uint32_t sepiaBase) {
    return ComposePicture(source, [&](const PictureReader& r, const PictureWriter& w) {
        Tint(r, greyBase, sepiaBase, w);
    });
}
