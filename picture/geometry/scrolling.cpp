// Scrolling in place: each line shifted or rotated by whole units with
// memmove; plain code.
#include "picture/geometry/scrolling.h"

#include <stdlib.h>
#include <string.h>

#include "host/host_services.h"

namespace {

constexpr uint8_t kWhite = 0xFF;

// Both scrolls move `count` units of `unit` bytes along a line: the vertical
// scroll one line of rows, the horizontal scroll each row's line of pixels.
struct Line {
    uint8_t* start;
    size_t unit;
    int32_t count;
    uint8_t* at(int64_t i) const { return start + size_t(i) * unit; }
    size_t bytes(int64_t n) const { return size_t(n) * unit; }
};

// No wrap, 0 < |delta| < count: shift and whiten what is uncovered.
void ShiftLine(const Line& line, int32_t delta) {
    const int64_t n = delta > 0 ? delta : -int64_t(delta), kept = line.count - n;
    if (delta > 0) {
        memmove(line.at(n), line.at(0), line.bytes(kept));
        memset(line.at(0), kWhite, line.bytes(n));
    } else {
        memmove(line.at(0), line.at(n), line.bytes(kept));
        memset(line.at(kept), kWhite, line.bytes(n));
    }
}

// The wrapped delta reduced against the line's length: the same cyclic
// rotation, -L < r < L, and 0 when nothing moves.
int32_t ReducedWrap(int32_t delta, int32_t length) {
    int32_t r = delta % length;  // the sign of delta
    if (r >= length / 2) r -= length;
    if (r <= -(length / 2)) r += length;
    return r;
}

// Units a wrapped scroll by r must keep aside.
int64_t WrapScratchUnits(int32_t r, int32_t count) { return r > 0 ? int64_t(count) - r : -int64_t(r); }

// Cyclic rotation by the reduced r, through a scratch of WrapScratchUnits.
void WrapLine(const Line& line, int32_t r, uint8_t* scratch) {
    const int64_t saved = WrapScratchUnits(r, line.count), moved = line.count - saved;
    memcpy(scratch, line.at(0), line.bytes(saved));
    memmove(line.at(0), line.at(saved), line.bytes(moved));
    memcpy(line.at(moved), scratch, line.bytes(saved));
}

bool HoldsPixels(const PictureEditor& e) {
    return e.base && e.width >= 1 && e.height >= 1 && e.width <= INT32_MAX / 4 && e.rowBytes >= 4 * e.width;
}

void Whiten(const PictureEditor& e) { memset(e.base, kWhite, size_t(e.rowBytes) * size_t(e.height)); }

// Scroll the whole picture along `count` units; `lines` lines `lineStep` bytes apart.
bool ScrollLines(const PictureEditor& e, Line line, int32_t lines, size_t lineStep, int32_t delta, bool wrap) {
    const int32_t L = line.count;
    if (!wrap) {
        if (delta >= L || delta <= -L) {
            Whiten(e);
        } else if (delta != 0) {
            for (int32_t i = 0; i < lines; ++i, line.start += lineStep) ShiftLine(line, delta);
        }
        return true;
    }
    const int32_t r = ReducedWrap(delta, L);
    if (r == 0) return true;
    uint8_t* scratch = static_cast<uint8_t*>(AllocatePixels(size_t(WrapScratchUnits(r, L)), line.unit));
    if (!scratch) return false;
    for (int32_t i = 0; i < lines; ++i, line.start += lineStep) WrapLine(line, r, scratch);
    free(scratch);
    return true;
}

using PictureScroll = bool (*)(const PictureEditor&, int32_t, bool);

// The frame both registered scrolls share: the mask first, then the picture.
bool ScrollPicture(PictureScroll scroll, REALpicture picture, int32_t delta, bool wrap, bool scrollMask) {
    if (!picture) return false;
    if (scrollMask) {
        if (REALpicture mask = REALGetPictureMask(picture, false)) {
            const bool scrolled = ScrollPicture(scroll, mask, delta, wrap, false);
            REALUnlockObject(mask);
            if (!scrolled) return false;
        }
    }
    if (delta == 0) return true;
    PictureEditor editor;
    if (!GetPictureEditor(&editor, picture)) return false;
    const bool scrolled = scroll(editor, delta, wrap);
    ClosePictureEditor(&editor);
    return scrolled;
}

}  // namespace

bool ScrollRows(const PictureEditor& e, int32_t delta, bool wrap) {
    if (!HoldsPixels(e)) return false;
    return ScrollLines(e, Line{e.base, size_t(e.rowBytes), e.height}, 1, 0, delta, wrap);
}

bool ScrollColumns(const PictureEditor& e, int32_t delta, bool wrap) {
    if (!HoldsPixels(e)) return false;
    return ScrollLines(e, Line{e.base, 4, e.width}, e.height, size_t(e.rowBytes), delta, wrap);
}

bool ScrollVerticalKRV(REALpicture picture, int32_t delta, bool wrap, bool scrollMask) {
    return ScrollPicture(ScrollRows, picture, delta, wrap, scrollMask);
}

bool ScrollHorizontalKRV(REALpicture picture, int32_t delta, bool wrap, bool scrollMask) {
    return ScrollPicture(ScrollColumns, picture, delta, wrap, scrollMask);
}

bool ScrollKRV(REALpicture picture, int32_t deltaX, int32_t deltaY, bool wrap, bool scrollMask) {
    // No vertical step after a failed horizontal one.
    return ScrollHorizontalKRV(picture, deltaX, wrap, scrollMask) &&
           ScrollVerticalKRV(picture, deltaY, wrap, scrollMask);
}
