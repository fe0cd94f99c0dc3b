#include "WideStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PrintAnsi.h"

using namespace qrv;
using plat::TComPtr;

namespace {

using Wides = std::vector<std::u16string>;

Wides Items(const TWideStrings& list) {
  Wides r;
  for (Integer i = 0; i < list.Count(); ++i) r.push_back(list.Get(i));
  return r;
}

void Fill(TWideStrings& list, const Wides& items) {
  for (const auto& s : items) list.Add(s);
}

// Characters beyond Windows-1251; kept apart from literals with escapes,
// which the compiler would pass through the narrow execution character set.
const std::u16string Cjk = u"中😀";
const std::u16string Zhong = u"中";

}  // namespace

// The texts follow the single-byte list's rules; characters beyond
// Windows-1251 (a CJK letter, a surrogate pair) pass through untouched.
TEST(WideStringsTest, CommaAndLineTexts) {
  TWideStrings list;
  Fill(list, {u"a", u"b c", u"d\"e", u"", Cjk});
  EXPECT_EQ(u"a,\"b c\",\"d\"\"e\",," + Cjk, list.GetCommaText());
  EXPECT_EQ(u"a\r\nb c\r\nd\"e\r\n\r\n" + Cjk + u"\r\n", list.Text());
  list.SetStrictDelimiter(true);
  EXPECT_EQ(u"a,b c,\"d\"\"e\",," + Cjk, list.GetCommaText());
  TWideStrings one, none;
  one.Add(u"");
  EXPECT_EQ(u"\"\"", one.GetCommaText());
  EXPECT_EQ(u"", none.GetCommaText());

  struct Case {
    std::u16string Text;
    bool Strict;
    Wides Items;
  } cases[] = {
      {u"a, b ,\"c,d\",e,", false, {u"a", u"b", u"c,d", u"e", u""}},
      {u"a, b ,\"c,d\",e,", true, {u"a", u" b ", u"c,d", u"e", u""}},
      {u"\"x\"\"y\"", false, {u"x\"y"}},
      {u"\"open", false, {u"open"}},
      {u"  Ж 中", false, {u"Ж", u"中"}},
  };
  for (const auto& c : cases) {
    TWideStrings in;
    in.SetStrictDelimiter(c.Strict);
    in.SetCommaText(c.Text);
    EXPECT_EQ(c.Items, Items(in)) << (c.Strict ? "strict" : "loose");
  }
  TWideStrings lines;
  lines.SetText(u"a\r\nb\nc\rd\r\n");
  EXPECT_EQ((Wides{u"a", u"b", u"c", u"d"}), Items(lines));
  lines.SetText(u"\r\n");
  EXPECT_EQ((Wides{u""}), Items(lines));
}

TEST(WideStringsTest, IndexesOutOfRangeDoNothing) {
  TWideStrings list;
  Fill(list, {u"a", u"b", u"c"});
  list.Insert(5, u"x");
  list.Insert(-1, u"x");
  EXPECT_EQ(3, list.Count());
  list.InsertObjectValue(3, u"x", 7);
  list.Delete(-1);
  list.Delete(4);
  list.Put(9, u"q");
  list.PutObjectValue(9, 5);
  EXPECT_EQ(u"", list.Get(10));
  EXPECT_EQ(0, list.GetObjectValue(-1));
  EXPECT_EQ((Wides{u"a", u"b", u"c", u"x"}), Items(list));
  EXPECT_EQ(3, list.IndexOfObjectValue(7));
  EXPECT_EQ(-1, list.IndexOfObjectValue(5));
  list.Delete(0);
  EXPECT_EQ(2, list.IndexOfObjectValue(7)) << "objects move with their items";
}

TEST(WideStringsTest, SearchAndSortUseTheSystemCollation) {
  TWideStrings list;
  Fill(list, {u"я", u"Ё", u"z", u"10", u"2", u"е", u"A", u"-"});
  EXPECT_EQ(0, list.IndexOf(u"Я"));
  EXPECT_EQ(1, list.IndexOf(u"ё"));
  list.Sort();
  EXPECT_EQ((Wides{u"-", u"10", u"2", u"A", u"z", u"е", u"Ё", u"я"}), Items(list));
  list.SetCaseSensitive(true);
  EXPECT_EQ(-1, list.IndexOf(u"Я"));
  EXPECT_EQ(7, list.IndexOf(u"я"));
}

// Assignment between the two lists goes through Windows-1251: a character
// the code page lacks becomes "?". A list assigned to itself keeps its items.
TEST(WideStringsTest, AssignConvertsBetweenTheLists) {
  TWideStrings wide;
  Fill(wide, {u"Ёж", Zhong});
  wide.PutObjectValue(1, 42);
  TAnsiStrings ansi;
  ansi.Add("old");
  ansi.Assign(&wide);
  ASSERT_EQ(2, ansi.Count());
  EXPECT_ANSI_EQ("Ёж", ansi.Get(0));
  EXPECT_EQ("?", ansi.Get(1));
  EXPECT_EQ(42, ansi.GetObjectValue(1));

  TWideStrings back;
  back.Assign(&ansi);
  EXPECT_EQ((Wides{u"Ёж", u"?"}), Items(back));
  EXPECT_EQ(42, back.GetObjectValue(1));
  back.Assign(&back);
  ansi.Assign(&ansi);
  EXPECT_EQ(2, back.Count());
  EXPECT_EQ(2, ansi.Count());
  TWideStrings copy;
  copy.Assign(&wide);
  EXPECT_EQ(Items(wide), Items(copy));
  copy.Assign(nullptr);
  EXPECT_EQ(0, copy.Count());
}

TEST(WideStringsTest, InterfaceOverTheList) {
  TWideStrings list;
  TComPtr<IStringList> itf(new TStringListAdapter(&list));
  EXPECT_EQ(0, itf->Add(u"b"));
  EXPECT_EQ(1, itf->AddObjRef(Zhong, 5));
  itf->Insert(0, u"c");
  itf->InsertObjRef(9, u"lost", 6);
  EXPECT_EQ(2, itf->IndexOfObjRef(5));
  EXPECT_EQ(1, itf->IndexOf(u"B"));
  EXPECT_EQ(u"c,b," + Zhong, itf->Get_CommaText());
  itf->Sort();
  EXPECT_EQ(u"b\r\nc\r\n" + Zhong + u"\r\n", itf->Get_Text());
  itf->Set_Item(2, u"z");
  EXPECT_EQ(5, itf->Get_ObjRef(2));
  itf->Set_ObjRef(0, 8);
  EXPECT_EQ(8, list.GetObjectValue(0));
  itf->Delete(0);
  EXPECT_EQ(2, itf->Get_Count());
  EXPECT_EQ(u"c", itf->Get_Item(0));
  itf->Clear();
  EXPECT_EQ(0, list.Count());

  TComPtr<IStringList> own(new TStringListAdapter());
  own->Set_Text(u"x\ny");
  own->Set_CommaText(u"p,q,r");
  EXPECT_EQ(3, own->Get_Count());
}

// A query answers only the interface of the adapter's own string type.
TEST(WideStringsTest, QueriesNeverMixTheTwoKinds) {
  TComPtr<plat::IInterface> wide(static_cast<IStringList*>(new TStringListAdapter()));
  TComPtr<plat::IInterface> ansi(static_cast<IAnsiStrings*>(new TAnsiStringsAdapter()));
  EXPECT_TRUE(TComPtr<IStringList>(wide));
  EXPECT_FALSE(TComPtr<IAnsiStrings>(wide));
  EXPECT_TRUE(TComPtr<IAnsiStrings>(ansi));
  EXPECT_FALSE(TComPtr<IStringList>(ansi));
}
