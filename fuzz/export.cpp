// The export methods with arbitrary offsets, block sizes, PixelByteSize and
// alpha, on a fixed 7 x 5 picture.  Input: which (1 byte), little-endian flag
// (1), block size (2), offset, PixelByteSize, alpha (4 each).
#include <cstdlib>

#include "fuzz/in_process.h"
#include "picture/interchange/memory_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    th::Host& host = FuzzHost();
    static REALpicture picture = [&] {
        std::vector<uint32_t> px;
        for (uint32_t i = 0; i < 35; ++i) px.push_back(i * 0x070503u);
        return host.makePicture(7, 5, px);
    }();
    InputReader in{data, size};
    uint8_t which = in.take<uint8_t>() % 5;
    bool little = in.take<uint8_t>() & 1;
    uint16_t blockSize = in.take<uint16_t>();
    int32_t offset = in.take<int32_t>(), pixelByteSize = in.take<int32_t>(), alpha = in.take<int32_t>();
    auto before = host.ledger().snapshot();
    REALmemoryBlock block = host.makeMemoryBlock(std::vector<uint8_t>(blockSize, 0xA5));
    bool ok = false;
    switch (which) {
        case 0: ok = CopyRGBtoMemoryblock(picture, block, offset); break;
        case 1: ok = CopyRGBXtoMemoryblock(picture, block, offset, little, alpha); break;
        case 2: ok = CopyRtoMemoryblock(picture, block, offset, pixelByteSize); break;
        case 3: ok = CopyGtoMemoryblock(picture, block, offset, pixelByteSize); break;
        default: ok = CopyBtoMemoryblock(picture, block, offset, pixelByteSize); break;
    }
    // A refused copy writes nothing.
    if (!ok)
        for (uint8_t b : host.bytes(block))
            if (b != 0xA5) abort();
    host.release(block);
    CheckLedger(before);
    return 0;
}
