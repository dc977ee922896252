#include "picture/geometry/quarter_turns.h"

#include <stddef.h>

namespace {

enum class Turn { Rotate90, Rotate180, Rotate270, HMirror, VMirror };

// Where source pixel (x, y) lands, as an index into the result's pixels:
// start + x * stepX + y * stepY.
struct Placement {
    ptrdiff_t start, stepX, stepY;
};

bool SwapsAxes(Turn turn) {
    return turn == Turn::Rotate90 || turn == Turn::Rotate270;
}

Placement PlacementOf(Turn turn, ptrdiff_t w, ptrdiff_t h) {
    switch (turn) {
        case Turn::Rotate90:  return {(w - 1) * h, -h, 1};           // (y, W-1-x), result H wide
        case Turn::Rotate180: return {(h - 1) * w + w - 1, -1, -w};  // (W-1-x, H-1-y)
        case Turn::Rotate270: return {h - 1, h, -1};                 // (H-1-y, x), result H wide
        case Turn::HMirror:   return {w - 1, -1, w};                 // (W-1-x, y)
        case Turn::VMirror:   return {(h - 1) * w, 1, -w};           // (x, H-1-y)
    }
    return {0, 0, 0};
}

// Turns whose result rows run down the source's columns go tile by tile, so
// the reads of a tile stay in cache while its result rows are written.
constexpr int32_t kTile = 64;

void MoveRows(const PictureReader& source, uint32_t* out, const Placement& at) {
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t* in = ReaderRow(source, y);
        uint32_t* dst = out + at.start + y * at.stepY;
        for (int32_t x = 0; x < source.width; ++x, in += 3, dst += at.stepX) *dst = PackColor(in);
    }
}

void MoveColumnsInTiles(const PictureReader& source, uint32_t* out, const Placement& at) {
    const int32_t w = source.width, h = source.height;
    for (int32_t y0 = 0; y0 < h; y0 += kTile) {
        const int32_t y1 = y0 + kTile < h ? y0 + kTile : h;
        for (int32_t x0 = 0; x0 < w; x0 += kTile) {
            const int32_t x1 = x0 + kTile < w ? x0 + kTile : w;
            for (int32_t x = x0; x < x1; ++x) {
                const uint8_t* in = ReaderRow(source, y0) + 3 * x;
                uint32_t* dst = out + at.start + x * at.stepX + y0 * at.stepY;
                for (int32_t y = y0; y < y1; ++y, in += source.rowBytes, dst += at.stepY)
                    *dst = PackColor(in);
            }
        }
    }
}

void MovePixels(Turn turn, const PictureReader& source, const PictureWriter& result) {
    const Placement at = PlacementOf(turn, source.width, source.height);
    uint32_t* out = reinterpret_cast<uint32_t*>(result.base);
    if (SwapsAxes(turn)) MoveColumnsInTiles(source, out, at);
    else MoveRows(source, out, at);
}

REALpicture TurnPicture(Turn turn, REALpicture picture) {
    PictureReader source;
    if (!GetPictureReader(&source, picture)) return nullptr;
    const bool swap = SwapsAxes(turn);
    PictureWriter result;
    if (!NewPictureWriter(&result, swap ? source.height : source.width,
                          swap ? source.width : source.height)) {
        ClosePictureReader(&source);
        return nullptr;
    }
    MovePixels(turn, source, result);
    REALpicture turned = RenderPictureWriter(&result);
    ClosePictureReader(&source);
    return turned;
}

}  // namespace

void Rotate90(const PictureReader& s, const PictureWriter& r) { MovePixels(Turn::Rotate90, s, r); }
void Rotate180(const PictureReader& s, const PictureWriter& r) { MovePixels(Turn::Rotate180, s, r); }
void Rotate270(const PictureReader& s, const PictureWriter& r) { MovePixels(Turn::Rotate270, s, r); }
void HMirror(const PictureReader& s, const PictureWriter& r) { MovePixels(Turn::HMirror, s, r); }
void VMirror(const PictureReader& s, const PictureWriter& r) { MovePixels(Turn::VMirror, s, r); }

REALpicture Rotate90(REALpicture p) { return TurnPicture(Turn::Rotate90, p); }
REALpicture Rotate180(REALpicture p) { return TurnPicture(Turn::Rotate180, p); }
REALpicture Rotate270(REALpicture p) { return TurnPicture(Turn::Rotate270, p); }
REALpicture HMirror(REALpicture p) { return TurnPicture(Turn::HMirror, p); }
REALpicture VMirror(REALpicture p) { return TurnPicture(Turn::VMirror, p); }
