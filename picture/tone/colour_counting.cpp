// Counting colours, histograms, MemoryBlock lookup tables and the mask
// answers; plain code over the words a picture is read as.
#include "picture/tone/colour_counting.h"

#include <emmintrin.h>
#include <string.h>

#include "host/host_services.h"
#include "picture/access/picture_bands.h"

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

// Puts a block into a variable, releasing what the variable held.
void Store(REALmemoryBlock* variable, REALmemoryBlock block) {
    if (*variable) REALUnlockObject(*variable);
    *variable = block;
}

// A lookup block the host vouches for: present and at least 256 bytes long.
bool HoldsTable(REALmemoryBlock block) { return block && REALMemoryBlockGetSize(block) >= kLookupBytes; }

bool CopyTable(REALmemoryBlock block, uint8_t table[256]) {
    const void* data = REALMemoryBlockGetPtr(block);
    if (data) memcpy(table, data, 256);
    return data != nullptr;
}

}  // namespace

int64_t CountColor(const PictureWords& source, uint32_t color) {
    if (color > 0xFFFFFF) return 0;  // a top byte matches no pixel
    // One compare per word, its top byte masked off, sixteen at a time into
    // four sets of lanes that do not wait on each other: each lane's hits
    // counted down from zero (a row is far under 2^31 words).
    const __m128i mask = _mm_set1_epi32(0xFFFFFF), wanted = _mm_set1_epi32(int32_t(color));
    auto hitsOf = [&](const uint32_t* at) {
        return _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), mask), wanted);
    };
    int64_t matches = 0;
    for (int32_t y = 0; y < source.height; ++y) {
        const uint32_t* in = WordsRow(source, y);
        __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
        int32_t x = 0;
        for (; x + 16 <= source.width; x += 16) {
            a = _mm_sub_epi32(a, hitsOf(in + x));
            b = _mm_sub_epi32(b, hitsOf(in + x + 4));
            c = _mm_sub_epi32(c, hitsOf(in + x + 8));
            d = _mm_sub_epi32(d, hitsOf(in + x + 12));
        }
        for (; x + 4 <= source.width; x += 4) a = _mm_sub_epi32(a, hitsOf(in + x));
        __m128i sum = _mm_add_epi32(_mm_add_epi32(a, b), _mm_add_epi32(c, d));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        matches += _mm_cvtsi128_si32(sum);
        for (; x < source.width; ++x) matches += (in[x] & 0xFFFFFF) == color;
    }
    return matches;
}

// No picture is larger than kMaxPictureSide on a side, 32767 x 32767 < 2^30
// pixels, so no 32-bit counter of one picture's pixels can wrap.
void LevelCounts::count(const PictureWords& source) {
    // Red in two sets, alternate pixels, so that runs of one level do not
    // wait on one counter; a second set of pair counters costs more in the
    // cache than it saves.  Local, so that no increment may reach the words
    // and the compiler need not read them again.
    uint32_t red[2][256] = {};
    uint32_t* const pairs = pairs_.data();
    const int32_t width = source.width, height = source.height;
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* in = WordsRow(source, y);
        const uint32_t* const end = in + width;
        for (; end - in >= 4; in += 4) {
            const uint32_t a = in[0], b = in[1], c = in[2], d = in[3];
            ++red[0][a >> 16 & 255];
            ++pairs[a & 0xFFFF];
            ++red[1][b >> 16 & 255];
            ++pairs[b & 0xFFFF];
            ++red[0][c >> 16 & 255];
            ++pairs[c & 0xFFFF];
            ++red[1][d >> 16 & 255];
            ++pairs[d & 0xFFFF];
        }
        for (; in < end; ++in) {
            ++red[0][*in >> 16 & 255];
            ++pairs[*in & 0xFFFF];
        }
    }
    for (int i = 0; i < 256; ++i) red_[i] += red[0][i] + red[1][i];
}

void LevelCounts::addTo(uint32_t red[256], uint32_t green[256], uint32_t blue[256]) const {
    for (int g = 0; g < 256; ++g) {
        const uint32_t* withGreen = pairs_.data() + 256 * g;
        uint32_t sum = 0;
        for (int b = 0; b < 256; ++b) {
            sum += withGreen[b];
            blue[b] += withGreen[b];
        }
        green[g] += sum;
    }
    for (int i = 0; i < 256; ++i) red[i] += red_[i];
}

bool CountLevels(const PictureWords& source, uint32_t red[256], uint32_t green[256], uint32_t blue[256]) {
    LevelCounts counts;
    if (!counts.ready()) return false;
    counts.count(source);
    counts.addTo(red, green, blue);
    return true;
}

void FillPicture(const PictureWriter& result, uint32_t color) {
    for (int32_t y = 0; y < result.height; ++y) {
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < result.width; ++x) out[x] = color;
    }
}

int32_t CountColorKRV(REALpicture picture, uint32_t color) {
    // Counted band by band as the rows arrive.
    int64_t matches = 0;
    if (!ReadEachWordBand(picture, [&](const PictureWords& rows, int32_t) { matches += CountColor(rows, color); }))
        return -1;
    return matches > INT32_MAX ? INT32_MAX : int32_t(matches);
}

void CountColorsKRV(REALpicture picture, REALmemoryBlock* red, REALmemoryBlock* blue, REALmemoryBlock* green,
                    int32_t* count) {
    // The caller's blocks are given up even if the call then fails.
    GiveUp(red);
    GiveUp(blue);
    GiveUp(green);
    *count = -1;
    // The blocks are made and filled apart from the variables: the host may
    // pass one variable for several of them, and then holds one slot.  They
    // come first, so that a call without them reads nothing.
    REALmemoryBlock blocks[3] = {REALNewMemoryBlock(kHistogramBytes), REALNewMemoryBlock(kHistogramBytes),
                                 REALNewMemoryBlock(kHistogramBytes)};  // red, green, blue
    bool ready = true;
    for (REALmemoryBlock block : blocks) ready = ready && block && REALMemoryBlockGetPtr(block);
    // Counted band by band as the rows arrive, into counters had before any is read.
    LevelCounts counts;
    int64_t pixels = 0;
    ready = ready && counts.ready() && ReadEachWordBand(picture, [&](const PictureWords& rows, int32_t) {
                counts.count(rows);
                pixels += int64_t(rows.width) * rows.height;
            });
    if (!ready) {
        for (REALmemoryBlock block : blocks)
            if (block) REALUnlockObject(block);
        return;
    }
    uint32_t counters[3][256] = {};
    counts.addTo(counters[0], counters[1], counters[2]);
    for (int c = 0; c < 3; ++c) AddCounters(blocks[c], counters[c]);
    *count = int32_t(pixels);
    // Stored in the parameters' order, each releasing what its slot holds:
    // a variable given twice ends with the later parameter's block.
    Store(red, blocks[0]);
    Store(blue, blocks[2]);
    Store(green, blocks[1]);
}

REALpicture TransformColorsKRV(REALpicture picture, REALmemoryBlock red, REALmemoryBlock blue, REALmemoryBlock green) {
    // Refused before anything is read: a missing block, one shorter than a
    // table, or one whose size the host cannot tell.
    if (!HoldsTable(red) || !HoldsTable(green) || !HoldsTable(blue)) return nullptr;
    LevelTables tables;
    if (!CopyTable(red, tables.red) || !CopyTable(green, tables.green) || !CopyTable(blue, tables.blue)) return nullptr;
    return MapPictureLevels(picture, tables);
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
