// The link step over code maps built with the emission primitives: the
// image runs on the real processor, the header, main parameters and data
// cells are where the host reads them, the listing shows every row, broken
// references are internal errors; and the compiler directives.
#include "ABLCompiler.h"

#include "ABLErrors.h"
#include "DataList.h"
#include "ListingTable.h"
#include "PrintAnsi.h"
#include "Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qrv::abl {
namespace {

Integer AddVar(TCompiler& c, const char* name, Integer type, Integer locale) {
  TDataList* t = c.GlobalVars();
  t->Append();
  void* rec = t->GetRecord();
  t->SectorByName("Name")->SetBufString(rec, name);
  t->SectorByName("Type")->SetBufInteger(rec, type);
  t->SectorByName("Locale")->SetBufInteger(rec, locale);
  const Integer id = t->GetRecordID(rec);
  t->SectorByName("Order")->SetBufInteger(rec, id);
  t->Post();
  return id;
}

Integer VarAddr(TCompiler& c, const char* name) {
  TDataList* t = c.GlobalVars();
  for (Integer i = 0; i < t->Count(); ++i)
    if (t->SectorByName("Name")->GetBufString(t->Items(i)) == name) return t->SectorByName("Addr")->GetBufInteger(t->Items(i));
  return -1;
}

// Total := 37 + N; Greeting := 'Hello'; Rate := Rate * 2, with N a main
// parameter and Total the main result.
struct TSampleProgram {
  // Declared before the compiler, so it outlives it also when building fails.
  test::TListingTable Table;
  TDataList* Listing = Table.List();
  TCompiler C;
  TSampleProgram() {
    C.SetASMCode(Listing);
    const Integer total = AddVar(C, "Total", tcInteger, 2);
    const Integer n = AddVar(C, "N", tcInteger, 1);
    const Integer greeting = AddVar(C, "Greeting", tcString, 0);
    const Integer rate = AddVar(C, "Rate", tcFloat, 0);
    for (auto [id, type, init] : {std::tuple{total, tcInteger, "0"}, std::tuple{n, tcInteger, "0"},
                                  std::tuple{greeting, tcString, "Hi"}, std::tuple{rate, tcFloat, "2.25"}})
      C.AddData(id, type, init);
    C.PlaceLabel(C.NewLabel("Start"), 1);
    const TLocalVariable ax = C.AllocTempVar(vtInt);
    const AnsiString k = "37", hello = "Hello";
    C.AddOperation1(poConstInt, ax, 0, &k);
    C.AddOperation2(poAddInt, ax, MakeLocVar(lcData, n, vtInt));
    C.MoveVar(ax, MakeLocVar(lcData, total, vtInt));
    C.AddOperation1(poConstStr, MakeLocVar(lcData, greeting, vtChars), 0, &hello);
    C.AddOperation1(poMulFltImm, MakeLocVar(lcData, rate, vtFloat), 2);
    C.GlobalLink();
  }
  AnsiString ListingText() const { return Table.Text(); }
};

TEST(AblLink, LinkedImageRunsOnTheProcessor) {
  TSampleProgram s;
  TProcessor p;
  p.SetCode(s.C.Code());
  ASSERT_TRUE(p.InitProcess());
  p.SetMainIntParam(0, 5);
  p.ExecCode();
  EXPECT_EQ(42, p.MainIntResult());
  EXPECT_ANSI_EQ("Hello", p.SelfCode()->GetStrData(VarAddr(s.C, "Greeting"), nullptr));
  EXPECT_DOUBLE_EQ(4.5, p.SelfCode()->GetFltData(VarAddr(s.C, "Rate"), nullptr));
  p.DoneProcess();
}

TEST(AblLink, HeaderAndMainParameters) {
  TSampleProgram s;
  const TCodeHeader h = s.C.Code()->ReadHeader();
  EXPECT_EQ(CodeHeaderSize, h.StringResPos);
  EXPECT_EQ(1, h.MainParamCount);
  EXPECT_GT(h.MainResultPos, h.MainParamsPos);
  EXPECT_EQ(0, h.ClassPropsPos);
  EXPECT_EQ(0, h.StackSize) << "the temporary was a register";
  EXPECT_ANSI_EQ("N", s.C.GetMainParamName(0));
  EXPECT_EQ(tcInteger, s.C.GetMainParamType(0));
  EXPECT_EQ(tcInteger, s.C.MainResultType());
  for (Integer bad : {-1, 1}) {
    EXPECT_ANSI_EQ("", s.C.GetMainParamName(bad));
    EXPECT_EQ(0, s.C.GetMainParamType(bad));
  }
  s.C.Code()->SetPosition(h.MainParamsPos);
  EXPECT_EQ(VarAddr(s.C, "N"), s.C.Code()->ReadInt32()) << "records hold data positions after the link";
  EXPECT_EQ(tcInteger, s.C.Code()->ReadInt32());
  const Integer start = h.StartPos;
  s.C.Code()->SetPosition(start);
  EXPECT_EQ(FindOperatorOpcode(poConstInt, lcReg, -1), s.C.Code()->ReadUInt16()) << "the entry label is the start";
}

TEST(AblLink, EmptyProgramHeader) {
  TCompiler c;
  c.GlobalLink();
  const TCodeHeader h = c.Code()->ReadHeader();
  EXPECT_EQ(32, h.StringResPos);
  EXPECT_EQ(36, h.MainParamsPos) << "an empty string table is its count alone";
  EXPECT_EQ(36, h.StartPos);
  EXPECT_EQ(0, h.MainParamCount);
  EXPECT_EQ(0, h.MainResultPos);
  EXPECT_EQ(0, h.ClassPropsPos);
  EXPECT_EQ(36, c.Code()->Size());
}

TEST(AblLink, ListingShowsEveryRow) {
  TSampleProgram s;
  EXPECT_ANSI_EQ("@Total 0\n@N 0\n@Greeting 'Hi'\n@Rate 2.25\n@Start\nIntCodeToReg AX, 37\nAddIntRegData AX, @N\n"
                 "IntRegToData AX, @Total\nStrCodeToData @Greeting, 'Hello'\nMulFltDataImm @Rate, 2\n",
                 s.ListingText());
  EXPECT_EQ(-1, s.Listing->GetSector(0)->GetBufInteger(s.Listing->Items(0)));
  EXPECT_EQ(1, s.Listing->GetSector(1)->GetBufInteger(s.Listing->Items(5))) << "line plus one";
  struct Case {
    Integer Opcode, No, Value, Kind;
    const char* Text;
  } cases[] = {
      {1, 1, (1 << 24) | (2 << 16) | 3, okStack, "-3:2"}, {1, 1, 3, okStack, "3"},
      {FindOpcode(TSingleOp::FarCall), 2, (3 << 16) | 2, okImmediate, "3:2"},
      {FindOpcode(TSingleOp::FarCall), 1, (3 << 16) | 2, okImmediate, "196610"},
      {FindOpcode(TSingleOp::GetResult), 1, (1 << 16) | 4, okImmediate, "1:4"},
      {1, 1, 8, okCast, "FltToStr"}, {1, 2, 4, okCondition, "Above"}, {1, 1, 7, okRegister, "Count"},
  };
  for (const auto& c : cases) EXPECT_ANSI_EQ(c.Text, s.C.OperandText(c.Opcode, c.No, c.Value, c.Kind)) << c.Text;
}

// The copies back and drops the calls' returns make are taken out of the
// code map before the link; the map the compiler shows afterwards holds
// the rows the link wrote, one for each row of the listing, and none of
// those taken out.
TEST(AblLink, CodeMapAfterTheLinkHoldsTheRowsListed) {
  test::TListingTable table;
  TCompiler c;
  c.SetASMCode(table.List());
  c.CompileText(
      "P: integer; var g, h: integer;\r\nfunction Show(a, b: integer);\r\nbegin\r\n  P := a + b;\r\nend;\r\n"
      "begin\r\n  g := 1;\r\n  h := 2;\r\n  Show(g, h);\r\n  Show(h, g);\r\nend",
      0, false);
  const std::vector<TCodeRow>& rows = c.CodeMap();
  EXPECT_EQ(static_cast<size_t>(table.List()->Count()), rows.size());
  EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const TCodeRow& row) { return row.Code == 0; }));
}

TEST(AblLink, BrokenReferencesAreInternalErrors) {
  struct Case {
    const char* Name;
    void (*Build)(TCompiler&);
    Integer Code;
  } cases[] = {
      {"data row of no variable", [](TCompiler& c) { c.AddData(99, tcInteger, "1"); }, 3},
      {"label row of no label", [](TCompiler& c) { c.PlaceLabel(99); }, 2},
      {"jump to no label", [](TCompiler& c) { c.AddJump(FindOpcode(TSingleOp::Jump), 99); }, 7},
      {"move to no variable", [](TCompiler& c) { c.MoveVar(MakeLocVar(lcReg, 1, vtInt), MakeLocVar(lcData, 99, vtInt)); }, 6},
      {"row of unknown kind", [](TCompiler& c) { c.AddCode(3, 0, 0, 0, 0, 0); }, 0},
  };
  for (const auto& k : cases) {
    TCompiler c;
    k.Build(c);
    try {
      c.GlobalLink();
      FAIL() << k.Name;
    } catch (const EABLCompileError& e) {
      EXPECT_ANSI_EQ("Ошибка компилятора (" + std::to_string(k.Code) + ")", e.Message()) << k.Name;
    }
  }
}

// An image names its places in 32 bits: code that would reach past them is
// refused as a compile error before any of it is written, whether its size
// only overflows a signed place or wraps past 32 bits altogether (which
// would leave a small block for the whole code). Every row names one text,
// kept once (a sorted list adds no second copy) and made long afterwards.
TEST(AblLink, CodeBeyondWhatAnImageCanPlaceIsRefused) {
  constexpr Int64 textBytes = Int64{1} << 20;
  for (const Int64 bytes : {Int64{3} << 30, (Int64{1} << 32) + (Int64{64} << 20)}) {
    TCompiler c;
    const Integer greeting = AddVar(c, "Greeting", tcString, 0);
    c.AddData(greeting, tcString, "");
    c.InfoList()->SetSorted(true);
    const AnsiString text = "x";
    for (Int64 done = 0; done < bytes; done += textBytes)
      c.AddOperation1(poConstStr, MakeLocVar(lcData, greeting, vtChars), 0, &text);
    ASSERT_EQ(1, c.InfoList()->Count());
    c.InfoList()->Put(0, AnsiString(static_cast<size_t>(textBytes), 'x'));
    try {
      c.GlobalLink();
      ADD_FAILURE() << bytes;
    } catch (const EABLCompileError& e) {
      EXPECT_TRUE(e.Message().starts_with("Слишком большой образ программы")) << e.Message() << " " << bytes;
    }
    EXPECT_LT(c.Code()->Size(), Int64{1} << 20) << bytes;
  }
}

// The link reads the texts of inline integers at once when they are short
// decimal numbers: every text must read as the general reading reads it,
// across the bound of that short form and beyond the range of 64 bits.
TEST(AblLink, InlineIntegersReadAsTheGeneralReadingDoes) {
  for (const char* text : {"", "0", "-0", "42", "-42", "007", "999999999999999999", "-999999999999999999",
                           "9223372036854775807", "-9223372036854775808", "9223372036854775808",
                           "99999999999999999999", "-9223372036854775809", "000000000000000000042",
                           "-000000000000000042", "12a", " 5", "+5", "--5", "$10", "0x10", "1e5", "-", "1.5"})
    EXPECT_EQ(plat::StrToInt64Def(text, 0), InlineIntOf(text)) << text;
}

TEST(AblLink, SavedFileHoldsTheImage) {
  TSampleProgram s;
  const auto path = std::filesystem::temp_directory_path() / ("abl_link_" + std::to_string(::getpid()) + ".img");
  s.C.SaveToFile(path.string());
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  ASSERT_EQ(static_cast<size_t>(s.C.Code()->Size()), bytes.size());
  EXPECT_EQ(0, std::memcmp(bytes.data(), s.C.Code()->Memory(), bytes.size()));
}

TEST(AblDirectives, OptionsAndOperatorWords) {
  struct Case {
    const char* Text;
    const char* Error;  // "" for none
  } cases[] = {
      {"Compiler.Options.Optimization = False", ""},
      {"compiler . options . OppositeIn = TRUE", ""},
      {"Compiler.Operators.LogAnd = 'ИИИИИИИИИИ'", ""},
      {"Compiler Options", "Отсутствует символ: ."},
      {"Compiler.Foo", "Неверный идентификатор \"Foo\""},
      {"Compiler.Options.Bad = True", "Неверный идентификатор \"Bad\""},
      {"Compiler.Options.Optimization True", "Отсутствует символ: ="},
      {"Compiler.Options.Optimization = Maybe", "Неверный идентификатор \"Maybe\""},
      {"Compiler.Operators.Add = 5", "Строка отсутствует"},
      {"Compiler.Operators.Plus = '+'", "Неверный идентификатор \"Plus\""},
  };
  TCompiler c;
  AnsiString predefined;
  c.OnPredefine = [&](TCompiler*, const AnsiString& text) { predefined = text; };
  for (const auto& k : cases) {
    if (!*k.Error) {
      EXPECT_NO_THROW(c.DefineStr(k.Text)) << k.Text;
      continue;
    }
    try {
      c.DefineStr(k.Text);
      FAIL() << k.Text;
    } catch (const EABLCompileError& e) {
      EXPECT_ANSI_EQ(k.Error, e.Message()) << k.Text;
    }
  }
  EXPECT_EQ(CompileOppositeIn, c.Options());
  EXPECT_EQ(opLogAnd, c.FindOperator("ииииииии")) << "a directive symbol is cut to eight characters";
  EXPECT_EQ(tkOperation, c.DefineLex("ИИИИИИИИ"));
  EXPECT_EQ(tkInvalidIdentifier, c.DefineLex("AND"));
  c.DefineStr("Debug {X}");
  EXPECT_ANSI_EQ("Debug {X}", predefined);
}

TEST(AblDirectives, ReachTheCompilerThroughItsParser) {
  TCompiler c;
  c.SetParser(std::make_unique<TParser>("/$Compiler.Options.Optimization=False$ a AND .m", false));
  c.Parser()->InitFirst();
  EXPECT_EQ(0, c.Options());
  AnsiString seen;
  for (TParser* p = c.Parser(); p->CurrLex().Kind != lkEmpty; p->NextLexeme()) seen += p->CurrLex().Value + " ";
  EXPECT_ANSI_EQ("a AND % . m ", seen) << "operator words of the compiler open a with-member";
}

}  // namespace
}  // namespace qrv::abl
