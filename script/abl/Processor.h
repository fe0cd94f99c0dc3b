// The script machine: a register machine over typed values that runs a
// compiled program image in place. Eight registers and a growable value
// stack hold TStackVal records; global variables are the 8-byte cells of the
// image itself (SegStream.h). Each instruction is decoded from the image and
// run by the handler its opcode selects (ABLOpcodes.h, ProcHandlers.cpp).
// Script exceptions are a list of open protected blocks that the machine
// unwinds itself: an error inside an instruction never leaves the machine
// until no block of the script is left to take it.
//
// Invariants (checked in debug builds by CheckInvariants):
// 1. 0 <= FStackBase, -1 <= FStackTop and FStackBase + FStackTop < the
//    allocated slot count: every slot of the open frame exists.
// 2. The stack never holds more than MaxStackSlots slots; a push past that
//    is a script error, not an allocation of unbounded size.
// 3. FCode is always FSelfCode or a segment GetFarCodeStream handed out, and
//    0 <= FCodePos <= its size; a return slot whose segment, position or
//    finish flag is not one the machine made is a script error.
// 4. Registers are numbered 0..7, stack operands and data positions name
//    existing slots and cells: anything else an image asks for is a script
//    error raised inside the instruction (images are untrusted).
// 5. No instruction allocates except for text values and the growth of the
//    stack or of the protected-block list to a new maximum.
//
// States: idle -> running (InitProcess) -> finalizing (DoneProcess runs the
// pending finally blocks) -> idle. Stop ends the loops without ending the
// run; ExecProc is a nested run inside a running one and leaves the state as
// it found it, also when it raises.
//
// A processor belongs to one thread at a time; only Stop may be set from
// another thread.
#pragma once
#include "ABLErrors.h"
#include "ABLOpcodes.h"
#include "ABLX.h"
#include "Com.h"
#include "ProcCompute.h"
#include "ProjectX.h"
#include "SegStream.h"

#include <atomic>
#include <functional>
#include <vector>

namespace plat {
class TVariant;
}

namespace qrv::abl {

using plat::TComponent;

// The value of a register or stack slot. All fields coexist; the one named
// by the type (kept in the text's state word) is the value.
struct TStackVal {
  Int64 IntVal = 0;
  double FltVal = 0;
  Pointer PtrVal = nullptr;
  TText StrVal;
  Integer IntInfo = 0;       // frame link: caller's top; return slot: static link
  Pointer PtrInfo = nullptr; // return slot: the finish flag to set, or nil

  TValueType ValType() const { return static_cast<TValueType>(StrVal.GetState()); }
  void SetValType(TValueType t) { StrVal.SetState(t); }
};

// Typed stores: each writes its field and the type, nothing else.
inline void StoreInt(TStackVal& v, Int64 x) { v.IntVal = x; v.SetValType(vtInt); }
inline void StoreFlt(TStackVal& v, double x) { v.FltVal = x; v.SetValType(vtFloat); }
inline void StorePtr(TStackVal& v, Pointer x) { v.PtrVal = x; v.SetValType(vtObj); }
// A text store copies the characters; a source inside the destination's
// own text is taken whole before the destination changes.
void StoreStr(TStackVal& v, const char* s);
// The whole record with its type (PushRegisters, vtVoid moves).
void CopyWholeSlot(TStackVal& dst, const TStackVal& src);
// All fields zero or empty, type vtVoid.
void ClearSlot(TStackVal& v);

struct TExceptPoint {
  TSegmentStream* Code = nullptr;
  Integer Ofs = 0;
  Integer StackBase = 0;
  Integer StackTop = 0;
  bool IsExcept = false;
};

struct TClassLayout {
  Word ClassID = 0;
  std::vector<Word> MemberTypes;
};

constexpr Integer RegisterCount = 8;
enum TRegister : Integer { rgRes = 0, rgAX, rgBX, rgCX, rgDX, rgSI, rgDI, rgCount };

// Late-bound automation calls: a property write, as against a method call
// or a property read.
inline constexpr Integer AblOlePutMode = 4;

class TProcessor;
class TProcessorItf;
class TABLOleObject;
using TProcessEvent = std::function<void(TProcessor* processor)>;
// A host's answer to an external call: the result goes to register 0, the
// parameters are read through the parameter accessors.
using TExternalResultEvent = std::function<void(TProcessor* processor, Integer index, Word objType, Word paramCount)>;
// A message a script shows. A server has nobody to click a box away, so the
// message goes to this hook (and to the log) and the script runs on.
using TMessageBoxEvent =
    std::function<void(TProcessor* processor, const AnsiString& text, const AnsiString& caption, Integer style)>;

class TProcessor : public TProjectComponent {
 public:
  // A generous bound on the value stack: deep enough for any real program
  // (a call costs a few slots), small enough that a runaway recursion ends
  // in a script error rather than in exhausted memory.
  static constexpr Integer DefaultMaxStackSlots = 1 << 20;

  explicit TProcessor(TComponent* owner = nullptr);
  // With interfaced set the interface's references decide the life: the
  // last release frees the processor.
  TProcessor(TComponent* owner, bool interfaced);
  ~TProcessor() override;
  static Integer InstanceCount();

  // ---- loading and running
  TSegmentStream* Code() const { return FCode; }
  // Copies the identifier and all bytes of segment into the own image.
  void SetCode(TSegmentStream* segment);
  TSegmentStream* SelfCode() const { return FSelfCode.get(); }
  bool IsReady() const { return FCode && FCode->Size() > 0; }
  TAnsiStrings* StringRes() const { return FCode->StringRes(); }
  TItems* DebugInfo() const { return FCode->DebugInfo(); }

  virtual bool InitProcess();
  virtual bool DoneProcess();
  void Execute();
  virtual void ExecCode();
  virtual void ExecProc(Integer address, Integer paramCount);
  bool NextInstruction();
  void ExecuteInstruction();

  // ---- control transfer
  void Jump(Int64 pos);
  void Call(Int64 pos, Integer paramCount);
  // linkSteps: the high half of the instruction's second operand (see the
  // definition).
  void LocalCall(Int64 pos, Integer paramCount, Integer linkSteps);
  void Return();
  void FarCall(Int64 pos, Integer packed);
  void FarReturn() { Return(); }
  virtual TSegmentStream* GetFarCodeStream(Integer codeID);
  void PushCode(Pointer info);
  void PopCode();

  // ---- frames
  void PushStack();
  void PopStack();
  void InitLocalStack(Integer delta);
  void DoneLocalStack(Integer delta) { PopStack(); }
  void InitLocalVars(Integer count, Integer flags);
  void DoneLocalVars(Integer count, Integer flags);
  // Absolute slot index a stack operand names, by the read and write rules.
  Integer GetStackOffset(Integer ofs) { return ResolveStackOperand(ofs, OffsetSI, rgSI); }
  Integer PutStackOffset(Integer ofs) { return ResolveStackOperand(ofs, OffsetDI, rgDI); }

  // ---- protected blocks
  void SafeExceptPoint(Int64 ofs, bool isExcept);
  void ExceptionAction(Integer action);

  // ---- places (checked; the handlers reach storage only through these)
  TStackVal& Reg(Integer reg) {
    if (static_cast<std::uint32_t>(reg) >= RegisterCount) RaiseBadRegister(reg);
    return FRegs[reg];
  }
  TStackVal& ReadSlot(Integer ofs) { return FStack[static_cast<size_t>(GetStackOffset(ofs))]; }
  TStackVal& WriteSlot(Integer ofs) { return FStack[static_cast<size_t>(PutStackOffset(ofs))]; }
  TStackVal& TopSlot();
  void CheckDataCell(Integer pos) {
    if (!FCode->Contains(pos, DataCellSize)) RaiseBadDataRef(pos);
  }

  // ---- stack top
  TStackVal& Push();
  void PushInt(Int64 value) { StoreInt(Push(), value); }
  void PushFlt(double value) { StoreFlt(Push(), value); }
  void PushPtr(Pointer value) { StorePtr(Push(), value); }
  void PushStr(const char* value) { StoreStr(Push(), value); }
  TText* PushStrParam();
  void Pop() {
    if (FStackTop >= 0) --FStackTop;
  }
  Int64 PopInt();
  double PopFlt();
  Pointer PopPtr();
  const char* PopStr();
  TText* PopStrParam();
  Integer StackValType(Integer ofs) { return ValueTypeToCastType(ReadSlot(ofs).ValType()); }

  // ---- stack slots by operand
  void PutIntStack(Integer ofs, Int64 value) { StoreInt(WriteSlot(ofs), value); }
  void PutFltStack(Integer ofs, double value) { StoreFlt(WriteSlot(ofs), value); }
  void PutPtrStack(Integer ofs, Pointer value) { StorePtr(WriteSlot(ofs), value); }
  void PutStrStack(Integer ofs, const char* value) { StoreStr(WriteSlot(ofs), value); }
  void AddStrStack(Integer ofs, const char* value);
  Int64 GetIntStack(Integer ofs) { return ReadSlot(ofs).IntVal; }
  double GetFltStack(Integer ofs) { return ReadSlot(ofs).FltVal; }
  Pointer GetPtrStack(Integer ofs) { return ReadSlot(ofs).PtrVal; }
  const char* GetStrStack(Integer ofs) { return ReadSlot(ofs).StrVal.AsAnsiChar(); }

  // ---- data cells of the executing segment
  void PutIntData(Integer pos, Int64 value) { CheckDataCell(pos); FCode->PutIntData(pos, value, FContextObject); }
  void PutFltData(Integer pos, double value) { CheckDataCell(pos); FCode->PutFltData(pos, value, FContextObject); }
  void PutPtrData(Integer pos, Pointer value) { CheckDataCell(pos); FCode->PutPtrData(pos, value, FContextObject); }
  void PutStrData(Integer pos, const char* value) { CheckDataCell(pos); FCode->PutStrData(pos, value, FContextObject); }
  void AddStrData(Integer pos, const char* value);
  Int64 GetIntData(Integer pos) { CheckDataCell(pos); return FCode->GetIntData(pos, FContextObject); }
  double GetFltData(Integer pos) { CheckDataCell(pos); return FCode->GetFltData(pos, FContextObject); }
  Pointer GetPtrData(Integer pos) { CheckDataCell(pos); return FCode->GetPtrData(pos, FContextObject); }
  const char* GetStrData(Integer pos) { CheckDataCell(pos); return FCode->GetStrData(pos, FContextObject); }

  // ---- inline constants behind the current instruction
  Int64 GetIntCode();
  double GetFltCode();
  Pointer GetPtrCode() { return reinterpret_cast<Pointer>(static_cast<NativeInt>(GetIntCode())); }
  AnsiString GetStrCode();
  void RegFromCode(Integer reg) { ReadCodeText(Reg(reg)); }
  void StackFromCode(Integer ofs) { ReadCodeText(WriteSlot(ofs)); }
  void PushFromCode() { ReadCodeText(Push()); }

  // ---- registers
  Int64 GetIntReg(Integer reg) { return Reg(reg).IntVal; }
  double GetFltReg(Integer reg) { return Reg(reg).FltVal; }
  Pointer GetPtrReg(Integer reg) { return Reg(reg).PtrVal; }
  const char* GetStrReg(Integer reg) { return Reg(reg).StrVal.AsAnsiChar(); }
  void SetIntReg(Integer reg, Int64 value) { StoreInt(Reg(reg), value); }
  void SetFltReg(Integer reg, double value) { StoreFlt(Reg(reg), value); }
  void SetPtrReg(Integer reg, Pointer value) { StorePtr(Reg(reg), value); }
  void SetStrReg(Integer reg, const char* value) { StoreStr(Reg(reg), value); }
  void AddStrReg(Integer reg, const char* value);

  // ---- moves by the source's own type
  void AnyStackToStack(Integer ofs1, Integer ofs2);
  void AnyStackToReg(Integer ofs, Integer reg);
  void AnyStackToData(Integer ofs, Integer pos);
  void AnyRegToStack(Integer reg, Integer ofs);
  void AnyRegToReg(Integer reg1, Integer reg2);
  void AnyRegToData(Integer reg, Integer pos);
  void PushAnyStack(Integer ofs);
  void PopAnyStack(Integer ofs);
  void PushAnyReg(Integer reg);
  void PopAnyReg(Integer reg);
  void PushRegisters();
  void PopRegisters();

  // ---- text compare, conversions, characters, tests
  Integer Options() const { return FOptions; }
  // Bit 1 selects the pattern compare, else bit 0 the case-sensitive one,
  // else texts compare ignoring case.
  void SetOptions(Integer value) { FOptions = value; }
  Integer CompareStrings(const char* a, const char* b) const { return AblCompareText(a, b, FOptions); }
  void CastReg(Integer reg, Integer cast);
  void CastStack(Integer ofs, Integer cast);
  void CastData(Integer pos, Integer cast);
  // The cast view of a live object; empty for nil or an object without one.
  plat::TComPtr<IABLCastType> CastTypeOf(Pointer obj);
  // One character of a text as a text, position from 1 in SI; empty outside.
  AnsiString CharAt(const char* text);

  // ---- the host interface (ProcHost.cpp)
  IProcessor* Itf() const;
  bool Interfaced() const { return FInterfaced; }
  Integer ObjAddRef() override;
  Integer ObjRelease() override;
  bool GetInterface(const plat::TGUID& iid, void** obj) override;

  // The result register.
  Int64 IntResult() const { return FRegs[rgRes].IntVal; }
  void SetIntResult(Int64 value) { StoreInt(FRegs[rgRes], value); }
  double FltResult() const { return FRegs[rgRes].FltVal; }
  void SetFltResult(double value) { StoreFlt(FRegs[rgRes], value); }
  TText* StrResult() { return &FRegs[rgRes].StrVal; }
  Pointer PtrResult() const { return FRegs[rgRes].PtrVal; }
  void SetPtrResult(Pointer value) { StorePtr(FRegs[rgRes], value); }
  TValueType ResultType() const { return FRegs[rgRes].ValType(); }
  void SetResultType(TValueType value) { FRegs[rgRes].SetValType(value); }
  bool BoolRes() const { return FRegs[rgRes].IntVal != 0; }
  void SetBoolRes(bool value) { SetIntResult(value ? 1 : 0); }
  void ClearResult() { ClearSlot(FRegs[rgRes]); }

  // Parameters of the external call in progress, 0 pushed last; an invalid
  // index answers 0, nil, vtVoid or the spare empty text and writes nothing.
  TValueType GetParamType(Integer index);
  Int64 GetIntParam(Integer index);
  void SetIntParam(Integer index, Int64 value);
  double GetFltParam(Integer index);
  void SetFltParam(Integer index, double value);
  TText* GetStrParam(Integer index);
  Pointer GetPtrParam(Integer index);
  void SetPtrParam(Integer index, Pointer value);

  // The main program's parameters and result, by their descriptors, between
  // InitProcess and DoneProcess; a wrong index or type code does nothing.
  TValueType GetMainParamType(Integer index) const;
  TValueType MainResultType() const;
  Int64 GetMainIntParam(Integer index);
  void SetMainIntParam(Integer index, Int64 value);
  double GetMainFltParam(Integer index);
  void SetMainFltParam(Integer index, double value);
  AnsiString GetMainStrParam(Integer index);
  void SetMainStrParam(Integer index, const AnsiString& value);
  Pointer GetMainPtrParam(Integer index);
  void SetMainPtrParam(Integer index, Pointer value);
  Int64 MainIntResult();
  void SetMainIntResult(Int64 value);
  double MainFltResult();
  void SetMainFltResult(double value);
  AnsiString MainStrResult();
  void SetMainStrResult(const AnsiString& value);
  Pointer MainPtrResult();
  void SetMainPtrResult(Pointer value);

  // The external-call protocol: a frame over the pushed parameters, the
  // count, the dispatch, and the caller's frame back.
  void GetResult(Integer index, Integer objType, Integer paramCount);
  void SetResult(Integer index, Integer objType, Integer paramCount);
  void InheritedGetResult(Integer index, Integer objType, Integer paramCount) {
    TProcessor::DoGetExternalResult(index, objType, paramCount);
  }
  void InheritedSetResult(Integer index, Integer objType, Integer paramCount) {
    TProcessor::DoSetExternalResult(index, objType, paramCount);
  }
  // Stores a replaced object back where Obj was loaded from.
  void CheckObj(Pointer value);
  void RegisterObject(Pointer obj) { FCode->AddObject(static_cast<TObject*>(obj), FContextObject); }
  void UnregisterObject(Pointer obj) { FCode->RemoveObject(static_cast<TObject*>(obj), FContextObject); }
  // A counted processor of the same class, owned by this one, answering
  // external calls through this one's events.
  bool CreateChildProcessor(plat::TComPtr<IProcessor>& processor);
  virtual void InitChildProcessor(TProcessor* processor);
  // Empties the own image and copies the whole stream into it.
  void LoadCode(plat::IStream* stream);
  Pointer Info() const { return FInfo; }
  void SetInfo(Pointer value) { FInfo = value; }
  bool Watching = false;
  bool WatchDisabled = false;
  void DisableWatch() { WatchDisabled = true; }
  Integer ExitProc = 0;

  TExternalResultEvent OnGetExternalResult;
  TExternalResultEvent OnSetExternalResult;
  TMessageBoxEvent OnMessageBox;

  // A new wrapper for an automation object; a derived processor answers
  // with its own wrapper class (objects on the client, say).
  virtual TABLOleObject* CreateOleObject(bool onClient);

  // ---- objects the script addresses
  // Raises unless obj is alive in the executing segment's registry: only
  // registered objects may be dereferenced or freed by an instruction.
  void CheckLiveObject(Pointer obj);
  void AddRefObj();   // the ObjAddRef instruction
  void ReleaseObj();  // the ObjRelease instruction

  // ---- state
  bool InProcess() const { return FInProcess; }
  bool ExceptionRaised() const { return FExceptionRaised; }
  const AnsiString& LastException() const { return FLastException; }
  const AnsiString& OriginException() const { return FOriginExcept; }
  Integer StartPos() const { return FStartPos; }
  Integer CodePos() const { return FCodePos; }
  void SetCodePos(Integer pos) { FCodePos = pos; }
  const TInstruction& Instruction() const { return FInstruction; }
  const TStackVal* Stack() const { return FStack.data(); }
  Integer StackSize() const { return static_cast<Integer>(FStack.size()); }
  Integer StackBase() const { return FStackBase; }
  Integer StackTop() const { return FStackTop; }
  Integer MaxStackSlots() const { return FMaxStackSlots; }
  void SetMaxStackSlots(Integer value) { FMaxStackSlots = value > 0 ? value : DefaultMaxStackSlots; }
  Integer ExceptDepth() const { return static_cast<Integer>(FExceptList.size()); }
  const std::vector<TParamRec>& MainParams() const { return FMainParams; }
  const TParamRec* MainResParamRec() const { return FHasMainResult ? &FMainResParamRec : nullptr; }
  const std::vector<TClassLayout>& ClassProps() const { return FClassProps; }
  Integer MainParamCount() const { return static_cast<Integer>(FMainParams.size()); }
  Pointer ContextObject() const { return FContextObject; }
  void SetContextObject(Pointer value) { FContextObject = value; }
  Integer CheckParamCount() const { return FCheckParamCount; }
  void SetCheckParamCount(Integer value) { FCheckParamCount = static_cast<Word>(value); }
  // Debug builds: the invariants of the header hold.
  void CheckInvariants() const;

  TProcessEvent OnStartProcess;
  TProcessEvent OnEndProcess;

  Integer Flag = 0;
  std::atomic<bool> Stop{false};
  bool Tracing = false;
  Pointer Obj = nullptr;
  Integer ObjLoc = 0;
  Integer ObjOfs = 0;
  bool OffsetSI = false;
  bool OffsetDI = false;

 protected:
  friend class TProcessorItf;
  // The session of the run (for the error log); none in the base.
  virtual IClientSession* GetSession() { return nullptr; }
  // A new processor of this one's class: a derived processor answers with
  // its own class.
  virtual TProcessor* NewProcessor(TComponent* owner) { return new TProcessor(owner, true); }
  // Before each instruction while Tracing; a set skip passes it over.
  virtual void TraceHook(Integer callAddress, bool afterCall, bool& skip) {}
  // External procedures and members; the base has none to offer.
  virtual void DoGetExternalResult(Integer index, Integer objType, Integer paramCount);
  virtual void DoSetExternalResult(Integer index, Integer objType, Integer paramCount);
  // One reference more on an automation object the script holds.
  virtual void AddObjectRef(TObject* obj);

 private:

  Integer ResolveStackOperand(Integer ofs, bool indexed, Integer indexReg);
  TStackVal& SlotAt(Int64 index);
  // Grows the stack so that `slots` slots exist (zero-filled), within the limit.
  void EnsureStack(Int64 slots);
  void CheckCodePos(TSegmentStream* code, Int64 pos);
  void ReadCodeText(TStackVal& v);
  const std::uint8_t* TakeCode(Integer count);
  void RunInstructions(const bool* finished);
  void Dispatch();
  void CaptureError(const std::exception* e, const AnsiString& className, Integer codeID, Integer codePos);
  void RaiseLastException();
  void ResumeAt(const TExceptPoint& point);
  void FinalizeBlocks();
  void LoadImageTables(const TCodeHeader& h);
  void CastSlot(const TStackVal& from, TStackVal& to, Integer cast);
  void ResetRun();
  bool IsKnownCode(const TSegmentStream* code) const;
  bool IsFinishFlag(const void* flag) const;
  // The procedures and objects the machine answers itself (MachineProcs.cpp).
  void MachineGetResult(Integer index, Integer paramCount);
  void OleMemberCall(Integer index, Integer paramCount, Integer mode);
  // The copies a late-bound call's arguments point at.
  struct TDispValue {
    double Flt = 0;
    Integer Int = 0;
    AnsiString Str;
    plat::IInterface* Intf = nullptr;
  };
  void DispatchCall(TABLOleObject& wrapper, const AnsiString& name, Integer paramCount, Integer mode);
  plat::TDispArg PackDispArg(TStackVal* slot, TDispValue& value);
  void StoreDispResult(const plat::TVariant& result, bool onClient);
  void ClassMemberCall(Integer index, bool get);
  void NewOleObject(Integer paramCount);
  void NewClassInstance();
  void FreeParamObjects(Integer paramCount);
  void ShowMessage(Integer paramCount);
  // Checks that obj is alive, takes it out of every registry and frees it.
  void FreeScriptObject(TObject* obj);
  TStackVal* ParamSlot(Integer index);
  // The main descriptor at index whose type code fits `kind` (1 integer,
  // 2 float, 3 text, 4 object), or nil.
  const TParamRec* MainRec(Integer index, Integer kind) const;

  std::unique_ptr<TSegmentStream> FSelfCode = std::make_unique<TSegmentStream>();
  TSegmentStream* FCode = FSelfCode.get();
  Integer FCodePos = 0;
  Integer FStartPos = 0;
  bool FInProcess = false;
  bool FFinalizing = false;
  bool FCallingProc = false;
  bool FExceptionRaised = false;
  TInstruction FInstruction;
  TParamRec FMainResParamRec;
  bool FHasMainResult = false;
  std::vector<TParamRec> FMainParams;
  std::vector<TClassLayout> FClassProps;
  std::vector<TExceptPoint> FExceptList;
  AnsiString FLastException;
  AnsiString FOriginExcept;
  Word FCheckParamCount = 0;
  Integer FOptions = 0;
  std::unique_ptr<TProcessorItf> FItf;
  bool FInterfaced = false;
  Integer FRefCount = 0;
  Pointer FInfo = nullptr;
  TText FStubStrVal;
  Pointer FContextObject = nullptr;
  TStackVal FRegs[RegisterCount];
  std::vector<TStackVal> FStack;
  Integer FStackBase = 0;
  Integer FStackTop = -1;
  Integer FMaxStackSlots = DefaultMaxStackSlots;
  // Segments a return slot may name, and the finish flags of the host calls
  // in progress: a return slot is script-writable memory.
  std::vector<TSegmentStream*> FKnownCodes;
  std::vector<bool*> FFinishFlags;
};

}  // namespace qrv::abl
