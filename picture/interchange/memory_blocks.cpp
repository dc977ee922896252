// MemoryBlock export and import: the plain per-pixel loop for every layout,
// the row kernels of picture/access/byte_shuffles.h for the common ones.
#include "picture/interchange/memory_blocks.h"

#include <stddef.h>
#include <string.h>

#include "host/host_services.h"
#include "picture/access/byte_shuffles.h"
#include "picture/access/compose.h"
#include "picture/access/picture_bands.h"
#include "picture/access/rows.h"

ByteLayout RGBLayout() { return {3, 3, 0, 1, 2, -1}; }

ByteLayout ARGBLayout(bool littleEndian) {
    // Either way the pixel read as a word of that byte order is 0xAARRGGBB.
    return littleEndian ? ByteLayout{4, 4, 2, 1, 0, 3} : ByteLayout{4, 4, 1, 2, 3, 0};
}

ByteLayout ChannelLayout(Channel channel, int32_t pixelByteSize) {
    ByteLayout layout = {pixelByteSize, 1, -1, -1, -1, -1};
    if (channel == Channel::Red || channel == Channel::Grey) layout.red = 0;
    if (channel == Channel::Green || channel == Channel::Grey) layout.green = 0;
    if (channel == Channel::Blue || channel == Channel::Grey) layout.blue = 0;
    return layout;
}

bool LayoutFits(const ByteLayout& layout, int64_t offset, int64_t width, int64_t height, int64_t size) {
    if (offset < 0 || width < 0 || height < 0 || layout.stride < 0 || size < 0) return false;
    const int64_t pixels = width * height;
    if (pixels == 0) return true;  // nothing is touched
    // The last pixel starts at offset + (pixels - 1) * stride and spans `span` bytes;
    // divide rather than multiply so nothing can overflow.
    const int64_t room = size - offset - layout.span;
    if (room < 0) return false;
    return layout.stride == 0 || pixels - 1 <= room / layout.stride;
}

namespace {

// Vector groups move whole pixel slots, `stride` bytes each.  The caller's
// block may end with the last pixel's own bytes (its span), short of its
// slot: that pixel then goes by scalar steps, so no group reaches past it.
int32_t GroupedWidth(const ByteLayout& layout, int32_t width, bool lastRow) {
    return lastRow && layout.span < layout.stride ? width - 1 : width;
}

// Every layout as the plain per-pixel loop moves it; the shapes below are the
// common ones done a row at a time, with the same bytes as the result.
void ExportPlain(const PictureReader& source, uint8_t* destination, const ByteLayout& layout, bool writeAlpha,
                 uint8_t alpha) {
    ptrdiff_t at = 0;  // an index, so no pointer ever steps past the block
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t* rgb = ReaderRow(source, y);
        for (int32_t x = 0; x < source.width; ++x, rgb += 3, at += layout.stride) {
            uint8_t* d = destination + at;
            if (layout.red >= 0) d[layout.red] = rgb[0];
            if (layout.green >= 0) d[layout.green] = rgb[1];
            if (layout.blue >= 0) d[layout.blue] = rgb[2];
            if (writeAlpha) d[layout.alpha] = alpha;
        }
    }
}

// 4-byte slots: each present channel lands in its byte, alpha in its own when
// written; every other byte keeps what the block held.
void ExportWords(const PictureReader& source, uint8_t* destination, const ByteLayout& layout, bool writeAlpha,
                 uint8_t alpha, const ExportPlace& place) {
    uint32_t keep = 0xFFFFFFFFu, fixed = 0;
    const int8_t offsets[3] = {layout.red, layout.green, layout.blue};
    for (int c = 0; c < 3; ++c)
        if (offsets[c] >= 0) keep &= ~(0xFFu << (8 * offsets[c]));
    if (writeAlpha) {
        keep &= ~(0xFFu << (8 * layout.alpha));
        fixed = uint32_t(alpha) << (8 * layout.alpha);
    }
    const ShufflePlan plan = RgbToSlotsPlan(offsets);
    const size_t row = size_t(source.width) * 4;
    for (int32_t y = 0; y < source.height; ++y) {
        const int32_t grouped = GroupedWidth(layout, source.width, place.last && y == source.height - 1);
        int32_t x = RgbToSlots(ReaderRow(source, y), destination + y * row, grouped, plan, keep, fixed, place.stream);
        const uint8_t* rgb = ReaderRow(source, y) + 3 * x;
        uint8_t* d = destination + y * row + 4 * x;
        for (; x < source.width; ++x, rgb += 3, d += 4) {
            if (layout.red >= 0) d[layout.red] = rgb[0];
            if (layout.green >= 0) d[layout.green] = rgb[1];
            if (layout.blue >= 0) d[layout.blue] = rgb[2];
            if (writeAlpha) d[layout.alpha] = alpha;
        }
    }
    FenceStreamedRows();
}

// One channel into every `stride`-th byte.
template <int32_t Stride>
void ExportChannel(const PictureReader& source, uint8_t* destination, int channel) {
    uint8_t* d = destination;
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t* rgb = ReaderRow(source, y) + channel;
        int32_t x = Stride == 1 ? RgbToChannel(ReaderRow(source, y), d, source.width, channel) : 0;
        for (; x < source.width; ++x) d[ptrdiff_t(x) * Stride] = rgb[3 * ptrdiff_t(x)];
        d += ptrdiff_t(source.width) * Stride;
    }
}

int OnlyChannel(const ByteLayout& layout) {
    const int present = (layout.red >= 0) + (layout.green >= 0) + (layout.blue >= 0);
    if (present != 1 || layout.alpha >= 0) return -1;
    if (layout.red == 0) return 0;
    if (layout.green == 0) return 1;
    if (layout.blue == 0) return 2;
    return -1;
}

}  // namespace

ExportPlace WholeExport(const ByteLayout& layout, int32_t width, int32_t height) {
    return {true, int64_t(layout.stride) * width * height >= int64_t(kPastCacheBytes)};
}

void ExportPixels(const PictureReader& source, uint8_t* destination, const ByteLayout& layout, int32_t alpha) {
    ExportPixels(source, destination, layout, alpha, WholeExport(layout, source.width, source.height));
}

void ExportPixels(const PictureReader& source, uint8_t* destination, const ByteLayout& layout, int32_t alpha,
                  const ExportPlace& place) {
    const bool writeAlpha = layout.alpha >= 0 && static_cast<uint32_t>(alpha) <= 255;
    const uint8_t a = static_cast<uint8_t>(alpha);
    const bool rgbOrder = layout.red == 0 && layout.green == 1 && layout.blue == 2 && layout.alpha < 0;
    if (layout.stride == 3 && rgbOrder) {
        // Reader rows hold exactly these bytes: one copy when they lie end to end.
        return CopyRowsEndToEnd(destination, ReaderRow(source, 0), source.rowBytes, size_t(3) * source.width,
                                source.height, place.stream);
    }
    const int channel = OnlyChannel(layout);
    if (layout.stride == 1 && channel >= 0) return ExportChannel<1>(source, destination, channel);
    if (layout.stride == 3 && channel >= 0) return ExportChannel<3>(source, destination, channel);
    if (layout.stride == 4 && layout.span <= 4) return ExportWords(source, destination, layout, writeAlpha, a, place);
    ExportPlain(source, destination, layout, writeAlpha, a);
}

namespace {

// Strides and channel places the byte shuffles gather from.
bool Shuffleable(const ByteLayout& l) {
    const int32_t last = l.stride == 1 ? 0 : l.stride - 1;
    return (l.stride == 1 || l.stride == 3 || l.stride == 4) && l.red >= 0 && l.red <= last && l.green >= 0 &&
           l.green <= last && l.blue >= 0 && l.blue <= last;
}

}  // namespace

void ImportPixels(const uint8_t* source, const ByteLayout& layout, const PictureWriter& result) {
    const ptrdiff_t row = ptrdiff_t(result.width) * layout.stride;
    if (Shuffleable(layout)) {
        // Most of each row by the row kernels; the last few pixels one by one.
        const ShufflePlan plan = BytesToWordsPlan(layout.stride, layout.red, layout.green, layout.blue);
        for (int32_t y = 0; y < result.height; ++y) {
            const uint8_t* s = source + y * row;
            uint32_t* out = WriterRow(result, y);
            int32_t x =
                BytesToWords(s, layout.stride, out, GroupedWidth(layout, result.width, y == result.height - 1), plan);
            for (s += ptrdiff_t(x) * layout.stride; x < result.width; ++x, s += layout.stride)
                out[x] = PackColor(s[layout.red], s[layout.green], s[layout.blue]);
        }
        FenceStreamedRows();
        return;
    }
    ptrdiff_t at = 0;
    for (int32_t y = 0; y < result.height; ++y) {
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < result.width; ++x, at += layout.stride) {
            const uint8_t* s = source + at;
            out[x] = PackColor(s[layout.red], s[layout.green], s[layout.blue]);
        }
    }
}

namespace {

// The block's bytes and size, when its size is known; null otherwise.
uint8_t* BlockBytes(REALmemoryBlock block, int64_t* size) {
    if (!block) return nullptr;
    *size = REALMemoryBlockGetSize(block);
    if (*size < 0) return nullptr;  // a view whose size nobody knows cannot be checked
    return static_cast<uint8_t*>(REALMemoryBlockGetPtr(block));
}

// The picture a band at a time straight into the block, with no copy of it
// held.  Every byte the copy will touch is checked, from the described size,
// before the first band is read; nothing is written before that band is.  A
// band the server fails on comes from a whole reader (picture_bands.h);
// where that fails too the call fails with the bands before it written.
bool ExportPicture(REALpicture picture, REALmemoryBlock block, int32_t offset, const ByteLayout& layout,
                   int32_t alpha) {
    if (!picture || offset < 0 || layout.stride < 0) return false;
    int64_t size = 0;
    uint8_t* data = BlockBytes(block, &size);
    int32_t width = 0, height = 0;
    if (!data || !DescribedPictureSize(picture, &width, &height)) return false;
    if (!LayoutFits(layout, offset, width, height, size)) return false;
    PictureBands bands[1];
    if (!OpenPictureBands(&bands[0], picture)) return false;
    const ExportPlace whole = WholeExport(layout, width, height);
    const bool done = bands[0].width == width && bands[0].height == height &&
                      ForEachBandOf(bands, width, height, [&](const PictureReader* rows, int32_t y, int32_t count) {
                          // The band's first pixel is one LayoutFits counted: its offset fits.
                          const ptrdiff_t at = ptrdiff_t(y) * width * layout.stride;
                          ExportPixels(rows[0], data + offset + at, layout, alpha, {y + count == height, whole.stream});
                          return true;
                      });
    ClosePictureBands(&bands[0]);
    return done;
}

REALpicture ImportPicture(REALmemoryBlock block, int32_t offset, int32_t width, int32_t height,
                          const ByteLayout& layout) {
    if (offset < 0 || width < 1 || height < 1 || layout.stride < 0) return nullptr;
    int64_t size = 0;
    const uint8_t* data = BlockBytes(block, &size);
    if (!data || !LayoutFits(layout, offset, width, height, size)) return nullptr;
    return ComposeNewPicture(width, height,
                             [&](const PictureWriter& result) { ImportPixels(data + offset, layout, result); });
}

}  // namespace

bool CopyRGBtoMemoryblockKRV(REALpicture p, REALmemoryBlock d, int32_t offset) {
    return ExportPicture(p, d, offset, RGBLayout(), -1);
}
bool CopyARGBtoMemoryblockKRV(REALpicture p, REALmemoryBlock d, int32_t offset, bool littleEndian, int32_t alpha) {
    return ExportPicture(p, d, offset, ARGBLayout(littleEndian), alpha);
}
bool CopyRtoMemoryblockKRV(REALpicture p, REALmemoryBlock d, int32_t offset, int32_t pixelByteSize) {
    return ExportPicture(p, d, offset, ChannelLayout(Channel::Red, pixelByteSize), -1);
}
bool CopyGtoMemoryblockKRV(REALpicture p, REALmemoryBlock d, int32_t offset, int32_t pixelByteSize) {
    return ExportPicture(p, d, offset, ChannelLayout(Channel::Green, pixelByteSize), -1);
}
bool CopyBtoMemoryblockKRV(REALpicture p, REALmemoryBlock d, int32_t offset, int32_t pixelByteSize) {
    return ExportPicture(p, d, offset, ChannelLayout(Channel::Blue, pixelByteSize), -1);
}

REALpicture MemoryblockRGBtoPictureKRV(REALmemoryBlock s, int32_t offset, int32_t width, int32_t height) {
    return ImportPicture(s, offset, width, height, RGBLayout());
}
REALpicture MemoryblockARGBtoPictureKRV(REALmemoryBlock s, int32_t offset, int32_t width, int32_t height,
                                        bool littleEndian) {
    return ImportPicture(s, offset, width, height, ARGBLayout(littleEndian));
}
REALpicture MemoryblockGrayToPictureKRV(REALmemoryBlock s, int32_t offset, int32_t width, int32_t height,
                                        int32_t pixelByteSize) {
    return ImportPicture(s, offset, width, height, ChannelLayout(Channel::Grey, pixelByteSize));
}
