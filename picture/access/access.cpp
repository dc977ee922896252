// Pixel access records: the reader's copy of a picture through GDK, the
// writer's zeroed buffer and its hand-over to the host, the editor; plain
// code, no lanes.
#include "picture/access/access.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "host/host_services.h"
#include "picture/access/picture_bands.h"
#include "picture/access/rows.h"
#include "picture/access/shared_read.h"

namespace {
// Only the emulated host offers this service: it lets tests deny a pixel
// allocation so every out-of-memory path can be reached.  A real host answers
// null and allocation goes straight to the system allocator.
typedef int32_t (*AllowPixelAllocationFn)(size_t bytes);
AllowPixelAllocationFn AllowPixelAllocation() {
    static AllowPixelAllocationFn fn = nullptr;
    static bool resolved = false;
    if (!resolved) {
        fn = reinterpret_cast<AllowPixelAllocationFn>(ResolveService("testAllowPixelAllocation"));
        resolved = true;
    }
    return fn;
}
// A large zero-filled block comes fresh from the system, one zeroed page at
// a time on first touch; a whole picture's worth of small pages costs about
// as much again as filling it.  Asking for huge pages on the aligned middle
// of the block, before anything touches it, makes that a few faults.  Only
// advice: where the system has no huge pages it changes nothing.
constexpr size_t kHugePage = size_t(2) << 20;

void AdviseHugePages(void* block, size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (bytes < 4 * kHugePage) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~uintptr_t(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

bool PixelAllocationAllowed(size_t count, size_t size) {
    if (count == 0 || size == 0 || count > SIZE_MAX / size) return false;
    AllowPixelAllocationFn allow = AllowPixelAllocation();
    return !allow || allow(count * size);
}

// A buffer written whole before it is read (a result, a band, a string's
// bytes): in whole huge pages of its own where it is a quarter of one or
// more.  The i386 allocator maps any block over 512 KB afresh each call, in small
// pages but for its aligned middle above: a 1000 x 1000 result faulted in
// 1000 small pages, 2.0 ms a call against 0.34 in two huge pages, and
// 0.27 ms against 0.06 at 0.6 MB.  Null where no such mapping is had.
// Not under AddressSanitizer, which watches the allocator's blocks only.
#if defined(__SANITIZE_ADDRESS__)
#define KRV_MAP_RESULTS 0
#elif defined(MADV_HUGEPAGE)
#define KRV_MAP_RESULTS 1
#else
#define KRV_MAP_RESULTS 0
#endif
void* MapHugePages(size_t bytes, size_t* mapped) {
    *mapped = 0;
#if KRV_MAP_RESULTS
    if (bytes < kHugePage / 4 || bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
    const size_t whole = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    // One huge page more than needed, so an aligned start lies inside; the
    // ends beyond it go back at once.
    void* raw = mmap(nullptr, whole + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    uint8_t* const first = static_cast<uint8_t*>(raw);
    uint8_t* const start =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) & ~uintptr_t(kHugePage - 1));
    if (start > first) munmap(first, size_t(start - first));
    if (first + kHugePage > start) munmap(start + whole, size_t(first + kHugePage - start));
    madvise(start, whole, MADV_HUGEPAGE);
    *mapped = whole;
    return start;
#else
    (void)bytes;
    return nullptr;
#endif
}
}  // namespace

void* AllocateMappedPixels(size_t count, size_t size, size_t* mapped) {
    *mapped = 0;
    if (!PixelAllocationAllowed(count, size)) return nullptr;
    void* block = MapHugePages(count * size, mapped);
    if (!block && (block = calloc(count, size))) AdviseHugePages(block, count * size);
    return block;
}

void FreeMappedPixels(void* block, size_t mapped) {
    if (mapped) munmap(block, mapped);
    else free(block);
}

void* AllocatePixels(size_t count, size_t size) {
    if (!PixelAllocationAllowed(count, size)) return nullptr;
    void* block = calloc(count, size);
    if (block) AdviseHugePages(block, count * size);
    return block;
}

namespace {

// gdk_pixbuf_get_from_drawable needs a colormap to read a pixmap.  A host may
// make its pixmaps without one: then the system colormap serves, when the
// pixmap has the system visual's depth; at another depth (an ARGB pixmap's)
// a colormap made for the read, of a TrueColor visual of that depth.  A
// TrueColor colormap holds no entries, so any one of the visual reads alike.
struct ReadingColormap {
    GdkColormap* colormap = nullptr;
    bool made = false;
    explicit ReadingColormap(GdkDrawable* drawable) {
        colormap = gdk_drawable_get_colormap(drawable);
        if (colormap) return;
        const gint depth = gdk_drawable_get_depth(drawable);
        GdkVisual* system = gdk_visual_get_system();
        if (system && depth == system->depth) {
            colormap = gdk_colormap_get_system();
        } else if (GdkVisual* trueColor = gdk_visual_get_best_with_both(depth, GDK_VISUAL_TRUE_COLOR)) {
            colormap = gdk_colormap_new(trueColor, FALSE);
            made = colormap != nullptr;
        }
    }
    ~ReadingColormap() {
        if (made) g_object_unref(colormap);
    }
    ReadingColormap(const ReadingColormap&) = delete;
    ReadingColormap& operator=(const ReadingColormap&) = delete;
};

// No reader copies a picture whose RGB rows a 32-bit size could not count:
// every offset into the copy, and GdkPixbuf's own sizes, stay representable.
bool CopyableSize(const REALpictureDescription& d) {
    if (d.width < 1 || d.height < 1) return false;
    const int64_t rowBytes = (int64_t(d.width) * 3 + 3) & ~int64_t(3);
    return rowBytes * d.height <= INT32_MAX;
}

// A drawable is read only where the description says it is exactly.
bool DescribesDrawable(const REALpictureDescription& d, GdkDrawable* drawable) {
    gint width = 0, height = 0;
    gdk_drawable_get_size(drawable, &width, &height);
    return width == d.width && height == d.height;
}

bool OpenPictureReader(PictureReader* reader, REALpicture picture, bool mayClone) {
    memset(reader, 0, sizeof *reader);
    if (picture && REALLockPictureDescription(picture, &reader->description)) {
        reader->picture = picture;
        const REALpictureDescription& d = reader->description;
        const bool inDrawable = d.pictureType == kPictureStorageDrawable && d.pictureData != 0;
        if (!CopyableSize(d) || (inDrawable && !DescribesDrawable(d, reinterpret_cast<GdkDrawable*>(d.pictureData)))) {
            // Nothing a clone could mend: the host's answer cannot be read.
            REALUnlockPictureDescription(picture);
            memset(reader, 0, sizeof *reader);
            return false;
        }
        if (inDrawable) {
            GdkDrawable* drawable = reinterpret_cast<GdkDrawable*>(d.pictureData);
            const ReadingColormap reading(drawable);
            GdkColormap* colormap = reading.colormap;
            // Through shared memory where the display and visual allow it.
            bool outOfMemory = false;
            int32_t rowBytes = 0;
            if (uint8_t* own = ReadDrawableShared(drawable, colormap, d.width, d.height, &rowBytes, &outOfMemory)) {
                reader->buffer = own;
                reader->base = own;
                reader->width = d.width;
                reader->height = d.height;
                reader->rowBytes = rowBytes;
                return true;
            }
            if (outOfMemory) {
                // A copy would need as much again.
                REALUnlockPictureDescription(picture);
                memset(reader, 0, sizeof *reader);
                return false;
            }
            GdkPixbuf* pixbuf =
                colormap ? gdk_pixbuf_get_from_drawable(nullptr, drawable, colormap, 0, 0, 0, 0, d.width, d.height)
                         : nullptr;
            guchar* pixels = pixbuf ? gdk_pixbuf_get_pixels(pixbuf) : nullptr;
            if (pixels) {
                reader->pixbuf = pixbuf;
                reader->base = pixels;
                reader->width = d.width;
                reader->height = d.height;
                reader->rowBytes = gdk_pixbuf_get_rowstride(pixbuf);
                return true;
            }
            if (pixbuf) g_object_unref(pixbuf);
        }
        REALUnlockPictureDescription(picture);
        memset(reader, 0, sizeof *reader);
    }
    if (!mayClone) return false;

    // A picture the windowing system does not hold is read through a 32-bit
    // copy the host draws for us; the retry happens once.
    REALpicture clone = CloneKRV(picture);
    if (!clone) return false;
    if (!OpenPictureReader(reader, clone, false)) {
        REALUnlockObject(clone);
        return false;
    }
    reader->ownedPicture = clone;
    return true;
}

}  // namespace

BandRead ReadPictureBands(REALpicture picture, BandSink sink, void* context) {
    REALpictureDescription d;
    if (!picture || !REALLockPictureDescription(picture, &d)) return BandRead::Declined;
    BandRead read = BandRead::Declined;
    if (d.pictureType == kPictureStorageDrawable && d.pictureData != 0 && CopyableSize(d)) {
        GdkDrawable* drawable = reinterpret_cast<GdkDrawable*>(d.pictureData);
        if (DescribesDrawable(d, drawable)) {
            const ReadingColormap reading(drawable);
            read = ReadDrawableBands(drawable, reading.colormap, d.width, d.height, sink, context);
        }
    }
    REALUnlockPictureDescription(picture);
    return read;
}

namespace {

// Shared bands on the picture's drawable where they serve, its description
// then held locked; Declined, nothing held, where they do not; OutOfMemory
// where the band buffer cannot be had, which a whole copy could not either.
// The band of reader pixels only where `readerBand` asks for it.
BandRead OpenSharedBands(PictureBands* bands, REALpicture picture, bool readerBand) {
    REALpictureDescription d;
    if (!picture || !REALLockPictureDescription(picture, &d)) return BandRead::Declined;
    BandRead open = BandRead::Declined;
    if (d.pictureType == kPictureStorageDrawable && d.pictureData != 0 && CopyableSize(d)) {
        GdkDrawable* drawable = reinterpret_cast<GdkDrawable*>(d.pictureData);
        const int32_t rows = SharedBandRows(d.width);
        if (DescribesDrawable(d, drawable)) {
            const ReadingColormap reading(drawable);
            if (OpenDrawableBands(&bands->shared, drawable, reading.colormap, d.width, d.height, rows)) {
                bands->stride = (3 * d.width + 3) & ~3;
                // No band is taller than the picture.
                if (readerBand)
                    bands->band = static_cast<uint8_t*>(AllocateMappedPixels(
                        size_t(bands->stride), size_t(rows < d.height ? rows : d.height), &bands->bandMapped));
                if (bands->band || !readerBand) {
                    bands->picture = picture;
                    bands->width = d.width;
                    bands->height = d.height;
                    return BandRead::Read;
                }
                CloseDrawableBands(&bands->shared);
                open = BandRead::OutOfMemory;
            }
        }
    }
    REALUnlockPictureDescription(picture);
    return open;
}

void CloseSharedBands(PictureBands* bands) {
    if (!bands->picture) return;
    CloseDrawableBands(&bands->shared);
    FreeMappedPixels(bands->band, bands->bandMapped);
    bands->band = nullptr;
    bands->bandMapped = 0;
    REALUnlockPictureDescription(bands->picture);
    bands->picture = nullptr;
}

// The fallback: a whole reader of the size the bands had, or of its own.
bool OpenWholeReader(PictureBands* bands, REALpicture picture, int32_t width, int32_t height) {
    if (!GetPictureReader(&bands->whole, picture)) return false;
    bands->wholeOpen = true;
    if (width == 0) {
        bands->width = bands->whole.width;
        bands->height = bands->whole.height;
    }
    return bands->whole.width == bands->width && bands->whole.height == bands->height;
}

}  // namespace

bool OpenPictureBands(PictureBands* bands, REALpicture picture) {
    *bands = PictureBands();
    const BandRead shared = OpenSharedBands(bands, picture, true);
    if (shared != BandRead::Declined) return shared == BandRead::Read;
    if (OpenWholeReader(bands, picture, 0, 0)) return true;
    ClosePictureBands(bands);
    return false;
}

bool PictureBandAt(PictureBands* bands, int32_t y, int32_t rows, PictureReader* view) {
    if (y < 0 || rows < 1 || rows > bands->height - y) return false;
    if (bands->picture && !ReadDrawableBand(bands->shared, y, rows, bands->band, bands->stride)) {
        // A server step failed part way: the rest comes from a whole reader.
        REALpicture picture = bands->picture;
        CloseSharedBands(bands);
        if (!OpenWholeReader(bands, picture, bands->width, bands->height)) return false;
    }
    *view = PictureReader();
    view->width = bands->width;
    view->height = rows;
    if (bands->picture) {
        view->base = bands->band;
        view->rowBytes = bands->stride;
    } else {
        view->base = bands->whole.base + ptrdiff_t(y) * bands->whole.rowBytes;
        view->rowBytes = bands->whole.rowBytes;
    }
    return true;
}

void ClosePictureBands(PictureBands* bands) {
    CloseSharedBands(bands);
    if (bands->wholeOpen) ClosePictureReader(&bands->whole);
    bands->wholeOpen = false;
}

namespace {

// The buffer of converted words, where the band's rows are not words as
// they come.
bool HaveWordBuffer(PictureWordBands* bands) {
    const PictureBands& b = bands->bands;
    if (bands->words || (b.picture && DrawableBandsAreWords(b.shared))) return true;
    bands->words = static_cast<uint32_t*>(AllocatePixels(size_t(b.width) * 4, size_t(SharedBandRows(b.width))));
    return bands->words != nullptr;
}

}  // namespace

bool OpenPictureWordBands(PictureWordBands* bands, REALpicture picture) {
    bands->words = nullptr;
    PictureBands& b = bands->bands;
    b = PictureBands();
    const BandRead shared = OpenSharedBands(&b, picture, false);
    const bool open = shared == BandRead::Read || (shared == BandRead::Declined && OpenWholeReader(&b, picture, 0, 0));
    if (open && HaveWordBuffer(bands)) return true;
    ClosePictureWordBands(bands);
    return false;
}

bool PictureWordBandAt(PictureWordBands* bands, int32_t y, int32_t rows, PictureWords* view) {
    PictureBands& b = bands->bands;
    if (y < 0 || rows < 1 || rows > b.height - y || rows > SharedBandRows(b.width)) return false;
    *view = PictureWords();
    view->width = b.width;
    view->height = rows;
    if (b.picture) {
        DrawableWords words;
        if (ReadDrawableWordBand(b.shared, y, rows, bands->words, &words)) {
            view->base = words.base;
            view->rowBytes = words.rowBytes;
            return true;
        }
        // A server step failed part way: the rest comes from a whole reader.
        REALpicture picture = b.picture;
        CloseSharedBands(&b);
        if (!OpenWholeReader(&b, picture, b.width, b.height) || !HaveWordBuffer(bands)) return false;
    }
    for (int32_t r = 0; r < rows; ++r)
        RgbRowToWords(ReaderRow(b.whole, y + r), bands->words + ptrdiff_t(r) * b.width, b.width);
    view->base = reinterpret_cast<const uint8_t*>(bands->words);
    view->rowBytes = 4 * b.width;
    return true;
}

void ClosePictureWordBands(PictureWordBands* bands) {
    ClosePictureBands(&bands->bands);
    free(bands->words);
    bands->words = nullptr;
}

bool DescribedPictureSize(REALpicture picture, int32_t* width, int32_t* height) {
    REALpictureDescription d;
    if (!picture || !REALLockPictureDescription(picture, &d)) return false;
    REALUnlockPictureDescription(picture);
    *width = d.width;
    *height = d.height;
    return d.width >= 1 && d.height >= 1;
}

bool GetPictureReader(PictureReader* reader, REALpicture picture) { return OpenPictureReader(reader, picture, true); }

void ClosePictureReader(PictureReader* reader) {
    if (reader->picture) {
        if (reader->pixbuf) g_object_unref(reader->pixbuf);
        free(reader->buffer);
        REALUnlockPictureDescription(reader->picture);
    }
    reader->picture = nullptr;
    reader->pixbuf = nullptr;
    reader->buffer = nullptr;
    reader->base = nullptr;
    if (reader->ownedPicture) {
        REALUnlockObject(reader->ownedPicture);
        reader->ownedPicture = nullptr;
    }
}

bool NewPictureWriter(PictureWriter* writer, int32_t width, int32_t height) {
    memset(writer, 0, sizeof *writer);
    if (width < 1 || height < 1) return false;
    // No host picture here can be larger: X drawables stop at this side.
    if (width > kMaxPictureSide || height > kMaxPictureSide) return false;
    writer->width = width;
    writer->height = height;
    writer->rowBytes = 4 * width;
    // One spare row beyond the picture.
    uint8_t* buffer = static_cast<uint8_t*>(
        AllocateMappedPixels(static_cast<size_t>(width) * 4, static_cast<size_t>(height) + 1, &writer->mappedBytes));
    if (!buffer) return false;
    writer->buffer = buffer;
    writer->base = buffer;
    return true;
}

REALpicture RenderPictureWriter(PictureWriter* writer) {
    if (!writer->buffer) return nullptr;
    REALpicture picture =
        REALBuildPictureFromBuffer(writer->width, writer->height, kBufferLayoutBGRX, writer->buffer, writer->rowBytes);
    FreePictureWriter(writer);
    return picture;
}

void FreePictureWriter(PictureWriter* writer) {
    FreeMappedPixels(writer->buffer, writer->mappedBytes);
    writer->buffer = nullptr;
    writer->mappedBytes = 0;
    writer->base = nullptr;
}

bool GetPictureEditor(PictureEditor* editor, REALpicture picture) {
    // Host pictures here offer no writable pixel memory.
    memset(editor, 0, sizeof *editor);
    return false;
}

void ClosePictureEditor(PictureEditor* editor) {
    if (editor->picture) {
        REALUnlockPictureDescription(editor->picture);
        editor->picture = nullptr;
    }
    if (editor->ownedPicture) {
        REALUnlockObject(editor->ownedPicture);
        editor->ownedPicture = nullptr;
    }
}

REALpicture CloneKRV(REALpicture picture) {
    if (!picture) return nullptr;
    REALpictureDescription d;
    if (!REALLockPictureDescription(picture, &d)) return nullptr;
    // A copy of the size the host describes, which a drawable must bear out.
    const bool sized = d.width >= 1 && d.height >= 1 && d.width <= kMaxPictureSide && d.height <= kMaxPictureSide &&
                       (d.pictureType != kPictureStorageDrawable || d.pictureData == 0 ||
                        DescribesDrawable(d, reinterpret_cast<GdkDrawable*>(d.pictureData)));
    REALpicture copy = sized ? REALNewPicture(d.width, d.height, 32) : nullptr;
    if (copy) {
        // A copy that could not be drawn is not a copy: give nil, not black.
        bool drawn = false;
        if (REALgraphics g = REALGetPictureGraphics(copy)) {
            Rect16 whole = {0, 0, static_cast<int16_t>(d.height), static_cast<int16_t>(d.width)};
            drawn = REALDrawPicturePrimitive(g, picture, &whole, 0);
            REALUnlockObject(g);
        }
        if (!drawn) {
            REALUnlockObject(copy);
            copy = nullptr;
        }
    }
    REALUnlockPictureDescription(picture);
    return copy;
}

REALpicture BitmapKRV(REALpicture picture) {
    if (!picture) return nullptr;
    REALLockObject(picture);
    return picture;
}

bool NewPlainReader(PictureReader* reader, int32_t width, int32_t height) {
    memset(reader, 0, sizeof *reader);
    if (width < 1 || height < 1 || width > (INT32_MAX - 3) / 3) return false;
    int32_t rowBytes = (3 * width + 3) & ~3;
    uint8_t* pixels = static_cast<uint8_t*>(AllocatePixels(rowBytes, static_cast<size_t>(height)));
    if (!pixels) return false;
    reader->rowBytes = rowBytes;
    reader->base = pixels;
    reader->width = width;
    reader->height = height;
    return true;
}

void FreePlainReader(PictureReader* reader) {
    free(reader->base);
    memset(reader, 0, sizeof *reader);
}
