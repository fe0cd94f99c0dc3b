// The SQL updater: groups of parameterised insert, update and delete
// statements applied to many rows. A statement is prepared a single time and
// then run for every row with that row's values bound; the statements of a
// group share one transaction. A statement's parameters take their values from the fields of
// a dataset or from the sectors of a relation read out of a record buffer.
#pragma once
#include "QueryMan.h"
#include "Relation.h"

#include <functional>
#include <memory>
#include <vector>

namespace qrv {

// The native data of a sector's value in recBuf, in the layout of its
// field-type code, sized by the value (texts with their terminating zero,
// booleans as 0 or 1). False, and data empty, when the value is null. Blob
// sectors give their bytes.
bool GetSectorParamData(TSector* sector, const void* recBuf, std::vector<char>& data);

// Date, time and date-time field types.
bool IsDateFieldType(Integer fieldType);
// As GetSectorParamData, in the layout of fieldType. A date type takes the
// sector's value as a date whatever the sector holds (a day number, a
// date-time on the same scale, a date text), so that a column gets dates in
// one form however its data manager keeps them; a text that is no date
// raises EConvertError.
bool GetSectorValueData(TSector* sector, const void* recBuf, Integer fieldType, std::vector<char>& data);
// The parameter type of a sector's value: the field type given when it is
// a date type, else the type of the sector.
Integer SectorParamType(TSector* sector, Integer fieldType);
// The field type of the field a sector belongs to, 0 for none.
using TSectorFieldType = std::function<Integer(TSector* sector)>;

// One statement of an updater and where each of its parameters comes from.
class TQueryInfo : public plat::TObject {
 public:
  explicit TQueryInfo(ISQLUpdater* updater);
  ~TQueryInfo() override;

  ISQLUpdater* Updater() const { return FUpdater.Get(); }
  Integer ParamCount() const { return static_cast<Integer>(FParams.size()); }
  const AnsiString& ParamName(Integer index) const { return FParams[static_cast<size_t>(index)]->Name; }

  // Fields: ";"-separated names (missing ones raise), or every field when
  // empty; fields that are not plain data fields are skipped. Mapping gives
  // a parameter name other than the field name.
  void AppendParamFields(plat::TDataSet* source, const AnsiString& fields, TAnsiStrings* mapping);
  // fieldType, when given, names the fields of the sectors: dates are
  // bound as dates.
  void AppendParamSectors(TRelation* source, const AnsiString& fields, TAnsiStrings* mapping,
                          const TSectorFieldType& fieldType = nullptr);
  // Bind the current row (or the record) and execute once.
  void ProcessFields();
  void ProcessSectors(const void* buffer);
  void BeginUpdates();
  void EndUpdates(bool commit);

 private:
  struct TParamEntry {
    plat::TParam* Param = nullptr;
    plat::TField* Field = nullptr;
    TSector* Sector = nullptr;
    bool Blob = false;
    Integer FieldType = 0;
    AnsiString Name;
    std::vector<char> Buffer;  // the value's native data, reused row after row
  };
  void AddEntry(const AnsiString& name, Integer fieldType, plat::TField* field, TSector* sector, bool blob);
  void BindField(TParamEntry& entry);
  void BindSector(TParamEntry& entry, const void* buffer);
  void Execute();

  TComPtr<ISQLUpdater> FUpdater;
  std::vector<std::unique_ptr<TParamEntry>> FParams;
};

class TSQLUpdater : public plat::TObject {
 public:
  TSQLUpdater(IQueryManager* queryManager, const AnsiString& tableName = AnsiString(),
              const AnsiString& updateKey = AnsiString(), TAnsiStrings* mapping = nullptr);
  TSQLUpdater(TQueryManager* queryManager, const AnsiString& tableName = AnsiString(),
              const AnsiString& updateKey = AnsiString(), TAnsiStrings* mapping = nullptr);
  ~TSQLUpdater() override;

  IQueryManager* QueryManager() const { return FQueryManager.Get(); }
  Integer QueryCount() const { return static_cast<Integer>(FList.size()); }
  TQueryInfo* Query(Integer index) const { return InRange(index) ? FList[static_cast<size_t>(index)].get() : nullptr; }

  // The index of the new statement, or -1 (no connection, empty text).
  Integer AppendQuery(const AnsiString& sql);
  void AppendParamFields(plat::TDataSet* source, const AnsiString& fields, Integer index,
                         TAnsiStrings* mapping = nullptr);
  void AppendParamSectors(TRelation* source, const AnsiString& fields, Integer index,
                          TAnsiStrings* mapping = nullptr, const TSectorFieldType& fieldType = nullptr);
  // Statement index, or every statement in order for -1; other indexes
  // outside the list do nothing.
  void ProcessFields(Integer index);
  void ProcessSectors(const void* buffer, Integer index);
  void BeginUpdates();
  void EndUpdates(bool commit);
  void Clear();

  // An insert, update or delete over every field of source not named "!...":
  // section "ModifyData" or "DeleteData" (letter case ignored), anything else
  // inserts. Table and key default to those given at construction.
  Integer AppendQueryFromFields(plat::TDataSet* source, const AnsiString& section,
                                const AnsiString& tableName = AnsiString(),
                                const AnsiString& updateKey = AnsiString());

 private:
  bool InRange(Integer index) const { return index >= 0 && index < QueryCount(); }
  AnsiString Mapped(const AnsiString& name) const;
  template <class F>
  void ForQueries(Integer index, F&& action);

  std::vector<std::unique_ptr<TQueryInfo>> FList;
  TComPtr<IQueryManager> FQueryManager;
  Integer FUpdates = 0;
  AnsiString FTableName;
  AnsiString FUpdateKey;
  TAnsiStrings* FMapping = nullptr;  // not owned
};

}  // namespace qrv
