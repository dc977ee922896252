// The MemoryBlock imports on arbitrary blocks, offsets, sizes and PixelByteSize.
// Input: which (1 byte), little-endian flag (1), offset, width, height and
// PixelByteSize (4 bytes each), then the block's bytes.
#include "fuzz/in_process.h"
#include "picture/interchange/memory_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    th::Host& host = FuzzHost();
    InputReader in{data, size};
    uint8_t which = in.take<uint8_t>() % 3;
    bool little = in.take<uint8_t>() & 1;
    int32_t offset = in.take<int32_t>(), width = in.take<int32_t>(), height = in.take<int32_t>();
    int32_t pixelByteSize = in.take<int32_t>();
    // Without a gap one grey byte may fill a picture of any size: a question of
    // memory, not of bounds, so such huge pictures are left to the tables.
    if (int64_t(width) * height > (int64_t(1) << 22)) return 0;
    auto before = host.ledger().snapshot();
    REALmemoryBlock block = host.makeMemoryBlock(std::vector<uint8_t>(in.data, in.data + in.size));
    REALpicture p = which == 0   ? MemoryblockRGBtoPicture(block, offset, width, height)
                    : which == 1 ? MemoryblockARGBtoPicture(block, offset, width, height, little)
                                 : MemoryblockGrayToPicture(block, offset, width, height, pixelByteSize);
    host.release(p);
    host.release(block);
    CheckLedger(before);
    return 0;
}
