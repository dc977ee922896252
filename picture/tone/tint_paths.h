// What the tint's paths share: the weights, the marked levels of a weighted
// sum and the word of a pixel from them, the store of four words, and the
// AVX2 and FMA and the 512-bit variants (tint_avx2fma.cpp, tint_avx512.cpp).
#pragma once

#include <emmintrin.h>
#include <stdint.h>

#include "picture/access/targets.h"

namespace tint {

// The tint through whole numbers.  With c the GreyBase and k the SepiaBase
// components, a level is n k / 65025 with n = c_r R + c_g G + c_b B, up to
// the relative error of the divided doubles and the extended sums (below
// 1e-15; every term is at least 0).  Unless n k is a multiple of 65025 the
// level lies at least 1/65025 from a whole number, so its truncation is
// n k / 65025 in integers, and the word depends on n alone.  A multiple m
// (other than 0) lies within 1e-12 of the extended expression, whose
// truncation is m or m - 1 by the side of m it falls on.
struct TintWeights {
    uint32_t c[3], k[3];  // GreyBase and SepiaBase components, red first
    double g[3], s[3];  // the same divided by 255
    float q[3];  // k / 65025
    const uint32_t* table = nullptr;  // the marked levels of every n, where made
};

inline uint32_t TintIndex(const TintWeights& t, const uint8_t* p) {
    return t.c[0] * p[0] + t.c[1] * p[1] + t.c[2] * p[2];
}

// The levels of index n in a word, and above them a mark (bit 24 + i for
// channel i, red first) where n k_i is a multiple m of 65025 with
// 0 < m <= 255: the word holds m there, which the pixel may turn to m - 1.
uint32_t MarkedLevels(const TintWeights& t, uint32_t n);
constexpr uint32_t kMarks = 0xFF000000u;

// The result word of reader pixel p from its marked levels.
uint32_t SettleMarks(const TintWeights& t, const uint8_t* p, uint32_t levels);
inline uint32_t TintWord(const TintWeights& t, const uint8_t* p, uint32_t levels) {
    return levels & kMarks ? SettleMarks(t, p, levels) : levels;
}
inline uint32_t TintWord(const TintWeights& t, const uint8_t* p) {
    return TintWord(t, p, MarkedLevels(t, TintIndex(t, p)));
}

// Levels in floats from n (exact below 2^24): q is k / 65025 to a relative
// 2^-24 and the one rounding of y = n q - 2^-13 below 765 is at most 2^-15,
// so y lies within 7.7e-5 of n k / 65025 - 2^-13.  Where y lies less than
// 1 - 2^-12 above its truncation, that is the level; the others (every
// multiple of 65025 among them) are doubtful.  The largest distance above
// the truncation over the three components tells the doubtful pixels.
constexpr float kBelow = 1.0f / 8192, kDoubtful = 1.0f - 1.0f / 4096;

// Stores four words at the 16-byte aligned out, doubtful ones (bit k of the
// marks for pixel k) through the whole numbers.
void StoreTintWords(__m128i w, int marks, const uint8_t* p, uint32_t* out, const TintWeights& t);

// Pixels i ... of a row from out + i 32-byte aligned, eight at a time.
// Clamp: whether a level can pass 255.  Returns where it stopped.
template <bool Clamp>
TARGET_AVX2_FMA int32_t TintGroupsAvx2Fma(const uint8_t* in, uint32_t* out, int32_t i, int32_t count,
                                          const TintWeights& t);
// The same words, sixteen at a time from out + i 64-byte aligned; it stops
// 18 pixels before the end of the row.
template <bool Clamp>
TARGET_AVX512 int32_t TintGroupsAvx512(const uint8_t* in, uint32_t* out, int32_t i, int32_t count,
                                       const TintWeights& t);

}  // namespace tint
