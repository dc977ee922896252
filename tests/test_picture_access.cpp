// Readers, writers, clones and bitmaps against the emulated host's pictures.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/host_services.h"
#include "picture/access/access.h"
#include "picture/access/picture_bands.h"
#include "tests/support/plugin_fixture.h"

using th::Fault;
using th::Storage;

namespace {

// The records run in this test program too, on the host the fixture made.
class AccessTest : public PictureTest {
protected:
    // The base SetUp makes the host. The resolver then looks up the active host at each call
    // instead of keeping a pointer, so it holds nothing that belongs to one fixture.
    void SetUp() override {
        PictureTest::SetUp();
        gResolver = [](const char* name) { return th::Host::active()->resolve(name); };
    }
};

TEST_F(AccessTest, ReaderOfNilFails) {
    // The reader is left uninitialised here, so the null fields below must have been set by the
    // failing call.
    PictureReader r;
    EXPECT_FALSE(GetPictureReader(&r, nullptr));
    EXPECT_EQ(nullptr, r.picture);
    EXPECT_EQ(nullptr, r.pixbuf);
}

const int kPixmapDepths[] = {th::kScreenDepth, 32};

// A host may make its pixmaps with or without a colormap, of the screen's
// depth (16 or 24) or an ARGB visual's (opaque here); all read what the
// server holds.
TEST_F(AccessTest, ReaderRowsArePaddedAndHoldTheRGBBytes) {
    struct Case {
        int w, h, rowBytes;
    } cases[] = {{1, 3, 4}, {2, 2, 8}, {3, 1, 12}, {5, 2, 16}};
    for (int depth : kPixmapDepths)
        for (bool colormaps : {true, false})
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << c.w << "x" << c.h << ", depth " << depth << (colormaps ? "" : ", no colormap"));
                host.setPixmapDepth(depth);
                host.setPictureColormaps(colormaps);
                auto px = NumberedPixels(c.w, c.h);
                for (uint32_t& p : px) p |= 0xFF000000u;
                REALpicture p = host.makePicture(c.w, c.h, px);
                const std::vector<uint32_t> held = host.held(px);
                PictureReader r;
                ASSERT_TRUE(GetPictureReader(&r, p));
                EXPECT_EQ(c.rowBytes, r.rowBytes);
                EXPECT_EQ(c.w, r.width);
                EXPECT_EQ(c.h, r.height);
                EXPECT_EQ(1, host.descriptionLocks(p));
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x) EXPECT_EQ(held[y * c.w + x], PackColor(ReaderRow(r, y) + 3 * x));
                ClosePictureReader(&r);
                EXPECT_EQ(0, host.descriptionLocks(p));
                EXPECT_EQ(nullptr, r.base);
                host.release(p);
            }
}

TEST_F(AccessTest, PictureNotInADrawableIsReadThroughAClone) {
    for (int depth : kPixmapDepths)
        for (bool colormaps : {true, false}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << (colormaps ? ", colormap" : ", no colormap"));
            host.setPixmapDepth(depth);
            host.setPictureColormaps(colormaps);
            auto px = NumberedPixels(4, 3);
            REALpicture p = host.makePicture(4, 3, px, Storage::Memory);
            auto snap = host.ledger().snapshot();
            PictureReader r;
            ASSERT_TRUE(GetPictureReader(&r, p));
            ASSERT_NE(nullptr, r.ownedPicture);
            EXPECT_NE(p, r.ownedPicture);
            EXPECT_EQ(Storage::Drawable, host.storage(r.ownedPicture));
            EXPECT_EQ(host.held(px)[11], PackColor(ReaderRow(r, 2) + 9));  // as its clone holds it
            ClosePictureReader(&r);
            EXPECT_EQ("", host.ledger().diffSince(snap));  // the clone is gone
            EXPECT_EQ(0, host.descriptionLocks(p));
            host.release(p);
        }
}

TEST_F(AccessTest, ReaderFailsCleanlyWhenTheHostCannotHelp) {
    REALpicture held = host.makePicture(3, 3, 0x102030);
    REALpicture memory = host.makePicture(3, 3, 0x102030, Storage::Memory);
    // Reading a picture held in memory depends on all three: a new picture to copy into, graphics
    // to draw the copy with, and a lock on the description to read it.
    for (const char* service : {"newPicture", "pluginPictureGraphicsGetter", "lockPictureDescription"}) {
        SCOPED_TRACE(service);
        host.setFault(service, Fault::Fail);
        auto snap = host.ledger().snapshot();
        PictureReader r;
        bool opened = GetPictureReader(&r, memory);
        // If a reader does open, it is closed so that the ledger check below reports only what the
        // plugin left behind.
        if (opened) ClosePictureReader(&r);
        // Without graphics the clone would be blank, not a copy: no reader.
        EXPECT_FALSE(opened);
        EXPECT_EQ("", host.ledger().diffSince(snap));
        EXPECT_EQ(0, host.descriptionLocks(memory));
        host.clearFaults();
    }
    // The same lock failure on the other picture, where no clone was asked for by its storage.
    host.setFault("lockPictureDescription", Fault::Fail);
    PictureReader r;
    EXPECT_FALSE(GetPictureReader(&r, held));
    EXPECT_EQ(0, host.descriptionLocks(held));
    host.clearFaults();
    host.release(held);
    host.release(memory);
}

TEST_F(AccessTest, WriterRefusesEmptyAndUnrepresentableSizes) {
    struct Case {
        int32_t w, h;
    } cases[] = {{0, 1},          {1, 0},          {-1, 5},    {5, -1},    {0, 0},       {INT32_MIN, 1},
                 {0x7FFFFFFF, 1}, {0x40000000, 4}, {32768, 1}, {1, 32768}, {65535, 6000}};
    for (const Case& c : cases) {
        PictureWriter w;
        EXPECT_FALSE(NewPictureWriter(&w, c.w, c.h)) << c.w << "x" << c.h;
        EXPECT_EQ(nullptr, w.buffer);
    }
}

TEST_F(AccessTest, WriterTakesTheLargestSideAHostHolds) {
    PictureWriter w;
    ASSERT_TRUE(NewPictureWriter(&w, 32767, 1));
    FreePictureWriter(&w);
}

// A writer of a quarter huge page or more has a mapping of its own (not
// under AddressSanitizer, which watches the allocator's blocks only): blank
// through its spare row, and given back whole, so that thousands made and
// freed still each have one in a 32-bit address space (4000 of even 1.5 MB
// left behind would be 6 GB; the allocator's fallback would hide it).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kWritersMapped = false;
#else
constexpr bool kWritersMapped = true;
#endif
TEST_F(AccessTest, LargeWritersAreBlankToTheSpareRowAndGiveTheirRoomBack) {
    for (int32_t side : {256, 362, 363, 1000}) {
        PictureWriter w;
        ASSERT_TRUE(NewPictureWriter(&w, side, side)) << side;
        const size_t bytes = size_t(w.rowBytes) * (side + 1);
        EXPECT_TRUE(std::all_of(w.base, w.base + bytes, [](uint8_t b) { return b == 0; })) << side;
        w.base[0] = w.base[bytes - 1] = 0xFF;
        FreePictureWriter(&w);
        EXPECT_EQ(nullptr, w.buffer);
    }
    for (int i = 0; i < 4000; ++i) {
        PictureWriter w;
        ASSERT_TRUE(NewPictureWriter(&w, 512, 256)) << i;
        ASSERT_EQ(kWritersMapped, w.mappedBytes != 0) << i;
        w.base[size_t(w.rowBytes) * 257 - 1] = 1;
        FreePictureWriter(&w);
    }
}

// The band of reader rows is had the same way, and no taller than the
// picture: opened and closed thousands of times on one picture, each band
// still has its own mapping and reads the picture's rows.
TEST_F(AccessTest, ReaderBandsGiveTheirRoomBack) {
    const int w = 1000, h = 300;
    std::vector<uint32_t> px(size_t(w) * h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    REALpicture p = host.makePicture(w, h, px);
    const uint32_t last = host.held(px).back();  // as the server keeps it (depth 16: 5-6-5)
    for (int i = 0; i < 4000; ++i) {
        PictureBands bands;
        ASSERT_TRUE(OpenPictureBands(&bands, p)) << i;
        ASSERT_EQ(kWritersMapped, bands.bandMapped != 0) << i;
        if (i % 1000 == 0) {
            PictureReader rows;
            ASSERT_TRUE(PictureBandAt(&bands, h - 40, 40, &rows));
            EXPECT_EQ(last, PackColor(ReaderRow(rows, 39) + 3 * (w - 1))) << i;
        }
        ClosePictureBands(&bands);
    }
    EXPECT_EQ(0, host.descriptionLocks(p));
    host.release(p);
}

// A description the drawable does not bear out, or one whose copy no 32-bit
// size could count, is not read, and not cloned either.
TEST_F(AccessTest, ReaderRefusesADescriptionItCannotTrust) {
    REALpicture p = host.makePicture(5, 4, 0x102030u);
    for (th::Lie lie : {th::Lie::DescriptionLarger, th::Lie::DescriptionSmaller, th::Lie::DescriptionHuge}) {
        SCOPED_TRACE(static_cast<int>(lie));
        host.setLie(lie);
        auto snap = host.ledger().snapshot();
        PictureReader r;
        EXPECT_FALSE(GetPictureReader(&r, p));
        EXPECT_EQ(nullptr, r.base);
        EXPECT_EQ(0, host.descriptionLocks(p));
        EXPECT_EQ("", host.ledger().diffSince(snap));
        // Refusal must come before any attempt at a clone, which would copy from the same doubtful
        // description.
        EXPECT_EQ(0, host.serviceCount("newPicture"));
    }
    // The same picture opens once the host describes it properly, so the refusals left nothing
    // behind on it.
    host.setLie(th::Lie::None);
    PictureReader r;
    ASSERT_TRUE(GetPictureReader(&r, p));
    ClosePictureReader(&r);
    host.release(p);
}

TEST_F(AccessTest, BlankWriterRendersBlackAndHandsOverFourthBytesZero) {
    PictureWriter w;
    ASSERT_TRUE(NewPictureWriter(&w, 3, 2));
    // The writer uses four bytes a pixel, unlike the reader's three, so 3 pixels make 12 bytes and
    // two rows make the 24 compared below.
    EXPECT_EQ(12, w.rowBytes);
    REALpicture p = RenderPictureWriter(&w);
    ASSERT_NE(nullptr, p);
    // Rendering uses up the writer, so no FreePictureWriter follows.
    EXPECT_EQ(nullptr, w.buffer);
    EXPECT_EQ(std::vector<uint32_t>(6, 0), host.pixels(p));
    ASSERT_NE(nullptr, host.keptBuffer(p));
    EXPECT_EQ(std::vector<uint8_t>(24, 0), *host.keptBuffer(p));
    host.release(p);
}

TEST_F(AccessTest, RenderGivesNilWhenTheHostBuildsNothing) {
    host.setFault("REALBuildPictureFromBuffer", Fault::Fail);
    PictureWriter w;
    ASSERT_TRUE(NewPictureWriter(&w, 2, 2));
    EXPECT_EQ(nullptr, RenderPictureWriter(&w));
    EXPECT_EQ(nullptr, w.buffer);  // freed all the same
}

TEST_F(AccessTest, EditorNeverOpens) {
    REALpicture p = host.makePicture(2, 2, 0);
    PictureEditor e;
    // Filled with junk first, so that a null base afterwards can only come from the call.
    // ClosePictureEditor must then cope with an editor that did not open.
    memset(&e, 0x5A, sizeof e);
    EXPECT_FALSE(GetPictureEditor(&e, p));
    EXPECT_EQ(nullptr, e.base);
    ClosePictureEditor(&e);
    EXPECT_EQ(0, host.descriptionLocks(p));
    host.release(p);
}

class WholePictures : public PictureTest {};

TEST_F(WholePictures, BitmapIsTheSameObjectWithOneMoreReference) {
    REALpicture p = host.makePicture(2, 2, 0xABCDEF);
    auto result = host.callMethod(p, "BitmapKRV").asPicture();
    EXPECT_EQ(p, result);
    // One reference belongs to the test and one to the returned value, which is why the same
    // object is released twice.
    EXPECT_EQ(2, host.refCount(p));
    host.release(result);
    host.release(p);
    EXPECT_TRUE(CallNil("BitmapKRV").isNil());
}

TEST_F(WholePictures, CloneIsANewPictureWithTheSamePixels) {
    for (int depth : kPixmapDepths)
        for (bool colormaps : {true, false})
            for (Storage s : {Storage::Drawable, Storage::Memory}) {
                SCOPED_TRACE(testing::Message() << "depth " << depth << (colormaps ? ", colormap" : ", no colormap"));
                host.setPixmapDepth(depth);
                host.setPictureColormaps(colormaps);
                auto px = NumberedPixels(5, 3);
                REALpicture p = host.makePicture(5, 3, px, s);
                REALpicture c = Call(p, "CloneKRV");
                ASSERT_NE(nullptr, c);
                EXPECT_NE(p, c);
                EXPECT_EQ(5, host.width(c));
                EXPECT_EQ(3, host.height(c));
                // A pixmap holds the source as a new one would; memory exactly.
                EXPECT_EQ(host.held(px), Take(c));
                EXPECT_EQ(s == Storage::Memory ? px : host.held(px), host.pixels(p));
                host.release(p);
            }
    EXPECT_TRUE(CallNil("CloneKRV").isNil());
}

// The host running out of memory answers nil, as a host written in C does;
// no exception runs through the plugin's frames.  The limit binds a child
// process only (this program again, running the case below); the X server is
// not under it.
constexpr const char* kOutOfMemoryChild = "KRV_OUT_OF_MEMORY_CHILD";

long VirtualKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::atol(line.c_str() + 7);
    return -1;
}

TEST(HostOutOfMemory, ALargeCallGivesNilAndLeavesNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#endif
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        // Set in the child only, so the parent's environment is unchanged. Without it ChildCall
        // would skip itself and the run would count as a success.
        setenv(kOutOfMemoryChild, "1", 1);
        // This program by the name it was started under: under memcheck
        // /proc/self/exe would be the tool, and the child runs on its own.
        execl(program_invocation_name, program_invocation_name, "--gtest_filter=HostOutOfMemory.ChildCall",
              (char*)nullptr);
        // Reached only if execl fails. _exit leaves without running the exit handlers or flushing
        // the buffers copied from the parent, and the status 3 fails the check below.
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // The exit status has a meaning only after a normal exit, so this must hold before it is read.
    // A failed assertion in the child makes its status nonzero.
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(HostOutOfMemory, ChildCall) {
    if (!getenv(kOutOfMemoryChild)) GTEST_SKIP() << "run by ALargeCallGivesNilAndLeavesNothing";
    th::Host host;
    host.load(KRV_PICTURE_PLUGIN);
    REALpicture p = host.makePicture(1, 1, 0x808080u);
    // Room for the plugin's 144 MB result buffer, not for the host's copy of it.
    const long limitKiB = VirtualKiB() + 200 * 1024;
    rlimit limit = {static_cast<rlim_t>(limitKiB) * 1024, static_cast<rlim_t>(limitKiB) * 1024};
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &limit));
    th::Value r =
        host.callMethod(p, "ScaleKRV", {th::Value::integer(6000), th::Value::integer(6000), th::Value::boolean(false)});
    EXPECT_TRUE(r.isNil());
    EXPECT_LT(0, host.serviceExceptions()) << "the host never ran short: the limit missed its mark";
    host.release(p);
    EXPECT_EQ("", host.ledger().errorText());
    EXPECT_EQ("", host.ledger().diffSince(th::Ledger::Snapshot{}));
}

}  // namespace
