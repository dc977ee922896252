#include "picture/access/shared_read.h"

#include <gdk/gdk.h>
#include <stdlib.h>

#include "picture/access/access.h"
#include "picture/access/rows.h"

namespace {

bool gForcePixbuf = false;
int32_t gBandRows = 0;

// About a megabyte a band: big enough that each round trip to the server
// moves plenty, small enough to stay in the cache while its rows are shuffled.
constexpr int64_t kBandBytes = int64_t(1) << 20;

// Pixels as little-endian words 0xXXRRGGBB, the only layout shuffled here.
bool WordsVisual(const GdkVisual* v, int depth) {
    return v && v->type == GDK_VISUAL_TRUE_COLOR && (v->depth == 24 || v->depth == 32) && v->depth == depth &&
           v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
}

bool WordsImage(const GdkImage* image, int32_t width, int32_t rows) {
    return image->type == GDK_IMAGE_SHARED && image->mem && image->bpp == 4 && image->byte_order == GDK_LSB_FIRST &&
           image->width >= width && image->height >= rows && image->bpl >= 4 * width;
}

}  // namespace

void ForcePixbufReads(bool force) { gForcePixbuf = force; }
void SetSharedBandRows(int32_t rows) { gBandRows = rows > 0 ? rows : 0; }

namespace {

// The band loop of both readers: with a sink, the rows go into one band's
// buffer and each band to the sink; without, into a buffer of the whole
// picture, given back in *whole.
BandRead ReadBands(GdkDrawable* drawable, GdkColormap* colormap, int32_t width, int32_t height, BandSink sink,
                   void* context, uint8_t** whole, int32_t* rowBytes) {
    if (gForcePixbuf || width < 1 || height < 1 || width > (INT32_MAX - 3) / 4) return BandRead::Declined;
    GdkVisual* visual = gdk_drawable_get_visual(drawable);
    if (!visual && colormap) visual = gdk_colormap_get_visual(colormap);
    if (!WordsVisual(visual, gdk_drawable_get_depth(drawable))) return BandRead::Declined;
    // A description larger than its pixmap reads nothing, as the pixbuf would.
    gint drawableWidth = 0, drawableHeight = 0;
    gdk_drawable_get_size(drawable, &drawableWidth, &drawableHeight);
    if (drawableWidth < width || drawableHeight < height) return BandRead::Declined;

    int32_t band = gBandRows ? gBandRows : int32_t(kBandBytes / (4 * int64_t(width)));
    band = band < 1 ? 1 : band > height ? height : band;
    // Null where the display has no shared memory or the segment is refused.
    GdkImage* image = gdk_image_new(GDK_IMAGE_SHARED, visual, width, band);
    if (!image) return BandRead::Declined;
    if (!WordsImage(image, width, band)) {
        g_object_unref(image);
        return BandRead::Declined;
    }
    const int32_t stride = (3 * width + 3) & ~3;
    uint8_t* pixels = static_cast<uint8_t*>(AllocatePixels(size_t(stride), size_t(sink ? band : height)));
    BandRead read = pixels ? BandRead::Read : BandRead::OutOfMemory;
    for (int32_t y = 0; pixels && y < height; y += band) {
        const int32_t rows = height - y < band ? height - y : band;
        if (!gdk_drawable_copy_to_image(drawable, image, 0, y, 0, 0, width, rows)) {
            read = BandRead::Declined;
            break;
        }
        uint8_t* to = sink ? pixels : pixels + ptrdiff_t(y) * stride;
        const uint8_t* from = static_cast<const uint8_t*>(image->mem);
        for (int32_t r = 0; r < rows; ++r)
            WordsRowToRgb(reinterpret_cast<const uint32_t*>(from + ptrdiff_t(r) * image->bpl), to + ptrdiff_t(r) * stride,
                          width);
        if (sink) {
            PictureReader rowsRead = {};
            rowsRead.rowBytes = stride;
            rowsRead.base = pixels;
            rowsRead.width = width;
            rowsRead.height = rows;
            sink(context, rowsRead, y);
        }
    }
    g_object_unref(image);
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

BandRead ReadDrawableBands(GdkDrawable* drawable, GdkColormap* colormap, int32_t width, int32_t height,
                           BandSink sink, void* context) {
    uint8_t* none = nullptr;
    int32_t stride = 0;
    return ReadBands(drawable, colormap, width, height, sink, context, &none, &stride);
}
