// The subdivisions of another database merged in by the configuration's
// merging manager, which runs the module's helper on its own thread over a
// second SQLite database: the organisation's subtree hung below a base
// subdivision, names mended, hidden ancestors made where needed, details,
// users and shared parameters translated, full levels skipped and logged,
// and pairs kept so that nothing is copied twice.
#include "DepartsFixture.h"
#include "MergeDataServer.h"
#include "mDepartments.h"

#include "ParamProcessor.h"
#include "StringsX.h"
#include "XMLTreeItf.h"

#include <chrono>
#include <thread>

namespace {

using namespace departstest;

// Written to the registry as the merge setup program. TMachine answers every program number alike,
// so the value itself selects nothing.
constexpr Integer SetupProgram = 77;
using qrvtest::mbFinish;
using qrvtest::mbParams;
using qrvtest::mbStart;
// The day of the old name in the source's history and the day the first test asks about; the two
// must agree.
constexpr Integer OldDay = 45000;

// SetUp prepares a second database with its own identifiers, and a test then merges it in one of
// two ways. Merge starts the manager's thread, whose setup program is answered by FillParams, and
// polls until the end; the last test drives the manager through ScriptCall and asks for single
// keys. Results are read through Departs, straight from the tables, or from the merge log.
class DepartsMergeTest : public DepartsFixture {
 protected:
  // The data server, the script machine and the registry setting are all in place before the
  // manager is bound. The source file is filled last, before any test starts a merge.
  void SetUp() override {
    DepartsFixture::SetUp();
    Sources = qrvtest::TMergeDataServer::Install(Project.Get(), Server.Get());
    Machine = TComPtr<TMachine>(plat::Construct<TMachine>());
    Project->Interfaces[qrv::IABLMachine::IID] = TComPtr<qrv::IABLMachine>(Machine.Get());
    {
      // The block ends the helper's life before the manager is bound.
      qrv::TRegistryHelper helper(Project.Get());
      ASSERT_TRUE(helper.OpenPath("Конфигурация\\Программы\\Слияние", qrv::IConfigRegistry::IID));
      helper.WriteInteger("Настройка слияния", SetupProgram);
    }
    Manager = Bind<qrv::IMergingManager>();
    ASSERT_TRUE(Manager);
    // The same object under its module interface: commands such as StartMerging go through
    // Merging, direct calls through Manager.
    ASSERT_TRUE(plat::SUCCEEDED(Manager->QueryInterface(qrv::IProjectModule::IID, Merging.PPV())));
    Source.reset(Connect("source.sqlite"));
    MakeSource();
  }
  // The manager's references go before the base fixture stops the rest, and the data server is
  // released after it.
  void TearDown() override {
    Manager.Reset();
    Merging.Reset();
    DepartsFixture::TearDown();
    Sources.Reset();
  }

  // The other database: its value store, subdivisions, names, users and
  // shared parameters.
  void MakeSource() {
    for (const char* table : {"Str032", "Str064"})
      Source->ExecQuickQuery(AnsiString("create table ") + table + " (ID integer primary key, StrVal varchar(64))");
    // Subdivisions refer to these texts by negated identifier, so Name -3 is 'Склад'. The misspelt
    // second text is there to be mended: the tests expect 'Уволенные'. Text 20 is the name of a
    // user, not of a subdivision.
    Source->ExecQuickQuery("insert into Str064 (ID, StrVal) values (1, 'Главная'), (2, 'уволеные'), (3, 'Склад'), "
                           "(4, 'Участок'), (5, 'Другая организация'), (6, 'Полный'), (7, 'Новый'), (8, 'Внук'), "
                           "(20, 'Петров')");
    Source->ExecQuickQuery("insert into Str032 (ID, StrVal) values (30, 'Коэффициент')");
    Source->ExecQuickQuery("create table Departaments (ID integer primary key, Code integer, Name integer, Image "
                           "integer, KeyNo integer, Options integer, DepTypes integer, ShortName varchar(16), "
                           "FullName varchar(255), RefTitle integer, FromDate integer, TillDate integer)");
    // Each row serves a case. 11 is the organisation and 16 a second top subdivision outside it;
    // 13 has no name at all; 14 is hidden (Options 1) and is needed as the parent of 15; 17 shares
    // its name with the full subdivision of Target, so 18 and 19 below it find no room there.
    Source->ExecQuickQuery(
        "insert into Departaments (ID, Code, Name, Image, Options, ShortName, FullName, RefTitle) values "
        "(11, 100000000, -1, null, null, null, null, null), (12, 101000000, -2, 5, null, 'УВ', 'Уволенные сотрудники', "
        "null), (13, 102000000, 0, null, null, null, null, 0), (14, 103000000, -3, null, 1, null, null, null), "
        "(15, 103010000, -4, null, null, null, null, null), (16, 200000000, -5, null, null, null, null, null), "
        "(17, 104000000, -6, null, null, null, null, null), (18, 104010000, -7, null, null, null, null, null), "
        "(19, 104010100, -8, null, null, null, null, null)");
    Source->ExecQuickQuery("create table DepNames (ID integer primary key, DepartamentID integer, UsedDate integer, "
                           "MainName varchar(64), FullName varchar(255))");
    Source->ExecQuickQuery("insert into DepNames (ID, DepartamentID, UsedDate, MainName, FullName) values "
                           "(1, 15, " + std::to_string(OldDay) + ", 'Участок-старый', '')");
    Source->ExecQuickQuery("create table DepUsers (ID integer primary key, UserID integer, DepartamentID integer)");
    Source->ExecQuickQuery("insert into DepUsers (ID, UserID, DepartamentID) values (1, 20, 15)");
    Source->ExecQuickQuery("create table SharedParams (ID integer primary key, GroupKey integer, NameID integer, "
                           "ObjID integer, UsedDate integer, OrdinalValue integer)");
    // Both rows have the same name and object and differ in group and value. Only the 7 of group
    // 2773 may arrive; an 8 would mean that the group was ignored.
    Source->ExecQuickQuery("insert into SharedParams (ID, GroupKey, NameID, ObjID, UsedDate, OrdinalValue) values "
                           "(1, 2773, 30, 15, 0, 7), (2, 2774, 30, 15, 0, 8)");
  }

  // The merge parameters: the source, the organisation at code
  // organisation and the base subdivision.
  void FillParams(qrv::TXMLNodes& tree, Integer base, Integer organisation) {
    // The pairs are kept in the other database from one merge to the next.
    tree.SetBoolVal("corresp", true);
    qrv::TXMLNodes* merging = qrvtest::FillMergeSource(tree, organisation, Folder.File("source.sqlite"));
    merging->SetValue("Title", "Вторая база");
    qrv::TXMLNodes* module = merging->NodeByName("modules\\departments", true);
    module->SetBoolVal("execute", true);
    // The base is given by identifier but the organisation by code, so Merge(1, Code(1)) hangs the
    // subtree at 100000000 below subdivision 1. Zero stands for no base or no organisation.
    module->SetIntVal("BaseKey", base);
  }
  // A member of the merging manager called by a script of the
  // administrator's session (no parameters).
  TComPtr<qrv::IProcessor> ScriptCall(Integer index) { return qrvtest::MergingScriptCall(Manager.Get(), Admin.Get(), index); }
  // A merge of the source's subdivisions below base, of the organisation
  // at code organisation; waits for its end.
  void Merge(Integer base, Integer organisation) {
    // The manager passes its parameter tree to the setup program as a pointer held in an integer,
    // and the answer fills that tree in place. The keys are captured by value because Machine
    // keeps the answer after Merge has returned.
    Machine->Answer = [this, base, organisation](const plat::TVariant& params) {
      FillParams(*reinterpret_cast<qrv::TXMLNodes*>(static_cast<intptr_t>(params.AsInt64())), base, organisation);
      return plat::TVariant(1);
    };
    Run(Merging.Get(), Admin.Get(), "StartMerging", "");
    // An Interval of 5000 in the reply is taken as the sign that the merge has ended. With 2 ms
    // between questions the loop waits at least a minute before it gives up.
    for (Integer i = 0; i < 30000; ++i) {
      TRequestPtr info = Run(Merging.Get(), Admin.Get(), "GetMergeInfo", "");
      if (info->NodeByName("Result")->GetIntVal("Interval") == 5000) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FAIL() << "the merge did not end";
  }
  std::vector<AnsiString> Log() {
    TRequestPtr reply = Run(Merging.Get(), Admin.Get(), "GetMergeLog", "Count=0");
    std::vector<AnsiString> lines;
    qrv::TXMLNodes* result = reply->NodeByName("Result");
    for (Integer i = 0; result && i < result->Count(); ++i) lines.push_back(result->Strings(i));
    return lines;
  }
  // Compares the ends of the lines, so whatever precedes the message does not matter. The length
  // is checked first because the subtraction is unsigned and would wrap for a line shorter than
  // the text.
  static Integer Lines(const std::vector<AnsiString>& log, const AnsiString& text) {
    return static_cast<Integer>(std::count_if(log.begin(), log.end(), [&](const AnsiString& line) {
      return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
    }));
  }
  // Each subdivision as "code name", in code order.
  std::vector<AnsiString> Subdivisions() {
    std::vector<AnsiString> rows;
    TComPtr<qrv::IList> list(plat::Construct<qrv::TListAdapter>());
    Departs->GetDepartmentList(Admin.Get(), 0, list.Get(), qrv::dlfDescendants);
    for (Integer i = 0; i < list->Get_Count(); ++i) {
      const auto id = static_cast<Integer>(list->Get_Item(i));
      const AnsiString code = Departs->GetDepartmentString(id, qrv::dskCode);
      // Leaves out what lies below 1.05, where Target puts 99 children: "1.05.07.00.00" is
      // skipped, "1.05.00.00.00" stays.
      if (code.substr(0, 5) != "1.05." || code == "1.05.00.00.00") rows.push_back(code + " " + Departs->GetDepartmentText(id, 0, 0));
    }
    return rows;
  }
  // Counts the table's rows, including the children of 1.05 that Subdivisions leaves out.
  Integer Count() { return std::stoi(Scalar(System.get(), "select count(*) from Departaments")); }
  Integer IDOf(Integer code) { return Departs->FindDepartment(code, nullptr); }

  TComPtr<qrvtest::TMergeDataServer> Sources;
  TComPtr<TMachine> Machine;
  TComPtr<qrv::IMergingManager> Manager;
  TComPtr<qrv::IProjectModule> Merging;
  dbgate::TCfgQueryManagerPtr Source;
};

// Here: 1 Главная, and 1.05 Полный with all its 99 children.
std::vector<TRow> Target() {
  std::vector<TRow> rows = {{.ID = 1, .Code = Code(1), .Name = "Главная"}, {.ID = 2, .Code = Code(1, 5), .Name = "Полный"}};
  // A level of the code has two digits, so children 1 to 99 (105010000 to 105990000) use up every
  // code directly below 1.05. They get identifiers 101 to 199.
  for (Integer n = 1; n <= 99; ++n) rows.push_back({.ID = 100 + n, .Code = Code(1, 5, n), .Name = "Ч"});
  return rows;
}

TEST_F(DepartsMergeTest, TheOrganisationsSubtreeIsHungBelowTheBase) {
  Load(Target());
  const Integer before = Count();
  Merge(1, Code(1));
  EXPECT_EQ(Subdivisions(), (std::vector<AnsiString>{"1.00.00.00.00 Главная", "1.01.00.00.00 Уволенные",
                                                     "1.02.00.00.00 Отдел без названия", "1.03.00.00.00 Склад",
                                                     "1.03.01.00.00 Участок", "1.05.00.00.00 Полный"}));
  // The four are 12, 13, 14 and 15. 11 becomes the base, 17 is matched with 1.05 by name, and 18
  // and 19 are skipped.
  EXPECT_EQ(Count(), before + 4) << "the base and the full subdivision are not made again";
  const Integer dismissed = IDOf(Code(1, 1)), store = IDOf(Code(1, 3)), section = IDOf(Code(1, 3, 1));
  EXPECT_EQ(Departs->GetDepartmentProperty(store, qrv::dpkOptions), 1) << "the hidden ancestor made for its child";
  EXPECT_EQ(Departs->GetDepartmentString(dismissed, qrv::dskShortName), "УВ") << "columns copied";
  EXPECT_EQ(Departs->GetDepartmentString(dismissed, qrv::dskFullName), "Уволенные сотрудники");
  EXPECT_EQ(Departs->GetDepartmentProperty(dismissed, qrv::dpkImage), 5);
  EXPECT_EQ(Departs->GetDepartmentText(section, 0, OldDay), "Участок-старый") << "the name history";

  // The user and the shared parameter by this database's texts.
  TComPtr<qrv::IStringManager> strings = Bind<qrv::IStringManager>();
  // The source knows the user as 20, which means nothing here; the text 'Петров' must lead to this
  // database's own identifier.
  EXPECT_EQ(Scalar(System.get(), "select UserID from DepUsers where DepartamentID = " + std::to_string(section)),
            std::to_string(strings->AddStr064("Петров")));
  EXPECT_EQ(Departs->GetDepartmentParam(section, "Коэффициент", 0), 7) << "only the subdivisions' own parameters";

  // What did not fit, and what lay outside the organisation.
  const std::vector<AnsiString> log = Log();
  EXPECT_EQ(Lines(log, "Перенос структурных подразделений"), 1);
  // 19 needs its parent 18 first, so the failure for 18 is logged a second time when its child is
  // tried.
  EXPECT_EQ(Lines(log, "Нет свободного кода для подразделения Новый"), 2) << "for itself and for its child";
  EXPECT_EQ(Lines(log, "Нет свободного кода для подразделения Внук"), 1);
  EXPECT_FALSE(Manager->CheckOrgCls(16, plat::WordFalse)) << "outside the organisation";
  EXPECT_TRUE(Manager->CheckOrgCls(15, plat::WordFalse)) << "reported as the organisation's";
}

TEST_F(DepartsMergeTest, PairsKeepASecondMergeFromCopyingAgain) {
  Load(Target());
  Merge(1, 0);
  const Integer count = Count();
  // 12, 13 and 14 take 1.01 to 1.03, which leaves 1.04 for the second top subdivision, 16.
  EXPECT_EQ(Departs->GetDepartmentText(IDOf(Code(1, 4)), 0, 0), "Другая организация")
      << "without an organisation everything is merged, below the base";
  // A subdivision renamed here is found again by its pair, not by its name.
  const Integer dismissed = IDOf(Code(1, 1));
  TComPtr<qrv::IStringManager> strings = Bind<qrv::IStringManager>();
  System->ExecQuickQuery("update Departaments set Name = " + std::to_string(-strings->AddStr064("Архив")) +
                         " where ID = " + std::to_string(dismissed));
  // The update went past the module, which would otherwise still hold the old name.
  Module->ReopenData();
  Merge(1, 0);
  // A search by name would not find the renamed subdivision and would make another, raising the
  // count.
  EXPECT_EQ(Count(), count);
  EXPECT_EQ(Departs->GetDepartmentText(dismissed, 0, 0), "Архив");
  EXPECT_EQ(Scalar(System.get(), "select count(*) from DepNames"), "1") << "details once";
  EXPECT_EQ(Scalar(System.get(), "select count(*) from DepUsers"), "1");
}

// This database has no 'Полный', so 17 is made at the next free code, 1.04, and its descendants,
// skipped in the first test, find room below it.
TEST_F(DepartsMergeTest, WithoutABaseTheTreeGoesToTheTop) {
  Load({{.ID = 1, .Code = Code(1), .Name = "Главная"}});
  Merge(0, Code(1));
  EXPECT_EQ(Subdivisions(), (std::vector<AnsiString>{"1.00.00.00.00 Главная", "1.01.00.00.00 Уволенные",
                                                     "1.02.00.00.00 Отдел без названия", "1.03.00.00.00 Склад",
                                                     "1.03.01.00.00 Участок", "1.04.00.00.00 Полный",
                                                     "1.04.01.00.00 Новый", "1.04.01.01.00 Внук"}))
      << "the other top one is found by its name among the top ones";
}

// Another module asks for the keys here of the other database's
// subdivisions through the manager while a script holds the connection:
// a subdivision comes with the ancestors it needs, once; later questions,
// by identifier or by code, are answered by the pairs.
TEST_F(DepartsMergeTest, KeysAskedThroughTheManagerAreMergedOnce) {
  Load(Target());
  // Here the script fills the parameters itself through the pointer it is given, so the machine's
  // setup program needs no answer.
  FillParams(*qrv::NodeOf(static_cast<qrv::IXMLNodes*>(ScriptCall(mbParams)->GetPtrResult())), 1, 0);
  ASSERT_EQ(ScriptCall(mbStart)->GetIntResult(), 1);
  // The GUID of the module's merge helper tells the manager whose keys are asked for.
  const plat::TGUID departs = plat::StringToGUID(departs::TpmDepartments::StrGUID());
  const Integer before = Count();
  // 15 needs its parent 14, so two rows are made. Codes are given in the order of asking: the
  // store gets 1.01 here, whereas the full merge puts it at 1.03.
  const Integer section = Manager->CollatePrjTypeKey(15, 2790, departs);
  EXPECT_EQ(Manager->CollatePrjTypeKey(15, 2790, departs), section);
  EXPECT_EQ(Count(), before + 2) << "the hidden store made for it, once";
  EXPECT_EQ(Departs->GetDepartmentString(section, qrv::dskCode), "1.01.01.00.00");
  EXPECT_EQ(Departs->GetDepartmentText(section, 0, 0), "Участок");
  // Under type 2773 the key and the answer are codes: 103000000 in the source is 101000000 here.
  EXPECT_EQ(Manager->CollatePrjTypeKey(Code(1, 3), 2773, departs), Code(1, 1)) << "the ancestor's code is paired too";
  // Source code 1.01 belongs to 12, which has not been merged yet. It takes the next free code,
  // 1.02, since the store already holds 1.01.
  EXPECT_EQ(Manager->CollatePrjTypeKey(Code(1, 1), 2773, departs), Code(1, 2)) << "merged by its code";
  EXPECT_EQ(Manager->CollatePrjTypeKey(Code(1, 1), 2773, departs), Code(1, 2));
  // The third new row is 12; the repeated questions add none.
  EXPECT_EQ(Count(), before + 3);
  EXPECT_EQ(Scalar(System.get(), "select count(*) from DepNames"), "1") << "details once";
  EXPECT_EQ(Scalar(System.get(), "select count(*) from DepUsers"), "1");
  // An unknown key falls back by type: a code to the organisation, which is 0 in this merge, and
  // an identifier to the base, 1.
  EXPECT_EQ(Manager->CollatePrjTypeKey(Code(5), 2773, departs), 0) << "no such code: the organisation merged";
  EXPECT_EQ(Manager->CollatePrjTypeKey(99, 2790, departs), 1) << "no such subdivision: the base";
  EXPECT_EQ(Module->GetMergeFlags(Manager.Get(), 2773), 1) << "codes are translated";
  EXPECT_EQ(Module->GetMergeFlags(Manager.Get(), 2790), 0);
  // The last code of a subtree has 99 at every lower level: 104000000 gives 104999999.
  EXPECT_EQ(Module->LastMergeCode(Manager.Get(), 2773, Code(1, 4)), Code(1, 4, 99, 99, 99)) << "in the other tree";
  // Ends the merge that mbStart opened; no thread does it here.
  ScriptCall(mbFinish);
}

}  // namespace
