#include "uDeclension.h"

#include "CodePage.h"

#include <cstring>
#include <string_view>

namespace abllib {

namespace {

using Forms = const char* const[dcCount];

// Marks that may follow a word in a phrase; they are taken off before the
// word is declined and put back after it.
constexpr std::string_view TrailingMarks = ",.:;/|\\+()%?*!№";

constexpr const char* Prepositions[] = {"без", "в",   "для", "за",   "из",  "к",   "на",
                                        "над", "о",   "об",  "от",   "по",  "под", "пред",
                                        "при", "про", "с",   "у",    "через"};
// Words that head a phrase's tail and never change with it, in the three
// spellings a title may use.
constexpr const char* FixedWords[] = {
    "класса",  "Класса",  "КЛАССА",  "разряда", "Разряда", "РАЗРЯДА", "ступени", "Ступени", "СТУПЕНИ",
    "степени", "Степени", "СТЕПЕНИ", "генерал", "Генерал", "ГЕНЕРАЛ", "области", "Области", "ОБЛАСТИ",
    "района",  "Района",  "РАЙОНА",  "города",  "Города",  "ГОРОДА",  "поселка", "Поселка", "ПОСЕЛКА",
    "села",    "Села",    "СЕЛА",    "деревни", "Деревни", "ДЕРЕВНИ"};
// Masculine words ending in a consonant whose accusative is the genitive.
constexpr const char* PersonWords[] = {"майор",      "Майор",      "МАЙОР",      "доктор",   "Доктор",
                                       "ДОКТОР",     "санитар",    "Санитар",    "САНИТАР",  "губернатор",
                                       "Губернатор", "ГУБЕРНАТОР", "директор",   "Директор", "ДИРЕКТОР",
                                       "инженер",    "Инженер",    "ИНЖЕНЕР",    "инспектор", "Инспектор",
                                       "ИНСПЕКТОР"};
// Genitive forms of units that stay as they are inside a title.
constexpr const char* UnitWords[] = {"района",   "Района",   "РАЙОНА",   "департамента", "Департамента",
                                     "ДЕПАРТАМЕНТА", "отдела", "Отдела", "ОТДЕЛА",       "договора",
                                     "Договора", "ДОГОВОРА", "сектора",  "Сектора",      "СЕКТОРА"};
constexpr const char* BranchWords[] = {"отделения", "Отделения"};

template <size_t N>
bool OneOf(std::string_view word, const char* const (&list)[N]) {
  for (const char* item : list)
    if (word == item) return true;
  return false;
}

enum TRuleFlag : unsigned {
  rfAppend = 1,       // the form is added to the whole word
  rfStop = 2,         // no later rule is tried
  rfAdjective = 4,    // the word is taken for an adjective
  rfLettersNot = 8,   // the letter before the ending is none of Letters
  rfWordsOr = 16,     // the word may instead be one of Words
  rfWordsAnd = 32,    // the word must also be one of Words
  rfUnchanged = 64,   // the word stays as it is
  rfLowerOnly = 128,  // Words are checked for lower-case words only
};

struct TDeclRule {
  const char* Ending = "";            // the word ends in this
  Integer Replace = 0;                // how many of its last letters the form replaces
  const char* Letters = nullptr;      // the letter before the ending (the last one for no ending)
  const char* const* Words = nullptr;
  size_t WordCount = 0;
  unsigned Flags = 0;
  Forms Cases = {"", "", "", "", "", ""};
};

template <size_t N>
constexpr TDeclRule WithWords(TDeclRule rule, const char* const (&list)[N]) {
  rule.Words = list;
  rule.WordCount = N;
  return rule;
}

const TDeclRule Rules[] = {
    {"", 0, "бгджзлмнпрсфхцчшщ", nullptr, 0, rfAppend, {"", "а", "у", "", "ом", "е"}},
    WithWords({"", 0, "вкт", nullptr, 0, rfAppend | rfWordsOr, {"", "а", "у", "а", "ом", "е"}}, PersonWords),
    {"ок", 2, nullptr, nullptr, 0, 0, {"ок", "ка", "ку", "ок", "ком", "ке"}},
    {"ич", 1, nullptr, nullptr, 0, 0, {"ч", "ча", "чу", "ча", "чем", "че"}},
    {"ов", 2, nullptr, nullptr, 0, 0, {"ов", "ова", "ову", "ова", "овым", "ове"}},
    {"ин", 2, nullptr, nullptr, 0, 0, {"ин", "ина", "ину", "ина", "иным", "ине"}},
    {"ь", 1, nullptr, nullptr, 0, 0, {"ь", "я", "ю", "ь", "ём", "е"}},
    {"ть", 2, nullptr, nullptr, 0, 0, {"ть", "ти", "ти", "ть", "тём", "ти"}},
    {"ль", 2, nullptr, nullptr, 0, 0, {"ль", "ля", "лю", "ль", "лем", "ле"}},
    {"й", 1, nullptr, nullptr, 0, rfAdjective, {"й", "я", "ю", "я", "ем", "е"}},
    {"ай", 2, nullptr, nullptr, 0, rfAdjective, {"ай", "ая", "аю", "ай", "аем", "ае"}},
    {"ий", 2, nullptr, nullptr, 0, rfAdjective, {"ий", "ия", "ию", "ия", "ием", "ии"}},
    {"ший", 3, nullptr, nullptr, 0, rfAdjective, {"ший", "шего", "шему", "шего", "шим", "шем"}},
    {"щий", 3, nullptr, nullptr, 0, rfAdjective, {"щий", "щего", "щему", "щего", "щим", "щем"}},
    {"ний", 3, nullptr, nullptr, 0, rfAdjective, {"ний", "него", "нему", "него", "ним", "нем"}},
    {"кий", 3, nullptr, nullptr, 0, rfAdjective, {"кий", "кого", "кому", "кий", "ким", "ком"}},
    {"ой", 2, nullptr, nullptr, 0, rfAdjective, {"ой", "ого", "ому", "ой", "ым", "ом"}},
    {"ый", 2, nullptr, nullptr, 0, rfAdjective, {"ый", "ого", "ому", "ого", "ым", "ом"}},
    WithWords({"а", 0, nullptr, nullptr, 0, rfWordsAnd | rfUnchanged | rfStop, {}}, UnitWords),
    {"а", 1, "бвдлмнпрсть", nullptr, 0, rfStop, {"а", "ы", "е", "у", "ой", "е"}},
    {"а", 1, "бвдлмнпрсть", nullptr, 0, rfLettersNot, {"а", "и", "е", "у", "ой", "е"}},
    {"сть", 3, nullptr, nullptr, 0, rfStop, {"сть", "сти", "сти", "сть", "стью", "сти"}},
    {"я", 1, nullptr, nullptr, 0, 0, {"я", "и", "е", "ю", "ей", "е"}},
    {"яя", 2, nullptr, nullptr, 0, 0, {"яя", "ей", "ей", "юю", "ей", "ей"}},
    WithWords({"ия", 0, nullptr, nullptr, 0, rfWordsAnd | rfUnchanged | rfStop | rfLowerOnly, {}}, BranchWords),
    {"ия", 2, nullptr, nullptr, 0, 0, {"ия", "ии", "ии", "ию", "ией", "ии"}},
    {"ая", 2, nullptr, nullptr, 0, rfAdjective, {"ая", "ой", "ой", "ую", "ой", "ой"}},
    {"о", 1, nullptr, nullptr, 0, 0, {"о", "а", "у", "о", "ом", "е"}},
    {"е", 1, nullptr, nullptr, 0, 0, {"е", "я", "ю", "е", "ем", "е"}},
    {"ие", 2, nullptr, nullptr, 0, 0, {"ие", "ия", "ию", "ие", "ием", "ии"}},
    {"це", 2, nullptr, nullptr, 0, 0, {"це", "ца", "цу", "це", "цем", "це"}},
    {"ое", 2, nullptr, nullptr, 0, rfAdjective, {"ое", "ого", "ому", "ое", "ым", "ом"}},
    {"мя", 2, nullptr, nullptr, 0, 0, {"мя", "мени", "мени", "мя", "менем", "мени"}},
};

// A word and the spelling its endings are compared and written in.
struct TWordView {
  std::string_view Word;
  bool Upper = false;

  AnsiString Spelt(const char* text) const { return Upper ? plat::AnsiUpperCase(text) : AnsiString(text); }
  bool EndsWith(const char* ending) const {
    const AnsiString spelt = Spelt(ending);
    return Word.size() >= spelt.size() && Word.substr(Word.size() - spelt.size()) == spelt;
  }
};

bool InWords(const TDeclRule& rule, std::string_view word) {
  for (size_t i = 0; i < rule.WordCount; ++i)
    if (word == rule.Words[i]) return true;
  return false;
}

bool LetterBeforeFits(const TDeclRule& rule, const TWordView& w) {
  const size_t endingSize = std::strlen(rule.Ending);
  if (w.Word.size() <= endingSize) return false;
  const char letter = w.Word[w.Word.size() - endingSize - 1];
  const bool listed = w.Spelt(rule.Letters).find(letter) != AnsiString::npos;
  return (rule.Flags & rfLettersNot) ? !listed : listed;
}

bool RuleApplies(const TDeclRule& rule, const TWordView& w) {
  if (!w.EndsWith(rule.Ending)) return false;
  if (rule.Flags & rfWordsAnd) return !(w.Upper && (rule.Flags & rfLowerOnly)) && InWords(rule, w.Word);
  const bool letterFits = !rule.Letters || LetterBeforeFits(rule, w);
  if (rule.Flags & rfWordsOr) return letterFits || InWords(rule, w.Word);
  return letterFits;
}

bool IsLowerWord(std::string_view word) {
  const char last = word.back();
  return plat::AnsiUpperChar(last) != last;
}

bool KeptAsIs(const TWordView& w) {
  if (w.EndsWith("го") || OneOf(w.Word, FixedWords)) return true;
  for (const char* preposition : Prepositions)
    if (w.Word == w.Spelt(preposition)) return true;
  return false;
}

}  // namespace

AnsiString DeclineWord(const AnsiString& word, Integer caseNo, bool& adjective) {
  if (word.empty() || caseNo < 0 || caseNo >= dcCount) return word;
  if (word.size() == 1 && word[0] >= '0' && word[0] <= '9') return word;
  std::string_view base = word;
  std::string_view mark;
  if (TrailingMarks.find(base.back()) != std::string_view::npos) {
    mark = base.substr(base.size() - 1);
    base.remove_suffix(1);
  }
  if (base.empty()) return word;
  const TWordView w{base, !IsLowerWord(base)};
  if (KeptAsIs(w)) return word;
  adjective = false;
  // Without a mark a word no rule knows comes back empty, as callers of
  // the phrase routine have always seen it.
  AnsiString result = mark.empty() ? AnsiString() : AnsiString(base);
  for (const TDeclRule& rule : Rules) {
    if (!RuleApplies(rule, w)) continue;
    if (rule.Flags & rfUnchanged) {
      result = base;
    } else {
      const size_t keep = (rule.Flags & rfAppend) ? base.size() : base.size() - static_cast<size_t>(rule.Replace);
      result = AnsiString(base.substr(0, keep)) + w.Spelt(rule.Cases[caseNo]);
    }
    if (rule.Flags & rfAdjective) adjective = true;
    if (rule.Flags & rfStop) break;
  }
  return result + AnsiString(mark);
}

namespace {

// The text with blanks and control characters taken off its end.
AnsiString TrimmedRight(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return AnsiString(text);
}

AnsiString Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  return TrimmedRight(text);
}

// Both halves of a hyphenated word declined.
AnsiString DeclineHyphenated(std::string_view word, size_t hyphen, Integer caseNo, bool& adjective) {
  AnsiString result = DeclineWord(TrimmedRight(word.substr(0, hyphen)), caseNo, adjective);
  return result + "-" + DeclineWord(AnsiString(word.substr(hyphen + 1)), caseNo, adjective);
}

}  // namespace

AnsiString DeclinePhrase(const AnsiString& text, Integer caseNo, Integer declineAll) {
  bool adjective = false;
  AnsiString result;
  bool first = true;
  std::string_view rest = text;
  for (size_t blank = rest.find(' '); blank != std::string_view::npos; blank = rest.find(' ')) {
    const std::string_view part = rest.substr(0, blank);
    const AnsiString word = TrimmedRight(part);
    if (first) {
      result = DeclineWord(word, caseNo, adjective);
    } else if (!declineAll) {
      result += " " + (adjective ? DeclineWord(word, caseNo, adjective) : word);
    } else if (const size_t hyphen = part.find('-'); hyphen != std::string_view::npos) {
      result += " " + DeclineHyphenated(part, hyphen, caseNo, adjective);
    } else {
      result += " " + DeclineWord(word, caseNo, adjective);
    }
    first = false;
    rest.remove_prefix(blank + 1);
  }
  const AnsiString last(rest);
  if (const size_t hyphen = rest.find('-'); hyphen != std::string_view::npos) {
    result += (first ? "" : " ") + DeclineHyphenated(rest, hyphen, caseNo, adjective);
  } else if (!declineAll && !adjective) {
    result = first ? DeclineWord(last, caseNo, adjective) : result + " " + last;
  } else {
    result = Trimmed(result + " " + DeclineWord(last, caseNo, adjective));
  }
  return result;
}

}  // namespace abllib
