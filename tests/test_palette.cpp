/*
 * Checks the 256-entry colour palettes twice: first by calling the C++ functions on a bare
 * PaletteRecord, then through the plugin loaded into the emulated host. The direct tests build
 * records with Constructed, whose marker value shows which entries a fill left alone, and compare
 * them with tables of expected colours. The host tests share a fixture that gives each test its
 * own Host and, at the end, fails if an object is still alive, so every palette, block or picture
 * obtained must be released. Both halves rely on the same record layout: the count, a second
 * 32-bit field, then the entries.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "picture/palette/palette.h"
#include "testhost/testhost.h"

namespace {

// Packs 0x00RRGGBB, so the top byte stays zero as long as each argument is at most 255. Rgb(0, 0,
// 51) is 0x000033.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }
constexpr uint32_t kUntouched = 0xA5A5A5A5;  // no fill writes a top byte

// A palette as a fresh instance might hold it: constructed, entries untouched.
std::unique_ptr<PaletteRecord> Constructed(void (*fill)(PaletteRecord*) = nullptr) {
    // The order matters: the marker goes in before InitPalette, so an entry written by the
    // constructor would show, and the fill runs last, as a factory would run it on a constructed
    // record.
    auto p = std::make_unique<PaletteRecord>();
    for (uint32_t& e : p->entries) e = kUntouched;
    InitPalette(p.get());
    if (fill) fill(p.get());
    return p;
}

TEST(PaletteRecord, ConstructorSetsCountAndSecondFieldOnly) {
    auto p = Constructed();
    EXPECT_EQ(p->count, 256);
    EXPECT_EQ(p->reserved, -1);
    // ASSERT stops at the first changed entry; a constructor that cleared them all would otherwise
    // report 256 failures.
    for (uint32_t e : p->entries) ASSERT_EQ(e, kUntouched);
}

// One expected colour at one index. The fill is a plain function pointer, so a single loop can
// drive every palette.
struct EntryCase {
    const char* palette;
    void (*fill)(PaletteRecord*);
    int index;
    uint32_t expected;
};

// The indices sit where a nested loop would go wrong: first and last entries, and each step of a
// slower channel. Web 214 is 5*36 + 5*6 + 4, so red and green are five steps of 51 below 255, at
// 0, and blue is four below, at 51. Palm 107 is 5*18 + 2*6 + 5: red 0, blue 255 - 2*51 = 153,
// green 0. Palm 108 starts the second half, where blue begins at 102.
const EntryCase kEntries[] = {
    {"grey", FillGreyRamp, 0, Rgb(0, 0, 0)},
    {"grey", FillGreyRamp, 128, Rgb(128, 128, 128)},
    {"grey", FillGreyRamp, 255, Rgb(255, 255, 255)},
    {"red", FillRedRamp, 200, Rgb(200, 0, 0)},
    {"green", FillGreenRamp, 1, Rgb(0, 1, 0)},
    {"blue", FillBlueRamp, 255, Rgb(0, 0, 255)},
    // Web cube: blue fastest, red slowest, levels descending with the index.
    {"web", FillWebCube, 0, Rgb(255, 255, 255)},
    {"web", FillWebCube, 1, Rgb(255, 255, 204)},
    {"web", FillWebCube, 6, Rgb(255, 204, 255)},
    {"web", FillWebCube, 36, Rgb(204, 255, 255)},
    {"web", FillWebCube, 214, Rgb(0, 0, 51)},
    {"web", FillWebCube, 215, Rgb(0, 0, 0)},
    {"web", FillWebCube, 216, kUntouched},
    {"web", FillWebCube, 255, kUntouched},
    // Palm: green fastest, then blue within a half, then red.
    {"palm", FillPalmColors, 0, Rgb(255, 255, 255)},
    {"palm", FillPalmColors, 1, Rgb(255, 204, 255)},
    {"palm", FillPalmColors, 6, Rgb(255, 255, 204)},
    {"palm", FillPalmColors, 18, Rgb(204, 255, 255)},
    {"palm", FillPalmColors, 107, Rgb(0, 0, 153)},
    {"palm", FillPalmColors, 108, Rgb(255, 255, 102)},
    {"palm", FillPalmColors, 214, Rgb(0, 51, 0)},
    {"palm", FillPalmColors, 215, Rgb(17, 17, 17)},
    {"palm", FillPalmColors, 225, Rgb(204, 204, 204)},
    {"palm", FillPalmColors, 229, Rgb(0, 136, 136)},
    {"palm", FillPalmColors, 230, Rgb(0, 0, 0)},
    {"palm", FillPalmColors, 255, Rgb(0, 0, 0)},
    {"windows", FillWindowsColors, 0, Rgb(255, 255, 255)},
    {"windows", FillWindowsColors, 255, Rgb(0, 0, 0)},
};

TEST(FixedPalettes, GoldenEntries) {
    for (const EntryCase& c : kEntries) {
        // A new record for each case keeps the marker meaningful: web entry 216 must still hold
        // it, which a record reused after another fill would not show.
        auto p = Constructed(c.fill);
        EXPECT_EQ(p->entries[c.index], c.expected) << c.palette << " entry " << c.index;
        // The count is 256 even for the web cube, which fills only 216 entries.
        EXPECT_EQ(p->count, 256) << c.palette;
    }
}

// The web cube is not in this table because its last 40 entries would still hold the marker here,
// which would count as one more colour; its count is checked through the host, where those entries
// are zero.
TEST(FixedPalettes, DistinctColours) {
    const struct {
        const char* palette;
        void (*fill)(PaletteRecord*);
        int32_t distinct;
    } cases[] = {
        {"grey", FillGreyRamp, 256},
        {"red", FillRedRamp, 256},
        {"windows", FillWindowsColors, 256},
        {"palm", FillPalmColors, 230},  // the 26 black entries count once
    };
    // The temporary record lives until the end of the full expression, so the reference passed to
    // CountDistinctColors stays valid during the call.
    for (const auto& c : cases) EXPECT_EQ(CountDistinctColors(*Constructed(c.fill)), c.distinct) << c.palette;
}

TEST(FixedPalettes, PalmBlackOnlyAtTheEnd) {
    auto p = Constructed(FillPalmColors);
    // Compares two truth values, so it fails both for a black entry before 230 and for a coloured
    // one from 230 on.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(p->entries[i] == 0, i >= 230) << i;
}

// The Windows table is data; these check it against the description of its
// groups, so a mistyped value shows up.
TEST(WindowsPalette, BaseColoursAndGreyRamp) {
    auto p = Constructed(FillWindowsColors);
    const uint32_t base[30] = {
        Rgb(255, 255, 255), Rgb(128, 128, 128), Rgb(128, 0, 0),     Rgb(128, 128, 0),   Rgb(0, 128, 0),
        Rgb(0, 128, 128),   Rgb(0, 0, 128),     Rgb(128, 0, 128),   Rgb(128, 128, 64),  Rgb(0, 64, 64),
        Rgb(0, 128, 255),   Rgb(0, 64, 128),    Rgb(64, 0, 255),    Rgb(128, 64, 0),    Rgb(192, 192, 192),
        Rgb(255, 0, 0),     Rgb(255, 255, 0),   Rgb(0, 255, 0),     Rgb(0, 255, 255),   Rgb(0, 0, 255),
        Rgb(255, 0, 255),   Rgb(255, 255, 128), Rgb(0, 255, 128),   Rgb(128, 255, 255), Rgb(128, 128, 255),
        Rgb(255, 0, 128),   Rgb(255, 128, 64),  Rgb(192, 220, 192), Rgb(166, 202, 240), Rgb(164, 200, 240),
    };
    for (int i = 0; i < 30; ++i) EXPECT_EQ(p->entries[i], base[i]) << i;
    // Each level is spread over the three channels by the multiplication: 147 is 0x93, giving
    // 0x939393.
    const uint32_t grey[11] = {147, 157, 167, 176, 186, 196, 206, 215, 225, 235, 245};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(p->entries[30 + i], grey[i] * 0x010101u) << 30 + i;
    // The first twelve greens follow a formula with integer division: k = 1 gives (3, 19, 3) at
    // entry 41, and k = 12 gives (36, 235, 36) at entry 52, since 3060 / 13 rounds down to 235.
    for (uint32_t k = 1; k <= 12; ++k) EXPECT_EQ(p->entries[40 + k], Rgb(3 * k, 255 * k / 13, 3 * k)) << 40 + k;
    const uint32_t tail[5] = {Rgb(11, 4, 4), Rgb(114, 131, 124), Rgb(255, 251, 240), Rgb(160, 160, 164), 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p->entries[251 + i], tail[i]) << 251 + i;
}

// The ranges follow one another without a gap from 41 to 250. With entries 0 to 40 and 251 to 255
// checked in the test above, no part of the table is left out. A range that is changed must keep
// this up.
TEST(WindowsPalette, RampsRiseFromNearBlackToNearWhite) {
    auto p = Constructed(FillWindowsColors);
    const struct {
        const char* ramp;
        int first, last;
        uint32_t firstColor, lastColor;
    } ramps[] = {
        {"green", 41, 64, Rgb(3, 19, 3), Rgb(238, 255, 238)},
        {"blue", 65, 88, Rgb(3, 3, 19), Rgb(238, 238, 255)},
        {"yellow", 89, 112, Rgb(19, 19, 3), Rgb(255, 255, 238)},
        {"violet", 113, 136, Rgb(13, 3, 19), Rgb(249, 238, 255)},
        {"cyan", 137, 160, Rgb(3, 19, 19), Rgb(238, 255, 255)},
        {"orange", 161, 184, Rgb(18, 10, 3), Rgb(253, 246, 238)},
        {"red", 185, 208, Rgb(19, 3, 3), Rgb(255, 238, 238)},
        {"brown", 209, 231, Rgb(18, 12, 8), Rgb(252, 246, 243)},
        {"blue-grey", 232, 240, Rgb(18, 20, 24), Rgb(227, 229, 232)},
        {"green-grey", 241, 250, Rgb(16, 20, 15), Rgb(229, 232, 227)},
    };
    for (const auto& r : ramps) {
        SCOPED_TRACE(r.ramp);
        EXPECT_EQ(p->entries[r.first], r.firstColor);
        EXPECT_EQ(p->entries[r.last], r.lastColor);
        // Starts one past the first entry so that each comparison stays inside its ramp; the next
        // ramp begins near black again and would fail against the end of this one. Channels are
        // compared one by one, and equal neighbours are allowed.
        for (int i = r.first + 1; i <= r.last; ++i)
            for (int shift : {16, 8, 0})
                EXPECT_LE(p->entries[i - 1] >> shift & 0xFF, p->entries[i] >> shift & 0xFF) << i;
    }
}

TEST(WindowsPalette, AllDistinctWithTopByteZero) {
    auto p = Constructed(FillWindowsColors);
    std::set<uint32_t> seen(std::begin(p->entries), std::end(p->entries));
    EXPECT_EQ(seen.size(), 256u);
    // With the top bytes zero, the 256 distinct values are 256 distinct colours, and an entry the
    // fill skipped would fail here because the marker's top byte is 0xA5.
    for (uint32_t e : p->entries) EXPECT_EQ(e >> 24, 0u);
}

// The index wraps instead of being refused: 384 is 0x180, whose low byte is 128, and -1 has the
// low byte 255. The extremes of int32_t are included because they must wrap as well.
TEST(PaletteColor, IndexTakesTheLowEightBits) {
    auto p = Constructed(FillGreyRamp);
    const struct {
        int32_t i;
        int entry;
    } cases[] = {
        {128, 128}, {384, 128}, {256, 0}, {-1, 255}, {-256, 0}, {INT32_MIN, 0}, {INT32_MAX, 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaletteColor(*p, c.i), uint32_t(c.entry) * 0x010101u) << c.i;
        // The top byte 0xFF occurs in no grey entry, so the stored value cannot be mistaken for
        // the ramp. For -1 it is 0xFF00FFFF.
        SetPaletteColor(p.get(), c.i, 0xFF000000u | uint32_t(c.i & 0xFFFF));
        EXPECT_EQ(p->entries[c.entry], 0xFF000000u | uint32_t(c.i & 0xFFFF)) << c.i << ": stored unchanged";
        // Undoes the store. Several cases share an entry, such as 128 and 384, and the later one
        // would otherwise read the earlier one's value.
        FillGreyRamp(p.get());
    }
}

// The entry functions make the patterns. For the duplicate just past Count they give 0, 9, 2, 9
// and so on: with a count of 2 only 0 and 9 are seen. For the pairs, ten entries hold 0 to 4 twice
// each, giving 5.
TEST(CountDistinctColors, FollowsCount) {
    const struct {
        const char* name;
        int32_t count;
        uint32_t (*entry)(int i);
        int32_t expected;
    } cases[] = {
        {"all equal, count 1", 1, [](int) { return 7u; }, 1},
        {"all equal, count 2", 2, [](int) { return 7u; }, 1},
        {"all equal, count 256", 256, [](int) { return 7u; }, 1},
        {"count 0", 0, [](int i) { return uint32_t(i); }, 0},
        {"negative count returned as is", -3, [](int i) { return uint32_t(i); }, -3},
        {"only entries below Count", 3, [](int i) { return i < 3 ? 5u : uint32_t(i); }, 1},
        {"duplicate just past Count ignored", 2, [](int i) { return uint32_t(i % 2 ? 9 : i); }, 2},
        {"top byte compared", 2, [](int i) { return i ? 0x01000001u : 0x00000001u; }, 2},
        {"pairs", 10, [](int i) { return uint32_t(i / 2); }, 5},
        {"count above 256 counts the 256 entries", 300, [](int i) { return uint32_t(i); }, 256},
        {"count above 256, all equal", INT32_MAX, [](int) { return 0u; }, 1},
    };
    for (const auto& c : cases) {
        // Heap record of exactly its size, so a read past entry 255 is caught by the sanitizer.
        auto p = std::make_unique<PaletteRecord>();
        // The count is written directly, without InitPalette, so that negative and oversized
        // values reach the function.
        p->count = c.count;
        for (int i = 0; i < 256; ++i) p->entries[i] = c.entry(i);
        EXPECT_EQ(CountDistinctColors(*p), c.expected) << c.name;
    }
}

// The depth is the smallest of 1, 2, 4 and 8 bits that can index the count, and 0 when the count
// is outside 1 to 256. The cases sit on both sides of each step: 16 colours fit in 4 bits, 17 need
// 8.
TEST(PaletteDepth, FollowsCount) {
    const struct {
        int32_t count, depth;
    } cases[] = {
        {INT32_MIN, 0}, {-1, 0}, {0, 0},  {1, 1},   {2, 1},   {3, 2},   {4, 2},
        {5, 4},         {16, 4}, {17, 8}, {256, 8}, {257, 0}, {300, 0}, {INT32_MAX, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PaletteDepth(c.count), c.depth) << c.count;
}


// ------------------------------------------------------------ through the host

using th::Fault;
using th::Host;
using th::Value;

// Googletest makes a new fixture object for each test, so faults, service counts and live objects
// do not carry over from one test to the next.
class PaletteThroughHost : public ::testing::Test {
protected:
    void SetUp() override { host.load(KRV_PICTURE_PLUGIN); }
    void TearDown() override {
        EXPECT_EQ("", host.ledger().errorText());
        // Compared with an empty snapshot, the ledger must show nothing left over, so a test that
        // forgets a release fails here even if its own checks passed.
        EXPECT_EQ("", host.ledger().diffSince(th::Ledger::Snapshot{}));
    }
    // A new palette from a factory, checked to be a PaletteKRV with one reference.
    REALobject Make(const std::string& factory, std::vector<Value> args = {}) {
        REALobject p = host.callGlobal(factory, args).asObject();
        if (p) {
            EXPECT_EQ(host.refCount(p), 1) << factory;
            EXPECT_EQ(host.classOf(p)->name, "PaletteKRV") << factory;
        }
        // A nil result skips the checks and comes back as null. Otherwise the one reference
        // belongs to the caller, who must release it.
        return p;
    }
    uint32_t Col(REALobject p, int32_t i) { return host.callMethod(p, "Col", {Value::integer(i)}).asColor(); }
    int32_t Int(REALobject p, const char* method) { return host.callMethod(p, method).asInteger(); }
    Host host;
};

// Web counts 216 although 256 entries are compared: the 40 zeroed ones equal the cube's own black
// at 215. The indices 384 and -1 repeat the wrapping to the low eight bits through the plugin's
// Col method.
TEST_F(PaletteThroughHost, FactoriesFillTheirEntries) {
    const struct {
        const char* factory;
        int32_t index;
        uint32_t color;
        int32_t distinct;
    } cases[] = {
        {"NewGrayPaletteKRV", 128, 0x808080, 256},
        {"NewGrayPaletteKRV", 384, 0x808080, 256},
        {"NewRedPaletteKRV", 7, 0x070000, 256},
        {"NewGreenPaletteKRV", -1, 0x00FF00, 256},
        {"NewBluePaletteKRV", 200, 0x0000C8, 256},
        {"NewWebPaletteKRV", 0, 0xFFFFFF, 216},  // the host zeroed 216..255: black again
        {"NewWebPaletteKRV", 214, 0x000033, 216},
        {"NewWebPaletteKRV", 215, 0x000000, 216},
        {"NewWindowsPaletteKRV", 28, 0xA6CAF0, 256},
        {"NewPalmPaletteKRV", 215, 0x111111, 230},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.factory << " " << c.index);
        REALobject p = Make(c.factory);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Col(p, c.index), c.color);
        EXPECT_EQ(host.getProperty(p, "Count").asInteger(), 256);
        EXPECT_EQ(Int(p, "CountColors"), c.distinct);
        host.release(p);
    }
}

TEST_F(PaletteThroughHost, ConstructorSetsCountAndSecondField) {
    REALobject p = host.newInstance("PaletteKRV");
    // Reads the raw instance memory, so this pins the layout as well as the values: the count at
    // byte 0 and the second field at byte 4.
    const int32_t* record = static_cast<const int32_t*>(host.instanceRecord(p));
    EXPECT_EQ(record[0], 256);
    EXPECT_EQ(record[1], -1);
    host.release(p);
}

TEST_F(PaletteThroughHost, SystemPaletteIsNilAndMakesNothing) {
    EXPECT_TRUE(host.callGlobal("NewSystemPaletteKRV").isNil());
    // A nil answer alone would not show an instance that was made and then dropped without a
    // release; the live count does.
    EXPECT_EQ(host.ledger().liveCount(), 0u);
}

TEST_F(PaletteThroughHost, NewPaletteStoresCountUnchanged) {
    // Values outside 0 to 256 are included because the factory neither clamps nor refuses them;
    // the functions that use the count have to cope.
    for (int32_t count : {-5, 0, 1, 16, 300}) {
        REALobject p = Make("NewPaletteKRV", {Value::integer(count)});
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(host.getProperty(p, "Count").asInteger(), count);
        EXPECT_EQ(Col(p, 77), 0u) << "entries stay as the host made them";
        host.release(p);
    }
}

// Each fault in its own test: a missing service is only seen on first use.
void ExpectFactoriesGiveNil(Host& host) {
    for (const char* factory : {"NewGrayPaletteKRV", "NewWindowsPaletteKRV", "NewPalmPaletteKRV"})
        EXPECT_TRUE(host.callGlobal(factory).isNil()) << factory;
    // The factory with an argument is called separately, since the loop passes none.
    EXPECT_TRUE(host.callGlobal("NewPaletteKRV", {Value::integer(4)}).isNil());
}

TEST_F(PaletteThroughHost, FactoriesGiveNilWhenTheHostMakesNoInstance) {
    host.setFault("PluginNewInstance", Fault::Fail);
    ExpectFactoriesGiveNil(host);
}

TEST_F(PaletteThroughHost, FactoriesGiveNilWithoutTheInstanceService) {
    // The plugin is already loaded at this point, so the fault must be set before the first
    // factory call, which is the one that looks for the service.
    host.setFault("PluginNewInstance", Fault::Missing);
    ExpectFactoriesGiveNil(host);
}

TEST_F(PaletteThroughHost, ColSetterStoresAtTheLowEightBits) {
    REALobject p = Make("NewGrayPaletteKRV");
    host.assign(p, "Col", {Value::integer(-1)}, Value::color(0xFF123456));
    EXPECT_EQ(Col(p, 255), 0xFF123456u) << "stored unchanged, top byte too";
    // 258 is 0x102, so the store lands at entry 2; entry 1 is read afterwards to show that its
    // neighbour kept its grey.
    host.assign(p, "Col", {Value::integer(258)}, Value::color(0x010203));
    EXPECT_EQ(Col(p, 2), 0x010203u);
    EXPECT_EQ(Col(p, 1), 0x010101u);
    host.release(p);
}

TEST_F(PaletteThroughHost, MemViewsTheEntries) {
    REALobject p = Make("NewGrayPaletteKRV");
    REALmemoryBlock m = host.callMethod(p, "Mem").asMemoryBlock();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(host.refCount(m), 1);
    EXPECT_EQ(host.size(m), -1) << "a view carries no size";
    uint8_t* entries = host.data(m);
    // The entries begin 8 bytes into the record, after the two 32-bit fields. Comparing addresses
    // proves that the block is a view and not a copy.
    EXPECT_EQ(entries, static_cast<uint8_t*>(host.instanceRecord(p)) + 8);

    const uint32_t c = 0x010203;
    // Entry 2 lies at byte 8 of the block, four bytes for each entry. memcpy moves the value
    // without reading the byte pointer as another type.
    memcpy(entries + 8, &c, 4);
    EXPECT_EQ(Col(p, 2), 0x010203u) << "a write into the block shows in Col";
    host.assign(p, "Col", {Value::integer(3)}, Value::color(0x0A0B0C));
    uint32_t seen;
    memcpy(&seen, entries + 12, 4);
    EXPECT_EQ(seen, 0x0A0B0Cu) << "a Col change shows in the block";
    // The block points into the palette's record, so it is released before the palette.
    host.release(m);
    host.release(p);
}

TEST_F(PaletteThroughHost, CountColorsFollowsTheCountProperty) {
    REALobject p = Make("NewGrayPaletteKRV");
    const struct { int32_t count, distinct; } cases[] = {{300, 256}, {17, 17}, {1, 1}, {0, 0}};
    for (const auto& c : cases) {
        host.setProperty(p, "Count", Value::integer(c.count));
        EXPECT_EQ(*static_cast<const int32_t*>(host.instanceRecord(p)), c.count) << "Count is the record's first field";
        EXPECT_EQ(Int(p, "CountColors"), c.distinct) << c.count;
    }
    // Count is still 0 from the last case, yet all 256 entries are stored: the setter does not
    // depend on Count.
    for (int i = 0; i < 256; ++i) host.assign(p, "Col", {Value::integer(i)}, Value::color(0x445566));
    host.setProperty(p, "Count", Value::integer(200));
    EXPECT_EQ(Int(p, "CountColors"), 1);
    host.release(p);
}

TEST_F(PaletteThroughHost, NewPictureAsksTheHostOnlyForCountsWithADepth) {
    REALobject p = Make("NewPaletteKRV", {Value::integer(2)});
    const struct {
        int32_t count;
        // True where PaletteDepth gives a depth, that is for counts from 1 to 256. For the others
        // the method must answer nil without asking the host.
        bool asks;
    } cases[] = {{2, true}, {16, true}, {17, true}, {256, true}, {0, false}, {-1, false}, {300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        host.setProperty(p, "Count", Value::integer(c.count));
        // Reset just before the call, so the count below belongs to this one NewPicture call and
        // not to earlier cases.
        host.resetServiceCounts();
        REALpicture pic = host.callMethod(p, "NewPicture", {Value::integer(10), Value::integer(6)}).asPicture();
        EXPECT_EQ(host.serviceCount("newPicture"), c.asks ? 1 : 0);
        EXPECT_EQ(pic != nullptr, c.asks);
        if (pic) {
            EXPECT_EQ(host.width(pic), 10);
            EXPECT_EQ(host.height(pic), 6);
            EXPECT_EQ(host.refCount(pic), 1);
            host.release(pic);
        }
    }
    host.setFault("newPicture", Fault::Fail);
    // A count of 16 has a depth, so the nil below comes from the host's failure and not from a
    // refused count.
    host.setProperty(p, "Count", Value::integer(16));
    EXPECT_TRUE(host.callMethod(p, "NewPicture", {Value::integer(10), Value::integer(6)}).isNil());
    host.clearFaults();
    host.release(p);
}

TEST_F(PaletteThroughHost, CloseChangesNothing) {
    REALobject p = Make("NewWindowsPaletteKRV");
    // Close does not give up the caller's reference either: the palette is still read afterwards
    // and released as usual.
    host.callMethod(p, "Close");
    EXPECT_EQ(Col(p, 28), 0xA6CAF0u);
    EXPECT_EQ(Int(p, "CountColors"), 256);
    host.release(p);
}

}  // namespace
