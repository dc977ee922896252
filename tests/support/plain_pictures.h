// Pictures in plain memory for running kernels without a host.
#pragma once

#include <stdint.h>

#include <vector>

#include "picture/access/access.h"
#include "picture/access/picture_bands.h"

// A reader over a padded RGB buffer, as GDK-PixBuf would lay it out.
struct PlainPicture {
    PictureReader reader;
    PlainPicture(int32_t width, int32_t height);
    ~PlainPicture();
    PlainPicture(const PlainPicture&) = delete;
    PlainPicture& operator=(const PlainPicture&) = delete;

    void set(int32_t x, int32_t y, uint32_t color);  // 0x00RRGGBB
    uint32_t color(int32_t x, int32_t y) const;
    // Every pixel a different colour, and the row padding set to 0xEE so a
    // kernel that steps rows by 3 * width reads visibly wrong values.
    void fillNumbered();
    void fillRandom(uint32_t stream);  // tests/support/random.h
    // Random, with a quarter of the channels forced to 0 or 255 so that ties,
    // extremes at the edges of the range and flat runs all occur.
    void fillMixed(uint32_t stream);
};

// A picture's pixels as the words a band of it is read as: each word's top
// byte set, as an ARGB pixmap's alpha would be, and each row followed by a
// padding word of another colour, so that a kernel must mask the one and
// step rows by rowBytes to count right.
struct PlainWords {
    std::vector<uint32_t> data;
    PictureWords words;
    explicit PlainWords(const PlainPicture& picture);
    PlainWords(const PlainWords&) = delete;
    PlainWords& operator=(const PlainWords&) = delete;
};

// A ready writer with its buffer kept for inspection.
struct PlainResult {
    PictureWriter writer;
    PlainResult(int32_t width, int32_t height);
    ~PlainResult();
    PlainResult(const PlainResult&) = delete;
    PlainResult& operator=(const PlainResult&) = delete;

    uint32_t pixel(int32_t x, int32_t y) const;  // the stored word
    bool fourthBytesZero() const;
    bool spareRowUntouched() const;
};
