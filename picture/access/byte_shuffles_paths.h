// What the byte shuffles' paths share: the SSSE3 variants
// (byte_shuffles_ssse3.cpp), each doing the leading pixels of a row as its
// public counterpart says.
#pragma once

#include <stdint.h>

#include "picture/access/targets.h"

#include "picture/access/byte_shuffles.h"

namespace byte_shuffles {

constexpr uint8_t kNoByte = 0x80;  // a shuffle index that gives a zero byte

TARGET_SSSE3 int32_t SlotsSsse3(const uint8_t* rgb, uint8_t* slots, int32_t count, const ShufflePlan& plan,
                                uint32_t keep, uint32_t fixed, bool stream);
TARGET_SSSE3 int32_t WordsSsse3(const uint8_t* bytes, int32_t stride, uint32_t* out, int32_t count,
                                const ShufflePlan& plan);
TARGET_SSSE3 int32_t ChannelSsse3(const uint8_t* rgb, uint8_t* out, int32_t count, int channel);
TARGET_SSSE3 int32_t RgbSsse3(const uint8_t* words, uint8_t* rgb, int32_t count);

}  // namespace byte_shuffles
