// Result rows are computed into a buffer that stays in cache and then handed
// to the writer with stores that do not first read the writer's lines: a
// large result is written once, not read and written.
#pragma once

#include <stdint.h>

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
