// What a running program asks of the session's client: progress, the
// status line, the output window and modal dialogs. Each is one request
// tree of the module "programs", sent once on the thread that runs the
// program and freed after the answer.
#include "uRunnerContext.h"

#include "CompPrj.h"
#include "Sectors.h"
#include "StrUtils.h"
#include "XMLRequest.h"
#include "mABLRunner.h"
#include "mPrograms.h"
#include "uCPUStaticSet.h"
#include "uParamBuild.h"
#include "StreamPosition.h"
#include "uProcessDialogs.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace ablrunner {

namespace {

// The client hears of about every 16th step of a short run and every
// 128th of a long one.
Integer ProgressDivisor(Integer count) { return count > 65535 ? 128 : count > 4095 ? 64 : count > 255 ? 32 : 16; }

// The sector that marks records of a shown table; nil when it has none.
qrv::TSector* SelectedSector(TCPUStaticSet& set) {
  plat::TField* field = set.FindField("Selected");
  return field ? set.FieldSector(field) : nullptr;
}

// List positions of the marked records, joined with ",".
AnsiString OutgoingSelection(TCPUStaticSet& set) {
  qrv::TSector* selected = SelectedSector(set);
  AnsiString text;
  if (!selected) return text;
  qrv::TDataList* list = set.DataList();
  // Any non-zero mark counts, whatever its value; marks on the first and third records give "0,2".
  for (Integer i = 0; i < list->Count(); ++i)
    if (selected->GetBufInteger(list->Records(i)) != 0) qrv::ConjunctStrings(text, std::to_string(i), ",");
  return text;
}

// The client's choice marks the records: a flag sector is set, any other
// gets the record's place in the choice (or, for the current record alone,
// its identifier).
void IncomingSelection(TCPUStaticSet& set, const AnsiString& selection, Integer recordIndex) {
  qrv::TSector* selected = SelectedSector(set);
  if (!selected) return;
  qrv::TDataList* list = set.DataList();
  // A sector two bytes wide is taken as a flag; any other width stores a number.
  const bool flag = selected->DataSize() == 2;
  // Old marks go first, so the new choice replaces the previous one instead of adding to it.
  for (Integer i = 0; i < list->Count(); ++i) selected->SetBufInteger(list->Records(i), 0);
  if (selection.empty()) {
    // With nothing chosen, the current record alone is marked; an index outside the list leaves no
    // record marked.
    if (recordIndex >= 0 && recordIndex < list->Count()) {
      void* rec = list->Records(recordIndex);
      selected->SetBufInteger(rec, flag ? 1 : list->GetRecordID(rec));
    }
    return;
  }
  qrv::TAnsiStrings numbers;
  numbers.SetCommaText(selection);
  const Integer shown = set.RecordCount();
  for (Integer k = 0; k < numbers.Count(); ++k) {
    // Text that is not a number becomes -1 and is skipped by the range test below.
    const Integer number = plat::StrToIntDef(numbers.Strings(k), -1);
    if (number < 0 || number >= shown) continue;
    // The client numbers rows as they are shown, while the marks belong to records of the
    // underlying list, so each number is translated and its result checked against the list again.
    const Integer position = set.RecordIndexFromImage(number, 0);
    if (position < 0 || position >= list->Count()) continue;
    // For the choice "4,2" a numbering sector stores 1 for shown row 4 and 2 for shown row 2,
    // while a flag sector stores 1 for both. A skipped number still uses up its place.
    selected->SetBufInteger(list->Records(position), flag ? 1 : k + 1);
  }
}

// Asked by the session while a request waits for the client.
plat::WordBool RunOfContextStopped(Pointer data) {
  // The pointer is the context that HandleClientRequest passes along with this callback.
  return static_cast<TABLRunnerContext*>(data)->RunStopped() ? plat::WordTrue : plat::WordFalse;
}

}  // namespace

plat::TOwned<qrv::TXMLRequest> NewClientRequest(const char* token) {
  plat::TOwned<qrv::TXMLRequest> request(plat::Construct<qrv::TXMLRequest>());
  request->Set_Module(TpmABLRunner::WebIdent());
  request->Set_Token(token);
  return request;
}

// The returned node belongs to the request, so the caller must keep the request alive while
// reading it. Null covers a missing session, a stopped run, a failed send and an answer without a
// "Result" node; callers cannot tell these apart.
qrv::TXMLNodes* TABLRunnerContext::HandleClientRequest(qrv::TXMLRequest& request) {
  qrv::IClientSession* session = Session();
  // A run already told to stop sends nothing; one stopped during the wait is noticed through the
  // callback.
  if (!session || RunStopped()) return nullptr;
  if (!session->SendClientRequestWhile(&request, &RunOfContextStopped, this)) return nullptr;
  return request.NodeByName("Result", false);
}

// The node is the program's one parameter, lent to its run.
void TABLRunnerContext::ExecNodeProgram(qrv::abl::TProcessor&, Integer progID, qrv::TXMLNodes& node) {
  // The node's address travels as an integer, which the run turns back into a pointer for an
  // object parameter. Listing the node as lent keeps it in the session's object registry for the
  // length of the run.
  TVariant params(static_cast<plat::Int64>(reinterpret_cast<NativeInt>(&node)));
  ExecABLProgram(progID, params, {&node});
}

void TABLRunnerContext::ExecCommonProgram(qrv::abl::TProcessor& caller, Integer progID, plat::Word paramCount) {
  ExecNamedProgram(caller, progID, paramCount, AnsiString());
}

Integer TABLRunnerContext::FindProgramByTitle(const AnsiString& title) {
  TProgramStorage* programs = Programs();
  return programs ? programs->FindProgramByTitle(title) : 0;
}

void TABLRunnerContext::ExecNamedProgram(qrv::abl::TProcessor& caller, Integer progID, plat::Word paramCount,
                                         const AnsiString& identifier) {
  TpmABLRunner::ExecCommonProgram(*this, progID, caller.Itf(), paramCount, identifier);
}

bool TABLRunnerContext::InstallUpdates(plat::TStream& package) {
  // Only a storage owned by a TpmABLRunner can install; with another owner, or no storage, the
  // package is not read.
  auto* module = FPrograms ? dynamic_cast<TpmABLRunner*>(FPrograms->Owner()) : nullptr;
  if (!module) return false;
  const plat::TOwned<qrv::TXMLNodes> tree(plat::Construct<qrv::TXMLNodes>());
  {
    // The inner block limits the rewind object to the load: it is gone before the request is
    // handled.
    const qrv::abl::TStreamRewind rewind(package);
    tree->LoadRawStream(&package);
  }
  return module->HandleProgramRequest(Session(), tree.get(), nullptr);
}

qrv::abl::TScriptProcess* TABLRunnerContext::CreateScriptProcess() { return plat::Construct<TThreadProcess>(this); }

plat::TObject* TABLRunnerContext::CreateModalDialog(const AnsiString& sectionClass) {
  plat::TGUID clsid{};
  // The parsed identifier is only a test of the form. Text in braces that parses is passed on
  // unchanged; other text is looked up as a section name, or kept as it is when there is no
  // storage.
  const bool isClass = !sectionClass.empty() && sectionClass[0] == '{' && plat::TryStringToGUID(sectionClass, clsid);
  const AnsiString strGUID = isClass || !FPrograms ? sectionClass : FPrograms->GetSectionCLSID(sectionClass);
  return plat::Construct<TModalDialog>(this, strGUID);
}

AnsiString TABLRunnerContext::ModuleRequest(const AnsiString& token, const AnsiString& params) {
  const plat::TOwned<qrv::TXMLRequest> request(
      qrv::TXMLRequest::CreateWithParams(TpmABLRunner::WebIdent(), token, params));
  qrv::TXMLNodes* result = HandleClientRequest(*request);
  // The text is taken out here because the result node ends with the request on return.
  return result ? result->GetValue("Result") : AnsiString();
}

// ---- progress

bool TABLRunnerContext::StatusProgress() {
  qrv::IClientSession* session = Session();
  // Starting, stepping and ending a progress all ask this, so they agree on whether the status
  // line or the dialog is used.
  return FUseWebProgress || (session && session->IsSmart());
}

void TABLRunnerContext::SendProgressRequest(const char* token, bool withCounts, const AnsiString& title) {
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest(token));
  if (withCounts) {
    request->Set_IntPrm("Count", FStep.Count);
    request->Set_IntPrm("Index", FStep.Index);
  }
  if (!title.empty()) request->Set_Param("Title", title);
  HandleClientRequest(*request);
}

void TABLRunnerContext::InitProgress(const AnsiString& title, Integer count, bool canStop) {
  // The sign is kept apart from the size: a negative count makes the status line count down, while
  // FStep always counts up.
  FStepNegative = count < 0;
  // The most negative count has no positive twin: it counts the longest
  // run that has one instead.
  const Integer steps = count == std::numeric_limits<Integer>::min() ? std::numeric_limits<Integer>::max()
                                                                      : std::abs(count);
  // A count of -1000 gives 1000 steps and the divisor 32, since 1000 is above 255 but not above
  // 4095.
  FStep.Init(steps, ProgressDivisor(steps));
  if (StatusProgress()) {
    SendStatusProgress(title, canStop);
    return;
  }
  // The dialog is opened with its title first and gets its counts in a second request. canStop is
  // not sent in this form.
  SendProgressRequest("ShowProgressDialog", false, title);
  SendProgressRequest("StepProgress", true, AnsiString());
}

bool TABLRunnerContext::StepProgress() {
  // Most of the cost of a step is the client request, so a step that FStep does not report ends
  // here.
  if (!FStep.Step(1)) return false;
  // Only the status form can return true, from the client's answer; the dialog form always returns
  // false.
  if (StatusProgress()) return SendStatusProgress(AnsiString(), false);
  SendProgressRequest("StepProgress", true, AnsiString());
  return false;
}

void TABLRunnerContext::DoneProgress() {
  // The counters are reset before the last request because SendStatusProgress reads them: the
  // client gets the cleared values, not those of the finished run.
  FStep = TIndicatorInfo{};
  FStepNegative = false;
  if (StatusProgress()) SendStatusProgress(AnsiString(), false);
  else SendProgressRequest("HideProgressDialog", false, AnsiString());
}

bool TABLRunnerContext::SendStatusProgress(const AnsiString& title, bool withStop) {
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest("ChangeStatusProgress"));
  request->Set_IntPrm("Count", FStep.Count);
  // For a run started with -10, index 3 is sent as 7; for one started with 10 it is sent as 3.
  request->Set_IntPrm("Index", FStepNegative ? FStep.Count - FStep.Index : FStep.Index);
  request->Set_Param("Title", title);
  request->Set_BoolPrm("Stop", withStop ? plat::WordTrue : plat::WordFalse);
  const qrv::TXMLNodes* reply = HandleClientRequest(*request);
  // No answer counts as false, the same as an answer of false.
  return reply && reply->GetBoolVal("Result");
}

// ---- status line, output window, modal dialogs

void TABLRunnerContext::ChangeProjectStatus(const AnsiString& text) {
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest("ChangeProjectStatus"));
  request->Set_Param("Text", text);
  HandleClientRequest(*request);
}

void TABLRunnerContext::OutPutText(const AnsiString& text) {
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest("OutPutText"));
  request->Set_Param("Text", text);
  HandleClientRequest(*request);
}

Integer TABLRunnerContext::ExecuteModalDialog(qrv::abl::TScriptModalDialog& dialog, const AnsiString& title,
                                              Integer buttons) {
  // A dialog of another class becomes null here, and the overload then sends a request without a
  // class identifier and with empty parameters.
  return ExecuteModalDialog(dynamic_cast<TModalDialog*>(&dialog), title, buttons);
}

void TABLRunnerContext::ExecParamEvent(qrv::abl::TProcessor& caller, qrv::TXMLNodes* item,
                                       const AnsiString& eventName) {
  qrv::TSessionContext context(Session());
  plat::TVariant result;
  // The qualified name is needed: inside the class the bare name finds this method, not the
  // function of the namespace. The caller and the parameters' lock go along for the event's run.
  ablrunner::ExecParamEvent(result, &context, eventName, item, nullptr, -1, {&caller, &ParamsLock()});
}

void TABLRunnerContext::SetParamDialogWaiting(qrv::TXMLNodes* dialog, bool waiting) {
  ablrunner::SetParamDialogWaiting(dialog, waiting);
}

void TABLRunnerContext::PrepareParamDialog(qrv::TXMLNodes* dialog, Integer mapID, Integer flags, Integer selector) {
  qrv::TSessionContext context(Session());
  ablrunner::PrepareParamDialog(&context, dialog, mapID, flags, selector, nullptr);
}

Integer TABLRunnerContext::ExecuteModalDialog(TModalDialog* dialog, const AnsiString& title, Integer buttons) {
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest("ExecuteModalDialog"));
  if (dialog) request->Set_Param("CLSID", dialog->GetValue("CLSID"));
  request->Set_Param("Caption", title);
  request->Set_IntPrm("Buttons", buttons);
  qrv::TXMLNodes params;
  if (dialog) dialog->GetSectionParams(&params);
  // The section parameters travel as the request's raw data, and the flag below marks the request
  // as carrying them. Both must be in place before it is sent.
  params.SaveRawStream(request->Data());
  request->IncludeFlag(qrv::xfRawData);
  qrv::TXMLNodes* reply = HandleClientRequest(*request);
  // Without an answer the result is 0 and the dialog keeps the parameters it had.
  if (!reply) return 0;
  // The answer is handed over while the request that owns it is still alive.
  if (dialog) dialog->SetDialogParams(reply);
  return static_cast<Integer>(reply->GetIntVal("Result"));
}

NativeInt TABLRunnerContext::ShowDataSet(plat::TDataSet* dataSet, const AnsiString& title, plat::TList* paramSetID,
                                         Integer dialogType) {
  auto* set = dynamic_cast<TCPUStaticSet*>(dataSet);
  // The cast also gives null for a null data set, so all unusable sets return 0 before anything is
  // registered.
  if (!set || !set->Active()) return 0;
  // A pending edit is posted first, so the rows the client reads include it.
  if (set->State() == plat::dsEdit || set->State() == plat::dsInsert || set->State() == plat::dsSetKey) set->Post();
  // The client asks for the grid's rows by this identifier while the
  // dialog is open; the name goes whatever way the dialog ends.
  const AnsiString ident = qrv::CreateGUIDIdent();
  AppendObject(set, ident);
  struct TRegistered {
    TABLRunnerContext& Context;
    const AnsiString& Ident;
    // The guard refers to ident, which is declared earlier and therefore outlives it. It is also
    // declared before the request, so the request is freed while the name is still registered.
    ~TRegistered() { Context.RemoveObject(Ident); }
  } registered{*this, ident};
  // The caller's list carries the choice only for a list dialog that was given one. In the other
  // cases the choice lives in the marks of the "Selected" sector, if the set has it.
  const bool listChoice = dialogType == ListDialogType && paramSetID;
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest("ShowDataSet"));
  request->Set_Param("Path", ident);
  request->Set_Param("Title", title);
  // Record numbers start at 1 in the set and at 0 in the request: record 5 is sent as 4, and an
  // answer of 4 becomes 5 again below.
  request->Set_IntPrm("RecordIndex", set->RecNo() - 1);
  request->Set_IntPrm("DlgType", dialogType);
  request->Set_BoolPrm("ReadOnly", set->ReadOnly() ? plat::WordTrue : plat::WordFalse);
  request->Set_Param("Selection", listChoice ? qrv::AnsiCommaTextFromList(paramSetID, 0) : OutgoingSelection(*set));
  if (dialogType == ListDialogType) request->Set_BoolPrm("CanMultiSel", paramSetID ? plat::WordTrue : plat::WordFalse);
  const qrv::TXMLNodes* reply = HandleClientRequest(*request);
  // With no answer the caller's list, the marks, the position and the grid state stay untouched.
  if (!reply) return 0;
  const NativeInt answer = static_cast<NativeInt>(reply->GetIntVal("Result"));
  const Integer recordIndex = static_cast<Integer>(reply->GetIntVal("RecordIndex"));
  // The set follows the client's current row even when the answer is 0.
  set->SetRecNo(recordIndex + 1);
  // Only a non-zero answer changes the choice; with 0 the list or the marks stay as they were
  // before the dialog.
  if (answer != 0) {
    if (listChoice) {
      paramSetID->Clear();
      qrv::ListFromCommaText(paramSetID, reply->GetValue("Selection"));
    } else {
      IncomingSelection(*set, reply->GetValue("Selection"), recordIndex);
    }
  }
  // The grid state is kept for each answer, whether or not the choice was taken.
  set->SetGridState(reply->GetValue("State"));
  return answer;
}

}  // namespace ablrunner
