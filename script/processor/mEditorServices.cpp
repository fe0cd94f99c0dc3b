// What the program editor asks of the compiler: watch values, the value
// under the mouse, the parameters of the call being typed and the names
// that may follow the cursor. Every call compiles small texts with a fresh
// script and frees it; values are evaluated with a step budget, so an
// endless expression cannot hold the request.
#include "mPrograms.h"

#include "ABLWords.h"
#include "ABLX.h"
#include "IdentNames.h"
#include "PrjStreams.h"
#include "ProjectX.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "uRunnerContext.h"
#include "uDebugger.h"
#include "uProcessors.h"
#include "uScript.h"

#include <functional>
#include <set>

namespace ablrunner {

namespace {

using qrv::abl::ABLWords;

constexpr const char* WatchResult = "__Watching__Result__";
constexpr const char* HintResult = "__Hinting__Result__";
constexpr const char* CannotEvaluateText = "[Значение получить не возможно]";
constexpr const char* BudgetSpentText = "Вычисление прервано: превышено число шагов";
constexpr Integer kwAssign = 0, kwBegin = 9, kwEnd = 10;
constexpr Integer StringType = 3;
// A type whose objects show as a plain value.
constexpr Integer PlainValueOption = 4;
// The implicit object of a with block.
constexpr Integer WithObjType = 6;
constexpr Integer LanguageProcCount = qrv::abl::BuiltinCount;
constexpr Integer FirstModuleObjType = 2000;
constexpr const char* MainHelpPage = "MainFunctionsAndObjects.html";

// "R:string;" CR LF "begin R:=E end", in the words the compiler reads.
AnsiString EvaluationText(const char* result, const AnsiString& expression) {
  const auto& words = ABLWords();
  return AnsiString(result) + ":" + words.TypeNames[StringType] + ";\r\n" + words.Keywords[kwBegin] + " " + result +
         words.Keywords[kwAssign] + expression + " " + words.Keywords[kwEnd];
}

// Runs the compiled evaluation text in watching mode, counting steps; the
// debugged program's variables are read through the storage.
class TEvaluation {
 public:
  TEvaluation(TProgramStorage& storage, TCorvaneScript& script) : FStorage(storage), FScript(script) {}
  // Asked with the shown value while the run's processor is still set up,
  // unless the run failed, ran out of steps or was refused.
  using TAfterRun = std::function<void(const AnsiString& value)>;
  // The value as text; the error's text when the run fails.
  AnsiString Run(const TAfterRun& afterRun = nullptr) {
    FScript.Watching = true;
    FScript.WatchDisabled = false;
    FScript.Tracing.store(true);
    const qrv::abl::TExternalResultEvent builtins = FScript.OnGetExternalResult;
    FScript.OnGetExternalResult = [this, builtins](qrv::abl::TProcessor* processor, Integer index, plat::Word objType,
                                                   plat::Word paramCount) {
      if (index / TProgramStorage::DebugSymbolBase == 1) FStorage.WatchExternalResult(processor, index);
      else if (builtins) builtins(processor, index, objType, paramCount);
    };
    FScript.OnTraceStep = [this] {
      if (--FBudget > 0) return;
      FCutOff = true;
      FScript.Stop.store(true);
    };
    AnsiString value;
    if (FScript.InitProcess()) {
      try {
        FScript.ExecCode();
        value = FCutOff ? AnsiString(BudgetSpentText) : FScript.MainStrResult();
        if (afterRun && !FCutOff && !FScript.WatchDisabled) afterRun(value);
      } catch (const std::exception& error) {
        value = error.what();
      }
      FScript.DoneProcess();
    }
    FScript.Watching = false;
    FScript.Tracing.store(false);
    FScript.Stop.store(false);
    FScript.OnTraceStep = nullptr;
    FScript.OnGetExternalResult = builtins;
    return value;
  }

 private:
  TProgramStorage& FStorage;
  TCorvaneScript& FScript;
  Integer FBudget = TProgramStorage::WatchStepBudget;
  bool FCutOff = false;
};

using TScriptPtr = plat::TOwned<TCorvaneScript>;

// Compiles text, errors ignored; false when the compiler stopped on one.
bool CompileQuietly(TCorvaneScript& script, const AnsiString& text, bool remap) {
  try {
    script.CompileText(text, remap, 0, false);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The call being typed: the text cut after its opening bracket and the
// number of the parameter the cursor is in; false when there is none.
bool LocateCall(AnsiString& textBefore, const AnsiString& currentWord, Integer& paramNo) {
  paramNo = 0;
  if (currentWord == "(") return true;
  Integer depth = 0;
  for (size_t i = textBefore.size(); i-- > 0;) {
    const char c = textBefore[i];
    if (c == ')') ++depth;
    else if (c == '(' && depth > 0) --depth;
    else if (c == '(') {
      textBefore.resize(i + 1);
      return true;
    } else if (c == ',' && depth == 0) ++paramNo;
  }
  return false;
}

// The hint from parameter paramNo on: every "," or ";" passes one.
AnsiString FromParameter(const AnsiString& hint, Integer paramNo) {
  if (paramNo <= 0) return hint;
  Integer passed = 0;
  for (size_t i = 0; i < hint.size(); ++i) {
    if (hint[i] != ',' && hint[i] != ';') continue;
    if (++passed < paramNo) continue;
    const size_t first = hint.find_first_not_of(' ', i + 1);
    if (first == AnsiString::npos) return AnsiString();
    return hint.substr(first, hint.find_last_not_of(' ') - first + 1);
  }
  return AnsiString();
}

Integer TypeInt(TCorvaneScript& script, const void* rec, Integer column) {
  return script.Types()->GetSector(column)->GetBufInteger(rec);
}

// The parent type of type, -1 when it has none or is not listed.
Integer ParentType(TCorvaneScript& script, Integer type) {
  const void* rec = script.FindType(type);
  return rec ? TypeInt(script, rec, tcInhObj) : -1;
}

// The types from type up through its parents, each once (a cycle ends it).
std::vector<Integer> TypeChain(TCorvaneScript& script, Integer type) {
  std::vector<Integer> chain;
  std::set<Integer> seen;
  for (Integer t = type; t != -1 && seen.insert(t).second; t = ParentType(script, t)) chain.push_back(t);
  return chain;
}

void AddQuoted(qrv::TAnsiStrings* list, const AnsiString& name) {
  const AnsiString quoted = "\"" + name + "\"";
  if (list->IndexOf(quoted) < 0) list->Add(quoted);
}

void AddTypeNames(TCorvaneScript& script, qrv::TAnsiStrings* list) {
  qrv::TSector* names = script.Types()->GetSector(tcIdent);
  for (Integer i = 0; i < script.Types()->Count(); ++i) {
    const AnsiString name = names->GetBufString(script.Types()->Records(i));
    if (!name.empty()) list->Add(name);
  }
}

// The names of the rows of list whose column equals value; false when none.
bool AddNamesWhere(qrv::TDataList* list, const char* column, Integer value, qrv::TAnsiStrings* names) {
  bool any = false;
  list->ResetRange();
  for (Integer i = 0; i < list->Count(); ++i)
    if (RowInteger(list, list->Records(i), column) == value) {
      names->Add(RowString(list, list->Records(i), "Name"));
      any = true;
    }
  return any;
}

// The members of type: those the program declares for it, else the mapped
// ones of the type and then of its parents, nearest first; then the
// program's procedures bound to it.
void AddMembers(TCorvaneScript& script, Integer type, qrv::TAnsiStrings* list) {
  qrv::abl::TCompiler* compiler = script.Compiler();
  if (!AddNamesWhere(compiler->TypeMembers(), "Bind", type, list)) {
    qrv::TDataList* members = script.Members();
    qrv::TSector* names = members->GetSector(mcIdent);
    for (Integer t : TypeChain(script, type))
      for (Integer i = 0; i < members->Count(); ++i) {
        void* rec = members->Records(i);
        if (script.MemberInt(rec, mcTypeIndex) == t) list->Add(names->GetBufString(rec));
      }
  }
  if (type != 0) AddNamesWhere(compiler->GlobalProcs(), "Object", type, list);
}

// The names the program itself offers where the compiler stopped: its
// globals and procedures, the nested procedures of the procedure being
// compiled with that procedure's name, and the variables of it and of the
// procedures around it.
void AddProgramNames(qrv::abl::TCompiler* compiler, qrv::TAnsiStrings* list) {
  // Lookups while compiling leave the lists narrowed to one key.
  compiler->GlobalVars()->ResetRange();
  compiler->GlobalProcs()->ResetRange();
  for (Integer i = 0; i < compiler->GlobalVars()->Count(); ++i)
    list->Add(RowString(compiler->GlobalVars(), compiler->GlobalVars()->Records(i), "Name"));
  for (Integer i = 0; i < compiler->GlobalProcs()->Count(); ++i)
    list->Add(RowString(compiler->GlobalProcs(), compiler->GlobalProcs()->Records(i), "Name"));
  const Integer current = compiler->ProcBind();
  if (current == 0) return;
  AddNamesWhere(compiler->LocalProcs(), "Proc", current, list);
  qrv::TDataList* procs = nullptr;
  if (void* own = ProcRow(compiler, current, procs)) list->Add(RowString(procs, own, "Name"));
  std::set<Integer> seen;
  for (Integer bind = current; bind != 0 && seen.insert(bind).second;) {
    AddNamesWhere(compiler->LocalVars(), "Bind", bind, list);
    void* row = ProcRow(compiler, bind, procs);
    bind = row && procs == compiler->LocalProcs() ? RowInteger(procs, row, "Proc") : 0;
  }
}

// The parameters of the program's procedure labelled label in procs.
AnsiString ProcParamHint(TCorvaneScript& script, qrv::TDataList* procs, Integer label) {
  procs->ResetRange();
  for (Integer i = 0; i < procs->Count(); ++i) {
    if (RowInteger(procs, procs->Records(i), "Label") != label) continue;
    qrv::TAnsiStrings params;
    const TProcParamLists lists = ProcParamLists(script.Compiler());
    if (const auto found = lists.find(RowInteger(procs, procs->Records(i), "Bind")); found != lists.end())
      for (const auto& [name, type] : found->second) params.AddObjectValue(name, type);
    return script.ParamStringFromList(&params);
  }
  return AnsiString();
}

// A built-in object's display text: the read of the member numbered as its
// type, on the evaluating processor (which shares the session's objects
// with the stopped program). No built-in type of today makes or changes
// anything on that read: the common functions would run a program, which
// watch mode refuses, and free nodes check the number they are asked. The
// read stays in watch mode, so a refused one shows nothing. An address that
// names no live object of the type shows nothing, and many types (data
// sets, buffers, the root of a structured list, registries...) leave the
// text empty.
AnsiString BuiltinObjectName(TCorvaneScript& script, Integer type, Int64 handle) {
  script.SetStrReg(qrv::abl::rgRes, "");
  script.Obj = reinterpret_cast<void*>(static_cast<NativeInt>(handle));
  AnsiString name;
  try {
    script.GetResult(type, type, 0);
    // An empty text register reads back as no text at all.
    const char* text = script.WatchDisabled ? nullptr : script.GetStrReg(qrv::abl::rgRes);
    if (text) name = text;
  } catch (const std::exception&) {
  }
  // A refused name read leaves the value itself shown.
  script.WatchDisabled = false;
  script.Obj = nullptr;
  return name;
}

// What an object is called, for the hint beside its handle: a built-in
// object's display text or a module's name of its object; empty for a
// plain value, a null handle or a module whose script side is not known.
AnsiString ObjectHintName(TProgramStorage& storage, TCorvaneScript& script, Integer type, Int64 handle) {
  const void* entry = type > StringType && handle != 0 ? script.FindType(type) : nullptr;
  if (!entry || (TypeInt(script, entry, tcInfo) & PlainValueOption) != 0) return AnsiString();
  const Integer moduleID = TypeInt(script, entry, tcModuleID);
  if (moduleID == 0) return BuiltinObjectName(script, type, handle);
  const TComPtr<qrv::IImplementator> names = storage.FindImplementator(nullptr, moduleID);
  TComPtr<qrv::IProjectModule> module;
  if (!names || !plat::SUCCEEDED(names->QueryInterface(qrv::IProjectModule::IID, module.PPV())) || !module)
    return AnsiString();
  TABLRunnerContext* context = script.Context();
  // The lookup carries no processor, so the module cannot take it for a
  // watch; the session's run status stays as the editor last set it, since
  // a step or run command may arrive from another thread meanwhile.
  try {
    return module->GetObjectName(context ? context->Session() : nullptr, type, handle, -1, 0);
  } catch (const std::exception&) {
    return AnsiString();
  }
}

}  // namespace

void TProgramStorage::WatchExternalResult(qrv::abl::TProcessor* processor, Integer index) {
  auto* caller = dynamic_cast<TCorvaneProcessor*>(processor);
  TABLRunnerContext* context = caller ? caller->Context() : nullptr;
  if (!context) return;
  const Integer progID = context->WatchProgID();
  TDebugProcessor* program = context->FindProcessor(progID);
  if (!program) return;
  // The symbols are the watched program's, so the routine and its frames
  // must be too: a program it called runs on a processor of its own.
  Integer address = program->CallAddress();
  Integer offset = 0, type = 0;
  if (!FindSymbolOfCode(progID, program->CodeStamp(), index % DebugSymbolBase, address, offset, type)) return;
  if (address == 0) {
    switch (type) {
      case 1: return caller->SetIntResult(program->GetIntData(offset));
      case 2: return caller->SetFltResult(program->GetFltData(offset));
      case StringType: return caller->SetStrReg(qrv::abl::rgRes, program->GetStrData(offset));
      default: return caller->SetPtrResult(program->GetPtrData(offset));
    }
  }
  const qrv::abl::TStackVal* slot = program->FrameSlot(program->LineFrame(), offset);
  if (!slot) return caller->ClearResult();
  switch (type) {
    case 1: return caller->SetIntResult(slot->IntVal);
    case 2: return caller->SetFltResult(slot->FltVal);
    case StringType: return caller->SetStrReg(qrv::abl::rgRes, slot->StrVal.AsAnsiChar());
    default: return caller->SetPtrResult(slot->PtrVal);
  }
}

void TProgramStorage::ResetWatches(TABLRunnerContext* context, Integer progID, plat::TStream* stream) {
  if (!stream) return;
  stream->SetPosition(0);
  std::vector<std::pair<Integer, AnsiString>> entries;
  const Integer count = qrv::ReadIntegerFromStream(stream);
  for (Integer i = 0; i < count && !qrv::CheckStreamEnd(stream, 4); ++i) {
    const Integer tag = qrv::ReadIntegerFromStream(stream);
    entries.emplace_back(tag, qrv::ReadStringFromStream(stream));
  }
  const TScriptPtr script(CreateScript(context));
  if (!entries.empty()) PrepareProgramScript(script.get(), progID);
  // As for hints: the stopped program may not take its next step while
  // its variables are read.
  const TABLRunnerContext::TStopHold stop = context ? context->HoldStop() : TABLRunnerContext::TStopHold{};
  for (auto& [tag, text] : entries) {
    // The used programs' types stay for every expression.
    script->Compiler()->SetExternalTypes(true);
    try {
      script->CompileText(EvaluationText(WatchResult, text), false, 0, false);
    } catch (const std::exception& error) {
      text = script->FailureText(error);
      continue;
    }
    text = TEvaluation(*this, *script).Run();
  }
  stream->SetSize(0);
  stream->SetPosition(0);
  qrv::WriteIntegerToStream(stream, static_cast<Integer>(entries.size()));
  for (const auto& [tag, text] : entries) {
    qrv::WriteIntegerToStream(stream, tag);
    qrv::WriteStringToStream(stream, text);
  }
  stream->SetPosition(0);
}

AnsiString TProgramStorage::GetProgramLineHint(TABLRunnerContext* context, Integer progID,
                                              const AnsiString& cursorText) {
  const TScriptPtr script(CreateScript(context));
  PrepareProgramScript(script.get(), progID);
  if (!CompileQuietly(*script, EvaluationText(HintResult, cursorText), false)) return AnsiString();
  const Integer type = script->Compiler()->AssignResType();
  if (type == 0) return AnsiString();
  AnsiString name, value;
  {
    // The stopped program may not go on between the read of its variable
    // and the read of the object it holds; a program that does not stand
    // may change or free the object at any time, so its name is not read.
    const TABLRunnerContext::TStopHold stop = context ? context->HoldStop() : TABLRunnerContext::TStopHold{};
    value = TEvaluation(*this, *script).Run([&](const AnsiString& shown) {
      if (type != StringType && stop.Standing)
        name = ObjectHintName(*this, *script, type, plat::StrToInt64Def(shown, 0));
    });
  }
  if (script->WatchDisabled) return CannotEvaluateText;
  if (type == StringType) return "\"" + value + "\"";
  return name.empty() ? value : value + " [" + name + "]";
}

AnsiString TProgramStorage::GetProgramParamHint(TABLRunnerContext* context, Integer, const AnsiString& textBefore,
                                               const AnsiString& currentWord) {
  AnsiString text = textBefore;
  Integer paramNo = 0;
  if (!LocateCall(text, currentWord, paramNo)) return AnsiString();
  const TScriptPtr script(CreateScript(context));
  CompileQuietly(*script, text, true);
  qrv::abl::TCompiler* compiler = script->Compiler();
  if (!compiler->ErrorOnEnd()) return AnsiString();
  AnsiString hint;
  const Integer index = compiler->PropIndex();
  if (compiler->PropIdent() == qrv::abl::idGlobalProc || compiler->PropIdent() == qrv::abl::idLocalProc) {
    hint = ProcParamHint(*script,
                         compiler->PropIdent() == qrv::abl::idGlobalProc ? compiler->GlobalProcs() : compiler->LocalProcs(),
                         index);
  } else if (compiler->PropType() == 0 && compiler->PropIdent() == qrv::abl::idCustomVar && index >= 0 &&
             index < LanguageProcCount) {
    qrv::TAnsiStrings params;
    TCorvaneScript::StdProcParams(index, &params);
    hint = script->ParamStringFromList(&params);
  } else {
    qrv::TDataList* members = script->Members();
    bool found = false;
    for (Integer t : TypeChain(*script, compiler->PropType())) {
      for (Integer i = 0; i < members->Count() && !found; ++i) {
        void* rec = members->Records(i);
        if (script->MemberInt(rec, mcTypeIndex) != t || script->MemberInt(rec, mcIndex) != index) continue;
        hint = script->ParamStringFromList(script->MemberParamList(rec));
        found = true;
      }
      if (found) break;
    }
  }
  return FromParameter(hint, paramNo);
}

void TProgramStorage::GetProgramPropList(TABLRunnerContext* context, Integer, qrv::TAnsiStrings* list,
                                         const AnsiString& textBefore, const AnsiString& currentWord) {
  if (!list) return;
  const TScriptPtr script(CreateScript(context));
  qrv::abl::TCompiler* compiler = script->Compiler();
  if (currentWord == ":") {
    CompileQuietly(*script, textBefore, true);
    AddTypeNames(*script, list);
    const auto& types = ABLWords().TypeNames;
    for (Integer code : {1, 2, 3, 4, 5, 0}) list->Add(plat::AnsiLowerCase(types[static_cast<size_t>(code)]));
    return;
  }
  Integer type = 0;
  if (!CompileQuietly(*script, textBefore, true) && currentWord == ".")
    type = compiler->ErrorOnEnd() ? compiler->PropType() : -1;
  switch (compiler->BlockKey()) {
    case qrv::abl::bkInclude: {
      TComPtr<qrv::IConfigurator> configurator;
      if (CheckInterface(configurator) && configurator) {
        qrv::TXMLNodes modules("Modules");
        configurator->GetInterfaceList(qrv::NodeInterface(&modules).Get(), 1);
        for (Integer i = 0; i < modules.NodeCount(); ++i) AddQuoted(list, modules.GetNode(i)->GetValue("Name"));
      }
      for (Integer i = 0; i < Aliases()->NodeCount(); ++i) AddQuoted(list, Aliases()->GetNode(i)->Name());
      return;
    }
    case qrv::abl::bkUses:
      for (const TProgramListItem& item : ListPrograms()) AddQuoted(list, item.Title);
      return;
    default: break;
  }
  if (type == WithObjType) {
    const auto& withObjects = compiler->WithObjects();
    for (auto with = withObjects.rbegin(); with != withObjects.rend(); ++with) AddMembers(*script, with->ObjType, list);
  } else if (type >= 0) {
    AddMembers(*script, type, list);
  }
  if (type != 0) return;
  AddProgramNames(compiler, list);
  if (currentWord == "@") return AddTypeNames(*script, list);
  for (Integer i = 0; i < LanguageProcCount; ++i) list->Add(TCorvaneScript::StdProcIdent(i));
}

namespace {

// The page and anchor of a type (index 0) or of member index of it.
AnsiString BaseReference(qrv::IABLMapper& mapper, qrv::IConfigurator& configurator, Integer type, const char* kind) {
  if (type < 1) return AnsiString(MainHelpPage) + "#" + kind;
  AnsiString page = MainHelpPage;
  plat::TGUID clsid{};
  if (type >= FirstModuleObjType && mapper.GetObjTypeModule(type, clsid)) {
    const AnsiString module = configurator.GetModuleNameOfCLSID(clsid);
    if (!module.empty()) page = qrv::CheckFieldName(module) + ".html";
  }
  return page + "#" + kind + "_" + qrv::CheckFieldName(mapper.GetObjTypeName(type));
}

}  // namespace

AnsiString TProgramStorage::GetHelpReference(TABLRunnerContext* context, Integer progID) {
  TComPtr<qrv::IConfigurator> configurator;
  TComPtr<qrv::IABLMapper> mapper;
  if (!context || !CheckInterface(configurator) || !configurator) return AnsiString();
  const std::shared_ptr<TABLDebugger> debugger = context->GetDebugger();
  const AnsiString name = debugger->NameInPosition(progID);
  if (name.empty()) return AnsiString();
  const TScriptPtr script(CreateScript(context));
  CompileQuietly(*script, debugger->GetTextBefore(progID), true);
  const bool mapped = CheckInterface(mapper) && mapper;
  const Integer propType = script->Compiler()->PropType();
  qrv::TDataList* members = script->Members();
  auto memberReference = [&](const void* rec) {
    return BaseReference(*mapper, *configurator, script->MemberInt(rec, mcTypeIndex), "proc") + "_" +
           qrv::CheckFieldName(name);
  };
  if (mapped && propType > 0)
    if (const void* rec = script->FindMember(propType, name)) return memberReference(rec);
  qrv::TSector* typeNames = script->Types()->GetSector(tcIdent);
  for (Integer i = 0; mapped && i < script->Types()->Count(); ++i) {
    const void* rec = script->Types()->Records(i);
    if (plat::AnsiSameText(typeNames->GetBufString(rec), name))
      return BaseReference(*mapper, *configurator, TypeInt(*script, rec, tcIndex), "type");
  }
  qrv::TSector* memberNames = members->GetSector(mcIdent);
  for (Integer i = 0; mapped && i < members->Count(); ++i) {
    const void* rec = members->Records(i);
    if (plat::AnsiSameText(memberNames->GetBufString(rec), name)) return memberReference(rec);
  }
  qrv::TXMLNodes modules("Modules");
  configurator->GetInterfaceList(qrv::NodeInterface(&modules).Get(), 1);
  for (Integer i = 0; i < modules.NodeCount(); ++i)
    if (plat::AnsiSameText(modules.GetNode(i)->GetValue("Name"), name))
      return qrv::CheckFieldName(qrv::CheckABLNameEx(name)) + ".html";
  return AnsiString();
}

}  // namespace ablrunner
