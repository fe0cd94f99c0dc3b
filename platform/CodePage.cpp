#include "CodePage.h"

#include <algorithm>
#include <array>

namespace plat {

namespace {

// The characters of bytes 0x80 to 0xFF.
constexpr char16_t kUpperHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// Capital and small letters of the upper half that are not in the
// contiguous blocks 0xC0-0xDF / 0xE0-0xFF.
constexpr Byte kCasePairs[][2] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
    {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
    {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
};

constexpr std::array<Byte, 256> MakeCaseTable(bool upper) {
  std::array<Byte, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<Byte>(i);
  auto pair = [&](int cap, int small) {
    if (upper) t[small] = static_cast<Byte>(cap);
    else t[cap] = static_cast<Byte>(small);
  };
  for (int i = 0; i < 26; ++i) pair('A' + i, 'a' + i);
  for (int i = 0; i < 32; ++i) pair(0xC0 + i, 0xE0 + i);
  for (auto& p : kCasePairs) pair(p[0], p[1]);
  return t;
}

constexpr std::array<char16_t, 256> MakeChars() {
  std::array<char16_t, 256> t{};
  for (int i = 0; i < 128; ++i) t[i] = static_cast<char16_t>(i);
  for (int i = 0; i < 128; ++i) t[128 + i] = kUpperHalf[i];
  return t;
}

constexpr std::array<TUtf8Form, 256> MakeUtf8Forms() {
  std::array<TUtf8Form, 256> t{};
  for (int i = 0; i < 256; ++i) {
    char32_t u = i < 128 ? static_cast<char32_t>(i) : kUpperHalf[i - 128];
    TUtf8Form& f = t[i];
    if (u < 0x80) {
      f.Length = 1;
      f.Bytes[0] = static_cast<char>(u);
    } else if (u < 0x800) {
      f.Length = 2;
      f.Bytes[0] = static_cast<char>(0xC0 | (u >> 6));
      f.Bytes[1] = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      f.Length = 3;
      f.Bytes[0] = static_cast<char>(0xE0 | (u >> 12));
      f.Bytes[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      f.Bytes[2] = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return t;
}

// Every character of the upper half falls into one of the two windows.
template <size_t N>
constexpr std::array<Byte, N> MakeReverse(char32_t base) {
  std::array<Byte, N> t{};
  for (int i = 0; i < 128; ++i) {
    char32_t u = kUpperHalf[i];
    if (u >= base && u < base + N) t[u - base] = static_cast<Byte>(0x80 + i);
  }
  return t;
}

constexpr bool AllInWindows() {
  for (char16_t u : kUpperHalf)
    if (u >= Cp1251LowEnd && (u < Cp1251SignBase || u >= Cp1251SignEnd)) return false;
  return true;
}
static_assert(AllInWindows(), "a character of the code page lies outside the reverse tables");

constexpr std::array<Byte, Cp1251LowEnd> kFromLow = MakeReverse<Cp1251LowEnd>(0);

// Every two-byte sequence stands for a code point from U+0080 to U+07FF
// (U+0000 to U+007F for the overlong leads 0xC0 and 0xC1, which are left
// out); the reverse table answers for those it covers.
constexpr std::array<Byte, Utf8PairCount> MakeUtf8Pairs() {
  std::array<Byte, Utf8PairCount> t{};
  for (size_t lead = 0xC2; lead <= 0xDF; ++lead)
    for (size_t trail = 0x80; trail <= 0xBF; ++trail) {
      size_t cp = (lead & 0x1F) << 6 | (trail & 0x3F);
      Byte b = cp < kFromLow.size() ? kFromLow[cp] : 0;
      t[lead << 8 | trail] = b != 0 ? b : NoCp1251Char;
    }
  return t;
}

template <class Map>
AnsiString MapBytes(std::string_view s, Map map) {
  AnsiString r(s);
  for (char& c : r) c = map(c);
  return r;
}

}  // namespace

extern const std::array<Byte, 256> Cp1251Uppers = MakeCaseTable(true);
extern const std::array<Byte, 256> Cp1251Lowers = MakeCaseTable(false);
extern const std::array<char16_t, 256> Cp1251Chars = MakeChars();
extern const std::array<TUtf8Form, 256> Cp1251Utf8 = MakeUtf8Forms();
extern const std::array<Byte, Cp1251LowEnd> Cp1251FromLow = kFromLow;
extern const std::array<Byte, Cp1251SignEnd - Cp1251SignBase> Cp1251FromSigns =
    MakeReverse<Cp1251SignEnd - Cp1251SignBase>(Cp1251SignBase);
extern const std::array<Byte, Utf8PairCount> Cp1251FromUtf8Pairs = MakeUtf8Pairs();

AnsiString AnsiUpperCase(std::string_view s) {
  return MapBytes(s, [](char c) { return AnsiUpperChar(c); });
}

AnsiString AnsiLowerCase(std::string_view s) {
  return MapBytes(s, [](char c) { return AnsiLowerChar(c); });
}

void AnsiUpperInPlace(char* s, size_t n) {
  for (size_t i = 0; s && i < n; ++i) s[i] = AnsiUpperChar(s[i]);
}

void AnsiLowerInPlace(char* s, size_t n) {
  for (size_t i = 0; s && i < n; ++i) s[i] = AnsiLowerChar(s[i]);
}

namespace {

// Walks UTF-8 text: onChar gets each well-formed code point, onBad each
// byte that starts no well-formed sequence.
template <class OnChar, class OnBad>
void ForEachUtf8(std::string_view s, OnChar onChar, OnBad onBad) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    char32_t cp = 0;
    int len = DecodeUtf8(p, end, cp);
    if (len == 0) {
      onBad(*p++);
      continue;
    }
    onChar(cp);
    p += len;
  }
}

}  // namespace

UnicodeString AnsiToUnicode(std::string_view s) {
  UnicodeString r(s.size(), u'\0');
  for (size_t i = 0; i < s.size(); ++i) r[i] = Cp1251ToUnicode(static_cast<Byte>(s[i]));
  return r;
}

AnsiString UnicodeToAnsi(std::u16string_view s) {
  AnsiString r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t u = s[i];
    // A surrogate pair is one character, and never in the code page.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
    r.push_back(static_cast<char>(UnicodeToCp1251(u)));
  }
  return r;
}

UTF8String UnicodeToUtf8(std::u16string_view s) {
  UTF8String r;
  r.reserve(s.size() * 2);
  char buf[4];
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    r.append(buf, EncodeUtf8(cp, buf));
  }
  return r;
}

UnicodeString Utf8ToUnicode(std::string_view s) {
  UnicodeString r;
  r.reserve(s.size());
  ForEachUtf8(
      s,
      [&](char32_t cp) {
        if (cp >= 0x10000) {
          cp -= 0x10000;
          r.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
          r.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
          r.push_back(static_cast<char16_t>(cp));
        }
      },
      [&](char) { r.push_back(u'\xFFFD'); });
  return r;
}

}  // namespace plat
