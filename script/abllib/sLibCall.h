// One call of a utility procedure as its handlers see it, and the families
// of handlers the dispatcher tries in turn.
#pragma once
#include "ScriptArgs.h"
#include "XMLRequest.h"
#include "mABLLib.h"

#include <memory>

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
  // An object argument (its value travels as the pointer).
  Integer ObjArg(Integer i) const { return i < Count ? qrv::AsKey(P->GetPtrParam(i)) : 0; }
  void SetStr(const AnsiString& text) const { P->GetStrResult()->Assign(text); }
};

// The calling session's context of the module; nil without a session.
inline TABLLibContext* ContextOf(const TCall& c) { return c.Lib.GetContext(c.P->GetSession().Get()); }

// A request to the calling session's client, freed with its answer.
using TClientRequest = plat::TOwned<qrv::TXMLRequest>;
TClientRequest NewClientRequest(const AnsiString& module, const char* token);
// Sends it and waits; the answer's node, nil when the client gave none
// or the calling run was stopped before or meanwhile.
qrv::TXMLNodes* AskClient(const TCall& c, qrv::TXMLRequest& request);
// A request of this module with a comma text of parameters; the answer's
// "Result", empty without one.
AnsiString AskClientResult(const TCall& c, const char* token, const AnsiString& params);

// A live script object of class T passed as argument i; nil when none was
// passed, the script error for a dead address or another class.
template <class T>
T* ListArg(const TCall& c, Integer i) {
  return i < c.Count ? qrv::ObjectParamAs<T>(c.P, i) : nullptr;
}

// The stream of a buffer argument; nil when none was passed.
plat::TStream* BufferArg(const TCall& c, Integer i);

// A bit number clamped to the bits of a 32-bit value.
inline Integer BitNumber(NativeInt n) { return static_cast<Integer>(n < 0 ? 0 : n > 31 ? 31 : n); }

// The longest text a procedure builds; a longer one is refused rather
// than grown without bound.
constexpr size_t MaxBuiltText = size_t{256} << 20;
void CheckBuiltText(size_t length);

// The session's working date (today without one) as a day number.
Integer SessionWorkingDate(qrv::IProcessor* p);

// Each answers false for a number it does not handle.
bool RunDateProc(const TCall& c, Integer number);
bool RunNumberProc(const TCall& c, Integer number);
bool RunTextProc(const TCall& c, Integer number);
bool RunServiceProc(const TCall& c, Integer number);
bool RunDialogProc(const TCall& c, Integer number);
bool RunParamObjectProc(const TCall& c, Integer number);
// Assignments to procedures; false for a number that takes none here.
bool AssignDialogProc(const TCall& c, Integer number);
bool AssignParamObjectProc(const TCall& c, Integer number);

}  // namespace abllib
