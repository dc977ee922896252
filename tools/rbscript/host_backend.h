// The script language bound to the emulated host: plugin vocabulary through
// the host's catalogue and call-by-name, plus the runner's own built-ins
// (pictures, MemoryBlocks, LoadPicture/SavePicture, TestCard).
#pragma once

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

    // A host object handed to the script; `owned` tells whether it already
    // carries a reference for the script (else one is taken).
    Value wrap(th::Type type, void* handle, bool owned);
    th::Host& host() { return host_; }
    // The interpreter running now, whose line SavePicture reports.
    void setCurrent(const Interpreter* in) { current_ = in; }
    int currentLine() const { return current_ ? current_->currentLine() : 0; }
    void forget(const void* handle) { pixelCache_.erase(handle); }

private:
    struct Call;
    Value invoke(const void* self, const std::string& name, std::vector<Arg>& args);
    Value pictureMember(const Value& self, const std::string& name, std::vector<Arg>& args);
    Value memoryMember(const Value& self, const std::string& name, std::vector<Arg>& args);
    Value graphicsMember(const Value& self, const std::string& name, std::vector<Arg>& args, const Value* assign);
    Value memoryAssign(const Value& self, const std::string& name, std::vector<Arg>& args, const Value& v);
    Value builtin(const std::string& lowerName, std::vector<Arg>& args, bool* found);
    const std::vector<uint32_t>& pixels(REALpicture p);
    std::string resolvePath(const std::string& path) const;

    th::Host& host_;
    const Interpreter* current_ = nullptr;
    std::string baseDir_, input_;
    std::function<void(const std::string&)> onSaved_;
    std::map<const void*, std::vector<uint32_t>> pixelCache_;
};

// A deterministic test card: ramps of red, green, blue and grey, colour bars,
// grey steps and one-pixel detail, with an orientation mark in the top-left.
std::vector<uint32_t> TestCardPixels(int w, int h);

}  // namespace rbs
