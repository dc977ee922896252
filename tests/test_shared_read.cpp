// The reader's two ways of fetching a drawable, shared-memory bands and the
// pixbuf, give the same bytes, from pixmaps of the screen's depth (16 or 24)
// and of an ARGB visual's; shared memory refused or short of memory, the
// reader still answers as before.  Expected bytes are what the server holds,
// read back by the host through GDK: at depth 16, 5-6-5 of each colour.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <random>

#include "host/host_services.h"
#include "picture/access/access.h"
#include "picture/access/byte_shuffles.h"
#include "picture/access/picture_bands.h"
#include "picture/access/processor.h"
#include "picture/access/server_copies.h"
#include "picture/access/shared_read.h"
#include "picture/analysis/min_max.h"
#include "picture/filters/convolution.h"
#include "picture/filters/lut3d.h"
#include "picture/filters/matrix.h"
#include "picture/filters/matrix3d.h"
#include "picture/filters/sepia.h"
#include "picture/geometry/free_rotation.h"
#include "picture/geometry/quarter_turns.h"
#include "picture/geometry/scaling.h"
#include "picture/interchange/binary_string.h"
#include "picture/interchange/memory_blocks.h"
#include "picture/tone/blend.h"
#include "picture/tone/brightness.h"
#include "picture/tone/colour_counting.h"
#include "picture/tone/combine.h"
#include "picture/tone/invert_autolevel.h"
#include "picture/tone/tint.h"
#include "tests/support/plugin_fixture.h"

namespace {

std::vector<uint8_t> Bytes(const std::vector<uint32_t>& px) {
    std::vector<uint8_t> rgb;
    for (uint32_t p : px) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    return rgb;
}

class SharedRead : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        gResolver = [](const char* name) { return th::Host::active()->resolve(name); };
    }
    void TearDown() override {
        ForcePixbufReads(false);
        SetSharedBandRows(0);
        FailSharedBandAfter(0);
        FailServerCopyAfter(0);
        UseServerCopies(true);
        th::Host::setSharedMemory(true);
        PictureTest::TearDown();
    }
    // The reader bytes of these pixels as a new picture of the host holds them.
    std::vector<uint8_t> Expected(const std::vector<uint32_t>& px) { return Bytes(host.held(px)); }
    void FindExtremesAtThisDepth();
    using BandedCall = std::function<REALpicture(th::Host&, REALpicture, REALpicture, REALpicture)>;
    void ExpectBandedCallAsWhole(const BandedCall& call, int width);
};

// Every word's top byte too: an ARGB pixmap keeps it as alpha, which no
// colour channel may take.
std::vector<uint32_t> RandomPixels(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> px(size_t(w) * h);
    for (uint32_t& p : px) p = rng();
    return px;
}

const int kDepths[] = {th::kScreenDepth, 32};

int32_t PixmapDepth(int depth) { return depth == th::kScreenDepth ? th::Host::screenDepth() : depth; }

// The depth the host's description gives, which is the pixmap's own.
int32_t DescribedDepth(REALpicture p) {
    REALpictureDescription d;
    if (!REALLockPictureDescription(p, &d)) return -1;
    REALUnlockPictureDescription(p);
    return d.depth;
}

// The pixel bytes of every row (padding left out), and which way they came.
struct Read {
    bool ok = false, shared = false;
    int32_t rowBytes = 0;
    std::vector<uint8_t> bytes;
};

Read ReadAll(REALpicture p) {
    Read out;
    PictureReader r;
    if (!GetPictureReader(&r, p)) return out;
    out.ok = true;
    out.shared = r.buffer != nullptr && r.pixbuf == nullptr;
    out.rowBytes = r.rowBytes;
    for (int32_t y = 0; y < r.height; ++y)
        out.bytes.insert(out.bytes.end(), ReaderRow(r, y), ReaderRow(r, y) + 3 * r.width);
    ClosePictureReader(&r);
    return out;
}


// Widths across the sixteen-pixel shuffle blocks and their remainders, one
// band or several (one row a band, a short last band), on both shuffle levels.
TEST_F(SharedRead, BandsGiveThePixbufBytes) {
    for (int depth : kDepths)
        for (bool colormaps : {true, false}) {
            host.setPixmapDepth(depth);
            host.setPictureColormaps(colormaps);
            for (int h : {1, 2, 7})
                for (int w = 1; w <= 70; ++w) {
                    SCOPED_TRACE(testing::Message()
                                 << w << "x" << h << ", depth " << depth << (colormaps ? "" : ", no colormap"));
                    const auto px = RandomPixels(w, h, uint32_t(w * 131 + h));
                    REALpicture p = host.makePicture(w, h, px);
                    ASSERT_EQ(PixmapDepth(depth), DescribedDepth(p));
                    ForcePixbufReads(true);
                    const Read pixbuf = ReadAll(p);
                    ForcePixbufReads(false);
                    ASSERT_TRUE(pixbuf.ok);
                    ASSERT_FALSE(pixbuf.shared);
                    ASSERT_EQ(Expected(px), pixbuf.bytes);
                    for (Level level : {Level::Sse2, Level::Ssse3})
                        for (int band : {0, 1, 3}) {
                            SCOPED_TRACE(testing::Message()
                                         << "band " << band << (level == Level::Sse2 ? ", SSE2" : ""));
                            PinLevel pin(level);
                            SetSharedBandRows(band);
                            const Read shared = ReadAll(p);
                            ASSERT_TRUE(shared.ok);
                            EXPECT_TRUE(shared.shared);
                            EXPECT_EQ(pixbuf.rowBytes, shared.rowBytes);
                            ASSERT_EQ(pixbuf.bytes, shared.bytes);
                        }
                    host.release(p);
                }
        }
}

// Every word a 5-6-5 pixmap can hold, and the colours at 8 bits that make
// them: shared bands and the pixbuf read each alike, on every level.
TEST_F(SharedRead, EverySixteenBitWordReadsAsThePixbufReadsIt) {
    std::vector<uint32_t> px(65536);
    for (uint32_t v = 0; v < 65536; ++v) px[v] = (v >> 11) << 19 | (v >> 5 & 63) << 10 | (v & 31) << 3;
    // Every bit below the kept ones set too, in a second picture.
    std::vector<uint32_t> high(px);
    for (uint32_t& p : high) p |= 0x070307;
    for (const auto* pixels : {&px, &high}) {
        REALpicture p = host.makePicture(256, 256, *pixels);
        ForcePixbufReads(true);
        const Read pixbuf = ReadAll(p);
        ForcePixbufReads(false);
        ASSERT_TRUE(pixbuf.ok);
        EXPECT_EQ(Expected(*pixels), pixbuf.bytes);
        for (Level level : {Level::Sse2, Level::Ssse3}) {
            PinLevel pin(level);
            const Read shared = ReadAll(p);
            EXPECT_TRUE(shared.shared);
            EXPECT_EQ(pixbuf.bytes, shared.bytes);
        }
        host.release(p);
    }
}

// A tall picture in the usual bands: more than one of about a megabyte.
TEST_F(SharedRead, TallPictureInUsualBands) {
    const int w = 1000, h = 700;
    const auto px = RandomPixels(w, h, 7);
    for (int depth : kDepths) {
        SCOPED_TRACE(depth);
        host.setPixmapDepth(depth);
        REALpicture p = host.makePicture(w, h, px);
        const Read shared = ReadAll(p);
        ASSERT_TRUE(shared.shared);
        EXPECT_EQ(Expected(px), shared.bytes);
        host.release(p);
    }
}

// With every segment refused, GDK makes no shared image and the pixbuf
// serves; once allowed again the next read is shared (the refusal did not
// turn shared memory off for the display).
TEST_F(SharedRead, RefusedSharedMemoryFallsBackToThePixbuf) {
    for (int depth : kDepths)
        for (bool colormaps : {true, false}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << (colormaps ? ", colormap" : ", no colormap"));
            host.setPixmapDepth(depth);
            host.setPictureColormaps(colormaps);
            const auto px = RandomPixels(37, 5, 3);
            REALpicture p = host.makePicture(37, 5, px);
            ReleaseSharedImage();  // a kept one would need no new segment
            th::Host::setSharedMemory(false);
            const Read refused = ReadAll(p);
            th::Host::setSharedMemory(true);
            ASSERT_TRUE(refused.ok);
            EXPECT_FALSE(refused.shared);
            EXPECT_EQ(Expected(px), refused.bytes);
            const Read shared = ReadAll(p);
            EXPECT_TRUE(shared.shared);
            EXPECT_EQ(refused.bytes, shared.bytes);
            host.release(p);
        }
}

// The shared path's buffer denied: no reader, no copy tried, nothing left.
TEST_F(SharedRead, DeniedBufferGivesNoReader) {
    for (int depth : kDepths) {
        SCOPED_TRACE(depth);
        host.setPixmapDepth(depth);
        REALpicture p = host.makePicture(20, 4, 0x123456);
        auto snap = host.ledger().snapshot();
        host.failPixelAllocation(1);
        PictureReader r;
        EXPECT_FALSE(GetPictureReader(&r, p));
        EXPECT_EQ(nullptr, r.base);
        EXPECT_EQ(0, host.descriptionLocks(p));
        EXPECT_EQ("", host.ledger().diffSince(snap));
        host.failPixelAllocation(0);
        host.release(p);
    }
}

// Asked for more than the pixmap holds, the shared path reads nothing (as
// the pixbuf would), rather than leave rows unfilled.
TEST_F(SharedRead, SizeBeyondThePixmapReadsNothing) {
    REALpicture p = host.makePicture(4, 3, 0x102030);
    REALpictureDescription d;
    ASSERT_TRUE(REALLockPictureDescription(p, &d));
    GdkDrawable* pixmap = reinterpret_cast<GdkDrawable*>(d.pictureData);
    struct Case {
        int32_t w, h;
        bool read;
    } cases[] = {{4, 3, true}, {5, 3, false}, {4, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        int32_t rowBytes = 0;
        bool outOfMemory = true;
        uint8_t* rows = ReadDrawableShared(pixmap, nullptr, c.w, c.h, &rowBytes, &outOfMemory);
        EXPECT_EQ(c.read, rows != nullptr);
        EXPECT_FALSE(outOfMemory);
        free(rows);
    }
    REALUnlockPictureDescription(p);
    host.release(p);
}

// Band by band, every row comes once, in order, with the bytes a whole
// reader holds; the bands are no taller than asked.
struct Bands {
    std::vector<uint8_t> bytes;
    int32_t next = 0, tallest = 0;
    bool inOrder = true;
    void operator()(const PictureReader& rows, int32_t y) {
        inOrder = inOrder && y == next;
        next = y + rows.height;
        tallest = rows.height > tallest ? rows.height : tallest;
        for (int32_t r = 0; r < rows.height; ++r)
            bytes.insert(bytes.end(), ReaderRow(rows, r), ReaderRow(rows, r) + 3 * rows.width);
    }
};

TEST_F(SharedRead, BandsComeInOrderWithTheReaderBytes) {
    for (int w : {1, 17, 70})
        for (int h : {1, 7}) {
            const auto px = RandomPixels(w, h, uint32_t(w + 7 * h));
            REALpicture p = host.makePicture(w, h, px);
            for (int band : {0, 1, 3}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << ", band " << band);
                SetSharedBandRows(band);
                Bands got;
                ASSERT_EQ(BandRead::Read, ForEachPictureBand(p, got));
                EXPECT_TRUE(got.inOrder);
                EXPECT_EQ(h, got.next);
                EXPECT_LE(got.tallest, band ? band : h);
                EXPECT_EQ(Expected(px), got.bytes);
            }
            host.release(p);
        }
}

// Only the shared way reads in bands: the others decline with nothing
// given, and a denied band buffer is out of memory, nothing left over.
TEST_F(SharedRead, BandsDeclinedOrShortOfMemory) {
    const auto px = RandomPixels(9, 4, 5);
    REALpicture drawn = host.makePicture(9, 4, px);
    REALpicture inMemory = host.makePicture(9, 4, px, th::Storage::Memory);
    Bands none;
    EXPECT_EQ(BandRead::Declined, ForEachPictureBand(nullptr, none));
    EXPECT_EQ(BandRead::Declined, ForEachPictureBand(inMemory, none));
    ForcePixbufReads(true);
    EXPECT_EQ(BandRead::Declined, ForEachPictureBand(drawn, none));
    ForcePixbufReads(false);
    ReleaseSharedImage();
    th::Host::setSharedMemory(false);
    EXPECT_EQ(BandRead::Declined, ForEachPictureBand(drawn, none));
    th::Host::setSharedMemory(true);
    EXPECT_TRUE(none.bytes.empty());
    auto snap = host.ledger().snapshot();
    host.failPixelAllocation(1);
    EXPECT_EQ(BandRead::OutOfMemory, ForEachPictureBand(drawn, none));
    host.failPixelAllocation(0);
    EXPECT_TRUE(none.bytes.empty());
    EXPECT_EQ(0, host.descriptionLocks(drawn));
    EXPECT_EQ("", host.ledger().diffSince(snap));
    host.release(drawn);
    host.release(inMemory);
}

// A count made band by band is the count over a whole reader, whichever way
// the picture is read.
TEST_F(SharedRead, ColourCountedInBandsAsOverTheWholePicture) {
    const int w = 13, h = 11;
    // A colour the screen holds as it is, a third of the pixels.
    const uint32_t colour = host.held({0x336699}, true)[0];
    std::vector<uint32_t> px = RandomPixels(w, h, 9);
    for (size_t i = 0; i < px.size(); i += 3) px[i] = colour;
    REALpicture drawn = host.makePicture(w, h, px);
    REALpicture inMemory = host.makePicture(w, h, px, th::Storage::Memory);
    const std::vector<uint32_t> held = host.held(px);
    const int32_t expected = int32_t(std::count(held.begin(), held.end(), colour));
    ASSERT_LE(int32_t((px.size() + 2) / 3), expected);
    for (int band : {0, 1, 4}) {
        SCOPED_TRACE(testing::Message() << "band " << band);
        SetSharedBandRows(band);
        EXPECT_EQ(expected, CountColorKRV(drawn, colour));
        EXPECT_EQ(expected, CountColorKRV(inMemory, colour));
    }
    ForcePixbufReads(true);
    EXPECT_EQ(expected, CountColorKRV(drawn, colour));
    ForcePixbufReads(false);
    // Words as the server keeps them need no buffer of ours; at depth 16
    // they are converted into one, and without it there is no count.
    host.failPixelAllocation(1);
    EXPECT_EQ(th::Host::screenDepth() == 16 ? -1 : expected, CountColorKRV(drawn, colour));
    host.failPixelAllocation(0);
    host.release(drawn);
    host.release(inMemory);
}

// A filter record's Run on source, the record holding its own reference to
// it as the host's would; the destination is given back (nil if Run failed).
template <class Record>
REALpicture RunFilterOn(REALpicture source, const std::function<bool(Record&)>& run,
                        const std::function<void(Record&)>& set) {
    Record record{};
    set(record);
    REALLockObject(source);
    record.pictures.source = source;
    REALpicture result = nullptr;
    if (run(record)) std::swap(result, record.pictures.destination);
    ReleaseFilterPictures(record.pictures);
    return result;
}

// The filters read in bands, each with a region short of the picture's
// edges (or up to the bottom one) and weights whose sums leave 0..255.
REALpicture SepiaInARegion(REALpicture a) {
    return RunFilterOn<SepiaRecord>(a, PictureSepiaRun, [](SepiaRecord& r) {
        PictureSepiaConstructor(r);
        r.region = {3, 5, 30, 17};
        r.sepiaRed = 40;
        r.sepiaBlue = -20;
    });
}
REALpicture SepiaToTheBottom(REALpicture a) {
    return RunFilterOn<SepiaRecord>(a, PictureSepiaRun, [](SepiaRecord& r) {
        r.region = {0, 9, 0, 0};
        r.factorRed = -0.5;
        r.factorGreen = 1.25;
        r.sepiaGreen = 10;
    });
}
REALpicture ColourMatrixInARegion(REALpicture a) {
    return RunFilterOn<Matrix3DRecord>(a, PictureMatrix3DRun, [](Matrix3DRecord& r) {
        const double m[] = {0.9, 0.3, -0.2, 5, 0, 0.1, 1.1, 0.05, -3, 0, -0.4, 0.2, 1.3, 0, 0, 7, -2, 1.5};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) r.matrix[k * kMatrixSide + i] = m[k * 4 + i];
        for (int k = 0; k < 3; ++k) r.matrix[3 * kMatrixSide + k] = m[12 + k];
        r.region = {1, 2, 36, 22};
    });
}
REALpicture LutInARegion(REALpicture a) {
    return RunFilterOn<Lut3DRecord>(a, PictureLut3DRun, [](Lut3DRecord& r) {
        std::mt19937 rng(12);
        for (double& v : r.table) v = double(int(rng() % 330) - 30) + 0.25;
        r.region = {2, 4, 35, 19};
    });
}

// The neighbourhood filters, whose bands are read with the rows above and
// below them: the 5 x 5 kernel in a region, scaled and on two channels,
// and separable taps of whole-number weights, of fractions (the plain
// sums) and of an even count.
REALpicture MatrixInARegion(REALpicture a) {
    return RunFilterOn<MatrixRecord>(a, PictureMatrixRun, [](MatrixRecord& r) {
        PictureMatrixConstructor(r);
        for (int i = 0; i < kKernelSide * kKernelSide; ++i) r.weights[i] = (i * 7) % 3 - 1;
        r.weights[12] = 2;
        r.displacement = -20;
        r.region = {2, 3, 34, 20};
    });
}
REALpicture MatrixScaledOnTwoChannels(REALpicture a) {
    return RunFilterOn<MatrixRecord>(
        a, [](MatrixRecord& r) { return PictureMatrixRunRGB(r, true, false, true); },
        [](MatrixRecord& r) {
            for (int i = 0; i < kKernelSide * kKernelSide; ++i) r.weights[i] = i % 3;
            r.scaleFactor = 0.04;
            r.displacement = 4;
        });
}
REALpicture ConvolutionOf(REALpicture a, std::vector<double> taps, int32_t channels) {
    return RunFilterOn<ConvolutionRecord>(
        a, [channels](ConvolutionRecord& r) { return PictureConvolutionRun(r, channels); },
        [&](ConvolutionRecord& r) {
            r.valueCount = int32_t(taps.size());
            for (size_t i = 0; i < taps.size(); ++i) {
                r.hor[i] = taps[i];
                r.ver[taps.size() - 1 - i] = taps[i];
            }
        });
}

// An export into a block with other bytes before, between and after its
// samples, exactly as long as the samples reach (the last pixel's slot cut
// short at its span); the block's bytes, one a pixel, as a one-row picture
// in memory, or nil when the export refused.
using BlockExport = std::function<bool(REALpicture, REALmemoryBlock, int32_t offset)>;
REALpicture ExportedBlock(th::Host& h, REALpicture a, int32_t stride, int32_t span, const BlockExport& copy) {
    const int32_t offset = 5;
    const size_t size = offset + size_t(stride) * (size_t(h.width(a)) * h.height(a) - 1) + span;
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 37 + 11);
    REALmemoryBlock block = h.makeMemoryBlock(bytes);
    REALpicture r = nullptr;
    if (copy(a, block, offset)) {
        bytes = h.bytes(block);
        r = h.makePicture(int(size), 1, std::vector<uint32_t>(bytes.begin(), bytes.end()), th::Storage::Memory);
    }
    h.release(block);
    return r;
}

// A banded-call entry for an export of `stride`-byte slots cut short at `span`.
std::function<REALpicture(th::Host&, REALpicture, REALpicture, REALpicture)> BlockExportCall(int32_t stride,
                                                                                             int32_t span,
                                                                                             BlockExport copy) {
    return
        [=](th::Host& h, REALpicture a, REALpicture, REALpicture) { return ExportedBlock(h, a, stride, span, copy); };
}

// The same for a one-channel export, its pixels `stride` bytes apart.
using ChannelExport = bool (*)(REALpicture, REALmemoryBlock, int32_t offset, int32_t pixelByteSize);
std::function<REALpicture(th::Host&, REALpicture, REALpicture, REALpicture)> ChannelExportCall(ChannelExport copy,
                                                                                               int32_t stride) {
    return BlockExportCall(stride, 1,
                           [=](REALpicture p, REALmemoryBlock b, int32_t o) { return copy(p, b, o, stride); });
}

// Every call that reads its pictures a band at a time gives what it gives
// over whole readers (the pixbuf's), whatever the band, when a band read
// fails part way (the rest then comes from a whole reader), and for storage
// that no band serves, from pixmaps of the screen's depth and of an ARGB
// visual's; nothing left behind.
TEST_F(SharedRead, BandedCallsGiveTheWholeReadersResults) {
    // Called here, not through the host's copy of the plugin, so that the
    // switches above reach them.
    const struct {
        const char* what;
        BandedCall call;
        int width = 37;  // a remainder past every group of pixels
    } kCalls[] = {
        {"brightness", [](th::Host&, REALpicture a, REALpicture,
                          REALpicture) { return ChangeBrightnessAbsoluteKRV3(a, 20.5, -15, 35); }},
        {"linear",
         [](th::Host&, REALpicture a, REALpicture, REALpicture) { return ChangeBrightnessLinearKRV1(a, 40); }},
        {"contrast", [](th::Host&, REALpicture a, REALpicture, REALpicture) { return ChangeContrastKRV1(a, 0.3); }},
        {"custom", [](th::Host&, REALpicture a, REALpicture, REALpicture) { return ChangeCustomKRV(a, 1.2, -10); }},
        {"invert across bands",
         [](th::Host&, REALpicture a, REALpicture, REALpicture) { return InvertKRV(a, 3, 5, 20, 11); }},
        {"invert from far above",
         [](th::Host&, REALpicture a, REALpicture, REALpicture) { return InvertKRV(a, 0, INT32_MIN, 9, INT32_MAX); }},
        {"transform colours",
         [](th::Host& h, REALpicture a, REALpicture, REALpicture) {
             std::vector<uint8_t> levels(256);
             for (int i = 0; i < 256; ++i) levels[i] = uint8_t(i * 7 + 3);
             REALmemoryBlock table = h.makeMemoryBlock(levels);
             REALpicture r = TransformColorsKRV(a, table, table, table);
             h.release(table);
             return r;
         }},
        {"tint",
         [](th::Host&, REALpicture a, REALpicture, REALpicture) { return TintPictureKRV(a, 0x4C961D, 0xF0C8A0); }},
        {"blend",
         [](th::Host&, REALpicture a, REALpicture b, REALpicture) { return BlendPicturesKRV(a, 0.3, b, 0.7); }},
        {"mask blend",
         [](th::Host&, REALpicture a, REALpicture b, REALpicture c) { return BlendPicturesWithMaskKRV(a, b, c); }},
        {"combine", [](th::Host&, REALpicture a, REALpicture b, REALpicture c) { return CombinePicturesKRV(a, b, c); }},
        {"auto level", [](th::Host&, REALpicture a, REALpicture, REALpicture) { return AutoLevelKRV(a); }},
        {"sepia in a region", [](th::Host&, REALpicture a, REALpicture, REALpicture) { return SepiaInARegion(a); }},
        {"sepia to the bottom", [](th::Host&, REALpicture a, REALpicture, REALpicture) { return SepiaToTheBottom(a); }},
        {"colour matrix", [](th::Host&, REALpicture a, REALpicture, REALpicture) { return ColourMatrixInARegion(a); }},
        {"3-D table", [](th::Host&, REALpicture a, REALpicture, REALpicture) { return LutInARegion(a); }},
        {"5 x 5 kernel", [](th::Host&, REALpicture a, REALpicture, REALpicture) { return MatrixInARegion(a); }},
        {"5 x 5 kernel scaled",
         [](th::Host&, REALpicture a, REALpicture, REALpicture) { return MatrixScaledOnTwoChannels(a); }},
        {"five whole taps",
         [](th::Host&, REALpicture a, REALpicture, REALpicture) {
             return ConvolutionOf(a, {0.25, -0.5, 1.5, 0.5, -0.75}, 7);
         }},
        {"three fractional taps on green",
         [](th::Host&, REALpicture a, REALpicture, REALpicture) {
             return ConvolutionOf(a, {0.3, 0.45, 0.3}, 2);
         }},
        {"four taps",
         [](th::Host&, REALpicture a, REALpicture, REALpicture) {
             return ConvolutionOf(a, {1, 2, -1, 0.5}, 5);
         }},
        {"free rotation",
         [](th::Host&, REALpicture a, REALpicture, REALpicture) { return RotateKRV(a, 30, 0x123456); }},
        {"free rotation past a half turn",
         [](th::Host&, REALpicture a, REALpicture, REALpicture) { return RotateKRV(a, 200, 0x123456); }},
        {"quarter turn", [](th::Host&, REALpicture a, REALpicture, REALpicture) { return Rotate90KRV(a); }},
        {"half turn", [](th::Host&, REALpicture a, REALpicture, REALpicture) { return Rotate180KRV(a); }},
        {"quarter turn clockwise", [](th::Host&, REALpicture a, REALpicture, REALpicture) { return Rotate270KRV(a); }},
        {"mirror left to right", [](th::Host&, REALpicture a, REALpicture, REALpicture) { return HMirrorKRV(a); }},
        {"mirror top to bottom", [](th::Host&, REALpicture a, REALpicture, REALpicture) { return VMirrorKRV(a); }},
        // The box method's windows: blocks that overlap, blocks that do
        // not, one row each where it grows, and blocks taller than a band
        // (over a whole reader then).
        {"box shrink, blocks overlapping",
         [](th::Host&, REALpicture a, REALpicture, REALpicture) { return ScaleKRV(a, 16, 10, false); }},
        {"box shrink, blocks apart",
         [](th::Host&, REALpicture a, REALpicture, REALpicture) { return ScaleKRV(a, 12, 7, false); }},
        {"box grow", [](th::Host&, REALpicture a, REALpicture, REALpicture) { return ScaleKRV(a, 50, 40, false); }},
        {"box blocks taller than a band",
         [](th::Host&, REALpicture a, REALpicture, REALpicture) { return ScaleKRV(a, 5, 2, false); }},
        // The exports into MemoryBlocks, in each shape their kernels take;
        // at a width of whole groups, the rows lie end to end and the last
        // group holds the block's last pixel.
        {"RGB into a block", BlockExportCall(3, 3, CopyRGBtoMemoryblockKRV)},
        {"RGB into a block, rows of whole groups", BlockExportCall(3, 3, CopyRGBtoMemoryblockKRV), 36},
        {"ARGB little-endian, alpha written", BlockExportCall(4, 4,
                                                              [](REALpicture p, REALmemoryBlock b, int32_t o) {
                                                                  return CopyARGBtoMemoryblockKRV(p, b, o, true, 200);
                                                              })},
        {"ARGB big-endian, alpha kept", BlockExportCall(4, 4,
                                                        [](REALpicture p, REALmemoryBlock b, int32_t o) {
                                                            return CopyARGBtoMemoryblockKRV(p, b, o, false, -1);
                                                        })},
        {"red, a byte each", ChannelExportCall(CopyRtoMemoryblockKRV, 1)},
        {"green, 3 bytes apart", ChannelExportCall(CopyGtoMemoryblockKRV, 3)},
        {"blue, 4 bytes apart", ChannelExportCall(CopyBtoMemoryblockKRV, 4)},
        {"blue, 4 bytes apart, rows of whole groups", ChannelExportCall(CopyBtoMemoryblockKRV, 4), 36},
        {"red, 5 bytes apart", ChannelExportCall(CopyRtoMemoryblockKRV, 5)},
    };
    for (int depth : kDepths) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        host.setPixmapDepth(depth);
        for (const auto& c : kCalls) {
            SCOPED_TRACE(c.what);
            ExpectBandedCallAsWhole(c.call, c.width);
        }
    }
}

void SharedRead::ExpectBandedCallAsWhole(const BandedCall& call, int w) {
    // Tall enough for the quarter turns' 32-row blocks to span bands of 40.
    const int h = 71;
    REALpicture pictures[2][3] = {};
    for (int i = 0; i < 3; ++i) {
        const auto px = RandomPixels(w, h, uint32_t(40 + i));
        pictures[0][i] = host.makePicture(w, h, px);
        pictures[1][i] = host.makePicture(w, h, px, th::Storage::Memory);
    }
    auto run = [&](int storage) {
        const auto before = host.ledger().snapshot();
        REALpicture r = call(host, pictures[storage][0], pictures[storage][1], pictures[storage][2]);
        EXPECT_EQ("", host.ledger().diffSince(before, {r}));
        for (REALpicture p : pictures[storage]) EXPECT_EQ(0, host.descriptionLocks(p));
        std::vector<uint32_t> px = r ? host.pixels(r) : std::vector<uint32_t>();
        if (r) host.release(r);
        return px;
    };
    ForcePixbufReads(true);
    const auto whole = run(0);
    ForcePixbufReads(false);
    EXPECT_FALSE(whole.empty());
    for (bool copies : {true, false}) {
        SCOPED_TRACE(copies ? "bands sent ahead" : "through GDK's copies");
        UseServerCopies(copies);
        for (int band : {0, 1, 3, 4, 7, 40}) {
            SCOPED_TRACE(testing::Message() << "band " << band);
            SetSharedBandRows(band);
            EXPECT_EQ(whole, run(0));
            for (int failing : {1, 3}) {
                SCOPED_TRACE(testing::Message() << "band read " << failing << " fails");
                FailSharedBandAfter(failing);
                EXPECT_EQ(whole, run(0));
                FailSharedBandAfter(0);
                // Refused by the server: an X error, caught, and the same fallback.
                FailServerCopyAfter(failing);
                EXPECT_EQ(whole, run(0));
                FailServerCopyAfter(0);
            }
        }
    }
    UseServerCopies(true);
    SetSharedBandRows(0);
    EXPECT_EQ(whole, run(1));
    ReleaseSharedImage();
    th::Host::setSharedMemory(false);
    EXPECT_EQ(whole, run(0));
    th::Host::setSharedMemory(true);
    for (auto& row : pictures)
        for (REALpicture p : row) host.release(p);
}

// The exports write nothing before the picture's first band is read: where
// neither that band nor a whole reader can be had, the block keeps every
// byte.  Where a later band fails and no whole reader can be had either,
// the call fails with the rows of the bands before it written, and no byte
// past them.  (The first pixel allocation is the band's, the second the
// whole reader's.)
TEST_F(SharedRead, ExportsLeaveTheBlockAsItWasWhenThePictureCannotBeRead) {
    const int w = 37, h = 71, band = 7;
    const auto px = RandomPixels(w, h, 17);
    const std::vector<uint8_t> rgb = Expected(px);
    REALpicture drawn = host.makePicture(w, h, px);
    const struct {
        const char* what;
        int32_t bytesPerPixel;
        BlockExport copy;
    } kExports[] = {
        {"RGB", 3, CopyRGBtoMemoryblockKRV},
        {"ARGB", 4,
         [](REALpicture p, REALmemoryBlock b, int32_t o) { return CopyARGBtoMemoryblockKRV(p, b, o, true, 9); }},
        {"red", 1, [](REALpicture p, REALmemoryBlock b, int32_t o) { return CopyRtoMemoryblockKRV(p, b, o, 1); }},
    };
    SetSharedBandRows(band);
    for (const auto& e : kExports)
        for (int failing : {1, 3}) {
            SCOPED_TRACE(testing::Message() << e.what << ", band read " << failing << " fails");
            const std::vector<uint8_t> untouched(size_t(e.bytesPerPixel) * w * h, 0xAB);
            REALmemoryBlock block = host.makeMemoryBlock(untouched);
            const auto before = host.ledger().snapshot();
            FailSharedBandAfter(failing);
            host.failPixelAllocation(2);
            EXPECT_FALSE(e.copy(drawn, block, 0));
            host.failPixelAllocation(0);
            FailSharedBandAfter(0);
            EXPECT_EQ("", host.ledger().diffSince(before));
            EXPECT_EQ(0, host.descriptionLocks(drawn));
            const std::vector<uint8_t> bytes = host.bytes(block);
            const size_t written = size_t(failing - 1) * band * w * e.bytesPerPixel;
            EXPECT_EQ(std::vector<uint8_t>(untouched.begin() + written, untouched.end()),
                      std::vector<uint8_t>(bytes.begin() + written, bytes.end()));
            if (e.bytesPerPixel == 3) {
                EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + written),
                          std::vector<uint8_t>(bytes.begin(), bytes.begin() + written));
            }
            host.release(block);
        }
    host.release(drawn);
}

// The binary string is written band by band into its own buffer: the same
// bytes as from the pixbuf's whole read, whatever the band, when a band read
// fails part way, and from memory storage.
TEST_F(SharedRead, BinaryStringFromBandsHoldsTheWholeReadersBytes) {
    const int w = 37, h = 71;
    const auto px = RandomPixels(w, h, 91);
    REALpicture drawn = host.makePicture(w, h, px), inMemory = host.makePicture(w, h, px, th::Storage::Memory);
    auto bytes = [&](REALpicture p) {
        const auto before = host.ledger().snapshot();
        REALstring s = PicturetoBinaryStringKRV(p);
        EXPECT_EQ("", host.ledger().diffSince(before, {s}));
        EXPECT_EQ(0, host.descriptionLocks(p));
        const std::string text = s ? host.text(s) : std::string();
        if (s) host.release(s);
        return text;
    };
    ForcePixbufReads(true);
    const std::string whole = bytes(drawn);
    ForcePixbufReads(false);
    ASSERT_EQ(size_t(kBinaryHeaderSize) + 3 * w * h, whole.size());
    for (int band : {0, 1, 3, 7, 40}) {
        SCOPED_TRACE(testing::Message() << "band " << band);
        SetSharedBandRows(band);
        EXPECT_EQ(whole, bytes(drawn));
        FailSharedBandAfter(2);
        EXPECT_EQ(whole, bytes(drawn));
        FailSharedBandAfter(0);
    }
    SetSharedBandRows(0);
    EXPECT_EQ(whole, bytes(inMemory));
    host.release(drawn);
    host.release(inMemory);
}

// The min/max search over bands finds what a scan of the pixbuf's whole
// reader finds, with extremes in later bands and ties across band edges,
// from pixmaps of the screen's depth and of an ARGB visual's (whose alpha
// no group may take).
TEST_F(SharedRead, ExtremesFoundInBandsAsOverTheWholePicture) {
    for (int depth : kDepths) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        host.setPixmapDepth(depth);
        FindExtremesAtThisDepth();
    }
}

void SharedRead::FindExtremesAtThisDepth() {
    const int w = 29, h = 23;
    std::mt19937 rng(5);
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t red = std::min<uint32_t>(255, uint32_t(y) * 11 + rng() % 8);
            const uint32_t green = 255 - std::min<uint32_t>(255, uint32_t(y) * 10 + (x == 17 ? 9 : 0));
            const uint32_t blue = 40 + uint32_t(std::abs(y - 13)) * 9 + rng() % 4;
            px[size_t(y) * w + x] = (rng() & 0xFF000000) | red << 16 | green << 8 | blue;
        }
    REALpicture drawn = host.makePicture(w, h, px);
    REALpicture inMemory = host.makePicture(w, h, px, th::Storage::Memory);
    const ExtremeSearch kSearches[] = {{kAllGroups, true}, {kAllGroups, false}, {kRedGroup, true}, {kSumGroup, false}};
    auto find = [&](REALpicture p, ExtremeSearch search) {
        MinMaxRecord r;
        memset(&r, 0x5A, sizeof r);
        EXPECT_TRUE(FindExtremes(&r, p, search));
        EXPECT_EQ(0, host.descriptionLocks(p));
        const int32_t* v = reinterpret_cast<const int32_t*>(&r);
        return std::vector<int32_t>(v, v + 24);
    };
    for (const ExtremeSearch& search : kSearches) {
        SCOPED_TRACE(testing::Message() << "groups " << search.groups << (search.maxima ? "" : ", minima"));
        const auto before = host.ledger().snapshot();
        ForcePixbufReads(true);
        const auto whole = find(drawn, search);
        ForcePixbufReads(false);
        if (search.maxima) {
            EXPECT_LT(7, whole[1]) << "the red maximum lies past the first bands";
        }
        for (int band : {0, 1, 3, 7}) {
            SCOPED_TRACE(testing::Message() << "band " << band);
            SetSharedBandRows(band);
            EXPECT_EQ(whole, find(drawn, search));
            for (int failing : {1, 3}) {
                SCOPED_TRACE(testing::Message() << "band read " << failing << " fails");
                FailSharedBandAfter(failing);
                EXPECT_EQ(whole, find(drawn, search));
                FailSharedBandAfter(0);
            }
        }
        SetSharedBandRows(0);
        EXPECT_EQ(whole, find(inMemory, search));
        th::Host::setSharedMemory(false);
        EXPECT_EQ(whole, find(drawn, search));
        th::Host::setSharedMemory(true);
        EXPECT_EQ("", host.ledger().diffSince(before));
    }
    host.release(drawn);
    host.release(inMemory);
}

// A band that fails part way when the whole reader it falls back on cannot
// be had either: each filter run then fails as an unreadable source does,
// with the writer and bands let go and nothing stored, or gives the result
// in full.
TEST_F(SharedRead, FilterRunsWhoseFallbackFailsEndCleanly) {
    const struct {
        const char* what;
        REALpicture (*run)(REALpicture);
    } kRuns[] = {{"sepia", SepiaInARegion},
                 {"colour matrix", ColourMatrixInARegion},
                 {"3-D table", LutInARegion},
                 {"5 x 5 kernel", MatrixInARegion},
                 {"five whole taps", [](REALpicture a) {
                      return ConvolutionOf(a, {0.25, -0.5, 1.5, 0.5, -0.75}, 7);
                  }}};
    const int w = 37, h = 23;
    REALpicture p = host.makePicture(w, h, RandomPixels(w, h, 77));
    for (const auto& r : kRuns) {
        SCOPED_TRACE(r.what);
        ForcePixbufReads(true);
        REALpicture expected = r.run(p);
        ForcePixbufReads(false);
        ASSERT_NE(nullptr, expected);
        const auto whole = host.pixels(expected);
        host.release(expected);
        SetSharedBandRows(7);
        // The writer, the band buffer, the kernel's table where it has
        // one, then the whole reader the failed band falls back on.
        int lastRefused = 0;
        for (int nth = 1; nth <= 7; ++nth) {
            SCOPED_TRACE(testing::Message() << "allocation " << nth << " denied");
            const auto before = host.ledger().snapshot();
            FailSharedBandAfter(2);
            host.failPixelAllocation(nth);
            REALpicture got = r.run(p);
            host.failPixelAllocation(0);
            FailSharedBandAfter(0);
            EXPECT_EQ("", got ? host.ledger().diffSince(before, {got}) : host.ledger().diffSince(before));
            EXPECT_EQ(0, host.descriptionLocks(p));
            if (got) {
                EXPECT_EQ(whole, host.pixels(got));
                host.release(got);
            } else {
                lastRefused = nth;
            }
        }
        EXPECT_LE(3, lastRefused) << "no run failed past its writer and band buffer";
        SetSharedBandRows(0);
    }
    host.release(p);
}

// A picture's colours read band by band, as words or as reader pixels, and
// where the bands fell.
struct BandColours {
    bool ok = false, inOrder = true;
    int32_t next = 0, tallest = 0;
    std::vector<uint32_t> colours;
    void band(int32_t y, int32_t rows) {
        inOrder = inOrder && y == next;
        next = y + rows;
        tallest = std::max(tallest, rows);
    }
};

BandColours WordBandColours(REALpicture p) {
    BandColours out;
    out.ok = ReadEachWordBand(p, [&](const PictureWords& words, int32_t y) {
        out.band(y, words.height);
        for (int32_t r = 0; r < words.height; ++r)
            for (int32_t x = 0; x < words.width; ++x) out.colours.push_back(WordsRow(words, r)[x] & 0xFFFFFF);
    });
    return out;
}

BandColours ReaderBandColours(REALpicture p) {
    BandColours out;
    out.ok = ReadEachBand(p, [&](const PictureReader& rows, int32_t y) {
        out.band(y, rows.height);
        for (int32_t r = 0; r < rows.height; ++r)
            for (int32_t x = 0; x < rows.width; ++x) out.colours.push_back(PackColor(ReaderRow(rows, r) + 3 * x));
    });
    return out;
}

// Word bands hold the colours the reader's bands hold, in the same bands:
// straight from the shared image, converted from 5-6-5, over the pixbuf,
// over a whole reader after a band read fails part way, and for storage no
// band serves.  Without their buffer, where they need one, there are none.
TEST_F(SharedRead, WordBandsHoldTheReaderBandsColours) {
    const struct {
        const char* what;
        bool pixbuf, copies;
        int32_t failing, refused;
    } kWays[] = {{"shared", false, true, 0, 0},         {"through GDK's copies", false, false, 0, 0},
                 {"pixbuf", true, true, 0, 0},          {"band 1 fails", false, true, 1, 0},
                 {"band 3 fails", false, true, 3, 0},   {"GDK's band 3 fails", false, false, 3, 0},
                 {"copy 1 refused", false, true, 0, 1}, {"copy 3 refused", false, true, 0, 3}};
    const struct { int32_t w, h; } kSizes[] = {{1, 1}, {5, 7}, {17, 3}, {70, 7}};
    for (int depth : kDepths) {
        host.setPixmapDepth(depth);
        for (const auto& z : kSizes) {
            const auto px = RandomPixels(z.w, z.h, uint32_t(z.w * 7 + z.h));
            REALpicture drawn = host.makePicture(z.w, z.h, px);
            REALpicture inMemory = host.makePicture(z.w, z.h, px, th::Storage::Memory);
            for (int band : {0, 1, 3})
                for (const auto& way : kWays)
                    for (REALpicture p : {drawn, inMemory}) {
                        SCOPED_TRACE(testing::Message() << z.w << "x" << z.h << ", depth " << depth << ", band " << band
                                                        << ", " << way.what << (p == drawn ? "" : ", memory"));
                        SetSharedBandRows(band);
                        ForcePixbufReads(way.pixbuf);
                        UseServerCopies(way.copies);
                        FailSharedBandAfter(way.failing);
                        FailServerCopyAfter(way.refused);
                        const BandColours words = WordBandColours(p);
                        FailSharedBandAfter(way.failing);
                        FailServerCopyAfter(way.refused);
                        const BandColours bytes = ReaderBandColours(p);
                        FailSharedBandAfter(0);
                        FailServerCopyAfter(0);
                        UseServerCopies(true);
                        ForcePixbufReads(false);
                        ASSERT_TRUE(words.ok);
                        ASSERT_TRUE(bytes.ok);
                        if (p == drawn) {
                            EXPECT_EQ(host.held(px), words.colours);
                        }
                        EXPECT_EQ(bytes.colours, words.colours);
                        EXPECT_TRUE(words.inOrder);
                        EXPECT_EQ(z.h, words.next);
                        EXPECT_EQ(bytes.tallest, words.tallest);
                        EXPECT_EQ(0, host.descriptionLocks(p));
                    }
            SetSharedBandRows(0);
            for (bool pixbuf : {false, true}) {
                SCOPED_TRACE(pixbuf ? "pixbuf, buffer denied" : "shared, buffer denied");
                const auto before = host.ledger().snapshot();
                ForcePixbufReads(pixbuf);
                host.failPixelAllocation(1);
                const BandColours denied = WordBandColours(drawn);
                host.failPixelAllocation(0);
                ForcePixbufReads(false);
                const bool needsBuffer = pixbuf || DescribedDepth(drawn) == 16;
                EXPECT_EQ(!needsBuffer, denied.ok);
                EXPECT_EQ(needsBuffer, denied.colours.empty());
                EXPECT_EQ(0, host.descriptionLocks(drawn));
                EXPECT_EQ("", host.ledger().diffSince(before));
            }
            host.release(drawn);
            host.release(inMemory);
        }
    }
}

// A picture of several bands goes through two images, the server copying
// each band while the one before is read, and both are kept for the next
// read.  A copy the server refuses (an X error, caught) shows on that way
// alone: the read then falls back to the pixbuf, with the same bytes.
TEST_F(SharedRead, SeveralBandsAreCopiedAheadIntoTwoImages) {
    ReleaseSharedImage();
    const auto px = RandomPixels(30, 9, 5);
    REALpicture p = host.makePicture(30, 9, px);
    SetSharedBandRows(4);  // three bands, three copies
    const int32_t made = SharedImagesMade();
    EXPECT_TRUE(ReadAll(p).shared);
    EXPECT_EQ(made + 2, SharedImagesMade());
    const struct {
        bool copies;
        int32_t refused;
        bool shared;
    } kCases[] = {{true, 0, true}, {true, 1, false}, {true, 3, false}, {true, 4, true}, {false, 1, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << (c.copies ? "sent ahead" : "GDK's copies") << ", copy " << c.refused
                                        << " refused");
        UseServerCopies(c.copies);
        FailServerCopyAfter(c.refused);
        const Read read = ReadAll(p);
        FailServerCopyAfter(0);
        EXPECT_EQ(c.shared, read.shared);
        EXPECT_EQ(Expected(px), read.bytes);
    }
    EXPECT_EQ(made + 2, SharedImagesMade());
    host.release(p);
}

// One shared image serves read after read: a wider picture makes a new
// one, which then serves narrower ones too, whichever way they are read.
// ARGB pixmaps' words need no buffer of ours: with none to be had, word
// bands still come, from the shared image and no fallback.
TEST_F(SharedRead, KeptImageServesPicturesOfOtherWidths) {
    host.setPixmapDepth(32);
    ReleaseSharedImage();
    const struct {
        int32_t w;
        bool makes;
    } kReads[] = {{40, true}, {40, false}, {80, true}, {40, false}, {80, false}};
    for (const auto& read : kReads) {
        SCOPED_TRACE(read.w);
        const auto px = RandomPixels(read.w, 6, uint32_t(read.w));
        REALpicture p = host.makePicture(read.w, 6, px);
        const int32_t made = SharedImagesMade();
        host.failPixelAllocation(1);
        const BandColours words = WordBandColours(p);
        host.failPixelAllocation(0);
        EXPECT_TRUE(words.ok);
        EXPECT_EQ(host.held(px), words.colours);
        EXPECT_EQ(made + read.makes, SharedImagesMade());
        const Read whole = ReadAll(p);  // the same image again
        EXPECT_TRUE(whole.shared);
        EXPECT_EQ(Expected(px), whole.bytes);
        EXPECT_EQ(made + read.makes, SharedImagesMade());
        EXPECT_TRUE(SharedImageKept());
        host.release(p);
    }
}

// A pixmap of a second display is read through an image of its own, and
// the image kept from it goes when that display closes.
TEST_F(SharedRead, KeptImageGoesWithItsDisplay) {
    const int w = 30, h = 4;
    const auto px = RandomPixels(w, h, 11);
    REALpicture first = host.makePicture(w, h, px);  // opens the default display
    GdkDisplay* second = gdk_display_open(gdk_display_get_name(gdk_display_get_default()));
    ASSERT_NE(nullptr, second);
    GdkScreen* screen = gdk_display_get_default_screen(second);
    GdkColormap* colormap = gdk_screen_get_system_colormap(screen);
    GdkPixmap* pixmap =
        gdk_pixmap_new(gdk_screen_get_root_window(screen), w, h, gdk_colormap_get_visual(colormap)->depth);
    gdk_drawable_set_colormap(pixmap, colormap);
    // The pixel of 0x336699 made from the visual's masks: no colour is
    // allocated in a colormap the closing display would keep.
    const GdkVisual* visual = gdk_colormap_get_visual(colormap);
    GdkColor colour = {};
    colour.pixel = uint32_t(0x33 >> (8 - visual->red_prec)) << visual->red_shift |
                   uint32_t(0x66 >> (8 - visual->green_prec)) << visual->green_shift |
                   uint32_t(0x99 >> (8 - visual->blue_prec)) << visual->blue_shift;
    GdkGC* gc = gdk_gc_new(pixmap);
    gdk_gc_set_foreground(gc, &colour);
    gdk_draw_rectangle(pixmap, gc, TRUE, 0, 0, w, h);
    g_object_unref(gc);
    const std::vector<uint8_t> drawn = Bytes(std::vector<uint32_t>(w * h, host.held({0x336699}, true)[0]));
    auto readSecond = [&]() {
        int32_t rowBytes = 0;
        bool outOfMemory = false;
        uint8_t* rows = ReadDrawableShared(pixmap, colormap, w, h, &rowBytes, &outOfMemory);
        std::vector<uint8_t> bytes;
        for (int32_t y = 0; rows && y < h; ++y)
            bytes.insert(bytes.end(), rows + y * rowBytes, rows + y * rowBytes + 3 * w);
        free(rows);
        return bytes;
    };
    ReleaseSharedImage();
    int32_t made = SharedImagesMade();
    EXPECT_EQ(drawn, readSecond());
    EXPECT_EQ(host.held(px), WordBandColours(first).colours);
    EXPECT_EQ(drawn, readSecond());
    EXPECT_EQ(made + 3, SharedImagesMade());  // each display's visual its own
    EXPECT_TRUE(SharedImageKept());
    g_object_unref(pixmap);
    gdk_display_close(second);
    EXPECT_FALSE(SharedImageKept());
    made = SharedImagesMade();
    EXPECT_EQ(host.held(px), WordBandColours(first).colours);
    EXPECT_EQ(made + 1, SharedImagesMade());
    host.release(first);
}

// The image kept from one host's calls serves the next host's, each ending
// with its ledger clean.
TEST(SharedReadHosts, KeptImageOutlivesItsHost) {
    ReleaseSharedImage();
    const int32_t made = SharedImagesMade();
    for (int32_t w : {64, 40}) {
        SCOPED_TRACE(w);
        th::Host host;
        host.load(KRV_PICTURE_PLUGIN);
        gResolver = [](const char* name) { return th::Host::active()->resolve(name); };
        std::vector<uint32_t> px = RandomPixels(w, 5, uint32_t(w));
        const uint32_t colour = host.held({0x336699}, true)[0];
        for (size_t i = 0; i < px.size(); i += 2) px[i] = colour;
        REALpicture p = host.makePicture(w, 5, px);
        const std::vector<uint32_t> held = host.held(px);
        EXPECT_EQ(int32_t(std::count(held.begin(), held.end(), colour)), CountColorKRV(p, colour));
        host.release(p);
        EXPECT_EQ("", host.ledger().errorText());
        EXPECT_EQ("", host.ledger().diffSince(th::Ledger::Snapshot{}));
    }
    EXPECT_EQ(made + 1, SharedImagesMade());
    EXPECT_TRUE(SharedImageKept());
}

}  // namespace
