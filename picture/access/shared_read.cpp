#include "picture/access/shared_read.h"

#include <emmintrin.h>
#include <gdk/gdk.h>
#include <stdlib.h>

#include "picture/access/access.h"
#include "picture/access/rows.h"
#include "picture/access/server_copies.h"

namespace {

bool gForcePixbuf = false;
int32_t gBandRows = 0;
int32_t gFailAfter = 0;

// About two megabytes a band: each band is one wait on the server (a
// round trip, or its event where it was sent ahead), and the two images a
// tall picture is copied through still sit in the cache beside the kernel's
// rows.  Measured at 4000x3000, 2 MB bands sent ahead beat 1 MB bands sent
// ahead and 1, 2 and 4 MB bands one round trip each.
constexpr int64_t kBandBytes = int64_t(1) << 21;

// A row of little-endian 5-6-5 words as 0x00RRGGBB words, each channel's
// bits repeated into the low ones (31 gives 255, 0 gives 0): the colours the
// pixbuf reads from the same words.
void Rgb565RowToWords(const uint8_t* from, uint32_t* words, int32_t count) {
    const __m128i top5 = _mm_set1_epi16(int16_t(0xF8)), top6 = _mm_set1_epi16(int16_t(0xFC)), low2 = _mm_set1_epi16(3),
                  low3 = _mm_set1_epi16(7);
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * k));
        const __m128i r = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 8), top5), _mm_srli_epi16(v, 13));
        const __m128i g =
            _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 3), top6), _mm_and_si128(_mm_srli_epi16(v, 9), low2));
        const __m128i b =
            _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 3), top5), _mm_and_si128(_mm_srli_epi16(v, 2), low3));
        const __m128i gb = _mm_or_si128(_mm_slli_epi16(g, 8), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + k), _mm_unpacklo_epi16(gb, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + k + 4), _mm_unpackhi_epi16(gb, r));
    }
    for (; k < count; ++k) {
        const uint32_t v = uint32_t(from[2 * k]) | uint32_t(from[2 * k + 1]) << 8;
        const uint32_t r = (v >> 8 & 0xF8) | v >> 13, g = (v >> 3 & 0xFC) | (v >> 9 & 3),
                       b = (v << 3 & 0xF8) | (v >> 2 & 7);
        words[k] = r << 16 | g << 8 | b;
    }
}

// The same as reader pixels: sixty-four at a time as words, then shuffled.
void Rgb565RowToRgb(const uint8_t* from, uint8_t* rgb, int32_t count) {
    uint32_t words[64];
    for (int32_t i = 0; i < count; i += 64) {
        const int32_t n = count - i < 64 ? count - i : 64;
        Rgb565RowToWords(from + 2 * i, words, n);
        WordsRowToRgb(words, rgb + 3 * i, n);
    }
}

void WordsRowOfImage(const uint8_t* from, uint8_t* rgb, int32_t count) {
    WordsRowToRgb(reinterpret_cast<const uint32_t*>(from), rgb, count);
}

}  // namespace

// The pixel layouts shuffled here, each a TrueColor visual whose image rows
// are little-endian words: 0xXXRRGGBB at depths 24 and 32, and 5-6-5 at
// depth 16, the desktops of the time that ran at 16 bits.  Any other visual
// (5-5-5, another channel order, bytes most significant first) declines to
// the pixbuf, which knows them all.
struct ImageLayout {
    int depth, bytesPerPixel;
    uint32_t red, green, blue;
    void (*row)(const uint8_t* from, uint8_t* rgb, int32_t count);
    // Null where the image's rows are the words already.
    void (*words)(const uint8_t* from, uint32_t* words, int32_t count);
};

namespace {

const ImageLayout kLayouts[] = {{24, 4, 0xFF0000, 0xFF00, 0xFF, WordsRowOfImage, nullptr},
                                {32, 4, 0xFF0000, 0xFF00, 0xFF, WordsRowOfImage, nullptr},
                                {16, 2, 0xF800, 0x7E0, 0x1F, Rgb565RowToRgb, Rgb565RowToWords}};

const ImageLayout* LayoutOf(const GdkVisual* v, int depth) {
    if (!v || v->type != GDK_VISUAL_TRUE_COLOR || v->depth != depth) return nullptr;
    for (const ImageLayout& l : kLayouts)
        if (l.depth == depth && v->red_mask == l.red && v->green_mask == l.green && v->blue_mask == l.blue) return &l;
    return nullptr;
}

bool ImageFits(const GdkImage* image, const ImageLayout& layout, int32_t width, int32_t rows) {
    return image->type == GDK_IMAGE_SHARED && image->mem && image->bpp == layout.bytesPerPixel &&
           image->byte_order == GDK_LSB_FIRST && image->width >= width && image->height >= rows &&
           image->bpl >= layout.bytesPerPixel * width;
}

int32_t ReaderStride(int32_t width) { return (3 * width + 3) & ~3; }

// Shared images kept from call to call, two for each picture of several
// bands a call reads (see server_copies.h), up to the three the blends read
// side by side: making one costs a segment, an attach and a round trip, and
// the server then faults in every page of it as it first writes there, each
// time (a blend of three making its images afresh measured slower than it
// was with one image).  Each is taken by one open read at a time, given
// back when that read closes, and let go when its display closes or the
// plugin unloads.
struct KeptImage {
    GdkImage* image;
    GdkDisplay* display;
    gulong closed;
};
KeptImage gKept[6] = {};
int32_t gImagesMade = 0;
bool gServerCopies = true;

GdkImage* TakeKeptImage(KeptImage* kept) {
    GdkImage* image = kept->image;
    if (image) g_signal_handler_disconnect(kept->display, kept->closed);
    *kept = KeptImage();
    return image;
}

void DropKeptImage(KeptImage* kept) {
    if (GdkImage* image = TakeKeptImage(kept)) g_object_unref(image);
}

void DropKeptImages() {
    for (KeptImage& kept : gKept) DropKeptImage(&kept);
}

// While its display is still open: the images detach from the server.
void KeptDisplayClosed(GdkDisplay* display, gboolean, gpointer) {
    for (KeptImage& kept : gKept)
        if (kept.image && kept.display == display) DropKeptImage(&kept);
}

__attribute__((destructor)) void DropKeptImagesAtUnload() { DropKeptImages(); }

// The image of a read of a drawable on `display`, which is open.
void KeepImage(GdkImage* image, GdkDisplay* display) {
    if (!image) return;
    KeptImage* room = nullptr;
    for (KeptImage& kept : gKept)
        if (!kept.image) room = &kept;
    // No more than about a band's bytes an image is held between calls.
    if (!room || !display || int64_t(image->bpl) * (image->height - 1) >= kBandBytes) {
        g_object_unref(image);
        return;
    }
    room->image = image;
    room->display = display;
    room->closed = g_signal_connect(display, "closed", G_CALLBACK(KeptDisplayClosed), nullptr);
}

bool Serves(const GdkImage* image, GdkVisual* visual, int32_t width, int32_t rows) {
    return image->visual == visual && image->width >= width && image->height >= rows;
}

// A kept image where one serves this visual, width and band; else a new one,
// the kept ones that do not serve let go first.
GdkImage* SharedImage(GdkVisual* visual, int32_t width, int32_t rows) {
    for (KeptImage& kept : gKept)
        if (kept.image && Serves(kept.image, visual, width, rows)) return TakeKeptImage(&kept);
    DropKeptImages();
    ++gImagesMade;
    // Null where the display has no shared memory or the segment is refused.
    return gdk_image_new(GDK_IMAGE_SHARED, visual, width, rows);
}

// Bands sent ahead into a second image, where the server can copy into
// both; else the one image serves band after band.
void OpenCopies(DrawableBands* bands, GdkVisual* visual) {
    GdkImage* second = SharedImage(visual, bands->width, bands->bandRows);
    if (!second) return;
    if (ImageFits(second, *bands->layout, bands->width, bands->bandRows))
        bands->copies = OpenServerCopies(bands->drawable, bands->image, second, bands->width, bands->height);
    if (bands->copies) bands->second = second;
    else KeepImage(second, gdk_drawable_get_display(bands->drawable));
}

}  // namespace

void ForcePixbufReads(bool force) { gForcePixbuf = force; }
void SetSharedBandRows(int32_t rows) { gBandRows = rows > 0 ? rows : 0; }
void FailSharedBandAfter(int32_t bands) { gFailAfter = bands; }
void ReleaseSharedImage() { DropKeptImages(); }
int32_t SharedImagesMade() { return gImagesMade; }
bool SharedImageKept() {
    for (const KeptImage& kept : gKept)
        if (kept.image) return true;
    return false;
}
void UseServerCopies(bool use) { gServerCopies = use; }

int32_t SharedBandRows(int32_t width) {
    if (gBandRows) return gBandRows;
    const int64_t rows = width > 0 ? kBandBytes / (4 * int64_t(width)) : 1;
    return rows < 1 ? 1 : int32_t(rows);
}

bool OpenDrawableBands(DrawableBands* bands, GdkDrawable* drawable, GdkColormap* colormap, int32_t width,
                       int32_t height, int32_t bandRows) {
    *bands = DrawableBands();
    if (gForcePixbuf || width < 1 || height < 1 || width > (INT32_MAX - 3) / 4) return false;
    GdkVisual* visual = gdk_drawable_get_visual(drawable);
    if (!visual && colormap) visual = gdk_colormap_get_visual(colormap);
    const ImageLayout* layout = LayoutOf(visual, gdk_drawable_get_depth(drawable));
    if (!layout) return false;
    // A description larger than its pixmap reads nothing, as the pixbuf would.
    gint drawableWidth = 0, drawableHeight = 0;
    gdk_drawable_get_size(drawable, &drawableWidth, &drawableHeight);
    if (drawableWidth < width || drawableHeight < height) return false;

    int32_t band = bandRows > 0 ? bandRows : int32_t(kBandBytes / (layout->bytesPerPixel * int64_t(width)));
    band = band < 1 ? 1 : band > height ? height : band;
    GdkImage* image = SharedImage(visual, width, band);
    if (!image) return false;
    if (!ImageFits(image, *layout, width, band)) {
        g_object_unref(image);
        return false;
    }
    bands->drawable = drawable;
    bands->image = image;
    bands->layout = layout;
    bands->width = width;
    bands->height = height;
    bands->bandRows = band;
    if (gServerCopies && band < height) OpenCopies(bands, visual);
    return true;
}

namespace {

// The server's rows y ... y + rows - 1, in the image returned, from its
// first row on; null where the server's step failed.
GdkImage* FetchBand(const DrawableBands& bands, int32_t y, int32_t rows) {
    if (!bands.image || y < 0 || rows < 1 || rows > bands.bandRows || rows > bands.height - y) return nullptr;
    if (gFailAfter > 0 && --gFailAfter == 0) return nullptr;
    if (bands.copies) return CopiedBand(bands.copies, y, rows);
    return gdk_drawable_copy_to_image(bands.drawable, bands.image, 0, y, 0, 0, bands.width, rows) ? bands.image
                                                                                                  : nullptr;
}

}  // namespace

bool ReadDrawableBand(const DrawableBands& bands, int32_t y, int32_t rows, uint8_t* to, int32_t stride) {
    const GdkImage* image = FetchBand(bands, y, rows);
    if (!image) return false;
    const uint8_t* from = static_cast<const uint8_t*>(image->mem);
    for (int32_t r = 0; r < rows; ++r)
        bands.layout->row(from + ptrdiff_t(r) * image->bpl, to + ptrdiff_t(r) * stride, bands.width);
    return true;
}

bool DrawableBandsAreWords(const DrawableBands& bands) { return bands.layout && !bands.layout->words; }

bool ReadDrawableWordBand(const DrawableBands& bands, int32_t y, int32_t rows, uint32_t* to, DrawableWords* words) {
    const GdkImage* image = FetchBand(bands, y, rows);
    if (!image) return false;
    const uint8_t* from = static_cast<const uint8_t*>(image->mem);
    if (DrawableBandsAreWords(bands)) {
        words->base = from;
        words->rowBytes = image->bpl;
        return true;
    }
    for (int32_t r = 0; r < rows; ++r)
        bands.layout->words(from + ptrdiff_t(r) * image->bpl, to + ptrdiff_t(r) * bands.width, bands.width);
    words->base = reinterpret_cast<const uint8_t*>(to);
    words->rowBytes = 4 * bands.width;
    return true;
}

void CloseDrawableBands(DrawableBands* bands) {
    CloseServerCopies(bands->copies);
    GdkDisplay* display = bands->image ? gdk_drawable_get_display(bands->drawable) : nullptr;
    KeepImage(bands->image, display);
    KeepImage(bands->second, display);
    *bands = DrawableBands();
}

namespace {

// The band loop of both readers: with a sink, the rows go into one band's
// buffer and each band to the sink; without, into a buffer of the whole
// picture, given back in *whole.
BandRead ReadBands(GdkDrawable* drawable, GdkColormap* colormap, int32_t width, int32_t height, BandSink sink,
                   void* context, uint8_t** whole, int32_t* rowBytes) {
    DrawableBands bands;
    if (!OpenDrawableBands(&bands, drawable, colormap, width, height, gBandRows)) return BandRead::Declined;
    const int32_t band = bands.bandRows;
    const int32_t stride = ReaderStride(width);
    uint8_t* pixels = static_cast<uint8_t*>(AllocatePixels(size_t(stride), size_t(sink ? band : height)));
    BandRead read = pixels ? BandRead::Read : BandRead::OutOfMemory;
    for (int32_t y = 0; pixels && y < height; y += band) {
        const int32_t rows = height - y < band ? height - y : band;
        uint8_t* to = sink ? pixels : pixels + ptrdiff_t(y) * stride;
        if (!ReadDrawableBand(bands, y, rows, to, stride)) {
            read = BandRead::Declined;
            break;
        }
        if (sink) {
            PictureReader rowsRead = {};
            rowsRead.rowBytes = stride;
            rowsRead.base = pixels;
            rowsRead.width = width;
            rowsRead.height = rows;
            sink(context, rowsRead, y);
        }
    }
    CloseDrawableBands(&bands);
    if (sink || read != BandRead::Read) {
        free(pixels);
        pixels = nullptr;
    }
    *whole = pixels;
    *rowBytes = stride;
    return read;
}

}  // namespace

uint8_t* ReadDrawableShared(GdkDrawable* drawable, GdkColormap* colormap, int32_t width, int32_t height,
                            int32_t* rowBytes, bool* outOfMemory) {
    uint8_t* pixels = nullptr;
    int32_t stride = 0;
    *outOfMemory =
        ReadBands(drawable, colormap, width, height, nullptr, nullptr, &pixels, &stride) == BandRead::OutOfMemory;
    if (pixels) *rowBytes = stride;
    return pixels;
}

BandRead ReadDrawableBands(GdkDrawable* drawable, GdkColormap* colormap, int32_t width, int32_t height, BandSink sink,
                           void* context) {
    uint8_t* none = nullptr;
    int32_t stride = 0;
    return ReadBands(drawable, colormap, width, height, sink, context, &none, &stride);
}
