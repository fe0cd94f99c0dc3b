/*
 * Serves three web commands for tools kept as registry nodes: one lists a section's tools, the
 * other two run a program or open a dialog for a chosen tool. Both running commands turn the
 * client's path and registry number back into a node through ToolNode, and pass CheckToolRights
 * before anything runs. RunWithToolObject hands a program the address of a TToolObject on the
 * caller's stack; while the program runs, ScriptResult answers its questions about that object.
 */
#include "mTools.h"
#include "mConfig.h"

#include "CfgRegistry.h"
#include "Collation.h"
#include "RegistryInf.h"
#include "SrvUtils.h"
#include "StringsX.h"
#include "UserPrefsX.h"
#include "XMLRequest.h"

namespace config {

namespace {

// These numbers travel to the client and back: ListNode writes one as an item's Type, and the
// client returns it as Type or Index for ToolNode. They must stay in step with ToolRegistryIID.
constexpr Integer RegSystem = 0;
constexpr Integer RegConfig = 1;
constexpr Integer RegLocal = 2;
constexpr Integer ToolRegistries[] = {RegConfig, RegSystem, RegLocal};

// These texts are the node and entry names under which tools are stored, so changing one cuts off
// existing definitions.
const char* const ToolRoot = "Конфигурация";
const char* const MenuFolder = "Меню";
const char* const ButtonFolder = "Кнопки";
const char* const HonoursRightsEntry = "Учитывать права на секцию";
const char* const HandlerEntry = "Обработчик";
const char* const ProgramEntry = "Программа";
const char* const NoRightsMessage = "Недостаточно прав на секцию!";

// Read, change or add: any of them lets a tool of the section run.
constexpr Integer ToolRightsMask = 1 | 2 | 4;
constexpr Integer AuditRunProgram = 3;
constexpr Integer otPrograms = 2001;
constexpr Integer ToolDialogButtons = 2;

// Script names of the tool object.
constexpr Integer otToolObject = 2039;
// ScriptResult compares member numbers after masking with ToolMemberMask, so they must fit in the
// low 16 bits.
constexpr Integer snToolNode = 2040;
constexpr Integer snToolChecked = 2041;
constexpr Integer otRegistryNode = 1210;
constexpr Integer ToolMemberMask = 0xFFFF;

using TCommandHandler = void (TpmTools::*)(qrv::IClientSession*, qrv::IXMLRequest*);

bool SameText(const AnsiString& a, const char* b) { return plat::AnsiSameText(a, b); }

// The non-empty "\"-separated parts of a registry path.
std::vector<AnsiString> PathParts(const AnsiString& path) {
  std::vector<AnsiString> parts;
  size_t start = 0;
  // At the last part find returns npos, which min clamps to the size; start then becomes size + 1
  // and the loop ends. Empty spans are dropped, so "\A\\B" gives just A and B.
  while (start <= path.size()) {
    const size_t end = std::min(path.find('\\', start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Tools are only ever defined below the menu and button folders; a path
// elsewhere names no tool, whatever entries its node has.
bool IsToolPath(const AnsiString& path) {
  const std::vector<AnsiString> parts = PathParts(path);
  // The size test comes first to keep both index accesses in range. The folder alone, with two
  // parts, is refused; a node directly below it, with three, passes.
  return parts.size() >= 3 && SameText(parts[0], ToolRoot) &&
         (SameText(parts[1], MenuFolder) || SameText(parts[1], ButtonFolder));
}

// 38 is the length of a braced GUID: 32 hex digits, 4 hyphens and 2 braces. Text of another length
// leaves clsid zero, and a zero GUID in the text is refused too.
bool ParseClassID(const AnsiString& text, TGUID& clsid) {
  clsid = TGUID{};
  return text.size() == 38 && plat::TryStringToGUID(text, clsid) && clsid != TGUID{};
}

bool ReadFlag(qrv::IRegistryNode* node, const char* name) { return node->EntryByName(name)->Get_AsBoolean() != 0; }
Integer ReadInt(qrv::IRegistryNode* node, const char* name) { return node->EntryByName(name)->Get_AsInteger(); }
AnsiString ReadText(qrv::IRegistryNode* node, const char* name) { return node->EntryByName(name)->Get_AsString(); }

// The program number is logged negated, 15 as -15. ExecToolProgram passes 0 as count,
// ExecABLProgram the registry number. Without a session nothing is logged.
void AuditProgram(qrv::IClientSession* session, Integer progID, Integer count, const char* caption,
                  const AnsiString& path) {
  if (session) session->AuditEvent(AuditRunProgram, otPrograms, -progID, count, caption, path.c_str());
}

}  // namespace

const TGUID& ToolRegistryIID(Integer regNo) {
  if (regNo == RegSystem) return qrv::ISystemRegistry::IID;
  if (regNo == RegLocal) return qrv::IRemoteRegistry::IID;
  return qrv::IConfigRegistry::IID;
}

TpmTools::TpmTools(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(60);
  AssignScriptEvents();
  OnHandleRequest = [this](TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
}

// Every token counts as handled: the framework's common commands are not
// offered by this module.
bool TpmTools::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  static const std::pair<const char*, TCommandHandler> commands[] = {
      {"GetSectionTools", &TpmTools::GetSectionTools},
      {"ExecToolProgram", &TpmTools::ExecToolProgram},
      {"ExecABLProgram", &TpmTools::ExecABLProgram},
  };
  const AnsiString token = request->Get_Token();
  // The first matching name runs and ends the search; a token that matches no row runs nothing.
  for (const auto& [name, handler] : commands)
    if (SameText(token, name)) {
      (this->*handler)(session, request);
      break;
    }
  return true;
}

// Denies when in doubt: no session or no rights service counts as no rights. Otherwise the
// session's account leads to the section's rights bits, tested against the mask 7: rights 10 leave
// 2, so the tool may run, while rights 8 leave 0.
bool TpmTools::NoRights(qrv::IClientSession* session, Integer sectionID) {
  TComPtr<qrv::IUserConfig> rights;
  if (!session || !CheckInterface(rights) || !rights) return true;
  const Integer account = rights->GetUserAccount(session);
  const Integer userName = rights->GetAccountValue(account, 4);
  return (rights->GetObjectRights(session, userName, otWorkPlaceSection, sectionID) & ToolRightsMask) == 0;
}

// ---- listing

void TpmTools::GetSectionTools(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer sectionID = request->Get_IntPrm("SectionID");
  TComPtr<qrv::IConfigurator> configurator;
  if (!CheckInterface(configurator) || !configurator) return;
  // The caption is also the name of the registry node holding the section's tools, so without one
  // there is nothing to look up.
  const AnsiString caption = configurator->GetSectionCaption(sectionID);
  if (caption.empty()) return;
  // Missing rights do not shorten the list; ListNode only marks the tools that honour them.
  const bool noRights = NoRights(session, sectionID);
  const bool json = request->Get_IsJSON() != 0;
  for (Integer regNo : ToolRegistries) {
    TComPtr<qrv::ICommonRegistry> registry;
    // An unavailable registry is skipped so that the remaining ones are still listed.
    if (!CheckInterface(ToolRegistryIID(regNo), registry.PPV()) || !registry) continue;
    TComPtr<qrv::IRegistryKey> key = registry->OpenKey(AnsiString());
    if (!key) continue;
    const AnsiString base = AnsiString(ToolRoot) + "\\";
    // For a section captioned Sales, "Конфигурация\Меню\Sales" is listed under MenuBar and
    // "Конфигурация\Кнопки\Sales" under Buttons.
    for (const auto& [folder, target] : {std::pair{MenuFolder, "MenuBar"}, std::pair{ButtonFolder, "Buttons"}}) {
      TComPtr<qrv::IRegistryNode> node = key->Get_Node(base + folder + "\\" + caption);
      if (node && node->Exists()) ListNode(node.Get(), request, target, regNo, noRights, json);
    }
  }
}

// Walks the tree depth first. The result tells the calling level whether the node is a submenu or
// a tool that can be run itself.
bool TpmTools::ListNode(qrv::IRegistryNode* node, qrv::IXMLRequest* request, const AnsiString& resultPath,
                        Integer regNo, bool noRights, bool json) {
  TComPtr<qrv::IRegistryKey> key = node->Get_Owner();
  if (!key) return false;
  qrv::TAnsiStrings names;
  names.SetText(node->NodeNames());
  const AnsiString path = node->Get_Path();
  bool listed = false;
  for (Integer i = 0; i < names.Count(); ++i) {
    const AnsiString name = names.Get(i);
    if (name.empty()) continue;
    TComPtr<qrv::IRegistryNode> child = key->Get_Node(path + "\\" + name);
    // Skipping a hidden child before its item is made keeps its whole subtree out of the result.
    if (!child || ReadFlag(child.Get(), "Скрытый")) continue;
    const AnsiString itemPath = resultPath + "\\" + name;
    qrv::TXMLNodes* item = request->CreateResult()->Get_Handle()->NodeByName(itemPath, true);
    // A separator keeps its bare item but does not set listed, so a node holding nothing but
    // separators still counts as a tool.
    if (name == "-") continue;
    listed = true;
    if (child->EntryExists("Рисунок")) SetItemImage(item, ReadInt(child.Get(), "Рисунок"), json);
    item->SetBoolVal("Check", ReadFlag(child.Get(), "Фиксация"));
    // Path and Type are what the client sends back to run a tool, so an item with listed children
    // gets neither.
    if (!ListNode(child.Get(), request, itemPath, regNo, noRights, json)) {
      item->SetValue("Path", child->Get_Path());
      item->SetIntVal("Type", regNo);
    }
    // This only informs the client; the rights are checked again when the tool is run.
    if (ReadFlag(child.Get(), HonoursRightsEntry)) item->SetBoolVal("Disabled", noRights);
  }
  return listed;
}

// A JSON client gets an image file, any other client the picture number. The number is also the
// fallback for JSON when the resource service is missing.
void TpmTools::SetItemImage(qrv::TXMLNodes* item, Integer picture, bool json) {
  TComPtr<qrv::IResources> resources;
  if (json && CheckInterface(resources) && resources)
    item->SetValue("Image", resources->GetImageFile(qrv::ImageListMain, picture, nullptr));
  else
    item->SetIntVal("Image", picture);
}

// ---- running

TComPtr<qrv::IRegistryNode> TpmTools::ToolNode(const AnsiString& path, Integer regNo) {
  // The path comes from the client, so it is tested before a registry is opened.
  if (!IsToolPath(path)) return nullptr;
  TComPtr<qrv::ICommonRegistry> registry;
  if (!CheckInterface(ToolRegistryIID(regNo), registry.PPV()) || !registry) return nullptr;
  TComPtr<qrv::IRegistryKey> key = registry->OpenKey(AnsiString());
  TComPtr<qrv::IRegistryNode> node = key ? key->Get_Node(path) : nullptr;
  return node && node->Exists() ? node : nullptr;
}

// A tool that honours section rights needs a section that exists and a
// right on it; a request that names no section is refused like one
// without the right.
void TpmTools::CheckToolRights(qrv::IClientSession* session, qrv::IRegistryNode* tool, qrv::TXMLNodes* posted) {
  // A tool without this flag passes here with no section and no rights lookup.
  if (!ReadFlag(tool, HonoursRightsEntry)) return;
  qrv::TXMLNodes* params = posted ? posted->NodeByName("Params", false) : nullptr;
  // Without a posted tree or its Params node the section becomes 0, which the test below treats as
  // unknown.
  const Integer sectionID = params ? static_cast<Integer>(params->GetIntVal("SectionID")) : 0;
  TComPtr<qrv::IConfigurator> configurator;
  const bool known = sectionID != 0 && CheckInterface(configurator) && configurator &&
                     !configurator->GetSectionCaption(sectionID).empty();
  if (!known || NoRights(session, sectionID)) throw qrv::EWorkFlowError(NoRightsMessage);
}

// Runs a tool in one of three ways: its handler with a tool object, else its program with the
// Checked number, else its dialog. The rights check precedes the audit and the forwarding, so a
// refused tool causes neither. An empty path, missing script machine or unknown tool ends the
// command silently.
void TpmTools::ExecToolProgram(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const AnsiString path = request->Get_Param("Path");
  if (path.empty()) return;
  const Integer regNo = request->Get_IntPrm("Type");
  TComPtr<qrv::IABLMachine> machine;
  if (!CheckInterface(machine) || !machine) return;
  TComPtr<qrv::IRegistryNode> tool = ToolNode(path, regNo);
  if (!tool) return;
  plat::TOwned<qrv::TXMLRequest> posted(plat::Construct<qrv::TXMLRequest>());
  const bool hasPosted = LoadPostedTree(request, *posted);
  CheckToolRights(session, tool.Get(), hasPosted ? posted.get() : nullptr);
  const Integer handler = ReadInt(tool.Get(), HandlerEntry);
  // The handler wins: with handler 12 and program 30, program becomes 0 and only 12 is audited and
  // run.
  const Integer program = handler != 0 ? 0 : ReadInt(tool.Get(), ProgramEntry);
  // A tool that only opens a dialog is not audited here, and its posted tree is not forwarded.
  if (handler != 0 || program != 0) {
    AuditProgram(session, handler != 0 ? handler : program, 0, "", path);
    if (hasPosted) ForwardPosted(session, posted.get());
  }
  if (handler != 0) {
    TToolObject object;
    object.SetRegPath(path);
    object.SetRegNo(regNo);
    object.SetChecked(request->Get_BoolPrm("Checked"));
    RunWithToolObject(machine.Get(), session, handler, object);
  } else if (program != 0) {
    plat::TVariant result;
    plat::TVariant args(request->Get_IntPrm("Checked"));
    machine->ExecProgram(result, session, program, args);
  } else {
    ShowToolDialog(session, tool.Get());
  }
}

// The posted tree is a request of another module (named by its web
// identifier); that module handles it first and its reply is dropped.
void TpmTools::ForwardPosted(qrv::IClientSession* session, qrv::TXMLNodes* posted) {
  // The cast holds because ExecToolProgram creates posted as a TXMLRequest; any new caller must
  // pass one as well.
  auto* request = static_cast<qrv::TXMLRequest*>(posted);
  TGUID clsid = qrv::ClassIDOfWebIdent(request->Get_Module());
  TComPtr<qrv::IProjectModule> module;
  // A zero class or an unobtainable module is passed over without an error, and the tool's program
  // still runs.
  if (clsid != TGUID{} && CheckModule(clsid, module) && module) module->HandleRequest(session, request);
}

// Opens the dialog by building a request to "programs" and handling it on the session. Nothing
// happens when the tool's "Модуль" entry is not a valid class ID.
void TpmTools::ShowToolDialog(qrv::IClientSession* session, qrv::IRegistryNode* tool) {
  TGUID clsid{};
  const AnsiString text = ReadText(tool, "Модуль");
  if (!ParseClassID(text, clsid)) return;
  plat::TOwned<qrv::TXMLRequest> dialog(qrv::TXMLRequest::CreateWithParams("programs", "ExecuteModalDialog", ""));
  dialog->Set_Param("CLSID", text);
  dialog->Set_Param("Caption", ReadText(tool, "Заголовок диалога"));
  dialog->Set_IntPrm("Buttons", ToolDialogButtons);
  // A nonzero ObjType travels as a tree in the request's data, and xfRawData is set along with it;
  // for 0 neither is sent.
  if (const Integer objType = ReadInt(tool, "ObjType"); objType != 0) {
    qrv::TXMLNodes data;
    data.SetIntVal("ObjType", objType);
    data.SaveRawStream(dialog->Data());
    dialog->IncludeFlag(qrv::xfRawData);
  }
  dialog->HandleClientRequest(session);
}

// A service program runs only as the tool definition at Path names it, and
// under that tool's rights rule (its section given as SectionID).
void TpmTools::ExecABLProgram(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer progID = request->Get_IntPrm("ProgID");
  TComPtr<qrv::IABLMachine> machine;
  // 0 means no program in a tool definition, so a ProgID of 0 would match any tool whose handler
  // or program is unset.
  if (progID == 0 || !CheckInterface(machine) || !machine) return;
  const AnsiString path = request->Get_Param("Path");
  const Integer index = request->Get_IntPrm("Index");
  TComPtr<qrv::IRegistryNode> tool = ToolNode(path, index);
  // A tool with handler 12 and program 30 admits either number, and 31 raises. Unlike in
  // ExecToolProgram, a missing tool raises too.
  if (!tool || (ReadInt(tool.Get(), HandlerEntry) != progID && ReadInt(tool.Get(), ProgramEntry) != progID))
    throw qrv::EWorkFlowError("Программа не назначена инструменту");
  qrv::TXMLNodes section;
  // Rebuilds the Params and SectionID layout of a posted tree so that CheckToolRights serves both
  // commands.
  section.NodeByName("Params", true)->SetIntVal("SectionID", request->Get_IntPrm("SectionID"));
  CheckToolRights(session, tool.Get(), &section);
  // Checked is left unset, so a script reads it as false.
  TToolObject object;
  object.SetRegPath(path);
  object.SetRegNo(index);
  AuditProgram(session, progID, index, "Сервисная программа", path);
  RunWithToolObject(machine.Get(), session, progID, object);
}

// The handle is the tool's plain address and the caller owns the object, so a program must not
// keep it beyond the run. The program's result is dropped.
void TpmTools::RunWithToolObject(qrv::IABLMachine* machine, qrv::IClientSession* session, Integer progID,
                                 TToolObject& tool) {
  plat::TVariant result;
  plat::TVariant args(tool.Handle());
  machine->ExecProgram(result, session, progID, args);
}

// ---- script names

void TpmTools::AssignScriptEvents() {
  OnMapIdentifiers = [](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                        const qrv::TParamsProc&, const qrv::TMapPRMProc&) {
    mapType("ОбъектПанелиИнструментов", otToolObject, -1);
    mapIdent("Узел", snToolNode, otRegistryNode, true, nullptr, nullptr);
    mapIdent("Выбран", snToolChecked, 1, true, nullptr, nullptr);
  };
  OnGetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word) {
    // The mask removes the bits above the low 16: 0x1007F8 becomes 0x7F8, which is 2040,
    // snToolNode.
    if (p && objType == otToolObject) ScriptResult(p, index & ToolMemberMask);
  };
}

void TpmTools::ScriptResult(qrv::IProcessor* p, Integer index) {
  // The cast relies on OnGetResult letting through only objects of type otToolObject.
  auto* tool = static_cast<TToolObject*>(p->GetObj());
  if (!tool) {
    p->ClearResult();
    return;
  }
  if (index == snToolChecked) {
    p->SetBoolRes(tool->Checked());
    return;
  }
  if (index != snToolNode) return;
  // Stays null for an empty path or a missing script machine, and is then still set as the result.
  plat::Pointer node = nullptr;
  TComPtr<qrv::IABLMachine> machine;
  if (!tool->RegPath().empty() && CheckInterface(machine) && machine)
    node = machine->GetRegistryObject(p->GetSession().Get(), tool->RegNo(), tool->RegPath(), 0);
  p->SetPtrResult(node);
}

}  // namespace config
