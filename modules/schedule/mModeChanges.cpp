// Changes of a whole work mode: deleting one with everything that belongs
// to it, and copying one in from another database. Each runs over the
// mode's tables write-locked together and is one transaction of the data
// database: a mode is never left without its rows, nor copied in half.
#include "mSchedule.h"

#include "Collation.h"
#include "DataMan.h"
#include "QueryMan.h"
#include "TableWrites.h"

namespace schedule {

using qrv::TDataManager;
using qrv::TDataReadHold;

namespace {

// Answers the record's write or raises: a record the manager refuses
// (being updated, table closed) must not count as stored.
void InsertOrFail(TDataManager* dm, void* rec) {
  if (!dm->InsertRecord(rec)) throw plat::EDatabaseError("Запись таблицы " + dm->TableName() + " не сохранена");
}

// Deletes the records first..last of dm, the last first: a deletion
// shifts the positions behind it.
void DeleteRecords(TDataManager* dm, Integer first, Integer last) {
  for (Integer i = last; i >= first; --i)
    if (!dm->DeleteRecord(dm->GetRecord(i), i))
      throw plat::EDatabaseError("Запись таблицы " + dm->TableName() + " не удалена");
}

}  // namespace

std::vector<TDataManager*> TpmSchedule::ModeTables() const {
  std::vector<TDataManager*> tables{FssWorkModes, FssWorkModeMap, FssWorkModeExtDates};
  if (FWorkModeParams && FWorkModeParams->Active()) tables.push_back(FWorkModeParams);
  return tables;
}

// Rule 1: the locks are taken first, the keys drawn and the checks made
// under them, and only then the transaction opens (it is the innermost
// lock). Records in memory follow each statement at once, so after a
// rollback the tables are read again.
void TpmSchedule::ChangeTogether(const std::vector<TDataManager*>& tables, const std::function<bool()>& prepare,
                                 const std::function<void()>& write) {
  qrv::TTableWrite work;
  work.Prepare = prepare;
  work.Write = write;
  work.RereadFailed = [this](TDataManager& table, const char* error) {
    WriteLog("Таблица " + table.TableName() + " не перечитана: " + error, 0);
  };
  work.RolledBack = [this] { MarkChanged(); };
  qrv::WriteTablesTogether(*FqmMain, tables, work);
  MarkChanged();
}

bool TpmSchedule::ModeExists(Integer modeID) {
  if (modeID == 0) return true;
  TDataReadHold hold(FssWorkModes);
  void* rec = nullptr;
  return FssWorkModes->FindInt32KeyBuffer(modeID, rec);
}

Integer TpmSchedule::FindModeByName(const AnsiString& name, Integer org, bool matchOrg) {
  TDataReadHold hold(FssWorkModes);
  for (Integer i = 0; i < FssWorkModes->RecordCount(); ++i) {
    void* rec = FssWorkModes->GetRecord(i);
    if (plat::AnsiSameText(FModes.Name->GetAsString(rec), name) &&
        (!matchOrg || FModes.OrgTypeCls->GetAsInteger(rec) == org))
      return FModes.ID->GetAsInteger(rec);
  }
  return 0;
}

bool TpmSchedule::DeleteWorkMode(Integer modeID) {
  bool found = false;
  ChangeTogether(
      ModeTables(),
      [&] {
        void* rec = nullptr;
        found = modeID != 0 && FssWorkModes->FindInt32KeyBuffer(modeID, rec);
        return found;
      },
      [&] {
        Integer first = 0, last = -1;
        if (FssWorkModeExtDates->GetInt32Scope(modeID, first, last)) DeleteRecords(FssWorkModeExtDates, first, last);
        if (FssWorkModeMap->GetInt32Scope(modeID, first, last)) DeleteRecords(FssWorkModeMap, first, last);
        void* rec = nullptr;
        if (FWorkModeParams && FWorkModeParams->Active() && FWorkModeParams->FindInt32KeyBuffer(modeID, rec))
          if (!FWorkModeParams->DeleteRecord(rec)) throw plat::EDatabaseError("Параметры графика не удалены");
        if (FssWorkModes->FindInt32KeyBuffer(modeID, rec) && !FssWorkModes->DeleteRecord(rec))
          throw plat::EDatabaseError("График работы не удален");
      });
  return found;
}

Integer TpmSchedule::InsertWorkMode(const TModeCopy& copy, bool matchOrg, bool& created) {
  created = false;
  Integer modeID = 0;
  std::vector<std::pair<TDataManager*, void*>> records;  // in the order they are stored
  size_t stored = 0;
  const auto prepare = [&] {
    // Looked for again under the locks: a session may have added it.
    if ((modeID = FindModeByName(copy.Name, copy.OrgTypeCls, matchOrg)) != 0) return false;
    void* mode = FssWorkModes->CreateRecord();
    records.emplace_back(FssWorkModes, mode);
    modeID = FModes.ID->GetAsInteger(mode);
    FModes.Code->SetAsInteger(mode, copy.Code);
    FModes.Name->SetAsString(mode, copy.Name);
    FModes.Options->SetAsInteger(mode, copy.Options);
    FModes.ShortName->SetAsString(mode, copy.ShortName);
    FModes.UnitName->SetAsString(mode, copy.UnitName);
    FModes.OrgTypeCls->SetAsInteger(mode, copy.OrgTypeCls);
    if (FWorkModeParams && FWorkModeParams->Active() && !copy.Params.empty()) {
      void* params = FWorkModeParams->CreateRecord();
      records.emplace_back(FWorkModeParams, params);
      FWorkModeParams->GetField(0)->SetAsInteger(params, modeID);
      for (const auto& [name, value] : copy.Params)
        if (qrv::TDataField* field = FWorkModeParams->FindField(name)) field->SetAsInteger(params, value);
    }
    for (const TModeRow& row : copy.Rows) {
      void* rec = FssWorkModeMap->CreateRecord();
      records.emplace_back(FssWorkModeMap, rec);
      FMap.ModeID->SetAsInteger(rec, modeID);
      FMap.Code->SetAsInteger(rec, row.Code);
      FMap.Name->SetAsString(rec, row.Name);
      FMap.DayMask->SetAsInteger(rec, row.DayMask);
      FMap.WorkRange->SetAsInteger(rec, row.WorkRange);
      FMap.BreakRange->SetAsInteger(rec, row.BreakRange);
      FMap.UnitNorm->SetAsInteger(rec, row.UnitNorm);
    }
    for (const TExtDate& date : copy.Dates) {
      void* rec = FssWorkModeExtDates->CreateRecord();
      records.emplace_back(FssWorkModeExtDates, rec);
      FExt.ModeID->SetAsInteger(rec, modeID);
      FExt.UsedDate->SetAsInteger(rec, date.UsedDate);
      FExt.WorkRange->SetAsInteger(rec, date.WorkRange);
      FExt.BreakRange->SetAsInteger(rec, date.BreakRange);
      FExt.UnitNorm->SetAsInteger(rec, date.UnitNorm);
      FExt.HourNorm->SetAsInteger(rec, date.HourNorm);
    }
    return true;
  };
  try {
    ChangeTogether(ModeTables(), prepare, [&] {
      for (; stored < records.size(); ++stored) InsertOrFail(records[stored].first, records[stored].second);
    });
  } catch (...) {
    // The records stored went with the reload; the others are still ours.
    for (size_t i = stored; i < records.size(); ++i) records[i].first->DisposeRecord(records[i].second);
    throw;
  }
  created = !records.empty();
  return modeID;
}

}  // namespace schedule
