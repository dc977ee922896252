// One channel of sixteen reader pixels (48 bytes) as sixteen bytes, with
// SSSE3 shuffles: byte i is byte 3 i + channel of the 48, which lies in one
// of their three 16-byte loads.
#pragma once

#include <stdint.h>
#include <string.h>
#include <tmmintrin.h>

#include "picture/access/targets.h"

// The shuffle control for each of the three loads: a zero byte where the
// load holds none of the channel.
struct ChannelPicks {
    __m128i from[3];
};

inline ChannelPicks PicksOfChannel(int channel) {
    alignas(16) uint8_t pick[3][16];
    memset(pick, 0x80, sizeof pick);
    for (int i = 0; i < 16; ++i) pick[(3 * i + channel) / 16][i] = uint8_t((3 * i + channel) % 16);
    ChannelPicks picks;
    for (int q = 0; q < 3; ++q) picks.from[q] = _mm_load_si128(reinterpret_cast<const __m128i*>(pick[q]));
    return picks;
}

// From the 48 bytes already loaded, for callers that take more than one
// channel of them.
TARGET_SSSE3 inline __m128i SixteenOfChannel(const __m128i (&loads)[3], const ChannelPicks& picks) {
    return _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(loads[0], picks.from[0]), _mm_shuffle_epi8(loads[1], picks.from[1])),
        _mm_shuffle_epi8(loads[2], picks.from[2]));
}

TARGET_SSSE3 inline __m128i SixteenOfChannel(const uint8_t* rgb, const ChannelPicks& picks) {
    const __m128i* in = reinterpret_cast<const __m128i*>(rgb);
    const __m128i loads[3] = {_mm_loadu_si128(in), _mm_loadu_si128(in + 1), _mm_loadu_si128(in + 2)};
    return SixteenOfChannel(loads, picks);
}
