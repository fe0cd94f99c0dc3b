// Small text routines shared by the XML and JSON forms of the node tree:
// character references, escaping and the UTF-8 edge.
#pragma once
#include "SysTypes.h"

#include <string_view>

namespace qrv {

// Character references of the string helpers (StrUtils): "amp", "lt", "gt",
// "quot", "apos", "nbsp" in any case and "#" with a number; 0 for none.
char AmpersandToChar(std::string_view name);
plat::AnsiString CharToAmpersand(char c);

// Character sets the XML writer escapes.
enum TEscapeSet : unsigned { esMarkup = 1, esQuote = 2, esControls = 4 };
constexpr unsigned esValue = esMarkup | esQuote | esControls;
constexpr unsigned esContent = esMarkup | esControls;

// Appends s with the characters of the set written as "&name;".
void AppendEscaped(plat::AnsiString& out, std::string_view s, unsigned set);

// Whether the bytes are well-formed UTF-8 with at least one multi-byte
// sequence or pure ASCII.
bool IsUtf8String(std::string_view s);
// cp1251 -> UTF-8 appended to out; and back when the text is valid UTF-8
// (otherwise it stays as it is).
void AppendUtf8(plat::AnsiString& out, std::string_view s);
plat::AnsiString FromUtf8IfValid(std::string_view s);

bool IsXmlBlank(int c);

// Blanks and control characters removed at both ends.
plat::AnsiString TrimBlanks(std::string_view s);

}  // namespace qrv
