// The commands of the parameters module (web identifier "params"): the set
// tree for dialogs, the settings dialog of a set, the grid of parameters and
// the exchange of sets with configuration files.
#include "mParams.h"

#include "CfgRegistry.h"
#include "DataList.h"
#include "DataMan.h"
#include "ParamObjects.h"
#include "PostedTree.h"
#include "PrjUtils.h"
#include "RecordManager.h"
#include "RegistryInf.h"
#include "StrUtils.h"
#include "Streams.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

#include <sstream>

namespace config {

namespace param_commands {

// The script processor module and the script utilities module.
const plat::TGUID CLSID_ABLRunner = "{402D8060-D46B-11D4-B979-AEFA9C465309}"_guid;
const plat::TGUID CLSID_ABLLib = "{42B8EC11-7E3A-11D4-B5EF-0001029B5254}"_guid;
// The object type of parameter data types in the script utilities module.
constexpr Integer otParamDataTypes = 2063;

const char* const ParamCommands[] = {"ResetParams",   "GetDialogParams", "GetGroupTree",      "HandleRecords",
                                "GetParamDataTypes", "GetParamModules", "GetDocInitialScript", "ChangeTreeNodes",
                                "GetParamValues", "SetParamValues", "GetAttrValues",     "CheckPath",
                                "SaveConfigNodes", "LoadConfigNodes"};
// HandleCommand switches on the index of the name in ParamCommands, so both lists must keep the
// same order.
enum TCommand {
  cmResetParams, cmGetDialogParams, cmGetGroupTree, cmHandleRecords, cmGetParamDataTypes, cmGetParamModules,
  cmGetDocInitialScript, cmChangeTreeNodes, cmGetParamValues, cmSetParamValues, cmGetAttrValues, cmCheckPath,
  cmSaveConfigNodes, cmLoadConfigNodes
};
// Fourteen names match a last value of 13. The check catches a name or value added on one side
// alone, but not two entries that have changed places.
static_assert(std::size(ParamCommands) == cmLoadConfigNodes + 1);

// Entries that are empty, zero or not a number are dropped, as 0 stands for no key: "5,,x,7" gives
// 5 and 7. Order and repeated keys are kept.
std::vector<Integer> ParseKeys(const AnsiString& text) {
  std::vector<Integer> keys;
  std::stringstream items(text);
  AnsiString item;
  while (std::getline(items, item, ','))
    if (const Integer key = qrv::AnsiStrToIntDef(item, 0); key != 0) keys.push_back(key);
  return keys;
}

}  // namespace param_commands

// Passes an administrator or a session with configuration enabled and throws for others, a null
// session included. Callers run it before their first change, so a refusal leaves nothing half
// done.
void CheckParamsRight(qrv::IClientSession* session) {
  if (!session || (!session->IsAdmin() && !session->GetConfigEnabled()))
    throw plat::Exception("Нет прав на выполнение операции");
}

// Must run before HandleGridRequest and AssignParamFieldTexts, since both use FrmMain without
// testing it.
void TpmParams::SetupRecordManager() {
  FrmMain = plat::Construct<qrv::TRecordManager>(this);
  FrmMain->SetName("rmMain");
  FrmMain->SetDefaultDataMan(FssParamSet);
  FrmMain->SetGetAllFields(false);
  // The keys of a set's own parameters, without the handler program.
  FrmMain->OnGetParentKeys = [this](qrv::TClientContext*, Integer, Integer group, AnsiString& keys,
                                    const AnsiString&) {
    qrv::TDataList* list = NewParamList();
    // NewParamList hands over a raw list; the holder takes it at once, so it is freed even if
    // filling it throws.
    std::unique_ptr<qrv::TDataList, void (*)(qrv::TDataList*)> holder(list, [](qrv::TDataList* l) { plat::Free(l); });
    FillParamList(nullptr, group, list, 0, 0, false);
    keys.clear();
    for (Integer i = 0; i < list->Count(); ++i) {
      // Get_Sector reads the current record, so the list has to be moved to each row first. Rows
      // with keys 12 and 15 give "12,15", and a set without parameters gives an empty text.
      list->SetRecordIndex(i);
      keys += (i ? "," : "") + std::to_string(list->Get_Sector(pfID)->Get_AsInteger());
    }
    return true;
  };
}

bool TpmParams::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  using namespace param_commands;
  // A token missing from ParamCommands matches no case and returns false, which tells the caller
  // that the command was not handled here.
  switch (qrv::AnsiStringIndex(request->Get_Token(), ParamCommands)) {
    case cmResetParams:
      GetParamColumns(session, request->Get_IntPrm("ID"), request->CreateResult().Get(),
                      request->Get_IntPrm("Options"), 0);
      return true;
    case cmGetDialogParams: {
      TComPtr<qrv::IXMLNodes> result = request->CreateResult();
      result->Set_Value("Title", "Наборы параметров");
      result->Set_Value("DlgType", "tree");
      return true;
    }
    case cmGetGroupTree:
      GetGroupTree(request);
      return true;
    case cmHandleRecords:
      HandleGridRequest(session, request);
      return true;
    case cmGetParamDataTypes: {
      TComPtr<qrv::IProjectModule> utilities;
      TComPtr<qrv::IAnsiStrings> items;
      // The tests run from left to right, so the result is created only after the utilities module
      // is bound; without that module the request gets no result from here.
      if (CheckModule(CLSID_ABLLib, utilities) && utilities &&
          request->CreateResult()->ItemByName("Items", plat::WordTrue)->GetParamList(items) && items)
        utilities->GetObjectValues(session, otParamDataTypes, items.Get(), 0, 0);
      return true;
    }
    case cmGetParamModules:
      GetParamModules(request);
      return true;
    case cmGetDocInitialScript:
      GetDocInitialScript(request);
      return true;
    case cmChangeTreeNodes:
      ChangeTreeNodes(session, request);
      return true;
    case cmGetParamValues:
      GetParamValuesCommand(session, request);
      return true;
    case cmSetParamValues:
      // SetParamValuesCommand is not given the session and cannot check the right itself, so the
      // check has to come before it.
      CheckParamsRight(session);
      SetParamValuesCommand(request);
      return true;
    case cmGetAttrValues: {
      TComPtr<qrv::IAnsiStrings> items;
      if (!request->CreateResult()->ItemByName("Items", plat::WordTrue)->GetParamList(items) || !items) return true;
      // ID goes to FlagNames, which the grid calls with a parameter's pfParamMapID, so it is not
      // the key of a set. A name that is already in the list is not added twice.
      for (const AnsiString& name : FlagNames(request->Get_IntPrm("ID")))
        if (items->IndexOf(name) < 0) items->Add(name);
      return true;
    }
    case cmCheckPath:
      CheckPath(session, request);
      return true;
    case cmSaveConfigNodes:
      SaveConfigNodes(session, request);
      return true;
    case cmLoadConfigNodes:
      LoadConfigNodes(session, request);
      return true;
  }
  return false;
}

void TpmParams::GetGroupTree(qrv::IXMLRequest* request) {
  const Integer group = request->Get_IntPrm("GroupID");
  Integer current = request->Get_IntPrm("Current");
  // Current wins; ObjRef is read only when Current is missing or zero.
  if (current == 0) current = request->Get_IntPrm("ObjRef");
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  // The sets to open below the group, from the top down to the current
  // set's parent.
  std::vector<Integer> opened;
  if (current != 0) {
    result->Set_IntVal("Current", current);
    // Group 0 is the root and counts as reached from the start. Any other group must turn up among
    // the ancestors, or the current set does not lie below it.
    bool reached = group == 0;
    for (Integer ancestor : Ancestors(current)) {
      if (ancestor == group) {
        reached = true;
        break;
      }
      // Ancestors come nearest first, so each goes in front. With sets 1, 4 and 9 nested in that
      // order, group 0 and current set 9, the list becomes 1, 4; with group 1 it is just 4.
      opened.insert(opened.begin(), ancestor);
    }
    // When the group is not above the current set, the collected path belongs to another branch,
    // so the tree is written with nothing expanded.
    if (!reached) opened.clear();
  }
  // The function calls itself through the captured reference, which is why it has a named
  // std::function type. Depth is the position in opened that a child must match to be expanded.
  std::function<void(qrv::TXMLNodes*, Integer, size_t)> writeChildren = [&](qrv::TXMLNodes* parent, Integer set,
                                                                            size_t depth) {
    for (const TParamSetNode& child : ChildSets(set)) {
      qrv::TXMLNodes* item = parent->CreateNode("item");
      item->SetValue("id", std::to_string(child.ID));
      item->SetValue("text", child.Name);
      if (plat::AnsiSameText(child.Name, SettingsSetName)) item->SetIntVal("Image", SettingsSetImage);
      // A collapsed set that has children is marked as no leaf, but its children are not written;
      // they can be requested with its key as GroupID.
      item->SetValue("leaf", ChildSets(child.ID).empty() ? "true" : "false");
      if (depth < opened.size() && opened[depth] == child.ID) {
        item->SetValue("expanded", "true");
        writeChildren(item, child.ID, depth + 1);
      }
    }
  };
  writeChildren(result->Get_Handle()->NodeByName("Tree", true), group, 0);
}

// Finding a path is open to every session; making its missing sets
// changes the configuration.
void TpmParams::CheckPath(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const AnsiString path = request->Get_Param("Path");
  Integer id = FindParamSet(path, plat::WordFalse);
  // A blank path answers ID 0 without a check of rights. A path that is already found never gets
  // here, so reading needs no right.
  if (id == 0 && !qrv::TrimAnsiStr(path).empty()) {
    CheckParamsRight(session);
    id = FindParamSet(path, plat::WordTrue);
  }
  request->CreateResult()->Set_IntVal("ID", id);
}

void TpmParams::ChangeTreeNodes(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const AnsiString command = request->Get_Param("Command");
  // The right is checked before any work, and for the three writing commands alone. Another
  // command falls through the branches below and gets its own ID back.
  for (const char* writing : {"Insert", "Modify", "Delete"})
    if (plat::AnsiSameText(command, writing)) CheckParamsRight(session);
  Integer id = request->Get_IntPrm("ID");
  // The context can be null only for a command that writes nothing, because the check above has
  // already refused a writing command without a session.
  qrv::TClientContext* context = session ? TProjectModule::GetContext(session) : nullptr;
  if (plat::AnsiSameText(command, "Insert")) {
    id = InsertSet(request->Get_IntPrm("ParentID"), request->Get_Param("Text"), context);
  } else if (plat::AnsiSameText(command, "Modify")) {
    RenameSet(id, request->Get_Param("Text"), context);
  } else if (plat::AnsiSameText(command, "Delete")) {
    DeleteSet(id, context);
    // The deleted key must not be answered as the current one, so the client gets 0. An insert
    // answers the key of the new set instead.
    id = 0;
  }
  request->CreateResult()->Set_IntVal("ID", id);
}

void TpmParams::GetParamValuesCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer setID = request->Get_IntPrm("ID");
  const Integer settings = SettingsSetOf(setID);
  // A set without a settings set has nothing to edit, so the method leaves before a result is
  // created.
  if (settings == 0) return;
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  TComPtr<qrv::IXMLNodes> items = result->ItemByName("Items", plat::WordTrue);
  // The parameters of the settings set become the items, and the loop then adds to each the value
  // that setID holds under its short name. Two sets are at work here: settings describes the
  // fields, setID owns the values.
  GetParamColumns(session, settings, items.Get(), 0, 0);
  qrv::TXMLNodes* node = items->Get_Handle();
  for (Integer i = 0; i < node->GetNodeCount(); ++i) {
    qrv::TXMLNodes* item = node->GetNode(i);
    const AnsiString shortName = item->GetValue("ShortName");
    // A check state is a plain number with 0 as its default, so it is sent as such and skips the
    // reference and the texts worked out below.
    if (qrv::AnsiStrToIntDef(item->GetValue("DataType"), -1) == ptCheckState) {
      item->SetIntVal("CheckState", GetSharedValueByName(settings, setID, shortName, 0));
      continue;
    }
    const Integer ref = GetSetupValue(setID, shortName);
    item->SetIntVal("ObjRef", ref);
    // Settings are values of the configuration: their strings are its own.
    qrv::TParamObjectInfo info;
    info.Context = session ? TProjectModule::GetContext(session) : nullptr;
    info.DataType = static_cast<Integer>(qrv::AnsiStrToIntDef(item->GetValue("DataType"), -1));
    const AnsiString module = item->GetValue("Module");
    // The class is added only when the item names a module and that name resolves; otherwise the
    // value is described by its data type alone.
    if (const plat::TGUID clsid = qrv::ClassIDOfWebIdent(module); !module.empty() && clsid != plat::TGUID{})
      info.SetGUIDInfo(clsid);
    info.ServerID = 1;
    info.ObjRef = ref;
    // Both texts come from the same reference: the short name is for showing, the full one for the
    // edit field.
    item->SetValue("Value", qrv::GetParamObjectText(info, qrv::onfShortName, 0));
    item->SetValue("EditVal", qrv::GetParamObjectText(info, qrv::onfFullName, 0));
  }
  TParamSetNode set;
  FindSet(setID, set);
  result->Set_Value("Title", "Настройка (#" + std::to_string(setID) + "): " + set.Name);
  result->Set_BoolVal("Result", plat::WordTrue);
}

// Takes back what GetParamValuesCommand sent: each posted node is named after a parameter's short
// name and carries the chosen reference in ObjRef. If no tree can be loaded, nothing is written.
void TpmParams::SetParamValuesCommand(qrv::IXMLRequest* request) {
  plat::TOwned<qrv::TXMLNodes> posted(plat::Construct<qrv::TXMLNodes>());
  if (!qrv::LoadPostedTree(request, *posted)) return;
  const Integer setID = request->Get_IntPrm("ID");
  for (Integer i = 0; i < posted->GetNodeCount(); ++i) {
    qrv::TXMLNodes* node = posted->GetNode(i);
    SetSetupValue(setID, node->Name(), static_cast<Integer>(node->GetIntVal("ObjRef")));
  }
}

void TpmParams::GetDocInitialScript(qrv::IXMLRequest* request) {
  const AnsiString fieldName = request->Get_Param("FieldName");
  qrv::TDataField* field = FssParamSet->FieldByName(fieldName);
  AnsiString procedure;
  // The field's caption becomes the procedure name, and a name cannot hold spaces: "При вводе"
  // turns into "Привводе".
  for (char c : field->DisplayLabel())
    if (c != ' ') procedure += c;
  AnsiString params;
  AnsiString resultType;
  const AnsiString name = field->FieldName();
  // The signature depends on the event: closing the list also passes the list and an index and
  // returns an integer, opening it passes the list, and the others pass the parameter alone. An
  // unlisted field gets empty brackets.
  if (plat::AnsiSameText(name, "OnCloseUpList")) {
    params = "П: ДиалоговыйПараметр; Список: Список; Индекс: целое";
    resultType = ": целое";
  } else if (plat::AnsiSameText(name, "OnDropDown")) {
    params = "П: ДиалоговыйПараметр; Список: Список";
  } else if (plat::AnsiSameText(name, "OnChange") || plat::AnsiSameText(name, "OnEdit") ||
             plat::AnsiSameText(name, "OnGetText") || plat::AnsiSameText(name, "OnInitialize")) {
    params = "П: ДиалоговыйПараметр";
  }
  plat::TGUID clsid{};
  plat::TryStringToGUID(StrGUID(), clsid);
  TComPtr<qrv::IConfigurator> configurator = Configurator();
  // The script includes this module by its configured name; without the configurator the class
  // identifier takes its place.
  const AnsiString moduleName = configurator ? configurator->GetModuleNameOfCLSID(clsid) : StrGUID();
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  result->Set_Value("Text", "включить \"" + moduleName + "\";\r\n\r\n" + procedure + "(" + params + ")" + resultType +
                                ";\r\nначало\r\n  \r\nконец");
  TParamRecord param;
  // The title joins the parameter's name and the procedure, and stays empty when ID finds no
  // parameter.
  result->Set_Value("Title", FindParam(request->Get_IntPrm("ID"), param) ? param.Name + "-" + procedure : AnsiString());
}

// Data type 14 picks a binding folder of the configuration registry; object
// types pick one of the modules the configuration lists (kind 1).
void TpmParams::GetParamModules(qrv::IXMLRequest* request) {
  const Integer dataType = request->Get_IntPrm("DataType");
  // Data types that are neither configuration strings nor object types have no module to choose,
  // so they leave before a result is created.
  if (dataType != ptConfigString && dataType < ptFirstObjectType) return;
  TComPtr<qrv::IAnsiStrings> items;
  if (!request->CreateResult()->ItemByName("Items", plat::WordTrue)->GetParamList(items) || !items) return;
  const AnsiString text = dataType == ptConfigString ? BindingFolderNames() : ModuleNames();
  if (!text.empty()) items->Set_Text(text);
}

AnsiString TpmParams::BindingFolderNames() {
  qrv::TRegistryHelper registry(Project());
  if (!registry.OpenPath("Конфигурация\\Справочники\\Привязки", qrv::IConfigRegistry::IID)) return {};
  AnsiString text;
  // Names are joined with line breaks because GetParamModules hands the whole text to Set_Text as
  // a list; the break goes before every name but the first, so no empty last line appears.
  for (Integer i = 0; i < registry.CountOfEntries(); ++i) text += (i ? "\r\n" : "") + registry.NameOfEntry(i);
  return text;
}

AnsiString TpmParams::ModuleNames() {
  TComPtr<qrv::IConfigurator> configurator = Configurator();
  if (!configurator) return {};
  plat::TOwned<qrv::TXMLNodes> modules(plat::Construct<qrv::TXMLNodes>("Modules"));
  configurator->GetInterfaceList(qrv::NodeInterface(modules.get()).Get(), 1);
  AnsiString text;
  for (Integer i = 0; i < modules->GetNodeCount(); ++i)
    text += (i ? "\r\n" : "") + modules->GetNode(i)->GetValue("Name");
  return text;
}

void TpmParams::SaveConfigNodes(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  plat::TOwned<qrv::TXMLNodes> tree(plat::Construct<qrv::TXMLNodes>("config"));
  qrv::LoadPostedTree(request, *tree);
  // The root is named again after loading, so the saved tree is called config whatever the posted
  // root was called.
  tree->SetName("config");
  const AnsiString path = request->Get_Param("Path");
  // A path takes precedence over NodeID, and it is only looked up: saving does not create the sets
  // missing from it.
  const Integer setID = path.empty() ? request->Get_IntPrm("NodeID") : FindParamSet(path, plat::WordFalse);
  // Keys are considered only when no set was found or given. A set number that does not exist
  // writes nothing and does not fall back to them.
  if (setID != 0) {
    TParamSetNode node;
    if (FindSet(setID, node)) WriteParamSet(session, tree.get(), setID, {});
  } else if (const std::vector<Integer> keys = param_commands::ParseKeys(request->Get_Param("Keys")); !keys.empty()) {
    WriteParamSet(session, tree.get(), 0, keys);
  }
  qrv::TXMLNodes* result = request->CreateResult()->Get_Handle();
  // The answer is the tree's raw stream, so whatever the result's data held is dropped before the
  // stream is written into it.
  result->FreeData();
  tree->SaveRawStream(result->Data());
}

void TpmParams::LoadConfigNodes(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  // The right is checked before the posted tree is read, so a refused session gets the exception
  // whether or not its post could be loaded.
  CheckParamsRight(session);
  plat::TOwned<qrv::TXMLNodes> tree(plat::Construct<qrv::TXMLNodes>("config"));
  if (!qrv::LoadPostedTree(request, *tree)) return;
  ImportConfigNodes(session, qrv::NodeInterface(tree.get()).Get());
}

}  // namespace config
