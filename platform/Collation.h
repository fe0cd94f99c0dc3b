// The one collation of the system's text, the same for every sorted list and
// every search: controls and punctuation by code, then digits, then Latin
// a-z, then Cyrillic а-я (ё right after е), case-insensitive at the first
// level; then lower case before upper case; then the bytes themselves.
// Results are -1, 0 or 1.
#pragma once
#include "SysTypes.h"
#include <string_view>

namespace plat {

// Windows-1251 text.
Integer AnsiCompareStr(std::string_view a, std::string_view b);
Integer AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameStr(std::string_view a, std::string_view b);
// Texts of different lengths never match, and the same spelling always
// does: neither answer needs the collation, which matters to look-ups by
// name that run on every row.
inline bool AnsiSameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a == b || AnsiCompareText(a, b) == 0);
}
// Zero-terminated forms; an absent string counts as empty.
Integer AnsiStrComp(const char* a, const char* b);
Integer AnsiStrIComp(const char* a, const char* b);
// Over at most maxLen characters of each.
Integer AnsiStrLComp(const char* a, const char* b, size_t maxLen);
Integer AnsiStrLIComp(const char* a, const char* b, size_t maxLen);

// UTF-16 text: characters of Windows-1251 sort as above; any other
// character after all of them, by code unit.
Integer WideCompareStr(std::u16string_view a, std::u16string_view b);
Integer WideCompareText(std::u16string_view a, std::u16string_view b);
bool WideSameText(std::u16string_view a, std::u16string_view b);

// The first-level weight of a Windows-1251 character, below 255: texts
// compare case-insensitively as their strings of weights do, a text before
// a longer one that starts with it.
Word AnsiPrimaryWeight(char c);
// The same weights of all 256 characters, by byte: AnsiPrimaryWeights()[b]
// is AnsiPrimaryWeight(char(b)). For loops that weigh a text a character
// at a time: one call per text rather than one per character.
const Word* AnsiPrimaryWeights();

// Natural order: runs of digits compare by their numeric value ("a2" before
// "a10"), everything else as AnsiCompareText; ties fall back to
// AnsiCompareStr so that the order is total.
Integer NaturalCompareText(std::string_view a, std::string_view b);

}  // namespace plat
