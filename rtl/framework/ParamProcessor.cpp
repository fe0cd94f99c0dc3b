/*
 * Keeps the arguments and the result of one call in plain records, so that a module can read and
 * answer them without a running script machine. CheckParamCount sizes the argument list, the
 * indexed accessors fill and read it, and the result lives in a record of its own. The two mappers
 * at the end condense a series of MapParam calls into one number in the "Params" column, and the
 * number already there is their only memory between calls.
 */
#include "ParamProcessor.h"

namespace qrv {

TParamProcessor::TParamProcessor(IClientSession* session, TFrameObjects objects)
    : FSession(session), FObjects(objects) {}

TParamProcessor::~TParamProcessor() { CheckParamCount(0); }

plat::HRESULT TParamProcessor::ObjQueryInterface(const TGUID& iid, void** obj) {
  if (iid == IScriptResult::IID || iid == IScriptParams::IID) {
    if (obj) *obj = nullptr;
    return plat::E_NOINTERFACE;
  }
  return TInterfaced::ObjQueryInterface(iid, obj);
}

plat::TObject* TParamProcessor::LiveObject(Pointer address) {
  return FObjects == TFrameObjects::Placed ? static_cast<plat::TObject*>(address) : nullptr;
}

TParamInfo* TParamProcessor::Param(Integer index) const {
  if (index < 0 || index >= ParamCount()) return nullptr;
  return FParams[static_cast<size_t>(index)].get();
}

Integer TParamProcessor::GetParamType(Integer index) {
  TParamInfo* p = Param(index);
  return p ? p->Typ : 0;
}

NativeInt TParamProcessor::GetIntParam(Integer index) {
  TParamInfo* p = Param(index);
  return p ? p->Int : 0;
}

void TParamProcessor::SetIntParam(Integer index, NativeInt value) {
  if (TParamInfo* p = Param(index)) p->Int = value;
}

double TParamProcessor::GetFltParam(Integer index) {
  TParamInfo* p = Param(index);
  return p ? p->Flt : 0.0;
}

void TParamProcessor::SetFltParam(Integer index, double value) {
  if (TParamInfo* p = Param(index)) p->Flt = value;
}

TText* TParamProcessor::GetStrParam(Integer index) {
  TParamInfo* p = Param(index);
  // An index outside the arguments gives the shared stub text, so the caller always has something
  // to dereference; what is written there reaches no argument.
  return p ? &p->Str : &FStubStr;
}

Pointer TParamProcessor::GetPtrParam(Integer index) {
  TParamInfo* p = Param(index);
  return p ? p->Ptr : nullptr;
}

void TParamProcessor::SetPtrParam(Integer index, Pointer value) {
  if (TParamInfo* p = Param(index)) p->Ptr = value;
}

void TParamProcessor::ClearResult() {
  FRes.Int = 0;
  FRes.Str.Clear();
  FRes.Flt = 0.0;
  FRes.Ptr = nullptr;
  FRes.Typ = 0;
}

// Arguments of an earlier call never survive: every count starts afresh.
void TParamProcessor::CheckParamCount(Integer count) {
  // Text pointers obtained from GetStrParam die here, even when the count stays the same.
  FParams.clear();
  for (Integer i = 0; i < count; ++i) FParams.push_back(std::make_unique<TParamInfo>());
}

WordBool TParamProcessor::CreateChildProcessor(TComPtr<IProcessor>& processor) {
  processor.Reset();
  return 0;
}

namespace {

// The "Params" column of the member row being written; nil without one.
TComPtr<ISector> ParamsSector(IRelation* members) {
  if (!members) return nullptr;
  return members->SearchSector("Params", 0);
}

}  // namespace

plat::HRESULT TParamMapper::QueryInterface(const TGUID&, void** obj) {
  if (obj) *obj = nullptr;
  return plat::E_NOINTERFACE;
}

void TParamMapper::MapParam(const char*, Integer paramType) {
  TComPtr<ISector> params = ParamsSector(FMembers);
  if (!params) return;
  const Integer p = params->Get_AsInteger();
  // A positive number is the position of a date already found; later parameters must not move it.
  if (p > 0) return;
  // Otherwise the column holds minus the parameters seen so far: two ordinary ones leave -2, and a
  // date after them stores 1 - (-2) = 3.
  params->Set_AsInteger(paramType == ParamTypeDate ? 1 - p : p - 1);
}

void TParamChecker::MapParam(const char* paramName, Integer paramType) {
  TComPtr<ISector> params = ParamsSector(FMembers);
  if (!params) return;
  // The date test works only while the column is still 0, so for the first parameter; an ordinary
  // second one then replaces the 1 with -1.
  const bool marked = (paramName && paramName[0] == '[') || (params->Get_AsInteger() == 0 && paramType == ParamTypeDate);
  params->Set_AsInteger(marked ? 1 : -1);
}

}  // namespace qrv
