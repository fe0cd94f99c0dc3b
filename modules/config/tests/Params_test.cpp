// The parameters module as other modules bind it: the Config library loaded
// through Registry.inf, its tables on SQLite through the configuration query
// manager, the configuration strings from the real Strings library.
// Parameters are written into the configuration database directly and the
// module's data reopened, as another configuration tool would leave them.
#include "ConfigUpdaterX.h"
#include "ParamsX.h"
#include "ScriptConstants.h"
#include "StoreFixture.h"
#include "StringsX.h"

#include "ABLX.h"
#include "AnsiStrings.h"
#include "DBTypes.h"
#include "DataList.h"
#include "DataMan.h"
#include "DateUtils.h"
#include "ParamProcessor.h"
#include "ScriptNames.h"
#include "Sectors.h"
#include "Streams.h"
#include "UText.h"
#include "ValueTexts.h"
#include "XMLTree.h"
#include "XMLTreeItf.h"

#include <map>
#include <optional>

namespace {

using namespace storetest;
using qrv::IParamSettings;
using qrv::ISharedParams;
using plat::operator""_guid;

// A parameter row as the tests write it; unset columns stay null.
struct TParamRow {
  Integer ID = 0;
  Integer Set = 0;
  AnsiString Name;
  // Written even when empty, as an empty text and not as null; AddParam leaves out just the
  // columns that are missing from Ints.
  AnsiString ShortName;
  Integer OrderNo = 0;
  std::map<AnsiString, Integer> Ints;  // further integer columns
};

// Params, Shared, Updater and Module are four interfaces of one module instance: Params is bound
// and the others are queried from it. Strings belongs to a different module. The tests write rows
// into the databases directly or through one interface and check the outcome through another or by
// SQL.
class ParamsTest : public TStoreFixture {
 protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    Start();
  }
  void TearDown() override {
    Params.Reset();
    Shared.Reset();
    Updater.Reset();
    Module.Reset();
    Strings.Reset();
    TStoreFixture::TearDown();
  }
  void Start() {
    Params = Bind<IParamSettings>();
    ASSERT_TRUE(Params);
    ASSERT_TRUE(plat::SUCCEEDED(Params->QueryInterface(ISharedParams::IID, Shared.PPV())));
    ASSERT_TRUE(plat::SUCCEEDED(Params->QueryInterface(qrv::IConfigUpdater::IID, Updater.PPV())));
    ASSERT_TRUE(plat::SUCCEEDED(Params->QueryInterface(qrv::IProjectModule::IID, Module.PPV())));
    Strings = Bind<qrv::IConfigResource>();
    ASSERT_TRUE(Strings);
  }
  // Inserts one row past the module, so tests follow it with Reopen to have the row read. The
  // column list and the value list grow in the same steps and stay matched: a DataType of 5 in
  // Ints adds ", DataType" to the one and ", 5" to the other.
  void AddParam(const TParamRow& row) {
    AnsiString names = "ID, ParamMapID, Name, ShortName, OrderNo";
    AnsiString values = std::to_string(row.ID) + ", " + std::to_string(row.Set) + ", '" + row.Name + "', '" +
                        row.ShortName + "', " + std::to_string(row.OrderNo);
    for (const auto& [column, value] : row.Ints) {
      names += ", " + column;
      values += ", " + std::to_string(value);
    }
    Config->ExecQuickQuery("insert into ParamSet (" + names + ") values (" + values + ")");
  }
  void Reopen() { Module->ReopenData(); }
  // The system store by its class: the configuration store answers the
  // same interface.
  TComPtr<qrv::IStringManager> SystemStrings() {
    TComPtr<plat::IInterface> module;
    TComPtr<qrv::IStringManager> strings;
    if (Project->CheckInterface("{9AD86286-480E-11D4-A4C7-0000E8D9CBDB}"_guid, module.PPV()) && module)
      module->QueryInterface(qrv::IStringManager::IID, strings.PPV());
    return strings;
  }
  // Drops the held references, stops the modules and binds anew. The databases stay, so what a
  // test reads afterwards was really stored. The references go before StopModules so that they
  // keep no old instance alive.
  void Restart() {
    Params.Reset();
    Shared.Reset();
    Updater.Reset();
    Module.Reset();
    Strings.Reset();
    StopModules();
    Start();
  }
  // Config is the configuration database and System the one for data; the tests use the pair to
  // tell in which of them a row landed.
  AnsiString ConfScalar(const AnsiString& sql) { return Scalar(Config.get(), sql); }
  AnsiString DataScalar(const AnsiString& sql) { return Scalar(System.get(), sql); }

  // The list's column by name for every row, "|"-joined.
  static AnsiString Column(qrv::IRelation* list, const AnsiString& name) {
    // The sector is looked up once and reads whichever row Set_RecordIndex made current. An empty
    // value still leaves its separator, so two rows of which the second is empty give "Банки|".
    // The list is left standing on its last row.
    AnsiString text;
    list->First();
    TComPtr<qrv::ISector> sector = list->SearchSector(name, plat::WordTrue);
    for (Integer i = 0; i < list->Get_Count(); ++i) {
      list->Set_RecordIndex(i);
      text += (i ? "|" : "") + sector->Get_AsString();
    }
    return text;
  }
  TComPtr<qrv::IRelation> List(Integer set, Integer options = 0, Integer filter = 0) {
    // A function with a result cannot use ASSERT, so a failure is only noted and the list, which
    // may be empty then, is returned.
    TComPtr<qrv::IRelation> list;
    EXPECT_TRUE(Params->GetParamList(nullptr, set, list, options, filter));
    return list;
  }
  // Makes set child the parent of set parent's parent, closing a loop.
  void SetParent(Integer set, Integer parent) {
    // Writes the parent straight into the row, past the module, so that a loop can be stored. With
    // top, mid and low one below the other, SetParent(top, low) gives the chain low, mid, top,
    // low; a Reopen must follow for the module to read it.
    Config->ExecQuickQuery("update ParamMaps set ParentID = " + std::to_string(parent) +
                           " where ID = " + std::to_string(set));
  }

  TComPtr<IParamSettings> Params;
  TComPtr<ISharedParams> Shared;
  TComPtr<qrv::IConfigUpdater> Updater;
  TComPtr<qrv::IProjectModule> Module;
  TComPtr<qrv::IConfigResource> Strings;
};

TEST_F(ParamsTest, PathsFindAndMakeTheSetsOfTheTree) {
  EXPECT_EQ(0, Params->FindParamSet("Организации\\Параметры", plat::WordFalse));
  EXPECT_EQ("0", ConfScalar("select count(*) from ParamMaps")) << "looking up makes nothing";
  // The second argument asks for missing steps of the path to be made. One call makes both sets
  // here, so the table goes from 0 to 2 rows.
  const Integer leaf = Params->FindParamSet("Организации\\Параметры", plat::WordTrue);
  ASSERT_NE(0, leaf);
  EXPECT_EQ("2", ConfScalar("select count(*) from ParamMaps"));
  const Integer top = Params->FindParamSet("Организации", plat::WordFalse);
  // Asked with permission to create, so a comparison that minded the case would have added two
  // rows; the count below stays 2.
  EXPECT_EQ(leaf, Params->FindParamSet("организации\\параметры", plat::WordTrue)) << "names match in any case";
  EXPECT_EQ("2", ConfScalar("select count(*) from ParamMaps"));
  EXPECT_EQ(std::to_string(top), ConfScalar("select ParentID from ParamMaps where ID = " + std::to_string(leaf)));
  EXPECT_EQ("Организации\\Параметры", Params->GetParamSetName(leaf, plat::WordTrue));
  EXPECT_EQ("Параметры", Params->GetParamSetName(leaf, plat::WordFalse));
  EXPECT_EQ("", Params->GetParamSetName(leaf + 100, plat::WordTrue));
  EXPECT_EQ(0, Params->FindParamSet("", plat::WordTrue));

  // Siblings come by their place ("Порядок"), then by name.
  const Integer b = Params->FindParamSet("Организации\\Б", plat::WordTrue);
  // Made after Б, yet expected before it, which shows that equal places are ordered by name and
  // not by key. А and Б have no stored place and count as 0, so they stand before the set with
  // place 5.
  const Integer a = Params->FindParamSet("Организации\\А", plat::WordTrue);
  Params->SetSetupValue(leaf, "Порядок", 5);
  EXPECT_EQ(5, Params->GetSetupValue(leaf, "порядок"));
  EXPECT_EQ(0, Params->GetSetupValue(a, "Порядок")) << "the place is not inherited";
  TComPtr<qrv::IAnsiStrings> children(plat::Construct<qrv::TAnsiStringsAdapter>());
  Params->GetChildSets(top, children.Get());
  ASSERT_EQ(3, children->Get_Count());
  EXPECT_EQ("А", children->Get_Item(0));
  EXPECT_EQ(a, children->Get_ObjRef(0));
  EXPECT_EQ("Б", children->Get_Item(1));
  EXPECT_EQ(b, children->Get_ObjRef(1));
  EXPECT_EQ("Параметры", children->Get_Item(2));
  Restart();
  EXPECT_EQ(5, Params->GetSetupValue(leaf, "Порядок")) << "kept in the configuration database";
}

TEST_F(ParamsTest, SetupValuesAreInheritedUntilAStoredValue) {
  const Integer top = Params->FindParamSet("Верх", plat::WordTrue);
  const Integer mid = Params->FindParamSet("Верх\\Середина", plat::WordTrue);
  const Integer low = Params->FindParamSet("Верх\\Середина\\Низ", plat::WordTrue);
  Params->SetSetupValue(top, "Расчет", 17);
  EXPECT_EQ(17, Params->GetSetupValue(low, "Расчет"));
  // The search climbs low, mid, top and stops at the first stored row, whatever its value. Before
  // this line it reaches the 17 at the top; after it, the 0 at mid ends the climb.
  Params->SetSetupValue(mid, "Расчет", 0);
  EXPECT_EQ(0, Params->GetSetupValue(low, "Расчет")) << "a stored 0 hides the parent's value";
  EXPECT_EQ(17, Params->GetSetupValue(top, "Расчет"));
  Params->SetSetupValue(0, "Проверка", 4);
  EXPECT_EQ(0, Params->GetSetupValue(low, "Проверка")) << "set 0 is no ancestor";
  EXPECT_EQ(4, Params->GetSetupValue(0, "Проверка"));
  Params->SetSetupValue(top, "Расчет", 18);
  EXPECT_EQ("1", ConfScalar("select count(*) from ParamSetup where ObjRef = 18")) << "one row, changed";
  // The three rows are the 18 at the top, the 0 at mid and the 4 of set 0.
  EXPECT_EQ("3", ConfScalar("select count(*) from ParamSetup"));
  EXPECT_EQ("Расчет", Strings->GetStr032(std::stoi(ConfScalar(
                          "select NameID from ParamSetup where ObjRef = 18"))))
      << "names are configuration strings";

  // Stored data that makes a set its own ancestor ends every walk.
  SetParent(top, low);
  // The chain is now low, mid, top, low. A name with no value climbs it and must come back with 0.
  // The top set now has a parent and is no root any more, so its path finds nothing.
  Reopen();
  EXPECT_EQ(0, Params->GetSetupValue(low, "Изменение"));
  EXPECT_EQ(0, Params->FindParamSet("Верх", plat::WordFalse));
  EXPECT_FALSE(Params->GetParamSetName(low, plat::WordTrue).empty());
}

TEST_F(ParamsTest, TheParameterListCarriesLevelsEventsAndOptions) {
  const Integer set = Params->FindParamSet("Штат", plat::WordTrue);
  // Deep is a level, not a reference, and the list turns it into ParentID: the nearest earlier row
  // with a lower level. Levels 0, 1, 2, 1 give the parents 0, 101, 102 and again 101, since row
  // 104 steps back to the level of row 102.
  AddParam({101, set, "Первый", "П1", 1, {{"Deep", 0}, {"DataType", 5}, {"OnEdit", 7}, {"Invisible", 2}}});
  AddParam({102, set, "Второй", "П2", 2, {{"Deep", 1}, {"OnChange", 9}, {"OnInitialize", 3}}});
  AddParam({103, set, "Третий", "П3", 3, {{"Deep", 2}}});
  AddParam({104, set, "Сумма к выплате", "", 4, {{"Deep", 1}}});
  Reopen();
  TComPtr<qrv::IRelation> list = List(set);
  ASSERT_EQ(4, list->Get_Count());
  EXPECT_EQ("101|102|103|104", Column(list.Get(), "ID"));
  EXPECT_EQ("0|101|102|101", Column(list.Get(), "ParentID")) << "levels 0, 1, 2, 1";
  EXPECT_EQ("5|-1|-1|-1", Column(list.Get(), "DataType")) << "no data type reads -1";
  EXPECT_EQ("-7|0|0|0", Column(list.Get(), "OnEdit")) << "programs negated";
  EXPECT_EQ("0|-9|0|0", Column(list.Get(), "OnChange"));
  EXPECT_EQ("0|-3|0|0", Column(list.Get(), "OnInitialize"));
  // 34 is bit 5 (32) plus the 2 from Invisible of the first row; 8224 is 32 plus bit 13 (8192),
  // carried by the rows with Deep above 0.
  EXPECT_EQ("34|8224|8224|8224", Column(list.Get(), "Options")) << "bit 5 always, bit 13 below level 0";
  // Row 104 has an empty ShortName, so its name serves with the spaces turned into underscores;
  // FieldName is then the same text in Latin letters.
  EXPECT_EQ("П1|П2|П3|Сумма_к_выплате", Column(list.Get(), "ShortName"));
  EXPECT_EQ("P1|P2|P3|Summa_k_vyplate", Column(list.Get(), "FieldName"));
  EXPECT_EQ(32, list->Get_SectorCount());
}

TEST_F(ParamsTest, ListsGatherAncestorsOrDescendantsAndFilterByFlags) {
  // Three sets in one line with one parameter each, and a settings set beside the lowest one. The
  // flags tell the rows apart: 4 is bit 2, 2 is bit 1, and 6 is both.
  const Integer top = Params->FindParamSet("А", plat::WordTrue);
  const Integer mid = Params->FindParamSet("А\\Б", plat::WordTrue);
  const Integer low = Params->FindParamSet("А\\Б\\В", plat::WordTrue);
  const Integer settings = Params->FindParamSet("А\\Б\\_Параметры", plat::WordTrue);
  AddParam({1, top, "верх", "T", 1, {{"Flags", 4}}});
  AddParam({2, mid, "середина", "M", 1, {{"Flags", 6}}});
  AddParam({3, low, "низ", "L", 1, {{"Flags", 2}}});
  AddParam({4, settings, "настройка", "S", 1, {{"Flags", 0}}});
  Reopen();
  struct Case {
    const char* Name;
    Integer Set, Options, Filter;
    const char* IDs;
  };
  // Ancestors come from the root down and before the set's own rows; descendants come before them
  // too, from the deepest up. With both bits the set Б gives 1 from above, 3 from below, then its
  // own 2. Filter -4 drops the rows with bit 2, that is flags 4 and 6, and leaves row 3; filter 6
  // wants both bits and leaves row 2.
  const Case cases[] = {
      {"own only", mid, 0, 0, "2"},
      {"ancestors first", low, qrv::ploAncestors, 0, "1|2|3"},
      {"descendants, settings sets left out", top, qrv::ploDescendants, 0, "3|2|1"},
      {"both bits: each walk keeps to its direction", mid, qrv::ploAncestors | qrv::ploDescendants, 0, "1|3|2"},
      {"negative filter drops bit 2", low, qrv::ploAncestors, -4, "3"},
      {"positive filter needs every bit", low, qrv::ploAncestors, 6, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.IDs, Column(List(c.Set, c.Options, c.Filter).Get(), "ID"));
  }
  // A loop in stored data ends the walks in both directions.
  SetParent(top, low);
  // Top now has low as its parent. Starting at low, the walk up meets low again after top and
  // stops, so the lists are the same as before the loop and no row comes twice.
  Reopen();
  EXPECT_EQ("1|2|3", Column(List(low, qrv::ploAncestors).Get(), "ID"));
  EXPECT_EQ("3|2|1", Column(List(top, qrv::ploDescendants).Get(), "ID"));
  // The settings set is left out when descendants' parameters are gathered, but it is still listed
  // among the child sets, loop or not.
  EXPECT_EQ(settings, [&] {
    TComPtr<qrv::IAnsiStrings> found(plat::Construct<qrv::TAnsiStringsAdapter>());
    Params->GetChildSets(mid, found.Get());
    return static_cast<Integer>(found->Get_ObjRef(found->IndexOf("_Параметры")));
  }());
}

TEST_F(ParamsTest, ValueListsKeepTheOrderOfCreation) {
  const Integer set = Params->FindParamSet("Списки", plat::WordTrue);
  AddParam({10, set, "Флаги", "F", 1, {{"DataType", 16}}});
  AddParam({11, set, "Выбор", "C", 2, {{"DataType", 15}}});
  const char* const words[] = {"один", "два", "три", "четыре"};
  // Keys count down from -1, so for negative keys the order of creation is the descending one: -1,
  // -2, -3 for the first three words. The word with key 5 is added last and is still expected
  // first.
  Integer key = -1;
  for (const char* word : {words[0], words[1], words[2]}) {
    Config->ExecQuickQuery("insert into ParamValues (ID, ParamSetID, StrVal) values (" + std::to_string(key--) +
                           ", 10, " + std::to_string(Strings->AddStr064(word)) + ")");
  }
  Config->ExecQuickQuery("insert into ParamValues (ID, ParamSetID, StrVal) values (5, 10, " +
                         std::to_string(Strings->AddStr064(words[3])) + ")");
  Reopen();
  EXPECT_EQ("четыре\r\nодин\r\nдва\r\nтри", Params->GetParamValuesText(10)) << "positive keys first";
  TComPtr<qrv::IAnsiStrings> values = Params->GetParamValueList(10);
  ASSERT_EQ(4, values->Get_Count());
  // The parameter has data type 16, whose values are numbered by bits: 1, 2, 4, 8 for the four of
  // them.
  for (Integer i = 0; i < 4; ++i) EXPECT_EQ(plat::Int64{1} << i, values->Get_ObjRef(i)) << "a set of flags";
  EXPECT_EQ(0, Params->GetParamValueList(11)->Get_Count());

  // Items of a dialog carry the values with their objects.
  plat::TOwned<qrv::TXMLNodes> items(plat::Construct<qrv::TXMLNodes>("Items"));
  // One item node is made per parameter of the set. The value list goes into the node with the
  // same bit numbers, so index 1, the word один, carries the object 2.
  Params->GetParamColumns(nullptr, set, qrv::NodeInterface(items.get()).Get(), 0, 0);
  ASSERT_EQ(2, items->GetNodeCount());
  qrv::TXMLNodes* flags = items->GetNode(0)->NodeByName("Values", false);
  ASSERT_TRUE(flags);
  EXPECT_EQ(4, flags->Count());
  EXPECT_EQ("один", flags->Get(1));
  EXPECT_EQ(2, flags->GetObjectValue(1));
  EXPECT_EQ("10", items->GetNode(0)->GetValue("ID"));
  EXPECT_EQ("16", items->GetNode(0)->GetValue("DataType"));
  EXPECT_EQ("ParamColumns", items->GetValue("JSONType"));
  EXPECT_TRUE(items->IsGroup());
}

TEST_F(ParamsTest, PropertiesOfAParameterByFieldIndex) {
  const Integer set = Params->FindParamSet("Свойства", plat::WordTrue);
  AddParam({20, set, "Без типа", "NT", 1, {{"Width", 80}}});
  // For data type 14 the column CLSIDRef holds the key of a configuration string, and property 4
  // answers with its text. Parameter 22 has no such string, and its own name is answered instead.
  AddParam({21, set, "Строка", "STR", 2, {{"DataType", 14}, {"CLSIDRef", Strings->AddStr064("Банки")}}});
  AddParam({22, set, "Строка без имени", "S2", 3, {{"DataType", 14}}});
  Reopen();
  struct Case {
    Integer Param, Field;
    std::optional<AnsiString> Text;
  };
  // A case without a text means that the variant must stay empty: for an index outside the list's
  // 32 columns (32 and -1), for a parameter that does not exist (99), and for index 11 of
  // parameter 20. A null data type is no such case, it reads -1.
  const Case cases[] = {{20, 3, AnsiString("-1")}, {20, 9, AnsiString("80")},   {20, 1, AnsiString("Без типа")},
                        {20, 29, AnsiString("NT")}, {21, 4, AnsiString("Банки")}, {22, 4, AnsiString("Строка без имени")},
                        {20, 32, std::nullopt},     {20, -1, std::nullopt},      {99, 1, std::nullopt},
                        {20, 11, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Param) + "/" + std::to_string(c.Field));
    plat::TVariant value;
    Params->GetParamProperty(value, c.Param, c.Field);
    if (!c.Text)
      EXPECT_TRUE(value.IsEmpty());
    else
      EXPECT_EQ(*c.Text, value.AsString());
  }
}

// ---- shared dated values

TEST_F(ParamsTest, NamesAreHeldAtTheirOwnLengthUpToTheDeclaredSize) {
  const Integer set = Params->FindParamSet("Длинные", plat::WordTrue);
  const AnsiString full(128, 'N');
  // The three lengths are 128, which is the declared size, 131 with the extra letters, and a
  // single letter. The middle one is expected back cut to 128.
  AddParam({95, set, full, "Full", 1, {}});
  AddParam({96, set, full + "XYZ", "Over", 2, {}});
  AddParam({97, set, "Н", "Short", 3, {}});
  Reopen();
  plat::TObject* found = nullptr;
  Module->GetDataManager(plat::AnsiToUnicode("ssParamSet"), found);
  auto* table = dynamic_cast<qrv::TDataManager*>(found);
  ASSERT_TRUE(table);
  for (const char* name : {"Name", "ShortName"})
    EXPECT_EQ(qrv::sdtMemo, table->FindField(name)->Sector()->DataType()) << name << " has no fixed slot";
  for (const auto& [key, name] : std::initializer_list<std::pair<Integer, AnsiString>>{
           {95, full}, {96, full}, {97, "Н"}}) {
    plat::TVariant value;
    Params->GetParamProperty(value, key, 1);
    EXPECT_EQ(name, value.AsString()) << key;
  }
}

TEST_F(ParamsTest, SharedValuesHoldFromTheirDateOn) {
  // Dates are day numbers, and the test rests on their order: 44970, 45000, 45045, 45062, 45092.
  const Integer march = 45000, april15 = 45045, june = 45092, feb = 44970, may = 45062;
  // The arguments are group, object, name key, value and date. A value holds from its date until
  // the next dated row.
  Shared->SetSharedValue(2773, 7, 1, 5, march);
  Shared->SetSharedValue(2773, 7, 1, 7, june);
  struct Case {
    Integer Date, Value;
  };
  // 45045 lies between the two rows and gives 5, June's own day already gives 7, and a day before
  // the first row gives 0. The dates 0 and -1 ask for the latest value, 7.
  for (const Case& c : {Case{april15, 5}, {june, 7}, {feb, 0}, {0, 7}, {-1, 7}})
    EXPECT_EQ(c.Value, Shared->GetSharedValue(2773, 7, 1, c.Date)) << c.Date;
  EXPECT_EQ(-1, Shared->GetSharedValue(2773, 7, 2, -1)) << "a missing parameter with date -1";
  Shared->SetSharedValue(2773, 7, 3, 3, 0);
  Shared->SetSharedValue(2773, 7, 3, 7, june);
  EXPECT_EQ(3, Shared->GetSharedValue(2773, 7, 3, may)) << "the undated row serves before June";

  Shared->SetSharedValue(2773, 7, 1, 0, march);
  EXPECT_EQ("1", DataScalar("select count(*) from SharedParams where NameID = 1")) << "only March is gone";
  // An undated value takes the place of the whole history: the June row goes and one row with a
  // null date is left.
  Shared->SetSharedValue(2773, 7, 1, 9, 0);
  EXPECT_EQ("1", DataScalar("select count(*) from SharedParams where NameID = 1"));
  EXPECT_EQ("9", DataScalar("select OrdinalValue from SharedParams where NameID = 1 and UsedDate is null"));
  // With date -1 the value -1 removes the history and 0 is stored as a value, while with a real
  // date, as for March above, 0 removes the row of that day. A reader that passes -1 can so tell a
  // stored 0 from a missing parameter, which gives -1.
  Shared->SetSharedValue(2773, 7, 1, -1, -1);
  EXPECT_EQ("0", DataScalar("select count(*) from SharedParams where NameID = 1")) << "-1 clears with date -1";
  Shared->SetSharedValue(2773, 7, 1, 0, -1);
  EXPECT_EQ("0", DataScalar("select OrdinalValue from SharedParams where NameID = 1")) << "0 is a value then";
  EXPECT_EQ(0, Shared->GetSharedValue(2773, 7, 1, -1));
}

TEST_F(ParamsTest, SharedValuesOfConfigurationObjectsLiveInTheConfigurationDatabase) {
  const AnsiString groupIndex =
      "select sql from sqlite_master where type = 'index' and name = 'ix_SharedParams_GroupKey'";
  for (const AnsiString& sql : {ConfScalar(groupIndex), DataScalar(groupIndex)})
    EXPECT_NE(AnsiString::npos, sql.find("GroupKey")) << "groups are looked up by index in both databases: " << sql;
  // The sign of the object's key picks the store: -5 sends the value to the configuration database
  // and its name to the configuration strings, 5 sends both to the system side. Group, name and
  // date are equal, so the two rows are told apart by their place and by the values 42 and 43.
  Shared->SetSharedValueByName(10, -5, "Вид", 42, 0);
  Shared->SetSharedValueByName(10, 5, "Вид", 43, 0);
  EXPECT_EQ("1", ConfScalar("select count(*) from SharedParams"));
  EXPECT_EQ("1", DataScalar("select count(*) from SharedParams"));
  EXPECT_EQ(42, Shared->GetSharedValueByName(10, -5, "вид", 0));
  EXPECT_EQ(43, Shared->GetSharedValueByName(10, 5, "Вид", 0));
  const Integer configName = std::stoi(ConfScalar("select NameID from SharedParams"));
  EXPECT_LT(configName, 0) << "a configuration string";
  TComPtr<qrv::IStringManager> data = SystemStrings();
  const Integer dataName = std::stoi(DataScalar("select NameID from SharedParams"));
  EXPECT_GT(dataName, 0) << "a system string";
  EXPECT_EQ("Вид", data->GetStr032(dataName));
  // Nothing is stored under the name, so the answer is 0, yet the lookup leaves the name among the
  // system strings; reading by name is not free of side effects.
  EXPECT_EQ(0, Shared->GetSharedValueByName(10, 5, "Новое имя", 0));
  EXPECT_NE(0, data->FindStrChars("Новое имя", 32, plat::WordFalse)) << "reading adds the name";

  // Group 10 now has two values for object 5, the one set by name and this one; both go with the
  // group's deletion, while group 11 keeps its row with the same object and name key.
  Shared->SetSharedValue(10, 5, 77, 1, 0);
  Shared->SetSharedValue(11, 5, 77, 1, 0);
  Shared->DeleteSharedValues(10, 5);
  EXPECT_EQ("1", DataScalar("select count(*) from SharedParams")) << "another group stays";
  EXPECT_EQ("11", DataScalar("select GroupKey from SharedParams"));
  Restart();
  EXPECT_EQ(42, Shared->GetSharedValueByName(10, -5, "Вид", 0));
  EXPECT_EQ(1, Shared->GetSharedValue(11, 5, 77, 0));
}

TEST_F(ParamsTest, HistoriesAreExchangedThroughARelation) {
  auto* history = plat::Construct<qrv::TDataList>("History");
  // The later calls reach the columns by position: 0 is the key, 1 the date, 2 the value.
  history->AddSectors({qrv::NewSector("ID", qrv::sdtInt), qrv::NewSector("UsedDate", qrv::sdtInt),
                       qrv::NewSector("Value", qrv::sdtInt)});
  history->Open();
  history->SetInterfaced(true);
  TComPtr<qrv::IRelation> relation(static_cast<qrv::IRelation*>(history));
  // The rows are appended out of date order, so the ascending order read back later is the
  // module's doing. The key column is left unset, and date 0 stands for the undated row, which is
  // stored with a null date.
  for (auto [date, value] : {std::pair<Integer, Integer>{45092, 7}, {0, 3}, {45000, 5}}) {
    relation->Append();
    relation->Get_Sector(1)->Set_AsInteger(date);
    relation->Get_Sector(2)->Set_AsInteger(value);
    relation->Post();
  }
  // The last argument gives the direction: false stores the relation's rows, true fills the
  // relation from the database.
  Shared->ExchangeHistoryByName(3, 8, "Ставка", relation.Get(), plat::WordFalse);
  EXPECT_EQ("3", DataScalar("select count(*) from SharedParams"));
  EXPECT_EQ("1", DataScalar("select count(*) from SharedParams where UsedDate is null"));
  // The first row appended was the one with value 7, so its key column must now hold the key of
  // that stored row.
  relation->First();
  EXPECT_EQ(DataScalar("select ID from SharedParams where OrdinalValue = 7"), relation->Get_Sector(0)->Get_AsString())
      << "the new keys are handed back";
  EXPECT_EQ(5, Shared->GetSharedValueByName(3, 8, "Ставка", 45050));
  Shared->ExchangeHistoryByName(3, 8, "Ставка", relation.Get(), plat::WordTrue);
  EXPECT_EQ("0|45000|45092", Column(relation.Get(), "UsedDate")) << "ascending, the undated row with 0";
  EXPECT_EQ("3|5|7", Column(relation.Get(), "Value"));
  Shared->ExchangeHistoryByName(3, 8, "Ставка", nullptr, plat::WordTrue);
}

// ---- commands

class ParamsCommandTest : public ParamsTest {
 protected:
  TRequestPtr Command(const AnsiString& token, const AnsiString& params, const AnsiString& content = AnsiString(),
                      qrv::IClientSession* session = nullptr) {
    return Run(Module.Get(), session ? session : User.Get(), token, params, content);
  }
  // The message of the command's error; empty when it raised none.
  AnsiString ErrorOf(const AnsiString& token, const AnsiString& params, const AnsiString& content = AnsiString(),
                     qrv::IClientSession* session = nullptr) {
    try {
      Command(token, params, content, session);
    } catch (const std::exception& e) {
      return e.what();
    }
    return AnsiString();
  }
  static AnsiString Raw(qrv::TXMLNodes* tree) {
    plat::TMemoryStream stream;
    tree->SaveRawStream(&stream);
    return AnsiString(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  }
  using TFields = std::initializer_list<std::pair<const char*, AnsiString>>;
  // The tree a reply carries as its result; empty when it carries none.
  static std::unique_ptr<qrv::TXMLNodes> ResultTree(const TRequestPtr& reply) {
    // The stream is put back to its start before it is loaded. A reply without data gives an empty
    // tree and not a null pointer, so callers may read from the result without checking it.
    auto answer = std::make_unique<qrv::TXMLNodes>();
    qrv::TXMLNodes* result = reply->NodeByName("Result", false);
    if (!result || !result->DataOrNull()) return answer;
    result->DataOrNull()->SetPosition(0);
    answer->LoadRawStream(result->DataOrNull());
    return answer;
  }
  // The answer of a grid command of the given fields.
  std::unique_ptr<qrv::TXMLNodes> Grid(TFields values, const AnsiString& params = "ObjType=2783") {
    qrv::TXMLNodes tree;
    for (const auto& [name, value] : values) tree.SetValue(name, value);
    return ResultTree(Command("HandleRecords", params, Raw(&tree)));
  }
  // The grid command that posts the fields to parameter key (0: a new one).
  static AnsiString PostBody(Integer key, TFields fields) {
    // Names go into Attributes and values into Data, matched by position, so both lists are added
    // to in one loop. NewRecord is set for key 0.
    qrv::TXMLNodes tree;
    tree.SetValue("Command", "PostRecord");
    tree.SetValue("Key", std::to_string(key));
    tree.SetBoolVal("NewRecord", key == 0);
    qrv::TXMLNodes* attributes = tree.NodeByName("RecordSet\\Attributes", true);
    qrv::TXMLNodes* data = tree.NodeByName("RecordSet\\Records\\Record\\Data", true);
    for (const auto& [name, value] : fields) {
      attributes->Add(AnsiString(name));
      data->Add(value);
    }
    return Raw(&tree);
  }
  // The commands run for a user who may change the configuration unless a
  // test names the plain user.
  void SetUp() override {
    // Both sessions are made alike and only User gets the right; Plain serves for the refusal.
    ParamsTest::SetUp();
    User = NewSession("user");
    User->ConfigRight = true;
    Plain = NewSession("plain");
  }
  TComPtr<TSession> User;
  TComPtr<TSession> Plain;
};

TEST_F(ParamsCommandTest, TheTreeOfSetsIsChangedByCommands) {
  TRequestPtr made = Command("checkpath", "Path=Кадры\\Должности");
  const Integer leaf = static_cast<Integer>(made->Get_Handle()->NodeByName("Result", false)->GetIntVal("ID"));
  const Integer top = Params->FindParamSet("Кадры", plat::WordFalse);
  EXPECT_EQ(leaf, Params->FindParamSet("Кадры\\Должности", plat::WordFalse));
  TRequestPtr inserted = Command("ChangeTreeNodes", "Command=Insert,ParentID=" + std::to_string(top) + ",Text=Оклады");
  const Integer added = static_cast<Integer>(inserted->NodeByName("Result", false)->GetIntVal("ID"));
  EXPECT_EQ(added, Params->FindParamSet("Кадры\\Оклады", plat::WordFalse));
  Command("ChangeTreeNodes", "Command=Modify,ID=" + std::to_string(added) + ",Text=Ставки");
  EXPECT_EQ(added, Params->FindParamSet("Кадры\\Ставки", plat::WordFalse));

  AddParam({30, added, "Ставка", "R", 1, {}});
  Reopen();
  const AnsiString refusal = "Раздел содержит значения, необходимо сначала удалить их";
  // The set holds parameter 30 and the top set holds child sets; the one refusal text covers both.
  // The three rows of ParamMaps are the top, Должности and Ставки.
  EXPECT_EQ(refusal, ErrorOf("ChangeTreeNodes", "Command=Delete,ID=" + std::to_string(added)));
  EXPECT_EQ(refusal, ErrorOf("ChangeTreeNodes", "Command=Delete,ID=" + std::to_string(top)))
      << "child sets are never orphaned";
  EXPECT_EQ("3", ConfScalar("select count(*) from ParamMaps"));
  // An empty set can go, and the reply then carries key 0. The unknown subcommand Rename below is
  // answered with the key it was sent.
  TRequestPtr deleted = Command("ChangeTreeNodes", "Command=Delete,ID=" + std::to_string(leaf));
  EXPECT_EQ(0, deleted->NodeByName("Result", false)->GetIntVal("ID"));
  EXPECT_EQ(0, Params->FindParamSet("Кадры\\Должности", plat::WordFalse));
  TRequestPtr other = Command("ChangeTreeNodes", "Command=Rename,ID=" + std::to_string(top));
  EXPECT_EQ(top, other->NodeByName("Result", false)->GetIntVal("ID"));

  TRequestPtr dialog = Command("GetDialogParams", "");
  EXPECT_EQ("Наборы параметров", dialog->GetNodeValue("Result", "Title"));
  EXPECT_EQ("tree", dialog->GetNodeValue("Result", "DlgType"));
  EXPECT_FALSE(Module->HandleRequest(User.Get(), Command("NoSuchCommand", "").get()));
}

TEST_F(ParamsCommandTest, TheGroupTreeOpensThePathToTheCurrentSet) {
  const Integer root = Params->FindParamSet("Корень", plat::WordTrue);
  const Integer a = Params->FindParamSet("Корень\\А", plat::WordTrue);
  const Integer ab = Params->FindParamSet("Корень\\А\\Б", plat::WordTrue);
  const Integer abc = Params->FindParamSet("Корень\\А\\Б\\В", plat::WordTrue);
  Params->FindParamSet("Корень\\_Параметры", plat::WordTrue);
  const Integer other = Params->FindParamSet("Другой\\Х", plat::WordTrue);
  // Writes the tree as text: square brackets around a node, + for one that is no leaf, ! for one
  // that is expanded, # before its image number. So [А+![Б+]] is А opened, with Б closed inside
  // it.
  auto tree = [&](Integer current) {
    TRequestPtr reply = Command("GetGroupTree", "GroupID=" + std::to_string(root) + ",Current=" +
                                                    std::to_string(current));
    AnsiString text;
    std::function<void(qrv::TXMLNodes*)> walk = [&](qrv::TXMLNodes* node) {
      for (Integer i = 0; i < node->GetNodeCount(); ++i) {
        qrv::TXMLNodes* item = node->GetNode(i);
        text += "[" + item->GetValue("text") + (item->GetValue("leaf") == "true" ? "" : "+") +
                (item->GetValue("expanded") == "true" ? "!" : "") +
                (item->GetValue("Image").empty() ? "" : "#" + item->GetValue("Image"));
        walk(item);
        text += "]";
      }
    };
    walk(reply->NodeByName("Result\\Tree", false));
    return text;
  };
  EXPECT_EQ("[_Параметры#28][А+]", tree(0)) << "the group's children only";
  // To show В, its ancestors А and Б are opened and carry their children; the current set itself
  // is not expanded, as the case of Б below shows.
  EXPECT_EQ("[_Параметры#28][А+![Б+![В]]]", tree(abc));
  EXPECT_EQ("[_Параметры#28][А+]", tree(other)) << "outside the group nothing opens";
  EXPECT_EQ("[_Параметры#28][А+![Б+]]", tree(ab));
  EXPECT_EQ("[_Параметры#28][А+]", tree(a)) << "the current set's parent is the group";
}

TEST_F(ParamsCommandTest, TheSettingsDialogShowsTheNearestSettingsSet) {
  const Integer top = Params->FindParamSet("Документы", plat::WordTrue);
  const Integer settings = Params->FindParamSet("Документы\\_Параметры", plat::WordTrue);
  // Счета has no settings set below it; the one beside it, under the common parent, describes its
  // dialog.
  const Integer child = Params->FindParamSet("Документы\\Счета", plat::WordTrue);
  const Integer lonely = Params->FindParamSet("Одинокий", plat::WordTrue);
  AddParam({40, settings, "Печатать", "Печать", 1, {{"DataType", 13}}});
  AddParam({41, settings, "Расчет", "Расчет", 2, {{"DataType", 5}}});
  Reopen();
  TRequestPtr none = Command("GetParamValues", "ID=" + std::to_string(lonely));
  EXPECT_EQ(nullptr, none->NodeByName("Result", false)) << "no settings set, no reply";

  // The posted node is named after the parameter, and its ObjRef becomes the setup value of the
  // set given by ID.
  TRequestPtr stored = Command("SetParamValues", "ID=" + std::to_string(child), [&] {
    plat::TOwned<qrv::TXMLNodes> posted(plat::Construct<qrv::TXMLNodes>("Values"));
    posted->NodeByName("Расчет", true)->SetIntVal("ObjRef", 12);
    return Raw(posted.get());
  }());
  EXPECT_EQ(12, Params->GetSetupValue(child, "Расчет"));
  // The value is kept under the settings set as the group, the child as the object and the
  // parameter's ShortName, which here differs from its Name. For this parameter of type 13 it
  // shows as CheckState, not as ObjRef.
  Shared->SetSharedValueByName(settings, child, "Печать", 1, 0);
  TRequestPtr dialog = Command("GetParamValues", "ID=" + std::to_string(child));
  qrv::TXMLNodes* result = dialog->NodeByName("Result", false);
  ASSERT_TRUE(result);
  EXPECT_EQ("Настройка (#" + std::to_string(child) + "): Счета", result->GetValue("Title"));
  EXPECT_TRUE(result->GetBoolVal("Result"));
  qrv::TXMLNodes* items = result->NodeByName("Items", false);
  ASSERT_EQ(2, items->GetNodeCount());
  EXPECT_EQ(1, items->GetNode(0)->GetIntVal("CheckState"));
  EXPECT_EQ("", items->GetNode(0)->GetValue("ObjRef"));
  EXPECT_EQ(12, items->GetNode(1)->GetIntVal("ObjRef"));
  // The dialog of the parent uses the same settings set, and the 12 stored for the child does not
  // reach it: values are inherited downwards.
  EXPECT_EQ(0, Command("GetParamValues", "ID=" + std::to_string(top))->NodeByName("Result\\Items", false)
                   ->GetNode(1)->GetIntVal("ObjRef"))
      << "the parent has no value of its own";
}

TEST_F(ParamsCommandTest, TheSettingsDialogShowsValuesAsTheirTypesWriteThem) {
  const Integer top = Params->FindParamSet("Отчеты", plat::WordTrue);
  const Integer settings = Params->FindParamSet("Отчеты\\_Параметры", plat::WordTrue);
  AddParam({43, settings, "Начало", "Начало", 1, {{"DataType", 4}}});
  AddParam({44, settings, "Копий", "Копий", 2, {{"DataType", 5}}});
  Reopen();
  // Both are stored as plain integers; the data type decides the text. Type 4 shows day 45000 as a
  // date, type 5 shows 3 as it is.
  Params->SetSetupValue(top, "Начало", 45000);
  Params->SetSetupValue(top, "Копий", 3);
  TRequestPtr reply = Command("GetParamValues", "ID=" + std::to_string(top));
  qrv::TXMLNodes* items = reply->NodeByName("Result\\Items", false);
  ASSERT_TRUE(items);
  ASSERT_EQ(2, items->GetNodeCount());
  EXPECT_EQ(qrv::IntDateToText(45000), items->GetNode(0)->GetValue("Value")) << "a date, not its day number";
  EXPECT_EQ(qrv::IntDateToText(45000), items->GetNode(0)->GetValue("EditVal"));
  EXPECT_EQ("3", items->GetNode(1)->GetValue("Value"));
}

TEST_F(ParamsCommandTest, AnEventProgramSkeletonNamesTheModuleAndTheEvent) {
  const Integer set = Params->FindParamSet("События", plat::WordTrue);
  AddParam({50, set, "Вид", "V", 1, {}});
  Reopen();
  // The program text opens with the module's class id and holds the header of the handler for the
  // named column. The title joins the parameter's name and the event's name.
  TRequestPtr reply = Command("GetDocInitialScript", "ID=50,FieldName=OnCloseUpList");
  qrv::TXMLNodes* result = reply->NodeByName("Result", false);
  ASSERT_TRUE(result);
  EXPECT_EQ("включить \"{963BA008-3F40-4223-BCC6-B01A3A9A4A38}\";\r\n\r\nВыборИзСписка(П: ДиалоговыйПараметр; "
            "Список: Список; Индекс: целое): целое;\r\nначало\r\n  \r\nконец",
            result->GetValue("Text"));
  EXPECT_EQ("Вид-ВыборИзСписка", result->GetValue("Title"));
  // Parameter 51 does not exist. The text depends on the event and still comes, while the title
  // needs the parameter's name and stays empty.
  TRequestPtr change = Command("GetDocInitialScript", "ID=51,FieldName=OnChange");
  EXPECT_NE(AnsiString::npos, change->GetNodeValue("Result", "Text").find("Изменение(П: ДиалоговыйПараметр);"));
  EXPECT_EQ("", change->GetNodeValue("Result", "Title"));
  EXPECT_FALSE(ErrorOf("GetDocInitialScript", "ID=50,FieldName=Nonsense").empty());
}

TEST_F(ParamsCommandTest, ObjectTypesPickTheirModuleFromTheConfiguredModules) {
  TComPtr<qrv::IConfigurator> configurator = Bind<qrv::IConfigurator>();
  ASSERT_TRUE(configurator);
  for (const AnsiString& sql : {"insert into Interfaces (ID, Description, CLSIDRef, Kind) values (7, 'Касса', 0, 0)",
                                "insert into Interfaces (ID, Description, CLSIDRef, Kind) values (8, 'Банк', 0, 1)",
                                "insert into Interfaces (ID, Description, CLSIDRef, Kind) values (9, 'Склад', 0, 1)"})
    Config->ExecQuickQuery(sql);
  TComPtr<qrv::IProjectModule> configModule;
  ASSERT_TRUE(plat::SUCCEEDED(configurator->QueryInterface(qrv::IProjectModule::IID, configModule.PPV())));
  configModule->ReopenData();
  struct Case {
    Integer DataType;
    bool Answers;
    AnsiString Items;
  };
  // The limit lies between 1999, which gets no items, and 2000, which gets the list of modules.
  for (const Case& c : {Case{2000, true, "Банк\r\nСклад\r\n"}, {2789, true, "Банк\r\nСклад\r\n"},
                        {1999, false, ""}, {13, false, ""}}) {
    TRequestPtr reply = Command("GetParamModules", "DataType=" + std::to_string(c.DataType));
    qrv::TXMLNodes* result = reply->NodeByName("Result", false);
    qrv::TXMLNodes* items = result ? result->NodeByName("Items", false) : nullptr;
    ASSERT_EQ(c.Answers, items != nullptr) << c.DataType;
    if (!items) continue;
    TComPtr<qrv::IAnsiStrings> list;
    ASSERT_TRUE(qrv::NodeInterface(items)->GetParamList(list));
    EXPECT_EQ(c.Items, list->Get_Text()) << "sections (kind 0) are no modules; type " << c.DataType;
  }
}

TEST_F(ParamsCommandTest, TheGridShowsEventsAndTakesColoursAsText) {
  const Integer set = Params->FindParamSet("Сетка", plat::WordTrue);
  // Colours keep red in the lowest byte: 0x0000FF is pure red, and 0x030201 reads as 001:002:003,
  // red 1, green 2, blue 3.
  AddParam({70, set, "Все", "All", 1, {{"OnEdit", 5}, {"OnChange", 6}, {"OnInitialize", 7}, {"TextColor", 0x0000FF}}});
  AddParam({71, set, "Ни одного", "None", 2, {}});
  AddParam({72, set, "Выбор", "Pick", 3, {{"OnCloseUpList", 8}, {"NameColor", 0x030201}}});
  Reopen();
  plat::TObject* found = nullptr;
  Module->GetDataManager(plat::AnsiToUnicode("ssParamSet"), found);
  auto* table = dynamic_cast<qrv::TDataManager*>(found);
  ASSERT_TRUE(table);
  struct Case {
    Integer Key;
    AnsiString Events, TextColor, NameColor;
  };
  const AnsiString red = qrv::ColorToRGBText(0x0000FF);
  const auto gridText = [this](Integer key, const char* field) {
    return Grid({{"Command", "GetFieldText"}, {"Key", std::to_string(key)}, {"FieldName", field}})->GetValue("Text");
  };
  // The calculated column as the grid's records carry it, by key.
  std::map<Integer, AnsiString> events;
  auto records = Grid({{"Command", "GetRecords"}, {"Keys", "70,71,72"}});
  qrv::TXMLNodes* names = records->NodeByName("RecordSet\\Attributes", false);
  qrv::TXMLNodes* rows = records->NodeByName("RecordSet\\Records", false);
  ASSERT_TRUE(names && rows);
  for (Integer r = 0; r < rows->GetNodeCount(); ++r) {
    qrv::TXMLNodes* data = rows->GetNode(r)->NodeByName("Data", false);
    // A column that is missing from the answer keeps this marker and fails the comparison, where
    // an empty text would pass for no events.
    AnsiString key, text = "<no column>";
    for (Integer i = 0; data && i < names->Count() && i < data->Count(); ++i) {
      if (plat::AnsiSameText(names->Strings(i), "ID")) key = data->Strings(i);
      if (plat::AnsiSameText(names->Strings(i), "Events")) text = data->Strings(i);
    }
    events[key.empty() ? 0 : std::stoi(key)] = text;
  }
  for (const Case& c : {Case{70, "Изменение, Редактирование, Инициализация", red, ""}, {71, "", "", ""},
                        {72, "ВыборИзСписка", "", "001:002:003"}}) {
    EXPECT_EQ(c.Events, events[c.Key]) << c.Key;
    EXPECT_EQ(c.TextColor, gridText(c.Key, "TextColor")) << c.Key << ": null shows empty";
    EXPECT_EQ(c.NameColor, gridText(c.Key, "NameColor")) << c.Key << ": null shows empty";
  }
  void* rec = table->CreateRecord();
  qrv::TDataField* colour = table->FindField("TextColor");
  colour->SetText(rec, nullptr, "010:020:030");
  // The text is read red first: 10 + 20 * 256 + 30 * 65536 = 1971210.
  EXPECT_EQ(10 + (20 << 8) + (30 << 16), colour->GetAsInteger(rec));
  colour->SetText(rec, nullptr, "");
  EXPECT_TRUE(colour->IsNull(rec)) << "an empty text stores null";
  table->DisposeRecord(rec);
}

// The script utilities module does not exist yet: a mapper that knows
// one object type stands in for it.
class TOneTypeMapper : public plat::TInterfaced<plat::TInterfacedObject, qrv::IABLMapper> {
 public:
  // The single type with an owner; 5 and 6, used in the test below, have none.
  static constexpr Integer KnownType = 2100;
  plat::TGUID Owner = "{5A5A5A5A-1111-2222-3333-444444444444}"_guid;
  // Without an owner clsid is left as it came, so a caller has to look at the result first.
  plat::WordBool GetObjTypeModule(Integer objType, plat::TGUID& clsid) override {
    if (objType != KnownType) return plat::WordFalse;
    clsid = Owner;
    return plat::WordTrue;
  }
  plat::AnsiString GetObjTypeName(Integer) override { return {}; }
  void GetModuleObjTypeName(plat::AnsiString&, qrv::IClientSession*, Integer, const plat::AnsiString&) override {}
  Integer GetModuleObjType(qrv::IClientSession*, const plat::AnsiString&, const plat::AnsiString&) override {
    return 0;
  }
  Integer TemporaryObject(qrv::IClientSession*, const char*) override { return 0; }
  void TempObjectName(qrv::IClientSession*, plat::Integer, qrv::TText*) override {}
  const plat::Byte* GetCalcRangeConfig() override { return nullptr; }
};

TEST_F(ParamsCommandTest, AGridPostThatChangesTheTypeStoresItsOwnerModule) {
  TComPtr<TOneTypeMapper> mapper(plat::Construct<TOneTypeMapper>());
  Project->Interfaces[qrv::IABLMapper::IID] = mapper.Get();
  TComPtr<qrv::IConfigurator> configurator = Bind<qrv::IConfigurator>();
  ASSERT_TRUE(configurator);
  const Integer set = Params->FindParamSet("Типы", plat::WordTrue);
  // The reference 77 is a leftover that the first post has to replace.
  AddParam({80, set, "Счёт", "Account", 1, {{"DataType", 5}, {"CLSIDRef", 77}}});
  Reopen();
  const auto post = [this](Integer key, TFields fields) {
    Command("HandleRecords", "ObjType=2783", PostBody(key, fields));
  };
  const AnsiString owner = std::to_string(configurator->GetRefOfCLSID(mapper->Owner));
  const auto ref = [this](const AnsiString& where) { return ConfScalar("select CLSIDRef from ParamSet where " + where); };

  post(80, {{"DataType", "2100"}});
  EXPECT_EQ(owner, ref("ID = 80")) << "the new type's module replaces the old reference";
  post(80, {{"CLSIDRef", "55"}, {"DataType", "2100"}});
  EXPECT_EQ("55", ref("ID = 80")) << "an unchanged type keeps the typed reference";
  // Here the type changes, so the posted 55 counts for nothing, unlike in the post before, where
  // 2100 met 2100 and 55 was kept.
  post(80, {{"DataType", "6"}, {"CLSIDRef", "55"}});
  EXPECT_EQ("", ref("ID = 80")) << "a type no module owns clears the reference";
  post(0, {{"ParamMapID", std::to_string(set)}, {"Name", "Новый"}, {"ShortName", "New"}, {"DataType", "2100"}});
  EXPECT_EQ(owner, ref("ShortName = 'New'")) << "a new parameter gets its type's module";
}

// The grid of the parameter table with the texts other modules give: the
// configuration's modules, its strings, the flag names of a set and the
// value lists.
class ParamsGridTest : public ParamsCommandTest {
 protected:
  void SetUp() override {
    ParamsCommandTest::SetUp();
    Configurator = Bind<qrv::IConfigurator>();
    ASSERT_TRUE(Configurator);
    // The table keeps a module as a number that stands for its class id, and the configurator
    // gives that number.
    ParamsRef = Configurator->GetRefOfCLSID("{963BA008-3F40-4223-BCC6-B01A3A9A4A38}"_guid);
    BankRef = Configurator->GetRefOfCLSID("{5A5A5A5A-1111-2222-3333-444444444444}"_guid);
    Config->ExecQuickQuery("insert into Interfaces (ID, Description, CLSIDRef, Kind) values (8, 'Параметры', " +
                           std::to_string(ParamsRef) + ", 1)");
    Config->ExecQuickQuery("insert into Interfaces (ID, Description, CLSIDRef, Kind) values (9, 'Банк', " +
                           std::to_string(BankRef) + ", 1)");
    TComPtr<qrv::IProjectModule> configModule;
    ASSERT_TRUE(plat::SUCCEEDED(Configurator->QueryInterface(qrv::IProjectModule::IID, configModule.PPV())));
    configModule->ReopenData();
    Set = Params->FindParamSet("Сетка\\Тексты", plat::WordTrue);
    // The set's flag names, inherited from its parent.
    plat::TMemoryStream names;
    // Line number and bit go together: Первый is bit 0, Второй bit 1, Третий bit 2.
    const AnsiString text = "Первый\r\nВторой\r\nТретий\r\n";
    names.WriteBuffer(text.data(), static_cast<Integer>(text.size()));
    // The write left the stream at its end; it is rewound so that saving reads the text from the
    // start.
    names.SetPosition(0);
    const Integer blob = Strings->NewBinaryID();
    {
      TComPtr<plat::IStream> stream(plat::Construct<plat::TStreamAdapter>(&names));
      Strings->SaveBinaryVal(blob, stream.Get());
    }
    Params->SetSetupValue(Params->FindParamSet("Сетка", plat::WordFalse), "СписокЗначенийПривязки", blob);
    // Flags 5 is 1 + 4, the first and the third name.
    AddParam({90, Set, "Объект", "Obj", 1, {{"DataType", 2100}, {"CLSIDRef", ParamsRef}, {"Flags", 5}}});
    AddParam({91, Set, "Привязка", "Book", 2, {{"DataType", 14}, {"CLSIDRef", Strings->AddStr064("Банки")}}});
    // InitialValue is a position counted from 0, so 1 means бета.
    AddParam({92, Set, "Выбор", "Pick", 3, {{"DataType", 15}, {"InitialValue", 1}}});
    AddParam({93, Set, "Число", "Num", 4, {{"DataType", 5}, {"InitialValue", 42}}});
    for (const char* value : {"альфа", "бета"})
      Config->ExecQuickQuery("insert into ParamValues (ParamSetID, StrVal) values (92, " +
                             std::to_string(Strings->AddStr064(value)) + ")");
    Reopen();
  }
  AnsiString FieldText(Integer key, const char* field, bool forEdit = false) {
    return Grid({{"Command", "GetFieldText"}, {"Key", std::to_string(key)}, {"FieldName", field},
                 {"ForEdit", forEdit ? "1" : "0"}})
        ->GetValue("Text");
  }
  // The columns of the records a grid answer carries, by key and name.
  static std::map<Integer, std::map<AnsiString, AnsiString>> Records(qrv::TXMLNodes* answer) {
    // Names and values are paired by position, up to the shorter of the two lists. A row without a
    // key is filed under 0, and an answer without records gives an empty map.
    std::map<Integer, std::map<AnsiString, AnsiString>> rows;
    qrv::TXMLNodes* names = answer->NodeByName("RecordSet\\Attributes", false);
    qrv::TXMLNodes* records = answer->NodeByName("RecordSet\\Records", false);
    for (Integer r = 0; names && records && r < records->GetNodeCount(); ++r) {
      qrv::TXMLNodes* data = records->GetNode(r)->NodeByName("Data", false);
      std::map<AnsiString, AnsiString> row;
      for (Integer i = 0; data && i < names->Count() && i < data->Count(); ++i) row[names->Strings(i)] = data->Strings(i);
      rows[row["ID"].empty() ? 0 : std::stoi(row["ID"])] = row;
    }
    return rows;
  }
  // Posts the fields to parameter key (0: a new one) and gives the answer.
  std::unique_ptr<qrv::TXMLNodes> Post(Integer key, TFields fields, bool json = false) {
    return ResultTree(Command("HandleRecords", json ? "ObjType=2783,JSON=1" : "ObjType=2783", PostBody(key, fields)));
  }
  AnsiString Stored(Integer key, const char* field) {
    return ConfScalar(AnsiString("select ") + field + " from ParamSet where ID = " + std::to_string(key));
  }

  TComPtr<qrv::IConfigurator> Configurator;
  Integer ParamsRef = 0, BankRef = 0, Set = 0;
};

TEST_F(ParamsGridTest, RecordsShowTheTextsOfModulesStringsFlagsAndValues) {
  struct Case {
    Integer Key;
    AnsiString Module, Reference, Flags, Values, Initial;
  };
  const auto rows = Records(Grid({{"Command", "GetRecords"}, {"Keys", "90,91,92,93"}}).get());
  // The rows take their texts from different sources: 90 from a module and the flag names, 91 from
  // a configuration string, 92 from its value list, 93 from the number itself.
  for (const Case& c : {Case{90, "params", "Параметры", "Первый, Третий", "", ""},
                        {91, "", "Банки", "", "", ""},
                        {92, "", "", "", "альфа\r\nбета", "бета"},
                        {93, "", "", "", "", "42"}}) {
    ASSERT_EQ(1u, rows.count(c.Key)) << c.Key;
    const auto& row = rows.at(c.Key);
    EXPECT_EQ(c.Module, row.count("Module") ? row.at("Module") : "<no column>") << c.Key;
    EXPECT_EQ(c.Reference, row.at("CLSIDRef")) << c.Key;
    EXPECT_EQ(c.Flags, row.at("Flags")) << c.Key;
    EXPECT_EQ(c.Values, row.count("ParamValues") ? row.at("ParamValues") : "<no column>") << c.Key;
    EXPECT_EQ(c.Initial, row.at("InitialValue")) << c.Key;
    EXPECT_EQ(c.Reference, FieldText(c.Key, "CLSIDRef")) << c.Key << ": one field's text";
    EXPECT_EQ(c.Values, FieldText(c.Key, "ParamValues")) << c.Key;
  }
  EXPECT_EQ("бета", FieldText(92, "InitialValue", true)) << "the text to edit";
  EXPECT_EQ("", FieldText(94, "CLSIDRef")) << "no such parameter";
  // The stored number is 5; the search has to compare the shown text "Первый, Третий", of which
  // the given one is a part.
  auto found = Grid({{"Command", "SearchRecord"}, {"FieldName", "Flags"}, {"Text", "Первый"}});
  EXPECT_EQ(90, found->GetIntVal("Key")) << "a search reads the same texts";
}

TEST_F(ParamsGridTest, PostedTextsBecomeTheNumbersTheTableKeeps) {
  // Второй and Третий are bits 1 and 2, so 2 + 4 = 6. The reference becomes the number of the
  // module called Банк.
  Post(90, {{"CLSIDRef", "Банк"}, {"Flags", "Второй, Третий"}});
  EXPECT_EQ(std::to_string(BankRef), Stored(90, "CLSIDRef")) << "a module by its name";
  EXPECT_EQ("6", Stored(90, "Flags"));
  Post(91, {{"CLSIDRef", "Кассы"}});
  // FindStrChars is told not to add the name, so it finds what the post itself stored. The check
  // against 0 below rules out that both sides agree just because the string is missing.
  EXPECT_EQ(std::to_string(Strings->FindStrChars("Кассы", 64, plat::WordFalse)), Stored(91, "CLSIDRef"))
      << "a configuration string type names a string";
  EXPECT_NE("0", Stored(91, "CLSIDRef"));
  // The old list had two other values, so три can be found only when the posted list is in place
  // before the default is read; its position, counted from 0, is 2.
  Post(92, {{"ParamValues", "один\r\nдва\r\nтри"}, {"InitialValue", "три"}});
  EXPECT_EQ("один\r\nдва\r\nтри", Params->GetParamValuesText(92)) << "the list is replaced";
  EXPECT_EQ("2", Stored(92, "InitialValue")) << "the default picks from the posted list";
  Post(93, {{"InitialValue", "17"}});
  EXPECT_EQ("17", Stored(93, "InitialValue"));
  Post(90, {{"CLSIDRef", ""}, {"Flags", ""}});
  EXPECT_EQ("", Stored(90, "CLSIDRef")) << "an empty text clears";
  EXPECT_EQ("", Stored(90, "Flags"));
  Post(92, {{"ParamValues", ""}});
  EXPECT_EQ("", Params->GetParamValuesText(92)) << "an empty text leaves no values";

  // A client asks for a new row first and posts it back with its key.
  const auto created = Records(Grid({{"Command", "CreateRecord"}, {"Group", std::to_string(Set)}}).get());
  ASSERT_EQ(1u, created.size());
  // The post below is sent as a new record, with key 0, and carries this key in its ID field; the
  // stored row must then have it.
  const Integer key = created.begin()->first;
  ASSERT_NE(0, key);
  auto answer = Post(0, {{"ID", std::to_string(key)}, {"ParamMapID", std::to_string(Set)}, {"Name", "Новый"},
                         {"ShortName", "New"}, {"DataType", "16"}, {"ParamValues", "А\r\nБ\r\nВ"},
                         {"InitialValue", "Б,В"}},
                     true);
  EXPECT_EQ(std::to_string(key), ConfScalar("select ID from ParamSet where ShortName = 'New'"));
  EXPECT_EQ("А\r\nБ\r\nВ", Params->GetParamValuesText(key)) << "the new row gets the posted list";
  // Б and В are the second and third values, bits 2 + 4 = 6.
  EXPECT_EQ("6", Stored(key, "InitialValue")) << "flags of a set type are bits";
  const auto shown = Records(answer.get());
  ASSERT_EQ(1u, shown.count(key));
  EXPECT_EQ("А\r\nБ\r\nВ", shown.at(key).at("ParamValues")) << "the answer shows the stored row";
  EXPECT_EQ("Б,В", shown.at(key).at("InitialValue"));
  EXPECT_EQ("3", ConfScalar("select count(*) from ParamValues where ParamSetID in (92, " + std::to_string(key) + ")"))
      << "only the posted rows' lists changed";
}

// ---- configuration files

class ParamsExchangeTest : public ParamsCommandTest {
 protected:
  // The rows of a node's packed data as "ShortName:DataType:CLSIDRef:Values".
  static std::vector<AnsiString> Rows(qrv::TXMLNodes* node) {
    // Gives one text per row, built from a copy so that the node's own data stays as it is. Null
    // is written as the word null, which keeps data type 0 apart from no data type at all. A node
    // without data gives no rows.
    std::vector<AnsiString> rows;
    if (!node || !node->HasData()) return rows;
    auto* copy = new plat::TMemoryStream();
    copy->CopyFrom(node->Data(), 0);
    copy->Seek(0, plat::soFromBeginning);
    plat::TOwned<qrv::TTransporter> reader(plat::Construct<qrv::TTransporter>());
    reader->OpenStream(copy);
    for (reader->First(); !reader->Eof(); reader->Next()) {
      AnsiString row;
      for (const char* name : {"ShortName", "DataType", "CLSIDRef", "Values"}) {
        plat::TField* field = reader->FindField(name);
        row += AnsiString(row.empty() ? "" : ":") + (field->IsNull() ? AnsiString("null") : field->AsString());
      }
      rows.push_back(row);
    }
    return rows;
  }
  void FillBooks() {
    // Three sets with five parameters cover the kinds of row the exchange must carry: a plain
    // type, a named string, a value list, data type 0 and no data type.
    Top = Params->FindParamSet("Справочники", plat::WordTrue);
    A = Params->FindParamSet("Справочники\\А", plat::WordTrue);
    B = Params->FindParamSet("Справочники\\Б", plat::WordTrue);
    AddParam({60, Top, "Код", "Code", 1, {{"DataType", 5}}});
    AddParam({61, A, "Банк", "Bank", 1, {{"DataType", 14}, {"CLSIDRef", Strings->AddStr064("Банки")}}});
    AddParam({62, A, "Вид", "Kind", 2, {{"DataType", 15}}});
    AddParam({63, B, "Ноль", "Zero", 1, {{"DataType", 0}}});
    AddParam({64, B, "Пусто", "None", 2, {}});
    Config->ExecQuickQuery("insert into ParamValues (ID, ParamSetID, StrVal) values (-1, 62, " +
                           std::to_string(Strings->AddStr064("первый")) + ")");
    Config->ExecQuickQuery("insert into ParamValues (ID, ParamSetID, StrVal) values (-2, 62, " +
                           std::to_string(Strings->AddStr064("второй")) + ")");
    Reopen();
  }
  Integer Top = 0, A = 0, B = 0;
};

TEST_F(ParamsExchangeTest, ASetIsWrittenWithItsDescendantsOneNodePerSet) {
  FillBooks();
  plat::TOwned<qrv::TXMLNodes> root(plat::Construct<qrv::TXMLNodes>("config"));
  char buffer[256] = {};
  qrv::TText path(buffer, sizeof(buffer));
  EXPECT_TRUE(Updater->ExportConfigObject(nullptr, qrv::NodeInterface(root.get()).Get(), Top, &path));
  EXPECT_EQ("Справочники", path.AsAnsiString());
  qrv::TXMLNodes* top = root->NodeByName("params\\Справочники", false);
  ASSERT_TRUE(top);
  // Each set has a node of its own, nested as the sets are. HasItems false marks a set written
  // whole, which the import takes as leave to remove parameters the file lacks.
  for (const char* name : {"", "\\А", "\\Б"}) {
    qrv::TXMLNodes* node = root->NodeByName(AnsiString("params\\Справочники") + name, false);
    ASSERT_TRUE(node) << name;
    EXPECT_EQ("trs", node->GetValue("Data$Type"));
    EXPECT_FALSE(node->GetBoolVal("HasItems"));
  }
  EXPECT_EQ((std::vector<AnsiString>{"Code:5:null:null"}), Rows(top));
  // The reference travels as its text, Банки, and the value list as lines, since the numbers in
  // the table are keys of this configuration's own strings.
  EXPECT_EQ((std::vector<AnsiString>{"Bank:14:Банки:null", "Kind:15:null:первый\r\nвторой"}),
            Rows(root->NodeByName("params\\Справочники\\А", false)));
  EXPECT_EQ((std::vector<AnsiString>{"Zero:0:null:null", "None:null:null:null"}),
            Rows(root->NodeByName("params\\Справочники\\Б", false)));
  // Without a place for the path the answer is false. The tree may be filled all the same: the
  // import tests export this way and read the result.
  EXPECT_FALSE(Updater->ExportConfigObject(nullptr, qrv::NodeInterface(root.get()).Get(), Top, nullptr));
  EXPECT_FALSE(Updater->ExportConfigObject(nullptr, nullptr, Top, &path));
}

TEST_F(ParamsExchangeTest, ChosenParametersAreWrittenOncePerKey) {
  FillBooks();
  plat::TOwned<qrv::TXMLNodes> root(plat::Construct<qrv::TXMLNodes>("config"));
  for (int pass = 0; pass < 2; ++pass) {
    // The quotes keep the comma inside the one parameter Keys.
    TRequestPtr reply = Command("SaveConfigNodes", "\"Keys=61,62\"", Raw(root.get()));
    qrv::TXMLNodes* result = reply->NodeByName("Result", false);
    ASSERT_TRUE(result && result->HasData());
    result->Data()->Seek(0, plat::soFromBeginning);
    // The second pass posts the first one's result, so the same two rows are written onto
    // themselves; a plain append would leave four.
    root->Reset();
    root->LoadRawStream(result->Data());
  }
  EXPECT_EQ("config", root->Name());
  qrv::TXMLNodes* node = root->NodeByName("params\\Справочники\\А", false);
  ASSERT_TRUE(node);
  // A chosen part of a set is marked with HasItems, and the set Б, of which nothing was chosen,
  // gets no node.
  EXPECT_TRUE(node->GetBoolVal("HasItems"));
  EXPECT_EQ(2u, Rows(node).size()) << "rows are matched by key";
  EXPECT_FALSE(root->NodeByName("params\\Справочники\\Б", false));
  TRequestPtr unknown = Command("SaveConfigNodes", "Path=Нет\\Такого", Raw(root.get()));
  plat::TOwned<qrv::TXMLNodes> same(plat::Construct<qrv::TXMLNodes>());
  unknown->NodeByName("Result", false)->Data()->Seek(0, plat::soFromBeginning);
  same->LoadRawStream(unknown->NodeByName("Result", false)->Data());
  EXPECT_EQ(Raw(root.get()), Raw(same.get())) << "an unknown path gives the tree back";
}

TEST_F(ParamsExchangeTest, ReadingASetMatchesParametersByIdentifier) {
  FillBooks();
  plat::TOwned<qrv::TXMLNodes> root(plat::Construct<qrv::TXMLNodes>("config"));
  ASSERT_TRUE(Updater->ExportConfigObject(nullptr, qrv::NodeInterface(root.get()).Get(), Top, nullptr) == 0);
  // The configuration drifts: an extra parameter, a renamed identifier's
  // case, a changed name, lost values, a lost string.
  AddParam({65, A, "Лишний", "Extra", 3, {}});
  // ShortName changes in case alone, so it still matches; the name and the string reference are
  // what the import must bring back.
  Config->ExecQuickQuery("update ParamSet set ShortName = 'BANK', Name = 'Старое', CLSIDRef = 0 where ID = 61");
  Config->ExecQuickQuery("delete from ParamValues");
  Reopen();
  EXPECT_EQ("Нет прав на выполнение операции", ErrorOf("LoadConfigNodes", "", Raw(root.get()), Plain.Get()));
  EXPECT_EQ("6", ConfScalar("select count(*) from ParamSet"));
  Command("LoadConfigNodes", "", Raw(root.get()));
  EXPECT_EQ("5", ConfScalar("select count(*) from ParamSet")) << "the whole set was written: extras go";
  // Found under its old key 61, so the row was updated and not deleted and made again.
  EXPECT_EQ("Банк", ConfScalar("select Name from ParamSet where ID = 61")) << "matched in any case";
  EXPECT_EQ("первый\r\nвторой", Params->GetParamValuesText(62));
  // The file holds the text, and the import turns it back into the key of a configuration string.
  EXPECT_EQ("Банки", Strings->GetStr064(std::stoi(ConfScalar("select CLSIDRef from ParamSet where ID = 61"))));
  EXPECT_EQ("0", ConfScalar("select DataType from ParamSet where ID = 63"));
  EXPECT_EQ("", ConfScalar("select DataType from ParamSet where ID = 64")) << "null stays null";

  // A partial node leaves the others in place.
  AddParam({66, A, "Лишний", "Extra", 3, {}});
  Reopen();
  // The node now counts as a part of the set, so the extra parameter 66 stays, unlike 65 in the
  // full import above.
  root->NodeByName("params\\Справочники\\А", false)->SetBoolVal("HasItems", true);
  EXPECT_EQ(A, Updater->ImportConfigObject(nullptr, qrv::NodeInterface(root.get()).Get(), "Справочники\\А"));
  EXPECT_EQ("1", ConfScalar("select count(*) from ParamSet where ID = 66"));

  const Integer made = Updater->ImportConfigObject(nullptr, qrv::NodeInterface(root.get()).Get(), "Новый\\Набор");
  EXPECT_NE(0, made) << "a path the file lacks still makes the set";
  EXPECT_EQ(made, Params->FindParamSet("Новый\\Набор", plat::WordFalse));
}

TEST_F(ParamsExchangeTest, AFileMakesTheSetsOfAnotherConfiguration) {
  FillBooks();
  plat::TOwned<qrv::TXMLNodes> root(plat::Construct<qrv::TXMLNodes>("config"));
  Updater->ExportConfigObject(nullptr, qrv::NodeInterface(root.get()).Get(), Top, nullptr);
  // Sets, parameters and values go while the strings stay, so the import has to make the whole
  // tree again.
  for (const char* table : {"ParamSet", "ParamMaps", "ParamValues"}) Config->ExecQuickQuery(AnsiString("delete from ") + table);
  Reopen();
  EXPECT_TRUE(Updater->ImportConfigNodes(nullptr, qrv::NodeInterface(root.get()).Get()));
  const Integer a = Params->FindParamSet("Справочники\\А", plat::WordFalse);
  ASSERT_NE(0, a);
  EXPECT_EQ("Bank|Kind", Column(List(a).Get(), "ShortName"));
  // Bank shows the text of its string; Kind has none, which leaves the empty piece after the
  // separator.
  EXPECT_EQ("Банки|", Column(List(a).Get(), "CLSID"));
  EXPECT_EQ("5", ConfScalar("select count(*) from ParamSet"));
  plat::TOwned<qrv::TXMLNodes> again(plat::Construct<qrv::TXMLNodes>("config"));
  Updater->ExportConfigObject(nullptr, qrv::NodeInterface(again.get()).Get(),
                              Params->FindParamSet("Справочники", plat::WordFalse), nullptr);
  EXPECT_EQ(Rows(root->NodeByName("params\\Справочники\\А", false)),
            Rows(again->NodeByName("params\\Справочники\\А", false)))
      << "written out again, the same texts stand in the columns";
  // A second import onto the sets that now exist is accepted too; without a tree the answer is
  // false.
  EXPECT_TRUE(Updater->ImportConfigNodes(nullptr, qrv::NodeInterface(again.get()).Get()));
  EXPECT_FALSE(Updater->ImportConfigNodes(nullptr, nullptr));
}

// ---- script names

TEST_F(ParamsTest, ScriptConstantsNameTheColumnsOfAList) {
  TComPtr<qrv::IImplementator> names;
  ASSERT_TRUE(plat::SUCCEEDED(Module->QueryInterface(qrv::IImplementator::IID, names.PPV())));
  std::map<AnsiString, AnsiString> values;
  for (const qrvtest::TScriptConstant& constant : qrvtest::MappedConstants(names.Get())) {
    values[constant.Name] = constant.Value;
    EXPECT_EQ(53, constant.ModuleID);
  }
  EXPECT_EQ(36u, values.size());
  const std::pair<const char*, const char*> expected[] = {
      {"Сектор_Ключ", "0"},       {"Сектор_Тип", "3"},           {"Сектор_ТипДанных", "3"},
      {"Сектор_Родитель", "16"},  {"Сектор_РазмерПоля", "31"},   {"НаборПараметров_Точный", "0"},
      {"НаборПараметров_Родительский", "1"}, {"НаборПараметров_Дочерний", "2"}};
  // A name the module lacks would be added here with an empty text and so fail the comparison.
  for (const auto& [name, value] : expected) EXPECT_EQ(value, values[name]) << name;
}

// Script calls as the script machine makes them, through a stand-alone
// call frame.
class ParamsScriptTest : public ParamsCommandTest {
 protected:
  using TFrame = TComPtr<qrv::TParamProcessor>;
  // obj is the key of the object the member is called on, handed over as a pointer. objType is not
  // used here and just keeps the arguments in step with Call.
  TFrame Frame(Integer objType, Integer obj, std::initializer_list<plat::TVariant> args) {
    TFrame frame(plat::Construct<qrv::TParamProcessor>(User.Get()));
    frame->CheckParamCount(static_cast<Integer>(args.size()));
    Integer i = 0;
    for (const plat::TVariant& arg : args) {
      if ((arg.VarType() == plat::varString))
        frame->GetStrParam(i)->Assign(arg.AsString());
      else
        frame->SetIntParam(i, arg.AsInteger());
      // Numbers are stored a second time as pointers, for members that read the slot that way: the
      // date of the shared parameter comes back through GetPtrParam. Texts get a null pointer.
      frame->SetPtrParam(i, reinterpret_cast<plat::Pointer>(static_cast<plat::NativeInt>((arg.VarType() == plat::varString) ? 0 : arg.AsInteger())));
      ++i;
    }
    frame->SetObj(reinterpret_cast<plat::Pointer>(static_cast<plat::NativeInt>(obj)));
    (void)objType;
    return frame;
  }
  TFrame Call(Integer objType, Integer index, Integer obj, std::initializer_list<plat::TVariant> args) {
    TFrame frame = Frame(objType, obj, args);
    Names()->GetResult(frame.Get(), index, static_cast<plat::Word>(objType), static_cast<plat::Word>(args.size()));
    return frame;
  }
  TComPtr<qrv::IImplementator> Names() {
    TComPtr<qrv::IImplementator> names;
    Module->QueryInterface(qrv::IImplementator::IID, names.PPV());
    return names;
  }
  static Integer PtrResult(const TFrame& frame) {
    return static_cast<Integer>(reinterpret_cast<plat::NativeInt>(frame->GetPtrResult()));
  }
};

TEST_F(ParamsScriptTest, SetsAndParametersAnswerTheirMembers) {
  // Procedure 101 finds a set by its path, and the 1 allows it to be made; the key comes back in
  // the pointer result.
  const Integer set = PtrResult(Call(0, 101, 0, {plat::TVariant("Скрипты\\Набор"), plat::TVariant(1)}));
  ASSERT_NE(0, set);
  EXPECT_EQ(set, Params->FindParamSet("Скрипты\\Набор", plat::WordFalse));
  AddParam({70, set, "Первый", "A1", 1, {}});
  AddParam({71, set, "Второй", "A2", 2, {{"DataType", 5}}});
  Reopen();
  EXPECT_EQ(71, PtrResult(Call(2789, 2792, set, {plat::TVariant("a2")})));
  EXPECT_EQ("Скрипты\\Набор", Call(2789, 2795, set, {plat::TVariant(1)})->GetStrResult()->AsAnsiString());
  EXPECT_EQ("Набор", Call(2789, 2795, set, {plat::TVariant(0)})->GetStrResult()->AsAnsiString());
  const Integer sub = PtrResult(Call(2789, 2796, set, {plat::TVariant("Вложенный"), plat::TVariant(1)}));
  EXPECT_EQ(sub, Params->FindParamSet("Скрипты\\Набор\\Вложенный", plat::WordFalse));
  EXPECT_NE(0, sub);
  // A parameter's properties start at 2784, so index 3 answers the data type and index 2 the
  // ShortName.
  EXPECT_EQ(-1, Call(2783, 2784 + 3, 70, {})->GetIntResult()) << "a parameter without data type";
  EXPECT_EQ(5, Call(2783, 2784 + 3, 71, {})->GetIntResult());
  EXPECT_EQ("A1", Call(2783, 2784 + 2, 70, {})->GetStrResult()->AsAnsiString());

  // "ПроверитьПараметры" reuses the session's relation.
  TFrame first = Call(2789, 2790, set, {plat::TVariant(0), plat::TVariant(0)});
  // The pointer is kept to compare it with the second call's: the same relation comes back,
  // refilled, so a script has to finish with the first list before it asks for another.
  auto* relation = static_cast<qrv::IRelation*>(first->GetPtrResult());
  ASSERT_TRUE(relation);
  EXPECT_EQ("70|71", Column(relation, "ID"));
  AddParam({72, sub, "Третий", "A3", 1, {}});
  Reopen();
  TFrame second = Call(2789, 2790, sub, {plat::TVariant(qrv::ploAncestors), plat::TVariant(0)});
  EXPECT_EQ(relation, second->GetPtrResult());
  EXPECT_EQ("70|71|72", Column(relation, "ID")) << "the first relation holds the second call's rows";
}

TEST_F(ParamsScriptTest, TheSharedParameterIsReadAndAssignedByName) {
  // Read by name: the object's key chooses the string store.
  TFrame read = Call(0, 103, 0, {plat::TVariant(4), plat::TVariant(-9), plat::TVariant("Режим"), plat::TVariant(0)});
  // Nothing is stored yet, so the answer is 0, but the name has been added to the strings of the
  // store that the sign of the key selects.
  EXPECT_EQ(0, PtrResult(read));
  EXPECT_NE(0, Strings->FindStrChars("Режим", 32, plat::WordFalse)) << "a negative key uses configuration strings";
  TComPtr<qrv::IStringManager> data = SystemStrings();
  EXPECT_EQ(0, data->FindStrChars("Режим", 32, plat::WordFalse));
  Call(0, 103, 0, {plat::TVariant(4), plat::TVariant(9), plat::TVariant("Режим"), plat::TVariant(0)});
  EXPECT_NE(0, data->FindStrChars("Режим", 32, plat::WordFalse)) << "a positive key uses the data strings";

  TFrame assign = Frame(0, 0, {plat::TVariant(4), plat::TVariant(9), plat::TVariant("Режим"), plat::TVariant(45000)});
  // For an assignment the value travels in the frame's result, and the parameters are the same as
  // for reading: group, object, name and date.
  assign->SetPtrResult(reinterpret_cast<plat::Pointer>(plat::NativeInt{6}));
  Names()->SetResult(assign.Get(), 103, 0, 4);
  // Asked for 45100, it finds the row of 45000, the latest one not after that date, and writes
  // that row's date into slot 3.
  TFrame later = Call(0, 103, 0, {plat::TVariant(4), plat::TVariant(9), plat::TVariant("Режим"), plat::TVariant(45100)});
  EXPECT_EQ(6, PtrResult(later));
  EXPECT_EQ(45000, static_cast<Integer>(reinterpret_cast<plat::NativeInt>(later->GetPtrParam(3))))
      << "the date of the row found comes back";
  TFrame clear = Frame(0, 0, {plat::TVariant(4), plat::TVariant(9), plat::TVariant("Режим"), plat::TVariant(0)});
  clear->SetPtrResult(nullptr);
  Names()->SetResult(clear.Get(), 103, 0, 4);
  EXPECT_EQ("0", DataScalar("select count(*) from SharedParams")) << "0 without a date clears the history";
}

// A call frame of a debugger's watch.
class TWatchingFrame : public qrv::TParamProcessor {
 public:
  using TParamProcessor::TParamProcessor;
  // Tells the member that it is being evaluated for display, which must not open a dialog.
  plat::WordBool GetWatching() override { return plat::WordTrue; }
};

TEST_F(ParamsScriptTest, TheEditorOfAValueIsTheClientsAndNeverOpensInAWatch) {
  const Integer set = Params->FindParamSet("Скрипты\\Редактор", plat::WordTrue);
  AddParam({99, set, "Число", "Num", 1, {{"DataType", 5}}});
  Reopen();
  User->OnClientRequest = [](qrv::IXMLRequest* request) {
    TComPtr<qrv::IXMLNodes> result = request->CreateResult();
    result->Set_BoolVal("Result", plat::WordTrue);
    result->Set_IntVal("ObjRef", 77);
    return true;
  };
  TComPtr<TWatchingFrame> watch(plat::Construct<TWatchingFrame>(User.Get()));
  watch->CheckParamCount(1);
  watch->SetIntParam(0, 5);
  watch->SetObj(reinterpret_cast<plat::Pointer>(plat::NativeInt{99}));
  Names()->GetResult(watch.Get(), 2885, 2783, 1);
  EXPECT_TRUE(User->ClientTokens.empty()) << "a watch opens no editor";
  EXPECT_FALSE(watch->GetBoolRes());
  EXPECT_EQ(5, watch->GetIntParam(0));

  TFrame edit = Call(2783, 2885, 99, {plat::TVariant(5)});
  ASSERT_EQ(1u, User->ClientTokens.size());
  EXPECT_EQ("SelectObject", User->ClientTokens[0]);
  EXPECT_TRUE(edit->GetBoolRes());
  EXPECT_EQ(77, edit->GetIntParam(0)) << "the edited value comes back";
  // With no handler the client does not accept the request, and the member reports false.
  User->OnClientRequest = nullptr;
  TFrame refused = Call(2783, 2885, 99, {plat::TVariant(5)});
  EXPECT_FALSE(refused->GetBoolRes());
  EXPECT_EQ(5, refused->GetIntParam(0)) << "a refused editor leaves the value";
}

TEST_F(ParamsScriptTest, ValuesOfAParameterAreReadThroughItsType) {
  const Integer set = Params->FindParamSet("Скрипты\\Значения", plat::WordTrue);
  AddParam({96, set, "Выбор", "Pick", 1, {{"DataType", 15}}});
  AddParam({97, set, "Число", "Num", 2, {{"DataType", 5}}});
  AddParam({98, set, "Флаги", "Set", 3, {{"DataType", 16}}});
  // The keys are left to the database, and the values of a parameter are expected in the order of
  // insertion.
  for (const auto& [param, value] : std::initializer_list<std::pair<Integer, const char*>>{
           {96, "альфа"}, {96, "бета"}, {98, "x"}, {98, "y"}, {98, "z"}})
    Config->ExecQuickQuery("insert into ParamValues (ParamSetID, StrVal) values (" + std::to_string(param) + ", " +
                           std::to_string(Strings->AddStr064(value)) + ")");
  Reopen();
  struct Case {
    Integer Param, Ref;
    AnsiString Text;
  };
  // The same call reads the number by the data type: for 15 it is a position counted from 0, for 5
  // the number itself, for 16 a sum of bits, where 5 = 1 + 4 gives x and z. Member 2884 must turn
  // each text back into the same number.
  for (const Case& c : {Case{96, 1, "бета"}, {97, 42, "42"}, {98, 5, "x,z"}}) {
    EXPECT_EQ(c.Text, Call(2783, 2883, c.Param, {plat::TVariant(c.Ref), plat::TVariant(0)})->GetStrResult()->AsAnsiString())
        << c.Param;
    EXPECT_EQ(c.Ref, Call(2783, 2884, c.Param, {plat::TVariant(c.Text)})->GetIntResult()) << c.Param;
  }
  TComPtr<qrv::IAnsiStrings> list(plat::Construct<qrv::TAnsiStringsAdapter>());
  TFrame values = Frame(2783, 98, {plat::TVariant(0)});
  // Frame put 0 into the slot; the list replaces it, and the member fills the list the caller
  // made.
  values->SetPtrParam(0, list.Get());
  Names()->GetResult(values.Get(), 2886, 2783, 1);
  ASSERT_EQ(3, list->Get_Count());
  EXPECT_EQ("x\r\ny\r\nz\r\n", list->Get_Text());
  EXPECT_EQ(4, list->Get_ObjRef(2)) << "a set type numbers its values by bits";
  EXPECT_EQ("", Call(2783, 2883, 99, {plat::TVariant(1), plat::TVariant(0)})->GetStrResult()->AsAnsiString())
      << "no such parameter";
}

}  // namespace
