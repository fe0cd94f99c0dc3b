// A data manager over a small SQLite staff table, shared by the data
// manager's tests: four rows, one statement per writing section, and
// counters of the statements the manager runs. DataManPaths runs a suite on
// both query paths (the stand-in and the real adapter).
#pragma once
#include "DataMan.h"

#include "PrintAnsi.h"
#include "QueryPaths.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace qrvtest {

using namespace qrv;

using plat::TOwned;

inline TDataField* AddField(TDataManager* dm, const char* name, Byte type, Integer size = 0) {
  auto* field = static_cast<TDataField*>(dm->DataFields()->Add());
  field->SetFieldName(name);
  field->SetFieldType(type);
  field->SetFieldSize(size);
  return field;
}

constexpr const char* StaffScript =
    "[PumpData]\r\n{select * from Staff}\r\n"
    "[InsertData]\r\n{insert into Staff (ID, Dept, Name, Salary) values (~ID, ~Dept, ~Name, ~Salary)}\r\n"
    "[ModifyData]\r\n{update Staff set Dept = ~Dept, Name = ~Name, Salary = ~Salary where ID = ~ID}\r\n"
    "[DeleteData]\r\n{delete from Staff where ID = ~ID}\r\n"
    "[RefreshData]\r\n{select * from Staff where ID = ~ID}\r\n";

class DataManFixture : public testing::Test {
 protected:
  // The path the fixture runs on; the parameterised suites choose it.
  virtual TQueryPath Path() const { return TQueryPath::StandIn; }

  void SetUp() override {
    Db = std::make_unique<TTestDatabase>(Path(), Folder.File("db.sqlite"));
    Sqlite = Db->StandIn();
    Query->SetQueryManager(Db->Manager());
    Query->SetModule("Books");
    Exec("create table Staff (ID integer primary key, Dept varchar(20), Name varchar(40), Salary double)");
    Exec("insert into Staff values (1, 'Sales', 'Ivanov', 100)");
    Exec("insert into Staff values (2, 'IT', 'Petrov', 200)");
    Exec("insert into Staff values (3, 'Sales', 'Sidorov', 300)");
    Exec("insert into Staff values (4, 'IT', 'Abramov', 400)");
    Dm->SetTableName("Staff");
    Dm->SetKeyFieldNames("ID");
    Dm->SetQueryManager(Query.get());
    AddField(Dm.get(), "ID", plat::ftInteger);
    AddField(Dm.get(), "Dept", plat::ftString, 20);
    AddField(Dm.get(), "Name", plat::ftString, 40);
    AddField(Dm.get(), "Salary", plat::ftFloat);
    Dm->Script()->SetScriptText(StaffScript);
    Dm->OnProcessSection = [this](TDataManager*, TSwapDataStatus section, Integer, const void*) {
      ++Runs[section];
      return true;
    };
  }

  void Exec(const AnsiString& sql) { ASSERT_TRUE(Query->ExecQuery(sql)) << sql; }
  AnsiString Scalar(const AnsiString& sql) { return Db->Scalar(sql); }
  std::vector<TSynchNotice> Notices() { return Db->Notices(); }
  TSector* Sector(const char* name) { return Dm->Relation()->SectorByName(name); }
  void* Find(Integer id) {
    void* rec = nullptr;
    return Dm->FindInt32KeyBuffer(id, rec) ? rec : nullptr;
  }
  AnsiString Name(const void* rec) { return Sector("Name")->GetBufString(rec); }
  // The record IDs' key values in relation order, "," separated.
  AnsiString Keys() {
    AnsiString out;
    for (Integer i = 0; i < Dm->RecordCount(); ++i)
      out += (out.empty() ? "" : ",") + std::to_string(Sector("ID")->GetBufInteger(Dm->GetRecord(i)));
    return out;
  }
  void* NewStaff(Integer id, const char* dept, const char* name, double salary) {
    void* rec = Dm->CreateRecord();
    Sector("ID")->SetBufInteger(rec, id);
    Sector("Dept")->SetBufString(rec, dept);
    Sector("Name")->SetBufString(rec, name);
    Sector("Salary")->SetBufFloat(rec, salary);
    return rec;
  }

  TTempFolder Folder;
  std::unique_ptr<TTestDatabase> Db;
  TSQLiteQueryManager* Sqlite = nullptr;  // on the stand-in path only
  TOwned<TQueryManager> Query{plat::Construct<TQueryManager>()};
  TOwned<TDataManager> Dm{plat::Construct<TDataManager>()};
  std::map<TSwapDataStatus, Integer> Runs;
};

// The fixture on the path its parameter names.
class DataManPaths : public DataManFixture, public testing::WithParamInterface<TQueryPath> {
 protected:
  TQueryPath Path() const override { return GetParam(); }
};

}  // namespace qrvtest
