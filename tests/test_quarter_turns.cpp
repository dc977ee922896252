/*
 * Checks the picture turns and mirrors in two ways: TurnPixels run directly on plain buffers, then
 * the same mappings called by name on a plugin that a test host has loaded. Both halves walk the
 * source pixel by pixel and take the expected landing place from the shared kTurns table, so its
 * place function is the one statement of each mapping. Around the pixels they check fourth bytes
 * of 0, an untouched spare row, nil or null results when there is nothing to turn or the host
 * fails, and a balanced ledger.
 */
#include <gtest/gtest.h>

#include <vector>

#include "picture/geometry/quarter_turns.h"
#include "tests/support/levels.h"
#include "tests/support/plain_pictures.h"
#include "tests/support/random.h"
#include "tests/support/turns.h"

namespace {

// Odd, non-square sizes catch swapped axes and off-by-ones; the rest lie
// around the band (16 rows), chunk (256 columns) and 4 x 4 block edges of the
// paths.
const int32_t kSizes[][2] = {{1, 1},  {1, 6},   {6, 1},    {7, 5},    {3, 5},    {4, 4},
                             {5, 17}, {17, 33}, {67, 130}, {300, 19}, {257, 35}, {16, 256}};

// Each size numbered (row padding a kernel must not take for pixels) and
// random, at every level.
TEST(QuarterTurnKernels, EveryPixelLandsWhereTheMappingSays) {
    // The fixed seed sits outside the level loop, so the sequence runs on from one level to the
    // next and does not restart with each.
    Random seeds(99);
    AtEveryLevel({Level::Ssse3}, [&](Level) {
        for (const auto& size : kSizes)
            for (bool numbered : {true, false}) {
                const int32_t w = size[0], h = size[1];
                PlainPicture source(w, h);
                if (numbered) source.fillNumbered();
                else source.fillRandom(seeds.next());
                for (const TurnCase& turn : kTurns) {
                    SCOPED_TRACE(testing::Message()
                                 << turn.name << " " << w << "x" << h << (numbered ? ", numbered" : ", random"));
                    // A quarter turn swaps the sides: a 7 x 5 source needs a 5 x 7 result, while
                    // the half turn and the mirrors keep 7 x 5.
                    PlainResult result(turn.swapsAxes ? h : w, turn.swapsAxes ? w : h);
                    TurnPixels(turn.turn, source.reader, result.writer);
                    for (int32_t y = 0; y < h; ++y)
                        for (int32_t x = 0; x < w; ++x) {
                            int32_t rx, ry;
                            turn.place(x, y, w, h, &rx, &ry);
                            ASSERT_EQ(source.color(x, y), result.pixel(rx, ry)) << x << "," << y;
                        }
                    EXPECT_TRUE(result.fourthBytesZero());
                    EXPECT_TRUE(result.spareRowUntouched());
                }
            }
    });
}

}  // namespace

// ---------------------------------------------------------------- through the host

#include "tests/support/plugin_fixture.h"

namespace {

class QuarterTurns : public PictureTest {
protected:
    std::vector<uint32_t> Apply(const char* name, REALpicture p) { return Take(Call(p, name)); }
};

TEST_F(QuarterTurns, FiveMappingsOnANonSquarePicture) {
    const int w = 7, h = 4;
    auto px = NumberedPixels(w, h);
    REALpicture p = host.makePicture(w, h, px);
    for (const TurnCase& m : kTurns) {
        SCOPED_TRACE(m.name);
        REALpicture r = Call(p, m.name);
        ASSERT_NE(nullptr, r);
        // For the 7 x 4 source a quarter turn gives rw = 4, so a result pixel sits at ry * 4 + rx;
        // using the source's 7 there would mix up the rows.
        const int rw = m.swapsAxes ? h : w;
        EXPECT_EQ(rw, host.width(r));
        EXPECT_EQ(m.swapsAxes ? w : h, host.height(r));
        auto out = host.pixels(r);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int32_t rx, ry;
                m.place(x, y, w, h, &rx, &ry);
                EXPECT_EQ(px[y * w + x], out[ry * rw + rx]);
            }
        // Every handed-over pixel has its fourth byte 0.
        const auto* kept = host.keptBuffer(r);
        ASSERT_NE(nullptr, kept);
        for (size_t i = 3; i < kept->size(); i += 4) ASSERT_EQ(0, (*kept)[i]);
        host.release(r);
    }
    EXPECT_EQ(px, host.pixels(p));  // the source is untouched
    host.release(p);
}

TEST_F(QuarterTurns, CompositionsGiveBackTheSource) {
    auto px = NumberedPixels(5, 3);
    REALpicture p = host.makePicture(5, 3, px, th::Storage::Memory);
    struct Pair {
        const char* first;
        const char* second;
    } pairs[] = {{"Rotate90KRV", "Rotate270KRV"},
                 {"Rotate180KRV", "Rotate180KRV"},
                 {"HMirrorKRV", "HMirrorKRV"},
                 {"VMirrorKRV", "VMirrorKRV"}};
    // 90 + 270 and 180 + 180 degrees make a full turn, and a mirror undoes itself. The
    // intermediate picture is the second call's source, so it is released only after Apply
    // returns.
    for (const Pair& pair : pairs) {
        REALpicture once = Call(p, pair.first);
        EXPECT_EQ(px, Apply(pair.second, once)) << pair.first << " then " << pair.second;
        host.release(once);
    }
    REALpicture mirrored = Call(p, "HMirrorKRV");
    // Mirroring both axes is a half turn: in the 5 x 3 picture (0, 0) goes to (4, 0) and then to
    // (4, 2), where the half turn puts it at once.
    EXPECT_EQ(Apply("Rotate180KRV", p), Apply("VMirrorKRV", mirrored));
    host.release(mirrored);
    host.release(p);
}

TEST_F(QuarterTurns, OnePixelNilAndHostFailures) {
    REALpicture one = host.makePicture(1, 1, 0x123456);
    for (const TurnCase& m : kTurns) {
        EXPECT_EQ(std::vector<uint32_t>{0x123456}, Apply(m.name, one)) << m.name;
        EXPECT_TRUE(CallNil(m.name).isNil()) << m.name;
    }
    for (const char* service : {"REALBuildPictureFromBuffer", "lockPictureDescription"}) {
        // One service fails at a time and is restored before the next, so a wrong result can be
        // laid to a single service.
        host.setFault(service, th::Fault::Fail);
        for (const TurnCase& m : kTurns)
            EXPECT_EQ(nullptr, Call(one, m.name)) << m.name << " with " << service << " failing";
        host.clearFaults();
    }
    host.release(one);
}

TEST(QuarterTurnsOnAHostWithoutDescriptions, GiveNil) {
    th::Host host;
    // Set before load, so the plugin finds the service missing from the start.
    host.setFault("lockPictureDescription", th::Fault::Missing);
    host.load(KRV_PICTURE_PLUGIN);
    REALpicture p = host.makePicture(2, 2, 0xFF);
    EXPECT_TRUE(host.callMethod(p, "Rotate90KRV").isNil());
    EXPECT_TRUE(host.callMethod(p, "CloneKRV").isNil());
    host.release(p);
    EXPECT_EQ("", host.ledger().errorText());
    // The empty snapshot makes this a comparison with nothing at all, so p has to be released
    // first.
    EXPECT_EQ("", host.ledger().diffSince(th::Ledger::Snapshot{}));
}

}  // namespace
