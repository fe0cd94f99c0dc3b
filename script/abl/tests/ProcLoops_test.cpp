// The plain loop keeps the code position in locals and looks at Stop and
// Tracing only where a straight run of code ends; the traced loop decodes
// every instruction into the instruction record and checks after each. Both
// must leave the same results, errors, error positions and machine state,
// for compiled programs and for damaged images alike.
#include "ABLCompiler.h"

#include "ABLErrors.h"
#include "AblAssembler.h"
#include "MainResultText.h"
#include "PrintAnsi.h"
#include "Processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace qrv::abl {
namespace {

using test::OpcodeByName;
using test::Packed;
using test::StackOfs;
using test::TAblAssembler;

struct TLoopOutcome {
  AnsiString Result;
  AnsiString Error;
  AnsiString LastException;
  Integer CodePos = 0;
  // The position as the end of a failed run finds it: how far the failed
  // instruction got (its inline cells taken or not).
  Integer EndPos = -1;
  Integer StackTop = 0;
  Integer ExceptDepth = 0;
  Integer Flag = 0;
  Int64 RegAX = 0;
  // What AX holds as a float, and its type (the widening run's target).
  Int64 AXBits = 0;
  TValueType AXType = vtVoid;
};

// The processor counts the host calls and may stop the run in one of them.
class TLoopProcessor : public TProcessor {
 public:
  Integer StopAtCall = -1;
  Integer Calls = 0;

 protected:
  void DoGetExternalResult(Integer, Integer, Integer) override {
    if (++Calls == StopAtCall) Stop.store(true);
  }
};

// Runs the image on the plain loop, or with Tracing on (no hook: every
// instruction goes through the traced loop and runs as it is).
TLoopOutcome LoopRun(TSegmentStream* image, bool traced, Integer stopAtCall = -1, Integer maxSlots = 0) {
  TLoopProcessor p;
  p.StopAtCall = stopAtCall;
  p.SetMaxStackSlots(maxSlots);
  p.SetCode(image);
  TLoopOutcome out;
  p.OnEndProcess = [&out](TProcessor* ended) { out.EndPos = ended->CodePos(); };
  if (!p.InitProcess()) return out;
  p.Tracing = traced;
  try {
    p.ExecCode();
    out.Result = test::MainResultText(p);
  } catch (const plat::Exception& e) {
    out.Error = e.Message();
  }
  out.LastException = p.LastException();
  out.CodePos = p.CodePos();
  out.StackTop = p.StackTop();
  out.ExceptDepth = p.ExceptDepth();
  out.Flag = p.Flag;
  out.RegAX = p.IntResult() + 1000 * p.GetIntReg(rgAX);
  out.AXBits = std::bit_cast<Int64>(p.Reg(rgAX).FltVal);
  out.AXType = p.Reg(rgAX).ValType();
  p.OnEndProcess = nullptr;
  p.DoneProcess();
  return out;
}

void ExpectSameOutcome(TSegmentStream* image, const char* name, Integer stopAtCall = -1, Integer maxSlots = 0) {
  const TLoopOutcome plain = LoopRun(image, false, stopAtCall, maxSlots);
  const TLoopOutcome traced = LoopRun(image, true, stopAtCall, maxSlots);
  EXPECT_ANSI_EQ(plain.Result, traced.Result) << name;
  EXPECT_ANSI_EQ(plain.Error, traced.Error) << name;
  EXPECT_ANSI_EQ(plain.LastException, traced.LastException) << name;
  EXPECT_EQ(plain.CodePos, traced.CodePos) << name;
  EXPECT_EQ(plain.EndPos, traced.EndPos) << name;
  EXPECT_EQ(plain.StackTop, traced.StackTop) << name;
  EXPECT_EQ(plain.ExceptDepth, traced.ExceptDepth) << name;
  EXPECT_EQ(plain.Flag, traced.Flag) << name;
  EXPECT_EQ(plain.RegAX, traced.RegAX) << name;
}

TEST(AblLoops, CompiledProgramsRunAlikeOnBothLoops) {
  struct Case {
    const char* Name;
    const char* Text;
    const char* Result;  // expected of the plain loop; "!" an unhandled error
  } cases[] = {
      {"counting loop over globals",
       "P: integer; var i, s: integer; begin for i := 1 to 1000 do s := s + i; P := s * 10000 + i; end", "5005001001"},
      {"float loop with a conversion",
       "P: float; var i: integer; x: float; begin for i := 1 to 20 do x := x * 0.5 + i / 3; P := x; end", ""},
      {"error in a straight run caught",
       "P: integer; var a, z: integer; begin a := 5; try a := a + 1; a := a DIV z; a := 100; except a := a * 10; end; P := a; end",
       "60"},
      {"float division by zero in a loop",
       "P: integer; var i: integer; x: float; begin try for i := 3 downto -1 do x := 1 / i; except P := i * 10 + 1; end; end",
       "1"},
      {"unhandled error", "P: integer; var z: integer; begin P := 1; P := P DIV z; end", "!"},
      {"fused float loads and stores failing in a division",
       "P: float; var i: integer; x: float = 1.5; y: float; begin try for i := 3 downto 0 do begin y := y * 0.5 + i / 3; x := (x + 1) / (i - 1); end; except P := y * 100 + x * 10 + i; end; end",
       ""},
      {"fused float division by a zero constant unhandled",
       "P: float; var x: float = 2; y: float; begin y := x * 0.5 + x; y := y / 0; P := y; end", "!"},
      {"raise with a text and LastError",
       "P: string; begin try raise 'broken'; except P := LastError; end; end", "'broken'"},
      {"finally part on the way out",
       "P: integer; var z: integer; begin try try P := 1 DIV z; finally P := 7; end; except P := P + 1; end; end",
       "8"},
      {"texts built in a loop",
       "P: string; var i: integer; s: string; begin for i := 1 to 5 do begin s := s + 'ab'; if s = 'abab' then s := s + '-'; end; P := s; end",
       "'abab-ababab'"},
      {"calls per pass",
       "P: integer;\r\nvar i: integer;\r\nfunction Add(a, b: integer): integer;\r\nbegin\r\n  exit a + b;\r\nend;\r\nbegin\r\n  for i := 1 to 100 do\r\n    P := Add(P, i);\r\nend",
       "5050"},
      {"recursion",
       "P: integer;\r\nfunction Fib(n: integer): integer;\r\nbegin\r\n  if n < 2 then exit n;\r\n  exit Fib(n - 1) + Fib(n - 2);\r\nend;\r\nbegin\r\n  P := Fib(15);\r\nend",
       "610"},
      {"error inside a called procedure",
       "P: integer;\r\nvar z: integer;\r\nfunction F(n: integer): integer;\r\nbegin\r\n  exit n DIV z;\r\nend;\r\nbegin\r\n  try P := F(4); except P := -1; end;\r\n  P := P * 2;\r\nend",
       "-2"},
      {"halt inside a loop", "P: integer; var i: integer; begin for i := 1 to 10 do begin P := i; if i = 3 then Halt; end; end",
       "3"},
      {"nested procedure reading an outer local",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k: integer;\r\n  function G: integer;\r\n  begin\r\n    exit k + n;\r\n  end;\r\nbegin\r\n  k := 3;\r\n  exit G * 10;\r\nend;\r\nbegin\r\n  P := F(4);\r\nend",
       "70"},
      {"exits that close the frame from a loop",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar i: integer;\r\nbegin\r\n  for i := 1 to 10 do\r\n    if i * n > 20 then exit i * 100 + n;\r\n  exit -1;\r\nend;\r\nbegin\r\n  P := F(7) * 1000 + F(1);\r\nend",
       "306999"},
      {"values returned from a slot, a constant and the result",
       "P: float; var n: integer;\r\nfunction F(a: integer): integer;\r\nbegin\r\n  if a > 5 then exit a;\r\n"
       "  if a = 0 then exit -3;\r\n  result := a * 2;\r\nend;\r\nfunction H(x: float): float;\r\nbegin\r\n"
       "  exit x;\r\nend;\r\nbegin\r\n  n := F(7) * 100 + F(0) * 10 + F(2);\r\n  P := H(n) + H(0.5) * 2;\r\nend",
       "675"},
      {"arguments pushed as computed and results combined",
       "P: integer; var v: integer = 3;\r\nfunction A(m, n: integer): integer;\r\nbegin\r\n  if m = 0 then exit n + 1;\r\n  if n = 0 then exit A(m - 1, 1);\r\n  exit A(m - 1, A(m, n - 1));\r\nend;\r\nfunction G(n: integer): integer;\r\nbegin\r\n  exit n * 2;\r\nend;\r\nbegin\r\n  P := A(2, v) * 100 + G(v + 1) + G(v - 2);\r\nend",
       "910"},
  };
  for (const auto& c : cases) {
    TCompiler compiler;
    compiler.SetClearProcVars(1);
    compiler.CompileText(c.Text, 0, false);
    const TLoopOutcome plain = LoopRun(compiler.Code(), false);
    if (AnsiString(c.Result) == "!") {
      EXPECT_FALSE(plain.Error.empty()) << c.Name;
    } else if (*c.Result) {
      EXPECT_ANSI_EQ(c.Result, plain.Result) << c.Name;
    }
    ExpectSameOutcome(compiler.Code(), c.Name);
  }
}

// Arguments, the link and the return slot of each call grow the stack a
// slot at a time, a procedure's entry by its reserved slots at once.
// Whichever of them meets the limit, a runaway recursion ends in the
// overflow error naming the slots that step needed (past the limit by no
// more than the largest growth, so by exactly one where every growth is a
// single slot), alike on both loops; under a limit it stays within, the
// result comes out right.
TEST(AblLoops, CallsGrowTheStackUpToItsLimitAlikeOnBothLoops) {
  struct Case {
    const char* Name;
    const char* Text;
    Integer LargestGrowth;
    const char* Result;
  };
  const Case cases[] = {
      {"arguments and two reserved slots",
       "P: integer;\r\nfunction Down(a, b: integer);\r\nbegin\r\n  P := P + b;\r\n"
       "  if a > 0 then Down(a - 1, b + 1);\r\nend;\r\nbegin\r\n  Down(40, 1);\r\nend",
       2, "861"},
      {"only the link and the return slot",
       "P: integer;\r\nfunction Up;\r\nbegin\r\n  P := P + 1;\r\n  if P < 40 then Up;\r\nend;\r\n"
       "begin\r\n  Up;\r\nend",
       1, "40"},
  };
  const AnsiString overflow = "нужно ячеек ";
  for (const Case& c : cases) {
    TCompiler compiler;
    compiler.SetClearProcVars(1);
    compiler.CompileText(c.Text, 0, false);
    // Frames take a handful of slots each: the limits cover every place in
    // a few of them.
    for (Integer limit = 4; limit < 32; ++limit) {
      const TLoopOutcome plain = LoopRun(compiler.Code(), false, -1, limit);
      const size_t at = plain.Error.find(overflow);
      ASSERT_NE(at, AnsiString::npos) << c.Name << ", " << limit << ": " << plain.Error;
      const Integer needed = std::atoi(plain.Error.c_str() + at + overflow.size());
      EXPECT_GT(needed, limit) << c.Name << ": " << plain.Error;
      EXPECT_LE(needed, limit + c.LargestGrowth) << c.Name << ": " << plain.Error;
      ExpectSameOutcome(compiler.Code(), c.Name, -1, limit);
    }
    EXPECT_ANSI_EQ(c.Result, LoopRun(compiler.Code(), false, -1, 4096).Result) << c.Name;
    ExpectSameOutcome(compiler.Code(), c.Name, -1, 4096);
  }
}

// The damaged code built by build fails on both loops alike, inside and
// outside a protected block; with error given, in that error.
void ExpectDamagedFailsAlike(const char* name, const std::function<void(TAblAssembler&)>& build,
                             const char* error = nullptr) {
  for (bool guarded : {false, true}) {
    // The damaged code comes last, so that a cut-short constant meets the
    // end of the image; the handler jumps there when it is done.
    TAblAssembler a;
    a.Op("IntCodeToReg", rgAX);
    a.Int(3);
    Integer toEnd = 0;
    if (guarded) {
      const Integer guard = a.Op("SafeExceptPoint", 0, 0);
      const Integer toBody = a.Op("Jump");
      a.PatchVal1(guard, a.Op("IntCodeToReg", rgRes));
      a.Int(77);
      a.Op("ExceptionAction", 1);
      toEnd = a.Op("Jump");
      a.PatchVal1(toBody, a.Here());
    }
    build(a);
    if (guarded) a.PatchVal1(toEnd, a.Here());
    const auto image = a.Segment(3);
    const TLoopOutcome plain = LoopRun(image.get(), false);
    EXPECT_FALSE(plain.LastException.empty()) << name << (guarded ? " (guarded)" : "");
    if (error) {
      EXPECT_NE(plain.LastException.find(error), AnsiString::npos)
          << name << (guarded ? " (guarded)" : "") << ": " << plain.LastException;
    }
    ExpectSameOutcome(image.get(), name);
  }
}

// A call to a callee that writes value into the slot of its frame at
// slot with write, then returns from its frame (by ret: a value return
// brings the constant 5 and its cell); the caller jumps past it.
void CallDamagingTheWayBack(TAblAssembler& a, const char* write, Integer slot, Int64 value,
                            Integer ret = OpFrameReturn) {
  const Integer call = a.Op(OpCallDrop, 0, 0);
  a.Int(0);
  const Integer skip = a.Op("Jump");
  a.PatchVal1(call, a.Here());
  a.Op(write, slot);
  a.Int(value);
  if (ret == OpFrameReturn) {
    a.Op(ret);
  } else {
    a.Op(ret, 5);
    a.Int(0);
  }
  a.PatchVal1(skip, a.Here());
}

// Damaged images fail in the same instruction with the same error on both
// loops, inside and outside a protected block.
TEST(AblLoops, DamagedImagesFailAlikeOnBothLoops) {
  constexpr Integer forUp = FindOpcode(TOpFamily::ForStep, 0, otInt, olData, olReg);
  constexpr Integer forDown = FindOpcode(TOpFamily::ForStep, 1, otInt, olData, olReg);
  constexpr Integer addCode = FindOpcode(TOpFamily::CodeOp, static_cast<std::uint8_t>(TArithOp::Add), otInt, olReg,
                                         olCode);
  constexpr auto cmp = static_cast<std::uint8_t>(TArithOp::Cmp);
  constexpr auto sub = static_cast<std::uint8_t>(TArithOp::Sub);
  constexpr Integer cmpJumpStack = FindOpcode(TOpFamily::CmpJump, cmp, otInt, olStack, olCode);
  constexpr Integer cmpJumpData = FindOpcode(TOpFamily::CmpJump, cmp, otInt, olData, olCode);
  constexpr Integer textJumpStack = FindOpcode(TOpFamily::CmpJump, cmp, otStr, olStack, olCode);
  constexpr Integer textJumpReg = FindOpcode(TOpFamily::CmpJump, cmp, otStr, olReg, olCode);
  constexpr Integer textJumpData = FindOpcode(TOpFamily::CmpJump, cmp, otStr, olData, olCode);
  // The errors of a damaged way back, which a short return must leave to
  // the whole one rather than take the damage.
  static const AnsiString badLink = "Нарушена связь кадров стека";
  static const AnsiString badReturn = "Нарушена ячейка возврата из процедуры";
  struct Case {
    const char* Name;
    void (*Build)(TAblAssembler& a);
    const char* Error = nullptr;
  } cases[] = {
      {"data cell past the end", [](TAblAssembler& a) { a.Op("IntDataToReg", a.Here() + 4096, rgAX); }},
      {"data cell at a negative position", [](TAblAssembler& a) { a.Op("IntRegToData", rgAX, -8); }},
      {"jump past the end", [](TAblAssembler& a) { a.Op("Jump", a.Here() + 100); }},
      {"jump to a negative position", [](TAblAssembler& a) { a.Op("Jump", -12); }},
      // The extremes of a target are refused on both loops.
      {"jump to the lowest position", [](TAblAssembler& a) { a.Op("Jump", std::numeric_limits<Integer>::min()); }},
      {"jump to the highest position", [](TAblAssembler& a) { a.Op("Jump", std::numeric_limits<Integer>::max()); }},
      {"jump one byte past the end", [](TAblAssembler& a) { a.Op("Jump", a.Here() + InstructionSize + 1); }},
      {"inline constant cut short",
       [](TAblAssembler& a) {
         a.Op("IntCodeToReg", rgAX);
         a.Bytes("1234");
       }},
      {"fused constant cut short",
       [](TAblAssembler& a) {
         a.Op(addCode, rgAX);
         a.Bytes("12");
       }},
      {"loop step jumping outside",
       [](TAblAssembler& a) {
         const Integer i = a.Here() + 12 + 12 + 8;
         a.Op(forUp, i, rgAX);
         a.Int(-400);
         a.Op("Nop");
         a.Int(0);
       }},
      // The loop variable's cell starts one byte into the step itself: the
      // step turns the step's number into that of an instruction without an
      // inline cell, then fails behind the cell it took.
      {"loop step rewriting its own number, then jumping outside",
       [](TAblAssembler& a) {
         a.Op(forDown, a.Here() + 1, rgAX);
         a.Int(-400);
       }},
      {"number between the tables", [](TAblAssembler& a) { a.Op(470, 1, 2); }},
      {"number past the tables", [](TAblAssembler& a) { a.Op(9999, 1, 2); }},
      {"return without a call", [](TAblAssembler& a) { a.Op("Return"); }},
      {"register out of range",
       [](TAblAssembler& a) {
         a.Op("IntCodeToReg", 9);
         a.Int(5);
       }},
      {"widening from a data cell past the end",
       [](TAblAssembler& a) { a.Op(FindOpcode(TOpFamily::Widen, 0, otInt, olData, olReg), a.Here() + 4096, rgAX); }},
      {"widening into a register out of range",
       [](TAblAssembler& a) { a.Op(FindOpcode(TOpFamily::Widen, 0, otInt, olReg, olReg), rgAX, 9); }},
      {"widening from a stack slot outside the stack",
       [](TAblAssembler& a) { a.Op(FindOpcode(TOpFamily::Widen, 0, otInt, olStack, olReg), 4000, rgAX); }},
      {"widening into a slot outside the stack",
       [](TAblAssembler& a) { a.Op(FindOpcode(TOpFamily::Widen, 0, otInt, olStack, olStack), 0, 4000); }},
      {"widening into a slot from a data cell past the end",
       [](TAblAssembler& a) { a.Op(FindOpcode(TOpFamily::Widen, 0, otInt, olData, olStack), a.Here() + 4096, 0); }},
      {"widening into a slot from a register out of range",
       [](TAblAssembler& a) { a.Op(FindOpcode(TOpFamily::Widen, 0, otInt, olReg, olStack), 9, 0); }},
      {"frame return without a call", [](TAblAssembler& a) { a.Op(OpFrameReturn); }},
      // A callee that damages the way back and returns from its frame; the
      // caller then jumps to the end.
      {"frame return through a link naming a frame past the stack",
       [](TAblAssembler& a) { CallDamagingTheWayBack(a, "IntCodeToStack", StackOfs(-1), Int64{1} << 20); },
       badLink.c_str()},
      {"frame return through a link with a negative base",
       [](TAblAssembler& a) { CallDamagingTheWayBack(a, "IntCodeToStack", StackOfs(-1), -5); }, badLink.c_str()},
      {"frame return through a return slot naming no code",
       [](TAblAssembler& a) { CallDamagingTheWayBack(a, "PtrCodeToStack", StackOfs(0), 0x1000); }, badReturn.c_str()},
      {"value return through a link naming a frame past the stack",
       [](TAblAssembler& a) { CallDamagingTheWayBack(a, "IntCodeToStack", StackOfs(-1), Int64{1} << 20, OpReturnIntImm); },
       badLink.c_str()},
      {"value return through a return slot naming no code",
       [](TAblAssembler& a) { CallDamagingTheWayBack(a, "PtrCodeToStack", StackOfs(0), 0x1000, OpReturnIntImm); },
       badReturn.c_str()},
      {"value return without a call",
       [](TAblAssembler& a) {
         a.Op(OpReturnIntImm, 5);
         a.Int(0);
       }},
      {"value return with its line cut short",
       [](TAblAssembler& a) {
         a.Op(OpReturnIntImm, 5);
         a.Bytes("12");
       }},
      {"value return from a slot outside the stack",
       [](TAblAssembler& a) {
         a.Op(OpReturnIntStack, 4000);
         a.Int(0);
       }},
      {"jump into the line cell of a value return",
       [](TAblAssembler& a) {
         // The cell read as an instruction holds a number no instruction has.
         const Integer jump = a.Op("Jump");
         a.PatchVal1(jump, a.Op(OpReturnIntImm, 5) + InstructionSize);
         a.Int(CallFusedBase + 16);
         a.Op(OpFrameReturn);  // room for a whole instruction behind the cell
       }},
      {"float value return from a slot outside the stack",
       [](TAblAssembler& a) {
         a.Op(OpReturnFltStack, 4000);
         a.Int(0);
       }},
      {"compare-and-jump cut short",
       [](TAblAssembler& a) {
         a.Op(cmpJumpStack, 0, 1);
         a.Bytes("1234");
       }},
      {"compare-and-jump on a stack slot outside the stack",
       [](TAblAssembler& a) {
         a.Op(cmpJumpStack, 4000, 1);
         a.Int(Int64{cmLess} << 32);
       }},
      {"compare-and-jump on a data cell past the end",
       [](TAblAssembler& a) {
         a.Op(cmpJumpData, a.Here() + 4096, 1);
         a.Int(Int64{cmLess} << 32);
       }},
      {"compare-and-jump jumping outside",
       [](TAblAssembler& a) {
         a.Op(cmpJumpData, a.Here() + 20, 1);
         a.Int((Int64{cmGreat} << 32) | 0xFFFFFE70);  // target -400, taken: 0 is not above 1
         a.Int(0);
       }},
      {"text compare with a character cut short",
       [](TAblAssembler& a) {
         a.Op(textJumpReg, rgAX, 'a');
         a.Bytes("1234");
       }},
      {"text compare with a character on a stack slot outside the stack",
       [](TAblAssembler& a) {
         a.Op(textJumpStack, 4000, 'a');
         a.Int(Int64{cmLess} << 32);
       }},
      {"text compare with a character on a register out of range",
       [](TAblAssembler& a) {
         a.Op(textJumpReg, 9, 'a');
         a.Int(Int64{cmLess} << 32);
       }},
      {"text compare with a character on a data cell past the end",
       [](TAblAssembler& a) {
         a.Op(textJumpData, a.Here() + 4096, 'a');
         a.Int(Int64{cmLess} << 32);
       }},
      {"text compare with a character jumping outside",
       [](TAblAssembler& a) {
         // Taken unless the cell's text is the one character 1.
         a.Op(textJumpData, a.Here() + 20, 1);
         a.Int((Int64{cmEqual} << 32) | 0xFFFFFE70);  // target -400
         a.Int(0);
       }},
      {"argument pushed from a stack slot outside the stack",
       [](TAblAssembler& a) { a.Op(FindOpcode(TOpFamily::PushOp, sub, otInt, olStack), 4000, 1); }},
      {"argument pushed from a data cell past the end",
       [](TAblAssembler& a) { a.Op(FindOpcode(TOpFamily::PushOp, sub, otInt, olData), a.Here() + 4096, 1); }},
      {"number in the spare part of the call run", [](TAblAssembler& a) { a.Op(CallFusedBase + 16, 1, 2); }},
      {"call giving up more slots than its caller has",
       [](TAblAssembler& a) {
         a.Op(OpCallDrop, a.Here() + 20, 0);
         a.Int(3);
       }},
      {"call giving up a negative count of slots",
       [](TAblAssembler& a) {
         a.Op(OpCallDrop, a.Here() + 20, 0);
         a.Int(-1);
       }},
      {"nested call giving up more slots than its caller has",
       [](TAblAssembler& a) {
         a.Op(OpLocalCallDrop, a.Here() + 20, Packed(0, 1));
         a.Int(2);
       }},
      {"call with its count cut short",
       [](TAblAssembler& a) {
         a.Op(OpCallDrop, a.Here() + 20, 0);
         a.Bytes("12");
       }},
      {"call to a position outside", [](TAblAssembler& a) {
         a.Op(OpCallDrop, a.Here() + 4000, 0);
         a.Int(0);
       }},
      // The plain loop runs a callee's entry with its call; a damaged entry
      // must still fail as an instruction of its own.
      {"call to an entry growing by a negative count",
       [](TAblAssembler& a) {
         a.Op(OpCallDrop, a.Here() + 20, 0);
         a.Int(0);
         a.Op("InitLocalVars", -1, LocalVarsClear);
       }},
  };
  for (const auto& c : cases) ExpectDamagedFailsAlike(c.Name, c.Build, c.Error);
}

// Each fused float instruction with each way its operands can be damaged:
// a cell, a register or a slot out of range, the inline constant or cell
// cut short, and an inline cell beyond 32 bits (which must not wrap round
// to a cell inside the image).
TEST(AblLoops, DamagedFusedFloatInstructionsFailAlikeOnBothLoops) {
  struct Damage {
    const char* Name;
    void (*Build)(TAblAssembler& a, Integer cmd, const TOpDesc& d);
  } damages[] = {
      {"first operand out of range",
       [](TAblAssembler& a, Integer cmd, const TOpDesc& d) {
         a.Op(cmd, d.Loc1 == olData ? a.Here() + 4096 : 9, rgCX);
         a.Int(0);
       }},
      {"second operand out of range",
       [](TAblAssembler& a, Integer cmd, const TOpDesc& d) {
         a.Op(cmd, d.Loc1 == olData ? 0 : rgBX, d.Loc2 == olData ? -8 : 9);
         a.Int(0);
       }},
      {"inline operand cut short",
       [](TAblAssembler& a, Integer cmd, const TOpDesc& d) {
         a.Op(cmd, d.Loc1 == olData ? 0 : rgBX, d.Loc2 == olData ? 0 : rgCX);
         a.Bytes("1234");
       }},
      {"inline cell past the end or beyond 32 bits",
       [](TAblAssembler& a, Integer cmd, const TOpDesc& d) {
         a.Op(cmd, d.Loc1 == olData ? 0 : rgBX, d.Loc2 == olData ? 0 : rgCX);
         if (d.Family == TOpFamily::OpStore) {
           a.Int(Int64(1) << 32);
         } else {
           a.Flt(1);
           a.Op("IntDataToReg", a.Here() + 4096, rgAX);
         }
       }},
      {"negative inline cell",
       [](TAblAssembler& a, Integer cmd, const TOpDesc& d) {
         a.Op(cmd, d.Loc1 == olData ? 0 : rgBX, d.Loc2 == olData ? 0 : rgCX);
         if (d.Family == TOpFamily::OpStore) {
           a.Int(-8);
         } else {
           a.Flt(1);
           a.Op("Jump", -12);
         }
       }},
  };
  Integer checked = 0;
  for (Integer cmd = FusedOpcodeBase; cmd < AllOpcodeCount; ++cmd) {
    const TOpDesc d = InstructionTable[static_cast<size_t>(cmd)];
    if (d.Family != TOpFamily::LoadOp && d.Family != TOpFamily::OpStore) continue;
    ++checked;
    for (const auto& damage : damages) {
      const AnsiString name = OpcodeName(cmd) + ": " + damage.Name;
      ExpectDamagedFailsAlike(name.c_str(), [&](TAblAssembler& a) {
        // A nonzero divisor, so that a division gets as far as its cell.
        a.Op("FltCodeToReg", rgCX);
        a.Flt(2);
        damage.Build(a, cmd, d);
      });
    }
  }
  EXPECT_EQ(checked, 16);
}

// The text compares with several characters fail as those with one do: a
// place out of range, the inline cell cut short, a jump outside the image.
TEST(AblLoops, DamagedTextComparesWithCharactersFailAlikeOnBothLoops) {
  constexpr Integer chars = 'a' | ('b' << 8) | ('c' << 16);
  struct Damage {
    const char* Name;
    TOpLoc Loc;
    void (*Build)(TAblAssembler& a, Integer cmd);
  } damages[] = {
      {"stack slot outside the stack", olStack,
       [](TAblAssembler& a, Integer cmd) {
         a.Op(cmd, 4000, chars);
         a.Int(Int64{cmLess} << 32);
       }},
      {"register out of range", olReg,
       [](TAblAssembler& a, Integer cmd) {
         a.Op(cmd, 9, chars);
         a.Int(Int64{cmLess} << 32);
       }},
      {"data cell past the end", olData,
       [](TAblAssembler& a, Integer cmd) {
         a.Op(cmd, a.Here() + 4096, chars);
         a.Int(Int64{cmLess} << 32);
       }},
      {"cut short", olReg,
       [](TAblAssembler& a, Integer cmd) {
         a.Op(cmd, rgAX, chars);
         a.Bytes("1234");
       }},
      {"cut short", olData,
       [](TAblAssembler& a, Integer cmd) {
         a.Op(cmd, 0, chars);
         a.Bytes("1234");
       }},
      {"jumping outside", olData,
       [](TAblAssembler& a, Integer cmd) {
         // Taken: the cell's text is none of the characters.
         a.Op(cmd, a.Here() + 20, chars);
         a.Int((Int64{cmEqual} << 32) | 0xFFFFFE70);  // target -400
         a.Int(0);
       }},
  };
  for (const auto& damage : damages) {
    const Integer cmd =
        FindOpcode(TOpFamily::CmpJump, static_cast<std::uint8_t>(TArithOp::Or), otStr, damage.Loc, olCode);
    ASSERT_GE(cmd, FusedOpcodeBase);
    const AnsiString name = OpcodeName(cmd) + ": " + damage.Name;
    ExpectDamagedFailsAlike(name.c_str(), [&](TAblAssembler& a) { damage.Build(a, cmd); });
  }
}

// The place an operand of a three-place instruction names in the images
// built below: registers AX, BX and CX, stack slots 1 and 0 (pushed
// first), and the data cell at cell.
Integer ThreePlaceOperand(TOpLoc loc, Integer reg, Integer slot, Integer cell) {
  return loc == olReg ? reg : loc == olStack ? slot : cell;
}

// A place of kind loc that no image below has: a register past the last,
// a stack slot far above the stack, or the cell outside (beyond the code).
Integer PlaceOutside(TOpLoc loc, Integer outside) {
  return loc == olReg ? 9 : loc == olStack ? 4000 : outside;
}

// The place an operand names, or one outside when out.
Integer ThreePlaceOrOutside(TOpLoc loc, bool out, Integer reg, Integer slot, Integer cell, Integer outside) {
  return out ? PlaceOutside(loc, outside) : ThreePlaceOperand(loc, reg, slot, cell);
}

// Every three-place instruction, sound and damaged: the plain loop runs
// each member of a group on a handler of its own kind, the traced loop
// runs every member on the group's shared handler, so
// both must leave the same values, flags and errors. A sound run also
// names one place as both first and second where their kinds agree.
TEST(AblLoops, ThreePlaceInstructionsRunAlikeOnBothLoops) {
  enum TDamage { dmSound, dmSamePlaceTwice, dmPlaceOutside, dmCellCutShort, dmCellBeyond32Bits };
  Integer checked = 0;
  for (Integer cmd = ThreePlaceBase; cmd < ThreePlaceBase + ThreePlaceOpcodeCount; ++cmd) {
    const TOpDesc d = InstructionTable[static_cast<size_t>(cmd)];
    const bool compare = d.Family == TOpFamily::CmpJump2;
    const TOpLoc runTimeLoc = compare ? d.Loc2 : d.Loc3;
    for (TDamage damage : {dmSound, dmSamePlaceTwice, dmPlaceOutside, dmCellCutShort, dmCellBeyond32Bits}) {
      const bool sound = damage == dmSound || damage == dmSamePlaceTwice;
      if (damage == dmSamePlaceTwice && d.Loc1 != d.Loc2) continue;
      if (runTimeLoc == olCode && !sound && damage != dmCellCutShort) continue;
      if (compare && damage == dmCellBeyond32Bits) continue;
      const AnsiString name = OpcodeName(cmd) + " damage " + AnsiString(std::to_string(damage).c_str());
      TAblAssembler a;
      const bool flt = d.Type == otFlt;
      // Values in the registers, the slots and a data cell (the constant
      // of the first load), none of them zero so divisions get through.
      const Integer cell = a.Here() + InstructionSize;
      for (Integer reg : {rgDX, rgBX, rgCX}) {
        a.Op(flt ? "FltCodeToReg" : "IntCodeToReg", reg);
        flt ? a.Flt(2.5 * reg + 1) : a.Int(3 * reg + 5);
      }
      for (Integer k : {0, 1}) {
        a.Op(flt ? "PushFltCode" : "PushIntCode");
        flt ? a.Flt(7.25 + k) : a.Int(11 + k);
      }
      const Integer first = ThreePlaceOperand(d.Loc1, rgAX, 1, cell);
      Integer second = damage == dmSamePlaceTwice ? first : ThreePlaceOperand(d.Loc2, rgBX, 0, cell);
      // Both constants fill more than the low 32 bits of their cell, so a
      // constant member run on the handler of a place member fails (no
      // place is named beyond 32 bits); a small one could name a place that
      // leaves the same result (the data cell's 17 AND 6 is 0, and so is 17
      // AND register 6, never loaded).
      const Int64 constant = flt ? std::bit_cast<Int64>(4.5) : (Int64{1} << 32) + 6;
      Int64 third = compare ? 0 : runTimeLoc == olCode ? constant : ThreePlaceOperand(runTimeLoc, rgCX, 1, cell);
      if (damage == dmPlaceOutside) {
        const Integer outside = PlaceOutside(runTimeLoc, a.Here() + 4096);
        if (compare) second = outside;
        else third = outside;
      }
      if (damage == dmCellBeyond32Bits) third |= Int64(1) << 32;
      const Integer at = a.Op(cmd, first, second);
      if (damage == dmCellCutShort) {
        a.Bytes("1234");
      } else if (compare) {
        // Jumps over the load of Res unless the first is below the second.
        a.Int((Int64{cmLess} << 32) | (at + 2 * (InstructionSize + 8)));
        a.Op("IntCodeToReg", rgRes);
        a.Int(1);
      } else {
        a.Int(third);
        // The target, whole, into AX (and Res) for the outcome.
        const char* load = d.Loc1 == olReg ? (flt ? "FltRegToReg" : "IntRegToReg")
                           : d.Loc1 == olStack ? (flt ? "FltStackToReg" : "IntStackToReg")
                                               : (flt ? "FltDataToReg" : "IntDataToReg");
        a.Op(load, first, rgRes);
        if (flt) {
          a.Op("FltCodeToReg", rgAX);
          a.Flt(1000);
          a.Op("MulFltRegReg", rgRes, rgAX);
          a.Op("CastReg", rgRes, ccFltToInt);
        }
      }
      const auto image = a.Segment(3);
      const TLoopOutcome plain = LoopRun(image.get(), false);
      EXPECT_EQ(plain.LastException.empty(), sound) << name.c_str();
      if (damage == dmSound && plain.LastException.empty()) ++checked;
      ExpectSameOutcome(image.get(), name.c_str());
    }
  }
  // Every instruction ran soundly at least once.
  EXPECT_EQ(checked, ThreePlaceOpcodeCount);
}

// Moves the float target of a widening member (a place of kind loc) into
// AX, where member and pair are compared.
void LoadFloatTargetIntoAX(TAblAssembler& a, TOpLoc loc, Integer place) {
  a.Op(loc == olReg ? "FltRegToReg" : loc == olStack ? "FltStackToReg" : "FltDataToReg", place, rgAX);
}

// A member of a widening run built by build(false), against the two-step
// pair build(true) stands for. The image moves the target into AX: its
// bits, its type and the error the run stops with are compared, the
// member's on both loops, the pair's only when the member is sound (a
// damaged member must fail alike on both loops, and fail unless it is a
// sound division by zero). True when the member ran soundly.
template <class TBuild>
bool ExpectWideningLeavesWhatItsPairLeaves(TBuild build, const AnsiString& name, bool sound, bool divByZero) {
  const auto image = build(false);
  const TLoopOutcome plain = LoopRun(image.get(), false);
  const TLoopOutcome traced = LoopRun(image.get(), true);
  EXPECT_ANSI_EQ(plain.LastException, traced.LastException) << name.c_str();
  EXPECT_EQ(plain.AXBits, traced.AXBits) << name.c_str();
  ExpectSameOutcome(image.get(), name.c_str());
  EXPECT_EQ(plain.LastException.empty(), sound && !divByZero) << name.c_str();
  if (!sound) return false;
  const TLoopOutcome pair = LoopRun(build(true).get(), false);
  EXPECT_ANSI_EQ(pair.LastException, plain.LastException) << name.c_str();
  EXPECT_EQ(pair.AXBits, plain.AXBits) << name.c_str();
  EXPECT_EQ(pair.AXType, plain.AXType) << name.c_str();
  EXPECT_EQ(pair.Flag, plain.Flag) << name.c_str();
  return true;
}

// Every member of the widening run, on both loops: a sound one (also one
// whose target is its first operand) leaves what the pair it stands for
// leaves (the integer widened into DX, then the float operation on DX),
// also for an integer no double holds exactly (2^53 + 1), for the
// smallest integer and for a zero divisor; a damaged one (a place outside, the cell cut short,
// a cell beyond 32 bits) fails alike on both loops.
TEST(AblLoops, WideningInstructionsLeaveWhatTheirPairLeaves) {
  enum TDamage { dmSound, dmSamePlaceTwice, dmPlaceOutside, dmCellCutShort, dmCellBeyond32Bits };
  Integer checked = 0;
  for (Integer cmd = WidenThreeBase; cmd < WidenThreeBase + WidenThreeOpcodeCount; ++cmd) {
    const TOpDesc d = InstructionTable[static_cast<size_t>(cmd)];
    ASSERT_EQ(d.Family, TOpFamily::Arith3Int) << cmd;
    for (const Int64 integer : {Int64{9007199254740993}, Int64{-3}, Int64{0}, std::numeric_limits<Int64>::min()}) {
      for (TDamage damage : {dmSound, dmSamePlaceTwice, dmPlaceOutside, dmCellCutShort, dmCellBeyond32Bits}) {
        // The target also the first operand ("acc := acc + k") is sound.
        const bool sound = damage == dmSound || damage == dmSamePlaceTwice;
        if (damage == dmSamePlaceTwice && d.Loc1 != d.Loc2) continue;
        if (integer != -3 && !sound) continue;
        const AnsiString name = OpcodeName(cmd) + " of " + plat::IntToStr(integer) + " damage " +
                                plat::IntToStr(static_cast<Integer>(damage));
        // Floats in BX, slots 0 and 1 and one cell; the integer in CX, slot 2
        // and another cell (each the constant of its first load).
        auto build = [&](bool pair) {
          TAblAssembler a;
          const Integer floats = a.Here() + InstructionSize;
          a.Op("FltCodeToReg", rgBX);
          a.Flt(2.5);
          const Integer ints = a.Here() + InstructionSize;
          a.Op("IntCodeToReg", rgCX);
          a.Int(integer);
          a.Op("FltCodeToReg", rgAX);
          a.Flt(-1.25);
          for (double k : {7.25, 8.75}) {
            a.Op("PushFltCode");
            a.Flt(k);
          }
          a.Op("PushIntCode");
          a.Int(integer);
          const Integer first = ThreePlaceOperand(d.Loc1, rgAX, 1, floats);
          const Integer second = damage == dmSamePlaceTwice ? first : ThreePlaceOperand(d.Loc2, rgBX, 0, floats);
          Int64 third = ThreePlaceOperand(d.Loc3, rgCX, 2, ints);
          if (damage == dmPlaceOutside) third = PlaceOutside(d.Loc3, a.Here() + 4096);
          if (damage == dmCellBeyond32Bits) third |= Int64(1) << 32;
          if (pair) {
            a.Op(FindOpcode(TOpFamily::Widen, 0, otInt, d.Loc3, olReg), static_cast<Integer>(third), rgDX);
            a.Op(FindOpcode(TOpFamily::Arith3, d.Op, otFlt, d.Loc1, d.Loc2, olReg), first, second);
            a.Int(rgDX);
          } else {
            a.Op(cmd, first, second);
            if (damage == dmCellCutShort) {
              a.Bytes("1234");
              return a.Segment(3);
            }
            a.Int(third);
          }
          LoadFloatTargetIntoAX(a, d.Loc1, first);
          return a.Segment(3);
        };
        const bool divByZero = static_cast<TArithOp>(d.Op) == TArithOp::Div && integer == 0;
        if (ExpectWideningLeavesWhatItsPairLeaves(build, name, sound, divByZero) && damage == dmSound && !divByZero)
          ++checked;
      }
    }
  }
  EXPECT_EQ(checked, WidenThreeOpcodeCount * 4 - 27);
}

// An image that pushes two parameters (7 and 5, floats 7.5 and 5.5 with
// fltParams) and calls a procedure with two locals (13 and 23, floats 3.25
// and 6.5 with fltTarget) that runs cmd on local 1 and the second operand
// with the third place in its cell, and returns local 1 in Res (a float's
// thousandths).
std::unique_ptr<TSegmentStream> ThirdPlaceInProcedure(Integer cmd, bool fltParams, bool fltTarget, Integer second,
                                                      Int64 cell) {
  TAblAssembler a;
  for (const Int64 value : {7, 5}) {
    a.Op(fltParams ? "PushFltCode" : "PushIntCode");
    fltParams ? a.Flt(static_cast<double>(value) + 0.5) : a.Int(value);
  }
  const Integer call = a.Op(OpCallDrop, 0, 2);
  a.Int(2);
  const Integer skip = a.Op("Jump");
  a.PatchVal1(call, a.Here());
  a.Op("InitLocalVars", 2, LocalVarsClear);
  for (const Integer slot : {1, 2}) {
    a.Op(fltTarget ? "FltCodeToStack" : "IntCodeToStack", slot);
    fltTarget ? a.Flt(3.25 * slot) : a.Int(10 * slot + 3);
  }
  a.Op(cmd, 1, second);
  a.Int(cell);
  if (fltTarget) {
    a.Op("FltStackToReg", 1, rgRes);
    a.Op("FltCodeToReg", rgAX);
    a.Flt(1000);
    a.Op("MulFltRegReg", rgRes, rgAX);
    a.Op("CastReg", rgRes, ccFltToInt);
  } else {
    a.Op("IntStackToReg", 1, rgRes);
  }
  a.Op(OpFrameReturn);
  a.PatchVal1(skip, a.Here());
  a.Op("Halt");
  return a.Segment(3);
}

// A procedure's parameters lie below its frame's base. A three-place or
// widening instruction whose third place, in the cell behind, is one of
// them reads it alike on both loops and leaves the exact result, also
// where the target is the first operand; a cell with the below-base flag
// that names no slot (one or many below the stack's first slot, a bit
// above the low 32, which must not wrap round to a parameter) fails alike.
TEST(AblLoops, ThirdPlaceBelowTheBaseReadAlikeOnBothLoops) {
  using A = TArithOp;
  constexpr Int64 below = StackOfsNegative;
  // What local 1 holds afterwards (a float's thousandths) for the second
  // operand local 2 (23 or 6.5) and local 1 (13 or 3.25), with the last
  // parameter (5 or 5.5) and with the first (7 or 7.5) as the third.
  struct Op {
    Integer Cmd;
    bool FltParams;  // the parameters pushed as floats
    bool FltTarget;
    Int64 Second2Last, Second2First, Second1Last, Second1First;
  } ops[] = {
      {FindOpcode(TOpFamily::Arith3, static_cast<std::uint8_t>(A::Add), otInt, olStack, olStack, olStack), false, false,
       23 + 5, 23 + 7, 13 + 5, 13 + 7},
      {FindOpcode(TOpFamily::Arith3, static_cast<std::uint8_t>(A::Mod), otInt, olStack, olStack, olStack), false, false,
       23 % 5, 23 % 7, 13 % 5, 13 % 7},
      {FindOpcode(TOpFamily::Arith3, static_cast<std::uint8_t>(A::Sub), otFlt, olStack, olStack, olStack), true, true,
       1000, -1000, -2250, -4250},
      {FindOpcode(TOpFamily::Arith3Int, static_cast<std::uint8_t>(A::Mul), otFlt, olStack, olStack, olStack), false, true,
       32500, 45500, 16250, 22750},
  };
  struct Cell {
    const char* Name;
    Int64 Value;
    bool Sound;
    bool First;  // names the first parameter
  } cells[] = {
      {"last parameter", below | 2, true, false},
      {"first parameter", below | 3, true, true},
      {"the slot below the stack's first", below | 4, false, false},
      {"beyond the stack", below | 4000, false, false},
      {"a bit above the low 32", (Int64(1) << 32) | below | 2, false, false},
  };
  Integer checked = 0;
  for (const Op& op : ops) {
    for (const Cell& cell : cells) {
      for (const bool sameTwice : {false, true}) {
        const AnsiString name = OpcodeName(op.Cmd) + ": " + cell.Name + (sameTwice ? " (target first)" : "");
        const auto image = ThirdPlaceInProcedure(op.Cmd, op.FltParams, op.FltTarget, sameTwice ? 1 : 2, cell.Value);
        const TLoopOutcome plain = LoopRun(image.get(), false);
        EXPECT_EQ(plain.LastException.empty(), cell.Sound) << name.c_str() << ": " << plain.LastException;
        ExpectSameOutcome(image.get(), name.c_str());
        if (!plain.LastException.empty()) continue;
        const Int64 expected = sameTwice ? (cell.First ? op.Second1First : op.Second1Last)
                                         : (cell.First ? op.Second2First : op.Second2Last);
        EXPECT_EQ(plain.RegAX, expected) << name.c_str();
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 4 * 2 * 2);
}

// Every member of the run that widens the first operand, on both loops: a
// sound one leaves what the pair it stands for leaves (the integer widened
// into DX, then the float operation of DX and the third operand), also
// for an integer no double holds exactly (2^53 + 1), for the smallest
// integer, for a target that is the integer's own place and for a zero
// divisor; a damaged one (either place outside, the cell cut short, a cell
// beyond 32 bits) fails alike on both loops. The plain loop runs each
// member on a handler of its own kind, the traced loop every member on
// its group's.
TEST(AblLoops, FirstOperandWideningInstructionsLeaveWhatTheirPairLeaves) {
  enum TDamage { dmSound, dmTargetIsInteger, dmSecondOutside, dmThirdOutside, dmCellCutShort, dmCellBeyond32Bits };
  Integer checked = 0;
  for (Integer cmd = WidenFirstBase; cmd < WidenFirstBase + WidenFirstOpcodeCount; ++cmd) {
    const TOpDesc d = InstructionTable[static_cast<size_t>(cmd)];
    ASSERT_EQ(d.Family, TOpFamily::Arith3IntFirst) << cmd;
    const bool constant = d.Loc3 == olCode;
    for (const Int64 integer : {Int64{9007199254740993}, Int64{-3}, Int64{0}, std::numeric_limits<Int64>::min()}) {
      for (TDamage damage :
           {dmSound, dmTargetIsInteger, dmSecondOutside, dmThirdOutside, dmCellCutShort, dmCellBeyond32Bits}) {
        const bool sound = damage == dmSound || damage == dmTargetIsInteger;
        if (damage == dmTargetIsInteger && d.Loc1 != d.Loc2) continue;
        if (constant && (damage == dmThirdOutside || damage == dmCellBeyond32Bits)) continue;
        if (integer != -3 && !sound) continue;
        const AnsiString name = OpcodeName(cmd) + " of " + plat::IntToStr(integer) + " damage " +
                                plat::IntToStr(static_cast<Integer>(damage));
        // Floats in BX, slots 0 and 1 and one cell; the integer in CX, slot 2
        // and another cell (each the constant of its first load). A zero
        // integer divided stands for a zero divisor: the third operand.
        const double divisorOrFloat = integer == 0 ? 0.0 : 2.5;
        auto build = [&](bool pair) {
          TAblAssembler a;
          const Integer floats = a.Here() + InstructionSize;
          a.Op("FltCodeToReg", rgBX);
          a.Flt(divisorOrFloat);
          const Integer ints = a.Here() + InstructionSize;
          a.Op("IntCodeToReg", rgCX);
          a.Int(integer);
          a.Op("FltCodeToReg", rgAX);
          a.Flt(-1.25);
          for (double k : {integer == 0 ? 0.0 : 7.25, 8.75}) {
            a.Op("PushFltCode");
            a.Flt(k);
          }
          a.Op("PushIntCode");
          a.Int(integer);
          const Integer outside = a.Here() + 4096;
          auto place = [&](TOpLoc loc, bool out, Integer reg, Integer slot, Integer cell) {
            return ThreePlaceOrOutside(loc, out, reg, slot, cell, outside);
          };
          const Integer second = place(d.Loc2, damage == dmSecondOutside, rgCX, 2, ints);
          const Integer first = damage == dmTargetIsInteger ? second : ThreePlaceOperand(d.Loc1, rgAX, 1, floats);
          Int64 third = constant ? std::bit_cast<Int64>(divisorOrFloat)
                                 : place(d.Loc3, damage == dmThirdOutside, rgBX, 0, floats);
          if (damage == dmCellBeyond32Bits) third |= Int64(1) << 32;
          if (pair) {
            a.Op(FindOpcode(TOpFamily::Widen, 0, otInt, d.Loc2, olReg), second, rgDX);
            a.Op(FindOpcode(TOpFamily::Arith3, d.Op, otFlt, d.Loc1, olReg, d.Loc3), first, rgDX);
            a.Int(third);
          } else {
            a.Op(cmd, first, second);
            if (damage == dmCellCutShort) {
              a.Bytes("1234");
              return a.Segment(3);
            }
            a.Int(third);
          }
          LoadFloatTargetIntoAX(a, d.Loc1, first);
          return a.Segment(3);
        };
        const bool divByZero = static_cast<TArithOp>(d.Op) == TArithOp::Div && integer == 0;
        if (ExpectWideningLeavesWhatItsPairLeaves(build, name, sound, divByZero) && damage == dmSound && !divByZero)
          ++checked;
      }
    }
  }
  // Each member soundly with four integers, a division with three.
  EXPECT_EQ(checked, WidenFirstOpcodeCount * 4 - WidenFirstOpcodeCount / 4);
}

// Every member of the run of mixed pairs, on both loops: a sound one leaves
// what the pair it stands for leaves (the integer widened into DX, then the
// float division or the float compare-and-jump with DX in the integer's
// place), the jump and Flag included; a damaged one (a place outside, the
// cell cut short, a cell beyond 32 bits) fails alike on both loops. The
// divisions take integers no double holds exactly, the smallest integer
// and a zero divisor; the compares every condition, with a float equal to
// the widened integer, one within the compare's tolerance of it, a NaN (no
// compare holds the other way round for it) and minus infinity.
TEST(AblLoops, MixedPairInstructionsLeaveWhatTheirPairLeaves) {
  enum TDamage { dmSound, dmTargetIsInteger, dmIntOutside, dmOtherOutside, dmCellCutShort, dmCellBeyond32Bits };
  struct TValues {
    Int64 Integer;
    Int64 Divisor;
    double Float;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const TValues divisions[] = {{9007199254740993, 3, -1.25},
                               {-3, 2, -1.25},
                               {std::numeric_limits<Int64>::min(), -1, -1.25},
                               {5, 0, -1.25}};
  const TValues compares[] = {{9007199254740993, 0, 9007199254740992.0},
                              {-3, 0, 2.5},
                              {3, 0, 3.000000001},
                              {5, 0, nan},
                              {std::numeric_limits<Int64>::min(), 0, -inf}};
  Integer checked = 0;
  for (Integer cmd = MixedPairBase; cmd < MixedPairBase + MixedPairOpcodeCount; ++cmd) {
    const TOpDesc d = InstructionTable[static_cast<size_t>(cmd)];
    const bool compare = d.Family == TOpFamily::CmpJumpMixed;
    ASSERT_TRUE(compare || d.Family == TOpFamily::Arith3IntBoth) << cmd;
    const bool intFirst = compare && d.Op == 0;
    const TOpLoc intLoc = compare ? (intFirst ? d.Loc1 : d.Loc2) : d.Loc2;
    for (const TValues& v : compare ? std::span<const TValues>(compares) : std::span<const TValues>(divisions)) {
      for (Integer cond = compare ? cmEqual : -1; cond <= (compare ? cmBelow : -1); ++cond) {
        for (TDamage damage :
             {dmSound, dmTargetIsInteger, dmIntOutside, dmOtherOutside, dmCellCutShort, dmCellBeyond32Bits}) {
          const bool sound = damage == dmSound || damage == dmTargetIsInteger;
          if (damage == dmTargetIsInteger && (compare || d.Loc1 != d.Loc2)) continue;
          if (compare && damage == dmCellBeyond32Bits) continue;
          if ((v.Integer != -3 || cond > cmEqual) && !sound) continue;
          const AnsiString name = OpcodeName(cmd) + " of " + plat::IntToStr(v.Integer) + " condition " +
                                  plat::IntToStr(cond) + " damage " + plat::IntToStr(static_cast<Integer>(damage));
          // The float in AX, slot 1 and a cell; the integer in CX, slot 2
          // and a cell; the divisor in BX, slot 0 and a cell (each cell the
          // constant of a first load).
          auto build = [&](bool pair) {
            TAblAssembler a;
            const Integer floats = a.Here() + InstructionSize;
            a.Op("FltCodeToReg", rgAX);
            a.Flt(v.Float);
            const Integer ints = a.Here() + InstructionSize;
            a.Op("IntCodeToReg", rgCX);
            a.Int(v.Integer);
            const Integer divisors = a.Here() + InstructionSize;
            a.Op("IntCodeToReg", rgBX);
            a.Int(v.Divisor);
            a.Op("PushIntCode");
            a.Int(v.Divisor);
            a.Op("PushFltCode");
            a.Flt(v.Float);
            a.Op("PushIntCode");
            a.Int(v.Integer);
            const Integer outside = a.Here() + 4096;
            auto place = [&](TOpLoc loc, bool out, Integer reg, Integer slot, Integer cell) {
              return ThreePlaceOrOutside(loc, out, reg, slot, cell, outside);
            };
            const Integer integer = place(intLoc, damage == dmIntOutside, rgCX, 2, ints);
            Integer first = 0, second = 0;
            Int64 cell = 0;
            if (compare) {
              const Integer flt = place(intFirst ? d.Loc2 : d.Loc1, damage == dmOtherOutside, rgAX, 1, floats);
              first = intFirst ? integer : flt;
              second = intFirst ? flt : integer;
            } else {
              first = damage == dmTargetIsInteger ? integer : ThreePlaceOperand(d.Loc1, rgAX, 1, floats);
              second = integer;
              cell = place(d.Loc3, damage == dmOtherOutside, rgBX, 0, divisors);
              if (damage == dmCellBeyond32Bits) cell |= Int64(1) << 32;
            }
            Integer at = 0;
            if (pair) {
              a.Op(FindOpcode(TOpFamily::Widen, 0, otInt, intLoc, olReg), integer, rgDX);
              if (compare)
                at = a.Op(FindOpcode(TOpFamily::CmpJump2, static_cast<std::uint8_t>(TArithOp::Cmp), otFlt,
                                     intFirst ? olReg : d.Loc1, intFirst ? d.Loc2 : olReg, olCode),
                          intFirst ? rgDX : first, intFirst ? second : rgDX);
              else
                a.Op(FindOpcode(TOpFamily::Arith3Int, d.Op, otFlt, d.Loc1, olReg, d.Loc3), first, rgDX);
            } else {
              at = a.Op(cmd, first, second);
            }
            if (damage == dmCellCutShort) {
              a.Bytes("1234");
              return a.Segment(3);
            }
            if (compare) {
              // Jumps over the mark in AX unless the condition holds.
              a.Int((Int64{cond} << 32) | (at + 2 * (InstructionSize + 8)));
              a.Op("FltCodeToReg", rgAX);
              a.Flt(1000);
            } else {
              a.Int(cell);
              LoadFloatTargetIntoAX(a, d.Loc1, first);
            }
            return a.Segment(3);
          };
          const bool divByZero = !compare && v.Divisor == 0;
          if (ExpectWideningLeavesWhatItsPairLeaves(build, name, sound, divByZero) && damage == dmSound && !divByZero)
            ++checked;
        }
      }
    }
  }
  // Each division soundly with three pairs, each compare with five values
  // under six conditions.
  EXPECT_EQ(checked, 27 * 3 + 18 * 5 * 6);
}

// A host call that asks for a stop ends the loop right behind it, in the
// middle of a straight run of code.
// A host's nested run of a procedure that returns from its frame comes
// back to the host on both loops: the return slot the run opened marks its
// finish, which only the whole return does, so the short way must leave it
// alone rather than go on into the code behind.
TEST(AblLoops, NestedRunEndsAtItsProceduresFrameReturnOnBothLoops) {
  TAblAssembler a;
  const Integer callee = a.Here();
  a.Op("IntCodeToReg", rgRes);
  a.Int(42);
  a.Op(OpFrameReturn);
  const Integer behind = a.Here();
  a.Op("IntCodeToReg", rgRes);
  a.Int(7);
  a.Op("Halt");
  a.SetStart(behind);
  const auto image = a.Segment(3);
  for (const bool traced : {false, true}) {
    SCOPED_TRACE(traced ? "traced" : "plain");
    TLoopProcessor p;
    p.SetCode(image.get());
    ASSERT_TRUE(p.InitProcess());
    p.Tracing = traced;
    const Integer base = p.StackBase(), top = p.StackTop();
    p.ExecProc(callee, 0);
    EXPECT_EQ(p.GetIntReg(rgRes), 42);
    EXPECT_EQ(p.CodePos(), behind);
    EXPECT_EQ(p.StackBase(), base);
    EXPECT_EQ(p.StackTop(), top);
    EXPECT_TRUE(p.LastException().empty());
    p.DoneProcess();
  }
}

TEST(AblLoops, StopAskedByTheHostEndsTheRunBehindTheCall) {
  TAblAssembler a;
  const Integer cell = a.Here() + 20 + 6 * 12;
  const Integer loop = a.Op("IntCodeToReg", rgAX);
  a.Int(1);
  a.Op("GetResult", 1, Packed(1000, 0));
  a.Op("AddIntDataReg", cell, rgAX);
  a.Op("AddIntDataReg", cell, rgAX);
  a.Op("GetResult", 1, Packed(1000, 0));
  a.Op("AddIntDataReg", cell, rgAX);
  a.Op("Jump", loop);
  ASSERT_EQ(a.Cell(0), cell);
  const auto image = a.Segment(1);
  // Two calls per pass, adding 2 between the first and the second and 1
  // behind the second.
  const struct {
    Integer StopAt;
    Int64 Sum;
  } stops[] = {{1, 0}, {2, 2}, {5, 6}};
  for (const auto& [stopAt, sum] : stops) {
    ExpectSameOutcome(image.get(), "stop", stopAt);
    TLoopProcessor p;
    p.StopAtCall = stopAt;
    p.SetCode(image.get());
    ASSERT_TRUE(p.InitProcess());
    p.ExecCode();
    EXPECT_EQ(p.Calls, stopAt);
    EXPECT_EQ(p.SelfCode()->GetIntData(cell, nullptr), sum) << stopAt;
    p.DoneProcess();
  }
}

// A stop asked from another thread (an editor's request, a session that
// ends) ends a loop that never calls the host, whichever kind of jump
// closes it: the request is seen at the loop's next jump, whether it came
// before the loop started or while it ran, through the flag itself or
// through the plain flag the interface hands out. A thread holding only
// that plain flag writes it as an atomic object of its own, the one write
// to it that cannot race with the loop's reads. A loop that missed the
// request would never end: past a generous bound the watchdog reports it
// and ends the program rather than let the run hang.
TEST(AblLoops, StopFromAnotherThreadEndsEndlessLoops) {
  const struct {
    const char* Name;
    const char* Text;
  } loops[] = {
      {"while over globals", "P: integer; var i: integer; begin while P = 0 do i := i + 1; end"},
      {"while over two globals", "P: integer; var i, n: integer; begin n := -1; while i <> n do i := i + 1; end"},
      {"counting loop that starts again",
       "P: integer; var i, k: integer; begin while P = 0 do for i := 1 to 3 do k := k + i; end"},
      {"while over a procedure's local",
       "P: integer;\r\nfunction F(n: integer): integer;\r\nvar k: integer;\r\nbegin\r\n  while k < n do k := k * 2;\r\n  exit k;\r\nend;\r\nbegin\r\n  P := F(5);\r\nend"},
      {"call per pass",
       "P: integer; var i: integer;\r\nfunction G(n: integer): integer;\r\nbegin\r\n  exit n + 1;\r\nend;\r\nbegin\r\n  while P = 0 do i := G(i);\r\nend"},
  };
  for (const auto& loop : loops) {
    TCompiler compiler;
    compiler.SetClearProcVars(1);
    compiler.CompileText(loop.Text, 0, false);
    for (const bool plainFlag : {false, true}) {
      for (const bool beforeStart : {true, false}) {
        const std::string name = std::string(loop.Name) + (plainFlag ? ", plain flag" : ", atomic flag") +
                                 (beforeStart ? ", before the start" : ", while it runs");
        SCOPED_TRACE(name);
        TLoopProcessor p;
        p.SetCode(compiler.Code());
        ASSERT_TRUE(p.InitProcess());
        bool* const flag = p.Itf()->GetStopFlag();
        std::mutex lock;
        std::condition_variable changed;
        bool running = false, done = false;
        std::thread stopper([&] {
          std::unique_lock<std::mutex> hold(lock);
          if (!beforeStart) {
            // The request follows the start of the run, so the loop is
            // already going (or about to) when it comes.
            changed.wait(hold, [&] { return running; });
            changed.wait_for(hold, std::chrono::milliseconds(20), [&] { return done; });
          }
          if (plainFlag) std::atomic_ref<bool>(*flag).store(true);
          else p.Stop.store(true);
          if (!changed.wait_for(hold, std::chrono::seconds(60), [&] { return done; })) {
            std::fprintf(stderr, "%s: the stop was never seen, the run does not end\n", name.c_str());
            std::abort();
          }
        });
        if (beforeStart) {
          // Seen taken: the request is in before the run starts.
          while (!p.Stop.load()) std::this_thread::yield();
        }
        {
          const std::lock_guard<std::mutex> hold(lock);
          running = true;
        }
        changed.notify_all();
        p.ExecCode();
        {
          const std::lock_guard<std::mutex> hold(lock);
          done = true;
        }
        changed.notify_all();
        stopper.join();
        EXPECT_TRUE(p.Stop.load());
        EXPECT_TRUE(p.LastException().empty());
        p.DoneProcess();
      }
    }
  }
}

}  // namespace
}  // namespace qrv::abl
