// The web commands of the organisations directory ("organizations"): one
// table from command word to handler; the directory window's layout with
// the detail pages of an organisation, the two grids, the selection
// dialog, the address page, the tools menu and the main organisation.
// Words whose handlers are not here yet fall through to the commands every
// module answers.
//
// Writing commands need the administrator or the change bit on
// organisations; nothing is written when they are refused.
#include "mOrgs.h"

#include "AddressX.h"
#include "CfgRegistry.h"
#include "ConfigX.h"
#include "ModuleLoader.h"
#include "ProjectX.h"
#include "RegistryX.h"
#include "StringsX.h"
#include "ValueTexts.h"
#include "DataMan.h"
#include "FormatText.h"
#include "StrUtils.h"
#include "ParamValue.h"
#include "ParamsX.h"
#include "PrjDataMan.h"
#include "SrvUtils.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

namespace orgs {

const char* const SNoRights = "Недостаточно прав для выполнения операции!";
const char* const SGroupHasOrgs = "Раздел содержит организации, необходимо сначала удалить их";
const char* const STooManyOrgs = "Слишком много организаций в одном запросе";
const char* const SBadOrgList = "Неверный список организаций";

namespace {

// Key of the configuration registry under which LayoutDetails looks for extra detail pages; each
// key below it becomes one page, with the key's name as the page's caption.
constexpr const char* BuiltInObjects = "Конфигурация\\Организации\\Встроенные объекты";
constexpr const char* DialogCLSID = "{2AC0E428-23CD-49F6-AF96-3DB9D6B7AD0A}";
constexpr const char* AccountsPageCLSID = "{295EA015-4573-4AD9-922A-A14CE0FD9C78}";
constexpr const char* AddressPageCLSID = "{AE5A67E0-EBEB-11D5-900D-000021E6A31F}";
constexpr const char* ExtraPageCLSID = "{D8402CE6-6582-4F0D-A82D-C2D9CA73F79E}";
// The packed option bit the grid reads as a hidden column.
constexpr Integer HiddenOption = 0x2000;
constexpr Integer orChange = 2;
// Upper limit on the items of one MoveObjects list. OrgIDList counts items before it drops
// repeats, so 10000 items pass and the 10001st refuses the request, even when it repeats an
// earlier one.
constexpr size_t MaxMovedOrgs = 10000;

qrv::TXMLNodes* ResultNode(qrv::IXMLRequest* request) { return request->CreateResult()->Get_Handle(); }

// A column of a grid's column set.
struct TColumnSpec {
  const char* Field;
  const char* Caption;
  // The two lists of a spec are views of arrays that live only as long as the call's full
  // expression, so NewColumnSet reads them at once and a spec must not be kept for later.
  std::initializer_list<qrv::TParamEditStyle> Styles;
  Integer Width;
  std::initializer_list<qrv::TTableColumnOption> Options;
  // Name of the module that answers for a lookup column; LayoutColumns hands it to the client as
  // "Module". It stays empty for a column with plain values.
  const char* Identifier;
  // Object type the lookup offers, or -1 when the column has none. LayoutColumns sends it only
  // when it is above zero.
  Integer DataType;
  bool Centred;
};

qrv::TColumnWrapper* NewColumnSet(plat::TComponent* owner, const char* name, std::initializer_list<TColumnSpec> specs) {
  auto* set = plat::Construct<qrv::TColumnWrapper>(owner);
  set->SetName(name);
  for (const TColumnSpec& spec : specs) {
    qrv::TTableColumn* column = set->Columns()->AddColumn();
    column->SetFieldName(spec.Field);
    column->SetCaption(spec.Caption);
    qrv::TParamEditStyles styles;
    for (const qrv::TParamEditStyle style : spec.Styles) styles.Include(style);
    column->SetEditStyle(styles);
    column->SetWidth(spec.Width);
    qrv::TTableColumnOptions options;
    for (const qrv::TTableColumnOption option : spec.Options) options.Include(option);
    column->SetOptions(options);
    column->SetIdentifier(spec.Identifier);
    column->SetDataType(spec.DataType);
    // A column that is not centred keeps whatever alignment AddColumn gave it.
    if (spec.Centred) column->SetAlignment(qrv::taCenter);
  }
  return set;
}

// The packed columns of a set in a new child "Columns" of node.
qrv::TXMLNodes* PackColumns(qrv::TXMLNodes* node, qrv::TColumnWrapper* set) {
  qrv::TXMLNodes* columns = node->NodeByName("Columns", true);
  set->PackColumns(qrv::NodeInterface(columns).Get());
  return columns;
}

// Sets or clears the hidden bit of the packed item of a field.
void ShowPacked(qrv::TXMLNodes* columns, const char* field, bool shown) {
  for (Integer i = 0; i < columns->NodeCount(); ++i) {
    qrv::TXMLNodes* item = columns->GetNode(i);
    if (!plat::AnsiSameText(item->GetValue("FieldName"), field)) continue;
    const Integer options = static_cast<Integer>(item->GetIntVal("Options"));
    // Only the one bit is touched. Options 0x2001 become 0x0001 when the column is shown, and
    // 0x0001 become 0x2001 when it is hidden.
    item->SetIntVal("Options", shown ? options & ~HiddenOption : options | HiddenOption);
  }
}

// Returns the new item so that the caller can hang the page's own "Params" or "Columns" below it.
qrv::TXMLNodes* AddDetail(qrv::TXMLNodes* details, const AnsiString& caption, const AnsiString& module, const char* token,
                          const AnsiString& clsid) {
  qrv::TXMLNodes* item = details->CreateNode("item");
  item->SetValue("Caption", caption);
  item->SetValue("Module", module);
  // The token is a command word of HandleCommand's table, so renaming a word there means renaming
  // it in LayoutDetails as well.
  item->SetValue("Token", token);
  item->SetValue("CLSID", clsid);
  return item;
}

// The names of the keys under the helper's open key, in their order.
std::vector<AnsiString> SubKeys(qrv::TRegistryHelper& helper) {
  qrv::TAnsiStrings names;
  // The helper gives the names as one text; the string list splits it into lines, one key name
  // each.
  names.SetText(helper.NodeNames());
  std::vector<AnsiString> keys;
  for (Integer i = 0; i < names.Count(); ++i)
    if (!names.Strings(i).empty()) keys.push_back(names.Strings(i));
  return keys;
}

}  // namespace

// ---- the command table

void TpmOrganizations::CreateColumnSets() {
  using S = qrv::TParamEditStyle;
  using O = qrv::TTableColumnOption;
  // Columns of the accounts grid. Lookup columns name the module and object type they pick from,
  // for example BankID picks a bank from "organizations"; the others carry an empty module and -1.
  // The same set is packed for the table layout and for the accounts page of the details.
  FcgAccounts = NewColumnSet(
      this, "cgAccounts",
      {{"BankID", "Банк (казначейство)", {S::pesPickList, S::pesEllipsis}, 160, {O::tcoSortable}, "organizations",
        otBank, false},
       {"IsFacial", "Л", {S::pesCheckBox}, 23, {}, "", -1, false},
       {"Name", "Счет", {}, 0, {O::tcoSortable}, "", -1, false},
       {"MediaType", "Тип средств", {S::pesPickList, S::pesEllipsis}, 90, {O::tcoSortable}, "codebook", otFundKind,
        false},
       {"Notes", "Расшифровка", {}, 0, {}, "", -1, false},
       {"AccountID", "Счет распорядителя/УФК", {S::pesPickList, S::pesEllipsis}, 0, {}, "organizations", otAccount,
        false},
       {"CloseDate", "Дата закрытия", {S::pesPickList, S::pesCalendar}, 0, {}, "", -1, false},
       {"Priority", "Приоритет", {}, 0, {O::tcoSortable}, "", -1, false},
       {"ExternalKey", "Внешний ключ", {}, 0, {O::tcoSortable, O::tcoHidden}, "", -1, false},
       {"OwnerID", "Владелец", {S::pesPickList, S::pesEllipsis}, 0, {O::tcoSortable}, "persons", otPerson, false}});
  // Columns of the organisations grid. Bank and non-bank requisites stand together in this one
  // set, and LayoutColumns decides per answer which pair is hidden. It also finds columns here by
  // field name to complete the columns that come from the parameter settings, so a changed field
  // name affects both ways.
  FcgOrgs = NewColumnSet(
      this, "cgOrgs",
      {{"Name", "Наименование", {}, 192, {O::tcoSortable}, "", -1, false},
       {"INN", "ИНН", {}, 85, {O::tcoSortable}, "", -1, false},
       {"KPP", "КПП", {}, 85, {}, "", -1, false},
       {"BIK", "БИК", {}, 0, {O::tcoSortable}, "", -1, false},
       {"COR", "Кор. счет", {}, 0, {O::tcoSortable}, "", -1, false},
       {"ShortName", "Краткий код", {}, 88, {O::tcoSortable}, "", -1, false},
       {"IsBank", "Банк", {S::pesCheckBox}, 20, {O::tcoSortable}, "", -1, false},
       {"ClassType", "Тип организации", {S::pesPickList, S::pesEllipsis}, 114, {O::tcoSortable}, "codebook",
        otOrgType, false},
       {"City", "Город", {}, 59, {}, "", -1, false},
       {"FullName", "Полное наименование", {S::pesEllipsis}, 208, {}, "", -1, false},
       {"ParentID", "Распорядитель", {S::pesPickList, S::pesEllipsis}, 0, {O::tcoSortable}, "organizations",
        otOrganization, false},
       {"ExternalKey", "Внешний ключ", {}, 0, {O::tcoSortable}, "", -1, true},
       {"CloseDate", "Дата закрытия", {S::pesPickList, S::pesCalendar}, 0, {O::tcoSortable}, "", -1, true}});
}

// The handler captures this module by its bare pointer, so it must not be called once the module
// is gone.
void TpmOrganizations::AssignCommandEvents() {
  OnHandleRequest = [this](qrv::TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
}

// Compares the request's token with the table's words without regard to case and runs the first
// match. True means only that a handler ran: many handlers return without writing a result when
// the object or a service is absent. Errors such as refused rights leave as exceptions and are not
// turned into false.
bool TpmOrganizations::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  using THandler = void (TpmOrganizations::*)(qrv::IClientSession*, qrv::IXMLRequest*);
  // Built once, on the first call. Two words may share a handler, as HandleTable and
  // HandleAccounts do; the handler then has to tell them apart by the request itself.
  static const std::pair<const char*, THandler> commands[] = {
      {"GetGroupTree", &TpmOrganizations::GroupTreeCommand},
      {"GetTableLayout", &TpmOrganizations::TableLayoutCommand},
      {"HandleTable", &TpmOrganizations::HandleTableCommand},
      {"HandleAccounts", &TpmOrganizations::HandleTableCommand},
      {"GetDialogParams", &TpmOrganizations::DialogParamsCommand},
      {"HandleParams", &TpmOrganizations::ParamsCommand},
      {"FindDuplicates", &TpmOrganizations::FindDuplicatesCommand},
      {"JoinDuplicates", &TpmOrganizations::JoinDuplicatesCommand},
      {"HandleAddress", &TpmOrganizations::AddressCommand},
      {"SetAddress", &TpmOrganizations::SetAddressCommand},
      {"GetSearchParams", &TpmOrganizations::SearchParamsCommand},
      {"InitSearch", &TpmOrganizations::InitSearchCommand},
      {"StopSearch", &TpmOrganizations::StopSearchCommand},
      {"GetBookContextMenu", &TpmOrganizations::ContextMenuCommand},
      {"BookContextMenuHandler", &TpmOrganizations::ContextMenuActionCommand},
      {"GetTools", &TpmOrganizations::ToolsCommand},
      {"GetMainOrg", &TpmOrganizations::MainOrgCommand},
      {"MoveObjects", &TpmOrganizations::MoveObjectsCommand},
      {"HandleJoined", &TpmOrganizations::HandleJoinedCommand},
      {"JoinChangeOrg", &TpmOrganizations::JoinChangeOrgCommand},
      {"CheckAll", &TpmOrganizations::CheckAllCommand},
      {"ChangeTreeNodes", &TpmOrganizations::ChangeTreeCommand},
      {"HandleObjParams", &TpmOrganizations::ObjParamsCommand},
  };
  if (!request) return false;
  const AnsiString token = request->Get_Token();
  for (const auto& [name, handler] : commands)
    if (plat::AnsiSameText(token, name)) {
      // A word listed with a null handler counts as not answered here, the same as a word that is
      // not listed.
      if (!handler) return false;
      GetContext(session);
      (this->*handler)(session, request);
      return true;
    }
  return false;
}

// Refuses by throwing, so a handler has to call it before its first change; the code after the
// call may rely on the right being there.
void TpmOrganizations::CheckCommandRights(qrv::IClientSession* session, Integer objType, Integer right) {
  if (!MayDo(session, objType, right)) throw qrv::EWorkFlowError(SNoRights);
}

// ---- the directory window

void TpmOrganizations::AddAccountReference(qrv::TXMLNodes* node) const {
  // Both places that send the account columns call this after packing them, so the grid gets the
  // same reference whether it comes from the table layout or from the details.
  qrv::TXMLNodes* name = node->NodeByName("Reference", true)->NodeByName("Name", true);
  name->SetValue("Reference", "isFacial");
  name->SetValue("Module", "codeBook");
  name->SetIntVal("ObjType", FacialAccType());
}

// Answers in two forms. For accounts it sends rights, columns and the reference and stops.
// Otherwise the object type follows from the chosen category, and the columns and detail pages are
// added only when the client needs them.
void TpmOrganizations::TableLayoutCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* result = ResultNode(request);
  const Integer requested = request->Get_IntPrm("ObjType");
  if (requested == otAccount) {
    result->SetIntVal("Rights", GetContext(session)->GetObjectRights(otAccount));
    PackColumns(result, FcgAccounts);
    AddAccountReference(result);
    return;
  }
  result->SetIntVal("Rights", GetContext(session)->GetObjectRights(otOrganization));
  const Integer groupID = request->Get_IntPrm("GroupID");
  const Integer type = ObjTypeOfCategory(groupID);
  TComPtr<qrv::IParamSettings> settings;
  // The client names the type whose columns it already shows. If the category leads to the same
  // type, no columns are sent and the answer holds just the rights and the type; moving from
  // organisations to a bank category gives a different type and so new columns.
  if (type != requested && CheckInterface(settings) && settings) LayoutColumns(session, settings.Get(), groupID, type, result);
  result->SetIntVal("ObjType", type);
  // A request without an object type gets the detail pages too; later requests that name a type do
  // not pay for building them.
  if (requested == 0) LayoutDetails(session, result->NodeByName("Details", true));
}

// Picks the source of the columns by the root of the category: the module's own set, or the
// parameter columns that the settings keep for that root.
void TpmOrganizations::LayoutColumns(qrv::IClientSession* session, qrv::IParamSettings* settings, Integer groupID,
                                     Integer type, qrv::TXMLNodes* result) {
  const Integer root = CategoryRoot(groupID);
  // Root 100 still takes the module's own set, root 101 already takes the parameter columns.
  if (root <= 100) {
    qrv::TXMLNodes* columns = PackColumns(result, FcgOrgs);
    // For banks BIK and COR are shown and INN and KPP hidden; for every other type it is the other
    // way round. Both pairs are set each time, so no column depends on its state in the set.
    const bool banks = type == otBank;
    for (const char* field : {"INN", "KPP"}) ShowPacked(columns, field, !banks);
    for (const char* field : {"BIK", "COR"}) ShowPacked(columns, field, banks);
    return;
  }
  qrv::TXMLNodes* columns = result->NodeByName("Columns", true);
  // The settings fill the node with their own columns; the loop below then adds what the module
  // knows about those that match one of its fields.
  settings->GetParamColumns(session, root, qrv::NodeInterface(columns).Get(), 1, 0);
  for (Integer i = 0; i < columns->NodeCount(); ++i) {
    qrv::TXMLNodes* item = columns->GetNode(i);
    const AnsiString field = item->GetValue("FieldName");
    // A column with no field name, or with a field the module's set does not have, stays as the
    // settings described it.
    const qrv::TTableColumn* column = field.empty() ? nullptr : FcgOrgs->FindColumn(field);
    if (!column) continue;
    // A type such as that of ClassType is sent as a number. The -1 of a plain column such as INN
    // is sent as an empty text, which also replaces a type the settings may have put there.
    if (column->DataType() > 0)
      item->SetIntVal("DataType", column->DataType());
    else
      item->SetValue("DataType", "");
    item->SetValue("Module", column->Identifier());
    item->SetIntVal("EditStyle", qrv::EditStylesToInt(column->EditStyle()));
  }
}

// Builds three fixed pages and then one page for each key under the built-in objects. The program,
// path and parameter set of each of those is also noted in the session's context, because
// ObjParamsCommand later accepts only what is noted there.
void TpmOrganizations::LayoutDetails(qrv::IClientSession* session, qrv::TXMLNodes* details) {
  qrv::TXMLNodes* accounts = AddDetail(details, "Счета", WebIdent(), "HandleAccounts", AccountsPageCLSID);
  qrv::TXMLNodes* params = accounts->NodeByName("Params", true);
  params->SetIntVal("ObjType", otAccount);
  PackColumns(accounts, FcgAccounts);
  AddAccountReference(accounts);
  AddDetail(details, "Адрес", WebIdent(), "HandleAddress", AddressPageCLSID);
  AddDetail(details, "Дополнительно", WebIdent(), "HandleParams", ExtraPageCLSID);
  std::vector<TObjPage> pages;
  TComPtr<qrv::IABLMachine> machine;
  qrv::TRegistryHelper helper(Project());
  // Without the program machine or the registry path, the answer keeps just the three fixed pages.
  if (CheckInterface(machine) && machine && helper.OpenPath(BuiltInObjects, qrv::IConfigRegistry::IID))
    for (const AnsiString& name : SubKeys(helper)) {
      qrv::TRegistryHelper key(Project());
      // A key that cannot be opened is left out, and the remaining ones still get their pages.
      if (!key.OpenPath(AnsiString(BuiltInObjects) + "\\" + name, qrv::IConfigRegistry::IID)) continue;
      const AnsiString clsid = key.ReadString("CLSID");
      qrv::TXMLNodes* item = AddDetail(details, name, StrGUID(), "HandleObjParams", clsid);
      qrv::TXMLNodes* params = item->NodeByName("Params", true);
      // Has to run before the page is noted below: nothing else here puts "Path" or "prm" on the
      // item, and both are read back from it.
      AddSectionParams(session, machine.Get(), clsid, key.ReadInteger("Инициализация"), item);
      const Integer progID = key.ReadInteger("Обработка");
      params->SetIntVal("ProgID", progID);
      // These are the three values the client has to send back unchanged to open the page.
      pages.push_back({progID, item->GetValue("Path"), static_cast<Integer>(item->GetIntVal("prm"))});
    }
  // Done even when no page was found, so that a new layout replaces the pages of an earlier one
  // and does not add to them.
  if (TOrgContext* context = GetContext(session)) context->SetObjPages(std::move(pages));
}

// A section of the page's class, made for the session and started by the
// page's program, adds what the client refreshes the page with.
void TpmOrganizations::AddSectionParams(qrv::IClientSession* session, qrv::IABLMachine* machine,
                                        const AnsiString& clsid, Integer startProgram, qrv::TXMLNodes* item) {
  plat::TGUID guid{};
  TComPtr<qrv::IProjectSection> section;
  // An empty or malformed class, or one no section can be made for, leaves the item as it is; the
  // page is still listed, only without refresh parameters.
  if (clsid.empty() || !plat::TryStringToGUID(clsid, guid) || !qrv::CoCreateProjectSection(guid, section) || !section)
    return;
  // The section gets its session first, because the start program below already works with the
  // section's handle.
  section->InitItf(session);
  if (startProgram != 0) {
    plat::TVariant answer;
    // The handle travels as a 64-bit integer, the program's only argument, so that it is not cut
    // short on its way.
    plat::TVariant args = plat::VarArrayOf({plat::TVariant(static_cast<plat::Int64>(section->Get_ABLHandle()))});
    machine->ExecProgram(answer, session, startProgram, args);
  }
  // Asked for last, so that what the start program did to the section shows in the parameters.
  section->GetRefreshParams(qrv::NodeInterface(item).Get());
}

// ---- the page of additional parameters

void TpmOrganizations::ParamsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  // The key of the organisation travels in the parameter called "GroupID"; the group itself is
  // looked up from it on the next lines. The object pages and the address commands use the same
  // parameter in the same way.
  const Integer orgID = request->Get_IntPrm("GroupID");
  TCategory group;
  // An organisation whose group is unknown, or whose category has the order number -1, has no such
  // page and gets no answer.
  if (!FCategories.Find(GetOrganizationGroup(orgID), group) || group.OrderNo == -1) return;
  TComPtr<qrv::IABLMachine> machine;
  TComPtr<qrv::IParamDialog> dialog;
  if (!CheckInterface(machine) || !machine || !machine->GetParamDialog(session, "OrgParams", dialog) || !dialog)
    return;
  // An exchanger the dialog already has is kept. One is attached, where needed, before the
  // parameter map is loaded.
  if (!dialog->GetExchanger()) {
    TComPtr<qrv::IParamExchanger> exchanger;
    if (GetParamExchanger(exchanger)) dialog->SetExchanger(exchanger);
  }
  // Loaded anew on each request, so the dialog shows the values of the organisation asked for now.
  dialog->LoadParamMap(FParamSetID, 8, 0);
  SendParamDialog(dialog.Get(), orgID, request, false);
}

// ---- the built-in object pages

void TOrgContext::SetObjPages(std::vector<TObjPage> pages) {
  // The lock is shared with HasObjPage, so a check that runs at the same time sees either the old
  // list or the new one, never a half-moved vector.
  std::lock_guard<std::mutex> guard(FObjPagesLock);
  FObjPages = std::move(pages);
}

// All three values must belong to one and the same page; a program of one page with the path of
// another does not pass. The path is compared exactly, with regard to case.
bool TOrgContext::HasObjPage(Integer progID, const AnsiString& path, Integer paramSet) {
  std::lock_guard<std::mutex> guard(FObjPagesLock);
  for (const TObjPage& page : FObjPages)
    if (page.ProgID == progID && page.Path == path && page.ParamSet == paramSet) return true;
  return false;
}

// The page's program and dialog come from the client, so they are taken
// only as the session's layout handed them out: a forged program number,
// dialog name or parameter set gets no answer and runs nothing.
void TpmOrganizations::ObjParamsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer orgID = request->Get_IntPrm("GroupID");
  const Integer progID = request->Get_IntPrm("ProgID");
  const Integer paramSet = request->Get_IntPrm("prm");
  const AnsiString path = request->Get_Param("Path");
  TOrgContext* context = GetContext(session);
  // An empty path is refused before the list is asked, so a page noted without a dialog name can
  // never be opened this way.
  if (path.empty() || !context || !context->HasObjPage(progID, path, paramSet)) return;
  TComPtr<qrv::IABLMachine> machine;
  TComPtr<qrv::IParamDialog> dialog;
  if (!CheckInterface(machine) || !machine || !machine->GetParamDialog(session, path, dialog) || !dialog) return;
  TComPtr<qrv::IXMLNodes> nodes = dialog->GetXMLNodes();
  if (!nodes) return;
  // The values are loaded for the organisation the nodes name.
  nodes->Set_IntVal("GroupID", orgID);
  // Comes after the organisation's key is set in the nodes and before the page's program, which
  // therefore finds the values already loaded.
  dialog->LoadParamMap(paramSet, 8, 0);
  // Zero means the page has no program of its own; its dialog is then sent as it was loaded.
  // Otherwise the program gets the dialog's nodes and the organisation's key, in that order.
  if (progID != 0) {
    plat::TVariant answer;
    plat::TVariant args =
        plat::VarArrayOf({plat::TVariant(static_cast<plat::Int64>(dialog->GetNodes())), plat::TVariant(orgID)});
    machine->ExecProgram(answer, session, progID, args);
  }
  dialog->SetTag(orgID);
  // Read after the program has run and before the next line sets the flag again. A clear flag asks
  // for the whole dialog, a set flag lets the values alone do, unless SendParamDialog finds
  // another reason to send everything.
  const bool changed = nodes->Get_BoolVal("Changed");
  nodes->Set_BoolVal("Changed", plat::WordTrue);
  SendParamDialog(dialog.Get(), orgID, request, !changed);
}

// Both parameter pages end alike: the dialog names the module and the
// organisation again (a page's program may have changed its nodes) and is
// sent whole, or only its current values under "Props".
void TpmOrganizations::SendParamDialog(qrv::IParamDialog* dialog, Integer orgID, qrv::IXMLRequest* request,
                                       bool whole) {
  dialog->SetTitle("");
  if (TComPtr<qrv::IXMLNodes> nodes = dialog->GetXMLNodes()) {
    nodes->Set_Value("CLSIDRef", StrGUID());
    nodes->Set_IntVal("GroupID", orgID);
  }
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  // A JSON client and a request with "NeedRefresh" get the full dialog even when the caller asked
  // for values only; so ParamsCommand, which passes false, sends just "Props" only when neither
  // applies.
  if (whole || request->Get_IsJSON() || request->Get_BoolPrm("NeedRefresh"))
    dialog->WriteDialog(result.Get());
  else
    dialog->ExportValues(result->CreateItem("Props").Get());
}

void TpmOrganizations::HandleTableCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  // Serves both table words. Nothing is checked or chosen here: the session's context and the
  // untouched request go on to the table handler.
  FbmMain->HandleImageRequest(GetContext(session), request);
}

void TpmOrganizations::DialogParamsCommand(qrv::IClientSession*, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* result = ResultNode(request);
  const Integer objRef = request->Get_IntPrm("ObjRef");
  if (request->Get_IntPrm("ObjType") == otAccount) {
    result->SetValue("Title", "Расчетные счета");
    result->SetValue("Selector", "Счета");
    // For a known account the dialog opens at its organisation: the account's record gives the
    // organisation, and that gives the tree node. Without an account just the titles and the
    // dialog class are answered.
    if (objRef != 0) {
      const Integer orgID = FieldIntegerByID(objRef, AccField(acOrgID));
      result->SetIntVal("ParentID", orgID);
      result->SetIntVal("NodeID", GetOrganizationGroup(orgID));
    }
  } else {
    result->SetValue("Title", "Справочник организаций");
    // A given organisation opens the tree at its own group; without one the tree opens at the
    // category that stands for the requested type.
    result->SetIntVal("NodeID", objRef != 0 ? GetOrganizationGroup(objRef)
                                            : CategoryOfObjType(request->Get_IntPrm("ObjType")));
  }
  result->SetValue("CLSID", DialogCLSID);
}

// The organisation's record holds only the key of its address; the text and the values come from
// the address service. The key and the module are written first, so the client gets them even when
// the service is not there.
void TpmOrganizations::AddressCommand(qrv::IClientSession*, qrv::IXMLRequest* request) {
  const Integer address = FieldIntegerByID(request->Get_IntPrm("GroupID"), OrgField(ofAddress));
  qrv::TXMLNodes* result = ResultNode(request);
  result->SetIntVal("ID", address);
  result->SetValue("Module", WebIdent());
  TComPtr<qrv::IAddress> addresses;
  if (!CheckInterface(addresses) || !addresses) return;
  result->SetValue("Caption", addresses->GetAddressText(address));
  TComPtr<qrv::IXMLNodes> values = qrv::NodeInterface(result->NodeByName("Values", true));
  // The values go below "Values", apart from the attributes above, and the JSON flag is passed on
  // because the service writes them itself.
  addresses->GetAddressValues(address, values.Get(), request->Get_IsJSON());
}

void TpmOrganizations::SetAddressCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  // Must stay before the write. Of the two keys below, "GroupID" is the organisation and "ID" the
  // address it is to point to; the command writes no answer.
  CheckCommandRights(session, otOrganization, orChange);
  SetFieldIntegerByID(request->Get_IntPrm("GroupID"), OrgField(ofAddress), request->Get_IntPrm("ID"));
}

void TpmOrganizations::ToolsCommand(qrv::IClientSession*, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* node = ResultNode(request);
  // Goes down one level per name, so the entry lands at MenuBar, then "Справочники", then
  // "Организации", and the values below are set on the innermost node.
  for (const char* name : {"MenuBar", "Справочники", "Организации"}) node = node->NodeByName(name, true);
  node->SetValue("Module", "ABLLib");
  node->SetValue("Token", "SelectObject");
  node->SetValue("Params", "CLSID=" + StrGUID() + ",ObjType=" + std::to_string(otOrganization) + ",OnlyView=1");
}

void TpmOrganizations::MainOrgCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TXMLNodes* result = ResultNode(request);
  const Integer main = MainOrganization(session);
  result->SetIntVal("ID", main);
  result->SetIntVal("GroupID", GetOrganizationGroup(main));
}


// ---- the tree of categories and user groups

namespace {

// One answer of the tree: the categories of one snapshot by parent, in the
// tree's order, and the user groups holding organisations.
class TTreeAnswer {
 public:
  // Takes both collections over and indexes them once. The maps keep positions in the vector, and
  // the children are entered in the vector's order, so each level comes out in the order of the
  // snapshot. The vector must not change afterwards.
  TTreeAnswer(std::vector<TCategory> categories, std::unordered_set<Integer> filled)
      : FCategories(std::move(categories)), FFilled(std::move(filled)) {
    for (size_t i = 0; i < FCategories.size(); ++i) {
      FChildren[FCategories[i].ParentID].push_back(i);
      FByID.emplace(FCategories[i].ID, i);
    }
  }
  // The pointer leads into this object's own vector and is good only as long as the object lives.
  const TCategory* Find(Integer id) const {
    auto it = FByID.find(id);
    return it == FByID.end() ? nullptr : &FCategories[it->second];
  }
  // The categories between root (excluded) and current's parent, from the
  // top; empty when current does not lie under root.
  std::vector<Integer> Path(Integer root, Integer current) const {
    // Climbs from current and puts each parent in front. With root 0, group -9 under -8, -8 under
    // 3 and 3 under 0, the path grows from [-8] to [3, -8] and is returned when the next parent is
    // 0. A node directly under root also gives an empty path.
    std::vector<Integer> path;
    Integer id = current;
    // No real chain is longer than the number of categories, so the bound ends the climb if
    // parents ever form a ring.
    for (size_t steps = 0; steps <= FCategories.size(); ++steps) {
      const TCategory* category = Find(id);
      if (!category) return {};
      id = category->ParentID;
      if (id == root) return path;
      path.insert(path.begin(), id);
    }
    return {};
  }
  // The children of parent as items of node, the one next on the path
  // opened with its own children.
  void AddChildren(qrv::TXMLNodes* node, Integer parent, const std::vector<Integer>& path, size_t depth) const {
    // Writes one level and goes deeper only along the path, so the answer stays small: other
    // branches are sent closed, with "leaf" telling the client that there is more to ask for.
    auto it = FChildren.find(parent);
    if (it == FChildren.end()) return;
    for (const size_t index : it->second) {
      const TCategory& category = FCategories[index];
      const bool hasChildren = FChildren.count(category.ID) != 0;
      qrv::TXMLNodes* item = node->CreateNode("item");
      item->SetIntVal("id", category.ID);
      item->SetValue("text", category.Name);
      item->SetValue("leaf", hasChildren ? "false" : "true");
      // Positive keys are the built-in categories and can be neither renamed nor deleted in the
      // tree; negative keys are user groups.
      const bool fixed = category.ID > 0;
      // A user group is marked as not deletable while it has children or holds organisations. The
      // marks only guide the client; DeleteGroup looks for organisations again by itself.
      item->SetBoolVal("noDel", fixed || hasChildren || FFilled.count(category.ID) != 0);
      item->SetBoolVal("noEdit", fixed);
      // Depth is the place in the path, so at each level at most the one matching item is opened.
      // The path ends at the parent of the current node, which is why the current node is visible
      // but not itself expanded.
      if (depth < path.size() && path[depth] == category.ID) {
        item->SetValue("expanded", "true");
        AddChildren(item, category.ID, path, depth + 1);
      }
    }
  }

 private:
  std::vector<TCategory> FCategories;
  std::unordered_set<Integer> FFilled;
  std::unordered_map<Integer, std::vector<size_t>> FChildren;
  std::unordered_map<Integer, size_t> FByID;
};

}  // namespace

std::unordered_set<Integer> TpmOrganizations::FilledGroups() {
  // The result is built before the hold ends and is the caller's own, so it can be used without
  // any lock.
  qrv::TDataReadHold hold(FssOrganizations);
  return FssOrganizations->FilledGroups();
}

void TpmOrganizations::GroupTreeCommand(qrv::IClientSession*, qrv::IXMLRequest* request) {
  Integer current = request->Get_IntPrm("Current");
  Integer objRef = request->Get_IntPrm("ObjRef");
  const Integer root = request->Get_IntPrm("GroupID");
  const Integer objType = request->Get_IntPrm("ObjType");
  // The first of these that applies decides what the tree opens at: the node named by the client,
  // the group of the given object, or, with no root either, the category of the object type.
  if (current == 0 && objRef != 0) {
    // From here on the key is that of the account's organisation, and it is this key, not the
    // account's, that goes back as "ObjRef".
    if (objType == otAccount) objRef = FieldIntegerByID(objRef, AccField(acOrgID));
    current = GetOrganizationGroup(objRef);
  } else if (current == 0 && root == 0) {
    current = CategoryOfObjType(objType);
  }
  // Taken once before any output, so the whole answer is built from one copy of the categories,
  // and no table is locked while nodes are written.
  const TTreeAnswer tree(FCategories.Categories(), FilledGroups());
  std::vector<Integer> path;
  qrv::TXMLNodes* result = ResultNode(request);
  if (current != 0) {
    result->SetIntVal("Current", current);
    result->SetIntVal("ObjRef", objRef);
    path = tree.Path(root, current);
  }
  // The root itself is not sent, only what lies below it. With no current node the path is empty
  // and just one closed level is sent.
  tree.AddChildren(result->NodeByName("Tree", true), root, path, 0);
}

void TpmOrganizations::ChangeTreeCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  // Changing groups asks for more than the other commands: an administrator or a session allowed
  // to configure. The change bit on organisations is not enough, and a missing session is refused.
  if (!session || (!session->IsAdmin() && !session->GetConfigEnabled())) throw qrv::EWorkFlowError(SNoRights);
  const AnsiString command = request->Get_Param("Command");
  Integer id = request->Get_IntPrm("ID");
  if (plat::AnsiSameText(command, "Insert"))
    id = InsertGroup(request->Get_IntPrm("ParentID"), request->Get_Param("Text"));
  else if (plat::AnsiSameText(command, "Modify"))
    RenameGroup(id, request->Get_Param("Text"));
  else if (plat::AnsiSameText(command, "Delete") && DeleteGroup(id))
    id = 0;
  // Run after any command that did not throw, even one that changed nothing. A refused delete
  // leaves by exception and does not get here.
  BuildCategoryTree();
  // Zero reports a finished delete and the new key a finished insert. Otherwise the client gets
  // its own key back, also when the group to rename or delete was unknown.
  ResultNode(request)->SetIntVal("ID", id);
}

Integer TpmOrganizations::InsertGroup(Integer parentID, const AnsiString& name) {
  qrv::TDataField* key = FssOrganizationGroups->FindField("ID");
  qrv::TDataWriteHold hold(FssOrganizationGroups);
  // The record is filled in while the write hold is on. A generated key of 12 is stored as -12,
  // and one that is negative already stays as it is; the tree tells groups from categories by this
  // sign alone.
  return InsertNew(FssOrganizationGroups, key, [&](void* rec, Integer made) {
    // Group keys are negative, apart from the categories' positive ones.
    key->SetAsInteger(rec, -std::abs(made));
    FGroupName->SetAsString(rec, name);
    FGroupParentID->SetAsInteger(rec, parentID);
  });
}

bool TpmOrganizations::RenameGroup(Integer id, const AnsiString& name) {
  return ChangeRecordByID(FssOrganizationGroups, id, [&](void* rec) {
    FGroupName->SetAsString(rec, name);
    return true;
  });
}

// The group with the groups below it, when none of them holds an
// organisation; false when the group is unknown.
bool TpmOrganizations::DeleteGroup(Integer id) {
  // Works in three steps: collect the subtree under a read hold, refuse if any group in it holds
  // organisations, then delete it all in one transaction under a write hold.
  std::vector<Integer> subtree{id};
  {
    qrv::TDataReadHold hold(FssOrganizationGroups);
    void* rec = nullptr;
    if (!FssOrganizationGroups->FindInt32KeyBuffer(id, rec)) return false;
    qrv::TDataField* key = FssOrganizationGroups->FindField("ID");
    // The list grows while it is walked: each group found is searched for children in its turn. It
    // is walked by index because adding to a vector may move its elements. The size limit ends the
    // walk should the links be damaged.
    for (size_t at = 0; at < subtree.size() && subtree.size() <= static_cast<size_t>(FssOrganizationGroups->RecordCount()); ++at)
      for (Integer i = 0; i < FssOrganizationGroups->RecordCount(); ++i) {
        void* row = FssOrganizationGroups->GetRecord(i);
        const Integer child = key->GetAsInteger(row);
        // A group that is in the list already is not added again, so parents that form a ring
        // cannot keep the walk going.
        if (FGroupParentID->GetAsInteger(row) == subtree[at] && child != id &&
            std::find(subtree.begin(), subtree.end(), child) == subtree.end())
          subtree.push_back(child);
      }
  }
  // Asked only after the hold on the groups has ended, so the holds on the two tables are not
  // nested here.
  const std::unordered_set<Integer> filled = FilledGroups();
  // One filled group anywhere in the subtree refuses the whole delete, and it does so before
  // anything is written.
  for (const Integer group : subtree)
    if (filled.count(group)) throw qrv::EWorkFlowError(SGroupHasOrgs);
  qrv::TDataWriteHold hold(FssOrganizationGroups);
  // Stands outside the try block: if the transaction cannot be started, there is nothing to roll
  // back.
  FqmMain->StartTransaction();
  try {
    // Goes backwards, so children leave before their parents. For -6 under -5 and -7 under -6 the
    // list is [-5, -6, -7] and the order of deletion -7, -6, -5.
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
      void* rec = nullptr;
      // Each record is looked up again under the write hold; one that has gone since the list was
      // made is passed over.
      if (FssOrganizationGroups->FindInt32KeyBuffer(*it, rec)) FssOrganizationGroups->DeleteRecord(rec);
    }
    FqmMain->Commit();
  } catch (...) {
    try {
      FqmMain->RollBack();
    } catch (...) {
      // The first failure is the one to report.
    }
    // Some records may already have left the open table when the failure comes, so it is opened
    // anew once the rollback has been tried.
    FssOrganizationGroups->Reopen();
    // Rethrows the failure that led here; an error of the rollback has been handled in its own
    // block and does not take its place.
    throw;
  }
  return true;
}

// The keys of a client's comma list, each once; an item that is no whole
// number, or more items than one request may move, refuse the request.
void OrgIDList(const AnsiString& text, std::vector<Integer>& ids) {
  // Keeps the order of first appearance: "5, 7,5" gives 5 and 7. An empty text gives an empty list
  // and no error.
  ids.clear();
  if (text.empty()) return;
  std::unordered_set<Integer> seen;
  size_t items = 0;
  // The end position counts as a start too, so "5," has a second, empty item, which is no number
  // and refuses the request. After the last item the position is one past the end and the loop
  // stops.
  for (size_t from = 0; from <= text.size();) {
    size_t to = text.find(',', from);
    if (to == AnsiString::npos) to = text.size();
    const AnsiString item = qrv::TrimAnsiStr(text.substr(from, to - from));
    if (++items > MaxMovedOrgs) throw qrv::EWorkFlowError(STooManyOrgs);
    Integer id = 0;
    if (!plat::TryStrToInt(item, id)) throw qrv::EWorkFlowError(SBadOrgList);
    if (seen.insert(id).second) ids.push_back(id);
    from = to + 1;
  }
}

void TpmOrganizations::MoveObjectsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  CheckCommandRights(session, otOrganization, orChange);
  const Integer groupID = request->Get_IntPrm("GroupID");
  std::vector<Integer> ids;
  // The whole list is read before the first organisation is touched, so a bad item late in the
  // list cannot leave part of the move done.
  OrgIDList(request->Get_Param("ID"), ids);
  TCategory target;
  // Group 0 needs no lookup. Any other unknown group ends the command without a "Result", as does
  // an empty list; the client tells success by that value.
  if (groupID != 0 && !FCategories.Find(groupID, target)) return;
  if (ids.empty()) return;
  // The filter and the code belong to the target group and are the same for every organisation
  // moved, so they are read once.
  const Integer filter = CategoryValue(groupID, TCategoryField::cfFilter);
  const Integer code = CategoryValue(groupID, TCategoryField::cfCode);
  for (const Integer id : ids) SetOrganizationKind(session, id, filter, groupID, code);
  ResultNode(request)->SetBoolVal("Result", true);
}


// ---- the context menu of an organisation or account

namespace {

constexpr const char* MenuPath = "Конфигурация\\Меню\\";

// The menu being answered: its items under "Result\Items".
class TMenu {
 public:
  // Both pointers are borrowed: the menu must not outlive the result node or the resources. Null
  // resources are allowed and only change how images are sent.
  TMenu(qrv::TXMLNodes* items, qrv::IResources* resources) : FItems(items), FResources(resources) {}
  void Add(Integer id, Integer image, const AnsiString& caption, bool enabled, bool checked = false) {
    qrv::TXMLNodes* item = FItems->CreateNode("Item");
    item->SetValue("Caption", caption);
    // Image 0 sends no image at all. Otherwise the client gets the image's file when resources are
    // given, and the bare number when not.
    if (image > 0) {
      if (FResources)
        item->SetValue("Image", FResources->GetImageFile(qrv::ImageListMain, image, nullptr));
      else
        item->SetIntVal("Image", image);
    }
    item->SetIntVal("ID", id);
    item->SetBoolVal("Enabled", enabled);
    item->SetBoolVal("Checked", checked);
  }

 private:
  qrv::TXMLNodes* FItems = nullptr;
  qrv::IResources* FResources = nullptr;
};

}  // namespace

void TpmOrganizations::ContextMenuCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const bool account = request->Get_IntPrm("ObjType") == otAccount;
  const Integer objRef = request->Get_IntPrm("ObjRef");
  const bool edit = MayDo(session, account ? otAccount : otOrganization, orChange);
  TComPtr<qrv::IResources> resources;
  // Only a JSON client gets image files; for the others the pointer is cleared, and TMenu sends
  // numbers.
  if (!request->Get_IsJSON() || !CheckInterface(resources)) resources.Reset();
  TMenu menu(ResultNode(request)->NodeByName("Items", true), resources.Get());
  bool exists = false;
  bool locked = false;
  {
    qrv::TDataManager* table = account ? static_cast<qrv::TDataManager*>(FssAccounts) : FssOrganizations;
    qrv::TDataField* key = account ? AccField(acExternalKey) : OrgField(ofExternalKey);
    // The hold ends with this block, before the menu is built, because building it asks for the
    // main organisation and reads the registries.
    qrv::TDataReadHold hold(table);
    void* rec = nullptr;
    exists = objRef != 0 && table->FindInt32KeyBuffer(objRef, rec);
    // A record counts as locked when its external key is filled in. The key is looked at only if
    // the record was found, since otherwise there is no buffer to read.
    locked = exists && !key->IsNull(rec);
  }
  if (account) {
    // For accounts only the lock item needs an existing record, while an unknown organisation gets
    // none of the items below. The numbers are the ones ContextMenuActionCommand acts on, and each
    // object type has its own, so both places have to change together.
    if (exists) menu.Add(0, locked ? 131 : 3, locked ? "Разблокировать счет" : "Заблокировать счет", edit);
    menu.Add(1, 54, "Синхронизировать ...", true);
    menu.Add(2, 174, "Отправить", edit);
  } else if (exists) {
    menu.Add(0, 9, "Основная организация", edit, MainOrganization(session) == objRef);
    menu.Add(1, 0, "-", true);
    menu.Add(2, locked ? 131 : 3, locked ? "Разблокировать организацию" : "Заблокировать организацию", edit);
    menu.Add(3, 54, "Синхронизировать ...", true);
    menu.Add(4, 174, "Отправить", edit);
  }
  TComPtr<qrv::IConfigurator> configurator;
  if (!CheckInterface(configurator) || !configurator) return;
  const AnsiString path = AnsiString(MenuPath) + (account ? "Расчетные счета" : "Организации");
  // The registries are read in a fixed order and their entries follow one another; the same
  // program may thus be offered by more than one of them.
  for (const plat::TGUID& registry : {qrv::IConfigRegistry::IID, qrv::ISystemRegistry::IID, qrv::IRemoteRegistry::IID})
    for (const TMenuEntry& entry : MenuEntries(path, registry)) {
      // A separator gets the ID -1. Any other entry gets its program's number negated, so program
      // 57 is sent as -57 and cannot be mistaken for one of the fixed items.
      if (entry.Caption == "-")
        menu.Add(-1, 0, "-", false);
      else
        menu.Add(-entry.Program, entry.Image, entry.Caption, edit);
    }
}

std::vector<TMenuEntry> TpmOrganizations::MenuEntries(const AnsiString& path, const plat::TGUID& registry) {
  // One registry's entries under the path; a missing path gives none. Entries that are hidden or
  // cannot be opened are left out. The menu and RunMenuProgram both go through here, so what is
  // not shown is not run either.
  std::vector<TMenuEntry> entries;
  qrv::TRegistryHelper helper(Project());
  if (!helper.OpenPath(path, registry)) return entries;
  for (const AnsiString& name : SubKeys(helper)) {
    qrv::TRegistryHelper entry(Project());
    if (!entry.OpenPath(path + "\\" + name, registry) || entry.ReadBoolean("Скрытый")) continue;
    entries.push_back({name, entry.ReadInteger("Обработчик"), entry.ReadInteger("Рисунок")});
  }
  return entries;
}

// An action the menu shows disabled is refused here as well.
void TpmOrganizations::ContextMenuActionCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer objRef = request->Get_IntPrm("ObjRef");
  // Without a real object nothing is done and no error is raised.
  if (objRef <= 0) return;
  const bool account = request->Get_IntPrm("ObjType") == otAccount;
  const Integer id = request->Get_IntPrm("ID");
  const bool open = account ? id == 1 : id == 3;  // synchronisation is everybody's
  // Negative IDs, the programs from the registries, are not among the open ones, so they need the
  // change right too.
  if (!open) CheckCommandRights(session, account ? otAccount : otOrganization, orChange);
  // Turns the sign back: -57 runs program 57. An ID that matches no branch below does nothing.
  if (id < 0) {
    RunMenuProgram(session, account, -id, objRef);
  } else if (account) {
    if (id == 0) ToggleAccountLock(session, objRef);
    if (id == 1) RunOrgSyncProgram(session, objRef, true);
    if (id == 2) RunOrgSendProgram(session, objRef, true);
  } else {
    if (id == 0) SetMainOrganization(session, objRef);
    if (id == 2) ToggleOrganizationLock(session, objRef);
    if (id == 3) RunOrgSyncProgram(session, objRef, false);
    if (id == 4) RunOrgSendProgram(session, objRef, false);
  }
}

// Only a program an enabled registry item of the menu names is run.
void TpmOrganizations::RunMenuProgram(qrv::IClientSession* session, bool account, Integer program, Integer objRef) {
  TComPtr<qrv::IABLMachine> machine;
  if (!CheckInterface(machine) || !machine) return;
  const AnsiString path = AnsiString(MenuPath) + (account ? "Расчетные счета" : "Организации");
  bool offered = false;
  // The registries are read again for each action, so an entry hidden since the menu was sent is
  // refused. Separators are passed over because their ID of -1 would otherwise read as program 1.
  for (const plat::TGUID& registry : {qrv::IConfigRegistry::IID, qrv::ISystemRegistry::IID, qrv::IRemoteRegistry::IID})
    for (const TMenuEntry& entry : MenuEntries(path, registry))
      offered = offered || (entry.Caption != "-" && entry.Program == program);
  if (!offered) return;
  // Recorded before the program starts, so a run that fails is on record as well.
  if (session) session->AuditEvent(3, 2001, program, 0, "", "Организации\\Меню");
  plat::TVariant answer;
  plat::TVariant args = plat::VarArrayOf({plat::TVariant(objRef)});
  machine->ExecProgram(answer, session, program, args);
}


// ---- the step-by-step search

void TpmOrganizations::SearchParamsCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  TComPtr<qrv::IParamDialog> dialog;
  if (GetSearchParams(session, dialog)) dialog->WriteDialog(request->CreateResult().Get());
}

void TpmOrganizations::StopSearchCommand(qrv::IClientSession* session, qrv::IXMLRequest*) {
  // Only lowers the flag. A running search sees it at its next check: between blocks when it goes
  // by conditions, before each record when a program decides.
  GetContext(session)->Searching = false;
}

// The dialog's filled items as (upper-cased value, field) pairs; items no
// field of the table is labelled with are left out.
std::vector<std::pair<AnsiString, qrv::TDataField*>> TpmOrganizations::SearchConditions(qrv::IParamDialog* dialog) {
  // Each value is upper-cased once here, so that the search has to convert only the record's text.
  std::vector<std::pair<AnsiString, qrv::TDataField*>> conditions;
  for (Integer i = 0; i < dialog->GetCount(); ++i) {
    TComPtr<qrv::IParamProperty> item;
    dialog->GetItem(item, i);
    if (!item) continue;
    const AnsiString value = item->GetText();
    if (value.empty()) continue;
    // The item's name is matched with the fields' display labels, so relabelling a field changes
    // which dialog items take part in the search.
    if (qrv::TDataField* field = qrv::FindDisplayLabelField(FssOrganizations, item->GetName()))
      conditions.emplace_back(plat::AnsiUpperCase(value), field);
  }
  return conditions;
}

// One request finds one match. The client sends the position to start from and gets back the one
// to go on with, so the whole search is a chain of requests held together by the context's flag.
void TpmOrganizations::InitSearchCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer index = request->Get_IntPrm("Index");
  Integer count = 0;
  {
    qrv::TDataReadHold hold(FssOrganizations);
    // Only a first check of the index. Both searches ask for the count again under their own
    // holds, since the table may change in between.
    count = FssOrganizations->RecordCount();
  }
  TComPtr<qrv::IParamDialog> dialog;
  TOrgContext* context = GetContext(session);
  if (index < 0 || index >= count || !context || !GetSearchParams(session, dialog)) return;
  // Position 0 starts a new search. Later steps do not raise the flag, so a stop that comes
  // between two steps ends the chain without an answer.
  if (index == 0) context->Searching = true;
  if (!context->Searching) return;
  TSearchHit hit;
  bool tried = false;
  // A program, where the dialog has one, takes the place of the conditions. They are used only if
  // no program could be started; a program that ran and found nothing ends the search.
  if (!SearchByProgram(session, context, dialog.Get(), index, hit, tried) &&
      (tried || !SearchByConditions(context, dialog.Get(), index, hit)))
    return;
  qrv::TXMLNodes* result = ResultNode(request);
  result->SetBoolVal("Result", true);
  result->SetIntVal("ObjRef", hit.ID);
  result->SetValue("Name", FieldStringByID(hit.ID, OrgField(ofName)));
  // A match at position 41 answers 42, so the next step does not find the same record again.
  result->SetIntVal("Index", hit.Position + 1);
}

bool TpmOrganizations::SearchByConditions(TOrgContext* context, qrv::IParamDialog* dialog, Integer index,
                                          TSearchHit& hit) {
  const auto conditions = SearchConditions(dialog);
  // With no conditions every record would match, so an empty dialog finds nothing.
  if (conditions.empty()) return false;
  // The table is read a block at a time, so that a stop is seen between
  // blocks and writers are not held up for the whole pass.
  constexpr Integer Block = 512;
  // The hold lives inside the loop body and is given up at the end of each round.
  for (Integer first = index; context->Searching; first += Block) {
    qrv::TDataReadHold hold(FssOrganizations);
    // The count is asked anew for each block. With 1000 records and a start at 600 the first block
    // ends at 1000; the next would start at 1112, past the end, and the search returns without a
    // match.
    const Integer last = std::min(first + Block, FssOrganizations->RecordCount());
    if (first >= last) return false;
    for (Integer i = first; i < last; ++i) {
      void* rec = FssOrganizations->GetRecord(i);
      bool match = true;
      // Every condition has to hold, and each holds when its value occurs anywhere in the field's
      // text, whatever the case.
      for (const auto& [value, field] : conditions)
        if (plat::AnsiUpperCase(field->GetAsString(rec)).find(value) == AnsiString::npos) {
          match = false;
          break;
        }
      if (match) {
        hit = {i, OrgField(ofID)->GetAsInteger(rec)};
        return true;
      }
    }
  }
  // Reached only when the flag was lowered; running out of records returns from inside the loop.
  return false;
}

namespace {

// Ends the processor's run however the search leaves; an error of the
// program is the one the request reports.
class TProcessRun {
 public:
  explicit TProcessRun(qrv::IProcessor* processor) : FProcessor(processor) {}
  // Swallows errors because a destructor that throws while another exception is on its way ends
  // the process.
  ~TProcessRun() {
    try {
      FProcessor->DoneProcess();
    } catch (...) {
    }
  }
  // A copy would end the same run twice.
  TProcessRun(const TProcessRun&) = delete;
  TProcessRun& operator=(const TProcessRun&) = delete;

 private:
  qrv::IProcessor* FProcessor = nullptr;
};

}  // namespace

// The program runs with no lock of the table held (it may well read or
// change organisations itself): each position's key is read under a short
// read hold, and the name of the one found is looked up by its key.
bool TpmOrganizations::SearchByProgram(qrv::IClientSession* session, TOrgContext* context,
                                       qrv::IParamDialog* dialog, Integer index, TSearchHit& hit, bool& tried) {
  tried = false;
  // The dialog's tag holds the number of the search program; zero or less means there is none.
  const plat::NativeInt program = dialog->GetTag();
  TComPtr<qrv::IABLMachine> machine;
  TComPtr<qrv::IProcessor> processor;
  if (program <= 0 || !CheckInterface(machine) || !machine ||
      !machine->CreateProcessor(session, static_cast<Integer>(program), processor) || !processor ||
      !processor->InitProcess())
    return false;
  // From here on a false result means that no record matched or the search was stopped, and the
  // caller must not fall back to the conditions.
  tried = true;
  // Declared after the processor, so it is destroyed first and still has a live processor to
  // finish.
  const TProcessRun run(processor.Get());
  // Parameter 1, the dialog's nodes, is the same for the whole run and set once; parameter 0, the
  // organisation's key, is set for each record below.
  processor->SetMainPtrParam(1, reinterpret_cast<plat::Pointer>(static_cast<plat::NativeInt>(dialog->GetNodes())));
  qrv::TDataField* key = OrgField(ofID);
  for (Integer i = index; context->Searching; ++i) {
    Integer id = 0;
    {
      qrv::TDataReadHold hold(FssOrganizations);
      // Checked at every position, since the program may have added or removed records during the
      // step before.
      if (i >= FssOrganizations->RecordCount()) return false;
      id = key->GetAsInteger(FssOrganizations->GetRecord(i));
    }
    processor->SetMainIntParam(0, id);
    processor->ExecCode();
    // Any result other than zero means that the record matches.
    if (processor->GetMainIntResult() != 0) {
      hit = {i, id};
      return true;
    }
  }
  return false;
}

}  // namespace orgs
