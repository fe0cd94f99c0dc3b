// What a running program asks of the session's client: progress, the
// status line, the output window and modal dialogs. Each is one request
// tree of the module "programs", sent once on the thread that runs the
// program and freed after the answer.
#include "uRunnerContext.h"

#include "XMLRequest.h"
#include "mABLRunner.h"
#include "uProcessDialogs.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace ablrunner {

namespace {

// The client hears of about every 16th step of a short run and every
// 128th of a long one.
Integer ProgressReportLen(Integer count) {
  const Integer divisor = count > 65535 ? 128 : count > 4095 ? 64 : count > 255 ? 32 : 16;
  return std::max<Integer>(1, count / divisor);
}

// Asked by the session while a request waits for the client.
plat::WordBool RunOfContextStopped(Pointer data) {
  return static_cast<TABLRunnerContext*>(data)->RunStopped() ? plat::WordTrue : plat::WordFalse;
}

}  // namespace

plat::TOwned<qrv::TXMLRequest> NewClientRequest(const char* token) {
  plat::TOwned<qrv::TXMLRequest> request(plat::Construct<qrv::TXMLRequest>());
  request->Set_Module(TpmABLRunner::WebIdent());
  request->Set_Token(token);
  return request;
}

qrv::TXMLNodes* TABLRunnerContext::HandleClientRequest(qrv::TXMLRequest& request) {
  qrv::IClientSession* session = Session();
  if (!session || RunStopped()) return nullptr;
  if (!session->SendClientRequestWhile(&request, &RunOfContextStopped, this)) return nullptr;
  return request.NodeByName("Result", false);
}

AnsiString TABLRunnerContext::ModuleRequest(const AnsiString& token, const AnsiString& params) {
  const plat::TOwned<qrv::TXMLRequest> request(
      qrv::TXMLRequest::CreateWithParams(TpmABLRunner::WebIdent(), token, params));
  qrv::TXMLNodes* result = HandleClientRequest(*request);
  return result ? result->GetValue("Result") : AnsiString();
}

// ---- progress

bool TABLRunnerContext::StatusProgress() {
  qrv::IClientSession* session = Session();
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
  FStep.Negative = count < 0;
  // The most negative count has no positive twin: it counts the longest
  // run that has one instead.
  const Integer steps = count == std::numeric_limits<Integer>::min() ? std::numeric_limits<Integer>::max()
                                                                      : std::abs(count);
  FStep.Len = ProgressReportLen(steps);
  FStep.Val = FStep.Len;
  FStep.Count = steps;
  FStep.Index = 0;
  if (StatusProgress()) {
    SendStatusProgress(title, canStop);
    return;
  }
  SendProgressRequest("ShowProgressDialog", false, title);
  SendProgressRequest("StepProgress", true, AnsiString());
}

bool TABLRunnerContext::StepProgress() {
  if (FStep.Index >= FStep.Count) return false;
  --FStep.Val;
  ++FStep.Index;
  if (FStep.Val > 0) return false;
  FStep.Val = FStep.Len;
  if (StatusProgress()) return SendStatusProgress(AnsiString(), false);
  SendProgressRequest("StepProgress", true, AnsiString());
  return false;
}

void TABLRunnerContext::DoneProgress() {
  FStep = TIndicatorInfo{};
  if (StatusProgress()) SendStatusProgress(AnsiString(), false);
  else SendProgressRequest("HideProgressDialog", false, AnsiString());
}

bool TABLRunnerContext::SendStatusProgress(const AnsiString& title, bool withStop) {
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest("ChangeStatusProgress"));
  request->Set_IntPrm("Count", FStep.Count);
  request->Set_IntPrm("Index", FStep.Negative ? FStep.Count - FStep.Index : FStep.Index);
  request->Set_Param("Title", title);
  request->Set_BoolPrm("Stop", withStop ? plat::WordTrue : plat::WordFalse);
  const qrv::TXMLNodes* reply = HandleClientRequest(*request);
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

Integer TABLRunnerContext::ExecuteModalDialog(TModalDialog* dialog, const AnsiString& title, Integer buttons) {
  const plat::TOwned<qrv::TXMLRequest> request(NewClientRequest("ExecuteModalDialog"));
  if (dialog) request->Set_Param("CLSID", dialog->GetValue("CLSID"));
  request->Set_Param("Caption", title);
  request->Set_IntPrm("Buttons", buttons);
  qrv::TXMLNodes params;
  if (dialog) dialog->GetSectionParams(&params);
  params.SaveRawStream(request->Data());
  request->IncludeFlag(qrv::xfRawData);
  qrv::TXMLNodes* reply = HandleClientRequest(*request);
  if (!reply) return 0;
  if (dialog) dialog->SetDialogParams(reply);
  return static_cast<Integer>(reply->GetIntVal("Result"));
}

}  // namespace ablrunner
