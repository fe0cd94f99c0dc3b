// A data manager of the data layer on an empty SQLite file, reached through
// the configuration query manager: its structure check creates the table and
// index, its records are written, and a reopening reads them back.
#include "CfgTestSupport.h"
#include "DataMan.h"
#include "PrintAnsi.h"

namespace {

using dbgate::AnsiString;
using dbgate::Integer;

struct TFreeObject {
  void operator()(plat::TObject* o) const { plat::Free(o); }
};
template <class T>
using TOwned = std::unique_ptr<T, TFreeObject>;

constexpr const char* StaffScript =
    "[PumpData]\r\n{select * from Staff}\r\n"
    "[InsertData]\r\n{insert into Staff (ID, Name, Salary) values (~ID, ~Name, ~Salary)}\r\n"
    "[ModifyData]\r\n{update Staff set Name = ~Name, Salary = ~Salary where ID = ~ID}\r\n"
    "[DeleteData]\r\n{delete from Staff where ID = ~ID}\r\n";

class DataManOverCfg : public cfgtest::TSQLiteFixture {
 protected:
  void SetUp() override {
    cfgtest::TSQLiteFixture::SetUp();
    Query->SetQueryManager(Manager.get());
    Query->SetModule("Staff");
  }

  // A data manager of the Staff table, as a module builds it.
  TOwned<qrv::TDataManager> NewStaffManager() {
    TOwned<qrv::TDataManager> dm(plat::Construct<qrv::TDataManager>());
    dm->SetTableName("Staff");
    dm->SetKeyFieldNames("ID");
    dm->SetQueryManager(Query.get());
    AddField(dm.get(), "ID", plat::ftAutoInc, 0);
    AddField(dm.get(), "Name", plat::ftString, 40);
    AddField(dm.get(), "Salary", plat::ftFloat, 0);
    dm->Indices()->Add("Staff_Name", "Name");
    dm->Script()->SetScriptText(StaffScript);
    return dm;
  }

  static void AddField(qrv::TDataManager* dm, const char* name, plat::Byte type, Integer size) {
    auto* field = static_cast<qrv::TDataField*>(dm->DataFields()->Add());
    field->SetFieldName(name);
    field->SetFieldType(type);
    field->SetFieldSize(size);
  }

  qrv::TSector* Sector(qrv::TDataManager* dm, const char* name) { return dm->Relation()->SectorByName(name); }

  void Insert(qrv::TDataManager* dm, const char* name, double salary) {
    void* rec = dm->CreateRecord();
    Sector(dm, "ID")->SetBufInteger(rec, Query->GenerateKey("Staff", 1));
    Sector(dm, "Name")->SetBufString(rec, name);
    Sector(dm, "Salary")->SetBufFloat(rec, salary);
    ASSERT_TRUE(dm->InsertRecord(rec));
  }

  // "name:salary" of every record in key order.
  AnsiString Rows(qrv::TDataManager* dm) {
    std::vector<std::pair<Integer, AnsiString>> rows;
    for (Integer i = 0; i < dm->RecordCount(); ++i) {
      void* rec = dm->GetRecord(i);
      rows.emplace_back(Sector(dm, "ID")->GetBufInteger(rec), Sector(dm, "Name")->GetBufString(rec) + ":" +
                                                                 Sector(dm, "Salary")->GetBufString(rec));
    }
    std::sort(rows.begin(), rows.end());
    AnsiString out;
    for (const auto& row : rows) out += (out.empty() ? "" : "|") + row.second;
    return out;
  }

  TOwned<qrv::TQueryManager> Query{plat::Construct<qrv::TQueryManager>()};
};

TEST_F(DataManOverCfg, CreatesItsTableWritesClosesAndReadsBack) {
  ASSERT_FALSE(Manager->ObjectExists("Staff", dbgate::otTable));
  {
    TOwned<qrv::TDataManager> dm = NewStaffManager();
    dm->Open();
    EXPECT_TRUE(Manager->ObjectExists("Staff", dbgate::otTable));
    EXPECT_TRUE(Manager->ObjectExists("Staff_Name", dbgate::otIndex));
    EXPECT_EQ(dm->RecordCount(), 0);
    Insert(dm.get(), "Иванов", 100.5);
    Insert(dm.get(), "Петров", 200);
    EXPECT_EQ(Scalar("select count(*) from Staff"), "2");
    dm->Close();
  }
  const AnsiString version = SchemaVersion();
  TOwned<qrv::TDataManager> dm = NewStaffManager();
  dm->Open();
  EXPECT_EQ(SchemaVersion(), version) << "reopening finds the table as it wants it";
  EXPECT_EQ(dm->RecordCount(), 2);
  EXPECT_EQ(Rows(dm.get()), "Иванов:100,5|Петров:200");
}

}  // namespace
