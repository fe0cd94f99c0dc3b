/*
 * Turns free text into identifiers, one byte at a time, so it relies on a single-byte Cyrillic
 * code page. Two functions keep Cyrillic letters and differ in how they treat blanks; the third
 * replaces them with Latin through a table searched row by row. Empty text gives an empty result,
 * and so does text with no usable character.
 */
#include "IdentNames.h"

#include "CodePage.h"

namespace qrv {

namespace {

bool IsFieldNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Field-name characters, plus "Ё", "ё" and the letters "А".."я".
bool IsABLIdentChar(char c) {
  // Plain char may be signed, which would make Cyrillic bytes negative and fail the comparison
  // with 0xC0.
  const auto b = static_cast<plat::Byte>(c);
  return IsFieldNameChar(c) || b == 0xA8 || b == 0xB8 || b >= 0xC0;
}

struct TTranslit {
  char Letter;  // lower case
  const char* Latin;
};

// Searched in this order; "ё" comes before the letters that follow "е".
const TTranslit TranslitTable[] = {
    {'а', "a"},  {'б', "b"},  {'в', "v"},   {'г', "g"}, {'д', "d"}, {'е', "e"},  {'ё', "e"},
    {'ж', "zh"}, {'з', "z"},  {'и', "i"},   {'й', "y"}, {'к', "k"}, {'л', "l"},  {'м', "m"},
    {'н', "n"},  {'о', "o"},  {'п', "p"},   {'р', "r"}, {'с', "s"}, {'т', "t"},  {'у', "u"},
    {'ф', "f"},  {'х', "h"},  {'ц', "ts"},  {'ч', "ch"}, {'ш', "sh"}, {'щ', "sch"}, {'ъ', ""},
    {'ы', "y"},  {'ь', ""},   {'э', "e"},   {'ю', "ju"}, {'я', "ja"},
};

// The row of c, and whether c is the upper-case form; nil when none.
const TTranslit* FindTranslit(char c, bool& upper) {
  for (const TTranslit& row : TranslitTable) {
    if (c == row.Letter) {
      upper = false;
      return &row;
    }
    if (c == plat::AnsiUpperChar(row.Letter)) {
      upper = true;
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

AnsiString CheckABLName(const AnsiString& text) {
  AnsiString result;
  result.reserve(text.size());
  for (char c : text) {
    if (IsABLIdentChar(c))
      result += c;
    else if (c == ' ')
      result += '_';
  }
  return result;
}

// Only a blank starts a new word; a dropped character does not. "a-b c" gives "AbC", and a digit
// uses up the capital, so "1a" stays "1a".
AnsiString CheckABLNameEx(const AnsiString& text) {
  AnsiString result;
  result.reserve(text.size());
  bool upper = true;
  for (char c : text) {
    if (IsABLIdentChar(c)) {
      result += upper ? plat::AnsiUpperChar(c) : c;
      upper = false;
    } else if (c == ' ') {
      upper = true;
    }
  }
  return result;
}

AnsiString CheckFieldName(const AnsiString& text) {
  AnsiString result;
  result.reserve(text.size() * 2);
  for (char c : text) {
    bool upper = false;
    if (const TTranslit* row = FindTranslit(c, upper)) {
      const size_t start = result.size();
      result += row->Latin;
      // Only the first Latin letter is raised: "Щ" gives "Sch". "Ъ" adds nothing, so without the
      // size test the index would lie past the added text.
      if (upper && result.size() > start) result[start] = plat::AnsiUpperChar(result[start]);
    } else if (IsFieldNameChar(c)) {
      result += c;
    }
  }
  return result;
}

}  // namespace qrv
