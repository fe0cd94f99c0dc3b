// The hashed index of a data list by name: for every name asked, it answers
// the row the list's own ordered search answers (letter case aside, Russian
// letters, е apart from ё, duplicates, names the column cuts), also after
// rows came and went behind its back; the one-pass name compare agrees with
// the collation; and the lexer's constants, which a host may append to the
// list at any time, are substituted through it.
#include "ABLCompiler.h"
#include "ABLLexer.h"
#include "ABLNameIndex.h"
#include "ABLWords.h"

#include "CodePage.h"
#include "Collation.h"
#include "DataList.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qrv::abl {
namespace {

struct TListFree {
  void operator()(TDataList* list) const { plat::Free(list); }
};
using TOwnedList = std::unique_ptr<TDataList, TListFree>;

// A list of (Bind, Name) rows ordered by name, or by Bind and name.
TOwnedList NewNameList(bool scoped, Word nameWidth = 64) {
  TOwnedList list(plat::Construct<TDataList>("Names"));
  list->AddSectors({NewSector("Bind", sdtInt), NewSector("Name", sdtChar, nameWidth)});
  list->Open();
  list->SetOrder(scoped ? "Bind;Name" : "Name");
  return list;
}

void* AddName(TDataList* list, Integer bind, const AnsiString& name) {
  list->Append();
  void* rec = list->GetRecord();
  list->SectorByName("Bind")->SetBufInteger(rec, bind);
  list->SectorByName("Name")->SetBufString(rec, name);
  list->Post();
  return rec;
}

void* Searched(TDataList* list, bool scoped, Integer bind, const AnsiString& name) {
  void* rec = nullptr;
  const Integer found = scoped ? list->FindOrderedData({TConstValue(bind), TConstValue(name)}, rec)
                               : list->FindOrderedData({TConstValue(name)}, rec);
  return found >= 0 ? rec : nullptr;
}

// Every probe in every scope from 0 to 3 finds what the ordered search
// finds; a name the index says it surely has no row of has none in any
// scope.
void ExpectSameAsSearch(TNameIndex& index, TDataList* list, bool scoped, const std::vector<AnsiString>& probes) {
  for (Integer bind = 0; bind <= 3; ++bind)
    for (const AnsiString& probe : probes) {
      const bool none = index.SurelyNoName(probe, list->ChangeCount());
      void* const searched = Searched(list, scoped, bind, probe);
      EXPECT_EQ(searched, index.Find(bind, probe)) << "name " << AnsiToUtf8Print(probe) << " in scope " << bind;
      if (none) EXPECT_EQ(nullptr, searched) << "surely none, " << AnsiToUtf8Print(probe) << " in scope " << bind;
    }
}

const AnsiString LongName(70, 'q');

const std::vector<AnsiString>& StoredNames() {
  static const std::vector<AnsiString> names = {
      "Alpha", "beta", "BETA", "Счёт", "счет", "Сумма", "ИТОГ_2", "@адрес", "x", "X1", "_", LongName,
      AnsiString(63, 'w'), AnsiString(64, 'v')};
  return names;
}

const std::vector<AnsiString>& Probes() {
  static const std::vector<AnsiString> probes = {
      "alpha", "ALPHA", "Alpha", "Beta", "сЧЁт", "СЧЕТ", "счёт", "СУММА", "сумм", "итог_2", "@АДРЕС", "X", "x1",
      "_", "", "Alphas", "гамма", LongName, AnsiString(75, 'Q'), AnsiString(64, 'q'), AnsiString(63, 'W'),
      AnsiString(64, 'V'), AnsiString(63, 'v'), AnsiString("x\0y", 3)};
  return probes;
}

TEST(AblNameIndex, FindsWhatTheOrderedSearchFinds) {
  for (const bool scoped : {false, true}) {
    SCOPED_TRACE(scoped ? "by scope and name" : "by name");
    TOwnedList list = NewNameList(scoped);
    Integer bind = 0;
    for (const AnsiString& name : StoredNames()) AddName(list.get(), 1 + bind++ % 2, name);
    TNameIndex index(list.get(), scoped ? "Bind" : nullptr, "Name");
    ExpectSameAsSearch(index, list.get(), scoped, Probes());
    if (scoped) continue;
    EXPECT_NE(nullptr, index.Find("СЧЁТ"));
    EXPECT_NE(index.Find("СЧЁТ"), index.Find("СЧЕТ")) << "е and ё differ: Счёт and счет are two names";
    EXPECT_EQ(index.Find("beta"), index.Find("BeTa")) << "two rows of one name: the first answers";
  }
}

// A word as the lexer reads it (no zero byte) is answered as any name is,
// by a list ordered by name alone as the constants are: names the column
// cuts included, and rows a host appends behind the index's back.
TEST(AblNameIndex, WordsAreFoundAsTheOrderedSearchFindsThem) {
  TOwnedList list = NewNameList(false);
  TNameIndex index(list.get(), nullptr, "Name");
  std::vector<AnsiString> words;
  for (const AnsiString& probe : Probes())
    if (probe.find('\0') == AnsiString::npos) words.push_back(probe);
  const auto expectSame = [&](const char* when) {
    for (const AnsiString& word : words)
      EXPECT_EQ(Searched(list.get(), false, 0, word), index.FindWord(word)) << AnsiToUtf8Print(word) << ", " << when;
  };
  expectSame("an empty list");
  for (const AnsiString& name : StoredNames()) AddName(list.get(), 0, name);
  expectSame("the names stored");
  AddName(list.get(), 0, "гамма");
  expectSame("a row appended behind the index's back");
  EXPECT_NE(nullptr, index.FindWord("ГАММА"));
  EXPECT_EQ(index.FindWord("beta"), index.FindWord("BeTa")) << "two rows of one name: the first answers";
}

TEST(AblNameIndex, FollowsRowsAddedAndTakenAwayBehindItsBack) {
  TOwnedList list = NewNameList(true);
  TNameIndex index(list.get(), "Bind", "Name");
  for (const AnsiString& name : StoredNames()) AddName(list.get(), 1, name);
  ExpectSameAsSearch(index, list.get(), true, Probes());
  // Appended without telling the index, as a host appends constants.
  AddName(list.get(), 2, "ALPHA");
  AddName(list.get(), 1, "гамма");
  ExpectSameAsSearch(index, list.get(), true, Probes());
  // A second row of an indexed name, told of: the first in the list's order
  // is still the one found.
  const plat::UInt64 before = list->ChangeCount();
  void* second = AddName(list.get(), 1, "BETA");
  index.Added(second, before);
  ExpectSameAsSearch(index, list.get(), true, Probes());
  // Rows taken away are never answered (the sanitizers watch the freed rows).
  list->GotoFirst();
  list->Delete();
  ExpectSameAsSearch(index, list.get(), true, Probes());
  list->Clear();
  ExpectSameAsSearch(index, list.get(), true, Probes());
  EXPECT_EQ(nullptr, index.Find(1, "alpha"));
}

TEST(AblNameIndex, RowsToldOfAreFoundWithoutARebuild) {
  TOwnedList list = NewNameList(true);
  TNameIndex index(list.get(), "Bind", "Name");
  EXPECT_EQ(nullptr, index.Find(1, "f0"));
  std::vector<void*> rows;
  for (Integer i = 0; i < 50; ++i) {
    const plat::UInt64 before = list->ChangeCount();
    rows.push_back(AddName(list.get(), i % 3, "F" + std::to_string(i)));
    index.Added(rows.back(), before);
    EXPECT_EQ(rows.back(), index.Find(i % 3, "f" + std::to_string(i)));
  }
  for (Integer i = 0; i < 50; ++i) EXPECT_EQ(rows[static_cast<size_t>(i)], index.Find(i % 3, "f" + std::to_string(i)));
  EXPECT_EQ(nullptr, index.Find(1, "f0")) << "a name of another scope";
}

// A declaration looks its name up with FindBeforeAdd and then tells of its
// row through Added. Whatever came between (another look-up, a row of
// another scope or another name told of instead), the row is found by its
// own scope and name, and the name missed finds what the ordered search
// finds.
TEST(AblNameIndex, RowsToldOfAfterAMissAreFoundByTheirOwnKeys) {
  struct TCase {
    const char* What = "";
    Integer AddScope = 1;
    bool OtherName = false;
    bool LookUpBetween = false;
  };
  const TCase cases[] = {
      {"the name missed", 1, false, false},
      {"the name missed, in another scope", 2, false, false},
      {"another name", 1, true, false},
      {"the name missed, after a look-up of another key", 1, false, true},
  };
  for (const TCase& c : cases) {
    TOwnedList list = NewNameList(true);
    TNameIndex index(list.get(), "Bind", "Name");
    AddName(list.get(), 1, "Seed");
    const AnsiString missed = "Total";
    const AnsiString other = "Count";
    ASSERT_EQ(nullptr, index.FindBeforeAdd(1, missed)) << c.What;
    // A name of a shape the index holds, under a key it does not.
    if (c.LookUpBetween) EXPECT_EQ(nullptr, index.Find(2, "Seed")) << c.What;
    const AnsiString& name = c.OtherName ? other : missed;
    const plat::UInt64 before = list->ChangeCount();
    void* row = AddName(list.get(), c.AddScope, name);
    index.Added(row, before, c.AddScope, name);
    EXPECT_EQ(row, index.Find(c.AddScope, name)) << c.What;
    EXPECT_EQ(Searched(list.get(), true, 1, missed), index.Find(1, missed)) << c.What;
    EXPECT_EQ(Searched(list.get(), true, 2, "Seed"), index.Find(2, "Seed")) << c.What;
  }
}

// Declarations one after another, each name missed by FindBeforeAdd and
// its row told of with the name given, while the table grows under them:
// the slot the miss found is the one the row takes, so every row is found
// by its own key and by no other.
TEST(AblNameIndex, DeclarationsThroughTheirMissesSurviveGrowth) {
  TOwnedList list = NewNameList(true);
  TNameIndex index(list.get(), "Bind", "Name");
  const auto name = [](int i) { return "v" + std::to_string(i); };
  std::vector<void*> rows;
  for (int i = 0; i < 300; ++i) {
    const Integer scope = 1 + i % 3;
    ASSERT_EQ(nullptr, index.FindBeforeAdd(scope, name(i))) << "declaration " << i;
    const plat::UInt64 before = list->ChangeCount();
    rows.push_back(AddName(list.get(), scope, name(i)));
    index.Added(rows.back(), before, scope, name(i));
  }
  for (int i = 0; i < 300; ++i) {
    const Integer scope = 1 + i % 3;
    EXPECT_EQ(rows[static_cast<size_t>(i)], index.Find(scope, plat::AnsiUpperCase(name(i)))) << "declaration " << i;
    EXPECT_EQ(rows[static_cast<size_t>(i)], index.FindBeforeAdd(scope, name(i))) << "declaration " << i;
    EXPECT_EQ(nullptr, index.Find(scope % 3 + 1, name(i))) << "declaration " << i;
  }
}

// A zero byte at any place of a name of any length ends it as the column
// keeps it: the name is found as the ordered search finds it, through a
// look-up and through the miss a declaration makes first.
TEST(AblNameIndex, NamesWithAZeroByteAnywhereAreFoundAsTheColumnKeepsThem) {
  const AnsiString letters = "abcdefghijklmnopqrstu";
  for (size_t length = 1; length <= letters.size(); ++length) {
    for (size_t at = 0; at < length; ++at) {
      AnsiString name = letters.substr(0, length);
      name[at] = '\0';
      TOwnedList list = NewNameList(true);
      TNameIndex index(list.get(), "Bind", "Name");
      AddName(list.get(), 1, name);
      void* const searched = Searched(list.get(), true, 1, name);
      ASSERT_NE(nullptr, searched) << "length " << length << ", zero at " << at;
      EXPECT_EQ(searched, index.Find(1, name)) << "length " << length << ", zero at " << at;
      EXPECT_EQ(searched, index.FindBeforeAdd(1, name)) << "length " << length << ", zero at " << at;
    }
  }
}

// Keys of every length the column keeps whole, told of one by one while the
// table grows, then built anew after a row came behind the index's back,
// then told of again: each is found by its own spelling only (names that
// differ in the last letter or by one letter more are other names).
TEST(AblNameIndex, KeysOfEveryLengthSurviveGrowthAndRebuilds) {
  TOwnedList list = NewNameList(true);
  TNameIndex index(list.get(), "Bind", "Name");
  const auto name = [](size_t length) { return AnsiString(length - 1, 'n') + static_cast<char>('a' + length % 26); };
  const auto tell = [&](size_t length) {
    const plat::UInt64 before = list->ChangeCount();
    index.Added(AddName(list.get(), static_cast<Integer>(length % 3), name(length)), before);
  };
  const auto expectAllFound = [&](size_t told) {
    for (size_t length = 1; length <= told; ++length) {
      const Integer scope = static_cast<Integer>(length % 3);
      const AnsiString upper = plat::AnsiUpperCase(name(length));
      EXPECT_EQ(Searched(list.get(), true, scope, upper), index.Find(scope, upper)) << "length " << length;
      EXPECT_NE(nullptr, index.Find(scope, upper)) << "length " << length;
      EXPECT_EQ(nullptr, index.Find(scope, name(length) + "n")) << "length " << length;
      EXPECT_EQ(nullptr, index.Find(scope + 1, name(length))) << "length " << length;
    }
  };
  EXPECT_EQ(nullptr, index.Find(1, "a"));  // built while the list is empty: the rows below are told of
  for (size_t length = 1; length <= 40; ++length) tell(length);
  expectAllFound(40);
  AddName(list.get(), 7, "host");  // behind the index's back: a rebuild
  expectAllFound(40);
  for (size_t length = 41; length <= 63; ++length) tell(length);
  expectAllFound(63);
  EXPECT_NE(nullptr, index.Find(7, "HOST"));
}

// Every letter of a name counts in its key, whatever its place: over the
// lengths whose letters are folded several at a time and those folded one
// by one, a name is found spelt in other case, and not with any one of its
// letters changed.
TEST(AblNameIndex, EveryLetterOfANameCountsInItsKey) {
  const AnsiString letters = "аБвГдЕжЗиЙкЛмНоПр";
  for (const bool scoped : {false, true}) {
    SCOPED_TRACE(scoped ? "scoped" : "by name alone");
    TOwnedList list = NewNameList(scoped);
    TNameIndex index(list.get(), scoped ? "Bind" : nullptr, "Name");
    for (size_t length = 1; length <= letters.size(); ++length) AddName(list.get(), 1, letters.substr(0, length));
    for (size_t length = 1; length <= letters.size(); ++length) {
      const AnsiString name = letters.substr(0, length);
      EXPECT_NE(nullptr, index.Find(1, plat::AnsiUpperCase(name))) << "length " << length;
      for (size_t at = 0; at < length; ++at) {
        AnsiString other = name;
        other[at] = 'z';
        EXPECT_EQ(nullptr, index.Find(1, other)) << "length " << length << ", letter " << at;
      }
    }
  }
}

// Rows told of as they are added, the name read back from the row or given
// as the owner wrote it: either way a name the column cuts (too long for
// the column or for any stored text, or ended early by a zero byte) is
// found as the column keeps it, as the ordered search finds it.
TEST(AblNameIndex, RowsToldOfAreFoundAsTheColumnKeepsTheirNames) {
  const AnsiString endedEarly("zed\0tail", 8);
  // Longer than any text a column keeps, however wide the column.
  const size_t pastTextCap = static_cast<size_t>(SectorTextCap) + 300;
  // 64: names cut at the column's width; wider than the longest text kept:
  // names cut at that length.
  for (const Word width : {Word{64}, static_cast<Word>(SectorTextCap + 800)}) {
    for (const bool nameGiven : {false, true}) {
      SCOPED_TRACE(std::string(nameGiven ? "name given by the owner" : "name read from the row") + ", column width " +
                   std::to_string(width));
      TOwnedList list = NewNameList(true, width);
      TNameIndex index(list.get(), "Bind", "Name");
      EXPECT_EQ(nullptr, index.Find(1, "alpha"));  // built while the list is empty: the rows below are told of
      std::vector<AnsiString> names = StoredNames();
      names.push_back(endedEarly);
      names.push_back(AnsiString(90, 'z'));
      names.push_back(AnsiString(pastTextCap, 'y'));
      Integer scope = 0;
      Integer endedEarlyScope = 0;
      Integer pastCapScope = 0;
      for (const AnsiString& name : names) {
        scope = 1 + scope % 2;
        if (name == endedEarly) endedEarlyScope = scope;
        if (name.size() == pastTextCap) pastCapScope = scope;
        const plat::UInt64 before = list->ChangeCount();
        void* row = AddName(list.get(), scope, name);
        if (nameGiven)
          index.Added(row, before, scope, name);
        else
          index.Added(row, before);
      }
      std::vector<AnsiString> probes = Probes();
      for (const AnsiString& probe :
           {AnsiString("ZED"), endedEarly, AnsiString(63, 'Z'), AnsiString(90, 'z'), AnsiString(pastTextCap, 'Y'),
            AnsiString(static_cast<size_t>(SectorTextCap), 'Y'), AnsiString(static_cast<size_t>(SectorTextCap) - 1, 'y')})
        probes.push_back(probe);
      ExpectSameAsSearch(index, list.get(), true, probes);
      EXPECT_NE(nullptr, index.Find(endedEarlyScope, "Zed")) << "the name as the column keeps it";
      if (width > SectorTextCap) {
        EXPECT_NE(nullptr, index.Find(pastCapScope, AnsiString(static_cast<size_t>(SectorTextCap), 'Y')))
            << "the longest text kept";
      }
    }
  }
}

TEST(AblNameIndex, SameNameAgreesWithTheCollation) {
  // Every pair of single bytes, then the names of the tables above.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const AnsiString x(1, static_cast<char>(a)), y(1, static_cast<char>(b));
      ASSERT_EQ(plat::AnsiSameText(x, y), SameName(x, y)) << "bytes " << a << " and " << b;
    }
  std::vector<AnsiString> names = StoredNames();
  names.insert(names.end(), Probes().begin(), Probes().end());
  for (const AnsiString& x : names)
    for (const AnsiString& y : names)
      EXPECT_EQ(plat::AnsiSameText(x, y), SameName(x, y)) << AnsiToUtf8Print(x) << " and " << AnsiToUtf8Print(y);
}

// The first word of the list equal to name, as a walk with SameName finds it.
Integer WalkedIndex(const std::vector<AnsiString>& words, const AnsiString& name) {
  for (size_t i = 0; i < words.size(); ++i)
    if (SameName(words[i], name)) return static_cast<Integer>(i);
  return -1;
}

TEST(AblWordList, FindsTheWordAWalkWithSameNameFinds) {
  // The word tables' lists, and one with equal words (the first must win),
  // an empty word and words long enough to share the longest length bucket.
  const TABLWords& table = DefaultABLWords();
  const std::vector<std::vector<AnsiString>> lists = {
      {table.Keywords.begin(), table.Keywords.end()},
      {table.BuiltinNames.begin(), table.BuiltinNames.end()},
      {table.OperatorWords.begin(), table.OperatorWords.end()},
      {"beta", "Счёт", "BETA", "", "счет", "СЧЁТ", AnsiString(33, 'k'), AnsiString(32, 'K'), AnsiString(40, 'K'), "x"},
  };
  // The names above and every word of the lists, each also in upper and
  // lower case.
  std::vector<AnsiString> names = StoredNames();
  names.insert(names.end(), Probes().begin(), Probes().end());
  for (const std::vector<AnsiString>& words : lists) names.insert(names.end(), words.begin(), words.end());
  for (const AnsiString& w : std::vector<AnsiString>(names)) {
    names.push_back(plat::AnsiUpperCase(w));
    names.push_back(plat::AnsiLowerCase(w));
  }
  names.insert(names.end(), {AnsiString(31, 'k'), AnsiString(41, 'k')});
  for (const std::vector<AnsiString>& words : lists) {
    const TWordList list(words);
    for (const AnsiString& name : names) {
      const Integer walked = WalkedIndex(words, name);
      EXPECT_EQ(walked, list.Find(name)) << AnsiToUtf8Print(name);
      // The look-up by spelling alone may leave a name to the others, but
      // never answers otherwise: with equal words in the list a name spelt
      // as a later one is the earlier one.
      if (name.empty() || name.size() > TWordList::InTextBytes) continue;
      const AnsiString text = name + AnsiString(TWordList::InTextBytes, 'q');
      const std::string_view inText = std::string_view(text).substr(0, name.size());
      const Integer spelt = list.FindSameSpelling(inText, list.Candidates(inText));
      if (spelt >= 0) {
        EXPECT_EQ(walked, spelt) << AnsiToUtf8Print(name) << " by its spelling";
      }
      if (walked >= 0) {
        EXPECT_NE(0u, list.Candidates(inText)) << AnsiToUtf8Print(name) << " among the candidates";
      }
    }
  }
  // Where no two words are equal, each is told by its spelling: the lexer
  // reads every keyword so.
  const std::vector<AnsiString>& keywords = lists[0];
  const TWordList list(keywords);
  for (size_t i = 0; i < keywords.size(); ++i) {
    const AnsiString text = keywords[i] + AnsiString(TWordList::InTextBytes, ' ');
    const std::string_view word = std::string_view(text).substr(0, keywords[i].size());
    EXPECT_EQ(static_cast<Integer>(i), list.FindSameSpelling(word, list.Candidates(word))) << AnsiToUtf8Print(keywords[i]);
  }
}

TEST(AblWordList, TellsYoFromYeInTheFirstLetter) {
  // The first letter picks the words to compare, so a fold that made ё and
  // е one letter there, or missed the case of a Russian capital, would show
  // here even where the rest of the word decides nothing.
  const TWordList list(std::vector<AnsiString>{"ёж", "еж", "Ёлка", "ель", "Я"});
  const struct {
    const char* Name;
    Integer Index;
  } cases[] = {
      {"ёж", 0}, {"ЁЖ", 0}, {"Ёж", 0}, {"еж", 1}, {"ЕЖ", 1}, {"ёлка", 2}, {"ЁЛКА", 2}, {"елка", -1},
      {"Елка", -1}, {"ЕЛЬ", 3}, {"ёль", -1}, {"я", 4}, {"Ж", -1}, {"", -1},
  };
  for (const auto& k : cases) EXPECT_EQ(k.Index, list.Find(k.Name)) << AnsiToUtf8Print(k.Name);
}

// Words of every length up to past the longest compared byte for byte, each
// asked with one byte changed at every place: to another letter (no word),
// to the other case (the word) and, in the Russian word, е for ё (no word).
// A compare that skipped a place, or the seam of its two loads, would take a
// changed name for the word.
TEST(AblWordList, ChangingAnyOneLetterTellsTheWordOfItsLength) {
  const auto word = [](size_t length) {
    AnsiString w;
    for (size_t i = 0; i < length; ++i) w += static_cast<char>('a' + (i * 7 + length) % 26);
    return w;
  };
  std::vector<AnsiString> words = {"ёлочка"};
  for (size_t length = 1; length <= 18; ++length) words.push_back(word(length));
  const TWordList list(words);
  // Both look-ups answer alike; the one in a text reads the bytes behind
  // the name too, here letters that a compare of too many would take in.
  const auto expectFound = [&](Integer expected, const AnsiString& name) {
    EXPECT_EQ(expected, list.Find(name)) << AnsiToUtf8Print(name);
    const AnsiString text = name + AnsiString(TWordList::InTextBytes, 'q');
    EXPECT_EQ(expected, list.FindInText(std::string_view(text).substr(0, name.size())))
        << AnsiToUtf8Print(name) << " in a text";
  };
  for (size_t k = 0; k < words.size(); ++k) {
    const AnsiString& w = words[k];
    expectFound(static_cast<Integer>(k), w);
    for (size_t at = 0; at < w.size(); ++at) {
      const bool yo = w[at] == AnsiString("ё")[0];
      AnsiString other = w, cased = w;
      other[at] = yo ? AnsiString("е")[0] : static_cast<char>(w[at] == 'z' ? 'a' : w[at] + 1);
      cased[at] = plat::AnsiUpperCase(w.substr(at, 1))[0];
      expectFound(-1, other);
      expectFound(static_cast<Integer>(k), cased);
    }
  }
}

TEST(AblWordList, LexerAndCompilerMatchTheWordsOfTheTableInForce) {
  const TABLWords& table = DefaultABLWords();
  for (Integer i = 0; i < KeywordCount; ++i)
    EXPECT_EQ(i, KeywordList().Find(plat::AnsiUpperCase(table.Keywords[static_cast<size_t>(i)])));
  for (Integer i = 0; i < BuiltinCount; ++i)
    EXPECT_EQ(i, BuiltinNameList().Find(plat::AnsiLowerCase(table.BuiltinNames[static_cast<size_t>(i)])));
  for (Integer i = 0; i < TypeNameCount; ++i)
    EXPECT_EQ(i, TypeNameList().Find(plat::AnsiUpperCase(table.TypeNames[static_cast<size_t>(i)])));
  EXPECT_EQ(-1, TypeNameList().Find("integers"));
  TParser p("WHILE Begin eNd whilst strlen");
  EXPECT_EQ(lkWhile, p.CurrLex().Kind);
  EXPECT_EQ(lkLBlock, p.NextLex().Kind);
  p.NextLexeme();
  p.NextLexeme();
  EXPECT_EQ(lkRBlock, p.CurrLex().Kind);
  EXPECT_EQ(lkSymbol, p.NextLex().Kind);
  ASSERT_NE(nullptr, FindBuiltinProc("STRLEN"));
  EXPECT_EQ(1, FindBuiltinProc("STRLEN")->Number);
  EXPECT_EQ(nullptr, FindBuiltinProc("StrLe"));
}

// The length filter in front of the search for a built-in compiled in place
// lets every such built-in through, in any case, and turns away names of
// lengths none of them has, however long.
TEST(AblWordList, InlineBuiltinsPassTheLengthFilter) {
  const TABLWords& table = DefaultABLWords();
  for (Integer i = 0; i < BuiltinCount; ++i) {
    if (!BuiltinProc(i).Inline) continue;
    const AnsiString& name = table.BuiltinNames[static_cast<size_t>(i)];
    EXPECT_TRUE(MayNameInlineBuiltin(name)) << name;
    EXPECT_TRUE(MayNameInlineBuiltin(plat::AnsiLowerCase(name))) << name;
  }
  for (const AnsiString& name : {AnsiString(), AnsiString("k"), AnsiString("result"), AnsiString("StrLen"),
                                 AnsiString(63, 'x'), AnsiString(200, 'x')})
    EXPECT_FALSE(MayNameInlineBuiltin(name)) << name.size();
}

// Every row of a parser's constant list as a reader sees it, in the list's
// order: its identifier, level and status, then column by column the value
// and the column's whole state byte (null, changed).
std::vector<AnsiString> ConstRows(TParser& p) {
  TDataList* consts = p.ConstList();
  std::vector<AnsiString> rows;
  for (Integer i = 0; i < consts->Count(); ++i) {
    void* rec = consts->Records(i);
    AnsiString row = std::to_string(consts->GetRecordID(rec)) + " level " +
                     std::to_string(consts->GetRecordLevel(rec)) + " status " +
                     std::to_string(consts->GetRecordStatus(rec));
    for (Integer k = 0; k < consts->SectorCount(); ++k) {
      TSector* sector = consts->GetSector(k);
      row += "|" + sector->Name() + "=" + sector->GetBufString(rec) + " state " +
             std::to_string(consts->ReadSectorStatus(rec, sector->Offset(), sector->Size()));
    }
    rows.push_back(row);
  }
  return rows;
}

// A set of constants handed to a parser (through the adding function it
// gives its hosts) leaves the rows adding them one by one leaves, whether
// the list is empty and takes the set whole or already holds a constant;
// any other adding function gets them one by one, in order; and the lexer
// substitutes them, the first of two names equal but for case winning.
TEST(AblNameIndex, ConstantSetLeavesTheRowsAddingOneByOneLeaves) {
  const std::vector<TConstantSet::TEntry> entries = {
      {"Макс", "10", lkNumber}, {"Имя", "текст", lkString}, {"МАКС", "20", lkNumber}, {"Альфа", "1", lkNumber}};
  const TConstantSet set(entries);
  enum class TBefore { Nothing, AConstant, ADrawnID, AWordRead };
  for (const TBefore before : {TBefore::Nothing, TBefore::AConstant, TBefore::ADrawnID, TBefore::AWordRead}) {
    SCOPED_TRACE(before == TBefore::AConstant   ? "a constant added before the set"
                 : before == TBefore::ADrawnID  ? "an empty list that has drawn an identifier"
                 : before == TBefore::AWordRead ? "an empty list a word was looked up in"
                                                : "the set into an empty list");
    TParser bySet("", false), byOne("", false);
    for (TParser* p : {&bySet, &byOne}) {
      if (before == TBefore::AConstant) p->AddConst("Бета", "2", lkNumber);
      // as after a row appended and dropped
      if (before == TBefore::ADrawnID) p->ConstList()->SetNextID(p->ConstList()->NextID() + 1);
      // the index of the empty list is made and knows no name
      if (before == TBefore::AWordRead) p->IncludeText("макс");
    }
    set.AddTo(TParserConstants{&bySet});
    for (const TConstantSet::TEntry& e : entries) byOne.AddConst(e.Ident, e.Value, e.Kind);
    // A constant added after the set gets the identifier it gets after
    // adding one by one.
    for (TParser* p : {&bySet, &byOne}) p->AddConst("Гамма", "3", lkNumber);
    EXPECT_EQ(ConstRows(byOne), ConstRows(bySet));
    bySet.IncludeText("макс имя альфа бета");
    EXPECT_ANSI_EQ("10", bySet.CurrLex().Value);
    EXPECT_EQ(lkString, bySet.NextLex().Kind);
    EXPECT_ANSI_EQ("текст", bySet.NextLex().Value);
    bySet.NextLexeme();
    bySet.NextLexeme();
    EXPECT_EQ(lkNumber, bySet.CurrLex().Kind);
    EXPECT_EQ(before == TBefore::AConstant ? lkNumber : lkSymbol, bySet.NextLex().Kind);
  }
  std::vector<AnsiString> seen;
  set.AddTo([&](const AnsiString& ident, const AnsiString& value, TLexemeKind kind) {
    seen.push_back(ident + "=" + value + (kind == lkString ? "'" : ""));
  });
  EXPECT_EQ((std::vector<AnsiString>{"Макс=10", "Имя=текст'", "МАКС=20", "Альфа=1"}), seen);
}

// The list holds a constant of the parser's own before the host's, or none:
// the words read before are then looked up in an index of no names, which
// must not go on telling that no word names a row.
TEST(AblNameIndex, LexerSubstitutesConstantsAHostAppendsToItsList) {
  for (const bool ownFirst : {true, false}) {
    SCOPED_TRACE(ownFirst ? "after a constant of the parser's own" : "into an empty list");
    TParser p("", false);
    if (ownFirst) p.AddConst("Макс", "10", lkNumber);
    p.IncludeText("макс мин");
    EXPECT_EQ(ownFirst ? lkNumber : lkSymbol, p.CurrLex().Kind);
    EXPECT_EQ(lkSymbol, p.NextLex().Kind) << "no constant of that name yet";
    // A module mapped part-way through the text writes its constants
    // straight into the parser's list.
    TDataList* consts = p.ConstList();
    consts->Append();
    consts->SectorByName("Ident")->SetBufString(consts->GetRecord(), "МИН");
    consts->SectorByName("Value")->SetBufString(consts->GetRecord(), "нуль");
    consts->SectorByName("Type")->SetBufInteger(consts->GetRecord(), 0);
    consts->Post();
    p.IncludeText("Мин МАКС");
    EXPECT_EQ(lkString, p.CurrLex().Kind);
    EXPECT_ANSI_EQ("нуль", p.CurrLex().Value);
    EXPECT_ANSI_EQ(ownFirst ? "10" : "МАКС", p.NextLex().Value);
  }
}

// Names longer than the column keeps are not indexed: the lexer must still
// look its words of such a length up, whatever the index's shapes say (they
// know no such name).
TEST(AblNameIndex, LexerSubstitutesConstantsOfNamesTooLongToIndex) {
  TParser p("", false);
  const AnsiString longest(70, 'D');
  p.AddConst(longest, "7", lkNumber);
  p.AddConst("Short", "8", lkNumber);
  // The short word first: the long one is looked up in an index made.
  p.IncludeText("short " + AnsiString(70, 'd') + " " + AnsiString(62, 'd'));
  EXPECT_ANSI_EQ("8", p.CurrLex().Value);
  EXPECT_ANSI_EQ("7", p.NextLex().Value);
  p.NextLexeme();
  p.NextLexeme();
  EXPECT_EQ(lkSymbol, p.CurrLex().Kind);
}

}  // namespace
}  // namespace qrv::abl
