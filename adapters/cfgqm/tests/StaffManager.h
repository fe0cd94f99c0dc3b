// The data manager a module builds over a Staff table (ID as key, Name with
// an index, Salary), shared by the tests that run the data layer over a real
// adapter.
#pragma once
#include "DataMan.h"
#include "Objects.h"

namespace cfgtest {

inline constexpr const char* StaffScript =
    "[PumpData]\r\n{select * from Staff}\r\n"
    "[InsertData]\r\n{insert into Staff (ID, Name, Salary) values (~ID, ~Name, ~Salary)}\r\n"
    "[ModifyData]\r\n{update Staff set Name = ~Name, Salary = ~Salary where ID = ~ID}\r\n"
    "[DeleteData]\r\n{delete from Staff where ID = ~ID}\r\n";

inline void AddDataField(qrv::TDataManager* dm, const char* name, plat::Byte type, plat::Integer size) {
  auto* field = static_cast<qrv::TDataField*>(dm->DataFields()->Add());
  field->SetFieldName(name);
  field->SetFieldType(type);
  field->SetFieldSize(size);
}

inline plat::TOwned<qrv::TDataManager> NewStaffManager(qrv::TQueryManager* query) {
  plat::TOwned<qrv::TDataManager> dm(plat::Construct<qrv::TDataManager>());
  dm->SetTableName("Staff");
  dm->SetKeyFieldNames("ID");
  dm->SetQueryManager(query);
  AddDataField(dm.get(), "ID", plat::ftAutoInc, 0);
  AddDataField(dm.get(), "Name", plat::ftString, 40);
  AddDataField(dm.get(), "Salary", plat::ftFloat, 0);
  dm->Indices()->Add("Staff_Name", "Name");
  dm->Script()->SetScriptText(StaffScript);
  return dm;
}

}  // namespace cfgtest
