// The computing instructions: arithmetic with its rounding and refusals,
// comparisons and conditions, text compares, appends, characters,
// conversions and truth tests, on the real node tree for object values.
#include "ProcCompute.h"

#include "AblAssembler.h"
#include "Processor.h"
#include "SrvUtils.h"
#include "XMLTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace qrv::abl {
namespace {

using test::OpcodeByName;
using test::StackOfs;
using test::TAblAssembler;

TEST(ComputeFunctions, IntegerOperations) {
  using A = TArithOp;
  struct Row {
    A op;
    Int64 a, b, expected;
  };
  const Int64 min = std::numeric_limits<Int64>::min(), max = std::numeric_limits<Int64>::max();
  const Row rows[] = {
      {A::Div, 7, 2, 4},   {A::Div, 5, 2, 2},   {A::Div, -7, 2, -4}, {A::IDiv, 7, 2, 3}, {A::IDiv, -7, 2, -3},
      {A::Mod, -7, 2, -1}, {A::Mod, 7, -2, 1},  {A::Add, max, 1, min}, {A::Sub, min, 1, max},
      {A::Mul, Int64(1) << 62, 4, 0},           {A::And, 6, 3, 2},   {A::Or, 4, 1, 5},   {A::Xor, -1, 1, -2},
      // Divisions on both sides of the 32-bit edge, which take different
      // ways through the machine and must agree.
      {A::IDiv, 2147483647, 2, 1073741823},     {A::IDiv, 2147483648, 2, 1073741824},
      {A::IDiv, -2147483648, 7, -306783378},    {A::Mod, -2147483648, 7, -2},
      {A::IDiv, -2147483648, -1, 2147483648},   {A::Mod, -2147483648, -1, 0},
      {A::IDiv, -2147483649, 2, -1073741824},   {A::Mod, -2147483649, 2, -1},
      {A::IDiv, 5, 4294967296, 0},              {A::Mod, -5, 4294967296, -5},
      {A::IDiv, min, 2, min / 2},               {A::Mod, max, 1000003, max % 1000003},
      {A::IDiv, -9, -4, 2},                     {A::Mod, -9, -4, -1},
  };
  for (const Row& r : rows)
    EXPECT_EQ(AblIntOp(r.op, r.a, r.b), r.expected) << static_cast<int>(r.op) << " " << r.a << " " << r.b;
  EXPECT_EQ(AblIntUnary(false, 0), -1);
  EXPECT_EQ(AblIntUnary(true, 0), 1);
  EXPECT_EQ(AblIntUnary(true, 5), 0);
  EXPECT_THROW(AblIntOp(A::IDiv, 1, 0), plat::EZeroDivide);
  EXPECT_THROW(AblIntOp(A::Mod, 1, 0), plat::EZeroDivide);
  EXPECT_THROW(AblIntOp(A::Div, 1, 0), plat::EZeroDivide);
  EXPECT_THROW(AblIntOp(A::IDiv, min, -1), plat::EIntOverflow);
  EXPECT_THROW(AblIntOp(A::Mod, min, -1), plat::EIntOverflow);
}

// Whole division and remainder give what a 64-bit division gives for
// every pair of operands around the edges of 32 bits, signs mixed: some
// pairs take the narrow way, the others the wide one. A divisor whose low
// 32 bits are zero is no division by zero.
TEST(ComputeFunctions, WholeDivisionAgreesAcrossThe32BitEdge) {
  using A = TArithOp;
  const Int64 i32min = std::numeric_limits<std::int32_t>::min(), i32max = std::numeric_limits<std::int32_t>::max();
  const Int64 edges[] = {std::numeric_limits<Int64>::min(), -(Int64(1) << 32), i32min - 1, i32min, i32min + 1, -3, -2, -1,
                         0, 1, 2, 3, i32max - 1, i32max, i32max + 1, Int64(1) << 32, std::numeric_limits<Int64>::max()};
  for (const Int64 a : edges)
    for (const Int64 b : edges) {
      if (b == 0) {
        EXPECT_THROW(AblIntOp(A::IDiv, a, b), plat::EZeroDivide) << a;
        EXPECT_THROW(AblIntOp(A::Mod, a, b), plat::EZeroDivide) << a;
      } else if (b == -1 && a == std::numeric_limits<Int64>::min()) {
        EXPECT_THROW(AblIntOp(A::IDiv, a, b), plat::EIntOverflow);
      } else {
        EXPECT_EQ(AblIntOp(A::IDiv, a, b), a / b) << a << " DIV " << b;
        EXPECT_EQ(AblIntOp(A::Mod, a, b), a % b) << a << " MOD " << b;
      }
    }
}

TEST(ComputeFunctions, FloatOperations) {
  using A = TArithOp;
  struct Row {
    A op;
    double a, b, expected;
  };
  const Row rows[] = {
      {A::IDiv, 7.9, 2.5, 3.0}, {A::Mod, 7.5, 2, 1.5},   {A::Mod, -7.5, 2, -1.5}, {A::Mod, -7, 2, -1},
      {A::And, 6.5, 3, 2.0},    {A::Or, 2.5, 0, 2.0},    {A::Xor, 3, 1, 2.0},     {A::Div, 1, 4, 0.25},
      {A::Sub, 1, 0.5, 0.5},
  };
  for (const Row& r : rows)
    EXPECT_DOUBLE_EQ(AblFltOp(r.op, r.a, r.b), r.expected) << static_cast<int>(r.op) << " " << r.a << " " << r.b;
  EXPECT_EQ(AblFltUnary(false, 0.4), -1.0);
  EXPECT_EQ(AblFltUnary(true, 0.0), 1.0);
  EXPECT_EQ(AblFltUnary(true, 1e-300), 0.0);
  EXPECT_THROW(AblFltOp(A::Div, 1, 0), plat::EZeroDivide);
  EXPECT_THROW(AblFltOp(A::IDiv, 1, 0.5), plat::EZeroDivide) << "the divisor truncates to 0";
  EXPECT_THROW(AblFltOp(A::And, std::nan(""), 1), plat::EIntOverflow);
  EXPECT_EQ(AblRoundToInt64(2.5), 2);
  EXPECT_EQ(AblRoundToInt64(-3.5), -4);
  EXPECT_EQ(AblTruncToInt64(-2.7), -2);
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {std::nan(""), inf, -inf, 9.3e18, -9.3e18})
    EXPECT_THROW(AblRoundToInt64(bad), plat::EIntOverflow) << bad;
  EXPECT_EQ(AblRoundToInt64(-9223372036854775808.0), std::numeric_limits<Int64>::min());
}

TEST(ComputeFunctions, ComparisonsAndConditions) {
  EXPECT_EQ(AblCompareFlt(0.1 + 0.2, 0.3), 0);
  EXPECT_EQ(AblCompareFlt(1.000000001, 1.0), 0);
  EXPECT_EQ(AblCompareFlt(1.0, 1.00001), -1);
  EXPECT_EQ(AblCompareFlt(std::nan(""), 1.0), 1);
  EXPECT_EQ(AblCompareFlt(1.0, std::nan("")), 1);
  EXPECT_EQ(AblCompareInt(-1, 1), -1);
  struct Row {
    Integer code, flag;
    bool holds;
  };
  const Row rows[] = {{0, 0, true}, {0, 1, false}, {1, -1, true}, {2, 1, true},  {2, 0, false},
                      {3, -1, true}, {4, 0, true}, {4, -1, false}, {5, 0, true}, {5, 1, false},
                      {6, 0, false}, {-1, 0, false},
                      // Flags other than -1, 0 and 1 (text compares answer any sign).
                      {1, 7, true}, {3, -9, true}, {2, std::numeric_limits<Integer>::max(), true},
                      {3, std::numeric_limits<Integer>::min(), true}, {4, std::numeric_limits<Integer>::min(), false},
                      {5, 42, false}, {0, 42, false}, {2, -42, false}, {7, 1, false},
                      {std::numeric_limits<Integer>::min(), -1, false}};
  for (const Row& r : rows) EXPECT_EQ(AblConditionHolds(r.code, r.flag), r.holds) << r.code << " " << r.flag;
  // Every condition against a flag below, at and above zero: each of the
  // eighteen answers is the compare the condition names.
  const struct {
    Integer Code;
    bool (*Holds)(Integer);
  } conditions[] = {{0, [](Integer f) { return f == 0; }}, {1, [](Integer f) { return f != 0; }},
                    {2, [](Integer f) { return f > 0; }},  {3, [](Integer f) { return f < 0; }},
                    {4, [](Integer f) { return f >= 0; }}, {5, [](Integer f) { return f <= 0; }}};
  for (const auto& c : conditions)
    for (Integer flag : {-1, 0, 1}) EXPECT_EQ(AblConditionHolds(c.Code, flag), c.Holds(flag)) << c.Code << " " << flag;
}

TEST(ComputeFunctions, TextTruthAndCompares) {
  EXPECT_FALSE(AblTextIsTrue("0"));
  EXPECT_TRUE(AblTextIsTrue("00"));
  EXPECT_FALSE(AblTextIsTrue(""));
  EXPECT_FALSE(AblTextIsTrue(nullptr));
  struct Row {
    const char *a, *b;
    Integer options, expected;
  };
  const Row rows[] = {
      {"abc", "A?C", OptPatternCompare, 0},
      {"abc", "A?C", OptPatternCompare | OptCaseSensitive, 1},
      {"AB?", "ABC", OptPatternCompare, 0},
      {"AB?", "AB", OptPatternCompare, 1},
      {"ab", "abc", OptPatternCompare, -1},
      {"яблоко", "ЯБЛОКО", OptPatternCompare, 0},
      {"abc", "ABC", 0, 0},
      {"abc", "ABD", 0, -1},
      {nullptr, "", 0, 0},
      {"a", "A", OptCaseSensitive, -1},
      {"b", "A", OptCaseSensitive, 1},
  };
  for (const Row& r : rows)
    EXPECT_EQ(AblCompareText(r.a, r.b, r.options), r.expected)
        << (r.a ? r.a : "nil") << " / " << r.b << " options " << r.options;
}

// Texts of known length compare as the same characters read up to their
// first zero byte do, under every rule: prefixes, case, letters of both
// alphabets, patterns and texts with a zero byte inside or just past the
// shorter one's end.
TEST(ComputeFunctions, TextsOfKnownLengthCompareAsZeroTerminatedTexts) {
  const std::string texts[] = {
      "", "a", "A", "b", "ab", "abc", "ABC", "abd", "a?c", "яблоко", "ЯБЛОКО", "ё",
      // One character against another of another class (space, digit,
      // punctuation, Latin, Cyrillic), and a difference of case before a
      // difference of letter, which the letter decides under both rules.
      " ", "1", "0", ".", "е", "Ё", "ж", "aB", "Ac", "AB", "ab ", "ёж", "Еж",
      std::string("ab\0c", 4), std::string("ab\0d", 4), std::string("a\0", 2), std::string("\0", 1),
  };
  const Integer rules[] = {0, OptCaseSensitive, OptPatternCompare, OptPatternCompare | OptCaseSensitive};
  for (Integer options : rules) {
    // The table reaches every outcome under every rule, and pairs that
    // differ only past a zero byte compare equal.
    std::set<Integer> outcomes;
    Integer equalPastZero = 0;
    for (const std::string& a : texts)
      for (const std::string& b : texts) {
        const Integer got = AblCompareTextViews(a, b, options);
        EXPECT_EQ(got, AblCompareText(a.empty() ? nullptr : a.c_str(), b.empty() ? nullptr : b.c_str(), options))
            << "'" << a << "' / '" << b << "' options " << options;
        outcomes.insert(got);
        if (got == 0 && a != b && a.find('\0') != std::string::npos) ++equalPastZero;
      }
    EXPECT_EQ(outcomes, (std::set<Integer>{-1, 0, 1})) << "options " << options;
    // "ab\0c" and "ab\0d" both ways, "a\0" with "a", "\0" with "".
    EXPECT_GE(equalPastZero, 4) << "options " << options;
  }
}

// Every pair of bytes, alone and inside texts that differ in case before
// them, run on past them or stop at a zero byte after them: the compare of
// known lengths, and the machine's compare with its quick answer on the
// first characters, give what the zero-terminated one gives under every
// rule.
TEST(ComputeFunctions, EveryBytePairComparesAsZeroTerminatedTexts) {
  using Shape = std::pair<std::string, std::string> (*)(char, char);
  const Shape shapes[] = {
      [](char x, char y) { return std::pair{std::string(1, x), std::string(1, y)}; },
      [](char x, char y) { return std::pair{std::string{'A', x}, std::string{'a', y}}; },
      [](char x, char y) { return std::pair{std::string{'\xb8', x, 'b'}, std::string{'\xa8', y}}; },
      [](char x, char y) { return std::pair{std::string{x}, std::string{y, 'b'}}; },
      [](char x, char y) { return std::pair{std::string{x, '\0', 'b'}, std::string{y, '\0', 'a'}}; },
  };
  const Integer rules[] = {0, OptCaseSensitive, OptPatternCompare, OptPatternCompare | OptCaseSensitive};
  TProcessor machine;
  for (Integer options : rules) {
    machine.SetOptions(options);
    int wrong = 0;
    for (const Shape shape : shapes)
      for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
          const auto [a, b] = shape(static_cast<char>(x), static_cast<char>(y));
          const Integer want = AblCompareText(a.c_str(), b.c_str(), options);
          for (const Integer got : {AblCompareTextViews(a, b, options), machine.CompareTexts(a, b)})
            if (got != want && ++wrong <= 5)
              ADD_FAILURE() << "bytes " << x << " / " << y << " in '" << a << "' / '" << b << "' options " << options
                            << ": " << got << " instead of " << want;
        }
    EXPECT_EQ(wrong, 0) << "options " << options;
  }
}

TEST(ComputeFunctions, ValueTexts) {
  EXPECT_EQ(AblFloatText(1.25), "1,25");
  EXPECT_EQ(AblFloatText(3.0), "3");
  EXPECT_EQ(AblFloatText(10.0), "10");
  EXPECT_EQ(AblFloatText(-0.5), "-0,5");
  EXPECT_EQ(AblPointerText(nullptr), "$0000000000000000");
  EXPECT_EQ(AblPointerText(reinterpret_cast<Pointer>(0xABCD)), "$000000000000ABCD");
}

class ComputeTest : public testing::Test {
 protected:
  // Runs the assembled code in a fresh run whose state `prepare` sets.
  void Run(const std::function<void()>& prepare = nullptr) {
    Seg = A.Segment();
    P.SetCode(Seg.get());
    ASSERT_TRUE(P.InitProcess());
    P.InitLocalStack(4);
    if (prepare) prepare();
    P.ExecCode();
  }
  void TearDown() override { P.DoneProcess(); }

  TAblAssembler A;
  TProcessor P;
  std::unique_ptr<TSegmentStream> Seg;
};

// Every two-operand member: the left place gets left op right; the places
// are a register, a stack slot or a cell on each side.
TEST_F(ComputeTest, EveryBinaryMemberComputesIntoItsFirstPlace) {
  const Int64 intExpected[] = {9, 5, 14, 4, 1, 3, 2, 7, 5};  // Add .. Xor of 7 and 2
  const double fltExpected[] = {9.5, 5.5, 15, 3.75, 1.5, 3, 0, 10, 10};  // of 7.5 and 2
  for (Integer cmd = 0; cmd < OpcodeCount; ++cmd) {
    const TOpDesc& d = OpcodeTable[static_cast<size_t>(cmd)];
    if (d.Family != TOpFamily::Binary) continue;
    SCOPED_TRACE(OpcodeName(cmd));
    A = TAblAssembler();
    const Integer cells[] = {A.Cell(0), A.Cell(0)};
    const Integer left = d.Loc1 == olStack ? StackOfs(0) : d.Loc1 == olReg ? rgAX : cells[0];
    const Integer right = d.Loc2 == olStack ? StackOfs(1) : d.Loc2 == olReg ? rgBX : cells[1];
    A.SetStart(A.Op(cmd, left, right));
    const bool isInt = d.Type == otInt;
    Run([&] {
      auto put = [&](TOpLoc loc, Integer at, double value) {
        if (loc == olStack) isInt ? P.PutIntStack(at, static_cast<Int64>(value)) : P.PutFltStack(at, value);
        else if (loc == olReg) isInt ? P.SetIntReg(at, static_cast<Int64>(value)) : P.SetFltReg(at, value);
        else isInt ? P.PutIntData(at, static_cast<Int64>(value)) : P.PutFltData(at, value);
      };
      put(d.Loc1, left, isInt ? 7 : 7.5);
      put(d.Loc2, right, 2);
    });
    const size_t op = d.Op;
    if (isInt) {
      const Int64 got = d.Loc1 == olStack ? P.GetIntStack(left) : d.Loc1 == olReg ? P.GetIntReg(left) : P.GetIntData(left);
      EXPECT_EQ(got, intExpected[op]);
    } else {
      const double got = d.Loc1 == olStack ? P.GetFltStack(left) : d.Loc1 == olReg ? P.GetFltReg(left) : P.GetFltData(left);
      EXPECT_DOUBLE_EQ(got, fltExpected[op]);
    }
    P.DoneProcess();
  }
}

TEST_F(ComputeTest, EveryComparisonMemberSetsFlag) {
  for (Integer cmd = 0; cmd < OpcodeCount; ++cmd) {
    const TOpDesc& d = OpcodeTable[static_cast<size_t>(cmd)];
    if (d.Family != TOpFamily::Compare) continue;
    SCOPED_TRACE(OpcodeName(cmd));
    A = TAblAssembler();
    A.Strings = {"a", "B"};
    const Integer cells[] = {A.Cell(0), A.Cell(1)};
    const Integer left = d.Loc1 == olStack ? StackOfs(0) : d.Loc1 == olReg ? rgAX : cells[0];
    const Integer right = d.Loc2 == olStack ? StackOfs(1) : d.Loc2 == olReg ? rgBX : cells[1];
    A.SetStart(A.Op(cmd, left, right));
    Run([&] {
      auto put = [&](TOpLoc loc, Integer at, Int64 value, const char* text) {
        if (loc == olData) {
          if (d.Type == otInt) P.PutIntData(at, value);
          else if (d.Type == otFlt) P.PutFltData(at, static_cast<double>(value));
          else if (d.Type == otPtr) P.PutPtrData(at, reinterpret_cast<Pointer>(static_cast<NativeInt>(value)));
          return;  // text cells hold "a" and "B" already
        }
        TStackVal& v = loc == olStack ? P.WriteSlot(at) : P.Reg(at);
        StoreInt(v, value);
        v.FltVal = static_cast<double>(value);
        v.PtrVal = reinterpret_cast<Pointer>(static_cast<NativeInt>(value));
        v.StrVal.Assign(text);
      };
      put(d.Loc1, left, -3, "a");
      put(d.Loc2, right, 5, "B");
    });
    EXPECT_EQ(P.Flag, -1) << "left is less (texts ignore case)";
    P.DoneProcess();
  }
}

TEST_F(ComputeTest, ImmediatesAreSignExtendedOrConverted) {
  A.Op("SetIntRegImm", rgAX, -5);
  A.Op("SetFltStackImm", StackOfs(0), 3);
  A.Op("AddIntDataImm", 0, 0);  // patched below to a cell
  A.Op("SubFltStackImm", StackOfs(0), 1);
  A.Op("CmpIntRegImm", rgAX, -5);
  A.Op("CondIntReg", rgBX, 4);
  A.Op("CondFltReg", rgCX, 6);
  A.Op("IDivIntRegImm", rgAX, 2);
  const Integer cell = A.Cell(10);
  A.PatchVal1(A.CodeBase() + 24, cell);
  Run();
  EXPECT_EQ(P.GetIntReg(rgAX), -2);
  EXPECT_EQ(P.GetFltStack(StackOfs(0)), 2.0);
  EXPECT_EQ(P.GetIntData(cell), 10);
  EXPECT_EQ(P.GetIntReg(rgBX), 1);
  EXPECT_EQ(P.Reg(rgCX).ValType(), vtFloat);
  EXPECT_EQ(P.GetFltReg(rgCX), 0.0);
}

// A text with a zero byte inside (a host may hand one over) is copied up
// to that byte by every move, push and append, as a copy through a
// zero-terminated pointer always took it, now that these copy by length.
TEST_F(ComputeTest, TextCopiesStopAtAZeroByteInside) {
  A.SetStart(A.Here());
  A.Op("StrRegToReg", rgAX, rgBX);
  A.Op("StrRegToStack", rgAX, StackOfs(1));
  A.Op("AddStrRegReg", rgCX, rgAX);
  A.Op("AddStrStackReg", StackOfs(2), rgAX);
  A.Op("PushStrReg", rgAX);
  A.Op("StrStackToReg", StackOfs(1), rgDX);
  Run([&] {
    TStackVal& ax = P.Reg(rgAX);
    ax.StrVal.SetEmpty();
    ax.StrVal.Append("ab\0cd", 5);
    ax.SetValType(vtChars);
    P.SetStrReg(rgBX, "a longer text that was there");
    P.SetStrReg(rgCX, "x");
    P.PutStrStack(StackOfs(2), "y");
  });
  for (const auto& [name, slot] : {std::pair{"move into a register", &P.Reg(rgBX)},
                                   std::pair{"move into a slot", &P.Reg(rgDX)},
                                   std::pair{"push", &P.StackSlots()[P.StackBase() + P.StackTop()]}}) {
    EXPECT_EQ(slot->StrVal.Length(), 2) << name;
    EXPECT_STREQ(slot->StrVal.AsAnsiChar(), "ab") << name;
    EXPECT_EQ(slot->ValType(), vtChars) << name;
  }
  EXPECT_EQ(P.Reg(rgCX).StrVal.Length(), 3);
  EXPECT_STREQ(P.GetStrReg(rgCX), "xab");
  EXPECT_STREQ(P.GetStrStack(StackOfs(2)), "yab");
}

TEST_F(ComputeTest, AppendsAndCharacters) {
  A.Strings = {"data"};
  const Integer cell = A.Cell(0);
  A.SetStart(A.Here());
  A.Op("AddStrRegReg", rgAX, rgAX);
  A.Op("AddStrDataReg", cell, rgAX);
  A.Op("GetCharRegToReg", rgAX, rgBX);
  A.Op("PutCharRegToReg", rgDX, rgCX);
  A.Op("PutCharRegToData", rgDX, cell);
  A.Op("AddStrStackReg", StackOfs(0), rgBX);
  Run([&] {
    P.SetStrReg(rgAX, "ab");
    P.SetIntReg(rgSI, 3);
    P.SetIntReg(rgDI, 3);
    P.SetStrReg(rgCX, "abc");
    P.SetStrReg(rgDX, "xyz");
    P.PutIntStack(StackOfs(0), 1);
  });
  EXPECT_STREQ(P.GetStrReg(rgAX), "abab");
  EXPECT_STREQ(P.GetStrData(cell), "daxaabab");
  EXPECT_STREQ(P.GetStrReg(rgBX), "a");
  EXPECT_STREQ(P.GetStrReg(rgCX), "abx");
  EXPECT_EQ(P.Stack()[P.StackBase()].ValType(), vtChars);
  EXPECT_STREQ(P.GetStrStack(StackOfs(0)), "a");
}

TEST_F(ComputeTest, CharactersOutsideTheTextChangeNothing) {
  struct Row {
    Int64 index;
    const char* source;
    const char* read;
    const char* written;
  };
  const Row rows[] = {{0, "x", nullptr, "abc"}, {1, "x", "a", "xbc"}, {3, "xyz", "c", "abx"},
                      {4, "x", nullptr, "abc"}, {2, "", "b", "abc"},  {Int64(1) << 32 | 1, "q", "a", "qbc"}};
  for (const Row& r : rows) {
    A = TAblAssembler();
    A.Op("GetCharRegToReg", rgAX, rgBX);
    A.Op("PutCharRegToReg", rgDX, rgCX);
    Run([&] {
      P.SetStrReg(rgAX, "abc");
      P.SetIntReg(rgSI, r.index);
      P.SetIntReg(rgDI, r.index);
      P.SetStrReg(rgCX, "abc");
      P.SetStrReg(rgDX, r.source);
    });
    if (r.read) EXPECT_STREQ(P.GetStrReg(rgBX), r.read) << r.index;
    else EXPECT_EQ(P.GetStrReg(rgBX), nullptr) << r.index;
    EXPECT_STREQ(P.GetStrReg(rgCX), r.written) << r.index;
    P.DoneProcess();
  }
}

// Every character read and write member, with the text in a register, a
// stack slot or a global of the own image and the character's other place
// of any kind: the position counts in 32 bits from 1, and a position
// outside the text, an empty text or an empty source reads the empty text
// and changes nothing.
TEST_F(ComputeTest, CharactersByPositionInEveryPlace) {
  struct Row {
    const char* text;
    Int64 index;
    const char* source;
    const char* read;
    const char* written;
  };
  const Row rows[] = {{"abc", 1, "x", "a", "xbc"}, {"abc", 3, "xyz", "c", "abx"},
                      {"abc", 0, "x", "", "abc"},  {"abc", 4, "x", "", "abc"},
                      {"abc", -1, "x", "", "abc"}, {"abc", 2, "", "b", "abc"},
                      {"", 1, "x", "", ""},        {"abc", Int64(1) << 32 | 2, "q", "b", "aqc"}};
  auto text = [](const char* s) { return std::string(s ? s : ""); };
  for (Integer cmd = 0; cmd < OpcodeCount; ++cmd) {
    const TOpDesc& d = OpcodeTable[static_cast<size_t>(cmd)];
    if (d.Family != TOpFamily::GetChar && d.Family != TOpFamily::PutChar) continue;
    const bool read = d.Family == TOpFamily::GetChar;
    for (const Row& r : rows) {
      SCOPED_TRACE(OpcodeName(cmd) + " at " + std::to_string(r.index) + " of '" + r.text + "'");
      A = TAblAssembler();
      A.Strings = {"", ""};
      const Integer cells[] = {A.Cell(0), A.Cell(1)};
      const Integer first = d.Loc1 == olStack ? StackOfs(0) : d.Loc1 == olReg ? rgAX : cells[0];
      const Integer second = d.Loc2 == olStack ? StackOfs(1) : d.Loc2 == olReg ? rgBX : cells[1];
      A.SetStart(A.Op(cmd, first, second));
      auto put = [&](TOpLoc loc, Integer at, const char* value) {
        if (loc == olStack) P.PutStrStack(at, value);
        else if (loc == olReg) P.SetStrReg(at, value);
        else P.PutStrData(at, value);
      };
      auto get = [&](TOpLoc loc, Integer at) {
        return text(loc == olStack ? P.GetStrStack(at) : loc == olReg ? P.GetStrReg(at) : P.GetStrData(at));
      };
      Run([&] {
        P.SetIntReg(read ? rgSI : rgDI, r.index);
        put(d.Loc1, first, read ? r.text : r.source);
        put(d.Loc2, second, read ? "old" : r.text);
      });
      if (read) {
        EXPECT_EQ(get(d.Loc2, second), r.read);
        EXPECT_EQ(get(d.Loc1, first), r.text);
      } else {
        EXPECT_EQ(get(d.Loc2, second), r.written);
        EXPECT_EQ(get(d.Loc1, first), r.source);
      }
      P.DoneProcess();
    }
  }
}

TEST_F(ComputeTest, CastsInRegisters) {
  struct Row {
    Integer cast;
    void (*set)(TProcessor&);
    void (*check)(TProcessor&);
  };
  const Row rows[] = {
      {ccIntToStr, [](TProcessor& p) { p.SetIntReg(1, -12); }, [](TProcessor& p) { EXPECT_STREQ(p.GetStrReg(1), "-12"); }},
      {ccIntToFlt, [](TProcessor& p) { p.SetIntReg(1, 3); }, [](TProcessor& p) { EXPECT_EQ(p.GetFltReg(1), 3.0); }},
      {ccIntToPtr, [](TProcessor& p) { p.SetIntReg(1, 16); },
       [](TProcessor& p) { EXPECT_EQ(p.GetPtrReg(1), reinterpret_cast<Pointer>(16)); }},
      {ccStrToInt, [](TProcessor& p) { p.SetStrReg(1, "-4x2"); }, [](TProcessor& p) { EXPECT_EQ(p.GetIntReg(1), -42); }},
      {ccStrToFlt, [](TProcessor& p) { p.SetStrReg(1, "3,5"); }, [](TProcessor& p) { EXPECT_EQ(p.GetFltReg(1), 3.5); }},
      {ccStrToPtr, [](TProcessor& p) { p.SetStrReg(1, "12x"); }, [](TProcessor& p) { EXPECT_EQ(p.GetPtrReg(1), nullptr); }},
      {ccFltToInt, [](TProcessor& p) { p.SetFltReg(1, 2.5); }, [](TProcessor& p) { EXPECT_EQ(p.GetIntReg(1), 2); }},
      {ccFltToStr, [](TProcessor& p) { p.SetFltReg(1, 1.25); }, [](TProcessor& p) { EXPECT_STREQ(p.GetStrReg(1), "1,25"); }},
      {ccFltToPtr, [](TProcessor& p) { p.SetFltReg(1, -2.7); },
       [](TProcessor& p) { EXPECT_EQ(p.GetPtrReg(1), reinterpret_cast<Pointer>(NativeInt(-2))); }},
      {ccPtrToInt, [](TProcessor& p) { p.SetPtrReg(1, reinterpret_cast<Pointer>(77)); },
       [](TProcessor& p) { EXPECT_EQ(p.GetIntReg(1), 77); }},
      {ccPtrToStr, [](TProcessor& p) { p.SetPtrReg(1, nullptr); },
       [](TProcessor& p) { EXPECT_STREQ(p.GetStrReg(1), "$0000000000000000"); }},
      {ccPtrToFlt, [](TProcessor& p) { p.SetPtrReg(1, reinterpret_cast<Pointer>(8)); },
       [](TProcessor& p) { EXPECT_EQ(p.GetFltReg(1), 8.0); }},
      {ccObjToStr, [](TProcessor& p) { p.SetPtrReg(1, nullptr); },
       [](TProcessor& p) { EXPECT_EQ(p.GetStrReg(1), nullptr); EXPECT_EQ(p.Reg(1).ValType(), vtChars); }},
      {ccObjToInt, [](TProcessor& p) { p.SetPtrReg(1, nullptr); }, [](TProcessor& p) { EXPECT_EQ(p.GetIntReg(1), 0); }},
      {0, [](TProcessor& p) { p.SetIntReg(1, 5); },
       [](TProcessor& p) { EXPECT_EQ(p.GetIntReg(1), 5); EXPECT_EQ(p.Reg(1).ValType(), vtInt); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cast);
    A = TAblAssembler();
    A.Op("CastReg", 1, r.cast);
    Run([&] { r.set(P); });
    r.check(P);
    P.DoneProcess();
  }
}

// Turns on the index registers a row asks for (0 leaves that one off).
void SetIndexRegisters(TAblAssembler& a, Integer si, Integer di) {
  for (auto [reg, by] : {std::pair{rgSI, si}, std::pair{rgDI, di}}) {
    if (!by) continue;
    a.Op("IntCodeToReg", reg);
    a.Int(by);
    a.Op("SetOffsetFlag", reg, 1);
  }
}

// Turns the index registers off again, ends the code and runs it on p.
bool RunWithIndexesOff(TAblAssembler& a, TProcessor& p) {
  a.Op("SetOffsetFlag", rgSI, 0);
  a.Op("SetOffsetFlag", rgDI, 0);
  a.Op("Halt");
  auto seg = a.Segment();
  p.SetCode(seg.get());
  if (!p.InitProcess()) return false;
  p.ExecCode();
  return true;
}

// An integer widened in place of a slot reads by the read rule (SI) and
// writes by the write rule (DI): with an index register on, the value moves
// between two slots; the written slot keeps its integer field.
TEST(ComputeSlots, WideningInPlaceOfASlotFollowsTheIndexRules) {
  struct Row {
    const char* name;
    Integer si, di;  // 0: that index register off
    Integer written;
    double expected;
  };
  const Row rows[] = {
      {"no index", 0, 0, 1, -5.0},
      {"read indexed", 2, 0, 1, 7.0},
      {"written indexed", 0, 1, 2, -5.0},
      {"both indexed", 2, 1, 2, 7.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TAblAssembler a;
    a.SetStart(a.Here());
    a.Op("InitLocalStack", 4);
    for (auto [slot, value] : {std::pair{1, -5}, std::pair{2, 11}, std::pair{3, 7}}) {
      a.Op("IntCodeToStack", StackOfs(slot));
      a.Int(value);
    }
    SetIndexRegisters(a, r.si, r.di);
    a.Op("CastStack", StackOfs(1), ccIntToFlt);
    TProcessor p;
    ASSERT_TRUE(RunWithIndexesOff(a, p));
    const TStackVal& slot = p.ReadSlot(StackOfs(r.written));
    EXPECT_EQ(slot.ValType(), vtFloat);
    EXPECT_EQ(slot.FltVal, r.expected);
    EXPECT_EQ(slot.IntVal, r.written == 1 ? -5 : 11) << "the integer field stays";
    for (Integer other = 1; other <= 3; ++other) {
      if (other != r.written) EXPECT_EQ(p.ReadSlot(StackOfs(other)).ValType(), vtInt) << other;
    }
    p.DoneProcess();
  }
}

// Instructions that change a slot by a value read it by the read rule and
// write it by the write rule too: the loop names such a slot once only
// while both rules agree, and an index register still moves the value.
// Float updates keep the slot's type and its integer field.
// The float a slot starts with where its integer field holds v.
double FltStart(Int64 v) { return static_cast<double>(v) + 0.25; }

TEST(ComputeSlots, UpdatesInPlaceOfASlotFollowTheIndexRules) {
  constexpr auto add = static_cast<std::uint8_t>(TArithOp::Add);
  constexpr Int64 noCell = -2, loopBody = -1;
  struct Update {
    const char* name;
    Integer cmd;
    Integer v2;
    Int64 cell;  // the inline cell behind: a constant, a place, the loop's body or none
    Int64 delta;
    TOpType type = otInt;
    bool fltCell = false;  // the cell holds a float constant
  };
  const Update updates[] = {
      {"immediate", OpcodeByName("AddIntStackImm"), 100, noCell, 100},
      {"register", OpcodeByName("AddIntStackReg"), rgCX, noCell, 8},
      {"inline constant", FindOpcode(TOpFamily::CodeOp, add, otInt, olStack, olCode), 0, 40, 40},
      {"loop step", FindOpcode(TOpFamily::ForStep, 0, otInt, olStack, olReg), rgCX, loopBody, 1},
      {"three places, a constant", FindOpcode(TOpFamily::Arith3, add, otInt, olStack, olStack, olCode), StackOfs(1),
       30, 30},
      {"three places, a register", FindOpcode(TOpFamily::Arith3, add, otInt, olStack, olStack, olReg), StackOfs(1),
       rgCX, 8},
      {"float inline constant", FindOpcode(TOpFamily::CodeOp, add, otFlt, olStack, olCode), 0, 40, 40, otFlt, true},
      {"float three places, a constant", FindOpcode(TOpFamily::Arith3, add, otFlt, olStack, olStack, olCode),
       StackOfs(1), 30, 30, otFlt, true},
      {"float three places, a register", FindOpcode(TOpFamily::Arith3, add, otFlt, olStack, olStack, olReg),
       StackOfs(1), rgCX, 8, otFlt},
  };
  struct Row {
    const char* name;
    Integer si, di;  // 0: that index register off
  };
  const Row rows[] = {{"no index", 0, 0}, {"read indexed", 2, 0}, {"written indexed", 0, 1}, {"both indexed", 2, 1}};
  const Int64 start[4] = {0, -5, 11, 7};
  for (const Update& u : updates) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(u.name) + ", " + r.name);
      TAblAssembler a;
      a.SetStart(a.Here());
      a.Op("InitLocalStack", 4);
      const bool flt = u.type == otFlt;
      for (Integer slot = 1; slot <= 3; ++slot) {
        a.Op("IntCodeToStack", StackOfs(slot));
        a.Int(start[slot]);
        if (!flt) continue;
        // A float slot whose integer field differs, so a write to the
        // wrong field shows.
        a.Op("FltCodeToStack", StackOfs(slot));
        a.Flt(FltStart(start[slot]));
      }
      a.Op(flt ? "FltCodeToReg" : "IntCodeToReg", rgCX);
      flt ? a.Flt(8) : a.Int(8);  // the loop's limit, between the values either rule reads back
      SetIndexRegisters(a, r.si, r.di);
      const Integer at = a.Op(u.cmd, StackOfs(1), u.v2);
      if (u.fltCell) a.Flt(static_cast<double>(u.cell));
      else if (u.cell != noCell) a.Int(u.cell == loopBody ? at + InstructionSize + 8 : u.cell);
      TProcessor p;
      ASSERT_TRUE(RunWithIndexesOff(a, p));
      const Integer read = 1 + r.si, written = 1 + r.di;
      Int64 expected[4] = {start[0], start[1], start[2], start[3]};
      expected[written] = start[read] + u.delta;
      for (Integer slot = 1; slot <= 3; ++slot) {
        const TStackVal& now = p.ReadSlot(StackOfs(slot));
        if (!flt) {
          EXPECT_EQ(now.IntVal, expected[slot]) << slot;
          continue;
        }
        EXPECT_EQ(now.ValType(), vtFloat) << slot;
        EXPECT_EQ(now.IntVal, start[slot]) << slot;
        const double value = slot == written ? FltStart(start[read]) + static_cast<double>(u.delta) : FltStart(start[slot]);
        EXPECT_EQ(now.FltVal, value) << slot;
      }
      // The loop step compares the slot read back by the read rule.
      if (u.cell == loopBody) EXPECT_EQ(p.Flag, expected[read] < 8 ? -1 : expected[read] == 8 ? 0 : 1);
      p.DoneProcess();
    }
  }
}

TEST_F(ComputeTest, CastsOfCells) {
  A.Strings = {"a", "b", "c"};
  const Integer three = A.Cell(3), two = A.Cell(2), text = A.Cell(0);
  A.SetStart(A.Here());
  A.Op("CastData", three, ccIntToFlt);
  A.Op("CastData", two, ccIntToStr);
  A.Op("CastData", text, ccStrToInt);
  A.Op("CastStack", StackOfs(0), ccIntToStr);
  Run([&] {
    P.PutStrData(text, "-17");
    P.PutIntStack(StackOfs(0), 9);
  });
  EXPECT_EQ(P.GetFltData(three), 3.0);
  EXPECT_EQ(P.GetIntData(two), 3) << "a new entry behind the three";
  EXPECT_STREQ(P.GetStrData(two), "2");
  EXPECT_EQ(P.StringRes()->Strings(2), "c") << "entry 2 stays";
  EXPECT_EQ(P.GetIntData(text), -17);
  EXPECT_STREQ(P.GetStrStack(StackOfs(0)), "9");
}

TEST_F(ComputeTest, TestsOfTextsAndObjects) {
  struct Row {
    const char* text;
    Integer negate, flag;
  };
  for (Row r : {Row{"0", 0, 0}, Row{"00", 0, 1}, Row{"", 0, 0}, Row{"0", 1, 1}, Row{"00", 1, 0}, Row{"", 1, 1}}) {
    A = TAblAssembler();
    A.Op("TestStrReg", rgAX, r.negate);
    Run([&] { P.SetStrReg(rgAX, r.text); });
    EXPECT_EQ(P.Flag, r.flag) << "'" << r.text << "' " << r.negate;
    P.DoneProcess();
  }
  // A registered node answers through its cast view; a nil object is false.
  A = TAblAssembler();
  A.Op("TestObjReg", rgAX);
  A.Op("IntRegToReg", 0, 0);
  A.Op("CastReg", rgAX, ccObjToStr);
  A.Op("TestObjReg", rgBX);
  auto* node = new TXMLNodes();
  node->SetContent("узел");
  node->SetFlags(xfText);
  Run([&] {
    P.RegisterObject(node);
    P.SetPtrReg(rgAX, node);
    P.SetPtrReg(rgBX, nullptr);
  });
  EXPECT_STREQ(P.GetStrReg(rgAX), "узел");
  EXPECT_EQ(P.Flag, 0);
  P.DoneProcess();
  A = TAblAssembler();
  A.Op("TestObjReg", rgAX);
  node = new TXMLNodes();
  node->SetFlags(xfText);
  Run([&] {
    P.RegisterObject(node);
    P.SetPtrReg(rgAX, node);
  });
  EXPECT_EQ(P.Flag, 1);
}

TEST_F(ComputeTest, UnsoundArithmeticAndForeignObjectsAreScriptErrors) {
  struct Row {
    const char* name;
    const char* op;
    void (*set)(TProcessor&);
    const char16_t* origin;
  };
  const Row rows[] = {
      {"integer division by zero", "IDivIntRegReg", [](TProcessor& p) { p.SetIntReg(2, 0); }, u"EZeroDivide"},
      {"remainder by zero", "ModIntRegReg", [](TProcessor& p) { p.SetIntReg(2, 0); }, u"EZeroDivide"},
      {"smallest integer by -1", "IDivIntRegReg",
       [](TProcessor& p) {
         p.SetIntReg(1, std::numeric_limits<Int64>::min());
         p.SetIntReg(2, -1);
       },
       u"EIntOverflow"},
      {"float division by zero", "DivFltRegReg", [](TProcessor& p) { p.SetFltReg(2, 0); }, u"EZeroDivide"},
      {"NaN to integer", "CastReg", [](TProcessor& p) { p.SetFltReg(1, std::nan("")); }, u"EIntOverflow"},
      {"test of an unknown object", "TestObjReg", [](TProcessor& p) { p.SetPtrReg(1, &p); }, u"EABLError"},
  };
  for (const Row& r : rows) {
    A = TAblAssembler();
    A.Op(r.op, 1, std::string(r.op) == "CastReg" ? ccFltToInt : 2);
    Seg = A.Segment();
    P.SetCode(Seg.get());
    ASSERT_TRUE(P.InitProcess());
    P.SetIntReg(1, 7);
    P.SetFltReg(1, 7);
    r.set(P);
    try {
      P.ExecCode();
      ADD_FAILURE() << r.name;
    } catch (const ELastABLException& e) {
      EXPECT_EQ(e.OriginalException(), r.origin) << r.name;
    }
    EXPECT_FALSE(P.InProcess()) << r.name;
  }
}

TEST_F(ComputeTest, OptionsChooseTheTextCompare) {
  A.Op("CmpStrRegReg", rgAX, rgBX);
  for (Integer options : {0, 1, 2, 3}) {
    Run([&] {
      P.SetOptions(options);
      P.SetStrReg(rgAX, "abc");
      P.SetStrReg(rgBX, "A?C");
    });
    const Integer expected[] = {1, 1, 0, 1};
    EXPECT_EQ(P.Flag, expected[options]) << options;
    P.DoneProcess();
  }
}

}  // namespace
}  // namespace qrv::abl
