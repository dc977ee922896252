// The frame of every picture-in, picture-out operation: readers opened on
// the pictures, a writer of the result size, the kernel, the rendered result,
// and every record closed or freed whatever fails.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "picture/access/access.h"
#include "picture/access/picture_bands.h"

// The writer half of the frame: a writer of width x height, the kernel
// (which may return false for a failure), then the rendered picture (one
// reference for the caller); nil, nothing left open, on any failure.
template <class Kernel>
REALpicture ComposeNewPicture(int32_t width, int32_t height, Kernel kernel) {
    PictureWriter writer;
    if (!NewPictureWriter(&writer, width, height)) return nullptr;
    bool done = true;
    if constexpr (std::is_void_v<decltype(kernel(writer))>) kernel(writer);
    else done = kernel(writer);
    if (!done) {
        FreePictureWriter(&writer);
        return nullptr;
    }
    return RenderPictureWriter(&writer);
}

// The sizes come first, from the pictures' descriptions, and the result's
// writer, the largest buffer, next: a call too large to fit refuses before
// any picture is read.  Then a reader is opened on each picture in turn; if
// all open with the sizes described, kernel(readers, writer) runs.  The
// readers are closed before the result is handed to the host, so their
// copies and the host's new picture are never held at once.  Nil, nothing
// left open, on any failure.
template <size_t N, class Size, class Kernel>
REALpicture ComposeSizedPictures(REALpicture const (&pictures)[N], Size size, Kernel kernel) {
    PictureReader described[N] = {};
    for (size_t i = 0; i < N; ++i)
        if (!DescribedPictureSize(pictures[i], &described[i].width, &described[i].height)) return nullptr;
    int32_t width = 0, height = 0;
    const PictureReader* const shapes = described;
    if (!size(shapes, width, height)) return nullptr;
    PictureWriter writer;
    if (!NewPictureWriter(&writer, width, height)) return nullptr;
    PictureReader readers[N];
    size_t open = 0;
    bool done = true;
    for (; open < N && done; ++open) {
        if (!GetPictureReader(&readers[open], pictures[open])) break;
        done = readers[open].width == described[open].width && readers[open].height == described[open].height;
    }
    done = done && open == N;
    if (done) {
        const PictureReader* const opened = readers;
        if constexpr (std::is_void_v<decltype(kernel(opened, writer))>) kernel(opened, writer);
        else done = kernel(opened, writer);
    }
    while (open > 0) ClosePictureReader(&readers[--open]);
    if (!done) {
        FreePictureWriter(&writer);
        return nullptr;
    }
    return RenderPictureWriter(&writer);
}

// Pictures that must share the first one's size, and a result of that size.
template <size_t N, class Kernel>
REALpicture ComposePictures(REALpicture const (&pictures)[N], Kernel kernel) {
    auto sameSize = [](const PictureReader* r, int32_t& width, int32_t& height) {
        for (size_t i = 1; i < N; ++i)
            if (r[i].width != r[0].width || r[i].height != r[0].height) return false;
        width = r[0].width;
        height = r[0].height;
        return true;
    };
    return ComposeSizedPictures(pictures, sameSize, kernel);
}

namespace compose {

struct NoLook {};

// The band frame below over bands of reader rows (PictureBands) or words
// (PictureWordBands), with a first pass look(bands, y, rows) over every
// band before the kernel's pass where Look is not NoLook.
template <class Bands, size_t N, class Look, class Kernel>
REALpicture BandPasses(REALpicture const (&pictures)[N], Look look, Kernel kernel) {
    int32_t width = 0, height = 0;
    for (size_t i = 0; i < N; ++i) {
        int32_t w = 0, h = 0;
        if (!DescribedPictureSize(pictures[i], &w, &h) || (i > 0 && (w != width || h != height))) return nullptr;
        width = w;
        height = h;
    }
    PictureWriter writer;
    if (!NewPictureWriter(&writer, width, height)) return nullptr;
    Bands bands[N];
    size_t open = 0;
    bool done = true;
    for (; open < N && done; ++open) {
        if (!OpenBands(&bands[open], pictures[open])) break;
        done = BandsOf(bands[open]).width == width && BandsOf(bands[open]).height == height;
    }
    done = done && open == N;
    if constexpr (!std::is_same_v<Look, NoLook>) {
        if (done)
            done = ForEachBandIn(bands, width, height, [&](const BandView<Bands>* views, int32_t y, int32_t rows) {
                look(views, y, rows);
                return true;
            });
    }
    if (done) {
        done = ForEachBandIn(bands, width, height, [&](const BandView<Bands>* views, int32_t y, int32_t rows) {
            const PictureWriter part = WriterBand(writer, y, rows);
            if constexpr (std::is_void_v<decltype(kernel(views, part, y))>) {
                kernel(views, part, y);
                return true;
            } else {
                return bool(kernel(views, part, y));
            }
        });
    }
    while (open > 0) CloseBands(&bands[--open]);
    if (!done) {
        FreePictureWriter(&writer);
        return nullptr;
    }
    return RenderPictureWriter(&writer);
}

}  // namespace compose

// The frame of row-by-row operations, whose result rows depend on the same
// rows of their pictures only: pictures of one size, read a band at a time
// (picture_bands.h), so that no copy of a whole picture is held, and
// kernel(bands, rows, y) computes result rows y ... y + rows.height - 1
// from the bands of the same rows, each band while it is in cache.  Sizes
// and writer come first and the bands close before the hand-back, as above.
template <size_t N, class Kernel>
REALpicture ComposePictureBands(REALpicture const (&pictures)[N], Kernel kernel) {
    return compose::BandPasses<PictureBands>(pictures, compose::NoLook(), kernel);
}

// One picture's bands as words: look(words, y) over every band first, for
// an operation that must see the whole picture before it writes a pixel,
// then kernel(words, result, y); each pass reads the bands anew.
template <class Look, class Kernel>
REALpicture ComposePictureWordBandPasses(REALpicture picture, Look look, Kernel kernel) {
    REALpicture const pictures[1] = {picture};
    return compose::BandPasses<PictureWordBands>(
        pictures, [&](const PictureWords* r, int32_t y, int32_t) { look(r[0], y); },
        [&](const PictureWords* r, const PictureWriter& w, int32_t y) { return kernel(r[0], w, y); });
}

template <class Kernel>
REALpicture ComposePictureBand(REALpicture picture, Kernel kernel) {
    REALpicture const pictures[1] = {picture};
    return ComposePictureBands(
        pictures, [&](const PictureReader* r, const PictureWriter& w, int32_t y) { return kernel(r[0], w, y); });
}

// The same over one picture's bands as words: kernel(words, result, y).
template <class Kernel>
REALpicture ComposePictureWordBand(REALpicture picture, Kernel kernel) {
    REALpicture const pictures[1] = {picture};
    return compose::BandPasses<PictureWordBands>(
        pictures, compose::NoLook(),
        [&](const PictureWords* r, const PictureWriter& w, int32_t y) { return kernel(r[0], w, y); });
}

// The one-picture frames: a result of the source's size, or of the size
// size(reader, width, height) gives.
template <class Kernel>
REALpicture ComposePicture(REALpicture picture, Kernel kernel) {
    REALpicture const pictures[1] = {picture};
    return ComposePictures(pictures, [&](const PictureReader* r, const PictureWriter& w) { return kernel(r[0], w); });
}

template <class Size, class Kernel>
REALpicture ComposeSizedPicture(REALpicture picture, Size size, Kernel kernel) {
    REALpicture const pictures[1] = {picture};
    return ComposeSizedPictures(
        pictures, [&](const PictureReader* r, int32_t& width, int32_t& height) { return size(r[0], width, height); },
        [&](const PictureReader* r, const PictureWriter& w) { return kernel(r[0], w); });
}

// The frame of operations whose result rows each read a window of the
// picture's rows that moves down with them, as a shrink's blocks do: the
// result's size from size(sourceWidth, sourceHeight, width, height) and its
// writer first, then kernel(bands, writer) takes its windows itself with
// PictureBandAt, no more than SharedBandRows rows each, so that no copy of
// the whole picture is held.  The bands close before the hand-back; nil,
// nothing left open, on any failure.
template <class Size, class Kernel>
REALpicture ComposePictureWindows(REALpicture picture, Size size, Kernel kernel) {
    int32_t sourceWidth = 0, sourceHeight = 0, width = 0, height = 0;
    if (!DescribedPictureSize(picture, &sourceWidth, &sourceHeight)) return nullptr;
    if (!size(sourceWidth, sourceHeight, width, height)) return nullptr;
    PictureWriter writer;
    if (!NewPictureWriter(&writer, width, height)) return nullptr;
    PictureBands bands;
    bool done = OpenPictureBands(&bands, picture);
    if (done) {
        done = bands.width == sourceWidth && bands.height == sourceHeight && kernel(bands, writer);
        ClosePictureBands(&bands);
    }
    if (!done) {
        FreePictureWriter(&writer);
        return nullptr;
    }
    return RenderPictureWriter(&writer);
}
