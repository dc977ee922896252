#include "picture/interchange/memory_blocks.h"

#include <stddef.h>

#include "host/host_services.h"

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
    if (pixels == 0) return true;   // nothing is touched
    // The last pixel starts at offset + (pixels - 1) * stride and spans `span` bytes;
    // divide rather than multiply so nothing can overflow.
    const int64_t room = size - offset - layout.span;
    if (room < 0) return false;
    return layout.stride == 0 || pixels - 1 <= room / layout.stride;
}

void ExportPixels(const PictureReader& source, uint8_t* destination, const ByteLayout& layout, int32_t alpha) {
    const bool writeAlpha = layout.alpha >= 0 && static_cast<uint32_t>(alpha) <= 255;
    ptrdiff_t at = 0;   // an index, so no pointer ever steps past the block
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t* rgb = ReaderRow(source, y);
        for (int32_t x = 0; x < source.width; ++x, rgb += 3, at += layout.stride) {
            uint8_t* d = destination + at;
            if (layout.red >= 0) d[layout.red] = rgb[0];
            if (layout.green >= 0) d[layout.green] = rgb[1];
            if (layout.blue >= 0) d[layout.blue] = rgb[2];
            if (writeAlpha) d[layout.alpha] = static_cast<uint8_t>(alpha);
        }
    }
}

void ImportPixels(const uint8_t* source, const ByteLayout& layout, const PictureWriter& result) {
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
    if (*size < 0) return nullptr;   // a view whose size nobody knows cannot be checked
    return static_cast<uint8_t*>(REALMemoryBlockGetPtr(block));
}

bool ExportPicture(REALpicture picture, REALmemoryBlock block, int32_t offset, const ByteLayout& layout,
                   int32_t alpha) {
    if (!picture || offset < 0 || layout.stride < 0) return false;
    int64_t size = 0;
    uint8_t* data = BlockBytes(block, &size);
    if (!data) return false;
    PictureReader source;
    if (!GetPictureReader(&source, picture)) return false;
    // Every byte the copy will touch is checked before the first is written.
    const bool fits = LayoutFits(layout, offset, source.width, source.height, size);
    if (fits) ExportPixels(source, data + offset, layout, alpha);
    ClosePictureReader(&source);
    return fits;
}

REALpicture ImportPicture(REALmemoryBlock block, int32_t offset, int32_t width, int32_t height,
                          const ByteLayout& layout) {
    if (offset < 0 || width < 1 || height < 1 || layout.stride < 0) return nullptr;
    int64_t size = 0;
    const uint8_t* data = BlockBytes(block, &size);
    if (!data || !LayoutFits(layout, offset, width, height, size)) return nullptr;
    PictureWriter result;
    if (!NewPictureWriter(&result, width, height)) return nullptr;
    ImportPixels(data + offset, layout, result);
    return RenderPictureWriter(&result);
}

}  // namespace

bool CopyRGBtoMemoryblock(REALpicture p, REALmemoryBlock d, int32_t offset) {
    return ExportPicture(p, d, offset, RGBLayout(), -1);
}
bool CopyRGBXtoMemoryblock(REALpicture p, REALmemoryBlock d, int32_t offset, bool littleEndian, int32_t alpha) {
    return ExportPicture(p, d, offset, ARGBLayout(littleEndian), alpha);
}
bool CopyRtoMemoryblock(REALpicture p, REALmemoryBlock d, int32_t offset, int32_t pixelByteSize) {
    return ExportPicture(p, d, offset, ChannelLayout(Channel::Red, pixelByteSize), -1);
}
bool CopyGtoMemoryblock(REALpicture p, REALmemoryBlock d, int32_t offset, int32_t pixelByteSize) {
    return ExportPicture(p, d, offset, ChannelLayout(Channel::Green, pixelByteSize), -1);
}
bool CopyBtoMemoryblock(REALpicture p, REALmemoryBlock d, int32_t offset, int32_t pixelByteSize) {
    return ExportPicture(p, d, offset, ChannelLayout(Channel::Blue, pixelByteSize), -1);
}

REALpicture MemoryblockRGBtoPicture(REALmemoryBlock s, int32_t offset, int32_t width, int32_t height) {
    return ImportPicture(s, offset, width, height, RGBLayout());
}
REALpicture MemoryblockARGBtoPicture(REALmemoryBlock s, int32_t offset, int32_t width, int32_t height,
                                     bool littleEndian) {
    return ImportPicture(s, offset, width, height, ARGBLayout(littleEndian));
}
REALpicture MemoryblockGrayToPicture(REALmemoryBlock s, int32_t offset, int32_t width, int32_t height,
                                     int32_t pixelByteSize) {
    return ImportPicture(s, offset, width, height, ChannelLayout(Channel::Grey, pixelByteSize));
}
