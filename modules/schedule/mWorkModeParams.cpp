// The extra parameters of work modes: the table WorkModeParams, one row per
// work mode keyed by the mode's ID and one column per parameter of the
// parameter group, built when the module's data open.
#include "mSchedule.h"

#include "DataMan.h"
#include "FieldKinds.h"
#include "IdentNames.h"
#include "ParamExchanger.h"
#include "PrjUtils.h"
#include "ParamServicesX.h"
#include "QueryMan.h"
#include "StrUtils.h"

namespace schedule {

using qrv::TDataField;
using qrv::TDataManager;

namespace {

constexpr const char* ParamsTable = "WorkModeParams";
constexpr const char* KeyField = "ID";

struct TParamColumn {
  Integer ID = 0;
  AnsiString Name;
  Integer DataType = -1;
  AnsiString CLSID;
};

std::vector<TParamColumn> ReadParamColumns(qrv::IRelation* list) {
  std::vector<TParamColumn> columns;
  TComPtr<qrv::ISector> id = list->Get_Sector(qrv::pscID), name = list->Get_Sector(qrv::pscShortName),
                        type = list->Get_Sector(qrv::pscDataType), clsid = list->Get_Sector(qrv::pscCLSID);
  if (!id || !name || !type || !clsid) return columns;
  for (Integer i = 0; i < list->Get_RecordCount(); ++i) {
    qrv::Pointer rec = list->Get_Record(i);
    columns.push_back({id->Get_BufInteger(rec), qrv::TrimAnsiStr(name->Get_BufString(rec)), type->Get_BufInteger(rec),
                       clsid->Get_BufString(rec)});
  }
  return columns;
}

// The statements of the table, every value a bound parameter. Without a
// parameter there is nothing to update, and no update statement.
void SetParamsSQL(TDataManager* dm) {
  const AnsiString& table = qrv::CheckPlainIdentifier(dm->TableName());
  AnsiString names, values, sets;
  for (Integer i = 0; i < dm->FieldCount(); ++i) {
    const AnsiString& name = qrv::CheckPlainIdentifier(dm->GetField(i)->FieldName());
    names += (i ? ", " : "") + name;
    values += (i ? ", ~" : "~") + name;
    if (i > 0) sets += (i > 1 ? ", " : "") + name + " = ~" + name;
  }
  dm->SetSQL(qrv::swPumpData, 0, "select * from " + table);
  dm->SetSQL(qrv::swInsertData, 0, "insert into " + table + " (" + names + ") values (" + values + ")");
  if (!sets.empty())
    dm->SetSQL(qrv::swModifyData, 0, "update " + table + "  set " + sets + " where " + KeyField + " = ~" + KeyField);
  dm->SetSQL(qrv::swDeleteData, 0, "delete from " + table + " where " + KeyField + " = ~" + KeyField);
}

}  // namespace

void TpmSchedule::CreateParamsManager() {
  FreeParamsManager();
  auto* dm = plat::Construct<TDataManager>(this);
  dm->SetName(ParamsTable);
  dm->SetIdentifier("8.4");
  dm->SetTableName(ParamsTable);
  // A row's key is its work mode's ID: none is drawn.
  dm->OnGenerateKey = [](TDataManager*) { return 0; };
  dm->OnChangeRecord = [this](TDataManager*, void*, Integer, qrv::TSessionContext*) { MarkChanged(); };
  TComPtr<qrv::IParamSettings> settings;
  if (CheckInterface(settings) && settings) {
    auto* id = plat::Construct<qrv::TAutoIncDataField>(nullptr);
    id->SetFieldName(KeyField);
    id->SetDataFields(dm->DataFields());
    dm->SetKeyFieldNames(KeyField);
    const Integer setID = settings->FindParamSet(WorkModeParamsPath, 0);
    TComPtr<qrv::IRelation> list;
    if (setID != 0 && settings->GetParamList(nullptr, setID, list, 0, 0) && list) {
      for (const TParamColumn& column : ReadParamColumns(list.Get())) {
        if (column.Name.empty()) continue;
        const AnsiString fieldName = qrv::CheckFieldName(column.Name);
        // Rule 5: the name goes into SQL text, so it must be a plain column
        // name of its own.
        if (!qrv::IsParamColumnName(fieldName) || dm->FindField(fieldName)) {
          WriteLog("Parameter " + qrv::IntToAnsiStr(column.ID) + " of the work modes left out: column name \"" +
                       fieldName + "\" is not usable",
                   0);
          continue;
        }
        auto* field = plat::Construct<qrv::TParamObjectField>(nullptr);
        field->SetFieldName(fieldName);
        field->SetDisplayLabel(column.Name);
        field->SetIdentifier(column.CLSID);
        field->SetParamObjType(column.DataType);
        field->SetParamSetID(column.ID);
        field->SetDataFields(dm->DataFields());
        field->SetProject(Project());
      }
    }
    SetParamsSQL(dm);
  }
  dm->SetQueryManager(FqmMain);
  dm->SetOptions(qrv::DmoBit(qrv::dmoCheckStructure));
  dm->SetKeyFieldNames(KeyField);
  dm->SetIndexFieldNames(KeyField);
  FWorkModeParams = dm;
  if (dm->FieldCount() > 0) dm->SetActive(true);
}

void TpmSchedule::FreeParamsManager() {
  TDataManager* dm = FWorkModeParams;
  FWorkModeParams = nullptr;
  if (!dm) return;
  dm->SetActive(false);
  plat::Free(dm);
}

}  // namespace schedule
