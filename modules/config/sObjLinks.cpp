// The object links module's commands, the texts of its two tables' columns
// and the names it offers to scripts.
#include "mObjLinks.h"
#include "mConfig.h"

#include "Collation.h"
#include "DataMan.h"
#include "ModuleLoader.h"
#include "ParamObjects.h"
#include "RecordManager.h"
#include "ScriptArgs.h"
#include "StrUtils.h"
#include "UText.h"
#include "XMLRequest.h"
#include "uConfigTables.h"

namespace config {

using qrv::AsPointer;
using qrv::StrParamText;

namespace {

// The values are positions in LinkCommands, because HandleCommand switches on the index
// AnsiStringIndex finds there. A new command needs its name and its number at the same place in
// both lists.
enum TObjLinksCommand : Integer { lcHandleRecords = 0, lcObjTypeItems = 1, lcObjUpdateItems = 2 };
const char* const LinkCommands[] = {"HandleRecords", "GetObjTypeItems", "GetObjUpdateItems"};

// The script utility module's list of script object types; only the types
// of modules (numbered from 2000) are offered.
constexpr const char* ScriptUtilityCLSID = "{42B8EC11-7E3A-11D4-B5EF-0001029B5254}";
constexpr Integer otScriptObjType = 2063;
constexpr Integer FirstModuleObjType = 2000;
// Both the module list of GetObjUpdateItems and the name lookup of the CLSID column pass this
// kind, so a name picked from the list is looked up among modules of the same kind.
constexpr Integer ModuleKind = 1;

// Script member numbers, as mapped below and as the machine hands them back.
enum TObjLinksName : Integer {
  // One switch in ScriptResult serves the global names and the members of the link manager without
  // looking at the object type, so a number must not repeat between the two groups. It must also
  // fit in 16 bits, or LinkMemberMask would cut it.
  lnPrepare = 101,
  lnCheck = 102,
  lnAdd = 103,
  lnDialog = 104,
  lnManager = 105,
  lnCanDelete = 106,
  lnConnection = 2072,
  lnCreateLink = 2073,
  lnDeleteLink = 2074,
  lnCheckLinks = 2075,
  lnShowLinks = 2076,
};
constexpr Integer otLinkManager = 2071;
constexpr Integer otConnection = 1300;
constexpr Integer LinkMemberMask = 0xFFFF;
constexpr const char* LinksDialogCLSID = "{F86045F1-F4E6-49F7-B199-DAB7EF3B6880}";

}  // namespace

// ---- commands

// Every command is this module's: those it does not know answer nothing.
bool TpmObjLinks::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  switch (qrv::AnsiStringIndex(request->Get_Token(), LinkCommands)) {
    case lcHandleRecords:
      // The record manager works in the client context of a session, so without a session the
      // request is passed over, though the command still counts as handled.
      if (session) FrmMain->HandleRequest(GetContext(session), request);
      break;
    case lcObjTypeItems: GetObjTypeItems(session, request); break;
    case lcObjUpdateItems: GetObjUpdateItems(request); break;
  }
  return true;
}

// The result and its Items node are made before the checks, so a missing session or a failed
// lookup still answers with an empty list rather than with no result.
void TpmObjLinks::GetObjTypeItems(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  TComPtr<qrv::IXMLNodes> items = request->CreateResult()->ItemByName("Items", plat::WordTrue);
  TComPtr<qrv::IAnsiStrings> list;
  if (!session || !items->GetParamList(list) || !list) return;
  qrv::TParamObjectInfo info;
  info.Context = GetContext(session);
  info.DataType = otScriptObjType;
  info.SetGUIDInfo(ScriptUtilityCLSID);
  qrv::TAnsiStrings values;
  if (!qrv::GetParamObjectValues(info, &values)) return;
  // Each type goes out as its name with its number attached. With the limit of 2000, a type
  // numbered 1300 is left out and one numbered 2063 is kept.
  for (Integer i = 0; i < values.Count(); ++i)
    if (values.GetObjectValue(i) >= FirstModuleObjType) list->AddObjRef(values.Get(i), values.GetObjectValue(i));
}

// Answers with the bare names of the configuration's modules. Without the configurator service the
// list stays empty, but the result already exists.
void TpmObjLinks::GetObjUpdateItems(qrv::IXMLRequest* request) {
  TComPtr<qrv::IXMLNodes> items = request->CreateResult()->ItemByName("Items", plat::WordTrue);
  TComPtr<qrv::IAnsiStrings> list;
  TComPtr<qrv::IConfigurator> configurator;
  if (!items->GetParamList(list) || !list || !CheckInterface(configurator) || !configurator) return;
  plat::TOwned<qrv::TXMLNodes> modules(plat::Construct<qrv::TXMLNodes>());
  // The list is filled through an interface on the tree owned here; the temporary interface lives
  // until the call ends, so the raw pointer stays valid for it.
  configurator->GetInterfaceList(qrv::NodeInterface(modules.get()).Get(), ModuleKind);
  for (Integer i = 0; i < modules->GetNodeCount(); ++i) list->Add(modules->GetNode(i)->GetValue("Name"));
}

// ---- column texts

// Type numbers are shown by the script mapper's names, module classes by
// the configuration's module names.
void TpmObjLinks::AssignFieldTexts() {
  // The handlers set below keep a pointer to this module and look the services up again at each
  // call, so the module must outlive the last use of these fields.
  qrv::TDataField* objType = Field(FssABLObjTypes, "ObjType");
  objType->OnGetText = [this](qrv::TDataField* f, const void* buf, qrv::TSessionContext*, AnsiString& text, bool) {
    const Integer type = f->GetAsInteger(buf);
    TComPtr<qrv::IABLMapper> mapper;
    // The conditional covers the whole test: without a mapper, type 2063 is shown as "Тип (2063)".
    text = CheckInterface(mapper) && mapper ? mapper->GetObjTypeName(type) : "Тип (" + std::to_string(type) + ")";
  };
  objType->OnSetText = [this](qrv::TDataField* f, void* buf, qrv::TSessionContext* context, const AnsiString& text) {
    if (text.empty()) {
      f->SetAsInteger(buf, 0);
      return;
    }
    // Without the mapper a typed name cannot be turned into a number, so the stored one is kept
    // instead of being cleared.
    TComPtr<qrv::IABLMapper> mapper;
    if (!CheckInterface(mapper) || !mapper) return;
    // The mapper answers -1 (or 0) for a name it does not know: the number stays.
    const Integer type = mapper->GetModuleObjType(context ? context->Session() : nullptr, text, AnsiString());
    if (type > 0) f->SetAsInteger(buf, type);
  };
  qrv::TDataField* clsid = Field(FssABLObjUpdates, "CLSID");
  clsid->OnGetText = [this](qrv::TDataField* f, const void* buf, qrv::TSessionContext*, AnsiString& text, bool) {
    // The stored text is the answer unless all the tests below pass, so a malformed class
    // identifier or a missing configurator shows the raw value.
    text = f->GetAsString(buf);
    plat::TGUID guid{};
    TComPtr<qrv::IConfigurator> configurator;
    if (qrv::IsValidStrGUID(text) && plat::TryStringToGUID(text, guid) && CheckInterface(configurator) &&
        configurator)
      text = configurator->GetModuleNameOfCLSID(guid);
  };
  clsid->OnSetText = [this](qrv::TDataField* f, void* buf, qrv::TSessionContext*, const AnsiString& text) {
    if (text.empty()) {
      f->SetAsString(buf, AnsiString());
      return;
    }
    TComPtr<qrv::IConfigurator> configurator;
    if (!CheckInterface(configurator) || !configurator) return;
    plat::TGUID guid{};
    configurator->GetCLSIDOfIdent(guid, text, ModuleKind);
    // The identifier starts as all zeros, and if the lookup leaves it so, the field is emptied.
    // This differs from ObjType, where an unknown name keeps the old number.
    f->SetAsString(buf, guid == plat::TGUID{} ? AnsiString() : plat::GUIDToString(guid));
  };
}

// ---- script names

void TpmObjLinks::AssignScriptEvents() {
  OnMapIdentifiers = [](plat::TObject*, const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                        const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm) {
    // The link members take key before type for both objects. МожноУдалитьОбъект below takes the
    // type first, so the two orders must not be mixed when parameters are read by position.
    const auto fourKeys = [&] {
      return params({prm("КлючМастера", 1), prm("ТипМастера", 1), prm("КлючОбъекта", 1), prm("ТипОбъекта", 1)});
    };
    mapType("", 0, -1);
    mapIdent("НачатьИзменениеОбъекта", lnPrepare, 0, true, params({prm("ТипОбъекта", 1)}), nullptr);
    mapIdent("ИзменитьОбъект", lnAdd, 0, true, params({prm("СтароеЗначение", 1), prm("НовоеЗначение", 1)}), nullptr);
    mapIdent("ЗакончитьИзменениеОбъекта", lnCheck, 1, true, nullptr, nullptr);
    mapIdent("ОткрытьДиалогИзмененияОбъектов", lnDialog, 0, true, nullptr, nullptr);
    // The result type given here is the number that mapType registers below for
    // МодульЗависимостей, which is how a script gets from this name to the link members.
    mapIdent("МенеджерСвязей", lnManager, otLinkManager, true, nullptr, nullptr);
    mapIdent("МожноУдалитьОбъект", lnCanDelete, 1, true,
             params({prm("ТипОбъекта", 1), prm("КлючОбъекта", 1), prm("[ТекстОшибки]", 3), prm("[БезСообщения]", 1),
                     prm("[КлассМодуля]", 3)}),
             nullptr);
    mapType("МодульЗависимостей", otLinkManager, -1);
    mapIdent("Подключение", lnConnection, otConnection, true, nullptr, nullptr);
    mapIdent("СоздатьСвязь", lnCreateLink, 1, true, fourKeys(), nullptr);
    mapIdent("УдалитьСвязь", lnDeleteLink, 1, true, fourKeys(), nullptr);
    mapIdent("ПроверитьСвязи", lnCheckLinks, 1, true, fourKeys(), nullptr);
    mapIdent("ПоказатьСвязи", lnShowLinks, 0, true, params({prm("КлючОбъекта", 1), prm("ТипОбъекта", 1)}), nullptr);
  };
  OnGetResult = [this](plat::TObject*, qrv::IProcessor* p, Integer index, plat::Word objType, plat::Word count) {
    // Just the two types mapped above are served. The mask keeps the low 16 bits of the index:
    // 0x10065 becomes 0x65, which is 101, lnPrepare.
    if (p && (objType == 0 || objType == otLinkManager)) ScriptResult(p, index & LinkMemberMask, count);
  };
}

void TpmObjLinks::ScriptResult(qrv::IProcessor* p, Integer index, Integer paramCount) {
  const bool watching = p->GetWatching() != 0;
  switch (index) {
    // The three update calls share the client context of the script's session: this one names the
    // object type, lnAdd passes pairs of old and new values, and lnCheck asks for the outcome.
    case lnPrepare: GetContext(p->GetSession().Get())->PrepareABLObjUpdate(static_cast<Integer>(p->GetIntParam(0))); break;
    case lnAdd: GetContext(p->GetSession().Get())->AddABLObjValues(p->GetIntParam(0), p->GetIntParam(1)); break;
    // While the processor is watching, the check is not run; the watch is switched off instead and
    // no result is set.
    case lnCheck:
      if (watching)
        p->DisableWatch();
      else
        p->SetIntResult(GetContext(p->GetSession().Get())->CheckABLObjUpdate() ? 1 : 0);
      break;
    case lnDialog: ShowLinksDialog(p); break;
    case lnCanDelete: CanDeleteFromScript(p, paramCount); break;
    case lnConnection:
      p->SetPtrResult(AsPointer(FqmConf->ServerID()));
      break;
    case lnCreateLink:
      if (watching)
        p->DisableWatch();
      else
        p->SetIntResult(0);
      break;
    case lnDeleteLink:
      if (watching)
        p->DisableWatch();
      else
        p->SetBoolRes(plat::WordFalse);
      break;
    case lnCheckLinks: p->SetBoolRes(plat::WordFalse); break;
  }
}

// A refusal leaves the validating module's text in the optional text
// parameter and, unless the script asked for silence, stops the script
// with it.
void TpmObjLinks::CanDeleteFromScript(qrv::IProcessor* p, Integer paramCount) {
  plat::TOwned<qrv::TXMLNodes> tree(plat::Construct<qrv::TXMLNodes>());
  // The module name travels in the same tree that brings back the refusal text. It is the fifth,
  // optional parameter, so it is read when at least five were passed and is empty otherwise.
  tree->SetValue("Module", paramCount > 4 ? StrParamText(p, 4) : AnsiString());
  TComPtr<qrv::IXMLNodes> info = qrv::NodeInterface(tree.get());
  const bool allowed = CanDeleteObject(p->GetSession().Get(), static_cast<Integer>(p->GetIntParam(0)),
                                       p->GetIntParam(1), info.Get()) != 0;
  // The result is set before a refusal can throw, so a script that asked for silence still
  // receives 0.
  p->SetIntResult(allowed ? 1 : 0);
  if (allowed) return;
  const AnsiString message = info->Get_Content();
  if (paramCount > 2)
    if (qrv::TText* text = p->GetStrParam(2)) text->Assign(message);
  // With two or three parameters a refusal throws; with four it throws when the fourth is 0, and a
  // fourth of 1 lets the script go on.
  if (paramCount <= 3 || p->GetIntParam(3) == 0) throw qrv::EWorkFlowError(message);
}

void TpmObjLinks::ShowLinksDialog(qrv::IProcessor* p) {
  // The request is held with its own deleter because it has to go back through plat::Free; this
  // way it is released even if handling it throws.
  std::unique_ptr<qrv::TXMLRequest, void (*)(qrv::TXMLRequest*)> request(
      qrv::TXMLRequest::CreateWithParams("programs", "ExecuteModalDialog", ""),
      [](qrv::TXMLRequest* r) { plat::Free(r); });
  request->Set_Param("CLSID", LinksDialogCLSID);
  request->Set_Param("Caption", "Настройка связей объектов");
  request->Set_IntPrm("Buttons", 2);
  request->HandleClientRequest(p->GetSession().Get());
}

}  // namespace config
