// The commands clients send to "programs". A token answers true once its
// command ran; tokens outside the table, and those whose command has no
// handler yet (the parameter dialogs', not wired to command handlers yet),
// answer false and are left to the framework. The editor's and debugger's
// tokens check the configuration right first; the debugger's go to the
// session's context.
#include "mABLRunner.h"

#include "DataImage.h"
#include "PrjDataMan.h"
#include "SrvUtils.h"
#include "PrjUtils.h"
#include "ProgramTokens.h"
#include "StrUtils.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "mPrograms.h"
#include "uProcessors.h"

namespace ablrunner {

namespace {

// The program list as a grid: its object type and the rights it is shown
// with.
constexpr Integer otProgram = 2001;
constexpr Integer ProgramListRights = 8;

void CheckConfigRight(qrv::IClientSession* session) {
  if (!session || (!session->IsAdmin() && !session->GetConfigEnabled())) throw qrv::EWorkFlowError(NoRightsText);
}

// The posted raw node tree; nil when nothing was posted.
plat::TOwned<qrv::TXMLNodes> PostedTree(qrv::IXMLRequest* request) {
  qrv::TXMLNodes* node = request->Get_Handle();
  plat::TMemoryStream* data = node ? node->DataOrNull() : nullptr;
  if (!data || data->Size() == 0) return nullptr;
  plat::TOwned<qrv::TXMLNodes> tree(plat::Construct<qrv::TXMLNodes>());
  data->Seek(0, plat::soFromBeginning);
  tree->LoadRawStream(data);
  return tree;
}

// Copies tree into the reply's "Result" node.
void ReplyWithTree(qrv::IXMLRequest* request, qrv::TXMLNodes* tree) {
  tree->SetName("Result");
  plat::TMemoryStream buffer;
  tree->SaveRawStream(&buffer);
  buffer.SetPosition(0);
  request->CreateResult()->Get_Handle()->LoadRawStream(&buffer);
}

}  // namespace

bool TpmABLRunner::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const AnsiString token = request->Get_Token();
  if (qrv::IsProgramDebuggerCommand(token)) {
    CheckConfigRight(session);
    const TContextUse context = UseContext(session);
    return context && context->HandleDebuggerRequest(request);
  }
  const Integer command = qrv::ProgramCommandIndex(token);
  if (command < 0) return false;
  if (qrv::IsProgramEditorCommand(command)) CheckConfigRight(session);
  const TContextUse context = UseContext(session);
  if (!context) return false;
  if (qrv::IsProgramEditorCommand(command)) {
    RunEditorCommand(command, *context.Get(), request);
    return true;
  }
  // A command without a handler here answers false, so the client learns
  // that nothing was done rather than getting an empty reply.
  switch (command) {
    case qrv::pcExecABLProgram: ExecABLProgramCommand(*context.Get(), request); return true;
    case qrv::pcHandleTable:
      if (request->Get_IntPrm("ObjType") != otProgram) return false;
      qrv::HandleImageClientRequest(context->ProgImage(), request);
      return true;
    case qrv::pcGetTableLayout: GetTableLayoutCommand(*context.Get(), request); return true;
    case qrv::pcStopProcess: context->StopProcess(request->Get_Param("Path")); return true;
    case qrv::pcGetProgramList: GetProgramListCommand(*context.Get(), request); return true;
    case qrv::pcGetExecuteInfo:
      if (TDebugProcessor* top = context->TopProcessor()) {
        TComPtr<qrv::IXMLNodes> result = request->CreateResult();
        result->Set_IntVal("ProgID", top->Code() ? top->Code()->ID() : 0);
        result->Set_IntVal("CodePos", top->CodePos());
      }
      return true;
    case qrv::pcProcessUpdates: ProcessUpdatesCommand(session, request); return true;
    case qrv::pcLoadConfigNodes: LoadConfigNodesCommand(session, request); return true;
    default: return false;
  }
}

void TpmABLRunner::ExecABLProgramCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  Integer progID = request->Get_IntPrm("ProgID");
  const AnsiString name = request->Get_Param("Name");
  if (progID == 0 && !name.empty()) progID = FPrograms->FindProgramByTitle(name);
  if (progID == 0) return;
  plat::TOwned<qrv::TXMLNodes> body = PostedTree(request);
  TVariant params = plat::VarArrayOf({TVariant(request->Get_Param("Params")),
                                      TVariant(static_cast<plat::Int64>(reinterpret_cast<NativeInt>(body.get())))});
  std::vector<plat::TObject*> lent;
  if (body) lent.push_back(body.get());
  // The client may name the run, to stop it later (StopProcess).
  const TVariant result = context.ExecABLProgram(progID, params, lent, request->Get_Param("Path"));
  if (body && request->Get_BoolPrm("Binary")) return ReplyWithTree(request, body.get());
  if (result.IsNull()) return;
  request->CreateResult()->Set_Value("Result", result.IsEmpty() ? AnsiString() : result.AsString());
}

void TpmABLRunner::GetProgramListCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  const std::vector<TProgramListItem> items = FPrograms->ListPrograms();
  // The users' names come from another module: asked once the lock is gone.
  qrv::TXMLNodes* result = request->CreateResult()->Get_Handle();
  for (const TProgramListItem& item : items) {
    qrv::TXMLNodes* node = result->CreateNode("Item");
    node->SetIntVal("ID", item.ID);
    node->SetValue("Title", item.Title);
    node->SetValue(item.Time);
    node->SetValue("User", context.AccountName(item.User));
  }
}

void TpmABLRunner::GetTableLayoutCommand(TABLRunnerContext&, qrv::IXMLRequest* request) {
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  if (request->Get_IntPrm("ObjType") != otProgram) {
    // No table of a program is registered under a path here.
    result->Set_BoolVal("Result", plat::WordFalse);
    return;
  }
  result->Set_IntVal("Rights", ProgramListRights);
  FcgPrograms->PackColumns(result->ItemByName("Columns", plat::WordTrue).Get());
}

void TpmABLRunner::ProcessUpdatesCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  CheckConfigRight(session);
  plat::TOwned<qrv::TXMLNodes> package = PostedTree(request);
  if (!package) {
    plat::TOwned<qrv::TXMLRequest> ask(
        qrv::TXMLRequest::CreateWithParams(WebIdent(), "SelectFile", "Filter=Файлы обновлений|*.cfg,Type=1"));
    qrv::TXMLNodes* chosen = ask->HandleClientRequest(session);
    if (!chosen || !chosen->GetBoolVal("Result")) return;
    const AnsiString fileName = chosen->GetValue("FileName");
    ask->Set_Module("Client");
    ask->Set_Token("GetFileStream");
    ask->Set_ParamString(AnsiString());
    ask->Set_Param("FileName", fileName);
    ask->FreeData();
    if (const Integer answered = ask->IndexOfNodeName("Result"); answered >= 0) ask->DeleteNode(answered);
    if (!ask->HandleClientRequest(session) || !ask->HasData() || ask->Data()->Size() == 0) return;
    package.reset(plat::Construct<qrv::TXMLNodes>());
    ask->Data()->Seek(0, plat::soFromBeginning);
    package->LoadRawStream(ask->Data());
  }
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  result->Set_BoolVal("Result", plat::ToWordBool(HandleProgramRequest(session, package.get(), nullptr)));
}

void TpmABLRunner::LoadConfigNodesCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  CheckConfigRight(session);
  plat::TOwned<qrv::TXMLNodes> body = PostedTree(request);
  if (!body) return;
  plat::TMemoryStream* data = body->DataOrNull();
  if (!data || data->Size() == 0) return;
  plat::TOwned<qrv::TXMLNodes> config(plat::Construct<qrv::TXMLNodes>("config"));
  data->Seek(0, plat::soFromBeginning);
  config->LoadRawStream(data);
  const TContextUse context = UseContext(session);
  FPrograms->LoadProgramNodes(context.Get(), config->NodeByName(WebIdent(), false));
}

}  // namespace ablrunner
