// Positions and renderings of another database (a second SQLite file)
// merged in through the configuration's merging manager, which a script
// connects: subdivisions, persons, documents and titles translated by
// stand-ins, parameter names by the real string store; the organisation
// filter, the configured statements, the salary-base pair for the
// accruals, the list of source renderings and the rollback of a failed
// copy.
#include "InterfaceFakes.h"
#include "MergeCollatingModule.h"
#include "MergeDataServer.h"
#include "MergingHelper.h"
#include "StaffFixture.h"
#include "iStaffMerge.h"

#include "XMLTreeItf.h"

namespace {

using namespace stafftest;
using qrvtest::mbFinish;
using qrvtest::mbStart;

constexpr const char* DocumentsGUID = staff::DocumentsGUID;

// Another module as the merge sees it, which also records the pairs it is
// told about (as a module listed for the details of a type).
class TCollatingModule : public qrvtest::TCollatingModule {
 public:
  std::mutex Lock;
  std::vector<std::array<Integer, 3>> Told;
  Integer FailOn = 0;  // a source key whose pair it refuses to hear of
  Integer CollateParent(qrv::IMergingManager*, plat::Word objType, Integer oldPar, Integer newPar) override {
    if (oldPar == FailOn) throw plat::Exception("отказ");
    std::lock_guard<std::mutex> guard(Lock);
    Told.push_back({objType, oldPar, newPar});
    return 0;
  }
};

class StaffMergeTest : public StaffFixture {
 protected:
  void SetUp() override {
    StaffFixture::SetUp();
    Sources = qrvtest::TMergeDataServer::Install(Project.Get(), Server.Get());
    PersonsModule->Shift = 100;
    PersonsModule->Texts = {{5, "Петров"}};
    Documents->Shift = 1000;
    Titles->Texts = {{2, "Кассир"}};
    Source.reset(Connect("source.sqlite"));
    for (const char* sql :
         {"create table Appointments (ID integer primary key, Code integer, Name integer, UnitID integer, RateCount "
          "double, SalaryBase integer, FirstDate integer, LastDate integer, Oklad integer)",
          "create table Renderings (ID integer primary key, AppointmentID integer, PersonID integer, FirstDate "
          "integer, LastDate integer, RateCount integer, FirstDoc integer, LastDoc integer, FinalDate integer)",
          "create table RendHistory (ID integer primary key, UsedDate integer, AppointmentID integer, RenderingID "
          "integer, JobMode integer, Document integer)",
          "create table StaffParams (ID integer primary key, GroupID integer, ObjID integer, NameID integer, IntVal "
          "integer, UsedDate integer)",
          "create table Str032 (ID integer primary key, StrVal varchar(32))",
          "insert into Str032 values (30, 'Оклад'), (31, 'Примечание'), (32, 'Прочее')",
          // Positions 11 (no salary base) and 12 in subdivisions 2 and 3,
          // 13 in subdivision 4 of another organisation.
          "insert into Appointments values (11, 1, 1, 2, 150, 0, null, null, null), "
          "(12, 2, 2, 3, 100, 777, 45000, null, 5000), (13, 3, 3, 4, 100, 0, null, null, null)",
          // Person 5 on 11 from Jan 1, moved to 12 on Apr 1; person 6 on 13.
          "insert into Renderings values (21, 11, 5, 45292, null, 50, 3, null, 45657), "
          "(22, 13, 6, 45337, 45444, 100, null, null, null)",
          "insert into RendHistory values (31, 45292, 11, 21, 0, 3), (32, 45383, 12, 21, 1, 4), "
          "(33, 45337, 13, 22, 0, 0)",
          // Values the target knows (Оклад of positions, Примечание of
          // movements) and one it does not.
          "insert into StaffParams values (1, 2710, 12, 30, 6000, 45352), (2, 2710, 12, 32, 1, 0), "
          "(3, 2035, 31, 31, 7, 0), (4, 2035, 32, 32, 2, 0)"})
      Source->ExecQuickQuery(sql);
    Open();
    AddParam(staff::PositionParamsPath, 501, "Оклад", "Оклад", 1, 0);
    AddParam("Штатное расписание\\Назначение", 513, "Примечание", "Примечание", 1, 0);
    OpenStaff();
    // Ahead of the real subdivisions and the classifier's stand-in, once
    // those are bound: the merge asks these by class.
    const std::pair<const char*, TCollatingModule*> merged[] = {{staff::DepartsGUID, Subdivisions.Get()},
                                                                {staff::PersonsGUID, PersonsModule.Get()},
                                                                {DocumentsGUID, Documents.Get()},
                                                                {staff::PositionClassGUID, Titles.Get()}};
    for (const auto& [clsid, module] : merged)
      Project->Modules.insert(Project->Modules.begin(),
                              {plat::StringToGUID(clsid), TComPtr<plat::IInterface>(static_cast<qrv::IProjectModule*>(module))});
  }
  void TearDown() override {
    if (Started) ScriptCall(mbFinish);
    Manager.Reset();
    StaffFixture::TearDown();
    Sources.Reset();
  }

  // Connects the merge as a script does; the persons stand-in hears of
  // every rendering pair, and the staff module of every person pair.
  void StartMerge(Integer organisation = 0, const char* appSQL = "", const char* rndSQL = "") {
    Manager = Bind<qrv::IMergingManager>();
    ASSERT_TRUE(Manager);
    qrv::TXMLNodes* merging =
        qrvtest::MergeSettings(Manager.Get(), Admin.Get(), organisation, Folder.File("source.sqlite"))
            ->NodeByName("Merging", true);
    qrv::TXMLNodes* module = merging->NodeByName("modules\\staff", true);
    module->SetValue("AppSQL", appSQL);
    module->SetValue("RndSQL", rndSQL);
    merging->NodeByName("details\\2010", true)->Add("persons=2010");
    merging->NodeByName("details\\2040", true)->Add("staff=2010");
    ASSERT_EQ(ScriptCall(mbStart)->GetIntResult(), 1);
    Started = true;
  }
  TComPtr<qrv::IProcessor> ScriptCall(Integer index) {
    return qrvtest::MergingScriptCall(Manager.Get(), Admin.Get(), index);
  }
  qrv::IProjectModule* StaffModule() { return static_cast<qrv::IProjectModule*>(Staff); }
  void Execute() { StaffModule()->ProcessMerging(Manager.Get(), qrv::maMergeStart, nullptr); }
  AnsiString State() {
    return static_cast<qrv::TMergingHelper*>(Manager->GetMergingHelper(staff::StaffModuleID))->State();
  }
  Integer Collate(Integer objType, Integer key, const char* clsid = nullptr) {
    return Manager->CollatePrjTypeKey(key, objType, plat::StringToGUID(clsid ? clsid : staff::TpmStaff::StrGUID().c_str()));
  }
  Integer Count(const char* table) { return std::stoi(Scalar(System.get(), AnsiString("select count(*) from ") + table)); }
  AnsiString Rows(const AnsiString& sql) { return Scalar(System.get(), "select group_concat(r, ' ') from (" + sql + ")"); }
  // "Name/UnitID/RateCount/SalaryBase/FirstDate/Oklad" of each position, by key.
  AnsiString Positions() {
    return Rows("select Name || '/' || UnitID || '/' || RateCount || '/' || coalesce(SalaryBase, 0) || '/' || "
                "coalesce(FirstDate, '') || '/' || coalesce(Oklad, '') as r from Appointments order by ID");
  }
  std::vector<std::array<Integer, 3>> Told() {
    std::lock_guard<std::mutex> guard(PersonsModule->Lock);
    return PersonsModule->Told;
  }
  // The module's table and the database agree on the number of rows.
  void ExpectRows(qrv::TDataManager* dm, Integer count) {
    qrv::TDataReadHold hold(dm);
    EXPECT_EQ(dm->RecordCount(), count) << dm->TableName();
    EXPECT_EQ(Count(dm->TableName().c_str()), count) << dm->TableName();
  }

  TComPtr<qrvtest::TMergeDataServer> Sources;
  TComPtr<TCollatingModule> Subdivisions{plat::Construct<TCollatingModule>()};
  TComPtr<TCollatingModule> PersonsModule{plat::Construct<TCollatingModule>()};
  TComPtr<TCollatingModule> Documents{plat::Construct<TCollatingModule>()};
  TComPtr<TCollatingModule> Titles{plat::Construct<TCollatingModule>()};
  dbgate::TCfgQueryManagerPtr Source;
  TComPtr<qrv::IMergingManager> Manager;
  bool Started = false;
};

// The run copies the positions of the organisation's subdivisions and the
// renderings that moved through them, with their movements and the values
// this database has parameters for.
TEST_F(StaffMergeTest, TheRunCopiesTheOrganisationsStaff) {
  StartMerge(1);
  // The subdivisions' pass names the source subdivisions it carries over.
  Manager->AddOrgCls(2);
  Manager->AddOrgCls(3);
  Execute();
  EXPECT_EQ(State(), "Перенос штатного расписания");

  const Integer first = Collate(staff::otAppointment, 11), second = Collate(staff::otAppointment, 12);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  const Integer base = std::stoi(Scalar(System.get(), "select SalaryBase from Appointments where ID = " + std::to_string(second)));
  EXPECT_NE(base, 777) << "a salary base of its own";
  EXPECT_NE(base, 0);
  EXPECT_EQ(Positions(), "1/2/150.0/0//" " 2/3/100.0/" + std::to_string(base) + "/45000/5000")
      << "no salary base stays none; the position of another organisation is left";
  const Integer rendering = Collate(staff::otRendering, 21);
  ASSERT_GT(rendering, 0);
  EXPECT_EQ(Told(), (std::vector<std::array<Integer, 3>>{{staff::otRendering, 777, base}, {staff::otRendering, 21, rendering}}))
      << "the accruals hear of the one salary base, the rendering's details of its pair";
  EXPECT_EQ(Rows("select ID || '/' || AppointmentID || '/' || PersonID || '/' || FirstDate || '/' || "
                 "coalesce(LastDate, '') || '/' || RateCount || '/' || FirstDoc || '/' || FinalDate as r from Renderings"),
            std::to_string(rendering) + "/" + std::to_string(first) + "/105/45292//50/1003/45657");
  EXPECT_EQ(Rows("select UsedDate || ':' || AppointmentID || ':' || JobMode || ':' || Document as r from RendHistory "
                 "order by UsedDate"),
            "45292:" + std::to_string(first) + ":0:1003 45383:" + std::to_string(second) + ":1:1004");
  EXPECT_EQ(HistoryText(rendering), "45292:" + std::to_string(first) + " 45383:" + std::to_string(second));
  EXPECT_EQ(Collate(staff::otRendering, 22), 0) << "its only movement is outside the organisation";
  EXPECT_EQ(Collate(staff::otAppointment, 13), 0);
  EXPECT_EQ(Count("Renderings"), 1);
  EXPECT_EQ(Count("Appointments"), 2);

  // Values: Оклад of the position, Примечание of the first movement; the
  // name this database has no parameter for is dropped.
  const AnsiString movement = Scalar(System.get(), "select ID from RendHistory where UsedDate = 45292");
  EXPECT_EQ(Rows("select GroupID || '/' || ObjID || '/' || IntVal || '/' || UsedDate as r from StaffParams order by GroupID"),
            "2035/" + movement + "/7/0 2710/" + std::to_string(second) + "/6000/45352");
  EXPECT_EQ(Staff->ReadStaffParam(staff::otAppointment, second, Staff->ParamNameID("Оклад"), 45400), 6000);
}

// Another module's pair (a person's) has the person's renderings copied
// once; a key asked again is answered from its pair.
TEST_F(StaffMergeTest, APersonsPairCarriesItsRenderingsOnce) {
  StartMerge();
  EXPECT_EQ(Collate(staff::otPerson, 5, staff::PersonsGUID), 105);
  ExpectRows(Staff->ssRenderings(), 1);
  ExpectRows(Staff->ssAppointments(), 2);  // the positions it moved through
  const Integer rendering = Collate(staff::otRendering, 21);
  EXPECT_GT(rendering, 0);
  EXPECT_EQ(Collate(staff::otRendering, 21), rendering);
  EXPECT_EQ(Collate(staff::otPerson, 5, staff::PersonsGUID), 105);
  const auto told = Told();
  EXPECT_EQ(std::count(told.begin(), told.end(), std::array<Integer, 3>{staff::otRendering, 21, rendering}), 1)
      << "the rendering's own details hear of its pair";
  ExpectRows(Staff->ssRenderings(), 1);
  ExpectRows(Staff->ssRendHistory(), 2);
  EXPECT_EQ(Collate(staff::otRendering, 99), 0) << "not in the source";
}

// A configured select chooses the source rows; any other statement is
// not run, the whole table is read and the log says so. A rendering whose
// position was not chosen is not copied.
TEST_F(StaffMergeTest, ConfiguredStatementsChooseTheSourceRows) {
  StartMerge(0, "select * from Appointments where ID <> 13", "select * from Renderings; delete from Renderings");
  TComPtr<qrv::IAnsiStrings> list(plat::Construct<qrv::TAnsiStringsAdapter>());
  ASSERT_TRUE(StaffModule()->FillMergeList(Manager.Get(), staff::otRendering, list.Get()));  // reads the source
  EXPECT_EQ(State(),
            "Запрос RndSQL не является одним оператором select и не выполнен: "
            "select * from Renderings; delete from Renderings");
  Execute();
  EXPECT_EQ(Rows("select Name as r from Appointments order by ID"), "1 2");
  EXPECT_EQ(Rows("select PersonID as r from Renderings"), "105") << "rendering 22 was on position 13 only";
  EXPECT_EQ(State(), "Исполнение 22 не перенесено: должность 13 не перенесена");
  EXPECT_EQ(Count("RendHistory"), 2);
  EXPECT_EQ(std::stoi(Scalar(Source.get(), "select count(*) from Renderings")), 2) << "the rendering statement was refused";
}

// Other modules name the source renderings by person, title and first
// day; positions have no list.
TEST_F(StaffMergeTest, SourceRenderingsAreListedByPersonAndTitle) {
  StartMerge();
  TComPtr<qrv::IAnsiStrings> list(plat::Construct<qrv::TAnsiStringsAdapter>());
  list->Add("прежний");
  EXPECT_FALSE(StaffModule()->FillMergeList(Manager.Get(), staff::otAppointment, list.Get()));
  ASSERT_EQ(list->Get_Count(), 1);
  EXPECT_EQ(list->Get_Item(0), "прежний") << "left untouched";
  ASSERT_TRUE(StaffModule()->FillMergeList(Manager.Get(), staff::otRendering, list.Get()));
  ASSERT_EQ(list->Get_Count(), 1) << "a person without a text is left out";
  EXPECT_EQ(list->Get_Item(0), "Петров (Кассир) с " + plat::DateToStr(45292)) << "the title of the last movement";
  EXPECT_EQ(list->Get_ObjRef(0), 21);
  EXPECT_EQ(Count("Renderings"), 0) << "listing copies nothing";
}

// A copy that fails on its values leaves no part of the position or of
// the rendering; the log names it and the key collates to 0.
TEST_F(StaffMergeTest, AFailedCopyLeavesNothingHalfDone) {
  System->ExecQuickQuery("create trigger NoValues before insert on StaffParams begin select raise(abort, 'запрет'); end");
  StartMerge();
  EXPECT_GT(Collate(staff::otAppointment, 11), 0) << "a position without values";
  EXPECT_EQ(Collate(staff::otAppointment, 12), 0);
  EXPECT_NE(State().find("Должность 12 не перенесена"), AnsiString::npos) << State();
  ExpectRows(Staff->ssAppointments(), 1);
  EXPECT_EQ(Collate(staff::otRendering, 21), 0);
  EXPECT_NE(State().find("Исполнение 21 не перенесено"), AnsiString::npos) << State();
  ExpectRows(Staff->ssRenderings(), 0);
  ExpectRows(Staff->ssRendHistory(), 0);
  ExpectRows(Staff->ssStaffParams(), 0);
  EXPECT_EQ(Collate(staff::otAppointment, 12), 0) << "its pair stays reset";
}

// The accruals failing on the salary base of a stored position leave the
// position and its pair; the log names the base.
TEST_F(StaffMergeTest, AccrualsFailingOnTheSalaryBaseKeepThePosition) {
  PersonsModule->FailOn = 777;
  StartMerge();
  const Integer position = Collate(staff::otAppointment, 12);
  ASSERT_GT(position, 0);
  EXPECT_EQ(Collate(staff::otAppointment, 12), position);
  ExpectRows(Staff->ssAppointments(), 1);
  EXPECT_NE(State().find("Начисления по базе оклада 777 не перенесены: отказ"), AnsiString::npos) << State();
}

// A source table that cannot be read fails every question, the first and
// those after it, instead of answering as if the source were empty.
TEST_F(StaffMergeTest, AnUnreadableSourceFailsEveryQuestion) {
  Source->ExecQuickQuery("drop table RendHistory");
  StartMerge();
  for (int i = 0; i < 2; ++i) EXPECT_THROW(Collate(staff::otAppointment, 11), std::exception) << i;
  EXPECT_THROW(Execute(), std::exception);
  EXPECT_EQ(Count("Appointments"), 0);
}

}  // namespace
