/*
 * Converts, compares and searches zero-terminated Windows-1251 text byte by byte. The public
 * routines are thin: case changes and CP866 conversions hand a 256-byte table to one in-place
 * loop, the comparisons share a template that takes a byte mapping for either side, and the two
 * searches share another. UTF-8 goes through one decoding step, used by both the conversion and
 * the length count, so their results agree. The CP866 tables are built on first use and kept.
 */
#include "Win1251.h"

#include <cstring>
#include <limits>

namespace qrv {

using plat::Cp1251ToUnicode;
using plat::UnicodeToCp1251;

namespace {

// Passed as the count by comparisons without a limit; the terminators then end the loop.
constexpr Integer kNoLimit = std::numeric_limits<Integer>::max();

// The characters of CP866 bytes 0x80 to 0xFF.
constexpr char16_t kCp866Upper[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// One override in a code page table: byte From of the source page is written as byte To of the
// target page.
struct TSubst {
  Byte From;
  Byte To;
};

// Characters the other code page lacks: the nearest look-alike.
constexpr TSubst kToCp866[] = {
    {0x80, '_'}, {0x81, '_'}, {0x83, '_'}, {0x88, '_'}, {0x8A, '_'}, {0x8C, '_'}, {0x8D, '_'},
    {0x8E, '_'}, {0x8F, '_'}, {0x90, '_'}, {0x98, '_'}, {0x9A, '_'}, {0x9C, '_'}, {0x9D, '_'},
    {0x9E, '_'}, {0x9F, '_'}, {0xA3, '_'}, {0xA5, '_'}, {0xB2, '_'}, {0xB3, '_'}, {0xB4, '_'},
    {0xBC, '_'}, {0xBD, '_'}, {0xBE, '_'}, {0x82, 0x27}, {0x91, 0x27}, {0x92, 0x27}, {0x84, '"'},
    {0x93, '"'}, {0x94, '"'}, {0x85, ':'}, {0x86, 0xC5}, {0x87, 0xD8}, {0x89, '%'}, {0x8B, '<'},
    {0xAB, '<'}, {0x9B, '>'}, {0xBB, '>'}, {0x95, 0x07}, {0x96, '-'}, {0x97, '-'}, {0xAD, '-'},
    {0x99, 'T'}, {0xA6, 0xB3}, {0xA7, 0x15}, {0xA9, 'c'}, {0xAC, 0xBF}, {0xAE, 'R'}, {0xB1, '+'},
    {0xB5, 0xE7}, {0xB6, 0x14},
};

// Box-drawing bytes fold into simple signs by shape: 0xC4, a horizontal line, becomes "-", and
// 0xC5, a cross, becomes "+". The entries for 0x14 and 0x15 undo those for 0xB6 and 0xA7 in
// kToCp866; they have to be listed because MakeTable leaves bytes below 0x80 as they are.
constexpr TSubst kFromCp866[] = {
    {0x0F, 0xA4}, {0x14, 0xB6}, {0x15, 0xA7},
    {0xB0, '-'}, {0xB1, '-'}, {0xB2, '-'}, {0xBC, '-'}, {0xBD, '-'}, {0xBE, '-'}, {0xC4, '-'},
    {0xD5, '-'}, {0xD9, '-'}, {0xDA, '-'}, {0xDB, '-'}, {0xDC, '-'}, {0xDF, '-'},
    {0xB3, 0xA6}, {0xB5, 0xA6}, {0xB6, 0xA6}, {0xB9, 0xA6}, {0xBA, 0xA6}, {0xC6, 0xA6}, {0xC7, 0xA6},
    {0xCA, 0xA6}, {0xCC, 0xA6}, {0xCF, 0xA6}, {0xD0, 0xA6}, {0xDD, 0xA6}, {0xDE, 0xA6}, {0xFE, 0xA6},
    {0xB4, '+'}, {0xC1, '+'}, {0xC3, '+'}, {0xC5, '+'}, {0xCE, '+'}, {0xD7, '+'}, {0xD8, '+'},
    {0xB7, 0xAC}, {0xB8, 0xAC}, {0xBB, 0xAC}, {0xBF, 0xAC},
    {0xC0, 'L'}, {0xC8, 'L'}, {0xD3, 'L'}, {0xD4, 'L'},
    {0xC2, 'T'}, {0xCB, 'T'}, {0xD1, 'T'}, {0xD2, 'T'},
    {0xC9, 0xE3}, {0xD6, 0xE3}, {0xCD, '='}, {0xF9, 0x95}, {0xFB, 'v'},
};

// Table of a code page change: bytes whose character both pages hold map to
// each other; the substitutions fill the rest.
template <class CharOf, class ByteOf, size_t N>
constexpr std::array<Byte, 256> MakeTable(CharOf charOf, ByteOf byteOf, const TSubst (&subst)[N]) {
  std::array<Byte, 256> t{};
  for (int b = 0; b < 256; ++b) {
    t[b] = static_cast<Byte>(b);
    // The upper half goes from byte to character to byte of the other page. Towards CP866, 0xC0 is
    // U+0410, found at index 0 of kCp866Upper, so it becomes 0x80. The lower half must not get
    // here: FromCp866Table indexes its array with b - 0x80.
    if (b >= 0x80) t[b] = byteOf(charOf(static_cast<Byte>(b)));
  }
  // Runs last, so that a substitution replaces the "_" or "?" that byteOf gave for a character the
  // target page lacks.
  for (const auto& s : subst) t[s.From] = s.To;
  return t;
}

constexpr Byte Cp866ByteOf(char16_t u) {
  // A linear search is enough, as it runs only while a table is built. U+0401 stands at index 112
  // and gives 0xF0.
  for (int i = 0; i < 128; ++i)
    if (kCp866Upper[i] == u) return static_cast<Byte>(0x80 + i);
  return '_';
}

const std::array<Byte, 256>& ToCp866Table() {
  // A function-local static: built at the first call, and just once even if several threads arrive
  // together.
  static const auto t = MakeTable([](Byte b) { return Cp1251ToUnicode(b); }, Cp866ByteOf, kToCp866);
  return t;
}

const std::array<Byte, 256>& FromCp866Table() {
  static const auto t = MakeTable([](Byte b) { return kCp866Upper[b - 0x80]; },
                                  [](char16_t u) { return UnicodeToCp1251(u); }, kFromCp866);
  return t;
}

void MapInPlace(char* s, const std::array<Byte, 256>& table) {
  // One byte replaces one byte, so the length stays the same. The cast to Byte is needed where
  // char is signed: 0xC0 would otherwise be a negative number and index outside the table.
  for (; s && *s; ++s) *s = static_cast<char>(table[static_cast<Byte>(*s)]);
}

// Mappings for CompareMapped and Scan. The two that take a UTF-16 unit reduce it to a Windows-1251
// byte first, so a unit the code page lacks compares equal to "?".
Byte Same(Byte b) { return b; }
Byte Upper(Byte b) { return Uppers[b]; }
Byte FromUnit(char16_t u) { return Win1251FromUniCode(u); }
Byte UpperUnit(char16_t u) { return Uppers[Win1251FromUniCode(u)]; }

// Walks both strings to their terminators (an absent one is empty) over at
// most `count` characters, comparing mapped bytes.
template <class A, class B, class MapA, class MapB>
Integer CompareMapped(const A* a, const B* b, Integer count, MapA mapA, MapB mapB) {
  // A single zero element stands in for an absent string, so the loop needs no null tests.
  static const A emptyA{};
  static const B emptyB{};
  if (!a) a = &emptyA;
  if (!b) b = &emptyB;
  // With a count of 0, "a" against "b" still gives -1.
  if (count < 1) count = 1;
  for (Integer i = 0; i < count; ++i) {
    // Terminators are tested before mapping. For "ab" against "abc", index 2 ends the first string
    // alone and the answer is -1.
    bool endA = a[i] == 0, endB = b[i] == 0;
    if (endA || endB) return endA && endB ? 0 : (endA ? -1 : 1);
    Byte x = mapA(static_cast<Byte>(a[i]));
    Byte y = mapB(b[i]);
    // The order is that of the mapped bytes, not of the alphabet: 0xA8 (U+0401) sorts before 0xC0
    // (U+0410).
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

template <class F, class Map>
const char* Scan(const F* find, const char* text, Map map, bool ignoreCase) {
  // An empty pattern is never found, rather than matching at the start of the text.
  if (!find || !text || !*find) return nullptr;
  // Tries one start after another. For "ab" in "aab", start 0 fails at i = 1 and start 1 matches,
  // so the answer points at the second "a".
  for (const char* start = text; *start; ++start) {
    size_t i = 0;
    for (; find[i]; ++i) {
      Byte t = static_cast<Byte>(start[i]);
      if (t == 0) return nullptr;  // the rest of the text is shorter than the pattern
      Byte f = map(find[i]);
      if (ignoreCase ? Uppers[t] != Uppers[f] : t != f) break;
    }
    // A mismatch leaves the inner loop with find[i] not zero; reaching the pattern's terminator
    // means that it matched in full.
    if (!find[i]) return start;
  }
  return nullptr;
}

// Decodes one unit of UTF-8 at p (zero-terminated): its byte and length.
int DecodeAt(const char* p, const char* end, Byte& out) {
  char32_t cp = 0;
  int len = plat::DecodeUtf8(p, end, cp);
  // Length 0 means no well-formed sequence starts here. The byte is passed on unchanged, and the
  // answer 1 keeps the callers' loops moving forward.
  if (len == 0) {
    out = static_cast<Byte>(*p);
    return 1;
  }
  out = UnicodeToCp1251(cp);
  return len;
}

}  // namespace

Byte Win1251FromUniCode(char16_t unit) { return UnicodeToCp1251(unit); }

char16_t UniCodeFromWin1251(Byte b) { return Cp1251ToUnicode(b); }

Integer UniCodeToWin1251(const char16_t* source, char* dest, Integer capacity) {
  Integer n = 0;
  // The capacity is tested before source[n] is read, so a source that fills the capacity needs no
  // terminator.
  for (; source && dest && n < capacity && source[n]; ++n) dest[n] = static_cast<char>(Win1251FromUniCode(source[n]));
  return n;
}

Integer Win1251ToUniCode(const char* source, char16_t* dest, Integer capacity) {
  Integer n = 0;
  for (; source && dest && n < capacity && source[n]; ++n) dest[n] = Cp1251ToUnicode(static_cast<Byte>(source[n]));
  return n;
}

Integer GetUTF8FromWin1251(char* dest, const char* source, Integer count) {
  if (!dest || !source) return 0;
  // Counts bytes written and runs ahead of i, since a character may take several: 0xC0 is U+0410
  // and becomes the two bytes 0xD0 0x90.
  Integer n = 0;
  for (Integer i = 0; (i == 0 || i < count) && source[i]; ++i)
    n += plat::EncodeUtf8(Cp1251ToUnicode(static_cast<Byte>(source[i])), dest + n);
  dest[n] = 0;
  return n;
}

Integer GetWin1251FromUTF8(char* dest, const char* source, Integer capacity) {
  if (!dest || !source) return 0;
  const char* end = source + std::strlen(source);
  Integer n = 0;
  // The capacity counts bytes written, while a sequence is consumed whole, so a full destination
  // never ends in part of a character.
  for (const char* p = source; p < end && n < capacity;) {
    Byte b = 0;
    p += DecodeAt(p, end, b);
    dest[n++] = static_cast<char>(b);
  }
  dest[n] = 0;
  return n;
}

Integer GetUTF8Length(const char* source) {
  if (!source) return 0;
  const char* end = source + std::strlen(source);
  Integer n = 0;
  // Takes the same steps as GetWin1251FromUTF8 without storing. A caller passing the answer as
  // capacity gets the whole text and needs one more byte for the terminator.
  for (const char* p = source; p < end; ++n) {
    Byte b = 0;
    p += DecodeAt(p, end, b);
  }
  return n;
}

bool IsUTF8Bytes(const char* source) {
  for (; source && *source; ++source) {
    Byte b = static_cast<Byte>(*source);
    // Looks at lead bytes without checking what follows. In Windows-1251 the same values are
    // letters, 0xD0 being U+0420, so true is a hint and not proof.
    if (b == 0xD0 || b == 0xD1 || b == 0xD2 || b == 0xE2) return true;
  }
  return false;
}

void Win1251Upper(char* s) { MapInPlace(s, plat::Cp1251Uppers); }
void Win1251Lower(char* s) { MapInPlace(s, plat::Cp1251Lowers); }

// The lambda casts to Byte itself, because the template casts the elements of a but hands those of
// b over as they are; they may be UTF-16 units.
Integer Win1251StrComp(const char* a, const char* b) { return CompareMapped(a, b, kNoLimit, Same, [](char c) { return static_cast<Byte>(c); }); }
Integer Win1251StrLComp(const char* a, const char* b, Integer count) {
  return CompareMapped(a, b, count, Same, [](char c) { return static_cast<Byte>(c); });
}
Integer Win1251StrIComp(const char* a, const char* b) {
  return CompareMapped(a, b, kNoLimit, Upper, [](char c) { return Uppers[static_cast<Byte>(c)]; });
}
Integer Win1251StrLIComp(const char* a, const char* b, Integer count) {
  return CompareMapped(a, b, count, Upper, [](char c) { return Uppers[static_cast<Byte>(c)]; });
}
Integer Win1251CompUniCode(const char* a, const char16_t* w) { return CompareMapped(a, w, kNoLimit, Same, FromUnit); }
Integer Win1251CompLUniCode(const char* a, const char16_t* w, Integer count) { return CompareMapped(a, w, count, Same, FromUnit); }
Integer Win1251CompIUniCode(const char* a, const char16_t* w) { return CompareMapped(a, w, kNoLimit, Upper, UpperUnit); }
Integer Win1251CompLIUniCode(const char* a, const char16_t* w, Integer count) {
  return CompareMapped(a, w, count, Upper, UpperUnit);
}

const char* ScanWin1251Bytes(const char* find, const char* text, bool ignoreCase) {
  return Scan(find, text, [](char c) { return static_cast<Byte>(c); }, ignoreCase);
}

const char* ScanUniCodeBytes(const char16_t* find, const char* text, bool ignoreCase) {
  // The pattern is converted unit by unit during the search, so no buffer is needed, and the
  // answer points into the single-byte text.
  return Scan(find, text, FromUnit, ignoreCase);
}

// Not reversible in general, since several bytes share a replacement: 0x84 and 0x93 both become a
// plain double quote.
void Win1251ToCP866(char* s) { MapInPlace(s, ToCp866Table()); }
void CP866ToWin1251(char* s) { MapInPlace(s, FromCp866Table()); }

}  // namespace qrv
