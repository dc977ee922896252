// Quarter turns and mirrors: rows through the row conversions, a band of the
// picture at a time, columns in bands of 4 x 4 SSE2 blocks, and the wrappers
// through the compose frames.
#include "picture/geometry/quarter_turns.h"

#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "picture/access/compose.h"
#include "picture/access/rows.h"
#include "picture/access/shared_read.h"

namespace {

// Where source pixel (x, y) lands, as an index into the result's pixels:
// start + x * stepX + y * stepY.
struct Placement {
    ptrdiff_t start, stepX, stepY;
};

Placement PlacementOf(Turn turn, ptrdiff_t w, ptrdiff_t h) {
    switch (turn) {
        case Turn::Rotate90: return {(w - 1) * h, -h, 1};  // (y, W-1-x), result H wide
        case Turn::Rotate180: return {(h - 1) * w + w - 1, -1, -w};  // (W-1-x, H-1-y)
        case Turn::Rotate270: return {h - 1, h, -1};  // (H-1-y, x), result H wide
        case Turn::HMirror: return {w - 1, -1, w};  // (W-1-x, y)
        case Turn::VMirror: return {(h - 1) * w, 1, -w};  // (x, H-1-y)
    }
    return {0, 0, 0};
}

// Turns whose result rows run down the source's columns go band by band: a
// band of source rows is converted to words a chunk at a time, then moved in
// 4 x 4 blocks, so every result row receives whole cache lines per band.
constexpr int32_t kBand = 32;  // source rows per band
constexpr int32_t kChunk = 256;  // source columns per chunk

// The turns that keep rows whole: source rows first ... first + rows.height
// - 1, held in rows, to their rows of the result.
void MoveRows(Turn turn, const PictureReader& rows, int32_t first, const PictureWriter& result) {
    const int32_t w = rows.width, h = result.height;
    for (int32_t i = 0; i < rows.height; ++i) {
        const uint8_t* in = ReaderRow(rows, i);
        const int32_t y = first + i;
        switch (turn) {
            case Turn::HMirror: RgbRowToWordsReversedStreamed(in, WriterRow(result, y), w); break;
            case Turn::VMirror: RgbRowToWordsStreamed(in, WriterRow(result, h - 1 - y), w); break;
            default: RgbRowToWordsReversedStreamed(in, WriterRow(result, h - 1 - y), w); break;  // Rotate180KRV
        }
    }
}

// Four result words at `to`: past the cache when the result's rows allow it.
// Every result row gets whole cache lines from a band, and a 4 x 4 block
// leaves only four lines open at a time, so the stores fill lines without
// reading them first.
template <bool Stream>
inline void StoreFour(uint32_t* to, __m128i v) {
    if (Stream) _mm_stream_si128(reinterpret_cast<__m128i*>(to), v);
    else _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
}

// Result word of source (x, y) for a quarter turn: out + at.start + x * stepX + y * stepY.
// source holds the picture's rows from `first` on.
template <bool Clockwise, bool Stream>
void MoveBand(const PictureReader& source, int32_t first, uint32_t* out, const Placement& at, int32_t y0,
              int32_t rows) {
    alignas(16) uint32_t band[kBand][kChunk];
    const int32_t w = source.width;
    const int32_t rows4 = rows & ~3;
    for (int32_t x0 = 0; x0 < w; x0 += kChunk) {
        const int32_t cols = w - x0 < kChunk ? w - x0 : kChunk, cols4 = cols & ~3;
        for (int32_t r = 0; r < rows; ++r)
            RgbRowToWords(ReaderRow(source, y0 - first + r) + 3 * ptrdiff_t(x0), band[r], cols);
        const ptrdiff_t sx = at.stepX, down = 4 * at.stepY;
        for (int32_t c = 0; c < cols4; c += 4) {
            // Where row y0 of column x0 + c lands; the other three columns sx apart.
            uint32_t* first = out + at.start + ptrdiff_t(x0 + c) * sx + ptrdiff_t(y0) * at.stepY;
            if (Clockwise) first -= 3;  // rows run up the result's row: stored reversed, lowest address first
            for (int32_t r = 0; r < rows4; r += 4, first += down) {
                const __m128i a0 = _mm_load_si128(reinterpret_cast<const __m128i*>(&band[r][c]));
                const __m128i a1 = _mm_load_si128(reinterpret_cast<const __m128i*>(&band[r + 1][c]));
                const __m128i a2 = _mm_load_si128(reinterpret_cast<const __m128i*>(&band[r + 2][c]));
                const __m128i a3 = _mm_load_si128(reinterpret_cast<const __m128i*>(&band[r + 3][c]));
                __m128i t0 = _mm_unpacklo_epi32(a0, a1), t1 = _mm_unpacklo_epi32(a2, a3);
                __m128i t2 = _mm_unpackhi_epi32(a0, a1), t3 = _mm_unpackhi_epi32(a2, a3);
                if (Clockwise) {  // the four rows bottom first
                    t0 = _mm_unpacklo_epi32(a3, a2), t1 = _mm_unpacklo_epi32(a1, a0);
                    t2 = _mm_unpackhi_epi32(a3, a2), t3 = _mm_unpackhi_epi32(a1, a0);
                }
                // Column c + k of the four rows.
                StoreFour<Stream>(first, _mm_unpacklo_epi64(t0, t1));
                StoreFour<Stream>(first + sx, _mm_unpackhi_epi64(t0, t1));
                StoreFour<Stream>(first + 2 * sx, _mm_unpacklo_epi64(t2, t3));
                StoreFour<Stream>(first + 3 * sx, _mm_unpackhi_epi64(t2, t3));
            }
            for (int32_t r = rows4; r < rows; ++r)
                for (int k = 0; k < 4; ++k)
                    out[at.start + ptrdiff_t(x0 + c + k) * at.stepX + ptrdiff_t(y0 + r) * at.stepY] = band[r][c + k];
        }
        for (int32_t c = cols4; c < cols; ++c)
            for (int32_t r = 0; r < rows; ++r)
                out[at.start + ptrdiff_t(x0 + c) * at.stepX + ptrdiff_t(y0 + r) * at.stepY] = band[r][c];
    }
}

// Rows first ... first + rows.height - 1 of a picture height rows tall,
// held in rows, to their columns of the result.
void MoveColumns(Turn turn, const PictureReader& rows, int32_t first, int32_t height, uint32_t* out,
                 const Placement& at) {
    // The blocks' stores fall on 16-byte boundaries when the result's rows,
    // height words long, do.
    const bool stream = (reinterpret_cast<uintptr_t>(out) & 15) == 0 && height % 4 == 0;
    const int32_t end = first + rows.height;
    for (int32_t y0 = first; y0 < end; y0 += kBand) {
        const int32_t n = end - y0 < kBand ? end - y0 : kBand;
        if (turn == Turn::Rotate270) {
            if (stream) MoveBand<true, true>(rows, first, out, at, y0, n);
            else MoveBand<true, false>(rows, first, out, at, y0, n);
        } else {
            if (stream) MoveBand<false, true>(rows, first, out, at, y0, n);
            else MoveBand<false, false>(rows, first, out, at, y0, n);
        }
    }
    if (stream) _mm_sfence();
}

// Every turn on the host's picture, a band of its rows at a time: bands of
// whole 32-row blocks where a band holds them, so the quarter turns' blocks
// are never cut short.
bool TurnBands(Turn turn, PictureBands& bands, const PictureWriter& result) {
    const int32_t most = SharedBandRows(bands.width), step = most >= kBand ? most / kBand * kBand : most;
    const Placement at = PlacementOf(turn, bands.width, bands.height);
    for (int32_t y = 0; y < bands.height; y += step) {
        PictureReader band;
        if (!PictureBandAt(&bands, y, bands.height - y < step ? bands.height - y : step, &band)) return false;
        if (SwapsAxes(turn)) MoveColumns(turn, band, y, bands.height, reinterpret_cast<uint32_t*>(result.base), at);
        else MoveRows(turn, band, y, result);
    }
    return true;
}

}  // namespace

bool SwapsAxes(Turn turn) { return turn == Turn::Rotate90 || turn == Turn::Rotate270; }

void TurnPixels(Turn turn, const PictureReader& source, const PictureWriter& result) {
    if (SwapsAxes(turn))
        MoveColumns(turn, source, 0, source.height, reinterpret_cast<uint32_t*>(result.base),
                    PlacementOf(turn, source.width, source.height));
    else MoveRows(turn, source, 0, result);
}

REALpicture TurnPicture(Turn turn, REALpicture picture) {
    auto size = [turn](int32_t w, int32_t h, int32_t& width, int32_t& height) {
        const bool swap = SwapsAxes(turn);
        width = swap ? h : w;
        height = swap ? w : h;
        return true;
    };
    return ComposePictureWindows(picture, size, [turn](PictureBands& bands, const PictureWriter& result) {
        return TurnBands(turn, bands, result);
    });
}

REALpicture Rotate90KRV(REALpicture p) { return TurnPicture(Turn::Rotate90, p); }
REALpicture Rotate180KRV(REALpicture p) { return TurnPicture(Turn::Rotate180, p); }
REALpicture Rotate270KRV(REALpicture p) { return TurnPicture(Turn::Rotate270, p); }
REALpicture HMirrorKRV(REALpicture p) { return TurnPicture(Turn::HMirror, p); }
REALpicture VMirrorKRV(REALpicture p) { return TurnPicture(Turn::VMirror, p); }
