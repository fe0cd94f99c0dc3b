// TCommonSegment: the code of a used program, loaded once and shared by
// every session of the configuration that calls into it. The machine reads
// and writes its data cells through the segment's virtual accessors with
// the running processor's context; with a session's context the writes go
// to that session's copy of the program's globals, so sessions never see
// each other's values, and the reads fall back to the compiled initial
// values. Without a context the segment's own cells are used.
#pragma once
#include "SegStream.h"

namespace ablrunner {

class TABLRunnerContext;

class TCommonSegment : public qrv::abl::TSegmentStream {
 public:
  Int64 GetIntData(Integer pos, Pointer context) override;
  double GetFltData(Integer pos, Pointer context) override;
  Pointer GetPtrData(Integer pos, Pointer context) override;
  const char* GetStrData(Integer pos, Pointer context) override;
  void PutIntData(Integer pos, Int64 value, Pointer context) override;
  void PutFltData(Integer pos, double value, Pointer context) override;
  void PutPtrData(Integer pos, Pointer value, Pointer context) override;
  void PutStrData(Integer pos, const char* value, Pointer context) override;

  // The session's context a machine's context object stands for, or nil.
  static TABLRunnerContext* RunnerOf(Pointer context);
};

}  // namespace ablrunner
