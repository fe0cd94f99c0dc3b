// A data manager of the data layer on an empty PostgreSQL database through
// the configuration query manager and DBGate_PG: its structure check makes
// the table and index, records are inserted, changed and deleted, and a new
// data manager reads them back.
#include "CfgTestSupport.h"
#include "StaffManager.h"
#include "PrintAnsi.h"
#include "DataMan.h"
#include "PGTestCluster.h"

namespace {

using dbgate::AnsiString;
using dbgate::Integer;

using plat::TOwned;

// Drives a data manager over a live PostgreSQL database, from creating its table to reading the
// records back. Query sits between the two: it passes the work of the data manager on to the
// configuration manager that the base fixture provides, so SetUp of the base has to run first.
// Fill and Rows reach the fields of a record buffer through the sectors of the relation, found by
// name.
class PGDataManager : public cfgtest::TManagerFixture {
 protected:
  void SetUp() override {
    cfgtest::TManagerFixture::SetUp();
    Query->SetQueryManager(Manager.get());
    Query->SetModule("Staff");
  }

  TOwned<qrv::TDataManager> NewStaffManager() { return cfgtest::NewStaffManager(Query.get()); }
  qrv::TSector* Sector(qrv::TDataManager* dm, const char* name) { return dm->Relation()->SectorByName(name); }
  void Fill(qrv::TDataManager* dm, void* rec, Integer id, const char* name, double salary) {
    Sector(dm, "ID")->SetBufInteger(rec, id);
    Sector(dm, "Name")->SetBufString(rec, name);
    Sector(dm, "Salary")->SetBufFloat(rec, salary);
  }
  // "name:salary" of every record in key order.
  AnsiString Rows(qrv::TDataManager* dm) {
    // The ID comes first in each pair, so sorting puts the rows in key order whatever order the
    // data manager holds them in.
    std::vector<std::pair<Integer, AnsiString>> rows;
    for (Integer i = 0; i < dm->RecordCount(); ++i) {
      void* rec = dm->GetRecord(i);
      rows.emplace_back(Sector(dm, "ID")->GetBufInteger(rec),
                        Sector(dm, "Name")->GetBufString(rec) + ":" + Sector(dm, "Salary")->GetBufString(rec));
    }
    std::sort(rows.begin(), rows.end());
    AnsiString out;
    for (const auto& row : rows) out += (out.empty() ? "" : "|") + row.second;
    return out;
  }

  TOwned<qrv::TQueryManager> Query{plat::Construct<qrv::TQueryManager>()};
};

TEST_P(PGDataManager, CreatesItsTableWritesAndReadsBack) {
  // The table has to be absent at first, otherwise its presence after Open would not show that the
  // structure check made it.
  ASSERT_FALSE(Manager->ObjectExists("Staff", dbgate::otTable));
  {
    TOwned<qrv::TDataManager> dm = NewStaffManager();
    dm->Open();
    EXPECT_TRUE(Manager->ObjectExists("Staff", dbgate::otTable));
    EXPECT_TRUE(Manager->ObjectExists("Staff_Name", dbgate::otIndex));
    // The apostrophe in O'Neil would end an SQL literal early if the value were put into the text
    // unquoted.
    for (const auto& [name, salary] : {std::pair{"Иванов", 100.5}, {"Петров", 200.0}, {"O'Neil", 1.0}}) {
      void* rec = dm->CreateRecord();
      Fill(dm.get(), rec, Query->GenerateKey("Staff", 1), name, salary);
      ASSERT_TRUE(dm->InsertRecord(rec));
    }
    // Records are addressed by position in order of insertion: 1 is the second name, which gets a
    // new spelling and salary, and 2 is O'Neil, which is deleted.
    void* changed = dm->GetRecord(1);
    Sector(dm.get(), "Name")->SetBufString(changed, "Петрова");
    Sector(dm.get(), "Salary")->SetBufFloat(changed, 250);
    ASSERT_TRUE(dm->ModifyRecord(changed));
    ASSERT_TRUE(dm->DeleteRecord(dm->GetRecord(2)));
    // Counts in the database itself, not in the records the data manager holds in memory.
    EXPECT_EQ(Scalar("select count(*) from Staff"), "2");
    dm->Close();
  }
  // The first data manager is closed and destroyed by now, so these rows can only come from the
  // database. 100.5 is written with a decimal comma, and 250 without decimals.
  TOwned<qrv::TDataManager> dm = NewStaffManager();
  dm->Open();
  EXPECT_EQ(Rows(dm.get()), "Иванов:100,5|Петрова:250");
}


INSTANTIATE_TEST_SUITE_P(Drivers, PGDataManager, ::testing::Values(cfgtest::TManagerSetup{"PG", &pgtest::Params}),
                         [](const auto& info) { return std::string(info.param.Driver); });

}  // namespace
