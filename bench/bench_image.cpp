#include <string.h>

#include "bench/bench_table.h"

namespace bench {

namespace {

struct Source {
    PictureReader reader;
    std::vector<uint8_t> rgb;
    Source() {
        NewPlainReader(&reader, kWidth, kHeight);
        rgb.resize(size_t(3) * kWidth * kHeight);
        uint32_t s = 12345;
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = reader.base + size_t(y) * reader.rowBytes;
            for (int x = 0; x < kWidth; ++x) {
                s ^= s << 13; s ^= s >> 17; s ^= s << 5;
                int noise = int(s & 31) - 16;
                int r = x * 255 / kWidth + noise, g = y * 255 / kHeight + noise, b = (x + y) % 256;
                row[3 * x] = uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
                row[3 * x + 1] = uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
                row[3 * x + 2] = uint8_t(b);
            }
            memcpy(&rgb[size_t(3) * kWidth * y], row, size_t(3) * kWidth);
        }
    }
};

const Source& TheSource() {
    static Source source;
    return source;
}

}  // namespace

const PictureReader& SourceReader() { return TheSource().reader; }
const std::vector<uint8_t>& SourceRGB() { return TheSource().rgb; }

PictureWriter& TouchedWriter(int width, int height) {
    static PictureWriter writer{};
    if (writer.buffer && (writer.width != width || writer.height != height)) FreePictureWriter(&writer);
    if (!writer.buffer) {
        NewPictureWriter(&writer, width, height);
        memset(writer.buffer, 1, size_t(writer.rowBytes) * (height + 1));
    }
    return writer;
}

}  // namespace bench
