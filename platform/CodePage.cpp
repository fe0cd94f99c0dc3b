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

// Reverse lookup: the Cyrillic block U+0400-U+049F by table, the rest of
// the upper half (Latin-1 signs, punctuation) by a short search.
constexpr char32_t kCyrBase = 0x0400;
constexpr size_t kCyrSize = 0xA0;

constexpr std::array<Byte, kCyrSize> MakeCyrillicTable() {
  std::array<Byte, kCyrSize> t{};
  for (int i = 0; i < 128; ++i) {
    char32_t u = kUpperHalf[i];
    if (u >= kCyrBase && u < kCyrBase + kCyrSize) t[u - kCyrBase] = static_cast<Byte>(0x80 + i);
  }
  return t;
}
constexpr auto kCyrillic = MakeCyrillicTable();

struct TSignEntry {
  char16_t Unicode;
  Byte Code;
};

constexpr size_t CountSigns() {
  size_t n = 0;
  for (char16_t u : kUpperHalf)
    if (u < kCyrBase || u >= kCyrBase + kCyrSize) ++n;
  return n;
}

constexpr std::array<TSignEntry, CountSigns()> MakeSignTable() {
  std::array<TSignEntry, CountSigns()> t{};
  size_t n = 0;
  for (int i = 0; i < 128; ++i) {
    char16_t u = kUpperHalf[i];
    if (u < kCyrBase || u >= kCyrBase + kCyrSize) t[n++] = {u, static_cast<Byte>(0x80 + i)};
  }
  // Sorted by character for a binary search.
  for (size_t i = 1; i < t.size(); ++i)
    for (size_t j = i; j > 0 && t[j - 1].Unicode > t[j].Unicode; --j) std::swap(t[j - 1], t[j]);
  return t;
}
constexpr auto kSigns = MakeSignTable();

template <class Map>
AnsiString MapBytes(std::string_view s, Map map) {
  AnsiString r(s);
  for (char& c : r) c = map(c);
  return r;
}

}  // namespace

extern const std::array<Byte, 256> Cp1251Uppers = MakeCaseTable(true);
extern const std::array<Byte, 256> Cp1251Lowers = MakeCaseTable(false);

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

char16_t Cp1251ToUnicode(Byte b) { return b < 0x80 ? b : kUpperHalf[b - 0x80]; }

bool TryUnicodeToCp1251(char32_t cp, Byte& b) {
  if (cp < 0x80) {
    b = static_cast<Byte>(cp);
    return true;
  }
  if (cp >= kCyrBase && cp < kCyrBase + kCyrSize) {
    b = kCyrillic[cp - kCyrBase];
    return b != 0;
  }
  auto it = std::lower_bound(kSigns.begin(), kSigns.end(), cp,
                             [](const TSignEntry& e, char32_t v) { return e.Unicode < v; });
  if (it == kSigns.end() || it->Unicode != cp) return false;
  b = it->Code;
  return true;
}

Byte UnicodeToCp1251(char32_t cp) {
  Byte b = 0;
  return TryUnicodeToCp1251(cp, b) ? b : NoCp1251Char;
}

int DecodeUtf8(const char* p, const char* end, char32_t& cp) {
  if (p >= end) return 0;
  Byte b0 = static_cast<Byte>(*p);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  int len = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else return 0;
  if (end - p < len) return 0;
  for (int i = 1; i < len; ++i) {
    Byte b = static_cast<Byte>(p[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

int EncodeUtf8(char32_t cp, char* out) {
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

UTF8String AnsiToUtf8(std::string_view s) {
  UTF8String r;
  r.reserve(s.size() * 2);
  char buf[4];
  for (char c : s) r.append(buf, EncodeUtf8(Cp1251ToUnicode(static_cast<Byte>(c)), buf));
  return r;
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

AnsiString Utf8ToAnsi(std::string_view s) {
  AnsiString r;
  r.reserve(s.size());
  ForEachUtf8(
      s, [&](char32_t cp) { r.push_back(static_cast<char>(UnicodeToCp1251(cp))); },
      [&](char bad) { r.push_back(bad); });
  return r;
}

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
