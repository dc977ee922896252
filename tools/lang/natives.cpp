// The language's own classes: Dictionary, Date, Random and BinaryStream.  They
// live in the script's values (a BinaryStream reaches its MemoryBlock through
// the backend), so the core answers their members before anything reaches the
// backend.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <unordered_map>

#include "tools/lang/script.h"

namespace rbs {

namespace {

// The backend methods at the end call get and set with m, the member name in lower case for
// comparing, and name as the script wrote it for error messages. A method call and a property read
// both arrive through get.
class NativeObject : public HostObject {
public:
    // Two script variables holding the same instance are the same object; two Dictionaries with
    // equal contents are not. KeyOf below builds object keys from this pointer.
    const void* identity() const override { return this; }
    virtual Value get(const std::string& m, const std::string& name, std::vector<Arg>& args) = 0;
    virtual void set(const std::string& m, const std::string& name, std::vector<Arg>& args, const Value& v) = 0;
};

// Null means the value is not one of these classes, whether it is no object or an object of the
// inner backend; the callers then pass the request on.
NativeObject* Native(const Value& v) {
    return v.type == VType::Object ? dynamic_cast<NativeObject*>(v.o.get()) : nullptr;
}

// The count must match exactly. Callers run this before they touch args[0] or args[1], so those
// indexes exist by then.
void Arity(const std::vector<Arg>& args, size_t n, const std::string& name) {
    if (args.size() != n)
        throw RunError("wrong number of arguments for " + name + ": expected " + std::to_string(n) + ", got " +
                       std::to_string(args.size()));
}

// Marked noreturn so that a get ending in this call needs no return value after it. The member
// list feeds the spelling suggestion added to the message.
[[noreturn]] void Unknown(const std::string& cls, const std::string& name, std::vector<std::string> members) {
    throw RunError("unknown member " + name + " of " + cls + DidYouMean(name, members));
}

// The element type of an array holding these values: their common type,
// Double for Integers and Doubles together, String when there are none.
std::string CommonType(const std::vector<Value>& items) {
    if (items.empty()) return "string";
    // Worked cases: 1 and 2 give "integer", 1 and 2.5 give "double", 1 and "a" give "object".
    // Items that are all Nil share a type but have no element type of their own, and as Nil is no
    // number they end as "object".
    bool numbers = true, same = true;
    for (const Value& v : items) {
        numbers = numbers && v.isNumber();
        same = same && v.type == items[0].type;
    }
    if (same && items[0].type != VType::Nil) return Lower(TypeName(items[0].type));
    return numbers ? "double" : "object";
}

// The count is read for the bounds before the items are moved away; swapping those two steps would
// lose it. When the common type is Double the Integers are converted first, so that the items
// agree with the declared element type.
Value ArrayOf(std::vector<Value> items) {
    auto a = std::make_shared<ArrayData>();
    a->elementType = CommonType(items);
    if (a->elementType == "double")
        for (Value& v : items) v = Value::dbl(v.number());
    // A bound is the last index, not the count: three items give 2, and an empty list gives -1.
    a->bounds = {static_cast<int32_t>(items.size()) - 1};
    a->items = std::move(items);
    return Value::array(std::move(a));
}

// ---- Dictionary: keys compared as = compares them (Strings without case,
// 1 and 1.0 alike, objects by identity), kept in the order first added.
class Dictionary : public NativeObject {
public:
    std::string className() const override { return "Dictionary"; }
    std::string describe() const override { return "Dictionary (" + std::to_string(entries_.size()) + ")"; }

    Value get(const std::string& m, const std::string& name, std::vector<Arg>& args) override {
        if (m == "count") {
            Arity(args, 0, name);
            return Value::integer(static_cast<int32_t>(entries_.size()));
        }
        // An absent key is an ordinary answer here, but an array as the key still throws, from
        // KeyOf.
        if (m == "haskey") {
            Arity(args, 1, name);
            return Value::boolean(index_.count(KeyOf(args[0].value)) > 0);
        }
        // Asking for an absent key is an error. A script that wants a fallback uses Lookup, which
        // returns its second argument instead and adds nothing to the Dictionary.
        if (m == "value") {
            Arity(args, 1, name);
            auto it = index_.find(KeyOf(args[0].value));
            if (it == index_.end()) throw RunError("Dictionary has no key " + Shown(args[0].value));
            return entries_[it->second].second;
        }
        if (m == "lookup") {
            Arity(args, 2, name);
            auto it = index_.find(KeyOf(args[0].value));
            return it == index_.end() ? args[1].value : entries_[it->second].second;
        }
        if (m == "remove") {
            Arity(args, 1, name);
            auto it = index_.find(KeyOf(args[0].value));
            if (it == index_.end()) throw RunError("Dictionary has no key " + Shown(args[0].value));
            // Erasing shifts the later entries down by one, so their positions in index_ are stale
            // until reindex has run. Removing entry 0 of three leaves the old 1 and 2 at 0 and 1.
            // The cost grows with the number of entries.
            entries_.erase(entries_.begin() + static_cast<long>(it->second));
            reindex();
            return Value::nil();
        }
        if (m == "clear") {
            Arity(args, 0, name);
            entries_.clear();
            index_.clear();
            return Value::nil();
        }
        // Both lists come from the same walk over entries_, so Keys and Values line up: item i of
        // one belongs to item i of the other.
        if (m == "keys" || m == "values") {
            Arity(args, 0, name);
            std::vector<Value> items;
            for (const auto& [k, v] : entries_) items.push_back(m == "keys" ? k : v);
            return ArrayOf(std::move(items));
        }
        if (m == "key") {
            Arity(args, 1, name);
            // A key that is not a number is swapped for -1 before Coerce, so that the script gets
            // the message of the next line and not a conversion error.
            int32_t i = Coerce(args[0].value.isNumber() ? args[0].value : Value::integer(-1), "integer").i;
            if (!args[0].value.isNumber()) throw RunError("Key expects a number");
            // The sign is tested before the cast to size_t, which would turn a negative index into
            // a huge one. The upper limit in the message is computed in 64 bits so that an empty
            // Dictionary shows -1 and does not wrap round.
            if (i < 0 || static_cast<size_t>(i) >= entries_.size())
                throw RunError("Key(" + std::to_string(i) + ") outside the Dictionary (0 to " +
                               std::to_string(static_cast<int64_t>(entries_.size()) - 1) + ")");
            return entries_[static_cast<size_t>(i)].first;
        }
        Unknown("Dictionary", name, kMembers);
    }

    void set(const std::string& m, const std::string& name, std::vector<Arg>& args, const Value& v) override {
        // Value is the one member that can be assigned. The other known names get a message saying
        // so, and a name not in the list gets the unknown member message with suggestions.
        if (m != "value") {
            for (const std::string& k : kMembers)
                if (Lower(k) == m) throw RunError("cannot assign " + k + " of a Dictionary");
            Unknown("Dictionary", name, kMembers);
        }
        Arity(args, 1, name);
        if (v.type == VType::Array) throw RunError("a Dictionary holds values, not arrays");
        // Built before anything changes, so an array given as the key throws and leaves the
        // Dictionary as it was.
        std::string key = KeyOf(args[0].value);
        auto it = index_.find(key);
        // Replacing a value keeps both the entry's place and the key as first written: after
        // Value("Ab") = 1 and Value("AB") = 2 there is one entry, its key still "Ab" and its value
        // 2.
        if (it != index_.end()) {
            entries_[it->second].second = v;
            return;
        }
        // The size before the append is the position the new entry will take, so this line has to
        // come before emplace_back.
        index_[key] = entries_.size();
        entries_.emplace_back(args[0].value, v);
    }

private:
    // Turns a key into text so that one string map can serve every key type. The leading letter
    // keeps types apart: the number 1 gives "n1", the String "1" gives "s1" and True gives "b1".
    // Two keys are the same key exactly when their texts are equal.
    static std::string KeyOf(const Value& k) {
        char buf[40];
        switch (k.type) {
            case VType::Integer:
            case VType::Double: {
                double d = k.number();
                if (d == 0) d = 0;  // -0 and 0 alike
                // Seventeen significant digits are enough to tell any two different doubles apart,
                // while a whole number such as 1.0 prints as plain "1" and so meets the Integer 1.
                std::snprintf(buf, sizeof buf, "n%.17g", d);
                return buf;
            }
            case VType::Int64: {
                // Alike with an Integer or Double key of the same value where a double holds it.
                const bool exact = k.u ? uint64_t(k.l) <= (uint64_t(1) << 53)
                                       : k.l >= -(int64_t(1) << 53) && k.l <= (int64_t(1) << 53);
                // Up to 2^53 (9007199254740992) the value goes through a double and gets the same
                // text as an Integer or Double key. Above that, neighbouring integers would share
                // a double, so the integer's own digits are used: 9007199254740993 stays apart
                // from 9007199254740992.
                if (exact) {
                    double d = k.u ? double(uint64_t(k.l)) : double(k.l);
                    if (d == 0) d = 0;
                    std::snprintf(buf, sizeof buf, "n%.17g", d);
                } else if (k.u) {
                    std::snprintf(buf, sizeof buf, "n%llu", static_cast<unsigned long long>(k.l));
                } else {
                    std::snprintf(buf, sizeof buf, "n%lld", static_cast<long long>(k.l));
                }
                return buf;
            }
            case VType::String: return "s" + Lower(k.s);
            case VType::Boolean: return k.b ? "b1" : "b0";
            case VType::Color: std::snprintf(buf, sizeof buf, "c%06X", k.c); return buf;
            // The entry stores the key's Value, which holds on to the object, so a native object's
            // address cannot pass to a new object while its entry exists.
            case VType::Object: std::snprintf(buf, sizeof buf, "o%p", k.o->identity()); return buf;
            // Nil is a valid key, and there can be one entry for it.
            case VType::Nil: return "z";
            case VType::Array: break;
        }
        throw RunError("an array cannot be a Dictionary key");
    }
    // Strings are quoted so that a message about a missing key shows whether "1" or 1 was asked
    // for.
    static std::string Shown(const Value& k) { return k.type == VType::String ? "\"" + k.s + "\"" : Format(k); }
    // Rebuilds the whole index from entries_, the list that defines the order. The stored keys
    // have been through KeyOf before, when they were added.
    void reindex() {
        index_.clear();
        for (size_t i = 0; i < entries_.size(); ++i) index_[KeyOf(entries_[i].first)] = i;
    }

    // The spellings used in messages and suggestions. A member added to get must be added here
    // too, or a misspelling of it will not find it and assigning to it is reported as unknown.
    inline static const std::vector<std::string> kMembers = {"Value",  "HasKey", "Remove", "Count", "Keys",
                                                             "Values", "Key",    "Lookup", "Clear"};
    // Key and value pairs in the order added; the key is kept as the script gave it.
    std::vector<std::pair<Value, Value>> entries_;
    // Maps the text from KeyOf to a position in entries_. Whatever adds, removes or moves entries
    // has to keep the two in step: the text of entry i's key leads to i.
    std::unordered_map<std::string, size_t> index_;
};

// ---- Date: a local wall-clock time as seconds since 1904-01-01 00:00.
// Civil dates by the proleptic Gregorian calendar; a field set out of its
// range carries into the next (Month 13 is January of the next year).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Counts days from 1970-01-01, which is day 0. January and February are counted with the year
    // before, so the year runs from March and the leap day falls at its end. m must be 1 to 12; d
    // may lie outside the month, since it is simply added.
    y -= m <= 2;
    // An era is 400 years, or 146097 days, after which the calendar repeats. The adjustment for
    // negative years makes the division round down, so yoe stays within 0 to 399.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Day of the year counted from 1 March as 0. The fraction 153/5 reproduces the month lengths:
    // 1 April gives (153 * 1 + 2) / 5 = 31, the length of March.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
// The inverse of DaysFromCivil. Day 0 traces as z = 719468, era 4, doe 135080, yoe 369, doy 306
// and mp 10, which comes out as 1 January 1970.
void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365: one per 1460 days, less one per 36524, and a
    // last correction for day 146096, the leap day that closes the era. Without it that day would
    // fall in a year 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months counted from March as 0, so 10 and 11 are January and February. Those two belong to
    // the next calendar year, which is why the year gets one more at the end.
    int64_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp + (mp < 10 ? 3 : -9);
    *y = yoe + era * 400 + (*m <= 2);
}
// The 1904 epoch on the 1970 day count, -24107. Added when seconds are turned into fields and
// subtracted on the way back.
const int64_t kEpochDays = DaysFromCivil(1904, 1, 1);

class Date : public NativeObject {
public:
    // The C library counts years from 1900 and months from 0, so both are shifted to the script's
    // numbering before setFields.
    Date() {
        time_t now = time(nullptr);
        struct tm t;
        localtime_r(&now, &t);
        setFields({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec});
    }
    // Needs six numbers in the order of kFields, since setFields reads them by index. Values
    // outside their ranges carry.
    explicit Date(const std::vector<int64_t>& f) { setFields(f); }
    std::string className() const override { return "Date"; }
    std::string describe() const override { return "Date " + sqlDateTime(); }

    Value get(const std::string& m, const std::string& name, std::vector<Arg>& args) override {
        Arity(args, 0, name);
        if (m == "totalseconds") return Value::dbl(seconds_);
        if (m == "sqldate") return Value::string(sqlDateTime().substr(0, 10));
        if (m == "sqldatetime") return Value::string(sqlDateTime());
        std::vector<int64_t> f = fields();
        // Matches by position: kFields and the result of fields() are in the same order, so index
        // k names and fetches the same field.
        for (size_t k = 0; k < kFields.size(); ++k)
            if (m == Lower(kFields[k])) return Value::integer(static_cast<int32_t>(f[k]));
        int64_t days = DaysFromCivil(f[0], f[1], f[2]);
        // Day 0 of the 1970 count was a Thursday: (0 + 11) % 7 + 1 = 5. The remainder is negative
        // for days before that, and adding 11, which is 4 plus a full week, keeps the sum
        // positive: day -1 gives 4, a Wednesday.
        if (m == "dayofweek") return Value::integer(static_cast<int32_t>(((days % 7) + 11) % 7 + 1));  // 1: Sunday
        if (m == "dayofyear") return Value::integer(static_cast<int32_t>(days - DaysFromCivil(f[0], 1, 1) + 1));
        Unknown("Date", name, members());
    }

    void set(const std::string& m, const std::string& name, std::vector<Arg>& args, const Value& v) override {
        Arity(args, 0, name);
        if (m == "sqldate" || m == "sqldatetime") {
            if (v.type != VType::String) throw RunError(name + " expects a String");
            int y, mo, d, h = 0, mi = 0, s = 0;
            // A date alone scans as 3 numbers and leaves the time at midnight; 6 is a date with a
            // full time. A time cut short, with 4 or 5 numbers, is refused. Ranges are not checked
            // here, so 2023-02-30 carries to 2 March.
            int n = std::sscanf(v.s.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
            if (n != 3 && n != 6) throw RunError(name + ": \"" + v.s + "\" is not YYYY-MM-DD[ HH:MM:SS]");
            setFields({y, mo, d, h, mi, s});
            return;
        }
        if (!v.isNumber()) throw RunError(name + " expects a number, got " + TypeName(v.type));
        if (m == "totalseconds") {
            // The limit keeps the value inside the whole numbers a double holds exactly and well
            // inside int64_t, to which fields() casts it. Infinity and NaN are refused first.
            if (!std::isfinite(v.number()) || std::fabs(v.number()) > 1e15) throw RunError("TotalSeconds out of range");
            // Rounds down, also before the epoch: 10.7 becomes 10 and -0.5 becomes -1. This keeps
            // seconds_ a whole number.
            seconds_ = std::floor(v.number());
            return;
        }
        std::vector<int64_t> f = fields();
        for (size_t k = 0; k < kFields.size(); ++k)
            if (m == Lower(kFields[k])) {
                // One field is replaced and the whole date worked out again, so the others can
                // move as well: on 31 January 2023, setting Month to 2 asks for 31 February and
                // gives 3 March.
                f[k] = Coerce(v, "integer").i;
                setFields(f);
                return;
            }
        for (std::string r : {"DayOfWeek", "DayOfYear"})
            if (Lower(r) == m) throw RunError(r + " of a Date is read-only");
        Unknown("Date", name, members());
    }

private:
    // Year, Month, Day, Hour, Minute, Second.
    std::vector<int64_t> fields() const {
        int64_t total = static_cast<int64_t>(seconds_);
        // Division rounded down, so that the rest of the day is 0 to 86399 even before 1904. With
        // -1 second, days is -1 and rest is 86399, which reads as 1903-12-31 23:59:59.
        int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
        int64_t rest = total - days * 86400;
        int64_t y, m, d;
        CivilFromDays(days + kEpochDays, &y, &m, &d);
        return {y, m, d, rest / 3600, rest / 60 % 60, rest % 60};
    }
    void setFields(std::vector<int64_t> f) {
        // Months carry into years; days, hours, minutes and seconds count on.
        int64_t months = f[0] * 12 + (f[1] - 1);
        // Rounds down for negative month counts, so m comes out as 1 to 12, as DaysFromCivil
        // requires. Month 13 of 1904 gives months = 22860, y = 1905 and m = 1.
        int64_t y = months >= 0 ? months / 12 : -((-months + 11) / 12);
        int64_t m = months - y * 12 + 1;
        // Thrown before seconds_ is assigned, so a refused field leaves the Date unchanged.
        if (std::llabs(y) > 1000000) throw RunError("Year out of range");
        // Counts from the first of the month and adds the day as an offset, which lets day 0 mean
        // the last day of the month before, and day 32 run on into the next.
        int64_t days = DaysFromCivil(y, m, 1) + (f[2] - 1) - kEpochDays;
        seconds_ = static_cast<double>(days * 86400 + f[3] * 3600 + f[4] * 60 + f[5]);
    }
    std::string sqlDateTime() const {
        std::vector<int64_t> f = fields();
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(f[0]),
                      static_cast<long long>(f[1]), static_cast<long long>(f[2]), static_cast<long long>(f[3]),
                      static_cast<long long>(f[4]), static_cast<long long>(f[5]));
        return buf;
    }
    static std::vector<std::string> members() {
        std::vector<std::string> out(kFields.begin(), kFields.end());
        for (const char* m : {"TotalSeconds", "DayOfWeek", "DayOfYear", "SQLDate", "SQLDateTime"}) out.push_back(m);
        return out;
    }
    // The order is shared with fields(), setFields and the arguments of New Date.
    inline static const std::vector<std::string> kFields = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
    // A double because TotalSeconds is a Double in the script; both places that set it store whole
    // seconds.
    double seconds_ = 0;
};

// ---- Random: a generator of its own, seeded from the system unless Seed is set.
class Random : public NativeObject {
public:
    // The drawn seed is kept so that a script can read Seed and later set it again to repeat the
    // same numbers.
    Random() : seed_(static_cast<int32_t>(std::random_device{}())) { gen_.seed(static_cast<uint32_t>(seed_)); }
    std::string className() const override { return "Random"; }

    Value get(const std::string& m, const std::string& name, std::vector<Arg>& args) override {
        if (m == "number") {
            Arity(args, 0, name);
            return Value::dbl(std::generate_canonical<double, 53>(gen_));
        }
        if (m == "seed") {
            Arity(args, 0, name);
            return Value::integer(seed_);
        }
        if (m == "gaussian") {
            Arity(args, 0, name);
            // A new distribution for each call, since one that is kept may hold back a second
            // value from an earlier draw. This way the result depends on gen_ alone, and setting
            // Seed repeats the Gaussian values too.
            return Value::dbl(std::normal_distribution<double>()(gen_));
        }
        if (m == "inrange") {
            Arity(args, 2, name);
            for (const Arg& a : args)
                if (!a.value.isNumber()) throw RunError("InRange expects numbers");
            int32_t lo = Coerce(args[0].value, "integer").i, hi = Coerce(args[1].value, "integer").i;
            // The library's distribution requires lo <= hi, so this has to come before it. Both
            // ends can be drawn, and equal ends give that number.
            if (lo > hi)
                throw RunError("InRange(" + std::to_string(lo) + ", " + std::to_string(hi) + "): the first is larger");
            return Value::integer(std::uniform_int_distribution<int32_t>(lo, hi)(gen_));
        }
        Unknown("Random", name, {"Number", "InRange", "Gaussian", "Seed"});
    }
    void set(const std::string& m, const std::string& name, std::vector<Arg>& args, const Value& v) override {
        if (m != "seed") {
            for (const char* r : {"Number", "InRange", "Gaussian"})
                if (Lower(r) == m) throw RunError(std::string("cannot assign ") + r + " of a Random");
            Unknown("Random", name, {"Number", "InRange", "Gaussian", "Seed"});
        }
        Arity(args, 0, name);
        if (!v.isNumber()) throw RunError("Seed expects a number");
        // Restarts the sequence from its beginning, even when the seed is the one already in use.
        // A negative seed is taken by its 32-bit pattern.
        seed_ = Coerce(v, "integer").i;
        gen_.seed(static_cast<uint32_t>(seed_));
    }

private:
    int32_t seed_;
    std::mt19937 gen_;
};

// ---- BinaryStream over a MemoryBlock: bytes read and written from Position
// on, through the block's own StringValue, so any backend's block serves.
// The block keeps its Size: a read or write that would pass its end is
// refused with nothing moved (an OutOfBoundsException), except Read(n),
// which gives what is left.
// LittleEndian is False unless set, whatever the block's own order.
class BinaryStream : public NativeObject {
public:
    // The backend is held by reference and must outlive the stream, while the block is held as a
    // Value and stays alive until Close. The length is taken once and not asked for again.
    BinaryStream(Backend& blocks, Value block, int32_t length)
        : blocks_(blocks), block_(std::move(block)), length_(length) {}
    std::string className() const override { return "BinaryStream"; }
    std::string describe() const override {
        return closed() ? "BinaryStream (closed)"
                        : "BinaryStream at " + std::to_string(position_) + " of " + std::to_string(length_);
    }

    Value get(const std::string& m, const std::string& name, std::vector<Arg>& args) override {
        // Handled before the closed check, so closing a second time does nothing and raises no
        // error.
        if (m == "close") {
            Arity(args, 0, name);
            block_ = Value::nil();  // lets the MemoryBlock go
            return Value::nil();
        }
        if (closed()) throw RunError(name + ": the BinaryStream is closed", "IOException");
        if (m == "position") {
            Arity(args, 0, name);
            return Value::integer(position_);
        }
        if (m == "length") {
            Arity(args, 0, name);
            return Value::integer(length_);
        }
        if (m == "eof") {
            Arity(args, 0, name);
            return Value::boolean(position_ >= length_);
        }
        if (m == "littleendian") {
            Arity(args, 0, name);
            return Value::boolean(little_);
        }
        // One or two arguments are accepted. Arity is called just for other counts, so it throws
        // whenever it is reached. At the end of the stream the result is an empty String.
        if (m == "read") {
            // Read(count [, encoding]): the encoding is read past; bytes are bytes.
            if (args.empty() || args.size() > 2) Arity(args, 1, name);
            int32_t n = Count(args[0].value, name);
            // With 8 bytes in the block and Position 5, Read(10) takes min(10, 3) = 3 bytes and
            // leaves Position at 8, where EOF becomes True.
            std::string bytes = take(std::min(n, length_ - position_));
            return Value::string(bytes);
        }
        if (m == "write") {
            Arity(args, 1, name);
            if (args[0].value.type != VType::String) throw RunError(name + " expects a String");
            put(args[0].value.s, name);
            return Value::nil();
        }
        // Splits names such as ReadShort into a direction and a field name. Plain Read and Write
        // were answered above, and an unknown field such as ReadFoo falls through to the error at
        // the end.
        if (m.size() > 4 && (m.compare(0, 4, "read") == 0 || m.compare(0, 5, "write") == 0)) {
            bool reading = m[0] == 'r';
            if (const Field* f = FieldNamed(m.substr(reading ? 4 : 5))) {
                Arity(args, reading ? 0 : 1, name);
                if (reading) return read(*f, name);
                write(*f, args[0].value, name);
                return Value::nil();
            }
        }
        Unknown("BinaryStream", name, members());
    }

    void set(const std::string& m, const std::string& name, std::vector<Arg>& args, const Value& v) override {
        if (closed()) throw RunError(name + ": the BinaryStream is closed", "IOException");
        Arity(args, 0, name);
        if (m == "littleendian") {
            if (v.type != VType::Boolean) throw RunError("LittleEndian expects a Boolean");
            little_ = v.b;
            return;
        }
        if (m == "position") {
            if (!v.isNumber()) throw RunError("Position expects a number, got " + std::string(TypeName(v.type)));
            // The test is written as a negation so that NaN fails it as well. Position may equal
            // the length, which is the end of the stream, and a fraction is cut off: 3.7 becomes
            // 3.
            double p = v.number();
            if (!(p >= 0 && p <= length_))
                throw RunError(
                    "Position " + FormatDouble(p) + " outside the stream (0 to " + std::to_string(length_) + ")",
                    "OutOfBoundsException");
            position_ = static_cast<int32_t>(p);
            return;
        }
        for (const char* r : {"Length", "EOF"})
            if (Lower(r) == m) throw RunError(std::string(r) + " of a BinaryStream is read-only");
        Unknown("BinaryStream", name, members());
    }

private:
    // A number read or written after Read and Write: its type, as a
    // variable of that type holds it.
    struct Field {
        const char* name;
        const char* type;
        int bytes;
    };
    inline static const Field kFields[] = {{"Byte", "uint8", 1},    {"Short", "int16", 2},   {"UShort", "uint16", 2},
                                           {"Long", "int32", 4},    {"Int8", "int8", 1},     {"Int16", "int16", 2},
                                           {"Int32", "int32", 4},   {"Int64", "int64", 8},   {"UInt8", "uint8", 1},
                                           {"UInt16", "uint16", 2}, {"UInt32", "uint32", 4}, {"UInt64", "uint64", 8},
                                           {"Single", "single", 4}, {"Double", "double", 8}, {"Boolean", "boolean", 1}};

    // Expects the name in lower case and gives null when no field has it. The pointer goes into
    // the static table, so it stays valid.
    static const Field* FieldNamed(const std::string& lowerName) {
        for (const Field& f : kFields)
            if (Lower(f.name) == lowerName) return &f;
        return nullptr;
    }
    static int32_t Count(const Value& v, const std::string& name) {
        if (!v.isNumber()) throw RunError(name + " expects a number of bytes");
        double n = v.number();
        // Written as a negation so that NaN is refused along with counts below 0.
        if (!(n >= 0)) throw RunError(name + "(" + FormatDouble(n) + "): a count below 0");
        // Larger counts are capped before the cast, which would be undefined for a double outside
        // int32_t. Read then cuts the count to what is left.
        return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    }

    // A Nil block is the closed state itself; no separate flag has to be kept in step with it.
    bool closed() const { return block_.type == VType::Nil; }

    // The caller makes sure that n bytes are left. Position moves after the backend has answered,
    // so an exception from it leaves the stream where it was.
    std::string take(int32_t n) {
        if (n <= 0) return "";
        std::vector<Arg> at(2);
        at[0].value = Value::integer(position_);
        at[1].value = Value::integer(n);
        Value s = blocks_.getMember(block_, "StringValue", at, true);
        position_ += n;
        return s.s;
    }
    void put(const std::string& bytes, const std::string& name) {
        // Checked before the block is touched, so a refused write changes neither bytes nor
        // Position. position_ stays within 0 to length_, so the difference is not negative.
        if (static_cast<int64_t>(bytes.size()) > length_ - position_)
            throw RunError(name + " at " + std::to_string(position_) + ": " + std::to_string(bytes.size()) +
                               " bytes do not fit the MemoryBlock of " + std::to_string(length_),
                           "OutOfBoundsException");
        if (bytes.empty()) return;
        std::vector<Arg> at(2);
        at[0].value = Value::integer(position_);
        at[1].value = Value::integer(static_cast<int32_t>(bytes.size()));
        blocks_.setMember(block_, "StringValue", at, Value::string(bytes));
        position_ += static_cast<int32_t>(bytes.size());
    }

    Value read(const Field& f, const std::string& name) {
        // A number cannot be read in part, so unlike Read(n) this throws when too few bytes are
        // left, before take moves Position.
        if (f.bytes > length_ - position_)
            throw RunError(name + " at " + std::to_string(position_) + ": " + std::to_string(f.bytes) +
                               " bytes past the end of the stream (" + std::to_string(length_) + ")",
                           "OutOfBoundsException");
        std::string b = take(f.bytes);
        uint64_t x = 0;
        // Builds x from its lowest byte up, whatever the machine's own order. The bytes 01 02 give
        // 258 with LittleEndian False and 513 with True. The cast to uint8_t stops a byte above
        // 127 from spreading its sign into the higher bits.
        for (int k = 0; k < f.bytes; ++k)
            x |= static_cast<uint64_t>(static_cast<uint8_t>(b[little_ ? k : f.bytes - 1 - k])) << (8 * k);
        std::string type = f.type;
        if (type == "boolean") return Value::boolean(x != 0);
        if (type == "single") {
            float v;
            // Narrowed to 32 bits before the copy, so that the right four bytes are taken on a
            // machine of either byte order. memcpy moves the bit pattern without converting the
            // number.
            uint32_t w = static_cast<uint32_t>(x);
            std::memcpy(&v, &w, 4);
            return Value::dbl(v);
        }
        if (type == "double") {
            double v;
            std::memcpy(&v, &x, 8);
            return Value::dbl(v);
        }
        return WrapInteger(Value::int64(static_cast<int64_t>(x), true), type);
    }
    void write(const Field& f, const Value& v, const std::string& name) {
        std::string type = f.type;
        uint64_t x;
        // Boolean comes first because it is the one field that does not take a number; the check
        // after it covers the rest.
        if (type == "boolean") {
            if (v.type != VType::Boolean) throw RunError(name + " expects a Boolean");
            x = v.b ? 1 : 0;
        } else if (!v.isNumber()) {
            throw RunError(name + " expects a number, got " + TypeName(v.type));
        } else if (type == "single") {
            float s = static_cast<float>(v.number());
            uint32_t w;
            std::memcpy(&w, &s, 4);
            x = w;
        } else if (type == "double") {
            double d = v.number();
            std::memcpy(&x, &d, 8);
        } else {
            // An integer too large for its field is cut, not refused: WriteByte of 300 (&h12C)
            // stores &h2C, which is 44.
            x = static_cast<uint64_t>(WrapInteger(v, "uint64").l);  // the low bytes are the field's
        }
        // The bytes are put together first and handed to put in one piece, so a number that does
        // not fit is refused whole.
        std::string b(static_cast<size_t>(f.bytes), '\0');
        for (int k = 0; k < f.bytes; ++k)
            b[static_cast<size_t>(little_ ? k : f.bytes - 1 - k)] = static_cast<char>(x >> (8 * k));
        put(b, name);
    }

    static std::vector<std::string> members() {
        std::vector<std::string> out = {"Read", "Write", "Position", "Length", "EOF", "LittleEndian", "Close"};
        for (const Field& f : kFields) {
            out.push_back(std::string("Read") + f.name);
            out.push_back(std::string("Write") + f.name);
        }
        return out;
    }

    // The inner backend, which owns the MemoryBlock and answers its StringValue.
    Backend& blocks_;
    Value block_;  // Nil once closed
    int32_t length_;
    // Bytes from the start of the block to the next read or write; between 0 and length_, both
    // included.
    int32_t position_ = 0;
    bool little_ = false;
};

// Decides which names are kept from the inner backend. A class added here also needs its own
// branch in newObject, whose last line makes a Random of whatever is left.
const char* const kNativeClasses[] = {"Dictionary", "Date", "Random", "BinaryStream"};

bool IsNative(const std::string& name) {
    for (const char* c : kNativeClasses)
        if (Lower(name) == Lower(c)) return true;
    return false;
}

}  // namespace

bool NativeBackend::knowsType(const std::string& name) { return IsNative(name) || inner_.knowsType(name); }

// A native object is an Object and its own class, nothing else. For other values a native class
// name is answered with False here, without asking the inner backend.
bool NativeBackend::isA(const Value& v, const std::string& type) {
    if (Native(v)) return Lower(type) == "object" || Lower(type) == Lower(v.o->className());
    return !IsNative(type) && inner_.isA(v, type);
}

Value NativeBackend::newInstance(const std::string& className) {
    std::vector<Arg> none;
    return newObject(className, none);
}

// Names that are not native go on as the script wrote them, and without arguments through
// newInstance, so the inner backend sees the same two calls as without this layer.
Value NativeBackend::newObject(const std::string& className, std::vector<Arg>& args) {
    std::string c = Lower(className);
    if (!IsNative(c)) return args.empty() ? inner_.newInstance(className) : inner_.newObject(className, args);
    if (c == "date" && !args.empty()) {
        // New Date(year, month, day[, hour, minute, second])
        if (args.size() != 3 && args.size() != 6)
            throw RunError("New Date takes no arguments, or year, month, day[, hour, minute, second]");
        // Starts at zero, so the three-argument form gives midnight. The numbers are not
        // range-checked here; New Date(2023, 13, 1) is 1 January 2024.
        std::vector<int64_t> f(6, 0);
        for (size_t k = 0; k < args.size(); ++k) {
            if (!args[k].value.isNumber()) throw RunError("New Date expects numbers");
            f[k] = Coerce(args[k].value, "integer").i;
        }
        return Value::object(std::make_shared<Date>(f));
    }
    // Has to come before the check that refuses arguments, since a stream needs its block.
    if (c == "binarystream") return newStream(args);
    if (!args.empty()) throw RunError("New " + className + " takes no arguments");
    if (c == "dictionary") return Value::object(std::make_shared<Dictionary>());
    if (c == "date") return Value::object(std::make_shared<Date>());
    return Value::object(std::make_shared<Random>());
}

// New BinaryStream(block): a MemoryBlock whose Size is known.
Value NativeBackend::newStream(std::vector<Arg>& args) {
    if (args.size() != 1) throw RunError("New BinaryStream takes a MemoryBlock");
    const Value& block = args[0].value;
    // Nil is tested first to get a message of its own; the type check below would refuse it too,
    // with a less helpful one.
    if (block.type == VType::Nil) throw RunError("New BinaryStream: the MemoryBlock is Nil");
    if (block.type != VType::Object || !inner_.isA(block, "MemoryBlock"))
        throw RunError(std::string("New BinaryStream takes a MemoryBlock, not ") +
                       (block.type == VType::Object ? block.o->className() : TypeName(block.type)));
    std::vector<Arg> none;
    Value size = inner_.getMember(block, "Size", none, false);
    // The stream's bounds checks all rest on this number, so a block that reports no Integer size,
    // or a negative one, is refused.
    if (size.type != VType::Integer || size.i < 0)
        throw RunError("New BinaryStream needs a MemoryBlock whose size is known");
    // Passes the inner backend, not this one, so the stream reaches its block directly.
    return Value::object(std::make_shared<BinaryStream>(inner_, block, size.i));
}

Value NativeBackend::getMember(const Value& self, const std::string& name, std::vector<Arg>& args, bool called) {
    // Native members do not distinguish a call from a property read, so called is passed on just
    // to the inner backend.
    if (NativeObject* n = Native(self)) return n->get(Lower(name), name, args);
    return inner_.getMember(self, name, args, called);
}

void NativeBackend::setMember(const Value& self, const std::string& name, std::vector<Arg>& args, const Value& value) {
    if (NativeObject* n = Native(self)) return n->set(Lower(name), name, args, value);
    inner_.setMember(self, name, args, value);
}

// The inner backend's names come first, with the native ones added at the end.
std::vector<std::string> NativeBackend::typeNames() {
    std::vector<std::string> out = inner_.typeNames();
    out.insert(out.end(), std::begin(kNativeClasses), std::end(kNativeClasses));
    return out;
}

}  // namespace rbs
