#include "picture/access/server_copies.h"

#include <gdk/gdk.h>
#include <stdlib.h>
// After our headers: X11's macros (None, Bool) would clash with them.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <gdk/gdkx.h>

struct ServerCopies {
    Display* display;
    Drawable source;
    GC gc;
    GdkImage* images[2];
    Pixmap pixmaps[2];  // each over its image's segment
    int32_t width, height;
    int32_t sentY[2], sentRows[2];  // the copy on its way into each image; no rows: none
    int next;  // the image a band not sent ahead goes into
};

namespace {

int32_t gFailAfter = 0;

// Asked once per display: whether its server makes pixmaps of shared
// segments in the layout of the images.
Display* gAskedDisplay = nullptr;
bool gSharedPixmaps = false;

bool SharedPixmaps(Display* display) {
    if (display != gAskedDisplay) {
        int major = 0, minor = 0;
        Bool pixmaps = False;
        gSharedPixmaps =
            XShmQueryVersion(display, &major, &minor, &pixmaps) && pixmaps && XShmPixmapFormat(display) == ZPixmap;
        gAskedDisplay = display;
    }
    return gSharedPixmaps;
}

// A copy into the pixmap ends in one NoExpose where the whole source was
// there to copy, else in GraphicsExpose events for the rows it lacked.
Bool IsCopyInto(Display*, XEvent* event, XPointer pixmap) {
    const Pixmap into = *reinterpret_cast<const Pixmap*>(pixmap);
    return (event->type == NoExpose && event->xnoexpose.drawable == into) ||
           (event->type == GraphicsExpose && event->xgraphicsexpose.drawable == into);
}

void SendCopy(ServerCopies* c, int i, int32_t y, int32_t rows) {
    const Drawable source = gFailAfter > 0 && --gFailAfter == 0 ? 0 : c->source;
    XCopyArea(c->display, source, c->pixmaps[i], c->gc, 0, y, unsigned(c->width), unsigned(rows), 0, 0);
    XFlush(c->display);
    c->sentY[i] = y;
    c->sentRows[i] = rows;
}

// Whether the copy sent into image i came whole: its event is among those
// already read, or, after one sync, among all that the requests so far
// gave.  A refused copy gives none, only an error, which the trap takes.
bool AwaitCopy(ServerCopies* c, int i) {
    if (c->sentRows[i] < 1) return false;
    c->sentRows[i] = 0;
    XEvent event;
    for (int pass = 0; pass < 2; ++pass) {
        if (XCheckIfEvent(c->display, &event, IsCopyInto, reinterpret_cast<XPointer>(&c->pixmaps[i])))
            return event.type == NoExpose;
        if (pass == 0) XSync(c->display, False);
    }
    return false;
}

}  // namespace

void FailServerCopyAfter(int32_t copies) { gFailAfter = copies; }

ServerCopies* OpenServerCopies(GdkDrawable* drawable, GdkImage* first, GdkImage* second, int32_t width,
                               int32_t height) {
    Display* display = gdk_x11_drawable_get_xdisplay(drawable);
    if (!display || !SharedPixmaps(display)) return nullptr;
    GdkImage* const images[2] = {first, second};
    XShmSegmentInfo* segments[2];
    for (int i = 0; i < 2; ++i) {
        XImage* image = gdk_x11_image_get_ximage(images[i]);
        // A shared XImage holds its segment's record there.
        segments[i] = image ? reinterpret_cast<XShmSegmentInfo*>(image->obdata) : nullptr;
        if (!segments[i] || images[i]->width < width) return nullptr;
    }
    ServerCopies* c = static_cast<ServerCopies*>(calloc(1, sizeof(ServerCopies)));
    if (!c) return nullptr;
    gdk_error_trap_push();
    c->display = display;
    c->source = gdk_x11_drawable_get_xid(drawable);
    c->width = width;
    c->height = height;
    for (int i = 0; i < 2; ++i) {
        c->images[i] = images[i];
        c->pixmaps[i] =
            XShmCreatePixmap(display, c->source, static_cast<char*>(images[i]->mem), segments[i],
                             unsigned(images[i]->width), unsigned(images[i]->height), unsigned(images[i]->depth));
    }
    XGCValues values;
    values.graphics_exposures = True;
    c->gc = XCreateGC(display, c->pixmaps[0], GCGraphicsExposures, &values);
    return c;
}

GdkImage* CopiedBand(ServerCopies* c, int32_t y, int32_t rows) {
    int i = 0;
    while (i < 2 && !(c->sentRows[i] == rows && c->sentY[i] == y)) ++i;
    if (i == 2) {
        // Not the band sent ahead: what is on its way is waited out first.
        AwaitCopy(c, 0);
        AwaitCopy(c, 1);
        i = c->next;
        SendCopy(c, i, y, rows);
    }
    if (!AwaitCopy(c, i)) return nullptr;
    const int other = 1 - i;
    c->next = other;
    const int32_t nextY = y + rows, nextRows = c->height - nextY < rows ? c->height - nextY : rows;
    if (nextRows > 0) {
        AwaitCopy(c, other);
        SendCopy(c, other, nextY, nextRows);
    }
    return c->images[i];
}

void CloseServerCopies(ServerCopies* c) {
    if (!c) return;
    for (Pixmap p : c->pixmaps) XFreePixmap(c->display, p);
    XFreeGC(c->display, c->gc);
    gdk_error_trap_pop();  // syncs: every error of the copies is caught by now
    // The events of copies sent ahead and never waited for.
    XEvent event;
    for (Pixmap& p : c->pixmaps)
        while (XCheckIfEvent(c->display, &event, IsCopyInto, reinterpret_cast<XPointer>(&p))) {}
    free(c);
}
