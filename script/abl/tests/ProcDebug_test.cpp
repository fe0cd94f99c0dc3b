// The debug loops and single-stepping on images built by the test
// assembler (each instruction with its source line), and the line reports of
// a program built by the compiler.
#include "Processor.h"

#include "ABLCompiler.h"
#include "AblAssembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace qrv::abl {
namespace {

using test::OpcodeByName;
using test::Packed;
using test::StackOfs;
using test::TAblAssembler;

struct TLineReport {
  Integer Line = 0;
  Integer Address = 0;
  bool AfterCall = false;
  bool Skip = false;
  bool operator==(const TLineReport&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TLineReport& r) {
  return out << "{" << r.Line << ", " << r.Address << ", " << r.AfterCall << ", " << r.Skip << "}";
}

// Records what the hooks are told; a test may change the skip mark of a
// line report or pass an instruction over in the plain loop.
class TDebugRecorder : public TProcessor {
 public:
  std::vector<TLineReport> Lines;
  std::vector<std::pair<Integer, Integer>> Failures;  // line, call address
  std::vector<Integer> TracedPositions;  // the code position a hook sees
  std::vector<Integer> TracedAddresses;
  std::function<bool(const TLineReport&)> MarkSkip;
  Integer SkipPosition = -1;
  std::function<void()> External;

 protected:
  void CodeLineHook(Integer line, Integer address, bool afterCall, bool& skip) override {
    Lines.push_back({line, address, afterCall, skip});
    if (MarkSkip && MarkSkip(Lines.back())) skip = true;
    TProcessor::CodeLineHook(line, address, afterCall, skip);
  }
  void TraceHook(Integer callAddress, bool afterCall, bool& skip) override {
    TracedPositions.push_back(CodePos());
    TracedAddresses.push_back(callAddress);
    if (callAddress == SkipPosition) skip = true;
  }
  void ExceptionHook(Integer line, Integer address) override { Failures.emplace_back(line, address); }
  void DoGetExternalResult(Integer index, Integer objType, Integer paramCount) override {
    if (External) External();
  }
};

class ProcDebugTest : public testing::Test {
 protected:
  // One instruction on a source line.
  Integer At(Word line, const char* name, Integer v1 = 0, Integer v2 = 0) {
    return A.Op(OpcodeByName(name), v1, v2, line);
  }
  Int64 Cell(Integer pos) { return P.SelfCode()->GetIntData(pos, nullptr); }
  void Load() {
    Seg = A.Segment(1);
    P.SetCode(Seg.get());
  }

  // A procedure on lines 10-11 that sets Proc to 7, and a main program:
  // line 1 sets First, line 2 calls, line 3 sets Second, line 4 sets Last.
  void BuildCallProgram() {
    Proc = A.Cell(0);
    First = A.Cell(0);
    Second = A.Cell(0);
    Last = A.Cell(0);
    ProcAddress = A.Here();
    At(10, "AddIntDataImm", Proc, 7);
    At(11, "Return");
    A.SetStart(A.Here());
    Start = At(1, "AddIntDataImm", First, 1);
    CallPos = At(2, "Call", ProcAddress, 0);
    AfterCallPos = At(3, "AddIntDataImm", Second, 1);
    At(4, "AddIntDataImm", Last, 1);
    Load();
  }

  TAblAssembler A;
  TDebugRecorder P;
  std::unique_ptr<TSegmentStream> Seg;
  Integer Proc = 0, First = 0, Second = 0, Last = 0, ProcAddress = 0, Start = 0, CallPos = 0, AfterCallPos = 0;
};

// ---- the debug loop over a whole program ----

TEST_F(ProcDebugTest, DebugCodeReportsEachNewLineOnceAndTheCallsAround) {
  BuildCallProgram();
  P.Debug();
  const std::vector<TLineReport> expected = {
      // The call's level exists when its own line is reported.
      {1, 0, false, false}, {2, ProcAddress, false, false}, {10, ProcAddress, true, false},
      {11, ProcAddress, false, false}, {3, 0, false, false}, {4, 0, false, false}};
  EXPECT_EQ(P.Lines, expected);
  EXPECT_EQ(Cell(Proc), 7);
  EXPECT_EQ(Cell(Last), 1) << "the program ran to its end";
  EXPECT_FALSE(P.InProcess());
  EXPECT_TRUE(P.TracedPositions.empty()) << "no instruction reports without Tracing";
}

// A procedure whose body writes its variable before reading it keeps the
// slot uncleared at its entry; the debug loop clears it all the same, so
// that a watch before the write shows the variable empty, not what an
// earlier call left in the slot.
TEST_F(ProcDebugTest, DebugCodeShowsAVariableNotYetWrittenEmpty) {
  const Integer first = A.Here();
  At(10, "InitLocalVars", 1, LocalVarsClear);
  At(10, "AddIntStackImm", StackOfs(1), 7);
  At(11, "DoneLocalVars", 1, 0);
  At(11, "Return");
  const Integer second = A.Here();
  At(20, "InitLocalVars", 1, 0);
  At(21, "AddIntStackImm", StackOfs(1), 5);
  At(22, "DoneLocalVars", 1, 0);
  At(22, "Return");
  A.SetStart(A.Here());
  At(1, "Call", first, 0);
  At(2, "Call", second, 0);
  Load();
  std::vector<std::pair<Int64, Integer>> seen;  // the value and its type
  P.MarkSkip = [&](const TLineReport& r) {
    const TStackVal* slot = r.Line == 21 ? P.FrameSlot(P.StackBase(), StackOfs(1)) : nullptr;
    if (slot) seen.emplace_back(slot->IntVal, slot->ValType());
    return false;
  };
  P.Debug();
  EXPECT_EQ(seen, (std::vector<std::pair<Int64, Integer>>{{0, vtVoid}})) << "the first call's 7 does not show";
}

TEST_F(ProcDebugTest, DebugCodeRepeatsTheCallingLineOnlyWhileTracing) {
  Proc = A.Cell(0);
  ProcAddress = A.Here();
  At(10, "Return");
  A.SetStart(A.Here());
  const Integer call = At(2, "Call", ProcAddress, 0);
  const Integer after = At(2, "AddIntDataImm", Proc, 1);
  Load();
  P.Debug();
  std::vector<Integer> lines;
  for (const TLineReport& r : P.Lines) lines.push_back(r.Line);
  EXPECT_EQ(lines, (std::vector<Integer>{2, 10}));

  P.Lines.clear();
  P.Tracing = true;
  P.Debug();
  lines.clear();
  for (const TLineReport& r : P.Lines) lines.push_back(r.Line);
  EXPECT_EQ(lines, (std::vector<Integer>{2, 10, 2}));
  EXPECT_EQ(P.TracedPositions, (std::vector<Integer>{call, ProcAddress, after}))
      << "each instruction is reported at its own position";
}

TEST_F(ProcDebugTest, SkipMarkSetOnALineIsInheritedByTheNextCall) {
  BuildCallProgram();
  P.MarkSkip = [](const TLineReport& r) { return r.Line == 2; };
  P.Debug();
  ASSERT_EQ(P.Lines.size(), 6u);
  EXPECT_EQ(P.Lines[2], (TLineReport{10, ProcAddress, true, true})) << "the call's level starts marked";
  EXPECT_EQ(P.Lines[3], (TLineReport{11, ProcAddress, false, true}));
  EXPECT_FALSE(P.Lines[4].Skip) << "back outside the call the mark is the outer level's";
}

// ---- a procedure run for the host under the debug loop ----

TEST_F(ProcDebugTest, DebugProcReportsItsEndAlsoWhenItFails) {
  const Integer good = A.Here();
  At(20, "IntStackToReg", StackOfs(-2), rgRes);
  At(21, "Return");
  const Integer failing = A.Here();
  At(30, "GetResult", 1, Packed(2, 0));
  At(31, "Return");
  A.SetStart(A.Here());
  A.Op("Halt");
  Load();
  ASSERT_TRUE(P.InitProcess());
  P.InitLocalStack(1);
  const Integer base = P.StackBase(), top = P.StackTop(), pos = P.CodePos();
  P.PushInt(5);
  P.DebugProc(good, 1);
  EXPECT_EQ(P.GetIntReg(rgRes), 5);
  const std::vector<TLineReport> expected = {
      {20, good, false, false}, {21, good, false, false}, {-1, good, true, false}};
  EXPECT_EQ(P.Lines, expected);
  EXPECT_EQ(P.StackBase(), base);
  EXPECT_EQ(P.StackTop(), top + 1);
  EXPECT_EQ(P.CodePos(), pos);

  P.Lines.clear();
  P.External = [] { throw plat::EConvertError("сбой в процедуре"); };
  EXPECT_THROW(P.DebugProc(failing, 0), ELastABLException);
  ASSERT_FALSE(P.Lines.empty());
  EXPECT_EQ(P.Lines.back(), (TLineReport{-1, failing, true, false}));
  EXPECT_EQ(P.Failures, (std::vector<std::pair<Integer, Integer>>{{30, failing}}));
  EXPECT_EQ(P.LastException(), "сбой в процедуре");
  EXPECT_TRUE(P.OriginException().empty()) << "the debug loops do not take an origin";
  EXPECT_TRUE(P.InProcess()) << "the run goes on after a failed host call";
  EXPECT_EQ(P.StackBase(), base);
  EXPECT_EQ(P.CodePos(), pos);
  P.DoneProcess();
}

TEST_F(ProcDebugTest, DebugProcStoppedInsideTryRunsTheFinallyPartOnceAndNothingBehindIt) {
  const Integer finallyRuns = A.Cell(0);
  const Integer behind = A.Cell(0);
  const Integer proc = A.Here();
  const Integer guard = At(40, "SafeExceptPoint", 0, 0);
  At(41, "Halt");
  At(42, "AddIntDataImm", behind, 1);
  const Integer handler = At(43, "AddIntDataImm", finallyRuns, 1);
  At(44, "ExceptionAction", 2);
  At(45, "AddIntDataImm", behind, 100);
  At(46, "Return");
  A.PatchVal1(guard, handler);
  A.SetStart(A.Here());
  A.Op("Halt");
  Load();
  ASSERT_TRUE(P.InitProcess());
  P.DebugProc(proc, 0);
  EXPECT_EQ(Cell(finallyRuns), 1);
  EXPECT_EQ(Cell(behind), 0) << "the finally part does not fall through into the procedure";
  EXPECT_TRUE(P.Stop.load()) << "the halt still ends the loops outside";
  EXPECT_EQ(P.ExceptDepth(), 0);
  EXPECT_EQ(P.Lines.back(), (TLineReport{-1, proc, true, false}));
  P.DoneProcess();
}

// ---- single-stepping ----

TEST_F(ProcDebugTest, TraceCommandStartsTheRunAndStepsOneInstructionAtATime) {
  BuildCallProgram();
  std::vector<Word> decoded;
  P.OnCommandTrace = [&](TProcessor*, const TInstruction& i) { decoded.push_back(i.CMDID); };
  P.TraceCommand();
  EXPECT_TRUE(P.InProcess());
  EXPECT_TRUE(P.InstructionReady());
  EXPECT_EQ(decoded, (std::vector<Word>{static_cast<Word>(OpcodeByName("AddIntDataImm"))}));
  EXPECT_EQ(Cell(First), 0) << "the first instruction waits";
  P.TraceCommand();
  EXPECT_EQ(Cell(First), 1);
  EXPECT_EQ(P.Instruction().CMDID, OpcodeByName("Call"));
  // Call, the procedure's two, then lines 3 and 4; the step after the last
  // one finds no instruction left and ends the run.
  for (int i = 0; i < 4; ++i) P.TraceCommand();
  EXPECT_TRUE(P.InProcess());
  EXPECT_EQ(Cell(Last), 0);
  P.TraceCommand();
  EXPECT_FALSE(P.InProcess());
  EXPECT_FALSE(P.InstructionReady());
  EXPECT_EQ(Cell(Last), 1);
  EXPECT_EQ(decoded.size(), 6u);
}

TEST_F(ProcDebugTest, TraceCodeLineStepsIntoOrOverACall) {
  BuildCallProgram();
  P.TraceCommand();  // line 1 waits
  P.TraceCodeLine(false);
  EXPECT_EQ(P.Instruction().CMDID, OpcodeByName("Call"));
  P.TraceCodeLine(false);
  EXPECT_EQ(P.Instruction().LineNum, 10) << "stepping by line enters the procedure";
  EXPECT_EQ(P.CodePos(), ProcAddress + InstructionSize);
  EXPECT_FALSE(P.IsRunning);
  EXPECT_EQ(P.Lines, (std::vector<TLineReport>{{2, 0, false, false}, {10, 0, false, false}}));
  P.EndDebug();
  EXPECT_FALSE(P.InProcess());

  P.Lines.clear();
  P.TraceCommand();
  P.TraceCodeLine(true);  // line 1 to the call
  P.TraceCodeLine(true);  // over the call
  EXPECT_EQ(Cell(Proc), 7) << "the procedure ran without stopping";
  EXPECT_EQ(P.CodePos(), AfterCallPos + InstructionSize);
  EXPECT_TRUE(P.InstructionReady());
  EXPECT_EQ(P.Instruction().LineNum, 3);
  EXPECT_EQ(P.Lines, (std::vector<TLineReport>{{2, 0, false, true}, {3, 0, false, true}}));
  P.Continue();
  EXPECT_FALSE(P.InProcess());
  EXPECT_EQ(Cell(Last), 1) << "continue runs the rest of the program";
  EXPECT_EQ(Cell(Second), 1);
}

TEST_F(ProcDebugTest, ContinueOnAnIdleProcessorDoesNothingAndStartDebugEndsARunInProgress) {
  BuildCallProgram();
  P.Continue();
  EXPECT_EQ(Cell(First), 0);
  ASSERT_TRUE(P.InitProcess());
  P.StartDebug();
  EXPECT_FALSE(P.InProcess()) << "a run in progress is ended, not restarted";
}

TEST_F(ProcDebugTest, StepIntoAFailingInstructionUnwindsAsThePlainLoop) {
  const Integer handled = A.Cell(0);
  A.SetStart(A.Here());
  const Integer guard = At(1, "SafeExceptPoint", 0, 1);
  At(2, "GetResult", 1, Packed(2, 0));
  const Integer handler = At(3, "ExceptionAction", 1);
  At(4, "AddIntDataImm", handled, 1);
  A.PatchVal1(guard, handler);
  Load();
  P.External = [] { throw plat::EConvertError("шаг"); };
  P.TraceCommand();
  P.TraceCommand();
  P.TraceCommand();  // the failing instruction runs; the handler's first waits
  EXPECT_EQ(P.Instruction().LineNum, 3);
  EXPECT_EQ(P.LastException(), "шаг");
  EXPECT_EQ(P.OriginException(), "EConvertError");
  P.Continue();
  EXPECT_EQ(Cell(handled), 1);
}

// A value return that ends the code leaves only its cell behind the move
// it stands for; stepping goes on through the return back to the caller.
TEST_F(ProcDebugTest, SteppingThroughAValueReturnThatEndsTheCodeGoesBackToTheCaller) {
  const Integer cell = A.Cell(0);
  A.SetStart(A.Here());
  const Integer call = A.Op(OpCallDrop, 0, 0);
  A.Int(0);
  A.Op("AddIntDataImm", cell, 1);
  const Integer skip = A.Op("Jump");
  A.PatchVal1(call, A.Here());
  A.Op(OpReturnIntImm, 5);
  A.Int(0);
  A.PatchVal1(skip, A.Here());
  Load();
  P.TraceCommand();
  for (Integer step = 0; step < 20 && P.InProcess(); ++step) P.TraceCommand();
  EXPECT_FALSE(P.InProcess());
  EXPECT_EQ(Cell(cell), 1) << "the caller went on after the return";
}

// ---- the plain loop hands over to the traced one ----

TEST_F(ProcDebugTest, TracingSwitchedOnDuringARunReportsTheRestAndMaySkip) {
  const Integer cell = A.Cell(0);
  A.SetStart(A.Here());
  A.Op("GetResult", 1, Packed(2, 0));
  const Integer first = A.Op("AddIntDataImm", cell, 1);
  const Integer second = A.Op("AddIntDataImm", cell, 10);
  Load();
  P.External = [&] { P.Tracing = true; };
  P.SkipPosition = first;
  P.Execute();
  // The plain loop names the instruction by its position.
  EXPECT_EQ(P.TracedAddresses, (std::vector<Integer>{first, second}));
  EXPECT_EQ(Cell(cell), 10) << "the skipped instruction did not run";
}

// ---- a compiled program ----

TEST(ProcDebugCompiled, LinesOfACompiledProgramAreReportedInOrder) {
  TCompiler compiler;
  compiler.SetOptions(CompileOptimization);
  compiler.CompileText(
      "P: integer;\r\n"         // 1
      "var i: integer;\r\n"     // 2
      "\r\n"                    // 3
      "function Twice(n: integer): integer;\r\n"  // 4
      "begin\r\n"               // 5
      "  exit n * 2;\r\n"       // 6
      "end;\r\n"                // 7
      "\r\n"                    // 8
      "begin\r\n"               // 9
      "  i := 3;\r\n"           // 10
      "  P := Twice(i);\r\n"    // 11
      "  P := P + 1;\r\n"       // 12
      "end",
      0, false);
  TProcessor p;
  std::vector<Integer> lines;
  p.OnCodeLineTrace = [&](TProcessor*, Integer line) { lines.push_back(line); };
  p.SetCode(compiler.Code());
  ASSERT_TRUE(p.InitProcess());
  p.DebugCode();
  EXPECT_EQ(p.MainIntResult(), 7);
  p.DoneProcess();
  // The main program's lines come before and after the function's body.
  ASSERT_GE(lines.size(), 3u);
  const auto body = std::find(lines.begin(), lines.end(), 6);
  ASSERT_NE(body, lines.end()) << "the call enters the function";
  EXPECT_GT(lines.front(), 7);
  EXPECT_GT(lines.back(), 7);
  EXPECT_NE(body, lines.begin());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), 6), 1);
}

// Stepping by line through a function that returns a variable stops on
// the line of the exit, then on the line of its end (the return), then back
// in the caller, with the optimiser as without it: the optimised code joins
// the move of the value and the return into one instruction.
TEST(ProcDebugCompiled, SteppingByLineStopsOnTheReturnOfAFunctionAsWithoutTheOptimiser) {
  const char* text =
      "P: integer;\r\n"                          // 1
      "function Pick(n: integer): integer;\r\n"  // 2
      "begin\r\n"                                // 3
      "  if n > 9 then exit 9;\r\n"              // 4
      "  exit n;\r\n"                            // 5
      "end;\r\n"                                 // 6
      "begin\r\n"                                // 7
      "  P := Pick(4);\r\n"                      // 8
      "  P := P + Pick(12);\r\n"                 // 9
      "end";
  std::vector<std::vector<Word>> stops;
  for (Integer options : {0, CompileOptimization}) {
    TCompiler compiler;
    compiler.SetOptions(options);
    compiler.CompileText(text, 0, false);
    TProcessor p;
    p.SetCode(compiler.Code());
    ASSERT_TRUE(p.InitProcess());
    std::vector<Word> lines;
    p.TraceCommand();
    for (Integer step = 0; step < 100 && p.InProcess() && p.InstructionReady(); ++step) {
      lines.push_back(p.Instruction().LineNum);
      p.TraceCodeLine(false);
    }
    EXPECT_FALSE(p.InProcess()) << options;
    stops.push_back(lines);
  }
  EXPECT_EQ(stops[0], stops[1]);
  // Each call stops on the end of the function (line 6, counted from 0 in
  // the instruction) after its exit.
  EXPECT_EQ(std::count(stops[1].begin(), stops[1].end(), 5), 2);
}

// Going on without the debugger from any instruction a step stopped on,
// the one between a function's value and its return among them, finishes
// the run with the value the whole run gives.
TEST(ProcDebugCompiled, ContinuingFromAnyStepOfAFunctionsReturnFinishesTheRun) {
  const char* text =
      "P: integer;\r\n"
      "var Z: integer;\r\n"
      "function Pick(n: integer): integer;\r\n"
      "begin\r\n"
      "  if n > 9 then exit 9;\r\n"
      "  exit n;\r\n"
      "end;\r\n"
      "function Same(x: float): float;\r\n"
      "begin\r\n"
      "  exit x;\r\n"
      "end;\r\n"
      "begin\r\n"
      "  P := Pick(4);\r\n"
      "  P := P + Pick(12);\r\n"
      "  if Same(3.5) > 3.0 then P := P + 3;\r\n"
      "  Z := 0;\r\n"
      "  if P <> 16 then P := P div Z;\r\n"
      "end";
  for (Integer options : {0, CompileOptimization}) {
    TCompiler compiler;
    compiler.SetOptions(options);
    compiler.CompileText(text, 0, false);
    Integer steps = 0;
    for (bool more = true; more && steps < 200; ++steps) {
      TProcessor p;
      p.SetCode(compiler.Code());
      ASSERT_TRUE(p.InitProcess());
      for (Integer k = 0; k <= steps && p.InProcess(); ++k) p.TraceCommand();
      more = p.InProcess() && p.InstructionReady();
      if (!more) break;
      // The program divides by zero unless its value is right.
      EXPECT_NO_THROW(p.Continue()) << options << " after " << steps << " steps";
      EXPECT_FALSE(p.InProcess()) << options << " after " << steps << " steps";
      EXPECT_FALSE(p.RunFailed()) << options << " after " << steps << " steps";
      EXPECT_EQ(p.LastException(), "") << options << " after " << steps << " steps";
    }
    EXPECT_GT(steps, 5) << options;
  }
}

}  // namespace
}  // namespace qrv::abl
