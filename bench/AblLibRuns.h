// Runs of a program compiled for the script library's test host: the best
// CPU time of a few runs on the host's context, with the program's float
// result.
#pragma once
#include "AblLibHost.h"
#include "BenchCpuTime.h"
#include "Processor.h"

#include <algorithm>

inline double BestAblRuns(qrv::abl::TAblLibHost& host, qrv::abl::TCompiler& compiler, int runs, double& result) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i)
    best = std::min(best, OnceSeconds([&] {
      qrv::abl::TProcessor p;
      host.Context().Bind(p);
      p.SetCode(compiler.Code());
      p.InitProcess();
      p.ExecCode();
      result = p.MainFltResult();
      p.DoneProcess();
    }));
  return best;
}
