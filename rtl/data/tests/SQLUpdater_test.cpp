// The SQL updater: the exact statements and parameter order it builds from a
// dataset's fields, running statement groups row by row on SQLite in both
// placeholder modes, values taken from record buffers (nulls, blobs, wide
// and boolean values), and a failing group rolled back as a whole.
#include "SQLUpdater.h"

#include "ArrayDataSet.h"
#include "PrintAnsi.h"
#include "QueryPaths.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qrv;
using plat::TComPtr;

namespace {

using plat::TOwned;

// ID, Name, a "!" field that takes part in no statement, and a blob.
TOwned<plat::TArrayDataSet> PeopleDataSet() {
  TOwned<plat::TArrayDataSet> ds(plat::Construct<plat::TArrayDataSet>());
  ds->FieldDefs()->Add("ID", plat::ftInteger);
  ds->FieldDefs()->Add("Name", plat::ftString, 40);
  ds->FieldDefs()->Add("!Mark", plat::ftInteger);
  ds->FieldDefs()->Add("Photo", plat::ftBlob);
  ds->Open();
  return ds;
}

// Photo is left untouched here, so it stays null unless a test fills it. After Post the dataset
// still stands on the new row, which lets a caller go straight on to Edit it.
void AppendPerson(plat::TDataSet* ds, Integer id, const AnsiString& name) {
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(id);
  ds->FieldByName("Name")->SetAsString(name);
  ds->FieldByName("!Mark")->SetAsInteger(7);
  ds->Post();
}

// Joins the parameter names in binding order, with a separator before each name but the first: ID
// and Name give "ID;Name", and a query without parameters gives an empty string.
AnsiString ParamNames(TQueryInfo* query) {
  AnsiString names;
  for (Integer i = 0; i < query->ParamCount(); ++i) names += (i ? ";" : "") + query->ParamName(i);
  return names;
}

// Runs on both query paths; options are the stand-in's placeholder mode
// (the adapter has its own).
class SQLUpdaterTest : public testing::TestWithParam<qrvtest::TQueryPath> {
 protected:
  // The old database is released before the new one is built, since plain assignment would
  // construct the new one while the old was still open. The option value is part of the file name
  // (db0.sqlite, db1.sqlite), so a test that loops over both modes starts each pass with an empty
  // T.
  void Connect(Integer options) {
    Db.reset();
    Db = std::make_unique<qrvtest::TTestDatabase>(GetParam(), Folder.File("db" + std::to_string(options) + ".sqlite"),
                                                  options);
    Db->Exec("create table T (ID integer primary key, FullName varchar(40), Photo blob)");
  }
  AnsiString Rows() { return Db->Scalar("select group_concat(ID || '=' || FullName, ',') from T"); }
  // Asks the manager which mode is in force instead of trusting the value given to Connect,
  // because that value does not decide it on every query path.
  bool Named() { return (Db->Manager()->GetOptions() & qoNamedParams) != 0; }

  // Declared before Db on purpose: members are destroyed in reverse order, so the database goes
  // first while its folder object still exists.
  qrvtest::TTempFolder Folder;
  std::unique_ptr<qrvtest::TTestDatabase> Db;
};
QRV_ON_BOTH_QUERY_PATHS(SQLUpdaterTest);

// Only the text and the parameter order are compared; nothing is run, so the unmapped cases may
// use Name although T has no such column. Parameters follow the placeholders, which puts the key
// last in an update and first in an insert. A mapping renames the column and the parameter alike,
// and the section name is matched without regard to case.
TEST_P(SQLUpdaterTest, StatementsBuiltFromFields) {
  Connect(0);
  auto ds = PeopleDataSet();
  TAnsiStrings fullName;
  fullName.Add("Name=FullName");
  struct {
    const char* Section;
    TAnsiStrings* Mapping;
    const char* Sql;
    const char* Params;
  } cases[] = {
      {"ModifyData", nullptr, "update T set Name = ?, Photo = ? where ID = ?", "Name;Photo;ID"},
      {"modifydata", nullptr, "update T set Name = ?, Photo = ? where ID = ?", "Name;Photo;ID"},
      {"DeleteData", nullptr, "delete from T where ID = ?", "ID"},
      {"InsertData", nullptr, "insert into T (ID, Name, Photo) values (?, ?, ?)", "ID;Name;Photo"},
      {"PumpData", nullptr, "insert into T (ID, Name, Photo) values (?, ?, ?)", "ID;Name;Photo"},
      {"ModifyData", &fullName, "update T set FullName = ?, Photo = ? where ID = ?", "FullName;Photo;ID"},
      {"InsertData", &fullName, "insert into T (ID, FullName, Photo) values (?, ?, ?)", "ID;FullName;Photo"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Section);
    TSQLUpdater updater(Db->Manager(), "T", "ID", c.Mapping);
    // Each case has its own updater, so the first index is 0. The check after it is an ASSERT
    // because the lines below dereference Query(0).
    Integer index = updater.AppendQueryFromFields(ds.get(), c.Section);
    ASSERT_EQ(index, 0);
    EXPECT_ANSI_EQ(c.Sql, updater.Query(0)->Updater()->GetSQL());
    EXPECT_ANSI_EQ(c.Params, ParamNames(updater.Query(0)));
  }
}

// Table, key and column names become part of the statement text and cannot be bound as values, so
// anything but a plain identifier is refused while the statement is being built. The refusal must
// also leave the updater empty, with no half-made query to run later.
TEST_P(SQLUpdaterTest, NamesFormattedIntoStatementsMustBePlainIdentifiers) {
  Connect(0);
  auto ds = PeopleDataSet();
  TAnsiStrings badColumn;
  // Pasted in as it stands, this name would turn the insert into "insert into T (ID, Name) values
  // (1, 2, 3); drop table T; --" with the rest commented out.
  badColumn.Add("Name=Name) values (1, 2, 3); drop table T; --");
  struct {
    const char* Name;
    const char* Table;
    const char* Key;
    TAnsiStrings* Mapping;
    const char* Section;
  } cases[] = {
      {"table", "T; drop table T", "ID", nullptr, "InsertData"},
      {"table of a delete", "T where 1 = 1 --", "ID", nullptr, "DeleteData"},
      {"key", "T", "ID = ID or ID", nullptr, "ModifyData"},
      {"key of a delete", "T", "1 = 1 or ID", nullptr, "DeleteData"},
      {"mapped column", "T", "ID", &badColumn, "InsertData"},
      {"mapped column of an update", "T", "ID", &badColumn, "ModifyData"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSQLUpdater updater(Db->Manager(), c.Table, c.Key, c.Mapping);
    EXPECT_THROW(updater.AppendQueryFromFields(ds.get(), c.Section), plat::EDatabaseError);
    EXPECT_EQ(updater.QueryCount(), 0);
  }
  EXPECT_ANSI_EQ("0", Db->Scalar("select count(*) from T")) << "the table is still there";
}

// With a null manager, appending reports -1 instead of raising, even for a null dataset. The last
// four calls have no expectations of their own: they pass by not raising, so callers may hand the
// -1 straight on.
TEST_P(SQLUpdaterTest, WithoutConnectionNothingIsAppendedOrRun) {
  auto ds = PeopleDataSet();
  TSQLUpdater updater(static_cast<IQueryManager*>(nullptr), "T", "ID");
  EXPECT_EQ(updater.AppendQuery("delete from T"), -1);
  EXPECT_EQ(updater.AppendQueryFromFields(ds.get(), "DeleteData"), -1);
  EXPECT_EQ(updater.AppendQueryFromFields(nullptr, "DeleteData"), -1);
  EXPECT_EQ(updater.QueryCount(), 0);
  updater.AppendParamFields(ds.get(), "", -1);
  updater.ProcessFields(-1);
  updater.BeginUpdates();
  updater.EndUpdates(true);
}

// The field is looked up when parameters are attached, so a wrong name shows up before any row is
// processed. The message text is compared exactly.
TEST_P(SQLUpdaterTest, AMissingFieldNameRaises) {
  Connect(0);
  auto ds = PeopleDataSet();
  TSQLUpdater updater(Db->Manager());
  Integer index = updater.AppendQuery("delete from T where ID = ?");
  try {
    updater.AppendParamFields(ds.get(), "Code", index);
    FAIL() << "no exception";
  } catch (const plat::Exception& e) {
    EXPECT_ANSI_EQ("Поле с именем \"Code\" не найдено", e.Message());
  }
}

TEST_P(SQLUpdaterTest, ProcessRunsOneOrAllStatementsInOrder) {
  Connect(0);
  Db->Exec("create table L (N varchar(4))");
  TSQLUpdater updater(Db->Manager());
  for (const char* n : {"a", "b", "c"})
    ASSERT_GE(updater.AppendQuery(AnsiString("insert into L values ('") + n + "')"), 0);
  ASSERT_EQ(updater.QueryCount(), 3);
  // An index of -1 runs the whole group in order, giving a, b, c. Indexes 5 and 3 lie past the
  // last one, 2, and do nothing, so the null record does no harm; index 1 then adds the second b.
  updater.ProcessFields(-1);
  updater.ProcessFields(5);
  updater.ProcessSectors(nullptr, 3);
  updater.ProcessFields(1);
  EXPECT_ANSI_EQ("a,b,c,b", Db->Scalar("select group_concat(N, ',') from (select N from L order by rowid)"));
  updater.Clear();
  EXPECT_EQ(updater.QueryCount(), 0);
}

// Inserts, renames and deletes rows of a dataset through one group, in both
// placeholder modes (named mode rewrites "?" when the group opens).
TEST_P(SQLUpdaterTest, RowsOfADatasetRunInBothPlaceholderModes) {
  for (Integer options : {0, 1}) {
    SCOPED_TRACE(options);
    Connect(options);
    auto ds = PeopleDataSet();
    AppendPerson(ds.get(), 1, "Иванов");
    AppendPerson(ds.get(), 2, "it's");
    // The dataset is still on the row appended last, so the blob goes to ID 2 and the Photo of ID
    // 1 stays null.
    ds->Edit();
    // The explicit length keeps the zero byte inside the value; without it the string would end
    // after "a". The three bytes are read back below as hex 610062.
    ds->FieldByName("Photo")->SetAsString(AnsiString("a\0b", 3));
    ds->Post();
    TAnsiStrings mapping;
    mapping.Add("Name=FullName");
    TSQLUpdater updater(Db->Manager(), "T", "ID", &mapping);
    ASSERT_EQ(updater.AppendQueryFromFields(ds.get(), "InsertData"), 0);
    // The group must be opened before the text is checked, since the named form exists only from
    // this point on.
    updater.BeginUpdates();
    if (Named())
      EXPECT_ANSI_EQ("insert into T (ID, FullName, Photo) values (:ID, :FullName, :Photo)",
                     updater.Query(0)->Updater()->GetSQL());
    for (ds->First(); !ds->Eof(); ds->Next()) updater.ProcessFields(-1);
    updater.EndUpdates(true);
    EXPECT_ANSI_EQ("1=Иванов,2=it's", Rows());
    EXPECT_ANSI_EQ("null", Db->Scalar("select typeof(Photo) from T where ID = 1"));
    EXPECT_ANSI_EQ("610062", Db->Scalar("select hex(Photo) from T where ID = 2"));

    // Emptying the updater makes the indexes start again, so the update is 0 and the delete is 1.
    updater.Clear();
    ASSERT_EQ(updater.AppendQueryFromFields(ds.get(), "ModifyData"), 0);
    ASSERT_EQ(updater.AppendQueryFromFields(ds.get(), "DeleteData"), 1);
    // The edit changes only the dataset; the table follows when statement 0 runs on the current
    // row. Moving to the second row before statement 1 makes the delete hit ID 2, which leaves
    // "1=Петров".
    ds->First();
    ds->Edit();
    ds->FieldByName("Name")->SetAsString("Петров");
    ds->Post();
    updater.BeginUpdates();
    updater.ProcessFields(0);
    ds->Next();
    updater.ProcessFields(1);
    updater.EndUpdates(true);
    EXPECT_ANSI_EQ("1=Петров", Rows());
  }
}

// Row 1 writes to both Log and T. Row 5 writes to Log, then fails in T on the primary key. Ending
// the group with false must undo all three successful inserts, so Log is empty and T holds just
// the row stored before the group began.
TEST_P(SQLUpdaterTest, AFailingRowRollsBackEveryStatementOfTheGroup) {
  for (Integer options : {0, 1}) {
    SCOPED_TRACE(options);
    Connect(options);
    Db->Exec("insert into T (ID, FullName) values (5, 'kept')");
    Db->Exec("create table Log (ID integer)");
    auto ds = PeopleDataSet();
    AppendPerson(ds.get(), 1, "a");
    AppendPerson(ds.get(), 5, "clash");  // the key is taken: the insert fails
    TSQLUpdater updater(Db->Manager());
    // Log comes first in the group so that the failing row has already written something that
    // needs undoing.
    Integer log = updater.AppendQuery("insert into Log (ID) values (?)");
    Integer insert = updater.AppendQuery("insert into T (ID, FullName) values (?, ?)");
    updater.AppendParamFields(ds.get(), "ID", log);
    // Fields fill the placeholders by position, so Name feeds the FullName column here without any
    // mapping.
    updater.AppendParamFields(ds.get(), "ID;Name", insert);
    updater.BeginUpdates();
    bool failed = false;
    try {
      for (ds->First(); !ds->Eof(); ds->Next()) updater.ProcessFields(-1);
    } catch (const plat::EDatabaseError&) {
      failed = true;
    }
    // Reached on success and on failure alike, so an opened group is always closed; the flag picks
    // between commit and rollback.
    updater.EndUpdates(!failed);
    EXPECT_TRUE(failed);
    EXPECT_ANSI_EQ("0", Db->Scalar("select count(*) from Log"));
    EXPECT_ANSI_EQ("5=kept", Rows());
  }
}

// Same checks with values read from a relation's record buffer instead of a dataset's current row.
class SQLUpdaterSectorsTest : public SQLUpdaterTest {
 protected:
  void SetUp() override {
    Connect(1);
    Db->Exec(
        "create table R (ID integer, Name varchar(20), Note text, W varchar(10), Flag smallint, Data blob)");
    // The insert used by these tests names no columns, so the sectors must be added in the order
    // of R's columns. They are added before Open, and the record buffer is created after it.
    Rel->AddSectors({NewSector("ID", sdtInt), NewSector("Name", sdtChar, 20), NewSector("Note", sdtMemo, 100),
                     NewSector("W", sdtWide, 10), NewSector("Flag", sdtBool), NewSector("Data", sdtBlob)});
    Rel->Open();
    Rec = Rel->InitRecord(plat::WordTrue);
  }
  // The buffer is given back through the relation that made it, which works here because fixture
  // members are destroyed only after TearDown.
  void TearDown() override { Rel->DoneRecord(Rec); }
  TSector* S(const char* name) { return Rel->SectorByName(name); }
  void Insert() {
    TSQLUpdater updater(Db->Manager());
    Integer index = updater.AppendQuery("insert into R values (?, ?, ?, ?, ?, ?)");
    updater.AppendParamSectors(Rel.get(), "", index);
    updater.BeginUpdates();
    updater.ProcessSectors(Rec, -1);
    updater.EndUpdates(true);
  }

  TOwned<TRelation> Rel{plat::Construct<TRelation>()};
  void* Rec = nullptr;
};
QRV_ON_BOTH_QUERY_PATHS(SQLUpdaterSectorsTest);

TEST_P(SQLUpdaterSectorsTest, ValuesOfARecordBufferAreBoundByType) {
  S("ID")->SetBufInteger(Rec, 42);
  S("Name")->SetBufString(Rec, "Сидоров");
  S("Note")->SetBufString(Rec, "заметка");
  // Nine wide units need more bytes than the declared size of 10.
  S("W")->SetBufWideStr(Rec, u"ЖжЖжЖжЖжЖ");
  S("Flag")->SetBufBoolean(Rec, plat::WordTrue);
  const char bytes[] = {'a', 0, 'b'};
  plat::TMemoryStream blob;
  blob.WriteBuffer(bytes, 3);
  S("Data")->LoadFromStream(Rec, &blob);
  Insert();
  // One null column would make the whole concatenation null, so this also proves that all six
  // values arrived. A length of 3 shows Data was stored as a blob: for text SQLite would stop
  // counting at the zero byte.
  EXPECT_ANSI_EQ("42|Сидоров|заметка|ЖжЖжЖжЖжЖ|1|3",
                 Db->Scalar("select ID || '|' || Name || '|' || Note || '|' || W || '|' || Flag || '|' || "
                                "length(Data) from R"));
  EXPECT_ANSI_EQ("610062", Db->Scalar("select hex(Data) from R"));
}

// Nothing is set after InitRecord, so each sector is still null. typeof gives the word "null" for
// such a column, which keeps the concatenation from becoming null itself.
TEST_P(SQLUpdaterSectorsTest, NullSectorsBindNull) {
  Insert();
  EXPECT_ANSI_EQ("null,null,null,null,null,null",
                 Db->Scalar("select typeof(ID) || ',' || typeof(Name) || ',' || typeof(Note) || ',' || "
                                "typeof(W) || ',' || typeof(Flag) || ',' || typeof(Data) from R"));
}

// Names are handed out by position, whatever column the mark belongs to, hence "Name = :ID" in the
// first case. Marks inside quotes, brackets or comments are kept and use up no name, and an
// unclosed quote runs to the end of the text. When the names run out, the zero-based position is
// used: the third mark becomes :param2.
TEST(NamePlaceholdersTest, QuestionMarksBecomeNamesByPosition) {
  std::vector<AnsiString> names = {"ID", "Name"};
  struct {
    const char* Sql;
    const char* Named;
  } cases[] = {
      {"update T set Name = ? where ID = ?", "update T set Name = :ID where ID = :Name"},
      {"select '?' , ? from T where A = 'it''s ?' and B = ?", "select '?' , :ID from T where A = 'it''s ?' and B = :Name"},
      {"select \"a?\" from T where X = ?", "select \"a?\" from T where X = :ID"},
      {"-- why?\nselect ? /* and? */, ?, ?", "-- why?\nselect :ID /* and? */, :Name, :param2"},
      {"select 'open ?", "select 'open ?"},
      {"select [a?] from T where X = ?", "select [a?] from T where X = :ID"},
  };
  for (auto& c : cases) EXPECT_ANSI_EQ(c.Named, qrvtest::NamePlaceholders(c.Sql, names));
}

}  // namespace
