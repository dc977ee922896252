// Whole registered calls through the emulated host: the pictures read from X,
// the kernel, a fresh writer and the new picture handed back; beside them the
// physical floor of reading those pictures from X and the host's own part,
// handing back a result of the call's size.  Every call runs again alone at
// the other sizes of kCallSizes, for its cost per pixel.  Timed by the i386
// bench only.
#if defined(KRV_HAVE_TESTHOST) && !KRV_BENCH_PEERS
#include <gdk/gdk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>
#include <memory>
#include <new>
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

th::Host& TheHost() {
    struct Loaded {
        th::Host host;
        Loaded() {
            host.setKeepBufferBytes(false);  // the bench times what any host does
            host.load(KRV_PICTURE_PLUGIN);
        }
    };
    static Loaded loaded;
    return loaded.host;
}

// A segment kept for one picture's read: made once, attached to the server
// once, as a reader that kept it would have it.
struct KeptSegment {
    Display* dpy = nullptr;
    XShmSegmentInfo info = {};
    XImage* image = nullptr;
    bool attached = false;
    KeptSegment(GdkDrawable* d, int width, int height) {
        dpy = GDK_DRAWABLE_XDISPLAY(d);
        GdkVisual* vis = gdk_drawable_get_visual(d);
        if (!vis) vis = gdk_visual_get_system();
        image = XShmCreateImage(dpy, GDK_VISUAL_XVISUAL(vis), gdk_drawable_get_depth(d), ZPixmap, nullptr, &info, width,
                                height);
        if (!image) return;
        info.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * height, IPC_CREAT | 0600);
        void* at = info.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(info.shmid, nullptr, 0);
        if (at != reinterpret_cast<void*>(-1)) info.shmaddr = image->data = static_cast<char*>(at);
        if (info.shmid >= 0) shmctl(info.shmid, IPC_RMID, nullptr);  // gone once detached
        if (!info.shmaddr) return;
        info.readOnly = False;
        attached = XShmAttach(dpy, &info);
        XSync(dpy, False);
    }
    ~KeptSegment() {
        if (attached) XShmDetach(dpy, &info);
        XSync(dpy, False);
        if (info.shmaddr) shmdt(info.shmaddr);
        if (image) {
            image->data = nullptr;
            XDestroyImage(image);
        }
    }
    bool usable() const { return attached; }
};

// What the calls at one size take: three pictures and the LUTs, made with
// the size; blocks and the binary string made when a row asks for them and
// released when it ends, and the floor's segments.  At 8000x6000 a picture's
// blocks alone are hundreds of MB of a 32-bit address space, so one size's
// inputs live at a time (InputsAt).
class Inputs {
public:
    const int width, height;
    REALpicture source = nullptr, second = nullptr, mask = nullptr;
    REALmemoryBlock lut[3] = {};
    // CountColorsKRV's ByRef arguments: each call releases the blocks the
    // one before gave back and leaves its own.
    Value histograms[3], count = Value::integer(0);

    Inputs(th::Host& host, int w, int h) : width(w), height(h), host_(host) {
        std::vector<uint32_t> px = SourceWords(w, h);
        source = host.makePicture(w, h, px);
        for (uint32_t& p : px) p ^= 0x5A5A5A;
        second = host.makePicture(w, h, px);
        for (uint32_t& p : px) p = (p & 0xFF) * 0x010101;
        mask = host.makePicture(w, h, px);
        for (REALmemoryBlock& m : lut) {
            m = host.makeMemoryBlock(1024);
            for (int i = 0; i < 256; ++i) host.data(m)[i] = uint8_t(255 - i);
        }
    }
    ~Inputs() {
        releaseRowInputs();
        segments_.clear();
        for (const void* o : std::initializer_list<const void*>{source, second, mask, lut[0], lut[1], lut[2]})
            host_.release(o);
    }
    Inputs(const Inputs&) = delete;
    Inputs& operator=(const Inputs&) = delete;

    size_t pixels() const { return size_t(width) * height; }
    // The source's bytes, R, G, B.
    REALmemoryBlock rgbBlock() {
        return block(&rgb_, 3 * pixels(), [](uint8_t* to, const std::vector<uint32_t>& px) { PackRGB(px, to); });
    }
    // 4 bytes a pixel: the source's R, G, B bytes, then their first third again.
    REALmemoryBlock argbBlock() {
        return block(&argb_, 4 * pixels(), [](uint8_t* to, const std::vector<uint32_t>& px) {
            PackRGB(px, to);
            memcpy(to + 3 * px.size(), to, px.size());
        });
    }
    // The source's green bytes.
    REALmemoryBlock greyBlock() {
        return block(&grey_, pixels(), [](uint8_t* to, const std::vector<uint32_t>& px) {
            for (size_t i = 0; i < px.size(); ++i) to[i] = uint8_t(px[i] >> 8);
        });
    }
    // Room for any export of the source, its pages touched.
    REALmemoryBlock exportBlock() {
        if (!export_) {
            export_ = host_.makeMemoryBlock(int32_t(4 * pixels()));
            memset(host_.data(export_), 1, 4 * pixels());
        }
        return export_;
    }
    REALstring binary() {
        if (!binary_) binary_ = host_.callGlobal("PicturetoBinaryStringKRV", {Value::picture(source)}).asString();
        return binary_;
    }
    void releaseRowInputs() {
        drop(&rgb_);
        drop(&argb_);
        drop(&grey_);
        drop(&export_);
        drop(&binary_);
        for (Value& h : histograms) {
            if (REALmemoryBlock m = h.asMemoryBlock()) host_.release(m);
            h = Value();
        }
    }
    // The kept segment for reading the ith of source, second and mask.
    const KeptSegment& segment(int i) {
        const REALpicture pictures[] = {source, second, mask};
        while (int(segments_.size()) <= i)
            segments_.push_back(std::make_unique<KeptSegment>(host_.pixmap(pictures[segments_.size()]), width, height));
        return *segments_[i];
    }
    GdkDrawable* pixmap(int i) const {
        const REALpicture pictures[] = {source, second, mask};
        return host_.pixmap(pictures[i]);
    }

private:
    static void PackRGB(const std::vector<uint32_t>& px, uint8_t* to) {
        for (size_t i = 0; i < px.size(); ++i) {
            to[3 * i] = uint8_t(px[i] >> 16);
            to[3 * i + 1] = uint8_t(px[i] >> 8);
            to[3 * i + 2] = uint8_t(px[i]);
        }
    }
    template <class T>
    void drop(T** made) {
        if (*made) host_.release(*made);
        *made = nullptr;
    }
    template <class Fill>
    REALmemoryBlock block(REALmemoryBlock* at, size_t bytes, Fill fill) {
        if (!*at) {
            *at = host_.makeMemoryBlock(int32_t(bytes));
            fill(host_.data(*at), SourceWords(width, height));
        }
        return *at;
    }
    th::Host& host_;
    REALmemoryBlock rgb_ = nullptr, argb_ = nullptr, grey_ = nullptr, export_ = nullptr;
    REALstring binary_ = nullptr;
    std::vector<std::unique_ptr<KeptSegment>> segments_;
};

// The inputs at this size, those of the size before released first.
Inputs& InputsAt(const CallSize& size) {
    static std::unique_ptr<Inputs> current;
    if (!current || current->width != size.width || current->height != size.height) {
        current.reset();
        current = std::make_unique<Inputs>(TheHost(), size.width, size.height);
    }
    return *current;
}

// One whole call: `self` kinds are the picture itself, nobody (a global), or a
// new instance of a class given the source as its SourcePicture.
enum class On { Picture, Global, Instance };
struct Call {
    std::string row;  // op column
    On on;
    std::string name;  // method, global or class
    std::string method;  // for instances: the method to call
    std::function<std::vector<Value>(Inputs&)> args;
    int reads;  // pictures the call reads from X, which its X read floor reads too
    // For instances: what is set on the new one before the calls, beyond its
    // SourcePicture.
    std::function<void(th::Host&, REALobject)> prepare;
    // The result is a new picture drawn on the server, not a buffer handed
    // back.
    bool drawn = false;
};

// The result to release and measure: a returned picture, or the instance's destination.
REALpicture ResultPicture(th::Host& host, const Call& c, const Value& v, REALobject instance) {
    if (c.on == On::Instance)  // filter classes leave their result in DestinationPicture
        return c.method == "Run" ? host.getProperty(instance, "DestinationPicture").asPicture() : nullptr;
    return v.type() == th::Type::Picture ? v.asPicture() : nullptr;
}

Value Invoke(Inputs& in, const Call& c, REALobject instance) {
    th::Host& host = TheHost();
    const std::vector<Value> args = c.args(in);
    switch (c.on) {
        case On::Picture: return host.callMethod(in.source, c.name, args);
        case On::Global: return host.callGlobal(c.name, args);
        case On::Instance: return host.callMethod(instance, c.method, args);
    }
    return Value();
}

std::vector<Value> NoArgs(Inputs&) { return {}; }
std::vector<Value> Source(Inputs& in) { return {Value::picture(in.source)}; }
// ScaleKRV's targets: a third and twice the source's sides.
std::vector<Value> ScaleBy(Inputs& in, int times, int by) {
    return {Value::integer(in.width * times / by), Value::integer(in.height * times / by), Value::boolean(true)};
}

std::vector<Call> Calls() {
    return {
        {"call Rotate90KRV", On::Picture, "Rotate90KRV", "", NoArgs, 1},
        {"call Rotate180KRV", On::Picture, "Rotate180KRV", "", NoArgs, 1},
        {"call Rotate270KRV", On::Picture, "Rotate270KRV", "", NoArgs, 1},
        {"call HMirrorKRV", On::Picture, "HMirrorKRV", "", NoArgs, 1},
        {"call VMirrorKRV", On::Picture, "VMirrorKRV", "", NoArgs, 1},
        {"call RotateKRV(30)", On::Picture, "RotateKRV", "",
         [](Inputs&) {
             return std::vector<Value>{Value::dbl(30), Value::color(0x204060)};
         },
         1},
        {"call ScaleKRV(1333, 1000)", On::Picture, "ScaleKRV", "", [](Inputs& in) { return ScaleBy(in, 1, 3); }, 1},
        {"call ScaleKRV(8000, 6000, cubic)", On::Picture, "ScaleKRV", "", [](Inputs& in) { return ScaleBy(in, 2, 1); },
         1},
        {"call CloneKRV", On::Picture, "CloneKRV", "", NoArgs, 1, {}, true},
        {"call CopyRGBtoMemoryblockKRV", On::Picture, "CopyRGBtoMemoryblockKRV", "",
         [](Inputs& in) {
             return std::vector<Value>{Value::memoryBlock(in.exportBlock()), Value::integer(0)};
         },
         1},
        {"call CopyARGBtoMemoryblockKRV", On::Picture, "CopyARGBtoMemoryblockKRV", "",
         [](Inputs& in) {
             return std::vector<Value>{Value::memoryBlock(in.exportBlock()), Value::integer(0), Value::boolean(true),
                                       Value::integer(255)};
         },
         1},
        {"call CopyRtoMemoryblockKRV", On::Picture, "CopyRtoMemoryblockKRV", "",
         [](Inputs& in) {
             return std::vector<Value>{Value::memoryBlock(in.exportBlock()), Value::integer(0), Value::integer(1)};
         },
         1},
        {"call MemoryblockRGBtoPictureKRV", On::Global, "MemoryblockRGBtoPictureKRV", "",
         [](Inputs& in) {
             return std::vector<Value>{Value::memoryBlock(in.rgbBlock()), Value::integer(0), Value::integer(in.width),
                                       Value::integer(in.height)};
         },
         0},
        {"call MemoryblockARGBtoPictureKRV", On::Global, "MemoryblockARGBtoPictureKRV", "",
         [](Inputs& in) {
             return std::vector<Value>{Value::memoryBlock(in.argbBlock()), Value::integer(0), Value::integer(in.width),
                                       Value::integer(in.height), Value::boolean(true)};
         },
         0},
        {"call MemoryblockGrayToPictureKRV", On::Global, "MemoryblockGrayToPictureKRV", "",
         [](Inputs& in) {
             return std::vector<Value>{Value::memoryBlock(in.greyBlock()), Value::integer(0), Value::integer(in.width),
                                       Value::integer(in.height), Value::integer(1)};
         },
         0},
        {"call PicturetoBinaryStringKRV", On::Global, "PicturetoBinaryStringKRV", "", Source, 1},
        {"call BinaryStringtoPictureKRV", On::Global, "BinaryStringtoPictureKRV", "",
         [](Inputs& in) { return std::vector<Value>{Value::string(in.binary())}; }, 0},
        {"call PictureMinMaxKRV.FindAll", On::Instance, "PictureMinMaxKRV", "FindAll", Source, 1},
        // Tone and colour.
        {"call ChangeBrightnessAbsoluteKRV", On::Picture, "ChangeBrightnessAbsoluteKRV", "",
         [](Inputs&) { return std::vector<Value>{Value::dbl(20)}; }, 1},
        {"call ChangeBrightnessLinearKRV", On::Picture, "ChangeBrightnessLinearKRV", "",
         [](Inputs&) { return std::vector<Value>{Value::dbl(1.2)}; }, 1},
        {"call ChangeCustomKRV", On::Picture, "ChangeCustomKRV", "",
         [](Inputs&) {
             return std::vector<Value>{Value::dbl(1.1), Value::dbl(-10)};
         },
         1},
        {"call ChangeContrastKRV", On::Picture, "ChangeContrastKRV", "",
         [](Inputs&) { return std::vector<Value>{Value::dbl(1.3)}; }, 1},
        {"call InvertKRV", On::Picture, "InvertKRV", "",
         [](Inputs& in) {
             return std::vector<Value>{Value::integer(0), Value::integer(0), Value::integer(in.width),
                                       Value::integer(in.height)};
         },
         1},
        {"call AutoLevelKRV", On::Picture, "AutoLevelKRV", "", NoArgs, 1},
        {"call CountColorKRV", On::Picture, "CountColorKRV", "",
         [](Inputs&) { return std::vector<Value>{Value::color(0x808080)}; }, 1},
        {"call CountColorsKRV", On::Picture, "CountColorsKRV", "",
         [](Inputs& in) {
             return std::vector<Value>{Value::byRef(in.histograms[0]), Value::byRef(in.histograms[1]),
                                       Value::byRef(in.histograms[2]), Value::byRef(in.count)};
         },
         1},
        {"call TransformColorsKRV", On::Picture, "TransformColorsKRV", "",
         [](Inputs& in) {
             return std::vector<Value>{Value::memoryBlock(in.lut[0]), Value::memoryBlock(in.lut[1]),
                                       Value::memoryBlock(in.lut[2])};
         },
         1},
        {"call CombinePicturesKRV", On::Global, "CombinePicturesKRV", "",
         [](Inputs& in) {
             return std::vector<Value>{Value::picture(in.source), Value::picture(in.second), Value::picture(in.mask)};
         },
         3},
        {"call BlendPicturesKRV", On::Global, "BlendPicturesKRV", "",
         [](Inputs& in) {
             return std::vector<Value>{Value::picture(in.source), Value::dbl(0.3), Value::picture(in.second),
                                       Value::dbl(0.7)};
         },
         2},
        {"call BlendPicturesWithMaskKRV", On::Global, "BlendPicturesWithMaskKRV", "",
         [](Inputs& in) {
             return std::vector<Value>{Value::picture(in.source), Value::picture(in.second), Value::picture(in.mask)};
         },
         3},
        {"call TintPictureKRV", On::Global, "TintPictureKRV", "",
         [](Inputs& in) {
             return std::vector<Value>{Value::picture(in.source), Value::color(0x808080), Value::color(0x704214)};
         },
         1},
        // Filter classes, with their constructors' parameters.
        // The kernel of the "separable 3-tap" row, so the call maps to it.
        {"call PictureConvolutionKRV.Run", On::Instance, "PictureConvolutionKRV", "Run",
         [](Inputs&) { return std::vector<Value>{Value::integer(7)}; }, 1,
         [](th::Host& host, REALobject o) {
             const double taps[] = {0.25, 0.5, 0.25};
             for (int i = 0; i < 3; ++i) {
                 host.assign(o, "Hor", {Value::integer(i)}, Value::dbl(taps[i]));
                 host.assign(o, "Ver", {Value::integer(i)}, Value::dbl(taps[i]));
             }
         }},
        {"call PictureLut3DKRV.Run", On::Instance, "PictureLut3DKRV", "Run", NoArgs, 1},
        {"call PictureMatrix3DKRV.Run", On::Instance, "PictureMatrix3DKRV", "Run", NoArgs, 1},
        {"call PictureMatrixKRV.Run", On::Instance, "PictureMatrixKRV", "Run", NoArgs, 1},
        {"call PictureSepiaKRV.Run", On::Instance, "PictureSepiaKRV", "Run", NoArgs, 1},
    };
}

bool Registered(th::Host& host, const Call& c) {
    if (c.on == On::Instance) return host.findClass(c.name) != nullptr;
    if (c.on == On::Global) return !host.candidates(nullptr, c.name).empty();
    for (const th::MethodInfo* m : host.extensionMethods("Picture"))
        if (!strcasecmp(m->decl.name.c_str(), c.name.c_str())) return true;
    return false;
}

// What a call's result costs the host to take: a picture of width x height,
// or a string of so many bytes; and the failure it gave instead, if any.
struct Outcome {
    int width = 0, height = 0;
    int32_t stringBytes = 0;
    const char* refused = nullptr;
};

// The failure a call's result stands for ("nil", "False"; null for none).
const char* Refusal(const Call& c, const Value& v, REALpicture result) {
    if (c.on == On::Instance && c.method == "Run") return result ? nullptr : "nil";
    if (v.type() == th::Type::Boolean) return v.asBoolean() ? nullptr : "False";
    return th::isPointerType(v.type()) && v.isNil() ? "nil" : nullptr;
}

// One run of a call at one size: the instance it is made on, and what it
// gave the first time.
struct CallRun {
    Call call;
    CallSize size;
    Inputs* inputs = nullptr;
    REALobject instance = nullptr;
    Outcome outcome;
    CallRun(const Call& c, CallSize s) : call(c), size(s) {}
    ~CallRun() {
        if (instance) TheHost().release(instance);
        if (inputs) inputs->releaseRowInputs();
    }
    // Once, as every row's body runs once untimed, noting what it gave.
    void first() {
        th::Host& host = TheHost();
        inputs = &InputsAt(size);
        if (call.on == On::Instance) {
            instance = host.newInstance(call.name);
            if (call.method == "Run") host.setProperty(instance, "SourcePicture", Value::picture(inputs->source));
            if (call.prepare) call.prepare(host, instance);
        }
        Value v = Invoke(*inputs, call, instance);
        REALpicture r = ResultPicture(host, call, v, instance);
        outcome.refused = Refusal(call, v, r);
        if (r) {
            outcome.width = host.width(r);
            outcome.height = host.height(r);
            if (call.on != On::Instance) host.release(r);
        } else if (v.type() == th::Type::String && v.asString()) {
            outcome.stringBytes = int32_t(host.text(v.asString()).size());
            host.release(v.asString());
        }
    }
    void again() {
        th::Host& host = TheHost();
        Value v = Invoke(*inputs, call, instance);
        if (call.on != On::Instance) {
            if (REALpicture r = ResultPicture(host, call, v, instance)) host.release(r);
            else if (v.type() == th::Type::String && v.asString()) host.release(v.asString());
        }
        // The server's part of the call, which would otherwise land in the
        // floor timed next.
        gdk_flush();
    }
};

// The X read floor: one shared-memory image read of each picture the call
// reads, into its kept segment: the least any reader pays to have the pixels.
std::function<Body()> XReadFloorOf(int reads) {
    if (reads <= 0) return {};
    return [reads]() -> Body {
        Inputs& in = InputsAt({kWidth, kHeight});
        for (int i = 0; i < reads; ++i) in.segment(i);
        return [&in, reads]() {
            for (int i = 0; i < reads; ++i) {
                const KeptSegment& s = in.segment(i);
                if (!s.usable() || !XShmGetImage(s.dpy, GDK_DRAWABLE_XID(in.pixmap(i)), s.image, 0, 0, AllPlanes))
                    fprintf(stderr, "bench: the floor's shared-memory read failed\n");
            }
        };
    };
}

// The host's part: building a picture (or string) of the result's size from
// a buffer kept from run to run, its pages touched, and releasing it, as the
// call's result is released.  The bench's host keeps no copy of the buffer
// (keepBufferBytes off), so this is the one transfer any host makes.  A
// result drawn on the server is a new picture made and released.  The size
// is the call's first result's, known once the call's body is set up.
std::function<Body()> HostPart(std::shared_ptr<Outcome> outcome, bool drawn) {
    return [outcome, drawn]() -> Body {
        const Outcome size = *outcome;
        if (size.width <= 0 && size.stringBytes <= 0) return {};
        th::Host& host = TheHost();
        if (drawn) {
            using New = REALpicture (*)(int32_t, int32_t, int32_t);
            New make = host.service<New>("newPicture");
            return [&host, make, size]() {
                if (REALpicture p = make(size.width, size.height, 32)) host.release(p);
                gdk_flush();
            };
        }
        using Build = REALpicture (*)(int32_t, int32_t, int32_t, void*, int32_t);
        using BuildString = REALstring (*)(const char*, int32_t);
        Build build = host.service<Build>("REALBuildPictureFromBuffer");
        BuildString buildString = host.service<BuildString>("REALBuildString");
        const size_t bytes = size.width > 0 ? size_t(size.width) * 4 * size.height : size_t(size.stringBytes);
        // Beside the call's own buffers a large result's may not fit a 32-bit
        // address space: then no host part at this size.
        std::shared_ptr<std::vector<uint8_t>> result;
        try {
            result = std::make_shared<std::vector<uint8_t>>(bytes);
        } catch (const std::bad_alloc&) {
            fprintf(stderr, "bench: no room for a host part of %zu bytes\n", bytes);
            return {};
        }
        for (size_t i = 0; i < bytes; ++i) (*result)[i] = uint8_t(i * 7);
        return [&host, build, buildString, size, result]() {
            if (size.width > 0) {
                if (REALpicture p =
                        build(size.width, size.height, th::abi::kLayoutBGRX, result->data(), size.width * 4))
                    host.release(p);
            } else if (REALstring str = buildString(reinterpret_cast<const char*>(result->data()), size.stringBytes)) {
                host.release(str);
            }
            gdk_flush();  // the server's part, before the next body's time starts
        };
    };
}

// A call's row at one size: its body's set-up runs the call once and notes
// what it gave, for the host part and for a refusal.  At kWidth x kHeight the
// full row, its X read floor, kernel and host part beside it; at the other
// sizes the call and its host part.  Rows go size after size, so that one
// size's inputs are made once and freed before the next (InputsAt), and a
// host part's buffer lives as long as its row.
Row CallRow(const Call& c, CallSize size) {
    const bool full = size.width == kWidth && size.height == kHeight;
    auto outcome = std::make_shared<Outcome>();
    Row row{c.row,
            [c, size, outcome]() -> Body {
                auto run = std::make_shared<CallRun>(c, size);
                try {
                    run->first();
                } catch (const std::exception& e) {
                    fprintf(stderr, "bench: %s at %s: %s\n", c.row.c_str(), size.name().c_str(), e.what());
                    run->outcome.refused = "error";
                }
                *outcome = run->outcome;
                return [run]() { run->again(); };
            },
            {},
            0};
    row.call = true;
    row.refused = [outcome]() { return outcome->refused; };
    row.host = HostPart(outcome, c.drawn);
    if (!full) {
        row.size = size.name();
        return row;
    }
    row.floor = XReadFloorOf(c.reads);
    row.kernel = KernelOf(c.row);
    return row;
}

void AddCallRows() {
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "bench: no DISPLAY, whole-call rows left out\n");
        return;
    }
    std::vector<Call> calls;
    for (const Call& c : Calls())
        if (Registered(TheHost(), c)) calls.push_back(c);
    for (const CallSize& size : kCallSizes)
        for (const Call& c : calls) Rows().push_back(CallRow(c, size));
}

AddLateRows calls(AddCallRows);

}  // namespace
}  // namespace bench
#endif
