// The processor's host side: the external-call protocol and its dispatch,
// the parameters of the call in progress, the main program's parameters and
// result, child processors, and the reference counting of the interface.
#include "ProcessorItf.h"

#include <atomic>

namespace qrv::abl {

namespace {

// Machine procedures answered by the processor itself, and the object
// classes of automation objects and script classes: the machine serves
// these numbers without its host.
constexpr Integer AblMachineProcLast = 25;
constexpr Integer AblMachineProcExtra = 33;
constexpr Integer AblOleObjType = 5;
constexpr Integer AblFirstClassType = 11;
constexpr Integer AblLastClassType = 999;
constexpr Integer AblSetLastErrorProc = 24;
// Late-bound call kinds: call a method or read a property, write a property.
constexpr Integer AblOleCallMode = 3;

bool AblIsMachineProc(Integer index) { return (index >= 0 && index <= AblMachineProcLast) || index == AblMachineProcExtra; }

}  // namespace

// ---- interface and counting ----

plat::HRESULT TProcessorItf::QueryInterface(const plat::TGUID& iid, void** obj) {
  if (!obj) return plat::E_POINTER;
  if (iid == IProcessor::IID || iid == IScriptParams::IID || iid == IScriptResult::IID || iid == plat::IInterface::IID) {
    *obj = static_cast<IProcessor*>(this);
    _AddRef();
    return plat::S_OK;
  }
  if (iid == IScriptObjects::IID) {
    *obj = static_cast<IScriptObjects*>(this);
    _AddRef();
    return plat::S_OK;
  }
  if (iid == IScriptLending::IID) {
    *obj = static_cast<IScriptLending*>(this);
    _AddRef();
    return plat::S_OK;
  }
  *obj = nullptr;
  return plat::E_NOINTERFACE;
}

plat::TObject* TProcessorItf::LiveObject(Pointer address) {
  TLiveObject live;
  return address && P.Objects().Find(address, live) ? live.Obj : nullptr;
}

void TProcessorItf::LendObject(plat::TObject* object) {
  if (object && !P.Objects().Contains(object)) P.Objects().Lend(object);
}

bool* TProcessorItf::GetStopFlag() {
  // The interface hands out a plain flag; the processor keeps an atomic one
  // of the same size and representation, so a write through the pointer is
  // the store the loops see.
  static_assert(sizeof(std::atomic<bool>) == sizeof(bool) && std::atomic<bool>::is_always_lock_free);
  return reinterpret_cast<bool*>(&P.Stop);
}

IProcessor* TProcessor::Itf() const {
  if (TProcessorItf* made = FItfMade.load(std::memory_order_acquire)) return made;
  std::lock_guard<std::mutex> guard(FObjectsLock);
  if (!FItf) {
    FItf = std::make_unique<TProcessorItf>(const_cast<TProcessor&>(*this));
    FItfMade.store(FItf.get(), std::memory_order_release);
  }
  return FItf.get();
}

Integer TProcessor::ObjAddRef() {
  if (!FInterfaced) return 0;
  return ++FRefCount;
}

Integer TProcessor::ObjRelease() {
  if (!FInterfaced) return 0;
  const Integer count = --FRefCount;
  if (count == 0) plat::Free(this);
  return count;
}

bool TProcessor::GetInterface(const plat::TGUID& iid, void** obj) {
  if (plat::SUCCEEDED(static_cast<TProcessorItf*>(Itf())->QueryInterface(iid, obj))) return true;
  return TProjectComponent::GetInterface(iid, obj);
}

// ---- the result of an external call ----

TStackVal* TProcessor::ParamSlot(Integer index) {
  if (index < 0 || index >= FCheckParamCount) return nullptr;
  const Int64 slot = static_cast<Int64>(FStackBase) - index - 2;
  if (slot < 0 || slot >= static_cast<Int64>(FStack.size())) return nullptr;
  return &FStack[static_cast<size_t>(slot)];
}

TValueType TProcessor::GetParamType(Integer index) {
  const TStackVal* v = ParamSlot(index);
  return v ? v->ValType() : vtVoid;
}

Int64 TProcessor::GetIntParam(Integer index) {
  const TStackVal* v = ParamSlot(index);
  return v ? v->IntVal : 0;
}

void TProcessor::SetIntParam(Integer index, Int64 value) {
  if (TStackVal* v = ParamSlot(index)) v->IntVal = value;
}

double TProcessor::GetFltParam(Integer index) {
  const TStackVal* v = ParamSlot(index);
  return v ? v->FltVal : 0;
}

void TProcessor::SetFltParam(Integer index, double value) {
  if (TStackVal* v = ParamSlot(index)) v->FltVal = value;
}

TText* TProcessor::GetStrParam(Integer index) {
  if (TStackVal* v = ParamSlot(index)) return &v->StrVal;
  // The spare text stays empty for the next caller whatever this one writes.
  FStubStrVal.SetEmpty();
  return &FStubStrVal;
}

Pointer TProcessor::GetPtrParam(Integer index) {
  const TStackVal* v = ParamSlot(index);
  return v ? v->PtrVal : nullptr;
}

void TProcessor::SetPtrParam(Integer index, Pointer value) {
  if (TStackVal* v = ParamSlot(index)) v->PtrVal = value;
}

// ---- main parameters and result ----

namespace {

TValueType AblMainType(Integer typeCode) {
  switch (typeCode) {
    case 1: return vtInt;
    case 2: return vtFloat;
    case 3: return vtChars;
    default: return vtObj;  // object types, and any code the image invents
  }
}

bool AblKindFits(Integer typeCode, Integer kind) { return kind == 4 ? (typeCode > 3 || typeCode < 1) : typeCode == kind; }

}  // namespace

const TParamRec* TProcessor::MainRec(Integer index, Integer kind) const {
  const TParamRec* rec = nullptr;
  if (index == -1) rec = MainResParamRec();
  else if (index >= 0 && index < MainParamCount()) rec = &FMainParams[static_cast<size_t>(index)];
  return rec && AblKindFits(rec->ValType, kind) ? rec : nullptr;
}

TValueType TProcessor::GetMainParamType(Integer index) const {
  if (index < 0 || index >= MainParamCount()) return vtVoid;
  return AblMainType(FMainParams[static_cast<size_t>(index)].ValType);
}

TValueType TProcessor::MainResultType() const {
  const TParamRec* rec = MainResParamRec();
  return rec ? AblMainType(rec->ValType) : vtVoid;
}

Int64 TProcessor::GetMainIntParam(Integer index) {
  const TParamRec* r = MainRec(index, 1);
  return r ? FSelfCode->GetIntData(r->Position, FContextObject) : 0;
}

void TProcessor::SetMainIntParam(Integer index, Int64 value) {
  if (const TParamRec* r = MainRec(index, 1)) FSelfCode->PutIntData(r->Position, value, FContextObject);
}

double TProcessor::GetMainFltParam(Integer index) {
  const TParamRec* r = MainRec(index, 2);
  return r ? FSelfCode->GetFltData(r->Position, FContextObject) : 0;
}

void TProcessor::SetMainFltParam(Integer index, double value) {
  if (const TParamRec* r = MainRec(index, 2)) FSelfCode->PutFltData(r->Position, value, FContextObject);
}

AnsiString TProcessor::GetMainStrParam(Integer index) {
  const TParamRec* r = MainRec(index, 3);
  const char* s = r ? FSelfCode->GetStrData(r->Position, FContextObject) : nullptr;
  return s ? AnsiString(s) : AnsiString();
}

void TProcessor::SetMainStrParam(Integer index, const AnsiString& value) {
  if (const TParamRec* r = MainRec(index, 3)) FSelfCode->PutStrData(r->Position, value.c_str(), FContextObject);
}

Pointer TProcessor::GetMainPtrParam(Integer index) {
  const TParamRec* r = MainRec(index, 4);
  return r ? FSelfCode->GetPtrData(r->Position, FContextObject) : nullptr;
}

void TProcessor::SetMainPtrParam(Integer index, Pointer value) {
  if (const TParamRec* r = MainRec(index, 4)) FSelfCode->PutPtrData(r->Position, value, FContextObject);
}

// The result descriptor is reached as index -1 of the same accessors.
Int64 TProcessor::MainIntResult() { return GetMainIntParam(-1); }
void TProcessor::SetMainIntResult(Int64 value) { SetMainIntParam(-1, value); }
double TProcessor::MainFltResult() { return GetMainFltParam(-1); }
void TProcessor::SetMainFltResult(double value) { SetMainFltParam(-1, value); }
AnsiString TProcessor::MainStrResult() { return GetMainStrParam(-1); }
void TProcessor::SetMainStrResult(const AnsiString& value) { SetMainStrParam(-1, value); }
Pointer TProcessor::MainPtrResult() { return GetMainPtrParam(-1); }
void TProcessor::SetMainPtrResult(Pointer value) { SetMainPtrParam(-1, value); }

// ---- external calls ----

void TProcessor::GetResult(Integer index, Integer objType, Integer paramCount) {
  ExternalCall(index, objType, paramCount, true);
}

void TProcessor::SetResult(Integer index, Integer objType, Integer paramCount) {
  ExternalCall(index, objType, paramCount, false);
}

void TProcessor::ExternalCall(Integer index, Integer objType, Integer paramCount, bool get) {
  InitLocalStack(0);
  FCheckParamCount = static_cast<Word>(paramCount);
  try {
    if (get) DoGetExternalResult(index, objType, paramCount);
    else DoSetExternalResult(index, objType, paramCount);
  } catch (...) {
    // The error stops at the calling line (a debugger shows it there and
    // reads that line's variables), so the call's own frame goes first. A
    // link the callee damaged cannot be followed: the call's error is the
    // one to report, and the run ends or a protected block takes its own
    // frame back anyway.
    try {
      DoneLocalStack(0);
    } catch (...) {
    }
    throw;
  }
  DoneLocalStack(0);
}

void TProcessor::DoGetExternalResult(Integer index, Integer objType, Integer paramCount) {
  if (objType == 0 && AblIsMachineProc(index)) return MachineGetResult(index, paramCount);
  if (objType == AblOleObjType) return OleMemberCall(index, paramCount, AblOleCallMode);
  if (objType >= AblFirstClassType && objType <= AblLastClassType) return ClassMemberCall(index, true);
  if (OnGetExternalResult) OnGetExternalResult(this, index, static_cast<Word>(objType), static_cast<Word>(paramCount));
}

void TProcessor::DoSetExternalResult(Integer index, Integer objType, Integer paramCount) {
  if (objType == 0 && index == AblSetLastErrorProc) {
    const char* text = FRegs[rgRes].StrVal.AsAnsiChar();
    FLastException = text ? text : "";
    return;
  }
  if (objType == AblOleObjType) return OleMemberCall(index, paramCount, AblOlePutMode);
  if (objType >= AblFirstClassType && objType <= AblLastClassType) return ClassMemberCall(index, false);
  if (OnSetExternalResult) OnSetExternalResult(this, index, static_cast<Word>(objType), static_cast<Word>(paramCount));
}

void TProcessor::CheckObj(Pointer value) {
  switch (ObjLoc) {
    case olStack:
      // The slot recorded when the object was loaded; a stale one outside
      // the stack is left alone.
      if (ObjOfs >= 0 && ObjOfs < StackSize()) FStack[static_cast<size_t>(ObjOfs)].PtrVal = value;
      break;
    case olReg: StorePtr(Reg(ObjOfs), value); break;
    case olData: PutPtrData(ObjOfs, value); break;
    default: break;
  }
}

// ---- child processors and loading ----

void TProcessor::InitChildProcessor(TProcessor* processor) {
  if (!processor) return;
  processor->OnGetExternalResult = OnGetExternalResult;
  processor->OnSetExternalResult = OnSetExternalResult;
  processor->OnMessageBox = OnMessageBox;
  // It works for the same session: the session's objects stay usable in it.
  processor->SetContextObject(FContextObject);
  processor->SetObjectRegistry(ObjectRegistry());
}

bool TProcessor::CreateChildProcessor(plat::TComPtr<IProcessor>& processor) {
  TProcessor* child = NewProcessor(this);
  child->AfterConstruction();
  InitChildProcessor(child);
  processor = plat::TComPtr<IProcessor>(child->Itf());
  return processor.Get() != nullptr;
}

void TProcessor::LoadCode(plat::IStream* stream) {
  if (!stream) return;
  // Other bytes come in: nothing kept of the image held before (its texts,
  // the tables read from it, a reload's shortcut) holds for them.
  FCode->LoadImage("", 0);
  stream->Seek(0, 0, nullptr);
  char buffer[4096];
  for (;;) {
    plat::Cardinal got = 0;
    if (plat::FAILED(stream->Read(buffer, sizeof buffer, &got)) || got == 0) break;
    FCode->WriteBuffer(buffer, static_cast<Integer>(got));
  }
  FCode->Seek(0, plat::soFromBeginning);
}

}  // namespace qrv::abl
