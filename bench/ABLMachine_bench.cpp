// The dispatch loop of the script machine: straight runs of typed moves,
// pushes and pops, calls and returns, and host calls of one procedure.
// Counters report instructions per second; after the first run nothing in
// these programs allocates.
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

}  // namespace
