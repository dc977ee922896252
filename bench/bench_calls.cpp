// Whole registered calls through the emulated host: the pictures read from X,
// the kernel, a fresh writer and the new picture handed back; beside them the
// physical floor of reading those pictures from X and the host's own part,
// handing back a result of the call's size.  Timed by the i386 bench only.
#if defined(KRV_HAVE_TESTHOST) && !KRV_BENCH_PEERS
#include <gdk/gdk.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_table.h"
#include "picture/access/access.h"
#include "testhost/testhost.h"
// After our headers: X11's macros (None, Bool) would clash with them.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <gdk/gdkx.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace bench {
namespace {

using th::Value;

struct CallHost {
    th::Host host;
    REALpicture source = nullptr, second = nullptr, mask = nullptr;
    REALmemoryBlock rgbBlock = nullptr, argbBlock = nullptr, greyBlock = nullptr, exportBlock = nullptr;
    REALmemoryBlock lut[3] = {};
    REALstring binary = nullptr;
    CallHost() {
        host.setKeepBufferBytes(false);  // the bench times what any host does
        host.load(KRV_PICTURE_PLUGIN);
        std::vector<uint32_t> px(size_t(kWidth) * kHeight);
        const std::vector<uint8_t>& rgb = SourceRGB();
        for (size_t i = 0; i < px.size(); ++i) px[i] = (rgb[3 * i] << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i + 2];
        source = host.makePicture(kWidth, kHeight, px);
        for (uint32_t& p : px) p ^= 0x5A5A5A;
        second = host.makePicture(kWidth, kHeight, px);
        for (uint32_t& p : px) p = (p & 0xFF) * 0x010101;
        mask = host.makePicture(kWidth, kHeight, px);
        const size_t n = size_t(kWidth) * kHeight;
        rgbBlock = host.makeMemoryBlock(int32_t(3 * n));
        argbBlock = host.makeMemoryBlock(int32_t(4 * n));
        greyBlock = host.makeMemoryBlock(int32_t(n));
        exportBlock = host.makeMemoryBlock(int32_t(4 * n));
        uint8_t* rgbBytes = host.data(rgbBlock);
        uint8_t* argbBytes = host.data(argbBlock);
        uint8_t* greyBytes = host.data(greyBlock);
        for (size_t i = 0; i < 3 * n; ++i) rgbBytes[i] = rgb[i];
        for (size_t i = 0; i < 4 * n; ++i) argbBytes[i] = rgb[i % (3 * n)];
        for (size_t i = 0; i < n; ++i) greyBytes[i] = rgb[3 * i + 1];
        for (REALmemoryBlock& m : lut) {
            m = host.makeMemoryBlock(1024);
            for (int i = 0; i < 256; ++i) host.data(m)[i] = uint8_t(255 - i);
        }
        binary = host.callGlobal("PicturetoBinaryStringKRV", {Value::picture(source)}).asString();
    }
};

CallHost& TheHost() {
    static CallHost h;
    return h;
}

// One whole call: `self` kinds are the picture itself, nobody (a global), or a
// new instance of a class given the source as its SourcePicture.
enum class On { Picture, Global, Instance };
struct Call {
    std::string row;  // op column
    On on;
    std::string name;  // method, global or class
    std::string method;  // for instances: the method to call
    std::function<std::vector<Value>(CallHost&)> args;
    int reads;  // pictures the call reads from X, which its X read floor reads too
    // For instances: what is set on the new one before the calls, beyond its
    // SourcePicture.
    std::function<void(CallHost&, REALobject)> prepare;
    // The result is a new picture drawn on the server, not a buffer handed
    // back.
    bool drawn = false;
};

// The result to release and measure: a returned picture, or the instance's destination.
REALpicture ResultPicture(CallHost& h, const Call& c, const Value& v, REALobject instance) {
    if (c.on == On::Instance)  // filter classes leave their result in DestinationPicture
        return c.method == "Run" ? h.host.getProperty(instance, "DestinationPicture").asPicture() : nullptr;
    return v.type() == th::Type::Picture ? v.asPicture() : nullptr;
}

Value Invoke(CallHost& h, const Call& c, REALobject instance) {
    const std::vector<Value> args = c.args(h);
    switch (c.on) {
        case On::Picture: return h.host.callMethod(h.source, c.name, args);
        case On::Global: return h.host.callGlobal(c.name, args);
        case On::Instance: return h.host.callMethod(instance, c.method, args);
    }
    return Value();
}

std::vector<Value> NoArgs(CallHost&) { return {}; }
std::vector<Value> Source(CallHost& h) { return {Value::picture(h.source)}; }

std::vector<Call> Calls() {
    const int W = kWidth, H = kHeight;
    return {
        {"call Rotate90KRV", On::Picture, "Rotate90KRV", "", NoArgs, 1},
        {"call Rotate180KRV", On::Picture, "Rotate180KRV", "", NoArgs, 1},
        {"call Rotate270KRV", On::Picture, "Rotate270KRV", "", NoArgs, 1},
        {"call HMirrorKRV", On::Picture, "HMirrorKRV", "", NoArgs, 1},
        {"call VMirrorKRV", On::Picture, "VMirrorKRV", "", NoArgs, 1},
        {"call RotateKRV(30)", On::Picture, "RotateKRV", "",
         [](CallHost&) {
             return std::vector<Value>{Value::dbl(30), Value::color(0x204060)};
         },
         1},
        {"call ScaleKRV(1333, 1000)", On::Picture, "ScaleKRV", "",
         [](CallHost&) {
             return std::vector<Value>{Value::integer(1333), Value::integer(1000), Value::boolean(true)};
         },
         1},
        {"call ScaleKRV(8000, 6000, cubic)", On::Picture, "ScaleKRV", "",
         [](CallHost&) {
             return std::vector<Value>{Value::integer(8000), Value::integer(6000), Value::boolean(true)};
         },
         1},
        {"call CloneKRV", On::Picture, "CloneKRV", "", NoArgs, 1, {}, true},
        {"call CopyRGBtoMemoryblockKRV", On::Picture, "CopyRGBtoMemoryblockKRV", "",
         [](CallHost& h) {
             return std::vector<Value>{Value::memoryBlock(h.exportBlock), Value::integer(0)};
         },
         1},
        {"call CopyARGBtoMemoryblockKRV", On::Picture, "CopyARGBtoMemoryblockKRV", "",
         [](CallHost& h) {
             return std::vector<Value>{Value::memoryBlock(h.exportBlock), Value::integer(0), Value::boolean(true),
                                       Value::integer(255)};
         },
         1},
        {"call CopyRtoMemoryblockKRV", On::Picture, "CopyRtoMemoryblockKRV", "",
         [](CallHost& h) {
             return std::vector<Value>{Value::memoryBlock(h.exportBlock), Value::integer(0), Value::integer(1)};
         },
         1},
        {"call MemoryblockRGBtoPictureKRV", On::Global, "MemoryblockRGBtoPictureKRV", "",
         [W, H](CallHost& h) {
             return std::vector<Value>{Value::memoryBlock(h.rgbBlock), Value::integer(0), Value::integer(W),
                                       Value::integer(H)};
         },
         0},
        {"call MemoryblockARGBtoPictureKRV", On::Global, "MemoryblockARGBtoPictureKRV", "",
         [W, H](CallHost& h) {
             return std::vector<Value>{Value::memoryBlock(h.argbBlock), Value::integer(0), Value::integer(W),
                                       Value::integer(H), Value::boolean(true)};
         },
         0},
        {"call MemoryblockGrayToPictureKRV", On::Global, "MemoryblockGrayToPictureKRV", "",
         [W, H](CallHost& h) {
             return std::vector<Value>{Value::memoryBlock(h.greyBlock), Value::integer(0), Value::integer(W),
                                       Value::integer(H), Value::integer(1)};
         },
         0},
        {"call PicturetoBinaryStringKRV", On::Global, "PicturetoBinaryStringKRV", "", Source, 1},
        {"call BinaryStringtoPictureKRV", On::Global, "BinaryStringtoPictureKRV", "",
         [](CallHost& h) { return std::vector<Value>{Value::string(h.binary)}; }, 0},
        {"call PictureMinMaxKRV.FindAll", On::Instance, "PictureMinMaxKRV", "FindAll", Source, 1},
        // Tone and colour.
        {"call ChangeBrightnessAbsoluteKRV", On::Picture, "ChangeBrightnessAbsoluteKRV", "",
         [](CallHost&) { return std::vector<Value>{Value::dbl(20)}; }, 1},
        {"call ChangeBrightnessLinearKRV", On::Picture, "ChangeBrightnessLinearKRV", "",
         [](CallHost&) { return std::vector<Value>{Value::dbl(1.2)}; }, 1},
        {"call ChangeCustomKRV", On::Picture, "ChangeCustomKRV", "",
         [](CallHost&) {
             return std::vector<Value>{Value::dbl(1.1), Value::dbl(-10)};
         },
         1},
        {"call ChangeContrastKRV", On::Picture, "ChangeContrastKRV", "",
         [](CallHost&) { return std::vector<Value>{Value::dbl(1.3)}; }, 1},
        {"call InvertKRV", On::Picture, "InvertKRV", "",
         [W, H](CallHost&) {
             return std::vector<Value>{Value::integer(0), Value::integer(0), Value::integer(W), Value::integer(H)};
         },
         1},
        {"call AutoLevelKRV", On::Picture, "AutoLevelKRV", "", NoArgs, 1},
        {"call CountColorKRV", On::Picture, "CountColorKRV", "",
         [](CallHost&) { return std::vector<Value>{Value::color(0x808080)}; }, 1},
        {"call TransformColorsKRV", On::Picture, "TransformColorsKRV", "",
         [](CallHost& h) {
             return std::vector<Value>{Value::memoryBlock(h.lut[0]), Value::memoryBlock(h.lut[1]),
                                       Value::memoryBlock(h.lut[2])};
         },
         1},
        {"call CombinePicturesKRV", On::Global, "CombinePicturesKRV", "",
         [](CallHost& h) {
             return std::vector<Value>{Value::picture(h.source), Value::picture(h.second), Value::picture(h.mask)};
         },
         3},
        {"call BlendPicturesKRV", On::Global, "BlendPicturesKRV", "",
         [](CallHost& h) {
             return std::vector<Value>{Value::picture(h.source), Value::dbl(0.3), Value::picture(h.second),
                                       Value::dbl(0.7)};
         },
         2},
        {"call BlendPicturesWithMaskKRV", On::Global, "BlendPicturesWithMaskKRV", "",
         [](CallHost& h) {
             return std::vector<Value>{Value::picture(h.source), Value::picture(h.second), Value::picture(h.mask)};
         },
         3},
        {"call TintPictureKRV", On::Global, "TintPictureKRV", "",
         [](CallHost& h) {
             return std::vector<Value>{Value::picture(h.source), Value::color(0x808080), Value::color(0x704214)};
         },
         1},
        // Filter classes, with their constructors' parameters.
        // The kernel of the "separable 3-tap" row, so the call maps to it.
        {"call PictureConvolutionKRV.Run", On::Instance, "PictureConvolutionKRV", "Run",
         [](CallHost&) { return std::vector<Value>{Value::integer(7)}; }, 1,
         [](CallHost& h, REALobject o) {
             const double taps[] = {0.25, 0.5, 0.25};
             for (int i = 0; i < 3; ++i) {
                 h.host.assign(o, "Hor", {Value::integer(i)}, Value::dbl(taps[i]));
                 h.host.assign(o, "Ver", {Value::integer(i)}, Value::dbl(taps[i]));
             }
         }},
        {"call PictureLut3DKRV.Run", On::Instance, "PictureLut3DKRV", "Run", NoArgs, 1},
        {"call PictureMatrix3DKRV.Run", On::Instance, "PictureMatrix3DKRV", "Run", NoArgs, 1},
        {"call PictureMatrixKRV.Run", On::Instance, "PictureMatrixKRV", "Run", NoArgs, 1},
        {"call PictureSepiaKRV.Run", On::Instance, "PictureSepiaKRV", "Run", NoArgs, 1},
    };
}

bool Registered(CallHost& h, const Call& c) {
    if (c.on == On::Instance) return h.host.findClass(c.name) != nullptr;
    return !h.host.candidates(c.on == On::Picture ? h.source : nullptr, c.name).empty();
}

// What a call's result costs the host to take: a picture of width x height,
// or a string of so many bytes.
struct ResultSize {
    int width = 0, height = 0;
    int32_t stringBytes = 0;
};

// A segment kept for one picture's read: made once, attached to the server
// once, as a reader that kept it would have it.
struct KeptSegment {
    Display* dpy = nullptr;
    XShmSegmentInfo info = {};
    XImage* image = nullptr;
    explicit KeptSegment(GdkDrawable* d) {
        dpy = GDK_DRAWABLE_XDISPLAY(d);
        GdkVisual* vis = gdk_drawable_get_visual(d);
        if (!vis) vis = gdk_visual_get_system();
        image = XShmCreateImage(dpy, GDK_VISUAL_XVISUAL(vis), gdk_drawable_get_depth(d), ZPixmap, nullptr, &info,
                                kWidth, kHeight);
        if (!image) return;
        info.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
        void* at = info.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(info.shmid, nullptr, 0);
        if (at == reinterpret_cast<void*>(-1) || !XShmAttach(dpy, &info)) {
            image = nullptr;
            return;
        }
        info.shmaddr = image->data = static_cast<char*>(at);
        info.readOnly = False;
        XSync(dpy, False);
        shmctl(info.shmid, IPC_RMID, nullptr);  // gone when the process ends
    }
};

// The X read floor: one shared-memory image read of each picture the call
// reads, into its kept segment: the least any reader pays to have the pixels.
Body XReadFloor(int reads) {
    CallHost& h = TheHost();
    static std::vector<std::unique_ptr<KeptSegment>> segments;
    const REALpicture pictures[] = {h.source, h.second, h.mask};
    for (int i = int(segments.size()); i < reads; ++i)
        segments.push_back(std::make_unique<KeptSegment>(h.host.pixmap(pictures[i])));
    return [&h, reads, pictures]() {
        for (int i = 0; i < reads; ++i) {
            GdkDrawable* pixmap = h.host.pixmap(pictures[i]);
            const KeptSegment& s = *segments[i];
            if (!s.image || !XShmGetImage(s.dpy, GDK_DRAWABLE_XID(pixmap), s.image, 0, 0, AllPlanes))
                fprintf(stderr, "bench: the floor's shared-memory read failed\n");
        }
    };
}

std::function<Body()> XReadFloorOf(int reads) {
    if (reads <= 0) return {};
    return [reads]() { return XReadFloor(reads); };
}

// The host's part: building a picture (or string) of the result's size from
// a buffer kept from run to run, its pages touched, and releasing it, as the
// call's result is released.  The bench's host keeps no copy of the buffer
// (keepBufferBytes off), so this is the one transfer any host makes.  A
// result drawn on the server is a new picture made and released.
std::function<Body()> HostPart(ResultSize size, bool drawn) {
    if (size.width <= 0 && size.stringBytes <= 0) return {};
    if (drawn)
        return [size]() -> Body {
            using New = REALpicture (*)(int32_t, int32_t, int32_t);
            CallHost& h = TheHost();
            New make = h.host.service<New>("newPicture");
            return [&h, make, size]() {
                if (REALpicture p = make(size.width, size.height, 32)) h.host.release(p);
                gdk_flush();
            };
        };
    return [size]() -> Body {
        using Build = REALpicture (*)(int32_t, int32_t, int32_t, void*, int32_t);
        using BuildString = REALstring (*)(const char*, int32_t);
        CallHost& h = TheHost();
        Build build = h.host.service<Build>("REALBuildPictureFromBuffer");
        BuildString buildString = h.host.service<BuildString>("REALBuildString");
        const size_t bytes = size.width > 0 ? size_t(size.width) * 4 * size.height : size_t(size.stringBytes);
        auto result = std::make_shared<std::vector<uint8_t>>(bytes);
        for (size_t i = 0; i < bytes; ++i) (*result)[i] = uint8_t(i * 7);
        return [&h, build, buildString, size, result]() {
            if (size.width > 0) {
                if (REALpicture p =
                        build(size.width, size.height, th::abi::kLayoutBGRX, result->data(), size.width * 4))
                    h.host.release(p);
            } else if (REALstring str = buildString(reinterpret_cast<const char*>(result->data()), size.stringBytes)) {
                h.host.release(str);
            }
            gdk_flush();  // the server's part, before the next body's time starts
        };
    };
}

void AddCallRows() {
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "bench: no DISPLAY, whole-call rows left out\n");
        return;
    }
    CallHost& h = TheHost();
    for (const Call& c : Calls()) {
        if (!Registered(h, c)) continue;
        REALobject instance = nullptr;
        ResultSize size;
        try {
            if (c.on == On::Instance) {
                instance = h.host.newInstance(c.name);
                if (c.method == "Run") h.host.setProperty(instance, "SourcePicture", Value::picture(h.source));
                if (c.prepare) c.prepare(h, instance);
            }
            Value v = Invoke(h, c, instance);
            if (REALpicture r = ResultPicture(h, c, v, instance)) {
                size.width = h.host.width(r);
                size.height = h.host.height(r);
                if (c.on != On::Instance) h.host.release(r);
            } else if (v.type() == th::Type::String && v.asString()) {
                size.stringBytes = int32_t(h.host.text(v.asString()).size());
                h.host.release(v.asString());
            }
        } catch (const std::exception& e) {
            fprintf(stderr, "bench: %s left out: %s\n", c.row.c_str(), e.what());
            continue;
        }
        Call call = c;
        Row row{c.row,
                [call, instance]() -> Body {
                    return [call, instance]() {
                        CallHost& h = TheHost();
                        Value v = Invoke(h, call, instance);
                        if (call.on != On::Instance) {
                            if (REALpicture r = ResultPicture(h, call, v, instance)) h.host.release(r);
                            else if (v.type() == th::Type::String && v.asString()) h.host.release(v.asString());
                        }
                        // The server's part of the call, which would
                        // otherwise land in the floor timed next.
                        gdk_flush();
                    };
                },
                {},
                0,
                XReadFloorOf(call.reads),
                KernelOf(c.row),
                HostPart(size, call.drawn),
                true};
        Rows().push_back(std::move(row));
    }
}

AddLateRows calls(AddCallRows);

}  // namespace
}  // namespace bench
#endif
