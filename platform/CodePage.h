// Windows-1251, the code page of all text inside the system, and its
// conversions to UTF-16 and UTF-8, which appear only at the edges (files,
// XML/JSON, HTTP, databases). Fixed tables of our own: the Linux locale is
// never consulted.
#pragma once
#include "SysTypes.h"
#include <array>
#include <string_view>

namespace plat {

// Case tables of Windows-1251: every letter maps to its partner of the other
// case; every other byte (0x98, and 0xB5 whose capital is not in the code
// page) maps to itself.
extern const std::array<Byte, 256> Cp1251Uppers;
extern const std::array<Byte, 256> Cp1251Lowers;

inline Byte AnsiUpperChar(Byte c) { return Cp1251Uppers[c]; }
inline Byte AnsiLowerChar(Byte c) { return Cp1251Lowers[c]; }
inline char AnsiUpperChar(char c) { return static_cast<char>(Cp1251Uppers[static_cast<Byte>(c)]); }
inline char AnsiLowerChar(char c) { return static_cast<char>(Cp1251Lowers[static_cast<Byte>(c)]); }
AnsiString AnsiUpperCase(std::string_view s);
AnsiString AnsiLowerCase(std::string_view s);
// In place, as the Windows CharUpperA/CharLowerA do.
void AnsiUpperInPlace(char* s, size_t n);
void AnsiLowerInPlace(char* s, size_t n);

// The character of a Windows-1251 byte. Byte 0x98 has no letter in this
// code page; it becomes U+0098, which converts back to 0x98.
char16_t Cp1251ToUnicode(Byte b);
// The Windows-1251 byte of a code point; false when the code page lacks it.
bool TryUnicodeToCp1251(char32_t cp, Byte& b);
// The same, with "?" standing for a character the code page lacks.
inline constexpr Byte NoCp1251Char = '?';
Byte UnicodeToCp1251(char32_t cp);

// Decodes one well-formed UTF-8 sequence (no overlong forms, no surrogates,
// nothing beyond U+10FFFF) at p, reading no further than end. Answers its
// length (1 to 4) and the code point, or 0 when the bytes there are not a
// well-formed sequence.
int DecodeUtf8(const char* p, const char* end, char32_t& cp);
// Writes the UTF-8 form of a code point into out (room for 4 bytes);
// answers the number of bytes.
int EncodeUtf8(char32_t cp, char* out);

// Whole-string conversions used at the edges.
UTF8String AnsiToUtf8(std::string_view s);
// Malformed bytes pass through one by one; a character without a
// Windows-1251 form becomes "?".
AnsiString Utf8ToAnsi(std::string_view s);
UnicodeString AnsiToUnicode(std::string_view s);
// Units without a Windows-1251 form (surrogates included) become "?".
AnsiString UnicodeToAnsi(std::u16string_view s);
UTF8String UnicodeToUtf8(std::u16string_view s);
// Malformed UTF-8 bytes become U+FFFD.
UnicodeString Utf8ToUnicode(std::string_view s);

}  // namespace plat
