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
#include "uScript.h"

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
constexpr Integer LanguageProcCount = qrv::abl::BuiltinCount;
constexpr Integer FirstModuleObjType = 2000;
constexpr const char* MainHelpPage = "MainFunctionsAndObjects.html";

// "R:string;" CR LF "begin R:=E end", in the words the compiler reads.
AnsiString EvaluationText(const char* result, const AnsiString& expression) {
  const auto& words = ABLWords();
  return AnsiString(result) + ":" + words.TypeNames[StringType] + ";\r\n" + words.Keywords[kwBegin] + " " + result +
         words.Keywords[kwAssign] + expression + " " + words.Keywords[kwEnd];
}

// Runs the compiled evaluation text in watching mode, counting steps.
class TEvaluation {
 public:
  explicit TEvaluation(TCorvaneScript& script) : FScript(script) {}
  // The value as text; the error's text when the run fails.
  AnsiString Run() {
    FScript.Watching = true;
    FScript.WatchDisabled = false;
    FScript.Tracing.store(true);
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
      } catch (const std::exception& error) {
        value = error.what();
      }
      FScript.DoneProcess();
    }
    FScript.Watching = false;
    FScript.Tracing.store(false);
    FScript.Stop.store(false);
    FScript.OnTraceStep = nullptr;
    return value;
  }

 private:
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

// The members of type and then of its parents, nearest first.
void AddMembers(TCorvaneScript& script, Integer type, qrv::TAnsiStrings* list) {
  qrv::TDataList* members = script.Members();
  qrv::TSector* names = members->GetSector(mcIdent);
  for (Integer t : TypeChain(script, type))
    for (Integer i = 0; i < members->Count(); ++i) {
      void* rec = members->Records(i);
      if (script.MemberInt(rec, mcTypeIndex) == t) list->Add(names->GetBufString(rec));
    }
}

}  // namespace

void TProgramStorage::ResetWatches(TABLRunnerContext* context, Integer, plat::TStream* stream) {
  if (!stream) return;
  stream->SetPosition(0);
  std::vector<std::pair<Integer, AnsiString>> entries;
  const Integer count = qrv::ReadIntegerFromStream(stream);
  for (Integer i = 0; i < count && !qrv::CheckStreamEnd(stream, 4); ++i) {
    const Integer tag = qrv::ReadIntegerFromStream(stream);
    entries.emplace_back(tag, qrv::ReadStringFromStream(stream));
  }
  const TScriptPtr script(CreateScript(context));
  bool mapped = false;
  for (auto& [tag, text] : entries) {
    try {
      script->CompileText(EvaluationText(WatchResult, text), !mapped, 0, false);
    } catch (const std::exception& error) {
      text = script->ErrorMessage().empty() ? AnsiString(error.what()) : script->ErrorMessage();
      mapped = true;
      continue;
    }
    mapped = true;
    text = TEvaluation(*script).Run();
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

AnsiString TProgramStorage::GetProgramLineHint(TABLRunnerContext* context, Integer, const AnsiString& cursorText) {
  const TScriptPtr script(CreateScript(context));
  if (!CompileQuietly(*script, EvaluationText(HintResult, cursorText), true)) return AnsiString();
  const Integer type = script->Compiler()->AssignResType();
  if (type == 0) return AnsiString();
  const AnsiString value = TEvaluation(*script).Run();
  if (script->WatchDisabled) return CannotEvaluateText;
  return type == StringType ? "\"" + value + "\"" : value;
}

AnsiString TProgramStorage::GetProgramParamHint(TABLRunnerContext* context, Integer, const AnsiString& textBefore,
                                               const AnsiString& currentWord) {
  AnsiString text = textBefore;
  Integer paramNo = 0;
  if (!LocateCall(text, currentWord, paramNo)) return AnsiString();
  const TScriptPtr script(CreateScript(context));
  CompileQuietly(*script, text, true);
  const qrv::abl::TCompiler* compiler = script->Compiler();
  if (!compiler->ErrorOnEnd()) return AnsiString();
  AnsiString hint;
  const Integer index = compiler->PropIndex();
  if (compiler->PropType() == 0 && compiler->PropIdent() == qrv::abl::idCustomVar && index >= 0 &&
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
        hint = script->ParamStringFromList(script->MemberParams(rec, false));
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
  const qrv::abl::TCompiler* compiler = script->Compiler();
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
  if (type >= 0) AddMembers(*script, type, list);
  if (type != 0) return;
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
