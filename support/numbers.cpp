/*
 * Reads decimal text into 64-bit integers and prints them back. Signed parsing gathers an unsigned
 * magnitude and applies the sign last, through one template for both character widths. Printing
 * takes digits from the low end and fills the buffer from its end towards its start, so callers
 * must use the returned pointer, not the buffer's start.
 */
#include "support/numbers.h"

namespace {

bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

template <class Char>
int64_t ParseSigned(const Char* text, bool secondMinusEnds) {
    uint64_t magnitude = 0;  // unsigned, so overflow wraps
    bool negative = false;
    for (const Char* c = text; c && *c; ++c) {
        if (*c == '-') {
            // "-12-3" gives -12 where a second minus ends the number, and -123 where it does not.
            if (negative && secondMinusEnds) break;
            negative = true;
        } else if (IsDigit(*c)) {
            magnitude = magnitude * 10 + (*c - '0');
        } else {
            break;
        }
    }
    return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

template <class Char>
Char* FormatBackwards(uint64_t magnitude, bool negative, Char* end) {
    Char* p = end;
    *--p = 0;
    // The body runs before the test, so 0 still prints one digit.
    do {
        *--p = static_cast<Char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *--p = '-';
    return p;
}

template <class Char>
Char* FormatSigned(int64_t value, Char* end) {
    // The magnitude in unsigned arithmetic covers the most negative value too.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return FormatBackwards(magnitude, value < 0, end);
}

}  // namespace

void str2longlong(int64_t* value, const char* text) { *value = ParseSigned(text, true); }
void str2longlong(int64_t* value, const uint16_t* text) { *value = ParseSigned(text, false); }

void str2ulonglong(uint64_t* value, const char* text) {
    uint64_t v = 0;
    // A minus sign is no digit here, so "-5" gives 0, as does null text.
    for (const char* c = text; c && IsDigit(static_cast<unsigned char>(*c)); ++c) v = v * 10 + (*c - '0');
    *value = v;
}

char* longlong2str(int64_t value, char* end) { return FormatSigned(value, end); }
uint16_t* longlong2str(int64_t value, uint16_t* end) { return FormatSigned(value, end); }
char* ulonglong2str(uint64_t value, char* end) { return FormatBackwards(value, false, end); }
