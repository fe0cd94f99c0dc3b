// Compiling stored programs: the compile gate, the compile itself with
// what it keeps, and the storage's answers to a script's questions
// (includes, uses, directives, names resolved against stored programs).
#include "ABLErrors.h"
#include "ABLWords.h"
#include "BuiltinConstants.h"
#include "BuiltinBinder.h"
#include "BuiltinDeclarations.h"
#include "DateUtils.h"
#include "Library.h"
#include "ModuleLoader.h"
#include "mABLRunner.h"
#include "mCommonSegment.h"
#include "mPrograms.h"
#include "uRunnerContext.h"
#include "uScript.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace ablrunner {

using qrv::TAnsiStrings;
using qrv::TDataField;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;
using qrv::abl::TCompiler;

namespace {

constexpr const char* LogSource = "ABLRunner";
constexpr Integer LogLevel = 3;
constexpr const char* ProgramNotFoundText = "Программа \"%s\" не найдена";
constexpr const char* UsesCycleText = "Программа \"%s\" использует сама себя";
constexpr const char* DirectiveErrorText = "Ошибка в условии директивы компилятора: ";
constexpr const char* ActivateSectionWord = "Активировать_секцию";
constexpr const char* DirectiveResult = "Директива";
// Object types whose members the storage resolves.
constexpr Integer CommonFunctionsObjType = 1310;
// Instructions a directive condition may run before it counts as endless.
constexpr Integer DirectiveStepBudget = 100000;
// How long a waiter at the compile gate sleeps between looks at its stop
// flag.
constexpr auto GatePoll = std::chrono::milliseconds(50);
// How often a run compiles a program whose text keeps changing under the
// compile before it leaves it stale: a writer saving in a loop must not
// hold a run forever.
constexpr Integer OvertakenCompileTries = 3;

// The programs this thread is compiling, innermost last: a uses of one of
// them would compile it inside itself.
thread_local std::vector<std::pair<const TProgramStorage*, Integer>> GCompiling;

struct TCompilingMark {
  TCompilingMark(const TProgramStorage* storage, Integer progID) { GCompiling.emplace_back(storage, progID); }
  ~TCompilingMark() { GCompiling.pop_back(); }
};

bool CompilingOnThisThread(const TProgramStorage* storage, Integer progID) {
  return std::find(GCompiling.begin(), GCompiling.end(), std::make_pair(storage, progID)) != GCompiling.end();
}

AnsiString Formatted(const char* format, const AnsiString& value) { return plat::Format(format, {value}); }

// A directive split into its name and its argument: a blank ends the name,
// double quotes open and close stretches of the argument (blanks in them
// kept), everything else between the stretches is dropped.
void SplitDirective(const AnsiString& text, AnsiString& name, AnsiString& argument) {
  enum { InName, Between, InArgument } state = InName;
  for (char c : text) {
    if (c == '"') {
      state = state == InArgument ? Between : InArgument;
    } else if (state == InName) {
      if (c == ' ') state = Between;
      else name += c;
    } else if (state == InArgument) {
      argument += c;
    }
  }
}

// Runs a directive condition: counts instructions and stops the run when
// the budget is spent or the caller's run is stopped.
class TConditionRun {
 public:
  TConditionRun(TCorvaneScript& script, TABLRunnerContext* caller) : FScript(script), FCaller(caller) {}
  // The condition's value; false when the run failed or was cut off.
  bool Holds() {
    FScript.Tracing = true;
    FScript.OnTraceStep = [this] { Step(); };
    if (!FScript.InitProcess()) return false;
    bool holds = false;
    try {
      FScript.ExecCode();
      holds = !FCutOff && FScript.MainIntResult() != 0;
    } catch (...) {
      holds = false;
    }
    FScript.DoneProcess();
    return holds;
  }

 private:
  void Step() {
    if (--FBudget > 0 && !(FCaller && FCaller->RunStopped())) return;
    FCutOff = true;
    FScript.Stop.store(true);
  }

  TCorvaneScript& FScript;
  TABLRunnerContext* FCaller = nullptr;
  Integer FBudget = DirectiveStepBudget;
  bool FCutOff = false;
};

bool ScriptBindIdentifier(TProgramStorage& storage, TCorvaneScript* sender, const AnsiString& ident,
                          qrv::abl::TLinkInfo& linkInfo, Integer objType, const qrv::abl::TAddParamProc& addParam,
                          qrv::abl::TValueType& valType);

// Ends a compile begun at the gate, whatever way the compile leaves.
struct TGateRelease {
  TProgramStorage* Storage;
  Integer ProgID;
  ~TGateRelease() {
    if (Storage) Storage->EndProgramCompile(ProgID);
  }
};

}  // namespace

// Everything one compilation carries from step to step.
struct TProgramStorage::TCompileRun {
  Integer ProgID = 0;
  TCorvaneScript* Script = nullptr;
  TABLRunnerContext* Context = nullptr;
  AnsiString Text;
  // The lines the compiled code is on, as the link tells them.
  TGutters Linked;
  AnsiString Error;
  // The program's compile resets when its text was read.
  Integer Resets = 0;
  bool SaveGutters = false;
};

// ---- the script of a compilation ----

TCorvaneScript* TProgramStorage::CreateScript(TABLRunnerContext* context) {
  plat::TOwned<TCorvaneScript> script(plat::Construct<TCorvaneScript>());
  script->SetContext(context);
  using namespace qrv::abl;
  script->OnBindIdentifier = [this](TCorvaneScript* sender, const AnsiString& ident, TLinkInfo& link, Integer objType,
                                    const TAddParamProc& addParam, TValueType& valType) {
    return ScriptBindIdentifier(*this, sender, ident, link, objType, addParam, valType);
  };
  script->OnCompileError = [](TCorvaneScript*, const AnsiString& msg, const TLexeme&) {
    throw EABLCompileError(msg);
  };
  script->OnIncludeModule = [this](TCorvaneScript* sender, const AnsiString& ident, Integer&) {
    return ScriptIncludeModule(sender, ident);
  };
  script->OnMapConstant = [context](TCorvaneScript* sender, const TMapConstProc& addConst) {
    MapScriptConstants(context, addConst, sender->Constants());
  };
  script->SetMappedNames(MappedNames());
  script->OnPredefine = [this](TCorvaneScript* sender, const AnsiString& text) { ScriptPredefine(sender, text); };
  script->OnUsingProgram = [this](TCorvaneScript* sender, const AnsiString& ident) {
    ScriptUsingProgram(sender, ident);
  };
  return script.release();
}

namespace {

// The built-in library's types and members: the same for every compile.
void MapBuiltinNames(TCorvaneScript*, const TScriptMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                     const qrv::TParamsProc&) {
  qrv::abl::MapScriptIdentifiers(mapType, mapIdent);
}

}  // namespace

// Mapping the library row by row, each an ordered insert with its
// parameter list parsed from text, cost every compile some five million
// instructions (most of a short program's compile, a thirtieth of one of
// 5,000 lines); the image goes into a script's tables in one copy.
std::shared_ptr<const TMappedNames> TProgramStorage::MappedNames() {
  std::lock_guard<std::mutex> hold(FMappedNamesLock);
  if (!FMappedNames) {
    const plat::TOwned<TCorvaneScript> script(plat::Construct<TCorvaneScript>());
    script->OnMapIdentifiers = MapBuiltinNames;
    script->MapIdentifiers();
    FMappedNames = script->TakeMappedNames(MapBuiltinNames);
  }
  return FMappedNames;
}

void TProgramStorage::ForgetMappedNames() {
  std::lock_guard<std::mutex> hold(FMappedNamesLock);
  FMappedNames.reset();
}

// ---- compile state ----

bool TProgramStorage::ProgramNeedsCompile(Integer progID) { return CodeState(progID) == TCodeState::Stale; }

bool TProgramStorage::IsCompiledCurrent(Integer progID, Integer* resType) {
  const TCodeState state = CodeState(progID, resType);
  return state == TCodeState::Runnable || state == TCodeState::Failed;
}

bool TProgramStorage::CanRunProgram(TABLRunnerContext* context, Integer progID, Integer* resType) {
  if (IsTemporaryProgID(progID)) {
    TTemporaryProcessor* temporary = context ? context->FindTemporaryProcessor(progID) : nullptr;
    return temporary && temporary->SelfCode()->Size() > 0;
  }
  // A row the session ran and no write has touched since needs no look.
  if (context && context->KnownImages().Knows(LookupCount(), progID, resType)) return true;
  return CanRunRow(context, progID, resType);
}

bool TProgramStorage::CanRunRow(TABLRunnerContext* context, Integer progID, Integer* resType) {
  // A current row answers at once; only a stale one goes through the gate.
  if (const TCodeState state = CodeState(progID, resType); state != TCodeState::Stale)
    return state == TCodeState::Runnable;
  if (BeginProgramCompile(progID, context)) {
    const TGateRelease release{this, progID};
    CompileCurrentText(progID, context);
  }
  return CodeState(progID, resType) == TCodeState::Runnable;
}

TProgramStorage::TCompileOutcome TProgramStorage::CompileCurrentText(Integer progID, TABLRunnerContext* context) {
  TCompileOutcome outcome = TCompileOutcome::Overtaken;
  for (Integer tries = 0; tries < OvertakenCompileTries && outcome == TCompileOutcome::Overtaken; ++tries) {
    const plat::TOwned<TCorvaneScript> script(CreateScript(context));
    outcome = CompileProgram(progID, script.get(), false);
  }
  return outcome;
}

TProgramStorage::TCodeState TProgramStorage::CodeState(Integer progID, Integer* resType) {
  TDataReadHold hold(FssPrograms);
  return RowState(FindProgram(progID), resType);
}

TProgramStorage::TCodeState TProgramStorage::RowState(const void* rec, Integer* resType) {
  if (!rec) return TCodeState::Missing;
  const Integer compiled = FCompileDateField->GetAsInteger(rec);
  if (compiled < FCompileDate) return TCodeState::Stale;
  if (resType) *resType = FResTypeField->GetAsInteger(rec);
  return compiled == FailedCompileDate || FCodeField->IsNull(rec) ? TCodeState::Failed : TCodeState::Runnable;
}

AnsiString TProgramStorage::CompileFailureText(Integer progID) {
  TDataReadHold hold(FssPrograms);
  const auto failed = FCompileErrors.find(progID);
  return failed == FCompileErrors.end() ? AnsiString() : failed->second;
}

void TProgramStorage::CheckCompileFailure(Integer progID) {
  const AnsiString message = CompileFailureText(progID);
  if (message.empty()) return;
  throw qrv::abl::EABLError(Formatted(CompileErrorText, message));
}

// ---- the compile gate ----

bool TProgramStorage::BeginProgramCompile(Integer progID, TABLRunnerContext* context) {
  if (!ProgramNeedsCompile(progID)) return false;
  std::unique_lock<std::mutex> lock(FGateLock);
  if (!WaitAtGate(lock, progID, context)) return false;
  if (!ProgramNeedsCompile(progID)) return false;
  FCompiling[progID] = std::this_thread::get_id();
  return true;
}

bool TProgramStorage::WaitAtGate(std::unique_lock<std::mutex>& lock, Integer progID, TABLRunnerContext* context) {
  const std::thread::id self = std::this_thread::get_id();
  for (auto owner = FCompiling.find(progID); owner != FCompiling.end(); owner = FCompiling.find(progID)) {
    if (owner->second == self || WaitCloseCycle(progID)) {
      lock.unlock();
      AnsiString title;
      {
        TDataReadHold hold(FssPrograms);
        if (void* rec = FindProgram(progID)) title = FssPrograms->FieldByName("Title")->GetAsString(rec);
      }
      throw qrv::abl::EABLCompileError(Formatted(UsesCycleText, title));
    }
    FWaiting[self] = progID;
    FGateDone.wait_for(lock, GatePoll);
    FWaiting.erase(self);
    if (context && context->RunStopped()) return false;
  }
  return true;
}

bool TProgramStorage::EnterCompile(Integer progID, TABLRunnerContext* context) {
  std::unique_lock<std::mutex> lock(FGateLock);
  const auto owner = FCompiling.find(progID);
  if (owner != FCompiling.end() && owner->second == std::this_thread::get_id()) return false;
  if (!WaitAtGate(lock, progID, context)) return false;
  FCompiling[progID] = std::this_thread::get_id();
  return true;
}

void TProgramStorage::EndProgramCompile(Integer progID) {
  {
    std::lock_guard<std::mutex> lock(FGateLock);
    FCompiling.erase(progID);
  }
  FGateDone.notify_all();
}

bool TProgramStorage::WaitCloseCycle(Integer progID) const {
  // Follow who the owner waits for, and who owns that, back to this thread.
  const std::thread::id self = std::this_thread::get_id();
  Integer next = progID;
  for (size_t steps = 0; steps <= FCompiling.size(); ++steps) {
    const auto owner = FCompiling.find(next);
    if (owner == FCompiling.end()) return false;
    if (owner->second == self) return true;
    const auto waits = FWaiting.find(owner->second);
    if (waits == FWaiting.end()) return false;
    next = waits->second;
  }
  return false;
}

// ---- compiling ----

TProgramStorage::TCompileOutcome TProgramStorage::CompileProgram(Integer progID, TCorvaneScript* script,
                                                                 bool saveGutters) {
  if (!script) return TCompileOutcome::Failed;
  plat::WriteLogInfo(LogSource, "CompileProgram", LogLevel, progID);
  TCompileRun run;
  run.ProgID = progID;
  run.Script = script;
  run.Context = script->Context();
  run.SaveGutters = saveGutters;
  if (run.Context) run.Context->BeginCompile();
  struct TEnd {
    TABLRunnerContext* Context;
    ~TEnd() {
      if (Context) Context->EndCompile();
    }
  } end{run.Context};
  // A compile not begun at the gate (the editor's, say) passes it too, so
  // that no one imports the program's declarations while they change.
  const bool entered = EnterCompile(progID, run.Context);
  const TGateRelease leave{entered ? this : nullptr, progID};
  // Read before the text: a clearing in between makes the outcome not kept.
  {
    TDataReadHold hold(FssPrograms);
    run.Resets = CompileResets(progID);
  }
  if (!FetchProgramText(progID, run.Text)) return TCompileOutcome::Failed;
  {
    TDataWriteHold hold(FssPrograms);
    if (void* rec = FindProgram(progID)) FssPrograms->FieldByName("Mapped")->SetAsBoolean(rec, false);
  }
  ++FCompileCount;
  plat::WriteLogInfo(LogSource, "StartCompile", LogLevel, progID);
  ClearProgLinks(progID);
  FreeUsedPrograms(progID);
  const bool compiled = RunCompiler(run);
  const bool kept = compiled ? KeepCompiled(run) : KeepFailure(run);
  plat::WriteLogInfo(LogSource, "EndCompile", LogLevel, progID);
  if (!kept) return TCompileOutcome::Overtaken;
  return compiled ? TCompileOutcome::Compiled : TCompileOutcome::Failed;
}

bool TProgramStorage::RunCompiler(TCompileRun& run) {
  TCompiler* compiler = run.Script->Compiler();
  run.Script->SetTag(run.ProgID);
  compiler->OnLinkLine = [&run](TCompiler*, Integer line, Integer pos) { NoteLinked(run.Linked, line, pos); };
  struct TUnhook {
    TCompiler* C;
    ~TUnhook() { C->OnLinkLine = nullptr; }
  } unhook{compiler};
  const TCompilingMark compiling(this, run.ProgID);
  try {
    // The text is no longer needed here: the parser takes it over. The
    // image is kept from the compiler's code (KeepCompiled): the script,
    // made for this compile alone, never runs it.
    run.Script->CompileToImage(std::move(run.Text), true, run.ProgID, false);
    return true;
  } catch (const std::exception& error) {
    run.Error = run.Script->FailureText(error);
  }
  return false;
}

bool TProgramStorage::KeepCompiled(TCompileRun& run) {
  TCompiler* compiler = run.Script->Compiler();
  const bool isCommon = plat::AnsiSameText(compiler->ProgType(), qrv::abl::ABLWords().ReservedWords[qrv::abl::rwCommon]);
  TCompiledRows rows;
  const TLabelAddresses labels(compiler);
  RecordProgramInfo(run.Script, labels, rows);
  // Under a debugger the editor reads the program's variables: where each
  // lies is kept with its line flags.
  rows.Debugging = run.Context && run.Context->DebuggerActive();
  if (rows.Debugging) RecordDebugInfo(run.Script, labels, rows);
  // Only a common program keeps its main parameters: one that is no
  // longer common loses them.
  for (Integer i = 0; isCommon && i < compiler->MainParamCount(); ++i)
    rows.MainParams.emplace_back(compiler->GetMainParamName(i), compiler->GetMainParamType(i));
  const AnsiString shortName = isCommon ? compiler->ProgName() : AnsiString();
  const Integer resType = compiler->MainResultType();
  TDataWriteHold hold(FssPrograms);
  void* rec = FindProgram(run.ProgID);
  // A row cleared while this compile ran stays to be compiled again, and
  // keeps nothing of the text this compile read.
  if (!rec || CompileResets(run.ProgID) != run.Resets) return false;
  // Breakpoints stay on the lines that still carry code. The list of
  // before is read in the hold that writes the new one, so a breakpoint
  // set while the compiler ran is kept too.
  const TGutters old = GetGuttersWithSteps(run.ProgID);
  KeepBreakPoints(run.Linked.Flags, old.Flags);
  // The list stored must be the new code's: a debugged run reads it beside
  // this code. A compile that makes steps, or finds a list of another code
  // stored, writes it whoever asked; with no list stored (never debugged)
  // there is nothing to mislead a run.
  const bool stored = !old.Flags.empty() || !old.Steps.empty();
  rows.SaveGutters = run.SaveGutters || rows.Debugging || !run.Linked.Steps.empty() || (stored && !(run.Linked == old));
  rows.Gutters = std::move(run.Linked);
  rows.CodeStamp = NoteNewCode(run.ProgID);
  // The declarations before the compiled mark: users import them once the
  // row says compiled.
  WriteCompiledRows(run.ProgID, rows);
  TDataField* shortField = FssPrograms->FieldByName("ShortName");
  TDataField* resField = FResTypeField;
  if (shortField->GetAsString(rec) != shortName || resField->GetAsInteger(rec) != resType) {
    FssPrograms->Relation()->ResetSectorModified(rec);
    shortField->SetAsString(rec, shortName);
    resField->SetAsInteger(rec, resType);
    WriteCompiledNames(run.ProgID, shortName, resType);
  }
  compiler->Code()->SetPosition(0);
  FCodeField->LoadFromStream(rec, compiler->Code());
  FCompileDateField->SetAsInteger(rec, qrv::IntDate());
  FssPrograms->FieldByName("Mapped")->SetAsBoolean(rec, true);
  FCompileErrors.erase(run.ProgID);
  return true;
}

// Only the two columns a compile decides: the row's other columns in the
// database may already be another server's newer ones (its notice not yet
// here), and the text in memory must not go back over them.
void TProgramStorage::WriteCompiledNames(Integer progID, const AnsiString& shortName, Integer resType) {
  qrv::TQueryManager* database = GetProgQueryManager(progID, false);
  if (!database) return;
  qrv::TQueryObject(database)
      .BindString("ShortName", shortName)
      .BindInteger("ResType", resType)
      .BindInteger("ID", progID)
      .ExecQuery("update Programs set ShortName = " + database->ParamInQuery("ShortName") +
                 ", ResType = " + database->ParamInQuery("ResType") + " where ID = " + database->ParamInQuery("ID"));
}

bool TProgramStorage::KeepFailure(TCompileRun& run) {
  // Every failed program keeps its failure (so it is not compiled again
  // before its text changes, and its runs say why); one outermost
  // compilation reports only its first failure.
  {
    TDataWriteHold hold(FssPrograms);
    void* rec = FindProgram(run.ProgID);
    // The failure of a text no longer there is no one's failure.
    if (!rec || CompileResets(run.ProgID) != run.Resets) return false;
    FCodeField->Clear(rec);
    FCompileDateField->SetAsInteger(rec, FailedCompileDate);
    FssPrograms->FieldByName("Mapped")->SetAsBoolean(rec, false);
    FCompileErrors[run.ProgID] = run.Error;
  }
  const bool first = run.Context && !run.Context->CompilationError();
  if (run.Context) run.Context->SetCompilationError(true);
  if (first || !run.Context) plat::WriteLogInfo(LogSource, run.Error, LogLevel, -run.ProgID);
  return true;
}

bool TProgramStorage::ParamsChanged(Integer progID, const TAnsiStrings* params) {
  plat::TOwned<TAnsiStrings> stored(plat::Construct<TAnsiStrings>());
  GetProgParams(progID, stored.get());
  if (stored->Count() != params->Count()) return true;
  for (Integer i = 0; i < stored->Count(); ++i)
    if (stored->Get(i) != params->Get(i) || stored->GetObjectValue(i) != params->GetObjectValue(i)) return true;
  return false;
}

// ---- the storage's answers to a script ----

Integer TProgramStorage::ProgramResType(Integer progID) {
  TDataReadHold hold(FssPrograms);
  void* rec = FindProgram(progID);
  return rec ? FResTypeField->GetAsInteger(rec) : 0;
}

namespace {

// The members the storage resolves against stored data: the field's
// alignment, the common programs by short name, free node names.
bool ScriptBindIdentifier(TProgramStorage& storage, TCorvaneScript* sender, const AnsiString& ident,
                          qrv::abl::TLinkInfo& linkInfo, Integer objType, const qrv::abl::TAddParamProc& addParam,
                          qrv::abl::TValueType& valType) {
  switch (objType) {
    case qrv::abl::FieldType: return qrv::abl::BindFieldAlignName(ident, linkInfo, valType);
    case CommonFunctionsObjType: {
      // A name no program has is refused here, so that the compiler reports
      // it instead of building a call that fails at run time.
      const Integer progID = storage.FindProgramByIdent(ident);
      if (progID == 0) return false;
      // The call carries the key in the 16 bits a member number has; a
      // wider key would reach another program, so it is refused too.
      if (progID < 0 || progID > 0xFFFF) return false;
      const Integer resType = storage.ProgramResType(progID);
      plat::TOwned<TAnsiStrings> params(plat::Construct<TAnsiStrings>());
      storage.GetProgParams(progID, params.get());
      linkInfo.Index = progID;
      linkInfo.ReadOnly = true;
      linkInfo.ObjType = 0;
      valType = DeclaredValueType(resType);
      for (Integer i = 0; i < params->Count(); ++i)
        addParam(DeclaredValueType(static_cast<Integer>(params->GetObjectValue(i))));
      return true;
    }
    case qrv::abl::FreeNodesType: return qrv::abl::BindFreeNodeName(*sender->Compiler(), ident, linkInfo, valType);
    default: return false;
  }
}

}  // namespace

bool TProgramStorage::ScriptIncludeModule(TCorvaneScript* sender, const AnsiString& ident) {
  if (!FProject) return false;
  qrv::TXMLNodes* alias = FAliases ? FAliases->NodeByName(ident, false) : nullptr;
  if (!alias) {
    IncludeModuleByIdent(sender, ident);
    return false;
  }
  for (Integer i = 0; i < alias->Count(); ++i) IncludeModuleByIdent(sender, alias->Get(i));
  return false;
}

void TProgramStorage::IncludeModuleByIdent(TCorvaneScript* sender, const AnsiString& id) {
  const AnsiString text = qrv::IsValidStrGUID(id) ? id : GetModuleCLSID(id);
  const TComPtr<qrv::IImplementator> names = ModuleImplementator(text);
  if (!names) return;
  names->MapConstant(sender->Constants());
  const TComPtr<TParamMapper> params(plat::Construct<TParamMapper>(sender));
  TABLRunnerContext* context = sender->Context();
  names->MapIdentifiers(context ? context->Session() : nullptr, sender->Types(), sender->Members(), params.Get());
  const Integer moduleID = names->Get_ModuleID();
  sender->Compiler()->StringRes()->Add(ImplementatorKey(moduleID) + "=" + text);
  sender->AppendModule(id, moduleID);
}

void TProgramStorage::ScriptPredefine(TCorvaneScript* sender, const AnsiString& text) {
  if (sender->SkipOnDefine()) return EvaluateCondition(sender, text);
  AnsiString name, argument;
  SplitDirective(text, name, argument);
  if (plat::AnsiSameText(name, ActivateSectionWord)) ActivateSection(sender, argument);
}

void TProgramStorage::EvaluateCondition(TCorvaneScript* sender, const AnsiString& text) {
  const qrv::abl::TABLWords& words = qrv::abl::ABLWords();
  const AnsiString program = words.Keywords[15] + " \"" + TpmABLRunner::StrGUID() + "\";" + DirectiveResult + ":" +
                             words.TypeNames[1] + ";\r\n" + words.Keywords[9] + " " + DirectiveResult + ":=" + text +
                             " " + words.Keywords[10];
  const plat::TOwned<TCorvaneScript> condition(CreateScript(sender->Context()));
  condition->OnCompileError = nullptr;
  condition->OnPredefine = nullptr;
  try {
    condition->CompileText(program, true, 0, false);
  } catch (const std::exception& error) {
    throw qrv::abl::EABLCompileError(DirectiveErrorText + AnsiString(error.what()));
  }
  TConditionRun run(*condition, sender->Context());
  sender->SetSkipOnDefine(!run.Holds());
}

void TProgramStorage::ActivateSection(TCorvaneScript* sender, const AnsiString& argument) {
  TABLRunnerContext* context = sender->Context();
  qrv::IClientSession* session = context ? context->Session() : nullptr;
  if (!session || !FProject) return;
  plat::TGUID wanted{};
  if (!plat::TryStringToGUID(GetSectionCLSID(argument), wanted)) return;
  plat::TGUID active{};
  if (session->GetActiveSectionCLSID(active) && active == wanted) return;
  TComPtr<qrv::IConfigurator> configurator;
  if (!FProject->CheckInterface(qrv::IConfigurator::IID, configurator.PPV()) || !configurator) return;
  const Integer sectionID = configurator->GetRefOfCLSID(wanted);
  if (sectionID > 0) session->SetActiveSection(sectionID);
}

void TProgramStorage::ScriptUsingProgram(TCorvaneScript* sender, const AnsiString& ident) {
  TCompiler* compiler = sender->Compiler();
  const Integer progID = FindProgramByTitle(ident);
  if (progID == 0) compiler->RaiseError(Formatted(ProgramNotFoundText, ident));
  if (CompilingOnThisThread(this, progID)) compiler->RaiseError(Formatted(UsesCycleText, ident));
  const auto user = static_cast<Integer>(sender->Tag());
  if (user != 0) AddProgLink(user, progID);
  // A walk that only collects links compiles nothing it uses.
  const bool collecting = sender->LinkedProgs() != nullptr;
  bool mapped = false;
  {
    TDataReadHold hold(FssPrograms);
    if (void* rec = FindProgram(progID)) mapped = FssPrograms->FieldByName("Mapped")->GetAsBoolean(rec);
  }
  if (!mapped && !collecting) CompileUsedProgram(sender, progID);
  // A used program that did not compile fails its user with its own
  // message, rather than with the names it would have given.
  AnsiString usedError;
  {
    TDataReadHold hold(FssPrograms);
    const auto failed = FCompileErrors.find(progID);
    if (failed != FCompileErrors.end()) usedError = failed->second;
  }
  if (!usedError.empty() && !collecting) compiler->RaiseError(usedError);
  GetUsedConsts(progID, sender);
  GetUsedProcs(progID, sender);
  GetUsedTypes(progID, compiler->GlobalTypes(), compiler->TypeMembers());
  if (std::vector<Integer>* linked = sender->LinkedProgs())
    if (std::find(linked->begin(), linked->end(), progID) == linked->end()) linked->push_back(progID);
}

void TProgramStorage::CompileUsedProgram(TCorvaneScript* sender, Integer progID) {
  if (!BeginProgramCompile(progID, sender->Context())) {
    // Current, but perhaps compiled again right now: wait for that.
    if (EnterCompile(progID, sender->Context())) EndProgramCompile(progID);
    return;
  }
  const TGateRelease release{this, progID};
  plat::WriteLogInfo(LogSource, "CompileUsingProg", LogLevel, progID);
  // The user imports the declarations of the text as it stands now.
  CompileCurrentText(progID, sender->Context());
}

}  // namespace ablrunner
