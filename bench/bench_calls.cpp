// Whole registered calls through the emulated host: the pictures read from X,
// the kernel, a fresh writer and the new picture handed back; beside them the
// floor: reading those pictures through shared memory as the reader does, and
// handing back one of the result's size.  Timed by the i386 bench only.
#if defined(KRV_HAVE_TESTHOST) && !KRV_BENCH_PEERS
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "picture/access/access.h"
#include "picture/access/shared_read.h"
#include "testhost/testhost.h"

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
    int reads;  // pictures the call reads from X, which the bare cost reads too
    // For instances: what is set on the new one before the calls, beyond its
    // SourcePicture.
    std::function<void(CallHost&, REALobject)> prepare;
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

std::vector<Value> None(CallHost&) { return {}; }
std::vector<Value> Source(CallHost& h) { return {Value::picture(h.source)}; }

std::vector<Call> Calls() {
    const int W = kWidth, H = kHeight;
    return {
        {"call Rotate90KRV", On::Picture, "Rotate90KRV", "", None, 1},
        {"call Rotate180KRV", On::Picture, "Rotate180KRV", "", None, 1},
        {"call Rotate270KRV", On::Picture, "Rotate270KRV", "", None, 1},
        {"call HMirrorKRV", On::Picture, "HMirrorKRV", "", None, 1},
        {"call VMirrorKRV", On::Picture, "VMirrorKRV", "", None, 1},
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
        {"call CloneKRV", On::Picture, "CloneKRV", "", None, 1},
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
        {"call AutoLevelKRV", On::Picture, "AutoLevelKRV", "", None, 1},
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
        {"call PictureLut3DKRV.Run", On::Instance, "PictureLut3DKRV", "Run", None, 1},
        {"call PictureMatrix3DKRV.Run", On::Instance, "PictureMatrix3DKRV", "Run", None, 1},
        {"call PictureMatrixKRV.Run", On::Instance, "PictureMatrixKRV", "Run", None, 1},
        {"call PictureSepiaKRV.Run", On::Instance, "PictureSepiaKRV", "Run", None, 1},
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

// The kernel row each call runs, where one matches: the same kernel on a
// picture of the same size.
std::string KernelOf(const std::string& call) {
    static const std::map<std::string, std::string> kernels = {
        {"call Rotate90KRV", "rotate 90"},
        {"call Rotate180KRV", "rotate 180"},
        {"call Rotate270KRV", "rotate 270"},
        {"call HMirrorKRV", "mirror left-right"},
        {"call VMirrorKRV", "mirror top-bottom"},
        {"call RotateKRV(30)", "rotate 30 (three shears)"},
        {"call ScaleKRV(1333, 1000)", "box shrink to 1333x1000"},
        {"call ScaleKRV(8000, 6000, cubic)", "cubic grow to 8000x6000"},
        {"call CopyRGBtoMemoryblockKRV", "export RGB"},
        {"call CopyARGBtoMemoryblockKRV", "export ARGB little-endian"},
        {"call CopyRtoMemoryblockKRV", "export red, 1 byte a pixel"},
        {"call MemoryblockRGBtoPictureKRV", "import RGB"},
        {"call MemoryblockARGBtoPictureKRV", "import ARGB little-endian"},
        {"call MemoryblockGrayToPictureKRV", "import grey, 1 byte a pixel"},
        {"call PicturetoBinaryStringKRV", "picture to binary string"},
        {"call BinaryStringtoPictureKRV", "binary string to picture"},
        {"call PictureMinMaxKRV.FindAll", "min/max with positions"},
        {"call ChangeBrightnessAbsoluteKRV", "brightness abs"},
        {"call ChangeBrightnessLinearKRV", "brightness linear"},
        {"call ChangeCustomKRV", "custom map"},
        {"call ChangeContrastKRV", "contrast"},
        {"call InvertKRV", "invert"},
        {"call AutoLevelKRV", "auto level"},
        {"call CountColorKRV", "count colour"},
        {"call TransformColorsKRV", "per-channel LUT"},
        {"call CombinePicturesKRV", "combine"},
        {"call BlendPicturesKRV", "weighted blend"},
        {"call BlendPicturesWithMaskKRV", "mask blend"},
        {"call TintPictureKRV", "tint"},
        {"call PictureConvolutionKRV.Run", "separable 3-tap"},
        {"call PictureLut3DKRV.Run", "3-D LUT tetrahedral"},
        {"call PictureMatrix3DKRV.Run", "3x3 colour matrix"},
        {"call PictureMatrixKRV.Run", "5x5 integer kernel"},
        {"call PictureSepiaKRV.Run", "sepia"},
    };
    const auto k = kernels.find(call);
    return k == kernels.end() ? std::string() : k->second;
}

// Reading each picture the call reads through shared memory, in bands, into
// reader rows (the reader's own way where the display allows it), and handing
// back a result of the call's size: a picture, or a string.  Its memory is
// had as a call has its own: the rows read are held until the result is
// handed back, as a call holds its reader, and the result buffer is made
// fresh each time (AllocatePixels, as a writer is) with each page touched
// once, so that the pages a call must take cost the floor the same; writing
// the pixels themselves is the kernel's part.  (An untouched buffer would be
// read from the one zero page and flatter the hand-back.)
Body Floor(int reads, ResultSize size) {
    using Build = REALpicture (*)(int32_t, int32_t, int32_t, void*, int32_t);
    using BuildString = REALstring (*)(const char*, int32_t);
    CallHost& h = TheHost();
    Build build = h.host.service<Build>("REALBuildPictureFromBuffer");
    BuildString buildString = h.host.service<BuildString>("REALBuildString");
    const size_t bytes = size.width > 0 ? size_t(size.width) * 4 * (size_t(size.height) + 1) : size_t(size.stringBytes);
    return [&h, build, buildString, reads, size, bytes]() {
        const REALpicture pictures[] = {h.source, h.second, h.mask};
        uint8_t* read[3] = {};
        for (int i = 0; i < reads; ++i) {
            int32_t rowBytes;
            bool outOfMemory;
            GdkDrawable* pixmap = h.host.pixmap(pictures[i]);
            read[i] =
                ReadDrawableShared(pixmap, gdk_drawable_get_colormap(pixmap), kWidth, kHeight, &rowBytes, &outOfMemory);
            if (!read[i]) fprintf(stderr, "bench: the floor's shared-memory read failed\n");
        }
        uint8_t* result = bytes ? static_cast<uint8_t*>(AllocatePixels(bytes, 1)) : nullptr;
        if (bytes && !result) fprintf(stderr, "bench: the floor's result buffer could not be made\n");
        if (result) {
            for (size_t at = 0; at < bytes; at += 4096) result[at] = 0x5A;
            if (size.width > 0)
                if (REALpicture p = build(size.width, size.height, th::abi::kLayoutBGRX, result, size.width * 4))
                    h.host.release(p);
            if (size.stringBytes > 0)
                if (REALstring str = buildString(reinterpret_cast<const char*>(result), size.stringBytes))
                    h.host.release(str);
        }
        free(result);
        for (uint8_t* rows : read) free(rows);
        gdk_flush();  // the server's part, before the next body's time starts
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
        Rows().push_back({c.row,
                          [call, instance]() -> Body {
                              return [call, instance]() {
                                  CallHost& h = TheHost();
                                  Value v = Invoke(h, call, instance);
                                  if (call.on != On::Instance) {
                                      if (REALpicture r = ResultPicture(h, call, v, instance)) h.host.release(r);
                                      else if (v.type() == th::Type::String && v.asString())
                                          h.host.release(v.asString());
                                  }
                                  // The server's part of the call, which would
                                  // otherwise land in the floor timed next.
                                  gdk_flush();
                              };
                          },
                          {},
                          0,
                          [call, size]() { return Floor(call.reads, size); },
                          KernelOf(c.row)});
    }
}

AddLateRows calls(AddCallRows);

}  // namespace
}  // namespace bench
#endif
