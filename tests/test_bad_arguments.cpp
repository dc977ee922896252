// Every registered entry with absurd arguments, one parameter at a time, and
// with degenerate and mismatched pictures: each gives its documented result or
// a clean failure, leaves nothing behind, and (under the asan preset) touches
// nothing outside its buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/call_table.h"

namespace {

using th::Type;
using th::Value;

const int32_t kIntegers[] = {0, -1, 0x7FFFFFFF, INT32_MIN};
const double kDoubles[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1e300};

std::string FailureValue(Type t) {
    if (th::isPointerType(t)) return "nil";
    return t == Type::Boolean ? "false" : t == Type::Integer ? "-1" : "";
}

class BadArguments : public ::testing::Test {
protected:
    void SetUp() override {
        host.load(KRV_PICTURE_PLUGIN);
        entries = ListEntries(host);
    }
    void TearDown() override {
        EXPECT_EQ("", host.ledger().errorText());
        EXPECT_EQ("", host.ledger().diffSince(th::Ledger::Snapshot{}));
    }

    // Runs one prepared call: no throw, nothing but the results left.
    Outcome Check(PreparedCall& call) {
        Outcome got = call.run();
        ++tried;
        EXPECT_FALSE(got.threw) << got.what;
        EXPECT_EQ("", got.ledger);
        EXPECT_EQ("", got.ledgerErrors);
        return got;
    }
    static std::string Part(const Outcome& o, const std::string& name) {
        for (size_t i = 0; i < o.names.size(); ++i)
            if (o.names[i] == name) return o.parts[i];
        return "(none)";
    }

    th::Host host;
    std::vector<CallEntry> entries;
    int tried = 0;
};

// Each integer and double parameter, one at a time, at the edges of its type.
TEST_F(BadArguments, NumbersAtTheEdges) {
    for (const CallEntry& e : entries) {
        const auto& params = e.method->decl.params;
        for (size_t k = 0; k < params.size(); ++k) {
            if (params[k].byref) continue;
            std::vector<Value> bad;
            if (params[k].type == Type::Integer)
                for (int32_t v : kIntegers) bad.push_back(Value::integer(v));
            if (params[k].type == Type::Double)
                for (double v : kDoubles) bad.push_back(Value::dbl(v));
            for (const Value& v : bad) {
                SCOPED_TRACE(e.label + ", " + params[k].name + " = " + v.describe());
                PreparedCall call(host, e);
                Prepare(call, ArgMode::Valid);
                call.slots[k].value = v;
                Check(call);
            }
        }
    }
    printf("bad arguments: %d numeric cases\n", tried);
}

// Nil for each object parameter and for the picture a method is called on:
// the failure value wherever the entry reads a picture.
TEST_F(BadArguments, NilForEachObject) {
    for (const CallEntry& e : entries) {
        const auto& params = e.method->decl.params;
        Type result = e.setter ? Type::Nil : e.method->decl.result;
        bool pictureMethod = e.method->scope == th::Scope::Extension && th::sameName(e.owner(), "Picture");
        // Self nil: reads nothing, so the failure value (fixed answers give theirs).
        if (pictureMethod) {
            SCOPED_TRACE(e.label + ", self nil");
            PreparedCall call(host, e);
            Prepare(call, ArgMode::Valid);
            call.self = nullptr;
            Outcome got = Check(call);
            std::string r = Part(got, "result");
            if (e.method->decl.hasResult() && !e.setter && th::sameName(e.name(), "MakeHBITMAPKRV")) {
                EXPECT_EQ("0", r);
            } else if (e.method->decl.hasResult() && !e.setter) {
                EXPECT_EQ(FailureValue(result), r);
            }
        }
        for (size_t k = 0; k < params.size(); ++k) {
            if (params[k].byref || !th::isPointerType(params[k].type)) continue;
            SCOPED_TRACE(e.label + ", " + params[k].name + " nil");
            PreparedCall call(host, e);
            Prepare(call, ArgMode::Valid);
            call.slots[k].value = Value::ptr(params[k].type, nullptr);
            Outcome got = Check(call);
            if (params[k].type == Type::Picture || params[k].type == Type::MemoryBlock ||
                th::sameName(e.name(), "BinaryStringtoPictureKRV")) {
                EXPECT_EQ(FailureValue(result), Part(got, "result"));
            }
        }
        // A nil assigned value.
        if (e.setter) {
            SCOPED_TRACE(e.label + ", nil assigned");
            PreparedCall call(host, e);
            Prepare(call, ArgMode::Valid);
            if (th::isPointerType(e.method->decl.result)) call.assigned = Value::ptr(e.method->decl.result, nullptr);
            Check(call);
        }
    }
    printf("bad arguments: %d nil cases\n", tried);
}

// Pictures of 1 x 1, 1 x N and N x 1 as self and as every picture argument.
TEST_F(BadArguments, DegeneratePictures) {
    const CallShape shapes[] = {{1, 1}, {1, 7}, {7, 1}};
    for (const CallEntry& e : entries) {
        for (const CallShape& s : shapes) {
            SCOPED_TRACE(e.label + ", " + std::to_string(s.selfWidth) + "x" + std::to_string(s.selfHeight));
            PreparedCall call(host, e);
            Prepare(call, ArgMode::Valid, s);
            Check(call);
        }
    }
    printf("bad arguments: %d degenerate-picture cases\n", tried);
}

// Widths whose rows run every vector group and tail, on three rows; every
// picture in plain memory, or with a mask.  Under memcheck a sample of the
// widths (KRV_WIDTH_STEP) keeps the run short.
TEST_F(BadArguments, WidePicturesStoredEveryWay) {
    const char* stepText = getenv("KRV_WIDTH_STEP");
    const int step = stepText && atoi(stepText) > 0 ? atoi(stepText) : 1;
    std::vector<CallShape> shapes;
    for (int w = 16; w <= 70; w += step) shapes.push_back({w, 3});
    shapes.push_back({6, 4, -1, -1, th::Storage::Memory});
    shapes.push_back({6, 4, -1, -1, th::Storage::Drawable, true});
    shapes.push_back({17, 3, -1, -1, th::Storage::Memory, true});
    for (const CallEntry& e : entries)
        for (const CallShape& s : shapes) {
            SCOPED_TRACE(e.label + ", " + std::to_string(s.selfWidth) + "x" + std::to_string(s.selfHeight) +
                         (s.storage == th::Storage::Memory ? ", memory" : "") + (s.masked ? ", masked" : ""));
            PreparedCall call(host, e);
            Prepare(call, ArgMode::Valid, s);
            Check(call);
        }
    printf("bad arguments: %d wide, memory and masked cases\n", tried);
}

// Every number property of a class at the edges of its range, all at once,
// before each of the class's methods.
TEST_F(BadArguments, EveryPropertyAtItsEdgesTogether) {
    const int32_t kIntegerSets[][2] = {
        {INT32_MIN, INT32_MIN},  {-1, -1}, {0, 0}, {0x7FFFFFFF, 0x7FFFFFFF}, {0x7FFFFFFF, INT32_MIN},
        {INT32_MIN, 0x7FFFFFFF}, {5, -5}};
    const double kDoubleSets[] = {std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  1e300,
                                  -1e300,
                                  0.0,
                                  1e-300};
    for (const CallEntry& e : entries) {
        if (e.method->scope != th::Scope::ClassMethod) continue;
        const th::ClassInfo* c = host.findClass(e.owner());
        for (size_t set = 0; set < std::size(kIntegerSets); ++set) {
            SCOPED_TRACE(e.label + ", property set " + std::to_string(set));
            PreparedCall call(host, e);
            Prepare(call, ArgMode::Valid);
            int k = 0;
            for (const th::PropertyInfo& p : c->properties) {
                if (p.type == Type::Integer)
                    host.setProperty(call.self, p.name, Value::integer(kIntegerSets[set][k++ % 2]));
                if (p.type == Type::Double) host.setProperty(call.self, p.name, Value::dbl(kDoubleSets[set]));
            }
            Check(call);
        }
    }
    printf("bad arguments: %d property-edge cases\n", tried);
}

// Several pictures of different sizes: nil.
TEST_F(BadArguments, MismatchedPictureSizes) {
    int several = 0;
    for (const CallEntry& e : entries) {
        int pictures = 0;
        for (const th::Param& p : e.method->decl.params) pictures += p.type == Type::Picture;
        if (pictures < 2) continue;
        ++several;
        for (CallShape s : {CallShape{6, 4, 5, 4}, CallShape{6, 4, 6, 3}, CallShape{6, 4, 4, 6}}) {
            SCOPED_TRACE(e.label + ", later pictures " + std::to_string(s.argWidth) + "x" +
                         std::to_string(s.argHeight));
            PreparedCall call(host, e);
            Prepare(call, ArgMode::Valid, s);
            EXPECT_EQ("nil", Part(Check(call), "result"));
        }
    }
    // Combine, blend and blend with mask, once they are registered.
    if (!several) GTEST_SKIP() << "no registered function takes several pictures yet";
    printf("bad arguments: %d mismatched-size cases\n", tried);
}

// MemoryBlocks too short for what the call would read or write: a clean
// failure, and a short destination left as it was.
TEST_F(BadArguments, ShortMemoryBlocks) {
    for (const CallEntry& e : entries) {
        const auto& params = e.method->decl.params;
        for (size_t k = 0; k < params.size(); ++k) {
            if (params[k].byref || params[k].type != Type::MemoryBlock) continue;
            // Shorter than any layout of the 3 x 2 import or the 6 x 4 export needs.
            for (int32_t size : {0, 1, 17}) {
                SCOPED_TRACE(e.label + ", " + params[k].name + " of " + std::to_string(size) + " bytes");
                PreparedCall call(host, e);
                Prepare(call, ArgMode::Valid);
                REALmemoryBlock b = host.makeMemoryBlock(std::vector<uint8_t>(size_t(size), 0x5A));
                call.made.push_back(b);
                call.slots[k].value = Value::memoryBlock(b);
                Outcome got = Check(call);
                std::string r = Part(got, "result");
                Type result = e.method->decl.result;
                EXPECT_EQ(FailureValue(result), r);
                EXPECT_EQ(std::vector<uint8_t>(size_t(size), 0x5A), host.bytes(b));
            }
        }
    }
    printf("bad arguments: %d short-block cases\n", tried);
}

// One variable for several byref parameters, on every picture shape: nothing
// left but what the variables hold, one reference each.
TEST_F(BadArguments, OneVariableForSeveralByRefArguments) {
    const CallShape shapes[] = {{6, 4}, {1, 1}, {1, 7}, {7, 1}, {6, 4, -1, -1, th::Storage::Memory, true}};
    int shared = 0;
    for (const CallEntry& e : entries)
        for (const std::vector<size_t>& sharing : SharedVariablePatterns(*e.method)) {
            ++shared;
            for (ArgMode mode : {ArgMode::Valid, ArgMode::Nil})
                for (const CallShape& s : shapes) {
                    SCOPED_TRACE(e.label + ", " + SharingText(*e.method, sharing) + ", " + std::to_string(s.selfWidth) +
                                 "x" + std::to_string(s.selfHeight) + (mode == ArgMode::Nil ? ", nil" : ""));
                    PreparedCall call(host, e);
                    Prepare(call, mode, s);
                    call.sharing = sharing;
                    Check(call);
                }
        }
    EXPECT_GT(shared, 0);
    printf("bad arguments: %d shared-variable cases\n", tried);
}

}  // namespace
