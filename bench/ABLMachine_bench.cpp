// The dispatch loop of the script machine: straight runs of typed moves,
// pushes and pops, calls and returns, and host calls of one procedure.
// Counters report instructions per second; after the first run nothing in
// these programs allocates. Then the objects a script holds: creating many
// and calling members while many are alive, whose cost must not grow with
// the number alive.
#include "ABLObjects.h"
#include "AblAssembler.h"
#include "Processor.h"

#include <benchmark/benchmark.h>

namespace {

using qrv::abl::Integer;
using qrv::abl::TProcessor;
using qrv::abl::test::StackOfs;
using qrv::abl::test::TAblAssembler;

constexpr Integer AblBenchRepeats = 1000;

void RunImage(benchmark::State& state, const TAblAssembler& a, Integer instructions) {
  auto seg = a.Segment();
  TProcessor p;
  p.SetCode(seg.get());
  for (auto _ : state) p.Execute();
  state.SetItemsProcessed(state.iterations() * instructions);
}

void BM_TypedMoves(benchmark::State& state) {
  TAblAssembler a;
  const Integer cell = a.Cell(7);
  a.SetStart(a.Here());
  a.Op("InitLocalStack", 4);
  a.Op("StrCodeToReg", 3);
  a.Text("короткий текст");
  for (Integer i = 0; i < AblBenchRepeats; ++i) {
    a.Op("IntDataToReg", cell, 1);
    a.Op("IntRegToStack", 1, StackOfs(0));
    a.Op("StrRegToStack", 3, StackOfs(1));
    a.Op("AnyStackToReg", StackOfs(0), 2);
  }
  RunImage(state, a, 4 * AblBenchRepeats + 2);
}
BENCHMARK(BM_TypedMoves);

void BM_PushPop(benchmark::State& state) {
  TAblAssembler a;
  a.Op("IntCodeToReg", 1);
  a.Int(5);
  for (Integer i = 0; i < AblBenchRepeats; ++i) {
    a.Op("PushIntReg", 1);
    a.Op("PushRegisters");
    a.Op("PopRegisters");
    a.Op("PopIntReg", 2);
  }
  RunImage(state, a, 4 * AblBenchRepeats + 1);
}
BENCHMARK(BM_PushPop);

void BM_CallReturn(benchmark::State& state) {
  TAblAssembler a;
  const Integer proc = a.Here();
  a.Op("InitLocalVars", 2, 1);
  a.Op("IntStackToReg", StackOfs(-2), 0);
  a.Op("DoneLocalVars", 2, 0);
  a.Op("Return");
  a.SetStart(a.Here());
  a.Op("PushIntCode");
  a.Int(1);
  for (Integer i = 0; i < AblBenchRepeats; ++i) a.Op("Call", proc, 1);
  RunImage(state, a, 5 * AblBenchRepeats + 1);
}
BENCHMARK(BM_CallReturn);

void BM_HostCallsProcedure(benchmark::State& state) {
  TAblAssembler a;
  const Integer proc = a.Here();
  a.Op("IntStackToReg", StackOfs(-2), 0);
  a.Op("Return");
  a.Op("Halt");
  auto seg = a.Segment();
  TProcessor p;
  p.SetCode(seg.get());
  p.InitProcess();
  for (auto _ : state) {
    p.PushInt(3);
    p.ExecProc(proc, 1);
    p.Pop();
    benchmark::DoNotOptimize(p.GetIntReg(0));
  }
  p.DoneProcess();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HostCallsProcedure);

// A loop body as a procedure's statements compile: operations of two
// places into a third on stack slots, a global and constants, and the
// compare that closes the loop. Per pass: 6 operations and the jump.
void BM_ThreePlaceLoop(benchmark::State& state) {
  using qrv::abl::TOpFamily;
  using qrv::abl::TArithOp;
  auto arith3 = [](TArithOp op, qrv::abl::TOpType t, qrv::abl::TOpLoc dst, qrv::abl::TOpLoc a, qrv::abl::TOpLoc b) {
    return qrv::abl::FindOpcode(TOpFamily::Arith3, static_cast<std::uint8_t>(op), t, dst, a, b);
  };
  using qrv::abl::olStack;
  using qrv::abl::olData;
  using qrv::abl::olCode;
  using qrv::abl::otInt;
  using qrv::abl::otFlt;
  TAblAssembler a;
  const Integer global = a.Cell(3);
  a.SetStart(a.Here());
  a.Op("InitLocalStack", 8);
  a.Op("IntCodeToStack", StackOfs(0));
  a.Int(0);
  a.Op("IntCodeToStack", StackOfs(1));
  a.Int(7);
  a.Op("FltCodeToStack", StackOfs(4));
  a.Flt(0.5);
  a.Op("FltCodeToStack", StackOfs(5));
  a.Flt(1.5);
  const Integer loop = a.Here();
  a.Op(arith3(TArithOp::Mul, otInt, olStack, olStack, olData), StackOfs(2), StackOfs(0));
  a.Int(global);
  a.Op(arith3(TArithOp::Add, otInt, olStack, olStack, olStack), StackOfs(3), StackOfs(2));
  a.Int(StackOfs(1));
  a.Op(arith3(TArithOp::Mod, otInt, olStack, olStack, olCode), StackOfs(1), StackOfs(3));
  a.Int(1000003);
  a.Op(arith3(TArithOp::Mul, otFlt, olStack, olStack, olCode), StackOfs(6), StackOfs(4));
  a.Flt(0.25);
  a.Op(arith3(TArithOp::Add, otFlt, olStack, olStack, olStack), StackOfs(4), StackOfs(6));
  a.Int(StackOfs(5));
  a.Op(arith3(TArithOp::Add, otInt, olStack, olStack, olCode), StackOfs(0), StackOfs(0));
  a.Int(1);
  a.Op("CmpIntStackImm", StackOfs(0), 100000);
  a.Op("JumpLess", loop);
  RunImage(state, a, 8 * 100000);
}
BENCHMARK(BM_ThreePlaceLoop)->Unit(benchmark::kMillisecond);

// Class instances made by the machine's own procedure in a loop, all alive
// until the run ends: per item one creation, its registration and its free.
void BM_CreateObjects(benchmark::State& state) {
  const auto count = static_cast<qrv::abl::Int64>(state.range(0));
  TAblAssembler a;
  a.Classes = {{11, {1}}};
  a.Op("IntCodeToReg", 3);
  a.Int(count);
  const Integer loop = a.Op("PushIntCode");
  a.Int(11);
  a.Op("GetResult", 33, qrv::abl::test::Packed(0, 1));
  a.Op("DoneLocalVars", 1, 0);
  a.Op("SubIntRegImm", 3, 1);
  a.Op("CmpIntRegImm", 3, 0);
  a.Op("JumpGreat", loop);
  RunImage(state, a, 0);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CreateObjects)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A member read of one instance, with that many other instances alive.
void BM_MemberReadsWithObjectsAlive(benchmark::State& state) {
  TAblAssembler a;
  a.Op("ObjFromReg", 2);
  for (Integer i = 0; i < AblBenchRepeats; ++i) a.Op("GetResult", qrv::abl::TABLClass::IntMember, qrv::abl::test::Packed(11, 0));
  auto seg = a.Segment();
  TProcessor p;
  p.SetCode(seg.get());
  p.InitProcess();
  qrv::abl::TABLClass* target = nullptr;
  for (Integer i = 0; i < state.range(0); ++i) {
    target = plat::Construct<qrv::abl::TABLClass>();
    p.RegisterObject(target);
  }
  for (auto _ : state) {
    p.SetPtrReg(2, target);
    p.ExecCode();
  }
  benchmark::DoNotOptimize(p.IntResult());
  p.DoneProcess();
  state.SetItemsProcessed(state.iterations() * AblBenchRepeats);
}
BENCHMARK(BM_MemberReadsWithObjectsAlive)->Arg(1)->Arg(20000);

}  // namespace
