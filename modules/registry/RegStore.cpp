/*
 * Keeps the registry tree in two tables, RegNodes for the parts of paths and RegEntries for the
 * values, and finds rows by walking a path part by part from the root, which has identifier 0 and
 * no row of its own. Names and users are compared here and not in SQL, so a lookup fetches the
 * rows under a node and picks from them. Reads without a connection answer empty, while writes
 * raise. A write is a body passed to RunWrite, which draws keys, opens a transaction and runs the
 * body with both; a body that answers false is rolled back and run again with more keys.
 */
#include "RegStore.h"

#include "AnsiStrings.h"
#include "CodePage.h"
#include "Collation.h"
#include "DataManScript.h"
#include "DateTime.h"
#include "Fields.h"
#include "QueryMan.h"

#include <cctype>
#include <memory>

namespace qrvreg {

// Nodes and entries draw their keys from this one generator, so an identifier drawn here belongs
// to one or the other.
const char* const RegKeyGenerator = "Registry";
// Negative, so it cannot meet a drawn key, which RunWrite accepts only above 0. The turn row also
// has this value as its parent, which keeps it out of the children of the root.
const Integer CreationTurnID = -1;

namespace {

using plat::TDataSet;

// Releases a data set through plat::Free, also when reading its rows raises.
struct TDataSetFree {
  void operator()(TDataSet* dataSet) const { plat::Free(dataSet); }
};
using TDataSetPtr = std::unique_ptr<TDataSet, TDataSetFree>;

constexpr const char* NodeColumns = "ID, ParentID, Name, OrderNo, Creator, CreateTime";
// Info is left out because it holds the value itself; a select adds it only where the value is
// wanted.
constexpr const char* EntryColumns = "ID, NodeID, UserName, Name, DataType, Creator, Updater, CreateTime, UpdateTime";

[[noreturn]] void RegistryError(const AnsiString& message) { throw plat::EDatabaseError(message); }

// One statement whose values are bound by name through the query object.
// The texts below name their placeholders ":Name"; a connection that takes
// only positional ones gets "?" in their place, and the values are bound in
// the order they appear.
class TStatement : public qrv::TQueryObject {
 public:
  explicit TStatement(qrv::IQueryManager* connection)
      : TQueryObject(connection), FNamed((connection->GetOptions() & qrv::qoNamedParams) != 0) {}

  // The caller owns the data set. A missing result raises here, so callers go on to the rows
  // without a test.
  TDataSetPtr Open(const char* sql) {
    TDataSetPtr result(OpenQuery(Text(sql), true));
    if (!result) RegistryError("Реестр не доступен");
    return result;
  }
  void Exec(const char* sql) {
    if (!ExecQuery(Text(sql))) RegistryError("Реестр не доступен");
  }

 private:
  // For a positional connection "where ID = :ID" becomes "where ID = ?": the colon turns into the
  // mark and the letters, digits and underscores after it are skipped. Each colon counts as a
  // placeholder, so a text must not hold one inside a literal, and Bind calls must follow the
  // order of the placeholders.
  AnsiString Text(const char* sql) const {
    AnsiString text = sql;
    if (FNamed) return text;
    AnsiString positional;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != ':') {
        positional += text[i];
        continue;
      }
      positional += '?';
      while (i + 1 < text.size() && (std::isalnum(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')) ++i;
    }
    return positional;
  }

  bool FNamed = false;
};

// A select and a statement whose one value is the integer named name.
TDataSetPtr OpenWith(qrv::IQueryManager* connection, const char* sql, const char* name, Integer value) {
  TStatement query(connection);
  query.BindInteger(name, value);
  return query.Open(sql);
}

void ExecWith(qrv::IQueryManager* connection, const char* sql, const char* name, Integer value) {
  TStatement statement(connection);
  statement.BindInteger(name, value);
  statement.Exec(sql);
}

// A column that is absent or null reads as empty. An empty user that a database keeps as null
// therefore still matches the empty user asked for.
AnsiString FieldText(TDataSet* dataSet, const char* name) {
  plat::TField* field = dataSet->FieldByName(name);
  return field && !field->IsNull() ? field->AsString() : AnsiString();
}

Integer FieldInt(TDataSet* dataSet, const char* name) {
  plat::TField* field = dataSet->FieldByName(name);
  return field && !field->IsNull() ? field->AsInteger() : 0;
}

TDateTime FieldTime(TDataSet* dataSet, const char* name) {
  plat::TField* field = dataSet->FieldByName(name);
  return field && !field->IsNull() ? field->AsDateTime() : 0;
}

TRegNodeRow ReadNode(TDataSet* dataSet) {
  TRegNodeRow row;
  row.ID = FieldInt(dataSet, "ID");
  row.ParentID = FieldInt(dataSet, "ParentID");
  row.Name = FieldText(dataSet, "Name");
  row.OrderNo = FieldInt(dataSet, "OrderNo");
  row.Creator = FieldText(dataSet, "Creator");
  row.CreateTime = FieldTime(dataSet, "CreateTime");
  return row;
}

// withInfo must agree with the select that opened the data set; without it Info stays empty, which
// says nothing about the stored value.
TRegEntryRow ReadEntry(TDataSet* dataSet, bool withInfo) {
  TRegEntryRow row;
  row.ID = FieldInt(dataSet, "ID");
  row.NodeID = FieldInt(dataSet, "NodeID");
  row.UserName = FieldText(dataSet, "UserName");
  row.Name = FieldText(dataSet, "Name");
  row.DataType = FieldInt(dataSet, "DataType");
  if (withInfo) row.Info = FieldText(dataSet, "Info");
  row.Creator = FieldText(dataSet, "Creator");
  row.Updater = FieldText(dataSet, "Updater");
  row.CreateTime = FieldTime(dataSet, "CreateTime");
  row.UpdateTime = FieldTime(dataSet, "UpdateTime");
  return row;
}

// Raises before any SQL runs. The limits passed in are the sizes the string columns are declared
// with below, and the message quotes only the first 32 characters.
void CheckName(const AnsiString& name, size_t limit) {
  if (name.size() > limit)
    RegistryError("Имя \"" + name.substr(0, 32) + "...\" длиннее " + plat::IntToStr(static_cast<Integer>(limit)) +
                  " символов");
}

void CheckUser(const AnsiString& user) { CheckName(user, MaxRegUserLength); }

// The columns must match NodeColumns and the inserts into RegNodes. The last number is the size,
// given for strings only.
std::vector<qrv::TStructureField> NodeStructure() {
  return {{"ID", plat::ftAutoInc, 0},          {"ParentID", plat::ftInteger, 0},
          {"Name", plat::ftString, MaxRegNameLength}, {"OrderNo", plat::ftInteger, 0},
          {"Creator", plat::ftString, MaxRegUserLength}, {"CreateTime", plat::ftDateTime, 0}};
}

std::vector<qrv::TStructureField> EntryStructure() {
  return {{"ID", plat::ftAutoInc, 0},           {"NodeID", plat::ftInteger, 0},
          {"UserName", plat::ftString, MaxRegUserLength}, {"Name", plat::ftString, MaxRegNameLength},
          {"DataType", plat::ftInteger, 0},     {"Info", plat::ftBlob, 0},
          {"Creator", plat::ftString, MaxRegUserLength}, {"Updater", plat::ftString, MaxRegUserLength},
          {"CreateTime", plat::ftDateTime, 0},  {"UpdateTime", plat::ftDateTime, 0}};
}

// Writes one table with a single index, on the column by which the lookups select their rows.
void WriteTable(plat::TStream* stream, const char* table, const std::vector<qrv::TStructureField>& fields,
                const char* index, const char* indexFields) {
  qrv::TIndices indices(nullptr);
  indices.Add(index, indexFields);
  qrv::WriteStructure(stream, table, fields, &indices);
}

}  // namespace

// ---- paths and names

std::vector<AnsiString> SplitRegPath(const AnsiString& path) {
  // Empty parts are dropped, so "\A\\B\" gives "A" and "B", and an empty path gives no parts,
  // which means the root. After a last part without a backslash start becomes size + 1 and the
  // loop ends.
  std::vector<AnsiString> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == AnsiString::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

AnsiString JoinRegPath(const std::vector<AnsiString>& parts) {
  AnsiString path;
  for (const AnsiString& part : parts) path += (path.empty() ? "" : "\\") + part;
  return path;
}

// For paths that a write may create. Paths that are only looked up go through SplitRegPath
// instead, where a name too long is simply not found.
std::vector<AnsiString> CheckedRegPath(const AnsiString& path) {
  std::vector<AnsiString> parts = SplitRegPath(path);
  if (parts.size() > MaxRegPathDepth) RegistryError("Слишком глубокий путь реестра");
  for (const AnsiString& part : parts) CheckName(part, MaxRegNameLength);
  return parts;
}

// A backslash is refused because it separates the parts of a path, so an entry name holding one
// could not be told from a node path.
void CheckEntryName(const AnsiString& name) {
  if (name.empty() || name.find('\\') != AnsiString::npos)
    RegistryError("Недопустимое имя значения реестра \"" + name + "\"");
  CheckName(name, MaxRegNameLength);
}

// ---- a write transaction with the keys drawn for it

class TRegStore::TWrite {
 public:
  // Should BeginUpdates raise, the destructor does not run, so EndUpdates is not called for a
  // transaction that did not begin.
  TWrite(qrv::IQueryManager* connection, std::vector<Integer> keys)
      : Connection(connection), FKeys(std::move(keys)) {
    if (!connection->CreateUpdater(FHolder) || !FHolder) RegistryError("Реестр не доступен");
    FHolder->BeginUpdates();
  }
  // Does the rollback for a body that raised or answered false; after Commit the holder is empty
  // and nothing is left to do. Exceptions stop here because this may run while another one unwinds
  // the stack, where a second would end the program.
  ~TWrite() {
    if (!FHolder) return;
    try {
      FHolder->EndUpdates(plat::WordFalse);
    } catch (...) {
      // The connection rolls back what it still holds when it is reused.
    }
  }
  TWrite(const TWrite&) = delete;
  TWrite& operator=(const TWrite&) = delete;

  // The turn row is deleted inside the same transaction. The holder is moved out before
  // EndUpdates, so a commit that raises is not followed by a second EndUpdates from the
  // destructor.
  void Commit() {
    if (FHasTurn) ExecWith(Connection, "delete from RegNodes where ID = :ID", "ID", CreationTurnID);
    TComPtr<qrv::ISQLUpdater> holder = std::move(FHolder);
    holder->EndUpdates(plat::WordTrue);
  }
  // 0 when the keys drawn are used up.
  Integer TakeKey() { return FNext < FKeys.size() ? FKeys[FNext++] : 0; }

  // Writes that add a node or an entry take turns, also between servers on
  // one database: the turn is the row CreationTurnID, whose key a second
  // writer cannot insert until the holder's transaction has ended. The row
  // goes again before the commit, so no reader ever meets it. Answers true
  // when the turn was taken just now: what the write looked up before may
  // have been added meanwhile and is looked up again.
  bool TakeCreationTurn() {
    // The turn lasts until the transaction ends. A lookup made while holding it needs no repeat,
    // hence false.
    if (FHasTurn) return false;
    // A row left by a write without a transaction goes first.
    ExecWith(Connection, "delete from RegNodes where ID = :ID", "ID", CreationTurnID);
    TStatement insert(Connection);
    insert.BindInteger("ID", CreationTurnID)
        .BindInteger("ParentID", CreationTurnID)
        .BindString("Name", AnsiString())
        .BindInteger("OrderNo", 0)
        .BindString("Creator", AnsiString())
        .BindDateTime("CreateTime", Now);
    insert.Exec("insert into RegNodes (ID, ParentID, Name, OrderNo, Creator, CreateTime) "
                "values (:ID, :ParentID, :Name, :OrderNo, :Creator, :CreateTime)");
    FHasTurn = true;
    return true;
  }

  qrv::IQueryManager* const Connection;
  // Taken once, so all rows written by one transaction carry the same time.
  const TDateTime Now = plat::Now();

 private:
  TComPtr<qrv::ISQLUpdater> FHolder;
  // Drawn by RunWrite before the transaction opens and handed out in order; those left over are
  // dropped, so identifiers can have gaps.
  std::vector<Integer> FKeys;
  size_t FNext = 0;
  bool FHasTurn = false;
};

// The body answers false only when its keys ran out. It may run several times, so it must set its
// results afresh on each run and not add to those of the last. An exception from it passes through
// to the caller after the rollback.
template <class Body>
Integer TRegStore::RunWrite(Integer keysWanted, const Body& body) {
  qrv::IQueryManager* connection = CheckedConnection();
  for (int attempt = 0; attempt < MaxWriteAttempts; ++attempt) {
    std::vector<Integer> keys;
    for (Integer i = 0; i < keysWanted; ++i) {
      const Integer key = connection->GenerateKey(RegKeyGenerator, 1);
      if (key <= 0) RegistryError("Ключ реестра не получен");
      keys.push_back(key);
    }
    TWrite write(connection, std::move(keys));
    Integer result = 0;
    // On false the write is destroyed at the end of this pass, so its transaction is rolled back
    // before the next attempt draws keys.
    if (body(write, result)) {
      write.Commit();
      return result;
    }
    // Another writer removed what the count relied on: room for every part.
    keysWanted = static_cast<Integer>(MaxRegPathDepth) + 1;
  }
  RegistryError("Реестр изменяется другими сеансами, запись не выполнена");
}

// ---- the connection and its tables

qrv::IQueryManager* TRegStore::ReadConnection() {
  // No connection is passed on as null, which each read turns into an empty answer. The flag is
  // tested without the lock, so only the first uses wait for the table check.
  qrv::IQueryManager* connection = Connection();
  if (connection && !FTablesChecked.load()) CheckTables(connection);
  return connection;
}

qrv::IQueryManager* TRegStore::CheckedConnection() {
  qrv::IQueryManager* connection = ReadConnection();
  if (!connection) RegistryError("Реестр не доступен");
  return connection;
}

void TRegStore::CheckTables(qrv::IQueryManager* connection) {
  std::lock_guard<std::mutex> guard(FTablesLock);
  // Another thread may have finished the check while this one waited for the lock.
  if (FTablesChecked.load()) return;
  // One table per structure record.
  for (bool nodes : {true, false}) {
    plat::TMemoryStream structure;
    if (nodes)
      WriteTable(&structure, "RegNodes", NodeStructure(), "RegNodes_Parent", "ParentID");
    else
      WriteTable(&structure, "RegEntries", EntryStructure(), "RegEntries_Node", "NodeID");
    // Writing left the position at the end, and the adapter reads from where the stream stands.
    // The adapter is declared after the stream it wraps, so it is released first.
    structure.SetPosition(0);
    TComPtr<plat::IStream> adapter(plat::Construct<plat::TStreamAdapter>(&structure));
    connection->CheckStructure(adapter.Get());
  }
  // Set only after both tables passed; if a check raises, the next use tries again.
  FTablesChecked = true;
}

// ---- reads

std::vector<TRegNodeRow> TRegStore::ChildNodes(Integer parentID) {
  qrv::IQueryManager* connection = ReadConnection();
  if (!connection) return {};
  // New nodes all have OrderNo 0, so until someone orders them they are listed by identifier.
  const AnsiString sql = AnsiString("select ") + NodeColumns +
                         " from RegNodes where ParentID = :ParentID order by OrderNo, ID";
  TDataSetPtr rows = OpenWith(connection, sql.c_str(), "ParentID", parentID);
  std::vector<TRegNodeRow> result;
  for (rows->First(); !rows->Eof(); rows->Next()) result.push_back(ReadNode(rows.get()));
  return result;
}

bool TRegStore::NodeByID(Integer id, TRegNodeRow& row) {
  qrv::IQueryManager* connection = ReadConnection();
  // Neither the root, 0, nor the turn row, -1, can be fetched as a node.
  if (id <= 0 || !connection) return false;
  const AnsiString sql = AnsiString("select ") + NodeColumns + " from RegNodes where ID = :ID";
  TDataSetPtr rows = OpenWith(connection, sql.c_str(), "ID", id);
  rows->First();
  if (rows->Eof()) return false;
  row = ReadNode(rows.get());
  return true;
}

// Case does not matter: "fonts" finds "Fonts". Should several children match, the first in list
// order wins, and row is left untouched when none does.
bool TRegStore::FindChild(Integer parentID, const AnsiString& name, TRegNodeRow& row) {
  for (TRegNodeRow& child : ChildNodes(parentID))
    if (plat::AnsiSameText(child.Name, name)) {
      row = std::move(child);
      return true;
    }
  return false;
}

bool TRegStore::ResolvePath(const std::vector<AnsiString>& parts, Integer& nodeID) {
  // With "A\B" and A stored as 5, B is searched under 0 first for A, then under 5. No parts answer
  // true with 0, the root. On false nodeID holds the last node that was found, not a result.
  nodeID = 0;
  TRegNodeRow row;
  for (const AnsiString& part : parts) {
    if (!FindChild(nodeID, part, row)) return false;
    nodeID = row.ID;
  }
  return true;
}

bool TRegStore::FindNode(const AnsiString& path, TRegNodeRow& row) {
  const std::vector<AnsiString> parts = SplitRegPath(path);
  if (parts.size() > MaxRegPathDepth) return false;
  Integer nodeID = 0;
  if (!ResolvePath(parts, nodeID)) return false;
  // The root counts as found though it has no row; the caller gets a blank one with default
  // values.
  if (nodeID == 0) {
    row = TRegNodeRow{};
    return true;
  }
  return NodeByID(nodeID, row);
}

// Climbs from the node to the root, putting each name in front. For B (7, parent 5) and A (5,
// parent 0) the parts grow from "B" to "A", "B" and give "A\B". The depth limit also ends a climb
// through parents that form a circle.
AnsiString TRegStore::PathOfNode(Integer id) {
  std::vector<AnsiString> parts;
  TRegNodeRow row;
  while (id > 0 && parts.size() < MaxRegPathDepth && NodeByID(id, row)) {
    parts.insert(parts.begin(), row.Name);
    id = row.ParentID;
  }
  // Only a climb that ended at 0 gives a path. A missing parent or too many levels gives the empty
  // path, which is also the answer for the root.
  return id == 0 ? JoinRegPath(parts) : AnsiString();
}

// The user is compared here and not in the select, so case and null users are treated as in the
// other lookups. nodeID may be 0, since entries can lie directly in the root.
std::vector<TRegEntryRow> TRegStore::NodeEntries(Integer nodeID, const AnsiString& user, bool withInfo) {
  qrv::IQueryManager* connection = ReadConnection();
  if (!connection) return {};
  const AnsiString sql = AnsiString("select ") + EntryColumns + (withInfo ? ", Info" : "") +
                         " from RegEntries where NodeID = :NodeID order by ID";
  TDataSetPtr rows = OpenWith(connection, sql.c_str(), "NodeID", nodeID);
  std::vector<TRegEntryRow> result;
  for (rows->First(); !rows->Eof(); rows->Next())
    if (plat::AnsiSameText(FieldText(rows.get(), "UserName"), user)) result.push_back(ReadEntry(rows.get(), withInfo));
  return result;
}

bool TRegStore::FindEntry(Integer nodeID, const AnsiString& user, const AnsiString& name, TRegEntryRow& row) {
  // Loads the values too, because callers use the row found as the whole entry. Of several matches
  // the lowest identifier wins.
  for (TRegEntryRow& entry : NodeEntries(nodeID, user, true))
    if (plat::AnsiSameText(entry.Name, name)) {
      row = std::move(entry);
      return true;
    }
  return false;
}

// Looks at no user: the row may belong to anyone, and its UserName tells whose it is.
bool TRegStore::EntryByID(Integer id, TRegEntryRow& row) {
  qrv::IQueryManager* connection = ReadConnection();
  if (id <= 0 || !connection) return false;
  const AnsiString sql = AnsiString("select ") + EntryColumns + ", Info from RegEntries where ID = :ID";
  TDataSetPtr rows = OpenWith(connection, sql.c_str(), "ID", id);
  rows->First();
  if (rows->Eof()) return false;
  row = ReadEntry(rows.get(), true);
  return true;
}

// ---- writes

Integer TRegStore::KeysForPath(const std::vector<AnsiString>& parts) {
  // Once a part is missing, all after it are missing too. For "A\B\C" with only A stored the loop
  // stops at i = 1 and answers 3 - 1 = 2. The count is made before the transaction and may be
  // outdated by then; RunWrite repeats the write if it was too low.
  Integer nodeID = 0;
  TRegNodeRow row;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!FindChild(nodeID, parts[i], row)) return static_cast<Integer>(parts.size() - i);
    nodeID = row.ID;
  }
  return 0;
}

bool TRegStore::MakePath(TWrite& write, const std::vector<AnsiString>& parts, const AnsiString& author,
                         Integer& nodeID) {
  nodeID = 0;
  TRegNodeRow row;
  for (const AnsiString& part : parts) {
    // A part not found is looked up again only if the turn was taken just now, since another
    // writer may have added it before that. With the turn already held the first miss stands, as
    // other writers that add nodes have to wait.
    if (FindChild(nodeID, part, row) || (write.TakeCreationTurn() && FindChild(nodeID, part, row))) {
      nodeID = row.ID;
      continue;
    }
    // Answering false undoes the parts inserted so far, so no half-made path is stored.
    const Integer key = write.TakeKey();
    if (key == 0) return false;
    TStatement insert(write.Connection);
    insert.BindInteger("ID", key)
        .BindInteger("ParentID", nodeID)
        .BindString("Name", part)
        .BindInteger("OrderNo", 0)
        .BindString("Creator", author)
        .BindDateTime("CreateTime", write.Now);
    insert.Exec("insert into RegNodes (ID, ParentID, Name, OrderNo, Creator, CreateTime) "
                "values (:ID, :ParentID, :Name, :OrderNo, :Creator, :CreateTime)");
    nodeID = key;
  }
  return true;
}

// Gives the identifier of the last part, whether found or added. An empty path gives 0 and adds
// nothing; author is recorded only on nodes that are added.
Integer TRegStore::EnsureNode(const AnsiString& path, const AnsiString& author) {
  const std::vector<AnsiString> parts = CheckedRegPath(path);
  CheckUser(author);
  return RunWrite(KeysForPath(parts), [&](TWrite& write, Integer& nodeID) {
    return MakePath(write, parts, author, nodeID);
  });
}

Integer TRegStore::WriteEntry(const AnsiString& path, const AnsiString& user, const AnsiString& name,
                              const AnsiString& author, const TEntryChange& change) {
  const std::vector<AnsiString> parts = CheckedRegPath(path);
  CheckEntryName(name);
  CheckUser(user);
  CheckUser(author);
  Integer keys = KeysForPath(parts);
  Integer nodeID = 0;
  TRegEntryRow stored;
  // One more key for an entry that seems to be new. With "A\B" where only A is stored that makes 1
  // for B and 1 for the entry; with path and entry both stored it is 0. The row found here serves
  // the count alone, and the body looks again.
  if (keys > 0 || !ResolvePath(parts, nodeID) || !FindEntry(nodeID, user, name, stored)) ++keys;
  return RunWrite(keys, [&](TWrite& write, Integer& entryID) {
    Integer node = 0;
    if (!MakePath(write, parts, author, node)) return false;
    TRegEntryRow row;
    bool isNew = !FindEntry(node, user, name, row);
    // If MakePath already took the turn, the lookup above was made under it and stands. Otherwise
    // it is repeated, so that two writers do not both add the same name.
    if (isNew && write.TakeCreationTurn()) isNew = !FindEntry(node, user, name, row);
    if (isNew) {
      row = TRegEntryRow{};
      row.ID = write.TakeKey();
      if (row.ID == 0) return false;
    }
    // The change is shown ID 0 for a new entry and the real one for a stored entry, so it can tell
    // them apart; the drawn key is kept aside meanwhile.
    const Integer id = row.ID;
    if (isNew) row.ID = 0;
    // Runs after the last point that answers false, so a repeated attempt does not call it twice.
    // Only DataType and Info are stored from what it alters.
    change(row);
    TStatement statement(write.Connection);
    // These four stand first in both statements below, so the shared bindings also fit a
    // connection that goes by position.
    statement.BindInteger("DataType", row.DataType)
        .BindBlob("Info", row.Info)
        .BindString("Updater", author)
        .BindDateTime("UpdateTime", write.Now);
    if (isNew) {
      statement.BindInteger("ID", id)
          .BindInteger("NodeID", node)
          .BindString("UserName", user)
          .BindString("Name", name)
          .BindString("Creator", author)
          .BindDateTime("CreateTime", write.Now);
      statement.Exec("insert into RegEntries (DataType, Info, Updater, UpdateTime, ID, NodeID, UserName, Name, "
                     "Creator, CreateTime) values (:DataType, :Info, :Updater, :UpdateTime, :ID, :NodeID, "
                     ":UserName, :Name, :Creator, :CreateTime)");
    } else {
      statement.BindInteger("ID", id);
      statement.Exec(
          "update RegEntries set DataType = :DataType, Info = :Info, Updater = :Updater, UpdateTime = :UpdateTime "
          "where ID = :ID");
    }
    entryID = id;
    return true;
  });
}

bool TRegStore::DeleteEntry(const AnsiString& path, const AnsiString& user, const AnsiString& name) {
  bool deleted = false;
  // Nothing is added, so no keys are drawn, and the body answers true at once even when there is
  // nothing to delete. The node stays, even if this was its last entry.
  RunWrite(0, [&](TWrite& write, Integer&) {
    Integer nodeID = 0;
    TRegEntryRow row;
    deleted = ResolvePath(SplitRegPath(path), nodeID) && FindEntry(nodeID, user, name, row);
    if (deleted) ExecWith(write.Connection, "delete from RegEntries where ID = :ID", "ID", row.ID);
    return true;
  });
  return deleted;
}

bool TRegStore::RenameEntry(const AnsiString& path, const AnsiString& user, const AnsiString& name,
                            const AnsiString& newName, const AnsiString& author) {
  CheckEntryName(newName);
  CheckUser(author);
  bool renamed = false;
  RunWrite(0, [&](TWrite& write, Integer&) {
    Integer nodeID = 0;
    TRegEntryRow row, other;
    renamed = ResolvePath(SplitRegPath(path), nodeID) && FindEntry(nodeID, user, name, row);
    if (!renamed) return true;
    // Because case is ignored, renaming "size" to "Size" finds the entry itself; comparing
    // identifiers lets that through and refuses only a different entry.
    if (FindEntry(nodeID, user, newName, other) && other.ID != row.ID)
      RegistryError("Значение реестра \"" + newName + "\" уже существует");
    TStatement update(write.Connection);
    update.BindString("Name", newName).BindString("Updater", author).BindDateTime("UpdateTime", write.Now);
    update.BindInteger("ID", row.ID);
    update.Exec("update RegEntries set Name = :Name, Updater = :Updater, UpdateTime = :UpdateTime where ID = :ID");
    return true;
  });
  return renamed;
}

bool TRegStore::MoveNode(const AnsiString& path, const AnsiString& newPath, const AnsiString& author) {
  std::vector<AnsiString> target = CheckedRegPath(newPath);
  if (target.empty()) RegistryError("Корневой раздел реестра не может быть перемещен");
  // Moving to "C\D" splits into the parent path "C", which is added if missing, and the new name
  // "D". Only the row of the moved node changes; its children and entries refer to it by
  // identifier and come along.
  const AnsiString newName = target.back();
  target.pop_back();
  bool moved = false;
  RunWrite(KeysForPath(target), [&](TWrite& write, Integer&) {
    Integer nodeID = 0;
    const std::vector<AnsiString> parts = SplitRegPath(path);
    // The root as source and a path that is not stored both answer false, before anything of the
    // target is added.
    moved = !parts.empty() && ResolvePath(parts, nodeID);
    if (!moved) return true;
    Integer parentID = 0;
    if (!MakePath(write, target, author, parentID)) return false;
    TRegNodeRow other;
    if (FindChild(parentID, newName, other) && other.ID != nodeID)
      RegistryError("Раздел реестра \"" + JoinRegPath(target) + "\\" + newName + "\" уже существует");
    // Climbs from the new parent towards the root. Moving A to "A\B\C" starts at B, then meets A
    // itself and raises, which also rolls back a B added above. NodeByID fills other before the
    // step reads its ParentID.
    for (Integer up = parentID; up > 0; up = other.ParentID) {
      if (up == nodeID) RegistryError("Раздел реестра не может быть перемещен внутрь себя");
      if (!NodeByID(up, other)) break;
    }
    TStatement update(write.Connection);
    update.BindInteger("ParentID", parentID).BindString("Name", newName).BindInteger("ID", nodeID);
    update.Exec("update RegNodes set ParentID = :ParentID, Name = :Name where ID = :ID");
    return true;
  });
  return moved;
}

void TRegStore::SetOrderNo(const AnsiString& path, Integer orderNo, const AnsiString& author) {
  const std::vector<AnsiString> parts = CheckedRegPath(path);
  // The root has no row to hold an order number. For other paths the missing nodes are added
  // first.
  if (parts.empty()) return;
  RunWrite(KeysForPath(parts), [&](TWrite& write, Integer&) {
    Integer nodeID = 0;
    if (!MakePath(write, parts, author, nodeID)) return false;
    TStatement update(write.Connection);
    update.BindInteger("OrderNo", orderNo).BindInteger("ID", nodeID);
    update.Exec("update RegNodes set OrderNo = :OrderNo where ID = :ID");
    return true;
  });
}

std::vector<Integer> TRegStore::BranchOf(Integer nodeID) {
  std::vector<Integer> branch{nodeID};
  // The list grows while it is walked, so it is read by index, as push_back would invalidate
  // iterators. If 1 has children 2 and 3, and 2 has child 4, the result is 1, 2, 3, 4: each parent
  // before its children.
  for (size_t i = 0; i < branch.size(); ++i)
    for (const TRegNodeRow& child : ChildNodes(branch[i])) branch.push_back(child.ID);
  return branch;
}

// Deepest first: a node goes only once its children are gone.
void TRegStore::DeleteNodeRows(TWrite& write, const std::vector<Integer>& branch, const AnsiString& user,
                               bool allUsers) {
  for (auto it = branch.rbegin(); it != branch.rend(); ++it) {
    const Integer nodeID = *it;
    if (allUsers) {
      ExecWith(write.Connection, "delete from RegEntries where NodeID = :NodeID", "NodeID", nodeID);
    } else {
      // Users are compared in NodeEntries, so the user's rows are picked there and deleted one by
      // one. The values are not needed and not loaded.
      for (const TRegEntryRow& entry : NodeEntries(nodeID, user, false))
        ExecWith(write.Connection, "delete from RegEntries where ID = :ID", "ID", entry.ID);
    }
    if (nodeID == 0) continue;
    // When only one user's entries go, a node stays if it still has children or entries of others.
    // Both tests rely on the deletions before them: this user's entries and the deeper nodes are
    // already gone. An empty node is removed even if the user had nothing in it.
    const bool keep = !allUsers && (!ChildNodes(nodeID).empty() || [&] {
      TDataSetPtr rest =
          OpenWith(write.Connection, "select ID from RegEntries where NodeID = :NodeID", "NodeID", nodeID);
      rest->First();
      return !rest->Eof();
    }());
    if (!keep) ExecWith(write.Connection, "delete from RegNodes where ID = :ID", "ID", nodeID);
  }
}

// A path that is not stored changes nothing. An empty path means the root, so with allUsers it
// clears the whole tree with all entries.
void TRegStore::DeleteBranch(const AnsiString& path, const AnsiString& user, bool allUsers) {
  RunWrite(0, [&](TWrite& write, Integer&) {
    Integer nodeID = 0;
    if (ResolvePath(SplitRegPath(path), nodeID)) DeleteNodeRows(write, BranchOf(nodeID), user, allUsers);
    return true;
  });
}

}  // namespace qrvreg
