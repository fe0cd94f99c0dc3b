/*
 * Checks how a project module passes merge commands to a helper that a manager keeps under the
 * module's number, and how such a helper copies records between databases. The first fixture
 * drives a module through ProcessMerging with a fake manager; the helper is made on demand, found
 * again by number and released before the module closes. The second fixture leaves the module out
 * and calls the field copying on two tables of one SQLite database. The run counter and start
 * signal are static members of the counting helper, so SetUp resets them before each merging test.
 */
#include "MergingHelper.h"

#include "FakeDataServer.h"
#include "FakeProjectManager.h"
#include "FieldKinds.h"
#include "GridFixture.h"
#include "Relation.h"
#include "XMLTreeItf.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace qrv;
using gridtest::GridFixture;

// Keeps helpers by module number as the configuration's manager does, and
// merges every module from server 2.
class TFakeMerging : public plat::TInterfaced<plat::TInterfacedObject, IMergingManager> {
 public:
  // Plain pointers: the map does not free what it holds. A released helper leaves its key behind
  // with a null value.
  std::map<Integer, Pointer> Helpers;
  std::vector<AnsiString> Log;
  // One entry for each question about the merge server, so a test can see that a second start did
  // not ask again.
  std::vector<AnsiString> AskedClasses;
  // Guards Log, because a helper may report from a worker thread. A test that reads Log directly
  // must join the worker first.
  std::mutex LogLock;

  Integer GetMergeServerID(const char* clsidText) override {
    AskedClasses.push_back(clsidText);
    return 2;
  }
  // An unknown number and a released helper look the same to the caller: both give null.
  Pointer GetMergingHelper(Word moduleID) override {
    auto it = Helpers.find(moduleID);
    return it == Helpers.end() ? nullptr : it->second;
  }
  // The range is checked before the map is touched, so a refused number leaves no entry. Success
  // is -1, the WordBool form of true. A null helper is accepted, which is how a released one is
  // cleared.
  WordBool SetMergingHelper(Integer moduleID, Pointer helper, IProjectModule*) override {
    if (moduleID < 1 || moduleID > 76) return 0;
    Helpers[moduleID] = helper;
    return -1;
  }
  // Keys of the other database: a project-type key moves by 1000, a
  // parameter-object key by 2000; each question is noted.
  std::vector<AnsiString> Collated;
  Integer CollatePrjTypeKey(Integer value, Integer objType, const TGUID& guid) override {
    Collated.push_back("type " + std::to_string(value) + " " + std::to_string(objType) + " " +
                       plat::GUIDToString(guid));
    return value + 1000;
  }
  // The offset differs from the one for project types, so the result shows which question was
  // asked: key 7 gives 2007 here and would give 1007 there.
  Integer CollateParamObjectKey(Integer value, Integer paramObjType, const char* ident) override {
    Collated.push_back("param " + std::to_string(value) + " " + std::to_string(paramObjType) + " " + ident);
    return value + 2000;
  }
  void SetStateMessage(const char* text) override {
    std::lock_guard<std::mutex> guard(LogLock);
    Log.push_back(text);
  }
};

// A helper whose work counts its runs and, when asked to, steps until it
// is stopped.
class TCountingHelper : public TMergingHelper {
 public:
  using TMergingHelper::TMergingHelper;
  // Static, so a test can read the count even when no helper was ever made.
  static inline Integer Executed = 0;
  // Null makes Execute return right after counting. Otherwise it points to a promise owned by the
  // test, which must outlive the run; the promise can be fulfilled only once, so one run per
  // promise.
  static inline std::promise<void>* Started = nullptr;
  void Execute(IXMLNodes* info) override {
    TMergingHelper::Execute(info);
    ++Executed;
    if (!Started) return;
    // The total is reported before the promise is fulfilled, so the test that waits on it is sure
    // to read a Count of 100.
    Progress(100, 0);
    Started->set_value();
    // Ends only when another thread has asked for a stop. A test that sets Started must therefore
    // send maMergeStop, or joining the worker would hang.
    while (!Stop()) {
      Step();
      std::this_thread::yield();
    }
    AddInLog("остановлено");
  }
  // The sum makes both arguments visible in the answer: type 3 with reference 40 gives 43. The
  // link flag is set on every call.
  Integer Collate(Word objType, Integer objRef, WordBool& linkAdded) override {
    linkAdded = -1;
    return objRef + objType;
  }
};

class TpmMerging : public TElementImpl<TpmMerging, TProjectModule> {
 public:
  using TElementImpl::TElementImpl;
  static AnsiString WebIdent() { return "merging"; }
  static AnsiString StrGUID() { return "{6C1D0F4E-2A51-4B8B-9E0D-1F2A3B4C5D6E}"; }
  // Hands out the address of a factory function; the module calls for a helper only when a command
  // needs one, and the tests rely on its type being TCountingHelper.
  TMergingHelperClass GetMergingClass() override { return &NewMergingHelper<TCountingHelper>; }
};

class MergingTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    TCountingHelper::Executed = 0;
    TCountingHelper::Started = nullptr;
    // Number 2 is what the fake manager answers as merge server, so the helper ends up on the
    // fixture's own database.
    Servers->Servers[2] = TComPtr<IQueryManager>(Sqlite.Get());
    Project->Interfaces[IDataServer::IID] = TComPtr<plat::IInterface>(Servers.Get());
    Merger.reset(plat::Construct<TpmMerging>());
    // 9 lies inside the manager's range of 1 to 76 and is the key that Helper() looks up. It is
    // set before any command can store a helper.
    Merger->SetModuleID(9);
    Merger->InitItf(Project.Get());
  }
  // The helper is released while the module is still open and still has number 9. Releasing when
  // none is stored does no harm, so tests need not care whether they made one.
  void TearDown() override {
    Merger->ProcessMerging(Manager.Get(), maMergeRelease, nullptr);
    Merger->DoneItf();
  }
  // The cast holds because only the factory of TpmMerging fills entry 9. Gives null before the
  // first helper and after a release.
  TCountingHelper* Helper() { return static_cast<TCountingHelper*>(Manager->GetMergingHelper(9)); }

  TComPtr<qrvtest::TFakeProjectManager> Project{plat::Construct<qrvtest::TFakeProjectManager>()};
  TComPtr<qrvtest::TFakeDataServer> Servers{plat::Construct<qrvtest::TFakeDataServer>()};
  TComPtr<TFakeMerging> Manager{plat::Construct<TFakeMerging>()};
  plat::TOwned<TpmMerging> Merger;
};

TEST_F(MergingTest, StartRunsTheWorkOnceOnTheOtherDatabase) {
  TXMLNodes settings;
  EXPECT_EQ(Merger->ProcessMerging(Manager.Get(), maMergeStart, NodeIntf<IXMLNodes>(&settings).Get()), 1);
  // The second start still answers 1, but the counter stays at 1 and the merge server is not asked
  // for again.
  EXPECT_EQ(Merger->ProcessMerging(Manager.Get(), maMergeStart, nullptr), 1);
  EXPECT_EQ(TCountingHelper::Executed, 1);
  ASSERT_NE(Helper(), nullptr);
  EXPECT_EQ(Manager->AskedClasses, std::vector<AnsiString>{TpmMerging::StrGUID()});
  EXPECT_EQ(Helper()->QueryMan()->ServerID(), 2);
  EXPECT_EQ(Helper()->QueryMan()->QueryManager(), Sqlite.Get());
  // A command number the module does not know is answered with 0.
  EXPECT_EQ(Merger->ProcessMerging(Manager.Get(), 7, nullptr), 0);
}

TEST_F(MergingTest, ProgressOfAFreshHelperIsEmpty) {
  TXMLNodes info;
  // Asking for progress creates the helper without running it, so the counters are written as
  // zeros and Executed stays 0. The answer is 0 here and 1 while work is under way.
  EXPECT_EQ(Merger->ProcessMerging(Manager.Get(), maMergeProgress, NodeIntf<IXMLNodes>(&info).Get()), 0);
  EXPECT_EQ(info.Values("Count"), "0");
  EXPECT_EQ(info.Values("Index"), "0");
  EXPECT_EQ(info.Values("State"), "");
  EXPECT_EQ(TCountingHelper::Executed, 0);
}

TEST_F(MergingTest, ReleaseFreesOnlyAStoredHelper) {
  EXPECT_EQ(Merger->ProcessMerging(Manager.Get(), maMergeRelease, nullptr), 0);
  // Releasing with nothing stored still writes a null under key 9, so the key exists although no
  // helper was made.
  EXPECT_TRUE(Manager->Helpers.count(9));
  EXPECT_EQ(Manager->Helpers[9], nullptr);
  // Used only because it makes a helper without starting the work.
  Merger->ProcessMerging(Manager.Get(), maMergeProgress, nullptr);
  ASSERT_NE(Helper(), nullptr);
  EXPECT_EQ(Merger->ProcessMerging(Manager.Get(), maMergeRelease, nullptr), 0);
  EXPECT_EQ(Helper(), nullptr);
}

TEST_F(MergingTest, MappingQuestionsGoToTheHelper) {
  EXPECT_EQ(Merger->FindMergeText(Manager.Get(), 3, 5, nullptr), 0);
  EXPECT_EQ(Helper(), nullptr);  // a nil text makes no helper
  WordBool linkAdded = 0;
  // 40 + 3 = 43 shows that the call reached the Collate override, which also sets the flag.
  EXPECT_EQ(Merger->CollateObject(Manager.Get(), 3, 40, linkAdded), 43);
  EXPECT_NE(linkAdded, 0);
  TText text;
  EXPECT_EQ(Merger->FindMergeText(Manager.Get(), 3, 5, &text), 0);
  // The helper does not override this question, and the code passed in comes back unchanged; the
  // other questions below answer 0.
  EXPECT_EQ(Merger->LastMergeCode(Manager.Get(), 3, 17), 17);
  EXPECT_EQ(Merger->CollateParent(Manager.Get(), 3, 1, 2), 0);
  EXPECT_EQ(Merger->MergeParentOf(Manager.Get(), 3, 1), 0);
  EXPECT_EQ(Merger->GetMergeFlags(Manager.Get(), 3), 0);
  EXPECT_EQ(Merger->FillMergeList(Manager.Get(), 3, nullptr), 0);
}

TEST_F(MergingTest, ModuleOutsideTheManagersRangeIsRefused) {
  Merger->SetModuleID(0);
  // The manager refuses number 0 when the new helper is to be stored, and the module turns that
  // into an exception before Execute runs.
  EXPECT_THROW(Merger->ProcessMerging(Manager.Get(), maMergeStart, nullptr), plat::Exception);
  EXPECT_EQ(TCountingHelper::Executed, 0);
  // Restored because TearDown sends a release, which goes by the module's number.
  Merger->SetModuleID(9);
}

TEST_F(MergingTest, StopAndProgressArriveWhileTheWorkRuns) {
  std::promise<void> started;
  TCountingHelper::Started = &started;
  // The lambda refers to the fixture and the promise by reference, so the worker has to be joined
  // before this test returns.
  std::thread worker([&] { Merger->ProcessMerging(Manager.Get(), maMergeStart, nullptr); });
  // Without this wait the progress command could arrive before the work began and find a Count of
  // 0.
  started.get_future().wait();
  TXMLNodes info;
  EXPECT_EQ(Merger->ProcessMerging(Manager.Get(), maMergeProgress, NodeIntf<IXMLNodes>(&info).Get()), 1);
  EXPECT_EQ(info.Values("Count"), "100");
  EXPECT_EQ(Merger->ProcessMerging(Manager.Get(), maMergeStop, nullptr), 1);
  // After the join nothing writes to the state or the log any more, so both can be compared
  // without the lock.
  worker.join();
  EXPECT_TRUE(Helper()->Stop());
  EXPECT_EQ(Helper()->State(), "остановлено");
  EXPECT_EQ(Manager->Log, std::vector<AnsiString>{"остановлено"});
}

// ---- copying records of the other database --------------------------------------------

class MergeFieldsTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    AddStaff(1, "Sales", "Ivanov", 100, 45000);
    // A null in the source lets the test tell a skipped field from a copied one.
    Exec("update Staff set Salary = null where ID = 1");
    Source = NewStaff();
    // The table name is changed and the table created before Open, so the target works on a table
    // of its own with the same columns as Staff.
    Target = NewStaff(false);
    Target->SetTableName("Target");
    Exec("create table Target (ID integer primary key, Dept varchar(20), Name varchar(40), Salary double, "
         "Hired integer)");
    Target->Open();
    Dest = Target->CreateRecord();
    // Values that differ from the source record. Whichever of them survives a copy was left alone
    // by it.
    Target->FindField("ID")->SetAsInteger(Dest, 50);
    Target->FindField("Salary")->SetAsFloat(Dest, 55.0);
    Target->FindField("Name")->SetAsAnsiStr(Dest, "keep");
  }
  // The record was made by Target and has to be given back while Target still exists.
  void TearDown() override { Target->DisposeRecord(Dest); }

  plat::TOwned<TDataManager> Source;
  plat::TOwned<TDataManager> Target;
  void* Dest = nullptr;
};

TEST_F(MergeFieldsTest, CopiesFromTheFieldOnSkippingNullsAndTheSkipField) {
  TMergingHelper helper(nullptr, nullptr);
  void* from = Source->GetRecord(0);
  // The copy starts at Dept, so ID keeps 50. Dept becomes "Sales", Name is the skip field and
  // keeps "keep", and Salary keeps 55.0 because the source holds null.
  helper.MergeFields(Source->Relation(), Target->FindField("Dept"), from, Dest, 0, Target->FindField("Name"));
  EXPECT_EQ(Target->FindField("ID")->GetAsInteger(Dest), 50);        // before the first field
  EXPECT_EQ(Target->FindField("Dept")->GetAsAnsiStr(Dest), "Sales");
  EXPECT_EQ(Target->FindField("Name")->GetAsAnsiStr(Dest), "keep");  // the skip field
  EXPECT_EQ(Target->FindField("Salary")->GetAsFloat(Dest), 55.0);    // null in the source
  EXPECT_EQ(Target->FindField("Hired")->GetAsInteger(Dest), 0);    // dates are not among the copied types

  Target->FindField("Dept")->SetAsAnsiStr(Dest, "none");
  // With 9 as the fifth argument instead of 0 nothing reaches Dept, although the copy now starts
  // at ID and no field is skipped.
  helper.MergeFields(Source->Relation(), Target->FindField("ID"), from, Dest, 9, nullptr);
  EXPECT_EQ(Target->FindField("Dept")->GetAsAnsiStr(Dest), "none");
}

TEST_F(MergeFieldsTest, ObjectKeysAreCollatedByTheManager) {
  for (const char* table : {"Staff", "Target"}) {
    Exec(AnsiString("alter table ") + table + " add column Bank integer");
    Exec(AnsiString("alter table ") + table + " add column Kind integer");
  }
  Exec("update Staff set Bank = 7, Kind = 3 where ID = 1");
  // In the other database both are plain integers.
  plat::TOwned<TDataManager> source(NewStaff(false));
  // The fields are attached before Open, so that the source reads the two added columns as well.
  for (const char* name : {"Bank", "Kind"}) {
    TDataField* plain = TDataField::CreateWithParams(nullptr, plat::ftInteger);
    plain->SetFieldName(name);
    plain->SetDataFields(source->DataFields());
  }
  source->Open();
  plat::TOwned<TDataManager> target(NewStaff(false));
  target->SetTableName("Target");
  const TGUID guid = plat::StringToGUID("{0A1B2C3D-0000-4000-8000-0000000000C1}");
  auto* bank = plat::Construct<TParamObjectField>(nullptr);
  bank->SetFieldName("Bank");
  bank->SetParamObjType(0x10000 + 3001);  // only the low 16 bits name the type
  bank->SetIdentifier("Банки");
  bank->SetDataFields(target->DataFields());
  auto* kind = plat::Construct<TPrjTypeField>(nullptr);
  kind->SetFieldName("Kind");
  kind->SetTag(120);
  kind->SetGUID(guid);
  kind->SetDataFields(target->DataFields());
  target->Open();
  void* dest = target->CreateRecord();
  TComPtr<TFakeMerging> manager(plat::Construct<TFakeMerging>());
  TMergingHelper helper(manager.Get(), nullptr);
  helper.MergeFields(source->Relation(), target->FindField("ID"), source->GetRecord(0), dest, 0, nullptr);
  EXPECT_EQ(target->FindField("ID")->GetAsInteger(dest), 1) << "a plain integer is copied";
  // 7 + 2000: the parameter-object question was asked. Kind goes the other way, 3 + 1000 = 1003.
  EXPECT_EQ(bank->GetAsInteger(dest), 2007);
  EXPECT_EQ(kind->GetAsInteger(dest), 1003);
  // The questions come in field order, Bank before Kind. The object type arrives as 3001, without
  // the 0x10000 added above.
  EXPECT_EQ(manager->Collated, (std::vector<AnsiString>{"param 7 3001 Банки", "type 3 120 " + plat::GUIDToString(guid)}));
  target->DisposeRecord(dest);
}

TEST_F(MergeFieldsTest, ObjectListPairsNamesWithKeys) {
  AddStaff(2, "IT", "Petrov", 200);
  // The second row was added after Source had been opened, so it is read again.
  Source->Reopen();
  TAnsiStrings names;
  TComPtr<IAnsiStrings> list(plat::Construct<TAnsiStringsAdapter>(&names));
  TMergingHelper::FillObjList(list.Get(), Source->Relation(), Source->Relation()->FindSector("ID"),
                              Source->Relation()->FindSector("Name"));
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Strings(1), "Petrov");
  // The object slot carries the key itself as a number, not an address; it must never be
  // dereferenced or freed.
  EXPECT_EQ(reinterpret_cast<NativeInt>(names.Objects(1)), 2);
}

// A configured statement is taken only when it is one plain select; any
// other falls back to the default and says it was refused.
TEST(MergingSourceStatementTest, OnlyOnePlainSelectIsTaken) {
  const AnsiString fallback = "select * from Renderings";
  // An empty setting gives the default without counting as refused. An accepted text only loses
  // its outer blanks: inner tabs and letter case stay. The word "into" is refused as a whole word
  // in either case, while a column named IntoDate passes; "selection" shows that "select" must be
  // a whole word too.
  const struct {
    const char* Configured;
    const char* Taken;
    bool Refused;
  } cases[] = {
      {"", "select * from Renderings", false},
      {"  select ID, PersonID from Renderings ", "select ID, PersonID from Renderings", false},
      {"SELECT\t* from Renderings", "SELECT\t* from Renderings", false},
      {"select ID, IntoDate from Renderings", "select ID, IntoDate from Renderings", false},
      {"select * from Renderings;", "select * from Renderings", true},
      {"select * from Renderings where ID = 1; delete from Renderings", "select * from Renderings", true},
      {"select * from Persons; delete from Persons", "select * from Renderings", true},
      {"select {x} from Renderings", "select * from Renderings", true},
      {"select * into X from Renderings", "select * from Renderings", true},
      {"select *\nINTO X from Renderings", "select * from Renderings", true},
      {"delete from Renderings", "select * from Renderings", true},
      {"selection", "select * from Renderings", true},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so the check fails if SourceStatement leaves
    // the flag unwritten.
    bool refused = !c.Refused;
    EXPECT_EQ(TMergingHelper::SourceStatement(c.Configured, fallback, &refused), c.Taken) << c.Configured;
    EXPECT_EQ(refused, c.Refused) << c.Configured;
  }
}

}  // namespace
