/*
 * Splits, joins, pads, compares, replaces and converts short texts in Windows-1251 and UTF-16
 * form. Where both forms need the same steps, a template in the unnamed namespace does the work
 * and the public overloads forward to it. No state is kept between calls; results come back by
 * value or through the caller's references, lists and buffers. Several routines form pairs in
 * which one reads what the other writes: slash escapes, entity names, GUID texts and comma texts,
 * whose tags sit in the object slots of list entries. Input that does not fit shows in the result,
 * such as -1 from a look-up or false with a zero GUID.
 */
#include "StrUtils.h"

#include "CodePage.h"
#include "Collation.h"
#include "PrjUtils.h"
#include "UText.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace qrv {

namespace {

// Splits at the first separator only: "a=b=c" gives the name "a" here and the value "b=c" in
// ValuePart. Without a separator the whole text is the name.
template <class S, class C>
S NamePart(const S& text, C separator) {
  auto pos = text.find(separator);
  return pos == S::npos ? text : text.substr(0, pos);
}

// Without a separator the result is empty, so "a" and "a=" give the same value.
template <class S, class C>
S ValuePart(const S& text, C separator) {
  auto pos = text.find(separator);
  return pos == S::npos ? S() : text.substr(pos + 1);
}

template <class S>
void Conjunct(S& variable, const S& item, const S& separator) {
  // This test comes first so that an empty item leaves no dangling separator: joining "a", "" and
  // "b" with ";" gives "a;b".
  if (item.empty()) return;
  if (variable.empty())
    variable = item;
  else
    variable += separator + item;
}

template <class S, class C>
S Expanse(const S& text, Integer width, C fill, bool cut, TExpanseAlign align) {
  S result = text;
  // A negative width must become 0 before the cast, which would otherwise turn it into a huge size
  // and a huge padding.
  if (width < 0) width = 0;
  auto w = static_cast<size_t>(width);
  // Without cut a text longer than width passes through whole, so width is then only a minimum.
  // "7" to width 3 with fill "0" and eaRight gives "007".
  if (cut && result.size() > w) result.resize(w);
  if (result.size() < w) {
    S pad(w - result.size(), fill);
    result = align == eaLeft ? result + pad : pad + result;
  }
  return result;
}

// The characters of the slash escapes in one code page.
template <class C>
struct SlashChars;
template <>
struct SlashChars<char> {
  // The same three signs as single bytes of Windows-1251; the UTF-16 version below needs their
  // Unicode code points instead.
  static constexpr char Copyright = '\xA9', Bullet = '\x95', Registered = '\xAE';
};
template <>
struct SlashChars<char16_t> {
  static constexpr char16_t Copyright = u'\u00A9', Bullet = u'\u2022', Registered = u'\u00AE';
};

template <class S>
S SlashDecode(const S& text) {
  using C = typename S::value_type;
  using K = SlashChars<C>;
  S out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    C ch = text[i];
    // A backslash that ends the text has no partner and is kept as it is.
    if (ch != C('\\') || i + 1 == text.size()) {
      out += ch;
      continue;
    }
    C next = text[++i];
    switch (next) {
      case C('c'): out += K::Copyright; break;
      case C('i'): out += K::Bullet; break;
      case C('r'): out += K::Registered; break;
      case C('n'): out += C('\r'); out += C('\n'); break;
      // An unknown pair is copied whole and both characters are consumed. A doubled backslash
      // followed by "n" therefore stays as it is, because the second backslash cannot start a new
      // escape.
      default: out += ch; out += next; break;
    }
  }
  return out;
}

template <class S>
S SlashEncode(const S& text) {
  using C = typename S::value_type;
  using K = SlashChars<C>;
  S out;
  out.reserve(text.size());
  for (C ch : text) {
    // CR alone stands for the line break and LF is dropped, so CR LF becomes one "\n" escape and
    // not two.
    if (ch == C('\n')) continue;
    if (ch == C('\r')) out += {C('\\'), C('n')};
    else if (ch == K::Copyright) out += {C('\\'), C('c')};
    else if (ch == K::Registered) out += {C('\\'), C('r')};
    else if (ch == K::Bullet) out += {C('\\'), C('i')};
    else out += ch;
  }
  return out;
}

// Names and characters are matched by index with EntityChars, so both tables must keep the same
// order and length.
constexpr std::string_view EntityNames[] = {"amp", "lt", "gt", "quot", "apos", "nbsp"};
const char EntityChars[] = {'&', '<', '>', '"', '\'', ' '};

// Reads count hex digits, four bits each, with the highest first. The caller must make sure that
// the range lies inside text and that count is at most 16, or the upper digits are shifted out.
// After false, value holds only the digits read so far.
bool ReadHexGroup(const char* text, size_t from, size_t count, uint64_t& value) {
  value = 0;
  for (size_t i = from; i < from + count; ++i) {
    int digit = plat::guid_detail::HexValue(text[i]);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  return true;
}

}  // namespace

AnsiString GetStrName(const AnsiString& text, char separator) { return NamePart(text, separator); }
AnsiString GetStrValue(const AnsiString& text, char separator) { return ValuePart(text, separator); }
UnicodeString GetStrName(const UnicodeString& text, char16_t separator) { return NamePart(text, separator); }
UnicodeString GetStrValue(const UnicodeString& text, char16_t separator) { return ValuePart(text, separator); }

void ConjunctStrings(AnsiString& variable, const AnsiString& item, const AnsiString& separator) {
  Conjunct(variable, item, separator);
}
void ConjunctStrings(UnicodeString& variable, const UnicodeString& item, const UnicodeString& separator) {
  Conjunct(variable, item, separator);
}

AnsiString ExpanseStr(const AnsiString& text, Integer width, char fill, bool cut, TExpanseAlign align) {
  return Expanse(text, width, fill, cut, align);
}
UnicodeString ExpanseStr(const UnicodeString& text, Integer width, char16_t fill, bool cut, TExpanseAlign align) {
  return Expanse(text, width, fill, cut, align);
}

AnsiString TextOfStrings(const TAnsiStrings* list) {
  AnsiString text;
  if (!list) return text;
  for (Integer i = 0; i < list->Count(); ++i) {
    // The test is on the index, not on whether text is empty, so an empty first entry still gets
    // its break: "" and "a" give CR LF "a".
    if (i > 0) text += "\r\n";
    text += list->Get(i);
  }
  return text;
}

// high is the last index, not the count: pass 2 for three values and -1 for none. A null array
// gives -1.
Integer StringIndex(const UnicodeString& text, const UnicodeString* values, Integer high) {
  for (Integer i = 0; values && i <= high; ++i)
    if (plat::WideSameText(text, values[i])) return i;
  return -1;
}

Integer AnsiStringIndex(const AnsiString& text, const AnsiString* values, Integer high) {
  for (Integer i = 0; values && i <= high; ++i)
    if (plat::AnsiSameText(text, values[i])) return i;
  return -1;
}

Integer AnsiStringIndex(const char* text, const AnsiString* values, Integer high) {
  return AnsiStringIndex(AnsiString(text ? text : ""), values, high);
}

Integer AnsiStringIndex(const AnsiString& text, std::span<const char* const> names) {
  for (size_t i = 0; i < names.size(); ++i)
    if (plat::AnsiSameText(text, names[i])) return static_cast<Integer>(i);
  return -1;
}

Integer CompareAnsiChars(const char* a, const char* b) { return plat::AnsiStrIComp(a ? a : "", b ? b : ""); }
Integer ExactCompareAnsiChars(const char* a, const char* b) { return plat::AnsiStrComp(a ? a : "", b ? b : ""); }

bool IsEqualStrings(const AnsiString& a, const AnsiString& b) { return plat::AnsiSameText(a, b); }
bool IsEqualStrings(const UnicodeString& a, const UnicodeString& b) { return plat::WideSameText(a, b); }
bool IsEqualStrings(const UnicodeString& a, const AnsiString& b) { return TText::Compare(a, b.c_str(), true) == 0; }
// Equality is symmetric, so swapping the arguments lets both mixed orders share one comparison.
bool IsEqualStrings(const AnsiString& a, const UnicodeString& b) { return IsEqualStrings(b, a); }
// CompareAnsiChars reads null as empty, so a null pointer equals "".
bool IsEqualStrings(const char* a, const char* b) { return CompareAnsiChars(a, b) == 0; }

Integer AnsiNaturalCompareText(const AnsiString& a, const AnsiString& b) { return plat::NaturalCompareText(a, b); }

// Positions count from 1 so that 0 can mean not found: "lo" in "hello" gives 4. An empty part
// gives 1.
Integer PosInAnsiStr(const AnsiString& part, const AnsiString& text) {
  auto pos = text.find(part);
  return pos == AnsiString::npos ? 0 : static_cast<Integer>(pos) + 1;
}

AnsiString UpperAnsiStr(const AnsiString& text) { return plat::AnsiUpperCase(text); }

AnsiString TrimAnsiStr(const AnsiString& text) {
  // The casts in the loops below matter: where char is signed, Cyrillic letters are negative and
  // would be trimmed as if they were control characters.
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

void ReplaceText(UnicodeString& variable, const UnicodeString& oldText, const UnicodeString& newText) {
  // An empty pattern matches at every position without moving from forward, so the loop below
  // would not end.
  if (oldText.empty()) return;
  UnicodeString out;
  size_t from = 0, pos;
  while ((pos = variable.find(oldText, from)) != UnicodeString::npos) {
    out.append(variable, from, pos - from).append(newText);
    // The search goes on behind the match in the old text, so inserted text is not searched again
    // and replacing "a" with "aa" ends.
    from = pos + oldText.size();
  }
  variable = out + variable.substr(from);
}

// Single-byte case folding keeps lengths, so positions found in the upper-
// cased copies hold for the original.
void ReplaceText(AnsiString& variable, const AnsiString& oldText, const AnsiString& newText) {
  if (oldText.empty()) return;
  // The upper-case copies serve only the search. The pieces are taken from variable itself, so
  // text outside the matches keeps its case.
  const AnsiString upper = plat::AnsiUpperCase(variable), pattern = plat::AnsiUpperCase(oldText);
  AnsiString out;
  size_t from = 0, pos;
  while ((pos = upper.find(pattern, from)) != AnsiString::npos) {
    out.append(variable, from, pos - from).append(newText);
    from = pos + pattern.size();
  }
  variable = out + variable.substr(from);
}

AnsiString ReplaceAnsiText(const AnsiString& text, const AnsiString& oldText, const AnsiString& newText) {
  AnsiString result = text;
  ReplaceText(result, oldText, newText);
  return result;
}

AnsiString AnsiCommaTextFromList(const plat::TList* list, NativeInt def) {
  AnsiString text;
  if (!list || list->Count() == 0) return def != 0 ? IntToAnsiStr(def) : text;
  for (Integer i = 0; i < list->Count(); ++i) {
    if (i > 0) text += ',';
    // The list's pointer slots hold the numbers themselves, not addresses; ListFromCommaText
    // stores them the same way.
    text += IntToAnsiStr(reinterpret_cast<NativeInt>(list->Items(i)));
  }
  return text;
}

UnicodeString CommaTextFromList(const plat::TList* list, NativeInt def) {
  return plat::AnsiToUnicode(AnsiCommaTextFromList(list, def));
}

AnsiString AnsiCommaTextFromInts(const Int64* values, Integer high) {
  AnsiString text;
  for (Integer i = 0; values && i <= high; ++i) {
    if (i > 0) text += ',';
    text += IntToAnsiStr(values[i]);
  }
  return text;
}

NativeInt ListFromCommaText(plat::TList* list, const AnsiString& text) {
  if (!list) return AnsiStrToNativeInt(text);
  list->Clear();
  TAnsiStrings items;
  items.SetCommaText(text);
  for (Integer i = 0; i < items.Count(); ++i) list->Add(reinterpret_cast<void*>(AnsiStrToNativeInt(items.Get(i))));
  return list->Count() > 0 ? reinterpret_cast<NativeInt>(list->Items(0)) : 0;
}

NativeInt ListFromCommaText(plat::TList* list, const UnicodeString& text) {
  return ListFromCommaText(list, plat::UnicodeToAnsi(text));
}

// With limit 4, "5, 7,,5,x" gives true and the ids 5 and 7. With limit 3 it gives false at "x",
// with the same ids kept.
bool DistinctIDsFromCommaText(const AnsiString& text, std::vector<Integer>& ids, size_t limit) {
  ids.clear();
  std::unordered_set<Integer> seen;
  size_t items = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* comma = std::find(p, end, ',');
    const char* first = p;
    const char* last = comma;
    p = comma < end ? comma + 1 : end;
    while (first < last && (*first == ' ' || *first == '\t')) ++first;
    while (last > first && (last[-1] == ' ' || last[-1] == '\t')) --last;
    if (first == last) continue;
    // Items are counted before they are parsed, so repeated and malformed ones use up the limit
    // too; only blank ones are free.
    if (++items > limit) return false;
    Integer value = 0;
    const auto [stop, error] = std::from_chars(first, last, value);
    // stop must reach last, or "12a" would pass as 12. A number too large for Integer sets error
    // and is skipped. The set detects repeats while the vector keeps the order given.
    if (error == std::errc() && stop == last && seen.insert(value).second) ids.push_back(value);
  }
  return true;
}

AnsiString CommaTextFromStrings(const TAnsiStrings* list, NativeInt def) {
  AnsiString text;
  if (!list || list->Count() == 0) return def != 0 ? IntToAnsiStr(def) : text;
  for (Integer i = 0; i < list->Count(); ++i) {
    if (i > 0) text += ',';
    // An entry tagged TagPlain, or with a slot value that is no tag, is written without a prefix.
    switch (list->GetObjectValue(i)) {
      case TagBang: text += '!'; break;
      case TagLess: text += '<'; break;
      case TagGreater: text += '>'; break;
      default: break;
    }
    text += list->Get(i);
  }
  return text;
}

Integer StringsFromCommaText(TAnsiStrings* list, const AnsiString& text) {
  if (!list) return AnsiStrToIntDef(text, 0);
  list->Clear();
  list->SetCommaText(text);
  for (Integer i = 0; i < list->Count(); ++i) {
    AnsiString item = list->Get(i);
    const char* tags = "!<>";
    // strchr also finds the terminating zero, so an item that starts with a zero byte gives a
    // non-null pointer. The test of *tag below sorts that case out.
    const char* tag = item.empty() ? nullptr : std::strchr(tags, item[0]);
    if (tag && *tag) {
      list->Put(i, item.substr(1));
      // The order of characters in tags must follow the constants from TagBang on: "<" is at
      // offset 1, and 2 + 1 is TagLess.
      list->PutObjectValue(i, TagBang + (tag - tags));
    } else {
      list->PutObjectValue(i, TagPlain);
    }
  }
  // The tag is already stripped here, so "<7,8" answers 7.
  return list->Count() > 0 ? AnsiStrToIntDef(list->Get(0), 0) : 0;
}

UnicodeString SlashToStr(const UnicodeString& text) { return SlashDecode(text); }
AnsiString SlashToAnsiStr(const AnsiString& text) { return SlashDecode(text); }
UnicodeString StrToSlash(const UnicodeString& text) { return SlashEncode(text); }
AnsiString AnsiStrToSlash(const AnsiString& text) { return SlashEncode(text); }

// Numbered references up to 255 are bytes (stored texts number bytes);
// larger numbers are Unicode code points, as in XML from outside.
char AmpersandToChar(std::string_view name) {
  for (size_t i = 0; i < std::size(EntityNames); ++i)
    if (plat::AnsiSameText(name, EntityNames[i])) return EntityChars[i];
  if (name.empty() || name[0] != '#') return '\0';
  bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
  int64_t code = hex ? AnyHexToInt(AnsiString(name.substr(2))) : AnyStrToInt(AnsiString(name.substr(1)));
  // Small numbers bypass the code page: "#192" is byte 0xC0 at once, while "#1040" reaches the
  // same byte through the conversion below.
  if (code < 0 || code <= 255) return static_cast<char>(code & 0xFF);
  plat::Byte byte = 0;
  return plat::TryUnicodeToCp1251(static_cast<char32_t>(code), byte) ? static_cast<char>(byte) : '?';
}

AnsiString CharToAmpersand(char ch) {
  for (size_t i = 0; i < std::size(EntityChars); ++i)
    if (EntityChars[i] == ch) return AnsiString(EntityNames[i]);
  // The cast keeps bytes above 127 positive: 0xC0 becomes "#192", which AmpersandToChar turns back
  // into the same byte. The result has neither "&" nor ";".
  return "#" + std::to_string(static_cast<unsigned char>(ch));
}

AnsiString GUIDToAnsiStr(const TGUID& g) {
  // The text is always 38 characters, so it fits with its terminating zero.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3, g.D4[0],
                g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return buf;
}

bool GUIDToAnsiStr(const TGUID& guid, char* buffer, Integer length) {
  if (!buffer || length < 0) return true;
  AnsiString text = GUIDToAnsiStr(guid);
  // The buffer needs room for length + 1 bytes, since the zero goes behind the copied characters.
  // A shorter length cuts the text, and the result is still true.
  size_t n = std::min(text.size(), static_cast<size_t>(length));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return true;
}

bool AnsiStrToGUID(const char* text, TGUID& guid) {
  // The output is zeroed first and assigned only after every group has parsed, so a failure leaves
  // no half-filled GUID.
  guid = TGUID{};
  // The length is tested before the fixed positions are read, which keeps those reads and the
  // digit groups below inside the text.
  if (!text || std::strlen(text) != 38 || text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' ||
      text[24] != '-' || text[37] != '}')
    return false;
  uint64_t d1, d2, d3, d4, d5;
  if (!ReadHexGroup(text, 1, 8, d1) || !ReadHexGroup(text, 10, 4, d2) || !ReadHexGroup(text, 15, 4, d3) ||
      !ReadHexGroup(text, 20, 4, d4) || !ReadHexGroup(text, 25, 12, d5))
    return false;
  TGUID result;
  result.D1 = static_cast<uint32_t>(d1);
  result.D2 = static_cast<uint16_t>(d2);
  result.D3 = static_cast<uint16_t>(d3);
  result.D4[0] = static_cast<uint8_t>(d4 >> 8);
  result.D4[1] = static_cast<uint8_t>(d4);
  // The last group holds six bytes with the highest first, so the shift falls from 40 to 0:
  // "0123456789AB" gives 0x01 first and 0xAB last.
  for (int i = 0; i < 6; ++i) result.D4[2 + i] = static_cast<uint8_t>(d5 >> (8 * (5 - i)));
  guid = result;
  return true;
}

// The success flag is dropped, so malformed text and the text of the zero GUID give the same
// result.
TGUID AnsiStrToGUID(const AnsiString& text) {
  TGUID guid;
  AnsiStrToGUID(text.c_str(), guid);
  return guid;
}

bool IsUtf8String(std::string_view text) {
  // An Open verdict also counts, so plain ASCII such as "Hello" gives true, but a text of fewer
  // than two bytes gives false.
  return text.size() >= 2 && utf8_detail::JudgeUtf8(text) != utf8_detail::TUtf8Verdict::NotUtf8;
}

}  // namespace qrv
