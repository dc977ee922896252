// Pictures: GDK pixmaps on the X server (storage kind 6) or pixels in plain
// memory (kind 1).
// Our headers first: X11 defines macros (None, Bool) that would clash.
#include "testhost/host_impl.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <errno.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
bool gRefuseSharedMemory = false;
}

// Every shmget of the process comes here, GDK's included, so refusing shared
// memory takes the same path as a system whose segments run out.  EINVAL
// (a segment over the system's limit) is the refusal GDK takes as passing:
// it declines that image and tries shared memory again for the next.
extern "C" int shmget(key_t key, size_t size, int flags) {
    using Real = int (*)(key_t, size_t, int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "shmget"));
    if (gRefuseSharedMemory || !real) {
        errno = EINVAL;
        return -1;
    }
    return real(key, size, flags);
}

namespace th {

void Host::setSharedMemory(bool on) { gRefuseSharedMemory = !on; }
bool Host::sharedMemory() { return !gRefuseSharedMemory; }

namespace {
constexpr int kMaxSide = 32767;  // X pixmaps and the 16-bit rectangles stop here

// Large pictures go to and from the server through one shared-memory image,
// reused and grown as needed; small ones, or a server without shared memory,
// through the socket.
constexpr int64_t kSharedFrom = 256 * 256;  // pixels

bool gAttachFailed = false;
int NoteAttachFailure(Display*, XErrorEvent*) {
    gAttachFailed = true;
    return 0;
}

struct SharedImage {
    Display* dpy = nullptr;
    XShmSegmentInfo info = {};
    size_t bytes = 0;
    bool unusable = false;

    void drop() {
        if (!bytes) return;
        XShmDetach(dpy, &info);
        XSync(dpy, False);
        shmdt(info.shmaddr);
        bytes = 0;
    }
    // A 32-bit ZPixmap image of w x h over the segment, or null.
    XImage* image(Display* d, Visual* visual, int depth, int w, int h) {
        if (unusable || (dpy && dpy != d)) return nullptr;
        if (!dpy) {
            dpy = d;
            if (!XShmQueryExtension(d)) unusable = true;
        }
        if (unusable) return nullptr;
        const size_t need = static_cast<size_t>(w) * h * 4;
        if (need > bytes) {
            drop();
            const size_t size = need + (need >> 2);
            const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
            if (id < 0) return nullptr;
            void* at = shmat(id, nullptr, 0);
            if (at == reinterpret_cast<void*>(-1)) {
                shmctl(id, IPC_RMID, nullptr);
                return nullptr;
            }
            info.shmid = id;
            info.shmaddr = static_cast<char*>(at);
            info.readOnly = False;
            gAttachFailed = false;
            XErrorHandler old = XSetErrorHandler(NoteAttachFailure);
            const bool attached = XShmAttach(d, &info) && (XSync(d, False), !gAttachFailed);
            XSetErrorHandler(old);
            shmctl(id, IPC_RMID, nullptr);  // gone once both sides detach
            if (!attached) {
                shmdt(at);
                unusable = true;  // e.g. a server on another machine
                return nullptr;
            }
            bytes = size;
        }
        XImage* img = XShmCreateImage(d, visual, depth, ZPixmap, info.shmaddr, &info, w, h);
        if (img && (img->bits_per_pixel != 32 || img->bytes_per_line != 4 * w || img->red_mask != 0xFF0000 ||
                    img->green_mask != 0xFF00 || img->blue_mask != 0xFF || img->byte_order != LSBFirst)) {
            img->data = nullptr;
            XDestroyImage(img);
            return nullptr;
        }
        return img;
    }
};
SharedImage gShared;

constexpr int kArgbDepth = 32;

// The colormap our pixmaps of a depth are drawn and read with: the system's,
// or the screen's ARGB one at depth 32.
GdkColormap* colormapOfDepth(int depth) {
    if (depth == kArgbDepth)
        if (GdkColormap* argb = gdk_screen_get_rgba_colormap(gdk_screen_get_default())) return argb;
    return gdk_colormap_get_system();
}

// A pixmap without a colormap has no visual of its own: it is the one of
// its depth.
GdkVisual* visualOf(GdkPixmap* pm) {
    GdkVisual* vis = gdk_drawable_get_visual(pm);
    return vis ? vis : gdk_colormap_get_visual(colormapOfDepth(gdk_drawable_get_depth(pm)));
}

// A TrueColor visual of fewer bits (5-6-5 at depth 16): each channel keeps
// its top bits, as GDK's own drawing without dither does, packed into an
// image of the server's pixel size and byte order.  Needs no colormap.
uint32_t PackedPixel(const GdkVisual* vis, uint32_t word) {
    auto channel = [](uint32_t value8, int shift, int prec) {
        return prec >= 8 ? value8 << (shift + prec - 8) : (value8 >> (8 - prec)) << shift;
    };
    return channel((word >> 16) & 0xFF, vis->red_shift, vis->red_prec) |
           channel((word >> 8) & 0xFF, vis->green_shift, vis->green_prec) |
           channel(word & 0xFF, vis->blue_shift, vis->blue_prec);
}

void putPackedPixels(GdkPixmap* pm, GdkGC* gc, GdkVisual* vis, int x, int y, int w, int h, const uint32_t* words,
                     int strideWords) {
    Display* dpy = GDK_DRAWABLE_XDISPLAY(pm);
    XImage* img = XCreateImage(dpy, GDK_VISUAL_XVISUAL(vis), vis->depth, ZPixmap, 0, nullptr, w, h, 32, 0);
    if (!img) return;
    img->data = static_cast<char*>(malloc(static_cast<size_t>(img->bytes_per_line) * h));
    if (!img->data) {
        XDestroyImage(img);
        return;
    }
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            XPutPixel(img, c, r, PackedPixel(vis, words[static_cast<size_t>(r) * strideWords + c]));
    XPutImage(dpy, GDK_DRAWABLE_XID(pm), GDK_GC_XGC(gc), img, 0, 0, x, y, w, h);
    XDestroyImage(img);  // frees the data too
}

void DestroySharedView(XImage* img) {
    img->data = nullptr;  // the segment stays for the next picture
    XDestroyImage(img);
}
}  // namespace

bool ensureGdk() {
    static bool ready = false;
    // A server busy with many test programs starting at once may refuse a
    // connection for a moment: try again before giving up.
    for (int attempt = 0; attempt < 50 && !ready; ++attempt) {
        ready = gdk_init_check(nullptr, nullptr);
        if (!ready) g_usleep(100 * 1000);
    }
    return ready;
}

void drainWindowEvents() {
    if (!gdk_display_get_default()) return;
    while (GdkEvent* e = gdk_event_get()) gdk_event_free(e);
}

REALpicture Host::Impl::newPicture(int w, int h, Storage s, const std::string& by, bool screenDepth, bool blank) {
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return nullptr;
    GdkPixmap* pm = nullptr;
    if (s == Storage::Drawable) {
        if (!ensureGdk()) {
            host.ledger().error(by + ": no X display for GDK (is DISPLAY set?)");
            return nullptr;
        }
        GdkColormap* cmap = colormapOfDepth(screenDepth ? 0 : host.pixmapDepth());
        GdkVisual* vis = gdk_colormap_get_visual(cmap);
        if (host.pictureColormaps()) {
            pm = gdk_pixmap_new(gdk_get_default_root_window(), w, h, vis->depth);
            if (pm) gdk_drawable_set_colormap(pm, cmap);
        } else {
            // A host may make its pixmaps without a colormap, and readers must
            // cope.  GDK gives every pixmap it makes one, so the X pixmap is
            // made here and wrapped; freePicture frees it.
            Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
            Pixmap xid = XCreatePixmap(dpy, GDK_WINDOW_XID(gdk_get_default_root_window()), w, h, vis->depth);
            pm = xid ? gdk_pixmap_foreign_new(xid) : nullptr;
            if (!pm && xid) XFreePixmap(dpy, xid);
        }
        if (!pm) return nullptr;
    }
    std::vector<uint32_t> memPixels;
    try {
        if (s == Storage::Memory) memPixels.assign(static_cast<size_t>(w) * h, 0);
    } catch (...) {
        if (pm) g_object_unref(pm);
        throw;
    }
    Object& o = create(Kind::Picture, by);
    o.storage = s;
    o.width = w;
    o.height = h;
    o.pixmap = pm;
    o.memPixels = std::move(memPixels);
    if (s == Storage::Drawable && blank) fill(o, 0);
    return static_cast<REALpicture>(o.handle);
}

int Host::Impl::depthOf(const Object& pic) const { return pic.pixmap ? gdk_drawable_get_depth(pic.pixmap) : 32; }

void Host::Impl::freePicture(Object& pic) {
    // A wrapped X pixmap outlives its GDK object: free it by hand.
    if (pic.pixmap && !gdk_drawable_get_colormap(pic.pixmap)) {
        Display* dpy = GDK_DRAWABLE_XDISPLAY(pic.pixmap);
        const XID xid = GDK_DRAWABLE_XID(pic.pixmap);
        g_object_unref(pic.pixmap);
        XFreePixmap(dpy, xid);
        pic.pixmap = nullptr;
        return;
    }
    if (pic.pixmap) g_object_unref(pic.pixmap);
    pic.pixmap = nullptr;
}

void Host::Impl::fill(Object& pic, uint32_t color) {
    if (pic.storage == Storage::Memory) {
        std::fill(pic.memPixels.begin(), pic.memPixels.end(), color & 0xFFFFFF);
        return;
    }
    GdkGC* gc = gdk_gc_new(pic.pixmap);
    const int depth = gdk_drawable_get_depth(pic.pixmap);
    if (!gdk_drawable_get_colormap(pic.pixmap)) gdk_gc_set_colormap(gc, colormapOfDepth(depth));
    GdkColor c = {color, static_cast<guint16>(((color >> 16) & 0xFF) * 257),
                  static_cast<guint16>(((color >> 8) & 0xFF) * 257), static_cast<guint16>((color & 0xFF) * 257)};
    // An ARGB pixel is the word itself, its top byte the alpha.
    if (depth == kArgbDepth) gdk_gc_set_foreground(gc, &c);
    else gdk_gc_set_rgb_fg_color(gc, &c);
    gdk_draw_rectangle(pic.pixmap, gc, TRUE, 0, 0, pic.width, pic.height);
    g_object_unref(gc);
}

void Host::Impl::writePixels(Object& pic, int x, int y, int w, int h, const uint32_t* words, int strideWords) {
    if (w <= 0 || h <= 0) return;
    if (pic.storage == Storage::Memory) {
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                pic.memPixels[static_cast<size_t>(y + r) * pic.width + x + c] =
                    words[static_cast<size_t>(r) * strideWords + c] & 0xFFFFFF;
        return;
    }
    // A 32-bit ZPixmap image whose pixels are exactly our 0x00RRGGBB words goes
    // to the server without any conversion.
    GdkVisual* vis = visualOf(pic.pixmap);
    Display* dpy = GDK_DRAWABLE_XDISPLAY(pic.pixmap);
    if (static_cast<int64_t>(w) * h >= kSharedFrom) {
        if (XImage* shared = gShared.image(dpy, GDK_VISUAL_XVISUAL(vis), vis->depth, w, h)) {
            for (int r = 0; r < h; ++r)
                memcpy(shared->data + static_cast<size_t>(r) * w * 4, words + static_cast<size_t>(r) * strideWords,
                       static_cast<size_t>(w) * 4);
            GdkGC* gc = gdk_gc_new(pic.pixmap);
            XShmPutImage(dpy, GDK_DRAWABLE_XID(pic.pixmap), GDK_GC_XGC(gc), shared, 0, 0, x, y, w, h, False);
            XSync(dpy, False);  // the server has read the segment before it is reused
            g_object_unref(gc);
            DestroySharedView(shared);
            return;
        }
    }
    XImage* img = XCreateImage(dpy, GDK_VISUAL_XVISUAL(vis), vis->depth, ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<uint32_t*>(words)), w, h, 32, strideWords * 4);
    GdkGC* gc = gdk_gc_new(pic.pixmap);
    if (img && img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 &&
        img->blue_mask == 0xFF) {
        img->byte_order = LSBFirst;  // our words are little-endian in memory
        XPutImage(dpy, GDK_DRAWABLE_XID(pic.pixmap), GDK_GC_XGC(gc), img, 0, 0, x, y, w, h);
    } else if (vis->type == GDK_VISUAL_TRUE_COLOR) {
        putPackedPixels(pic.pixmap, gc, vis, x, y, w, h, words, strideWords);
    } else {
        // Any other visual: let GDK convert from R, G, B, X bytes.
        std::vector<uint8_t> rgbx(static_cast<size_t>(w) * h * 4);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                uint32_t v = words[static_cast<size_t>(r) * strideWords + c];
                uint8_t* d = &rgbx[(static_cast<size_t>(r) * w + c) * 4];
                d[0] = v >> 16, d[1] = v >> 8, d[2] = v, d[3] = 0;
            }
        gdk_draw_rgb_32_image(pic.pixmap, gc, x, y, w, h, GDK_RGB_DITHER_NONE, rgbx.data(), w * 4);
    }
    if (img) {
        img->data = nullptr;  // not ours to free
        XDestroyImage(img);
    }
    g_object_unref(gc);
}

std::vector<uint32_t> Host::Impl::readPixels(Object& pic) {
    if (pic.storage == Storage::Memory) return pic.memPixels;
    std::vector<uint32_t> out(static_cast<size_t>(pic.width) * pic.height);
    if (static_cast<int64_t>(pic.width) * pic.height >= kSharedFrom) {
        GdkVisual* vis = visualOf(pic.pixmap);
        Display* dpy = GDK_DRAWABLE_XDISPLAY(pic.pixmap);
        if (XImage* shared = gShared.image(dpy, GDK_VISUAL_XVISUAL(vis), vis->depth, pic.width, pic.height)) {
            const bool got = XShmGetImage(dpy, GDK_DRAWABLE_XID(pic.pixmap), shared, 0, 0, AllPlanes);
            if (got) {
                const uint32_t* in = reinterpret_cast<const uint32_t*>(shared->data);
                for (size_t i = 0; i < out.size(); ++i) out[i] = in[i] & 0xFFFFFF;
            }
            DestroySharedView(shared);
            if (got) return out;
        }
    }
    // The same way the plugins read a drawable.
    GdkColormap* cmap =
        gdk_drawable_get_colormap(pic.pixmap) ? nullptr : colormapOfDepth(gdk_drawable_get_depth(pic.pixmap));
    GdkPixbuf* pb = gdk_pixbuf_get_from_drawable(nullptr, pic.pixmap, cmap, 0, 0, 0, 0, pic.width, pic.height);
    if (!pb) throw CallError("cannot read back a pixmap");
    const guchar* base = gdk_pixbuf_get_pixels(pb);
    int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
    for (int y = 0; y < pic.height; ++y) {
        const guchar* row = base + static_cast<size_t>(y) * stride;
        uint32_t* o = &out[static_cast<size_t>(y) * pic.width];
        for (int x = 0; x < pic.width; ++x, row += n) o[x] = (row[0] << 16) | (row[1] << 8) | row[2];
    }
    g_object_unref(pb);
    return out;
}

void Host::Impl::drawPicture(Object& dst, Object& src, const abi::Rect16& r) {
    int dw = r.right - r.left, dh = r.bottom - r.top;
    if (dw <= 0 || dh <= 0) return;
    // Same size between two drawables of one depth: let the server copy.
    if (dw == src.width && dh == src.height && dst.pixmap && src.pixmap &&
        gdk_drawable_get_depth(dst.pixmap) == gdk_drawable_get_depth(src.pixmap)) {
        GdkGC* gc = gdk_gc_new(dst.pixmap);
        gdk_draw_drawable(dst.pixmap, gc, src.pixmap, 0, 0, r.left, r.top, dw, dh);
        g_object_unref(gc);
        return;
    }
    // Otherwise scale by nearest pixel into the rectangle, clipped to dst.
    int x0 = std::max(0, static_cast<int>(r.left)), y0 = std::max(0, static_cast<int>(r.top));
    int x1 = std::min(dst.width, static_cast<int>(r.right)), y1 = std::min(dst.height, static_cast<int>(r.bottom));
    if (x0 >= x1 || y0 >= y1) return;
    std::vector<uint32_t> fetched;
    if (src.storage != Storage::Memory) fetched = readPixels(src);
    const std::vector<uint32_t>& s = src.storage == Storage::Memory ? src.memPixels : fetched;
    if (dw == src.width && dh == src.height) {  // no scaling: copy the visible part
        const uint32_t* first = s.data() + static_cast<size_t>(y0 - r.top) * src.width + (x0 - r.left);
        writePixels(dst, x0, y0, x1 - x0, y1 - y0, first, src.width);
        return;
    }
    std::vector<uint32_t> region(static_cast<size_t>(x1 - x0) * (y1 - y0));
    for (int y = y0; y < y1; ++y) {
        int sy = static_cast<int>(static_cast<int64_t>(y - r.top) * src.height / dh);
        for (int x = x0; x < x1; ++x) {
            int sx = static_cast<int>(static_cast<int64_t>(x - r.left) * src.width / dw);
            region[static_cast<size_t>(y - y0) * (x1 - x0) + (x - x0)] = s[static_cast<size_t>(sy) * src.width + sx];
        }
    }
    writePixels(dst, x0, y0, x1 - x0, y1 - y0, region.data(), x1 - x0);
}

REALpicture Host::Impl::buildFromBuffer(int w, int h, int layout, const void* buffer, int rowBytes,
                                        const std::string& by) {
    if (layout != abi::kLayoutBGRX || !buffer || w < 1 || h < 1 || rowBytes < 4 * static_cast<int64_t>(w))
        return nullptr;
    // What any host must do is one transfer of the rows into a new pixmap.
    // Beyond that, for tests, the exact bytes are kept (the pixmap cannot
    // hold each pixel's fourth byte); taken first, so running out of memory
    // leaves no picture half made.  Rows that are not whole words apart are
    // packed as well: the transfer takes words.
    const uint8_t* src = static_cast<const uint8_t*>(buffer);
    const size_t row = static_cast<size_t>(w) * 4;
    const bool words = rowBytes % 4 == 0 && reinterpret_cast<uintptr_t>(buffer) % 4 == 0;
    std::vector<uint8_t> kept;
    if (host.keepBufferBytes() || !words) {
        kept.reserve(row * h);
        for (int y = 0; y < h; ++y) {
            const uint8_t* from = src + static_cast<size_t>(y) * rowBytes;
            kept.insert(kept.end(), from, from + row);  // one pass: rows appended, not zero-filled first
        }
    }
    // Every pixel is written next: the new pixmap needs no blank first.
    REALpicture p = newPicture(w, h, Storage::Drawable, by, true, false);
    if (!p) return nullptr;
    Object& o = *objects[p];
    if (kept.empty()) {
        writePixels(o, 0, 0, w, h, reinterpret_cast<const uint32_t*>(buffer), rowBytes / 4);
        return p;
    }
    o.kept = std::move(kept);
    writePixels(o, 0, 0, w, h, reinterpret_cast<const uint32_t*>(o.kept.data()), w);
    o.hasKept = host.keepBufferBytes();
    if (!o.hasKept) std::vector<uint8_t>().swap(o.kept);
    return p;
}

// ---------------------------------------------------------------- test API

REALpicture Host::makePicture(int w, int h, const std::vector<uint32_t>& px, Storage s) {
    if (px.size() != static_cast<size_t>(w) * h) throw CallError("pixel count does not match the size");
    REALpicture p = impl_->newPicture(w, h, s, "test");
    if (!p)
        throw CallError(s == Storage::Drawable && !ensureGdk() ? "no X display for GDK (is DISPLAY set?)"
                                                               : "cannot make a picture of that size");
    impl_->writePixels(*impl_->objects[p], 0, 0, w, h, px.data(), w);
    return p;
}

std::vector<uint32_t> Host::held(const std::vector<uint32_t>& px, bool atScreenDepth) {
    if (!ensureGdk()) throw CallError("no X display for GDK (is DISPLAY set?)");
    // Eight bits a channel hold every colour as given (the round-trip tests
    // show it): no trip to the server needed.
    const GdkVisual* vis = gdk_colormap_get_visual(colormapOfDepth(atScreenDepth ? kScreenDepth : pixmapDepth()));
    if (vis->red_prec >= 8 && vis->green_prec >= 8 && vis->blue_prec >= 8) {
        std::vector<uint32_t> out(px);
        for (uint32_t& p : out) p &= 0xFFFFFF;
        return out;
    }
    if (px.empty()) return {};
    const int w = static_cast<int>(std::min<size_t>(px.size(), 1024));
    const int h = static_cast<int>((px.size() + w - 1) / w);
    std::vector<uint32_t> rows(px);
    rows.resize(static_cast<size_t>(w) * h, 0);
    REALpicture p = impl_->newPicture(w, h, Storage::Drawable, "held", atScreenDepth);
    if (!p) throw CallError("cannot make a picture of that size");
    Object& o = *impl_->objects[p];
    impl_->writePixels(o, 0, 0, w, h, rows.data(), w);
    std::vector<uint32_t> out = impl_->readPixels(o);
    release(p);
    out.resize(px.size());
    return out;
}

int Host::screenDepth() { return ensureGdk() ? gdk_visual_get_system()->depth : 0; }

REALpicture Host::makePicture(int w, int h, uint32_t fillColor, Storage s) {
    REALpicture p = impl_->newPicture(w, h, s, "test");
    if (!p)
        throw CallError(s == Storage::Drawable && !ensureGdk() ? "no X display for GDK (is DISPLAY set?)"
                                                               : "cannot make a picture of that size");
    impl_->fill(*impl_->objects[p], fillColor);
    return p;
}

namespace {
Object& picture(Host::Impl& I, const void* p) {
    Object* o = I.find(p, Kind::Picture, "test");
    if (!o) throw CallError("not a live picture");
    return *o;
}
}  // namespace

std::vector<uint32_t> Host::pixels(REALpicture p) { return impl_->readPixels(picture(*impl_, p)); }
int Host::width(REALpicture p) const { return picture(*impl_, p).width; }
int Host::height(REALpicture p) const { return picture(*impl_, p).height; }
Storage Host::storage(REALpicture p) const { return picture(*impl_, p).storage; }
GdkPixmap* Host::pixmap(REALpicture p) const { return picture(*impl_, p).pixmap; }
int Host::descriptionLocks(REALpicture p) const { return picture(*impl_, p).descLocks; }
int Host::requestedDepth(REALpicture p) const { return picture(*impl_, p).depth; }
void Host::setRequestedDepth(REALpicture p, int depth) { picture(*impl_, p).depth = depth; }
REALpicture Host::mask(REALpicture p) const { return picture(*impl_, p).mask; }

const std::vector<uint8_t>* Host::keptBuffer(REALpicture p) const {
    Object& o = picture(*impl_, p);
    return o.hasKept ? &o.kept : nullptr;
}

REALpicture Host::setMask(REALpicture p, const std::vector<uint32_t>& px) {
    Object& o = picture(*impl_, p);
    REALpicture m = makePicture(o.width, o.height, px);
    REALpicture old = o.mask;
    o.mask = m;
    if (old) release(old);
    return m;
}

REALpicture Host::graphicsPicture(REALgraphics g) const {
    Object* o = impl_->find(g, Kind::Graphics, "test");
    return o ? o->target : nullptr;
}

}  // namespace th
