#include "DataManRequests.h"

#include "Collation.h"
#include "DataImage.h"
#include "DateUtils.h"
#include "PrjUtils.h"
#include "Sectors.h"
#include "ServerX.h"
#include "SrvUtils.h"
#include "XMLTree.h"

#include <algorithm>

namespace qrv {

namespace {

// Labels of changed fields stop being collected past this length: the log
// text goes into one audit line.
constexpr size_t ChangeLogLimit = 300;

bool HasGetText(const TDataField* field) { return field->OnGetText || field->OnGetAsText; }
bool HasSetText(const TDataField* field) { return field->OnSetText || field->OnSetAsText; }
bool IsIntegerValueType(Byte type) {
  return type == plat::ftSmallint || type == plat::ftInteger || type == plat::ftBoolean;
}
bool TakesIdentifier(Byte type) {
  return type == plat::ftSmallint || type == plat::ftInteger || type == plat::ftAutoInc;
}
AnsiString FieldLabel(const TDataField* field) {
  return field->DisplayLabel().empty() ? field->FieldName() : field->DisplayLabel();
}

void AppendLog(AnsiString* log, TDataField* field, const AnsiString& text) {
  if (!log || field->FieldKind() == plat::fkInternalCalc || log->size() >= ChangeLogLimit) return;
  if (!log->empty()) *log += ";";
  *log += FieldLabel(field) + "=" + text;
}

// The position of the first record whose sector holds value; -1 when none.
Integer IndexOfSectorValue(TDataManager* dataMan, TSector* sector, Integer value) {
  if (!sector) return -1;
  for (Integer i = 0; i < dataMan->RecordCount(); ++i)
    if (sector->GetBufInteger(dataMan->GetRecord(i)) == value) return i;
  return -1;
}

void* RecordAt(TDataManager* dataMan, Integer index) {
  return index >= 0 && index < dataMan->RecordCount() ? dataMan->GetRecord(index) : nullptr;
}

class TDataManCommand {
 public:
  TDataManCommand(TDataManager* dataMan, TXMLNodes* tree, TSessionContext* context,
                  const THandleDataManImageProc& onRecord)
      : DataMan(dataMan), Tree(tree), Context(context), OnRecord(onRecord) {}

  bool RunDataMan(const AnsiString& command);
  void RunRecordKey(const AnsiString& command);

 private:
  TDataManager* DataMan = nullptr;
  TXMLNodes* Tree = nullptr;
  TSessionContext* Context = nullptr;
  const THandleDataManImageProc& OnRecord;

  bool JSON() const { return Tree->GetIntVal("JSON") == 1; }
  void WriteUpdatesPending() { Tree->SetBoolVal("UpdatesPending", DataMan->UpdatesPending()); }
  Integer CommandIndex();
  void WriteRecord(TXMLNodes* records, void* buffer, TXMLNodes* attributes, bool isJSON, bool withState);

  void Refresh();
  void GetRecords();
  void SortRecords();
  void PostRecord();
  void DeleteRecord();
  void CreateRecord();
  void GetFieldText();
  void GetKeys();
  void GetRecordsByKey();
};

// The record a command addresses: by "RecordKey" through the "ID" field,
// else by "RecordIndex".
Integer TDataManCommand::CommandIndex() {
  const Integer key = static_cast<Integer>(Tree->GetIntVal("RecordKey"));
  if (key == 0) return static_cast<Integer>(Tree->GetIntVal("RecordIndex"));
  TDataReadHold read(DataMan);
  return IndexOfSectorValue(DataMan, DataMan->Relation()->FindSector("ID"), key);
}

void TDataManCommand::WriteRecord(TXMLNodes* records, void* buffer, TXMLNodes* attributes, bool isJSON,
                                  bool withState) {
  TXMLNodes* recNode = records->CreateNode("Record");
  TXMLNodes* data = recNode->CreateNode("Data");
  if (!buffer) return;
  SetDataManNodeFields(Tree, DataMan, Context, data, attributes, buffer, isJSON, false);
  if (withState) {
    recNode->SetIntVal("RecordLevel", DataMan->Relation()->GetRecordLevel(buffer));
    recNode->SetIntVal("RecordState", DataMan->Relation()->GetRecordStatus(buffer));
  }
  if (OnRecord) OnRecord(DataMan, Context, Tree, recNode, buffer, 1);
}

bool TDataManCommand::RunDataMan(const AnsiString& command) {
  using TCommand = void (TDataManCommand::*)();
  static const std::pair<const char*, TCommand> commands[] = {
      {"GetFields", nullptr},
      {"Refresh", &TDataManCommand::Refresh},
      {"GetRecords", &TDataManCommand::GetRecords},
      {"RefreshRecord", &TDataManCommand::GetRecords},
      {"GetRecordCount", nullptr},
      {"SortRecords", &TDataManCommand::SortRecords},
      {"PostRecord", &TDataManCommand::PostRecord},
      {"DeleteRecord", &TDataManCommand::DeleteRecord},
      {"CreateRecord", &TDataManCommand::CreateRecord},
      {"CommitUpdates", nullptr},
      {"CancelUpdates", nullptr},
      {"GetFieldText", &TDataManCommand::GetFieldText},
      {"GetKeys", &TDataManCommand::GetKeys},
  };
  for (const auto& [name, handler] : commands) {
    if (!plat::AnsiSameText(name, command)) continue;
    if (handler) {
      (this->*handler)();
    } else if (plat::AnsiSameText(name, "GetFields")) {
      GetDataManImageFields(DataMan, Tree, false);
    } else if (plat::AnsiSameText(name, "CommitUpdates")) {
      DataMan->ApplyUpdates(false, Context);
    } else if (plat::AnsiSameText(name, "CancelUpdates")) {
      DataMan->CancelUpdates(false, Context);
      DataMan->ResetCalcRecords();
    }
    Tree->SetIntVal("RecordCount", DataMan->RecordCount());
    return true;
  }
  return false;
}

void TDataManCommand::RunRecordKey(const AnsiString& command) {
  if (plat::AnsiSameText(command, "GetFields"))
    GetDataManImageFields(DataMan, Tree, false);
  else if (plat::AnsiSameText(command, "GetKeys"))
    GetKeys();
  else if (plat::AnsiSameText(command, "GetRecords"))
    GetRecordsByKey();
}

void TDataManCommand::Refresh() {
  AnsiString text = Tree->GetValue("Key");
  if (!text.empty() && text[0] == '!') text.erase(0, 1);
  const Integer key = AnsiStrToIntDef(text, 0);
  if (key == 0 || DataMan->KeyFieldNames().empty()) return;
  TDataField* keyField = DataMan->FindField(DataMan->KeyFieldNames());
  const Integer index = keyField ? IndexOfSectorValue(DataMan, keyField->Sector(), key) : -1;
  Tree->SetValue("RecordIndex", index >= 0 ? std::to_string(index) : AnsiString("0"));
}

void TDataManCommand::GetRecords() {
  TXMLNodes* attributes = GetDataManAttributes(Tree, DataMan, Context, nullptr, false);
  TXMLNodes* records = Tree->NodeByName("RecordSet\\Records", true);
  const AnsiString keys = Tree->GetValue("Keys");
  if (!keys.empty()) {
    for (Integer key : CommaIntegers(keys)) {
      TDataReadHold read(DataMan);
      void* buffer = nullptr;
      WriteRecord(records, DataMan->FindInt32KeyBuffer(key, buffer) ? buffer : nullptr, attributes, JSON(), true);
    }
  } else {
    const Integer total = DataMan->RecordCount();
    const Integer first = std::max<Integer>(static_cast<Integer>(Tree->GetIntVal("First")), 0);
    const Integer count = static_cast<Integer>(Tree->GetIntVal("Count"));
    const Integer last = std::min(count == 0 ? total - 1 : first + count - 1, total - 1);
    for (Integer i = first; i <= last; ++i) WriteRecord(records, DataMan->GetRecord(i), attributes, JSON(), true);
  }
  records->SetIsGroup(true);
  WriteUpdatesPending();
}

void TDataManCommand::SortRecords() {
  void* kept = RecordAt(DataMan, static_cast<Integer>(Tree->GetIntVal("RecordIndex")));
  DataMan->SetIndexFieldNames(Tree->GetValue("Fields"));
  if (!kept) return;
  for (Integer i = 0; i < DataMan->RecordCount(); ++i)
    if (DataMan->GetRecord(i) == kept) {
      Tree->SetValue("RecordIndex", std::to_string(i));
      return;
    }
}

// A post names an existing record or asks for a new one; a change that the
// manager refuses to store puts the record's earlier values back, and a new
// record that could not be stored is freed.
void TDataManCommand::PostRecord() {
  TXMLNodes* attributes = Tree->NodeByName("RecordSet\\Attributes", false);
  TXMLNodes* records = Tree->NodeByName("RecordSet\\Records", false);
  TXMLNodes* data = records && records->NodeCount() > 0 ? records->GetNode(0)->NodeByName("Data", false) : nullptr;
  if (attributes && data) {
    const bool isNew = Tree->GetBoolVal("NewRecord");
    const Integer index = CommandIndex();
    void* buffer = isNew ? DataMan->CreateRecord(Context) : RecordAt(DataMan, index);
    if (!buffer) throw plat::EDatabaseError("Запись не найдена: " + std::to_string(index));
    TRelation* relation = DataMan->Relation();
    void* before = isNew ? nullptr : relation->CopyRecord(buffer, true);
    try {
      if (DataMan->CachedUpdates()) DataMan->CacheUpdatedData(buffer, isNew ? rsInserted : rsModified, false, Context, nullptr);
      TDataReadHold read(DataMan);
      TDataWriteHold write(DataMan);
      GetDataManNodeFields(Tree, DataMan, Context, data, attributes, buffer, JSON(), isNew, nullptr);
      if (DataMan->OnChangeRecord) DataMan->OnChangeRecord(DataMan, buffer, rsModified, Context);
      DataMan->UpdateRecord(buffer, -1, Context);
    } catch (...) {
      if (isNew) {
        DataMan->DisposeRecord(buffer);
      } else {
        relation->MoveRecord(before, buffer, true);
        DataMan->ResetCalcRecord(buffer, Context);
        relation->DoneRecord(before);
      }
      throw;
    }
    if (before) relation->DoneRecord(before);
    attributes = GetDataManAttributes(Tree, DataMan, Context, nullptr, false);
    SetDataManNodeFields(Tree, DataMan, Context, data, attributes, buffer, JSON(), false);
    DataMan->ResetCalcRecord(buffer, Context);
    Tree->SetValue("RecordIndex", std::to_string(index));
  }
  WriteUpdatesPending();
}

void TDataManCommand::DeleteRecord() {
  const Integer key = static_cast<Integer>(Tree->GetIntVal("RecordKey"));
  if (key != 0) {
    DeleteRecordByKey(key, DataMan);
  } else if (void* buffer = RecordAt(DataMan, static_cast<Integer>(Tree->GetIntVal("RecordIndex")))) {
    DataMan->DeleteRecordWithLock(buffer, -1, Context);
  }
  WriteUpdatesPending();
}

// Defaults of a record the client is about to fill in; the record itself
// is never stored.
void TDataManCommand::CreateRecord() {
  void* buffer = DataMan->CreateRecord(Context);
  try {
    DataMan->SetRecordStatus(buffer, 0);
    TXMLNodes* records = Tree->NodeByName("RecordSet\\Records", true);
    TXMLNodes* data = records->NodeByName("Record\\Data", true);
    SetDataManNodeFields(Tree, DataMan, Context, data, nullptr, buffer, JSON(), false);
    records->SetIsGroup(true);
  } catch (...) {
    DataMan->DisposeRecord(buffer);
    throw;
  }
  DataMan->DisposeRecord(buffer);
}

void TDataManCommand::GetFieldText() {
  if (TDataField* field = DataMan->FindField(Tree->GetValue("FieldName"))) {
    const Integer index = CommandIndex();
    TDataReadHold read(DataMan);
    if (void* buffer = RecordAt(DataMan, index)) {
      if (Tree->GetBoolVal("ForEdit")) {
        Tree->SetValue("Text", field->GetText(buffer, Context));
      } else if (!field->IsNull(buffer) || HasGetText(field)) {
        DataMan->CheckCalcRecord(Context, buffer, true);
        Tree->SetValue("Text", field->GetDisplayText(buffer, Context));
      }
      Tree->SetBoolVal("Result", true);
    }
  }
  WriteUpdatesPending();
}

void TDataManCommand::GetKeys() {
  TDataField* keyField = DataMan->FindField(DataMan->KeyFieldNames());
  if (!keyField) return;
  AnsiString keys;
  for (Integer i = 0; i < DataMan->RecordCount(); ++i) {
    const AnsiString text = keyField->GetAsAnsiStr(DataMan->GetRecord(i));
    if (!text.empty()) keys += (keys.empty() ? "" : ",") + text;
  }
  Tree->SetValue("Keys", keys);
}

void TDataManCommand::GetRecordsByKey() {
  TXMLNodes* attributes = GetDataManAttributes(Tree, DataMan, Context, nullptr, false);
  TXMLNodes* records = Tree->NodeByName("RecordSet\\Records", true);
  const bool isJSON = Tree->GetBoolVal("JSON");
  for (Integer key : CommaIntegers(Tree->GetValue("Keys"))) {
    TDataReadHold read(DataMan);
    void* buffer = nullptr;
    if (DataMan->FindInt32KeyBuffer(key, buffer)) WriteRecord(records, buffer, attributes, isJSON, false);
  }
  records->SetIsGroup(true);
}

// The common form of the lock-field routines: find, then read or write one
// field under the lock of the field's manager.
template <class TFind, class TRead, class TResult>
TResult ReadLocked(TDataField* field, TFind find, TRead read, TResult none) {
  TDataManager* dataMan = field ? field->DataMan() : nullptr;
  if (!dataMan) return none;
  TDataReadHold hold(dataMan);
  void* buffer = nullptr;
  return find(dataMan, buffer) ? read(buffer) : none;
}

template <class TFind, class TWrite>
void WriteLocked(TDataField* field, TFind find, TWrite write) {
  TDataManager* dataMan = field ? field->DataMan() : nullptr;
  if (!dataMan) return;
  TDataWriteHold hold(dataMan);
  void* buffer = nullptr;
  if (!find(dataMan, buffer)) return;
  write(buffer);
  dataMan->SaveUpdatedData(buffer, rsModified, nullptr);
}

auto ByKey(Integer key) {
  return [key](TDataManager* dataMan, void*& buffer) { return dataMan->FindInt32KeyBuffer(key, buffer); };
}
auto ByOrder(TConstValues values) {
  return [values](TDataManager* dataMan, void*& buffer) { return dataMan->FindOrderData(values, buffer); };
}

}  // namespace

std::vector<Integer> CommaIntegers(const AnsiString& text) {
  std::vector<Integer> values;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == AnsiString::npos) end = text.size();
    const size_t from = text.find_first_not_of(' ', start);
    if (from < end) values.push_back(AnyStrToInt(text.substr(from, end - from)));
    start = end + 1;
  }
  return values;
}

bool HandleRawTreeRequest(IXMLRequest* request, const TRawTreeCommand& command) {
  if (!request) return false;
  TXMLNodes* root = request->Get_Handle();
  if (!root || !root->HasData()) return false;
  TXMLNodes tree;
  root->GetData()->SetPosition(0);
  tree.LoadRawStream(root->GetData());
  tree.SetIntVal("JSON", request->Get_IntPrm("JSON"));
  if (!command(&tree)) return false;
  plat::TComPtr<IXMLNodes> result = request->CreateResult();
  TXMLNodes* target = result->Get_Handle();
  target->GetData()->Clear();
  tree.SaveRawStream(target->GetData());
  return true;
}

bool HandleDataManRequest(TDataManager* dataMan, IXMLRequest* request, TSessionContext* context,
                          const THandleDataManImageProc& onRecord) {
  if (!dataMan) return false;
  return HandleRawTreeRequest(request, [&](TXMLNodes* tree) {
    return TDataManCommand(dataMan, tree, context, onRecord).RunDataMan(tree->GetValue("Command"));
  });
}

bool HandleRecordKeyRequest(TDataManager* dataMan, IXMLRequest* request, TSessionContext* context,
                            const THandleDataManImageProc& onRecord) {
  if (!dataMan) return false;
  return HandleRawTreeRequest(request, [&](TXMLNodes* tree) {
    TDataManCommand(dataMan, tree, context, onRecord).RunRecordKey(tree->GetValue("Command"));
    return true;
  });
}

TXMLNodes* GetDataManAttributes(TXMLNodes* request, TDataManager* dataMan, TSessionContext* context, void* buffer,
                                bool allFields) {
  TXMLNodes* attributes = request->NodeByName("RecordSet\\Attributes", true);
  attributes->Clear();
  TDataFields* fields = dataMan->DataFields();
  for (Integer i = 0; fields && i < fields->Count(); ++i) {
    TDataField* field = fields->Fields(i);
    if (field->FieldKind() == plat::fkInternalCalc && !allFields) continue;
    if (buffer && field->IsNull(buffer) &&
        !(HasGetText(field) && !field->GetDisplayText(buffer, context).empty()))
      continue;
    attributes->Add(field->FieldName());
  }
  attributes->SetIsGroup(true);
  return attributes;
}

void SetDataManNodeFields(TXMLNodes* request, TDataManager* dataMan, TSessionContext* context, TXMLNodes* values,
                          TXMLNodes* attributes, void* buffer, bool isJSON, bool allFields) {
  TDataReadHold read(dataMan);
  if (dataMan->HasOption(dmoAutoFetch)) dataMan->FetchRecord(buffer);
  if (dataMan->OnCalcFields) dataMan->CheckCalcRecord(context, buffer, true);
  values->SetIsGroup(true);
  values->Clear();
  if (!attributes) attributes = GetDataManAttributes(request, dataMan, context, buffer, allFields);
  plat::Cardinal mask = 0;
  for (Integer i = 0; i < attributes->Count(); ++i) {
    TDataField* field = dataMan->FindField(attributes->Strings(i));
    if (!field) {
      values->Add("");
      continue;
    }
    const bool hasValue = !field->IsNull(buffer);
    AnsiString text;
    NativeInt number = 0;
    if (!hasValue && !HasGetText(field)) {
    } else if (isJSON && field->IsDate()) {
      text = field->FieldType() == plat::ftFloat ? DateTimeToISO8601(field->GetAsFloat(buffer))
                                                  : DateToISO8601(field->GetAsInteger(buffer));
    } else {
      text = field->GetDisplayText(buffer, context);
      if (IsIntegerValueType(field->FieldType())) number = field->GetAsInteger(buffer);
    }
    values->AddObjectValue(text, number);
    const plat::Cardinal bit = 1u << std::min(i, LastMaskBit);
    mask = hasValue ? (mask | bit) : (mask & ~bit);
  }
  values->IncludeFlag(xfPickList);
  values->SetTag(static_cast<NativeInt>(mask));
}

void GetDataManNodeFields(TXMLNodes* request, TDataManager* dataMan, TSessionContext* context, TXMLNodes* values,
                          TXMLNodes* attributes, void* buffer, bool isJSON, bool newRecord, AnsiString* log) {
  dataMan->CheckCalcRecord(context, buffer, !newRecord);
  for (Integer i = 0; i < attributes->Count() && i < values->Count(); ++i) {
    TDataField* field = dataMan->FindField(attributes->Strings(i));
    if (!field) continue;
    const AnsiString text = values->Strings(i);
    const NativeInt number = values->GetObjectValue(i);
    if (!text.empty() || HasSetText(field)) {
      AppendLog(log, field, text);
      if (isJSON && field->IsDate()) {
        if (field->FieldType() == plat::ftFloat)
          field->SetAsFloat(buffer, ISO8601ToDateTime(text));
        else
          field->SetAsInteger(buffer, ISO8601ToDate(text));
      } else if (TakesIdentifier(field->FieldType()) && number != 0) {
        field->SetAsInteger(buffer, static_cast<Integer>(number));
      } else {
        field->SetText(buffer, context, text);
      }
    } else if (number != 0) {
      field->SetAsInteger(buffer, static_cast<Integer>(number));
      AppendLog(log, field, std::to_string(number));
    } else if (!newRecord) {
      field->Clear(buffer);
      if (log && field->FieldKind() != plat::fkInternalCalc && log->size() < ChangeLogLimit)
        *log += (log->empty() ? "" : ";") + FieldLabel(field) + "=null";
    }
  }
}

bool DeleteRecordByKey(Integer key, TDataManager* dataMan) {
  TDataWriteHold write(dataMan);
  void* buffer = nullptr;
  if (!dataMan->FindInt32KeyBuffer(key, buffer)) return false;
  dataMan->DeleteRecord(buffer, -1, nullptr);
  return true;
}

Integer GetLockFieldAsIntegerByKey(Integer key, TDataField* field) {
  return ReadLocked(field, ByKey(key), [field](void* b) { return field->GetAsInteger(b); }, Integer(0));
}
Pointer GetLockFieldAsPointerByKey(Integer key, TDataField* field) {
  return ReadLocked(field, ByKey(key), [field](void* b) { return field->GetAsPointer(b); }, Pointer(nullptr));
}
AnsiString GetLockFieldAsStringByKey(Integer key, TDataField* field) {
  return ReadLocked(field, ByKey(key), [field](void* b) { return field->GetAsString(b); }, AnsiString());
}
double GetLockFieldAsFloatByKey(Integer key, TDataField* field) {
  return ReadLocked(field, ByKey(key), [field](void* b) { return field->GetAsFloat(b); }, 0.0);
}
void SetLockFieldAsIntegerByKey(Integer key, TDataField* field, Integer value) {
  WriteLocked(field, ByKey(key), [&](void* b) { field->SetAsInteger(b, value); });
}
void SetLockFieldAsStringByKey(Integer key, TDataField* field, const AnsiString& value) {
  WriteLocked(field, ByKey(key), [&](void* b) { field->SetAsString(b, value); });
}
void SetLockFieldAsFloatByKey(Integer key, TDataField* field, double value) {
  WriteLocked(field, ByKey(key), [&](void* b) { field->SetAsFloat(b, value); });
}

void SetLockFieldAsPointerByKey(Integer key, TDataField* field, Pointer value, bool reorder) {
  auto write = [&](void* b) { value ? field->SetAsPointer(b, value) : field->Clear(b); };
  if (!reorder) {
    WriteLocked(field, ByKey(key), write);
    return;
  }
  TDataManager* dataMan = field ? field->DataMan() : nullptr;
  if (!dataMan) return;
  TDataWriteHold hold(dataMan);
  void* buffer = nullptr;
  if (!dataMan->FindInt32KeyBuffer(key, buffer)) return;
  write(buffer);
  dataMan->ModifyRecord(buffer, dataMan->Relation()->IndexOf(buffer), nullptr);
}

Integer GetLockFieldAsIntegerByIndex(TConstValues values, TDataField* field) {
  return ReadLocked(field, ByOrder(values), [field](void* b) { return field->GetAsInteger(b); }, Integer(0));
}
Pointer GetLockFieldAsPointerByIndex(TConstValues values, TDataField* field) {
  return ReadLocked(field, ByOrder(values), [field](void* b) { return field->GetAsPointer(b); }, Pointer(nullptr));
}
AnsiString GetLockFieldAsStringByIndex(TConstValues values, TDataField* field) {
  return ReadLocked(field, ByOrder(values), [field](void* b) { return field->GetAsString(b); }, AnsiString());
}
double GetLockFieldAsFloatByIndex(TConstValues values, TDataField* field) {
  return ReadLocked(field, ByOrder(values), [field](void* b) { return field->GetAsFloat(b); }, 0.0);
}
void SetLockFieldAsIntegerByIndex(TConstValues values, TDataField* field, Integer value) {
  WriteLocked(field, ByOrder(values), [&](void* b) { field->SetAsInteger(b, value); });
}
void SetLockFieldAsPointerByIndex(TConstValues values, TDataField* field, Pointer value) {
  WriteLocked(field, ByOrder(values), [&](void* b) { field->SetAsPointer(b, value); });
}
void SetLockFieldAsStringByIndex(TConstValues values, TDataField* field, const AnsiString& value) {
  WriteLocked(field, ByOrder(values), [&](void* b) { field->SetAsString(b, value); });
}
void SetLockFieldAsFloatByIndex(TConstValues values, TDataField* field, double value) {
  WriteLocked(field, ByOrder(values), [&](void* b) { field->SetAsFloat(b, value); });
}

}  // namespace qrv
