#include "Collation.h"

#include "CodePage.h"

#include <array>
#include <cstring>

namespace plat {

namespace {

// Small letters in alphabetical order; the letters of the other Cyrillic
// alphabets of the code page sit beside their nearest Russian letters.
constexpr std::string_view kLatin = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kCyrillicLetters = "абвгґдђѓеёєжзѕиіїйјклљмнњопрстћќуўфхцчџшщъыьэюя";

struct TWeights {
  std::array<Word, 256> Primary{};
  std::array<Byte, 256> Upper{};  // 1 for a capital letter
};

bool IsLetterOrDigit(Byte b) {
  if (b >= '0' && b <= '9') return true;
  Byte small = Cp1251Lowers[b];
  return kLatin.find(static_cast<char>(small)) != std::string_view::npos ||
         kCyrillicLetters.find(static_cast<char>(small)) != std::string_view::npos;
}

TWeights MakeWeights() {
  TWeights w;
  Word next = 0;
  for (int b = 0; b < 256; ++b)
    if (!IsLetterOrDigit(static_cast<Byte>(b))) w.Primary[b] = next++;
  for (int b = '0'; b <= '9'; ++b) w.Primary[b] = next++;
  auto letters = [&](std::string_view alphabet) {
    for (char c : alphabet) {
      Byte small = static_cast<Byte>(c);
      Byte cap = Cp1251Uppers[small];
      w.Primary[small] = next;
      w.Primary[cap] = next;
      if (cap != small) w.Upper[cap] = 1;
      ++next;
    }
  };
  letters(kLatin);
  letters(kCyrillicLetters);
  return w;
}

const TWeights& Weights() {
  static const TWeights w = MakeWeights();
  return w;
}

// One character's keys at the three levels.
struct TKey {
  UInt64 Primary = 0;
  Byte Upper = 0;
  UInt64 Raw = 0;
};

struct TAnsiKeys {
  const TWeights& W;
  TKey operator()(char c) const {
    Byte b = static_cast<Byte>(c);
    return {W.Primary[b], W.Upper[b], b};
  }
};

struct TWideKeys {
  const TWeights& W;
  TKey operator()(char16_t u) const {
    Byte b = 0;
    if (TryUnicodeToCp1251(u, b)) return {W.Primary[b], W.Upper[b], b};
    return {0x10000u + u, 0, 0x10000u + u};
  }
};

inline Integer Sign(Int64 v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

template <class Str, class Keys>
Integer Collate(const Str& a, const Str& b, bool caseSensitive, Keys keys) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  Integer caseDiff = 0;
  Integer rawDiff = 0;
  for (size_t i = 0; i < n; ++i) {
    TKey ka = keys(a[i]);
    TKey kb = keys(b[i]);
    if (ka.Primary != kb.Primary) return ka.Primary < kb.Primary ? -1 : 1;
    if (caseDiff == 0 && ka.Upper != kb.Upper) caseDiff = ka.Upper < kb.Upper ? -1 : 1;
    if (rawDiff == 0 && ka.Raw != kb.Raw) rawDiff = ka.Raw < kb.Raw ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (!caseSensitive) return 0;
  return caseDiff != 0 ? caseDiff : rawDiff;
}

std::string_view View(const char* s) { return s ? std::string_view(s) : std::string_view(); }

std::string_view ViewL(const char* s, size_t maxLen) {
  if (!s) return {};
  return std::string_view(s, strnlen(s, maxLen));
}

// Compares the digit runs at a[i] and b[j] by value; advances both.
Integer CompareDigitRuns(std::string_view a, size_t& i, std::string_view b, size_t& j) {
  while (i < a.size() && a[i] == '0' && i + 1 < a.size() && IsDigit(a[i + 1])) ++i;
  while (j < b.size() && b[j] == '0' && j + 1 < b.size() && IsDigit(b[j + 1])) ++j;
  size_t si = i, sj = j;
  while (i < a.size() && IsDigit(a[i])) ++i;
  while (j < b.size() && IsDigit(b[j])) ++j;
  size_t la = i - si, lb = j - sj;
  if (la != lb) return la < lb ? -1 : 1;
  return Sign(a.substr(si, la).compare(b.substr(sj, lb)));
}

}  // namespace

Integer AnsiCompareStr(std::string_view a, std::string_view b) {
  return Collate(a, b, true, TAnsiKeys{Weights()});
}

Integer AnsiCompareText(std::string_view a, std::string_view b) {
  return Collate(a, b, false, TAnsiKeys{Weights()});
}

Word AnsiPrimaryWeight(char c) { return Weights().Primary[static_cast<Byte>(c)]; }

const Word* AnsiPrimaryWeights() { return Weights().Primary.data(); }

bool AnsiSameStr(std::string_view a, std::string_view b) { return a == b; }

Integer AnsiStrComp(const char* a, const char* b) { return AnsiCompareStr(View(a), View(b)); }

Integer AnsiStrIComp(const char* a, const char* b) { return AnsiCompareText(View(a), View(b)); }

Integer AnsiStrLComp(const char* a, const char* b, size_t maxLen) {
  return AnsiCompareStr(ViewL(a, maxLen), ViewL(b, maxLen));
}

Integer AnsiStrLIComp(const char* a, const char* b, size_t maxLen) {
  return AnsiCompareText(ViewL(a, maxLen), ViewL(b, maxLen));
}

Integer WideCompareStr(std::u16string_view a, std::u16string_view b) {
  return Collate(a, b, true, TWideKeys{Weights()});
}

Integer WideCompareText(std::u16string_view a, std::u16string_view b) {
  return Collate(a, b, false, TWideKeys{Weights()});
}

bool WideSameText(std::u16string_view a, std::u16string_view b) { return WideCompareText(a, b) == 0; }

Integer NaturalCompareText(std::string_view a, std::string_view b) {
  const TAnsiKeys keys{Weights()};
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      if (Integer r = CompareDigitRuns(a, i, b, j)) return r;
      continue;
    }
    TKey ka = keys(a[i++]);
    TKey kb = keys(b[j++]);
    if (ka.Primary != kb.Primary) return ka.Primary < kb.Primary ? -1 : 1;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  return AnsiCompareStr(a, b);
}

}  // namespace plat
