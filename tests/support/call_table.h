// Every registered entry of the picture plugin as a call that any host can
// make: self and arguments built fresh in that host from one table of
// representative values per parameter, and the call's effects captured as
// plain text so outcomes can be compared across hosts.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "testhost/testhost.h"

// How the arguments are chosen.
enum class ArgMode {
    Valid,  // representative values a program would pass
    Nil,  // every object (self picture, picture, block, string) nil
    BoxScaling,  // as Valid, but ScaleKRV without anti-aliasing
};

struct CallEntry {
    const th::MethodInfo* method;  // in the host that listed it
    bool setter = false;  // the assignment half of an assignable declaration
    std::string label;  // "Picture.Rotate90KRV as picture"
    const std::string& owner() const { return method->owner; }
    const std::string& name() const { return method->decl.name; }
};

// Every registered method, global, extension method and assignment, in
// catalogue order.
std::vector<CallEntry> ListEntries(th::Host& host);

// One parameter's value, for the argument tables.
struct ArgSlot {
    th::Value value;
    bool byref = false;
};

// What a call did, as text: the result, every byref target, the bytes of every
// MemoryBlock argument, the pixels of a picture self and every property of an
// instance self.
struct Outcome {
    std::vector<std::string> parts;
    std::vector<std::string> names;  // one per part: "result", "byref count", ...
    std::vector<std::string> before;  // blocks and a picture self before the call; empty otherwise
    std::string ledger;  // empty: only the results are new, one reference each
    std::string ledgerErrors;
    bool threw = false;
    std::string what;  // the call layer's complaint when it threw
};

// A call prepared in a host: everything the test made is released by Finish.
struct PreparedCall {
    th::Host& host;
    const CallEntry& entry;
    const void* self = nullptr;
    std::vector<ArgSlot> slots;
    std::deque<th::Value> refTargets;
    // For each parameter, the parameter whose variable it is given: itself,
    // or an earlier byref one (one variable passed twice).  Empty: its own.
    std::vector<size_t> sharing;
    th::Value assigned;  // the value of an assignment
    std::vector<const void*> made;  // released at the end

    PreparedCall(th::Host& h, const CallEntry& e) : host(h), entry(e) {}
    ~PreparedCall();
    PreparedCall(const PreparedCall&) = delete;
    PreparedCall& operator=(const PreparedCall&) = delete;

    // Runs the call once and releases what it returned.
    Outcome run();
};

// Builds self and arguments for the entry; `edit` may replace any slot or the
// self picture before the call (bad-argument tables).
struct CallShape {
    int selfWidth = 6, selfHeight = 4;  // the self picture, and picture arguments
    int argWidth = -1, argHeight = -1;  // picture arguments after the first; -1: as self
    th::Storage storage = th::Storage::Drawable;  // of every picture made
    bool masked = false;  // every picture made has a mask
};
void Prepare(PreparedCall& call, ArgMode mode, const CallShape& shape = {});

// Every way a program can pass one variable for several byref parameters of
// one type (all of them, each pair ...), as values of PreparedCall::sharing;
// none where no two byref parameters share a type.
std::vector<std::vector<size_t>> SharedVariablePatterns(const th::MethodInfo& m);
// "red = blue = green" for a pattern.
std::string SharingText(const th::MethodInfo& m, const std::vector<size_t>& sharing);

// A picture of w x h whose every pixel differs, in colours the screen's
// depth holds exactly.
REALpicture NumberedPicture(th::Host& host, int w, int h, uint32_t salt = 0,
                            th::Storage storage = th::Storage::Drawable);
// Bytes of a valid binary-string picture of the given pixels (0x00RRGGBB).
std::string BinaryPictureBytes(int w, int h, const std::vector<uint32_t>& pixels);
// How Describe writes a picture of these pixels.
std::string PictureText(int w, int h, const std::vector<uint32_t>& px);
std::string MemoryBlockText(const std::vector<uint8_t>& bytes);
// Text describing a value: nil, numbers, pixels of pictures, bytes of blocks and strings.
std::string Describe(th::Host& host, const th::Value& v);
