// Small string routines for texts that travel through requests, settings and
// stored lists: name and value items, separator lists, comma texts of
// integers and of tagged strings, backslash escapes of one-line texts,
// character entity names, filling to a width, case-insensitive look-ups and
// equality across single-byte and UTF-16 texts, natural order, GUID texts and
// a UTF-8 test. Single-byte texts are Windows-1251.
#pragma once
#include "AnsiStrings.h"
#include "Com.h"
#include "FormatText.h"

#include <span>
#include <vector>

namespace qrv {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;
using plat::NativeInt;
using plat::TGUID;
using plat::UnicodeString;

// ---- name and value, joining, choosing ----

AnsiString GetStrName(const AnsiString& text, char separator);
AnsiString GetStrValue(const AnsiString& text, char separator);
UnicodeString GetStrName(const UnicodeString& text, char16_t separator);
UnicodeString GetStrValue(const UnicodeString& text, char16_t separator);
inline AnsiString GetAnsiStrName(const AnsiString& text, char separator) { return GetStrName(text, separator); }
inline AnsiString GetAnsiStrValue(const AnsiString& text, char separator) { return GetStrValue(text, separator); }

// Appends item after a separator; an empty item changes nothing, an empty
// variable becomes the item.
void ConjunctStrings(AnsiString& variable, const AnsiString& item, const AnsiString& separator);
void ConjunctStrings(UnicodeString& variable, const UnicodeString& item, const UnicodeString& separator);
inline void ConjunctAnsiStrings(AnsiString& variable, const AnsiString& item, const AnsiString& separator) {
  ConjunctStrings(variable, item, separator);
}

inline AnsiString DefaultText(const AnsiString& text, const AnsiString& def) { return text.empty() ? def : text; }
inline UnicodeString DefaultText(const UnicodeString& text, const UnicodeString& def) { return text.empty() ? def : text; }
inline AnsiString ChooseAnsiStr(bool condition, const AnsiString& a, const AnsiString& b) { return condition ? a : b; }
inline AnsiString ChooseStr(bool condition, const AnsiString& a, const AnsiString& b) { return condition ? a : b; }
inline UnicodeString ChooseStr(bool condition, const UnicodeString& a, const UnicodeString& b) {
  return condition ? a : b;
}

enum TExpanseAlign { eaLeft, eaRight };
// With cut a longer text keeps its first width characters; then the fill
// goes on the right (eaLeft) or the left (eaRight) up to width.
AnsiString ExpanseStr(const AnsiString& text, Integer width, char fill, bool cut, TExpanseAlign align);
UnicodeString ExpanseStr(const UnicodeString& text, Integer width, char16_t fill, bool cut, TExpanseAlign align);

// The entries joined by CR LF, no break after the last.
AnsiString TextOfStrings(const TAnsiStrings* list);

// ---- look-up, comparison and case ----

// Index of the first of values[0..high] equal to text ignoring case, or -1.
Integer StringIndex(const UnicodeString& text, const UnicodeString* values, Integer high);
Integer AnsiStringIndex(const AnsiString& text, const AnsiString* values, Integer high);
Integer AnsiStringIndex(const char* text, const AnsiString* values, Integer high);
// The same over a fixed table of names, such as a module's command names.
Integer AnsiStringIndex(const AnsiString& text, std::span<const char* const> names);
// Collation order of two zero-terminated texts (nil counts as empty).
Integer CompareAnsiChars(const char* a, const char* b);
Integer ExactCompareAnsiChars(const char* a, const char* b);
bool IsEqualStrings(const AnsiString& a, const AnsiString& b);
bool IsEqualStrings(const UnicodeString& a, const UnicodeString& b);
bool IsEqualStrings(const UnicodeString& a, const AnsiString& b);
bool IsEqualStrings(const AnsiString& a, const UnicodeString& b);
bool IsEqualStrings(const char* a, const char* b);
// Runs of digits by value, letters without regard to case.
Integer AnsiNaturalCompareText(const AnsiString& a, const AnsiString& b);
Integer PosInAnsiStr(const AnsiString& part, const AnsiString& text);
AnsiString UpperAnsiStr(const AnsiString& text);
// Blanks and control characters removed at both ends.
AnsiString TrimAnsiStr(const AnsiString& text);
// Case counts in the UTF-16 form; the single-byte form compares without regard to case.
void ReplaceText(UnicodeString& variable, const UnicodeString& oldText, const UnicodeString& newText);
void ReplaceText(AnsiString& variable, const AnsiString& oldText, const AnsiString& newText);
AnsiString ReplaceAnsiText(const AnsiString& text, const AnsiString& oldText, const AnsiString& newText);
inline AnsiString AnsiFormat(std::string_view format, std::initializer_list<plat::TVarRec> args) {
  return plat::Format(format, args);
}

// ---- comma texts ----

// Items as decimal numbers joined by ","; for no or an empty list the
// default's text when it is not 0, else empty.
AnsiString AnsiCommaTextFromList(const plat::TList* list, NativeInt def);
UnicodeString CommaTextFromList(const plat::TList* list, NativeInt def);
AnsiString AnsiCommaTextFromInts(const Int64* values, Integer high);
// Clears the list and appends the numbers of a comma text (0 for an item
// that is no number); answers the first. Without a list: the whole text's value.
NativeInt ListFromCommaText(plat::TList* list, const AnsiString& text);
NativeInt ListFromCommaText(plat::TList* list, const UnicodeString& text);
// The distinct integers of a client's comma list of identifiers, in the
// order given; items that are no decimal integer are skipped. The list is
// bounded because every identifier may cost its caller a lookup or a
// write: false when the text holds more than limit non-empty items (the
// identifiers of the first limit items are kept).
bool DistinctIDsFromCommaText(const AnsiString& text, std::vector<Integer>& ids, size_t limit);

// Tags kept in an entry's object slot; the tag is the first character of the item.
constexpr NativeInt TagPlain = 1, TagBang = 2, TagLess = 3, TagGreater = 4;
// "!5,<7,8"; for no or an empty list the default's text when it is not 0.
AnsiString CommaTextFromStrings(const TAnsiStrings* list, NativeInt def);
// Fills the list from a comma text, moving a leading "!", "<" or ">" into
// the tag; answers the integer value of the first entry.
Integer StringsFromCommaText(TAnsiStrings* list, const AnsiString& text);

// ---- escapes, entities, GUIDs, encodings ----

// "\c" (c), "\i" (bullet), "\r" (registered), "\n" (CR LF); other pairs stay.
UnicodeString SlashToStr(const UnicodeString& text);
AnsiString SlashToAnsiStr(const AnsiString& text);
UnicodeString StrToSlash(const UnicodeString& text);
AnsiString AnsiStrToSlash(const AnsiString& text);

// "amp", "lt", "gt", "quot", "apos", "nbsp" (any case) and "#65", "#x41",
// "#1040": numbers up to 255 are bytes, larger ones Unicode code points
// (Windows-1251, "?" when it has none). Anything else gives code 0.
char AmpersandToChar(std::string_view name);
AnsiString CharToAmpersand(char ch);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
AnsiString GUIDToAnsiStr(const TGUID& guid);
// Writes at most length characters and a terminating zero into buffer.
bool GUIDToAnsiStr(const TGUID& guid, char* buffer, Integer length);
// Exactly the 38-character brace form, hex digits of either case; anything
// else answers false and the zero GUID.
bool AnsiStrToGUID(const char* text, TGUID& guid);
TGUID AnsiStrToGUID(const AnsiString& text);

// Lead bytes of the sequences Russian and typographic UTF-8 text is made
// of, the only ones IsUtf8String takes.
inline bool IsUtf8Lead(unsigned char b) { return b == 0xC2 || b == 0xD0 || b == 0xD1 || b == 0xD2 || b == 0xE2; }

namespace utf8_detail {
enum class TUtf8Verdict { NotUtf8, Open, Settled };

// Three sequences of those leads are proof enough. A text that ends before
// that is still open: plain ASCII counts as UTF-8, but more bytes could
// change the answer. Inline for IsUtf8Settled: a reader asks it of nearly
// every text it converts, and most verdicts come from the first few bytes.
inline TUtf8Verdict JudgeUtf8(std::string_view text) {
  size_t i = 0, sequences = 0;
  while (i + 1 < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (!IsUtf8Lead(b) || IsUtf8Lead(static_cast<unsigned char>(text[i + 1]))) return TUtf8Verdict::NotUtf8;
    i += b == 0xE2 ? 3 : 2;
    if (++sequences == 3) return TUtf8Verdict::Settled;
  }
  return TUtf8Verdict::Open;
}
}  // namespace utf8_detail

// Whether the bytes look like UTF-8 of Russian or typographic text.
bool IsUtf8String(std::string_view text);
// Whether IsUtf8String answers true for every text that starts with these
// bytes: the verdict rests on the first three sequences, all of them here.
inline bool IsUtf8Settled(std::string_view text) {
  return utf8_detail::JudgeUtf8(text) == utf8_detail::TUtf8Verdict::Settled;
}

}  // namespace qrv
