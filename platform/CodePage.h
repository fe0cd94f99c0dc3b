// Windows-1251, the code page of all text inside the system, and its
// conversions to UTF-16 and UTF-8, which appear only at the edges (files,
// XML/JSON, HTTP, databases). Fixed tables of our own: the Linux locale is
// never consulted.
#pragma once
#include "SysTypes.h"
#include <array>
#include <bit>
#include <cstring>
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

// Conversion tables, filled once from the code page's character list. They
// are data, not calls: the inline routines below read them directly, so a
// conversion loop never crosses the library boundary per character.
// The character of every byte; byte 0x98 has no letter in this code page
// and stands for U+0098, which converts back to 0x98.
extern const std::array<char16_t, 256> Cp1251Chars;
// The UTF-8 form of every byte: its length (1 to 3), then its bytes.
struct TUtf8Form {
  Byte Length = 0;
  char Bytes[3] = {};
};
extern const std::array<TUtf8Form, 256> Cp1251Utf8;
// Reverse lookup in two windows that hold every character of the code page:
// U+0000-U+049F (Latin-1 signs and Cyrillic) and U+2000-U+212F
// (punctuation, the euro, numero and trade mark signs). 0 means absent (for
// U+0000 itself the answer is found before the table).
inline constexpr char32_t Cp1251LowEnd = 0x04A0;
inline constexpr char32_t Cp1251SignBase = 0x2000;
inline constexpr char32_t Cp1251SignEnd = 0x2130;
extern const std::array<Byte, Cp1251LowEnd> Cp1251FromLow;
extern const std::array<Byte, Cp1251SignEnd - Cp1251SignBase> Cp1251FromSigns;

inline char16_t Cp1251ToUnicode(Byte b) { return Cp1251Chars[b]; }
// The Windows-1251 byte of a code point; false when the code page lacks it
// (b is then left as it was).
inline bool TryUnicodeToCp1251(char32_t cp, Byte& b) {
  if (cp < 0x80) {
    b = static_cast<Byte>(cp);
    return true;
  }
  Byte code = 0;
  if (cp < Cp1251LowEnd)
    code = Cp1251FromLow[cp];
  else if (cp >= Cp1251SignBase && cp < Cp1251SignEnd)
    code = Cp1251FromSigns[cp - Cp1251SignBase];
  if (code == 0) return false;
  b = code;
  return true;
}
// The same, with "?" standing for a character the code page lacks.
inline constexpr Byte NoCp1251Char = '?';
inline Byte UnicodeToCp1251(char32_t cp) {
  Byte b = NoCp1251Char;
  TryUnicodeToCp1251(cp, b);
  return b;
}

// Decodes one well-formed UTF-8 sequence (no overlong forms, no surrogates,
// nothing beyond U+10FFFF) at p, reading no further than end. Answers its
// length (1 to 4) and the code point, or 0 when the bytes there are not a
// well-formed sequence.
inline int DecodeUtf8(const char* p, const char* end, char32_t& cp) {
  if (p >= end) return 0;
  Byte b0 = static_cast<Byte>(*p);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  int len = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (end - p < len) return 0;
  for (int i = 1; i < len; ++i) {
    Byte b = static_cast<Byte>(p[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Writes the UTF-8 form of a code point into out (room for 4 bytes);
// answers the number of bytes.
inline int EncodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Bytes tested a machine word at a time, for every scanner of text: the
// code page conversions here, the tree readers and writers. A test sets
// the high bit of each byte it flags. The flag of the first such byte in
// memory is exact; a byte after it may be flagged falsely (a borrow runs
// upwards only), so a caller asks where the first one is, never how many.
namespace words {
using TWord = UInt64;
inline constexpr TWord EachByte = 0x0101010101010101ULL;
inline constexpr TWord HighBits = 0x8080808080808080ULL;
inline constexpr std::ptrdiff_t Size = sizeof(TWord);

inline TWord Load(const char* p) {
  TWord w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}
inline void Store(char* p, TWord w) { std::memcpy(p, &w, sizeof w); }
// Bytes below n (n at most 0x80).
constexpr TWord AnyBelow(TWord w, unsigned n) { return (w - EachByte * n) & ~w & HighBits; }
constexpr TWord AnyEqual(TWord w, unsigned char c) { return AnyBelow(w ^ (EachByte * c), 1); }
// Bytes of the upper half (not ASCII); this test is exact for every byte.
constexpr TWord AnyHigh(TWord w) { return w & HighBits; }
// How many bytes, in memory order, come before the first flagged (or any
// nonzero) byte of flags (not zero).
inline size_t FirstFlagged(TWord flags) {
  if constexpr (std::endian::native == std::endian::little) return static_cast<size_t>(std::countr_zero(flags)) / 8;
  return static_cast<size_t>(std::countl_zero(flags)) / 8;
}
// The bytes before the first flagged one, all bits set (flags not zero).
inline TWord BeforeFirst(TWord flags) {
  if constexpr (std::endian::native == std::endian::little) return (flags & (~flags + 1)) - 1;
  return ~(((TWord{1} << (63 - std::countl_zero(flags))) << 1) - 1);
}
// The n (below 8) bytes at p as a word in memory order, the rest filled
// with pad; reads nothing past p + n and makes no call.
inline TWord LoadTail(const char* p, size_t n, Byte pad) {
  TWord w = 0;
  if (n >= 4) {
    Cardinal head = 0;
    Cardinal tail = 0;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    // The halves overlap on the same bytes, so or-ing them is exact.
    if constexpr (std::endian::native == std::endian::little)
      w = head | (static_cast<TWord>(tail) << (8 * (n - 4)));
    else
      w = (static_cast<TWord>(head) << 32) | (static_cast<TWord>(tail) << (8 * (8 - n)));
  } else if (n > 0) {
    auto at = [](size_t k, Byte b) {
      if constexpr (std::endian::native == std::endian::little) return static_cast<TWord>(b) << (8 * k);
      return static_cast<TWord>(b) << (56 - 8 * k);
    };
    w = at(0, static_cast<Byte>(p[0])) | at(n / 2, static_cast<Byte>(p[n / 2])) | at(n - 1, static_cast<Byte>(p[n - 1]));
  }
  // The bytes past n: the high ones of a little-endian word, the low ones
  // of a big-endian word.
  TWord rest = ~TWord{0};
  if (n > 0) {
    if constexpr (std::endian::native == std::endian::little)
      rest <<= 8 * n;
    else
      rest >>= 8 * n;
  }
  return w | (rest & (EachByte * pad));
}
// Copies n bytes (at most 16) without a library call. Everything is read
// before anything is written, so dst may overlap src as in memmove.
inline void CopyShort(char* dst, const char* src, size_t n) {
  if (n >= 8) {
    TWord head = Load(src);
    TWord tail = Load(src + n - 8);
    Store(dst, head);
    Store(dst + n - 8, tail);
  } else if (n >= 4) {
    Cardinal head = 0;
    Cardinal tail = 0;
    std::memcpy(&head, src, 4);
    std::memcpy(&tail, src + n - 4, 4);
    std::memcpy(dst, &head, 4);
    std::memcpy(dst + n - 4, &tail, 4);
  } else if (n > 0) {
    char first = src[0];
    char middle = src[n / 2];
    char last = src[n - 1];
    dst[0] = first;
    dst[n / 2] = middle;
    dst[n - 1] = last;
  }
}
// Copies n bytes of any length; short ones go without a library call.
inline void Copy(char* dst, const char* src, size_t n) {
  if (n <= 16)
    CopyShort(dst, src, n);
  else
    std::memmove(dst, src, n);
}
}  // namespace words

// The length of the run of ASCII bytes at p (at most n). Most text at the
// edges is ASCII: it is tested eight bytes at a time and copied as a block.
inline size_t AsciiRunLength(const char* p, size_t n) {
  size_t i = 0;
  for (; i + words::Size <= n; i += words::Size)
    if (words::TWord high = words::AnyHigh(words::Load(p + i))) return i + words::FirstFlagged(high);
  if (i == n) return n;
  return i + words::FirstFlagged(words::AnyHigh(words::LoadTail(p + i, n - i, 0x80)));
}

// The Windows-1251 byte ("?" where it has none) of every two-byte UTF-8
// sequence, found by its two bytes read as one number, lead byte first
// (Utf8PairIndex); 0 for two bytes that are no such sequence (an ASCII or
// a stray byte first, a lead of three- or four-byte or overlong forms, a
// trail that is not a continuation byte). Russian text is made of these
// pairs: one lookup both checks and converts a letter. Made from
// Cp1251FromLow, of which it is a second index.
inline constexpr size_t Utf8PairCount = 0x10000;
extern const std::array<Byte, Utf8PairCount> Cp1251FromUtf8Pairs;
inline size_t Utf8PairIndex(const char* p) {
  return static_cast<size_t>(static_cast<Byte>(p[0])) << 8 | static_cast<Byte>(p[1]);
}
inline Byte Cp1251FromUtf8Pair(const char* p) { return Cp1251FromUtf8Pairs[Utf8PairIndex(p)]; }

namespace detail {

// Copies the ASCII run at src[i] to dst[o] and moves both on. Runs are
// taken a word at a time: the word is stored whole and only its ASCII bytes
// count, the rest is written again by whatever follows. Converting in
// place, a whole store could overwrite input not yet read; it is made only
// when it ends before the first byte still to be read. The last bytes,
// fewer than a word, are copied exactly.
inline void CopyAsciiRun(const char* src, size_t n, char* dst, bool apart, size_t& i, size_t& o) {
  while (i + words::Size <= n) {
    words::TWord word = words::Load(src + i);
    words::TWord high = words::AnyHigh(word);
    if (high == 0) {
      words::Store(dst + o, word);
      i += words::Size;
      o += words::Size;
      continue;
    }
    size_t run = words::FirstFlagged(high);
    if (apart || o + words::Size <= i + run)
      words::Store(dst + o, word);
    else
      words::CopyShort(dst + o, src + i, run);
    i += run;
    o += run;
    return;
  }
  if (i == n) return;
  size_t run = words::FirstFlagged(words::AnyHigh(words::LoadTail(src + i, n - i, 0x80)));
  words::CopyShort(dst + o, src + i, run);
  i += run;
  o += run;
}

// Four converted letters in memory order. A zero byte among them marks a
// pair that was no two-byte sequence; ZerosOfFour flags it exactly on both
// byte orders, as no converted letter is the byte 1 a borrow could flag.
inline Cardinal PackFour(Byte a, Byte b, Byte c, Byte d) {
  if constexpr (std::endian::native == std::endian::little)
    return Cardinal{a} | Cardinal{b} << 8 | Cardinal{c} << 16 | Cardinal{d} << 24;
  return Cardinal{a} << 24 | Cardinal{b} << 16 | Cardinal{c} << 8 | Cardinal{d};
}
inline Cardinal ZerosOfFour(Cardinal four) { return (four - 0x01010101u) & ~four & 0x80808080u; }
inline size_t FirstOfFour(Cardinal flags) {
  if constexpr (std::endian::native == std::endian::little) return static_cast<size_t>(std::countr_zero(flags)) / 8;
  return static_cast<size_t>(std::countl_zero(flags)) / 8;
}

// Converts the run of two-byte sequences at src[i] (all of Cyrillic), four
// at a time while eight bytes are left, then one by one. All eight bytes of
// a step are read before anything is written. A step that meets the end of
// the run keeps the letters before it; its whole store is made only where
// it cannot overwrite input still to be read (apart, or far enough behind
// when converting in place), as in the ASCII step. A vector step over whole
// blocks was tried here and lost: Russian words are short.
inline void ConvertUtf8Pairs(const char* src, size_t n, char* dst, bool apart, size_t& i, size_t& o) {
  for (; i + 8 <= n; i += 8, o += 4) {
    const char* p = src + i;
    Cardinal four = PackFour(Cp1251FromUtf8Pair(p), Cp1251FromUtf8Pair(p + 2), Cp1251FromUtf8Pair(p + 4),
                             Cp1251FromUtf8Pair(p + 6));
    if (Cardinal zeros = ZerosOfFour(four)) {
      size_t letters = FirstOfFour(zeros);
      if (apart || o + sizeof four <= i + 2 * letters)
        std::memcpy(dst + o, &four, sizeof four);
      else
        words::CopyShort(dst + o, reinterpret_cast<const char*>(&four), letters);
      i += 2 * letters;
      o += letters;
      return;
    }
    std::memcpy(dst + o, &four, sizeof four);
  }
  for (; i + 1 < n; i += 2) {
    Byte b = Cp1251FromUtf8Pair(src + i);
    if (b == 0) return;
    dst[o++] = static_cast<char>(b);
  }
}

// The sequence at src[i], read no further than src[whole], decoded into its
// code page byte, or the byte there, as it is, when it begins none.
inline void ConvertSequence(const char* src, size_t whole, char* dst, size_t& i, size_t& o) {
  char32_t cp = 0;
  const int len = DecodeUtf8(src + i, src + whole, cp);
  dst[o++] = len == 0 ? src[i] : static_cast<char>(UnicodeToCp1251(cp));
  i += len == 0 ? 1 : static_cast<size_t>(len);
}

// Converts what begins with the byte above ASCII at src[i]: a run of
// two-byte letters within the first n bytes, else one sequence of any
// length decoded from bytes up to src[whole] (whole at least n; a caller
// converting a text in pieces lets a sequence run past the piece), else the
// byte that begins no sequence, as it is. Moves i and o past what it read
// and wrote; always at least one byte.
inline void ConvertHighBytes(const char* src, size_t n, size_t whole, char* dst, bool apart, size_t& i, size_t& o) {
  const size_t at = i;
  ConvertUtf8Pairs(src, n, dst, apart, i, o);
  if (i != at) return;
  ConvertSequence(src, whole, dst, i, o);
}

// Whether the n bytes at p (at most 16) are all ASCII, read as at most two
// words: names, numbers and dates, the most common texts a reader
// converts, are short and pass without the conversion loop.
inline bool IsShortAscii(const char* p, size_t n) {
  if (n >= words::Size) return words::AnyHigh(words::Load(p) | words::Load(p + n - words::Size)) == 0;
  return words::AnyHigh(words::LoadTail(p, n, 0)) == 0;
}
inline constexpr size_t ShortText = 2 * words::Size;

// The conversion loop behind Utf8ToAnsiBuffer: ASCII runs, runs of
// two-byte letters, and every other sequence through the general decoder.
// Kept out of line so that callers inline only the test for short ASCII.
[[gnu::noinline]] inline size_t ConvertUtf8Text(const char* src, size_t n, char* dst) {
  const bool apart = dst >= src + n || dst + n <= src;
  size_t i = 0;
  size_t o = 0;
  while (i < n) {
    if (static_cast<Byte>(src[i]) < 0x80) {
      // A lone ASCII byte before a letter, as a space between Russian
      // words, is not worth a word step.
      if (i + 1 < n && static_cast<Byte>(src[i + 1]) >= 0x80) {
        dst[o++] = src[i++];
      } else {
        CopyAsciiRun(src, n, dst, apart, i, o);
        if (i == n) break;
      }
    }
    // A byte above ASCII starts here.
    ConvertHighBytes(src, n, n, dst, apart, i, o);
  }
  return o;
}

}  // namespace detail

// UTF-8 to Windows-1251 into a caller's buffer of at least n bytes; answers
// the bytes written. The output never runs ahead of the input, so dst may
// be src itself (a conversion in place). Malformed bytes pass through one
// by one; a character without a Windows-1251 form becomes "?".
inline size_t Utf8ToAnsiBuffer(const char* src, size_t n, char* dst) {
  if (n <= detail::ShortText && detail::IsShortAscii(src, n)) {
    words::CopyShort(dst, src, n);
    return n;
  }
  return detail::ConvertUtf8Text(src, n, dst);
}

// Windows-1251 to UTF-8 into a caller's buffer of at least 3 * n bytes;
// answers the bytes written.
inline size_t AnsiToUtf8Buffer(const char* src, size_t n, char* dst) {
  size_t i = 0;
  size_t o = 0;
  while (i < n) {
    size_t run = AsciiRunLength(src + i, n - i);
    std::memcpy(dst + o, src + i, run);
    i += run;
    o += run;
    for (; i < n && static_cast<Byte>(src[i]) >= 0x80; ++i) {
      const TUtf8Form& form = Cp1251Utf8[static_cast<Byte>(src[i])];
      dst[o] = form.Bytes[0];
      dst[o + 1] = form.Bytes[1];
      if (form.Length == 3) dst[o + 2] = form.Bytes[2];
      o += form.Length;
    }
  }
  return o;
}

// Appends the conversion of s to out (s must not point into out).
inline void AppendUtf8ToAnsi(AnsiString& out, std::string_view s) {
  size_t ascii = AsciiRunLength(s.data(), s.size());
  out.append(s.data(), ascii);
  if (ascii == s.size()) return;
  s.remove_prefix(ascii);
  size_t at = out.size();
  out.resize(at + s.size());
  out.resize(at + Utf8ToAnsiBuffer(s.data(), s.size(), out.data() + at));
}
inline void AppendAnsiToUtf8(AnsiString& out, std::string_view s) {
  size_t ascii = AsciiRunLength(s.data(), s.size());
  out.append(s.data(), ascii);
  if (ascii == s.size()) return;
  s.remove_prefix(ascii);
  size_t at = out.size();
  out.resize(at + 3 * s.size());
  out.resize(at + AnsiToUtf8Buffer(s.data(), s.size(), out.data() + at));
}
// Converts a string in place.
inline void Utf8ToAnsiInPlace(AnsiString& s) { s.resize(Utf8ToAnsiBuffer(s.data(), s.size(), s.data())); }

// Whole-string conversions used at the edges.
inline UTF8String AnsiToUtf8(std::string_view s) {
  UTF8String r;
  AppendAnsiToUtf8(r, s);
  return r;
}
// Malformed bytes pass through one by one; a character without a
// Windows-1251 form becomes "?".
inline AnsiString Utf8ToAnsi(std::string_view s) {
  AnsiString r;
  AppendUtf8ToAnsi(r, s);
  return r;
}
UnicodeString AnsiToUnicode(std::string_view s);
// Units without a Windows-1251 form (surrogates included) become "?".
AnsiString UnicodeToAnsi(std::u16string_view s);
UTF8String UnicodeToUtf8(std::u16string_view s);
// Malformed UTF-8 bytes become U+FFFD.
UnicodeString Utf8ToUnicode(std::string_view s);

}  // namespace plat
