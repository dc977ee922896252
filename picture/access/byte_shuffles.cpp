// Byte shuffle plans for MemoryBlock and binary string pixels, the SSE2
// paths and the choice of paths (SSSE3 in byte_shuffles_ssse3.cpp).
#include "picture/access/byte_shuffles.h"

#include <emmintrin.h>
#include <string.h>

#include "picture/access/byte_shuffles_paths.h"
#include "picture/access/processor.h"
#include "picture/access/rows.h"

using byte_shuffles::kNoByte;

namespace {

// Where group k's window starts, counted in the sixteen pixels' bytes.
int32_t WindowStart(int32_t stride, int k) { return stride == 1 ? 0 : 4 * k * stride; }

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

inline void Put(bool stream, uint8_t* p, __m128i v) {
    if (stream) _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    else _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The first pixel whose 4-byte slot at `out` lies on a 16-byte boundary;
// -1 when none does.
int32_t FirstAlignedSlot(const void* out) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(out);
    return at & 3 ? -1 : int32_t(((16 - (at & 15)) & 15) / 4);
}

// Two reader pixels from the 8 bytes starting one before them, widened to
// 16-bit lanes and turned to blue, green, red, junk each.
inline __m128i TwoPixelsFromWindow(__m128i window) {
    const __m128i lanes = _mm_unpacklo_epi8(window, _mm_setzero_si128());
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(3, 0, 1, 2));
}

// Four reader pixels as words 0x00RRGGBB, reading the byte before them and
// the one after: two loads and no byte shifts, against FourRgbPixels' four.
inline __m128i FourWordsPadded(const uint8_t* rgb) {
    const __m128i w = _mm_packus_epi16(TwoPixelsFromWindow(Load8(rgb - 1)), TwoPixelsFromWindow(Load8(rgb + 5)));
    return _mm_and_si128(w, _mm_set1_epi32(0x00FFFFFF));
}

// Four reader pixels as words in memory order, 0x00BBGGRR (exactly 12 bytes
// read): each pixel pair in a 64-bit lane, the second moved up a byte.
inline __m128i FourMemoryWords(const uint8_t* rgb) {
    const __m128i pairs = _mm_unpacklo_epi64(Load8(rgb), _mm_srli_epi64(Load8(rgb + 4), 16));
    const __m128i first = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
    return _mm_or_si128(_mm_and_si128(pairs, first), _mm_slli_epi64(_mm_andnot_si128(first, pairs), 8));
}

// How the SSE2 slots are made from one of two kinds of words: the channels
// already in their slot bytes stay, each shift moves those that travel as far.
struct SlotMoves {
    bool memoryOrder;  // from 0x00BBGGRR words, else from 0x00RRGGBB
    int shifts;
    __m128i stay, up[3], down[3], mask[3];
};

SlotMoves MovesOf(const ShufflePlan& plan) {
    // The plan's first slot names the channel (its source byte) of each slot byte.
    int distance[2][3], shifts[2] = {0, 0};
    uint32_t stay[2] = {0, 0}, moved[2][3] = {{0, 0, 0}, {0, 0, 0}};
    for (int base = 0; base < 2; ++base)
        for (int j = 0; j < 4; ++j) {
            const int c = plan.control[0][j];
            if (c == kNoByte) continue;
            const int d = j - (base ? c : 2 - c);
            if (d == 0) {
                stay[base] |= 0xFFu << (8 * j);
                continue;
            }
            int m = 0;
            while (m < shifts[base] && distance[base][m] != d) ++m;
            if (m == shifts[base]) distance[base][shifts[base]++] = d;
            moved[base][m] |= 0xFFu << (8 * j);
        }
    SlotMoves s;
    s.memoryOrder = shifts[1] <= shifts[0];  // its words also cost fewer steps to make
    const int base = s.memoryOrder ? 1 : 0;
    s.shifts = shifts[base];
    s.stay = _mm_set1_epi32(int32_t(stay[base]));
    for (int m = 0; m < s.shifts; ++m) {
        const int d = distance[base][m];
        s.up[m] = _mm_cvtsi32_si128(d > 0 ? 8 * d : 0);
        s.down[m] = _mm_cvtsi32_si128(d < 0 ? -8 * d : 0);
        s.mask[m] = _mm_set1_epi32(int32_t(moved[base][m]));
    }
    return s;
}

// Four pixels' slots: (slot & keep) | fixed | moved channels.  A padded
// group may read the byte before its pixels and the one after.
template <bool MemoryOrder, int Shifts, bool Keep, bool Padded>
inline void FourSlots(const SlotMoves& s, const uint8_t* rgb, uint8_t* slots, __m128i keepMask, __m128i fixed) {
    const __m128i w = MemoryOrder ? FourMemoryWords(rgb) : Padded ? FourWordsPadded(rgb) : FourRgbPixels(rgb);
    __m128i out = _mm_or_si128(fixed, _mm_and_si128(w, s.stay));
    if (Keep)
        out = _mm_or_si128(out, _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(slots)), keepMask));
    for (int m = 0; m < Shifts; ++m)
        out = _mm_or_si128(out, _mm_and_si128(_mm_sll_epi32(_mm_srl_epi32(w, s.down[m]), s.up[m]), s.mask[m]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(slots), out);
}

// Four pixels a step: the first group reads only its own bytes, the middle
// ones a byte either side, the last its own again.  Stored plainly even where
// the caller asks for past the cache: at this level's pace, stores past the
// cache took the ARGB export longer.
template <bool MemoryOrder, int Shifts, bool Keep>
int32_t SlotSteps(const SlotMoves& s, const uint8_t* rgb, uint8_t* slots, int32_t count, uint32_t keep,
                  uint32_t fixed) {
    const __m128i keepMask = _mm_set1_epi32(int32_t(keep)), fixedBits = _mm_set1_epi32(int32_t(fixed));
    FourSlots<MemoryOrder, Shifts, Keep, false>(s, rgb, slots, keepMask, fixedBits);
    int32_t x = 4;
    for (; x + 5 <= count; x += 4)
        FourSlots<MemoryOrder, Shifts, Keep, true>(s, rgb + 3 * x, slots + 4 * x, keepMask, fixedBits);
    if (x + 4 <= count) {
        FourSlots<MemoryOrder, Shifts, Keep, false>(s, rgb + 3 * x, slots + 4 * x, keepMask, fixedBits);
        x += 4;
    }
    return x;
}

template <bool MemoryOrder, int Shifts>
int32_t SlotStepsKept(const SlotMoves& s, const uint8_t* rgb, uint8_t* slots, int32_t count, uint32_t keep,
                      uint32_t fixed) {
    return keep ? SlotSteps<MemoryOrder, Shifts, true>(s, rgb, slots, count, keep, fixed)
                : SlotSteps<MemoryOrder, Shifts, false>(s, rgb, slots, count, keep, fixed);
}

template <bool MemoryOrder>
int32_t SlotStepsOf(const SlotMoves& s, const uint8_t* rgb, uint8_t* slots, int32_t count, uint32_t keep,
                    uint32_t fixed) {
    using Steps = int32_t (*)(const SlotMoves&, const uint8_t*, uint8_t*, int32_t, uint32_t, uint32_t);
    static const Steps kByShifts[] = {SlotStepsKept<MemoryOrder, 0>, SlotStepsKept<MemoryOrder, 1>,
                                      SlotStepsKept<MemoryOrder, 2>, SlotStepsKept<MemoryOrder, 3>};
    return kByShifts[s.shifts](s, rgb, slots, count, keep, fixed);
}

int32_t SlotsSse2(const uint8_t* rgb, uint8_t* slots, int32_t count, const ShufflePlan& plan, uint32_t keep,
                  uint32_t fixed, bool) {
    if (count < 4) return 0;
    const SlotMoves moves = MovesOf(plan);
    return moves.memoryOrder ? SlotStepsOf<true>(moves, rgb, slots, count, keep, fixed)
                             : SlotStepsOf<false>(moves, rgb, slots, count, keep, fixed);
}

// Grey bytes (every channel from the one byte) as words, sixteen a step,
// past the cache once aligned.
int32_t GreyWords(const uint8_t* bytes, uint32_t* out, int32_t count) {
    uint8_t* o = reinterpret_cast<uint8_t*>(out);
    const int32_t from = FirstAlignedSlot(o);
    const bool past = from >= 0 && count >= from + 16;
    const __m128i low3 = _mm_set1_epi32(0x00FFFFFF);
    auto sixteen = [&](int32_t x, bool streamed) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + x));
        const __m128i lo = _mm_unpacklo_epi8(v, v), hi = _mm_unpackhi_epi8(v, v);
        Put(streamed, o + 4 * x, _mm_and_si128(_mm_unpacklo_epi16(lo, lo), low3));
        Put(streamed, o + 4 * x + 16, _mm_and_si128(_mm_unpackhi_epi16(lo, lo), low3));
        Put(streamed, o + 4 * x + 32, _mm_and_si128(_mm_unpacklo_epi16(hi, hi), low3));
        Put(streamed, o + 4 * x + 48, _mm_and_si128(_mm_unpackhi_epi16(hi, hi), low3));
    };
    int32_t x = 0;
    // An aligned start at 1 ... 3 stores some of the first sixteen again, alike.
    if (past && from > 0) sixteen(0, false), x = from;
    for (; x + 16 <= count; x += 16) sixteen(x, past);
    return x;
}

// 4-byte pixels, four a step: each channel's byte of a little-endian word
// moved to its place in 0x00RRGGBB.
int32_t SlotWords(const uint8_t* bytes, uint32_t* out, int32_t count, int red, int green, int blue) {
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i redDown = _mm_cvtsi32_si128(8 * red), greenDown = _mm_cvtsi32_si128(8 * green);
    const __m128i blueDown = _mm_cvtsi32_si128(8 * blue);
    int32_t x = 0;
    for (; x + 4 <= count; x += 4, bytes += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i r = _mm_and_si128(_mm_srl_epi32(v, redDown), byteMask);
        const __m128i g = _mm_and_si128(_mm_srl_epi32(v, greenDown), byteMask);
        const __m128i b = _mm_and_si128(_mm_srl_epi32(v, blueDown), byteMask);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(g, 8)), b));
    }
    return x;
}

// The SSE2 words: red-green-blue bytes and 4-byte pixels; other shapes are
// left to the caller.
int32_t WordsSse2(const uint8_t* bytes, int32_t stride, uint32_t* out, int32_t count, const ShufflePlan& plan) {
    // The first pixel's blue, green and red bytes, as the plan takes them.
    const int blue = plan.control[0][0], green = plan.control[0][1], red = plan.control[0][2];
    if (stride == 3 && red == 0 && green == 1 && blue == 2) {
        RgbRowToWordsStreamed(bytes, out, count);
        return count;
    }
    return stride == 4 ? SlotWords(bytes, out, count, red, green, blue) : 0;
}

int32_t ChannelSse2(const uint8_t*, uint8_t*, int32_t, int) { return 0; }

int32_t RgbSse2(const uint8_t*, uint8_t*, int32_t) { return 0; }

}  // namespace

ShufflePlan RgbToSlotsPlan(const int8_t offsets[3]) {
    ShufflePlan plan;
    memset(&plan, kNoByte, sizeof plan);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c)
                if (offsets[c] >= 0 && offsets[c] < 4) plan.control[k][4 * i + offsets[c]] = uint8_t(3 * i + c);
    return plan;
}

ShufflePlan BytesToWordsPlan(int32_t stride, int32_t red, int32_t green, int32_t blue) {
    ShufflePlan plan;
    memset(&plan, kNoByte, sizeof plan);
    // A word 0x00RRGGBB is blue, green, red, 0 in memory.
    const int32_t from[3] = {blue, green, red};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j)
                plan.control[k][4 * i + j] = uint8_t((4 * k + i) * stride + from[j] - WindowStart(stride, k));
    return plan;
}

void FenceStreamedRows() { _mm_sfence(); }

int32_t RgbToSlots(const uint8_t* rgb, uint8_t* slots, int32_t count, const ShufflePlan& plan, uint32_t keep,
                   uint32_t fixed, bool stream) {
    static const LevelPath<decltype(&SlotsSse2)> kPaths[] = {{Level::Ssse3, byte_shuffles::SlotsSsse3},
                                                             {Level::Sse2, SlotsSse2}};
    return ChoosePath(kPaths)(rgb, slots, count, plan, keep, fixed, stream);
}

int32_t BytesToWords(const uint8_t* bytes, int32_t stride, uint32_t* out, int32_t count, const ShufflePlan& plan) {
    // Grey takes the unpacks at every level: they measured faster than the shuffles.
    if (stride == 1) return GreyWords(bytes, out, count);
    static const LevelPath<decltype(&WordsSse2)> kPaths[] = {{Level::Ssse3, byte_shuffles::WordsSsse3},
                                                             {Level::Sse2, WordsSse2}};
    return ChoosePath(kPaths)(bytes, stride, out, count, plan);
}

int32_t RgbToChannel(const uint8_t* rgb, uint8_t* out, int32_t count, int channel) {
    static const LevelPath<decltype(&ChannelSse2)> kPaths[] = {{Level::Ssse3, byte_shuffles::ChannelSsse3},
                                                               {Level::Sse2, ChannelSse2}};
    return ChoosePath(kPaths)(rgb, out, count, channel);
}

int32_t WordsToRgb(const uint8_t* words, uint8_t* rgb, int32_t count) {
    static const LevelPath<decltype(&RgbSse2)> kPaths[] = {{Level::Ssse3, byte_shuffles::RgbSsse3},
                                                           {Level::Sse2, RgbSse2}};
    return ChoosePath(kPaths)(words, rgb, count);
}
