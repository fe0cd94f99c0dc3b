// One call of a utility procedure as its handlers see it, and the families
// of handlers the dispatcher tries in turn.
#pragma once
#include "ScriptArgs.h"
#include "mABLLib.h"

namespace abllib {

using plat::NativeInt;

// Arguments past the count passed read as empty values, whatever the frame
// would answer for them.
struct TCall {
  TpmABLLib& Lib;
  qrv::IProcessor* P = nullptr;
  Integer Count = 0;

  NativeInt Int(Integer i) const { return i < Count ? P->GetIntParam(i) : 0; }
  Integer Int32(Integer i) const { return static_cast<Integer>(Int(i)); }
  double Flt(Integer i) const { return i < Count ? P->GetFltParam(i) : 0.0; }
  AnsiString Str(Integer i) const { return i < Count ? qrv::StrParamText(P, i) : AnsiString(); }
  void SetStr(const AnsiString& text) const { P->GetStrResult()->Assign(text); }
};

// A bit number clamped to the bits of a 32-bit value.
inline Integer BitNumber(NativeInt n) { return static_cast<Integer>(n < 0 ? 0 : n > 31 ? 31 : n); }

// The longest text a procedure builds; a longer one is refused rather
// than grown without bound.
constexpr size_t MaxBuiltText = size_t{256} << 20;
void CheckBuiltText(size_t length);

// Each answers false for a number it does not handle.
bool RunDateProc(const TCall& c, Integer number);
bool RunNumberProc(const TCall& c, Integer number);
bool RunTextProc(const TCall& c, Integer number);
bool RunServiceProc(const TCall& c, Integer number);

}  // namespace abllib
