#include "UText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PrintAnsi.h"

using namespace qrv;

TEST(UTextTest, ZeroedTextGrowsExactlyThenDoubles) {
  TText t;
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_EQ(nullptr, t.AsAnsiChar());
  t.Add("abc", "%s");
  EXPECT_EQ(4, t.Size());
  t.Add("d", "%s");
  EXPECT_EQ(10, t.Size());
  EXPECT_ANSI_EQ("abcd", t.AsAnsiString());
}

TEST(UTextTest, StackBufferHolds4096Characters) {
  TText4k buf;
  TText t(buf);
  std::string chars(4096, 'x');
  t.Add(chars.c_str());
  EXPECT_EQ(buf.Buffer, t.AsAnsiChar());
  EXPECT_TRUE(t.Text.empty());
  t.Add("y");
  EXPECT_EQ(4098, t.Size());
  EXPECT_NE(buf.Buffer, t.AsAnsiChar());
  EXPECT_EQ(chars + "y", t.AsAnsiString());
  // A later Init keeps using the owned block when it is large enough.
  char small[8];
  t.Init(small);
  EXPECT_EQ(t.Text.data(), t.Local.Ptr);
  EXPECT_TRUE(t.IsEmpty());
}

TEST(UTextTest, StateIsTouchedOnlyByClear) {
  TText t;
  t.SetState(7);
  t.Add("");
  t.Add(static_cast<const char*>(nullptr));
  EXPECT_EQ(7, t.GetState());
  t.Clear();
  EXPECT_EQ(2, t.GetState());
}

TEST(UTextTest, NumbersInRadixAndFormats) {
  struct Case {
    Integer Value;
    const char* Format;
    Integer Radix;
    const char* Expected;
  } cases[] = {{255, "%d", 16, "ff"}, {5, "%d", 1, "5"}, {5, "%03d", 10, "005"}, {-5, "%d", 10, "-5"},
               {-1, "%d", 16, "ffffffff"}, {10, "%d", 2, "1010"}, {35, "%d", 36, "z"}, {255, "%X", 10, "FF"}};
  for (const auto& c : cases) {
    TText t;
    t.Add(c.Value, c.Format, c.Radix);
    EXPECT_EQ(c.Expected, t.AsAnsiString()) << c.Format << " " << c.Value;
  }
  TText t;
  t.Add(Int64(-1), "%lld", 16);
  EXPECT_EQ("ffffffffffffffff", t.AsAnsiString());
  t.Assign(Int64(-9000000000));
  EXPECT_EQ("-9000000000", t.AsAnsiString());
  t.Assign(12.5);
  EXPECT_EQ("12.500000", t.AsAnsiString());
}

TEST(UTextTest, FormattingArgumentLists) {
  struct Case {
    const char* Format;
    std::initializer_list<TVarRec> Args;  // kept in the list's own array, not copied
    const char* Expected;
  } cases[] = {
      {"%c%d", {'A', 5}, "A5"},
      {"%5s|%-5s|%.2s", {"ab", "cd", "efgh"}, "   ab|cd   |ef"},
      {"%+.2f %05d %x", {2.5, 42, 255}, "+2.50 00042 ff"},
      {"%s=%d", {u"Ёж", true}, "Ёж=1"},
      {"%d %s %d", {1}, "1  0"},  // missing arguments format as 0 and ""
      {"%lld", {Int64(1) << 40}, "1099511627776"},
  };
  for (const auto& c : cases) {
    TText t;
    t.Add(c.Format, TVarRecs(c.Args));
    EXPECT_ANSI_EQ(c.Expected, t.AsAnsiString());
  }
  TText t;
  t.Add("", {1});
  EXPECT_TRUE(t.IsEmpty());
  t.Add(u"%d-%d", {1, 2});
  EXPECT_EQ("1-2", t.AsAnsiString());
  // Further arguments than 127 are dropped.
  std::vector<TVarRec> many(130, TVarRec(1));
  std::string fmt;
  for (int i = 0; i < 130; ++i) fmt += "%d";
  TText m;
  m.Add(fmt.c_str(), TVarRecs(many));
  EXPECT_EQ(std::string(127, '1') + "000", m.AsAnsiString());
}

TEST(UTextTest, DefaultForms) {
  TText t;
  t.Add({1, true, 'c', u'\x0416', 1.5, Int64(7), "s", u"ж", static_cast<void*>(reinterpret_cast<char*>(0xABC))});
  EXPECT_ANSI_EQ("11cЖ1.5000007sж0xabc", t.AsAnsiString());
  TText c;
  c.Conjunct("a", ", ");
  c.Conjunct("", ", ");
  c.Conjunct("b", ", ");
  c.Conjunct({3}, "; ");
  EXPECT_EQ("a, b; 3", c.AsAnsiString());
}

TEST(UTextTest, BinaryAddKeepsZeros) {
  const Byte bytes[] = {65, 0, 66};
  TText t;
  t.Add(bytes, 3);
  EXPECT_EQ(3, t.Length());
  EXPECT_EQ("A", t.AsAnsiString());
  EXPECT_EQ(0, t.Local.Ptr[3]);
  EXPECT_EQ(0, t.Local.Ptr[4]);
  TText r;
  EXPECT_EQ(3, r.Read(bytes, 3));
  EXPECT_EQ(1, r.Length());
  EXPECT_EQ(0, r.Read(bytes, 0));
}

TEST(UTextTest, PositionsAndSearch) {
  TText t;
  t.Assign("abcb");
  EXPECT_EQ(1, t.Pos("b", 10));  // outside: the whole text
  EXPECT_EQ(3, t.Pos("b", 2));
  EXPECT_EQ(-1, t.Pos("x", 0));
  EXPECT_EQ(2, t.Pos('c'));
  EXPECT_EQ(t.Offset(1), t.Find('b'));
  EXPECT_EQ(nullptr, t.Find("b", "elsewhere"));
  EXPECT_EQ(t.Offset(2), t.Scan("xc"));
  EXPECT_EQ(nullptr, t.Offset(4));
  EXPECT_EQ(-1, t.PtrOffset(t.AsAnsiChar() + 4));
  EXPECT_EQ('c', t.GetChar(2));
  EXPECT_EQ(0, t.GetChar(9));
  t.SetChar(0, 'z');
  t.SetChar(9, 'q');
  EXPECT_EQ("zbcb", t.AsAnsiString());
  TText e;
  EXPECT_EQ(0, e.PtrOffset(nullptr));
}

TEST(UTextTest, InsertAndCopyForms) {
  TText t;
  t.Assign("abc");
  EXPECT_EQ(1, t.Insert(3, "x", 0, 0));
  EXPECT_EQ("abcx", t.AsAnsiString());
  EXPECT_EQ(0, t.Insert(5, "x", 0, 0));
  EXPECT_EQ(0, t.Insert(-1, "x", 0, 0));
  EXPECT_EQ(0, t.Insert(0, "x", 1, 0));
  EXPECT_EQ(2, t.Insert(1, AnsiString("hello"), 2, 2));  // 1-based index
  EXPECT_EQ("aelbcx", t.AsAnsiString());
  TText e;
  EXPECT_EQ(1, e.Insert(0, "x", 0, 0));
  EXPECT_EQ("x", e.AsAnsiString());

  TText c;
  EXPECT_EQ(3, c.Copy(AnsiString("hello"), 2, 3));  // 1-based
  EXPECT_EQ(3, c.Copy("hello", 2, 3));              // 0-based
  EXPECT_EQ("ellllo", c.AsAnsiString());
  EXPECT_EQ(0, c.Copy("hello", 5, 1));
  EXPECT_EQ(0, c.Copy("hello", -1, 1));
  EXPECT_EQ(2, c.Copy("hello", 3, 0));  // to the end
  EXPECT_EQ(2, c.Copy(u"\x0401\x0436", 0, 9));
  EXPECT_ANSI_EQ("ellllolo" "Ёж", c.AsAnsiString());
}

TEST(UTextTest, DeleteReplaceTrimClip) {
  TText t;
  t.Assign("abcd");
  EXPECT_EQ(3, t.Delete(1, 0));
  EXPECT_EQ("a", t.AsAnsiString());
  EXPECT_EQ(0, t.Delete(1, 1));

  t.Assign("aaa");
  t.Replace("a", "aa", true);
  EXPECT_EQ("aaaaaa", t.AsAnsiString());
  t.Assign("a-b-c");
  t.Replace("-", "+", false);
  EXPECT_EQ("a+b-c", t.AsAnsiString());
  t.Replace("-", "", true);
  EXPECT_EQ("a+bc", t.AsAnsiString());
  t.Replace('+', '*');
  EXPECT_EQ("a*bc", t.AsAnsiString());
  t.Assign("x.y.z");
  t.Replace(u".", nullptr, false);  // the UTF-16 form removes every occurrence
  EXPECT_EQ("xyz", t.AsAnsiString());
  t.Assign("abab");
  t.Replace(t.AsAnsiChar() + 2, "c", true);  // a pattern taken from the text itself
  EXPECT_EQ("cc", t.AsAnsiString());

  struct TrimCase {
    const char* Text;
    TText::TTextTrim Mode;
    const char* Expected;
  } trims[] = {{"   ", TText::ttAll, ""}, {"  a  ", TText::ttLeft, "a  "}, {"  a  ", TText::ttRight, "  a"},
               {"  a  ", TText::ttAll, "a"}};
  for (const auto& c : trims) {
    t.Assign(c.Text);
    t.Trim(' ', c.Mode);
    EXPECT_EQ(c.Expected, t.AsAnsiString()) << c.Text;
  }
  t.Assign("key=value");
  t.ClipFrom('=');
  EXPECT_EQ("value", t.AsAnsiString());
  t.Assign("key");
  t.ClipFrom('=');
  EXPECT_TRUE(t.IsEmpty());
  t.Assign("key=value");
  t.ClipTill('=');
  EXPECT_EQ("key", t.AsAnsiString());
  t.ClipTill('=');
  EXPECT_EQ("key", t.AsAnsiString());
}

TEST(UTextTest, WidthAlignment) {
  struct Case {
    const char* Value;
    Integer Width;
    TText::TTextAlign Align;
    const char* Expected;
  } cases[] = {{"abcdef", 3, TText::alLeft, "abc"}, {"ab", 5, TText::alMiddle, "*ab**"},
               {"ab", 4, TText::alRight, "**ab"},   {"", 3, TText::alLeft, "***"},
               {"ab", 0, TText::alLeft, ""},        {"ab", 4, TText::alLeft, "ab**"}};
  for (const auto& c : cases) {
    TText t;
    t.Width(c.Value, c.Width, '*', c.Align);
    EXPECT_EQ(c.Expected, t.AsAnsiString()) << c.Value << " " << c.Width;
  }
  TText n;
  n.Width(42, 5, '0', TText::alRight);
  EXPECT_EQ("00042", n.AsAnsiString());
}

TEST(UTextTest, AssignFloat) {
  struct Case {
    double Value;
    const char* Expected;
  } cases[] = {{2.5, "2,5"}, {3, "3"}, {100, "100"}, {12.0, "12"}, {-0.25, "-0,25"}};
  for (const auto& c : cases) {
    TText t;
    t.AssignFloat(c.Value, ',');
    EXPECT_EQ(c.Expected, t.AsAnsiString()) << c.Value;
    EXPECT_EQ(static_cast<Integer>(std::strlen(c.Expected)), t.Length());
  }
}

TEST(UTextTest, Comparisons) {
  TText a, b;
  EXPECT_EQ(0, a.Compare(b));
  b.Assign("x");
  EXPECT_EQ(1, b.Compare(static_cast<const char*>(nullptr)));
  EXPECT_EQ(-1, a.Compare("x"));
  a.Assign("abc");
  EXPECT_TRUE(a.Equal("ABC"));
  EXPECT_LT(a.Compare("abd"), 0);
  EXPECT_GT(a.Compare("ABC"), 0);
  a.Assign("ёж");
  EXPECT_EQ(0, a.Compare("ЁЖ", true));
  EXPECT_EQ(1, a.StringIndex({"x", "ЁЖ", "ёж"}));
  EXPECT_EQ(-1, a.StringIndex({"x"}));
  EXPECT_EQ(-1, TText::Compare(u"ab", "abc", false));
  EXPECT_LT(TText::Compare(u"abc", "abd", false), 0);
  EXPECT_EQ(0, TText::Compare(u"\x0401\x0436", "ёж", true));
  EXPECT_EQ(-1, TText::Compare(u"", "a", false));
  EXPECT_EQ(1, TText::Compare(u"a", nullptr, false));
  EXPECT_EQ(0, TText::Compare(u"", "", true));
}

TEST(UTextTest, HexDumpLayout) {
  Byte bytes[20];
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<Byte>(i == 1 ? 'A' : 0x10 + i);
  TText t;
  t.Hex(bytes, 20);
  std::string expected =
      std::string("          +0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +a +b +c +d +e +f\r\n"
      "00000000  10 41 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F  ; .A..............\r\n"
      "00000010  20 21 22 23") + std::string(47 - 11, ' ') + "  ;  !\"#\r\n";
  EXPECT_EQ(expected, t.AsAnsiString());
  TText h;
  h.Hex(bytes, 0);
  EXPECT_EQ("          +0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +a +b +c +d +e +f\r\n", h.AsAnsiString());
}

TEST(UTextTest, UrlWrapAndMisc) {
  TText t;
  t.AddURL("a b/c?d=1&e");
  EXPECT_EQ("a%20b%2fc%3fd=1%26e", t.AsAnsiString());
  t.Assign("");
  t.AddURL("%+\r\nя");
  EXPECT_ANSI_EQ("%25%2b%0d%0aя", t.AsAnsiString());
  t.Assign("mid");
  t.Wrap("<", ">");
  EXPECT_EQ("<mid>", t.AsAnsiString());
  t.Assign("Ёж and µ");
  t.Upper();
  EXPECT_ANSI_EQ("ЁЖ AND µ", t.AsAnsiString());
  t.Lower();
  EXPECT_ANSI_EQ("ёж and µ", t.AsAnsiString());
  t.AddCR();
  t.AddByte('!');
  EXPECT_ANSI_EQ("ёж and µ\r\n!", t.AsAnsiString());
  EXPECT_EQ(u"\x0451\x0436 and \x00B5\r\n!", t.AsString());
}

TEST(UTextTest, ObfuscationRoundTrips) {
  TText t;
  t.Assign("Пароль 123");
  AnsiString scrambled = t.Obfuscate(-37);
  EXPECT_EQ(t.AsAnsiString().size(), scrambled.size());
  EXPECT_NE(t.AsAnsiString(), scrambled);
  TText back;
  back.DeObfuscate(scrambled, -37);
  EXPECT_ANSI_EQ("Пароль 123", back.AsAnsiString());
  TText empty;
  EXPECT_EQ("", empty.Obfuscate(5));
}

TEST(UTextTest, WideConversions) {
  char buf[4];
  char* p = TText::WideCharToAnsiChar(u"\x0401\x0436", buf, sizeof buf);
  EXPECT_EQ(buf, p);
  EXPECT_ANSI_EQ("Ёж", p);
  char* heap = TText::WideCharToAnsiChar(u"abcdef", buf, sizeof buf);
  EXPECT_NE(buf, heap);
  EXPECT_EQ("abcdef", std::string(heap));
  delete[] heap;
  EXPECT_EQ(nullptr, TText::WideCharToAnsiChar(nullptr, buf, sizeof buf));
  EXPECT_EQ(buf, TText::WideCharToAnsiChar(u"", buf, sizeof buf));
  EXPECT_EQ(nullptr, TText::WideCharToAnsiChar(u"", nullptr, 0));
  EXPECT_EQ('?', TText::WideCharToAnsiChar(u'\x4E2D'));
  char16_t wbuf[4];
  char16_t* w = TText::AnsiCharToWideChar("Ёж", wbuf, sizeof wbuf);
  EXPECT_EQ(wbuf, w);
  EXPECT_EQ(u"\x0401\x0436", std::u16string(w));
  std::string longText(5000, 'q');
  TToWideText wide(longText);
  EXPECT_EQ(5000u, wide.AsString().size());
  TToAnsiText ansi(wide.AsString());
  EXPECT_EQ(longText, ansi.AsAnsiString());
  TToAnsiText shortOne(u"Ёж");
  EXPECT_EQ(shortOne.Text, shortOne.c_str());
}

TEST(UTextTest, CopiesAreIndependent) {
  TText4k buf;
  TText a(buf);
  a.Assign("one");
  TText b(a);
  b.Add("two");
  EXPECT_EQ("one", a.AsAnsiString());
  EXPECT_EQ("onetwo", b.AsAnsiString());
  TText c(std::move(b));
  EXPECT_EQ("onetwo", c.AsAnsiString());
  a = c;
  EXPECT_EQ("onetwo", a.AsAnsiString());
  a.Add(a.AsAnsiChar());  // appending the text to itself
  EXPECT_EQ("onetwoonetwo", a.AsAnsiString());
}
