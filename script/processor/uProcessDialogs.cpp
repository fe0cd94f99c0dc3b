/*
 * Sends a progress dialog's changes to the client as named requests, and holds a module's section
 * object for a modal dialog. Progress calls update the process's own tree, tag or step counter
 * where needed, then build a request that Send passes on through the script run's context or, for
 * another context, its session. ShowDialog restarts the stage count and sends the sections added
 * so far, so AddState belongs before it.
 */
#include "uProcessDialogs.h"

#include "BuiltinContext.h"
#include "ClientContext.h"
#include "CompPrj.h"
#include "ModuleLoader.h"
#include "StrUtils.h"
#include "uRunnerContext.h"

#include <algorithm>

namespace ablrunner {

namespace {

// The status GetStatus answers once the user asked to stop the run.
constexpr Integer StatusStopped = 2;

}  // namespace

// ---- TThreadProcess

TThreadProcess::TThreadProcess(qrv::TClientContext* context) : TInterfaced(), FContext(context) {}

// A script run's context bounds the wait; any other context just asks.
void TThreadProcess::Send(qrv::TXMLRequest& request) {
  if (auto* runner = dynamic_cast<qrv::abl::TBuiltinContext*>(FContext)) runner->HandleClientRequest(request);
  else if (FContext) request.HandleClientRequest(FContext->Session());
}

void TThreadProcess::AddState(const AnsiString& text) { NodeByName("Sections", true)->Add(text); }

// The lines go with their node: a node only taken out of the tree would
// stay allocated.
void TThreadProcess::ClearState() {
  if (const Integer index = IndexOfNodeName("Sections"); index >= 0) DeleteNode(index);
}

Integer TThreadProcess::StateCount() {
  const qrv::TXMLNodes* sections = NodeByName("Sections", false);
  return sections ? sections->Count() : 0;
}

// An index of -1 means the next stage, counted in the tag. ShowDialog sets the tag to -1, so with
// three sections successive calls select 0, 1 and 2; a fourth moves the tag to 3 and sends
// nothing. An explicit index does not move the tag.
void TThreadProcess::GotoState(Integer index) {
  if (index == -1) {
    SetTag(Tag() + 1);
    index = static_cast<Integer>(Tag());
  }
  if (index < 0 || index >= StateCount()) return;
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest("SetProgressSection"));
  request->Set_IntPrm("Index", index);
  Send(*request);
}

void TThreadProcess::InitIndicator(Integer count) {
  // Longer runs get a larger divisor: 3000 steps report every 187 (3000 / 16), 10000 every 312
  // (10000 / 32) and 100000 every 1562 (100000 / 64).
  FStep.Init(count, count > 65535 ? 64 : count < 4096 ? 16 : 32);
  if ((Options() & poKeepStage) == 0) GotoState(-1);
  SendIndicator();
}

void TThreadProcess::StepIndicator(Integer step) {
  if (FStep.Step(step)) SendIndicator();
}

void TThreadProcess::DoneIndicator() {
  // The cleared counter goes out as Count 0 and Index 0.
  FStep = TIndicatorInfo{};
  SendIndicator();
}

void TThreadProcess::SendIndicator() {
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest("StepProgress"));
  request->Set_IntPrm("Count", FStep.Count);
  request->Set_IntPrm("Index", FStep.Index);
  Send(*request);
}

Integer TThreadProcess::GetStatus() {
  const AnsiString path = GetValue("Path");
  if (auto* runner = dynamic_cast<qrv::abl::TBuiltinContext*>(FContext)) {
    const AnsiString stop = runner->StopIdent();
    // Without the empty test, a run with no stop identity would match a dialog that has no path.
    if (!stop.empty() && plat::AnsiSameText(stop, path)) return StatusStopped;
  }
  return static_cast<Integer>(GetIntVal("Status"));
}

void TThreadProcess::SetTitle(const AnsiString& value) {
  SetValue("Title", value);
  // ShowDialog gives the dialog its path under poStopIdentity. Without a path the title is only
  // kept, to go out with the next ShowDialog.
  if (GetValue("Path").empty()) return;
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest("SetProgressTitle"));
  request->Set_Param("Text", value);
  Send(*request);
}

void TThreadProcess::SetLabelText(const AnsiString& text) {
  SetValue("Text", text);
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest("SetProgressLabel"));
  request->Set_Param("Text", text);
  Send(*request);
}

void TThreadProcess::ShowDialog() {
  SetTag(-1);
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest("ShowProgressDialog"));
  request->Set_Param("Title", Title());
  if ((Options() & poStopIdentity) != 0) {
    // A new identity for each showing keeps a stop meant for an earlier one from matching.
    const AnsiString path = qrv::CreateGUIDIdent();
    SetValue("Path", path);
    request->Set_Param("Path", path);
  }
  request->Set_IntPrm("ProgID", ProgID());
  if (const qrv::TXMLNodes* sections = NodeByName("Sections", false); sections && sections->Count() > 0)
    request->Set_Param("Sections", sections->CommaText());
  Send(*request);
}

void TThreadProcess::HideDialog() {
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest("HideProgressDialog"));
  Send(*request);
}

// ---- TModalDialog

TModalDialog::TModalDialog(qrv::TClientContext* context, const AnsiString& strGUID) : FContext(context) {
  plat::TGUID clsid{};
  if (!plat::TryStringToGUID(strGUID, clsid)) return;
  SetValue("CLSID", strGUID);
  plat::TComPtr<qrv::IProjectSection> section;
  if (!qrv::CoCreateProjectSection(clsid, section) || !section) return;
  section->InitItf(context ? context->Session() : nullptr);
  // Kept only once InitItf has returned, so the destructor calls DoneItf only on a section that
  // was bound.
  FSection = section;
}

TModalDialog::~TModalDialog() {
  if (!FSection) return;
  FSection->DoneItf();
  FSection.Reset();
}

NativeInt TModalDialog::GetABLHandle() { return FSection ? FSection->Get_ABLHandle() : 0; }

void TModalDialog::GetSectionParams(qrv::TXMLNodes* params) {
  if (FSection && params) FSection->GetRefreshParams(qrv::NodeInterface(params).Get());
}

void TModalDialog::SetDialogParams(qrv::TXMLNodes* params) {
  if (FSection && params) FSection->SetDialogParams(qrv::NodeInterface(params).Get());
}

}  // namespace ablrunner
