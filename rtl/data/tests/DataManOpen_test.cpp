// Opening and loading a data manager: the sector layout its fields give,
// the loading statements and their column mapping, the row filter and
// progress callbacks of a pump, columns of another integer width, and a
// failing open that leaves nothing half-built.
#include "DataManFixture.h"

#include "ArrayDataSet.h"
#include "DataSet.h"
#include "DateTime.h"

using namespace qrv;
using qrvtest::AddField;
using qrvtest::DataManFixture;
using qrvtest::TOwned;

namespace {

// The fixture leaves the manager closed, so each test can still change fields, options and
// statements before its own Open.
class DataManOpen : public qrvtest::DataManPaths {};
QRV_ON_BOTH_QUERY_PATHS(DataManOpen);

TEST(DataManLayoutTest, FieldsGiveSectorsOfTheirSizeAndType) {
  // Fixed text takes one byte more than its declared size, 64 giving 65, and an undeclared size
  // counts as 20, giving 21. Variable text and blobs take 8 bytes whatever size is declared. A
  // calculated field gets a sector only with dmoUseCalcFields, and its text stays fixed even when
  // dmoUseVarCharFields is set.
  struct {
    const char* Name;
    Byte Type;
    Integer Size;
    bool Calculated;
    TDataManagerOptions Options;
    bool HasSector;
    Word SectorSize;
    TSectorDataType SectorType;
  } cases[] = {
      {"Title", plat::ftString, 64, false, 0, true, 65, sdtChar},
      {"Code", plat::ftString, 0, false, 0, true, 21, sdtChar},
      {"Memo", plat::ftString, 64, false, DmoBit(dmoUseVarCharFields), true, 8, sdtMemo},
      {"Count", plat::ftInteger, 0, false, 0, true, 4, sdtInt},
      {"Flag", plat::ftBoolean, 0, false, 0, true, 2, sdtBool},
      {"Data", plat::ftBlob, 100, false, 0, true, 8, sdtBlob},
      {"Total", plat::ftFloat, 0, true, 0, false, 0, sdtFloat},
      {"Total", plat::ftFloat, 0, true, DmoBit(dmoUseCalcFields), true, 8, sdtFloat},
      {"Label", plat::ftString, 10, true, DmoBit(dmoUseVarCharFields) | DmoBit(dmoUseCalcFields), true, 11, sdtChar},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TDataManager> dm(plat::Construct<TDataManager>());
    dm->SetOptions(c.Options);
    AddField(dm.get(), "ID", plat::ftInteger);
    TDataField* field = AddField(dm.get(), c.Name, c.Type, c.Size);
    field->SetCalculated(c.Calculated);
    dm->Open();
    ASSERT_TRUE(dm->Active());
    EXPECT_EQ(c.HasSector, field->Sector() != nullptr);
    // A calculated field without the option has no sector, so there is nothing further to check.
    if (!field->Sector()) continue;
    EXPECT_EQ(c.SectorSize, field->Sector()->Size());
    EXPECT_EQ(c.SectorType, field->Sector()->DataType());
    EXPECT_EQ(field, field->Sector()->Info());
    if (!c.Calculated) EXPECT_EQ(5, field->Sector()->Offset());  // behind ID's 4 bytes and status byte
    dm->Close();
    // The field outlives the sector, so closing must clear its pointer.
    EXPECT_EQ(nullptr, field->Sector());
  }
}

TEST(DataManLayoutTest, GroupsAddTheHiddenKeySectorBehindTheFields) {
  TOwned<TDataManager> dm(plat::Construct<TDataManager>());
  dm->SetOptions(DmoBit(dmoAllowGroups));
  AddField(dm.get(), "ID", plat::ftInteger);
  AddField(dm.get(), "Name", plat::ftString, 10);
  dm->Open();
  ASSERT_NE(nullptr, dm->GroupSector());
  EXPECT_ANSI_EQ("GROUP$KEY", dm->GroupSector()->Name());
  // ID takes 4 bytes and a status byte. Name takes 10 + 1 bytes of text and a status byte, which
  // makes 12, so the key sector starts at 17.
  EXPECT_EQ(5 + 12, dm->GroupSector()->Offset());
}

TEST(DataManLayoutTest, DatasetFieldsGiveSectorsAndDefinitions) {
  // With the blob manager a blob column is held as a 4-byte integer instead of an 8-byte blob
  // sector.
  struct {
    bool UseBlobManager;
    TSectorDataType Blob;
    Word BlobSize;
  } cases[] = {{false, sdtBlob, 8}, {true, sdtInt, 4}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.UseBlobManager);
    TOwned<plat::TDataSet> ds(plat::Construct<plat::TArrayDataSet>());
    auto add = [&](const char* name, plat::TFieldType type, Integer size) {
      plat::TField* f = plat::CreateFieldOfType(type, ds.get());
      f->SetFieldName(name);
      if (size) f->SetSize(size);
      f->SetDataSet(ds.get());
      return f;
    };
    add("ID", plat::ftInteger, 0);
    add("Name", plat::ftString, 20);
    add("Data", plat::ftBlob, 0);
    add("Total", plat::ftFloat, 0)->SetFieldKind(plat::fkCalculated);
    TOwned<TRelation> relation(plat::Construct<TRelation>("Set"));
    TOwned<TDataManager> dm(plat::Construct<TDataManager>());
    dm->SetRelation(relation.get());
    dm->AddFieldSectors(ds.get(), c.UseBlobManager, true, false);
    // Four fields give three sectors: the calculated Total gets neither an ordinary nor a
    // calculated sector, and no field definition either.
    ASSERT_EQ(3, relation->SectorCount());
    EXPECT_EQ(0, relation->CalcSectorCount());
    EXPECT_EQ(sdtInt, relation->GetSector(0)->DataType());
    EXPECT_EQ(sdtMemo, relation->GetSector(1)->DataType());
    EXPECT_EQ(c.Blob, relation->GetSector(2)->DataType());
    EXPECT_EQ(c.BlobSize, relation->GetSector(2)->Size());
    // ID takes 4 + 1 bytes and the variable text Name 8 + 1, so the blob starts at 14.
    EXPECT_EQ(5 + 9, relation->GetSector(2)->Offset());
    EXPECT_EQ(3, ds->FieldDefs()->Count());
    // The relation belongs to this test, so the manager lets go of it before both are destroyed.
    dm->SetRelation(nullptr);
  }
}

TEST_P(DataManOpen, OpenLoadsEveryRowAndSetsTheKeyIndex) {
  Dm->SetIndexFieldNames("Name");
  Dm->Open();
  EXPECT_EQ(4, Dm->RecordCount());
  // The names in order are Abramov, Ivanov, Petrov and Sidorov, hence the keys 4, 1, 2, 3. Finding
  // by ID must still work although the relation is not sorted by it.
  EXPECT_ANSI_EQ("4,1,2,3", Keys());
  ASSERT_NE(nullptr, Find(3));
  EXPECT_ANSI_EQ("Sidorov", Name(Find(3)));
  EXPECT_DOUBLE_EQ(300, Sector("Salary")->GetBufFloat(Find(3)));
  EXPECT_EQ(sdtMemo, Sector("Name")->DataType());
  // Filling the relation from the table does not count as a change.
  EXPECT_FALSE(Dm->Modified());
  EXPECT_ANSI_EQ("Staff", Dm->Identifier());
}

// A load large enough to take its records, texts and key index from
// shared blocks: every value arrives, later writes into the loaded texts
// work, and closing gives back all the memory the load took.
TEST_P(DataManOpen, ALargeLoadKeepsEveryValueAndGivesItsMemoryBack) {
  constexpr Integer rows = 2000;
  Exec("alter table Staff add Born date");
  Exec("alter table Staff add Hired datetime");
  // The recursion starts at 5, behind the fixture's four rows, so the highest ID is also the row
  // count. Every fifth Dept and every seventh Born is null, which mixes nulls into the load at
  // different steps.
  Exec("with recursive n(i) as (select 5 union all select i + 1 from n where i < " + std::to_string(rows) +
       ") insert into Staff select i, case when i % 5 = 0 then null else 'Отдел ' || (i % 13) end, "
       "'Сотрудник ' || i, i * 2.5, case when i % 7 = 0 then null else date('1950-01-01', '+' || i || ' days') end, "
       "strftime('%Y-%m-%d %H:%M:%f', '2000-01-01', '+' || (i * 61) || ' seconds') from n");
  AddField(Dm.get(), "Born", plat::ftDate);
  AddField(Dm.get(), "Hired", plat::ftDateTime);
  // The base is taken after the two fields are added and just before the open, so the comparison
  // at the end covers only what Open takes and Close returns.
  const Int64 base = StaticMemoryUsage.load();
  Dm->Open();
  ASSERT_EQ(rows, Dm->RecordCount());
  const double born = plat::EncodeDate(1950, 1, 1);
  const double hired = plat::EncodeDate(2000, 1, 1);
  for (Integer id = 5; id <= rows; ++id) {
    void* rec = Find(id);
    ASSERT_NE(nullptr, rec) << id;
    ASSERT_ANSI_EQ("Сотрудник " + std::to_string(id), Name(rec)) << id;
    // A null text reads as an empty string, so the expected Dept of every fifth row is empty.
    ASSERT_ANSI_EQ(id % 5 == 0 ? AnsiString() : "Отдел " + std::to_string(id % 13), Sector("Dept")->GetBufString(rec));
    ASSERT_DOUBLE_EQ(id * 2.5, Sector("Salary")->GetBufFloat(rec)) << id;
    ASSERT_EQ(id % 7 == 0, Sector("Born")->BufIsNull(rec) != 0) << id;
    // The stand-in hands date columns out as their texts: only the real
    // adapter gives date fields.
    if (GetParam() != TQueryPath::Adapter) continue;
    if (id % 7 != 0) ASSERT_EQ(static_cast<Integer>(born) + id, Sector("Born")->GetBufInteger(rec)) << id;
    // Each row is 61 seconds further on, and a day has 86400 seconds: row 2000 lies 122000
    // seconds, about 1.412 days, after the start. The tolerance of 1e-8 day is a little under a
    // millisecond.
    ASSERT_NEAR(hired + id * 61 / 86400.0, Sector("Hired")->GetBufFloat(rec), 1e-8) << id;
  }
  // The first four rows were there before the Born column was added, so they hold null in it.
  EXPECT_TRUE(Sector("Born")->BufIsNull(Find(1)));
  EXPECT_ANSI_EQ("Ivanov", Name(Find(1)));
  // Neighbouring rows get a longer text, a cleared one and a shorter one. Row 10 is then read to
  // show that these writes did not spill into a text nobody touched.
  Sector("Name")->SetBufString(Find(7), AnsiString(40, 'L'));
  Sector("Name")->BufClear(Find(8));
  Sector("Dept")->SetBufString(Find(9), "X");
  EXPECT_ANSI_EQ(AnsiString(40, 'L'), Name(Find(7)));
  EXPECT_TRUE(Sector("Name")->BufIsNull(Find(8)));
  EXPECT_ANSI_EQ("X", Sector("Dept")->GetBufString(Find(9)));
  EXPECT_ANSI_EQ("Сотрудник 10", Name(Find(10)));
  Dm->Close();
  EXPECT_EQ(base, StaticMemoryUsage.load());
}

// A whole pump of a large result reads its stored rows by index: records
// follow the rows' order, texts and nulls arrive, and the result is left
// past its last row, as a walk with its cursor would leave it.
TEST_P(DataManOpen, AWholePumpTakesTheRowsInOrderAndEndsPastTheLast) {
  // With an empty script Open loads nothing, so every record comes from the explicit PumpData
  // below.
  Dm->Script()->SetScriptText("");
  Dm->Open();
  Exec("with recursive n(i) as (select 5 union all select i + 1 from n where i < 400) insert into Staff "
       "select i, case when i % 3 = 0 then null else 'Отдел ' || i end, 'Сотрудник ' || i, i * 0.5 from n");
  // Descending order differs from both the insertion order and the key order, so records that
  // follow the rows can be told apart from sorted ones: record i must hold ID 400 - i.
  TOwned<plat::TDataSet> rows(Query->OpenQuery("select * from Staff order by ID desc"));
  Dm->PumpData(rows.get(), nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(rows->Eof());
  ASSERT_EQ(400, Dm->RecordCount());
  for (Integer i = 0; i < Dm->RecordCount(); ++i) {
    const Integer id = 400 - i;
    void* rec = Dm->GetRecord(i);
    ASSERT_EQ(id, Sector("ID")->GetBufInteger(rec)) << i;
    // IDs 1 to 4 are the fixture's own rows, which do not follow the generated pattern.
    if (id < 5) continue;
    ASSERT_ANSI_EQ("Сотрудник " + std::to_string(id), Name(rec)) << id;
    ASSERT_EQ(id % 3 == 0, Sector("Dept")->BufIsNull(rec) != 0) << id;
    ASSERT_DOUBLE_EQ(id * 0.5, Sector("Salary")->GetBufFloat(rec)) << id;
  }
  EXPECT_ANSI_EQ("Ivanov", Name(Dm->GetRecord(399)));
}

// After a whole pump the result looks as a walk with its cursor leaves it,
// on either side of the size from which the stored rows are read straight:
// at its end on the last row, able to move again, and a result that
// watches its moves has seen one move a row.
TEST_P(DataManOpen, AWholePumpLeavesTheResultAsAWalkWithItsCursorWould) {
  Dm->Script()->SetScriptText("");
  // 0 and 1 are the edge cases of a cursor walk, and 255 to 257 lie around the size at which the
  // way of reading changes.
  for (const Integer count : {0, 1, 255, 256, 257}) {
    for (const bool watched : {false, true}) {
      SCOPED_TRACE(testing::Message() << count << " rows, watched " << watched);
      Exec("delete from Staff");
      if (count > 0)
        Exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < " + std::to_string(count) +
             ") insert into Staff select i, case when i % 3 = 0 then null else 'D' || i end, 'N' || i, i from n");
      // The manager is kept between passes, so reopening with the empty script drops the records
      // of the previous pass before the next pump.
      Dm->Close();
      Dm->Open();
      TOwned<plat::TDataSet> rows(Query->OpenQuery("select * from Staff order by ID"));
      Integer before = 0, after = 0;
      if (watched) {
        // The handlers are set after the query is open, so moves made while opening it are not
        // counted.
        rows->BeforeScroll = [&](plat::TDataSet*) { ++before; };
        rows->AfterScroll = [&](plat::TDataSet*) { ++after; };
      }
      Dm->PumpData(rows.get(), nullptr, nullptr, nullptr, nullptr);
      ASSERT_EQ(count, Dm->RecordCount());
      EXPECT_EQ(count, rows->RecordCount());
      EXPECT_TRUE(rows->Eof());
      // Only an empty result is at its beginning and its end at once.
      EXPECT_EQ(count == 0, rows->Bof());
      // An empty result still sees one move, that of First. One row gives two, First and the step
      // past the end, and 255 rows give 256.
      if (watched) {
        // First, then a step onto each row and one past the last.
        EXPECT_EQ(count + 1, before);
        EXPECT_EQ(count + 1, after);
      }
      if (count == 0) continue;
      // Being past the end leaves the last row current, and as the IDs run from 1 its ID equals
      // the count.
      EXPECT_EQ(count, rows->FieldByName("ID")->AsInteger());
      EXPECT_EQ(count, Sector("ID")->GetBufInteger(Dm->GetRecord(count - 1)));
      EXPECT_ANSI_EQ("N" + std::to_string(count), Name(Dm->GetRecord(count - 1)));
      EXPECT_EQ(count % 3 == 0, Sector("Dept")->BufIsNull(Dm->GetRecord(count - 1)) != 0);
      // From the end, Prior goes to the row before the last: 256 after 257 rows. With a single row
      // there is none before it, so the cursor reports the beginning and stays on ID 1.
      rows->Prior();
      EXPECT_EQ(count == 1, rows->Bof());
      EXPECT_EQ(count == 1 ? 1 : count - 1, rows->FieldByName("ID")->AsInteger());
      rows->First();
      EXPECT_EQ(1, rows->FieldByName("ID")->AsInteger());
    }
  }
}

TEST_P(DataManOpen, TwoPumpStatementsLoadInStatementOrder) {
  // No index fields are set, so the records keep the order of loading: statement 0 brings 3 and 4,
  // then statement 1 adds 1 and 2 behind them.
  Dm->SetSQL(swPumpData, 0, "select * from Staff where ID > 2");
  Dm->SetSQL(swPumpData, 1, "select * from Staff where ID <= 2");
  Dm->Open();
  EXPECT_ANSI_EQ("3,4,1,2", Keys());
}

TEST_P(DataManOpen, MapFieldsFeedsASectorFromAnotherColumn) {
  Exec("alter table Staff add ProgTitle varchar(30)");
  Exec("update Staff set ProgTitle = 'T' || ID");
  AddField(Dm.get(), "Title", plat::ftString, 30);
  // The left name is the sector and the right one the column it is read from. The mapping must be
  // set before Open, which does the loading.
  Dm->SetInfo("MapFields", 0, "Title=ProgTitle");
  Dm->Open();
  ASSERT_NE(nullptr, Find(2));
  EXPECT_ANSI_EQ("T2", Sector("Title")->GetBufString(Find(2)));
}

TEST_P(DataManOpen, CheckSourceRefusingEveryRowCreatesNoRecord) {
  Dm->Script()->SetScriptText("");
  Dm->Open();
  ASSERT_EQ(0, Dm->RecordCount());
  qrvtest::TOwned<plat::TDataSet> rows(Query->OpenQuery("select * from Staff order by ID"));
  std::vector<std::pair<void*, Integer>> calls;
  Integer count = 0;
  // The filter refuses each row, yet the progress callback still runs once a row, with a null
  // record because none was created.
  Dm->PumpData(
      rows.get(), nullptr, [](plat::TDataSet*) { return false; },
      [&](plat::TDataSet*, void* rec, Integer index, Integer total) {
        calls.emplace_back(rec, index);
        count = total;
      },
      nullptr);
  EXPECT_EQ(0, Dm->RecordCount());
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ(4, count);
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(nullptr, calls[i].first);
    // The reported index runs two ahead of the zero-based call number: the four calls give 2, 3, 4
    // and 5, while the total stays 4.
    EXPECT_EQ(static_cast<Integer>(i) + 2, calls[i].second);
  }
}

TEST_P(DataManOpen, ColumnsOfAnotherWidthAreConvertedNotSkipped) {
  // An expression column has no declared type: SQLite hands 64-bit integers
  // and texts read as memos; the sectors are 32-bit and variable text.
  Dm->SetSQL(swPumpData, 0, "select ID * 1 as ID, Dept || '' as Dept, Name, Salary from Staff");
  Dm->SetOptions(DefaultDataManagerOptions & ~DmoBit(dmoCheckStructure));
  Dm->Open();
  ASSERT_EQ(4, Dm->RecordCount());
  // Finding the row by a 32-bit key shows that the wider ID values did reach the sector; a skipped
  // column would leave no key to find.
  ASSERT_NE(nullptr, Find(4));
  EXPECT_ANSI_EQ("IT", Sector("Dept")->GetBufString(Find(4)));
  EXPECT_ANSI_EQ("Abramov", Name(Find(4)));
}

TEST_P(DataManOpen, AFailingOpenCleansUpAndReportsClosed) {
  std::vector<TDataOperation> after;
  Dm->AfterOperation = [&](TDataManager*, TDataOperation op) { after.push_back(op); };
  // Statement 0 is good and statement 1 fails, so the open breaks off after the loading has begun
  // and has something to undo.
  Dm->SetSQL(swPumpData, 1, "select * from NoSuchTable");
  EXPECT_ANY_THROW(Dm->Open());
  EXPECT_FALSE(Dm->Active());
  // The relation is gone and no field keeps a sector, so the fields can be given new ones by the
  // next open.
  EXPECT_EQ(nullptr, Dm->Relation());
  EXPECT_EQ(0, Dm->RecordCount());
  for (Integer i = 0; i < Dm->FieldCount(); ++i) EXPECT_EQ(nullptr, Dm->GetField(i)->Sector());
  // AfterOperation reports only what was completed; the failed open leaves no entry.
  EXPECT_TRUE(after.empty());
  // The replacement is valid but returns no rows, so the same manager opens with the four rows of
  // statement 0.
  Dm->SetSQL(swPumpData, 1, "select * from Staff where 0 = 1");
  Dm->Open();
  EXPECT_EQ(4, Dm->RecordCount());
  // The list was never cleared, so exactly these two entries also show that the failed attempt
  // added none.
  EXPECT_EQ(std::vector<TDataOperation>({doInit, doOpen}), after);
  // The handler refers to a local list, while the manager belongs to the fixture and outlives this
  // body. Without the reset, an operation during its destruction could write to a list that no
  // longer exists.
  Dm->AfterOperation = nullptr;
}

TEST_P(DataManOpen, CheckStructureCompletesTheTable) {
  AddField(Dm.get(), "Phone", plat::ftString, 15);
  Dm->Open();
  // The count skips nulls, so it is 0 for a new column without values; if Open had not added
  // Phone, the query itself would fail.
  EXPECT_ANSI_EQ("0", Scalar("select count(Phone) from Staff"));
  Dm->Close();
  Exec("update Staff set Phone = '555' where ID = 1");
  // The value was written straight to the table while the manager was closed, so only a fresh load
  // can bring it into the new sector.
  Dm->Reopen();
  ASSERT_NE(nullptr, Find(1));
  EXPECT_ANSI_EQ("555", Sector("Phone")->GetBufString(Find(1)));
}

}  // namespace
