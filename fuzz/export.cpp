// The export methods on pictures and blocks whose sizes come from the input,
// exact block sizes among them, at both processor levels.  Input: which (1
// byte), flags (1: bit 0 little-endian, bit 1 SSE2 only, bit 2 block sized
// from the layout), width and height (1 each), block size or (mod 3) a byte
// less, the exact size or a byte more (2), offset, PixelByteSize, alpha (4 each).
#include <cstdlib>
#include <map>

#include "fuzz/in_process.h"
#include "picture/access/processor.h"
#include "picture/interchange/memory_blocks.h"

namespace {
REALpicture PictureOf(th::Host& host, int w, int h) {
    static std::map<std::pair<int, int>, REALpicture> made;
    REALpicture& p = made[{w, h}];
    if (!p) {
        std::vector<uint32_t> px;
        for (uint32_t i = 0; i < uint32_t(w * h); ++i) px.push_back((i * 0x9E3779B9u) >> 8);
        p = host.makePicture(w, h, px);
    }
    return p;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    th::Host& host = FuzzHost();
    InputReader in{data, size};
    const uint8_t which = in.take<uint8_t>() % 5, flags = in.take<uint8_t>();
    const bool little = flags & 1, sse2 = flags & 2, sized = flags & 4;
    const int w = 1 + in.take<uint8_t>() % 80, h = 1 + in.take<uint8_t>() % 4;
    const uint16_t blockField = in.take<uint16_t>();
    int32_t offset = in.take<int32_t>(), pixelByteSize = in.take<int32_t>(), alpha = in.take<int32_t>();
    ByteLayout layout = which == 0   ? RGBLayout()
                        : which == 1 ? ARGBLayout(little)
                                     : ChannelLayout(Channel(which - 2), pixelByteSize);
    int64_t blockSize = blockField;
    if (sized) {
        // The size the layout needs, give or take a byte or two.
        offset &= 3;
        pixelByteSize = 1 + (pixelByteSize & 0x7FFFFFFF) % 5;
        if (which >= 2) layout = ChannelLayout(Channel(which - 2), pixelByteSize);
        blockSize = offset + int64_t(w * h - 1) * layout.stride + layout.span + blockField % 3 - 1;
    }
    const PinLevel pin(sse2 ? Level::Sse2 : ProcessorLevel());
    REALpicture picture = PictureOf(host, w, h);
    auto before = host.ledger().snapshot();
    REALmemoryBlock block = host.makeMemoryBlock(std::vector<uint8_t>(size_t(blockSize), 0xA5));
    bool ok = false;
    switch (which) {
        case 0: ok = CopyRGBtoMemoryblockKRV(picture, block, offset); break;
        case 1: ok = CopyARGBtoMemoryblockKRV(picture, block, offset, little, alpha); break;
        case 2: ok = CopyRtoMemoryblockKRV(picture, block, offset, pixelByteSize); break;
        case 3: ok = CopyGtoMemoryblockKRV(picture, block, offset, pixelByteSize); break;
        default: ok = CopyBtoMemoryblockKRV(picture, block, offset, pixelByteSize); break;
    }
    // A copy is made exactly when it fits, and a refused copy writes nothing.
    if (ok != LayoutFits(layout, offset, w, h, blockSize)) abort();
    if (!ok)
        for (uint8_t b : host.bytes(block))
            if (b != 0xA5) abort();
    host.release(block);
    CheckLedger(before);
    return 0;
}
