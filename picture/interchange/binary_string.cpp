// The binary string format: its header, the pixels out in reader order and
// in through the byte shuffles (SSSE3) and row conversions.
#include "picture/interchange/binary_string.h"

#include <stdlib.h>
#include <string.h>

#include "picture/access/byte_shuffles.h"
#include "picture/access/compose.h"
#include "picture/access/picture_bands.h"
#include "picture/access/rows.h"
#include "support/text.h"

namespace {

void PutBigEndian(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v >> 24);
    at[1] = uint8_t(v >> 16);
    at[2] = uint8_t(v >> 8);
    at[3] = uint8_t(v);
}

uint32_t GetBigEndian(const uint8_t* at) {
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3];
}

const uint8_t kMagic[4] = {'P', 'P', 'I', 'C'};
const uint32_t kDepthField = 32;
const int32_t kShortestString = 24;  // shorter strings are not examined at all

}  // namespace

uint32_t BinaryStringSize(int32_t width, int32_t height) {
    if (width < 0 || height < 0) return 0;
    const uint64_t size = 3ull * uint64_t(width) * uint64_t(height) + kBinaryHeaderSize;
    // A host string's length is a signed 32-bit field.
    return size > INT32_MAX ? 0 : static_cast<uint32_t>(size);
}

namespace {

void WriteBinaryHeader(int32_t width, int32_t height, uint8_t* out) {
    memset(out, 0, kBinaryHeaderSize);
    memcpy(out, kMagic, 4);
    PutBigEndian(out + 4, BinaryStringSize(width, height));
    PutBigEndian(out + 8, uint32_t(width));
    PutBigEndian(out + 12, uint32_t(height));
    PutBigEndian(out + 16, kDepthField);
    PutBigEndian(out + 20, kBinaryHeaderSize);
}

// Rows y ... y + rows.height - 1 of the picture into the string's pixels:
// reader rows may be padded; the string's rows are not.
void WriteBinaryRows(const PictureReader& rows, int32_t y, uint8_t* out) {
    const size_t row = 3 * size_t(rows.width);
    CopyRowsEndToEnd(out + kBinaryHeaderSize + row * size_t(y), ReaderRow(rows, 0), rows.rowBytes, row, rows.height,
                     row * size_t(rows.height) >= kPastCacheBytes);
}

}  // namespace

void WriteBinaryPicture(const PictureReader& source, uint8_t* out) {
    WriteBinaryHeader(source.width, source.height, out);
    WriteBinaryRows(source, 0, out);
}

bool ReadBinaryHeader(const uint8_t* bytes, int32_t length, BinaryHeader* header) {
    if (!bytes || length < kShortestString) return false;
    if (memcmp(bytes, kMagic, 4) != 0) return false;
    if (GetBigEndian(bytes + 4) != uint32_t(length)) return false;
    header->width = GetBigEndian(bytes + 8);
    header->height = GetBigEndian(bytes + 12);
    header->dataOffset = GetBigEndian(bytes + 20);
    // Either side above the length cannot fit; below it the product fits 64 bits.
    const uint64_t available = uint64_t(length);
    if (header->width > available || header->height > available) return false;
    return uint64_t(header->dataOffset) + 3ull * header->width * header->height <= available;
}

void ReadBinaryPixels(const uint8_t* pixels, const PictureWriter& result) {
    const ShufflePlan plan = BytesToWordsPlan(3, 0, 1, 2);
    const uint8_t* s = pixels;
    for (int32_t y = 0; y < result.height; ++y, s += 3 * ptrdiff_t(result.width)) {
        uint32_t* out = WriterRow(result, y);
        const int32_t done = BytesToWords(s, 3, out, result.width, plan);
        // The few left, if any: a call with none would still fence its row.
        if (done < result.width) RgbRowToWordsStreamed(s + 3 * done, out + done, result.width - done);
    }
    FenceStreamedRows();
}

REALstring PicturetoBinaryStringKRV(REALpicture picture) {
    // The string's bytes, the largest buffer, before any pixel is read; then
    // the picture a band at a time, with no copy of it held beside them.
    int32_t width = 0, height = 0;
    if (!DescribedPictureSize(picture, &width, &height)) return nullptr;
    const uint32_t size = BinaryStringSize(width, height);
    size_t mapped = 0;
    uint8_t* bytes = size ? static_cast<uint8_t*>(AllocateMappedPixels(size, 1, &mapped)) : nullptr;
    if (!bytes) return nullptr;
    WriteBinaryHeader(width, height, bytes);
    PictureBands bands[1];
    bool read = OpenPictureBands(&bands[0], picture);
    if (read) {
        read = bands[0].width == width && bands[0].height == height &&
               ForEachBandOf(bands, width, height, [&](const PictureReader* rows, int32_t y, int32_t) {
                   WriteBinaryRows(rows[0], y, bytes);
                   return true;
               });
        ClosePictureBands(&bands[0]);
    }
    REALstring str = read ? REALBuildUnicodeString(reinterpret_cast<const char*>(bytes), size, kEncodingNone) : nullptr;
    FreeMappedPixels(bytes, mapped);
    return str;
}

REALpicture BinaryStringtoPictureKRV(REALstring data) {
    const uint8_t* bytes = StringBytes(data);
    BinaryHeader header;
    if (!ReadBinaryHeader(bytes, StringLength(data), &header)) return nullptr;
    // Fields of 2^31 or more count as negative, which the writer refuses.
    return ComposeNewPicture(int32_t(header.width), int32_t(header.height),
                             [&](const PictureWriter& result) { ReadBinaryPixels(bytes + header.dataOffset, result); });
}
