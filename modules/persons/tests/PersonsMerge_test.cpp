// Persons, their kin and dated parameters of another database (a second
// SQLite file) merged in through the configuration's merging manager, which
// a script connects: names translated by the reference books, subdivision
// codes by the subdivisions, parameter names by the string store; nothing
// copied twice; scrambled sources decoded with the shared key; the
// organisation filter and the configured statement of the source.
#include "InterfaceFakes.h"
#include "MergeCollatingModule.h"
#include "MergeDataServer.h"
#include "MergingHelper.h"
#include "PersonsFixture.h"
#include "iPersonsMerge.h"

namespace {

using namespace personstest;
using plat::operator""_guid;

constexpr plat::TGUID CLSID_Books = "{55FFC859-62EB-11D4-A4F7-0000E8D9CBDB}"_guid;
constexpr plat::TGUID CLSID_Subdivisions = "{55682830-87CC-41E5-95AA-B4EC38177C48}"_guid;
using qrvtest::mbFinish;
using qrvtest::mbStart;
constexpr const char* SourceKey = "общий ключ";

// The reference books or the subdivisions as the merge sees them; the
// subdivisions' subtree of a source code spans SubtreeSize codes.
class TCollatingModule : public qrvtest::TCollatingModule {
 public:
  Integer SubtreeSize = 0;
  Integer LastMergeCode(qrv::IMergingManager*, plat::Word, Integer code) override { return code + SubtreeSize; }
};

class PersonsMergeTest : public PersonsFixture {
 protected:
  void SetUp() override {
    PersonsFixture::SetUp();
    Sources = qrvtest::TMergeDataServer::Install(Project.Get(), Server.Get());
    BooksModule->Shift = 100;
    BooksModule->Texts = {{1, "Петров"}, {2, "Пётр"}, {3, "Петрович"}, {4, "Сидоров"}};
    Subdivisions->Shift = 1;
    Subdivisions->SubtreeSize = 99;
    Project->Modules.push_back({CLSID_Books, TComPtr<plat::IInterface>(static_cast<qrv::IProjectModule*>(BooksModule.Get()))});
    Project->Modules.push_back(
        {CLSID_Subdivisions, TComPtr<plat::IInterface>(static_cast<qrv::IProjectModule*>(Subdivisions.Get()))});
    Source.reset(Connect("source.sqlite"));
    for (const char* sql :
         {"create table Persons (ID integer primary key, TabNum integer, SurName integer, FirstName integer, "
          "Patronymic integer, BirthDate integer, Sex varchar(1), Options integer, GroupID integer)",
          "create table Str032 (ID integer primary key, StrVal varchar(32))",
          "insert into Str032 values (30, 'Фамилия'), (31, 'Коэффициент')"})
      Source->ExecQuickQuery(sql);
  }
  void TearDown() override {
    if (Started) ScriptCall(mbFinish);
    Manager.Reset();
    Merging.Reset();
    PersonsFixture::TearDown();
    Sources.Reset();
  }

  void WithDetails() {
    Source->ExecQuickQuery("create table Kin (ID integer primary key, PersonID integer, SurName integer, FirstName "
                           "integer, Patronymic integer, BirthDate integer, FIO varchar(64))");
    Source->ExecQuickQuery("create table PersonParamValues (ID integer primary key, PersonID integer, GroupKey "
                           "integer, NameID integer, IntValue integer, UsedDate integer)");
  }
  // A source person; its keys are stored as given (scrambled by the caller).
  void SourcePerson(Integer id, Integer group, std::array<Integer, 3> names, Integer tabNum = 0) {
    Source->ExecQuickQuery("insert into Persons (ID, TabNum, SurName, FirstName, Patronymic, BirthDate, Sex, Options, "
                           "GroupID) values (" + std::to_string(id) + ", " + std::to_string(tabNum) + ", " +
                           std::to_string(names[0]) + ", " + std::to_string(names[1]) + ", " +
                           std::to_string(names[2]) + ", 30000, 'M', 2, " + std::to_string(group) + ")");
  }
  void SourceValue(Integer id, Integer person, Integer nameID, Integer value, Integer date) {
    Source->ExecQuickQuery("insert into PersonParamValues (ID, PersonID, GroupKey, NameID, IntValue, UsedDate) values (" +
                           std::to_string(id) + ", " + std::to_string(person) + ", 0, " + std::to_string(nameID) +
                           ", " + std::to_string(value) + ", " + std::to_string(date) + ")");
  }

  // Connects the merge as a script does: both modules of the library bound,
  // the source's scrambling switch and the settings of the run given.
  void StartMerge(bool sourceScrambled = false, Integer organisation = 0, const char* sql = "") {
    OpenLinked();
    OpenPersons();
    Manager = Bind<qrv::IMergingManager>();
    ASSERT_TRUE(Manager);
    ASSERT_TRUE(plat::SUCCEEDED(Manager->QueryInterface(qrv::IProjectModule::IID, Merging.PPV())));
    qrv::TXMLNodes* tree =
        qrvtest::MergeSettings(Manager.Get(), Admin.Get(), organisation, Folder.File("source.sqlite"));
    qrv::TXMLNodes* merging = tree->NodeByName("Merging", true);
    merging->NodeByName("modules\\persons", true)->SetValue("SQL", sql);
    merging->NodeByName("details\\2040", true)->Add("cadres=2040,2070");
    tree->NodeByName("Regs\\Конфигурация\\Кадровый учет\\Шифрование", true)->SetTag(sourceScrambled ? 1 : 0);
    ASSERT_EQ(ScriptCall(mbStart)->GetIntResult(), 1);
    Started = true;
  }
  TComPtr<qrv::IProcessor> ScriptCall(Integer index) {
    return qrvtest::MergingScriptCall(Manager.Get(), Admin.Get(), index);
  }
  qrv::IProjectModule* PersonsModule() { return static_cast<qrv::IProjectModule*>(Persons); }
  // The merge's run of the persons directory.
  void Execute() { PersonsModule()->ProcessMerging(Manager.Get(), qrv::maMergeStart, nullptr); }
  qrv::TMergingHelper* Helper(Integer moduleID) {
    return static_cast<qrv::TMergingHelper*>(Manager->GetMergingHelper(static_cast<plat::Word>(moduleID)));
  }
  Integer Collate(Integer objType, Integer key, const AnsiString& clsid) {
    return Manager->CollatePrjTypeKey(key, objType, plat::StringToGUID(clsid));
  }
  Integer CollatePerson(Integer key) { return Collate(persons::otPerson, key, persons::TpmPersons::StrGUID()); }
  // "TabNum/SurName/FirstName/Patronymic/BirthDate/Sex/Options/GroupID" of
  // each person here, in ID order.
  std::vector<AnsiString> StoredPersons() {
    std::vector<AnsiString> rows;
    dbgate::TQueryPtr query = System->OpenSelect(
        "select TabNum, SurName, FirstName, Patronymic, BirthDate, Sex, Options, GroupID from Persons order by ID");
    for (; !query->Eof(); query->Next()) {
      AnsiString row;
      for (Integer i = 0; i < 8; ++i) row += (i ? "/" : "") + query->Fields()->Fields(i)->AsString();
      rows.push_back(row);
    }
    return rows;
  }
  Integer Count(const char* table) { return std::stoi(Scalar(System.get(), AnsiString("select count(*) from ") + table)); }
  Integer Value(const char* name, Integer person, Integer date) {
    Integer value = -1;
    Params->GetPersonParam(NameID(name), 0, person, date, value);
    return value;
  }

  TComPtr<qrvtest::TMergeDataServer> Sources;
  TComPtr<TCollatingModule> BooksModule{plat::Construct<TCollatingModule>()};
  TComPtr<TCollatingModule> Subdivisions{plat::Construct<TCollatingModule>()};
  dbgate::TCfgQueryManagerPtr Source;
  TComPtr<qrv::IMergingManager> Manager;
  TComPtr<qrv::IProjectModule> Merging;
  bool Started = false;
};

// A person and its details asked for by another module first are copied
// then, and the run copies the others of the organisation once each.
TEST_F(PersonsMergeTest, TheRunCopiesEachPersonOfTheOrganisationOnce) {
  WithDetails();
  SourcePerson(1, 200, {1, 2, 3}, 11);
  SourcePerson(2, 250, {4, 0, 0}, 12);
  SourcePerson(3, 500, {4, 2, 0}, 13);
  SourceValue(1, 1, 30, 4, 0);      // a name parameter: mapped like the surname
  SourceValue(2, 1, 31, 7, 45000);  // unknown to the directory: kept
  SourceValue(3, 2, 31, 8, 0);
  Source->ExecQuickQuery("insert into Kin values (50, 1, 4, 2, 0, 40000, 'Сидоров Пётр'), (51, 1, 1, 0, 0, null, null)");
  StartMerge(false, 200);

  const Integer second = CollatePerson(2);
  ASSERT_GT(second, 0);
  EXPECT_EQ(CollatePerson(2), second) << "paired";
  Execute();
  EXPECT_EQ(StoredPersons(),
            (std::vector<AnsiString>{"12/104///30000/M/2/251", "11/101/102/103/30000/M/2/201"}))
      << "names and codes translated; the person outside the organisation left";
  EXPECT_EQ(CollatePerson(3), 0) << "refused by the organisation filter";
  EXPECT_EQ(Count("Persons"), 2);

  const Integer first = CollatePerson(1);
  EXPECT_EQ(Value("Фамилия", first, 0), 104);
  EXPECT_EQ(Value("Коэффициент", first, 45000), 7);
  EXPECT_EQ(Value("Коэффициент", second, 0), 8);
  EXPECT_EQ(Count("PersonParamValues"), 3);

  EXPECT_EQ(Scalar(System.get(), "select PersonID || '/' || SurName || '/' || FirstName || '/' || BirthDate from Kin "
                                 "order by ID"),
            std::to_string(first) + "/104/102/40000");
  EXPECT_EQ(Count("Kin"), 2);
  const Integer kin = Collate(persons::otKin, 51, persons::TpmCadres::StrGUID());
  EXPECT_GT(kin, 0);
  EXPECT_EQ(Collate(persons::otKin, 51, persons::TpmCadres::StrGUID()), kin) << "a linked kin keeps its key";
  EXPECT_EQ(Count("Kin"), 2);
  EXPECT_EQ(Helper(persons::PersonsModuleID)->State(), "Перенос справочника сотрудников");
}

// Source and target scramble under the same key: the copies keep readable
// names and their parameters are found.
TEST_F(PersonsMergeTest, AScrambledSourceIsReadWithTheSharedKey) {
  UseBothKeys(SourceKey);
  Setting("Шифрование данных", true);
  const persons::TIdMix mix(SourceKey);
  WithDetails();
  SourcePerson(1, 200, {mix.EncryptID(1), mix.EncryptID(2), 0});
  SourceValue(1, mix.EncryptID(1), 31, 9, 0);
  StartMerge(true);
  Execute();
  const Integer id = CollatePerson(1);
  ASSERT_GT(id, 0);
  EXPECT_EQ(Scalar(System.get(), "select SurName || '/' || FirstName from Persons"),
            std::to_string(mix.EncryptID(101)) + "/" + std::to_string(mix.EncryptID(102)));
  NameBooks["Фамилии"]->Entries[101] = "Петров";
  NameBooks["Имена"]->Entries[102] = "Пётр";
  persons::TPersonRow row;
  ASSERT_TRUE(Persons->ReadPerson(id, row));
  EXPECT_EQ(Persons->NameTexts(row, 0), (std::array<AnsiString, 3>{"Петров", "Пётр", ""}));
  EXPECT_EQ(Value("Коэффициент", id, 0), 9);
  EXPECT_EQ(Scalar(System.get(), "select PersonID from PersonParamValues"), std::to_string(mix.EncryptID(id)));
}

// Without the key here a scrambled source would give garbage names and
// lose its parameters: nothing is copied and the log says why.
TEST_F(PersonsMergeTest, AScrambledSourceWithoutAKeyMergesNoPerson) {
  SourcePerson(1, 200, {1, 2, 3});
  StartMerge(true);
  Execute();
  EXPECT_EQ(Count("Persons"), 0);
  EXPECT_EQ(CollatePerson(1), 0);
  EXPECT_EQ(Helper(persons::PersonsModuleID)->State(),
            "Ключ персональных данных не найден, сотрудники не перенесены");
}

// A source without kin and parameter tables merges its persons alone; a
// configured select chooses them, any other statement is not run.
TEST_F(PersonsMergeTest, TheConfiguredStatementChoosesTheSourcePersons) {
  SourcePerson(1, 200, {1, 0, 0});
  SourcePerson(2, 200, {4, 0, 0});
  StartMerge(false, 0, "select * from Persons where ID = 2");
  Execute();
  EXPECT_EQ(StoredPersons(), (std::vector<AnsiString>{"0/104///30000/M/2/201"}));
  EXPECT_EQ(Count("PersonParamValues"), 0);
  EXPECT_EQ(Count("Kin"), 0);

}

// Other modules name the source's persons by their texts.
TEST_F(PersonsMergeTest, SourcePersonsAreNamedByTheirBooks) {
  SourcePerson(1, 200, {1, 2, 3});
  SourcePerson(2, 200, {4, 0, 9});
  StartMerge();
  qrv::TText4k storage;
  qrv::TText text(storage);
  ASSERT_TRUE(PersonsModule()->FindMergeText(Manager.Get(), persons::otPerson, 1, &text));
  EXPECT_EQ(text.AsAnsiString(), "Петров Пётр Петрович");
  EXPECT_FALSE(PersonsModule()->FindMergeText(Manager.Get(), persons::otPerson, 7, &text));
  EXPECT_FALSE(PersonsModule()->FindMergeText(Manager.Get(), persons::otKin, 1, &text));
  TComPtr<qrv::IAnsiStrings> list(plat::Construct<qrv::TAnsiStringsAdapter>());
  list->Add("прежний");
  ASSERT_TRUE(PersonsModule()->FillMergeList(Manager.Get(), persons::otPerson, list.Get()));
  ASSERT_EQ(list->Get_Count(), 2);
  EXPECT_EQ(list->Get_Item(0), "Петров Пётр Петрович");
  EXPECT_EQ(list->Get_Item(1), "Сидоров") << "a part the books do not name is left out";
  EXPECT_EQ(list->Get_ObjRef(1), 2);
  EXPECT_FALSE(PersonsModule()->FillMergeList(Manager.Get(), persons::otKin, list.Get()));
  EXPECT_EQ(Count("Persons"), 0) << "naming copies nothing";
}

}  // namespace
