// The sequence module's web commands, its access check and the names it
// offers to scripts.
#include "mSequence.h"

#include "CfgRegistry.h"
#include "Collation.h"
#include "RegistryX.h"
#include "ScriptArgs.h"
#include "ScriptNames.h"
#include "StrUtils.h"
#include "UText.h"

#include <iterator>

namespace sequence {

using qrv::StrParamText;

namespace {

// The order is the contract with TCommand: a token's position in this table is the command number,
// so a new command is added to both at the same place.
const char* const Commands[] = {"DeleteSequence", "SequenceSetParams", "SequenceGetParams"};
enum TCommand : Integer { cmDelete = 0, cmSetParams = 1, cmGetParams = 2 };

// Audit events of the two changing commands.
constexpr Integer aeSequenceChanged = 7;
// Both numbers go into the audit entry next to otSequence, so deleting "Чеки" is recorded as event
// 8 on type 2935.
constexpr Integer aeSequenceDeleted = 8;

// Script member numbers, as mapped below and as the machine hands them back.
enum TSequenceName : Integer {
  snCurrentNumber = 10001,
  snNextNumber = 10002,
  snPeriod = 10003,
  snDelete = 10004,
  snRelease = 10005,
  snSetup = 10006,
  snSetupFromList = 10007,
  snSynchronize = 10008,
};
// The machine hands back an index with a module number above the low 16 bits: 28 * 65536 + 10002 =
// 1835010 is masked down to 10002, snNextNumber.
constexpr Integer MemberNumberMask = 0xFFFF;
// The script string list: its item count and its item by index.
using qrv::otStringList;
constexpr Integer smListItem = 1191;
constexpr Integer smListCount = 1192;

Integer IntParam(qrv::IProcessor* p, Integer index) { return static_cast<Integer>(p->GetIntParam(index)); }

// The lines of the deny list, trimmed; a name matches without regard to case.
bool Listed(const AnsiString& denyList, const AnsiString& name) {
  // An entry must equal the whole name once trimmed; there are no patterns or prefixes. The line "
  // сЧЕТА  " therefore matches "Счета" but not "Счета 2".
  qrv::TAnsiStrings lines;
  lines.SetText(denyList);
  for (Integer i = 0; i < lines.Count(); ++i)
    if (plat::AnsiSameText(qrv::TrimAnsiStr(lines.Get(i)), name)) return true;
  return false;
}

// Changing a sequence from the web client changes the configuration's
// numbering: the deny list narrows that right further, it never grants it.
void CheckChangeRight(qrv::IClientSession* session) {
  // Either right is enough, and a missing session has neither. Super user status is not looked at
  // here, so a super user without one of the two rights is refused before the deny list is
  // reached.
  if (!session || (!session->IsAdmin() && !session->GetConfigEnabled()))
    throw qrv::EWorkFlowError("Недостаточно прав для изменения последовательностей номеров");
}

}  // namespace

// A session without a user cannot be a super user: it goes through the deny
// list like any other.
bool TpmSequence::CheckSequenceAccess(qrv::IClientSession* session, const AnsiString& name, bool report) {
  if (session && session->IsSuperUser()) return true;
  qrv::TRegistryHelper helper(Project());
  // A configuration without this path has no deny list, so every name is open.
  if (!helper.OpenPath("Настройки\\Нумерация", qrv::ISystemRegistry::IID)) return true;
  const AnsiString denyList = helper.ReadString("Запрет");
  if (denyList.empty() || !Listed(denyList, name)) return true;
  // Without a session there is nobody to tell, so the refusal is just the answer false even when
  // report is set.
  if (!report || !session) return false;
  const AnsiString message = "Доступ к последовательности \"" + name + "\" запрещен";
  // 70910801 itself already gets the exception; 70910800 and older get the ping message, the same
  // text with a full stop added, and the caller sees false.
  if (session->GetClientVersVal() >= ErrorReportingClientVersion) throw qrv::EWorkFlowError(message);
  session->SetPingMessage(message + ".");
  return false;
}

bool TpmSequence::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer command = qrv::AnsiStringIndex(request->Get_Token(), Commands);
  // Answering false leaves a token that is not in the table unhandled. A command refused by the
  // deny list still answers true further down, because it was this module's to handle.
  if (command < 0) return false;
  if (command != cmGetParams) CheckChangeRight(session);
  const AnsiString name = request->Get_Param("Name");
  switch (command) {
    case cmDelete:
      // The deletion and its audit entry both depend on this check: a refusal that does not raise
      // leaves the switch here, so nothing is changed or recorded.
      if (!CheckSequenceAccess(session, name, true)) break;
      DeleteSequence(name);
      if (session)
        session->AuditEvent(aeSequenceDeleted, otSequence, 0, 1, name.c_str(), "Удалена последовательность номеров");
      break;
    case cmSetParams:
      if (!CheckSequenceAccess(session, name, true)) break;
      // The current number goes first because setting it makes the row of a new name, while
      // SetFrequency writes nothing when there is no row. "Current" is the number the next draw
      // hands out, not the last one given.
      SetCurrentNumber(name, request->Get_IntPrm("Current"));
      SetFrequency(name, request->Get_IntPrm("Range"));
      SetMaxNumber(name, request->Get_IntPrm("MaxNumber"));
      if (session)
        session->AuditEvent(aeSequenceChanged, otSequence, 0, 1, name.c_str(), "Изменена последовательность номеров");
      break;
    case cmGetParams: {
      TComPtr<qrv::IXMLNodes> result = request->CreateResult();
      result->Set_IntVal("Current", GetCurrentNumber(name));
      // The extended form keeps the sign of the stored period, so a client that sent Range=-2
      // reads -2 back.
      result->Set_IntVal("Range", GetFrequency(name, plat::WordTrue));
      result->Set_IntVal("MaxNumber", GetMaxNumber(name));
      break;
    }
  }
  return true;
}

void TpmSequence::AssignScriptEvents() {
  OnMapIdentifiers = [](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                        const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    // Type number 0 stands for names used without an object; both handlers below turn away any
    // other object type.
    mapType("", 0, -1);
    // The two names mapped with false, 10001 and 10003, are the ones ScriptAssignment takes values
    // for; the rest can just be called.
    mapIdent("ТекущийНомерПоследовательности", snCurrentNumber, 1, false, params({prm("Название", 3)}), nullptr);
    mapIdent("СледующийНомерПоследовательности", snNextNumber, 1, true,
             params({prm("Название", 3), prm("Дата", 1)}), nullptr);
    mapIdent("ПериодПоследовательности", snPeriod, 1, false, params({prm("Название", 3)}), nullptr);
    mapIdent("УдалитьПоследовательность", snDelete, 1, true, params({prm("Название", 3)}), nullptr);
    mapIdent("ВостановитьПоследовательность", snRelease, 1, true, params({prm("Название", 3), prm("Номер", 1)}),
             nullptr);
    mapIdent("НастройкаПоследовательностей", snSetup, 0, true, params({prm("[Названия,...]", 3)}), nullptr);
    mapIdent("НастройкаПоследовательностейИзСписка", snSetupFromList, 0, true,
             params({prm("[СписокНазваний]", otStringList)}), nullptr);
    mapIdent("СинхронизироватьНумерации", snSynchronize, 0, true, nullptr, nullptr);
    mapType("Последовательность", otSequence, -1);
  };
  OnGetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word paramCount) {
    if (!p || objType != 0) return;
    index &= MemberNumberMask;
    // The dialog call is answered here rather than in ScriptResult because it takes any number of
    // names and needs paramCount, which ScriptResult does not get. With no arguments the list
    // stays empty and the dialog offers all stored names.
    if (index == snSetup) {
      qrv::TAnsiStrings names;
      for (Integer i = 0; i < paramCount; ++i) names.Add(StrParamText(p, i));
      if (!p->GetWatching()) ShowSequenceDialog(p->GetSession().Get(), names);
      return;
    }
    ScriptResult(p, index);
  };
  OnSetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word) {
    if (p && objType == 0) ScriptAssignment(p, index & MemberNumberMask);
  };
}

// While a debugger watch is evaluated nothing is drawn, deleted or shown.
void TpmSequence::ScriptResult(qrv::IProcessor* p, Integer index) {
  const bool watching = p->GetWatching() != 0;
  switch (index) {
    case snCurrentNumber: p->SetIntResult(GetCurrentNumber(StrParamText(p, 0))); break;
    case snNextNumber:
      // A draw would use up a number each time the watch is refreshed, so the watch is switched
      // off and no result is set.
      if (watching)
        p->DisableWatch();
      else
        p->SetIntResult(GenerateNumber(StrParamText(p, 0), IntParam(p, 1)));
      break;
    // Scripts see the period without its sign: a stored -3 reads as 3.
    case snPeriod: p->SetIntResult(GetFrequency(StrParamText(p, 0), plat::WordFalse)); break;
    case snDelete:
      if (!watching) DeleteSequence(StrParamText(p, 0));
      break;
    case snRelease:
      if (!watching) ReleaseNumber(StrParamText(p, 0), IntParam(p, 1));
      break;
    case snSetupFromList:
      if (!watching) SetupFromList(p);
      break;
    case snSynchronize: SynchronizeNumerators(); break;
  }
}

void TpmSequence::ScriptAssignment(qrv::IProcessor* p, Integer index) {
  // The assigned value arrives in the processor's integer result, the same place a read leaves its
  // answer; the sequence name is parameter 0.
  const Integer value = static_cast<Integer>(p->GetIntResult());
  if (index == snCurrentNumber) SetCurrentNumber(StrParamText(p, 0), value);
  if (index == snPeriod) SetFrequency(StrParamText(p, 0), value);
}

// The list object is asked through the processor for its count and each
// item; the processor's own object is put back afterwards.
void TpmSequence::SetupFromList(qrv::IProcessor* p) {
  plat::Pointer list = p->GetPtrParam(0);
  qrv::TAnsiStrings names;
  // A null list leaves names empty, which has the same effect as an empty list: the dialog is
  // shown for all stored names.
  if (list) {
    plat::Pointer own = p->GetObj();
    p->SetObj(list);
    p->GetResult(smListCount, otStringList, 0);
    const Integer count = static_cast<Integer>(p->GetIntResult());
    std::vector<AnsiString> items;
    for (Integer i = 0; i < count; ++i) {
      // The item's index is pushed as the single parameter the following call announces with its
      // last argument.
      p->PushInt(i);
      p->GetResult(smListItem, otStringList, 1);
      qrv::TText* text = p->GetStrResult();
      items.push_back(text ? text->AsAnsiString() : AnsiString());
    }
    // The names are collected first so that the script's own object is back in place before any
    // sequence is prepared or the dialog shown.
    p->SetObj(own);
    for (const AnsiString& item : items) {
      names.Add(plat::AnsiLowerCase(item));
      // Preparing gives each listed name its row before the dialog opens. It receives the name as
      // written, while the dialog gets it in lower case.
      PrepareSequence(item);
    }
  }
  ShowSequenceDialog(p->GetSession().Get(), names);
}

}  // namespace sequence
