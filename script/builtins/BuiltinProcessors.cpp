#include "BuiltinProcessors.h"

#include "ABLLexer.h"
#include "BuiltinBuffers.h"
#include "BuiltinContext.h"
#include "BuiltinDispatch.h"
#include "StreamPosition.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace qrv::abl {

namespace {

enum TProcessorsGlobal : Integer { gprCreateLexer = 1115, gprCreateProcessor = 1146, gprCurrentProcessor = 1148 };
enum TProcessorMember : Integer {
  prmCompile = 1451,
  prmLoadCode = 1452,
  prmExecCode = 1453,
  prmUnloadCode = 1454,
  prmResult = 1455,
  prmParam = 1456,
  prmFree = 1457,
  prmCode = 1458,
  prmProgram = 1459,
  prmReady = 1460,
  prmOptions = 1461,
};
enum TProcessorParamMember : Integer { ppmType = 1461, ppmInt = 1462, ppmFloat = 1463, ppmText = 1464, ppmObject = 1465 };
enum TProgramProcMember : Integer { fnpExecute = 1481, fnpProgram = 1482, fnpAddress = 1483 };
enum TLexerMember : Integer { lexNext = 1371, lexKind = 1372, lexValue = 1373, lexEnd = 1374 };

// Main parameters a script may reach through "Параметр": a bound, so that a
// wild position makes no object at all.
constexpr Integer ProcessorParamLimit = 256;

// One main parameter (index 0 and up) or the main result (-1) of a
// processor. A component of the processor: it lives as long as the
// processor does and leaves the scripts' registry with it.
class TProcessorParam : public plat::TComponent {
 public:
  TProcessorParam(TProcessor* processor, Integer index) : TComponent(processor), FProcessor(processor), FIndex(index) {}

  TProcessor& Processor() const { return *FProcessor; }
  Integer Index() const { return FIndex; }
  bool IsResult() const { return FIndex < 0; }

 private:
  TProcessor* FProcessor = nullptr;
  Integer FIndex = 0;
};

// The lexer over a script's text.
class TScriptLexer : public plat::TObject {
 public:
  explicit TScriptLexer(const AnsiString& text) : Parser(text) {}
  TParser Parser;
};

// The parameter object of index, made on first use and kept by processor.
TProcessorParam* ProcessorParam(TProcessor& processor, Integer index) {
  for (Integer i = 0; i < processor.ComponentCount(); ++i)
    if (auto* param = dynamic_cast<TProcessorParam*>(processor.Components(i)); param && param->Index() == index)
      return param;
  return new TProcessorParam(&processor, index);
}

// A program identifier argument, passed as an integer or a number object.
plat::Int64 NumberParam(TBuiltinCall& call, Integer index) {
  if (index >= call.ParamCount) return 0;
  TProcessor& p = call.Processor;
  return p.GetParamType(index) == vtObj ? reinterpret_cast<plat::NativeInt>(p.GetPtrParam(index)) : p.GetIntParam(index);
}

bool IsRunning(TBuiltinCall& call, const TProcessor& target) {
  return &target == &call.Processor || (call.Context && call.Context->ProcessorRunning(target));
}

void RefuseRunning(TBuiltinCall& call, const TProcessor& target, const char* member) {
  if (IsRunning(call, target))
    throw EWorkFlowError(AnsiString("Процессор выполняет программу: \"") + member + "\" недоступно");
}

AnsiString Compile(TBuiltinCall& call, TProcessor& target) {
  if (!call.Context) return TBuiltinContext::NoCompilerText;
  try {
    return call.Context->CompileScriptText(target, call.TextParam(0));
  } catch (const plat::Exception& e) {
    return e.Message();
  }
}

// Work of the target's code (its run, or the finally blocks its release
// runs) nests in the caller's: both count as running, the target cannot be
// freed from inside, and the depth is bounded, counted once where the host
// counts the target's run itself.
template <typename F>
void InTargetRun(TBuiltinCall& call, TProcessor& target, F work) {
  std::optional<TBuiltinContext::TNestedLevel> level;
  if (!call.Context || !call.Context->CountsOwnRuns(target)) level.emplace(call.Context);
  const TBuiltinContext::TRunningMark caller(call.Context, call.Processor);
  const TBuiltinContext::TRunningMark running(call.Context, target);
  TABLObjectRegistry& objects = call.Processor.Objects();
  objects.MarkBusy(&target);
  struct TUnmark {
    TABLObjectRegistry& Objects;
    TProcessor& Target;
    ~TUnmark() { Objects.UnmarkBusy(&Target); }
  } unmark{objects, target};
  work();
}

// Code never loaded runs nothing.
void ExecTargetCode(TBuiltinCall& call, TProcessor& target) {
  if (!target.InProcess()) return;
  InTargetRun(call, target, [&target] { target.ExecStartedCode(); });
}

// Ends the target's process; its finally blocks run as a nested run.
bool EndTargetProcess(TBuiltinCall& call, TProcessor& target) {
  if (!target.InProcess()) return target.DoneProcess();
  bool done = false;
  InTargetRun(call, target, [&] { done = target.DoneProcess(); });
  return done;
}

void FreeProcessor(TBuiltinCall& call, TProcessor& target) {
  RefuseRunning(call, target, "УдалитьОбъект");
  // Refused before the process ends: a release that fails must not have
  // run the target's finally blocks.
  TABLObjectRegistry& objects = call.Processor.Objects();
  TLiveObject live;
  if (!objects.Find(static_cast<const plat::TObject*>(&target), live)) RaiseUnknownObject();
  if (live.Tenure == otLent) RaiseForeignObject();
  if (objects.IsBusy(&target)) RaiseBusyObject();
  if (target.InProcess()) EndTargetProcess(call, target);
  call.Processor.FreeObject(&target);
  call.Processor.CheckObj(nullptr);
}

// New code replaces the old image whole: a process still open on the old
// one ends first, so its start position and tables go with it.
void ReplaceCode(TBuiltinCall& call, TProcessor& target, TSegmentStream* code) {
  if (target.InProcess()) EndTargetProcess(call, target);
  target.SetCode(code);
}

// A copy the script owns: writing into it leaves the processor's image as
// it is.
void ReturnCodeCopy(TBuiltinCall& call, TProcessor& target) {
  auto* copy = new TSegmentStream;
  TSegmentStream* code = target.SelfCode();
  {
    const TStreamRewind rewind(*code);
    copy->CopyFrom(code, code->Size());
  }
  copy->Seek(0, plat::soFromBeginning);
  ReturnOwned(call, copy);
}

void ReturnParam(TBuiltinCall& call, TProcessor& target) {
  const plat::Int64 index = call.IntParam(0);
  if (index < 0 || index >= ProcessorParamLimit) return call.Processor.ClearResult();
  ReturnKept(call, ProcessorParam(target, static_cast<Integer>(index)));
}

// Copies the assigned buffer's bytes as the new code; no buffer empties it.
void AssignCode(TBuiltinCall& call, TProcessor& target) {
  RefuseRunning(call, target, "Код");
  const Pointer assigned = call.Processor.GetPtrReg(rgRes);
  if (!assigned) return ReplaceCode(call, target, nullptr);
  auto* source = static_cast<plat::TStream*>(CheckedObject(call, assigned, &IsBufferObject));
  TSegmentStream image;
  {
    const TStreamRewind rewind(*source);
    image.CopyFrom(source, source->Size());
  }
  ReplaceCode(call, target, &image);
}

void ProcessorGetMember(TBuiltinCall& call, TProcessor& target) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case prmCompile:
      if (call.Watching()) return p.DisableWatch();
      RefuseRunning(call, target, "Компилировать");
      if (target.InProcess()) EndTargetProcess(call, target);
      return call.SetTextResult(Compile(call, target));
    case prmLoadCode:
    case prmUnloadCode:
      if (call.Watching()) return p.DisableWatch();
      RefuseRunning(call, target, call.Index == prmLoadCode ? "ЗагрузитьКод" : "ВыгрузитьКод");
      return p.SetBoolRes(call.Index == prmLoadCode ? target.InitProcess() : EndTargetProcess(call, target));
    case prmExecCode:
      if (call.Watching()) return p.DisableWatch();
      RefuseRunning(call, target, "ВыполнитьКод");
      ExecTargetCode(call, target);
      return p.ClearResult();
    case prmResult: return ReturnKept(call, ProcessorParam(target, -1));
    case prmParam: return ReturnParam(call, target);
    case prmFree:
      if (call.Watching()) return p.DisableWatch();
      return FreeProcessor(call, target);
    case prmCode: return ReturnCodeCopy(call, target);
    case prmProgram:
      return SetNumberObjectResult(p, (call.ParamCount > 0 && call.IntParam(0) != 0) || !call.Context
                                    ? target.SelfCode()->ID()
                                    : call.Context->ScriptProgramID(target));
    case prmReady: return p.SetBoolRes(target.InProcess());
    case prmOptions: return p.SetIntResult(target.Options());
    default: return;
  }
}

void ParamGetMember(TBuiltinCall& call, const TProcessorParam& param) {
  TProcessor& p = call.Processor;
  TProcessor& target = param.Processor();
  const Integer index = param.Index();
  const bool result = param.IsResult();
  switch (call.Index) {
    case ppmType:
      return p.SetIntResult(ValueTypeToCastType(result ? target.MainResultType() : target.GetMainParamType(index)));
    case ppmInt: return p.SetIntResult(result ? target.MainIntResult() : target.GetMainIntParam(index));
    case ppmFloat: return p.SetFltResult(result ? target.MainFltResult() : target.GetMainFltParam(index));
    case ppmText: return call.SetTextResult(result ? target.MainStrResult() : target.GetMainStrParam(index));
    case ppmObject: return p.SetPtrResult(result ? target.MainPtrResult() : target.GetMainPtrParam(index));
    default: return;
  }
}

void ParamSetMember(TBuiltinCall& call, const TProcessorParam& param) {
  TProcessor& p = call.Processor;
  TProcessor& target = param.Processor();
  const Integer index = param.Index();
  const bool result = param.IsResult();
  switch (call.Index) {
    case ppmInt: {
      const plat::Int64 value = p.GetIntReg(rgRes);
      return result ? target.SetMainIntResult(value) : target.SetMainIntParam(index, value);
    }
    case ppmFloat: {
      const double value = p.GetFltReg(rgRes);
      return result ? target.SetMainFltResult(value) : target.SetMainFltParam(index, value);
    }
    case ppmText: {
      const AnsiString value = call.AssignedText();
      return result ? target.SetMainStrResult(value) : target.SetMainStrParam(index, value);
    }
    case ppmObject: {
      const Pointer value = p.GetPtrReg(rgRes);
      return result ? target.SetMainPtrResult(value) : target.SetMainPtrParam(index, value);
    }
    default: return;
  }
}

// ---- "ФункцияПрограммы": the value is the object itself

std::uint32_t ProcValue(const TBuiltinCall& call) {
  return static_cast<std::uint32_t>(reinterpret_cast<plat::NativeInt>(call.Processor.Obj));
}

// An idle session counts as running while the call runs; a status the
// debugger set stays as it is, and only the raise this call made is undone.
class TRunStatusScope {
 public:
  explicit TRunStatusScope(TBuiltinContext* context)
      : FContext(context),
        FRaised(context && context->ExchangeScriptRunStatus(TBuiltinContext::ScriptIdle, TBuiltinContext::ScriptRunning)) {}
  ~TRunStatusScope() {
    if (FRaised) FContext->ExchangeScriptRunStatus(TBuiltinContext::ScriptRunning, TBuiltinContext::ScriptIdle);
  }
  TRunStatusScope(const TRunStatusScope&) = delete;
  TRunStatusScope& operator=(const TRunStatusScope&) = delete;

 private:
  TBuiltinContext* FContext = nullptr;
  bool FRaised = false;
};

// The call's arguments go on the stack last first, each as its own type,
// and come back first to last, so what the procedure changed reaches the
// caller's variables.
void PushArguments(TBuiltinCall& call) {
  TProcessor& p = call.Processor;
  for (Integer i = call.ParamCount - 1; i >= 0; --i) switch (p.GetParamType(i)) {
      case vtFloat: p.PushFlt(p.GetFltParam(i)); break;
      case vtChars: p.PushStr(call.TextParam(i)); break;
      case vtInt: p.PushInt(p.GetIntParam(i)); break;
      default: p.PushPtr(p.GetPtrParam(i)); break;
    }
}

void PopArguments(TBuiltinCall& call) {
  TProcessor& p = call.Processor;
  for (Integer i = 0; i < call.ParamCount; ++i) switch (p.GetParamType(i)) {
      case vtFloat: p.SetFltParam(i, p.PopFlt()); break;
      case vtChars: {
        const char* text = p.PopStr();
        call.SetTextParam(i, text ? text : "");
        break;
      }
      case vtInt: p.SetIntParam(i, p.PopInt()); break;
      default: p.SetPtrParam(i, p.PopPtr()); break;
    }
}

void ExecProgramProc(TBuiltinCall& call) {
  TProcessor& p = call.Processor;
  const std::uint32_t value = ProcValue(call);
  const auto address = static_cast<Integer>(value & 0xFFFF);
  const auto codeID = static_cast<Integer>(value >> 16);
  if (address <= LowestProcAddress) {
    p.ClearResult();
    p.SetResultType(vtVoid);
    return;
  }
  const TRunStatusScope status(call.Context);
  PushArguments(call);
  CallScriptProc(p, codeID, address, call.ParamCount);
  PopArguments(call);
}

void SetProcHalf(TBuiltinCall& call, bool high) {
  const std::uint32_t value = ProcValue(call);
  const plat::Int64 assigned = AssignedNumber(call.Processor);
  // Each half holds 16 bits: a wider number would name another program.
  if (assigned < 0 || assigned > 0xFFFF)
    throw EWorkFlowError(AnsiString("Значение вне допустимого диапазона: ") + plat::IntToStr(assigned));
  const auto half = static_cast<std::uint32_t>(assigned);
  const std::uint32_t next = high ? (value & 0xFFFF) | half << 16 : (value & 0xFFFF0000u) | half;
  call.Processor.CheckObj(reinterpret_cast<Pointer>(static_cast<plat::NativeInt>(next)));
}

TLexeme& LexemeOf(TBuiltinCall& call, TScriptLexer& lexer) {
  const plat::Int64 offset = call.ParamCount > 0 ? call.IntParam(0) : 0;
  return lexer.Parser.LexemeAt(static_cast<Integer>(std::clamp<plat::Int64>(offset, -1, 1)));
}

}  // namespace

bool ProcessorsGlobalGet(TBuiltinCall& call) {
  switch (call.Index) {
    case gprCreateLexer: ReturnOwned(call, new TScriptLexer(call.TextParam(0))); return true;
    case gprCreateProcessor: {
      if (call.Watching()) return call.Processor.DisableWatch(), true;
      if (!call.Context) return call.Processor.ClearResult(), true;
      ReturnOwned(call, call.Context->CreateScriptProcessor(static_cast<Integer>(NumberParam(call, 0))));
      return true;
    }
    case gprCurrentProcessor: ReturnKept(call, &call.Processor); return true;
    default: return false;
  }
}

bool ProcessorGet(TBuiltinCall& call) {
  if (call.Index < prmCompile || call.Index > prmOptions) return false;
  if (auto* target = call.As<TProcessor>()) ProcessorGetMember(call, *target);
  else call.Processor.ClearResult();
  return true;
}

bool ProcessorSet(TBuiltinCall& call) {
  auto* target = call.As<TProcessor>();
  switch (call.Index) {
    case prmCode:
      if (target) AssignCode(call, *target);
      return true;
    case prmProgram:
      if (!target) return true;
      RefuseRunning(call, *target, "Программа");
      if (target->InProcess()) EndTargetProcess(call, *target);
      if (call.Context) call.Context->LoadScriptProgram(*target, static_cast<Integer>(AssignedNumber(call.Processor)));
      return true;
    case prmOptions:
      if (target) target->SetOptions(static_cast<Integer>(call.Processor.GetIntReg(rgRes)));
      return true;
    default: return false;
  }
}

bool IsProcessorObject(const TLiveObject& object) { return dynamic_cast<TProcessor*>(object.Obj) != nullptr; }

bool ProcessorParamGet(TBuiltinCall& call) {
  if (call.Index < ppmType || call.Index > ppmObject) return false;
  if (auto* param = call.As<TProcessorParam>()) ParamGetMember(call, *param);
  else call.Processor.ClearResult();
  return true;
}

bool ProcessorParamSet(TBuiltinCall& call) {
  if (call.Index < ppmInt || call.Index > ppmObject) return false;
  if (auto* param = call.As<TProcessorParam>()) ParamSetMember(call, *param);
  return true;
}

bool IsProcessorParamObject(const TLiveObject& object) {
  return dynamic_cast<TProcessorParam*>(object.Obj) != nullptr;
}

bool ProgramProcGet(TBuiltinCall& call) {
  switch (call.Index) {
    case fnpExecute:
      if (call.Watching()) return call.Processor.DisableWatch(), true;
      ExecProgramProc(call);
      return true;
    case fnpProgram: SetNumberObjectResult(call.Processor, ProcValue(call) >> 16); return true;
    case fnpAddress: call.Processor.SetIntResult(ProcValue(call) & 0xFFFF); return true;
    default: return false;
  }
}

bool ProgramProcSet(TBuiltinCall& call) {
  if (call.Index != fnpProgram && call.Index != fnpAddress) return false;
  SetProcHalf(call, call.Index == fnpProgram);
  return true;
}

bool LexerGet(TBuiltinCall& call) {
  if (call.Index < lexNext || call.Index > lexEnd) return false;
  auto* lexer = call.As<TScriptLexer>();
  if (!lexer) return call.Processor.ClearResult(), true;
  switch (call.Index) {
    case lexNext: lexer->Parser.NextLexeme(); break;
    case lexKind: call.Processor.SetIntResult(LexemeOf(call, *lexer).Kind); break;
    case lexValue: call.SetTextResult(LexemeOf(call, *lexer).Value); break;
    default: call.Processor.SetBoolRes(lexer->Parser.EndOfText()); break;
  }
  return true;
}

bool LexerSet(TBuiltinCall& call) {
  if (call.Index != lexKind && call.Index != lexValue) return false;
  auto* lexer = call.As<TScriptLexer>();
  if (!lexer) return true;
  TLexeme& lexeme = LexemeOf(call, *lexer);
  if (call.Index == lexKind)
    lexeme.Kind = static_cast<TLexemeKind>(call.Processor.GetIntReg(rgRes) & 0xFF);
  else
    lexeme.Value = call.AssignedText();
  return true;
}

plat::Int64 AssignedNumber(TProcessor& processor) {
  TStackVal& value = processor.Reg(rgRes);
  return value.ValType() == vtObj ? reinterpret_cast<plat::NativeInt>(value.PtrVal) : value.IntVal;
}

void SetNumberObjectResult(TProcessor& processor, plat::Int64 number) {
  processor.SetPtrResult(reinterpret_cast<Pointer>(static_cast<plat::NativeInt>(number)));
}

bool IsLexerObject(const TLiveObject& object) { return dynamic_cast<TScriptLexer*>(object.Obj) != nullptr; }

}  // namespace qrv::abl
