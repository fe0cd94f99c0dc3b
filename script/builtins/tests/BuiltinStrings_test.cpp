// The global procedures on texts, numbers and dates, called as compiled
// programs call them: fitting, the special-number template on a fixed
// clock, rounding, months, codes and code pages, editing texts in place,
// trimming, comparing, random numbers and the calculator; texts past the
// library's bound refused; and the session's own formats, which two
// sessions running at once on two threads keep apart.
#include "BuiltinStrings.h"

#include "BuiltinTestKit.h"
#include "DateTime.h"
#include "FormatText.h"
#include "GlobalCalls.h"
#include "PrintAnsi.h"
#include "PrjUtils.h"
#include "RunTogether.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace qrv::abl::test::strings_procs {
namespace {

enum : Integer {
  DateFormat = 1020, TimeFormat = 1021, LeftAlign = 1022, RightAlign = 1023, SpecialNumber = 1024,
  AnsiToOem = 1026, OemToAnsi = 1027, RoundValue = 1048, WholePart = 1049, Fraction = 1050,
  MonthToText = 1052, TextToMonth = 1053, CharCode = 1064, CodeChar = 1065, NewList = 1011,
  ReplaceText = 1075, RandomNumber = 1077, InsertText = 1078, DeleteText = 1079, TrimText = 1083,
  Evaluate = 1123, CompareTexts = 1132, DecimalSeparatorProc = 1140,
};

class StringProcsTest : public ::testing::Test {
 protected:
  StringProcsTest() { Session.Host.Context().Bind(P); }

  TCallOutcome Call(Integer number, std::initializer_list<TCallArg> args) { return CallGlobal(P, number, args); }

  TLibSession Session;
  TProcessor P;
};

struct TTextCase {
  Integer Number;
  std::vector<TCallArg> Args;
  const char* Expected;
};

TCallOutcome CallWith(TProcessor& p, const TTextCase& c) { return CallGlobal(p, c.Number, c.Args); }

TEST_F(StringProcsTest, TextResults) {
  const TTextCase cases[] = {
      {LeftAlign, {"ab", 5, ""}, "ab   "},
      {RightAlign, {"abcdef", 3, "x"}, "abc"},
      {RightAlign, {"", 3, "0"}, "000"},
      {RightAlign, {"ab", 4, "xyz"}, "xxab"},
      {LeftAlign, {"ab", 5}, "ab"},
      {LeftAlign, {"ab"}, "ab"},
      {LeftAlign, {}, ""},
      {LeftAlign, {"ab", 0, "x"}, ""},
      {RightAlign, {"ab", -3, "x"}, ""},
      {MonthToText, {5, 1}, "мая"},
      {MonthToText, {1, 1}, "января"},
      {MonthToText, {3, 2}, "март"},
      {MonthToText, {1, 5}, "январе"},
      {MonthToText, {5, 5}, "мае"},
      {MonthToText, {3, 5}, "марте"},
      {MonthToText, {13}, ""},
      {MonthToText, {Int64{1} << 32 | 5}, ""},
      {CodeChar, {223}, "Я"},
      {CodeChar, {0x42F, 1}, "Я"},
      {CodeChar, {0x20AC, 1}, "\x88"},
      {CodeChar, {0x100 + 'A'}, "A"},
      {ReplaceText, {"aaa", "a", "aa"}, "aaaaaa"},
      {ReplaceText, {"abcabc", "b", ""}, "acac"},
      {ReplaceText, {"abc", "", "x"}, "abc"},
      {ReplaceText, {"", "a", "x"}, ""},
      {ReplaceText, {"Abc", "a", "x"}, "Abc"},
      {TrimText, {"  a b\t "}, "a b\t"},
      {TrimText, {"   "}, ""},
      {TrimText, {"\ta "}, "\ta"},
      {AnsiToOem, {""}, ""},
      {AnsiToOem, {"Яя"}, "\x9F\xEF"},
      {OemToAnsi, {"\x9F\xEF"}, "Яя"},
  };
  for (const TTextCase& c : cases)
    EXPECT_ANSI_EQ(CallWith(P, c).Text, c.Expected) << c.Number << " " << c.Args.size();
}

TEST_F(StringProcsTest, NumberResults) {
  struct TCase {
    Integer Number;
    std::vector<TCallArg> Args;
    double Expected;
  } const cases[] = {
      {RoundValue, {2.5}, 3},       {RoundValue, {-2.5}, -2},      {RoundValue, {0.5}, 1},
      {RoundValue, {-0.5}, 0},      {RoundValue, {1.5}, 2},        {RoundValue, {-1.5}, -1},
      {RoundValue, {3e9 + 0.5}, 3e9 + 1}, {WholePart, {-2.75}, -2},  {Fraction, {-2.75}, -0.75},
      {Fraction, {2.25}, 0.25},
  };
  for (const TCase& c : cases) EXPECT_DOUBLE_EQ(CallGlobal(P, c.Number, c.Args).Flt, c.Expected) << c.Number;

  struct TIntCase {
    Integer Number;
    std::vector<TCallArg> Args;
    Int64 Expected;
  } const ints[] = {
      {TextToMonth, {"Мар"}, 3},   {TextToMonth, {"12"}, 12},     {TextToMonth, {"13"}, 0},
      {TextToMonth, {"257"}, 1},   {TextToMonth, {""}, 0},        {TextToMonth, {"xyz"}, 0},
      {TextToMonth, {"ДЕКАБРЬ"}, 12}, {CharCode, {"Я"}, 223},     {CharCode, {"Я", 1}, 0x42F},
      {CharCode, {""}, 0},         {CharCode, {"\x88", 1}, 0x20AC},
  };
  for (const TIntCase& c : ints) {
    const TCallOutcome out = CallGlobal(P, c.Number, c.Args);
    EXPECT_EQ(out.Int, c.Expected) << c.Number << " " << c.Args[0].Text;
  }
}

// In/out texts change only where the position lies in the text.
TEST_F(StringProcsTest, InsertAndDeleteInPlace) {
  struct TCase {
    Integer Number;
    std::vector<TCallArg> Args;
    Integer Changed;  // the argument written back
    const char* Expected;
  } const cases[] = {
      {InsertText, {"X", "abc", 4}, 1, "abcX"},  {InsertText, {"X", "abc", 1}, 1, "Xabc"},
      {InsertText, {"X", "abc", 2}, 1, "aXbc"},  {InsertText, {"X", "abc", 0}, 1, "abc"},
      {InsertText, {"X", "abc", 5}, 1, "abc"},   {InsertText, {"X", "", 1}, 1, "X"},
      {InsertText, {"X", "", 2}, 1, ""},         {InsertText, {"", "abc", 1}, 1, "abc"},
      {DeleteText, {"abcdef", 2, 3}, 0, "aef"},  {DeleteText, {"abcdef", 5, 10}, 0, "abcd"},
      {DeleteText, {"abc", 0, 1}, 0, "abc"},     {DeleteText, {"abc", 4, 1}, 0, "abc"},
      {DeleteText, {"abc", 1, 0}, 0, "abc"},     {DeleteText, {"abc", 1, -1}, 0, "abc"},
      {DeleteText, {"abc", 1, Int64{1} << 40}, 0, ""},
      {InsertText, {"X", "abc", std::numeric_limits<Int64>::min()}, 1, "abc"},
      {DeleteText, {"abc", std::numeric_limits<Int64>::min(), 1}, 0, "abc"},
  };
  for (const TCase& c : cases)
    EXPECT_ANSI_EQ(CallWith(P, {c.Number, c.Args, ""}).ParamTexts[static_cast<size_t>(c.Changed)], c.Expected)
        << c.Number << " " << c.Args[1].Int << c.Args[2].Int;
}

// The collation of the system: Latin before Cyrillic, ё right after е,
// lower before upper when case counts.
TEST_F(StringProcsTest, CompareWithTheSystemCollation) {
  struct TCase {
    const char* A;
    const char* B;
    Integer IgnoreCase;
    Integer Sign;
  } const cases[] = {
      {"а", "Б", 0, -1}, {"Б", "б", 1, 0},  {"б", "Б", 0, -1}, {"ё", "ж", 0, -1},
      {"е", "ё", 0, -1}, {"z", "а", 0, -1}, {"abc", "abc", 0, 0}, {"", "a", 0, -1},
  };
  for (const TCase& c : cases) {
    const Int64 result = Call(CompareTexts, {c.A, c.B, c.IgnoreCase}).Int;
    EXPECT_EQ((result > 0) - (result < 0), c.Sign) << c.A << " " << c.B;
  }
}

// Every byte converts to one byte; the bytes both code pages have (the
// printable ASCII, line breaks and tabs, the Cyrillic letters and signs)
// come back as they were, the others as their nearest sign, as the
// system's conversion does (three controls come back as the signs the OEM
// page draws for them).
TEST_F(StringProcsTest, CodePagesConvertEveryByte) {
  std::string all;
  for (Integer b = 1; b < 256; ++b) all += static_cast<char>(b);
  const AnsiString oem = Call(AnsiToOem, {all.c_str()}).Text;
  ASSERT_EQ(oem.size(), all.size());
  const AnsiString back = Call(OemToAnsi, {oem.c_str()}).Text;
  ASSERT_EQ(back.size(), all.size());
  const std::string shared = "ЁёЄєЇїЎў№°·¤";
  for (size_t i = 0; i < all.size(); ++i) {
    const auto b = static_cast<plat::Byte>(all[i]);
    if ((b >= 0x20 && b < 0x80) || b == '\t' || b == '\r' || b == '\n' || b >= 0xC0 ||
        shared.find(all[i]) != std::string::npos)
      EXPECT_EQ(static_cast<plat::Byte>(back[i]), b) << "byte " << static_cast<int>(b);
  }
  const AnsiString fromOem = Call(OemToAnsi, {all.c_str()}).Text;
  ASSERT_EQ(fromOem.size(), all.size());
  EXPECT_ANSI_EQ(Call(AnsiToOem, {"АЯаяЁё№"}).Text, "\x80\x9F\xA0\xEF\xF0\xF1\xFC");
}

plat::TDateTime FixedMoment() { return plat::EncodeDateTime(2024, 6, 5, 14, 7, 9, 0); }
Integer ClockReads = 0;
plat::TDateTime CountedMoment() {
  ++ClockReads;
  return FixedMoment();
}

TEST_F(StringProcsTest, SpecialNumberOnAFixedClock) {
  const TBuiltinClock before = SetBuiltinClock(&CountedMoment);
  struct TRestore {
    TBuiltinClock Clock;
    ~TRestore() { SetBuiltinClock(Clock); }
  } restore{before};
  const TTextCase cases[] = {
      {SpecialNumber, {"AAAA-II"}, "2024-06"},
      {SpecialNumber, {"AA"}, "20"},
      {SpecialNumber, {"aAaA"}, "2024"},
      {SpecialNumber, {""}, ""},
      {SpecialNumber, {}, ""},
      {SpecialNumber, {"DD.ii.AAAAAA ??:MM:nn"}, "05.06.002024 14:07:09"},
      {SpecialNumber, {"№XXX/zz-Q", 7, 123}, "№007/12-Q"},
      {SpecialNumber, {"X?d", 42, 0}, "415"},
  };
  for (const TTextCase& c : cases) {
    ClockReads = 0;
    EXPECT_ANSI_EQ(CallWith(P, c).Text, c.Expected) << c.Args.size();
    EXPECT_LE(ClockReads, 1);
  }
}

// A width, count or length past the library's bound is a script error
// before anything of that size is made.
TEST_F(StringProcsTest, TextsPastTheBoundAreRefused) {
  EXPECT_THROW(Call(LeftAlign, {"ab", Int64{std::numeric_limits<Integer>::max()}, "x"}), EABLError);
  EXPECT_THROW(Call(RightAlign, {"ab", Int64{1} << 40, "x"}), EABLError);
  EXPECT_THROW(Call(RightAlign, {"", TextBound + 1, "x"}), EABLError);
  EXPECT_EQ(Call(RightAlign, {"ab", Int64{std::numeric_limits<Integer>::max()}}).Text, "ab");
  const std::string mega(1 << 20, 'a');
  EXPECT_THROW(Call(ReplaceText, {mega.c_str(), "a", "seventeen letters"}), EABLError);
  EXPECT_EQ(Call(ReplaceText, {mega.c_str(), "a", "sixteen letters!"}).Text.size(), size_t{16} << 20);
  const std::string half(TextBound / 2 + 1, 'b');
  EXPECT_THROW(Call(InsertText, {half.c_str(), half.c_str(), 1}), EABLError);
}

TEST_F(StringProcsTest, RandomNumbers) {
  bool sawNonZero = false;
  for (int i = 0; i < 1000; ++i) {
    const double whole = Call(RandomNumber, {10}).Flt;
    EXPECT_TRUE(whole >= 0 && whole < 10 && whole == static_cast<Integer>(whole)) << whole;
    const double fraction = Call(RandomNumber, {}).Flt;
    EXPECT_TRUE(fraction >= 0 && fraction < 1) << fraction;
    sawNonZero = sawNonZero || whole != 0;
  }
  EXPECT_TRUE(sawNonZero);
  EXPECT_EQ(Call(RandomNumber, {0}).Flt, 0);
  EXPECT_EQ(Call(RandomNumber, {-5}).Flt, 0);
  EXPECT_EQ(Call(RandomNumber, {1}).Flt, 0);
}

TEST_F(StringProcsTest, ExpressionCalculator) {
  const Pointer variables = Call(NewList, {"x=5\r\ny=2"}).Ptr;
  ASSERT_NE(variables, nullptr);
  struct TCase {
    const char* Text;
    bool WithVariables;
    Int64 Result;
    double Value;
  } const cases[] = {
      {"2+3*4", false, 1, 14}, {"(1+1)*x-y", true, 1, 8}, {"x*2", false, 0, 0},
      {"abc(", false, 0, 0},   {"", false, 0, 0},           {"7/0", false, 1, 0},
  };
  for (const TCase& c : cases) {
    const TCallOutcome out = c.WithVariables ? Call(Evaluate, {c.Text, 99.0, variables}) : Call(Evaluate, {c.Text, 99.0});
    EXPECT_EQ(out.Int, c.Result) << c.Text;
    EXPECT_DOUBLE_EQ(out.ParamFlts[1], c.Value) << c.Text;
  }
}

// The format procedures change the session's formats, which its runs use;
// the process's own stay as they were.
TEST_F(StringProcsTest, FormatsBelongToTheSession) {
  plat::TFormatContext& formats = Session.Host.Context().Formats();
  const plat::TFormatContextScope run(&formats);  // as a run of the session installs them
  EXPECT_ANSI_EQ(Call(DateFormat, {}).Text, "dd.mm.yyyy");
  EXPECT_ANSI_EQ(Call(TimeFormat, {}).Text, "hh:nn");
  EXPECT_ANSI_EQ(Call(DecimalSeparatorProc, {}).Text, ",");
  AssignGlobalText(P, DateFormat, "yyyy-mm-dd");
  AssignGlobalText(P, TimeFormat, "hh.nn");
  AssignGlobalText(P, DecimalSeparatorProc, ".;");
  EXPECT_ANSI_EQ(formats.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_ANSI_EQ(Call(DateFormat, {}).Text, "yyyy-mm-dd");
  EXPECT_ANSI_EQ(Call(TimeFormat, {}).Text, "hh.nn");
  EXPECT_ANSI_EQ(Call(DecimalSeparatorProc, {}).Text, ".");
  AssignGlobalText(P, DecimalSeparatorProc, "");
  EXPECT_ANSI_EQ(Call(DecimalSeparatorProc, {}).Text, ".");
  EXPECT_ANSI_EQ(plat::DateToStr(FixedMoment()), "2024-06-05");
  EXPECT_ANSI_EQ(AblFloatText(2.5), "2.5");
  EXPECT_EQ(qrv::DecimalSeparator, ',');
}

// The procedures answer and change one thing, the formats in force: those
// of the run around a processor with none of its own too; with none in
// force they answer the fixed ones and refuse a change.
TEST_F(StringProcsTest, FormatsReadAndWrittenAreTheSame) {
  TProcessor bare;  // the session's built-ins, no formats of its own
  Session.Host.Context().Bind(bare);
  bare.SetFormatContext(nullptr);
  EXPECT_ANSI_EQ(CallGlobal(bare, DateFormat, {}).Text, "dd.mm.yyyy");
  EXPECT_THROW(AssignGlobalText(bare, DateFormat, "yyyy"), EWorkFlowError);
  EXPECT_THROW(AssignGlobalText(P, TimeFormat, "hh"), EWorkFlowError) << "formats not installed";
  EXPECT_THROW(AssignGlobalText(bare, DecimalSeparatorProc, "."), EWorkFlowError);
  plat::TFormatContext& formats = Session.Host.Context().Formats();
  EXPECT_ANSI_EQ(formats.ShortTimeFormat, "hh:nn");
  const plat::TFormatContextScope run(&formats);
  AssignGlobalText(bare, DateFormat, "yy.mm");
  EXPECT_ANSI_EQ(formats.ShortDateFormat, "yy.mm");
  EXPECT_ANSI_EQ(CallGlobal(bare, DateFormat, {}).Text, "yy.mm");
  EXPECT_ANSI_EQ(Call(DateFormat, {}).Text, "yy.mm");
}

// A format may name a whole picture ("c", "ddddd", "t"): it expands once
// and the server goes on; a format past the bound is a script error and
// leaves the one before.
TEST_F(StringProcsTest, AssignedFormatsAreSafeToUse) {
  plat::TFormatContext& formats = Session.Host.Context().Formats();
  const plat::TFormatContextScope run(&formats);
  AssignGlobalText(P, DateFormat, "c");
  AssignGlobalText(P, TimeFormat, "t");
  EXPECT_ANSI_EQ(plat::DateToStr(FixedMoment()), "c 14:07:09");
  EXPECT_ANSI_EQ(plat::FormatDateTime("t", FixedMoment()), "t");
  AssignGlobalText(P, DateFormat, "ddddd");
  EXPECT_ANSI_EQ(plat::FormatDateTime("c", FixedMoment()), "ddddd 14:07:09");
  const std::string longest(MaxFormatLength, 'y');
  AssignGlobalText(P, DateFormat, longest.c_str());
  const std::string overlong = longest + "y";
  EXPECT_THROW(AssignGlobalText(P, DateFormat, overlong.c_str()), EWorkFlowError);
  EXPECT_THROW(AssignGlobalText(P, TimeFormat, overlong.c_str()), EWorkFlowError);
  EXPECT_ANSI_EQ(formats.ShortDateFormat, longest);
  EXPECT_ANSI_EQ(formats.ShortTimeFormat, "t");
}

// Two sessions, each on its own thread and with its own formats, run the
// same program many times over at once: each converts dates, numbers and
// casts its own way, and neither sees the other's change.
TEST(SessionFormats, TwoSessionsOnTwoThreadsKeepTheirOwnFormats) {
  const char* program =
      "Итог: строка;\n"
      "переменные д: дробное = 2.5; с: строка;\n"
      "начало\n"
      "  ФорматДаты := ФорматДаты;\n"  // read and written back: no change
      "  с := д;\n"
      "  Итог := ДатаВСтроку(ФормироватьДату(2024, 6, 5)) + ' ' + ФорматироватьВремя('t', 0.5) + ' ' +\n"
      "    ДробноеВСтроку(1.25) + ' ' + с + ' ' + РазделительДробнойЧасти;\n"
      "конец";
  struct TSide {
    const char* DateFormat;
    const char* TimeFormat;
    char Separator;
    const char* Expected;
  } const sides[] = {
      {"yyyy-mm-dd", "hh-nn", '.', "2024-06-05 12-00 1.25 2.5 ."},
      {"dd/mm/yy", "h:nn", ';', "05.06.24 12:00 1;25 2;5 ;"},
  };
  TLibSession sessions[2];
  for (size_t i = 0; i < 2; ++i) {
    plat::TFormatContext& formats = sessions[i].Host.Context().Formats();
    formats.ShortDateFormat = sides[i].DateFormat;
    formats.ShortTimeFormat = sides[i].TimeFormat;
    formats.DecimalSeparator = sides[i].Separator;
    sessions[i].Compile(program);
  }
  AnsiString results[2][200];
  bool leftInstalled[2] = {false, false};
  testsupport::RunTogether(2, [&](size_t side) {
    for (AnsiString& result : results[side]) {
      TProcessor processor;
      sessions[side].Run(processor, [&](TProcessor& p) { result = p.MainStrResult(); });
      leftInstalled[side] = leftInstalled[side] || plat::ThreadFormatContext() != nullptr;
    }
  });
  for (size_t side = 0; side < 2; ++side) {
    for (const AnsiString& result : results[side]) ASSERT_ANSI_EQ(result, sides[side].Expected) << side;
    EXPECT_FALSE(leftInstalled[side]) << side;
  }
  EXPECT_ANSI_EQ(AblFloatText(2.5), "2,5");
}

// The ways a run starts.
enum class TEntry { Exec, DebugCode, TraceCommand, Continue };

// Runs the session's compiled program through one entry; whether it raised.
bool RunThrough(TLibSession& session, TEntry entry) {
  TProcessor p;
  session.Host.Context().Bind(p);
  p.SetCode(session.Compiler.Code());
  try {
    switch (entry) {
      case TEntry::Exec: p.InitProcess(); p.ExecCode(); p.DoneProcess(); break;
      case TEntry::DebugCode: p.InitProcess(); p.DebugCode(); p.DoneProcess(); break;
      case TEntry::TraceCommand: do p.TraceCommand(); while (p.InProcess()); break;
      case TEntry::Continue: p.StartDebug(); p.TraceCommand(); p.Continue(); break;
    }
  } catch (const std::exception&) {
    if (p.InProcess()) p.DoneProcess();
    return true;
  }
  return false;
}

// Each way in installs the session's formats while the program runs, so a
// built-in changes the session's own (with none installed a change is a
// script error), and takes them away when it returns or raises. The
// program also sets a date format that names the date picture itself.
TEST(SessionFormats, EveryEntryInstallsTheFormatsForTheRunOnly) {
  const char* changes =
      "переменные с: строка;\n"
      "начало\n"
      "  ФорматДаты := 'c';\n"
      "  с := ДатаВСтроку(ФормироватьДату(2024, 6, 5));\n"
      "  ФорматВремени := с + ':' + ФорматДаты;\n"
      "конец";
  const char* raises =
      "начало\n"
      "  ФорматДаты := ЛевоеВыравнивание('', 300, 'y');\n"
      "конец";
  for (const TEntry entry : {TEntry::Exec, TEntry::DebugCode, TEntry::TraceCommand, TEntry::Continue}) {
    const auto number = static_cast<int>(entry);
    TLibSession session;
    session.Compile(changes);
    EXPECT_FALSE(RunThrough(session, entry)) << number;
    EXPECT_ANSI_EQ(session.Host.Context().Formats().ShortTimeFormat, "c:c") << number;
    EXPECT_EQ(plat::ThreadFormatContext(), nullptr) << number;
    session.Compile(raises);
    EXPECT_TRUE(RunThrough(session, entry)) << number;
    EXPECT_ANSI_EQ(session.Host.Context().Formats().ShortDateFormat, "c") << number;
    EXPECT_EQ(plat::ThreadFormatContext(), nullptr) << number;
  }
}

}  // namespace
}  // namespace qrv::abl::test::strings_procs
