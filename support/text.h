// Host strings with a text encoding, and four-character codes.
#pragma once

#include <stdint.h>

#include "host/rb_plugin.h"

// Text encoding codes of the scheme REALbasic uses.
enum : uint32_t {
    kEncodingMacRoman = 0,
    kEncodingUTF16 = 0x100,
    kEncodingASCII = 0x600,
    kEncodingUTF8 = 0x08000100,
    kEncodingNone = 0xFFFF,  // raw bytes
};

// Every function that makes a string gives the caller one reference, or nil.
REALstring REALBuildUnicodeString(const char* bytes, uint32_t length, uint32_t encoding);
// At most maxLength bytes of a zero-terminated text.
REALstring CString2RBmax(const char* text, uint32_t encoding, int32_t maxLength);
// Zero-terminated UTF-16 text, converted to UTF-8 when the host can.
REALstring UnicodeCString2RB(const uint16_t* text);

// A code's four bytes, most significant first.
REALstring REALBuildOSTypeString(uint32_t code);
// The first four characters of the string (after conversion to Mac Roman),
// padded with spaces.
uint32_t REALstringToOSType(REALstring str);
uint32_t originalREALstringToOSType(REALstring str);

// The text of a host string record, which starts one byte into its data.
inline const uint8_t* StringBytes(REALstring str) {
    return str && str->data ? reinterpret_cast<const uint8_t*>(str->data) + 1 : nullptr;
}
// Its length in bytes; 0 for nil or a record without text.
inline int32_t StringLength(REALstring str) { return StringBytes(str) && str->length > 0 ? str->length : 0; }
