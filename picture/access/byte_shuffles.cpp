// Byte shuffle plans for MemoryBlock and binary string pixels, and the
// choice of paths: SSSE3 (byte_shuffles_ssse3.cpp), or none on SSE2, where
// the callers' own loops do every pixel.
#include "picture/access/byte_shuffles.h"

#include <string.h>

#include "picture/access/byte_shuffles_paths.h"
#include "picture/access/processor.h"

using byte_shuffles::kNoByte;

namespace {

// Where group k's window starts, counted in the sixteen pixels' bytes.
int32_t WindowStart(int32_t stride, int k) { return stride == 1 ? 0 : 4 * k * stride; }

// The SSE2 entries do no pixels: the caller's loop does them.
int32_t SlotsSse2(const uint8_t*, uint8_t*, int32_t, const ShufflePlan&, uint32_t, uint32_t, bool) { return 0; }
int32_t WordsSse2(const uint8_t*, int32_t, uint32_t*, int32_t, const ShufflePlan&) { return 0; }
int32_t ChannelSse2(const uint8_t*, uint8_t*, int32_t, int) { return 0; }

int32_t RgbSse2(const uint8_t*, uint8_t*, int32_t) { return 0; }

}  // namespace

bool ShufflesInUse() { return LevelInUse() >= Level::Ssse3; }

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

int32_t RgbToSlots(const uint8_t* rgb, uint8_t* slots, int32_t count, const ShufflePlan& plan, uint32_t keep,
                   uint32_t fixed, bool stream) {
    static const LevelPath<decltype(&SlotsSse2)> kPaths[] = {{Level::Ssse3, byte_shuffles::SlotsSsse3},
                                                             {Level::Sse2, SlotsSse2}};
    return ChoosePath(kPaths)(rgb, slots, count, plan, keep, fixed, stream);
}

int32_t BytesToWords(const uint8_t* bytes, int32_t stride, uint32_t* out, int32_t count, const ShufflePlan& plan) {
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
