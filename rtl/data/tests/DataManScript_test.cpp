// The data manager's SQL script: parsing and rebuilding of sections and
// statements, item padding, how names resolve to literals or bound
// parameters in both placeholder modes, snippets and their depth guard,
// sections that run in one transaction, and the table-structure records.
#include "DataManScript.h"

#include "PrintAnsi.h"
#include "PrjUtils.h"
#include "SQLiteQueryManager.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qrv;
using plat::TComPtr;

namespace {

using plat::TOwned;

// "Section:statement" for every item, joined by "|".
AnsiString Dump(TSQLScript& script) {
  AnsiString out;
  TXMLNodes* tree = script.GetSQLScript();
  // The tree pointer fetched above is walked after this call, so the check has to leave the same
  // tree object in place.
  script.CheckSQLScript();
  // An emptied item still prints its section name and a colon. That makes padding visible in the
  // dump and keeps `out` non-empty after the first item, which the separator test relies on.
  for (Integer s = 0; s < tree->GetNodeCount(); ++s)
    for (Integer i = 0; i < tree->GetNode(s)->GetNodeCount(); ++i)
      out += (out.empty() ? "" : "|") + tree->GetNode(s)->Name() + ":" + script.GetInfo(tree->GetNode(s)->Name(), i);
  return out;
}

TEST(SQLScriptTest, ParsesSectionsAndStatements) {
  // Braces nest, so "{x}" inside a statement stays part of it, while text outside braces or before
  // the first header is dropped. GetInfo looks items up by section name: if the repeated [A] made
  // two nodes, the dump would show one item twice instead of "A:1|A:2".
  struct {
    const char* Text;
    const char* Dump;
  } cases[] = {
      {"[InsertData] {insert into T (ID) values (~ID)} [DeleteData] {delete from T where ID = ~ID}",
       "InsertData:insert into T (ID) values (~ID)|DeleteData:delete from T where ID = ~ID"},
      {"[SelectData]\r\n{select * from T where A in (select B from U where C = '{x}')}",
       "SelectData:select * from T where A in (select B from U where C = '{x}')"},
      {"[PumpData]{select 1}\r\n\r\n{select 2}", "PumpData:select 1|PumpData:select 2"},
      {"{no section} [A]{1} junk {2}[B]{a[1] = [x]}", "A:1|A:2|B:a[1] = [x]"},
      {"[A]{1}[A]{2}", "A:1|A:2"},
      {"[A]} {1}", "A:1"},  // a stray "}" does not swallow the next statement
      {"", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TSQLScript script;
    script.SetScriptText(c.Text);
    EXPECT_ANSI_EQ(c.Dump, Dump(script));
  }
}

TEST(SQLScriptTest, RebuildsTheTextFormFromItsNodes) {
  const char* text =
      "[DeleteData]\r\n{delete from DBView where ID = ~ID}\r\n\r\n[ModifyData]\r\n{update DBView set\r\n"
      "  ParentID = ~ParentID,\r\n  Name = ~Name\r\nwhere\r\n  ID = ~ID}";
  TSQLScript script;
  script.SetScriptText(text);
  EXPECT_ANSI_EQ("update DBView set\r\n  ParentID = ~ParentID,\r\n  Name = ~Name\r\nwhere\r\n  ID = ~ID",
                 script.GetSQL(swModifyData, 0));
  // Index 1 is one past the only DeleteData statement, so this appends to that section, which
  // keeps its place ahead of ModifyData.
  script.SetSQL(swDeleteData, 1, "delete from Log where ID = ~ID");
  // The rebuilt text is normalised: each header and each statement ends in one CRLF and the blank
  // line between sections is gone, but line breaks inside a statement survive.
  AnsiString rebuilt = script.GetSQLScript()->GetTextStr();
  EXPECT_ANSI_EQ(
      "[DeleteData]\r\n{delete from DBView where ID = ~ID}\r\n{delete from Log where ID = ~ID}\r\n[ModifyData]\r\n"
      "{update DBView set\r\n  ParentID = ~ParentID,\r\n  Name = ~Name\r\nwhere\r\n  ID = ~ID}\r\n",
      rebuilt);
  TSQLScript copy;
  copy.SetSQLScript(script.GetSQLScript());
  EXPECT_ANSI_EQ(Dump(script), Dump(copy));
  // Null empties the script; it is not ignored.
  copy.SetSQLScript(nullptr);
  EXPECT_ANSI_EQ("", Dump(copy));
}

TEST(SQLScriptTest, SetInfoPadsItemsAndKeepsEmptiedOnes) {
  TSQLScript script;
  script.SetScriptText("[Extra]{a}");
  // With one item present, writing index 3 first creates empty items 1 and 2, so "d" lands exactly
  // where it was asked for.
  script.SetInfo("Extra", 3, "d");
  EXPECT_ANSI_EQ("Extra:a|Extra:|Extra:|Extra:d", Dump(script));
  // An emptied item keeps its slot. Removing it would shift "d" from index 3 to 2 and break
  // callers that address items by number.
  script.SetInfo("Extra", 0, "");
  EXPECT_ANSI_EQ("Extra:|Extra:|Extra:|Extra:d", Dump(script));
  // A negative index and an empty section name are both ignored, as the next dump shows.
  script.SetInfo("Extra", -1, "x");
  script.SetInfo("", 0, "x");
  script.SetInfo("MapFields", 0, "Name=FullName");
  EXPECT_ANSI_EQ("Extra:|Extra:|Extra:|Extra:d|MapFields:Name=FullName", Dump(script));
  // Section names match without regard to case. Reading past the last item gives null or an empty
  // string and, unlike SetInfo, does not pad.
  EXPECT_NE(script.GetInfoList("mapfields", 0), nullptr);
  EXPECT_EQ(script.GetInfoList("MapFields", 1), nullptr);
  EXPECT_EQ(script.GetInfoList("Missing", 0), nullptr);
  EXPECT_ANSI_EQ("", script.GetInfo("Extra", 9));
}

TEST(SQLScriptTest, SQLParamsAreCreatedOnReadAndCopied) {
  TSQLScript script;
  // This has to come before the first SQLParams() call, because that getter creates the list.
  EXPECT_FALSE(script.HasSQLParams());
  script.SQLParams()->Add("A=1");
  TAnsiStrings other;
  other.Add("B=2");
  // Assignment replaces the whole list, so "A" is gone afterwards rather than merged with "B".
  script.SetSQLParams(&other);
  EXPECT_ANSI_EQ("2", script.SQLParams()->Values("B"));
  EXPECT_ANSI_EQ("", script.SQLParams()->Values("A"));
  script.SetSQLParams(nullptr);
  EXPECT_FALSE(script.HasSQLParams());
}

// ---- resolving and running -----------------------------------------------------------

class TTestHost : public TSQLScriptHost {
 public:
  TQueryManager* ScriptQueryManager() override { return QueryManager; }
  TDataFields* ScriptFields() override { return Fields; }
  TRelation* ScriptRelation() override { return Relation; }
  // "Fixed" is the one name the host resolves; an empty answer means unknown, which is why
  // "Nothing" ends up as an empty string below.
  AnsiString GetSQLParameter(const AnsiString& ident, PSQLLookupInfo info) override {
    return ident == "Fixed" ? AnsiString("77") : AnsiString();
  }
  // The statement's index alone decides, whatever the section. The default SkipIndex of -1 matches
  // no statement, so everything runs.
  bool CanProcessSection(TSwapDataStatus section, Integer index, const void* buffer) override {
    return index != SkipIndex;
  }
  const AnsiString& ScriptTableName() override { return Table; }
  TDataField* SynchKeyField() override { return Key; }

  TQueryManager* QueryManager = nullptr;
  TDataFields* Fields = nullptr;
  TRelation* Relation = nullptr;
  AnsiString Table = "T";
  // While this is null, written records are not announced.
  TDataField* Key = nullptr;
  Integer SkipIndex = -1;
};

class SQLScriptRunTest : public testing::Test {
 protected:
  void SetUp() override {
    // "Extra" gets a sector here but no data field in the loop below, so resolving it shows that a
    // name can be found through the relation alone.
    Rel->AddSectors({NewSector("ID", sdtInt), NewSector("Name", sdtChar, 40), NewSector("Sum", sdtFloat),
                     NewSector("Flag", sdtBool), NewSector("Big", sdtInt64), NewSector("Note", sdtMemo, 200),
                     NewSector("Extra", sdtInt)});
    Rel->Open();
    Rec = Rel->InitRecord(plat::WordTrue);
    for (const char* name : {"ID", "Name", "Sum", "Flag", "Big", "Note"}) {
      // Each field is created as an integer whatever its sector holds. The quoted text and "2.5"
      // expected later therefore show that the literal's form follows the sector type.
      TDataField* field = TDataField::CreateWithParams(nullptr, plat::ftInteger);
      field->SetFieldName(name);
      field->SetSector(Rel->SectorByName(name));
      field->SetDataFields(&Fields);
    }
    Host.Fields = &Fields;
    Host.Relation = Rel.get();
    Script.SetHost(&Host);
  }
  // Runs before the members are destroyed, so the relation that made the record is still there to
  // release it.
  void TearDown() override { Rel->DoneRecord(Rec); }
  void Connect(Integer options) {
    // The option is part of the file name, giving "db0.sqlite" and "db1.sqlite", so a test looping
    // over both modes starts each round with a new table.
    Sqlite = qrvtest::CreateSQLiteQueryManager(Folder.File("db" + std::to_string(options) + ".sqlite"), options);
    Sqlite->Connection()->Exec("create table T (ID integer primary key, Name varchar(40), Note text)");
    Manager->SetQueryManager(Sqlite.Get());
    Host.QueryManager = Manager.get();
  }
  TSector* S(const char* name) { return Rel->SectorByName(name); }
  // Without a query there is nothing to bind to, so even sptParam yields a literal.
  AnsiString Value(const char* ident, TSQLParamType type, TQueryObject* query = nullptr) {
    TSQLLookupInfo info{query, swPumpData, 0, Rec};
    return Script.GetSQLValue(ident, type, &info);
  }
  // In SQL, joining text with NULL gives NULL, and group_concat skips NULLs, so without ifnull a
  // row lacking a name would vanish from the list.
  AnsiString Rows() { return Sqlite->Scalar("select group_concat(ID || '=' || ifnull(Name, 'NULL'), ',') from T"); }

  // Declared first and so destroyed last, after Sqlite and Manager, which work on a file inside
  // it.
  qrvtest::TTempFolder Folder;
  TOwned<plat::TComponent> Form{plat::Construct<plat::TComponent>()};
  TDataFields Fields{Form.get(), nullptr};
  TOwned<TRelation> Rel{plat::Construct<TRelation>()};
  void* Rec = nullptr;
  TTestHost Host;
  TSQLScript Script;
  TComPtr<qrvtest::TSQLiteQueryManager> Sqlite;
  TOwned<TQueryManager> Manager{plat::Construct<TQueryManager>()};
};

TEST_F(SQLScriptRunTest, LiteralsOfEachSectorType) {
  S("ID")->SetBufInteger(Rec, 42);
  S("Name")->SetBufString(Rec, "it's");
  S("Sum")->SetBufFloat(Rec, 2.5);
  S("Flag")->SetBufBoolean(Rec, plat::WordTrue);
  // Too large for 32 bits, so a conversion through Integer would show. "Note" is left unset on
  // purpose and must read as null.
  S("Big")->SetBufInt64(Rec, 5000000000LL);
  S("Extra")->SetBufInteger(Rec, 3);
  struct {
    const char* Ident;
    const char* Literal;
  } cases[] = {{"ID", "42"},     {"Name", "'it''s'"},     {"Sum", "2.5"},  {"Flag", "1"},  {"Big", "5000000000"},
               {"Note", "null"}, {"Extra", "3"},          {"Fixed", "77"}, {"Nothing", ""}, {"", ""}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.Ident);
    EXPECT_ANSI_EQ(c.Literal, Value(c.Ident, sptSimple));
    EXPECT_ANSI_EQ(c.Literal, Value(c.Ident, sptParam));  // no query manager: literals as well
  }
  S("Flag")->SetBufBoolean(Rec, plat::WordFalse);
  EXPECT_ANSI_EQ("0", Value("Flag", sptSimple));
}

TEST_F(SQLScriptRunTest, ConditionsAskWhetherTheFieldWasModified) {
  S("ID")->SetBufInteger(Rec, 1);
  // Clears the mark that setting ID just left, so that Name alone counts as modified.
  Rel->ResetSectorModified(Rec);
  S("Name")->SetBufString(Rec, "x");
  EXPECT_ANSI_EQ("", Value("ID", sptSection));
  EXPECT_ANSI_EQ("!", Value("Name", sptSection));
  TSQLLookupInfo info{nullptr, swModifyData, 0, Rec};
  // ID is unmodified, so its bracket disappears together with its comma; the Name bracket stays,
  // minus the brackets and marker. The plain @ID after "where" is no condition and still becomes
  // 1.
  EXPECT_ANSI_EQ("update T set Name = 'x' where ID = 1",
                 Script.ExpandStatement("update T set[$ID ID = @ID,][$Name Name = @Name] where ID = @ID", &info));
}

TEST_F(SQLScriptRunTest, ParametersFollowTheAdapterOptionAndBindTheValue) {
  // Option 0 gives positional "?" placeholders, option 1 named ones such as ":ID".
  for (Integer options : {0, 1}) {
    SCOPED_TRACE(options);
    Connect(options);
    S("ID")->SetBufInteger(Rec, 7);
    // The quote would end a literal early if the text were pasted into the statement; bound as a
    // parameter, it must come back unchanged.
    S("Name")->SetBufString(Rec, "it's'); drop table T; --");
    TQueryObject query(Manager.get());
    EXPECT_ANSI_EQ(options ? ":ID" : "?", Value("ID", sptParam, &query));
    EXPECT_ANSI_EQ(options ? ":Name" : "?", Value("Name", sptSimple, &query));  // texts are bound
    EXPECT_ANSI_EQ("7", Value("ID", sptSimple, &query));                         // numbers stay literals

    Script.SetScriptText(
        "[InsertData]{insert into T (ID, Name, Note) values (~ID, @Name, ~Note)}"
        "[FetchData]{select Name, typeof(Note) from T where ID = @ID and Name = ~Name}");
    Script.ProcessSQLIdent(swInsertData, Rec);
    AnsiString fetched;
    Script.ProcessSQLIdent(swFetchData, Rec, [&](plat::TDataSet* ds, PSQLLookupInfo info) {
      EXPECT_EQ(info->RecBuf, Rec);
      fetched = ds->Fields()->Fields(0)->AsString() + "|" + ds->Fields()->Fields(1)->AsString();
    });
    // typeof(Note) being "null" shows that an unset memo is stored as NULL, not as an empty text.
    // `fetched` would still be empty had the callback not run.
    EXPECT_ANSI_EQ("it's'); drop table T; --|null", fetched);
  }
}

TEST_F(SQLScriptRunTest, SnippetsExpandWithTheirOwnParametersAndMustNotLoop) {
  Connect(1);
  S("ID")->SetBufInteger(Rec, 3);
  S("Name")->SetBufString(Rec, "c");
  // Expansion repeats on its own result: "@Values" becomes "~ID, ~Name", and those names then
  // resolve to 3 and "c", giving the row "3=c".
  Script.SQLParams()->Add("Values=~ID, ~Name");
  // Refers to itself, so each expansion adds another "x" and leaves "@Loop" in place; the depth
  // guard has to end it with an exception that names the snippet.
  Script.SQLParams()->Add("Loop=x @Loop");
  Script.SetScriptText("[InsertData]{insert into T (ID, Name) values (@Values)}[DeleteData]{delete from T where @Loop}");
  Script.ProcessSQLIdent(swInsertData, Rec);
  EXPECT_ANSI_EQ("3=c", Rows());
  try {
    Script.ProcessSQLIdent(swDeleteData, Rec);
    FAIL() << "no exception";
  } catch (const plat::Exception& e) {
    EXPECT_NE(e.Message().find("Loop"), AnsiString::npos);
  }
  EXPECT_ANSI_EQ("3=c", Rows());
}

TEST_F(SQLScriptRunTest, ASectionRunsInOneTransaction) {
  for (Integer options : {0, 1}) {
    SCOPED_TRACE(options);
    Connect(options);
    S("ID")->SetBufInteger(Rec, 1);
    S("Name")->SetBufString(Rec, "a");
    Script.SetScriptText(
        "[InsertData]{insert into T (ID, Name) values (~ID, ~Name)}{insert into Missing values (~ID)}"
        "[ModifyData]{update T set Name = ~Name where ID = ~ID}{update T set Note = 'x' where ID = ~ID}");
    // The first insert succeeds and the second fails on a table that does not exist. The empty
    // result below shows that the first was rolled back, and the transaction must not stay open.
    EXPECT_THROW(Script.ProcessSQLIdent(swInsertData, Rec), plat::EDatabaseError);
    EXPECT_ANSI_EQ("", Rows());
    EXPECT_FALSE(Manager->InTransaction());

    Host.SkipIndex = 1;  // OnProcessSection skips the failing statement
    Script.ProcessSQLIdent(swInsertData, Rec);
    // Restored so that the next round meets the failing statement again.
    Host.SkipIndex = -1;
    EXPECT_ANSI_EQ("1=a", Rows());
    EXPECT_TRUE(Sqlite->Notices().empty());  // no synchronisation without a key field
  }
}

TEST_F(SQLScriptRunTest, WrittenRecordsAreAnnouncedWithTheirUpdateStatus) {
  Connect(0);
  Manager->SetModule("Books");
  Host.Key = Fields.Fields(0);
  S("ID")->SetBufInteger(Rec, 9);
  Script.SetScriptText("[ModifyData]{update T set Name = 'z' where ID = ~ID}[DeleteData]{}");
  // Table T has no rows here, so the update changes nothing and is still announced: the notice
  // depends on a statement having run, and its key comes from the record.
  Script.ProcessSQLIdent(swModifyData, Rec);
  Script.ProcessSQLIdent(swDeleteData, Rec);  // nothing ran: nothing announced
  ASSERT_EQ(Sqlite->Notices().size(), 1u);
  EXPECT_ANSI_EQ("T", Sqlite->Notices()[0].BookName);
  EXPECT_EQ(Sqlite->Notices()[0].Key, 9);
  EXPECT_EQ(Sqlite->Notices()[0].Status, GetSectionUpdateStatus(swModifyData));
}

TEST_F(SQLScriptRunTest, CreateSQLQueryOpensAStatementTheCallerOwns) {
  Script.SetScriptText("[GroupData]{select count(*) from T}{}");
  EXPECT_EQ(Script.CreateSQLQuery(swGroupData, 0), nullptr);  // no query manager
  Connect(0);
  // A local owner, so the data set is released before the fixture's Manager and connection go
  // away.
  TOwned<plat::TDataSet> ds(Script.CreateSQLQuery(swGroupData, 0));
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->Fields()->Fields(0)->AsInteger(), 0);
  EXPECT_EQ(Script.CreateSQLQuery(swGroupData, 1), nullptr);  // empty statement
  EXPECT_EQ(Script.CreateSQLQuery(swGroupData, 2), nullptr);
  EXPECT_EQ(Script.CreateSQLQuery(swSelectData, 0), nullptr);
}

TEST(UpdateStatusTest, SectionsAndStatusesMapBothWays) {
  struct {
    TSwapDataStatus Section;
    Integer Status;
  } cases[] = {{swInsertData, 2}, {swModifyData, 4}, {swDeleteData, 8}};
  for (auto& c : cases) {
    EXPECT_EQ(GetSectionUpdateStatus(c.Section), c.Status);
    EXPECT_EQ(GetUpdateStatusSection(c.Status), c.Section);
  }
  // Outside the three writing sections the maps are not inverse: swFetchData gives 1, but 1 leads
  // back to swPumpData, as does the unmapped 16.
  EXPECT_EQ(GetSectionUpdateStatus(swFetchData), 1);
  EXPECT_EQ(GetUpdateStatusSection(1), swPumpData);
  EXPECT_EQ(GetUpdateStatusSection(16), swPumpData);
}

// ---- structure records ------------------------------------------------------------------

// The expected bytes, written by hand.
struct TStructBytes {
  AnsiString Data;
  // Low byte first, independent of the host's byte order: 258 becomes 02 01 00 00. The unsigned
  // cast keeps the shift well defined for negative values.
  TStructBytes& Int(Integer v) {
    for (int i = 0; i < 4; ++i) Data += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return *this;
  }
  // A four-byte length and then the bare characters, with no terminator: "ID" takes six bytes.
  TStructBytes& Str(const AnsiString& s) {
    Int(static_cast<Integer>(s.size()));
    Data += s;
    return *this;
  }
  TStructBytes& Byte1(Byte b) {
    Data += static_cast<char>(b);
    return *this;
  }
};

AnsiString StreamBytes(plat::TMemoryStream& stream) {
  // The explicit size matters, since the records contain zero bytes that would cut off a C string.
  return AnsiString(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

TEST(StructureRecordTest, TableAloneOrCompoundWithIndices) {
  std::vector<TStructureField> fields = {{"ID", plat::ftInteger, 0}, {"Name", plat::ftString, 60}};
  TStructBytes table;
  table.Str("TABLE").Str("Books").Int(2);
  table.Str("ID").Byte1(plat::ftInteger).Int(0).Int(0);
  table.Str("Name").Byte1(plat::ftString).Int(60).Int(0);

  TOwned<plat::TComponent> owner(plat::Construct<plat::TComponent>());
  TIndices indices(owner.get());
  plat::TMemoryStream alone;
  // An index list that is present but empty still gives the plain table record, without the
  // COMPOUND wrapper.
  WriteStructure(&alone, "Books", fields, &indices);
  EXPECT_EQ(table.Data, StreamBytes(alone));

  indices.Add("BooksName", "Name");
  indices.Add("BooksIDName", "ID;Name");
  TStructBytes compound;
  // This 2 counts the nested records, one TABLE and one INDEX; the 2 after "INDEX" counts the
  // indices. They are equal only by coincidence.
  compound.Str("COMPOUND").Int(2);
  compound.Data += table.Data;
  compound.Str("INDEX").Str("Books").Int(2);
  compound.Str("BooksName").Str("Name").Int(0);
  compound.Str("BooksIDName").Str("ID;Name").Int(0);
  plat::TMemoryStream both;
  WriteStructure(&both, "Books", fields, &indices);
  EXPECT_EQ(compound.Data, StreamBytes(both));
}

TEST(StructureRecordTest, ColumnsComeFromDataSectorsOrDataFields) {
  TOwned<plat::TComponent> form(plat::Construct<plat::TComponent>());
  TDataFields fields(form.get(), nullptr);
  auto add = [&](const char* name, Byte type, Integer size, Byte kind) {
    TDataField* field = TDataField::CreateWithParams(nullptr, type);
    field->SetFieldName(name);
    field->SetFieldSize(size);
    field->SetFieldKind(kind);
    field->SetDataFields(&fields);
    return field;
  };
  TDataField* id = add("ID", plat::ftInteger, 0, 0);
  TDataField* calc = add("Total", plat::ftFloat, 0, 1);
  TDataField* name = add("Name", plat::ftString, 30, 0);
  auto names = [](const std::vector<TStructureField>& list) {
    AnsiString out;
    for (auto& f : list) out += f.Name + ":" + std::to_string(f.FieldType) + ":" + std::to_string(f.Size) + ";";
    return out;
  };
  // Without a relation the order is that of the fields, and "Total", whose kind is 1, is left out.
  EXPECT_ANSI_EQ("ID:3:0;Name:1:30;", names(StructureFields(nullptr, &fields)));

  TOwned<TRelation> rel(plat::Construct<TRelation>());
  // With a relation the sectors set the order, so Name now precedes ID. The size is still the
  // field's 30, not the sector's 31, and "Total" stays out although it has a sector.
  rel->AddSector("Name", 0, 31, sdtChar, name);
  rel->AddSector("GROUP$KEY", 32, 4, sdtInt);  // hidden: no field behind it
  rel->AddSector("Total", 37, 8, sdtFloat, calc);
  rel->AddSector("ID", 46, 4, sdtInt, id);
  EXPECT_ANSI_EQ("Name:1:30;ID:3:0;", names(StructureFields(rel.get(), &fields)));
}

TEST_F(SQLScriptRunTest, StructureCreatesAndCompletesTheTable) {
  Connect(0);
  TOwned<plat::TComponent> owner(plat::Construct<plat::TComponent>());
  TIndices indices(owner.get());
  indices.Add("BooksName", "Name");
  std::vector<TStructureField> fields = {{"ID", plat::ftInteger, 0}, {"Name", plat::ftString, 60}};
  CheckTableStructure(nullptr, "Books", nullptr, nullptr, &indices);  // no query manager: nothing
  CheckTableStructure(Manager.get(), "", nullptr, &Fields, &indices);  // no table: nothing
  EXPECT_FALSE(Manager->ObjectExists("Books", 0));
  plat::TMemoryStream stream;
  WriteStructure(&stream, "Books", fields, &indices);
  Manager->CheckStructure(&stream);
  EXPECT_TRUE(Manager->ObjectExists("Books", 0));
  EXPECT_TRUE(Manager->ObjectExists("BooksName", 1));
  fields.push_back({"Price", plat::ftFloat, 0});
  plat::TMemoryStream more;
  // A null index list is accepted and writes the table alone.
  WriteStructure(&more, "Books", fields, nullptr);
  Manager->CheckStructure(&more);
  // Naming Price makes the insert fail unless the second check added that column to the existing
  // table.
  EXPECT_TRUE(Manager->ExecQuery("insert into Books (ID, Name, Price) values (1, 'a', 2.5)"));
}

}  // namespace
