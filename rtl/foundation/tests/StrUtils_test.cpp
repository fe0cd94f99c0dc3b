#include "StrUtils.h"

#include "CodePage.h"

#include <gtest/gtest.h>

namespace {

using namespace qrv;

TEST(StrUtils, NameValueJoinAndWidth) {
  EXPECT_EQ(GetStrName(AnsiString("a=b=c"), '='), "a");
  EXPECT_EQ(GetStrValue(AnsiString("a=b=c"), '='), "b=c");
  EXPECT_EQ(GetStrName(AnsiString("abc"), '='), "abc");
  EXPECT_EQ(GetStrValue(AnsiString("abc"), '='), "");
  EXPECT_EQ(GetStrValue(UnicodeString(u"ключ=знач"), u'='), u"знач");

  AnsiString list;
  ConjunctStrings(list, "", ", ");
  EXPECT_EQ(list, "");
  ConjunctStrings(list, "a", ", ");
  ConjunctStrings(list, "", ", ");
  ConjunctStrings(list, "b", ", ");
  EXPECT_EQ(list, "a, b");

  struct Case { const char* text; Integer width; bool cut; TExpanseAlign align; const char* expected; };
  const Case cases[] = {
      {"12345", 3, true, eaRight, "123"}, {"7", 3, false, eaRight, "007"}, {"7", 3, false, eaLeft, "700"},
      {"12345", 3, false, eaLeft, "12345"}, {"", 2, true, eaLeft, "00"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpanseStr(AnsiString(c.text), c.width, '0', c.cut, c.align), c.expected);
  EXPECT_EQ(ExpanseStr(UnicodeString(u"7"), 3, u'0', false, eaRight), u"007");
}

TEST(StrUtils, TaggedCommaTexts) {
  TAnsiStrings list;
  EXPECT_EQ(StringsFromCommaText(&list, "!5,<7,8"), 5);
  ASSERT_EQ(list.Count(), 3);
  const char* texts[] = {"5", "7", "8"};
  const NativeInt tags[] = {TagBang, TagLess, TagPlain};
  for (Integer i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i], texts[i]);
    EXPECT_EQ(list.GetObjectValue(i), tags[i]);
  }
  EXPECT_EQ(CommaTextFromStrings(&list, 0), "!5,<7,8");
  EXPECT_EQ(StringsFromCommaText(&list, ">x,,!"), 0);
  EXPECT_EQ(CommaTextFromStrings(&list, 0), ">x,,!");
  EXPECT_EQ(StringsFromCommaText(nullptr, "42"), 42);
  TAnsiStrings empty;
  EXPECT_EQ(CommaTextFromStrings(&empty, 0), "");
  EXPECT_EQ(CommaTextFromStrings(nullptr, 7), "7");
}

TEST(StrUtils, IntegerCommaTexts) {
  plat::TList list;
  EXPECT_EQ(AnsiCommaTextFromList(&list, 0), "");
  EXPECT_EQ(CommaTextFromList(&list, 7), u"7");
  EXPECT_EQ(ListFromCommaText(&list, AnsiString("-3,x,12")), -3);
  EXPECT_EQ(AnsiCommaTextFromList(&list, 0), "-3,0,12");
  EXPECT_EQ(ListFromCommaText(&list, UnicodeString(u"")), 0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(ListFromCommaText(nullptr, AnsiString("15")), 15);
  const Int64 ints[] = {1, -2, 5000000000};
  EXPECT_EQ(AnsiCommaTextFromInts(ints, 2), "1,-2,5000000000");
  EXPECT_EQ(AnsiCommaTextFromInts(ints, -1), "");
}

TEST(StrUtils, DistinctIdentifierLists) {
  const struct {
    const char* Text;
    size_t Limit;
    bool Complete;
    std::vector<Integer> IDs;
  } cases[] = {
      {" 6 , x,9,,6", 10, true, {6, 9}},      // trimmed, no number skipped, each once, empty items free
      {"3,1,2", 3, true, {3, 1, 2}},          // the order given; the cap itself passes
      {"3,1,2,4", 3, false, {3, 1, 2}},       // one item past the cap
      {"x,y,z,1", 3, false, {}},              // items that are no number count towards the cap
      {"1,1,1,1", 3, false, {1}},             // so do repeats
      {"-5,+5,0x10,5.0,2147483648", 9, true, {-5}},  // decimal 32-bit integers only
      {"", 0, true, {}},
      {",,, ,", 0, true, {}},
  };
  for (const auto& c : cases) {
    std::vector<Integer> ids{99};
    EXPECT_EQ(DistinctIDsFromCommaText(c.Text, ids, c.Limit), c.Complete) << c.Text;
    EXPECT_EQ(ids, c.IDs) << c.Text;
  }
}

TEST(StrUtils, SlashEscapes) {
  EXPECT_EQ(SlashToAnsiStr("a\\nb\\x"), "a\r\nb\\x");
  EXPECT_EQ(SlashToAnsiStr("\\c\\i\\r\\"), "\xA9\x95\xAE\\");
  EXPECT_EQ(AnsiStrToSlash("\r\n\xA9\xAE\x95\\q"), "\\n\\c\\r\\i\\q");
  EXPECT_EQ(SlashToStr(u"\\c \\i \\r\\n"), u"\u00A9 \u2022 \u00AE\r\n");
  EXPECT_EQ(StrToSlash(u"\r\n\u2022"), u"\\n\\i");
}

TEST(StrUtils, EntityNames) {
  struct Case { const char* name; char ch; };
  const Case cases[] = {
      {"amp", '&'}, {"LT", '<'}, {"gt", '>'}, {"QUOT", '"'}, {"apos", '\''}, {"nbsp", ' '},
      {"#65", 'A'}, {"#x41", 'A'}, {"#200", '\xC8'}, {"#1040", '\xC0'},  // U+0410 is «А»
      {"#x410", '\xC0'}, {"#8470", '\xB9'}, {"#20013", '?'}, {"bogus", '\0'}, {"", '\0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AmpersandToChar(c.name), c.ch);
  }
  EXPECT_EQ(CharToAmpersand(' '), "nbsp");
  EXPECT_EQ(CharToAmpersand('"'), "quot");
  EXPECT_EQ(CharToAmpersand('\xC8'), "#200");
  for (int code = 0; code < 256; ++code) {  // every byte survives the round trip
    char ch = static_cast<char>(code);
    ASSERT_EQ(AmpersandToChar(CharToAmpersand(ch)), code == ' ' ? ' ' : ch) << code;
  }
}

TEST(StrUtils, GuidTextsAreStrict) {
  constexpr TGUID id = "{9EE48F38-1A19-40A0-BB48-BC6EB7AD38DC}"_guid;
  EXPECT_EQ(GUIDToAnsiStr(id), "{9EE48F38-1A19-40A0-BB48-BC6EB7AD38DC}");
  EXPECT_EQ(AnsiStrToGUID(AnsiString("{9ee48f38-1a19-40a0-bb48-bc6eb7ad38dc}")), id);
  const char* bad[] = {
      "9EE48F38-1A19-40A0-BB48-BC6EB7AD38DC",    // no braces
      "{9EE48F38-1A19-40A0-BB48-BC6EB7AD38D}",   // 37 characters
      "{9EE48F3-81A19-40A0-BB48-BC6EB7AD38DC}",  // a group of the wrong length
      "{9EE48F38-1A19-40A0-BB48-BC6EB7AD38DG}",  // not hexadecimal
      "{ 9E48F38-1A19-40A0-BB48-BC6EB7AD38DC}",  // blank inside a group
      "{0x948F38-1A19-40A0-BB48-BC6EB7AD38DC}",
      "",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    TGUID g = id;
    EXPECT_FALSE(AnsiStrToGUID(text, g));
    EXPECT_EQ(g, TGUID{});
  }
  char buf[39];
  EXPECT_TRUE(GUIDToAnsiStr(id, buf, 38));
  EXPECT_STREQ(buf, "{9EE48F38-1A19-40A0-BB48-BC6EB7AD38DC}");
  EXPECT_TRUE(GUIDToAnsiStr(id, buf, 5));
  EXPECT_STREQ(buf, "{9EE4");
}

// Settled: three sequences decided the answer, so no bytes added after the
// text can change it (the XML reader converts text as it reads on that
// promise); an open answer may still turn.
TEST(StrUtils, Utf8Detection) {
  struct Case { const char* name; AnsiString bytes; bool utf8; bool settled; };
  const Case cases[] = {
      {"ascii", "ab", true, false},
      {"one byte", "a", false, false},
      {"cp1251", "привет", false, false},
      {"numero", AnsiString("\xE2\x84\x96\x20\x35", 5), true, false},
      {"utf-8 russian", plat::AnsiToUtf8("привет мир"), true, true},
      {"two letters", plat::AnsiToUtf8("пр"), true, false},
      {"three letters", plat::AnsiToUtf8("при"), true, true},
      {"two letters then a stray byte", plat::AnsiToUtf8("пр") + "\xC3\xA0", false, false},
      {"lead then lead", AnsiString("\xD0\xD0", 2), false, false},
      {"lone lead at the end", AnsiString("a\xD0", 2), true, false},
      // Sequences outside Russian and typographic text: overlong, a
      // surrogate, four bytes (the largest), and after three letters.
      {"overlong", AnsiString("\xC0\x80" "ab", 4), false, false},
      {"surrogate", AnsiString("\xED\xA0\x80", 3), false, false},
      {"four bytes", AnsiString("\xF4\x8F\xBF\xBF", 4), false, false},
      {"two letters then four bytes", plat::AnsiToUtf8("пр") + "\xF0\x9F\x98\x80", false, false},
      {"three letters then four bytes", plat::AnsiToUtf8("при") + "\xF0\x9F\x98\x80", true, true},
      // Cut at the end of the bytes: a lead alone stays open, a lead with
      // one of its bytes counts as the third sequence.
      {"two letters then a lone dash lead", plat::AnsiToUtf8("пр") + "\xE2", true, false},
      {"two letters then a cut dash", plat::AnsiToUtf8("пр") + "\xE2\x80", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUtf8String(c.bytes), c.utf8) << c.name;
    EXPECT_EQ(IsUtf8Settled(c.bytes), c.settled) << c.name;
    if (c.settled) EXPECT_TRUE(IsUtf8String(c.bytes + "\xC3\xC3\xD0\xD0")) << c.name;
  }
}

TEST(StrUtils, ComparisonsAndReplacement) {
  EXPECT_LT(AnsiNaturalCompareText("a2", "a10"), 0);
  EXPECT_GT(AnsiNaturalCompareText("Файл 10", "файл 9"), 0);
  EXPECT_TRUE(IsEqualStrings(AnsiString("Привет"), AnsiString("пРИВЕТ")));
  EXPECT_TRUE(IsEqualStrings(UnicodeString(u"Привет"), AnsiString("пРИВЕТ")));
  EXPECT_TRUE(IsEqualStrings(AnsiString("ёлка"), UnicodeString(u"ЁЛКА")));
  EXPECT_FALSE(IsEqualStrings(UnicodeString(u"Привет"), AnsiString("Привед")));
  EXPECT_TRUE(IsEqualStrings(static_cast<const char*>(nullptr), ""));
  const AnsiString values[] = {"один", "Два"};
  EXPECT_EQ(AnsiStringIndex("ДВА", values, 1), 1);
  EXPECT_EQ(AnsiStringIndex("ДВА", values, 0), -1);
  const char* const names[] = {"GetImage", "Найти"};
  EXPECT_EQ(AnsiStringIndex(AnsiString("getimage"), names), 0);
  EXPECT_EQ(AnsiStringIndex(AnsiString("НАЙТИ"), names), 1);
  EXPECT_EQ(AnsiStringIndex(AnsiString("Найти "), names), -1) << "the whole name, not a prefix";
  EXPECT_EQ(AnsiStringIndex(AnsiString(), names), -1);
  EXPECT_EQ(PosInAnsiStr("в", "Два"), 2);
  EXPECT_EQ(PosInAnsiStr("Д", "два"), 0);
  EXPECT_EQ(TrimAnsiStr("\t  x y \r\n"), "x y");

  AnsiString a = "ABC abc";
  ReplaceText(a, "b", "x");
  EXPECT_EQ(a, "AxC axc");
  UnicodeString w = u"ABC abc";
  ReplaceText(w, u"b", u"x");
  EXPECT_EQ(w, u"ABC axc");
  EXPECT_EQ(ReplaceAnsiText("Мама мыла", "МА", "па"), "папа мыла");
  EXPECT_EQ(ReplaceAnsiText("abc", "", "x"), "abc");

  TAnsiStrings lines;
  EXPECT_EQ(TextOfStrings(&lines), "");
  lines.Add("a");
  lines.Add("b");
  EXPECT_EQ(TextOfStrings(&lines), "a\r\nb");
  EXPECT_EQ(AnsiFormat("%s=%d", {"x", 5}), "x=5");
}

}  // namespace
