// Programs in configuration trees, and the installation of update trees.
#include "mABLRunner.h"

#include "CfgRegistry.h"
#include "PrjUtils.h"
#include "StrUtils.h"
#include "UText.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "mPrograms.h"

namespace ablrunner {

namespace {

constexpr const char* InfoNode = "Info";
constexpr const char* UpdatesPath = "Конфигурация\\Обновления\\";
constexpr const char* ReloadedText = "Конфигурация была перезагружена, необходимо перезайти в программу.";
constexpr const char* ReloadNeededText = "Обновление установлено, необходимо перезагрузить конфигурацию.";

qrv::TXMLNodes* ProgramsNode(qrv::IXMLNodes* nodes, bool create) {
  qrv::TXMLNodes* tree = nodes ? nodes->Get_Handle() : nullptr;
  return tree ? tree->NodeByName(TpmABLRunner::WebIdent(), create) : nullptr;
}

}  // namespace

// ---- programs as nodes

WordBool TpmABLRunner::ExportConfigObject(qrv::IClientSession* session, qrv::IXMLNodes* nodes, Integer objID,
                                          qrv::TText* path) {
  qrv::TXMLNodes* programs = path ? ProgramsNode(nodes, true) : nullptr;
  if (!programs) return plat::WordFalse;
  const TContextUse context = UseContext(session);
  AnsiString title;
  const bool saved = FPrograms->SaveProgramNode(context.Get(), programs, objID, title);
  if (saved) path->Assign(title);
  return plat::ToWordBool(saved);
}

Integer TpmABLRunner::ImportConfigObject(qrv::IClientSession* session, qrv::IXMLNodes* nodes, const AnsiString& path) {
  if (!nodes) return 0;
  const TContextUse context = UseContext(session);
  return FPrograms->LoadProgramNode(context.Get(), ProgramsNode(nodes, false), path);
}

WordBool TpmABLRunner::ImportConfigNodes(qrv::IClientSession* session, qrv::IXMLNodes* nodes) {
  if (!nodes) return plat::WordFalse;
  const TContextUse context = UseContext(session);
  FPrograms->LoadProgramNodes(context.Get(), ProgramsNode(nodes, false));
  return plat::WordTrue;
}

// ---- update trees

TVariant TpmABLRunner::RunUpdateStage(TABLRunnerContext& context, qrv::TXMLNodes* nodes, Integer stage) {
  TVariant params = plat::VarArrayOf(
      {TVariant(static_cast<plat::Int64>(reinterpret_cast<NativeInt>(nodes))), TVariant(stage)});
  return RunProgramText(context, nodes->Content(), params, {nodes});
}

bool TpmABLRunner::HandleProgramRequest(qrv::IClientSession* session, qrv::TXMLNodes* nodes,
                                        AnsiString* sessionIDOut) {
  if (!nodes) return false;
  const TContextUse context = UseContext(session);
  const bool staged = context && !nodes->Content().empty();
  if (staged) {
    // A stage program that fails refuses the update as one that says no.
    const TVariant verdict = RunUpdateStage(*context.Get(), nodes, 0);
    if (!verdict.IsEmpty() && !verdict.IsNull() && verdict.AsInt64() != 0) return false;
  }
  const TComPtr<qrv::IXMLNodes> root = qrv::NodeInterface(nodes);
  for (Integer i = 0; i < nodes->NodeCount(); ++i) {
    const AnsiString name = nodes->GetNode(i)->Name();
    if (plat::AnsiSameText(name, InfoNode)) continue;
    TComPtr<qrv::IProjectModule> module;
    TComPtr<qrv::IConfigUpdater> updater;
    if (!GetWebModule(name.c_str(), module) || !module) continue;
    if (module->QueryInterface(qrv::IConfigUpdater::IID, updater.PPV()) != 0 || !updater) continue;
    updater->ImportConfigNodes(session, root.Get());
  }
  RecordUpdate(session, static_cast<Integer>(nodes->GetIntVal("ID")));
  if (nodes->GetBoolVal("Reload")) AskForReload(session, sessionIDOut);
  if (staged) RunUpdateStage(*context.Get(), nodes, 1);
  return true;
}

void TpmABLRunner::RecordUpdate(qrv::IClientSession* session, Integer updateID) {
  if (updateID <= 0) return;
  qrv::TRegistryHelper helper(Project());
  if (!helper.OpenPath(UpdatesPath + qrv::IntToAnsiStr(updateID), qrv::IConfigRegistry::IID)) return;
  helper.WriteString("Пользователь", session ? session->GetUserName() : AnsiString());
  helper.ClosePath();
}

void TpmABLRunner::AskForReload(qrv::IClientSession* session, AnsiString* sessionIDOut) {
  plat::TOwned<qrv::TXMLRequest> request(plat::Construct<qrv::TXMLRequest>());
  request->GetData();
  const bool commonAudit = Project() && Project()->GetServerSetting("CommonAudit", plat::WordFalse) == "1";
  TComPtr<qrv::IProjectElement> element;
  if (!commonAudit && session && session->CheckInterface(qrv::IProjectElement::IID, element.PPV()) && element) {
    request->Set_Token("ReopenProject");
    request->Set_BoolPrm("Updates", plat::WordTrue);
    if (element->HandleRequest(session, request.get())) {
      if (sessionIDOut) *sessionIDOut = request->GetNodeValue("Result", "SessionID");
      request->Set_Param("Message", ReloadedText);
    }
  } else {
    request->Set_Param("Message", ReloadNeededText);
  }
  request->Set_Module("Client");
  request->Set_Token("MessageBox");
  request->HandleClientRequest(session);
}

}  // namespace ablrunner
