#include "mCommonSegment.h"

#include "uRunnerContext.h"

namespace ablrunner {

TABLRunnerContext* TCommonSegment::RunnerOf(Pointer context) {
  return context ? dynamic_cast<TABLRunnerContext*>(static_cast<qrv::abl::TBuiltinContext*>(context)) : nullptr;
}

Int64 TCommonSegment::GetIntData(Integer pos, Pointer context) {
  const Int64 initial = TSegmentStream::GetIntData(pos, nullptr);
  TABLRunnerContext* runner = RunnerOf(context);
  return runner ? runner->GetProgIntData(ID(), pos, initial) : initial;
}

double TCommonSegment::GetFltData(Integer pos, Pointer context) {
  const double initial = TSegmentStream::GetFltData(pos, nullptr);
  TABLRunnerContext* runner = RunnerOf(context);
  return runner ? runner->GetProgFltData(ID(), pos, initial) : initial;
}

Pointer TCommonSegment::GetPtrData(Integer pos, Pointer context) {
  const Pointer initial = TSegmentStream::GetPtrData(pos, nullptr);
  TABLRunnerContext* runner = RunnerOf(context);
  return runner ? runner->GetProgPtrData(ID(), pos, initial) : initial;
}

const char* TCommonSegment::GetStrData(Integer pos, Pointer context) {
  const char* initial = TSegmentStream::GetStrData(pos, nullptr);
  TABLRunnerContext* runner = RunnerOf(context);
  return runner ? runner->ProgStrChars(ID(), pos, initial) : initial;
}

void TCommonSegment::PutIntData(Integer pos, Int64 value, Pointer context) {
  if (TABLRunnerContext* runner = RunnerOf(context)) return runner->SetProgIntData(ID(), pos, value);
  TSegmentStream::PutIntData(pos, value, nullptr);
}

void TCommonSegment::PutFltData(Integer pos, double value, Pointer context) {
  if (TABLRunnerContext* runner = RunnerOf(context)) return runner->SetProgFltData(ID(), pos, value);
  TSegmentStream::PutFltData(pos, value, nullptr);
}

void TCommonSegment::PutPtrData(Integer pos, Pointer value, Pointer context) {
  if (TABLRunnerContext* runner = RunnerOf(context)) return runner->SetProgPtrData(ID(), pos, value);
  TSegmentStream::PutPtrData(pos, value, nullptr);
}

void TCommonSegment::PutStrData(Integer pos, const char* value, Pointer context) {
  if (TABLRunnerContext* runner = RunnerOf(context)) return runner->SetProgStrData(ID(), pos, value);
  TSegmentStream::PutStrData(pos, value, nullptr);
}

}  // namespace ablrunner
