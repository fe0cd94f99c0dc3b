// The data manager's opening and loading: its relation and sectors built
// from its fields, the structure check, and the pumping of select rows into
// record buffers.
#include "DataMan.h"

#include "CarvedBlocks.h"
#include "ArrayDataSet.h"
#include "DBTypes.h"
#include "DataSet.h"
#include "SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qrv {

// ---- open and close --------------------------------------------------------------

void TDataManager::SetupRelationHooks() {
  if (FSelfRelation)
    FRelation->AssignGetCalcRecord([this](const void* recBuf) { return CheckCalcRecord(nullptr, recBuf, true); });
  if (HasOption(dmoSynchronization)) {
    FRelation->AssignFetchRecord([this](void* recBuf) { SynchBuffer(recBuf); });
    FSynchKeyField = FindField(FKeyFieldNames);
  }
}

void TDataManager::Open() {
  if (GetActive()) return;
  if (FIdentifier.empty()) FIdentifier = FTableName.empty() ? Name() : FTableName;
  DoBeforeOperation(doOpen);
  try {
    if (!FRelation) {
      FRelation = CreateRelation();
      FSelfRelation = true;
      FRelation->SetLockOwner(this);
      CreateSectors();
      InitCalcRecords();
    }
    SetupRelationHooks();
    FRelation->Open();
    if (FSelfRelation) InitData(nullptr);
    BindFields(true);
    if (!FKeyFieldNames.empty()) FRelation->SetKeys(FKeyFieldNames);
  } catch (...) {
    // Nothing half-built stays behind: the manager is closed again.
    ReleaseRelation();
    throw;
  }
  FModified = false;
  NoteChange();
  DoAfterOperation(doOpen);
}

void TDataManager::Close() {
  if (!FRelation) return;
  DoBeforeOperation(doClose);
  ReleaseRelation();
  DoAfterOperation(doClose);
}

void TDataManager::ReleaseRelation() {
  // Every record leaves with the relation: a change notice read before
  // this must not take a row in that a reopen no longer loads (it may have
  // been deleted meanwhile).
  ++FRemovals;
  NoteChange();
  BindFields(false);
  DoneCalcRecords();
  // Before the relation closes, so that the saved copies are released.
  DoneData();
  FreeGroups();
  FRelation->Close();
  if (FSelfRelation) {
    ClearFieldSectors();
    FreeOwnRelation();
  } else {
    FRelation = nullptr;
  }
  FSynchKeyField = nullptr;
}

void TDataManager::Reopen() {
  Close();
  Open();
}

TRelation* TDataManager::CreateRelation() { return plat::Construct<TRelation>(FIdentifier); }

// ---- sectors and fields ----------------------------------------------------------

Word TDataManager::FieldSectorSize(TDataField* field) const {
  Byte code = field->FieldType();
  if (code == plat::ftBlob || code == plat::ftMemo) return 8;
  Integer size = field->FieldSize();
  if (size <= 0) {
    switch (code) {
      case plat::ftString: size = 20; break;
      case plat::ftSmallint: case plat::ftWord: case plat::ftBoolean: size = 2; break;
      case plat::ftInteger: case plat::ftDate: case plat::ftTime: case plat::ftAutoInc: size = 4; break;
      case 44: case 51: size = 1; break;
      default: size = 8; break;
    }
  }
  if (code == plat::ftString) ++size;
  return static_cast<Word>(size);
}

TSectorDataType TDataManager::FieldSectorType(TDataField* field) const {
  Byte code = field->FieldType();
  if (code == plat::ftBlob || code == plat::ftMemo) return sdtBlob;
  TSectorDataType type = FieldTypeToSectorType(static_cast<plat::TFieldType>(code));
  if (type == sdtChar && HasOption(dmoUseVarCharFields) && !field->Calculated()) type = sdtMemo;
  return type;
}

void TDataManager::CreateSectors() {
  Integer mainOffset = 0;
  Integer calcOffset = 0;
  for (Integer i = 0; i < FieldCount(); ++i) {
    TDataField* field = GetField(i);
    Word size = FieldSectorSize(field);
    TSectorDataType type = FieldSectorType(field);
    TSector* sector = nullptr;
    if (!field->Calculated()) {
      sector = FRelation->AddSector(field->FieldName(), static_cast<Word>(mainOffset), size, type, field);
      mainOffset += sector->Size() + 1;
    } else if (HasOption(dmoUseCalcFields)) {
      sector = FRelation->AddCalcSector(field->FieldName(), static_cast<Word>(calcOffset), size, type, field);
      calcOffset += size + 1;
    }
    field->SetSector(sector);
    if (sector) sector->SetCaption(field->DisplayLabel());
  }
  AddHiddenSectors(mainOffset);
}

// The sectors of a dataset's fields, for a data manager that holds the
// records of an in-memory dataset; the dataset's definitions are rebuilt
// from the same fields.
void TDataManager::AddFieldSectors(plat::TDataSet* dataSet, bool useBlobManager, bool useVarCharFields,
                                   bool useCalcFields) {
  if (!FRelation || !dataSet) return;
  dataSet->FieldDefs()->Clear();
  Integer mainOffset = 0;
  Integer calcOffset = 0;
  for (Integer i = 0; i < dataSet->FieldCount(); ++i) {
    plat::TField* field = dataSet->Fields()->Fields(i);
    bool blob = field->IsBlob();
    bool derived = field->Calculated() || field->Lookup();
    Word size = static_cast<Word>(blob ? (useBlobManager ? 4 : 8) : field->DataSize());
    TSectorDataType type = blob ? (useBlobManager ? sdtInt : sdtBlob) : FieldTypeToSectorType(field->DataType());
    if (type == sdtChar && useVarCharFields && !derived) type = sdtMemo;
    if (derived) {
      if (!useCalcFields) continue;
      FRelation->AddCalcSector(field->FieldName(), static_cast<Word>(calcOffset), size, type, field);
      calcOffset += size + 1;
      continue;
    }
    TSector* sector = FRelation->AddSector(field->FieldName(), static_cast<Word>(mainOffset), size, type, field);
    mainOffset += sector->Size() + 1;
    dataSet->FieldDefs()->Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
  }
  AddHiddenSectors(mainOffset);
}

void TDataManager::ClearFieldSectors() {
  for (Integer i = 0; i < FieldCount(); ++i) GetField(i)->SetSector(nullptr);
}

void TDataManager::CreateSectorFields() {
  if (FieldCount() > 0 || !FRelation) return;
  for (Integer i = 0; i < FRelation->SectorCount(); ++i) {
    TSector* sector = FRelation->GetSector(i);
    auto* field = static_cast<TDataField*>(FFields->Add());
    field->SetSector(sector);
    field->SetFieldName(sector->Name());
    field->SetFieldType(SectorTypeToFieldType(sector->DataType(), sector->DataSize()));
    field->SetFieldSize(static_cast<Integer>(sector->DataSize()));
  }
}

void TDataManager::BindFields(bool bind) {
  for (Integer i = 0; i < FieldCount(); ++i) GetField(i)->BindSector(this, bind);
}

// ---- loading ---------------------------------------------------------------------

void TDataManager::InitData(plat::TDataSet* source) {
  DoBeforeOperation(doInit);
  if (HasOption(dmoCheckStructure)) CheckStructure(FQueryManager);
  if (source)
    PumpQueryData(source, nullptr);
  else if (FQueryManager)
    ProcessSQLIdent(swPumpData, nullptr, [this](plat::TDataSet* query, PSQLLookupInfo info) { PumpQueryData(query, info); });
  if (!FGroupFieldNames.empty())
    CheckGroupFields(true);
  else if (!FIndexFieldNames.empty())
    CheckIndexFields();
  if (FCachedUpdates) InitCache();
  DoAfterOperation(doInit);
}

void TDataManager::DoneData() { DoneCache(); }

void TDataManager::PumpQueryData(plat::TDataSet* query, PSQLLookupInfo info) {
  PumpData(query, GetInfoList("MapFields", 0), nullptr, nullptr, nullptr);
}

void TDataManager::AppendPumpedRecord(TPumpList& list) {
  void* rec = FRelation->InitRecord(true);
  try {
    PumpRecord(list, rec);
  } catch (...) {
    FRelation->DoneRecord(rec);
    throw;
  }
  FRelation->Add(rec);
  FRelation->AppendKeyBuf(rec);
}

// A source that does work of its own on each move of its cursor (scroll
// handlers, calculated or lookup fields) must still see one move a row.
static bool ReactsToMoves(plat::TDataSet& source) {
  if (source.BeforeScroll || source.AfterScroll || source.OnCalcFields) return true;
  for (plat::TField* f : *source.Fields())
    if (f->FieldKind() == plat::fkCalculated || f->FieldKind() == plat::fkLookup) return true;
  return false;
}

void TDataManager::PumpData(plat::TDataSet* source, TAnsiStrings* mapping,
                            const TCheckSourceRecordProc& onCheckSource, const TCheckPumpRecordProc& onPumpRecord,
                            const TBlobPageHandler& pageHandler) {
  if (!FRelation || !source || !source->Active()) return;
  PPumpList list = InitPumpList(source, mapping, pageHandler);
  if (list->Items.empty()) return;
  const TCarvingScope carving(source->RecordCount());
  FRelation->LockListOperation();
  source->DisableControls();
  try {
    source->First();
    if (!onCheckSource && !onPumpRecord && list->AllStored && !ReactsToMoves(*source)) {
      PumpStoredRows(*list);
    } else if (!onCheckSource && !onPumpRecord) {
      for (; !source->Eof(); source->Next()) AppendPumpedRecord(*list);
    } else {
      Integer count = source->RecordCount();
      Integer position = 1;
      while (!source->Eof()) {
        void* rec = nullptr;
        if (!onCheckSource || onCheckSource(source)) {
          AppendPumpedRecord(*list);
          rec = FRelation->Records(FRelation->Count() - 1);
        }
        source->Next();
        ++position;
        if (onPumpRecord) onPumpRecord(source, rec, position, count);
      }
    }
  } catch (...) {
    FRelation->UnlockListOperation();
    source->EnableControls();
    throw;
  }
  FRelation->UnlockListOperation();
  source->EnableControls();
}

// The cursor's moves cost more than reading a row; it ends past the last
// row all the same, as a walk with it would leave it.
void TDataManager::PumpStoredRows(TPumpList& list) {
  const Integer count = list.Rows->RowCount();
  try {
    for (list.Row = 0; list.Row < count; ++list.Row) AppendPumpedRecord(list);
  } catch (...) {
    list.Row = -1;
    throw;
  }
  list.Row = -1;
  list.Rows->Last();
}

// ---- pump lists ------------------------------------------------------------------

namespace {

bool IsStringField(plat::TFieldType t) { return t == plat::ftString || t == plat::ftFixedChar || t == plat::ftGuid; }

bool IsDateField(plat::TFieldType t) { return t == plat::ftDate || t == plat::ftTime || t == plat::ftDateTime; }

bool IsNumberField(plat::TFieldType t) {
  switch (t) {
    case plat::ftSmallint: case plat::ftInteger: case plat::ftWord: case plat::ftBoolean: case plat::ftFloat:
    case plat::ftCurrency: case plat::ftBCD: case plat::ftAutoInc: case plat::ftLargeint:
      return true;
    default: return false;
  }
}

// Whether the field's native data is the sector's value as it stands.
bool SameKind(plat::TFieldType ft, TSectorDataType st) {
  switch (st) {
    case sdtInt: return ft == plat::ftSmallint || ft == plat::ftInteger || ft == plat::ftWord || ft == plat::ftAutoInc;
    case sdtInt64: case sdtPointer: return ft == plat::ftLargeint;
    case sdtFloat: return ft == plat::ftFloat || ft == plat::ftCurrency;
    case sdtBool: return ft == plat::ftBoolean;
    case sdtChar: return IsStringField(ft);
    default: return false;
  }
}

bool IsNumberSector(TSectorDataType t) { return t == sdtInt || t == sdtInt64 || t == sdtFloat || t == sdtBool; }

// How a field feeds a sector; false when it cannot.
bool ChoosePump(plat::TField* field, TSector* sector, TPumpKind& kind) {
  plat::TFieldType ft = field->DataType();
  TSectorDataType st = sector->DataType();
  if (field->IsBlob()) {
    if (st == sdtBlob) kind = pkBlob;
    else if (st == sdtInt) kind = pkPage;
    else if (IsTextType(st)) kind = pkConvert;  // a text column read as a blob (memo)
    else return false;
    return true;
  }
  if (st == sdtMemo && IsStringField(ft)) {
    kind = pkMemo;
    return true;
  }
  if (st == sdtWide && ft == plat::ftWideString) {
    kind = pkWide;
    return true;
  }
  // Dates are kept as day numbers and date-times on the same scale, not in
  // the dataset's native forms.
  if (IsDateField(ft) && IsNumberSector(st)) {
    kind = pkConvert;
    return true;
  }
  if (field->DataSize() == sector->Size() && SameKind(ft, st)) {
    kind = pkSimple;
    return true;
  }
  // Another width of the same kind of value (a 64-bit column for a 32-bit
  // sector, a number for a text) is converted rather than lost.
  if ((IsNumberField(ft) && IsNumberSector(st)) || (IsTextType(st) && st != sdtMemo) || st == sdtChar) {
    kind = pkConvert;
    return true;
  }
  return false;
}

// The value index an entry reads from the stored rows of an in-memory
// result, or -1 when its field's own reading does more than copy the
// stored bytes out (calculated and looked-up fields, conversions other
// than a date's).
Integer StoredIndex(plat::TField* field, TSector* sector, TPumpKind kind) {
  if (field->FieldKind() != plat::fkData || field->FieldNo() < 1) return -1;
  const bool date = kind == pkConvert && IsDateField(field->DataType()) &&
                    (sector->DataType() == sdtInt || sector->DataType() == sdtFloat) &&
                    dynamic_cast<plat::TDateTimeField*>(field) != nullptr;
  return kind == pkSimple || kind == pkMemo || date ? field->FieldNo() - 1 : -1;
}

// A fixed-size value copied as the field would: cut or padded with zeros
// to the slot.
void PumpStoredSimple(const plat::TArrayDataSet::TCellView& value, const TPumpInfo& e, Byte* rec) {
  Byte& status = rec[e.Offset + e.Size];
  if (value.Null) {
    status = 0;
    return;
  }
  const auto size = static_cast<size_t>(e.Size);
  const size_t n = std::min(size, value.Size);
  std::memcpy(rec + e.Offset, value.Data, n);
  std::memset(rec + e.Offset + n, 0, size - n);
  status = sbHasValue;
}

// A null or empty text clears what the record held: a row pumped again
// must not keep the text of its former state.
void StoreMemo(const TPumpInfo& e, void* recBuf, const char* text) {
  if (!text || text[0] == 0)
    e.Sector->BufClear(recBuf);
  else
    e.Sector->SetBufAnsiChar(recBuf, text);
}

// A text up to its first zero within the field's size; stored bytes that
// hold no zero there are copied into the entry's buffer to end them.
void PumpStoredMemo(const plat::TArrayDataSet::TCellView& value, TPumpInfo& e, void* recBuf) {
  const size_t n = value.Null ? 0 : std::min(value.Size, static_cast<size_t>(e.Field->DataSize()));
  const char* text = n == 0 ? nullptr : value.Data;
  if (text && text[0] != 0 && !std::memchr(text, 0, n)) {
    std::memcpy(e.Buffer.data(), text, n);
    e.Buffer[n] = 0;
    text = e.Buffer.data();
  }
  StoreMemo(e, recBuf, text);
}

// A date kept as a day number (whole days) or a date-time.
void StoreDate(TSector* s, void* recBuf, plat::TDateTime value) {
  if (s->DataType() == sdtInt)
    s->SetBufInteger(recBuf, static_cast<Integer>(std::floor(value)));
  else
    s->SetBufFloat(recBuf, value);
}

// A date read as TDateTimeField reads its native bytes.
void PumpStoredDate(const plat::TArrayDataSet::TCellView& value, const TPumpInfo& e, void* recBuf) {
  if (value.Null) {
    e.Sector->BufClear(recBuf);
    return;
  }
  Byte native[8] = {};
  std::memcpy(native, value.Data, std::min({value.Size, sizeof native, static_cast<size_t>(e.Field->DataSize())}));
  StoreDate(e.Sector, recBuf, plat::NativeToDateTime(e.Field->DataType(), native));
}

}  // namespace

PPumpList TDataManager::InitPumpList(plat::TDataSet* source, TAnsiStrings* mapping,
                                     const TBlobPageHandler& pageHandler) {
  auto list = std::make_unique<TPumpList>();
  if (!FRelation || !source) return list;
  // Only whole loads read the stored rows straight: a row fetched again
  // (a refresh, another server's change) keeps the field path.
  if (source->State() == plat::dsBrowse && source->RecordCount() >= CarvingRowThreshold)
    list->Rows = dynamic_cast<plat::TArrayDataSet*>(source);
  for (Integer i = 0; i < FRelation->SectorCount(); ++i) {
    TSector* sector = FRelation->GetSector(i);
    AnsiString column = mapping ? mapping->Values(sector->Name()) : AnsiString();
    plat::TField* field = FindDataSetField(source, column.empty() ? sector->Name() : column);
    TPumpKind kind = pkSimple;
    if (!field || !ChoosePump(field, sector, kind)) continue;
    TPumpInfo& entry = list->Items.emplace_back();
    entry.Offset = sector->Offset();
    entry.Size = sector->Size();
    entry.Field = field;
    entry.Sector = sector;
    entry.Proc = kind;
    entry.PageHandler = pageHandler;
    if (list->Rows) entry.Stored = StoredIndex(field, sector, kind);
    if (kind == pkMemo) {
      entry.Buffer.resize(static_cast<size_t>(field->DataSize()) + 1);
      entry.Count = static_cast<Integer>(entry.Buffer.size());
    }
    if (kind != pkSimple) list->Raw = false;
  }
  list->AllStored = list->Rows && !list->Items.empty() &&
                    std::all_of(list->Items.begin(), list->Items.end(), [](const TPumpInfo& e) { return e.Stored >= 0; });
  return list;
}

void TDataManager::PumpRecord(TPumpList& list, void* recBuf) {
  // A fetched row may carry other key values than the listed record had.
  const TRelation::TPrefixRenewal renewal(FRelation, recBuf);
  Byte* rec = static_cast<Byte*>(recBuf);
  if (list.Raw && !list.Rows) {
    for (TPumpInfo& e : list.Items) rec[e.Offset + e.Size] = e.Field->GetData(rec + e.Offset) ? sbHasValue : 0;
    return;
  }
  for (TPumpInfo& e : list.Items) {
    if (e.Stored >= 0) {
      const plat::TArrayDataSet::TCellView value =
          list.Row >= 0 ? list.Rows->RowValue(list.Row, e.Stored) : list.Rows->CurrentValue(e.Stored);
      if (e.Proc == pkSimple)
        PumpStoredSimple(value, e, rec);
      else if (e.Proc == pkMemo)
        PumpStoredMemo(value, e, recBuf);
      else
        PumpStoredDate(value, e, recBuf);
      continue;
    }
    switch (e.Proc) {
      case pkSimple: rec[e.Offset + e.Size] = e.Field->GetData(rec + e.Offset) ? sbHasValue : 0; break;
      case pkConvert: PumpConverted(e, recBuf); break;
      case pkMemo: PumpMemo(e, recBuf); break;
      case pkWide: PumpWide(e, recBuf); break;
      case pkBlob: PumpBlob(e, recBuf); break;
      case pkPage: PumpPage(e, recBuf); break;
    }
  }
}

void TDataManager::PumpMemo(TPumpInfo& e, void* recBuf) {
  const bool has = e.Field->GetData(e.Buffer.data());
  e.Buffer.back() = 0;
  StoreMemo(e, recBuf, has ? e.Buffer.data() : nullptr);
}

void TDataManager::PumpWide(TPumpInfo& e, void* recBuf) {
  UnicodeString text = e.Field->IsNull() ? UnicodeString() : static_cast<plat::TWideStringField*>(e.Field)->AsWideString();
  if (text.empty())
    e.Sector->BufClear(recBuf);
  else
    e.Sector->SetBufWideStr(recBuf, text);
}

void TDataManager::PumpBlob(TPumpInfo& e, void* recBuf) {
  AnsiString bytes = e.Field->IsNull() ? AnsiString() : e.Field->AsString();
  if (bytes.empty())
    e.Sector->BufClear(recBuf);
  else
    e.Sector->SetBufString(recBuf, bytes);
}

void TDataManager::PumpPage(TPumpInfo& e, void* recBuf) {
  AnsiString bytes = e.Field->IsNull() ? AnsiString() : e.Field->AsString();
  if (bytes.empty() || !e.PageHandler) return;
  Integer page = e.Sector->BufIsNull(recBuf) ? 0 : e.Sector->GetBufInteger(recBuf);
  e.PageHandler(bytes.data(), page, static_cast<Integer>(bytes.size()));
  e.Sector->SetBufInteger(recBuf, page);
}

void TDataManager::PumpConverted(TPumpInfo& e, void* recBuf) {
  plat::TField* f = e.Field;
  TSector* s = e.Sector;
  if (f->IsNull()) {
    s->BufClear(recBuf);
    return;
  }
  if (IsDateField(f->DataType()) && (s->DataType() == sdtInt || s->DataType() == sdtFloat)) {
    StoreDate(s, recBuf, f->AsDateTime());
    return;
  }
  switch (s->DataType()) {
    case sdtInt: case sdtInt64: s->SetBufInt64(recBuf, f->AsLargeInt()); break;
    case sdtFloat: s->SetBufFloat(recBuf, f->AsFloat()); break;
    case sdtBool: s->SetBufBoolean(recBuf, plat::ToWordBool(f->AsBoolean())); break;
    default: {
      AnsiString text = f->AsString();
      if (text.empty())
        s->BufClear(recBuf);
      else
        s->SetBufString(recBuf, text);
    }
  }
}

}  // namespace qrv
