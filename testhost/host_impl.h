// Inside the emulated host: the objects it hands out and the work behind each
// service.  Not for tests; they use testhost.h.
#pragma once

#include <memory>
#include <unordered_map>

#include "testhost/buffers.h"
#include "testhost/testhost.h"

namespace th {

struct Object {
    Kind kind;
    void* handle = nullptr;  // what plugins see
    // pictures
    Storage storage = Storage::Drawable;
    int width = 0, height = 0;
    GdkPixmap* pixmap = nullptr;
    std::vector<uint32_t> memPixels;  // Storage::Memory, 0x00RRGGBB
    REALpicture mask = nullptr;  // owned reference
    bool hasKept = false;
    std::vector<uint8_t> kept;
    int descLocks = 0;
    int depth = 0;  // the depth asked of "newPicture"; 0 when none was
    // graphics: the picture drawn into (owned reference)
    REALpicture target = nullptr;
    // memory blocks: data is buffer.data unless the block is a view
    uint8_t* data = nullptr;
    int32_t size = -1;
    // memory blocks and strings: what this host allocated for the plugin
    HostBuffer buffer;
    // instances
    const ClassInfo* cls = nullptr;
    // folder items
    std::string path;
};

struct Host::Impl {
    Host& host;
    explicit Impl(Host& h) : host(h) {}
    ~Impl();

    std::unordered_map<const void*, std::unique_ptr<Object>> objects;

    // Creates the handed-out block and its ledger entry, one reference.
    Object& create(Kind kind, const std::string& by, size_t payload = 0);
    // The live object behind a handle of the wanted kind, or null with an
    // error recorded (naming the service that was handed it).
    Object* find(const void* handle, Kind kind, const char* service);
    Object* findAny(const void* handle, const char* service);
    void lock(const void* handle, const std::string& by);
    void unlock(const void* handle, const std::string& by);
    void destroy(Object& o);
    void freeObject(Object& o);

    // pictures (pictures.cpp)
    // Pixmaps of the host's pixmap depth, or of the screen's where asked.
    // blank: filled black, as a new picture is (false when every pixel is
    // written next).
    REALpicture newPicture(int w, int h, Storage s, const std::string& by, bool screenDepth = false, bool blank = true);
    REALpicture buildFromBuffer(int w, int h, int layout, const void* buffer, int rowBytes, const std::string& by);
    std::vector<uint32_t> readPixels(Object& pic);
    void writePixels(Object& pic, int x, int y, int w, int h, const uint32_t* words, int strideWords);
    void fill(Object& pic, uint32_t color);
    void drawPicture(Object& dst, Object& src, const abi::Rect16& r);
    void freePicture(Object& pic);
    int depthOf(const Object& pic) const;  // what a description says: the drawable's, or 32

    // A MemoryBlock of size bytes, zero-filled; null when memory runs out.
    REALmemoryBlock newMemoryBlock(int32_t size, const std::string& by);

    // strings (strings.cpp)
    REALstring newString(const char* bytes, int32_t length, uint32_t encoding, const std::string& by);
    REALstring convert(REALstring s, uint32_t encoding, const std::string& by);
};

// Opens the display once; false when there is none.
bool ensureGdk();
// Takes every pending event off GDK's queue, as an event loop would.
void drainWindowEvents();

}  // namespace th
