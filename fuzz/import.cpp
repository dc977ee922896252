// The MemoryBlock imports on arbitrary blocks, offsets, sizes and
// PixelByteSize, and on blocks of exactly the size a small picture needs, at
// both processor levels.  Input: which (1 byte), flags (1: bit 0
// little-endian, bit 1 SSE2 only, bit 2 block sized from the layout), offset,
// width, height and PixelByteSize (4 bytes each), then the block's bytes.
#include "fuzz/in_process.h"
#include "picture/access/processor.h"
#include "picture/interchange/memory_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    th::Host& host = FuzzHost();
    InputReader in{data, size};
    const uint8_t which = in.take<uint8_t>() % 3, flags = in.take<uint8_t>();
    const bool little = flags & 1, sse2 = flags & 2, sized = flags & 4;
    int32_t offset = in.take<int32_t>(), width = in.take<int32_t>(), height = in.take<int32_t>();
    int32_t pixelByteSize = in.take<int32_t>();
    std::vector<uint8_t> bytes(in.data, in.data + in.size);
    if (sized) {
        // A small picture, and a block of exactly the size its layout needs,
        // or a byte short, filled from the input.
        offset &= 3;
        width = 1 + (width & 0x7FFFFFFF) % 80;
        height = 1 + (height & 0x7FFFFFFF) % 4;
        pixelByteSize = 1 + (pixelByteSize & 0x7FFFFFFF) % 5;
        const ByteLayout layout = which == 0   ? RGBLayout()
                                  : which == 1 ? ARGBLayout(little)
                                               : ChannelLayout(Channel::Grey, pixelByteSize);
        const size_t need = offset + size_t(width * height - 1) * layout.stride + layout.span - (flags >> 3 & 1);
        std::vector<uint8_t> block(need);
        for (size_t i = 0; i < need; ++i) block[i] = bytes.empty() ? uint8_t(i) : bytes[i % bytes.size()];
        bytes.swap(block);
    }
    // Without a gap one grey byte may fill a picture of any size: a question of
    // memory, not of bounds, so such huge pictures are left to the tables.
    if (int64_t(width) * height > (int64_t(1) << 22)) return 0;
    const PinLevel pin(sse2 ? Level::Sse2 : ProcessorLevel());
    auto before = host.ledger().snapshot();
    REALmemoryBlock block = host.makeMemoryBlock(bytes);
    REALpicture p = which == 0   ? MemoryblockRGBtoPictureKRV(block, offset, width, height)
                    : which == 1 ? MemoryblockARGBtoPictureKRV(block, offset, width, height, little)
                                 : MemoryblockGrayToPictureKRV(block, offset, width, height, pixelByteSize);
    host.release(p);
    host.release(block);
    CheckLedger(before);
    return 0;
}
