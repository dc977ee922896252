/*
 * Reads a tagged value back as a plain C++ type, allowing a few conversions between scalars and
 * throwing std::runtime_error with the value's own description for the rest. The accessors look at
 * the tag alone, so a by-reference value, which is tagged Nil, has to be followed through its
 * target first. Equality and description test the reference before the tag for the same reason.
 */
#include "testhost/value.h"

#include <cstdio>
#include <stdexcept>

namespace th {

namespace {
[[noreturn]] void wrongType(const Value& v, const char* wanted) {
    throw std::runtime_error(std::string("value ") + v.describe() + " is not " + wanted);
}
}  // namespace

int32_t Value::asInteger() const {
    switch (type_) {
        case Type::Integer: return i_;
        case Type::Color: return static_cast<int32_t>(c_);
        case Type::Boolean: return b_ ? 1 : 0;
        default: wrongType(*this, "an integer");
    }
}

double Value::asDouble() const {
    if (type_ == Type::Double) return d_;
    if (type_ == Type::Integer) return i_;
    wrongType(*this, "a double");
}

bool Value::asBoolean() const {
    if (type_ == Type::Boolean) return b_;
    wrongType(*this, "a boolean");
}

uint32_t Value::asColor() const {
    if (type_ == Type::Color) return c_;
    if (type_ == Type::Integer) return static_cast<uint32_t>(i_);
    wrongType(*this, "a color");
}

void* Value::asPointer() const {
    if (type_ == Type::Nil) return nullptr;
    if (isPointerType(type_)) return p_;
    wrongType(*this, "an object");
}

std::string Value::describe() const {
    if (ref_) return "byref " + ref_->describe();
    char buf[64];
    switch (type_) {
        case Type::Nil: return "nil";
        case Type::Integer: snprintf(buf, sizeof buf, "%d", i_); break;
        // Seventeen significant digits keep two different doubles apart in a message: 0.1 prints
        // as 0.10000000000000001.
        case Type::Double: snprintf(buf, sizeof buf, "%.17g", d_); break;
        case Type::Boolean: return b_ ? "true" : "false";
        case Type::Color: snprintf(buf, sizeof buf, "&c%06X", c_); break;
        default: snprintf(buf, sizeof buf, "%s %p", typeName(type_), p_); break;
    }
    return buf;
}

bool Value::operator==(const Value& o) const {
    if (ref_ || o.ref_) return ref_ == o.ref_;
    // A typed null handle counts as nil, so a null picture equals a null string although their
    // tags differ.
    if (isNil() && o.isNil()) return true;
    if (type_ != o.type_) return false;
    switch (type_) {
        case Type::Integer: return i_ == o.i_;
        case Type::Double: return d_ == o.d_;
        case Type::Boolean: return b_ == o.b_;
        case Type::Color: return c_ == o.c_;
        default: return p_ == o.p_;
    }
}

}  // namespace th
