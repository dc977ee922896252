#include <gtest/gtest.h>

#include <vector>

#include "picture/geometry/quarter_turns.h"
#include "tests/support/plain_pictures.h"

namespace {

struct TurnCase {
    const char* name;
    void (*kernel)(const PictureReader&, const PictureWriter&);
    bool swapsAxes;
    // result position of source (x, y) in a W x H source
    void (*place)(int x, int y, int w, int h, int* rx, int* ry);
};

const TurnCase kTurns[] = {
    {"Rotate90", Rotate90, true, [](int x, int y, int w, int h, int* rx, int* ry) { *rx = y; *ry = w - 1 - x; }},
    {"Rotate180", Rotate180, false, [](int x, int y, int w, int h, int* rx, int* ry) { *rx = w - 1 - x; *ry = h - 1 - y; }},
    {"Rotate270", Rotate270, true, [](int x, int y, int w, int h, int* rx, int* ry) { *rx = h - 1 - y; *ry = x; }},
    {"HMirror", HMirror, false, [](int x, int y, int w, int h, int* rx, int* ry) { *rx = w - 1 - x; *ry = y; }},
    {"VMirror", VMirror, false, [](int x, int y, int w, int h, int* rx, int* ry) { *rx = x; *ry = h - 1 - y; }},
};

TEST(QuarterTurnKernels, EveryPixelLandsWhereTheMappingSays) {
    // Odd, non-square sizes catch swapped axes and off-by-ones.
    for (auto [w, h] : {std::pair{7, 5}, {1, 1}, {1, 6}, {6, 1}}) {
        PlainPicture source(w, h);
        source.fillNumbered();
        for (const TurnCase& turn : kTurns) {
            SCOPED_TRACE(testing::Message() << turn.name << " " << w << "x" << h);
            PlainResult result(turn.swapsAxes ? h : w, turn.swapsAxes ? w : h);
            turn.kernel(source.reader, result.writer);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int rx, ry;
                    turn.place(x, y, w, h, &rx, &ry);
                    ASSERT_EQ(result.pixel(rx, ry), source.color(x, y)) << x << "," << y;
                }
            EXPECT_TRUE(result.fourthBytesZero());
            EXPECT_TRUE(result.spareRowUntouched());
        }
    }
}

}  // namespace
