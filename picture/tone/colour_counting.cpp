// Counting colours, histograms, MemoryBlock lookup tables and the mask
// answers; plain code over reader rows.
#include "picture/tone/colour_counting.h"

#include <string.h>

#include "host/host_services.h"

namespace {

// Adds local counters into a host block, which need not be aligned.
void AddCounters(REALmemoryBlock block, const uint32_t counters[256]) {
    uint8_t* data = static_cast<uint8_t*>(REALMemoryBlockGetPtr(block));
    for (int i = 0; i < 256; ++i) {
        uint32_t c;
        memcpy(&c, data + 4 * i, 4);
        c += counters[i];
        memcpy(data + 4 * i, &c, 4);
    }
}

void GiveUp(REALmemoryBlock* block) {
    if (*block) REALUnlockObject(*block);
    *block = nullptr;
}

// A lookup block the host vouches for: present and at least 256 bytes long.
bool HoldsTable(REALmemoryBlock block) { return block && REALMemoryBlockGetSize(block) >= kLookupBytes; }

bool CopyTable(REALmemoryBlock block, uint8_t table[256]) {
    const void* data = REALMemoryBlockGetPtr(block);
    if (data) memcpy(table, data, 256);
    return data != nullptr;
}

}  // namespace

int64_t CountColor(const PictureReader& source, uint32_t color) {
    if (color > 0xFFFFFF) return 0;   // a top byte matches no pixel
    const uint8_t r = uint8_t(color >> 16), g = uint8_t(color >> 8), b = uint8_t(color);
    int64_t matches = 0;
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t* in = ReaderRow(source, y);
        for (int32_t x = 0; x < source.width; ++x, in += 3) matches += in[0] == r && in[1] == g && in[2] == b;
    }
    return matches;
}

void CountLevels(const PictureReader& source, uint32_t red[256], uint32_t green[256], uint32_t blue[256]) {
    // Two sets of counters per channel, so that neighbouring equal levels do
    // not wait on each other's increments; added up at the end.
    uint32_t counts[2][3][256] = {};
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t* in = ReaderRow(source, y);
        int32_t x = 0;
        for (; x + 2 <= source.width; x += 2, in += 6) {
            ++counts[0][0][in[0]];
            ++counts[0][1][in[1]];
            ++counts[0][2][in[2]];
            ++counts[1][0][in[3]];
            ++counts[1][1][in[4]];
            ++counts[1][2][in[5]];
        }
        for (; x < source.width; ++x, in += 3) {
            ++counts[0][0][in[0]];
            ++counts[0][1][in[1]];
            ++counts[0][2][in[2]];
        }
    }
    for (int i = 0; i < 256; ++i) {
        red[i] += counts[0][0][i] + counts[1][0][i];
        green[i] += counts[0][1][i] + counts[1][1][i];
        blue[i] += counts[0][2][i] + counts[1][2][i];
    }
}

void FillPicture(const PictureWriter& result, uint32_t color) {
    for (int32_t y = 0; y < result.height; ++y) {
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < result.width; ++x) out[x] = color;
    }
}

int32_t CountColorKRV(REALpicture picture, uint32_t color) {
    // Counted band by band as the rows arrive where the picture allows it;
    // a read that gave up part way is counted again over a whole copy.
    int64_t matches = 0;
    auto count = [&](const PictureReader& rows, int32_t) { matches += CountColor(rows, color); };
    const BandRead read = ForEachPictureBand(picture, count);
    if (read == BandRead::OutOfMemory) return -1;
    if (read == BandRead::Declined) {
        PictureReader source;
        if (!GetPictureReader(&source, picture)) return -1;
        matches = source.height < 1 ? 0 : CountColor(source, color);
        ClosePictureReader(&source);
    }
    return matches > INT32_MAX ? INT32_MAX : int32_t(matches);
}

void CountColorsKRV(REALpicture picture, REALmemoryBlock* red, REALmemoryBlock* blue, REALmemoryBlock* green,
                    int32_t* count) {
    // The caller's blocks are given up even if the call then fails.
    GiveUp(red);
    GiveUp(blue);
    GiveUp(green);
    *count = -1;
    PictureReader source;
    if (!GetPictureReader(&source, picture)) return;
    *red = REALNewMemoryBlock(kHistogramBytes);
    *blue = REALNewMemoryBlock(kHistogramBytes);
    *green = REALNewMemoryBlock(kHistogramBytes);
    REALmemoryBlock blocks[] = {*red, *green, *blue};
    bool ready = true;
    for (REALmemoryBlock block : blocks)
        ready = ready && block && REALMemoryBlockGetPtr(block);
    if (ready) {
        uint32_t counters[3][256] = {};
        CountLevels(source, counters[0], counters[1], counters[2]);
        for (int c = 0; c < 3; ++c) AddCounters(blocks[c], counters[c]);
        *count = int32_t(int64_t(source.width) * source.height);
    }
    ClosePictureReader(&source);
}

REALpicture TransformColorsKRV(REALpicture picture, REALmemoryBlock red, REALmemoryBlock blue, REALmemoryBlock green) {
    // Refused before anything is read: a missing block, one shorter than a
    // table, or one whose size the host cannot tell.
    if (!HoldsTable(red) || !HoldsTable(green) || !HoldsTable(blue)) return nullptr;
    LevelTables tables;
    if (!CopyTable(red, tables.red) || !CopyTable(green, tables.green) || !CopyTable(blue, tables.blue))
        return nullptr;
    return ComposePicture(picture, [&](const PictureReader& source, const PictureWriter& result) {
        MapLevels(source, result, tables);
    });
}

REALpicture GetEmbeddedMaskKRV(REALpicture picture, bool swap) {
    // Uniform: the picture's own pixels and mask are not consulted.
    return ComposePicture(picture, [&](const PictureReader&, const PictureWriter& result) {
        FillPicture(result, swap ? 0x000000 : 0xFFFFFF);
    });
}

void SetEmbeddedMaskKRV(REALpicture, bool, REALpicture) {}

bool HasMaskKRV(REALpicture picture) {
    if (!picture) return false;
    REALpicture mask = REALGetPictureMask(picture, false);
    if (!mask) return false;
    REALUnlockObject(mask);
    return true;
}
