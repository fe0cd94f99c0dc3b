/*
 * Runs parameterised statements over and over, each time with fresh values from dataset fields or
 * from sectors of a record buffer. A statement is appended first and yields an index, parameters
 * are attached under that index, and each process call then converts the values into per-parameter
 * buffers, passes them to the updater, executes and checks the affected rows. The GetSector
 * functions do the conversion for sectors and report null by returning false, which binding turns
 * into a null pointer. BeginUpdates and EndUpdates go round the statements in the list at that
 * moment, so statements are appended before BeginUpdates.
 */
#include "SQLUpdater.h"

#include "Collation.h"
#include "DBTypes.h"
#include "DateUtils.h"
#include "FormatText.h"

#include <cstring>

namespace qrv {

using plat::TDataSet;
using plat::TField;

// ---- sector values as parameters ----------------------------------------------

bool GetSectorParamData(TSector* sector, const void* recBuf, std::vector<char>& data) {
  // Cleared before the null test, so a buffer reused from the previous row cannot carry its old
  // value into a null one.
  data.clear();
  if (!sector || !recBuf || sector->BufIsNull(recBuf)) return false;
  switch (sector->DataType()) {
    case sdtMemo: {
      // Sized by the stored text, which may exceed the declared size when
      // it came in through a raw write.
      const char* text = sector->GetBufAnsiChar(recBuf);
      data.assign(text, text + std::strlen(text) + 1);
      return true;
    }
    case sdtWide: {
      UnicodeString text = sector->GetBufWideStr(recBuf);
      // The size counts UTF-16 units plus the terminator: "abc" takes (3 + 1) * 2 = 8 bytes.
      data.resize((text.size() + 1) * sizeof(char16_t));
      std::memcpy(data.data(), text.c_str(), data.size());
      return true;
    }
    case sdtBlob: {
      const char* bytes = static_cast<const char*>(sector->LongBuf(recBuf));
      // A blob without bytes leaves data empty but still returns true, which keeps an empty blob
      // apart from a null value.
      if (bytes) data.assign(bytes, bytes + LongBufLength(bytes));
      return true;
    }
    case sdtBool: {
      // Booleans are integer columns holding 0 or 1.
      plat::SmallInt value = sector->GetBufBoolean(recBuf) ? 1 : 0;
      data.resize(sizeof value);
      std::memcpy(data.data(), &value, sizeof value);
      return true;
    }
    default:
      // The slot as it stands: a char sector's slot holds its terminator.
      data.assign(sector->Size() + 1u, '\0');
      sector->GetBufData(recBuf, data.data());
      return true;
  }
}

bool IsDateFieldType(Integer fieldType) {
  return fieldType == plat::ftDate || fieldType == plat::ftTime || fieldType == plat::ftDateTime;
}

// A text sector with ftDate given yields ftDate, while a code that is no date type is ignored in
// favour of the sector's own type. The result is stored in the entry and later picks the layout in
// GetSectorValueData, so declared type and bound bytes agree.
Integer SectorParamType(TSector* sector, Integer fieldType) {
  return IsDateFieldType(fieldType) ? fieldType : SectorTypeToFieldType(sector->DataType(), sector->DataSize());
}

bool GetSectorValueData(TSector* sector, const void* recBuf, Integer fieldType, std::vector<char>& data) {
  if (!IsDateFieldType(fieldType)) return GetSectorParamData(sector, recBuf, data);
  data.clear();
  if (!sector || !recBuf || sector->BufIsNull(recBuf)) return false;
  plat::TDateTime value = 0;
  if (IsTextType(sector->DataType())) {
    const AnsiString text = sector->GetBufString(recBuf);
    // An empty text counts as null and never reaches the date parser; data is still empty from the
    // clear above.
    if (text.empty()) return false;
    value = AnyStrToDate(text);
  } else {
    value = sector->GetBufFloat(recBuf);
  }
  // Room for a double whichever of the three date types is asked for; bytes the conversion does
  // not write stay zero.
  data.assign(sizeof(double), '\0');
  plat::DateTimeToNative(static_cast<plat::TFieldType>(fieldType), value, data.data());
  return true;
}

// ---- TQueryInfo ------------------------------------------------------------

namespace {

// The names of a ";"-separated list, split as sector names are.
std::vector<AnsiString> SplitNames(const AnsiString& names) {
  std::vector<AnsiString> result;
  // Positions count from 1. The loop relies on ExtractSectorName moving pos past the name it
  // returns, and an empty list never enters it.
  Integer pos = 1;
  while (pos <= static_cast<Integer>(names.size())) {
    AnsiString name = ExtractSectorName(names, pos);
    if (!name.empty()) result.push_back(std::move(name));
  }
  return result;
}

// A name missing from the mapping and one mapped to an empty text both keep the original name.
AnsiString MappedName(TAnsiStrings* mapping, const AnsiString& name) {
  if (!mapping) return name;
  AnsiString value = mapping->Values(name);
  return value.empty() ? name : value;
}

}  // namespace

TQueryInfo::TQueryInfo(ISQLUpdater* updater) : FUpdater(updater) {}

TQueryInfo::~TQueryInfo() = default;

void TQueryInfo::AddEntry(const AnsiString& name, Integer fieldType, TField* field, TSector* sector, bool blob) {
  auto entry = std::make_unique<TParamEntry>();
  entry->Param = FUpdater->AddParam(name, fieldType);
  entry->Field = field;
  entry->Sector = sector;
  entry->Blob = blob;
  entry->FieldType = fieldType;
  entry->Name = name;
  FParams.push_back(std::move(entry));
}

void TQueryInfo::AppendParamFields(TDataSet* source, const AnsiString& fields, TAnsiStrings* mapping) {
  if (!FUpdater || !source) return;
  // All names are resolved before the first entry is added, so a missing one raises without
  // leaving the statement with part of its parameters.
  std::vector<TField*> list;
  if (!fields.empty()) {
    for (const AnsiString& name : SplitNames(fields)) list.push_back(DataSetFieldByName(source, name));
  } else {
    list.assign(source->Fields()->begin(), source->Fields()->end());
  }
  for (TField* field : list) {
    if (field->FieldKind() != plat::fkData) continue;
    AddEntry(MappedName(mapping, field->FieldName()), field->DataType(), field, nullptr, field->IsBlob());
  }
}

void TQueryInfo::AppendParamSectors(TRelation* source, const AnsiString& fields, TAnsiStrings* mapping,
                                    const TSectorFieldType& fieldType) {
  if (!FUpdater || !source) return;
  std::vector<TSector*> list;
  if (!fields.empty()) {
    for (const AnsiString& name : SplitNames(fields)) list.push_back(source->SectorByName(name));
  } else {
    for (Integer i = 0; i < source->SectorCount(); ++i) list.push_back(source->GetSector(i));
  }
  // Without a callback the field type is 0, and SectorParamType falls back to the type of the
  // sector.
  for (TSector* sector : list)
    AddEntry(MappedName(mapping, sector->Name()), SectorParamType(sector, fieldType ? fieldType(sector) : 0), nullptr,
             sector, sector->DataType() == sdtBlob);
}

void TQueryInfo::BindField(TParamEntry& entry) {
  TField* field = entry.Field;
  if (field->IsNull()) {
    FUpdater->SetParamData(entry.Param, nullptr);
  } else if (!entry.Blob) {
    entry.Buffer.assign(static_cast<size_t>(field->DataSize()) + 1, '\0');
    field->GetData(entry.Buffer.data());
    // The updater gets a pointer into the entry's own buffer, which stays unchanged through
    // Execute() and until the next bind of this entry.
    FUpdater->SetParamData(entry.Param, entry.Buffer.data());
  } else {
    // The caller owns the stream; the deleter frees it even when reading raises.
    std::unique_ptr<plat::TStream, void (*)(plat::TStream*)> stream(
        field->DataSet()->CreateBlobStream(field, plat::bmRead), [](plat::TStream* s) { plat::Free(s); });
    auto size = static_cast<size_t>(stream ? stream->Size() : 0);
    entry.Buffer.resize(size);
    if (size > 0) stream->ReadBuffer(entry.Buffer.data(), static_cast<Integer>(size));
    FUpdater->SetParamBlob(entry.Param, size ? entry.Buffer.data() : nullptr, static_cast<Integer>(size));
  }
}

void TQueryInfo::BindSector(TParamEntry& entry, const void* buffer) {
  if (!GetSectorValueData(entry.Sector, buffer, entry.FieldType, entry.Buffer)) {
    // A null value is NULL in the database, blobs included.
    FUpdater->SetParamData(entry.Param, nullptr);
  } else if (entry.Blob) {
    FUpdater->SetParamBlob(entry.Param, entry.Buffer.empty() ? nullptr : entry.Buffer.data(),
                           static_cast<Integer>(entry.Buffer.size()));
  } else {
    FUpdater->SetParamData(entry.Param, entry.Buffer.data());
  }
}

void TQueryInfo::Execute() {
  FUpdater->Execute();
  // Read right after the run it belongs to, before another execution can replace the count.
  CheckRowsAffected(FUpdater->GetSQL(), RowsAffectedOf(FUpdater.Get()));
}

void TQueryInfo::ProcessFields() {
  if (!FUpdater) return;
  // Only entries fed by a field are bound here; those fed by a sector are passed over, and the
  // statement runs all the same.
  for (auto& entry : FParams)
    if (entry->Field) BindField(*entry);
  Execute();
}

void TQueryInfo::ProcessSectors(const void* buffer) {
  if (!FUpdater) return;
  for (auto& entry : FParams)
    if (entry->Sector) BindSector(*entry, buffer);
  Execute();
}

void TQueryInfo::BeginUpdates() {
  if (FUpdater) FUpdater->BeginUpdates();
}

void TQueryInfo::EndUpdates(bool commit) {
  if (FUpdater) FUpdater->EndUpdates(plat::ToWordBool(commit));
}

// ---- TSQLUpdater -----------------------------------------------------------

TSQLUpdater::TSQLUpdater(IQueryManager* queryManager, const AnsiString& tableName, const AnsiString& updateKey,
                         TAnsiStrings* mapping)
    : FQueryManager(queryManager), FTableName(tableName), FUpdateKey(updateKey), FMapping(mapping) {}

// A null manager becomes a null interface, after which AppendQuery answers -1.
TSQLUpdater::TSQLUpdater(TQueryManager* queryManager, const AnsiString& tableName, const AnsiString& updateKey,
                         TAnsiStrings* mapping)
    : TSQLUpdater(queryManager ? queryManager->QueryManager() : nullptr, tableName, updateKey, mapping) {}

// FList is declared before FQueryManager and would be destroyed after it; clearing here releases
// the statements while the query manager is still held.
TSQLUpdater::~TSQLUpdater() { Clear(); }

// Indexes handed out earlier end here; the next statement gets 0 again.
void TSQLUpdater::Clear() { FList.clear(); }

Integer TSQLUpdater::AppendQuery(const AnsiString& sql) {
  if (!FQueryManager) return -1;
  TComPtr<ISQLUpdater> updater;
  if (!FQueryManager->CreateUpdater(updater) || !updater) return -1;
  updater->SetSQL(sql);
  // The text is read back from the updater, so the test applies to what it accepted and not to the
  // argument.
  if (updater->GetSQL().empty()) return -1;
  FList.push_back(std::make_unique<TQueryInfo>(updater.Get()));
  return QueryCount() - 1;
}

void TSQLUpdater::AppendParamFields(TDataSet* source, const AnsiString& fields, Integer index,
                                    TAnsiStrings* mapping) {
  if (InRange(index)) Query(index)->AppendParamFields(source, fields, mapping);
}

void TSQLUpdater::AppendParamSectors(TRelation* source, const AnsiString& fields, Integer index,
                                     TAnsiStrings* mapping, const TSectorFieldType& fieldType) {
  if (InRange(index)) Query(index)->AppendParamSectors(source, fields, mapping, fieldType);
}

template <class F>
void TSQLUpdater::ForQueries(Integer index, F&& action) {
  // Tested before InRange, which rejects -1. With three statements, 0 to 2 reach one each, and 3
  // or -2 reach none. An exception from one statement keeps the later ones from running.
  if (index == -1) {
    for (auto& query : FList) action(*query);
  } else if (InRange(index)) {
    action(*FList[static_cast<size_t>(index)]);
  }
}

void TSQLUpdater::ProcessFields(Integer index) {
  ForQueries(index, [](TQueryInfo& query) { query.ProcessFields(); });
}

void TSQLUpdater::ProcessSectors(const void* buffer, Integer index) {
  ForQueries(index, [buffer](TQueryInfo& query) { query.ProcessSectors(buffer); });
}

void TSQLUpdater::BeginUpdates() {
  ++FUpdates;
  for (auto& query : FList) query->BeginUpdates();
}

void TSQLUpdater::EndUpdates(bool commit) {
  for (auto& query : FList) query->EndUpdates(commit);
  --FUpdates;
}

AnsiString TSQLUpdater::Mapped(const AnsiString& name) const { return MappedName(FMapping, name); }

namespace {

// The separator goes in only between items: "A" and then "B" with ", " give "A, B".
void AppendItem(AnsiString& list, const AnsiString& item, const char* separator) {
  if (!list.empty()) list += separator;
  list += item;
}

}  // namespace

// For table T, key ID and fields ID, NAME and !X, without a mapping, modifying gives "update T set
// NAME = ? where ID = ?" with parameters "NAME;ID", inserting gives "insert into T (ID, NAME)
// values (?, ?)" with "ID;NAME", and deleting gives "delete from T where ID = ?" with "ID".
Integer TSQLUpdater::AppendQueryFromFields(TDataSet* source, const AnsiString& section, const AnsiString& tableName,
                                           const AnsiString& updateKey) {
  if (!source) return -1;
  bool modify = plat::AnsiSameText(section, SwapDataNames[swModifyData]);
  bool remove = plat::AnsiSameText(section, SwapDataNames[swDeleteData]);
  // Table, key and column names are formatted into the text: each must be
  // a plain identifier, checked before any statement is made.
  const AnsiString& table = CheckPlainIdentifier(tableName.empty() ? FTableName : tableName);
  AnsiString key = Mapped(updateKey.empty() ? FUpdateKey : updateKey);
  // An insert does not use the key, so it may be left empty there.
  if (remove || modify) CheckPlainIdentifier(key);
  AnsiString sql, columns, values, params;
  if (remove) {
    sql = "delete from " + table + " where " + key + " = ?";
    params = key;
  } else {
    for (TField* field : *source->Fields()) {
      const AnsiString& name = field->FieldName();
      if (name.starts_with('!')) continue;
      // The check is made on the mapped name, since that is what enters the text.
      AnsiString column = CheckPlainIdentifier(Mapped(name));
      // The key identifies the row in the where clause, so it is left out of the set list. Both
      // sides are mapped names, compared without regard to letter case.
      if (modify && plat::AnsiSameText(column, key)) continue;
      AppendItem(columns, modify ? column + " = ?" : column, ", ");
      if (!modify) AppendItem(values, "?", ", ");
      // The unmapped field name is listed, because AppendParamFields looks it up in the dataset
      // and applies the mapping itself.
      AppendItem(params, name, ";");
    }
    if (modify) {
      sql = plat::Format("update %s set %s where %s = ?", {table, columns, key});
      // The key's marker stands last in the update text, so its name goes last in the list.
      AppendItem(params, key, ";");
    } else {
      sql = plat::Format("insert into %s (%s) values (%s)", {table, columns, values});
    }
  }
  Integer index = AppendQuery(sql);
  if (index != -1) AppendParamFields(source, params, index, FMapping);
  return index;
}

}  // namespace qrv
