// REALbasic values as the call layer passes them to and from plugin functions.
// A Value is plain data: it holds object handles without owning a reference.
#pragma once

#include <cstdint>
#include <string>

#include "testhost/declaration.h"
#include "testhost/records.h"

namespace th {

class Value {
public:
    Value() = default;
    static Value nil() { return Value(); }
    static Value integer(int32_t v) {
        Value x(Type::Integer);
        x.i_ = v;
        return x;
    }
    static Value dbl(double v) {
        Value x(Type::Double);
        x.d_ = v;
        return x;
    }
    static Value boolean(bool v) {
        Value x(Type::Boolean);
        x.b_ = v;
        return x;
    }
    static Value color(uint32_t v) {
        Value x(Type::Color);
        x.c_ = v;
        return x;
    }
    static Value string(REALstring s) { return ptr(Type::String, s); }
    static Value picture(REALpicture p) { return ptr(Type::Picture, p); }
    static Value memoryBlock(REALmemoryBlock m) { return ptr(Type::MemoryBlock, m); }
    static Value graphics(REALgraphics g) { return ptr(Type::Graphics, g); }
    static Value folderItem(REALfolderItem f) { return ptr(Type::FolderItem, f); }
    static Value object(REALobject o) { return ptr(Type::Object, o); }
    static Value ptr(Type t, const void* p) {
        Value x(t);
        x.p_ = const_cast<void*>(p);
        return x;
    }
    // A by-reference argument: the call reads the target's value and writes the
    // value the function left in the slot back into the target.
    static Value byRef(Value& target) {
        Value x(Type::Nil);
        x.ref_ = &target;
        return x;
    }

    Type type() const { return type_; }
    bool isNil() const { return type_ == Type::Nil || (isPointerType(type_) && !p_); }
    bool isByRef() const { return ref_ != nullptr; }
    Value* target() const { return ref_; }

    int32_t asInteger() const;  // Integer (or Color, Boolean)
    double asDouble() const;  // Double or Integer
    bool asBoolean() const;
    uint32_t asColor() const;  // Color or Integer
    void* asPointer() const;  // any pointer type; nil gives null
    REALstring asString() const { return static_cast<REALstring>(asPointer()); }
    REALpicture asPicture() const { return static_cast<REALpicture>(asPointer()); }
    REALmemoryBlock asMemoryBlock() const { return static_cast<REALmemoryBlock>(asPointer()); }
    REALgraphics asGraphics() const { return static_cast<REALgraphics>(asPointer()); }
    REALobject asObject() const { return static_cast<REALobject>(asPointer()); }

    std::string describe() const;
    bool operator==(const Value& o) const;

private:
    explicit Value(Type t) : type_(t) {}
    Type type_ = Type::Nil;
    union {
        int32_t i_;
        double d_;
        bool b_;
        uint32_t c_;
        void* p_ = nullptr;
    };
    Value* ref_ = nullptr;
};

}  // namespace th
