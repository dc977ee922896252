// Pixels to and from MemoryBlocks: RGB, ARGB in both byte orders, and one
// channel with a chosen distance between samples.
#pragma once

#include <stdint.h>

#include "picture/access/access.h"

// Where a pixel's bytes lie in a MemoryBlock.  Pixel i starts at i * stride;
// a channel offset of -1 means the channel has no byte.
struct ByteLayout {
    int32_t stride;  // bytes from one pixel to the next
    int32_t span;  // bytes from a pixel's start the layout may touch
    int8_t red, green, blue, alpha;
};

ByteLayout RGBLayout();
ByteLayout ARGBLayout(bool littleEndian);
// One sample per pixel: the named channel (export) or a grey level (import).
enum class Channel { Red, Green, Blue, Grey };
ByteLayout ChannelLayout(Channel channel, int32_t pixelByteSize);

// True when pixels of a width x height picture in this layout, from offset,
// stay inside a block of `size` bytes.  All in 64-bit arithmetic.
bool LayoutFits(const ByteLayout& layout, int64_t offset, int64_t width, int64_t height, int64_t size);

// Kernels.  Export writes each present channel; alpha only when 0..255 (as
// unsigned), otherwise that byte stays as it was.  Import fills the writer.
void ExportPixels(const PictureReader& source, uint8_t* destination, const ByteLayout& layout, int32_t alpha);
// The same for a band of a larger picture, its first pixel at destination:
// whether the band holds the block's last pixel (whose slot may be cut short
// at its span), and whether stores go past the cache, as judged for the
// whole block.
struct ExportPlace {
    bool last, stream;
};
ExportPlace WholeExport(const ByteLayout& layout, int32_t width, int32_t height);
void ExportPixels(const PictureReader& band, uint8_t* destination, const ByteLayout& layout, int32_t alpha,
                  const ExportPlace& place);
void ImportPixels(const uint8_t* source, const ByteLayout& layout, const PictureWriter& result);

// Registered functions.  The export methods give true when they copied; the
// imports a new picture (one reference for the caller) or nil.
bool CopyRGBtoMemoryblockKRV(REALpicture picture, REALmemoryBlock destination, int32_t offset);
bool CopyARGBtoMemoryblockKRV(REALpicture picture, REALmemoryBlock destination, int32_t offset, bool littleEndian,
                              int32_t alphaValue);
bool CopyRtoMemoryblockKRV(REALpicture picture, REALmemoryBlock destination, int32_t offset, int32_t pixelByteSize);
bool CopyGtoMemoryblockKRV(REALpicture picture, REALmemoryBlock destination, int32_t offset, int32_t pixelByteSize);
bool CopyBtoMemoryblockKRV(REALpicture picture, REALmemoryBlock destination, int32_t offset, int32_t pixelByteSize);
REALpicture MemoryblockRGBtoPictureKRV(REALmemoryBlock source, int32_t offset, int32_t width, int32_t height);
REALpicture MemoryblockARGBtoPictureKRV(REALmemoryBlock source, int32_t offset, int32_t width, int32_t height,
                                        bool littleEndian);
REALpicture MemoryblockGrayToPictureKRV(REALmemoryBlock source, int32_t offset, int32_t width, int32_t height,
                                        int32_t pixelByteSize);
