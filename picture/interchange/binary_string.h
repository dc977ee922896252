// Pictures to and from the binary string format: a 40-byte big-endian header
// (P, P, I, C; total length; width; height; 32; data offset; 16 zero bytes)
// followed by red, green, blue bytes of every pixel, rows from the top.
#pragma once

#include <stdint.h>

#include "picture/access/access.h"

enum : uint32_t { kBinaryHeaderSize = 40 };

// What a string's header says, once it has been found sound.
struct BinaryHeader {
    uint32_t width, height, dataOffset;
};

// The length of the string a width x height picture makes; 0 when that length
// is more than a host string can hold.
uint32_t BinaryStringSize(int32_t width, int32_t height);
// Fill `out` (BinaryStringSize bytes) with the header and the reader's pixels.
void WriteBinaryPicture(const PictureReader& source, uint8_t* out);
// False unless the bytes hold the magic letters, a length field equal to
// `length`, and pixel data that ends inside them (checked in 64-bit arithmetic).
bool ReadBinaryHeader(const uint8_t* bytes, int32_t length, BinaryHeader* header);
// Fill the writer from pixel data laid out as in the format.
void ReadBinaryPixels(const uint8_t* pixels, const PictureWriter& result);

// Registered functions: a new string tagged 0xFFFF, or a new picture; nil on failure.
REALstring PicturetoBinaryStringKRV(REALpicture picture);
REALpicture BinaryStringtoPictureKRV(REALstring data);
