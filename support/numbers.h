// 64-bit integers to and from decimal text, in 8-bit and 16-bit characters.
// Arithmetic wraps on overflow.
#pragma once

#include <stdint.h>

// A minus sign anywhere marks the value negative; in 8-bit text a second one
// ends the number, in 16-bit text it does not.  Any other non-digit ends it.
void str2longlong(int64_t* value, const char* text);
void str2longlong(int64_t* value, const uint16_t* text);
// Leading digits only; 0 when the text does not start with one.
void str2ulonglong(uint64_t* value, const char* text);

// Write the value backwards so that its terminator is the last character
// before `end`; return the first character written.  Buffers need 21 characters.
char* longlong2str(int64_t value, char* end);
uint16_t* longlong2str(int64_t value, uint16_t* end);
char* ulonglong2str(uint64_t value, char* end);
