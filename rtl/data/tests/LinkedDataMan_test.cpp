/*
 * Tests a data manager that shows the rows of a main database with the rows of a second, linked
 * database laid over them. While a linked query manager is set, changes, inserts and deletions go
 * to the linked database and the main one stays as it was. The tests change records through the
 * manager and then ask both databases directly with SQL to see where the change ended up. The
 * whole suite runs once for each query path supplied at the end.
 */
#include "LinkedDataMan.h"

#include "PrintAnsi.h"
#include "QueryPaths.h"
#include "Sectors.h"

namespace {

using namespace qrvtest;
using namespace qrv;
using plat::TOwned;

// One script serves both databases, which is why SetUp creates the same table in each. A name
// after ~ stands for the value of that field in the record.
constexpr const char* LinkedScript =
    "[PumpData]\r\n{select * from Staff}\r\n"
    "[InsertData]\r\n{insert into Staff (ID, Name, Salary, LinkedID) values (~ID, ~Name, ~Salary, ~LinkedID)}\r\n"
    "[ModifyData]\r\n{update Staff set Name = ~Name, Salary = ~Salary, LinkedID = ~LinkedID where ID = ~ID}\r\n"
    "[DeleteData]\r\n{delete from Staff where ID = ~ID}\r\n"
    "[RefreshData]\r\n{select * from Staff where ID = ~ID}\r\n";

// A Staff table in the module's database (rows 1..3) overlaid by the rows of
// a second database: an override of row 2 and a local row -5.
class LinkedDataManTest : public testing::TestWithParam<TQueryPath> {
 protected:
  // The data manager is set up but not opened, so a test can still change the setup first, as the
  // one without a linked query manager does.
  void SetUp() override {
    Main = std::make_unique<TTestDatabase>(GetParam(), Folder.File("main.sqlite"));
    Local = std::make_unique<TTestDatabase>(GetParam(), Folder.File("local.sqlite"));
    MainQuery->SetQueryManager(Main->Manager());
    LocalQuery->SetQueryManager(Local->Manager());
    for (TTestDatabase* db : {Main.get(), Local.get()})
      db->Exec("create table Staff (ID integer primary key, Name varchar(40), Salary double, LinkedID integer)");
    Main->Exec("insert into Staff values (1, 'Ivanov', 100, null), (2, 'Petrov', 200, null), (3, 'Sidorov', 300, null)");
    // In the linked table LinkedID names the main row that is overridden: -4 replaces row 2. A 0
    // marks a row that exists only here.
    Local->Exec("insert into Staff values (-4, 'Petrov local', 250, 2), (-5, 'Local only', 50, 0)");
    Dm->SetName("Staff");
    Dm->SetTableName("Staff");
    Dm->SetKeyFieldNames("ID");
    Dm->SetLinkedKeyField("LinkedID");
    Dm->SetQueryManager(MainQuery.get());
    Dm->SetLinkedQueryMan(LocalQuery.get());
    for (auto [name, type] : {std::pair{"ID", plat::ftInteger}, std::pair{"Name", plat::ftString},
                              std::pair{"Salary", plat::ftFloat}, std::pair{"LinkedID", plat::ftInteger}}) {
      auto* field = static_cast<TDataField*>(Dm->DataFields()->Add());
      field->SetFieldName(name);
      field->SetFieldType(type);
      field->SetFieldSize(type == plat::ftString ? 40 : 0);
    }
    Dm->Script()->SetScriptText(LinkedScript);
    Dm->SetIndexFieldNames("ID");
  }

  // An overridden row is found under its main key, so Find(2) returns the record with the values
  // of -4.
  void* Find(Integer id) {
    void* rec = nullptr;
    return Dm->FindInt32KeyBuffer(id, rec) ? rec : nullptr;
  }
  TSector* Sector(const char* name) { return Dm->Relation()->SectorByName(name); }
  // "key:name:linked" of every record in order.
  AnsiString Rows() {
    AnsiString out;
    for (Integer i = 0; i < Dm->RecordCount(); ++i) {
      void* rec = Dm->GetRecord(i);
      out += (i ? " " : "") + std::to_string(Sector("ID")->GetBufInteger(rec)) + ":" +
             Sector("Name")->GetBufString(rec) + ":" + std::to_string(Sector("LinkedID")->GetBufInteger(rec));
    }
    return out;
  }
  void Rename(Integer id, const char* name) {
    void* rec = Find(id);
    ASSERT_NE(rec, nullptr) << id;
    // The name is changed in the record's buffer first; ModifyRecordWithLock then writes it to a
    // database.
    Sector("Name")->SetBufString(rec, name);
    ASSERT_TRUE(Dm->ModifyRecordWithLock(rec));
  }

  // The data manager is declared last and so destroyed first, before the query managers and
  // databases it uses.
  TTempFolder Folder;
  std::unique_ptr<TTestDatabase> Main, Local;
  TOwned<TQueryManager> MainQuery{plat::Construct<TQueryManager>()};
  TOwned<TQueryManager> LocalQuery{plat::Construct<TQueryManager>()};
  TOwned<TLinkedDataMan> Dm{plat::Construct<TLinkedDataMan>()};
};

TEST_P(LinkedDataManTest, LoadingLaysOverridesOverMainRowsAndAddsLocalRows) {
  Dm->Open();
  // In a loaded record the link points the other way: row 2 keeps its main key, and LinkedID holds
  // -4, the key of its override. Row -5 is added as a record of its own.
  EXPECT_ANSI_EQ(Rows(), "-5:Local only:0 1:Ivanov:0 2:Petrov local:-4 3:Sidorov:0");
}

TEST_P(LinkedDataManTest, ChangesOfMainRowsGoToOverrideRows) {
  Dm->Open();
  // Row 1 has no override yet, so this change inserts one and stores its key in the record's
  // LinkedID. The second change finds that key and updates the same row.
  Rename(1, "Ivanov local");
  EXPECT_ANSI_EQ(Main->Scalar("select Name from Staff where ID = 1"), "Ivanov");
  const AnsiString overrideID = Local->Scalar("select ID from Staff where LinkedID = 1");
  EXPECT_LT(std::stoi(overrideID), 0) << "the override gets a negative key";
  void* rec = Find(1);
  EXPECT_ANSI_EQ(std::to_string(Sector("LinkedID")->GetBufInteger(rec)), overrideID);

  Rename(1, "Ivanov again");
  EXPECT_ANSI_EQ(Local->Scalar("select count(*) || ':' || max(Name) from Staff where LinkedID = 1"), "1:Ivanov again")
      << "a second change updates the one override row";
  // Row 2 was loaded with an override, so its first change already updates -4.
  Rename(2, "Petrov again");
  EXPECT_ANSI_EQ(Local->Scalar("select Name from Staff where ID = -4"), "Petrov again");
  EXPECT_ANSI_EQ(Main->Scalar("select Name from Staff where ID = 2"), "Petrov");
}

TEST_P(LinkedDataManTest, DeletesTouchOnlyTheLinkedDatabase) {
  Dm->Open();
  ASSERT_TRUE(Dm->DeleteRecordWithLock(Find(3)));
  EXPECT_ANSI_EQ(Main->Scalar("select count(*) from Staff where ID = 3"), "1") << "a main row is never deleted";
  ASSERT_TRUE(Dm->DeleteRecordWithLock(Find(2)));
  EXPECT_ANSI_EQ(Local->Scalar("select count(*) from Staff where ID = -4"), "0") << "its override goes";
  EXPECT_ANSI_EQ(Main->Scalar("select count(*) from Staff where ID = 2"), "1");
  ASSERT_TRUE(Dm->DeleteRecordWithLock(Find(-5)));
  // An empty table also shows that deleting row 3, which had no override, left nothing behind
  // here.
  EXPECT_ANSI_EQ(Local->Scalar("select count(*) from Staff"), "0");
}

TEST_P(LinkedDataManTest, NewRecordsAreLocalWithNegativeKeys) {
  Dm->Open();
  void* rec = Dm->CreateRecord();
  // The key has to be put into the record before the insert. Being negative, it can't collide with
  // the positive keys of the main rows.
  const Integer key = Dm->GenerateKey();
  EXPECT_LT(key, 0);
  Sector("ID")->SetBufInteger(rec, key);
  Sector("Name")->SetBufString(rec, "Fresh");
  ASSERT_TRUE(Dm->InsertRecordWithLock(rec));
  EXPECT_ANSI_EQ(Local->Scalar("select Name from Staff where ID = " + std::to_string(key)), "Fresh");
  EXPECT_ANSI_EQ(Main->Scalar("select count(*) from Staff"), "3");
}

TEST_P(LinkedDataManTest, RestoreRecordBringsBackTheMainValues) {
  Dm->Open();
  Dm->RestoreRecord(Find(2));
  // The record is looked up again after the restore instead of using the earlier pointer.
  void* rec = Find(2);
  EXPECT_ANSI_EQ(Sector("Name")->GetBufString(rec), "Petrov");
  EXPECT_EQ(Sector("LinkedID")->GetBufInteger(rec), 0);
  EXPECT_ANSI_EQ(Local->Scalar("select count(*) from Staff where ID = -4"), "0");
}

TEST_P(LinkedDataManTest, WithoutALinkedQueryManagerItIsAPlainDataManager) {
  // Done before Open, so no linked rows are loaded. From here on changes and deletions reach the
  // main database, new keys are positive, and the linked table keeps its two rows.
  Dm->SetLinkedQueryMan(nullptr);
  Dm->Open();
  EXPECT_ANSI_EQ(Rows(), "1:Ivanov:0 2:Petrov:0 3:Sidorov:0");
  Rename(1, "Ivanov plain");
  EXPECT_ANSI_EQ(Main->Scalar("select Name from Staff where ID = 1"), "Ivanov plain");
  EXPECT_GT(Dm->GenerateKey(), 0);
  ASSERT_TRUE(Dm->DeleteRecordWithLock(Find(3)));
  EXPECT_ANSI_EQ(Main->Scalar("select count(*) from Staff"), "2");
  EXPECT_ANSI_EQ(Local->Scalar("select count(*) from Staff"), "2");
}

// Supplies the TQueryPath values that GetParam returns in SetUp; without them the TEST_P cases
// would have nothing to run with.
QRV_ON_BOTH_QUERY_PATHS(LinkedDataManTest);

}  // namespace
