/*
 * Builds a call for each registered plugin function, runs it in the emulated host and records the
 * outcome as text and reference counts for comparison. ListEntries turns the host's catalogue into
 * entries, Prepare makes the self object and one slot per parameter, run passes the slots and
 * describes what came back, and the destructor releases what Prepare made. Prepare has to come
 * before run, and slots keep the order of the declared parameters. SharedVariablePatterns gives
 * index lists for `sharing`, with which run hands one variable to several by-reference parameters.
 */
#include "tests/support/call_table.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

using th::Type;
using th::Value;

// Short data in full, longer as its size and a hash, to keep messages readable.
std::string Hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    // Up to 48 bytes (96 digits) are spelled out and 49 or more are hashed, so a long text shows
    // that data differ but not where.
    if (n > 48) {
        uint64_t h = 1469598103934665603ull;
        // Each byte is mixed in before the multiplication, which wraps at 64 bits, so the order of
        // the bytes counts as well as their values.
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
        // The longest text is 20 digits of size, 8 characters between, 16 hash digits and the
        // closing zero: 45 characters.
        char buf[48];
        snprintf(buf, sizeof buf, "%zu bytes #%016llx", n, static_cast<unsigned long long>(h));
        return buf;
    }
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Representative integers by parameter name (REALbasic names are case-blind).
int32_t ValidInteger(const CallEntry& e, const std::string& param) {
    // The keys must be lower case, because the parameter's name is lowered before the lookup.
    static const std::map<std::string, int32_t> byName = {
        {"left", 1},
        {"top", 1},
        {"offset", 2},
        {"pixelbytesize", 3},
        {"alphavalue", 200},
        {"delta", 1},
        {"deltax", 1},
        {"deltay", -1},
        {"count", 16},
        {"index", 1},
        {"i", 3},
        {"channels", 7},
        {"handle", 0},
        {"r", 1},
        {"g", 2},
        {"b", 3},
        {"x", 1},
        {"y", 2},
    };
    std::string n = th::lower(param);
    const std::string& name = e.name();
    // Width and height depend on the function called as well as on the name: ScaleKRV gets 9 x 7,
    // NewPicture 5 x 2, the others 3 x 2.
    if (n == "width") return th::sameName(name, "ScaleKRV") ? 9 : th::sameName(name, "NewPicture") ? 5 : 3;
    if (n == "height") return th::sameName(name, "ScaleKRV") ? 7 : 2;
    auto it = byName.find(n);
    // A name not listed gets 1, so a new parameter works without an entry here unless 1 is out of
    // its range.
    return it == byName.end() ? 1 : it->second;
}

// Chooses by parameter name, like ValidInteger; a name without a case of its own gets 0.75.
double ValidDouble(const std::string& param) {
    std::string n = th::lower(param);
    if (n == "angle") return 30.0;
    if (n == "sourcepercent" || n == "destpercent") return 0.5;
    if (n == "a") return 1.5;
    if (n == "b") return -20.0;
    return 0.75;
}

// A 256-byte channel table; some tables reverse, some keep.
std::vector<uint8_t> Table(int kind) {
    std::vector<uint8_t> t(256);
    // Kind 0 reverses (10 gives 245), kind 1 keeps, and others multiply by 7 modulo 256 (40 gives
    // 280, kept as 24). As 7 is odd, that last table still holds each byte value once.
    for (int i = 0; i < 256; ++i) t[i] = uint8_t(kind == 0 ? 255 - i : kind == 1 ? i : (i * 7) & 255);
    return t;
}

}  // namespace

// Makes a picture whose pixels tell their place: red steps with the row, green with the column,
// blue with both, and the salt sets pictures of one call apart. With salt 3 the pixel at x 2, y 1
// is red 33, green 60, blue 28, or 0x213C1C before the screen's rounding. The caller owns the
// reference returned.
REALpicture NumberedPicture(th::Host& host, int w, int h, uint32_t salt, th::Storage storage) {
    std::vector<uint32_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.push_back(((10 + 20 * y + salt) & 255) << 16 | ((10 + 25 * x) & 255) << 8 |
                         ((3 * x + 7 * y + 5 * salt) & 255));
    // Colours the screen holds as given (at depth 16 the nearest below in
    // 5-6-5), so every storage and pixmap depth starts from the same pixels.
    return host.makePicture(w, h, host.held(px, true), storage);
}

// Lays out a 40-byte header and then three bytes per pixel in the order red, green, blue, without
// row padding; 6 x 4 pixels take 40 + 72 = 112 bytes. `pixels` must not hold more than w * h
// entries, since the copy loop runs over its size while the string was sized from w and h.
std::string BinaryPictureBytes(int w, int h, const std::vector<uint32_t>& pixels) {
    uint32_t size = 40 + 3 * uint32_t(w) * uint32_t(h);
    std::string s(size, '\0');
    auto put = [&](size_t at, uint32_t v) {
        // Highest byte first, whatever the machine's own order: 112 becomes 00 00 00 70.
        for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (24 - 8 * i));
    };
    s.replace(0, 4, "PPIC");
    put(4, size);
    put(8, uint32_t(w));
    put(12, uint32_t(h));
    put(16, 32);
    // The same 40 at which the pixel loop starts writing; header bytes 24 to 39 stay zero.
    put(20, 40);
    for (size_t i = 0; i < pixels.size(); ++i) {
        s[40 + 3 * i] = char(pixels[i] >> 16);
        s[41 + 3 * i] = char(pixels[i] >> 8);
        s[42 + 3 * i] = char(pixels[i]);
    }
    return s;
}

// Describe builds its text here too, so a test can form the expected text from plain bytes and
// compare the two strings.
std::string MemoryBlockText(const std::vector<uint8_t>& bytes) {
    return "memoryblock " + Hex(bytes.data(), bytes.size());
}

// Hashes or prints the words as they lie in memory, so on a little-endian machine 0x00112233 reads
// 33221100. Twelve pixels still fit the full form; a thirteenth switches to the hash.
std::string PictureText(int w, int h, const std::vector<uint32_t>& px) {
    return "picture " + std::to_string(w) + "x" + std::to_string(h) + " " +
           Hex(reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4);
}

std::string Describe(th::Host& host, const Value& v) {
    if (v.isNil()) return "nil";
    // Asked before anything reads through the handle, so an object already destroyed gives a text
    // instead of a read of freed memory.
    if (th::isPointerType(v.type()) && !host.ledger().alive(v.asPointer())) return "dead object";
    switch (v.type()) {
        case Type::Picture: {
            REALpicture p = v.asPicture();
            return PictureText(host.width(p), host.height(p), host.pixels(p));
        }
        case Type::MemoryBlock: {
            REALmemoryBlock m = v.asMemoryBlock();
            // A view has no known size (the host answers -1), so its bytes cannot be read.
            if (host.size(m) < 0) return "memoryblock view";
            return MemoryBlockText(host.bytes(m));
        }
        case Type::String: {
            std::string t = host.text(v.asString());
            return "string " + std::to_string(host.encoding(v.asString())) + " " +
                   Hex(reinterpret_cast<const uint8_t*>(t.data()), t.size());
        }
        case Type::Object: {
            const th::ClassInfo* c = host.classOf(v.asObject());
            return std::string("instance of ") + (c ? c->name : "?");
        }
        case Type::Graphics: return "graphics";
        default: return v.describe();
    }
}

// The entries point at the host's own MethodInfo records and must not outlive the host. Globals
// come first, then extension methods, then class methods, each in the order of the host's lists.
std::vector<CallEntry> ListEntries(th::Host& host) {
    std::vector<CallEntry> out;
    auto add = [&](const th::MethodInfo& m, const std::string& where) {
        out.push_back({&m, false, where + "." + m.declarationText});
        // An assignable method gets a second entry, so that its function and its setter are called
        // separately.
        if (m.assignable()) out.push_back({&m, true, where + "." + m.declarationText + " (assign)"});
    };
    for (const th::MethodInfo& m : host.globals()) add(m, "global");
    for (const th::ExtensionInfo& x : host.extensions())
        for (const th::MethodInfo& m : x.methods) add(m, x.className);
    for (const th::ClassInfo& c : host.classes())
        for (const th::MethodInfo& m : c.methods) add(m, c.name);
    return out;
}

void Prepare(PreparedCall& call, ArgMode mode, const CallShape& shape) {
    th::Host& host = call.host;
    const CallEntry& e = call.entry;
    const th::MethodInfo& m = *e.method;
    bool nil = mode == ArgMode::Nil;
    // Enters an object in `made`, which gives its reference to the PreparedCall's destructor; null
    // is passed through but not entered.
    auto keep = [&](const void* obj) {
        if (obj) call.made.push_back(obj);
        return obj;
    };
    // A negative argument size stands for the size of self.
    int aw = shape.argWidth < 0 ? shape.selfWidth : shape.argWidth;
    int ah = shape.argHeight < 0 ? shape.selfHeight : shape.argHeight;
    // Every picture of the call, of the shape's storage, with a mask when asked.
    auto picture = [&](int w, int h, uint32_t salt) {
        REALpicture p = NumberedPicture(host, w, h, salt, shape.storage);
        if (shape.masked) {
            std::vector<uint32_t> mask(size_t(w) * h);
            // Pixels 0, 3, 6 and so on are black and the rest white, so a masked picture has both
            // extremes.
            for (size_t i = 0; i < mask.size(); ++i) mask[i] = i % 3 ? 0xFFFFFF : 0x000000;
            // The picture owns the mask, so the mask is not entered in `made`.
            host.setMask(p, mask);
        }
        return p;
    };

    // Self: a picture, the graphics of one, or a prepared instance.
    if (m.scope == th::Scope::Extension) {
        if (!nil) {
            REALpicture p = picture(shape.selfWidth, shape.selfHeight, 0);
            // Entered before the graphics made from it, so that the release in reverse order lets
            // the graphics go first.
            keep(p);
            if (th::sameName(e.owner(), "graphics")) {
                // Without the getter (a missing service) the graphics stays nil.
                auto getter = host.service<REALgraphics (*)(REALpicture)>("pluginPictureGraphicsGetter");
                if (getter) call.self = keep(getter(p));
            } else {
                call.self = p;
            }
        }
    } else if (m.scope == th::Scope::ClassMethod) {
        // An instance is made in Nil mode too; what that mode withholds is its source picture and
        // the values set along with it.
        REALobject o = host.newInstance(e.owner());
        call.self = keep(o);
        const th::ClassInfo* c = host.findClass(e.owner());
        if (!nil && c && c->property("SourcePicture")) {
            REALpicture src = picture(shape.selfWidth, shape.selfHeight, 3);
            host.setProperty(o, "SourcePicture", Value::picture(src));
            host.release(src);  // the instance holds its own reference
            if (c->property("ValueCount")) host.setProperty(o, "ValueCount", Value::integer(3));
            if (c->property("Displacement")) host.setProperty(o, "ScaleFactor", Value::dbl(1.0));
        }
    }

    // Arguments, one per parameter, from the parameter's type and name.
    int pictures = 0, tables = 0;
    for (const th::Param& p : m.decl.params) {
        ArgSlot slot;
        slot.byref = p.byref;
        switch (p.type) {
            case Type::Integer: slot.value = Value::integer(ValidInteger(e, p.name)); break;
            case Type::Double: slot.value = Value::dbl(ValidDouble(p.name)); break;
            case Type::Boolean:
                // True unless the parameter is ByPassOwernerShip, or is AntiAlias in BoxScaling
                // mode.
                slot.value = Value::boolean(mode == ArgMode::BoxScaling && th::sameName(p.name, "AntiAlias")
                                                ? false
                                                : !th::sameName(p.name, "ByPassOwernerShip"));
                break;
            case Type::Color: slot.value = Value::color(th::sameName(p.name, "GreyBase") ? 0x808080 : 0x704214); break;
            case Type::Picture: {
                if (nil) break;
                // The first picture has the size of self and later ones the argument size. The
                // salts run 11, 28, 45, apart from the 0 of a picture self and the 3 of a source
                // picture, so mixed-up inputs show in the pixels.
                REALpicture pic = pictures == 0 ? picture(shape.selfWidth, shape.selfHeight, 11)
                                                : picture(aw, ah, 11 + 17 * pictures);
                ++pictures;
                slot.value = Value::picture(pic);
                keep(pic);
                break;
            }
            case Type::MemoryBlock: {
                // A by-reference block starts as nil in every mode, leaving the function to fill
                // it.
                if (nil || p.byref) break;
                REALmemoryBlock b;
                if (th::sameName(m.decl.name, "TransformColorsKRV")) {
                    // The tables differ by position: the first reverses, the second keeps, and
                    // later ones use the multiplied table, so swapped channels show.
                    b = host.makeMemoryBlock(Table(tables++));
                } else {
                    // Room for every layout of the largest picture the table uses.
                    std::vector<uint8_t> bytes(512);
                    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
                    b = host.makeMemoryBlock(bytes);
                }
                slot.value = Value::memoryBlock(b);
                keep(b);
                break;
            }
            case Type::String: {
                if (nil) break;
                std::vector<uint32_t> px;
                // With i at most 23 no channel overflows into the next: the last pixel is
                // 0x183048.
                for (int i = 0; i < 6 * 4; ++i) px.push_back(0x010203u * uint32_t(i + 1));
                REALstring s = host.makeString(BinaryPictureBytes(6, 4, px), th::kEncodingRaw);
                slot.value = Value::string(s);
                keep(s);
                break;
            }
            case Type::Object: {
                if (nil) break;
                REALobject o = host.newInstance(p.typeName);
                slot.value = Value::object(o);
                keep(o);
                break;
            }
            default: break;
        }
        // Replaces the value chosen by name, so a by-reference integer that is not 0 afterwards
        // was written by the function.
        if (p.byref && p.type == Type::Integer) slot.value = Value::integer(0);
        // Pushed for every parameter, even one left nil, because run pairs slots[i] with
        // params[i].
        call.slots.push_back(slot);
    }

    // The assigned value of an assignment: of the declared result type.
    if (e.setter) {
        // Numbers and colours are assigned in Nil mode as well; pictures and objects then stay
        // nil.
        switch (m.decl.result) {
            case Type::Integer: call.assigned = Value::integer(5); break;
            case Type::Double: call.assigned = Value::dbl(0.25); break;
            case Type::Color: call.assigned = Value::color(0x123456); break;
            case Type::Picture:
                if (!nil)
                    call.assigned = Value::picture(
                        static_cast<REALpicture>(const_cast<void*>(keep(NumberedPicture(host, 6, 4, 5)))));
                break;
            case Type::Object:
                if (!nil)
                    call.assigned = Value::object(
                        static_cast<REALobject>(const_cast<void*>(keep(host.newInstance(m.decl.resultTypeName)))));
                break;
            default: break;
        }
    }
}

// Releases in the reverse order of making, so an object goes before the ones it was made from.
PreparedCall::~PreparedCall() {
    for (auto it = made.rbegin(); it != made.rend(); ++it) host.release(*it);
}

// Makes the call once and compares the ledger with what the call was entitled to change. The order
// matters: old values are described and the snapshot taken before the call, results are described
// while still alive, and they are released after the comparison.
Outcome PreparedCall::run() {
    Outcome out;
    const th::MethodInfo& m = *entry.method;
    std::vector<Value> args;
    refTargets.clear();
    std::vector<size_t> targetOf(slots.size(), 0);  // index into refTargets
    // An empty `sharing` gives each slot its own variable. With {0, 0, 2}, slot 1 uses the
    // variable of slot 0 and its own starting value is not used.
    auto owner = [&](size_t i) { return sharing.empty() ? i : sharing[i]; };
    for (size_t i = 0; i < slots.size(); ++i) {
        const ArgSlot& s = slots[i];
        if (!s.byref) {
            args.push_back(s.value);
            continue;
        }
        if (owner(i) == i) {
            refTargets.push_back(s.value);
            targetOf[i] = refTargets.size() - 1;
        } else {
            // The owner has to be an earlier slot, since its target must already be set here.
            targetOf[i] = targetOf[owner(i)];
        }
        // byRef keeps the address of the element, so elements of refTargets have to stay in place
        // while later ones are added.
        args.push_back(Value::byRef(refTargets[targetOf[i]]));
    }
    // The object properties of an instance self, before the call.
    const th::ClassInfo* cls = m.scope == th::Scope::ClassMethod && self ? host.classOf(self) : nullptr;
    std::vector<const void*> before, beforeMasks;  // a picture's mask goes with it
    if (cls)
        for (const th::PropertyInfo& p : cls->properties) {
            // A null goes in for other types, which keeps these lists in step with the class's
            // properties.
            before.push_back(th::isPointerType(p.type) ? host.getProperty(self, p.name).asPointer() : nullptr);
            beforeMasks.push_back(p.type == Type::Picture && before.back()
                                      ? host.mask(static_cast<REALpicture>(const_cast<void*>(before.back())))
                                      : nullptr);
        }

    // MemoryBlock arguments and a picture self as they were.
    std::vector<std::string> untouched;
    // The blocks go in first and a picture self last; the calls of `part` with `kept` set below
    // must follow the same order, as they take these texts one by one.
    for (size_t i = 0; i < slots.size(); ++i)
        if (!slots[i].byref && m.decl.params[i].type == Type::MemoryBlock)
            untouched.push_back(Describe(host, slots[i].value));
    if (m.scope == th::Scope::Extension && th::sameName(entry.owner(), "Picture"))
        untouched.push_back(Describe(host, Value::picture(static_cast<REALpicture>(const_cast<void*>(self)))));

    // Taken after the reads above, so references they might add are not put down to the call.
    auto snap = host.ledger().snapshot();
    size_t errorsBefore = host.ledger().errors().size();
    Value result;
    try {
        if (entry.setter) host.invokeSetter(m, self, args, assigned);
        else result = host.invoke(m, self, args);
    } catch (const std::exception& ex) {
        // The exception is recorded and the checks go on with a nil result, so a leak on a failing
        // call still shows.
        out.threw = true;
        out.what = ex.what();
    }

    // Objects for which the call should have added one reference each.
    std::vector<const void*> fresh;
    size_t u = 0;
    // Keeps names, parts and before at equal length; a part without an earlier state gets an empty
    // string.
    auto part = [&](const std::string& name, const Value& v, bool kept = false) {
        out.names.push_back(name);
        out.parts.push_back(Describe(host, v));
        out.before.push_back(kept ? untouched[u++] : std::string());
    };
    if (!entry.setter && m.decl.hasResult()) {
        part("result", result);
        if (th::isPointerType(result.type()) && !result.isNil()) fresh.push_back(result.asPointer());
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        const std::string& pname = m.decl.params[i].name;
        if (slots[i].byref) {
            const Value& v = refTargets[targetOf[i]];
            part("byref " + pname, v);
            // A shared variable is described under each of its parameters but counted as one
            // reference, under its owner.
            if (th::isPointerType(v.type()) && !v.isNil() && owner(i) == i) fresh.push_back(v.asPointer());
        } else if (m.decl.params[i].type == Type::MemoryBlock) {
            part("block " + pname, slots[i].value, true);
        }
    }
    if (m.scope == th::Scope::Extension && th::sameName(entry.owner(), "Picture"))
        part("self", Value::picture(static_cast<REALpicture>(const_cast<void*>(self))), true);
    if (cls) {
        for (size_t i = 0; i < cls->properties.size(); ++i) {
            const th::PropertyInfo& p = cls->properties[i];
            Value v = host.getProperty(self, p.name);
            part("property " + p.name, v);
            // An object still in its property from before the call brought no new reference, so it
            // is left out.
            if (th::isPointerType(p.type) && v.asPointer() && v.asPointer() != before[i])
                fresh.push_back(v.asPointer());
        }
    }
    // A result that existed before (a picture handed back with one more
    // reference) and objects the instance let go of change counts on purpose.
    std::vector<const void*> added;
    for (const void* obj : fresh) {
        // For an object already in the snapshot the expected count goes up by one; 1 becomes 2,
        // and diffSince then accepts a count of 2. An object not found there is passed as new.
        auto it = snap.refs.find(obj);
        if (it != snap.refs.end()) ++it->second;
        else added.push_back(obj);
    }
    if (cls)
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i] && host.getProperty(self, cls->properties[i].name).asPointer() != before[i]) {
                auto it = snap.refs.find(before[i]);
                // The instance gave up its reference to the old value, so one fewer is expected.
                // When that was the last, the object should be gone, along with the mask it owned,
                // and both leave the snapshot.
                if (it != snap.refs.end() && --it->second == 0) {
                    snap.refs.erase(it);
                    if (beforeMasks[i]) snap.refs.erase(beforeMasks[i]);
                }
            }
    // Has to come before the releases below, which would change the counts being compared.
    out.ledger = host.ledger().diffSince(snap, added);
    for (size_t i = errorsBefore; i < host.ledger().errors().size(); ++i)
        out.ledgerErrors += host.ledger().errors()[i] + "\n";

    // Let go of what the call returned; an instance's properties go with it.
    if (!entry.setter && th::isPointerType(result.type()) && !result.isNil()) host.release(result.asPointer());
    // One element per variable, so a variable shared by several parameters is released once.
    for (const Value& v : refTargets)
        if (th::isPointerType(v.type()) && !v.isNil()) host.release(v.asPointer());
    return out;
}

namespace {
// Each partition of items 0 ... n - 1, as the first item of each one's part.
void Partitions(size_t n, std::vector<size_t>& firsts, std::vector<std::vector<size_t>>& out) {
    // Decides for item k, then recurses for the rest: it joins each part already begun, or starts
    // its own. Three items give {0,0,0}, {0,0,2}, {0,1,0}, {0,1,1} and {0,1,2}; the one with all
    // items separate comes last.
    const size_t k = firsts.size();
    if (k == n) {
        out.push_back(firsts);
        return;
    }
    std::vector<size_t> starts;  // the parts begun so far
    // An item that names itself is the first of its part.
    for (size_t i = 0; i < k; ++i)
        if (firsts[i] == i) starts.push_back(i);
    for (size_t start : starts) {
        firsts.push_back(start);
        Partitions(n, firsts, out);
        // Undoes the choice, so the next one starts from the same prefix.
        firsts.pop_back();
    }
    firsts.push_back(k);  // a part of its own
    Partitions(n, firsts, out);
    firsts.pop_back();
}
}  // namespace

// Lists the ways in which by-reference parameters of equal type can be given the same variable,
// one type at a time while the others keep their own. For two by-reference integers and a double
// the result is {0, 0, 2}; a type with a single such parameter adds nothing.
std::vector<std::vector<size_t>> SharedVariablePatterns(const th::MethodInfo& m) {
    const auto& params = m.decl.params;
    std::vector<size_t> own(params.size());
    for (size_t i = 0; i < own.size(); ++i) own[i] = i;
    std::vector<std::vector<size_t>> out;
    std::vector<Type> done;
    for (const th::Param& p : params) {
        // A type is handled at its first by-reference parameter, so its patterns are not listed
        // again at the later ones.
        if (!p.byref || std::find(done.begin(), done.end(), p.type) != done.end()) continue;
        done.push_back(p.type);
        std::vector<size_t> group;  // the byref parameters of this type
        for (size_t i = 0; i < params.size(); ++i)
            if (params[i].byref && params[i].type == p.type) group.push_back(i);
        std::vector<std::vector<size_t>> parts;
        std::vector<size_t> firsts;
        Partitions(group.size(), firsts, parts);
        for (const std::vector<size_t>& part : parts) {
            std::vector<size_t> sharing = own;
            bool shared = false;
            for (size_t g = 0; g < group.size(); ++g) {
                // Turns positions within the group into parameter indexes: for group {1, 3} and
                // part {0, 0}, sharing[3] becomes 1. The owner is thus the lowest index, as run
                // needs.
                sharing[group[g]] = group[part[g]];
                shared = shared || part[g] != g;
            }
            // The partition with every item separate is the ordinary call, so it is dropped; three
            // parameters of one type leave four patterns.
            if (shared) out.push_back(sharing);
        }
    }
    return out;
}

// Names the parameters that share, for messages: {0, 1, 0, 1} over a, b, c, d gives "a = c, b =
// d". Without sharing the text is empty.
std::string SharingText(const th::MethodInfo& m, const std::vector<size_t>& sharing) {
    std::string text;
    for (size_t i = 0; i < sharing.size(); ++i) {
        // Goes on only for the owner of a variable that at least two parameters use.
        if (sharing[i] != i || std::count(sharing.begin(), sharing.end(), i) < 2) continue;
        std::string names;
        for (size_t k = i; k < sharing.size(); ++k)
            if (sharing[k] == i) names += (names.empty() ? "" : " = ") + m.decl.params[k].name;
        text += (text.empty() ? "" : ", ") + names;
    }
    return text;
}
