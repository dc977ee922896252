/*
 * Builds the pictures, word buffers and result buffers that kernels run on, and the checks made on
 * them afterwards. A picture is created, filled through set(), and then read directly or copied
 * into PlainWords. Each row is reached through rowBytes, so padding never counts as pixels.
 */
#include "tests/support/plain_pictures.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "tests/support/random.h"

PlainPicture::PlainPicture(int32_t width, int32_t height) {
    if (!NewPlainReader(&reader, width, height)) abort();
}

PlainPicture::~PlainPicture() { FreePlainReader(&reader); }

void PlainPicture::set(int32_t x, int32_t y, uint32_t c) {
    uint8_t* p = reader.base + y * reader.rowBytes + 3 * x;
    p[0] = uint8_t(c >> 16);
    p[1] = uint8_t(c >> 8);
    p[2] = uint8_t(c);
}

uint32_t PlainPicture::color(int32_t x, int32_t y) const {
    return PackColor(reader.base + y * reader.rowBytes + 3 * x);
}

// Red follows the row and green the column, both from 1, so pixel (2, 1) is 0x02030F.
void PlainPicture::fillNumbered() {
    for (int32_t y = 0; y < reader.height; ++y) {
        uint8_t* row = reader.base + y * reader.rowBytes;
        memset(row + 3 * reader.width, 0xEE, reader.rowBytes - 3 * reader.width);
        for (int32_t x = 0; x < reader.width; ++x)
            set(x, y, 0x10000u * (y + 1) + 0x100u * (x + 1) + uint8_t(x * 7 + y));
    }
}

void PlainPicture::fillRandom(uint32_t stream) {
    Random random(stream);
    for (int32_t y = 0; y < reader.height; ++y)
        for (int32_t x = 0; x < reader.width; ++x) set(x, y, random.next() & 0xFFFFFF);
}

void PlainPicture::fillMixed(uint32_t stream) {
    Random r(stream);
    for (int32_t y = 0; y < reader.height; ++y)
        for (int32_t x = 0; x < reader.width; ++x) {
            uint32_t color = 0;
            for (int shift : {16, 8, 0}) {
                // One draw per channel: the low three bits choose the forcing, the next byte up
                // gives the value, so the two share no bits.
                const uint32_t v = r.next();
                uint32_t c = (v >> 8) & 0xFF;
                if ((v & 7) == 0) c = 0;
                if ((v & 7) == 1) c = 255;
                color |= c << shift;
            }
            set(x, y, color);
        }
}

PlainResult::PlainResult(int32_t width, int32_t height) {
    if (!NewPictureWriter(&writer, width, height)) abort();
}

PlainResult::~PlainResult() { FreePictureWriter(&writer); }

uint32_t PlainResult::pixel(int32_t x, int32_t y) const {
    uint32_t v;
    memcpy(&v, writer.buffer + y * writer.rowBytes + 4 * x, 4);
    return v;
}

bool PlainResult::fourthBytesZero() const {
    // Treats the buffer as one run of words, which matches the pixels only while rowBytes is 4 *
    // width.
    for (int32_t i = 0; i < writer.width * writer.height; ++i)
        if (writer.buffer[4 * i + 3] != 0) return false;
    return true;
}

bool PlainResult::spareRowUntouched() const {
    // The spare row starts right after the last picture row, so the buffer must hold height + 1
    // rows.
    const uint8_t* spare = writer.buffer + writer.height * writer.rowBytes;
    for (int32_t i = 0; i < writer.rowBytes; ++i)
        if (spare[i] != 0) return false;
    return true;
}

PlainWords::PlainWords(const PlainPicture& picture) {
    const int32_t w = picture.reader.width, h = picture.reader.height;
    data.resize(size_t(w + 1) * h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x)
            data[size_t(y) * (w + 1) + x] = uint32_t(0x11 * (x + y + 1)) << 24 | picture.color(x, y);
        // The complement differs from the row's first pixel in every bit.
        data[size_t(y) * (w + 1) + w] = ~picture.color(0, y);
    }
    // Points into data's own storage, so data must not be resized after this.
    words.base = reinterpret_cast<const uint8_t*>(data.data());
    words.rowBytes = 4 * (w + 1);
    words.width = w;
    words.height = h;
}
