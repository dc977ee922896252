// Byte shuffles for MemoryBlock and binary string pixels, SSSE3 path:
// sixteen pixels a step.
#include <tmmintrin.h>

#include "picture/access/byte_shuffles_paths.h"
#include "picture/access/channel_split.h"
#include "picture/access/targets.h"

namespace {

TARGET_SSSE3 inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
TARGET_SSSE3 inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Sixteen 3-byte pixels (48 bytes) as four windows whose first 12 bytes are
// pixels 4k ... 4k + 3.
TARGET_SSSE3 inline void RgbWindows(const uint8_t* rgb, __m128i w[4]) {
    const __m128i v0 = Load(rgb), v1 = Load(rgb + 16), v2 = Load(rgb + 32);
    w[0] = v0;
    w[1] = _mm_alignr_epi8(v1, v0, 12);
    w[2] = _mm_alignr_epi8(v2, v1, 8);
    w[3] = _mm_srli_si128(v2, 4);
}

// Sixteen pixels `Stride` bytes apart; window k holds group k's bytes from
// the window's first byte.
template <int Stride>
TARGET_SSSE3 inline void Windows(const uint8_t* bytes, __m128i w[4]) {
    if constexpr (Stride == 3) {
        RgbWindows(bytes, w);
    } else {
        for (int k = 0; k < 4; ++k) w[k] = Load(bytes + 16 * k);
    }
}

template <bool Stream>
TARGET_SSSE3 inline void Put(uint8_t* p, __m128i v) {
    if (Stream) _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    else Store(p, v);
}

// The first pixel whose 4-byte slot at `out` lies on a 16-byte boundary;
// -1 when none does.
inline int32_t FirstAlignedSlot(const void* out) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(out);
    return at & 3 ? -1 : int32_t(((16 - (at & 15)) & 15) / 4);
}

// Sixteen pixels into 4-byte slots: (slot & keep) | fixed | shuffled pixel.
template <bool Keep, bool Stream>
TARGET_SSSE3 inline void SlotsBlock(const uint8_t* rgb, uint8_t* slots, __m128i control, __m128i keep, __m128i fixed) {
    __m128i w[4];
    RgbWindows(rgb, w);
    for (int k = 0; k < 4; ++k) {
        __m128i out = _mm_or_si128(_mm_shuffle_epi8(w[k], control), fixed);
        if (Keep) out = _mm_or_si128(out, _mm_and_si128(Load(slots + 16 * k), keep));
        Put<Stream>(slots + 16 * k, out);
    }
}

template <int Stride, bool Stream>
TARGET_SSSE3 inline void WordsBlock(const uint8_t* bytes, uint8_t* out, const __m128i control[4]) {
    __m128i w[4];
    Windows<Stride>(bytes, w);
    for (int k = 0; k < 4; ++k) Put<Stream>(out + 16 * k, _mm_shuffle_epi8(w[k], control[k]));
}

template <bool Keep>
TARGET_SSSE3 int32_t Slots(const uint8_t* rgb, uint8_t* slots, int32_t count, const ShufflePlan& plan, uint32_t keep,
                           uint32_t fixed, bool stream) {
    const __m128i control = Load(plan.control[0]);
    const __m128i keepMask = _mm_set1_epi32(int32_t(keep)), fixedBits = _mm_set1_epi32(int32_t(fixed));
    // Slots whose bytes are all written can go past the cache once aligned;
    // the unaligned head is covered by one plain block, stored twice alike.
    const int32_t from = stream && !Keep ? FirstAlignedSlot(slots) : -1;
    int32_t x = 0;
    if (from >= 0 && count >= from + 16) {
        if (from > 0) SlotsBlock<Keep, false>(rgb, slots, control, keepMask, fixedBits);
        for (x = from; x + 16 <= count; x += 16)
            SlotsBlock<Keep, true>(rgb + 3 * x, slots + 4 * x, control, keepMask, fixedBits);
        return x;
    }
    for (; x + 16 <= count; x += 16) SlotsBlock<Keep, false>(rgb + 3 * x, slots + 4 * x, control, keepMask, fixedBits);
    return x;
}

template <int Stride>
TARGET_SSSE3 int32_t Words(const uint8_t* bytes, uint32_t* out, int32_t count, const ShufflePlan& plan) {
    __m128i control[4];
    for (int k = 0; k < 4; ++k) control[k] = Load(plan.control[k]);
    uint8_t* o = reinterpret_cast<uint8_t*>(out);
    // Results are fresh pictures, streamed past the cache as for Slots.
    const int32_t from = FirstAlignedSlot(o);
    int32_t x = 0;
    if (from >= 0 && count >= from + 16) {
        if (from > 0) WordsBlock<Stride, false>(bytes, o, control);
        for (x = from; x + 16 <= count; x += 16) WordsBlock<Stride, true>(bytes + Stride * x, o + 4 * x, control);
        return x;
    }
    for (; x + 16 <= count; x += 16) WordsBlock<Stride, false>(bytes + Stride * x, o + 4 * x, control);
    return x;
}

TARGET_SSSE3 int32_t Channel(const uint8_t* rgb, uint8_t* out, int32_t count, int channel) {
    const ChannelPicks picks = PicksOfChannel(channel);
    int32_t x = 0;
    for (; x + 16 <= count; x += 16, rgb += 48) Store(out + x, SixteenOfChannel(rgb, picks));
    return x;
}

}  // namespace

namespace byte_shuffles {

TARGET_SSSE3 int32_t SlotsSsse3(const uint8_t* rgb, uint8_t* slots, int32_t count, const ShufflePlan& plan,
                                uint32_t keep, uint32_t fixed, bool stream) {
    return keep ? Slots<true>(rgb, slots, count, plan, keep, fixed, stream)
                : Slots<false>(rgb, slots, count, plan, keep, fixed, stream);
}

TARGET_SSSE3 int32_t WordsSsse3(const uint8_t* bytes, int32_t stride, uint32_t* out, int32_t count,
                                const ShufflePlan& plan) {
    switch (stride) {
        case 3: return Words<3>(bytes, out, count, plan);
        case 4: return Words<4>(bytes, out, count, plan);
        default: return 0;
    }
}

TARGET_SSSE3 int32_t ChannelSsse3(const uint8_t* rgb, uint8_t* out, int32_t count, int channel) {
    return Channel(rgb, out, count, channel);
}

TARGET_SSSE3 int32_t RgbSsse3(const uint8_t* words, uint8_t* rgb, int32_t count) {
    // Each word's blue, green, red to red, green, blue; the fourth byte to nowhere.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int32_t x = 0;
    // All four loads come before any store, so a row compacted in place
    // (rgb <= words) never overwrites bytes still to be read.
    for (; x + 16 <= count; x += 16, words += 64, rgb += 48) {
        const __m128i s0 = _mm_shuffle_epi8(Load(words), order), s1 = _mm_shuffle_epi8(Load(words + 16), order);
        const __m128i s2 = _mm_shuffle_epi8(Load(words + 32), order), s3 = _mm_shuffle_epi8(Load(words + 48), order);
        Store(rgb, _mm_or_si128(s0, _mm_slli_si128(s1, 12)));
        Store(rgb + 16, _mm_or_si128(_mm_srli_si128(s1, 4), _mm_slli_si128(s2, 8)));
        Store(rgb + 32, _mm_or_si128(_mm_srli_si128(s2, 8), _mm_slli_si128(s3, 4)));
    }
    return x;
}

}  // namespace byte_shuffles
