/*
 * Turns texts, amounts and binary blocks into integer identifiers and back, over one table per
 * text length class and one each for amounts and blocks. A text lookup tries the rows in memory
 * under the read lock; on a miss it takes the write lock, looks again and, where allowed, asks the
 * database or adds a row. Amounts are searched in memory only, and the contents of a block are
 * fetched when it is loaded. Both stores share this code and differ in module number and
 * connection, and the connection decides the sign of new identifiers.
 */
#include "mStrings.h"

#include "ComStream.h"
#include "DataMan.h"
#include "FreeSrv.h"
#include "QueryMan.h"
#include "StrUtils.h"
#include "mCorvRes.h"
#include "uStreams.h"

#include <cstring>

namespace strings {

using qrv::TDataManager;
using qrv::TDataReadHold;
using qrv::TDataWriteHold;

namespace {

// The statements of a text table; the table name is one of StrTableNames.
AnsiString TextScript(const AnsiString& table) {
  // A table name cannot be a statement parameter, so it is joined into the text; the values go in
  // through ~ID and ~StrVal. An update leaves the identifier alone, as other records refer to it.
  return "[PumpData]\r\n{select * from " + table + "}\r\n\r\n"
         "[InsertData]\r\n{insert into " + table + "\r\n  (ID, StrVal)\r\n  values\r\n  (~ID, ~StrVal)\r\n}\r\n\r\n"
         "[ModifyData]\r\n{update " + table + " set\r\n  StrVal = ~StrVal\r\nwhere\r\n  ID = ~ID\r\n}\r\n\r\n"
         "[DeleteData]\r\n{delete from " + table + " where ID = ~ID}\r\n";
}

// The whole table is read at opening, which lets AddFloatVal look for an equal amount in memory
// alone.
constexpr const char* FloatScript =
    "[PumpData]\r\n{select * from FloatVals}\r\n\r\n"
    "[InsertData]\r\n{insert into FloatVals\r\n  (ID, Val)\r\n  values\r\n  (~ID, ~Val)\r\n}\r\n\r\n"
    "[ModifyData]\r\n{update FloatVals set\r\n  Val = ~Val\r\nwhere\r\n  ID = ~ID\r\n}\r\n\r\n"
    "[DeleteData]\r\n{delete from FloatVals where ID = ~ID}\r\n";

// Blocks are not loaded with the table: one is read when it is asked for.
constexpr const char* BinaryScript =
    "[DeleteData]\r\n{delete from BinaryVal where ID = ~ID}\r\n\r\n"
    "[InsertData]\r\n{insert into BinaryVal\r\n  (ID, Info)\r\n  values\r\n  (~ID, ~Info)}\r\n\r\n"
    "[ModifyData]\r\n{update BinaryVal set\r\n  Info = ~Info\r\nwhere\r\n  ID = ~ID}\r\n\r\n"
    "[PumpData]\r\n{select ID from BinaryVal}\r\n\r\n"
    "[RefreshData]\r\n{select Info\r\nfrom BinaryVal\r\nwhere ID = ~ID}\r\n";

// The size matters for the text columns; the other fields pass 0.
qrv::TDataField* AddField(TDataManager* dm, const char* name, plat::Byte type, Integer size) {
  auto* field = static_cast<qrv::TDataField*>(dm->DataFields()->Add());
  field->SetFieldName(name);
  field->SetFieldType(type);
  field->SetFieldSize(size);
  return field;
}

// Sets up what the tables have in common; the caller adds the fields, the index and the script.
// The name given for the blocks must stay the one NewBinaryID passes to GenerateKey.
TDataManager* NewTable(plat::TComponent* owner, qrv::TQueryManager* query, const char* name, const AnsiString& table) {
  auto* dm = plat::Construct<TDataManager>(owner);
  dm->SetName(name);
  dm->SetTableName(table);
  dm->SetKeyFieldNames("ID");
  dm->SetQueryManager(query);
  return dm;
}

// Looked up by name on each call, because the text tables share their code and keep no field
// pointers as the other two tables do.
qrv::TSector* StrValOf(TDataManager* dm) { return dm->Relation()->SectorByName("StrVal"); }
qrv::TSector* IDOf(TDataManager* dm) { return dm->Relation()->SectorByName("ID"); }

// Blanks at the end of a text cut to its width.
AnsiString TrimEnd(AnsiString text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  return text;
}

// The platform stream behind an interface, or nil.
plat::TComPtr<plat::IStream> StreamOf(IInterface* stream) {
  plat::TComPtr<plat::IStream> result;
  if (stream) stream->QueryInterface(plat::IStream::IID, result.PPV());
  return result;
}

}  // namespace

// Only an exact width matches: 32 gives class 2, 20 gives -1. Callers name the widest class 256,
// though its column holds 255.
Integer StrClassOfWidth(Integer width) {
  for (Integer i = 0; i < StrClassCount; ++i)
    if (StrClassWidths[i] == width) return i;
  return -1;
}

// The kinds run in the order of the classes, so the distance from the first one is the class: kind
// 9 gives 9 - 7 = 2.
Integer StrClassOfKind(Integer valueKind) {
  return valueKind >= qrv::vkStr008 && valueKind <= qrv::vkStr256 ? valueKind - qrv::vkStr008 : -1;
}

// The class must be valid, as it indexes the widths unchecked. The cut can fall just after a
// blank, hence the second trim: in class 0, "abcdefg hij" is cut to "abcdefg " and stored as
// "abcdefg".
AnsiString StoredForm(Integer strClass, const AnsiString& value) {
  AnsiString text = qrv::TrimAnsiStr(value);
  const auto width = static_cast<size_t>(StrColumnWidths[strClass]);
  if (text.size() > width) text = TrimEnd(text.substr(0, width));
  return text;
}

// ---- the module's tables

TpmStrings::TpmStrings(plat::TComponent* owner) : TProjectModule(owner) {
  FqmMain = plat::Construct<qrv::TQueryManager>(this);
  FqmMain->SetName("qmMain");
  for (Integer i = 0; i < StrClassCount; ++i) CreateTextTable(i);
  FssFloatVals = NewTable(this, FqmMain, "ssFloatVals", "FloatVals");
  FssFloatValsID = AddField(FssFloatVals, "ID", plat::ftAutoInc, 0);
  FssFloatValsVal = AddField(FssFloatVals, "Val", plat::ftFloat, 0);
  FssFloatVals->SetIndexFieldNames("ID");
  FssFloatVals->Script()->SetScriptText(FloatScript);
  // Block identifiers come from the caller (NewBinaryID), never from the
  // table's own generator.
  FssBinaryVal = NewTable(this, FqmMain, "ssBinaryVal", "BinaryVal");
  FssBinaryValID = AddField(FssBinaryVal, "ID", plat::ftInteger, 0);
  FssBinaryValInfo = AddField(FssBinaryVal, "Info", plat::ftBlob, 0);
  FssBinaryVal->SetIndexFieldNames("ID");
  FssBinaryVal->Script()->SetScriptText(BinaryScript);
}

void TpmStrings::CreateTextTable(Integer strClass) {
  const AnsiString table = StrTableNames[strClass];
  TDataManager* dm = NewTable(this, FqmMain, ("ss" + table).c_str(), table);
  // The tag lets code that has only the table find its length class.
  dm->SetTag(strClass);
  AddField(dm, "ID", plat::ftAutoInc, 0);
  AddField(dm, "StrVal", plat::ftString, StrColumnWidths[strClass]);
  // Ordered by text, where the other tables are ordered by ID, because Intern searches for the
  // text itself.
  dm->SetIndexFieldNames("StrVal");
  dm->Indices()->Add("ix_" + table + "_StrVal", "StrVal");
  dm->Script()->SetScriptText(TextScript(table));
  FssStr[strClass] = dm;
}

// Asked at each use and not stored by the constructor: TpmConfigStrings sets its connection only
// after this base class has been built.
bool TpmStrings::NegateNewIDs() const { return FqmMain->ServerID() > 0; }

// ---- texts

bool TpmStrings::LoadTextRow(TDataManager* dm, Integer id, AnsiString& text) {
  // Another thread may have loaded the row after FindText released the read lock, so the search is
  // repeated under the write lock before the database is asked.
  TDataWriteHold hold(dm);
  if (!dm->Active()) return false;
  void* rec = nullptr;
  if (dm->FindInt32KeyBuffer(id, rec)) {
    text = StrValOf(dm)->GetBufString(rec);
    return true;
  }
  qrv::TRelation* relation = dm->Relation();
  // Until CheckIn succeeds the record belongs to this method, so both the unknown identifier and
  // the exception release it.
  rec = relation->InitRecord(plat::WordTrue);
  try {
    if (!dm->CheckDataBaseKey(id, rec)) {
      relation->DoneRecord(rec);
      return false;
    }
    relation->CheckIn(rec, -1);
  } catch (...) {
    relation->DoneRecord(rec);
    throw;
  }
  text = StrValOf(dm)->GetBufString(rec);
  return true;
}

bool TpmStrings::FindText(Integer strClass, Integer id, AnsiString& text) {
  TDataManager* dm = FssStr[strClass];
  {
    // The inner block ends the read hold before LoadTextRow asks for the write lock on the same
    // table.
    TDataReadHold hold(dm);
    void* rec = nullptr;
    if (dm->FindInt32KeyBuffer(id, rec)) {
      text = StrValOf(dm)->GetBufString(rec);
      return true;
    }
  }
  return LoadTextRow(dm, id, text);
}

// An unknown identifier is shown as its number, 17 as "#17", so a broken reference stays visible
// and differs from the empty text of 0.
AnsiString TpmStrings::GetStr(Integer strClass, Integer id) {
  if (id == 0) return AnsiString();
  AnsiString text;
  return FindText(strClass, id, text) ? text : "#" + std::to_string(id);
}

// A row of the text written into the database after the table was loaded.
Integer TpmStrings::LoadTextRowByValue(TDataManager* dm, const AnsiString& stored) {
  // The caller holds the write lock. The text travels as a parameter, while the table name, which
  // is joined into the statement, has to pass the identifier check.
  qrv::TQueryObject query(FqmMain);
  query.CheckParamData("StrVal", plat::ftString, 0, stored.c_str());
  qrv::TDataSetPtr select(query.OpenQuery("select * from " + qrv::CheckPlainIdentifier(dm->TableName()) +
                                              " where StrVal = " + FqmMain->ParamInQuery("StrVal"),
                                          true));
  if (!select || select->IsEmpty()) return 0;
  const Integer id = select->Fields()->FieldByName("ID")->AsInteger();
  void* rec = nullptr;
  // The row may be in memory although the search by text missed it; checking in a second record
  // with the same key would duplicate it.
  if (dm->FindInt32KeyBuffer(id, rec)) return id;
  qrv::TRelation* relation = dm->Relation();
  rec = relation->InitRecord(plat::WordTrue);
  try {
    qrv::PPumpList list = dm->InitPumpList(select.get(), nullptr, nullptr);
    dm->PumpRecord(*list, rec);
    relation->CheckIn(rec, -1);
  } catch (...) {
    relation->DoneRecord(rec);
    throw;
  }
  return id;
}

Integer TpmStrings::AddTextRow(TDataManager* dm, const AnsiString& stored) {
  void* rec = dm->CreateRecord();
  qrv::TSector* idSector = IDOf(dm);
  // On the configuration's connection a generated key 17 becomes -17. This must happen before the
  // insert, which writes the key.
  if (NegateNewIDs()) idSector->SetBufInteger(rec, -idSector->GetBufInteger(rec));
  StrValOf(dm)->SetBufString(rec, stored);
  // Read while the record is still this method's own; after InsertRecord it belongs to the table.
  const Integer id = idSector->GetBufInteger(rec);
  try {
    dm->InsertRecord(rec);
  } catch (...) {
    dm->DisposeRecord(rec);
    throw;
  }
  return id;
}

// Expects a text already trimmed and cut, as AddStr and FindStrChars pass it. Returns 0 for an
// empty text, a closed table, or a text not found when add is false.
Integer TpmStrings::Intern(Integer strClass, const AnsiString& stored, bool add) {
  if (stored.empty()) return 0;
  TDataManager* dm = FssStr[strClass];
  {
    TDataReadHold hold(dm);
    if (!dm->Active()) return 0;
    void* rec = nullptr;
    // The search ignores letter case, so the spelling is compared as well. With "Abc" stored,
    // "Abc" is answered here, while "ABC" goes on to the write lock, replaces the spelling and
    // gets the same identifier.
    if (dm->Relation()->FindAnsiCharsBuffer(stored.c_str(), rec, false) >= 0 &&
        StrValOf(dm)->GetBufString(rec) == stored)
      return IDOf(dm)->GetBufInteger(rec);
  }
  TDataWriteHold hold(dm);
  // The table may have been closed, or the text added, between the two holds, so both checks are
  // made again.
  if (!dm->Active()) return 0;
  void* rec = nullptr;
  if (dm->Relation()->FindAnsiCharsBuffer(stored.c_str(), rec, false) >= 0) {
    // The last spelling given wins.
    if (StrValOf(dm)->GetBufString(rec) != stored) {
      // This happens with add false too: a mere lookup also renews the spelling.
      StrValOf(dm)->SetBufString(rec, stored);
      dm->ModifyRecord(rec);
    }
    return IDOf(dm)->GetBufInteger(rec);
  }
  if (!add) return 0;
  // The database is asked before a row is added, so that a text written there since the table was
  // loaded keeps its one identifier.
  if (const Integer id = LoadTextRowByValue(dm, stored)) return id;
  return AddTextRow(dm, stored);
}

Integer TpmStrings::AddStr(Integer strClass, const AnsiString& value) {
  return Intern(strClass, StoredForm(strClass, value), true);
}

void TpmStrings::SetStrVal(Integer id, Integer valueKind, const AnsiString& value) {
  const Integer strClass = StrClassOfKind(valueKind);
  // Identifier 0 is the empty text and has no row to change.
  if (strClass < 0 || id == 0) return;
  TDataManager* dm = FssStr[strClass];
  TDataWriteHold hold(dm);
  void* rec = nullptr;
  // Only a row already in memory is changed; there is no search in the database here.
  if (!dm->FindInt32KeyBuffer(id, rec)) return;
  const auto width = static_cast<size_t>(StrColumnWidths[strClass]);
  StrValOf(dm)->SetBufString(rec, value.size() > width ? value.substr(0, width) : value);
  dm->ModifyRecord(rec);
}

const char* TpmStrings::KeepChars(const AnsiString& text) {
  std::lock_guard<std::mutex> guard(FCharsLock);
  // For a text handed out before, insert returns the element already there, so equal texts share
  // one pointer and repeated calls use no more memory.
  return FChars.insert(text).first->c_str();
}

// Returns null for an unknown width, identifier 0 or an unknown row, where GetStr would give a
// text. FindText has released the table's lock before KeepChars takes its own, so the two are
// never nested.
const char* TpmStrings::GetStrChars(Integer id, Integer width) {
  const Integer strClass = StrClassOfWidth(width);
  if (strClass < 0 || id == 0) return nullptr;
  AnsiString text;
  return FindText(strClass, id, text) ? KeepChars(text) : nullptr;
}

Integer TpmStrings::FindStrChars(const char* value, Integer width, WordBool add) {
  const Integer strClass = StrClassOfWidth(width);
  if (strClass < 0 || !value) return 0;
  while (*value == ' ') ++value;
  // Measured after the leading blanks are skipped, so they use up none of the width. Reading stops
  // at the column's width, so a longer text is cut and a buffer filled to that width needs no
  // terminator.
  const size_t length = strnlen(value, static_cast<size_t>(StrColumnWidths[strClass]));
  AnsiString stored(value, length);
  while (!stored.empty() && stored.back() == ' ') stored.pop_back();
  return Intern(strClass, stored, add != 0);
}

// ---- amounts

double TpmStrings::GetFloatVal(Integer id) {
  // An unknown identifier reads as 0.0, just as identifier 0 does.
  TDataReadHold hold(FssFloatVals);
  void* rec = nullptr;
  return FssFloatVals->FindInt32KeyBuffer(id, rec) ? FssFloatValsVal->GetAsFloat(rec) : 0.0;
}

Integer TpmStrings::AddFloatVal(double value) {
  // Negative zero compares equal to 0.0 and gets identifier 0 as well.
  if (value == 0.0) return 0;
  // Search and insert share one write hold, so two threads cannot both add the same amount.
  TDataWriteHold hold(FssFloatVals);
  if (!FssFloatVals->Active()) return 0;
  // A plain scan with exact comparison: 0.1 + 0.2 and 0.3 differ in their last bits and get
  // separate rows.
  for (Integer i = 0; i < FssFloatVals->RecordCount(); ++i) {
    void* rec = FssFloatVals->GetRecord(i);
    const double stored = FssFloatValsVal->GetAsFloat(rec);
    // A NaN never equals itself: each one gets a row of its own.
    if (stored == value) return FssFloatValsID->GetAsInteger(rec);
  }
  void* rec = FssFloatVals->CreateRecord();
  Integer id = FssFloatValsID->GetAsInteger(rec);
  // Negated by the same rule as the text identifiers, in the record as well as in the result.
  if (NegateNewIDs()) {
    id = -id;
    FssFloatValsID->SetAsInteger(rec, id);
  }
  FssFloatValsVal->SetAsFloat(rec, value);
  try {
    FssFloatVals->InsertRecord(rec);
  } catch (...) {
    FssFloatVals->DisposeRecord(rec);
    throw;
  }
  return id;
}

// ---- blocks

Integer TpmStrings::NewBinaryID() { return FqmMain->GenerateKey("ssBinaryVal", 1); }

void TpmStrings::DeleteBinaryVal(Integer id) {
  TDataWriteHold hold(FssBinaryVal);
  void* rec = nullptr;
  // An identifier without a row is ignored.
  if (FssBinaryVal->FindInt32KeyBuffer(id, rec)) FssBinaryVal->DeleteRecord(rec);
}

void TpmStrings::LoadBinaryVal(Integer id, IInterface* stream) {
  plat::TComPtr<plat::IStream> target = StreamOf(stream);
  if (!target) return;
  AnsiString block;
  {
    TDataReadHold hold(FssBinaryVal);
    void* rec = nullptr;
    if (!FssBinaryVal->FindInt32KeyBuffer(id, rec)) return;
    // The table was opened with identifiers only, so the contents may still have to come from the
    // database.
    FssBinaryVal->FetchRecord(rec);
    block = FssBinaryValInfo->GetAsString(rec);
  }
  // Written from the copy after the lock is released, so a slow stream does not block the table.
  WriteStreamBytes(target.Get(), block);
}

void TpmStrings::SaveBinaryVal(Integer id, IInterface* stream) {
  plat::TComPtr<plat::IStream> source = StreamOf(stream);
  if (!source || id == 0) return;
  // Read in full before the lock is taken, for the same reason LoadBinaryVal writes after
  // releasing it.
  const AnsiString block = ReadStreamBytes(source.Get(), MaxBinaryValSize);
  TDataWriteHold hold(FssBinaryVal);
  if (!FssBinaryVal->Active()) return;
  void* rec = nullptr;
  // Remembered for the error path: only a record created here may be disposed of, while a found
  // one stays in the table.
  const bool found = FssBinaryVal->FindInt32KeyBuffer(id, rec);
  if (!found) {
    rec = FssBinaryVal->CreateRecord();
    FssBinaryValID->SetAsInteger(rec, id);
  }
  FssBinaryValInfo->SetAsString(rec, block);
  // The record now holds its block: no later read needs the database.
  FssBinaryVal->SetRecordStatus(rec, FssBinaryVal->GetRecordStatus(rec) | qrv::rsComplete);
  try {
    // One call serves both the new and the changed record.
    FssBinaryVal->UpdateRecord(rec);
  } catch (...) {
    if (!found) FssBinaryVal->DisposeRecord(rec);
    throw;
  }
}

// ---- the two stores

TpmSystemStrings::TpmSystemStrings(plat::TComponent* owner) : TStringsImpl(owner) { SetModuleID(21); }

// The connection must be set before the first text or amount is added, since it makes new
// identifiers negative.
TpmConfigStrings::TpmConfigStrings(plat::TComponent* owner) : TStringsImpl(owner) {
  SetModuleID(22);
  qmMain()->SetServerID(1);
}

}  // namespace strings

// Registers the two stores and the image module of this library; their common base TpmStrings is
// not registered itself.
void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<strings::TpmSystemStrings>(comServer);
  qrv::TProjectElement::Register<strings::TpmConfigStrings>(comServer);
  qrv::TProjectElement::Register<strings::TpmCorvRes>(comServer);
}
