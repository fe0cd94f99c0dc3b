// Small text routines shared by the XML and JSON forms of the node tree:
// escaping and the UTF-8 edge (character references come from StrUtils).
#pragma once
#include "StrUtils.h"

#include <string_view>

namespace qrv {

// Character sets the XML writer escapes.
enum TEscapeSet : unsigned { esAmpersand = 1, esQuote = 2, esControls = 4, esAngles = 8 };
constexpr unsigned esMarkup = esAmpersand | esAngles;
constexpr unsigned esValue = esMarkup | esQuote | esControls;
constexpr unsigned esContent = esMarkup | esControls;
// Names are written as they are, so a name read back is the name written;
// only the bytes that would end the tag early (and let a name from outside
// input write markup of its own) are escaped.
constexpr unsigned esName = esAngles | esQuote;

// Appends s with the characters of the set written as "&name;".
void AppendEscaped(plat::AnsiString& out, std::string_view s, unsigned set);
// The same, converting what is not escaped from cp1251 to UTF-8 when utf8.
void AppendEscapedText(plat::AnsiString& out, std::string_view s, unsigned set, bool utf8);

// cp1251 -> UTF-8 appended to out; and back when the text is valid UTF-8
// (otherwise it stays as it is).
void AppendUtf8(plat::AnsiString& out, std::string_view s);
plat::AnsiString FromUtf8IfValid(std::string_view s);

inline bool IsXmlBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace qrv
