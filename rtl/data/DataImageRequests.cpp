// The web grid's commands on a data image: the request node carries the
// parameters as attributes and receives the answers the same way; record
// pages go under "RecordSet".
#include "CodePage.h"
#include "Collation.h"
#include "DataFields.h"
#include "DataImage.h"
#include "DataMan.h"
#include "DataManRequests.h"
#include "DateUtils.h"
#include "PrjObjects.h"
#include "PrjUtils.h"
#include "Sectors.h"
#include "ServerX.h"
#include "SrvUtils.h"
#include "StrUtils.h"
#include "UText.h"
#include "XMLTree.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace qrv {

namespace {

// FilterValues keeps its answer for reuse only when gathering it took longer than this many
// milliseconds.
constexpr Integer SlowFilterValuesMs = 9000;
constexpr Integer ChangeTextLimit = 300;

// Holds the manager's read lock for one scope, so an exception releases it too. Copying is barred
// because a second destructor would end the same read twice.
class TReadLock {
 public:
  explicit TReadLock(TDataManager* dataMan) : FDataMan(dataMan) { FDataMan->BeginRead(); }
  ~TReadLock() { FDataMan->EndRead(); }
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;

 private:
  TDataManager* FDataMan = nullptr;
};

// The write counterpart of TReadLock. Both places that use it already hold a read lock of the same
// manager on the same thread, so the manager's locking has to allow a write nested in a read.
class TWriteLock {
 public:
  explicit TWriteLock(TDataManager* dataMan) : FDataMan(dataMan) { FDataMan->BeginWrite(); }
  ~TWriteLock() { FDataMan->EndWrite(); }
  TWriteLock(const TWriteLock&) = delete;
  TWriteLock& operator=(const TWriteLock&) = delete;

 private:
  TDataManager* FDataMan = nullptr;
};

bool IsIntegerType(Byte type) { return type == plat::ftSmallint || type == plat::ftInteger || type == plat::ftBoolean; }

// A field with such a handler can show text even when its value is null, so null tests in this
// code are paired with this one.
bool HasTextHandler(const TDataField* field) { return field->OnGetText || field->OnGetAsText; }

Integer ColumnWidth(TDataField* field) {
  TSector* sector = field->Sector();
  if (!sector || field->DisplayWidth() != 0) return 20;
  switch (sector->DataType()) {
    case sdtChar:
    case sdtMemo:
    // Text columns are as wide as their data, up to 32: a size of 10 gives 10, a size of 200 gives
    // 32.
    case sdtWide: return static_cast<Integer>(std::min<plat::Cardinal>(sector->DataSize(), 32));
    case sdtInt:
    case sdtPointer: return 7;
    case sdtFloat: return 8;
    case sdtBool: return 4;
    default: return 20;
  }
}

}  // namespace

// ---- The field description --------------------------------------------------

void GetDataManImageFields(TDataManager* dataMan, TXMLNodes* request, bool allFields) {
  if (!dataMan || !request || !dataMan->DataFields()) return;
  TXMLNodes* fields = request->NodeByName("Fields", true);
  fields->SetIsGroup(true);
  TDataFields* list = dataMan->DataFields();
  for (Integer i = 0; i < list->Count(); ++i) {
    TDataField* field = list->Fields(i);
    // Fields of kind 3 are described only on demand; GetFields passes the image's HandleAllFields
    // for this.
    if (field->FieldKind() == 3 && !allFields) continue;
    TXMLNodes* node = fields->CreateNode("Field");
    node->SetValue("Name", field->FieldName());
    node->SetValue("Title", field->DisplayLabel());
    node->SetIntVal("Type", field->FieldType());
    node->SetIntVal("Size", field->FieldSize());
    node->SetBoolVal("Hidden", field->Hidden());
    node->SetIntVal("Alignment", static_cast<Integer>(field->Alignment()));
    node->SetBoolVal("Required", field->Required());
    node->SetIntVal("Width", ColumnWidth(field));
    field->GetFieldInfo(node);
  }
}

// One request on one image.
class TDataImageRequest {
 public:
  // Both pointers are used at once and must not be null. The JSON switch is read here a single
  // time and decides the form of dates and whether a post is answered with the stored record.
  TDataImageRequest(TDataImage* image, TXMLNodes* request)
      : Image(image), DataMan(image->DataMan()), Request(request), JSON(request->GetIntVal("JSON") == 1) {}

  void Run(const AnsiString& command);

 private:
  TDataImage* Image = nullptr;
  TDataManager* DataMan = nullptr;
  TXMLNodes* Request = nullptr;
  bool JSON = false;

  TRelation* Records() const { return Image->Records(); }
  Integer Count() const { return Image->VisibleCount(); }
  bool Visible(Integer index) const { return index >= 0 && index < Count(); }
  void WriteCount() { Request->SetValue("RecordCount", std::to_string(Count())); }
  void WriteIndex(Integer index) { Request->SetValue("RecordIndex", std::to_string(index)); }
  // A nonzero RecordKey wins over RecordIndex. A key that is not in view is not replaced by the
  // index, so callers test the result with Visible.
  Integer LocatedIndex() const {
    const Integer key = static_cast<Integer>(Request->GetIntVal("RecordKey"));
    return key != 0 ? Image->IndexOfKey(key) : static_cast<Integer>(Request->GetIntVal("RecordIndex"));
  }
  // The empty image is handled apart because std::clamp needs an upper bound no lower than the
  // lower one. With 5 rows, index 9 becomes 4 and -1 becomes 0.
  Integer ClampIndex(Integer index) const { return Count() == 0 ? 0 : std::clamp(index, 0, Count() - 1); }
  // Returns -1 for a row that is not there, which the commands that restore a position read as
  // having no key to look for.
  Integer KeyAt(Integer index) const { return Visible(index) ? Image->GetKeyOfIndex(index) : -1; }
  TDataField* NamedField() const { return DataMan->FindField(Request->GetValue("FieldName")); }

  bool Sendable(TDataField* field) const;
  // Whether the image hands the column out at all: the module's own columns,
  // in memory only, stay inside unless the image hands out every field.
  bool HandedOut(TDataField* field) const;
  void FillAttributes(TXMLNodes* attributes);
  void WriteValues(void* buffer, TXMLNodes* data, const TXMLNodes* names);
  void WriteValue(TDataField* field, void* buffer, bool givenList, Integer i, TXMLNodes* data, Integer& mask);
  void WriteRecordWithAllFields(void* buffer, TXMLNodes* data);
  void ApplyValues(TXMLNodes* data, TXMLNodes* names, void* target, bool isNew, AnsiString& changes);
  // Writes column i of the post into target; the change text's piece for
  // it ("label=value"), empty for a column the text leaves out.
  AnsiString ApplyValue(TXMLNodes* data, Integer i, TDataField* field, void* target, bool isNew);

  void GetFields();
  void GetRecords();
  void PostRecord();
  void PostThroughManager(TXMLNodes* data, TXMLNodes* names, bool isNew, Integer& index, AnsiString& changes);
  void CreateRecord();
  void DeleteRecord();
  void DeleteSharedRecord(Integer index);
  void CheckDeleteOnCopy(void* copy);
  void SortRecords();
  void Refresh();
  void GetFieldText();
  void GetKeys();
  void GetRecordCount();
  void CancelUpdates();
  void CheckFieldText();
  void SearchRecord();
  void FilterValues();
  void ApplyFilter();
  void GroupRecords();
  void RefreshRecord();
};

// Asked in both directions: Sendable uses it for columns going out, ApplyValues for columns coming
// in.
bool TDataImageRequest::HandedOut(TDataField* field) const {
  return field->FieldKind() != plat::fkInternalCalc || Image->HandleAllFields();
}

bool TDataImageRequest::Sendable(TDataField* field) const {
  if (!HandedOut(field)) return false;
  return Image->ShowHiddenFields() || !field->Hidden();
}

// The order of the names written here is the column order of every record that follows, as values
// are matched to names by position alone.
void TDataImageRequest::FillAttributes(TXMLNodes* attributes) {
  attributes->Clear();
  attributes->SetIsGroup(true);
  TDataFields* fields = DataMan->DataFields();
  for (Integer i = 0; i < fields->Count(); ++i)
    if (Sendable(fields->Fields(i))) attributes->Add(fields->Fields(i)->FieldName());
}

// Adds exactly one item to the data node on every path, so item i stays the value of name i. Mask
// flag i is set only for a value that is not null.
void TDataImageRequest::WriteValue(TDataField* field, void* buffer, bool givenList, Integer i, TXMLNodes* data,
                                   Integer& mask) {
  const bool isNull = field->IsNull(buffer);
  if (isNull && !HasTextHandler(field)) {
    data->Add("");
    return;
  }
  NativeInt number = 0;
  AnsiString text;
  // For JSON a float field goes out as a full date and time, other date fields as a date only. If
  // that gives no text, a text handler may still supply one.
  if (JSON && field->IsDate()) {
    text = field->FieldType() == plat::ftFloat ? DateTimeToISO8601(field->GetAsFloat(buffer))
                                                : DateToISO8601(field->GetAsInteger(buffer));
    if (text.empty() && HasTextHandler(field)) text = field->GetDisplayText(buffer, Image->Context());
  } else {
    text = field->GetDisplayText(buffer, Image->Context());
    // The number travels beside the text, so a field that displays something other than its stored
    // integer still hands that integer over.
    if (field->DataType() == fdtInteger || (givenList && IsIntegerType(field->FieldType())))
      number = field->GetAsInteger(buffer);
  }
  data->AddObjectValue(text, number);
  // When the list was made for the record, fields of kind 1 get no flag; with a given list every
  // value that is not null gets one.
  if (!isNull && (givenList || field->FieldKind() != 1)) SetBitFlag(mask, i, true);
}

// Writes one record of the manager into a "Data" node. Without a list of
// names, the list is made for this record and replaces the attributes.
void TDataImageRequest::WriteValues(void* buffer, TXMLNodes* data, const TXMLNodes* names) {
  // The record is fetched before its calculated fields are worked out, and both happen before any
  // value is read, since calculated fields draw on stored ones.
  if (DataMan->HasOption(dmoAutoFetch)) DataMan->FetchRecord(buffer);
  if (Image->HasCalcFields()) DataMan->CheckCalcRecord(Image->Context(), buffer, true);
  // The node must have a parent: title, presence mask and record details go on the record node
  // around the data.
  TXMLNodes* recNode = data->Parent();
  if (TDataField* title = Image->TitleFieldName().empty() ? nullptr : DataMan->FindField(Image->TitleFieldName()))
    recNode->SetValue("Title", title->GetDisplayText(buffer, Image->Context()));
  data->SetIsGroup(true);
  // After a post this can be the very node that carried the client's values; without clearing, the
  // answer would be added behind them.
  data->Clear();
  TXMLNodes* attributes = Request->NodeByName("RecordSet\\Attributes", true);
  const bool givenList = names != nullptr;
  // With no list given, only fields that have a value or whose handler gives a text are named.
  // CreateRecord asks for this form.
  if (!givenList) {
    attributes->Clear();
    attributes->SetIsGroup(true);
    TDataFields* fields = DataMan->DataFields();
    for (Integer i = 0; i < fields->Count(); ++i) {
      TDataField* field = fields->Fields(i);
      if (!Sendable(field)) continue;
      if (!field->IsNull(buffer) || (HasTextHandler(field) && !field->GetDisplayText(buffer, Image->Context()).empty()))
        attributes->Add(field->FieldName());
    }
    names = attributes;
  }
  Integer mask = 0;
  for (Integer i = 0; i < names->Count(); ++i) {
    TDataField* field = DataMan->FindField(names->Strings(i));
    // An unknown name still takes up its place, otherwise every later value would slide under the
    // wrong column.
    if (!field)
      data->Add("");
    else
      WriteValue(field, buffer, givenList, i, data, mask);
  }
  data->IncludeFlag(xfPickList);
  data->SetTag(mask);
  // JSON carries no node tags: the presence mask goes out as a member too,
  // so a null value and an empty text stay apart.
  if (JSON) recNode->SetValue("Present", std::to_string(mask));
  Image->CheckRecordInfo(recNode, const_cast<TXMLNodes*>(names), buffer, JSON);
}

// Renews the attributes before writing, because the posted list may name only some of the columns
// while the answer has to cover all that can be sent.
void TDataImageRequest::WriteRecordWithAllFields(void* buffer, TXMLNodes* data) {
  TXMLNodes* attributes = Request->NodeByName("RecordSet\\Attributes", true);
  FillAttributes(attributes);
  WriteValues(buffer, data, attributes);
  Request->NodeByName("RecordSet\\Records", true)->SetIsGroup(true);
}

// ---- Commands ---------------------------------------------------------------

void TDataImageRequest::Run(const AnsiString& command) {
  using TCommand = void (TDataImageRequest::*)();
  // Names are compared without regard to case. A null handler marks a command served in the
  // branches below, and the last branch takes any null entry not named before it, so a new null
  // entry needs a branch of its own. A command not in the table is answered with the record count.
  static const std::pair<const char*, TCommand> commands[] = {
      {"GetFields", &TDataImageRequest::GetFields},
      {"GetRecords", &TDataImageRequest::GetRecords},
      {"PostRecord", &TDataImageRequest::PostRecord},
      {"CreateRecord", &TDataImageRequest::CreateRecord},
      {"DeleteRecord", &TDataImageRequest::DeleteRecord},
      {"SortRecords", &TDataImageRequest::SortRecords},
      {"Refresh", &TDataImageRequest::Refresh},
      {"GetFieldText", &TDataImageRequest::GetFieldText},
      {"GetKeys", &TDataImageRequest::GetKeys},
      {"GetRecordCount", &TDataImageRequest::GetRecordCount},
      {"CommitUpdates", nullptr},
      {"CancelUpdates", &TDataImageRequest::CancelUpdates},
      {"CheckFieldText", &TDataImageRequest::CheckFieldText},
      {"SearchRecord", &TDataImageRequest::SearchRecord},
      {"FilterValues", &TDataImageRequest::FilterValues},
      {"ApplyFilter", &TDataImageRequest::ApplyFilter},
      {"GroupRecords", &TDataImageRequest::GroupRecords},
      {"CollapseGroup", nullptr},
      {"RefreshRecord", &TDataImageRequest::RefreshRecord},
      {"GetRecordGroup", nullptr},
  };
  for (const auto& [name, handler] : commands) {
    if (!plat::AnsiSameText(name, command)) continue;
    if (handler) {
      (this->*handler)();
    } else if (plat::AnsiSameText(name, "CommitUpdates")) {
      Image->CommitUpdatedRecords();
      WriteCount();
    } else if (plat::AnsiSameText(name, "CollapseGroup")) {
      Image->SwitchGroup(static_cast<Integer>(Request->GetIntVal("RecordIndex")));
      WriteCount();
    } else {
      WriteIndex(Image->GroupHeaderOf(LocatedIndex()));
    }
    return;
  }
  WriteCount();
}

void TDataImageRequest::GetFields() {
  GetDataManImageFields(DataMan, Request, Image->HandleAllFields());
  Request->SetValue("KeyFieldName", DataMan->KeyFieldNames());
  WriteCount();
  // The names are only stored here. An empty attribute leaves the image's current setting as it
  // is.
  const AnsiString index = Request->GetValue("IndexFields"), group = Request->GetValue("GroupFields");
  if (!index.empty()) Image->FIndexFieldNames = index;
  if (!group.empty()) Image->FGroupFieldNames = group;
  if (Image->SelKeys().empty()) return;
  TItems keys;
  // The integer keys are carried in pointer form because the item list holds pointers; they are
  // never dereferenced here.
  for (Integer key : CommaIntegers(Image->SelKeys())) keys.Add(reinterpret_cast<void*>(static_cast<NativeInt>(key)));
  Request->SetValue("Selection", Image->GetSelectionFromKeys(&keys));
  // Cleared once written, so the stored selection goes out with one answer and is not repeated by
  // the next GetFields.
  Image->SetSelKeys("");
}

void TDataImageRequest::GetRecords() {
  // The event comes first because it may change the list, and the bounds below have to fit the
  // list that is sent.
  if (Image->OnGetRecords) Image->OnGetRecords(Image, irtGetRecords);
  TXMLNodes* attributes = Request->NodeByName("RecordSet\\Attributes", true);
  FillAttributes(attributes);
  TXMLNodes* records = Request->NodeByName("RecordSet\\Records", true);
  const AnsiString keyList = Request->GetValue("Keys");
  if (!keyList.empty()) {
    // Every key asked for gets its own record node, in the order of the request, found or not.
    for (Integer key : CommaIntegers(keyList)) {
      TXMLNodes* data = records->CreateNode("Record")->CreateNode("Data");
      TReadLock lock(DataMan);
      // Only records of this image are answered: a key of another
      // session's selection gives an empty record.
      const Integer index = Image->IndexOfKey(key);
      void* buffer = nullptr;
      if (index >= 0 && Image->CheckSourceBuffer(Records()->Records(index), buffer))
        WriteValues(buffer, data, attributes);
      else
        data->SetIsGroup(true);
    }
  } else {
    const Integer first = std::max<Integer>(static_cast<Integer>(Request->GetIntVal("First")), 0);
    const Integer count = static_cast<Integer>(Request->GetIntVal("Count"));
    // A Count of 0 means up to the end. With 12 rows, First 10 and Count 5 give min(14, 11) = 11,
    // so two records. In an empty image last is -1 and the loop does not run.
    const Integer last = count == 0 ? Count() - 1 : std::min(first + count - 1, Count() - 1);
    // Only pages of more than three records are fetched together; smaller ones are left to
    // WriteValues, which fetches singly when the manager has that option.
    if (count > 3 && first <= last) Image->FetchRecords(first, last, frtGetRecords);
    for (Integer i = first; i <= last; ++i) {
      TXMLNodes* recNode = records->CreateNode("Record");
      TXMLNodes* data = recNode->CreateNode("Data");
      // The lock is taken for each record and not for the page, so writers can get in between two
      // records.
      TReadLock lock(DataMan);
      void* rec = Records()->Records(i);
      void* buffer = nullptr;
      if (Image->CheckSourceBuffer(rec, buffer)) WriteValues(buffer, data, attributes);
      // Level and state are sent even when the record has no source buffer. The title needs the
      // group relation, hence the separate test for it.
      if (Image->HandleLevels() || Image->Groups()) {
        recNode->SetIntVal("RecordLevel", Records()->GetRecordLevel(rec));
        recNode->SetIntVal("RecordState", Records()->GetRecordStatus(rec));
        if (Image->Groups() && Image->IsHeader(rec))
          recNode->SetValue("RecordTitle", Image->GroupTitle(rec));
      }
    }
  }
  records->SetIsGroup(true);
  WriteCount();
}

// Stored columns first, then the calculated record worked out from them,
// then the posted calculated columns over it: for a change the validation
// and the module read the calculated values worked out from the posted
// columns, and a calculated column the client wrote (a module's parameter
// column) keeps the value written. A new row's calculation event is not
// run here, so its validation sees only the calculated columns the client
// posted, the others blank. The change text keeps the request's column
// order.
void TDataImageRequest::ApplyValues(TXMLNodes* data, TXMLNodes* names, void* target, bool isNew,
                                    AnsiString& changes) {
  // If names and values differ in number, the surplus on either side is ignored.
  const Integer count = std::min(names->Count(), data->Count());
  // The two passes visit the columns out of order, so each piece is kept at its column's place and
  // the text is joined at the end.
  std::vector<AnsiString> pieces(static_cast<size_t>(std::max<Integer>(count, 0)));
  for (const bool calculated : {false, true}) {
    if (calculated && Image->HasCalcFields()) DataMan->CheckCalcRecord(Image->Context(), target, !isNew);
    for (Integer i = 0; i < count; ++i) {
      TDataField* field = DataMan->FindField(names->Strings(i));
      // The key names the record: a posted change never moves it to another.
      if (!field || field->Calculated() != calculated || (!isNew && field == Image->KeyField())) continue;
      // A column the image never hands out is not the client's to write either.
      if (!HandedOut(field)) continue;
      pieces[static_cast<size_t>(i)] = ApplyValue(data, i, field, target, isNew);
    }
  }
  for (const AnsiString& piece : pieces) {
    // The limit is tested before a piece is added, so the text may pass it once: at 290 characters
    // a piece of 40 still goes in, making 331 with the separator, and all later ones are left out.
    if (piece.empty() || static_cast<Integer>(changes.size()) >= ChangeTextLimit) continue;
    if (!changes.empty()) changes += ";";
    changes += piece;
  }
}

// Text decides first, then the number, and an empty post clears the field. In an integer field a
// nonzero number wins over the text beside it, as the text may be only what is displayed for that
// number.
AnsiString TDataImageRequest::ApplyValue(TXMLNodes* data, Integer i, TDataField* field, void* target, bool isNew) {
  const AnsiString text = data->Strings(i);
  const NativeInt number = data->GetObjectValue(i);
  bool cleared = false;
  if (!text.empty()) {
    if (JSON && field->IsDate()) {
      if (field->FieldType() == plat::ftFloat)
        field->SetAsFloat(target, ISO8601ToDateTime(text));
      else
        field->SetAsInteger(target, ISO8601ToDate(text));
    } else if ((field->FieldType() == plat::ftSmallint || field->FieldType() == plat::ftInteger ||
                field->FieldType() == plat::ftAutoInc) &&
               number != 0) {
      field->SetAsInteger(target, static_cast<Integer>(number));
    } else {
      field->SetText(target, Image->Context(), text);
    }
  } else if (number != 0) {
    field->SetAsInteger(target, static_cast<Integer>(number));
  } else if (!isNew) {
    field->Clear(target);
    cleared = true;
  }
  // Fields of kind 3 are written but stay out of the change text.
  if (field->FieldKind() == 3) return AnsiString();
  // A label Price gives "Price=100" for text or number, "Price=null" for a cleared field and
  // "Price=" when a new record's field was left alone.
  AnsiString piece = (field->DisplayLabel().empty() ? field->FieldName() : field->DisplayLabel()) + "=";
  if (!text.empty())
    piece += text;
  else if (number != 0)
    piece += std::to_string(number);
  else if (cleared)
    piece += "null";
  return piece;
}

// Only the first record node is read, and a request without names, records or data is dropped
// without an answer. If the image supplies a buffer for changes, the values go there; otherwise
// PostThroughManager writes to the shared record.
void TDataImageRequest::PostRecord() {
  TXMLNodes* names = Request->NodeByName("RecordSet\\Attributes", false);
  TXMLNodes* records = Request->NodeByName("RecordSet\\Records", false);
  if (!names || !records || records->NodeCount() == 0) return;
  TXMLNodes* data = records->GetNode(0)->NodeByName("Data", false);
  if (!data) return;
  AnsiString changes;
  const bool isNew = Request->GetBoolVal("NewRecord");
  Integer index = LocatedIndex();
  void* buffer = nullptr;
  if (Image->GetRecordForChanges(buffer, isNew ? -1 : index) && buffer) {
    // The copy is taken before the first value is written, so a failure halfway through the
    // columns can be undone completely.
    void* copy = DataMan->Relation()->CopyRecord(buffer, true);
    try {
      ApplyValues(data, names, buffer, isNew, changes);
      // The record may move when its sorted values change, so the index is taken from the result
      // and used for everything after.
      index = Image->UpdateChangedRecord(buffer, isNew ? 2 : 4);
    } catch (...) {
      // Calculated values worked out from the rejected columns are dropped before the old contents
      // return, so they are not shown beside the restored ones.
      DataMan->ResetCalcRecord(buffer, Image->Context());
      DataMan->Relation()->MoveRecord(copy, buffer, true);
      DataMan->Relation()->DoneRecord(copy);
      throw;
    }
    DataMan->Relation()->DoneRecord(copy);
    void* resolved = nullptr;
    if (JSON && Visible(index) && Image->CheckSourceBuffer(Records()->Records(index), resolved))
      WriteRecordWithAllFields(resolved, data);
  } else {
    if (!isNew && !Visible(index)) return;
    PostThroughManager(data, names, isNew, index, changes);
  }
  WriteIndex(index);
  WriteCount();
  // Reached only when the post went through, as every failure above throws or returns. The index
  // is the one after the move.
  Image->AuditEvent(isNew ? 6 : 7, index, 1, changes.c_str());
}

// The posted values go into a private copy. Under the write lock only the
// columns the post changed go into the shared record, as it stands then:
// another writer's change made since the copy stays. On any failure the
// shared record gets back what it held just before (a new one leaves the
// image).
void TDataImageRequest::PostThroughManager(TXMLNodes* data, TXMLNodes* names, bool isNew, Integer& index,
                                           AnsiString& changes) {
  TRelation* relation = DataMan->Relation();
  void* rec = nullptr;
  void* shared = nullptr;
  if (isNew) {
    shared = relation->InitRecord(true);
    // Key 0 is provisional; the real key is read from the buffer once the record has been stored.
    rec = Image->NewImageRecord(0, shared);
  } else {
    rec = Records()->Records(index);
    if (!Image->CheckSourceBuffer(rec, shared)) return;
  }
  void* work = nullptr;
  {
    // The lock covers the copying alone. Applying the values and validating then work on the
    // private copy without holding up writers.
    TReadLock read(DataMan);
    work = relation->CopyRecord(shared, true);
  }
  // What the post writes is all the copy marks changed.
  relation->ResetMainSectorModified(work);
  void* before = nullptr;
  // The copies' calculated values go with them: they are kept by address,
  // and a later record at the same address must not find them.
  auto freeCopies = [&] {
    for (void* copy : {work, before}) {
      if (!copy) continue;
      DataMan->ResetCalcRecord(copy, Image->Context());
      relation->DoneRecord(copy);
    }
  };
  // The image record gives up its pointer to the shared buffer before either is freed, so nothing
  // in the image is left pointing at a freed record.
  auto dropNew = [&] {
    relation->ReleaseRecord(shared);
    Image->SetRecBuffer(rec, nullptr);
    Records()->DoneRecord(rec);
    relation->DoneRecord(shared);
  };
  try {
    ApplyValues(data, names, work, isNew, changes);
    // Nothing has reached the shared record yet, so a refusal here costs only the copies, and for
    // a new row its unused records.
    if (Image->OnValidateRecord) Image->OnValidateRecord(Image, work, shared);
    // This lock outlives the write lock below, so the record written into the JSON answer is still
    // the one just stored.
    TReadLock read(DataMan);
    {
      TWriteLock write(DataMan);
      // A row another writer took out since the copy stays out: storing the
      // post would put it back into the relation, with no row behind it.
      if (!isNew && relation->IndexOf(shared) < 0) throw plat::Exception("Запись уже удалена");
      // Taken under the write lock and not together with the work copy, so it includes what others
      // stored in between and is the right state to return to.
      if (!isNew) before = relation->CopyRecord(shared, true);
      // A new record is filled whole, a change column by column. If the post changed column A and
      // another writer has since changed B, the shared record takes the new A and keeps the new B.
      isNew ? relation->MoveRecord(work, shared, true) : relation->MoveModifiedSectors(work, shared);
      try {
        if (isNew)
          DataMan->InsertRecord(shared, Image->Context());
        else
          DataMan->ModifyRecord(shared, -1, Image->Context());
      } catch (...) {
        // The old contents return while the write lock is still held, so readers do not meet the
        // rejected values.
        if (before) relation->MoveRecord(before, shared, true);
        DataMan->ResetCalcRecord(shared, Image->Context());
        throw;
      }
      // The module hears of the row as stored, other writers' columns and all.
      if (before) relation->MoveRecord(shared, work, true);
      Image->SetRecKey(rec, Image->GetKeyOfBuffer(shared));
      DataMan->CheckCalcRecord(Image->Context(), shared, true);
      // AjustRecord receives the old position, or -1 for a new record, and hands back the place
      // the record now has.
      Integer nearest = isNew ? -1 : index;
      Image->AjustRecord(rec, nearest);
      index = nearest;
      relation->ResetSectorModified(shared);
    }
    if (JSON) WriteRecordWithAllFields(shared, data);
  } catch (...) {
    freeCopies();
    if (isNew) {
      // A new record may or may not have reached the list when the failure came, so it is looked
      // up, taken out if present, and only then freed.
      const Integer at = Records()->IndexOf(rec);
      if (at >= 0) Records()->Delete(at);
      dropNew();
    }
    throw;
  }
  // The copies go also when the module refuses the stored change.
  try {
    // Runs after the locks of the block above are released, and only for changes, since a new
    // record has no former state. An exception here reaches the caller but does not undo the
    // stored change.
    if (Image->OnChangeRecord && before) Image->OnChangeRecord(Image, work, before);
  } catch (...) {
    freeCopies();
    throw;
  }
  freeCopies();
}

// Prepares the values of a new row for the client. A record supplied by the image stays with it;
// otherwise a temporary one is made, written out and disposed of, so nothing remains until the
// client posts.
void TDataImageRequest::CreateRecord() {
  TXMLNodes* records = Request->NodeByName("RecordSet\\Records", true);
  TXMLNodes* data = records->NodeByName("Record\\Data", true);
  void* buffer = nullptr;
  if (Image->GetRecordForChanges(buffer, -1) && buffer) {
    if (Image->OnNewRecord) Image->OnNewRecord(Image, buffer, Request, Image->Context());
    WriteValues(buffer, data, nullptr);
    // In a grouped image the new row is given the level of a data record, which equals the number
    // of grouping fields.
    if (Image->Groups()) data->Parent()->SetIntVal("RecordLevel", static_cast<Integer>(Image->Groups()->Tag()));
  } else {
    buffer = DataMan->CreateRecord(Image->Context());
    try {
      if (Image->OnNewRecord) Image->OnNewRecord(Image, buffer, Request, Image->Context());
      // OnNewRecord has filled the record by now, and its status goes back to 0 before the values
      // are written.
      DataMan->SetRecordStatus(buffer, 0);
      WriteValues(buffer, data, nullptr);
    } catch (...) {
      DataMan->DisposeRecord(buffer);
      throw;
    }
    DataMan->DisposeRecord(buffer);
  }
  records->SetIsGroup(true);
}

void TDataImageRequest::DeleteRecord() {
  const Integer index = LocatedIndex();
  if (Visible(index)) {
    void* buffer = nullptr;
    // Here the deletion is recorded through the image's own change handling. Without such a buffer
    // the shared record is deleted at once.
    if (Image->GetRecordForChanges(buffer, index) && buffer) {
      Image->UpdateChangedRecord(buffer, 8);
      Image->AuditEvent(8, index, 1, "");
    } else {
      DeleteSharedRecord(index);
    }
  }
  WriteCount();
}

// The module's check of a delete often reads other tables, whose own readers
// may be waiting for this one (a grid showing names from it): the check gets
// a private copy and runs with no lock of this table held, so the two locks
// are never taken in opposite orders.
void TDataImageRequest::DeleteSharedRecord(Integer index) {
  void* rec = nullptr;
  void* buffer = nullptr;
  void* copy = nullptr;
  {
    TReadLock read(DataMan);
    rec = Records()->Records(index);
    if (!Image->CheckSourceBuffer(rec, buffer)) return;
    // The copy is needed only for the event, so without a handler none is made and the check is
    // skipped.
    if (Image->OnDeleteRecord) copy = DataMan->Relation()->CopyRecord(buffer, true);
  }
  // An exception from the check leaves here with the record, the list and the table untouched.
  if (copy) CheckDeleteOnCopy(copy);
  TReadLock read(DataMan);
  // The list is the session's own, but look again: the copy was checked
  // without the lock.
  index = Records()->IndexOf(rec);
  if (index < 0 || !Image->CheckSourceBuffer(rec, buffer)) return;
  {
    TWriteLock write(DataMan);
    DataMan->DeleteRecord(buffer, -1, Image->Context());
  }
  // Audited once the delete has happened, with the key it had.
  Image->AuditEvent(8, index, 1, "");
  // The buffer is released and detached before the image record is removed and freed, so no record
  // in the list points at a buffer already let go. RecordDeleted comes last, when the list is
  // complete again.
  Image->ReleaseBuffer(buffer);
  Image->SetRecBuffer(rec, nullptr);
  Records()->Delete(index);
  Records()->DoneRecord(rec);
  Image->RecordDeleted();
}

// Takes over the copy and frees it whether the handler agrees or throws; the caller must not use
// it afterwards. Its calculated values are kept by address and so go first.
void TDataImageRequest::CheckDeleteOnCopy(void* copy) {
  auto freeCopy = [&] {
    DataMan->ResetCalcRecord(copy, Image->Context());
    DataMan->Relation()->DoneRecord(copy);
  };
  try {
    Image->OnDeleteRecord(Image, copy);
  } catch (...) {
    freeCopy();
    throw;
  }
  freeCopy();
}

void TDataImageRequest::SortRecords() {
  // The key is noted before sorting, as the position means nothing afterwards. The index is
  // written back only if the record can still be found.
  const Integer key = KeyAt(static_cast<Integer>(Request->GetIntVal("RecordIndex")));
  Image->FIndexFieldNames = Request->GetValue("Fields");
  // Sorting compares values of all records, so they are fetched beforehand.
  Image->FetchAll(frtSorting);
  Image->OrderRecords();
  const Integer index = key == -1 ? -1 : Image->IndexOfKey(key);
  if (index >= 0) WriteIndex(index);
  WriteCount();
}

void TDataImageRequest::Refresh() {
  const bool hasKey = !Request->GetValue("Key").empty();
  AnsiString text = Request->GetValue("Key");
  // Key may carry two marks in fixed order, '^' to keep the list and then '!' to add nothing.
  // "^!15" means both with key 15, while in "!^15" the second mark is not recognised and the key
  // becomes 0.
  const bool noRebuild = !text.empty() && text[0] == '^';
  if (noRebuild) text.erase(0, 1);
  const bool noAdd = !text.empty() && text[0] == '!';
  if (noAdd) text.erase(0, 1);
  const Integer key = AnsiStrToIntDef(text, 0);
  if (!noRebuild)
    Image->ResetRecords(static_cast<Integer>(Request->GetIntVal("Info")));
  else if (Image->OnGetRecords)
    Image->OnGetRecords(Image, irtRefresh);
  if (hasKey) {
    Integer index = -1;
    // A record hidden in a collapsed group is brought into view first, so that the lookup can find
    // it and it is not added a second time.
    if (key != 0 && Image->CheckRecordLocation(key)) {
      index = Image->IndexOfKey(key);
      void* buffer = nullptr;
      // A record is added only where this image shows the whole table and
      // its filter lets the record through.
      if (index < 0 && !noAdd && !Image->OnResetImage && Image->GetSourceBuffer(key, buffer) &&
          Image->PassesFilter(buffer)) {
        void* rec = Image->NewImageRecord(key, buffer);
        // CheckIn returns the place the record took, which becomes the answer's index.
        index = Records()->CheckIn(rec);
      }
    }
    if (index >= 0)
      WriteIndex(index);
    else
      Request->SetValue("RecordIndex", JSON ? "-1" : "0");
  }
  WriteCount();
}

void TDataImageRequest::GetFieldText() {
  TDataField* field = NamedField();
  if (!field) return;
  // Works for a row of the list and for a pending new record alike. For editing it gives the
  // field's edit text, otherwise the display text, and a null field without a handler writes
  // nothing.
  auto textPart = [&](void* buffer) {
    if (Request->GetBoolVal("ForEdit")) {
      Request->SetValue("Text", field->GetText(buffer, Image->Context()));
      Request->SetBoolVal("Result", true);
    } else if (!field->IsNull(buffer) || HasTextHandler(field)) {
      // A text handler may read calculated fields, so these are brought up to date before it is
      // asked.
      if (Image->HasCalcFields() || HasTextHandler(field)) DataMan->CheckCalcRecord(Image->Context(), buffer, true);
      Request->SetValue("Text", field->GetDisplayText(buffer, Image->Context()));
      Request->SetBoolVal("Result", true);
    }
  };
  const Integer index = LocatedIndex();
  if (Visible(index)) {
    {
      TReadLock read(DataMan);
      void* buffer = nullptr;
      if (Image->CheckSourceBuffer(Records()->Records(index), buffer)) textPart(buffer);
    }
    // A visible row counts as answered even if its value is null; the client then finds Result
    // without Text.
    Request->SetBoolVal("Result", true);
  } else if (void* inserted = Image->GetInsertedRecord()) {
    textPart(inserted);
  }
}

void TDataImageRequest::GetKeys() {
  if (Image->OnGetRecords) Image->OnGetRecords(Image, irtGetRecords);
  AnsiString keys;
  // An image without a key field answers with an empty list.
  if (Image->KeyField())
    for (Integer i = 0; i < Count(); ++i) ConjunctStrings(keys, std::to_string(Image->GetKeyOfIndex(i)), ",");
  Request->SetValue("Keys", keys);
}

void TDataImageRequest::GetRecordCount() {
  const Integer index = AnsiStrToIntDef(Request->GetValue("RecordIndex"), -1);
  // The key is read before the event, which may change the list. Afterwards the same record is
  // looked up, and if it is gone the old index is fitted to the new count: row 7 of a list now 6
  // long becomes 5.
  const Integer key = KeyAt(index);
  if (Image->OnGetRecords) Image->OnGetRecords(Image, irtGetRecordCount);
  // A request without RecordIndex reads as -1 and gets just the count.
  if (index != -1) {
    const Integer found = key == -1 ? -1 : Image->IndexOfKey(key);
    WriteIndex(found >= 0 ? found : ClampIndex(index));
  }
  WriteCount();
}

void TDataImageRequest::CancelUpdates() {
  const Integer index = static_cast<Integer>(Request->GetIntVal("RecordIndex"));
  // Noted before cancelling, since that can take rows away or move them. The position is then
  // restored as in GetRecordCount.
  const Integer key = KeyAt(index);
  Image->CancelUpdatedRecords();
  const Integer found = key == -1 ? -1 : Image->IndexOfKey(key);
  WriteIndex(found >= 0 ? found : ClampIndex(index));
  WriteCount();
}

void TDataImageRequest::CheckFieldText() {
  TDataField* field = NamedField();
  if (!field) return;
  // For a pending new record the reference is set in that record and stays there, so its other
  // fields can follow from it. In every other case a scratch record takes it and is discarded once
  // the texts are read.
  void* inserted = Request->GetValue("RecordIndex") == "-1" ? Image->GetInsertedRecord() : nullptr;
  void* scratch = inserted ? nullptr : DataMan->Relation()->InitRecord(false);
  void* buffer = inserted ? inserted : scratch;
  try {
    field->SetAsInteger(buffer, static_cast<Integer>(Request->GetIntVal("ObjRef")));
    Request->SetValue("Text", field->GetDisplayText(buffer, Image->Context()));
    Request->SetValue("EditVal", field->GetText(buffer, Image->Context()));
  } catch (...) {
    DataMan->Relation()->DoneRecord(scratch);
    throw;
  }
  DataMan->Relation()->DoneRecord(scratch);
}

void TDataImageRequest::SearchRecord() {
  const Integer key = static_cast<Integer>(Request->GetIntVal("RecordKey"));
  Integer start = static_cast<Integer>(Request->GetIntVal("RecordIndex"));
  if (key != 0) {
    const Integer at = Image->IndexOfKey(key);
    // The search goes on after the named record: found at 4, it starts at 5. A key that is not in
    // view gives -1, and no search is made.
    start = at >= 0 ? at + 1 : -1;
  }
  // The counter is shared by all images of the process, so no two searches carry the same handle.
  // The image is given the new handle before the search starts.
  static std::atomic<Int64> requestCounter{0};
  const Int64 handle = ++requestCounter;
  Image->ExchangeSearchHandle(handle);
  Integer result = -1;
  if (start != -1) {
    const AnsiString text = Request->GetValue("Text");
    // Empty text matches at once, so the starting row itself is the answer.
    result = text.empty() ? start : Image->SearchRecord(handle, start, NamedField(), text);
  }
  if (Visible(result)) Request->SetValue("Key", std::to_string(Image->GetKeyOfIndex(result)));
  WriteIndex(result);
}

// Gathers the distinct display texts of one field, each with its integer value where the field has
// one, as choices for a filter. The list grows in the order the texts are met, rows in view first.
void TDataImageRequest::FilterValues() {
  TDataField* field = NamedField();
  if (!field) return;
  TXMLNodes* values = Request->NodeByName("Values", true);
  // A kept list is reused only for the field it was made for, and only if it is not empty.
  if (field == Image->FLastFilterField && Image->FLastFilterVals && Image->FLastFilterVals->Count() > 0) {
    values->Assign(Image->FLastFilterVals.get());
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  Image->FetchAll(frtFiltering);
  const bool integer = field->FieldType() == plat::ftInteger;
  auto addValue = [&](void* rec) {
    // Locked for each record, so a long run over a big table does not shut writers out until it
    // ends.
    TReadLock read(DataMan);
    void* buffer = nullptr;
    if (!Image->CheckSourceBuffer(rec, buffer)) return;
    if (field->FieldKind() == 1) DataMan->CheckCalcRecord(Image->Context(), buffer, true);
    const AnsiString text = field->GetDisplayText(buffer, Image->Context());
    const Integer value = integer ? field->GetAsInteger(buffer) : 0;
    const Integer at = values->IndexOf(text);
    if (at < 0)
      values->AddObjectValue(text, value);
    else if (integer && value != 0)
      values->PutObjectValue(at, value);
  };
  for (Integer i = 0; i < Count(); ++i) addValue(Records()->Records(i));
  // Rows the current filter hides are included; otherwise the list would offer only what already
  // passes and the filter could not be widened.
  for (void* rec : Image->FHiddens) addValue(rec);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (elapsed.count() > SlowFilterValuesMs) {
    Image->FLastFilterVals = std::make_unique<TXMLNodes>();
    Image->FLastFilterVals->Assign(values);
    Image->FLastFilterField = field;
  }
}

void TDataImageRequest::ApplyFilter() {
  // The old conditions go first, so a request without Fields removes the filter.
  if (Image->FFilters) Image->FFilters->ClearNodes();
  if (TXMLNodes* fields = Request->NodeByName("Fields", false)) {
    for (Integer n = 0; n < fields->NodeCount(); ++n) {
      TXMLNodes* child = fields->GetNode(n);
      TDataField* field = DataMan->FindField(child->Name());
      // Names that match no field are passed over and the other conditions still apply.
      if (!field) continue;
      if (!Image->FFilters) Image->FFilters = std::make_unique<TXMLNodes>();
      TXMLNodes* node = Image->FFilters->CreateNode(field->FieldName());
      // The node keeps the field's address in its tag, so the filter must not outlive the
      // manager's fields.
      node->SetTag(reinterpret_cast<NativeInt>(field));
      for (Integer i = 0; i < child->Count(); ++i) node->AddObjectValue(child->Strings(i), child->GetObjectValue(i));
    }
  }
  Image->ResetFilter();
  // The filtered list may be shorter than before, so the client's index is brought back into
  // range.
  WriteIndex(ClampIndex(static_cast<Integer>(Request->GetIntVal("RecordIndex"))));
  WriteCount();
}

void TDataImageRequest::GroupRecords() {
  const Integer index = static_cast<Integer>(Request->GetIntVal("RecordIndex"));
  // The key is taken while the old positions still hold; 0 means there is no row to return to.
  const Integer key = Visible(index) ? Image->GetKeyOfIndex(index) : 0;
  Image->FGroupFieldNames = Request->GetValue("Fields");
  Image->GroupRecords();
  if (key != 0) {
    // With groups built closed the row has been parked, so its groups are opened before its new
    // position is looked up.
    Image->CheckRecordLocation(key);
    const Integer at = Image->IndexOfKey(key);
    if (at >= 0) WriteIndex(at);
  }
  WriteCount();
}

void TDataImageRequest::RefreshRecord() {
  const Integer key = static_cast<Integer>(Request->GetIntVal("RecordKey"));
  Integer index = static_cast<Integer>(Request->GetIntVal("First"));
  if (key != 0) {
    index = Image->IndexOfKey(key);
    // GetRecords below reads First from the request, so the place found by key has to be written
    // back there. A key that is not in view leaves -1, and the command ends.
    if (index >= 0) Request->SetValue("First", std::to_string(index));
  }
  if (!Visible(index)) return;
  {
    TReadLock read(DataMan);
    void* rec = Records()->Records(index);
    void* buffer = nullptr;
    if (Image->CheckSourceBuffer(rec, buffer)) {
      // Dropping the calculated values makes WriteValues work them out afresh. The key is also
      // read again, in case the stored one has changed.
      DataMan->ResetCalcRecord(buffer, Image->Context());
      if (Image->KeyField()) Image->SetRecKey(rec, Image->GetKeyOfBuffer(buffer));
    }
  }
  GetRecords();
  WriteIndex(index);
}

// ---- Entry points -----------------------------------------------------------

bool TDataImage::HandleRequest(TXMLNodes* request) {
  if (!request || !CheckActive()) return false;
  // Stage 1 comes before the command is read, so a handler can still alter it. Stage 2 sees the
  // finished answer, including UpdatesPending. An exception from the command skips stage 2.
  if (OnCheckRequest) OnCheckRequest(this, request, 1);
  const AnsiString command = request->GetValue("Command");
  if (FContext && FContext->HasLog()) FContext->WriteLog("HandleImageRequest:" + command, 1, 0, 0);
  TDataImageRequest(this, request).Run(command);
  request->SetBoolVal("UpdatesPending", UpdatesPending());
  if (OnCheckRequest) OnCheckRequest(this, request, 2);
  return true;
}

// Loads the client's stream into a private tree, runs the command on it and sends the same tree
// back, so the answer carries the request's attributes too. False means there was nothing to read
// or the image did not take the request, and no result is created.
bool HandleImageClientRequest(TDataImage* image, IXMLRequest* request) {
  if (!image || !request) return false;
  TXMLNodes* root = request->Get_Handle();
  if (!root || !root->HasData()) return false;
  TXMLNodes tree;
  // The stream may have been read before, so loading starts from its beginning.
  root->GetData()->SetPosition(0);
  tree.LoadRawStream(root->GetData());
  // Set after loading, so the switch comes from the request object and not from the stream.
  tree.SetIntVal("JSON", request->Get_IntPrm("JSON"));
  if (!image->HandleRequest(&tree)) return false;
  plat::TComPtr<IXMLNodes> result = request->CreateResult();
  TXMLNodes* target = result->Get_Handle();
  target->GetData()->Clear();
  tree.SaveRawStream(target->GetData());
  return true;
}

}  // namespace qrv
