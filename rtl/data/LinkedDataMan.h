// A data manager that loads its table from the module's database and then
// lays rows of another database (its linked query manager) over them. Main rows keep positive keys; rows made locally get negative keys
// from the linked database; a local change to a main row is kept as an
// override row in the linked database that names the main row in the
// linked key field. Loading lays the overrides over the rows they name and
// adds the local rows; each write goes to the database that owns the row;
// RestoreRecord drops a row's override.
//
// In memory a main row with an override keeps its own (positive) key and
// holds the override's (negative) key in the linked key field; a local row
// holds what the linked database stores.
//
// While one section runs through the linked database the manager's query
// manager is swapped for the linked one and put back whatever happens; the
// swap takes no lock of its own, so a manager shared between threads runs
// its writes under its write lock as usual.
#pragma once
#include "DataMan.h"

namespace qrv {

class TLinkedDataMan : public TDataManager {
 public:
  explicit TLinkedDataMan(plat::TComponent* owner = nullptr);

  TQueryManager* LinkedQueryMan() const { return FLinkedQueryMan; }
  void SetLinkedQueryMan(TQueryManager* value);
  const AnsiString& LinkedKeyField() const { return FLinkedKeyField; }
  void SetLinkedKeyField(const AnsiString& value) { FLinkedKeyField = value; }

  void ProcessSQLIdent(TSwapDataStatus section, void* recBuf, const TQueryOpenEvent& openHandler) override;
  Integer InternalGenerateKey() override;
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

  // Lays the rows of the linked database over the loaded ones.
  void PumpLinkedData(plat::TDataSet* dataSet, PSQLLookupInfo lookupInfo);
  // Drops the record's override and reads its main values again.
  void RestoreRecord(void* recBuf);

 private:
  void ProcessLinked(TSwapDataStatus section, void* recBuf, const TQueryOpenEvent& openHandler);
  // Runs section through the linked database with key and linked key
  // written into the record for the statement, then restored.
  void ProcessSwapped(TSwapDataStatus section, void* recBuf, Integer key, Integer linked);
  bool FindLoaded(Integer key, void*& recBuf);
  TSector* KeySector() const;
  TSector* LinkedSector() const;

  TQueryManager* FLinkedQueryMan = nullptr;
  AnsiString FLinkedKeyField;
};

}  // namespace qrv
