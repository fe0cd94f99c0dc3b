// The module's web commands ("codebook"): the tree of groups, the grid with
// its actual flag, the layout, the tools menu, filters, record groups, the
// item status, restoring a configuration row and reopening a classifier.
// The definitions in the registry and the built-in object pages are in
// sClsConfig.cpp, the history of dated parameters in sClsHistory.cpp.
//
// Commands that change items check the user's rights on the classifier
// first (the value the layout reports), before any table is locked.
#include "mClassifiers.h"

#include "CfgRegistry.h"
#include "CompPrj.h"
#include "DataMan.h"
#include "GridRights.h"
#include "LevelImages.h"
#include "ParamsX.h"
#include "PrjDataMan.h"
#include "PrjQueryMan.h"
#include "PrjUtils.h"
#include "RecordManager.h"
#include "SrvUtils.h"
#include "StrUtils.h"
#include "UserPrefsX.h"
#include "XMLRequest.h"

namespace codebook {

namespace {

// Tools passes this whole path to one NodeByName call and hangs the classifier titles below the
// node it gets, so the entries of all classifiers share one menu branch.
constexpr const char* ToolsMenuPath = "MenuBar\\Справочники\\Классификаторы";
// A climb from an item to the group never takes more steps than a code has
// levels; the cap only guards against a table that changed under way.
constexpr size_t MaxPathLength = qrv::StrCodeSize + 2;
// The width of the full-name column of the grid.
constexpr Integer FullNameWidth = 200;
constexpr Integer FullNameEditStyle = 16;

using TCommandProc = void (*)(TpmClassifiers&, qrv::IClientSession*, qrv::IXMLRequest*);
// One row of the command table. Run is a plain function pointer, so the lambdas in the table can't
// capture anything: module, session and request all arrive as arguments.
struct TCommand {
  // Compared with the request's token by AnsiSameText, so case doesn't matter.
  const char* Name;
  TCommandProc Run;
};

// Handlers call this only once they have something to report. One that returns early, say for an
// unknown classifier, adds no result of its own to the request.
qrv::TXMLNodes* ResultOf(qrv::IXMLRequest* request) { return request->CreateResult()->Get_Handle(); }

}  // namespace

// Runs the first command whose name matches the request's token. True means only that the token
// belongs to this module: a handler that found no classifier and did nothing still counts as
// handled. False is for a token that is not in the table.
bool TpmClassifiers::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  static const TCommand commands[] = {
      {"GetGroupTree", [](TpmClassifiers& m, qrv::IClientSession*, qrv::IXMLRequest* r) { m.GroupTree(r); }},
      {"HandleTable", [](TpmClassifiers& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.HandleTable(s, r); }},
      {"RecordCollapsed",
       [](TpmClassifiers& m, qrv::IClientSession* s, qrv::IXMLRequest* r) {
         // The cast does two checks at once: SessionImage may return null, and the image may be of
         // a kind without collapsible levels. Either way the command does nothing.
         if (auto* image = dynamic_cast<qrv::TLevelImage*>(m.SessionImage(s, r)))
           image->SwitchRecordState(r->Get_IntPrm("RecordIndex"));
       }},
      {"GetTableLayout", [](TpmClassifiers& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.TableLayout(s, r); }},
      {"GetTools", [](TpmClassifiers& m, qrv::IClientSession*, qrv::IXMLRequest* r) { m.Tools(r); }},
      {"ResetFilter",
       [](TpmClassifiers& m, qrv::IClientSession* s, qrv::IXMLRequest* r) {
         m.GetContext(s)->ResetFilters(r->Get_IntPrm("ObjType"));
       }},
      {"GetRecordGroup",
       [](TpmClassifiers& m, qrv::IClientSession* s, qrv::IXMLRequest* r) {
         if (auto* image = dynamic_cast<TClsImage*>(m.SessionImage(s, r)))
           ResultOf(r)->SetValue("RecordIndex", qrv::IntToAnsiStr(image->GetRecordGroup(r->Get_IntPrm("Key"))));
       }},
      {"RestoreClsCode", [](TpmClassifiers& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.RestoreClsCode(s, r); }},
      {"GetParamHistory",
       [](TpmClassifiers& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.GetParamHistory(s, r); }},
      {"SetParamHistory",
       [](TpmClassifiers& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.SetParamHistory(s, r); }},
      {"GetClsParams", [](TpmClassifiers& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.ClsParams(s, r); }},
      {"HandleRecords",
       [](TpmClassifiers& m, qrv::IClientSession* s, qrv::IXMLRequest* r) {
         m.RecordManager()->HandleRequest(m.GetContext(s), r);
       }},
      {"ChangeStatus", [](TpmClassifiers& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.ChangeStatus(s, r); }},
      {"ReopenClassifier",
       [](TpmClassifiers& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.ReopenClassifier(s, r); }},
      {"GetConfigItems", [](TpmClassifiers& m, qrv::IClientSession*, qrv::IXMLRequest* r) { m.ConfigItems(r); }},
      {"ChangeConfigItem",
       [](TpmClassifiers& m, qrv::IClientSession* s, qrv::IXMLRequest* r) { m.ChangeConfigItems(s, r); }},
      {"ShowOnlyActual",
       [](TpmClassifiers& m, qrv::IClientSession* s, qrv::IXMLRequest* r) {
         m.GetContext(s)->SetActual(r->Get_IntPrm("ObjType"), r->Get_BoolPrm("Value") != 0);
       }},
  };
  const AnsiString token = request->Get_Token();
  for (const TCommand& command : commands)
    if (plat::AnsiSameText(token, command.Name)) {
      // An exception from a handler, such as a refused right, is not caught here and passes on to
      // the caller of HandleCommand.
      command.Run(*this, session, request);
      return true;
    }
  return false;
}

// ---- rights

Integer TpmClassifiers::GridRights(qrv::IClientSession* session, const TClsDescription& info) {
  // Each test can only take rights away. A read-only classifier gives 0 to everyone but a super
  // user, and one whose table is not in the data database gives 0 unless the session may change
  // the configuration. What passes both gets the rights kept in the session's context.
  if (info.Has(coReadOnly) && !(session && session->IsSuperUser())) return 0;
  if (!info.Has(coData) && !(session && session->GetConfigEnabled())) return 0;
  TClassifiersContext* context = session ? GetContext(session) : nullptr;
  // Without a session there is no context, so the rights are 0.
  return context ? context->GetObjectRights(info.ObjType) : 0;
}

void TpmClassifiers::CheckRight(qrv::IClientSession* session, const TClsDescription& info, Integer right) {
  TComPtr<qrv::IUserConfig> rights;
  if (!CheckInterface(rights) || !rights) return;
  qrv::CheckGridRight(GridRights(session, info), right);
}

// ---- the tree of groups

// The path runs from the group down to the current item; an item outside
// the group (or none) leaves the group alone.
void TpmClassifiers::GroupTree(qrv::IXMLRequest* request) {
  TClsLevelsRef levels;
  if (!GetClassifier(request->Get_IntPrm("ObjType"), levels)) return;
  const Integer group = request->Get_IntPrm("GroupID");
  Integer current = request->Get_IntPrm("Current");
  // Current names the selected item; ObjRef stands in for it when Current is missing or 0.
  if (current == 0) current = request->Get_IntPrm("ObjRef");
  qrv::TXMLNodes* result = ResultOf(request);
  qrv::TXMLNodes* tree = result->NodeByName("Tree", true);
  if (current != 0) result->SetIntVal("Current", current);
  // Held until the method returns, because ListChildren works on raw record buffers and takes no
  // lock itself. The climb and the listing therefore see the same state of the table.
  qrv::TDataReadHold read(levels->Table());
  std::vector<Integer> path{current};
  // Climbs by parent and puts each one in front, so the path ends up in top-down order. With group
  // 0 and current 1201 under 1200, it grows from {1201} to {1200, 1201} to {0, 1200, 1201} and
  // stops at the group. A climb that reaches 0 without meeting the group ends there too.
  for (Integer key = current; key != 0 && path.size() < MaxPathLength;) {
    key = levels->ParentOfKey(key, levels->AsCode());
    path.insert(path.begin(), key);
    if (key == group) break;
  }
  // ListChildren expects path[0] to be the group it starts from. With the path cut to the group
  // alone, only the group's direct children are listed and none is expanded.
  if (current == 0 || path.front() != group) path.assign(1, group);
  ListChildren(levels.get(), group, tree, path, 0);
}

// Writes one level of the tree and goes deeper only along the path. At each call path[step] is the
// item whose children are listed. For {0, 1200, 1201} it lists the children of 0, then those of
// 1200, then those of 1201, so the current item is itself shown expanded.
void TpmClassifiers::ListChildren(TClsLevels* levels, Integer key, qrv::TXMLNodes* parent,
                                  const std::vector<Integer>& path, size_t step) {
  const bool asCode = levels->AsCode();
  plat::TList children;
  levels->GetLevelBuffers(key, &children, 0, asCode);
  // Zero marks the end of the path. No child is expanded then, which ends the recursion.
  const Integer next = step + 1 < path.size() ? path[step + 1] : 0;
  for (Integer i = 0; i < children.Count(); ++i) {
    void* buffer = children.Items(i);
    // The id is a code or a record key, whichever AsCode selects. It must be the same kind of
    // number as in the path, or the comparison with next would never match.
    const Integer child = asCode ? levels->CodeOf(buffer) : levels->KeyOfBuffer(buffer);
    qrv::TXMLNodes* item = parent->CreateNode("item");
    item->SetValue("id", qrv::IntToAnsiStr(child));
    item->SetValue("text", levels->ItemText(buffer, tkDescribed));
    // Children are counted even for items that stay collapsed, so the client can tell which ones
    // can be opened without getting their contents.
    item->SetValue("leaf", levels->GetCountOfKey(child, asCode) > 0 ? "false" : "true");
    if (next == 0 || child != next) continue;
    item->SetValue("expanded", "true");
    ListChildren(levels, child, item, path, step + 1);
  }
}

// ---- the grid

void TpmClassifiers::HandleTable(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer objType = request->Get_IntPrm("ObjType");
  TClassifiersContext* context = GetContext(session);
  // Only a client that offers the switch sees the actual items alone.
  if (!request->Get_BoolPrm("CanChangeActual")) context->SetActual(objType, false);
  // The actual flag must be settled before this call, since the image request is handled with the
  // same context that holds it.
  FbmMain->HandleImageRequest(context, request);
  // Reports the flag as it stands after the request, which may differ from what the client last
  // set, because it is cleared for a client without the switch.
  ResultOf(request)->SetBoolVal("Actual", context->IsActual(objType));
}

// Finds the session's image for the classifier and section of the request. Null means there is
// none; callers test it through dynamic_cast, which gives null for null.
qrv::TBookImage* TpmClassifiers::SessionImage(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TBookImage* image = nullptr;
  if (!FbmMain->CheckImage(GetContext(session), request->Get_IntPrm("ObjType"), request->Get_IntPrm("SectionID"),
                           image))
    return nullptr;
  // Done before the image is handed out, because the classifier may have been reopened with a new
  // levels object since the image was last used.
  CheckClsImage(image);
  return image;
}

void TpmClassifiers::TableLayout(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer objType = request->Get_IntPrm("ObjType");
  TClsLevelsRef levels;
  if (!GetClassifier(objType, levels)) return;
  const TClsDescription& info = levels->Info();
  qrv::TXMLNodes* result = ResultOf(request);
  result->SetValue("Rights", qrv::IntToAnsiStr(GridRights(session, info)));
  qrv::TXMLNodes* columns = result->NodeByName("Columns", true);
  // The full name is an ordinary field of the table, not a parameter, so its column is written
  // here by hand, ahead of those that come from the parameter settings.
  if (qrv::TDataField* full = levels->FullField()) {
    qrv::TXMLNodes* item = columns->CreateNode("Item");
    item->SetValue("Name", "Описание");
    item->SetValue("FieldName", full->FieldName());
    item->SetIntVal("EditStyle", FullNameEditStyle);
    item->SetIntVal("Width", FullNameWidth);
  }
  TComPtr<qrv::IParamSettings> settings;
  if (levels->Table()->ParamSetID() != 0 && CheckInterface(settings) && settings)
    settings->GetParamColumns(session, levels->Table()->ParamSetID(), qrv::NodeInterface(columns).Get(), 1, 0);
  columns->SetValue("State", qrv::LoadClientGridState(session, request->Get_IntPrm("SectionID"), objType));
  // Works on a copy, as the levels object keeps using its own mask. Only zeros are replaced and
  // separators stay: "00.00" becomes "##.##", or "aa.aa" for a lettered classifier.
  AnsiString mask = info.Mask;
  for (char& c : mask)
    if (c == '0') c = info.Lettered() ? 'a' : '#';
  result->SetValue("Mask", mask);
  result->SetBoolVal("Filter", GetContext(session)->IsFiltered(objType));
  qrv::TRegistryHelper helper(Project());
  const AnsiString pages = AnsiString(ClassifiersPath) + "\\" + info.ShortName + "\\Встроенные объекты";
  if (helper.OpenPath(pages, qrv::IConfigRegistry::IID) && helper.CurrentNode()->Exists())
    result->SetValue("Pages", helper.NodeNames());
}

// ---- the tools menu and the list of definitions

void TpmClassifiers::Tools(qrv::IXMLRequest* request) {
  qrv::TXMLNodes* menu = ResultOf(request)->NodeByName(ToolsMenuPath, true);
  // Hidden classifiers and those without a title get no menu entry.
  for (const TClsDescription& info : GetDescriptions()) {
    if (info.Has(coHidden) || info.Title.empty()) continue;
    qrv::TXMLNodes* item = menu->NodeByName(info.Title, true);
    item->SetValue("Module", "ABLLib");
    item->SetValue("Token", "SelectObject");
    item->SetValue("Params", "CLSID=" + AnsiString(CodeBookCLSID) + ",ObjType=" + qrv::IntToAnsiStr(info.ObjType) +
                                 ",OnlyView=1");
  }
}

void TpmClassifiers::ConfigItems(qrv::IXMLRequest* request) {
  qrv::TXMLNodes* items = ResultOf(request)->NodeByName("Items", true);
  // Packs options into a number by their place in the list: the first is 1, the second 2, the
  // third 4, the fourth 8. A classifier with coKey and coHidden gets Options 9. Changing the order
  // of a list changes what the client reads.
  const auto bits = [](const TClsDescription& info, std::initializer_list<Integer> options) {
    Integer value = 0, bit = 1;
    for (const Integer option : options) {
      if (info.Has(option)) value |= bit;
      bit <<= 1;
    }
    return value;
  };
  // Held over the whole loop, since the rows are read by reference from the shared list of
  // definitions.
  std::shared_lock<std::shared_mutex> read(FInfoLock);
  for (const TClsCfgRow& row : FInfo.Rows()) {
    const TClsDescription& info = row.Info;
    qrv::TXMLNodes* item = items->CreateNode("Items");
    item->SetIntVal("ID", row.ID);
    item->SetValue("Identifier", info.ShortName);
    item->SetValue("Mask", info.Mask);
    item->SetIntVal("ObjType", info.ObjType);
    item->SetValue("Title", info.Title);
    item->SetValue("Letters", info.UsedLetters);
    item->SetValue("Table", info.TableName);
    item->SetIntVal("Options", bits(info, {coKey, coData, coConfiguration, coHidden}));
    item->SetIntVal("Flags", bits(info, {coReadOnly, coFormatted, coFullName, coCorrespondences}));
    if (row.Levels && row.Levels->Opened()) item->SetBoolVal("Active", true);
  }
}

// ---- items

// A configuration row that a data table took over goes back to the
// configuration's values: the data row is deleted and the record takes the
// configuration's row and its negated key again.
void TpmClassifiers::RestoreClsCode(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  TClsLevelsRef levels;
  if (!GetClassifier(request->Get_IntPrm("ObjType"), levels)) return;
  const TClsDescription& info = levels->Info();
  TClsTable* table = levels->Table();
  if (!info.Has(coData) || !info.Has(coConfiguration) || !levels->CfgIDField()) return;
  CheckRight(session, info, qrv::grChange);
  const Integer id = request->Get_IntPrm("ID");
  Integer cfgID = 0;
  {
    // The hold covers just this lookup and is released before RestoreConfigRow, which queries the
    // database and takes its own locks. The ID is a record key, never a code, hence the false.
    qrv::TDataReadHold read(table);
    void* buffer = nullptr;
    if (levels->GetBufferOfKey(id, buffer, false)) cfgID = levels->CfgIDField()->GetAsInteger(buffer);
  }
  // The record has changed its key, so the client gets the new one to find it again. If nothing
  // was restored, no ID is sent.
  if (cfgID > 0 && RestoreConfigRow(levels.get(), id, cfgID)) ResultOf(request)->SetIntVal("ID", -cfgID);
}

// Turns an overriding data row back into a configuration row, for RestoreClsCode and for
// DeleteItem. False means nothing was changed: the configuration row is gone, or the record no
// longer belongs to it. DeleteItem then deletes the data row in the ordinary way.
bool TpmClassifiers::RestoreConfigRow(TClsLevels* levels, Integer id, Integer cfgID) {
  TClsTable* table = levels->Table();
  qrv::TQueryObject query(FqmMain);
  // The condition is simply appended to the table's PumpData statement. This works because
  // TableScript writes that statement as a bare select without a where clause of its own.
  qrv::TDataSetPtr row(query.BindInteger("ID", cfgID)
                           .OpenQuery(table->GetSQL(qrv::swPumpData, 0) + "\r\nwhere ID = " +
                                          FqmMain->ParamInQuery("ID"),
                                      true));
  if (!row || row->Eof()) return false;
  {
    qrv::TDataReadHold read(table);
    qrv::TDataWriteHold write(table);
    void* buffer = nullptr;
    // The caller read cfgID under a lock it has since released, so the link is checked again
    // before the record is touched.
    if (!levels->GetBufferOfKey(id, buffer, false) || levels->CfgIDField()->GetAsInteger(buffer) != cfgID) return false;
    qrv::TRelation* relation = table->Relation();
    relation->CheckOut(buffer, -1, false);
    qrv::PPumpList list = table->InitPumpList(row.get(), nullptr, nullptr);
    table->PumpRecord(*list, buffer);
    // PumpRecord has just filled in the configuration's own positive key. Negating it marks the
    // record as a configuration row, as OverlayConfigurationRows does: configuration ID 57 is
    // shown as -57, and a later edit takes 57 back from it into $CfgID.
    table->GetField(0)->SetAsInteger(buffer, -cfgID);
    levels->CfgIDField()->Clear(buffer);
    relation->CheckIn(buffer, -1);
  }
  // Deletes by statement and not through the table, because the record stays in memory as the
  // configuration's row. The id is the data row's former key, which the record no longer carries.
  qrv::TQueryObject(FqmData)
      .BindInteger("ID", id)
      .ExecQuery("delete from " + levels->Info().TableName + " where ID = " + FqmData->ParamInQuery("ID"));
  return true;
}

void TpmClassifiers::ChangeStatus(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer objType = request->Get_IntPrm("ObjType");
  TClsDescription info;
  // The description alone is enough here, as the flag is kept as user information by object type
  // and code, not in the classifier's table.
  if (!GetDescription(objType, info)) return;
  CheckRight(session, info, qrv::grChange);
  const Integer code = request->Get_IntPrm("ID");
  UpdateClsUserInfo(objType, code, cuiNotActual, request->Get_BoolPrm("Hidden"));
}

// The table is read anew by a fresh levels object; sessions' images move to
// it at their next request.
void TpmClassifiers::ReopenClassifier(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  if (!session || !(session->IsAdmin() || session->GetConfigEnabled())) return;
  const Integer objType = request->Get_IntPrm("ObjType");
  TClsLevelsRef levels;
  // The order matters: the old levels object is dropped first, and asking for the classifier then
  // makes and opens the new one. The client gets Result only when both steps succeed.
  if (objType <= 0 || !RenewClassifier(objType) || !GetClassifier(objType, levels)) return;
  ResultOf(request)->SetBoolVal("Result", true);
}

}  // namespace codebook
