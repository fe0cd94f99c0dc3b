/*
 * Puts Russian surnames, first names and patronymics into an oblique case by their endings, and
 * splits and capitalizes full names. DeclineName picks the rules by the kind of name; they compare
 * endings in capitals, and the first match cuts some letters and adds a tail in small ones.
 * Surnames and patronymics that match nothing come back unchanged. The rules are told no gender:
 * SurnameDeclined answers separately whether a surname changes at all. Letters are single bytes of
 * Windows-1251, and no state is kept between calls.
 */
#include "uDeclension.h"

#include "CodePage.h"
#include "StrUtils.h"

#include <cstring>
#include <initializer_list>

namespace books {

namespace {

// The word's last n letters in capitals; shorter words give all of them.
AnsiString EndingOf(const AnsiString& word, size_t n) {
  // The size is compared first because the subtraction would wrap for a shorter word.
  return plat::AnsiUpperCase(word.size() > n ? word.substr(word.size() - n) : word);
}

// Compares whole texts, so the ending must be cut to the length of those listed.
bool OneOf(const AnsiString& ending, std::initializer_list<const char*> endings) {
  for (const char* e : endings)
    if (ending == e) return true;
  return false;
}

// The word without its last n letters, followed by tail.
AnsiString Replaced(const AnsiString& word, size_t n, const char* tail) {
  // The smaller of the two lengths keeps the subtraction from wrapping; a word shorter than n
  // gives the tail alone.
  return word.substr(0, word.size() - std::min(n, word.size())) + tail;
}

// One form per case: genitive, dative, accusative, ablative.
using TForms = std::array<const char*, NameCaseCount>;

// The case is the index into tails, so their order must follow TNameCase.
AnsiString ReplaceByCase(const AnsiString& word, size_t n, const TForms& tails, TNameCase nameCase) {
  return Replaced(word, n, tails[nameCase]);
}

char LastUpper(const AnsiString& word, size_t fromEnd) {
  return word.size() > fromEnd ? plat::AnsiUpperChar(word[word.size() - 1 - fromEnd]) : '\0';
}

// strchr also finds the closing zero, so the '\0' LastUpper gives for a short word is ruled out
// first.
bool IsIn(char c, const char* letters) { return c != '\0' && std::strchr(letters, c) != nullptr; }

}  // namespace

// ---- surnames

AnsiString DeclineSurname(const AnsiString& word, TNameCase nameCase) {
  // A single letter, such as an initial, is not declined.
  if (word.size() <= 1) return word;
  const AnsiString e2 = EndingOf(word, 2);
  const AnsiString e3 = EndingOf(word, 3);
  if (OneOf(e2, {"ОВ", "ЕВ", "ЁВ", "ИН", "ЫН"})) return ReplaceByCase(word, 0, {"а", "у", "а", "ым"}, nameCase);
  // The length check guards the look at the third letter from the end. "Заец" becomes "Зайца" in
  // the genitive.
  if (e2 == "ЕЦ" && word.size() >= 3) {
    // Only a vowel written in small letters before "ец" keeps the "е" as "й".
    if (IsIn(word[word.size() - 3], "ёаеиоуыэюя"))
      return ReplaceByCase(word, 2, {"йца", "йцу", "йца", "йцем"}, nameCase);
    // After a consonant the vowel drops out: "Кравец" becomes "Кравца".
    return ReplaceByCase(word, 2, {"ца", "цу", "ца", "цем"}, nameCase);
  }
  if (e2 == "КА") return ReplaceByCase(word, 1, {"и", "е", "у", "ой"}, nameCase);
  // "Иванова" gives "Ивановой", but "Иванову" in the accusative.
  if (OneOf(e3, {"ОВА", "ЕВА", "ЁВА", "ИНА", "ЫНА"})) return ReplaceByCase(word, 1, {"ой", "ой", "у", "ой"}, nameCase);
  const bool accusative = nameCase == ncAccusative;
  // The ablative keeps the vowel and the other cases replace it: "Чайковский" gives "Чайковским"
  // but "Чайковского". The empty fourth tail is never reached.
  if (OneOf(e3, {"КИЙ", "НЫЙ", "ЛЫЙ"}) || (accusative && e3 == "ВОЙ"))
    return nameCase == ncAblative ? Replaced(word, 1, "м")
                                  : ReplaceByCase(word, 2, {"ого", "ому", "ого", ""}, nameCase);
  if (OneOf(e3, {"КАЯ", "ЛАЯ", "НАЯ"}) || (accusative && e3 == "ВАЯ"))
    return ReplaceByCase(word, 2, {"ой", "ой", "ую", "ой"}, nameCase);
  return word;
}

// ---- first names

AnsiString DeclineFirstName(const AnsiString& word, TNameCase nameCase) {
  if (word.size() <= 1) return word;
  const char last = LastUpper(word, 0);
  const char before = LastUpper(word, 1);
  const AnsiString whole = plat::AnsiUpperCase(word);
  // Taking the literal's first byte as the letter works because a letter is one byte here.
  if (last == "А"[0]) {
    // These consonants take "и": "Ольга" gives "Ольги", "Анна" gives "Анны".
    if (nameCase == ncGenitive) return Replaced(word, 1, IsIn(before, "КЖШЩЧГ") ? "и" : "ы");
    return ReplaceByCase(word, 1, {"", "е", "у", "ой"}, nameCase);
  }
  if (last == "Й"[0]) return ReplaceByCase(word, 1, {"я", "ю", "я", "ем"}, nameCase);
  if (last == "Я"[0]) {
    // "Мария" gives "Марии", "Наталья" gives "Наталье".
    if (nameCase == ncDative) return Replaced(word, 1, before == "И"[0] ? "и" : "е");
    if (nameCase == ncAblative) return Replaced(word, 1, whole == "ИЛЬЯ" ? "ёй" : "ей");
    return Replaced(word, 1, nameCase == ncGenitive ? "и" : "ю");
  }
  // Must come before the general soft sign rule, which would make "Любовя" of it; this gives
  // "Любови" and "Любовью".
  if (last == "Ь"[0] && whole == "ЛЮБОВЬ") {
    if (nameCase == ncAccusative) return word;
    return nameCase == ncAblative ? word + "ю" : Replaced(word, 1, "и");
  }
  if (last == "Ь"[0]) return ReplaceByCase(word, 1, {"я", "ю", "я", "ем"}, nameCase);
  // The rest are declined like "Иван": "Ивана", "Ивану", "Иваном".
  return ReplaceByCase(word, 0, {"а", "у", "а", "ом"}, nameCase);
}

// ---- patronymics

AnsiString DeclinePatronymic(const AnsiString& word, TNameCase nameCase) {
  if (word.empty()) return word;
  const char last = LastUpper(word, 0);
  if (last == "Ч"[0]) {
    if (nameCase != ncAblative) return ReplaceByCase(word, 0, {"а", "у", "а", ""}, nameCase);
    const AnsiString e3 = EndingOf(word, 3);
    // "Иванович" gives "Ивановичем", while "Ильич" below gives "Ильичом".
    if (word.size() >= 3 && e3 == "ВИЧ") return word + "ем";
    if (word.size() >= 3 && e3 == "ЬИЧ") return word + "ом";
    return word;
  }
  if (last == "А"[0]) return ReplaceByCase(word, 1, {"ы", "е", "у", "ой"}, nameCase);
  return word;
}

AnsiString DeclineName(TNameKind kind, const AnsiString& word, TNameCase nameCase) {
  switch (kind) {
    case nkSurname: return DeclineSurname(word, nameCase);
    case nkFirstName: return DeclineFirstName(word, nameCase);
    case nkPatronymic: return DeclinePatronymic(word, nameCase);
  }
  // Reached for a value outside the three kinds.
  return word;
}

// ---- full names

namespace {

// Bytes from C0 up are the Cyrillic letters, with A8 and B8 for "Ё" and "ё". The no-break space
// counts as a letter, so a double surname joined by it stays one part; a full stop does not, so
// "И.И." gives two.
bool IsWordChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || b >= 0xC0 || b == 0xA8 || b == 0xB8 || c == '"' ||
         c == '\'' || c == '-' || c == '_' || b == 0xA0;
}

bool StartsCapital(char previous) {
  return previous == ' ' || previous == '"' || previous == '\'' || previous == '-' ||
         static_cast<unsigned char>(previous) == 0xA0;
}

}  // namespace

// A line break inside the trimmed text makes each line a part, blanks within it included;
// otherwise parts are runs of word characters. Missing parts stay empty and surplus ones are
// dropped.
std::array<AnsiString, NameKindCount> SplitFullName(const AnsiString& fullName) {
  std::array<AnsiString, NameKindCount> parts;
  const AnsiString text = qrv::TrimAnsiStr(fullName);
  if (text.find_first_of("\r\n") != AnsiString::npos) {
    size_t start = 0;
    // After the last line start is one past the size, which ends the loop before substr could
    // throw. An empty line keeps its place as an empty part.
    for (Integer part = 0; part < NameKindCount && start <= text.size(); ++part) {
      size_t end = text.find_first_of("\r\n", start);
      if (end == AnsiString::npos) end = text.size();
      parts[static_cast<size_t>(part)] = qrv::TrimAnsiStr(text.substr(start, end - start));
      // A line break of two characters counts once.
      start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return parts;
  }
  size_t i = 0;
  for (Integer part = 0; part < NameKindCount; ++part) {
    while (i < text.size() && !IsWordChar(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && IsWordChar(text[i])) ++i;
    // Once the text runs out, start equals its size and the part is empty.
    parts[static_cast<size_t>(part)] = text.substr(start, i - start);
  }
  return parts;
}

// False for a woman's surname ending in a small consonant or soft sign, such as "Шевчук"; an empty
// surname gives true.
bool SurnameDeclined(const AnsiString& surname, const AnsiString& gender) {
  return !(gender == "Ж" && !surname.empty() && IsIn(surname.back(), "бвгджзклмнпрстфхцчшщь"));
}

// "иванова-ПЕТРОВА" becomes "Иванова-Петрова": the letter after a hyphen, quote or blank is raised
// and the others are lowered.
AnsiString CapitalizeName(const AnsiString& word) {
  AnsiString result = word;
  for (size_t i = 0; i < result.size(); ++i)
    result[i] =
        i == 0 || StartsCapital(result[i - 1]) ? plat::AnsiUpperChar(result[i]) : plat::AnsiLowerChar(result[i]);
  return result;
}

}  // namespace books
