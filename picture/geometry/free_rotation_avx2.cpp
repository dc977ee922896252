// Free rotation, AVX2 path: a run of shares 32 channel values a step.
#include <immintrin.h>

#include "picture/geometry/free_rotation_paths.h"

namespace free_rotation {

namespace {

// SharesOf8 of free_rotation.cpp in 16 lanes.
TARGET_AVX2 inline __m256i SharesOf16(__m256i c, __m256i high, __m256i low) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(c, high), _mm256_mulhi_epu16(c, low)), 6);
}

}  // namespace

TARGET_AVX2 int32_t ShareStepsAvx2(const uint8_t* in, uint8_t* out, int32_t n, uint16_t high, uint16_t low,
                                   uint32_t before) {
    const __m256i h = _mm256_set1_epi16(int16_t(high)), l = _mm256_set1_epi16(int16_t(low));
    const __m256i zero = _mm256_setzero_si256();
    // The shares of the step before, of which only the top three bytes are read.
    __m256i last = _mm256_set_epi32(int32_t(before << 8), 0, 0, 0, 0, 0, 0, 0);
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        // Unpacks and packs both keep to their 128-bit halves, so the bytes come back in order.
        const __m256i part = _mm256_packus_epi16(SharesOf16(_mm256_unpacklo_epi8(v, zero), h, l),
                                                 SharesOf16(_mm256_unpackhi_epi8(v, zero), h, l));
        // Every share three bytes on: the last step's top half beside this one's low half.
        const __m256i across = _mm256_permute2x128_si256(last, part, 0x21);
        const __m256i shifted = _mm256_alignr_epi8(part, across, 13);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_add_epi8(_mm256_sub_epi8(v, part), shifted));
        last = part;
    }
    return i;
}

}  // namespace free_rotation
