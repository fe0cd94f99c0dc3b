/*
 * Brings a database's tables and indices to the layout given in a binary structure record.
 * CheckStructure reads the stream whole, ReadStructure parses it into a flat list of table and
 * index entries, and the entries are then worked through in order: missing objects are created,
 * existing tables compared column by column. A column that does not fit is dropped and added anew,
 * its values held in memory meanwhile and written back by ID. That work and the renaming of a
 * field each run inside InTransaction. Rebuilding relies on the table having an ID column that
 * identifies each row.
 */
#include "CfgStructure.h"

#include "CfgQueryManager.h"
#include "CfgTexts.h"
#include "Collation.h"
#include "FormatText.h"
#include "PrjUtils.h"
#include "DateUtils.h"

namespace dbgate {

using plat::TFieldType;

// ---------------------------------------------------------------- the record

namespace {

// The outermost record is depth 0, so compounds may nest eight deep; the limit keeps recursion
// from growing with whatever the data says.
constexpr Integer MaxCompoundDepth = 8;

// Reads the record front to back and never raises on short data: a read that finds too little
// moves to the end and returns 0 or an empty string, which also stops the loops that test AtEnd.
// FPos never exceeds the size, so the subtractions below cannot wrap.
class TStructureReader {
 public:
  explicit TStructureReader(std::string_view data) : FData(data) {}
  bool AtEnd() const { return FPos >= FData.size(); }

  Integer ReadInteger() {
    if (FData.size() - FPos < 4) {
      FPos = FData.size();
      return 0;
    }
    uint32_t v = 0;
    // The lowest byte comes first, so the loop starts from the last one: bytes 01 02 00 00 give
    // 513.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(FData[FPos + static_cast<size_t>(i)]);
    FPos += 4;
    return static_cast<Integer>(v);
  }

  plat::Byte ReadByte() { return AtEnd() ? 0 : static_cast<plat::Byte>(FData[FPos++]); }

  AnsiString ReadString() {
    const Integer length = ReadInteger();
    // A zero or negative length means an empty string and consumes nothing beyond the length
    // itself.
    if (length < 1) return {};
    // The length is compared with what remains before anything is copied, so an oversized one
    // cannot read past the data.
    if (FData.size() - FPos < static_cast<size_t>(length)) {
      FPos = FData.size();
      return {};
    }
    AnsiString s(FData.substr(FPos, static_cast<size_t>(length)));
    FPos += static_cast<size_t>(length);
    return s;
  }

 private:
  std::string_view FData;
  size_t FPos = 0;
};

void ReadTable(TStructureReader& reader, std::vector<TStructureEntry>& entries) {
  // The reference stays valid because nothing else is appended to entries while this table is
  // read.
  TStructureEntry& entry = entries.emplace_back();
  entry.IsTable = true;
  entry.Table = reader.ReadString();
  const Integer count = reader.ReadInteger();
  // The count comes from the data, so the end test is what stops a large count on a short record.
  for (Integer i = 0; i < count && !reader.AtEnd(); ++i) {
    TTableField& field = entry.Fields.emplace_back();
    field.Name = reader.ReadString();
    if (field.Name.size() > MaxStructFieldName) field.Name.resize(MaxStructFieldName);
    field.FieldType = static_cast<TFieldType>(reader.ReadByte());
    field.Size = reader.ReadInteger();
    // Each field ends with one more integer that is not used here; it must still be read, or the
    // next field would start four bytes early.
    reader.ReadInteger();
  }
}

// IsTable keeps its default here, and CheckStructure tells index entries from tables by it. Each
// index also closes with an unused integer that has to be consumed.
void ReadIndices(TStructureReader& reader, std::vector<TStructureEntry>& entries) {
  TStructureEntry& entry = entries.emplace_back();
  entry.Table = reader.ReadString();
  const Integer count = reader.ReadInteger();
  for (Integer i = 0; i < count && !reader.AtEnd(); ++i) {
    TTableIndex& index = entry.Indices.emplace_back();
    index.Name = reader.ReadString();
    index.Fields = reader.ReadString();
    reader.ReadInteger();
  }
}

void ReadEntry(TStructureReader& reader, std::vector<TStructureEntry>& entries, Integer depth) {
  const AnsiString kind = reader.ReadString();
  if (plat::AnsiSameText(kind, "TABLE")) {
    ReadTable(reader, entries);
  } else if (plat::AnsiSameText(kind, "INDEX")) {
    ReadIndices(reader, entries);
  } else if (plat::AnsiSameText(kind, "COMPOUND") && depth < MaxCompoundDepth) {
    // A compound adds no entry of its own; its parts are appended to the same flat list in the
    // order they are stored.
    const Integer count = reader.ReadInteger();
    for (Integer i = 0; i < count && !reader.AtEnd(); ++i) ReadEntry(reader, entries, depth + 1);
  }
}

}  // namespace

std::vector<TStructureEntry> ReadStructure(std::string_view data) {
  std::vector<TStructureEntry> entries;
  TStructureReader reader(data);
  ReadEntry(reader, entries, 0);
  return entries;
}

AnsiString ReadWholeStream(plat::IStream* stream) {
  AnsiString data;
  // Rewinds first, since the stream may have been read before. A null stream or a failed seek
  // gives empty data, hence a structure without entries.
  if (!stream || plat::FAILED(stream->Seek(0, plat::STREAM_SEEK_SET, nullptr))) return data;
  char buffer[8192];
  for (;;) {
    plat::Cardinal read = 0;
    // A short read does not end the loop, only a read of nothing or a failure does; whatever
    // arrived before a failure is still returned.
    if (plat::FAILED(stream->Read(buffer, sizeof buffer, &read)) || read == 0) break;
    data.append(buffer, read);
  }
  return data;
}

// Splits at ";" and trims spaces, dropping empty pieces: "ID; Name;" gives "ID" and "Name".
std::vector<AnsiString> SplitFieldList(std::string_view fields) {
  std::vector<AnsiString> names;
  size_t start = 0;
  while (start <= fields.size()) {
    size_t end = fields.find(';', start);
    if (end == std::string_view::npos) end = fields.size();
    std::string_view name = fields.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) names.emplace_back(name);
    // After the last piece end equals the size, so start moves past it and the loop ends.
    start = end + 1;
  }
  return names;
}

// ---------------------------------------------------------------- values written back

namespace {

// One saved row of the columns being rebuilt.
struct TSavedValue {
  // Stays true for a null field and for a column the query does not have, and BindValue then
  // writes null.
  bool Null = true;
  // The variant serves a column that keeps its type, the text one that changes it.
  plat::TVariant Value;
  AnsiString Text;
};
struct TSavedRow {
  Int64 ID = 0;
  std::vector<TSavedValue> Values;
};

// Copies the values out of the open query, because its columns are dropped before they are written
// back. The first field must be the ID, and Values[i] belongs to changed[i] throughout.
std::vector<TSavedRow> SaveColumns(plat::TDataSet* query, const std::vector<TTableField>& changed) {
  std::vector<TSavedRow> rows;
  plat::TField* id = query->Fields()->Fields(0);
  std::vector<plat::TField*> columns;
  for (const TTableField& field : changed) columns.push_back(query->FindField(field.Name));
  for (query->First(); !query->Eof(); query->Next()) {
    TSavedRow& row = rows.emplace_back();
    row.ID = id->AsLargeInt();
    row.Values.resize(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
      if (!columns[i] || columns[i]->IsNull()) continue;
      row.Values[i] = {false, columns[i]->AsVariant(), columns[i]->AsString()};
    }
  }
  return rows;
}

bool IsDateType(TFieldType type) { return type == plat::ftDate || type == plat::ftTime || type == plat::ftDateTime; }

// A size of 0 or less means no limit; otherwise the text is shortened, so "abcdef" with size 4
// becomes "abcd".
AnsiString Cut(const AnsiString& text, Integer size) {
  return size > 0 && text.size() > static_cast<size_t>(size) ? text.substr(0, static_cast<size_t>(size)) : text;
}

// The same type: the stored value itself, a string cut to its new width.
void SetSameType(plat::TParam* param, const TTableField& saved, const TTableField& wanted, const TSavedValue& value) {
  // Widening a string from 20 to 50 binds the value as it was; narrowing it from 50 to 20 keeps
  // the first 20 characters. An auto-increment value is bound as a plain integer.
  param->SetDataType(saved.FieldType == plat::ftAutoInc ? plat::ftInteger : saved.FieldType);
  if (saved.FieldType == plat::ftString && saved.Size > wanted.Size)
    param->SetValue(plat::TVariant(Cut(value.Text, wanted.Size)));
  else
    param->SetValue(value.Value);
}

// A number or date read from text; false when the text is not one.
template <class F>
bool TryRead(F&& read) {
  try {
    read();
    return true;
  } catch (const plat::Exception&) {
    return false;
  }
}

// Another type: the saved text read as the wanted type. False when it reads
// as nothing (the column then gets null).
bool SetConverted(plat::TParam* param, const TTableField& saved, const TTableField& wanted,
                  const TSavedValue& value) {
  const AnsiString& text = value.Text;
  switch (wanted.FieldType) {
    case plat::ftSmallint: case plat::ftInteger: case plat::ftWord: case plat::ftAutoInc: case plat::ftLargeint: {
      // Only the part before the decimal separator is read: with "." as separator "12.75" becomes
      // 12. Text that is no number becomes 0 rather than null, so this branch always succeeds.
      const AnsiString whole = text.substr(0, text.find(plat::FormatSettings.DecimalSeparator));
      const Int64 number = plat::StrToInt64Def(whole, 0);
      if (wanted.FieldType == plat::ftLargeint)
        param->SetAsLargeInt(number);
      else
        param->SetAsInteger(static_cast<Integer>(number));
      return true;
    }
    case plat::ftFloat: case plat::ftCurrency: {
      // A date going into an ftFloat column is taken from the variant as its date number, since
      // its text would not read as a number. Other values are parsed, and a failure leaves the
      // column null.
      double number = 0;
      if (wanted.FieldType == plat::ftFloat && IsDateType(saved.FieldType))
        number = value.Value.AsDateTime();
      else if (!TryRead([&] { number = qrv::AnyStrToFloat(text); }))
        return false;
      param->SetAsFloat(number);
      return true;
    }
    case plat::ftDate: case plat::ftTime: case plat::ftDateTime: {
      plat::TDateTime date = 0;
      if (!TryRead([&] { date = qrv::AnyStrToDate(text); })) return false;
      if (wanted.FieldType == plat::ftDate)
        param->SetAsDate(date);
      else if (wanted.FieldType == plat::ftTime)
        param->SetAsTime(date);
      else
        param->SetAsDateTime(date);
      return true;
    }
    default:
      // The remaining types get the text itself, cut to the wanted size; blob types differ only in
      // how the parameter is set.
      if (FieldTypeClass(wanted.FieldType) == 4)
        param->SetAsBlob(Cut(text, wanted.Size));
      else
        param->SetAsString(Cut(text, wanted.Size));
      return true;
  }
}

// The value text of one column of a saved row: "null", or the marker of
// the parameter that now holds the value.
AnsiString BindValue(TCfgQueryManager& manager, plat::TDataSet* query, const TTableField& saved,
                     const TTableField& wanted, const TSavedValue& value, bool named) {
  // Null is written into the statement as a word and creates no parameter, so the number of
  // parameters varies from row to row.
  if (value.Null) return "null";
  plat::TParam* param = manager.CreateQueryParam(query);
  if (!param) plat::DatabaseErrorFmt("Параметр \"%s\" не создан", wanted.Name);
  param->SetName(wanted.Name);
  if (saved.FieldType == wanted.FieldType)
    SetSameType(param, saved, wanted, value);
  else if (!SetConverted(param, saved, wanted, value))
    param->Clear();
  // Positional markers are matched by order, so each parameter must be created in the same order
  // in which its marker enters the statement.
  return named ? ":" + wanted.Name : AnsiString("?");
}

// ---------------------------------------------------------------- statements

// Runs body in one transaction of this thread's connection: all of it or,
// when it raises, none of it.
template <class F>
void InTransaction(TCfgQueryManager& manager, F&& body) {
  // This query only stands for the transaction in the begin and end calls; the statements in body
  // run on queries of their own.
  TQueryPtr bracket = manager.NewQuery();
  if (!bracket) plat::DatabaseError("Запрос адаптера СУБД не создан");
  manager.BeginTransaction(bracket.get());
  try {
    body();
  } catch (...) {
    try {
      // A failed rollback is swallowed so that the rethrow below still carries the error raised by
      // body.
      manager.EndTransaction(bracket.get(), plat::WordFalse);
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  // The commit stands outside the try block: when it raises, the error goes straight to the caller
  // and no rollback is attempted after it.
  manager.EndTransaction(bracket.get(), plat::WordTrue);
}

bool SameName(const AnsiString& a, const AnsiString& b) { return plat::AnsiSameText(a, b); }

// One shared column is enough: an index on "Code;Name" is covered when only Name is rebuilt.
// Columns that are merely added are not in changed and do not count.
bool Covers(const TTableIndex& index, const std::vector<TTableField>& changed) {
  for (const AnsiString& name : SplitFieldList(index.Fields))
    for (const TTableField& field : changed)
      if (SameName(name, field.Name)) return true;
  return false;
}

// A column keeps its place when its type class is the wanted one and, for
// strings, its width too.
bool ColumnFits(plat::TField* column, const TTableField& wanted) {
  // Classes are compared rather than exact types, so an ftInteger column satisfies a wanted
  // ftAutoInc and stays untouched.
  if (FieldTypeClass(column->DataType()) != FieldTypeClass(wanted.FieldType)) return false;
  return wanted.FieldType != plat::ftString || column->Size() == wanted.Size;
}

// Serves only to learn a table's columns. The condition keeps the rows out of the result, and
// whether a row with ID 0 exists does not matter.
AnsiString ProbeSQL(const AnsiString& table) { return plat::CFormat("select*from %s where ID=0", {table}); }

// Writes the saved values of the rebuilt columns back, row by row, every
// value bound as a parameter of one query.
void WriteBack(TCfgQueryManager& manager, const AnsiString& table, const std::vector<TTableField>& changed,
               const std::vector<TTableField>& current, const std::vector<TSavedRow>& rows) {
  TQueryPtr query = manager.NewQuery();
  if (!query) plat::DatabaseError("Запрос адаптера СУБД не создан");
  const bool named = manager.NamedParams();
  for (const TSavedRow& row : rows) {
    // One query serves all rows, so the previous row's parameters are removed first; otherwise
    // they would pile up in front of the new ones.
    manager.ResetQueryParams(query.get());
    AnsiString list;
    for (size_t i = 0; i < changed.size(); ++i) {
      if (!list.empty()) list += ",";
      // changed, current and row.Values run in parallel, so index i means the same column in all
      // three. A row may yield "Code = :Code, Note = null", which is why the statement text is
      // built anew for each row.
      list += "\r\n  " + changed[i].Name + " = " + BindValue(manager, query.get(), current[i], changed[i],
                                                             row.Values[i], named);
    }
    // The key is bound too: it is 64 bits wide and may be negative.
    plat::TParam* key = manager.CreateQueryParam(query.get());
    if (!key) plat::DatabaseError("Параметр \"ID\" не создан");
    // Created after the column values because its marker comes last in the statement, which
    // matters when markers are positional.
    key->SetName("ID");
    key->SetAsLargeInt(row.ID);
    manager.SetQuerySQL(query.get(),
                        plat::CFormat("update %s set %s \r\nwhere ID = %s", {table, list, named ? ":ID" : "?"}));
    manager.ExecuteQuery(query.get());
  }
}

// Another server of the database may make the same object at the same
// moment: a creation that fails stands when the object is there after all.
template <class F>
void CreateUnlessMade(TCfgQueryManager& manager, const AnsiString& name, Integer kind, F&& create) {
  try {
    create();
  } catch (const plat::EDatabaseError&) {
    bool made = false;
    try {
      made = manager.ObjectExists(name, kind) != 0;
    } catch (const plat::EDatabaseError&) {
      // The connection cannot tell (a failed transaction): the first error counts.
    }
    // Rethrows the creation error, not the one from the existence test, whose handler has already
    // finished.
    if (!made) throw;
  }
}

}  // namespace

// Entries are handled in the order of the record, so a new table's entry has to come before the
// entry of its indices. A null stream is ignored.
void TCfgQueryManager::CheckStructure(plat::IStream* info) {
  if (!info) return;
  const std::vector<TStructureEntry> entries = ReadStructure(ReadWholeStream(info));
  for (const TStructureEntry& entry : entries) {
    if (!entry.IsTable) {
      for (const TTableIndex& index : entry.Indices)
        if (!ObjectExists(index.Name, otIndex))
          CreateUnlessMade(*this, index.Name, otIndex, [&] { CreateIndex(index.Name, entry.Table, index.Fields); });
      continue;
    }
    if (!ObjectExists(entry.Table, otTable)) {
      CreateUnlessMade(*this, entry.Table, otTable, [&] { CreateTable(entry.Table, entry.Fields); });
      continue;
    }
    // Collects this table's indices from the whole record, since they are stored in entries of
    // their own. AlterTable drops those over rebuilt columns, and the loop creates them again when
    // it reaches their index entry, which therefore has to follow the table's.
    std::vector<TTableIndex> indices;
    for (const TStructureEntry& other : entries)
      if (!other.IsTable && SameName(other.Table, entry.Table))
        indices.insert(indices.end(), other.Indices.begin(), other.Indices.end());
    AlterTable(entry.Table, entry.Fields, indices);
  }
}

// Names go into the statement as text, where no parameter can stand, so each passes
// CheckDDLIdentifier first. The first ftAutoInc field becomes the primary key: VERSIONINFO with ID
// gets "constraint pk_VERSIONINFO primary key (ID)". Without such a field the table has no key.
void TCfgQueryManager::CreateTable(const AnsiString& table, const std::vector<TTableField>& fields) {
  CheckDDLIdentifier(table);
  AnsiString list;
  const TTableField* key = nullptr;
  for (const TTableField& field : fields) {
    if (!list.empty()) list += ",";
    list += "\r\n  " + CheckDDLIdentifier(field.Name) + " " + GetConnFieldType(field.FieldType, field.Size);
    if (!key && field.FieldType == plat::ftAutoInc) key = &field;
  }
  if (key) {
    if (!list.empty()) list += ",\r\n";
    list += "  constraint pk_" + table + " primary key (" + key->Name + ")";
  }
  ExecQuickQuery(plat::CFormat("create table %s (%s)", {table, list}));
}

// Compares the wanted fields with the actual columns and gathers the alter clauses before changing
// anything. Columns of the table that fields does not mention are left alone.
void TCfgQueryManager::AlterTable(const AnsiString& table, const std::vector<TTableField>& fields,
                                  const std::vector<TTableIndex>& indices) {
  CheckDDLIdentifier(table);
  std::vector<AnsiString> clauses;
  std::vector<TTableField> changed, current;
  {
    // The probe lives only in this block, so it is closed before the table is altered.
    TQueryPtr probe = OpenSelect(ProbeSQL(table));
    for (const TTableField& field : fields) {
      CheckDDLIdentifier(field.Name);
      plat::TField* column = probe->FindField(field.Name);
      if (column && ColumnFits(column, field)) continue;
      if (column) {
        // A column that does not fit gives two clauses, drop and then add, in this order because
        // both use the same name. A missing column gives only the add.
        clauses.push_back(GetConnDropField(field.Name));
        changed.push_back(field);
        // Records what the column is now, at the same index as its wanted form in changed; once
        // the clauses have run, the old type can no longer be asked for.
        current.push_back({column->FieldName(), column->DataType(), column->Size()});
      }
      clauses.push_back("add " + field.Name + " " + GetConnFieldType(field.FieldType, field.Size));
    }
  }
  // A table that already fits starts no transaction.
  if (clauses.empty()) return;
  std::vector<AnsiString> dropIndices;
  for (const TTableIndex& index : indices)
    if (Covers(index, changed) && ObjectExists(index.Name, otIndex)) dropIndices.push_back(index.Name);
  RebuildColumns(table, clauses, changed, current, dropIndices);
}

// The order matters: values are read while the old columns exist, indices over them go before the
// columns do, and values return only after the new columns are there. The saved values of all rows
// are in memory at once.
void TCfgQueryManager::RebuildColumns(const AnsiString& table, const std::vector<AnsiString>& clauses,
                                      const std::vector<TTableField>& changed,
                                      const std::vector<TTableField>& current,
                                      const std::vector<AnsiString>& dropIndices) {
  InTransaction(*this, [&] {
    std::vector<TSavedRow> rows;
    if (!changed.empty()) {
      // ID goes first because SaveColumns takes the key from field 0.
      AnsiString columns = "ID";
      for (const TTableField& field : changed) columns += ", " + field.Name;
      // The query is closed at the end of this block, before the alter statements run; the rows
      // hold their own copies.
      TQueryPtr saved = OpenSelect(plat::CFormat("select %s from %s", {columns, table}));
      rows = SaveColumns(saved.get(), changed);
    }
    for (const AnsiString& index : dropIndices) DeleteObject(index, otIndex);
    for (const AnsiString& clause : clauses) ExecQuickQuery(plat::CFormat("alter table %s %s", {table, clause}));
    // When columns were only added nothing was saved, and this step is skipped.
    if (!rows.empty()) WriteBack(*this, table, changed, current, rows);
  });
}

// Renames by adding the new column, copying the values across and dropping the old one, all in one
// transaction.
WordBool TCfgQueryManager::RenameField(const AnsiString& tableName, const AnsiString& oldName,
                                       const AnsiString& newName) {
  CheckDDLIdentifier(tableName);
  CheckDDLIdentifier(newName);
  TQueryPtr probe = OpenSelect(ProbeSQL(tableName));
  plat::TField* column = probe->FindField(oldName);
  // A missing old column counts as success, so repeating a finished rename changes nothing.
  if (!column) return plat::WordTrue;
  const AnsiString type = GetConnFieldType(column->DataType(), column->Size());
  // The column object belongs to the probe, so its type is worked out before the probe is freed,
  // and the probe is freed before the table is altered.
  probe.reset();
  CheckDDLIdentifier(oldName);
  InTransaction(*this, [&] {
    ExecQuickQuery(plat::CFormat("alter table %s add %s %s", {tableName, newName, type}));
    ExecQuickQuery(plat::CFormat("update %s set %s = %s", {tableName, newName, oldName}));
    ExecQuickQuery(plat::CFormat("alter table %s %s", {tableName, GetConnDropField(oldName)}));
  });
  return plat::WordTrue;
}

// Takes the columns as a ";" list and writes them with commas: "Code;Name" becomes "(Code, Name)".
// Each name is checked on its own because it goes into the statement as text.
void TCfgQueryManager::CreateIndex(const AnsiString& indexName, const AnsiString& tableName,
                                   const AnsiString& fields) {
  CheckDDLIdentifier(indexName);
  CheckDDLIdentifier(tableName);
  AnsiString columns;
  for (const AnsiString& name : SplitFieldList(fields)) {
    if (!columns.empty()) columns += ", ";
    columns += CheckDDLIdentifier(name);
  }
  ExecQuickQuery(plat::CFormat("create index %s on %s (%s)", {indexName, tableName, columns}));
}

}  // namespace dbgate
