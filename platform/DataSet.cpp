/*
 * Holds one current record of a data source in memory and moves, edits, searches and announces it.
 * Fetches fill FSpare, which is swapped with FActive only on success, while FSaved keeps the old
 * record during an insert. FState decides which buffer field reads use and whether writes are
 * allowed. Navigation first settles a pending edit through CheckBrowseMode, which posts or cancels
 * it. Notices run from the dataset's DataEvent to its data sources and on to their links, which
 * hand edited values back on deUpdateRecord. A connection closes its registered datasets before it
 * disconnects.
 */
#include "DataSet.h"
#include "Collation.h"
#include "FormatText.h"

#include <cstring>

namespace plat {

void DatabaseError(const AnsiString& message) { throw EDatabaseError(message); }

void DatabaseErrorFmt(const AnsiString& fmt, const AnsiString& arg) {
  AnsiString text = fmt;
  // Only the first "%s" is filled in, so a "%s" inside the argument stays as it is. A format
  // without one is thrown unchanged.
  size_t at = text.find("%s");
  if (at != AnsiString::npos) text.replace(at, 2, arg);
  throw EDatabaseError(text);
}

static bool EditState(TDataSetState s) { return s == dsEdit || s == dsInsert; }

// Several values travel as a variant array indexed from 0.
static TVariant ArrayOfValues(const std::vector<TVariant>& values) {
  TVariant result = VarArrayCreate({0, static_cast<Integer>(values.size()) - 1}, varVariant);
  for (size_t i = 0; i < values.size(); ++i) VarArrayPut(result, values[i], {static_cast<Integer>(i)});
  return result;
}

static TVariant ItemOf(const TVariant& values, size_t index) {
  // A plain value counts as a list of one: index 0 returns it and later indexes return Null. An
  // array is read from its own low bound, so index 1 in an array with bounds 1..3 is element 2,
  // and running past the high bound raises an error.
  if (!values.IsArray()) return index == 0 ? values : TVariant::Null();
  Integer at = VarArrayLowBound(values, 1) + static_cast<Integer>(index);
  if (at > VarArrayHighBound(values, 1)) DatabaseError("Too few values for the key fields");
  return VarArrayGet(values, {at});
}

// ---------------------------------------------------------------- life

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner), FFields(new TFields(this)), FFieldDefs(new TFieldDefs(this)) {}

TDataSet::~TDataSet() {
  // Owned fields go while the field list still exists; the others forget us.
  DestroyComponents();
  // The loop runs over a copy because SetDataSet(nullptr) calls RemoveDataSource, which erases
  // from FDataSources.
  for (TDataSource* ds : std::vector<TDataSource*>(FDataSources)) ds->SetDataSet(nullptr);
  while (FFields->Count() > 0) FFields->Fields(0)->SetDataSet(nullptr);
  delete FFieldDefs;
  delete FFields;
}

void TDataSet::BeforeDestruction() {
  // Before closing, so whatever can still reach this dataset from outside
  // lets go of it first.
  Destroying();
  Close();
  TComponent::BeforeDestruction();
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
}

// A real change of state also clears FModified, so each edit starts with no recorded change. Code
// that needs only a passing state assigns FState directly, which keeps FModified and sends no
// notice.
void TDataSet::SetState(TDataSetState value) {
  if (FState == value) return;
  FState = value;
  FModified = false;
  DataEvent(deUpdateState, 0);
}

// ---------------------------------------------------------------- opening

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    DoBeforeOpen();
    try {
      OpenCursor();
    } catch (...) {
      // CloseCursor copes with a half-finished opening: it frees only buffers that exist and
      // closes the cursor only if it is open. dsOpening was set without a notice, so it is taken
      // back without one.
      CloseCursor();
      FState = dsInactive;
      throw;
    }
    SetState(dsBrowse);
    FBOF = true;
    InternalFirst();
    // After opening, BOF is true and EOF is true only when no record could be fetched, so an empty
    // dataset has both set.
    FEOF = !FetchRecord(gmNext);
    DataEvent(deDataSetChange, 0);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    DoBeforeClose();
    // The state changes first, so links go inactive while the fields and buffers still exist;
    // CloseCursor then takes them away.
    SetState(dsInactive);
    CloseCursor();
    DoAfterClose();
  }
}

void TDataSet::OpenCursor() {
  FState = dsOpening;
  // Fields present before the opening are kept over a close. If there are none, they are created
  // from the field definitions, and CloseCursor destroys them again.
  FDefaultFields = FFields->Count() == 0;
  InternalOpen();
  if (FFields->Count() == 0 && FFieldDefs->Count() > 0) CreateFields();
  BindFields(true);
  AllocateBuffers();
}

void TDataSet::CloseCursor() {
  FreeBuffers();
  if (IsCursorOpen()) InternalClose();
  BindFields(false);
  if (FDefaultFields) DestroyFields();
  FRecordCount = 0;
  FBOF = FEOF = true;
}

void TDataSet::InitFieldDefs() { InternalInitFieldDefs(); }

void TDataSet::RecreateFields() {
  CheckInactive();
  // Freeing or detaching a field changes FFields, so the loop needs its own copy. Fields with
  // another owner are only detached, not destroyed.
  const std::vector<TField*> fields(FFields->begin(), FFields->end());
  for (TField* f : fields) {
    if (f->Owner() == this) Free(f);
    else f->SetDataSet(nullptr);
  }
  CreateFields();
  // CreateFields has just marked the fields as default ones. Clearing the mark makes them lasting,
  // so a later close does not destroy them.
  FDefaultFields = false;
}

void TDataSet::CreateFields() {
  FDefaultFields = true;
  for (Integer i = 0; i < FFieldDefs->Count(); ++i) FFieldDefs->Items(i)->CreateField(this, this);
}

void TDataSet::DestroyFields() {
  std::vector<TField*> own;
  for (TField* f : *FFields)
    if (f->Owner() == this) own.push_back(f);
  for (TField* f : own) Free(f);
}

void TDataSet::BindFields(bool binding) {
  // Calculated and lookup fields get consecutive slots in the buffer's calculated area, each one
  // flag byte plus the data. With data sizes 4 and 8 the offsets are 0 and 5 and the area takes 14
  // bytes. This must run before AllocateBuffers, so that the total is known by then.
  FCalcFieldsSize = 0;
  FHasCalcFields = false;
  for (TField* f : *FFields) {
    if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
      FHasCalcFields = true;
      f->SetFieldNo(0);
      f->SetOffset(FCalcFieldsSize);
      if (binding) FCalcFieldsSize += f->DataSize() + 1;
    } else if (binding) {
      Integer index = FFieldDefs->IndexOf(f->FieldName());
      if (index < 0) DatabaseErrorFmt("Field '%s' not found", f->FieldName());
      // Field numbers are positions in FFieldDefs counted from 1; 0 marks a field that has no
      // column of its own.
      f->SetFieldNo(index + 1);
    }
  }
}

void TDataSet::AllocateBuffers() {
  FActive = AllocRecordBuffer();
  FSpare = AllocRecordBuffer();
  FSaved = AllocRecordBuffer();
}

void TDataSet::FreeBuffers() {
  for (TRecordBuffer* b : {&FActive, &FSpare, &FSaved})
    if (*b) FreeRecordBuffer(*b);
  FActive = FSpare = FSaved = FCalcBuffer = nullptr;
}

// ---------------------------------------------------------------- moving

void TDataSet::DoBeforeScroll() {
  if (!FInternalScroll) Fire(BeforeScroll);
}

void TDataSet::DoAfterScroll() {
  if (!FInternalScroll) Fire(AfterScroll);
}

bool TDataSet::FetchRecord(TGetMode mode) {
  // Only a failed gmCurrent clears FRecordCount. First, Last and Resync clear it themselves when
  // nothing is found, while MoveBy leaves it alone so that the last good record stays current.
  if (GetRecord(FSpare, mode, true) != grOK) {
    if (mode == gmCurrent) FRecordCount = 0;
    return false;
  }
  std::swap(FActive, FSpare);
  FRecordCount = 1;
  GetCalcFields(FActive);
  return true;
}

void TDataSet::UpdateCursorPos() {
  // Puts the source's cursor back on the record in FActive. Searches and failed fetches can leave
  // it elsewhere, so operations that work relative to the current record call this first. With no
  // current record it does nothing.
  if (FRecordCount > 0) InternalSetToRecord(FActive);
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalFirst();
  FBOF = true;
  // BOF is true although the cursor stands on a real record; EOF becomes true only if there is
  // none.
  FEOF = !FetchRecord(gmNext);
  if (FEOF) FRecordCount = 0;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalLast();
  FEOF = true;
  FBOF = !FetchRecord(gmPrior);
  if (FBOF) FRecordCount = 0;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Returns the signed number of records really moved. MoveBy(5) with two records left returns 2,
// sets EOF and stays on the last record; MoveBy(-3) with one record before it returns -1 and sets
// BOF. A move in a direction whose end flag is already set returns 0.
Integer TDataSet::MoveBy(Integer distance) {
  CheckBrowseMode();
  DoBeforeScroll();
  Integer moved = 0;
  if ((distance > 0 && !FEOF) || (distance < 0 && !FBOF)) {
    FBOF = FEOF = false;
    for (; distance > 0; --distance, ++moved) {
      UpdateCursorPos();
      if (!FetchRecord(gmNext)) {
        FEOF = true;
        break;
      }
    }
    for (; distance < 0; ++distance, --moved) {
      UpdateCursorPos();
      if (!FetchRecord(gmPrior)) {
        FBOF = true;
        break;
      }
    }
    DataEvent(deDataSetScroll, moved);
    DoAfterScroll();
  }
  return moved;
}

void TDataSet::Resync() {
  // Tries the same record, then the one after it, then the one before. After the last record is
  // deleted, for example, the first two attempts fail and the previous record becomes current.
  // Only when all three fail is the dataset treated as empty, with both end flags set.
  bool found = FetchRecord(gmCurrent) || FetchRecord(gmNext) || FetchRecord(gmPrior);
  if (!found) FRecordCount = 0;
  FBOF = FEOF = !found;
  DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  UpdateCursorPos();
  InternalRefresh();
  Resync();
  DoAfterRefresh();
}

// ---------------------------------------------------------------- bookmarks

TBookmark TDataSet::GetBookmark() {
  TBookmark b;
  // An empty bookmark means there is no position to return to: no record, no bookmark support, or
  // an insert whose record is not posted yet.
  if (FRecordCount > 0 && BookmarkSize() > 0 && FState != dsInsert) GetBookmarkData(FActive, b);
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // An empty bookmark is ignored before CheckBrowseMode runs, so a pending edit is left untouched.
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  if (!FetchRecord(gmCurrent)) {
    UpdateCursorPos();
    DatabaseError("Record not found");
  }
  FBOF = FEOF = false;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// ---------------------------------------------------------------- editing

void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& event) {
  // Runs the operation until it succeeds or the handler gives up. Without a handler the action
  // stays daFail and the original exception goes on to the caller, so the steps after a
  // CheckOperation call run only on success. An action other than daFail and daAbort tries again.
  for (;;) {
    try {
      (this->*operation)();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (event) event(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::InternalHandleException() {}

// The check runs inside CheckOperation, so a missing value reaches OnPostError like other database
// errors, and the dataset stays in its edit state.
void TDataSet::InternalPost() { CheckRequiredFields(); }

// Stops at the first required field that is null. Read-only, calculated and lookup fields are
// exempt.
void TDataSet::CheckRequiredFields() {
  for (TField* f : *FFields)
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull())
      DatabaseErrorFmt("Field '%s' must have a value", f->DisplayName());
}

void TDataSet::Edit() {
  if (EditState(FState)) return;
  // With no record to edit, editing turns into an insert.
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  if (!CanModify()) DatabaseError("Cannot modify a read-only dataset");
  DoBeforeEdit();
  UpdateCursorPos();
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(FActive);
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  if (!CanModify()) DatabaseError("Cannot modify a read-only dataset");
  DoBeforeInsert();
  DoBeforeScroll();
  // This must come before the swap: it positions on FActive, which afterwards no longer holds the
  // current record.
  UpdateCursorPos();
  // The current record waits in FSaved until the insert is posted or cancelled.
  std::swap(FActive, FSaved);
  // The count is saved with the buffer, because an insert into an empty dataset must return to 0
  // records when undone.
  FSavedRecordCount = FRecordCount;
}

void TDataSet::EndInsertAppend() {
  InternalInitRecord(FActive);
  ClearCalcFields(FActive);
  FRecordCount = 1;
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // A failing new-record handler undoes the insert: the saved record and count come back, the
    // cursor returns to it, and Resync fetches it again before the exception goes on.
    std::swap(FActive, FSaved);
    FRecordCount = FSavedRecordCount;
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync();
    throw;
  }
  // Values set by the new-record handler are defaults, not user changes. With the flag cleared,
  // CheckBrowseMode cancels an untouched insert instead of posting it.
  FModified = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  InternalInsert();
  SetBookmarkFlag(FActive, bfInserted);
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  InternalLast();
  InternalInsert();
  SetBookmarkFlag(FActive, bfEOF);
  FBOF = false;
  FEOF = true;
  EndInsertAppend();
}

void TDataSet::UpdateRecord() {
  if (!EditState(FState)) DatabaseError("Dataset not in edit or insert mode");
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::Post() {
  // Links write their pending values into the record before BeforePost and the required-field
  // check see it. The state returns to browse only after InternalPost succeeds, so a refused post
  // leaves the edit open.
  UpdateRecord();
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  SetState(dsBrowse);
  Resync();
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (!EditState(FState)) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  bool inserting = FState == dsInsert;
  // An insert is undone by swapping the saved record back, so InternalCancel is called only for an
  // edit of an existing record. UpdateCursorPos must follow the swap, since it positions on
  // FActive.
  if (inserting) {
    std::swap(FActive, FSaved);
    FRecordCount = FSavedRecordCount;
  }
  UpdateCursorPos();
  if (!inserting) InternalCancel();
  SetState(dsBrowse);
  Resync();
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  // An insert has no stored record yet, so deleting it just means cancelling.
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError("Cannot perform this operation on an empty dataset");
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  UpdateCursorPos();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  SetState(dsBrowse);
  Resync();
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  if (EditState(FState)) {
    // Links may still hold typed values that have not reached the record. UpdateRecord collects
    // them first, because writing them sets FModified, which then decides between Post and Cancel.
    UpdateRecord();
    if (FModified)
      Post();
    else
      Cancel();
  }
}

void TDataSet::ClearFields() {
  if (!EditState(FState)) DatabaseError("Dataset not in edit or insert mode");
  InternalInitRecord(FActive);
  ClearCalcFields(FActive);
  GetCalcFields(FActive);
  DataEvent(deRecordChange, 0);
}

TStream* TDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  // The base dataset has no blob storage and refuses each request; a null field is reported with
  // an empty name.
  DatabaseErrorFmt("Field '%s' has no blob stream in this dataset", field ? field->FieldName() : AnsiString());
}

// ---------------------------------------------------------------- values

TRecordBuffer TDataSet::ActiveBuffer() const {
  // While values are calculated or a fetched record is examined, field reads go to FCalcBuffer, so
  // the same field objects can look at a record that is not the current one.
  if (FState == dsCalcFields || FState == dsFilter) return FCalcBuffer;
  return FActive;
}

TRecordBuffer TDataSet::CalcArea(TRecordBuffer buffer, const TField* field) const {
  return buffer + CalcFieldsOffset() + field->Offset();
}

bool TDataSet::GetFieldValue(TField* field, void* buffer) {
  TRecordBuffer rec = ActiveBuffer();
  // Without a record there are no values, except while one is being entered, calculated, filtered
  // or given as a key. False stands for null, and a null buffer merely asks whether there is a
  // value.
  if (!rec || (FRecordCount == 0 && !EditState(FState) && FState != dsCalcFields && FState != dsFilter &&
                FState != dsSetKey))
    return false;
  if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
    // The slot's first byte says whether the field has a value; the data starts one byte later.
    TRecordBuffer area = CalcArea(rec, field);
    if (area[0] == 0) return false;
    if (buffer) std::memcpy(buffer, area + 1, static_cast<size_t>(field->DataSize()));
    return true;
  }
  return GetFieldData(field, buffer);
}

void TDataSet::SetFieldValue(TField* field, const void* buffer) {
  bool calcState = FState == dsCalcFields;
  bool calcField = field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup;
  // A key being entered is no change of a record: no checks, no notices.
  if (FState == dsSetKey && !calcField) {
    SetFieldData(field, buffer);
    return;
  }
  // During calculation the checks, the modified mark and the notice are all skipped. A notice here
  // would lead through DataEvent back into GetCalcFields.
  if (!calcState) {
    if (!EditState(FState)) DatabaseError("Dataset not in edit or insert mode");
    // Calculated fields may be written in an edit state even if CanModify says no. Lookup fields
    // are written only during calculation.
    if (!field->CanModify() && !(calcField && field->FieldKind() == fkCalculated))
      DatabaseErrorFmt("Field '%s' cannot be modified", field->DisplayName());
    field->Validate(buffer);
  }
  if (calcField) {
    if (!calcState && field->FieldKind() == fkLookup) DatabaseErrorFmt("Field '%s' cannot be modified", field->DisplayName());
    TRecordBuffer area = CalcArea(ActiveBuffer(), field);
    area[0] = buffer ? 1 : 0;
    if (buffer)
      std::memcpy(area + 1, buffer, static_cast<size_t>(field->DataSize()));
    else
      std::memset(area + 1, 0, static_cast<size_t>(field->DataSize()));
  } else {
    SetFieldData(field, buffer);
  }
  if (!calcState) {
    FModified = true;
    DataEvent(deFieldChange, reinterpret_cast<NativeInt>(field));
  }
}

void TDataSet::ClearCalcFields(TRecordBuffer buffer) {
  if (FCalcFieldsSize > 0) std::memset(buffer + CalcFieldsOffset(), 0, static_cast<size_t>(FCalcFieldsSize));
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (!FHasCalcFields) return;
  TDataSetState saved = FState;
  TRecordBuffer savedBuffer = FCalcBuffer;
  // FState is set directly, because SetState would clear FModified and notify the data sources on
  // each calculation. The old state and buffer are restored on both exits, so calls may nest, as
  // when LocateRecord calculates in the filter state.
  FState = dsCalcFields;
  FCalcBuffer = buffer;
  try {
    ClearCalcFields(buffer);
    SetCalcLookupFields();
    DoOnCalcFields();
  } catch (...) {
    FState = saved;
    FCalcBuffer = savedBuffer;
    throw;
  }
  FState = saved;
  FCalcBuffer = savedBuffer;
}

// Lets a caller read fields from another buffer for a while. The saved pair must go back to
// LeavePassingState, also when an exception is thrown, or field reads would stay on that buffer.
void TDataSet::EnterPassingState(TDataSetState state, TRecordBuffer buffer, TDataSetState& savedState,
                                 TRecordBuffer& savedBuffer) {
  savedState = FState;
  savedBuffer = FCalcBuffer;
  FState = state;
  FCalcBuffer = buffer;
}

void TDataSet::LeavePassingState(TDataSetState savedState, TRecordBuffer savedBuffer) {
  FState = savedState;
  FCalcBuffer = savedBuffer;
}

void TDataSet::SetCalcLookupFields() {
  for (TField* f : *FFields) {
    // A lookup field without an open lookup dataset stays null, since GetCalcFields has just
    // cleared its slot.
    if (f->FieldKind() != fkLookup || !f->LookupDataSet() || !f->LookupDataSet()->Active()) continue;
    TVariant key = FieldValues(f->KeyFields());
    f->SetAsVariant(f->LookupDataSet()->Lookup(f->LookupKeyFields(), key, f->LookupResultField()));
  }
}

void TDataSet::GetFieldList(std::vector<TField*>& list, const AnsiString& fieldNames) const {
  size_t pos = 0;
  // Names are split at semicolons, spaces around them are dropped and empty parts skipped, so " A;
  // B ;" gives A and B. At the last part, end is the string's size and pos moves past it, which
  // ends the loop.
  while (pos <= fieldNames.size()) {
    size_t end = fieldNames.find(';', pos);
    if (end == AnsiString::npos) end = fieldNames.size();
    AnsiString name = fieldNames.substr(pos, end - pos);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) list.push_back(FieldByName(name));
    pos = end + 1;
  }
}

void TDataSet::GetFieldNames(std::vector<AnsiString>& list) const {
  if (FFields->Count() > 0) {
    for (TField* f : *FFields) list.push_back(f->FieldName());
  } else {
    for (Integer i = 0; i < FFieldDefs->Count(); ++i) list.push_back(FFieldDefs->Items(i)->Name());
  }
}

TVariant TDataSet::FieldValues(const AnsiString& fieldNames) const {
  std::vector<TField*> fields;
  GetFieldList(fields, fieldNames);
  // A single field gives its plain value and several give a 0-based array, the same shape that
  // SetFieldValues and the searches accept.
  if (fields.size() == 1) return fields[0]->AsVariant();
  std::vector<TVariant> values;
  for (TField* f : fields) values.push_back(f->AsVariant());
  return ArrayOfValues(values);
}

void TDataSet::SetFieldValues(const AnsiString& fieldNames, const TVariant& value) {
  std::vector<TField*> fields;
  GetFieldList(fields, fieldNames);
  SetFieldValuesArray(fields, value);
}

void TDataSet::SetFieldValuesArray(const std::vector<TField*>& fields, const TVariant& values) {
  if (fields.size() == 1) {
    fields[0]->SetAsVariant(values);
    return;
  }
  for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetAsVariant(ItemOf(values, i));
}

// ---------------------------------------------------------------- searching

static bool IsTextField(const TField* f) {
  switch (f->DataType()) {
    case ftString: case ftWideString: case ftGuid: case ftFixedChar: case ftMemo: case ftFmtMemo: return true;
    default: return false;
  }
}

static bool FieldMatches(TField* f, const TVariant& key, TLocateOptions options) {
  // A null or empty key matches only a null field, and a null field matches no other key.
  if (key.IsNull() || key.IsEmpty()) return f->IsNull();
  if (f->IsNull()) return false;
  if (IsTextField(f) || VarIsStr(key)) {
    AnsiString value = f->AsString();
    AnsiString wanted = key.AsString();
    // For a partial match the field's text is cut to the key's length: "Smithson" with key "Smith"
    // becomes "Smith" and matches, while the shorter "Smi" does not.
    if (options.Contains(loPartialKey) && value.size() > wanted.size()) value.resize(wanted.size());
    return options.Contains(loCaseInsensitive) ? AnsiSameText(value, wanted) : value == wanted;
  }
  if (key.VarType() == varBoolean) return f->AsBoolean() == key.AsBoolean();
  return f->AsFloat() == key.AsDouble();
}

bool TDataSet::LocateRecord(const AnsiString& keyFields, const TVariant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  // With one key field the value is used whole; with several, item i of the array belongs to field
  // i.
  auto keyAt = [&](size_t i) { return fields.size() == 1 ? keyValues : ItemOf(keyValues, i); };
  // Records are fetched into the spare buffer and looked at in the filter
  // state, so the current record stays until a match is found.
  TDataSetState saved = FState;
  bool found = false;
  try {
    // The scan starts at the first record, not at the current one. A match leaves its record in
    // FSpare with its calculated fields filled in. Without a match the source's cursor has run to
    // the end, and the callers put it back.
    InternalFirst();
    while (!found && GetRecord(FSpare, gmNext, true) == grOK) {
      FState = dsFilter;
      FCalcBuffer = FSpare;
      GetCalcFields(FSpare);
      // A record counts as found until a field differs, so the first mismatch ends the comparison.
      found = true;
      for (size_t i = 0; i < fields.size() && found; ++i) found = FieldMatches(fields[i], keyAt(i), options);
      FState = saved;
    }
  } catch (...) {
    FState = saved;
    UpdateCursorPos();
    throw;
  }
  FState = saved;
  return found;
}

bool TDataSet::Locate(const AnsiString& keyFields, const TVariant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  DoBeforeScroll();
  if (!LocateRecord(keyFields, keyValues, options)) {
    UpdateCursorPos();
    return false;
  }
  // The match already waits in FSpare, so swapping makes it current without fetching it again.
  std::swap(FActive, FSpare);
  FRecordCount = 1;
  FBOF = FEOF = false;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
  return true;
}

TVariant TDataSet::Lookup(const AnsiString& keyFields, const TVariant& keyValues, const AnsiString& resultFields) {
  TVariant result = TVariant::Null();
  if (!LocateRecord(keyFields, keyValues, {})) {
    UpdateCursorPos();
    return result;
  }
  TDataSetState saved = FState;
  // The results are read from the match in FSpare through the filter state. FActive is not
  // exchanged, so the current record stays as it was and only the cursor has to be put back.
  FState = dsFilter;
  FCalcBuffer = FSpare;
  try {
    result = FieldValues(resultFields);
  } catch (...) {
    FState = saved;
    UpdateCursorPos();
    throw;
  }
  FState = saved;
  UpdateCursorPos();
  return result;
}

// ---------------------------------------------------------------- notices

void TDataSet::DisableControls() {
  // Calls nest: after two disables and one enable the count is 1 and notices are still held. Only
  // the outermost call resets the pending mark.
  if (FDisableCount++ == 0) FPendingChange = false;
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  // All changes held back meanwhile are announced as one deDataSetChange, and nothing is sent if
  // there were none.
  if (--FDisableCount == 0 && FPendingChange) {
    FPendingChange = false;
    DataEvent(deDataSetChange, 0);
  }
}

void TDataSet::DataEvent(TDataEvent event, NativeInt info) {
  if (event == deFieldChange) {
    auto* field = reinterpret_cast<TField*>(info);
    // Calculated fields may depend on the changed one, so they are worked out again before the
    // field's own change notice and before the links hear of it. This happens even while controls
    // are disabled.
    if (field->FieldKind() == fkData && FHasCalcFields) GetCalcFields(FActive);
    field->Change();
  }
  // These three are needed for correct operation, not just for display: state changes, settling an
  // edit and collecting typed values must reach the links even while controls are disabled.
  bool always = event == deUpdateState || event == deCheckBrowseMode || event == deUpdateRecord;
  if (FDisableCount > 0 && !always) {
    FPendingChange = true;
    return;
  }
  for (TDataSource* ds : std::vector<TDataSource*>(FDataSources)) ds->DataEvent(event, info);
}

void TDataSet::AddDataSource(TDataSource* source) { FDataSources.push_back(source); }

void TDataSet::RemoveDataSource(TDataSource* source) { std::erase(FDataSources, source); }

// ---------------------------------------------------------------- TDataSource

TDataSource::~TDataSource() {
  for (TDataLink* link : std::vector<TDataLink*>(FDataLinks)) link->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* value) {
  // Both sides are kept in step: the source leaves the old dataset's list before it joins the new
  // one. UpdateState comes last, so that links see the state of the new dataset.
  if (value == FDataSet) return;
  if (FDataSet) {
    FDataSet->RemoveDataSource(this);
    RemoveFreeNotification(FDataSet);
  }
  FDataSet = value;
  if (FDataSet) {
    FDataSet->AddDataSource(this);
    FreeNotification(FDataSet);
  }
  UpdateState();
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // A dataset that is being removed is let go of here, so FDataSet does not point to a destroyed
  // object.
  if (operation == opRemove && component == FDataSet) SetDataSet(nullptr);
}

void TDataSource::SetEnabled(bool value) {
  FEnabled = value;
  UpdateState();
}

void TDataSource::Edit() {
  if (FAutoEdit && FDataSet && FState == dsBrowse) FDataSet->Edit();
}

void TDataSource::SetState(TDataSetState value) {
  if (FState == value) return;
  FState = value;
  for (TDataLink* link : std::vector<TDataLink*>(FDataLinks)) link->UpdateState();
  if (OnStateChange) OnStateChange(this);
}

void TDataSource::UpdateState() {
  // A disabled source, a missing dataset and one that is still opening all count as inactive, so
  // links do not become active on a half-opened dataset.
  SetState(FEnabled && FDataSet ? (FDataSet->State() == dsOpening ? dsInactive : FDataSet->State()) : dsInactive);
}

void TDataSource::DataEvent(TDataEvent event, NativeInt info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  // Links of an inactive source get only state changes. For the other events links come before the
  // source's handlers, so OnUpdateData runs after the links have written their values.
  if (FState == dsInactive) return;
  for (TDataLink* link : std::vector<TDataLink*>(FDataLinks)) link->DataEvent(event, info);
  switch (event) {
    case deFieldChange: case deRecordChange: case deDataSetChange: case deDataSetScroll: case deLayoutChange:
      if (OnDataChange) OnDataChange(this, event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- TDataLink

TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* value) {
  if (value == FDataSource) return;
  if (FDataSource) std::erase(FDataSource->FDataLinks, this);
  FDataSource = value;
  if (FDataSource) FDataSource->FDataLinks.push_back(this);
  UpdateState();
}

// A link sees only the current record, so the count is 1 or 0, not the size of the dataset.
Integer TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  return ds && ds->Active() && !ds->IsEmpty() ? 1 : 0;
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource) FDataSource->Edit();
  // FEditing is already up to date here: the dataset's change of state passes through its data
  // source to this link's UpdateState during the call. A read-only link does not ask and returns
  // false.
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // Writing the link's own data raises field-change notices that come back to this link. The flag
  // makes DataEvent ignore them, so a half-finished update is not overwritten by a reload.
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::UpdateState() {
  TDataSetState state = FDataSource ? FDataSource->State() : dsInactive;
  SetActive(state != dsInactive);
  // Activity is announced before editing. A read-only link does not enter the editing state, even
  // while the dataset is being edited.
  SetEditing(EditState(state) && !FReadOnly);
}

void TDataLink::SetActive(bool value) {
  if (FActive == value) return;
  FActive = value;
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (FEditing == value) return;
  FEditing = value;
  EditingChanged();
}

void TDataLink::DataEvent(TDataEvent event, NativeInt info) {
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case deDataSetChange: DataSetChanged(); break;
    case deDataSetScroll: DataSetScrolled(static_cast<Integer>(info)); break;
    case deLayoutChange: LayoutChanged(); break;
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(reinterpret_cast<TField*>(info)); break;
    default: break;
  }
}

// ---------------------------------------------------------------- TMasterDataLink

void TMasterDataLink::SetFieldNames(const AnsiString& value) {
  FFieldNames = value;
  // New field names are resolved at once, just as on activation, and the master or disable handler
  // runs again.
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      FFields.clear();
      throw;
    }
  }
  // The link counts as a working master only when it is active and names at least one field;
  // otherwise the disable handler is called.
  if (Active() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange(this);
  } else if (OnMasterDisable) {
    OnMasterDisable(this);
  }
}

void TMasterDataLink::CheckBrowseMode() {
  // The master's deCheckBrowseMode notice passes on to the detail dataset, so pending detail
  // changes are posted or cancelled before the master moves on.
  if (FDetail && FDetail->Active()) FDetail->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  if (!Active() || FFields.empty() || DataSource()->State() == dsSetKey) return;
  // A null field means the whole record changed. Otherwise only a change in one of the master
  // fields concerns the detail.
  if (field && std::find(FFields.begin(), FFields.end(), field) == FFields.end()) return;
  if (OnMasterChange) OnMasterChange(this);
}

// ---------------------------------------------------------------- TCustomConnection

TCustomConnection::~TCustomConnection() = default;

TDataSet* TCustomConnection::DataSets(Integer index) const {
  if (index < 0 || index >= DataSetCount()) throw EListError(CFormat("List index out of bounds (%d)", {index}));
  return FDataSets[static_cast<size_t>(index)];
}

void TCustomConnection::RegisterClient(TDataSet* dataset) {
  // Null and datasets already listed are ignored, so registering twice needs only one
  // UnRegisterClient.
  if (dataset && std::find(FDataSets.begin(), FDataSets.end(), dataset) == FDataSets.end())
    FDataSets.push_back(dataset);
}

void TCustomConnection::UnRegisterClient(TDataSet* dataset) { std::erase(FDataSets, dataset); }

void TCustomConnection::SetConnected(bool value) {
  if (value == Connected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    // Datasets are closed while the connection still works. The loop uses a copy, so it stays
    // valid if a closing dataset unregisters itself.
    for (TDataSet* ds : std::vector<TDataSet*>(FDataSets)) ds->Close();
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

}  // namespace plat
