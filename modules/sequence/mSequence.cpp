#include "mSequence.h"

#include "CodePage.h"
#include "DataMan.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "FreeSrv.h"
#include "IdentNames.h"
#include "PrjStreams.h"
#include "QueryMan.h"
#include "StrUtils.h"
#include "XMLRequest.h"

#include <cstdlib>
#include <limits>

namespace sequence {

namespace {

constexpr const char* TableName = "Numerators";
constexpr const char* RowKeyGenerator = "ssNumerators";
constexpr const char* DateGeneratorPrefix = "CD_";
constexpr const char* StoredProcPrefix = "SP_DGN_";
// Object kind of a stored procedure for ObjectExists.
constexpr Integer ObjectKindStoredProc = 3;

enum TRestartRule : Integer { rrNone = 0, rrMonth = 1, rrQuarter = 2, rrYear = 3, rrMaxNumber = 4 };

// The rows of a select over values bound to query; nil when the
// connection is gone.
qrv::TDataSetPtr OpenRows(qrv::TQueryObject& query, const AnsiString& sql) {
  return qrv::TDataSetPtr(query.OpenQuery(sql, true));
}

// Zero stands in for a missing row or a null value.
Integer FirstInteger(qrv::TQueryObject& query, const AnsiString& sql) {
  qrv::TDataSetPtr rows = OpenRows(query, sql);
  if (!rows || rows->Eof() || rows->Fields()->Count() == 0) return 0;
  return rows->Fields()->Fields(0)->AsInteger();
}

void DecodeDay(Integer day, plat::Word& year, plat::Word& month) {
  plat::Word dayOfMonth = 0;
  plat::DecodeDate(static_cast<plat::TDateTime>(day), year, month, dayOfMonth);
}

// Whether a draw dated newDate restarts a sequence last drawn on oldDate.
bool RestartsOn(Integer rule, Integer oldDate, Integer newDate) {
  plat::Word oldYear = 0, oldMonth = 0, newYear = 0, newMonth = 0;
  DecodeDay(oldDate, oldYear, oldMonth);
  DecodeDay(newDate, newYear, newMonth);
  const bool sameYear = oldYear == newYear;
  const bool laterYear = oldYear < newYear;
  switch (rule) {
    case rrMonth: return (oldMonth < newMonth && sameYear) || laterYear;
    // Any other quarter of the same year restarts, an earlier one too.
    case rrQuarter: return ((oldMonth - 1) / 3 != (newMonth - 1) / 3 && sameYear) || laterYear;
    case rrYear: return laterYear;
  }
  return false;
}

// value + offset as a generator value; raises when it leaves the range of
// the 32-bit keys generators hold.
Integer GeneratorValueOf(Integer value, Integer offset) {
  const plat::Int64 result = static_cast<plat::Int64>(value) + offset;
  if (result > std::numeric_limits<Integer>::max() || result < std::numeric_limits<Integer>::min())
    throw qrv::EWorkFlowError("Номер последовательности вне допустимого диапазона");
  return static_cast<Integer>(result);
}

}  // namespace

AnsiString SequenceIdent(const AnsiString& name) {
  AnsiString ident = qrv::UpperAnsiStr(qrv::CheckFieldName(name));
  if (ident.size() > IdentSize) ident.resize(IdentSize);
  return ident;
}

TpmSequence::TpmSequence(plat::TComponent* owner) : TElementImpl(owner) {
  SetModuleID(28);
  FqmMain = plat::Construct<qrv::TQueryManager>(this);
  FqmMain->SetName("qmMain");
  FqmMain->SetServerID(0);
  OnCheckAction = [this](TProjectModule*, Integer action, Integer) {
    if (action == qrv::maDataOpened) CheckTableStructure();
  };
  OnHandleRequest = [this](TProjectModule*, qrv::IClientSession* session, qrv::IXMLRequest* request) {
    return HandleCommand(session, request);
  };
  AssignScriptEvents();
}

// ---- the table

void TpmSequence::CheckTableStructure() {
  struct TColumn {
    const char* Name;
    plat::Byte Type;
    Integer Size;
  };
  static constexpr TColumn Columns[] = {
      {"ID", plat::ftAutoInc, 0},       {"Name", plat::ftString, 64},   {"CurrentNum", plat::ftInteger, 0},
      {"Period", plat::ftSmallint, 0}, {"LastDate", plat::ftInteger, 0}, {"MaxNumber", plat::ftInteger, 0}};
  plat::TMemoryStream info;
  qrv::WriteStringToStream(&info, "TABLE");
  qrv::WriteStringToStream(&info, TableName);
  qrv::WriteIntegerToStream(&info, static_cast<Integer>(std::size(Columns)));
  for (const TColumn& column : Columns) {
    qrv::WriteStringToStream(&info, column.Name);
    info.WriteBuffer(&column.Type, 1);
    qrv::WriteIntegerToStream(&info, column.Size);
    qrv::WriteIntegerToStream(&info, 0);
  }
  info.SetPosition(0);
  FqmMain->CheckStructure(&info);
}

Integer TpmSequence::ReadNumeratorField(const AnsiString& name, const char* column) {
  const AnsiString sql = "select " + qrv::CheckPlainIdentifier(column) + " from Numerators where Name = " +
                         FqmMain->ParamInQuery("Name");
  return FirstInteger(qrv::TQueryObject(FqmMain).BindString("Name", qrv::UpperAnsiStr(name)), sql);
}

void TpmSequence::WriteNumeratorField(const AnsiString& name, const char* column, Integer value) {
  const AnsiString sql = "update Numerators set " + qrv::CheckPlainIdentifier(column) + " = " +
                         FqmMain->ParamInQuery("Value") + " where Name = " + FqmMain->ParamInQuery("Name");
  qrv::TQueryObject(FqmMain).BindInteger("Value", value).BindString("Name", qrv::UpperAnsiStr(name)).ExecQuery(sql);
}

// ---- preparing a sequence

TpmSequence::TSeqLock TpmSequence::LockIdent(const AnsiString& ident) {
  std::mutex* lock = nullptr;
  {
    std::lock_guard<std::mutex> guard(FIdentLocksGuard);
    std::unique_ptr<std::mutex>& slot = FIdentLocks[ident];
    if (!slot) slot = std::make_unique<std::mutex>();
    lock = slot.get();
  }
  return TSeqLock(*lock);
}

AnsiString TpmSequence::KnownIdent(const AnsiString& upperName) {
  std::shared_lock<std::shared_mutex> read(FGensLock);
  auto it = FGens.find(upperName);
  return it == FGens.end() ? AnsiString() : it->second;
}

AnsiString TpmSequence::PrepareSequence(const AnsiString& name) {
  const AnsiString upperName = qrv::UpperAnsiStr(name);
  AnsiString ident = KnownIdent(upperName);
  if (!ident.empty()) return ident;
  ident = SequenceIdent(name);
  if (ident.empty()) return ident;
  TSeqLock lock = LockIdent(ident);
  PrepareRow(upperName, ident);
  // Listed only once the row and the generator are in place (a failed
  // preparation is tried again by the next call), and under the
  // identifier's lock, so a deletion never falls between the two.
  std::unique_lock<std::shared_mutex> write(FGensLock);
  FGens.emplace(upperName, ident);
  return ident;
}

// A deletion may come between the preparation and the lock and reset the
// generator below the offset: the name is then prepared again, or a draw
// would hand out a number of 0 or less.
TpmSequence::TSeqLock TpmSequence::LockPrepared(const AnsiString& name, AnsiString& ident) {
  const AnsiString upperName = qrv::UpperAnsiStr(name);
  for (;;) {
    ident = PrepareSequence(name);
    if (ident.empty()) return TSeqLock();
    TSeqLock lock = LockIdent(ident);
    if (KnownIdent(upperName) == ident) return lock;
  }
}

void TpmSequence::PrepareRow(const AnsiString& upperName, const AnsiString& ident) {
  auto param = [this](const char* name) { return FqmMain->ParamInQuery(name); };
  if (FirstInteger(qrv::TQueryObject(FqmMain).BindString("Name", upperName),
                   "select count (*) from Numerators where Name = " + param("Name")) == 0) {
    const Integer id = FqmMain->GenerateKey(RowKeyGenerator, 1);
    qrv::TQueryObject(FqmMain)
        .BindInteger("ID", id)
        .BindString("Name", upperName)
        .BindInteger("CurrentNum", 0)
        .BindInteger("Period", 0)
        .BindInteger("LastDate", qrv::IntDate())
        .BindInteger("MaxNumber", 0)
        .ExecQuery("insert into Numerators (ID, Name, CurrentNum, Period, LastDate, MaxNumber) values (" +
                   param("ID") + ", " + param("Name") + ", " + param("CurrentNum") + ", " + param("Period") + ", " +
                   param("LastDate") + ", " + param("MaxNumber") + ")");
  }
  // A generator that is new (or was reset below the offset) carries on from
  // the number last written back into the row.
  if (GetGeneratorValue(ident) < NumberOffset)
    FqmMain->ResetSequence(ident, GeneratorValueOf(ReadNumeratorField(upperName, "CurrentNum"), NumberOffset));
}

bool TpmSequence::StoredProcExists(const AnsiString& ident) {
  {
    std::lock_guard<std::mutex> guard(FStoredProcsLock);
    auto it = FStoredProcs.find(ident);
    if (it != FStoredProcs.end()) return it->second;
  }
  // Looked up outside the guard: two first look-ups may both ask the
  // database, and agree.
  const bool exists = FqmMain->ObjectExists(StoredProcPrefix + ident, ObjectKindStoredProc);
  std::lock_guard<std::mutex> guard(FStoredProcsLock);
  FStoredProcs.emplace(ident, exists);
  return exists;
}

// Called under the identifier's lock: without a way to read a generator,
// reading it is a draw followed by a reset.
Integer TpmSequence::GetGeneratorValue(const AnsiString& ident) {
  if (StoredProcExists(ident)) {
    plat::TVariant params = plat::VarArrayCreate({0, 0}, plat::varVariant);
    Integer value = 0;
    if (FqmMain->ExecStoredProc(StoredProcPrefix + ident, params) && plat::VarIsArray(params) &&
        plat::VarArrayLowBound(params, 1) <= 1 && plat::VarArrayHighBound(params, 1) >= 1) {
      const plat::TVariant output = plat::VarArrayGet(params, {1});
      if (!plat::VarIsClear(output)) value = output.AsInteger();
    }
    if (value != 0) return value;
  }
  if (FqmMain->CanGetCurrGen()) return FqmMain->GenerateKey(ident, 0);
  const Integer value = FqmMain->GenerateKey(ident, 1);
  FqmMain->ResetSequence(ident, value - 1);
  return value - 1;
}

// ---- numbers

Integer TpmSequence::GetCurrentNumber(const AnsiString& name) {
  if (name.empty()) return 0;
  AnsiString ident;
  TSeqLock lock = LockPrepared(name, ident);
  if (ident.empty()) return 0;
  return GetGeneratorValue(ident) - (NumberOffset - 1);
}

void TpmSequence::SetCurrentNumber(const AnsiString& name, Integer value) {
  const Integer stored = GeneratorValueOf(value, NumberOffset - 1);
  AnsiString ident;
  TSeqLock lock = LockPrepared(name, ident);
  if (ident.empty()) return;
  FqmMain->ResetSequence(ident, stored);
}

// The date generator carries the whole identifier: cut to the identifier's
// size, as it once was, identifiers that differ only past their 21st
// character shared one and a restart of one went unseen by the other.
// Identifiers of up to 21 characters keep the name they always had.
bool TpmSequence::DateRestart(const AnsiString& ident, Integer rule, Integer usedDate) {
  const AnsiString dateGenerator = DateGeneratorPrefix + ident;
  const Integer lastDate = GetGeneratorValue(dateGenerator);
  const bool restart = lastDate > NumberOffset && RestartsOn(rule, lastDate, usedDate);
  // The date of every draw is kept, an earlier one too, so the next draw is
  // compared with this one.
  if (lastDate != usedDate) FqmMain->ResetSequence(dateGenerator, usedDate);
  return restart;
}

Integer TpmSequence::GenerateNumber(const AnsiString& name, Integer usedDate) {
  if (SequenceIdent(name).empty()) return 0;
  const Integer rule = GetFrequency(name, plat::WordFalse);
  const Integer maxNumber = rule == rrMaxNumber ? GetMaxNumber(name) : 0;
  AnsiString ident;
  TSeqLock lock = LockPrepared(name, ident);
  if (ident.empty()) return 0;
  Integer result = FqmMain->GenerateKey(ident, 1) - NumberOffset;
  bool restart = false;
  if (rule >= rrMonth && rule <= rrYear) restart = DateRestart(ident, rule, usedDate);
  if (rule == rrMaxNumber) restart = result > maxNumber;
  if (restart) {
    result = 1;
    FqmMain->ResetSequence(ident, NumberOffset + 1);
  }
  return result;
}

WordBool TpmSequence::ReleaseNumber(const AnsiString& name, Integer number) {
  if (number > std::numeric_limits<Integer>::max() - NumberOffset) return plat::WordFalse;
  AnsiString ident;
  TSeqLock lock = LockPrepared(name, ident);
  if (ident.empty()) return plat::WordFalse;
  if (GetGeneratorValue(ident) != number + NumberOffset) return plat::WordFalse;
  FqmMain->ResetSequence(ident, number + NumberOffset - 1);
  return plat::WordTrue;
}

// The generator of a name that was not used since the module was loaded is
// reset as well: otherwise a sequence made again under the same name would
// carry on from the deleted one's numbers. Every name of the identifier
// leaves the list with it, since the reset generator is theirs too: each is
// prepared again (from its row) before its next use.
void TpmSequence::DeleteSequence(const AnsiString& name) {
  const AnsiString upperName = qrv::UpperAnsiStr(name);
  const AnsiString ident = SequenceIdent(name);
  TSeqLock lock;
  if (!ident.empty()) lock = LockIdent(ident);
  qrv::TQueryObject(FqmMain).BindString("Name", upperName).ExecQuery("delete from Numerators where Name = " +
                                                                     FqmMain->ParamInQuery("Name"));
  if (ident.empty()) return;
  {
    std::unique_lock<std::shared_mutex> write(FGensLock);
    std::erase_if(FGens, [&ident](const auto& entry) { return entry.second == ident; });
  }
  FqmMain->ResetSequence(ident, 1);
}

// ---- the row's settings

Integer TpmSequence::GetFrequency(const AnsiString& name, WordBool extInfo) {
  const Integer period = ReadNumeratorField(name, "Period");
  return extInfo ? period : std::abs(period);
}

void TpmSequence::SetFrequency(const AnsiString& name, Integer value) { WriteNumeratorField(name, "Period", value); }

Integer TpmSequence::GetMaxNumber(const AnsiString& name) { return ReadNumeratorField(name, "MaxNumber"); }

void TpmSequence::SetMaxNumber(const AnsiString& name, Integer value) {
  WriteNumeratorField(name, "MaxNumber", value);
}

WordBool TpmSequence::GetItemList(TComPtr<qrv::IAnsiStrings>& list) {
  list = TComPtr<qrv::IAnsiStrings>(plat::Construct<qrv::TAnsiStringsAdapter>());
  qrv::TQueryObject query(FqmMain);
  qrv::TDataSetPtr rows = OpenRows(query, "select Name from Numerators order by Name");
  for (; rows && !rows->Eof(); rows->Next()) {
    AnsiString name = plat::AnsiLowerCase(rows->Fields()->Fields(0)->AsString());
    if (!name.empty()) name = plat::AnsiUpperCase(name.substr(0, 1)) + name.substr(1);
    list->Add(name);
  }
  return plat::ToWordBool(list->Get_Count() > 0);
}

void TpmSequence::SynchronizeNumerators() {
  std::vector<std::pair<Integer, AnsiString>> rows;
  {
    qrv::TQueryObject query(FqmMain);
    qrv::TDataSetPtr data = OpenRows(query, "select ID, Name from Numerators");
    for (; data && !data->Eof(); data->Next())
      rows.emplace_back(data->Fields()->Fields(0)->AsInteger(), data->Fields()->Fields(1)->AsString());
  }
  for (const auto& [id, name] : rows) {
    const Integer last = GetCurrentNumber(name) - 1;
    qrv::TQueryObject(FqmMain).BindInteger("CurrentNum", last).BindInteger("ID", id).ExecQuery(
        "update Numerators set CurrentNum = " + FqmMain->ParamInQuery("CurrentNum") + " where ID = " +
        FqmMain->ParamInQuery("ID"));
  }
}

void TpmSequence::SetupSequence(const AnsiString& name, qrv::IClientSession* session) {
  if (name.empty()) return;
  PrepareSequence(name);
  qrv::TAnsiStrings names;
  names.Add(name);
  ShowSequenceDialog(session, names);
}

void TpmSequence::ShowSequenceDialog(qrv::IClientSession* session, const qrv::TAnsiStrings& names) {
  qrv::TAnsiStrings items;
  items.Assign(const_cast<qrv::TAnsiStrings*>(&names));
  if (items.Count() == 0) {
    TComPtr<qrv::IAnsiStrings> stored;
    GetItemList(stored);
    for (Integer i = 0; i < stored->Get_Count(); ++i) items.Add(stored->Get_Item(i));
  }
  std::unique_ptr<qrv::TXMLRequest, void (*)(qrv::TXMLRequest*)> request(
      qrv::TXMLRequest::CreateWithParams("Client", "SelectSequence", ""),
      [](qrv::TXMLRequest* r) { plat::Free(r); });
  if (items.Count() > 0) request->Set_Param("Items", items.CommaText());
  request->HandleClientRequest(session);
}

}  // namespace sequence

void skeleton::RegisterClasses(plat::TComServerObject* comServer) {
  qrv::TProjectElement::Register<sequence::TpmSequence>(comServer);
}
