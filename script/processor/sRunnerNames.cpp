// What the module adds to the script name space: the common programs as
// global functions, the program object, the web request and tabular report
// types; and the names and value lists the web client asks for.
#include "mABLRunner.h"

#include "ABLErrors.h"
#include "CodePage.h"
#include "PrjObjects.h"
#include "PrjUtils.h"
#include "ProjectX.h"
#include "ScriptArgs.h"
#include "StrUtils.h"
#include "UText.h"
#include "XMLRequest.h"
#include "mPrograms.h"
#include "uProcessors.h"
#include "uScript.h"

#include <algorithm>
#include <cmath>

namespace ablrunner {

namespace {

// The low 16 bits carry the member's number: 0x107D2 is cut to 0x7D2, which is 2002, pmExecute.
constexpr Integer MemberNumberMask = 0xFFFF;
// Object types of the name space.
constexpr Integer otProgramObject = 2001;
constexpr Integer otWebRequest = 2436;
constexpr Integer otTableReport = 2736;
// Not mapped as a script type; it serves only the name and value list events below.
constexpr Integer otModuleObject = 1390;
// Type codes of values (scripts' declarations).
constexpr Integer tcInteger = 1, tcFloat = 2, tcText = 3, tcObject = 4;

// Numbered onward from 2002, so pmTitle is 2003 and pmUser 2012. A member inserted in the middle
// would shift the numbers of those after it, which are the ones registered with the name space.
enum TProgramMember : Integer {
  pmExecute = 2002, pmTitle, pmOpen, pmCompile, pmUsedPrograms, pmText, pmIdent, pmDelete, pmParamList, pmTime,
  pmUser
};

// A number of a text; 0 when it is none.
Int64 TextInteger(const AnsiString& text) {
  // The whole text must be a number: "12" gives 12, but "12a" and "12 " give 0. Leading blanks are
  // accepted, and a value too large for the type is clamped to its limit by strtoll.
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && end && *end == '\0' ? value : 0;
}
double TextNumber(const AnsiString& text) { return qrv::AnsiStrToFloatDef(text, 0.0); }
// Halves go to the even neighbour.
Int64 RoundEven(double value) { return static_cast<Int64>(std::nearbyint(value)); }
NativeInt RefNumber(Pointer value) { return reinterpret_cast<NativeInt>(value); }
Pointer RefOf(Int64 value) { return reinterpret_cast<Pointer>(static_cast<NativeInt>(value)); }
// A null text object reads as empty, so callers need no test of their own.
AnsiString TextOf(qrv::TText* text) { return text ? text->AsAnsiString() : AnsiString(); }

// The kind of a value type as type codes count it; 0 for none.
Integer KindOf(Integer valueType) {
  switch (valueType) {
    case qrv::abl::vtInt: return tcInteger;
    case qrv::abl::vtFloat: return tcFloat;
    case qrv::abl::vtChars: return tcText;
    case qrv::abl::vtObj: return tcObject;
    default: return 0;
  }
}

// One value in the three forms a parameter of any kind may take.
struct TValueForms {
  Int64 Integer = 0;
  double Real = 0;
  AnsiString Text;
};
TValueForms FromInteger(Int64 value) { return {value, static_cast<double>(value), qrv::IntToAnsiStr(value)}; }
// truncate: towards zero (an object reference), else halves to even.
TValueForms FromReal(double value, bool truncate) {
  // As a reference 2.9 becomes 2 and -2.9 becomes -2; as a number 2.5 becomes 2 and 3.5 becomes 4.
  // The real and text forms keep the unrounded value.
  return {truncate ? static_cast<Int64>(std::trunc(value)) : RoundEven(value), value, qrv::FloatToAnsiStr(value)};
}
// The two numeric forms are parsed separately, so the integer form of "7.5" is 0 and not a rounded
// 7.5.
TValueForms FromText(const AnsiString& text) { return {TextInteger(text), TextNumber(text), text}; }

// Caller's parameter index into the program's main parameter of kind.
void PassIn(qrv::IProcessor& caller, Integer index, TDebugProcessor& program, Integer kind) {
  TValueForms value;
  // Codes above 4 are object types, so min folds them all into tcObject: 1270 becomes 4.
  switch (std::min(caller.GetParamType(index), tcObject)) {
    case tcInteger: value = FromInteger(caller.GetIntParam(index)); break;
    case tcFloat: value = FromReal(caller.GetFltParam(index), kind == tcObject); break;
    case tcText: value = FromText(TextOf(caller.GetStrParam(index))); break;
    default: value = FromInteger(RefNumber(caller.GetPtrParam(index))); break;
  }
  // The kind is the receiving program's, so it selects which of the three forms is handed over.
  // Kind 0, a parameter the program lacks, passes nothing.
  switch (kind) {
    case tcInteger: program.SetMainIntParam(index, value.Integer); break;
    case tcFloat: program.SetMainFltParam(index, value.Real); break;
    case tcText: program.SetMainStrParam(index, value.Text); break;
    case tcObject: program.SetMainPtrParam(index, RefOf(value.Integer)); break;
    default: break;
  }
}

// The program's main parameter of kind back into the caller's index; no
// such parameter gives the empty value of the caller's type.
void PassOut(qrv::IProcessor& caller, Integer index, TDebugProcessor& program, Integer kind) {
  // Here the caller's own type decides the form, the reverse of PassIn. The conversion runs both
  // ways, so a text argument to an integer parameter comes back as the text of that integer.
  const Integer callerType = std::min(caller.GetParamType(index), tcObject);
  TValueForms value;
  switch (kind) {
    case tcInteger: value = FromInteger(program.GetMainIntParam(index)); break;
    case tcFloat: value = FromReal(program.GetMainFltParam(index), callerType == tcObject); break;
    case tcText: value = FromText(program.GetMainStrParam(index)); break;
    case tcObject: value = FromInteger(RefNumber(program.GetMainPtrParam(index))); break;
    default: break;
  }
  switch (callerType) {
    case tcInteger: caller.SetIntParam(index, static_cast<NativeInt>(value.Integer)); break;
    case tcFloat: caller.SetFltParam(index, value.Real); break;
    case tcText:
      // The caller's text object is filled in place rather than replaced; a null one is skipped.
      if (qrv::TText* target = caller.GetStrParam(index)) target->Assign(value.Text);
      break;
    default: caller.SetPtrParam(index, RefOf(value.Integer)); break;
  }
}

void SetCallerResult(qrv::IProcessor& caller, TDebugProcessor& program) {
  // The result is set in the program's own type, without the conversion that parameters get. A
  // program that has no result type leaves the caller's result alone.
  switch (KindOf(program.MainResultType())) {
    case tcInteger: caller.SetIntResult(static_cast<NativeInt>(program.MainIntResult())); break;
    case tcFloat: caller.SetFltResult(program.MainFltResult()); break;
    case tcText:
      if (qrv::TText* result = caller.GetStrResult()) result->Assign(program.MainStrResult());
      break;
    case tcObject: caller.SetPtrResult(program.MainPtrResult()); break;
    default: break;
  }
}

// The configuration's modules (interfaces of kind 1) as (name, key), in
// the order the configuration gives them.
void ListModules(qrv::IConfigurator& configurator, qrv::IAnsiStrings& values) {
  qrv::TXMLNodes modules("Modules");
  // The interface made for the call lasts until the end of this statement; the tree itself is a
  // local and outlives it.
  configurator.GetInterfaceList(qrv::NodeInterface(&modules).Get(), 1);
  for (Integer i = 0; i < modules.NodeCount(); ++i) {
    qrv::TXMLNodes* item = modules.GetNode(i);
    values.AddObjRef(item->GetValue("Name"), item->GetIntVal("ID"));
  }
}

}  // namespace

// Runs a program as a function of the calling script: prepare its processor, copy the arguments
// in, execute, copy them back and hand over the result. The ways out before the run clear the
// caller's result, except without a caller and under a watch, so an earlier value is not taken for
// this call's answer.
void TpmABLRunner::ExecCommonProgram(TABLRunnerContext& context, Integer progID, qrv::IProcessor* caller,
                                     Integer paramCount, const AnsiString& identifier) {
  TProgramStorage* programs = context.Programs();
  if (!caller) return;
  // A watch never runs another program, and must not read an old result.
  if (caller->GetWatching()) return caller->DisableWatch();
  if (!programs) return caller->ClearResult();
  // Holds a stored program's processor for the whole call, as the pointer below only borrows it.
  // Declared before the guard, it is released after DoneProcess has run.
  TRunProcessor stored;
  TDebugProcessor* program = nullptr;
  if (IsTemporaryProgID(progID)) {
    // Compiled before its processor is fetched; a text that does not compile is not run.
    if (!programs->CompileTemporary(&context, progID)) return caller->ClearResult();
    program = context.CheckTemporaryProcessor(progID);
  } else {
    if (!programs->CanRunProgram(&context, progID)) return caller->ClearResult();
    stored = context.RunProcessor(progID);
    program = stored.Get();
  }
  // The guard is set up only after this succeeds, so DoneProcess is paired with a successful
  // InitProcess and also runs when the code throws.
  if (!program->InitProcess()) return caller->ClearResult();
  struct TDone {
    TDebugProcessor& P;
    ~TDone() { P.DoneProcess(); }
  } done{*program};
  // Remembered on the way in and used again on the way out, so both directions convert by the same
  // types. The max keeps a negative count from becoming a huge size.
  std::vector<Integer> kinds(static_cast<size_t>(std::max(paramCount, 0)));
  for (Integer i = 0; i < paramCount; ++i) {
    // Given three arguments, a program with two parameters gets kind 0 for the third: it is not
    // passed in and comes back empty.
    kinds[static_cast<size_t>(i)] = i < program->MainParamCount() ? KindOf(program->GetMainParamType(i)) : 0;
    PassIn(*caller, i, *program, kinds[static_cast<size_t>(i)]);
  }
  program->SetIdentifier(identifier);
  program->ExecCode();
  // Must precede the end of the function, where the guard calls DoneProcess. If the code throws,
  // neither arguments nor result are copied back.
  for (Integer i = 0; i < paramCount; ++i) PassOut(*caller, i, *program, kinds[static_cast<size_t>(i)]);
  SetCallerResult(*caller, *program);
}

// Installs the module's answers to the script name space and to the object dialogs. The handlers
// that reach the module capture this, so they must not be called after it is gone.
void TpmABLRunner::AssignScriptEvents() {
  OnMapIdentifiers = [this](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                            const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    // Each mapType opens a type, and the mapIdent calls that follow add to it, so their order
    // matters. The common programs come first, under the nameless type 0, which is what makes them
    // global functions.
    mapType("", 0, -1);
    FPrograms->MapCommonProgs(mapIdent);
    mapType("Программа", otProgramObject, -1);
    mapIdent("Выполнить", pmExecute, 0, true, params({prm("[Параметры ...]", 0)}), nullptr);
    mapIdent("Название", pmTitle, tcText, false, nullptr, nullptr);
    mapIdent("Открыть", pmOpen, otProgramObject, true, params({prm("Заголовок", tcText), prm("Текст", tcText)}),
             nullptr);
    mapIdent("Компилировать", pmCompile, tcInteger, true, params({prm("Ошибка", tcText)}), nullptr);
    mapIdent("ЗависимыеПрограммы", pmUsedPrograms, 0, true, params({prm("Список", 1270), prm("Рекурсивно", tcInteger)}),
             nullptr);
    mapIdent("Текст", pmText, tcText, false, nullptr, nullptr);
    mapIdent("Идентификатор", pmIdent, tcText, false, nullptr, nullptr);
    mapIdent("Удалить", pmDelete, 0, true, nullptr, nullptr);
    mapIdent("СписокПараметров", pmParamList, 0, true, params({prm("Список", 1190)}), nullptr);
    mapIdent("Время", pmTime, tcFloat, true, params({prm("Создания", tcInteger)}), nullptr);
    mapIdent("Пользователь", pmUser, 2430, true, params({prm("Создания", tcInteger)}), nullptr);
    mapType("ТабличныйОтчет", otTableReport, -1);
    mapIdent("Данные", 2737, 1160, false, nullptr, nullptr);
    mapIdent("Раскладка", 2738, 2789, false, nullptr, nullptr);
    mapIdent("ПоляУровней", 2739, tcText, false, nullptr, nullptr);
    mapIdent("Уровень", 2740, tcInteger, true, params({prm("Код", tcInteger)}), nullptr);
    mapIdent("СледующийКод", 2741, tcInteger, true, params({prm("Код", tcInteger)}), nullptr);
    mapIdent("КодПервогоДочернего", 2742, tcInteger, true, params({prm("Код", tcInteger)}), nullptr);
    mapIdent("ЗагрузитьРаскладкуИзXML", 2743, 0, true, params({prm("XMLУзел", tcObject)}), nullptr);
    mapType("ВЕБЗапрос", otWebRequest, -1);
    mapIdent("Идентификатор", 2437, tcText, true, nullptr, nullptr);
    mapIdent("Параметр", 2438, tcText, true, params({prm("Имя", tcText)}), nullptr);
    mapIdent("ЗаписатьОтвет", 2439, 0, true, params({prm("Текст", tcText), prm("[UTF8]", tcInteger)}), nullptr);
    mapIdent("Содержимое", 2440, tcText, true, nullptr, nullptr);
    mapIdent("ЗаписатьДанные", 2441, 0, true, params({prm("Данные", 1180)}), nullptr);
    mapIdent("ИмяФайла", 2442, tcText, false, nullptr, nullptr);
    mapIdent("Загрузка", 2443, tcInteger, false, nullptr, nullptr);
  };
  OnGetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word count) {
    // The context is the one of the calling script's session. Without a processor or a context
    // nothing is answered.
    const TContextUse context = p ? UseContext(p->GetSession().Get()) : TContextUse();
    if (!context) return;
    // For type 0 the number left is the key of the program to run; for the other types it is a
    // member's number.
    index &= MemberNumberMask;
    if (objType == 0) ExecCommonProgram(*context.Get(), index, p, count, AnsiString());
    else if (objType == otProgramObject) ProgramMember(*context.Get(), p, index, count);
    // No web request reaches a script here, and tabular reports have no
    // behaviour of their own: both answer nothing.
    else if (objType == otWebRequest || objType == otTableReport) p->ClearResult();
  };
  OnSetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word) {
    // The context is asked for only when a program object is assigned to; assignments to other
    // types are ignored.
    const TContextUse context = p && objType == otProgramObject ? UseContext(p->GetSession().Get()) : TContextUse();
    if (context) AssignProgramMember(*context.Get(), p, index & MemberNumberMask);
  };
  OnGetObjectName = [this](TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info) {
    if (info.ObjType == otModuleObject) {
      // Key 0 is not looked up in the configurator: it names the built-in functions and objects.
      if (info.ObjID == 0) return AnsiString("Стандартные функции и объекты");
      TComPtr<qrv::IConfigurator> configurator;
      if (!CheckInterface(configurator) || !configurator) return AnsiString();
      return configurator->GetInterfaceDescription(static_cast<Integer>(info.ObjID));
    }
    if (info.ObjType == otProgramObject) return GetProgramTitle(static_cast<Integer>(info.ObjID));
    return AnsiString();
  };
  OnGetObjectValues = [this](TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info,
                             qrv::IAnsiStrings* values) {
    if (!values) return false;
    if (info.ObjType == otModuleObject) {
      TComPtr<qrv::IConfigurator> configurator;
      if (!CheckInterface(configurator) || !configurator) return false;
      ListModules(*configurator.Get(), *values);
      return true;
    }
    if (info.ObjType != otProgramObject) return false;
    std::vector<std::pair<AnsiString, Integer>> items;
    {
      // The hold covers only the copying of titles and keys. Sorting and filling the caller's list
      // come after the block, so the table is not held meanwhile.
      qrv::TDataReadHold hold(FPrograms->ssPrograms());
      qrv::TDataManager* programs = FPrograms->ssPrograms();
      for (Integer i = 0; i < programs->RecordCount(); ++i) {
        void* rec = programs->GetRecord(i);
        items.emplace_back(programs->FieldByName("Title")->GetAsString(rec), programs->FieldByName("ID")->GetAsInteger(rec));
      }
    }
    // Titles are compared as they are, upper and lower case apart; programs with equal titles keep
    // the table's order.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [title, id] : items) values->AddObjRef(title, id);
    return true;
  };
  OnSetObjectName = [this](TProjectModule*, qrv::IClientSession*, Integer objType, NativeInt, const AnsiString& text,
                           qrv::IXMLNodes* values) -> NativeInt {
    if (objType != otProgramObject) return -1;
    return SetProgramName(text, values);
  };
  OnGetDialogParams = [](TProjectModule*, qrv::IClientSession*, Integer objType, qrv::IXMLRequest* request) {
    if (objType != otProgramObject || !request) return false;
    TComPtr<qrv::IXMLNodes> result = request->CreateResult();
    result->Set_Value("Title", "Программы");
    result->Set_Value("DlgType", "grid");
    result->Set_Value("CLSID", "{295EA015-4573-4AD9-922A-A14CE0FD9C78}");
    // The grid asks for its rows with this token, and the object type set below leads
    // HandleCommand to the program table's image instead of a script's table.
    result->Set_Value("Token", "HandleTable");
    result->ItemByName("Params", plat::WordTrue)->Set_Value("ObjType", "2001");
    return true;
  };
}

// Turns typed text into a program's key, or -1 when it does not settle on one. With a list to
// fill, every program whose title contains the text is offered; without one, only
// FindProgramByTitle is asked.
NativeInt TpmABLRunner::SetProgramName(const AnsiString& text, qrv::IXMLNodes* values) {
  TComPtr<qrv::IAnsiStrings> list;
  if (!values || !values->GetParamList(list) || !list) {
    const Integer found = FPrograms->FindProgramByTitle(text);
    return found != 0 ? found : -1;
  }
  const AnsiString wanted = plat::AnsiUpperCase(text);
  Integer matched = 0, count = 0;
  qrv::TDataManager* programs = FPrograms->ssPrograms();
  // The record pointers in the loop belong to the table, so the hold lasts for the whole walk.
  qrv::TDataReadHold hold(programs);
  for (Integer i = 0; i < programs->RecordCount(); ++i) {
    void* rec = programs->GetRecord(i);
    const AnsiString title = programs->FieldByName("Title")->GetAsString(rec);
    // Both sides are in upper case, so "report" finds "Report A" and "Report B": two entries and
    // the answer -1. "report a" finds one and answers its key. An empty text matches every title.
    if (plat::AnsiUpperCase(title).find(wanted) == AnsiString::npos) continue;
    matched = programs->FieldByName("ID")->GetAsInteger(rec);
    list->AddObjRef(title, matched);
    ++count;
  }
  return count == 1 ? matched : -1;
}

// Reads or calls a member of the program object. A null reference clears the result.
void TpmABLRunner::ProgramMember(TABLRunnerContext& context, qrv::IProcessor* p, Integer index, Integer count) {
  const NativeInt value = RefNumber(p->GetObj());
  if (value == 0) return p->ClearResult();
  // The reference may be negative: -15 stands for program 15 here, and only pmOpen looks at the
  // sign again.
  const NativeInt key = value < 0 ? -value : value;
  const Integer progID = static_cast<Integer>(key);
  const bool temporary = IsTemporaryProgID(progID);
  // The result's text object may be absent, in which case the value is dropped.
  auto setText = [p](const AnsiString& text) {
    if (qrv::TText* result = p->GetStrResult()) result->Assign(text);
  };
  switch (index) {
    // No watch test is needed at this point, as ExecCommonProgram makes its own before it runs
    // anything.
    case pmExecute: ExecCommonProgram(context, progID, p, count, AnsiString()); break;
    case pmTitle: setText(temporary ? AnsiString() : FPrograms->ProgramTextField(progID, "Title")); break;
    case pmIdent: setText(temporary ? AnsiString() : FPrograms->ProgramTextField(progID, "ShortName")); break;
    case pmText:
      // A temporary program's text is kept by its processor and not in the program table. Find may
      // come back with nothing, and then the text is empty.
      if (!temporary) setText(FPrograms->ProgramTextField(progID, "ProgText"));
      else if (TTemporaryProcessor* found = context.FindTemporaryProcessor(progID)) setText(found->ProgText());
      else setText(AnsiString());
      break;
    case pmCompile:
      // A watch is evaluated for display, so members that compile or open an editor are refused
      // under it.
      if (p->GetWatching()) return p->DisableWatch();
      CompileProgramMember(context, p, progID, count);
      break;
    case pmOpen:
      if (p->GetWatching()) return p->DisableWatch();
      // A negative reference opens the editor as for a new program, key 0.
      OpenProgramMember(p, value > 0 ? progID : 0);
      break;
    case pmUsedPrograms:
      // When the first argument is not such a list, the links are not gathered at all. A second
      // argument other than 0 follows them recursively.
      if (auto* list = qrv::ObjectParamAs<qrv::TItems>(p, 0)) {
        std::vector<Integer> used;
        FPrograms->GetLinkedPrograms(&context, progID, used, p->GetIntParam(1) != 0);
        for (const Integer id : used) list->Add(RefOf(id));
      }
      break;
    case pmDelete:
      // A temporary program has no row to delete, so the call passes over it.
      if (!temporary) DeleteProgram(context, progID);
      break;
    case pmParamList: FPrograms->GetProgParams(progID, qrv::ObjectParamAs<qrv::TAnsiStrings>(p, 0)); break;
    case pmTime:
    case pmUser: {
      // A nonzero argument asks for the creation's time or user, zero for those of the last
      // update.
      const bool created = p->GetIntParam(0) != 0;
      const char* field = index == pmTime ? (created ? "CreateTime" : "UpdateTime") : (created ? "CreateUser" : "UpdateUser");
      double value = 0;
      qrv::TDataManager* programs = FPrograms->ssPrograms();
      // Taken before the search, because the record it finds is read directly in the table.
      qrv::TDataReadHold hold(programs);
      void* rec = nullptr;
      // A temporary or unknown program leaves 0, which reads as time 0 or a null user. The user's
      // key travels through the same double, which holds whole numbers exactly up to 2^53.
      if (!temporary && programs->FindInt32KeyBuffer(progID, rec)) value = programs->FieldByName(field)->GetAsFloat(rec);
      if (index == pmTime) p->SetFltResult(value);
      else p->SetPtrResult(RefOf(static_cast<Int64>(value)));
      break;
    }
    default: break;
  }
}

// The client opens the program (0: a new one) in its script editor; the
// key it answers, when it answers one, is the program the script gets.
void TpmABLRunner::OpenProgramMember(qrv::IProcessor* p, Integer progID) {
  plat::TOwned<qrv::TXMLRequest> ask(qrv::TXMLRequest::CreateWithParams(WebIdent(), "OpenABLScript", ""));
  ask->Set_IntPrm("ProgID", progID);
  ask->Set_Param("Title", TextOf(p->GetStrParam(0)));
  const AnsiString text = TextOf(p->GetStrParam(1));
  // The text travels as the request's data, not as a parameter, and an empty one adds no data.
  if (!text.empty()) ask->Data()->WriteBuffer(text.data(), static_cast<Integer>(text.size()));
  qrv::TXMLNodes* reply = ask->HandleClientRequest(p->GetSession().Get());
  const AnsiString chosen = reply ? reply->GetValue("Result") : AnsiString();
  // No answer keeps the program asked for. An answer of "120" gives program 120, and one that is
  // not a number gives a null reference.
  p->SetPtrResult(RefOf(chosen.empty() ? progID : TextInteger(chosen)));
}

void TpmABLRunner::CompileProgramMember(TABLRunnerContext& context, qrv::IProcessor* p, Integer progID,
                                        Integer count) {
  // Writes only to the arguments the script passed: the message needs one, the start position two,
  // the end position three.
  auto fail = [p, count](const AnsiString& message, Integer start, Integer end) {
    p->SetIntResult(0);
    if (count > 0)
      if (qrv::TText* error = p->GetStrParam(0)) error->Assign(message);
    if (count > 1) p->SetIntParam(1, start);
    if (count > 2) p->SetIntParam(2, end);
  };
  if (IsTemporaryProgID(progID)) {
    AnsiString message;
    // No positions are requested for a temporary program, so a failure reports both as 0.
    if (FPrograms->CompileTemporary(&context, progID, &message)) p->SetIntResult(1);
    else fail(message, 0, 0);
    return;
  }
  if (!FPrograms->ProgramExists(progID)) return;
  // Success is assumed first; a compile error arrives as an exception, and fail then puts 0 in its
  // place.
  p->SetIntResult(1);
  const plat::TOwned<TCorvaneScript> script(FPrograms->CreateScript(&context));
  try {
    script->CompileText(FPrograms->ProgramTextField(progID, "ProgText"), true, progID, false);
  } catch (const std::exception& error) {
    // The message and positions come from the script that failed, which is why it is created
    // outside the try block.
    fail(script->FailureText(error), script->Compiler()->ErrorStartPos(), script->Compiler()->ErrorEndPos());
  }
}

void TpmABLRunner::DeleteProgram(TABLRunnerContext& context, Integer progID) {
  FPrograms->DeleteProgram(&context, progID);
}

// Stores a value the script assigns to a member; the new text is read from the processor's string
// result.
void TpmABLRunner::AssignProgramMember(TABLRunnerContext& context, qrv::IProcessor* p, Integer index) {
  const Integer progID = static_cast<Integer>(RefNumber(p->GetObj()));
  const AnsiString value = TextOf(p->GetStrResult());
  // Title, text and identifier are the members that can be assigned. For the others field stays
  // null and the assignment has no effect.
  const char* field = index == pmTitle ? "Title" : index == pmText ? "ProgText" : index == pmIdent ? "ShortName" : nullptr;
  if (!field || progID == 0) return;
  if (IsTemporaryProgID(progID)) {
    // Only the text can be set for a temporary program. A title or identifier is dropped, which
    // agrees with ProgramMember reading them as empty.
    if (index == pmText) context.CheckTemporaryProcessor(progID)->SetProgText(value);
    return;
  }
  FPrograms->SetProgramTextField(&context, progID, field, value);
}

}  // namespace ablrunner
