// A data manager of the data layer on an empty SQLite file, reached through
// the configuration query manager: its structure check creates the table and
// index, its records are written, and a reopening reads them back.
#include "CfgTestSupport.h"
#include "StaffManager.h"
#include "DataMan.h"
#include "DateTime.h"
#include "PrintAnsi.h"

namespace {

using dbgate::AnsiString;
using dbgate::Integer;

using plat::TOwned;

class DataManOverCfg : public cfgtest::TSQLiteFixture {
 protected:
  void SetUp() override {
    cfgtest::TSQLiteFixture::SetUp();
    Query->SetQueryManager(Manager.get());
    Query->SetModule("Staff");
  }

  TOwned<qrv::TDataManager> NewStaffManager() { return cfgtest::NewStaffManager(Query.get()); }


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

// A load reads rows in whatever order its select gives them; the key index
// must come out in key order either way (skipping the sort only when the
// rows came in order), and nulls and Cyrillic texts reach the records as
// they are in the table.
TEST_F(DataManOverCfg, LoadKeepsNullsAndCyrillicAndIndexesKeysInAnyArrivalOrder) {
  NewStaffManager()->Open();  // creates the table
  Exec("insert into Staff (ID, Name, Salary) values (5, 'Щукин', 50)");
  Exec("insert into Staff (ID, Name, Salary) values (2, null, 20.5)");
  Exec("insert into Staff (ID, Name, Salary) values (9, 'Ёлкин', null)");
  Exec("insert into Staff (ID, Name, Salary) values (1, 'Abel', 10)");
  struct TCase {
    const char* Select;
    bool InKeyOrder;
  } cases[] = {{"select * from Staff order by ID", true},
               {"select * from Staff order by Salary desc", false},
               {"select * from Staff order by Name", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Select);
    TOwned<qrv::TDataManager> dm = NewStaffManager();
    dm->Script()->SetScriptText(AnsiString("[PumpData]\r\n{") + c.Select + "}\r\n");
    dm->Open();
    ASSERT_EQ(dm->RecordCount(), 4);
    EXPECT_EQ(Sector(dm.get(), "ID")->GetBufInteger(dm->GetRecord(0)) == 1 &&
                  Sector(dm.get(), "ID")->GetBufInteger(dm->GetRecord(3)) == 9,
              c.InKeyOrder);
    qrv::TRelation* keys = dm->Relation()->KeyRelation();
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->Count(), 4);
    std::vector<Integer> keyOrder;
    for (Integer i = 0; i < keys->Count(); ++i) keyOrder.push_back(keys->GetSector(1)->GetBufInteger(keys->Records(i)));
    EXPECT_EQ(keyOrder, (std::vector<Integer>{1, 2, 5, 9}));
    struct TRowCase {
      Integer ID;
      const char* Name;  // nil: null
      const char* Salary;
    } rows[] = {{1, "Abel", "10"}, {2, nullptr, "20,5"}, {5, "Щукин", "50"}, {9, "Ёлкин", nullptr}};
    for (const TRowCase& row : rows) {
      void* rec = nullptr;
      ASSERT_TRUE(dm->FindInt32KeyBuffer(row.ID, rec)) << row.ID;
      EXPECT_EQ(Sector(dm.get(), "ID")->GetBufInteger(rec), row.ID);
      EXPECT_EQ(Sector(dm.get(), "Name")->BufIsNull(rec) != 0, row.Name == nullptr) << row.ID;
      if (row.Name) EXPECT_ANSI_EQ(row.Name, Sector(dm.get(), "Name")->GetBufString(rec));
      EXPECT_EQ(Sector(dm.get(), "Salary")->BufIsNull(rec) != 0, row.Salary == nullptr) << row.ID;
      if (row.Salary) EXPECT_EQ(AnsiString(row.Salary), Sector(dm.get(), "Salary")->GetBufString(rec));
    }
  }
}

// A table of values with no fixed-size form and of dates, written by a
// data manager through its SQL script.
class DataManValuesOverCfg : public DataManOverCfg {
 protected:
  static constexpr const char* DocsScript =
      "[PumpData]\r\n{select * from Docs}\r\n"
      "[InsertData]\r\n{insert into Docs (ID, B, D, DT) values (~ID, ~B, ~D, ~DT)}\r\n";

  TOwned<qrv::TDataManager> NewDocsManager() {
    TOwned<qrv::TDataManager> dm(plat::Construct<qrv::TDataManager>());
    dm->SetTableName("Docs");
    dm->SetKeyFieldNames("ID");
    dm->SetQueryManager(Query.get());
    cfgtest::AddDataField(dm.get(), "ID", plat::ftInteger, 0);
    cfgtest::AddDataField(dm.get(), "B", plat::ftBlob, 0);
    cfgtest::AddDataField(dm.get(), "D", plat::ftDate, 0);
    cfgtest::AddDataField(dm.get(), "DT", plat::ftDateTime, 0);
    dm->Script()->SetScriptText(DocsScript);
    return dm;
  }
  // A new record with its key; the other values stay null.
  void* NewDoc(qrv::TDataManager* dm, Integer id) {
    void* rec = dm->CreateRecord();
    Sector(dm, "ID")->SetBufInteger(rec, id);
    return rec;
  }
};

TEST_F(DataManValuesOverCfg, EmptyBlobIsWrittenAsEmptyBlobAndNullAsNull) {
  TOwned<qrv::TDataManager> dm = NewDocsManager();
  dm->Open();
  void* empty = NewDoc(dm.get(), 1);
  qrv::TSector* blob = Sector(dm.get(), "B");
  blob->SetBufStatus(empty, qrv::sbHasValue, true);  // a value of no bytes
  ASSERT_FALSE(blob->BufIsNull(empty));
  ASSERT_TRUE(dm->InsertRecord(empty));
  void* bytes = NewDoc(dm.get(), 2);
  blob->SetBufString(bytes, AnsiString("a\0b", 3));
  ASSERT_TRUE(dm->InsertRecord(bytes));
  ASSERT_TRUE(dm->InsertRecord(NewDoc(dm.get(), 3)));
  EXPECT_EQ(Scalar("select group_concat(ID || ':' || typeof(B) || ':' || hex(B), '|') from "
                   "(select * from Docs order by ID)"),
            "1:blob:|2:blob:610062|3:null:");
}

TEST_F(DataManValuesOverCfg, DatesOfDataManagerAndAdapterShareOneFormAndOneRange) {
  TOwned<qrv::TDataManager> dm = NewDocsManager();
  dm->Open();
  const plat::TDateTime march15 = plat::EncodeDate(2024, 3, 15), noon = march15 + 0.5;
  void* rec = NewDoc(dm.get(), 1);
  Sector(dm.get(), "D")->SetBufInteger(rec, static_cast<Integer>(march15));  // a day number in an integer sector
  Sector(dm.get(), "DT")->SetBufFloat(rec, noon);
  ASSERT_TRUE(dm->InsertRecord(rec));
  // The same values written by the adapter's own parameters.
  dbgate::TQueryPtr insert = Manager->NewQuery();
  Manager->SetQuerySQL(insert.get(), "insert into Docs (ID, D, DT) values (2, :D, :DT)");
  plat::TParam* d = Manager->CreateQueryParam(insert.get());
  d->SetName("D");
  d->SetAsDate(march15);
  plat::TParam* dt = Manager->CreateQueryParam(insert.get());
  dt->SetName("DT");
  dt->SetAsDateTime(noon);
  Manager->ExecuteQuery(insert.get());

  EXPECT_EQ(Scalar("select group_concat(typeof(D) || ',' || typeof(DT), '|') from Docs"), "text,text|text,text");
  EXPECT_EQ(Scalar("select count(*) from Docs where D >= '2024-01-01' and D < '2024-04-01'"), "2");
  EXPECT_EQ(Scalar("select count(distinct D) || ',' || count(distinct DT) from Docs"), "1,1");
  // Read back through a reopened manager, both rows give the same values.
  TOwned<qrv::TDataManager> again = NewDocsManager();
  again->Open();
  ASSERT_EQ(again->RecordCount(), 2);
  for (Integer i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Sector(again.get(), "D")->GetBufFloat(again->GetRecord(i)), march15);
    EXPECT_EQ(Sector(again.get(), "DT")->GetBufFloat(again->GetRecord(i)), noon);
  }
}

// A date-time given to its field (the way modules write one) is stored in
// the form loading gives and statements bind: the adapter takes it, the
// table holds the text the adapter's own parameter writes for that moment,
// and the field gives the moment back after a reload.
TEST_F(DataManValuesOverCfg, DateTimesSetThroughTheirFieldAreWrittenAndReadBackAsTheSameMoment) {
  const plat::TDateTime moments[] = {plat::EncodeDate(2024, 3, 15) + plat::EncodeTime(12, 30, 15, 250),
                                     plat::EncodeDate(1999, 12, 31) + plat::EncodeTime(23, 59, 59, 0),
                                     plat::EncodeDate(1812, 9, 7) + plat::EncodeTime(6, 0, 0, 0)};
  TOwned<qrv::TDataManager> dm = NewDocsManager();
  dm->Open();
  qrv::TDataField* field = dm->FindField("DT");
  ASSERT_NE(field, nullptr);
  Integer id = 0;
  for (plat::TDateTime moment : moments) {
    void* rec = NewDoc(dm.get(), ++id);
    field->SetAsDateTime(rec, moment);
    EXPECT_EQ(field->GetAsDateTime(rec), moment) << id;
    ASSERT_TRUE(dm->InsertRecord(rec)) << id;
    dbgate::TQueryPtr insert = Manager->NewQuery();
    Manager->SetQuerySQL(insert.get(), "insert into Docs (ID, DT) values (:ID, :DT)");
    plat::TParam* key = Manager->CreateQueryParam(insert.get());
    key->SetName("ID");
    key->SetAsInteger(100 + id);
    plat::TParam* dt = Manager->CreateQueryParam(insert.get());
    dt->SetName("DT");
    dt->SetAsDateTime(moment);
    Manager->ExecuteQuery(insert.get());
    EXPECT_EQ(Scalar("select count(distinct DT) from Docs where ID in (" + std::to_string(id) + ", " +
                     std::to_string(100 + id) + ")"),
              "1")
        << id;
  }
  TOwned<qrv::TDataManager> again = NewDocsManager();
  again->Open();
  for (Integer i = 1; i <= id; ++i) {
    void* rec = nullptr;
    ASSERT_TRUE(again->FindInt32KeyBuffer(i, rec)) << i;
    EXPECT_NEAR(again->FindField("DT")->GetAsDateTime(rec), moments[i - 1], 1e-9) << i;
  }
}

}  // namespace
