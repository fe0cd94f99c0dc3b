// The system's own conversions of zero-terminated Windows-1251 text: to and
// from UTF-16, UTF-8 and the DOS code page CP866, case, and comparisons.
// Nothing allocates; the caller sizes every destination. An absent string
// counts as empty where a routine compares, and makes a converting routine
// write nothing and answer 0.
#pragma once
#include "CodePage.h"
#include "SysTypes.h"

namespace qrv {

using plat::Byte;
using plat::Integer;

// Case tables: the upper- and lower-case form of every byte.
inline constexpr const std::array<Byte, 256>& Uppers = plat::Cp1251Uppers;
inline constexpr const std::array<Byte, 256>& Lowers = plat::Cp1251Lowers;

// Converts up to the terminator or the capacity; writes no terminator;
// answers the units written. Units without a Windows-1251 form become "?".
Integer UniCodeToWin1251(const char16_t* source, char* dest, Integer capacity);
Byte Win1251FromUniCode(char16_t unit);
Integer Win1251ToUniCode(const char* source, char16_t* dest, Integer capacity);
char16_t UniCodeFromWin1251(Byte b);

// At most `count` source bytes (the first always) to UTF-8, then a
// terminator; dest holds 3 * count + 1 bytes. Answers the bytes written.
Integer GetUTF8FromWin1251(char* dest, const char* source, Integer count);
// Decodes UTF-8: every well-formed sequence becomes its Windows-1251 byte,
// or "?" when the code page lacks the character; malformed bytes pass
// through one by one. Writes at most `capacity` bytes and a terminator
// (dest holds capacity + 1); answers the bytes written.
Integer GetWin1251FromUTF8(char* dest, const char* source, Integer capacity);
// The number of bytes GetWin1251FromUTF8 gives for the source.
Integer GetUTF8Length(const char* source);
// Whether the text holds a byte 0xD0, 0xD1, 0xD2 or 0xE2, the lead bytes of
// Cyrillic and typographic UTF-8.
bool IsUTF8Bytes(const char* source);

void Win1251Upper(char* s);
void Win1251Lower(char* s);

// -1, 0 or 1 comparing unsigned bytes; a string that ends first is smaller.
// The "L" forms compare at most `count` characters (at least the first).
Integer Win1251StrComp(const char* a, const char* b);
Integer Win1251StrLComp(const char* a, const char* b, Integer count);
Integer Win1251StrIComp(const char* a, const char* b);
Integer Win1251StrLIComp(const char* a, const char* b, Integer count);
Integer Win1251CompUniCode(const char* a, const char16_t* w);
Integer Win1251CompLUniCode(const char* a, const char16_t* w, Integer count);
Integer Win1251CompIUniCode(const char* a, const char16_t* w);
Integer Win1251CompLIUniCode(const char* a, const char16_t* w, Integer count);

// The first occurrence of `find` in `text` (through Uppers when ignoreCase);
// nullptr when there is none or either is absent.
const char* ScanWin1251Bytes(const char* find, const char* text, bool ignoreCase);
const char* ScanUniCodeBytes(const char16_t* find, const char* text, bool ignoreCase);

// In place.
void Win1251ToCP866(char* s);
void CP866ToWin1251(char* s);

}  // namespace qrv
