// The script language bound to the emulated host: plugin vocabulary through
// the host's catalogue and call-by-name, plus the runner's own built-ins
// (pictures, MemoryBlocks, LoadPicture/SavePicture, TestCard).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testhost/testhost.h"
#include "tools/lang/script.h"

namespace rbs {

class HostBackend : public Backend {
public:
    explicit HostBackend(th::Host& host) : host_(host) {}

    // Relative SavePicture/LoadPicture paths start here ("" = current directory).
    void setBaseDir(std::string dir) { baseDir_ = std::move(dir); }
    // Called with the full path of every picture SavePicture wrote.
    void onSaved(std::function<void(const std::string&)> f) { onSaved_ = std::move(f); }
    // The picture InputPicture returns; empty: a 640 x 480 test card.
    void setInput(std::string path) { input_ = std::move(path); }

    bool knowsType(const std::string& name) override;
    bool isA(const Value& v, const std::string& type) override;
    Value newInstance(const std::string& className) override;
    bool hasFunction(const std::string& name) override;
    Value callFunction(const std::string& name, std::vector<Arg>& args) override;
    Value getMember(const Value& self, const std::string& name, std::vector<Arg>& args, bool called) override;
    void setMember(const Value& self, const std::string& name, std::vector<Arg>& args, const Value& value) override;
    Value newObject(const std::string& className, std::vector<Arg>& args) override;
    bool convertTo(const std::string& type, const Value& v, Value* out) override;
    std::vector<std::string> functionNames() override;
    std::vector<std::string> typeNames() override;

    // Every plugin call made (functions, methods, assignments, accessor
    // properties, constructors): how often, and how long in all.
    struct Timing {
        std::string name;
        long count = 0;
        double seconds = 0;
    };
    std::vector<Timing> timings() const;

    // A host object handed to the script; `owned` tells whether it already
    // carries a reference for the script (else one is taken).
    Value wrap(th::Type type, void* handle, bool owned);
    th::Host& host() { return host_; }
    // The interpreter running now, whose line SavePicture reports.
    void setCurrent(const Interpreter* in) { current_ = in; }
    int currentLine() const { return current_ ? current_->currentLine() : 0; }
    // Every plugin call that gives its failure value (Nil, False, 0) is
    // reported here with its place, its arguments and what the host saw.
    void explainTo(std::ostream* out) { explain_ = out; }
    void forget(const void* handle) { pixelCache_.erase(handle); }

    // For the gallery: which plugin call made a picture ("Picture.Rotate90KRV",
    // "PictureSepiaKRV.Run") and the pictures it worked on, each with its name
    // in the call: the picture the method was called on and every picture
    // argument (by its parameter's name when there are several, else
    // "input"), else the picture last exported into its MemoryBlock or string
    // argument, else none.  A call that works in place (the scrolls) makes
    // the picture it is called on anew, from a copy taken before the call.
    // Inputs are kept alive until clearOrigins.
    struct Origin {
        std::string call;
        std::vector<std::pair<std::string, const void*>> inputs;
    };
    void trackOrigins(bool on) { tracking_ = on; }
    const Origin* originOf(const void* picture) const;
    void clearOrigins();
    // The picture the last SavePicture wrote, and a way to write any picture.
    const void* lastSaved() const { return lastSaved_; }
    void savePicture(const void* picture, const std::string& path);

private:
    struct Call;
    Value invoke(const void* self, const std::string& name, std::vector<Arg>& args);
    Value pictureMember(const Value& self, const std::string& name, std::vector<Arg>& args);
    Value memoryMember(const Value& self, const std::string& name, std::vector<Arg>& args);
    Value graphicsMember(const Value& self, const std::string& name, std::vector<Arg>& args, const Value* assign);
    Value memoryAssign(const Value& self, const std::string& name, std::vector<Arg>& args, const Value& v);
    Value builtin(const std::string& lowerName, std::vector<Arg>& args, bool* found);
    Value draw(REALgraphics g, const std::string& lowerName, const std::string& name, std::vector<Arg>& args);
    void drawPicture(REALpicture target, std::vector<Arg>& args);
    uint32_t& foreColor(REALpicture p);
    // A MemoryBlock's bytes [offset, offset + length), within what the host
    // knows of the block; throws otherwise.
    uint8_t* memoryAt(REALmemoryBlock m, int64_t offset, int64_t length, const std::string& name);
    // Throws when m is a view this runner cannot bound (or whose owner died).
    void checkView(REALmemoryBlock m, const std::string& name, size_t* bytes);
    // The bytes a block (or a view the runner can bound) holds.
    int64_t blockBytes(REALmemoryBlock m, const std::string& name);
    // Whether the block's numbers are read and written little-endian.
    bool& littleEndian(REALmemoryBlock m);
    std::vector<std::string> memberNames(const void* self);
    void record(const std::string& name, std::chrono::steady_clock::time_point since);
    std::string callName(const th::MethodInfo& m) const;
    const std::vector<uint32_t>& pixels(REALpicture p);
    std::string resolvePath(const std::string& path) const;

    th::Host& host_;
    const Interpreter* current_ = nullptr;
    std::string baseDir_, input_;
    std::function<void(const std::string&)> onSaved_;
    std::map<const void*, std::vector<uint32_t>> pixelCache_;

    void explainFailure(const th::MethodInfo& m, const std::vector<Arg>& args, const Value& result,
                        int exceptionsBefore, size_t errorsBefore);
    std::ostream* explain_ = nullptr;
    void noteCall(const void* self, const th::MethodInfo& m, const std::vector<Arg>& args, const Value& result,
                  const void* before);
    const void* copyBefore(const void* self, const th::MethodInfo& m);
    void noteDestination(const void* filter, const Value& picture);
    const void* keep(const void* obj);
    bool tracking_ = false;
    const void* lastSaved_ = nullptr;
    std::map<const void*, Origin> origins_;
    std::map<const void*, const void*> blockSources_;  // MemoryBlock -> the picture exported into it
    std::map<std::string, const void*> stringSources_;  // binary string -> the picture it holds
    std::map<const void*, std::string> lastMethod_;  // filter object -> the call its result comes from
    std::vector<const void*> kept_;
    // A view a plugin handed out: the instance whose record it points into
    // (null: none), that instance's ledger serial, and the bytes to its end.
    struct View {
        uint64_t viewSerial = 0;  // the view's own, as handles are reused
        const void* owner = nullptr;
        uint64_t serial = 0;
        size_t bytes = 0;
        std::string ownerClass;
    };
    std::map<const void*, View> views_;
    // The pen of each picture's Graphics, for as long as that picture lives.
    struct Pen {
        uint64_t serial = 0;
        uint32_t foreColor = 0;
        int32_t penWidth = 1, penHeight = 1;
        int32_t textSize = 0;  // 0: the default size
        std::string textFont = "System";
        bool bold = false;
    };
    Pen& pen(REALpicture p);
    // Pen and text settings of a Graphics: read (assign null) or written.
    bool penSetting(REALpicture p, const std::string& lowerName, const std::string& name, const Value* assign,
                    Value* result);
    // Pixel(x, y) of a picture, read (assign null) or written.
    Value pixel(REALpicture p, std::vector<Arg>& args, const Value* assign);
    Value drawText(REALpicture p, const std::string& lowerName, const std::string& name, std::vector<Arg>& args);
    std::map<const void*, Pen> pens_;
    // Each MemoryBlock's byte order, for as long as that block lives.
    struct Order {
        uint64_t serial = 0;
        bool little = true;
    };
    std::map<const void*, Order> orders_;
    std::map<std::string, Timing> timing_;
};

// An argument taken as an Integer, and a call's argument count checked,
// each with an error naming what was wrong.
inline int32_t Int(const Value& v, const char* what) {
    if (!v.isNumber()) throw RunError(std::string(what) + " expects a number, got " + TypeName(v.type));
    return Coerce(v, "integer").i;
}

inline void Arity(const std::vector<Arg>& args, size_t n, const std::string& name) {
    if (args.size() != n)
        throw RunError("wrong number of arguments for " + name + ": expected " + std::to_string(n) + ", got " +
                       std::to_string(args.size()));
}

// A deterministic test card: ramps of red, green, blue and grey, colour bars,
// grey steps and one-pixel detail, with an orientation mark in the top-left.
std::vector<uint32_t> TestCardPixels(int w, int h);

}  // namespace rbs
