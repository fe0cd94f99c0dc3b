// The commands clients send to "programs". A token answers true once its
// command ran; tokens outside the table, and those whose command has no
// handler yet (some of the parameter dialogs'), answer false and are left to the framework. The editor's and debugger's
// tokens check the configuration right first; the debugger's go to the
// session's context. A script's table shown on a client is reached by the
// name ("Path") its run registered it under.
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
#include "sParamCommands.h"
#include "uCPUStaticSet.h"
#include "uProcessors.h"

#include <unordered_set>
#include <utility>
#include <vector>

namespace ablrunner {

namespace {

// The program list as a grid: its object type and the rights it is shown
// with.
constexpr Integer otProgram = 2001;
constexpr Integer ProgramListRights = 8;

void CheckConfigRight(qrv::IClientSession* session) {
  if (!session || (!session->IsAdmin() && !session->GetConfigEnabled())) throw qrv::EWorkFlowError(NoRightsText);
}

// Copies tree into the reply's "Result" node.
void ReplyWithTree(qrv::IXMLRequest* request, qrv::TXMLNodes* tree) {
  tree->SetName("Result");
  plat::TMemoryStream buffer;
  tree->SaveRawStream(&buffer);
  buffer.SetPosition(0);
  request->CreateResult()->Get_Handle()->LoadRawStream(&buffer);
}

// A grid's data request to a script's table registered under "Path"; the
// reply holds what the table left in the posted tree.
void HandleTableCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  TCPUStaticSet* set = nullptr;
  if (!context.CheckObject(request->Get_Param("Path"), set)) return;
  plat::TOwned<qrv::TXMLNodes> tree = PostedTree(request);
  if (!tree) return;
  tree->SetIntVal("JSON", request->Get_IntPrm("JSON"));
  if (set->HandleRequest(tree.get())) ReplyWithTree(request, tree.get());
}

// One level of a tree kept in a script's table (fields ID, ParentID and
// Name): the records under "GroupID", checked when "Selection" names them,
// each a leaf unless some record of the table has it as its parent.
void GetGroupTreeCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  TCPUStaticSet* set = nullptr;
  if (!context.CheckObject(request->Get_Param("Path"), set)) return;
  const Int64 groupID = request->Get_IntPrm("GroupID");
  plat::TList listed;
  qrv::ListFromCommaText(&listed, request->Get_Param("Selection"));
  std::unordered_set<Int64> checked;
  for (Integer i = 0; i < listed.Count(); ++i) checked.insert(reinterpret_cast<NativeInt>(listed.Items(i)));
  qrv::TXMLNodes* tree = request->CreateResult()->Get_Handle()->NodeByName("Tree", true);
  plat::TField* id = set->FieldByName("ID");
  plat::TField* parent = set->FieldByName("ParentID");
  plat::TField* name = set->FieldByName("Name");
  std::unordered_set<Int64> parents;
  std::vector<std::pair<qrv::TXMLNodes*, Int64>> items;
  for (set->First(); !set->Eof(); set->Next()) {
    const Int64 parentID = parent->AsLargeInt();
    if (parentID == groupID) {
      const Int64 itemID = id->AsLargeInt();
      qrv::TXMLNodes* item = tree->CreateNode("Item");
      item->SetIntVal("ID", itemID);
      item->SetValue("Text", name->AsString());
      if (checked.count(itemID) != 0) item->SetIntVal("CheckState", 2);
      items.emplace_back(item, itemID);
    }
    if (parentID != 0) parents.insert(parentID);
  }
  for (const auto& [item, itemID] : items) item->SetBoolVal("leaf", parents.count(itemID) == 0);
}

// Whether a request to the program table's image changes stored texts (a
// post, a new row, a delete, an apply of pending changes). Only these need
// the configuration right; fetching, sorting and searching stay open.
bool ProgramImageRequestWrites(qrv::IXMLRequest* request) {
  const plat::TOwned<qrv::TXMLNodes> tree = PostedTree(request);
  if (!tree) return false;
  const AnsiString command = tree->GetValue("Command");
  for (const char* writing : {"PostRecord", "CreateRecord", "DeleteRecord", "CommitUpdates"})
    if (plat::AnsiSameText(writing, command)) return true;
  return false;
}

}  // namespace

plat::TOwned<qrv::TXMLNodes> PostedTree(qrv::IXMLRequest* request) {
  qrv::TXMLNodes* node = request->Get_Handle();
  plat::TMemoryStream* data = node ? node->DataOrNull() : nullptr;
  if (!data || data->Size() == 0) return nullptr;
  plat::TOwned<qrv::TXMLNodes> tree(plat::Construct<qrv::TXMLNodes>());
  data->Seek(0, plat::soFromBeginning);
  tree->LoadRawStream(data);
  return tree;
}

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
      if (request->Get_IntPrm("ObjType") == otProgram) {
        if (ProgramImageRequestWrites(request)) CheckConfigRight(session);
        qrv::HandleImageClientRequest(context->ProgImage(), request);
      } else {
        HandleTableCommand(*context.Get(), request);
      }
      return true;
    case qrv::pcGetTableLayout: GetTableLayoutCommand(*context.Get(), request); return true;
    case qrv::pcGetGroupTree: GetGroupTreeCommand(*context.Get(), request); return true;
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
    default: return RunParamCommand(command, *context.Get(), request);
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

void TpmABLRunner::GetTableLayoutCommand(TABLRunnerContext& context, qrv::IXMLRequest* request) {
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  if (request->Get_IntPrm("ObjType") == otProgram) {
    result->Set_IntVal("Rights", ProgramListRights);
    FcgPrograms->PackColumns(result->ItemByName("Columns", plat::WordTrue).Get());
    return;
  }
  TCPUStaticSet* set = nullptr;
  if (!context.CheckObject(request->Get_Param("Path"), set)) {
    result->Set_BoolVal("Result", plat::WordFalse);
    return;
  }
  TComPtr<qrv::IXMLNodes> columns = result->ItemByName("Columns", plat::WordTrue);
  set->PackColumnsNode(columns.Get());
  // A web client keeps its grid's state itself.
  if (!request->Get_BoolPrm("JSON")) columns->Set_Value("State", set->GridState());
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
