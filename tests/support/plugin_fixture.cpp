/*
 * Packs y into red, x into green and a mix of both into blue: (1, 2) becomes 0x55120D.
 */
#include "tests/support/plugin_fixture.h"

std::vector<uint32_t> NumberedPixels(int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * w + x] =
                (uint32_t(y * 37 + 11) << 16) | (uint32_t(x * 13 + 5) << 8) | uint32_t((x * 7 + y * 3) & 0xFF);
    return px;
}
