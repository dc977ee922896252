// Pixel access records: a reader holds a copy of a picture's pixels, a writer a
// zero-filled 32-bit buffer that becomes a new picture, an editor in-place
// access to a picture (which this platform never grants).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "host/rb_plugin.h"

typedef struct _GdkPixbuf GdkPixbuf;

// Reader pixels are 3 bytes, red, green, blue; rows are rowBytes apart.
struct PictureReader {
    int32_t rowBytes;
    uint8_t* base;
    int32_t width;
    int32_t height;
    REALpicture picture;
    REALpicture ownedPicture;
    REALpictureDescription description;
    GdkPixbuf* pixbuf;  // the pixels are a pixbuf's ...
    uint8_t* buffer;  // ... or a buffer of our own (freed with free)
};

// Writer pixels are 4 bytes, blue, green, red, 0: read as a little-endian word,
// a REALbasic color.  rowBytes is exactly 4 * width.
struct PictureWriter {
    int32_t rowBytes;
    uint8_t* base;
    int32_t width;
    int32_t height;
    uint8_t* buffer;
    size_t mappedBytes;  // of buffer's own mapping; 0: from the allocator
};

struct PictureEditor {
    REALpicture picture;  // held locked while the editor is open
    REALpicture ownedPicture;
    int32_t rowBytes;
    uint8_t* base;
    int32_t width;
    int32_t height;
};

// The largest side of any picture a writer makes.
enum { kMaxPictureSide = 32767 };

// The size the host describes for a picture, its pixels unread; false for
// nil, a description the host will not give, or an empty size.
bool DescribedPictureSize(REALpicture picture, int32_t* width, int32_t* height);
bool GetPictureReader(PictureReader* reader, REALpicture picture);
void ClosePictureReader(PictureReader* reader);
bool NewPictureWriter(PictureWriter* writer, int32_t width, int32_t height);
REALpicture RenderPictureWriter(PictureWriter* writer);
void FreePictureWriter(PictureWriter* writer);
bool GetPictureEditor(PictureEditor* editor, REALpicture picture);
void ClosePictureEditor(PictureEditor* editor);
REALpicture CloneKRV(REALpicture picture);
REALpicture BitmapKRV(REALpicture picture);

// A picture read a band of rows at a time, for kernels that take rows one by
// one: sink(context, band, y) gets reader rows y ... y + band.height - 1 of
// the picture while they are still in cache, with no copy of the whole
// picture made.  Only the shared-memory way reads so; Declined means it did
// not serve (another storage or visual, no shared memory, a step failed,
// possibly after some bands were given) and the caller starts again over a
// whole reader; OutOfMemory that the band could not be had, which a whole
// reader could not either.
enum class BandRead { Read, Declined, OutOfMemory };
typedef void (*BandSink)(void* context, const PictureReader& band, int32_t y);
BandRead ReadPictureBands(REALpicture picture, BandSink sink, void* context);

template <class Band>
BandRead ForEachPictureBand(REALpicture picture, Band& band) {
    return ReadPictureBands(
        picture, [](void* c, const PictureReader& rows, int32_t y) { (*static_cast<Band*>(c))(rows, y); }, &band);
}

// Row pointers, stepping by the record's own rowBytes.
inline const uint8_t* ReaderRow(const PictureReader& r, int32_t y) {
    return r.base + static_cast<ptrdiff_t>(y) * r.rowBytes;
}
inline uint32_t* WriterRow(const PictureWriter& w, int32_t y) {
    return reinterpret_cast<uint32_t*>(w.base + static_cast<ptrdiff_t>(y) * w.rowBytes);
}
// Rows y ... y + rows - 1 of a writer, as a writer of that many rows.
inline PictureWriter WriterBand(const PictureWriter& w, int32_t y, int32_t rows) {
    PictureWriter band = w;
    band.base = w.base + static_cast<ptrdiff_t>(y) * w.rowBytes;
    band.height = rows;
    return band;
}

// A REALbasic color (0x00RRGGBB) from a reader pixel.
inline uint32_t PackColor(const uint8_t* rgb) { return (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2]; }
inline uint32_t PackColor(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// Reader and writer of plain memory, for kernels run without a host (tests,
// benchmarks).  The reader's rows are padded to a multiple of 4 bytes like a
// pixbuf's; the caller frees both buffers with FreePlainReader / FreePictureWriter.
bool NewPlainReader(PictureReader* reader, int32_t width, int32_t height);
void FreePlainReader(PictureReader* reader);

// Zero-filled allocation from the system allocator for every pixel buffer;
// null when the size cannot be represented or memory runs out.
void* AllocatePixels(size_t count, size_t size);

// The same for a buffer written whole before it is read (a result, a band,
// a string's bytes): from a quarter of a huge page up, in whole huge pages
// of its own, the mapping's size in *mapped (0: the allocator's block);
// freed with FreeMappedPixels.
void* AllocateMappedPixels(size_t count, size_t size, size_t* mapped);
void FreeMappedPixels(void* block, size_t mapped);

// A kernel's working buffer of count zeroed elements, had like a pixel buffer
// and freed when it goes out of scope.  Null when it cannot be had: the kernel
// then fails, as nothing may be thrown into the host.
template <class T>
class WorkBuffer {
public:
    explicit WorkBuffer(size_t count) : data_(static_cast<T*>(AllocatePixels(count, sizeof(T)))) {}
    ~WorkBuffer() { free(data_); }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    explicit operator bool() const { return data_ != nullptr; }
    T* data() const { return data_; }
    T& operator[](size_t i) const { return data_[i]; }

private:
    T* data_;
};
