// Result words go to the writer with stores that do not first read the
// writer's lines, so a large result is written once, not read and written:
// either computed into a row buffer that stays in cache and streamed from it
// (ForEachRowRun), or streamed as they are made (StreamPixels,
// StoreClampedGroups with stream set).
#pragma once

#include <stdint.h>

#include <emmintrin.h>

#include "picture/access/access.h"

// Words of one result row, at most kRowWords at a time.
enum { kRowWords = 1024 };

// Copies n words to dst; call FinishRows once the last row is stored.
void StreamWords(uint32_t* dst, const uint32_t* src, int32_t n);
void FinishRows();

// Calls row(x0, n, words) for every run of up to kRowWords pixels of rows
// y0 <= y < y1, columns x0 <= x < x1, and streams the words the call fills
// into the writer at (x0, y).
template <class Row>
void ForEachRowRun(const PictureWriter& result, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Row row) {
    alignas(16) uint32_t words[kRowWords];
    for (int32_t y = y0; y < y1; ++y) {
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = x0; x < x1; x += kRowWords) {
            const int32_t n = x1 - x < kRowWords ? x1 - x : kRowWords;
            row(y, x, n, words);
            StreamWords(out + x, words, n);
        }
    }
    FinishRows();
}

// For kernels with a group path that streams from an aligned address: words
// out[i] = word(i) up to the first `align`-byte boundary of out (a power of
// two), then groups(i), which stores groups from i on and returns where it
// stopped, then word(i) to n.
template <class Word, class Groups>
void StreamRowInGroups(uint32_t* out, int32_t n, uintptr_t align, Word word, Groups groups) {
    int32_t i = 0;
    for (; i < n && (reinterpret_cast<uintptr_t>(out + i) & (align - 1)); ++i) out[i] = word(i);
    for (i = groups(i); i < n; ++i) out[i] = word(i);
}

// For kernels that make one word at a time: out[i] = word(i) for i < n, four
// at a time past the cache from the first 16-byte boundary on.  Call
// FinishRows once the last row is stored.
template <class Word>
void StreamPixels(uint32_t* out, int32_t n, Word word) {
    StreamRowInGroups(out, n, 16, word, [&](int32_t i) {
        for (; i + 4 <= n; i += 4) {
            const uint32_t a = word(i), b = word(i + 1), c = word(i + 2), d = word(i + 3);
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_setr_epi32(int32_t(a), int32_t(b), int32_t(c), int32_t(d)));
        }
        return i;
    });
}

// The same over rows y0 <= y < y1, columns x0 <= x < x1: rowOf(y) gives the
// row's word function, word(i) the word of column x0 + i.
template <class RowOf>
void StreamPixelRows(const PictureWriter& result, int32_t x0, int32_t y0, int32_t x1, int32_t y1, RowOf rowOf) {
    for (int32_t y = y0; y < y1; ++y) StreamPixels(WriterRow(result, y) + x0, x1 - x0, rowOf(y));
    FinishRows();
}

// Result words four pixels a store: channels(in) gives one 3-byte pixel's
// components as 32-bit lanes in word order, and the saturating packs clamp
// each to 0 ... 255.  Returns the pixels done, a multiple of four.  With
// stream, words is on a 16-byte boundary and the stores go past the cache.
template <class Channels>
int32_t StoreClampedGroups(const uint8_t* in, int32_t n, uint32_t* words, const Channels& channels,
                           bool stream = false) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4, in += 12) {
        const __m128i lo = _mm_packs_epi32(channels(in), channels(in + 3));
        const __m128i hi = _mm_packs_epi32(channels(in + 6), channels(in + 9));
        __m128i* at = reinterpret_cast<__m128i*>(words + i);
        if (stream) _mm_stream_si128(at, _mm_packus_epi16(lo, hi));
        else _mm_storeu_si128(at, _mm_packus_epi16(lo, hi));
    }
    return i;
}
