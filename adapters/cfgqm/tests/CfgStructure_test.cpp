// The table structure check on SQLite: tables created from structure
// records, columns added and rebuilt with their values, indices, renames,
// a failing rebuild that leaves the table as it was, and records that come
// malformed.
#include "CfgStructure.h"
#include "CfgTestSupport.h"
#include "PrintAnsi.h"

namespace {

using cfgtest::TRecord;
using dbgate::AnsiString;
using dbgate::Integer;

// Short names typed as the single byte in which TRecord writes a field's type.
constexpr plat::Byte ftString = plat::ftString, ftInteger = plat::ftInteger, ftFloat = plat::ftFloat,
                     ftDate = plat::ftDate, ftAutoInc = plat::ftAutoInc;

// Every test gets its own folder, database file and connected manager from the base fixture, so
// tables of one test are not seen by another.
class CfgStructure : public cfgtest::TSQLiteFixture {
 protected:
  // Table T with ID and NAME varchar(20) holding three rows.
  void MakeNames() {
    // The first name is exactly 20 characters long and fills the column, so any narrowing shows.
    // The null row shows whether a rebuild turns null into an empty string.
    Check(TRecord().Table("T", {{"ID", ftAutoInc, 0}, {"NAME", ftString, 20}}));
    Exec("insert into T (ID, NAME) values (1, 'Иванов Иван Иванович'), (2, 'Петров'), (3, null)");
  }
  AnsiString Names() {
    // group_concat skips nulls, so without coalesce the third row would vanish from the result
    // unnoticed. The inner select fixes the row order.
    return Scalar("select group_concat(coalesce(NAME, '<null>'), '|') from (select NAME from T order by ID)");
  }
};

TEST_F(CfgStructure, CreatesTableWithPrimaryKeyOfFirstAutoIncField) {
  // ID is neither the first field nor the only ftAutoInc one: the key goes to the first field of
  // that type, and ID2 gets no part in it.
  Check(TRecord().Table("Persons", {{"NAME", ftString, 30}, {"ID", ftAutoInc, 0}, {"ID2", ftAutoInc, 0}}));
  const AnsiString sql = Scalar("select sql from sqlite_schema where name = 'Persons'");
  EXPECT_NE(sql.find("constraint pk_Persons primary key (ID)"), AnsiString::npos) << sql;
  EXPECT_EQ(DeclType("Persons", "NAME"), "varchar(30)");

  // A plain integer field named ID makes no key; the type decides, not the name.
  Check(TRecord().Table("Plain", {{"ID", ftInteger, 0}}));
  EXPECT_EQ(Scalar("select sql from sqlite_schema where name = 'Plain'").find("constraint"), AnsiString::npos);
}

TEST_F(CfgStructure, AddsMissingColumnAndLeavesUpToDateTableAlone) {
  MakeNames();
  Exec("alter table T add EXTRA integer");
  const TRecord wanted = TRecord().Table("T", {{"ID", ftAutoInc, 0}, {"NAME", ftString, 20}, {"AGE", ftInteger, 0}});
  Check(wanted);
  EXPECT_EQ(DeclType("T", "AGE"), "integer");
  EXPECT_EQ(DeclType("T", "EXTRA"), "integer") << "a column only the database has stays";
  EXPECT_EQ(Names(), "Иванов Иван Иванович|Петров|<null>");

  // SQLite raises schema_version with each schema change, so an equal number after the second
  // check proves that no DDL was run. It is read after the first check, which did add a column.
  const AnsiString version = SchemaVersion();
  Check(wanted);
  EXPECT_EQ(SchemaVersion(), version) << "an up-to-date table gets no DDL";
}

TEST_F(CfgStructure, StringWidthChangesKeepOrCutValues) {
  struct Case {
    Integer Size;
    const char* Type;
    const char* Names;
  } cases[] = {{40, "varchar(40)", "Иванов Иван Иванович|Петров|<null>"},
               {6, "varchar(6)", "Иванов|Петров|<null>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    // Without the drop, the second round would find the widened table still there, and inserting
    // IDs 1 to 3 again would break the primary key.
    Exec("drop table if exists T");
    MakeNames();
    Check(TRecord().Table("T", {{"ID", ftAutoInc, 0}, {"NAME", ftString, c.Size}}));
    EXPECT_EQ(DeclType("T", "NAME"), c.Type);
    EXPECT_EQ(Names(), c.Names);
  }
}

TEST_F(CfgStructure, RebuildWritesBackByWholeSixtyFourBitKeys) {
  // Keys that agree in their low 32 bits, and negative ones: a key cut to
  // 32 bits would put one row's value into another.
  Exec("create table W (ID integer not null primary key, NAME varchar(10))");
  // 4294967301 is 2^32 + 5 and shares its low half with 5. -4294967297 and 9223372036854775807
  // both have all low 32 bits set, as -1 does. With cut keys these five rows would fall into two
  // groups that overwrite each other.
  Exec("insert into W (ID, NAME) values (5, 'five'), (4294967301, 'big'), (-1, 'minus'), (-4294967297, 'low'), "
       "(9223372036854775807, 'top')");
  // Widening NAME from 10 to 30 is what forces the rebuild.
  Check(TRecord().Table("W", {{"ID", ftAutoInc, 0}, {"NAME", ftString, 30}}));
  EXPECT_EQ(DeclType("W", "NAME"), "varchar(30)");
  EXPECT_EQ(Scalar("select group_concat(ID || '=' || coalesce(NAME, '<null>'), '|') from (select * from W order by ID)"),
            "-4294967297=low|-1=minus|5=five|4294967301=big|9223372036854775807=top");
}

// A comma is read as the decimal sign, so '1,5' becomes 1.5. Conversion to integer drops the
// fraction, '12,7' giving 12 and not 13, and text that is no number gives 0. A number turned into
// a string is cut to the new width, 123456 to "123", and null stays null.
TEST_F(CfgStructure, ChangedTypesConvertTheirValues) {
  struct Case {
    const char* Name;
    const char* OldType;
    const char* V1;
    const char* V2;
    plat::Byte NewType;
    Integer NewSize;
    const char* Expected;  // typeof:value of rows 1 and 2
  } cases[] = {
      {"integer to string", "integer", "12", "-7", ftString, 10, "text:12|text:-7"},
      {"string with comma to float", "varchar(10)", "'1,5'", "'2'", ftFloat, 0, "real:1.5|real:2.0"},
      {"string to integer", "varchar(10)", "'12,7'", "'x'", ftInteger, 0, "integer:12|integer:0"},
      {"string cut to a narrower string", "integer", "123456", "null", ftString, 3, "text:123|null:<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Exec("drop table if exists C");
    // The table is made by plain SQL, so the old column has exactly the type the case names and
    // only the check under test converts it.
    Exec(AnsiString("create table C (ID integer not null primary key, V ") + c.OldType + ")");
    Exec(AnsiString("insert into C (ID, V) values (1, ") + c.V1 + "), (2, " + c.V2 + ")");
    Check(TRecord().Table("C", {{"ID", ftAutoInc, 0}, {"V", c.NewType, c.NewSize}}));
    // typeof is compared too, because the text 12 and the integer 12 would look the same in the
    // joined result.
    EXPECT_EQ(Scalar("select group_concat(typeof(V) || ':' || coalesce(V, '<null>'), '|') from "
                     "(select V from C order by ID)"),
              c.Expected);
  }
}

TEST_F(CfgStructure, DatesAndFloatsConvertBothWays) {
  Exec("create table D (ID integer not null primary key, V date, S varchar(12))");
  // A null stream is accepted without an exception.
  Manager->CheckStructure(nullptr);
  dbgate::TQueryPtr insert = Manager->NewQuery();
  Manager->SetQuerySQL(insert.get(), "insert into D (ID, V, S) values (1, :V, '01.02.2024')");
  plat::TParam* v = Manager->CreateQueryParam(insert.get());
  v->SetName("V");
  // Day 45323 is 1 February 2024, the same day that S holds as the text 01.02.2024, read day
  // first. Binding it as a parameter stores it in the adapter's own date form.
  v->SetAsDate(45323);
  Manager->ExecuteQuery(insert.get());
  // One check converts two columns in opposite directions: V from date to the day number, S from
  // text to a date.
  Check(TRecord().Table("D", {{"ID", ftAutoInc, 0}, {"V", ftFloat, 0}, {"S", ftDate, 0}}));
  EXPECT_EQ(Scalar("select V from D"), "45323");
  dbgate::TQueryPtr read = Manager->OpenSelect("select S from D");
  EXPECT_EQ(read->Fields()->Fields(0)->AsDateTime(), 45323.0);
}

TEST_F(CfgStructure, IndexedColumnIsRebuiltAndItsIndexRecreated) {
  // The two records differ only in the width of NAME, so the second check has to rebuild a column
  // that T_NAME already covers. Compound(2) announces the two entries that follow it.
  const auto record = [](Integer size) {
    return TRecord().Compound(2).Table("T", {{"ID", ftAutoInc, 0}, {"NAME", ftString, size}}).Index("T", {{"T_NAME", "NAME"}});
  };
  Check(record(20));
  Exec("insert into T (ID, NAME) values (1, 'Иванов'), (2, 'Петров')");
  ASSERT_TRUE(Manager->ObjectExists("T_NAME", dbgate::otIndex));

  Check(record(40));
  EXPECT_EQ(DeclType("T", "NAME"), "varchar(40)");
  EXPECT_TRUE(Manager->ObjectExists("T_NAME", dbgate::otIndex));
  EXPECT_EQ(Scalar("select group_concat(NAME, '|') from (select NAME from T order by ID)"), "Иванов|Петров");
  // The index must come back with its one column, not merely exist under its name.
  EXPECT_EQ(Scalar("select count(*) from pragma_index_info('T_NAME')"), "1");
}

TEST_F(CfgStructure, FailedRebuildLeavesTableAndValuesAsTheyWere) {
  MakeNames();
  // The write-back of row 2 fails after row 1 was written.
  Exec("create trigger T_FAIL before update on T when new.ID = 2 begin select raise(abort, 'injected'); end");
  // Taken after the trigger is created, as that is a schema change itself.
  const AnsiString version = SchemaVersion();
  try {
    Check(TRecord().Table("T", {{"ID", ftAutoInc, 0}, {"NAME", ftString, 40}}));
    ADD_FAILURE() << "the rebuild went through";
  } catch (const plat::Exception& e) {
    // The trigger's own text must arrive in the exception, which shows that the rebuild failed at
    // the write-back of row 2 and not earlier for another reason.
    EXPECT_NE(AnsiString(e.what()).find("injected"), AnsiString::npos) << e.what();
  }
  // Type, values and schema version are all back at their old state, so the column change is
  // undone together with the write to row 1.
  EXPECT_EQ(DeclType("T", "NAME"), "varchar(20)");
  EXPECT_EQ(Names(), "Иванов Иван Иванович|Петров|<null>");
  EXPECT_EQ(SchemaVersion(), version);
}

TEST_F(CfgStructure, IndexEntriesCreateOnlyMissingIndices) {
  Check(TRecord().Compound(2).Table("T", {{"ID", ftAutoInc, 0}, {"A", ftInteger, 0}, {"B", ftInteger, 0}})
            .Index("T", {{"T_AB", "A; B"}}));
  EXPECT_EQ(Scalar("select group_concat(name, ',') from pragma_index_info('T_AB')"), "A,B");
  const AnsiString version = SchemaVersion();
  // An index entry can stand alone, without its table's entry. The index is found by name, so
  // nothing is created, and the list "A;B" without the blank means the same columns.
  Check(TRecord().Index("T", {{"T_AB", "A;B"}}));
  EXPECT_EQ(SchemaVersion(), version);
}

TEST_F(CfgStructure, RenameFieldMovesValuesAndIgnoresMissingColumn) {
  MakeNames();
  EXPECT_TRUE(Manager->RenameField("T", "NAME", "FULLNAME"));
  EXPECT_EQ(DeclType("T", "FULLNAME"), "varchar(20)");
  EXPECT_EQ(DeclType("T", "NAME"), "");
  EXPECT_EQ(Scalar("select FULLNAME from T where ID = 2"), "Петров");

  const AnsiString version = SchemaVersion();
  // A missing column counts as success, so a rename can be repeated after it has been done.
  EXPECT_TRUE(Manager->RenameField("T", "NOSUCH", "OTHER"));
  EXPECT_EQ(SchemaVersion(), version);
}

TEST_F(CfgStructure, UnsafeNamesAreRefusedBeforeAnyStatement) {
  const AnsiString version = SchemaVersion();
  EXPECT_THROW(Check(TRecord().Table("T;drop table X", {{"ID", ftAutoInc, 0}})), plat::EDatabaseError);
  // T and ID would pass; only the second field is bad. The unchanged schema version shows that all
  // names are checked before the table is created, not one by one along the way.
  EXPECT_THROW(Check(TRecord().Table("T", {{"ID", ftAutoInc, 0}, {"A B", ftInteger, 0}})), plat::EDatabaseError);
  EXPECT_THROW(Manager->CreateIndex("I", "T", "A) ; drop table T; --"), plat::EDatabaseError);
  EXPECT_EQ(SchemaVersion(), version);
}

TEST(CfgStructureRecord, ReadsEntriesAndSurvivesBadRecords) {
  const AnsiString longName(40, 'N');
  // The unknown kind has no body here, so the reader must go on right after its name to find the
  // table and index entries behind it.
  auto entries = dbgate::ReadStructure(TRecord().Compound(3).Str("SOMETHING").Table("T", {{longName, ftString, 5}})
                                           .Index("T", {{"I1", "A;B"}}).Data());
  ASSERT_EQ(entries.size(), 2u) << "an unknown kind is skipped";
  EXPECT_TRUE(entries[0].IsTable);
  ASSERT_EQ(entries[0].Fields.size(), 1u);
  EXPECT_EQ(entries[0].Fields[0].Name, AnsiString(32, 'N'));
  // The name is cut from 40 to 32 characters, yet all 40 must be consumed: otherwise the type and
  // size would be read from the rest of the name and 5 would not come out.
  EXPECT_EQ(entries[0].Fields[0].Size, 5);
  ASSERT_EQ(entries[1].Indices.size(), 1u);
  EXPECT_EQ(entries[1].Indices[0].Fields, "A;B");

  // Counts and lengths beyond the data end the lists instead of running on.
  entries = dbgate::ReadStructure(TRecord().Str("TABLE").Str("T").Int(0x7FFFFFFF).Str("A").Data());
  ASSERT_EQ(entries.size(), 1u);
  // The count promises 2147483647 fields but the data ends after one name, so at most that one
  // begun field may be listed.
  EXPECT_LE(entries[0].Fields.size(), 1u);
  entries = dbgate::ReadStructure(TRecord().Str("TABLE").Int(1000).Data());
  ASSERT_EQ(entries.size(), 1u);
  // A name length of 1000 with no bytes behind it gives an empty name, while the entry itself is
  // kept.
  EXPECT_EQ(entries[0].Table, "");
  EXPECT_TRUE(dbgate::ReadStructure("").empty());
  // A negative length of the kind's name ends the reading with no entries.
  EXPECT_TRUE(dbgate::ReadStructure(TRecord().Int(-5).Data()).empty());
  // Nesting is bounded.
  TRecord deep;
  // Each COMPOUND holds one entry, the next COMPOUND, so a reader that followed them all would go
  // 10000 levels deep.
  for (int i = 0; i < 10000; ++i) deep.Compound(1);
  EXPECT_TRUE(dbgate::ReadStructure(deep.Data()).empty());
}

TEST(CfgStructureRecord, SplitsFieldLists) {
  // Blanks around a name are trimmed and the empty item between two semicolons is dropped.
  EXPECT_EQ(dbgate::SplitFieldList("A; B;;C "), (std::vector<AnsiString>{"A", "B", "C"}));
  EXPECT_TRUE(dbgate::SplitFieldList("").empty());
}

}  // namespace
