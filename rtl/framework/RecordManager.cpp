/*
 * Answers grid commands on keyed records: field lists, key lists, record data, posts, deletes,
 * field texts and searches. HandleRequest picks the data manager, key field and level view for the
 * request's object type, puts them in a TRecordCommand on the stack and lets Run choose the
 * handler by name. Handlers read their parameters from the request tree and write the answer into
 * the same tree, so one step can set a value that the next one reads, as PostRecord and
 * DeleteRecord do before GetKeys. Key lists of trees are built by the manager's AddChildItems.
 */
#include "RecordManager.h"

#include "Collation.h"
#include "DataImage.h"
#include "DataManRequests.h"
#include "Relation.h"
#include "XMLRequest.h"

namespace qrv {

namespace {

// Two separate code sets: the Status values go to OnRecordChanged, the Audit values to the
// context's AuditEvent. Both use 8 for a deletion, but they are not interchangeable, as 2 and 6
// for an insertion show.
constexpr Integer StatusInserted = 2;
constexpr Integer StatusChanged = 4;
constexpr Integer StatusDeleted = 8;
constexpr Integer AuditInserted = 6;
constexpr Integer AuditChanged = 7;
constexpr Integer AuditDeleted = 8;

// Compares addresses, not contents, in a linear walk. SearchRecord adds 1 to the result, so the -1
// for a buffer that is not found makes it start at record 0.
Integer IndexOfBuffer(TDataManager* dataMan, const void* buffer) {
  for (Integer i = 0; i < dataMan->RecordCount(); ++i)
    if (dataMan->GetRecord(i) == buffer) return i;
  return -1;
}

}  // namespace

// One command of one request.
class TRecordCommand {
 public:
  TRecordManager* Owner = nullptr;
  TClientContext* Context = nullptr;
  IXMLRequest* Request = nullptr;
  TXMLNodes* Tree = nullptr;
  TDataManager* DataMan = nullptr;
  TDataField* KeyField = nullptr;
  // Null means a flat list; the handlers test it to choose between tree and index order.
  TLevelView* Levels = nullptr;
  Integer ObjType = 0;
  bool IsJSON = false;

  void Run(const AnsiString& command);

 private:
  // With RecordKey 12 and Key 5 a JSON request means record 12 and any other request means 5. A
  // JSON request whose RecordKey is 0 falls back to Key.
  Integer RecordKey() const {
    const Integer key = static_cast<Integer>(Tree->GetIntVal("RecordKey"));
    return IsJSON && key != 0 ? key : static_cast<Integer>(Tree->GetIntVal("Key"));
  }
  // An integer key still 0 (or null); keys of other types are the poster's.
  bool LacksKey(const void* buffer) const {
    const Integer type = KeyField->FieldType();
    return (type == plat::ftInteger || type == plat::ftAutoInc) && KeyField->GetAsInteger(buffer) == 0;
  }
  // The record's value in the first level's field, or 0 without one. PostRecord compares it before
  // and after a store to tell whether the record moved in the tree.
  Integer GroupValue(const void* buffer) const {
    if (!Levels || Levels->GroupCount() == 0 || !Levels->GetGroup(0)->Field) return 0;
    return Levels->GetGroup(0)->Field->GetAsInteger(buffer);
  }
  // Object type 0 or a missing context leaves no audit entry.
  void Audit(Integer event, Integer key, const AnsiString& info) {
    if (Context && ObjType != 0) Context->AuditEvent(event, ObjType, key, 1, "", info.c_str());
  }

  void GetFields();
  void GetKeys();
  void GetRecords();
  void GetRecordGroup();
  void PostRecord();
  void CreateRecord();
  void DeleteRecord();
  void GetFieldText();
  void SearchRecord();
  bool PostNew(TXMLNodes* data, TXMLNodes* attributes, AnsiString& log, Integer& key);
  bool PostChange(TXMLNodes* data, TXMLNodes* attributes, AnsiString& log, Integer key, Integer& groupBefore);
};

void TRecordCommand::Run(const AnsiString& command) {
  using THandler = void (TRecordCommand::*)();
  // Names are matched without regard to case, and a command not listed here leaves the tree as it
  // is. A new handler needs only its entry in this table.
  static const std::pair<const char*, THandler> commands[] = {
      {"GetFields", &TRecordCommand::GetFields},         {"GetKeys", &TRecordCommand::GetKeys},
      {"GetRecords", &TRecordCommand::GetRecords},       {"GetRecordGroup", &TRecordCommand::GetRecordGroup},
      {"PostRecord", &TRecordCommand::PostRecord},       {"CreateRecord", &TRecordCommand::CreateRecord},
      {"DeleteRecord", &TRecordCommand::DeleteRecord},   {"GetFieldText", &TRecordCommand::GetFieldText},
      {"SearchRecord", &TRecordCommand::SearchRecord},
  };
  for (const auto& [name, handler] : commands)
    if (plat::AnsiSameText(name, command)) {
      (this->*handler)();
      return;
    }
}

void TRecordCommand::GetFields() {
  GetDataManImageFields(DataMan, Tree, Owner->GetAllFields());
  GetKeys();
}

// Three sources are tried in turn. OnGetRequestKeys writes its answer into the tree itself;
// OnGetParentKeys returns a text that is stored here; only when both decline is the list worked
// out from the records, under the read lock.
void TRecordCommand::GetKeys() {
  if (Owner->OnGetRequestKeys && Owner->OnGetRequestKeys(Context, ObjType, Request, Tree)) return;
  const Integer group = static_cast<Integer>(Tree->GetIntVal("Group"));
  AnsiString keys;
  if (Owner->OnGetParentKeys && Owner->OnGetParentKeys(Context, ObjType, group, keys, Tree->GetValue("IndexFields"))) {
    Tree->SetValue("Keys", keys);
    return;
  }
  TDataReadHold read(DataMan);
  Integer key = RecordKey();
  if (Levels && key != 0) {
    // Builds the list from the inside out, one level up per step. Take record 7 beside 8 under 3,
    // with 3 beside 2 at the top: the first step gives "7,8", the second lists the children of 0
    // and puts that text behind 3, giving "2,3,[7,8]". It ends at the top, at the requested group,
    // or after as many steps as there are levels.
    for (Integer step = 0; step < Levels->LevelCount(); ++step) {
      const Integer parent = Levels->ParentOfKey(key, false);
      // GetLevelKeys appends to keys, so the inner list is copied out and keys emptied before the
      // outer level is written.
      const AnsiString inner = keys;
      keys.clear();
      Owner->GetLevelKeys(Context, Levels, KeyField, parent, ObjType, keys, key, inner);
      key = parent;
      if (parent == 0 || parent == group) break;
    }
  } else if (Levels) {
    Owner->GetLevelKeys(Context, Levels, KeyField, group, ObjType, keys, 0, AnsiString());
  } else {
    plat::TList scope;
    // Group narrows a flat list only if the manager has index fields to look it up in; otherwise
    // every record is listed.
    const bool scoped = group != 0 && !DataMan->IndexFieldNames().empty();
    if (scoped) DataMan->GetInt32Scope(group, &scope);
    const Integer count = scoped ? scope.Count() : DataMan->RecordCount();
    for (Integer i = 0; i < count; ++i) {
      const AnsiString text = KeyField->GetAsAnsiStr(scoped ? scope.Items(i) : DataMan->GetRecord(i));
      // A record whose key has no text is left out, so the list gets no empty item.
      if (!text.empty()) keys += (keys.empty() ? "" : ",") + text;
    }
  }
  Tree->SetValue("Keys", keys);
}

void TRecordCommand::GetRecords() {
  TXMLNodes* attributes = GetDataManAttributes(Tree, DataMan, Context, nullptr, Owner->GetAllFields());
  TXMLNodes* records = Tree->NodeByName("RecordSet\\Records", true);
  for (Integer key : CommaIntegers(Tree->GetValue("Keys"))) {
    void* buffer = nullptr;
    // A key that no longer finds a record is skipped, so the answer can hold fewer records than
    // the keys asked for.
    if (!Owner->CheckRecordBuffer(Context, ObjType, DataMan, key, buffer)) continue;
    TXMLNodes* data = records->CreateNode("Record")->CreateNode("Data");
    SetDataManNodeFields(Tree, DataMan, Context, data, attributes, buffer, IsJSON, false);
    if (Owner->OnCheckRecNode) Owner->OnCheckRecNode(Context, ObjType, DataMan, buffer, data, attributes);
  }
  records->SetIsGroup(true);
}

void TRecordCommand::GetRecordGroup() {
  const Integer key = RecordKey();
  // For a flat list or key 0 the request's own Group value stays in place.
  if (key == 0 || !Levels) return;
  TDataReadHold read(DataMan);
  Tree->SetIntVal("Group", Levels->ParentOfKey(key, false));
}

void TRecordCommand::CreateRecord() {
  // The buffer is a draft that only supplies starting values for the client. It is never inserted
  // and is disposed of on both ways out; the record comes into being when the client posts it with
  // NewRecord set.
  void* buffer = DataMan->CreateRecord(Context);
  try {
    if (Levels) {
      Levels->InitNewRecord(buffer, static_cast<Integer>(Tree->GetIntVal("Key")), Tree->GetBoolVal("Child"), false);
    } else if (!DataMan->IndexFieldNames().empty()) {
      // In a flat list the group is the value of the first index field, so with Group 5 the draft
      // starts with 5 there and belongs to the group the client is showing. Only an integer field
      // can take it.
      const auto specs = ParseFieldNames(DataMan->IndexFieldNames());
      TDataField* first = specs.empty() ? nullptr : DataMan->FindField(specs[0].Base);
      if (first && first->FieldType() == plat::ftInteger)
        first->SetAsInteger(buffer, static_cast<Integer>(Tree->GetIntVal("Group")));
    }
    DataMan->SetRecordStatus(buffer, 0);
    // Raised before the fields are copied to the tree, so values set by the handler reach the
    // client.
    if (Owner->OnNewRecord) Owner->OnNewRecord(Context, ObjType, DataMan, buffer);
    TXMLNodes* records = Tree->NodeByName("RecordSet\\Records", true);
    SetDataManNodeFields(Tree, DataMan, Context, records->NodeByName("Record\\Data", true), nullptr, buffer, IsJSON,
                         false);
    records->SetIsGroup(true);
  } catch (...) {
    DataMan->DisposeRecord(buffer);
    throw;
  }
  DataMan->DisposeRecord(buffer);
}

// A new record is read in before any lock and inserted under the write
// lock; one that fails to insert leaves the relation again. Key 0 stands
// for "no record" in every grid command, so a record posted without a key
// of its own gets one drawn from the data manager's key source, as a record
// made by CreateRecord does; otherwise a second such post would clash with
// the first.
bool TRecordCommand::PostNew(TXMLNodes* data, TXMLNodes* attributes, AnsiString& log, Integer& key) {
  TRelation* relation = DataMan->Relation();
  void* buffer = relation->InitRecord(true);
  try {
    GetDataManNodeFields(Tree, DataMan, Context, data, attributes, buffer, IsJSON, true, &log);
    if (LacksKey(buffer)) KeyField->SetAsInteger(buffer, DataMan->GenerateKey());
    TDataWriteHold write(DataMan);
    DataMan->InsertRecord(buffer, Context);
    relation->ResetSectorModified(buffer);
  } catch (...) {
    relation->CheckOut(buffer, -1, false);
    relation->DoneRecord(buffer);
    throw;
  }
  // Read back from the record, because the key may have been generated above. The caller uses it
  // for the audit entry and the tree's Key makes GetKeys list the surroundings of the new record.
  key = KeyField->GetAsInteger(buffer);
  Tree->SetIntVal("Key", key);
  // The write lock ended with the try block, so the handler runs outside it.
  if (Owner->OnRecordChanged) Owner->OnRecordChanged(Context, ObjType, DataMan, key, StatusInserted);
  return true;
}

// The change is made in the shared record under the write lock; a store
// that fails puts the record's earlier values back.
bool TRecordCommand::PostChange(TXMLNodes* data, TXMLNodes* attributes, AnsiString& log, Integer key,
                                Integer& groupBefore) {
  bool found = false;
  {
    TDataReadHold read(DataMan);
    void* buffer = nullptr;
    if (DataMan->FindInt32KeyBuffer(key, buffer)) {
      found = true;
      TRelation* relation = DataMan->Relation();
      // The copy serves twice: it restores the record when the store fails, and OnChangeRecord
      // gets it as the old state.
      void* copy = relation->CopyRecord(buffer, true);
      // Must be read before the fields are taken over, since the record is edited in place and its
      // old group is then gone.
      groupBefore = GroupValue(buffer);
      try {
        TDataWriteHold write(DataMan);
        // This inner try lies inside the write lock, so a failed change is undone before the lock
        // is released and no reader that takes the lock sees it half done. The outer catch then
        // only frees the copy.
        try {
          GetDataManNodeFields(Tree, DataMan, Context, data, attributes, buffer, IsJSON, false, &log);
          DataMan->ModifyRecord(buffer, -1, Context);
          relation->ResetSectorModified(buffer);
        } catch (...) {
          DataMan->ResetCalcRecord(buffer, Context);
          relation->MoveRecord(copy, buffer, true);
          throw;
        }
      } catch (...) {
        relation->DoneRecord(copy);
        throw;
      }
      if (Owner->OnChangeRecord) Owner->OnChangeRecord(Context, ObjType, DataMan, buffer, copy);
      Tree->SetIntVal("Key", KeyField->GetAsInteger(buffer));
      relation->DoneRecord(copy);
    }
  }
  if (Owner->OnRecordChanged) Owner->OnRecordChanged(Context, ObjType, DataMan, key, StatusChanged);
  return found;
}

void TRecordCommand::PostRecord() {
  TXMLNodes* attributes = Tree->NodeByName("RecordSet\\Attributes", false);
  TXMLNodes* records = Tree->NodeByName("RecordSet\\Records", false);
  // Only the first record of the set is stored; further ones are ignored.
  TXMLNodes* data = records && records->NodeCount() > 0 ? records->GetNode(0)->NodeByName("Data", false) : nullptr;
  if (!attributes || !data) return;
  const bool isNew = Tree->GetBoolVal("NewRecord");
  AnsiString log;
  // A new record starts with key 0 and PostNew fills in the real one.
  Integer key = isNew ? 0 : RecordKey();
  Integer groupBefore = 0;
  const bool stored = isNew ? PostNew(data, attributes, log, key) : PostChange(data, attributes, log, key, groupBefore);
  if (!stored) return;
  // Runs after the store, so the list shows the record at its new place.
  GetKeys();
  if (IsJSON) {
    void* buffer = nullptr;
    if (DataMan->FindInt32KeyBuffer(key, buffer)) {
      // A JSON client gets the stored record back, with values that the store or its handlers
      // changed. The attributes are built anew, as those in the request described only what the
      // client sent.
      attributes = GetDataManAttributes(Tree, DataMan, Context, nullptr, Owner->GetAllFields());
      SetDataManNodeFields(Tree, DataMan, Context, data, attributes, buffer, true, Owner->GetAllFields());
      TXMLNodes* recordSet = Tree->NodeByName("RecordSet", true);
      // A record moved from group 3 to 5 gives true and an edit within group 3 gives false. For a
      // new record the earlier group counts as 0, so it gives true when the record lies in any
      // other group.
      recordSet->SetBoolVal("hierarchyChanged", GroupValue(buffer) != groupBefore);
      recordSet->SetValue("Keys", Tree->GetValue("Keys"));
      Tree->SetValue("Keys", "");
    }
  }
  // The log text was gathered while the fields were read in.
  Audit(isNew ? AuditInserted : AuditChanged, key, log);
}

void TRecordCommand::DeleteRecord() {
  const Integer key = RecordKey();
  // Raised while the record is still in place, so a handler can look it up by its key.
  if (Owner->OnRecordChanged) Owner->OnRecordChanged(Context, ObjType, DataMan, key, StatusDeleted);
  bool deleted = false;
  {
    TDataReadHold read(DataMan);
    void* buffer = nullptr;
    if (DataMan->FindInt32KeyBuffer(key, buffer)) {
      // The handler gets the live buffer, so it must run before DeleteRecord; the write lock is
      // taken only after it returns.
      if (Owner->OnDeleteRecord) Owner->OnDeleteRecord(Context, ObjType, DataMan, buffer);
      TDataWriteHold write(DataMan);
      deleted = DataMan->DeleteRecord(buffer, -1, Context);
      Tree->SetBoolVal("Result", true);
    }
  }
  if (deleted) Audit(AuditDeleted, key, AnsiString());
  // GetKeys reads Key to place its list, and the deleted key can no longer do that, so the record
  // the client named in Last takes over. If Last is 0, the children of Group are listed.
  Tree->SetIntVal("Key", Tree->GetIntVal("Last"));
  GetKeys();
}

void TRecordCommand::GetFieldText() {
  TDataField* field = DataMan->FindField(Tree->GetValue("FieldName"));
  if (!field) return;
  {
    TDataReadHold read(DataMan);
    void* buffer = nullptr;
    if (DataMan->FindInt32KeyBuffer(RecordKey(), buffer)) {
      const bool hasText = field->OnGetText || field->OnGetAsText;
      // An editor gets the field's plain text, any other caller the display text. A null field
      // without a text handler is given no Text at all in the display case.
      if (Tree->GetBoolVal("ForEdit")) {
        Tree->SetValue("Text", field->GetText(buffer, Context));
      } else if (!field->IsNull(buffer) || hasText) {
        // A text handler may draw on calculated fields, so these are brought up to date for it
        // even when the field itself is stored.
        if (field->Calculated() || hasText) DataMan->CheckCalcRecord(Context, buffer, true);
        Tree->SetValue("Text", field->GetDisplayText(buffer, Context));
      }
    }
  }
  // Tells that the field is known, not that the record was found.
  Tree->SetBoolVal("Result", true);
}

void TRecordCommand::SearchRecord() {
  TDataField* field = DataMan->FindField(Tree->GetValue("FieldName"));
  const AnsiString text = Tree->GetValue("Text");
  if (!field || text.empty()) return;
  TDataReadHold read(DataMan);
  Integer start = 0;
  void* from = nullptr;
  const Integer startKey = static_cast<Integer>(Tree->GetIntVal("RecordKey"));
  // The search starts behind the given record, so a client that sends back the last hit steps to
  // the next one: a hit at index 4 continues at 5. A key of 0 or one not found starts at the first
  // record. The search does not wrap round at the end.
  if (startKey != 0 && DataMan->FindInt32KeyBuffer(startKey, from)) start = IndexOfBuffer(DataMan, from) + 1;
  for (Integer i = start; i < DataMan->RecordCount(); ++i) {
    void* buffer = DataMan->GetRecord(i);
    if (field->Calculated()) DataMan->CheckCalcRecord(Context, buffer, true);
    // Compares the text as the user sees it, not the stored value. Without a hit Key keeps the
    // value it had in the request.
    if (CompareSearchText(field->GetDisplayText(buffer, Context), text)) {
      Tree->SetIntVal("Key", KeyField->GetAsInteger(buffer));
      return;
    }
  }
}

// ---- TRecordManager -------------------------------------------------------------

void TRecordManager::HandleRequest(TClientContext* context, IXMLRequest* request) {
  if (!request) return;
  TRecordCommand command;
  command.Owner = this;
  command.Context = context;
  command.Request = request;
  command.ObjType = request->Get_IntPrm("ObjType");
  // A handler replaces the default entirely: if it returns null, the request goes unanswered and
  // FDefaultDataMan is not tried.
  command.DataMan = OnGetDataMan ? OnGetDataMan(context, command.ObjType) : FDefaultDataMan;
  if (!command.DataMan) return;
  // The text of KeyFieldNames is looked up as one field name.
  command.KeyField = command.DataMan->FindField(command.DataMan->KeyFieldNames());
  if (!command.KeyField) return;
  command.Levels = OnGetLevels ? OnGetLevels(context, command.ObjType) : FDefaultLevels;
  command.IsJSON = request->Get_BoolPrm("JSON") != 0;
  // The lambda refers to locals of this call, so it has to run before HandleRequest returns.
  HandleRawTreeRequest(request, [&](TXMLNodes* tree) {
    command.Tree = tree;
    // Comes before Command is read, so the handler can still alter the command and its parameters.
    // Object type, data manager and levels are already fixed by then.
    if (OnCheckRequest) OnCheckRequest(context, command.ObjType, command.DataMan, tree);
    command.Run(tree->GetValue("Command"));
    return true;
  });
}

bool TRecordManager::AddLevelBuffer(void* buffer, plat::TObject* obj) {
  // An obj that is null or not a list adds nothing, and the result is still true.
  if (auto* list = dynamic_cast<plat::TList*>(obj)) list->Add(buffer);
  return true;
}

void TRecordManager::GetLevelKeys(TClientContext* context, TLevelView* levels, TDataField* field, Integer key,
                                  Integer objType, AnsiString& keys, Integer expandKey, const AnsiString& expandKeys) {
  // The false says that key is a record key, not a value of the code field; AddChildItems passes
  // true when it goes down by code.
  if (levels) AddChildItems(context, levels, field, key, false, objType, keys, expandKey, expandKeys);
}

void TRecordManager::AddChildItems(TClientContext* context, TLevelView* levels, TDataField* field, Integer key,
                                   bool asCode, Integer objType, AnsiString& keys, Integer expandKey,
                                   const AnsiString& expandKeys) {
  TDataManager* dataMan = levels->Source();
  plat::TList children;
  // The children are collected as record indexes carried in the list's pointer slots, not as
  // buffers, because the look-ahead below needs each one's position.
  levels->LookupItems(key, &TRecordManager::AddLevelBuffer, &children, liIndexes, asCode);
  const bool filtered = Filtered(context, objType);
  const Integer count = dataMan->RecordCount();
  for (Integer c = 0; c < children.Count(); ++c) {
    const Integer index = static_cast<Integer>(reinterpret_cast<NativeInt>(children.Items(c)));
    void* buffer = dataMan->GetRecord(index);
    if (filtered && !Passes(context, objType, dataMan, buffer)) {
      // Records below a rejected one move up into its place.
      if (levels->CodeField())
        AddChildItems(context, levels, field, levels->CodeField()->GetAsInteger(buffer), true, objType, keys,
                      expandKey, expandKeys);
      continue;
    }
    const Integer level = levels->LevelOfBuffer(buffer, false);
    bool hasChildren = false;
    // Relies on the order of the records: those below a record follow it directly with a higher
    // level. For levels 1, 2, 2, 1 the first record has children, while the third meets level 1
    // and has none. Without a filter the next record settles it; with one the search goes on
    // through the whole branch, since a passing record at any depth would move up.
    for (Integer next = index + 1; next < count && !hasChildren; ++next) {
      void* below = dataMan->GetRecord(next);
      if (levels->LevelOfBuffer(below, false) <= level) break;
      hasChildren = !filtered || Passes(context, objType, dataMan, below);
      if (!filtered) break;
    }
    AnsiString item = field->GetAsAnsiStr(buffer);
    if (hasChildren) {
      // For expandKey 3 and the inner list "7,8" the item becomes "3,[7,8]"; other parents become
      // "*" and their key. An empty inner list also gives the star, so the requested record itself
      // is shown closed.
      if (field->GetAsInteger(buffer) == expandKey && !expandKeys.empty())
        item += ",[" + expandKeys + "]";
      else
        item = "*" + item;
    }
    keys += (keys.empty() ? "" : ",") + item;
  }
}

bool TRecordManager::CheckRecordBuffer(TClientContext* context, Integer objType, TDataManager* dataMan, Integer key,
                                       void*& buffer) {
  // A handler replaces the key lookup, and its null means the record does not exist for this
  // client, even if the manager holds the key.
  if (OnGetRecordBuffer) {
    buffer = OnGetRecordBuffer(context, objType, dataMan, key);
    return buffer != nullptr;
  }
  return dataMan->FindInt32KeyBuffer(key, buffer);
}

}  // namespace qrv
