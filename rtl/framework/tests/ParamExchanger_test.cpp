/*
 * Builds a two-column Persons data manager, passes it to ResetParamFields with parameter
 * descriptions from a fake settings service, and checks the resulting fields, pick lists and SQL
 * texts. SetUp puts the fake into the project's interface table; a test then fills Settings->Sets
 * and calls Reset, whose callback collects the names of created fields. One test runs the extended
 * statements on a real SQLite database. The last two tests need no data manager: they ask
 * TParamExchanger for its neutral answers and pass history rows between XML nodes and a subclass
 * that keeps them in a vector.
 */
#include "ParamExchanger.h"

#include "DataList.h"
#include "DataManScript.h"
#include "FieldKinds.h"
#include "ParamSetFake.h"
#include "ParamFixture.h"
#include "QueryMan.h"
#include "SQLiteQueryManager.h"
#include "TempFolder.h"
#include "ValueTexts.h"

#include <array>
#include <set>
#include <typeinfo>

namespace {

using namespace paramtest;
using plat::Integer;

using qrv::fakes::TParam;
using qrv::fakes::TParamSettingsFake;

class ParamExchangerTest : public ParamFixture {
 protected:
  void SetUp() override {
    ParamFixture::SetUp();
    // ResetParamFields receives only the project, so this table is the way it reaches the
    // settings. The client session gets no such entry, which a later test uses as a project
    // without the service.
    Project->Interfaces[IParamSettings::IID] = TComPtr<IInterface>(Settings.Get());
    // Replaces the bare manager made by the member initializer, which has no table name, columns
    // or script yet.
    NewDataManager();
  }
  // Persons with ID and Name of its own, and an optional blob column.
  void NewDataManager(bool withBlob = false) {
    // The earlier manager is destroyed here, so pointers to its fields must not be used after this
    // call.
    Dm.reset(plat::Construct<TDataManager>());
    Dm->SetTableName("Persons");
    for (auto [name, type] : {std::pair{"ID", plat::ftInteger}, std::pair{"Name", plat::ftString}}) {
      TDataField* field = TDataField::CreateWithParams(nullptr, type);
      field->SetFieldName(name);
      field->SetFieldSize(type == plat::ftString ? 40 : 0);
      // The field was created with a null first argument, so this call is what attaches it to the
      // manager.
      field->SetDataFields(Dm->DataFields());
    }
    if (withBlob) {
      auto* memo = plat::Construct<TBlobDataField>(nullptr);
      memo->SetFieldName("Memo");
      memo->SetDataFields(Dm->DataFields());
    }
    // Each manager needs the script again, because Reset rewrites the texts held by the manager it
    // is given.
    Dm->Script()->SetScriptText(Script);
  }
  // Created grows from call to call; a test that wants the additions of a second run alone clears
  // it in between.
  void Reset(Integer setID = 1) {
    ResetParamFields(Project.Get(), Dm.get(), setID, [this](TDataField* f) { Created.push_back(f->FieldName()); },
                     cpoIgnoreHiddenParams);
  }
  // The result is null both when the column is missing and when it has another class, so check the
  // column first where either may happen.
  template <class T>
  T* Field(const char* name) {
    return dynamic_cast<T*>(Dm->FindField(name));
  }

  // One statement per section. These stand at index 0, so a statement that Reset adds to a section
  // is read at index 1.
  const char* Script =
      "[PumpData]{select ID, Name from Persons}"
      "[InsertData]{insert into Persons (ID, Name) values (~ID, ~Name)}"
      "[ModifyData]{update Persons set Name = ~Name where ID = ~ID}";
  TComPtr<TParamSettingsFake> Settings{plat::Construct<TParamSettingsFake>()};
  plat::TOwned<TDataManager> Dm{plat::Construct<TDataManager>()};
  std::vector<AnsiString> Created;
};

TEST_F(ParamExchangerTest, FieldsOfEveryStorageKind) {
  // A named string, because c_str() below points into it and the text is compared again after
  // Reset.
  const AnsiString people = plat::GUIDToString(CLSID_People);
  Settings->Sets[1] = {
      {.ID = 1, .FieldName = "Grade", .ShortName = "Разряд"},
      {.ID = 2, .FieldName = "IsActive", .DataType = pdtBoolean, .FieldSize = 2},
      {.ID = 3, .FieldName = "Code", .FieldSize = 2},
      {.ID = 4, .FieldName = "Salary", .FieldType = 2, .DataType = pdtMoney, .Width = 12},
      {.ID = 5, .FieldName = "Hired", .FieldType = 2, .DataType = pdtDate},
      {.ID = 6, .FieldName = "Qty", .FieldType = 2, .DataType = pdtQuantity},
      {.ID = 7, .FieldName = "Ratio", .FieldType = 2, .DataType = pdtFloat, .EditMask = "#.##"},
      {.ID = 8, .FieldName = "Note", .FieldType = 3, .DataType = 10},
      {.ID = 9, .FieldName = "Title", .FieldType = 3, .DataType = 9, .FieldSize = 20},
      {.ID = 10, .FieldName = "Post", .FieldType = 0, .DataType = pdtBookEntry, .Options = ppoConfigResource,
       .ShortName = "Должности", .ObjNameFlag = onfShortName},
      {.ID = 11, .FieldName = "Dept", .FieldType = 9, .DataType = otDepartment, .CLSID = people.c_str()},
      {.ID = 12, .FieldName = "Since", .FieldType = 0, .DataType = pdtDate},
  };
  // Keyed by the parameter's ID, 10 for Post, and not by the set number.
  Settings->ValueLists[10] = {{"Бухгалтер", 1}, {"Кассир", 2}};
  Reset();
  // The fake notes the options it was called with, which shows that Reset's flag reaches the
  // service.
  EXPECT_EQ(Settings->AskedOptions, cpoIgnoreHiddenParams);
  struct Kind {
    const char* Name;
    // A reference is enough, as type_info objects live until the program ends.
    const std::type_info& Type;
    Integer Tag;
  };
  // Hired and Since show that type and storage decide together. Both are pdtDate, but FieldType 2
  // gives a TTimeDataField and FieldType 0 a TParamObjectField. Hired also has tag 1, while the
  // other FieldType 2 rows have tag 2.
  const Kind kinds[] = {
      {"Grade", typeid(TIntegerDataField), 1},  {"IsActive", typeid(TWordBoolField), 1},
      {"Code", typeid(TSmallIntDataField), 1},  {"Salary", typeid(TUnitMoneyField), 2},
      {"Hired", typeid(TTimeDataField), 1},     {"Qty", typeid(TUnitQuantityField), 2},
      {"Ratio", typeid(TFloatDataField), 2},    {"Note", typeid(TStringDataField), 3},
      {"Title", typeid(TStringDataField), 3},   {"Post", typeid(TParamObjectField), 1},
      {"Dept", typeid(TParamObjectField), 1},   {"Since", typeid(TParamObjectField), 1},
  };
  for (const Kind& k : kinds) {
    TDataField* field = Dm->FindField(k.Name);
    // The loop must stop on a missing field, since typeid of a dereferenced null pointer throws
    // std::bad_typeid.
    ASSERT_TRUE(field) << k.Name;
    // typeid looks at the dynamic type and needs an exact match, so a class derived from the
    // expected one fails too.
    EXPECT_EQ(typeid(*field), k.Type) << k.Name;
    EXPECT_EQ(field->Tag(), k.Tag) << k.Name;
    EXPECT_FALSE(IsHistoryField(field)) << k.Name;
  }
  // The callback runs once per added field; ID and Name, which the manager already had, are not
  // reported.
  EXPECT_EQ(Created.size(), std::size(kinds));
  EXPECT_ANSI_EQ(Dm->FindField("Grade")->Origin(), "Разряд");
  EXPECT_ANSI_EQ(Dm->FindField("Grade")->DisplayLabel(), "Разряд");
  // The description's Width of 12 arrives as the default expression.
  EXPECT_ANSI_EQ(Dm->FindField("Salary")->DefaultExpression(), "12");
  // Note gives no size and gets 64, while Title keeps its own 20.
  EXPECT_EQ(Dm->FindField("Note")->FieldSize(), 64);
  EXPECT_EQ(Dm->FindField("Title")->FieldSize(), 20);
  EXPECT_ANSI_EQ(Dm->FindField("Ratio")->EditMask(), "#.##");
  // Neither date description carries a mask, so both date fields take the common one, whatever
  // their class.
  EXPECT_ANSI_EQ(Dm->FindField("Hired")->EditMask(), GetEditMaskForDate());
  EXPECT_ANSI_EQ(Dm->FindField("Since")->EditMask(), GetEditMaskForDate());

  auto* post = Field<TParamObjectField>("Post");
  EXPECT_EQ(post->ParamObjType(), pdtBookEntry);
  EXPECT_ANSI_EQ(post->Identifier(), "Должности");
  EXPECT_EQ(post->ObjectNameFlag(), onfShortName);
  EXPECT_EQ(post->ServerID(), 1);
  // The parameter's own ID, the same key under which its value list was found, although it came
  // from set 1.
  EXPECT_EQ(post->ParamSetID(), 10);
  ASSERT_EQ(post->PickList()->Count(), 2);
  EXPECT_EQ(post->PickList()->GetObjectValue(1), 2);
  // Both sides are compared as IInterface pointers, because an object with several bases can have
  // a different address for each.
  EXPECT_EQ(post->Project().Get(), static_cast<IInterface*>(Project.Get()));
  auto* dept = Field<TParamObjectField>("Dept");
  EXPECT_ANSI_EQ(dept->Identifier(), people);
  EXPECT_EQ(dept->ServerID(), 0);
  EXPECT_TRUE(Field<TParamObjectField>("Since")->IsClsValue()) << "dates sort by their number";
  // The lookup goes from the context's session to its project, finds the module by the GUID in
  // Dept and reads department 20 from its table.
  EXPECT_ANSI_EQ(dept->StringFromID(20, &Context, -1, 0), "Кадры") << "the field reaches the module";

  // Columns follow the order of the descriptions, and each is paired with a bind name equal to its
  // field name. The line breaks are part of the expected text.
  const AnsiString update =
      "update Persons set\r\nGrade = ~Grade, IsActive = ~IsActive, Code = ~Code, Salary = ~Salary, Hired = ~Hired, "
      "Qty = ~Qty, Ratio = ~Ratio, Note = ~Note, Title = ~Title, Post = ~Post, Dept = ~Dept, Since = ~Since\r\n"
      "where ID = ~ID";
  // The original insert stays as it was. The parameter columns follow in a second statement, an
  // update by ID, so the row has to be inserted first. The same update is appended to ModifyData.
  EXPECT_ANSI_EQ(Dm->Script()->GetSQL(swInsertData, 0), "insert into Persons (ID, Name) values (~ID, ~Name)");
  EXPECT_ANSI_EQ(Dm->Script()->GetSQL(swInsertData, 1), update);
  EXPECT_ANSI_EQ(Dm->Script()->GetSQL(swModifyData, 1), update);
  // The old list of ID and Name would not read the new columns, so it gives way to a star.
  EXPECT_ANSI_EQ(Dm->Script()->GetSQL(swPumpData, 0), "select * from Persons");
}

TEST_F(ParamExchangerTest, WhichParametersBecomeFields) {
  // The rows try one rule each. ppoHidden alone drops a parameter, but ppoShown beside it wins; an
  // extra option bit changes nothing. An empty name, a name with foreign characters and a dotted
  // name are dropped. Name is skipped because the manager already has that column.
  Settings->Sets[1] = {
      {.ID = 1, .FieldName = "Hidden", .Options = ppoHidden},
      {.ID = 2, .FieldName = "Shown", .Options = ppoHidden | ppoShown},
      {.ID = 3, .FieldName = "OnlyShown", .Options = ppoShown | 0x10000},
      {.ID = 4, .FieldName = "Calc", .Options = ppoCalculated},
      {.ID = 5, .FieldName = "Dated", .Options = ppoHistory},
      {.ID = 6, .FieldName = ""},
      {.ID = 7, .FieldName = "Bad; drop table Persons"},
      {.ID = 8, .FieldName = "Other.Column"},
      {.ID = 9, .FieldName = "Name"},
  };
  Reset();
  // Comparing whole vectors checks the order as well as the names.
  EXPECT_EQ(Created, (std::vector<AnsiString>{"Shown", "OnlyShown", "Calc", "Dated"}));
  EXPECT_FALSE(Dm->FindField("Hidden"));
  EXPECT_FALSE(Dm->FindField("Bad; drop table Persons"));
  EXPECT_FALSE(Dm->FindField("Other.Column"));
  EXPECT_EQ(Dm->FindField("Calc")->FieldKind(), plat::fkCalculated);
  EXPECT_TRUE(IsHistoryField(Dm->FindField("Dated")));
  EXPECT_FALSE(IsHistoryField(nullptr));
  // Calc has a field but no column to write. Name is still written by the manager's own statement
  // at index 0.
  EXPECT_ANSI_EQ(Dm->Script()->GetSQL(swModifyData, 1),
                 "update Persons set\r\nShown = ~Shown, OnlyShown = ~OnlyShown, Dated = ~Dated\r\nwhere ID = ~ID")
      << "calculated fields and fields the manager had are not written here";
  // A column name cannot be bound like a value and goes into the statement text as it stands.
  // Hence the narrow rule seen here: a letter or underscore first, then also digits and the dollar
  // sign.
  for (const char* good : {"Grade", "_x1", "A$b"}) EXPECT_TRUE(IsParamColumnName(good)) << good;
  for (const char* bad : {"", "1a", "a b", "a.b", "a'", "a;b", "a--"}) EXPECT_FALSE(IsParamColumnName(bad)) << bad;
}

TEST_F(ParamExchangerTest, AnUnchangedSetAddsNothingTheSecondTime) {
  Settings->Sets[1] = {{.ID = 1, .FieldName = "Post", .FieldType = 0, .DataType = pdtListItem},
                       {.ID = 2, .FieldName = "Grade", .EditMask = "99"}};
  Settings->ValueLists[1] = {{"a", 0}, {"b", 0}};
  Reset();
  const Integer fields = Dm->FieldCount();
  // The whole script is kept as text, so a second copy of the update would show up as a
  // difference.
  const AnsiString script = Dm->Script()->GetSQLScript()->GetTextStr();
  Created.clear();
  // The description changes but carries no refresh option, so the existing field must keep its
  // first mask.
  Settings->Sets[1][1].EditMask = "999";
  Reset();
  EXPECT_EQ(Dm->FieldCount(), fields);
  EXPECT_TRUE(Created.empty());
  EXPECT_ANSI_EQ(Dm->FindField("Grade")->EditMask(), "99") << "no refresh asked";
  EXPECT_ANSI_EQ(Dm->Script()->GetSQLScript()->GetTextStr(), script);

  // Taken by reference, so the stored descriptions change. The next Reset then updates existing
  // fields in place and still adds none.
  for (TParam& p : Settings->Sets[1]) p.Options = ppoRefresh;
  Settings->Sets[1][0].DataType = pdtListSet;
  Reset();
  EXPECT_EQ(Dm->FieldCount(), fields);
  EXPECT_ANSI_EQ(Dm->FindField("Grade")->EditMask(), "999");
  auto* post = Field<TParamObjectField>("Post");
  EXPECT_EQ(post->ParamObjType(), pdtListSet);
  // Two entries and not four: the old list is emptied before the new one is filled in.
  EXPECT_EQ(post->PickList()->Count(), 2) << "a refresh replaces the value list";
}

TEST_F(ParamExchangerTest, ReadingStatements) {
  struct Case {
    const char* What;
    const char* Pump;
    bool AutoFetch;
    const char* NewPump;
    const char* Fetch;
  };
  // A pump that already reads every column stays untouched, even with auto-fetch on. Without
  // auto-fetch the column list becomes a star. With it, the list names ID, Name and Grade, and the
  // blob Memo moves to a fetch statement by ID. Calc appears in no statement, being calculated.
  const Case cases[] = {
      {"a pump that reads every column", "select * from Persons where ID > 0", true,
       "select * from Persons where ID > 0", ""},
      {"plain reading", "select ID from Persons", false, "select * from Persons", ""},
      {"blobs fetched apart", "select ID from Persons", true, "select ID, Name, Grade from Persons",
       "select Memo from Persons where ID = ~ID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Reset changes both fields and script, so each case starts from a fresh manager, here with
    // the Memo column.
    NewDataManager(true);
    Dm->Script()->SetScriptText(AnsiString("[PumpData]{") + c.Pump + "}");
    Dm->SetOptions(c.AutoFetch ? DmoBit(dmoAutoFetch) : 0);
    Settings->Sets[1] = {{.ID = 1, .FieldName = "Grade"}, {.ID = 3, .FieldName = "Calc", .Options = ppoCalculated}};
    Reset();
    EXPECT_ANSI_EQ(Dm->Script()->GetSQL(swPumpData, 0), c.NewPump);
    EXPECT_ANSI_EQ(Dm->Script()->GetSQL(swFetchData, 0), c.Fetch);
  }
}

TEST_F(ParamExchangerTest, NothingHappensWithoutASet) {
  Settings->Sets[1] = {{.ID = 1, .FieldName = "Calc", .Options = ppoCalculated}};
  Settings->Sets[2] = {};
  Settings->Paths["Кадры\\Сотрудники"] = 2;
  // Taken before the first Reset, so the comparison further down covers the calls in between as
  // well.
  const AnsiString script = Dm->Script()->GetSQLScript()->GetTextStr();
  const Integer fields = Dm->FieldCount();
  Reset(1);  // every parameter calculated: no SQL change
  // Calc gives a field even though there is no column to add to the statements.
  EXPECT_EQ(Dm->FieldCount(), fields + 1);
  Reset(0);
  Reset(2);
  ResetParamFields(nullptr, Dm.get(), 1, nullptr, 0);
  ResetParamFields(Project.Get(), Dm.get(), "Кадры\\Сотрудники", nullptr, 0);
  ResetParamFields(Project.Get(), Dm.get(), "Нет такого", nullptr, 0);
  ResetParamFields(Session.Get(), Dm.get(), 1, nullptr, 0);  // no parameter service there
  // The set now holds a parameter that would give a field, so an unchanged count shows that the
  // failed answer was not used. The same set yields Grade once the service works again.
  Settings->Fails = true;
  Settings->Sets[1] = {{.ID = 1, .FieldName = "Grade"}};
  Reset(1);
  EXPECT_EQ(Dm->FieldCount(), fields + 1);
  EXPECT_ANSI_EQ(Dm->Script()->GetSQLScript()->GetTextStr(), script);
  Settings->Fails = false;
  Settings->Paths["Кадры"] = 1;
  // The creation callback may be null even when a field is really added.
  ResetParamFields(Project.Get(), Dm.get(), "Кадры", nullptr, 0);
  EXPECT_TRUE(Dm->FindField("Grade")) << "found by its path";
}

// The statements run against a real database: every value, however it
// reads, travels as a bound parameter.
TEST_F(ParamExchangerTest, ParameterValuesAreWrittenAsBoundValues) {
  // Declared first and so destroyed last, after the database manager that keeps its file in this
  // folder.
  qrvtest::TTempFolder folder;
  TComPtr<qrvtest::TSQLiteQueryManager> sqlite = qrvtest::CreateSQLiteQueryManager(folder.File("p.sqlite"), 1);
  // The parameter columns are created here, because Reset extends only the manager and its
  // statements, while the update names Grade and Note.
  sqlite->Connection()->Exec(
      "create table Persons (ID integer primary key, Name varchar(40), Grade integer, Note varchar(64))");
  plat::TOwned<TQueryManager> queries(plat::Construct<TQueryManager>());
  queries->SetQueryManager(sqlite.Get());
  Dm->SetQueryManager(queries.get());
  Settings->Sets[1] = {{.ID = 1, .FieldName = "Grade"}, {.ID = 2, .FieldName = "Note", .FieldType = 3}};
  // Done before Open, so that the record made below has places for Grade and Note.
  Reset();
  Dm->Open();
  void* rec = Dm->Relation()->InitRecord(false);
  Dm->FindField("ID")->SetAsInteger(rec, 1);
  Dm->FindField("Name")->SetAsString(rec, "x");
  Dm->FindField("Grade")->SetAsInteger(rec, 5);
  // The quote would end a literal if the text were pasted into the statement; bound, it is stored
  // character for character.
  Dm->FindField("Note")->SetAsString(rec, "O'Brien'); drop table Persons; --");
  // One call runs both statements of the section: the insert writes ID and Name, then the update
  // writes Grade and Note to the same row.
  Dm->Script()->ProcessSQLIdent(swInsertData, rec);
  Dm->Relation()->DoneRecord(rec);
  EXPECT_ANSI_EQ(sqlite->Scalar("select Grade || '|' || Note from Persons where ID = 1"),
                 "5|O'Brien'); drop table Persons; --");
  Dm->Close();
  // Dm belongs to the fixture and outlives the local query manager, so the link must be cut before
  // this test returns.
  Dm->SetQueryManager(nullptr);
}

// A module's exchanger answers the dialogs through these; the base one
// answers the neutral values and moves history between nodes and lists.
class THistoryExchanger : public TParamExchanger {
 public:
  // Each row holds ID, UsedDate and ObjRef in this order.
  std::vector<std::array<Integer, 3>> Kept{{1, 45000, 7}, {2, 45100, 8}};
  bool Answers = true;
  // With get set, the kept rows are appended to the relation; otherwise the relation's rows
  // replace the kept ones. Returning 0 declines the exchange, and then the caller's nodes must
  // stay as they were.
  WordBool CheckHistory(IXMLNodes*, IRelation* history, WordBool get) override {
    if (!Answers) return 0;
    if (get) {
      for (const auto& row : Kept) {
        history->Append();
        // Columns are filled by position, so the relation must have ID, UsedDate and ObjRef in
        // that order. The other branch finds them by name.
        for (Integer c = 0; c < 3; ++c) history->Get_Sector(c)->Set_AsInteger(row[c]);
        history->Post();
      }
    } else {
      Kept.clear();
      for (Integer i = 0; i < history->Get_RecordCount(); ++i) {
        Pointer rec = history->Get_Record(i);
        Kept.push_back({history->SearchSector("ID", -1)->Get_BufInteger(rec),
                        history->SearchSector("UsedDate", -1)->Get_BufInteger(rec),
                        history->SearchSector("ObjRef", -1)->Get_BufInteger(rec)});
      }
    }
    return -1;
  }
};

// Gives a counted interface to a node the test owns. The tests use it as a temporary, so it is
// released before the node on the stack goes away.
TComPtr<IXMLNodes> View(TXMLNodes* node) {
  TComPtr<IXMLNodes> view;
  node->QueryInterface(IXMLNodes::IID, view.PPV());
  return view;
}

TEST(ParamExchanger, BaseAnswersAndNodes) {
  TComPtr<TParamExchanger> base(plat::Construct<TParamExchanger>());
  TComPtr<IParamExchanger> exchanger(base.Get());
  Integer value = 5;
  EXPECT_FALSE(exchanger->CheckDefaultValue(nullptr, value));
  EXPECT_EQ(value, 5);
  EXPECT_EQ(exchanger->GetCheckState(nullptr), -1);
  EXPECT_EQ(exchanger->GetPropNodeValues(nullptr, nullptr), 0);
  EXPECT_FALSE(exchanger->SetPropNodeValues(nullptr, nullptr, 0));
  EXPECT_EQ(exchanger->GetGroupObjType(nullptr), -1);

  TXMLNodes dialog("Dialog");
  TXMLNodes* group = dialog.NodeByName("Group", true);
  TXMLNodes* property = group->NodeByName("Property", true);
  TXMLNodes* items = dialog.NodeByName("Items", true);
  items->NodeByName("Item", true)->SetIntVal("ID", 9);
  // The dialog is the grandparent: Property, then Group, then Dialog. Group has only one level
  // above it and gets null.
  EXPECT_EQ(base->GetNodeDialog(View(property).Get()).Get(), View(&dialog).Get());
  EXPECT_FALSE(base->GetNodeDialog(View(group).Get())) << "no grandparent";
  EXPECT_FALSE(base->GetNodeDialog(nullptr));
  EXPECT_FALSE(exchanger->CheckPropHistory(View(property).Get(), View(items).Get(), -1));
  EXPECT_EQ(items->GetNodeCount(), 1) << "a declined exchange leaves the items";
}

TEST(ParamExchanger, HistoryTravelsBetweenNodesAndTheModule) {
  TComPtr<THistoryExchanger> exchanger(plat::Construct<THistoryExchanger>());
  TXMLNodes items("Items");
  // The third argument -1 asks the module for its history, and each row becomes one Item node with
  // the columns as values.
  ASSERT_TRUE(exchanger->CheckPropHistory(nullptr, View(&items).Get(), -1));
  ASSERT_EQ(items.GetNodeCount(), 2);
  EXPECT_ANSI_EQ(items.GetNode(1)->Name(), "Item");
  EXPECT_EQ(items.GetNode(1)->GetIntVal("UsedDate"), 45100);
  EXPECT_EQ(items.GetNode(1)->GetIntVal("ObjRef"), 8);

  items.GetNode(0)->SetIntVal("ObjRef", 70);
  // With 0 the nodes travel the other way. Only the changed ObjRef, 70, differs from the rows
  // handed out before.
  ASSERT_TRUE(exchanger->CheckPropHistory(nullptr, View(&items).Get(), 0));
  EXPECT_EQ(exchanger->Kept, (std::vector<std::array<Integer, 3>>{{1, 45000, 70}, {2, 45100, 8}}));
  exchanger->Answers = false;
  EXPECT_FALSE(exchanger->CheckPropHistory(nullptr, View(&items).Get(), -1));
  EXPECT_EQ(items.GetNodeCount(), 2);
}

}  // namespace
