// Graphics drawing for scripts: the pen colour, rectangles, ovals, lines and
// pictures, drawn through GDK into the host's pixmap of the picture.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>

#include "tools/rbscript/host_backend.h"

namespace rbs {

namespace {

// X coordinates are 16-bit: whatever is drawn is first cut to the picture
// (with a pixel of margin), so far-off coordinates cannot wrap around.
struct Box {
    // 64-bit, so that the sum of two 32-bit script values, such as x + w, cannot overflow. The far
    // edges are exclusive, so width is x1 - x0.
    int64_t x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};
// Cuts a rectangle to a pw x ph picture. With pw = 10, x = -5 and w = 20 give [0, 10); x = 12 and
// w = 3 give x0 = 12 and x1 = 10, which empty() reports.
Box Clip(int64_t x, int64_t y, int64_t w, int64_t h, int pw, int ph) {
    return Box{std::max<int64_t>(x, 0), std::max<int64_t>(y, 0), std::min<int64_t>(x + w, pw),
               std::min<int64_t>(y + h, ph)};
}

// Liang-Barsky: the part of the segment inside [lo, hi] on both axes; false when none.
bool ClipLine(double* x0, double* y0, double* x1, double* y1, double lo, double hix, double hiy) {
    // The visible part runs from t0 to t1 along the segment, 0 being its start and 1 its end; each
    // edge can only narrow it.
    double t0 = 0, t1 = 1, dx = *x1 - *x0, dy = *y1 - *y0;
    // One entry per edge in the order left, right, top, bottom: p is the movement towards the
    // outside of that edge, q the distance from the start point to it, negative when the start is
    // outside.
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {*x0 - lo, hix - *x0, *y0 - lo, hiy - *y0};
    for (int k = 0; k < 4; ++k) {
        // The segment runs parallel to this edge, so it is wholly inside or wholly outside it, and
        // dividing by p would fail.
        if (p[k] == 0) {
            if (q[k] < 0) return false;
            continue;
        }
        // The crossing point. A negative p means the segment enters here and raises t0, a positive
        // one that it leaves and lowers t1. From (-11, 5) to (9, 5) with lo = -1, the left edge
        // gives -10 / -20 = 0.5, so the line starts at x = -1.
        double r = q[k] / p[k];
        if (p[k] < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
        if (t0 > t1) return false;
    }
    // Both ends are worked out from the old start point before any of the outputs is overwritten.
    double ax = *x0 + t0 * dx, ay = *y0 + t0 * dy, bx = *x0 + t1 * dx, by = *y0 + t1 * dy;
    *x0 = ax, *y0 = ay, *x1 = bx, *y1 = by;
    return true;
}

// Owns a GDK graphics context for one drawing step and releases it on leaving the scope, also when
// an exception is thrown.
class GcPen {
public:
    GcPen(GdkPixmap* pm, uint32_t c) : gc_(gdk_gc_new(pm)) {
        // GDK channels have 16 bits; times 257 repeats the byte, so 0xFF becomes 0xFFFF and 0x80
        // becomes 0x8080.
        GdkColor col = {0, static_cast<guint16>((c >> 16 & 0xFF) * 257), static_cast<guint16>((c >> 8 & 0xFF) * 257),
                        static_cast<guint16>((c & 0xFF) * 257)};
        gdk_gc_set_rgb_fg_color(gc_, &col);
    }
    ~GcPen() { g_object_unref(gc_); }
    GdkGC* gc() const { return gc_; }

private:
    GdkGC* gc_;
};

}  // namespace

// Pens are kept by picture address, and the ledger's serial tells whether the address still means
// the same picture. Go through here rather than reading pens_ directly, or a new picture could
// inherit an old one's settings.
HostBackend::Pen& HostBackend::pen(REALpicture p) {
    Pen& pen = pens_[p];
    uint64_t serial = host_.ledger().serial(p);
    if (pen.serial != serial) {
        pen = Pen{};  // a new picture at a reused address starts with a black one-pixel pen
        pen.serial = serial;
    }
    return pen;
}

// Returns a reference, so the caller can set the colour through it as well as read it.
uint32_t& HostBackend::foreColor(REALpicture p) { return pen(p).foreColor; }

// Reads a setting into result when assign is null, otherwise stores assign. Returns false when m
// is none of the pen's settings, leaving the name to the caller. m is compared in lower case; name
// is used for messages.
bool HostBackend::penSetting(REALpicture p, const std::string& m, const std::string& name, const Value* assign,
                             Value* result) {
    Pen& pn = pen(p);
    int32_t* number = m == "penwidth"    ? &pn.penWidth
                      : m == "penheight" ? &pn.penHeight
                      : m == "textsize"  ? &pn.textSize
                                         : nullptr;
    if (number) {
        if (!assign) {
            *result = Value::integer(*number);
            return true;
        }
        int32_t v = Int(*assign, name.c_str());
        // TextSize may be 0, which Layout turns into 12 pixels; a pen needs at least one pixel.
        // The check comes before the store, so a rejected value leaves the pen as it was.
        int32_t least = m == "textsize" ? 0 : 1;
        if (v < least || v > 1000)
            throw RunError(name + " of " + std::to_string(v) + " (" + std::to_string(least) + " to 1000)");
        *number = v;
        return true;
    }
    if (m == "textfont") {
        if (!assign) {
            *result = Value::string(pn.textFont);
            return true;
        }
        if (assign->type != VType::String) throw RunError("TextFont expects a String");
        pn.textFont = assign->s;
        return true;
    }
    if (m == "bold") {
        if (!assign) {
            *result = Value::boolean(pn.bold);
            return true;
        }
        if (assign->type != VType::Boolean) throw RunError("Bold expects a Boolean");
        pn.bold = assign->b;
        return true;
    }
    return false;
}

namespace {

// A layout of the text in the pen's font: TextFont ("System" and "" are
// the sans-serif face), TextSize in pixels (0: 12), Bold.
PangoLayout* Layout(const std::string& font, int size, bool bold, const std::string& text) {
    // The layout holds its own reference to the context, so this one can be dropped at once. The
    // layout itself belongs to the caller, who must unref it.
    PangoContext* ctx = gdk_pango_context_get();
    PangoLayout* layout = pango_layout_new(ctx);
    g_object_unref(ctx);
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.empty() || Lower(font) == "system" ? "Sans" : font.c_str());
    // Absolute sizes are in Pango units, PANGO_SCALE to the pixel, and do not depend on the
    // screen's resolution.
    pango_font_description_set_absolute_size(d, (size ? size : 12) * PANGO_SCALE);
    pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Pango copies the description, so it can be freed right after.
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
}

}  // namespace

// DrawString(text, x, y): y is the baseline.  StringWidth(text), TextHeight, TextAscent.
Value HostBackend::drawText(REALpicture p, const std::string& m, const std::string& name, std::vector<Arg>& args) {
    Pen& pn = pen(p);
    // Any other m is a measurement without arguments: textheight, or else the ascent.
    bool draw = m == "drawstring", width = m == "stringwidth";
    Arity(args, draw ? 3 : width ? 1 : 0, name);
    // TextHeight and TextAscent have no text of their own, so they measure a sample with a capital
    // and a descender.
    std::string text = draw || width ? args[0].value.s : "Xg";
    if ((draw || width) && args[0].value.type != VType::String) throw RunError(name + " expects a String");
    // Pango requires valid UTF-8, so other bytes are refused before a layout is made.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        throw RunError(name + ": the text is not UTF-8");
    PangoLayout* layout = Layout(pn.textFont, pn.textSize, pn.bold, text);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // Distance from the layout's top to its first baseline. GDK places a layout by its top, so
    // with y = 20 and an ascent of 11 it is drawn at 9.
    int ascent = pango_layout_get_baseline(layout) / PANGO_SCALE;
    Value result = Value::integer(width ? w : m == "textheight" ? h : ascent);
    if (draw) {
        int64_t x = Int(args[1].value, "DrawString"), y = Int(args[2].value, "DrawString");
        GdkPixmap* pm = host_.pixmap(p);
        if (!pm) {
            g_object_unref(layout);
            throw RunError(name + ": this picture's pixels cannot be drawn into");
        }
        int pw = host_.width(p), ph = host_.height(p);
        // Text wholly outside the picture, or starting too far off for X's 16-bit coordinates, is
        // skipped without an error.
        if (x < pw && y - ascent < ph && x + w > 0 && y - ascent + h > 0 && std::llabs(x) < 16384 &&
            std::llabs(y) < 16384) {
            GcPen gc(pm, pn.foreColor);
            uint32_t c = pn.foreColor;
            GdkColor fg = {0, static_cast<guint16>((c >> 16 & 0xFF) * 257), static_cast<guint16>((c >> 8 & 0xFF) * 257),
                           static_cast<guint16>((c & 0xFF) * 257)};
            gdk_draw_layout_with_colors(pm, gc.gc(), static_cast<int>(x), static_cast<int>(y) - ascent, layout, &fg,
                                        nullptr);
        }
        // The pixmap may have changed, so the cached pixels of this picture are dropped.
        pixelCache_.erase(p);
        result = Value::nil();
    }
    g_object_unref(layout);
    return result;
}

// Finds the picture behind the graphics object and picks the operation by m. A name not matched by
// the earlier branches ends up in the oval branch, where only "filloval" is filled. Paths that may
// have drawn drop the picture's cached pixels.
Value HostBackend::draw(REALgraphics g, const std::string& m, const std::string& name, std::vector<Arg>& args) {
    REALpicture p = host_.graphicsPicture(g);
    GdkPixmap* pm = host_.pixmap(p);
    if (!pm) throw RunError(name + ": this picture's pixels cannot be drawn into");
    int pw = host_.width(p), ph = host_.height(p);
    if (m == "drawpicture") {
        drawPicture(p, args);
        pixelCache_.erase(p);
        return Value::nil();
    }
    if (m == "drawline") {
        Arity(args, 4, name);
        double x0 = Int(args[0].value, "DrawLine"), y0 = Int(args[1].value, "DrawLine");
        double x1 = Int(args[2].value, "DrawLine"), y1 = Int(args[3].value, "DrawLine");
        // The limits leave one pixel of margin on every side; a line with no part inside them
        // draws nothing.
        if (ClipLine(&x0, &y0, &x1, &y1, -1, pw, ph)) {
            GcPen pen(pm, foreColor(p));
            // this-> is needed because the local GcPen hides the method pen. A one-pixel line
            // keeps the context's default attributes.
            if (this->pen(p).penWidth > 1)
                gdk_gc_set_line_attributes(pen.gc(), this->pen(p).penWidth, GDK_LINE_SOLID, GDK_CAP_BUTT,
                                           GDK_JOIN_MITER);
            gdk_draw_line(pm, pen.gc(), static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(y0)),
                          static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1)));
        }
        pixelCache_.erase(p);
        return Value::nil();
    }
    Arity(args, 4, name);
    int64_t x = Int(args[0].value, name.c_str()), y = Int(args[1].value, name.c_str());
    int64_t w = Int(args[2].value, name.c_str()), h = Int(args[3].value, name.c_str());
    // An empty or negative size is not an error; nothing is drawn, so the cache can stay.
    if (w <= 0 || h <= 0) return Value::nil();
    if (m == "fillrect" || m == "clearrect") {
        Box b = Clip(x, y, w, h, pw, ph);
        if (!b.empty()) {
            GcPen pen(pm, m == "clearrect" ? 0xFFFFFFu : foreColor(p));  // cleared to the white a new picture has
            gdk_draw_rectangle(pm, pen.gc(), TRUE, static_cast<int>(b.x0), static_cast<int>(b.y0),
                               static_cast<int>(b.x1 - b.x0), static_cast<int>(b.y1 - b.y0));
        }
    } else if (m == "drawrect") {
        // The frame's four sides inside w x h: PenHeight thick across, PenWidth down.
        GcPen pen(pm, foreColor(p));
        // A side is never thicker than the frame: PenWidth 5 on a frame 3 wide gives 3, which
        // fills it.
        int64_t pw1 = std::min<int64_t>(this->pen(p).penWidth, w), ph1 = std::min<int64_t>(this->pen(p).penHeight, h);
        // Top, bottom, left, right. They overlap at the corners, which does no harm in a single
        // solid colour. A 10 x 6 frame at (0, 0) with PenHeight 1 has its bottom side at [0, 10) x
        // [5, 6).
        const Box sides[] = {{x, y, x + w, y + ph1},
                             {x, y + h - ph1, x + w, y + h},
                             {x, y, x + pw1, y + h},
                             {x + w - pw1, y, x + w, y + h}};
        // Sides are clipped one by one, so a side outside the picture vanishes instead of being
        // drawn along the picture's border.
        for (const Box& s : sides) {
            Box b = Clip(s.x0, s.y0, s.x1 - s.x0, s.y1 - s.y0, pw, ph);
            if (!b.empty())
                gdk_draw_rectangle(pm, pen.gc(), TRUE, static_cast<int>(b.x0), static_cast<int>(b.y0),
                                   static_cast<int>(b.x1 - b.x0), static_cast<int>(b.y1 - b.y0));
        }
    } else {
        // Ovals are drawn whole: their box must fit X's 16-bit coordinates.
        if (x < -16384 || y < -16384 || x + w > 16384 || y + h > 16384)
            throw RunError(name + ": an oval must lie within -16384 to 16384");
        // The range check above comes first, so an oval too far off raises an error even when none
        // of it would show.
        if (x < pw && y < ph && x + w > 0 && y + h > 0) {
            GcPen pen(pm, foreColor(p));
            // GDK's outline covers one pixel more than its box, so it is drawn
            // in w - 1 x h - 1; a filled oval is that outline and its inside.
            if (m == "filloval")
                gdk_draw_arc(pm, pen.gc(), TRUE, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                             static_cast<int>(h), 0, 360 * 64);
            // Angles are in 64ths of a degree, so 360 * 64 is the full turn.
            gdk_draw_arc(pm, pen.gc(), FALSE, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w - 1),
                         static_cast<int>(h - 1), 0, 360 * 64);
        }
    }
    pixelCache_.erase(p);
    return Value::nil();
}

// DrawPicture(picture, x, y [, width, height [, sourceX, sourceY [, sourceWidth, sourceHeight]]]):
// the source rectangle scaled to width x height at (x, y).
void HostBackend::drawPicture(REALpicture target, std::vector<Arg>& args) {
    // The optional arguments come in pairs, hence only odd counts. The tests on size() below rely
    // on this when they read two values at a time.
    if (args.size() != 3 && args.size() != 5 && args.size() != 7 && args.size() != 9)
        throw RunError("wrong number of arguments for DrawPicture: expected 3, 5, 7 or 9, got " +
                       std::to_string(args.size()));
    if (args[0].value.type == VType::Nil) throw RunError("DrawPicture of Nil");
    const Value& sv = args[0].value;
    if (sv.type != VType::Object || sv.o->className() != "Picture") throw RunError("DrawPicture expects a Picture");
    auto src = static_cast<REALpicture>(const_cast<void*>(sv.o->identity()));
    int sw0 = host_.width(src), sh0 = host_.height(src);
    int64_t dx = Int(args[1].value, "DrawPicture"), dy = Int(args[2].value, "DrawPicture");
    // Without a size the target takes the whole source's size, even when a smaller source
    // rectangle is given later.
    int64_t dw = args.size() > 3 ? Int(args[3].value, "DrawPicture") : sw0;
    int64_t dh = args.size() > 3 ? Int(args[4].value, "DrawPicture") : sh0;
    int64_t sx = args.size() > 5 ? Int(args[5].value, "DrawPicture") : 0;
    int64_t sy = args.size() > 5 ? Int(args[6].value, "DrawPicture") : 0;
    // By default the source reaches to the picture's far edge: 100 wide with sourceX 30 leaves 70.
    int64_t sw = args.size() > 7 ? Int(args[7].value, "DrawPicture") : sw0 - sx;
    int64_t sh = args.size() > 7 ? Int(args[8].value, "DrawPicture") : sh0 - sy;
    // Tested before the bounds, so a sourceX at or past the right edge with no source size draws
    // nothing rather than raising an error.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    if (sx < 0 || sy < 0 || sx + sw > sw0 || sy + sh > sh0)
        throw RunError("DrawPicture: source rectangle " + std::to_string(sx) + ", " + std::to_string(sy) + ", " +
                       std::to_string(sw) + " x " + std::to_string(sh) + " outside the " + std::to_string(sw0) + " x " +
                       std::to_string(sh0) + " picture");
    int pw = host_.width(target), ph = host_.height(target);
    Box v = Clip(dx, dy, dw, dh, pw, ph);
    if (v.empty()) return;

    // The source rectangle as a pixbuf, scaled into just the visible part.
    const std::vector<uint32_t>& words = pixels(src);
    // Fits an int, since the rectangle was checked to lie inside the source picture.
    int cw = static_cast<int>(sw), ch = static_cast<int>(sh);
    GdkPixbuf* from = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, cw, ch);
    if (!from) throw RunError("DrawPicture: out of memory");
    guchar* px = gdk_pixbuf_get_pixels(from);
    // Rows may be padded, so the stride must be used instead of cw * 3.
    int stride = gdk_pixbuf_get_rowstride(from);
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            // Words run row by row over the full source width sw0, not sw. With sw0 = 100, sx = 30
            // and sy = 2, the pixel x = 5, y = 1 is word 3 * 100 + 35 = 335.
            uint32_t c = words[static_cast<size_t>(sy + y) * sw0 + static_cast<size_t>(sx + x)];
            guchar* q = px + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
            // The word is 0xRRGGBB; the casts keep the low eight bits, so anything above red is
            // dropped.
            q[0] = static_cast<guchar>(c >> 16);
            q[1] = static_cast<guchar>(c >> 8);
            q[2] = static_cast<guchar>(c);
        }
    // Only the visible part gets a buffer, so a huge target size costs no more memory than the
    // target picture's own area.
    int vw = static_cast<int>(v.x1 - v.x0), vh = static_cast<int>(v.y1 - v.y0);
    GdkPixbuf* to = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, vw, vh);
    if (!to) {
        // Pixbufs are not released by scope, so the first one must be given up before the throw.
        g_object_unref(from);
        throw RunError("DrawPicture: out of memory");
    }
    // At equal size nearest sampling copies pixels unchanged; bilinear smooths them when the size
    // differs.
    bool same = dw == sw && dh == sh;
    // The offset places the scaled image relative to the visible part. With dx = -5 the box starts
    // at 0, the offset is -5, and the first column shown is the scaled image's column 5.
    gdk_pixbuf_scale(from, to, 0, 0, vw, vh, static_cast<double>(dx - v.x0), static_cast<double>(dy - v.y0),
                     static_cast<double>(dw) / sw, static_cast<double>(dh) / sh,
                     same ? GDK_INTERP_NEAREST : GDK_INTERP_BILINEAR);
    // draw has already checked that this target has a pixmap. The source was copied into from
    // beforehand, so a picture can be drawn into itself.
    GdkPixmap* pm = host_.pixmap(target);
    // The colour does not matter here, as the pixbuf brings its own.
    GcPen pen(pm, 0);
    gdk_draw_pixbuf(pm, pen.gc(), to, 0, 0, static_cast<int>(v.x0), static_cast<int>(v.y0), vw, vh, GDK_RGB_DITHER_NONE,
                    0, 0);
    g_object_unref(to);
    g_object_unref(from);
}

}  // namespace rbs
