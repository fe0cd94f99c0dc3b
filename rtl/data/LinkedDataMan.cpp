#include "LinkedDataMan.h"

#include "Collation.h"
#include "DataSet.h"
#include "Fields.h"
#include "Relation.h"
#include "Sectors.h"

namespace qrv {

namespace {

// The manager's own query manager comes back whatever the section does.
class TQueryManSwap {
 public:
  TQueryManSwap(TDataManager* dataMan, TQueryManager* linked) : FDataMan(dataMan), FSaved(dataMan->QueryManager()) {
    dataMan->SetQueryManager(linked);
  }
  ~TQueryManSwap() { FDataMan->SetQueryManager(FSaved); }
  TQueryManSwap(const TQueryManSwap&) = delete;
  TQueryManSwap& operator=(const TQueryManSwap&) = delete;

 private:
  TDataManager* FDataMan = nullptr;
  TQueryManager* FSaved = nullptr;
};

// A record list held still while rows are merged into it.
class TListHold {
 public:
  explicit TListHold(TRelation* relation) : FRelation(relation) { relation->LockListOperation(); }
  ~TListHold() { FRelation->UnlockListOperation(); }
  TListHold(const TListHold&) = delete;
  TListHold& operator=(const TListHold&) = delete;

 private:
  TRelation* FRelation = nullptr;
};

const TPumpInfo* FindPumpField(const TPumpList& list, const AnsiString& name) {
  for (const TPumpInfo& item : list.Items)
    if (item.Field && plat::AnsiSameText(item.Field->FieldName(), name)) return &item;
  return nullptr;
}

const TPumpInfo* FindPumpSector(const TPumpList& list, const AnsiString& name) {
  for (const TPumpInfo& item : list.Items)
    if (item.Sector && plat::AnsiSameText(item.Sector->Name(), name)) return &item;
  return nullptr;
}

}  // namespace

TLinkedDataMan::TLinkedDataMan(plat::TComponent* owner) : TDataManager(owner) {}

void TLinkedDataMan::SetLinkedQueryMan(TQueryManager* value) {
  FLinkedQueryMan = value;
  if (value) value->FreeNotification(this);
}

void TLinkedDataMan::Notification(plat::TComponent* component, plat::TOperation operation) {
  TDataManager::Notification(component, operation);
  if (operation == plat::opRemove && component == static_cast<plat::TComponent*>(FLinkedQueryMan))
    FLinkedQueryMan = nullptr;
}

// The key index is made on first use; rows merged while loading need it
// before the manager is open.
bool TLinkedDataMan::FindLoaded(Integer key, void*& recBuf) {
  TRelation* relation = Relation();
  if (!relation->HasKeys() && !KeyFieldNames().empty()) relation->SetKeys(KeyFieldNames());
  return relation->FindInt32KeyBuffer(key, recBuf);
}

TSector* TLinkedDataMan::KeySector() const { return Relation()->SectorByName(KeyFieldNames()); }
TSector* TLinkedDataMan::LinkedSector() const { return Relation()->SectorByName(FLinkedKeyField); }

void TLinkedDataMan::ProcessLinked(TSwapDataStatus section, void* recBuf, const TQueryOpenEvent& openHandler) {
  TQueryManSwap swap(this, FLinkedQueryMan);
  TDataManager::ProcessSQLIdent(section, recBuf, openHandler);
}

void TLinkedDataMan::ProcessSwapped(TSwapDataStatus section, void* recBuf, Integer key, Integer linked) {
  TSector* keySector = KeySector();
  TSector* linkedSector = LinkedSector();
  const Integer ownKey = keySector->GetBufInteger(recBuf);
  const Integer ownLinked = linkedSector->GetBufInteger(recBuf);
  keySector->SetBufInteger(recBuf, key);
  linkedSector->SetBufInteger(recBuf, linked);
  try {
    ProcessLinked(section, recBuf, nullptr);
  } catch (...) {
    keySector->SetBufInteger(recBuf, ownKey);
    linkedSector->SetBufInteger(recBuf, ownLinked);
    throw;
  }
}

void TLinkedDataMan::ProcessSQLIdent(TSwapDataStatus section, void* recBuf, const TQueryOpenEvent& openHandler) {
  if (!FLinkedQueryMan) {
    TDataManager::ProcessSQLIdent(section, recBuf, openHandler);
    return;
  }
  if (section == swPumpData) {
    TDataManager::ProcessSQLIdent(section, recBuf, openHandler);
    ProcessLinked(section, recBuf, [this](plat::TDataSet* query, PSQLLookupInfo info) { PumpLinkedData(query, info); });
    return;
  }
  if (!recBuf) return;
  const Integer key = KeySector()->GetBufInteger(recBuf);
  const Integer linked = LinkedSector()->GetBufInteger(recBuf);
  switch (section) {
    case swInsertData:
      if (key < 0)
        ProcessLinked(section, recBuf, openHandler);
      else
        TDataManager::ProcessSQLIdent(section, recBuf, openHandler);
      return;
    case swModifyData: {
      if (key <= 0) {
        ProcessLinked(section, recBuf, openHandler);
        return;
      }
      // A main row changes through its override, made on its first change.
      const Integer override = linked != 0 ? linked : GenerateKey();
      ProcessSwapped(linked != 0 ? section : swInsertData, recBuf, override, key);
      KeySector()->SetBufInteger(recBuf, key);
      LinkedSector()->SetBufInteger(recBuf, override);
      return;
    }
    case swDeleteData:
      if (key <= 0) {
        ProcessLinked(section, recBuf, openHandler);
      } else if (linked < 0) {
        ProcessSwapped(section, recBuf, linked, linked);
        KeySector()->SetBufInteger(recBuf, key);
      }
      return;
    case swRefreshData:
      if (key <= 0) {
        ProcessLinked(section, recBuf, openHandler);
      } else if (linked != 0) {
        TQueryManSwap swap(this, FLinkedQueryMan);
        KeySector()->SetBufInteger(recBuf, linked);
        LinkedSector()->SetBufInteger(recBuf, key);
        try {
          TDataManager::ProcessSQLIdent(section, recBuf, openHandler);
        } catch (...) {
          KeySector()->SetBufInteger(recBuf, key);
          LinkedSector()->SetBufInteger(recBuf, linked);
          throw;
        }
        KeySector()->SetBufInteger(recBuf, key);
        LinkedSector()->SetBufInteger(recBuf, linked);
      } else {
        TDataManager::ProcessSQLIdent(section, recBuf, openHandler);
      }
      return;
    default: TDataManager::ProcessSQLIdent(section, recBuf, openHandler); return;
  }
}

Integer TLinkedDataMan::InternalGenerateKey() {
  if (!FLinkedQueryMan) return TDataManager::InternalGenerateKey();
  return -FLinkedQueryMan->GenerateKey(Name().empty() ? TableName() : Name(), 1);
}

void TLinkedDataMan::PumpLinkedData(plat::TDataSet* dataSet, PSQLLookupInfo lookupInfo) {
  if (!dataSet || dataSet->IsEmpty()) return;
  PPumpList list = InitPumpList(dataSet, nullptr, nullptr);
  const TPumpInfo* linkedItem = FindPumpField(*list, FLinkedKeyField);
  const TPumpInfo* keyItem = FindPumpSector(*list, KeyFieldNames());
  if (!linkedItem || !keyItem) return;
  TRelation* relation = Relation();
  TSector* keySector = KeySector();
  TSector* linkedSector = LinkedSector();
  TListHold hold(relation);
  for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
    const Integer target = linkedItem->Field->AsInteger();
    void* rec = nullptr;
    if (target != 0 && FindLoaded(target, rec)) {
      const Integer own = keyItem->Field->AsInteger();
      PumpRecord(*list, rec);
      keySector->SetBufInteger(rec, target);
      linkedSector->SetBufInteger(rec, own);
      continue;
    }
    rec = relation->InitRecord(true);
    try {
      PumpRecord(*list, rec);
    } catch (...) {
      relation->DoneRecord(rec);
      throw;
    }
    relation->Add(rec);
    relation->AppendKeyBuf(rec);
  }
}

void TLinkedDataMan::RestoreRecord(void* recBuf) {
  if (!recBuf) return;
  const Integer linked = LinkedSector()->GetBufInteger(recBuf);
  const Integer key = KeySector()->GetBufInteger(recBuf);
  const AnsiString& table = CheckPlainIdentifier(TableName());
  if (FLinkedQueryMan) FLinkedQueryMan->ExecQuery("delete from " + table + " where ID = " + std::to_string(linked));
  if (!QueryManager()) return;
  TDataSetPtr query(QueryManager()->OpenQuery("select * from " + table + " where ID = " + std::to_string(key)));
  if (!query || query->IsEmpty()) return;
  PPumpList list = InitPumpList(query.get(), nullptr, nullptr);
  if (!FindPumpField(*list, FLinkedKeyField)) return;
  TRelation* relation = Relation();
  TListHold hold(relation);
  for (query->First(); !query->Eof(); query->Next()) {
    void* rec = nullptr;
    if (!FindLoaded(key, rec)) continue;
    PumpRecord(*list, rec);
    LinkedSector()->SetBufInteger(rec, 0);
  }
}

}  // namespace qrv
