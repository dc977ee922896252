// The sized integer types: Int8 ... Int64, UInt8 ... UInt64.  Values up to
// 32 bits (except UInt32) are Integers; UInt32, Int64 and UInt64 are Int64
// values, the last read unsigned.  64-bit arithmetic wraps at 64 bits.
#include <cmath>
#include <cstring>

#include "tools/lang/script.h"

namespace rbs {

bool SizedInteger(const std::string& t, int* bits, bool* isSigned) {
    static const struct {
        const char* name;
        int bits;
        bool isSigned;
    } kinds[] = {{"int8", 8, true},     {"int16", 16, true},   {"int32", 32, true},
                 {"int64", 64, true},   {"uint8", 8, false},   {"uint16", 16, false},
                 {"uint32", 32, false}, {"uint64", 64, false}, {"byte", 8, false}};
    for (const auto& k : kinds)
        if (t == k.name) {
            *bits = k.bits;
            *isSigned = k.isSigned;
            return true;
        }
    return false;
}

namespace {

// The bits of a number as 64 bits: integers as they are, a Double toward
// zero, saturating at the ends of the range (NaN as 0).
uint64_t Bits(const Value& v) {
    if (v.isInteger()) return static_cast<uint64_t>(v.whole());
    double d = v.number();
    if (std::isnan(d)) return 0;
    if (d >= 18446744073709551615.0) return UINT64_MAX;
    if (d >= 9223372036854775808.0) return static_cast<uint64_t>(d);
    if (d <= -9223372036854775808.0) return static_cast<uint64_t>(INT64_MIN);
    return static_cast<uint64_t>(static_cast<int64_t>(d));
}

bool Negative(const Value& v) { return v.type == VType::Int64 ? !v.u && v.l < 0 : v.i < 0; }

}  // namespace

Value WrapInteger(const Value& v, const std::string& t) {
    int bits = 32;
    bool isSigned = true;
    SizedInteger(t, &bits, &isSigned);
    uint64_t x = Bits(v);
    if (bits == 64) return Value::int64(static_cast<int64_t>(x), !isSigned);
    if (bits == 32 && !isSigned) return Value::int64(static_cast<int64_t>(x & 0xFFFFFFFFu));
    uint32_t low = static_cast<uint32_t>(x) & (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1);
    if (isSigned && bits < 32 && (low >> (bits - 1)) != 0) low |= ~((1u << bits) - 1);  // sign-extend
    return Value::integer(static_cast<int32_t>(low));
}

// Two integers, at least one of them Int64: the result is Int64, unsigned
// when either is.
Value IntegerArithmetic(const std::string& op, const Value& a, const Value& b) {
    bool isUnsigned = (a.type == VType::Int64 && a.u) || (b.type == VType::Int64 && b.u);
    uint64_t x = Bits(a), y = Bits(b);
    uint64_t r;
    if (op == "+") r = x + y;
    else if (op == "-") r = x - y;
    else if (op == "*") r = x * y;
    else if (op == "and") r = x & y;
    else if (op == "or") r = x | y;
    else if (op == "xor") r = x ^ y;
    else {  // \ and Mod
        if (y == 0) throw RunError("division by zero");
        if (isUnsigned) {
            r = op == "mod" ? x % y : x / y;
        } else {
            int64_t sx = static_cast<int64_t>(x), sy = static_cast<int64_t>(y);
            if (sx == INT64_MIN && sy == -1) r = op == "mod" ? 0 : x;
            else r = static_cast<uint64_t>(op == "mod" ? sx % sy : sx / sy);
        }
    }
    return Value::int64(static_cast<int64_t>(r), isUnsigned);
}

// -1, 0, 1 for two integers of any width, exactly.
int IntegerOrder(const Value& a, const Value& b) {
    bool na = Negative(a), nb = Negative(b);
    if (na != nb) return na ? -1 : 1;
    // Same sign: the 64-bit patterns order the same way, signed or not.
    uint64_t x = Bits(a), y = Bits(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace rbs
