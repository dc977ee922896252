#include "support/text.h"

#include <stdint.h>
#include <string.h>

#include "host/host_services.h"

namespace {

// Bytes to a host string tagged with an encoding; nil when the host builds none.
REALstring BuildTagged(const char* bytes, int32_t length, uint32_t encoding) {
    REALstring str = originalREALBuildString(bytes, length);
    if (!str) return nullptr;
    REALSetStringEncoding(str, encoding);
    return str;
}

}  // namespace

REALstring REALBuildUnicodeString(const char* bytes, uint32_t length, uint32_t encoding) {
    // A host string's length is a signed 32-bit field.
    if (!bytes || length == 0 || length > INT32_MAX) return nullptr;
    return BuildTagged(bytes, static_cast<int32_t>(length), encoding);
}

REALstring CString2RBmax(const char* text, uint32_t encoding, int32_t maxLength) {
    if (!text || maxLength <= 0) return nullptr;
    // Never look beyond maxLength bytes for the terminator.
    int32_t n = static_cast<int32_t>(strnlen(text, static_cast<size_t>(maxLength)));
    if (n <= 0) return nullptr;
    return BuildTagged(text, n, encoding);
}

REALstring UnicodeCString2RB(const uint16_t* text) {
    if (!text || text[0] == 0) return nullptr;
    size_t units = 0;
    while (text[units] != 0) {
        if (++units > INT32_MAX / 2) return nullptr;
    }
    REALstring utf16 =
        BuildTagged(reinterpret_cast<const char*>(text), static_cast<int32_t>(2 * units), kEncodingUTF16);
    if (!utf16) return nullptr;
    REALstring utf8 = REALConvertString(utf16, kEncodingUTF8);
    if (!utf8) return utf16;
    REALUnlockString(utf16);
    return utf8;
}

REALstring REALBuildOSTypeString(uint32_t code) {
    const char bytes[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    // Plain ASCII codes are US-ASCII; any byte of 128 or more needs Mac Roman.
    const uint32_t encoding = (code & 0x80808080u) ? kEncodingMacRoman : kEncodingASCII;
    return BuildTagged(bytes, 4, encoding);
}

uint32_t originalREALstringToOSType(REALstring str) {
    // Starts as four spaces, so short text is padded on the right: "AB" gives 0x41422020, and nil
    // or empty text leaves 0x20202020.
    uint32_t code = 0x20202020u;
    const uint8_t* text = StringBytes(str);
    const int32_t n = StringLength(str) < 4 ? StringLength(str) : 4;
    for (int32_t i = 0; i < n; ++i) {
        const int shift = 8 * (3 - i);
        code = (code & ~(0xFFu << shift)) | (uint32_t(text[i]) << shift);
    }
    return code;
}

uint32_t REALstringToOSType(REALstring str) {
    // The converted string is a temporary owned here; the caller's own reference to str is left
    // alone.
    REALstring roman = REALConvertString(str, kEncodingMacRoman);
    if (!roman) return originalREALstringToOSType(str);
    const uint32_t code = originalREALstringToOSType(roman);
    REALUnlockString(roman);
    return code;
}
