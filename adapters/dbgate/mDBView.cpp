/*
 * Serves the web commands of a viewer whose tree of named SQL scripts lies in the table DBView,
 * and runs each script on the connection its entry names. HandleCommand picks the method by token
 * and checks rights. Methods that touch the tree get their manager from Storage, which creates the
 * table when needed, and bind values through TStatement. Storage locks FLock itself, so writers
 * call it first and lock afterwards. Grid commands share one TViewGrid per session and entry:
 * HandleTable loads it, and the methods for saving, loading and single fields need it to be active
 * already.
 */
#include "mDBView.h"

#include "CodePage.h"
#include "Collation.h"
#include "DBGateTexts.h"
#include "DBTypes.h"
#include "FormatText.h"
#include "IdentNames.h"
#include "XMLRequest.h"

#include <set>

namespace dbgate {

namespace {

// The viewer keeps its tree in the configuration database.
constexpr Integer StorageServer = 1;
// A tree deeper than this is taken as broken data rather than walked on.
constexpr Integer MaxTreeDepth = 256;

// EntryOf reads these columns by name, so a column it is to read must be added here and to the
// table definition in Storage.
const char* const Columns = "ID, ParentID, Name, Script, ServerID, IsExec";

// A statement with parameters in the adapter's marker style, bound by name
// in the order they appear.
class TStatement {
 public:
  // Raises when the adapter gives no query, so the other methods use FQuery without a check.
  explicit TStatement(TCfgQueryManager* manager) : FManager(manager), FQuery(manager->NewQuery()) {
    if (!FQuery) plat::DatabaseError("Запрос адаптера СУБД не создан");
  }
  // Gives ":ID" or a bare "?", as the adapter wants it. With "?" only the order tells the values
  // apart, so Int and Text have to be called in the order of the markers in the SQL text.
  AnsiString Marker(const AnsiString& name) { return FManager->NamedParams() ? ":" + name : AnsiString("?"); }
  TStatement& Int(const AnsiString& name, Integer value) {
    NewParam(name)->SetAsInteger(value);
    return *this;
  }
  TStatement& Text(const AnsiString& name, const AnsiString& value) {
    NewParam(name)->SetAsString(value);
    return *this;
  }
  // The returned data set belongs to this statement and is gone with it, so its rows must be read
  // while the statement lives.
  plat::TDataSet* Open(const AnsiString& sql) {
    FManager->SetQuerySQL(FQuery.get(), sql);
    FQuery->Open();
    return FQuery.get();
  }
  void Execute(const AnsiString& sql) {
    FManager->SetQuerySQL(FQuery.get(), sql);
    FManager->ExecuteQuery(FQuery.get());
  }

 private:
  plat::TParam* NewParam(const AnsiString& name) {
    plat::TParam* param = FManager->CreateQueryParam(FQuery.get());
    if (!param) plat::DatabaseErrorFmt("Параметр \"%s\" не создан", name);
    param->SetName(name);
    return param;
  }
  TCfgQueryManager* FManager;
  TQueryPtr FQuery;
};

TViewEntry EntryOf(plat::TDataSet* query) {
  TViewEntry entry;
  entry.ID = query->FieldByName("ID")->AsInteger();
  entry.ParentID = query->FieldByName("ParentID")->AsInteger();
  entry.Name = query->FieldByName("Name")->AsString();
  entry.Script = query->FieldByName("Script")->AsString();
  entry.ServerID = query->FieldByName("ServerID")->AsInteger();
  entry.IsExec = query->FieldByName("IsExec")->AsInteger() != 0;
  return entry;
}

// A missing or non-numeric parameter gives 0. The viewer treats 0 as "no entry"; the IDs it gives
// out start at 1.
Integer IntParam(qrv::IXMLRequest* request, const char* name) {
  return plat::StrToIntDef(request->Get_Param(name), 0);
}

// A request without a session is refused like one from an ordinary user.
void CheckSuperUser(qrv::IClientSession* session) {
  if (!session || !session->IsSuperUser()) throw qrv::EWorkFlowError(SSuperUserOnly);
}

// The request's posted data from its start; nil when nothing was posted.
plat::TMemoryStream* PostedData(qrv::IXMLRequest* request) {
  plat::TMemoryStream* data = request->Get_Handle()->DataOrNull();
  if (!data || data->Size() == 0) return nullptr;
  data->SetPosition(0);
  return data;
}

// The result's data stream, emptied.
plat::TStream* ResultData(qrv::IXMLRequest* request) {
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  plat::TMemoryStream* stream = result->Get_Handle()->GetData();
  stream->Clear();
  return stream;
}

// Every source row becomes a new row of the set, cached as inserted so that
// applying the updates writes it through the set's script.
void PumpInserted(qrv::TImageStaticSet* set, plat::TDataSet* source) {
  qrv::TDataManager* manager = set->DataManager();
  qrv::TStaticList* list = set->DataList();
  qrv::PPumpList pump = manager->InitPumpList(source, nullptr, nullptr);
  for (source->First(); !source->Eof(); source->Next()) {
    void* record = list->InitRecord(true);
    // Until it is added the record belongs to no list, so a failed pump has to release it here
    // before the exception goes on.
    try {
      manager->PumpRecord(*pump, record);
    } catch (...) {
      list->DoneRecord(record);
      throw;
    }
    list->Add(record);
    list->AppendKeyBuf(record);
    manager->CacheUpdatedData(record, qrv::rsInserted, false, nullptr, record);
  }
}

// The names of the set's own columns (no calculated or looked-up ones).
std::vector<AnsiString> DataFieldNames(qrv::TImageStaticSet* set) {
  std::vector<AnsiString> names;
  for (plat::TField* field : *set->Fields())
    if (field->FieldKind() == plat::fkData) names.push_back(field->FieldName());
  return names;
}

// "marker"-prefixed names joined by ", ", a new indented line begun once a
// line has run past width.
AnsiString NameList(const std::vector<AnsiString>& names, const char* marker, size_t width) {
  AnsiString list;
  size_t lineStart = 0;
  for (const AnsiString& name : names) {
    if (!list.empty()) list += ", ";
    // The width is tested before a name is added, so a line may run over by one name. With width
    // 68 a break comes once 69 or more characters stand on the line, the last comma and space
    // included and the indent not.
    if (list.size() - lineStart > width) {
      list += "\r\n  ";
      lineStart = list.size();
    }
    list += marker + name;
  }
  return list;
}

AnsiString UpdateStatement(const AnsiString& table, const std::vector<AnsiString>& names) {
  AnsiString sets;
  for (const AnsiString& name : names) {
    // ID is the key of the where clause and, like Count and Date, never assigned. The names ID,
    // Name, Price give "Name = ~Name" and "Price = ~Price" as the set list.
    if (plat::AnsiSameText(name, "ID") || plat::AnsiSameText(name, "Count") || plat::AnsiSameText(name, "Date"))
      continue;
    sets += (sets.empty() ? "  " : ",\r\n  ") + name + " = ~" + name;
  }
  return "update " + table + " set\r\n" + sets + "\r\nwhere\r\n  ID = ~ID\r\n";
}

// The grid's script with its four record statements made from its columns.
AnsiString GridScript(qrv::TImageStaticSet* set) {
  const AnsiString table = set->FileName();
  const std::vector<AnsiString> names = DataFieldNames(set);
  qrv::TSQLScript script;
  script.SetSQLScript(set->DataManager()->Script()->GetSQLScript());
  script.SetSQL(qrv::swPumpData, 0,
                set->HasOption(qrv::sdoAutoFetch) ? "select ID from " + table : "select * from " + table);
  // Both lists are made from the same names in the same order, which is what pairs each column
  // with its value.
  script.SetSQL(qrv::swInsertData, 0,
                "insert into " + table + "\r\n  (" + NameList(names, "", 68) + ")\r\n  values\r\n  (" +
                    NameList(names, "~", 80) + ")\r\n");
  script.SetSQL(qrv::swModifyData, 0, UpdateStatement(table, names));
  script.SetSQL(qrv::swDeleteData, 0, "delete from " + table + " where ID = ~ID");
  return script.GetSQLScript()->Text();
}

// Never returns null: an unknown name raises an error that quotes it, so callers use the field at
// once.
plat::TField* GridField(qrv::TImageStaticSet* set, qrv::IXMLRequest* request) {
  plat::TField* field = set->FindField(request->Get_Param("FieldName"));
  if (!field) throw qrv::EWorkFlowError(SNoGridField + request->Get_Param("FieldName"));
  return field;
}

// Grid commands that change rows or write them to the database: through
// HandleTable they are writing commands of the viewer like the others.
bool IsWritingGridCommand(const AnsiString& command) {
  // HandleTable asks for super-user rights only for the commands listed here, so a new command
  // that changes rows or writes them must be added.
  static const char* const writing[] = {"PostRecord", "CreateRecord", "DeleteRecord", "CommitUpdates"};
  for (const char* name : writing)
    if (plat::AnsiSameText(command, name)) return true;
  return false;
}

}  // namespace

// Collects the text between outermost braces and drops what stands outside: "[A] {select 1} {a {b}
// c}" gives "select 1" and "a {b} c". Inner braces stay in the text because only the return to
// depth 0 ends a statement. A block still open at the end of the script is not returned.
std::vector<AnsiString> BraceStatements(const AnsiString& script) {
  std::vector<AnsiString> statements;
  AnsiString text;
  Integer depth = 0;
  bool inBlock = false;
  for (char c : script) {
    if (c == '{') {
      if (depth == 0 && !inBlock)
        inBlock = true;
      else
        text += c;
      ++depth;
    } else if (c == '}' && depth > 0) {
      --depth;
      if (depth == 0 && inBlock) {
        statements.push_back(text);
        text.clear();
        inBlock = false;
      } else {
        text += c;
      }
    } else if (inBlock) {
      text += c;
    }
  }
  return statements;
}

TpmDBView::TpmDBView(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(71);
  SetOptions({});
  OnHandleRequest = [this](TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
}

// ---- storage

TComPtr<qrv::IDataServer> TpmDBView::DataServer() {
  // Gives an empty pointer when the project offers no data server; callers have to test it.
  TComPtr<qrv::IDataServer> server;
  if (!CheckInterface(server)) server.Reset();
  return server;
}

// Returns the manager of the storage connection or raises if it is absent, of another class or not
// connected. It takes FLock, which is not recursive, so calling it with FLock held would lock up
// the thread.
TCfgQueryManager* TpmDBView::Storage() {
  TComPtr<qrv::IDataServer> server = DataServer();
  TComPtr<qrv::IQueryManager> itf;
  if (server) server->GetQueryManager(itf, StorageServer);
  auto* manager = dynamic_cast<TCfgQueryManager*>(itf.Get());
  if (!manager || !manager->Connected())
    throw qrv::EWorkFlowError(SNoConnection + std::to_string(StorageServer));
  std::lock_guard<std::mutex> guard(FLock);
  // The table is looked for only until one call has succeeded. An exception leaves FTableChecked
  // false, so the next call tries again.
  if (!FTableChecked && !manager->ObjectExists("DBView", otTable)) {
    try {
      manager->CreateTable("DBView", {{"ID", plat::ftInteger, 0},
                                      {"ParentID", plat::ftInteger, 0},
                                      {"Name", plat::ftString, 64},
                                      {"Script", plat::ftMemo, 0},
                                      {"ServerID", plat::ftInteger, 0},
                                      {"IsExec", plat::ftSmallint, 0},
                                      {"GridState", plat::ftBlob, 0}});
    } catch (const std::exception&) {
      // Another server on the same database may have made it meanwhile.
      if (!manager->ObjectExists("DBView", otTable)) throw;
    }
  }
  FTableChecked = true;
  return manager;
}

// An ID without a row gives nullopt rather than an error, and the callers decide what that means.
std::optional<TViewEntry> TpmDBView::FindEntry(Integer id) {
  TStatement statement(Storage());
  plat::TDataSet* query =
      statement.Int("ID", id).Open(AnsiString("select ") + Columns + " from DBView where ID = " + statement.Marker("ID"));
  if (query->Eof()) return std::nullopt;
  return EntryOf(query);
}

// Copies the rows out, so the query is closed before AddLevel goes down into the next level and
// opens queries of its own.
std::vector<TViewEntry> TpmDBView::Children(Integer parentID) {
  TStatement statement(Storage());
  plat::TDataSet* query = statement.Int("ParentID", parentID)
                              .Open(AnsiString("select ") + Columns + " from DBView where ParentID = " +
                                    statement.Marker("ParentID") + " order by ServerID, Name");
  std::vector<TViewEntry> entries;
  for (; !query->Eof(); query->Next()) entries.push_back(EntryOf(query));
  return entries;
}

// Only tests whether a first row exists; no row is read.
bool TpmDBView::HasChildren(Integer parentID) {
  TStatement statement(Storage());
  return !statement.Int("ParentID", parentID)
              .Open("select ID from DBView where ParentID = " + statement.Marker("ParentID"))
              ->Eof();
}

// ---- commands

bool TpmDBView::HandleCommand(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  // Lower-cased once, so the tokens below must be written in lower case to match. Commands that
  // always change something are checked for rights here; handlesqlscript and handletable check
  // inside, as it depends on the posted data whether they write. An unknown token returns false
  // and so counts as not handled.
  const AnsiString token = plat::AnsiLowerCase(request->Get_Token());
  if (token == "getgrouptree") {
    GetGroupTree(request);
  } else if (token == "changetreenodes") {
    CheckSuperUser(session);
    ChangeTreeNodes(request);
  } else if (token == "handlesqlscript") {
    HandleSQLScript(session, request);
  } else if (token == "setscripttype") {
    CheckSuperUser(session);
    SetEntryValue(request, "IsExec");
  } else if (token == "setconnectionno") {
    CheckSuperUser(session);
    SetEntryValue(request, "ServerID");
  } else if (token == "getconnectionlist") {
    GetConnectionList(request);
  } else if (token == "generatesql") {
    GenerateSQL(session, request);
  } else if (token == "executesql") {
    CheckSuperUser(session);
    ExecuteSQL(request);
  } else if (token == "handletable") {
    HandleTable(session, request);
  } else if (token == "savetable") {
    SaveTable(session, request);
  } else if (token == "getfilestream") {
    GetFileStream(session, request);
  } else if (token == "putfilestream") {
    CheckSuperUser(session);
    PutFileStream(session, request);
  } else if (token == "loadtable") {
    CheckSuperUser(session);
    LoadTable(session, request);
  } else {
    return false;
  }
  return true;
}

// Builds the chain of parents from GroupID down to the parent of Current, then lists the levels
// along it. With GroupID 0, Current 7 under 3 and 3 under 0, the path grows from 3 to 0, 3: the
// children of 0 are listed, and 3 is expanded to show 7.
void TpmDBView::GetGroupTree(qrv::IXMLRequest* request) {
  const Integer groupID = IntParam(request, "GroupID");
  const Integer current = IntParam(request, "Current");
  qrv::TXMLNodes* result = request->Get_Handle()->NodeByName("Result", true);
  std::vector<Integer> path;
  if (current != 0) {
    result->SetValue("Current", std::to_string(current));
    // From Current up to GroupID; a missing entry or a ParentID loop gives
    // no path.
    std::set<Integer> visited{current};
    for (Integer id = current;;) {
      std::optional<TViewEntry> entry = FindEntry(id);
      if (!entry) {
        path.clear();
        break;
      }
      // Put at the front because the walk goes upwards while AddLevel reads the path downwards.
      path.insert(path.begin(), entry->ParentID);
      if (entry->ParentID == groupID) break;
      if (!visited.insert(entry->ParentID).second) {
        path.clear();
        break;
      }
      id = entry->ParentID;
    }
  }
  // Without a usable path just the one level under GroupID is listed, closed.
  if (path.empty()) path.push_back(groupID);
  AddLevel(result->NodeByName("Tree", true), path, 0, 0);
}

// Lists the children of path[at] and goes deeper only at the child that is next on the path, so
// one branch at most is expanded. For the other items HasChildren merely decides whether they are
// shown as a leaf.
void TpmDBView::AddLevel(qrv::TXMLNodes* node, const std::vector<Integer>& path, size_t at, Integer depth) {
  if (depth > MaxTreeDepth) return;
  for (const TViewEntry& entry : Children(path[at])) {
    qrv::TXMLNodes* item = node->CreateNode("item");
    item->SetValue("id", std::to_string(entry.ID));
    item->SetValue("text", entry.Name);
    item->SetValue("leaf", HasChildren(entry.ID) ? "false" : "true");
    if (at + 1 < path.size() && entry.ID == path[at + 1]) {
      item->SetValue("expanded", "true");
      AddLevel(item, path, at + 1, depth + 1);
    }
  }
}

// Answers with the ID the client should go on with: the new one after insert, the same one after
// modify, 0 after delete. An unknown command changes nothing and returns the ID it came with.
void TpmDBView::ChangeTreeNodes(qrv::IXMLRequest* request) {
  const AnsiString command = plat::AnsiLowerCase(request->Get_Param("Command"));
  Integer id = IntParam(request, "ID");
  TCfgQueryManager* storage = Storage();
  std::lock_guard<std::mutex> guard(FLock);
  if (command == "insert") {
    TQueryPtr last = storage->OpenSelect("select max(ID) from DBView");
    // With 7 as the highest ID the new entry gets 8. FLock, held from this query to the insert,
    // keeps two requests to this module from taking the same number.
    id = (last->Eof() ? 0 : last->Fields()->Fields(0)->AsInteger()) + 1;
    // Lets go of the reading query before the insert runs on the same connection.
    last.reset();
    TStatement statement(storage);
    statement.Int("ID", id).Int("ParentID", IntParam(request, "ParentID")).Text("Name", request->Get_Param("Text"));
    statement.Execute("insert into DBView (ID, ParentID, Name, ServerID, IsExec) values (" + statement.Marker("ID") +
                      ", " + statement.Marker("ParentID") + ", " + statement.Marker("Name") + ", 0, 0)");
  } else if (command == "modify") {
    TStatement statement(storage);
    // Name is bound before ID because its marker comes first in the statement.
    statement.Text("Name", request->Get_Param("Text")).Int("ID", id);
    statement.Execute("update DBView set Name = " + statement.Marker("Name") + " where ID = " + statement.Marker("ID"));
  } else if (command == "delete") {
    TStatement statement(storage);
    statement.Int("ID", id).Execute("delete from DBView where ID = " + statement.Marker("ID"));
    id = 0;
  }
  request->Get_Handle()->NodeByName("Result", true)->SetValue("ID", std::to_string(id));
}

// Saves a posted script first and then answers with the entry, so one command serves for writing
// and reading. Only posted data needs super-user rights. The entry to save is named by the ID
// inside the posted node, the one to answer with by the ID parameter of the request.
void TpmDBView::HandleSQLScript(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  plat::TMemoryStream* data = request->Get_Handle()->DataOrNull();
  if (data && data->Size() > 0) {
    CheckSuperUser(session);
    qrv::TXMLNodes posted;
    data->SetPosition(0);
    posted.LoadRawStream(data);
    const Integer id = plat::StrToIntDef(posted.GetValue("ID"), 0);
    if (id != 0) {
      TCfgQueryManager* storage = Storage();
      // The guard must end with this block: FindEntry below calls Storage, which takes the same
      // mutex.
      std::lock_guard<std::mutex> guard(FLock);
      TStatement statement(storage);
      statement.Text("Script", posted.Content()).Int("ID", id);
      statement.Execute("update DBView set Script = " + statement.Marker("Script") +
                        " where ID = " + statement.Marker("ID"));
    }
  }
  qrv::TXMLNodes* result = request->Get_Handle()->NodeByName("Result", true);
  const Integer id = IntParam(request, "ID");
  std::optional<TViewEntry> entry = id != 0 ? FindEntry(id) : std::nullopt;
  // An entry that is not found leaves an empty Result node and raises nothing.
  if (!entry) return;
  result->SetContent(entry->Script);
  result->SetValue("IsReq", entry->IsExec ? "1" : "0");
  if (TComPtr<qrv::IDataServer> server = DataServer())
    result->SetValue("ConnName", server->GetServerName(entry->ServerID));
}

// The column name goes into the SQL text as it stands, so it has to be a constant of the code, as
// in the two calls of HandleCommand, and not text from the request.
void TpmDBView::SetEntryValue(qrv::IXMLRequest* request, const char* column) {
  const AnsiString text = request->Get_Param("Value");
  const bool flag = plat::AnsiSameText(text, "true") || plat::AnsiSameText(text, "yes") || text == "1" || text == "-1";
  // IsExec turns "true", "yes", "1" and "-1" into 1 and other text into 0; ServerID takes the
  // number itself. The value "2" therefore stores 0 in IsExec but 2 in ServerID.
  const Integer value = plat::AnsiSameText(column, "IsExec") ? (flag ? 1 : 0) : plat::StrToIntDef(text, 0);
  TCfgQueryManager* storage = Storage();
  std::lock_guard<std::mutex> guard(FLock);
  TStatement statement(storage);
  statement.Int("Value", value).Int("ID", IntParam(request, "ID"));
  statement.Execute(AnsiString("update DBView set ") + column + " = " + statement.Marker("Value") +
                    " where ID = " + statement.Marker("ID"));
}

void TpmDBView::GetConnectionList(qrv::IXMLRequest* request) {
  TComPtr<qrv::IXMLNodes> result = request->CreateResult();
  TComPtr<qrv::IDataServer> server = DataServer();
  TComPtr<qrv::IAnsiStrings> list;
  if (!server || !result->GetParamList(list) || !list) return;
  // The index stored with each name is the connection number, the same value that an entry keeps
  // as ServerID.
  for (Integer i = 0; i < server->GetServerCount(); ++i) list->AddObjRef(server->GetServerName(i), i);
}

void TpmDBView::GenerateSQL(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  const Integer id = IntParam(request, "ID");
  std::optional<TViewEntry> entry = FindEntry(id);
  if (!entry) return;
  auto* context = session ? dynamic_cast<TDBViewContext*>(GetContext(session)) : nullptr;
  // FindGrid rather than Grid, so that asking for the SQL doesn't leave an empty grid in the
  // session.
  TViewGrid* grid = context ? context->FindGrid(id) : nullptr;
  qrv::TXMLNodes* result = request->Get_Handle()->NodeByName("Result", true);
  // Only a grid with fields can supply the column names for the four statements; otherwise the
  // answer is a plain select on the entry's name.
  if (grid && grid->Set->Fields()->Count() > 0)
    result->SetContent(GridScript(grid->Set.get()));
  else
    result->SetContent("[PumpData]\r\n{select * from " + qrv::CheckFieldName(entry->Name) + "}");
}

// Runs the statements of the script one after another on the entry's own connection, each in a new
// query object. An exception ends the loop, so the statements after it are not run. A missing
// entry, an empty script or an unknown connection ends the command quietly.
void TpmDBView::ExecuteSQL(qrv::IXMLRequest* request) {
  std::optional<TViewEntry> entry = FindEntry(IntParam(request, "ID"));
  if (!entry || entry->Script.empty()) return;
  TComPtr<qrv::IDataServer> server = DataServer();
  TComPtr<qrv::IQueryManager> target;
  if (server) server->GetQueryManager(target, entry->ServerID);
  if (!target) return;
  for (const AnsiString& statement : BraceStatements(entry->Script)) {
    TComPtr<qrv::IQueryObject> query;
    if (!target->CreateQueryObject(query) || !query) plat::DatabaseError("Запрос адаптера СУБД не создан");
    query->ExecQuery(statement);
  }
}

// ---- grids

TViewGrid& TDBViewContext::Grid(Integer id) {
  // This is the mutex of the session's context, not the viewer's. It covers the lookup only; work
  // on the returned grid goes on without it. The grid is held by pointer, so the reference stays
  // good when other grids are added.
  std::lock_guard<std::mutex> guard(FLock);
  std::unique_ptr<TViewGrid>& grid = FGrids[id];
  if (!grid) grid = std::make_unique<TViewGrid>();
  return *grid;
}

TViewGrid* TDBViewContext::FindGrid(Integer id) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FGrids.find(id);
  return it == FGrids.end() ? nullptr : it->second.get();
}

// Creates the grid on first use, so callers may get one that was never opened and have to test
// Loaded or Active. Without a session context it raises, since there is nowhere to keep a grid.
TViewGrid& TpmDBView::SessionGrid(qrv::IClientSession* session, Integer id) {
  auto* context = session ? dynamic_cast<TDBViewContext*>(GetContext(session)) : nullptr;
  if (!context) throw qrv::EWorkFlowError(SNoGridContext);
  return context->Grid(id);
}

// Refills the grid from its entry: the set is closed, gets script and table name, is tied to the
// entry's connection and opened again. A missing entry returns false and leaves the grid as it
// was.
bool TpmDBView::LoadGrid(TViewGrid& grid, Integer id) {
  std::optional<TViewEntry> entry = FindEntry(id);
  if (!entry) return false;
  qrv::TImageStaticSet* set = grid.Set.get();
  set->Close();
  set->DataManager()->Script()->SetScriptText(entry->Script);
  set->SetFileName(qrv::CheckFieldName(entry->Name));
  if (!set->QueryManager()) set->SetQueryManager(grid.Query.get());
  TComPtr<qrv::IQueryManager> target;
  if (TComPtr<qrv::IDataServer> server = DataServer()) server->GetQueryManager(target, entry->ServerID);
  // If the connection isn't found, the query keeps the manager it had.
  if (target) grid.Query->SetQueryManager(target.Get());
  if (!grid.Query->GetConnected()) grid.Query->SetConntected(true);
  // Switched on before opening, so that row changes are collected in the set and not written one
  // by one.
  set->SetCachedUpdates(true);
  set->Open();
  // Set last, so a first load that fails is tried again by the next HandleTable.
  grid.Loaded = true;
  return true;
}

// Loads the grid when needed, lets the set carry out the posted command and sends the same node
// tree back as the answer. Refresh reloads the entry, so a changed script takes effect.
void TpmDBView::HandleTable(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  plat::TMemoryStream* data = PostedData(request);
  if (!data) return;
  const Integer id = IntParam(request, "ID");
  TViewGrid& grid = SessionGrid(session, id);
  const AnsiString refresh = request->Get_Param("Refresh");
  if (!grid.Loaded || plat::AnsiSameText(refresh, "true") || refresh == "1") LoadGrid(grid, id);
  qrv::TXMLNodes tree;
  tree.LoadRawStream(data);
  // The command is known only once the posted tree is read, so the check stands here, before the
  // set acts on it.
  if (IsWritingGridCommand(tree.GetValue("Command"))) CheckSuperUser(session);
  tree.SetIntVal("JSON", IntParam(request, "JSON"));
  // A command the set doesn't handle leaves no result.
  if (!grid.Set->HandleRequest(&tree)) return;
  tree.SaveRawStream(ResultData(request));
}

void TpmDBView::SaveTable(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  TViewGrid& grid = SessionGrid(session, IntParam(request, "ID"));
  // SessionGrid may just have made an empty grid; such a grid, or a closed one, gives no result.
  if (!grid.Set->Active()) return;
  qrv::PackData(grid.Set.get(), ResultData(request));
}

// Moves the set to the requested row as a side effect. Callers depend on this, as DataBuffer
// afterwards is the buffer of that row.
qrv::TImageStaticSet* TpmDBView::GridRow(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TImageStaticSet* set = SessionGrid(session, IntParam(request, "ID")).Set.get();
  if (!set->Active()) throw qrv::EWorkFlowError(SGridNotOpen);
  if (!set->GotoRecordIndex(IntParam(request, "Index")))
    throw qrv::EWorkFlowError(SNoGridRow + request->Get_Param("Index"));
  return set;
}

void TpmDBView::GetFileStream(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  qrv::TImageStaticSet* set = GridRow(session, request);
  plat::TField* field = GridField(set, request);
  // The result is created only here, after the row and the field have been found, so a wrong index
  // or name raises before there is one.
  set->FieldSector(field)->SaveToStream(set->DataBuffer(), ResultData(request));
}

void TpmDBView::PutFileStream(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  plat::TMemoryStream* data = PostedData(request);
  if (!data) return;
  qrv::TImageStaticSet* set = GridRow(session, request);
  plat::TField* field = GridField(set, request);
  void* record = set->DataBuffer();
  // The row is entered in the update cache as modified before its field is overwritten, so
  // applying the updates later includes it.
  set->DataManager()->CacheUpdatedData(record, qrv::rsModified, false, nullptr, record);
  set->FieldSector(field)->LoadFromStream(record, data);
}

// Brings posted packed rows into a grid that is already open; unlike HandleTable it doesn't load
// the grid itself.
void TpmDBView::LoadTable(qrv::IClientSession* session, qrv::IXMLRequest* request) {
  plat::TMemoryStream* data = PostedData(request);
  if (!data) return;
  qrv::TImageStaticSet* set = SessionGrid(session, IntParam(request, "ID")).Set.get();
  if (!set->Active()) throw qrv::EWorkFlowError(SGridNotOpen);
  // The reader checks the header and every length against the posted bytes.
  plat::TOwned<qrv::TTransporter> source(plat::Construct<qrv::TTransporter>());
  source->SetStream(data);
  source->Open();
  // Foreign bytes open as a set without fields; they are no rows to load.
  if (source->Header().Signature != qrv::PackedSignature) throw qrv::EWorkFlowError(SNotPackedData);
  // A set without a select of its own takes the source over as a whole. One that has a select gets
  // the rows added as inserted ones, so that they can be written to its table with the next
  // applied updates.
  if (set->GetSQL(qrv::swPumpData, 0).empty())
    set->Assign(source.get());
  else
    PumpInserted(set, source.get());
  source->Close();
  set->Refresh();
}

}  // namespace dbgate
