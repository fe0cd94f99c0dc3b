// The utility module in a configuration: its period layout from the system
// registry, the layout other modules copy, its state page, temporary
// objects through IABLMapper, the declarations of its procedures and the
// calling frame of calls and assignments.
#include "CalcRange.h"
#include "DataList.h"
#include "FakeClientSession.h"
#include "FakeConfigurator.h"
#include "FakeProjectManager.h"
#include "FakeRegistry.h"
#include "ParamProcessor.h"
#include "PrintAnsi.h"
#include "RegistryX.h"
#include "ScriptArgs.h"
#include "DateTime.h"
#include "SrvUtils.h"
#include "XMLRequest.h"
#include "XMLTree.h"
#include "mABLLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

using abllib::AnsiString;
using abllib::Integer;
using abllib::TpmABLLib;
using plat::TComPtr;

// One case of the layout test: the five registry entries to store and the layout the module must
// then report. Sizes are bits of a 32-bit period, so YearSize is what the other four leave: 32 -
// (4 + 5 + 8 + 7) = 8 by default.
struct TLayoutRow {
  const char* What;
  Integer Year, Month, Day, Number, Source;  // registry values; -1 leaves the entry out
  bool Accepted;
  // SourceDisp is half the range of the source field: 7 bits give 1 << 6 = 64, 5 bits give 16, 9
  // bits give 256. A refused row expects the whole default layout, not a mix with those of its
  // entries that would fit.
  Integer BaseYear, MonthSize, DaySize, NumberSize, SourceSize, YearSize, SourceDisp;
};

// The limits are tried from both sides: parts of 28 bits leave 4 for the year and pass, parts of
// 31 bits leave 1 and fail. The month needs 4 bits because 3 hold at most 7; the day needs 5
// because 4 hold at most 15.
constexpr TLayoutRow LayoutRows[] = {
    {"no entries: the default", -1, -1, -1, -1, -1, true, 1950, 4, 5, 8, 7, 8, 64},
    {"month 0 keeps the default month", 2000, 0, 5, 8, 7, true, 2000, 4, 5, 8, 7, 8, 64},
    {"a narrower layout", 2010, 4, 5, 6, 5, true, 2010, 4, 5, 6, 5, 12, 16},
    {"sizes adding to 31 leave the year too small", 2000, 6, 6, 10, 9, false, 1950, 4, 5, 8, 7, 8, 64},
    {"three month bits cannot hold December", 2000, 3, 5, 8, 7, false, 1950, 4, 5, 8, 7, 8, 64},
    {"four day bits cannot hold the 31st", 2000, 4, 4, 8, 7, false, 1950, 4, 5, 8, 7, 8, 64},
    {"a base year past 9999", 10000, 4, 5, 8, 7, false, 1950, 4, 5, 8, 7, 8, 64},
    {"28 bits of parts are the most", 1990, 4, 5, 10, 9, true, 1990, 4, 5, 10, 9, 4, 256},
};

// Fixture for a module attached to a fake project. A test first arranges the registry and
// Project->Interfaces and then calls Attach, because InitItf hands the module that project as its
// surroundings.
class ABLLibModuleTest : public testing::Test {
 protected:
  // Makes fresh fakes but no module. The layout test calls it again for each row, and the new
  // registry keeps entries of one row from reaching the next.
  void SetUp() override {
    Project = plat::Construct<qrvtest::TFakeProjectManager>();
    Registry = plat::Construct<qrvtest::TFakeRegistry>(qrv::ISystemRegistry::IID);
    Project->Interfaces[qrv::ISystemRegistry::IID] = TComPtr<plat::IInterface>(Registry.Get());
    Session = plat::Construct<qrvtest::TFakeClientSession>();
    Session->Project = Project;
  }
  // Releases in order of dependence: session contexts, the module's tie to the project, interface
  // references, then the module. It may run twice, since the layout test calls it per row and the
  // framework once more at the end.
  void TearDown() override {
    Session->FreeContexts();
    // Module is null when nothing was attached or when an earlier TearDown cleared it, so DoneItf
    // is not called on a freed module.
    if (Module) Module->DoneItf();
    // The layout test publishes the module in this map as IABLMapper; the entry has to go while
    // the module still exists.
    Project->Interfaces.clear();
    Held.Reset();
    Owned.reset();
    Module = nullptr;
  }
  // A module attached to the configuration, as the project manager makes it.
  TpmABLLib* Attach() {
    Owned.reset(plat::Construct<TpmABLLib>());
    Module = Owned.get();
    // Gives tests the module through its IABLMapper interface. It does not keep the module alive,
    // so TearDown resets it before Owned.
    Held = TComPtr<qrv::IABLMapper>(Module);
    Module->InitItf(Project.Get());
    return Module;
  }
  // Writes the entries of a row to the registry and must run before Attach. A zero is written like
  // other numbers and asks the module to keep its default; a -1 writes nothing, so the entry is
  // absent.
  void StoreLayout(const TLayoutRow& row) {
    // The two arrays are paired by index: a change of order in one must be made in the other.
    const Integer values[] = {row.Year, row.Month, row.Day, row.Number, row.Source};
    const char* names[] = {"Год", "Месяц", "День", "Расчет", "Смещение"};
    for (size_t i = 0; i < 5; ++i)
      if (values[i] >= 0) Registry->Value("", abllib::CalcRangePath, names[i]) = {qrv::rdtInteger, std::to_string(values[i])};
  }

  TComPtr<qrvtest::TFakeProjectManager> Project;
  TComPtr<qrvtest::TFakeRegistry> Registry;
  TComPtr<qrvtest::TFakeClientSession> Session;
  plat::TOwned<TpmABLLib> Owned;  // modules are not counted: the configuration frees them
  TpmABLLib* Module = nullptr;
  TComPtr<qrv::IABLMapper> Held;
};

TEST_F(ABLLibModuleTest, PeriodLayoutFromTheRegistryIsCheckedForSense) {
  for (const TLayoutRow& row : LayoutRows) {
    SCOPED_TRACE(row.What);
    // The framework has already run SetUp once; running it again per row replaces those unused
    // fakes and gives the row its own registry, session and module.
    SetUp();
    StoreLayout(row);
    const qrv::TCalcRangeConfig& c = Attach()->CalcRange();
    EXPECT_EQ(row.BaseYear, c.BaseYear);
    EXPECT_EQ(row.MonthSize, c.Map[qrv::crMonth].Size);
    EXPECT_EQ(row.DaySize, c.Map[qrv::crDay].Size);
    EXPECT_EQ(row.NumberSize, c.Map[qrv::crNumber].Size);
    EXPECT_EQ(row.SourceSize, c.Map[qrv::crSource].Size);
    EXPECT_EQ(row.YearSize, c.Map[qrv::crYear].Size);
    EXPECT_EQ(row.SourceDisp, c.SourceDisp);
    // Holds for refused rows too: a bad registry must still leave a layout that periods can be
    // packed with.
    EXPECT_TRUE(qrv::CalcRangeConfigValid(c));
    // Every module packing periods copies this layout.
    qrv::TCalcRangeConfig copied;
    qrv::ResetDefaultCalcRange(copied);
    // A base year that no row expects. Without it the rows that end with the default layout would
    // pass even if nothing were copied, since the copy starts from the same default.
    copied.BaseYear = 1;
    // ResetProjectCalcRange gets only the project, so the module has to be published there as
    // IABLMapper before the call.
    Project->Interfaces[qrv::IABLMapper::IID] = TComPtr<plat::IInterface>(Held.Get());
    qrv::ResetProjectCalcRange(Project.Get(), copied);
    EXPECT_EQ(row.BaseYear, copied.BaseYear);
    EXPECT_EQ(row.NumberSize, copied.Map[qrv::crNumber].Size);
    EXPECT_EQ(row.YearSize, copied.Map[qrv::crYear].Size);
    // Ends the row completely, so that the next SetUp does not replace a project the module is
    // still attached to.
    TearDown();
  }
}

TEST_F(ABLLibModuleTest, WithoutARegistryTheDefaultStays) {
  // Removes the registry that SetUp published, before the module is attached.
  Project->Interfaces.clear();
  const qrv::TCalcRangeConfig& c = Attach()->CalcRange();
  EXPECT_EQ(1950, c.BaseYear);
  EXPECT_EQ(64, c.SourceDisp);
}

// Other modules copy the layout from the bytes GetCalcRangeConfig returns, so a change must build
// a new block and leave the one already handed out readable.
TEST_F(ABLLibModuleTest, ChangedLayoutsLeaveEarlierCopiesIntact) {
  Attach();
  const plat::Byte* before = Module->GetCalcRangeConfig();
  const qrv::TCalcRangeConfig old = qrv::CalcRangeConfigFromBytes(before);
  // A zero argument keeps the present value. Only the source changes here, from 7 bits to 4, which
  // moves the displacement from 64 to 1 << 3 = 8.
  ASSERT_TRUE(Module->SetCalcRange(0, 0, 0, 0, 4));
  EXPECT_EQ(8, Module->CalcRange().SourceDisp);
  EXPECT_EQ(64, qrv::CalcRangeConfigFromBytes(before).SourceDisp) << "the old snapshot is still whole";
  EXPECT_EQ(old.BaseYear, qrv::CalcRangeConfigFromBytes(before).BaseYear);
  const plat::Byte* changed = Module->GetCalcRangeConfig();
  EXPECT_NE(before, changed);
  ASSERT_TRUE(Module->SetCalcRange(0, 0, 0, 0, 4));
  EXPECT_EQ(changed, Module->GetCalcRangeConfig()) << "setting the same layout again keeps the snapshot";
  // Three month bits hold at most 7, so the change is refused as a whole and the 4-bit source set
  // before stays in force.
  EXPECT_FALSE(Module->SetCalcRange(0, 3, 0, 0, 0));
  EXPECT_EQ(8, Module->CalcRange().SourceDisp) << "a refused change keeps the layout";
}

TEST_F(ABLLibModuleTest, StateInformationShowsTheLayout) {
  Attach();
  plat::TOwned<qrv::TXMLNodes> root(plat::Construct<qrv::TXMLNodes>());
  TComPtr<qrv::IXMLNodes> info;
  root->QueryInterface(qrv::IXMLNodes::IID, info.PPV());
  // The answer is a Boolean in integer form, so it is compared with zero and not with one
  // particular true value.
  EXPECT_NE(0, Module->GetStateInfo(info.Get()));
  TComPtr<qrv::IXMLNodes> node = info->ItemByName("CalcRange", 0);
  ASSERT_TRUE(node);
  EXPECT_EQ(1950, node->Get_IntVal("BaseYear"));
  EXPECT_EQ(8, node->Get_IntVal("YearSize"));
  EXPECT_EQ(4, node->Get_IntVal("MonthSize"));
  EXPECT_EQ(8, node->Get_IntVal("NumberSize"));
  EXPECT_EQ(5, node->Get_IntVal("DaySize"));
  EXPECT_EQ(7, node->Get_IntVal("SourceSize"));
  EXPECT_EQ(64, node->Get_IntVal("SourceDisp"));
}

// Asks for a temporary object's name with the text already filled. An empty answer therefore
// proves that the mapper cleared the text and did not merely leave it alone.
AnsiString NameOf(qrv::IABLMapper* mapper, qrv::IClientSession* session, Integer id) {
  char buffer[64] = "stale";
  qrv::TText text(buffer, sizeof buffer);
  text.Assign("stale");
  mapper->TempObjectName(session, id, &text);
  return text.AsAnsiString();
}

// Numbers belong to a session's context: the same name gives the same number within one session,
// while another session starts again at 1. An empty or null name makes no object and gives 0.
TEST_F(ABLLibModuleTest, TemporaryObjectsAreNumberedPerSession) {
  Attach();
  qrv::IABLMapper* mapper = Held.Get();
  const Integer id = mapper->TemporaryObject(Session.Get(), "Отчет за месяц");
  EXPECT_GT(id, 0);
  EXPECT_EQ(id, mapper->TemporaryObject(Session.Get(), "Отчет за месяц"));
  EXPECT_EQ(id, mapper->TemporaryObject(Session.Get(), "ОТЧЕТ ЗА МЕСЯЦ")) << "letter case is not compared";
  const Integer other = mapper->TemporaryObject(Session.Get(), "Другой");
  EXPECT_NE(id, other);
  EXPECT_EQ(0, mapper->TemporaryObject(Session.Get(), ""));
  EXPECT_EQ(0, mapper->TemporaryObject(Session.Get(), nullptr));
  EXPECT_ANSI_EQ("Отчет за месяц", NameOf(mapper, Session.Get(), id));
  EXPECT_ANSI_EQ("", NameOf(mapper, Session.Get(), 999)) << "an unknown number clears the text";
  EXPECT_ANSI_EQ("", NameOf(mapper, Session.Get(), 0));
  // A null text must be accepted; the call only has to return.
  mapper->TempObjectName(Session.Get(), id, nullptr);

  // Another session has its own objects.
  TComPtr<qrvtest::TFakeClientSession> second(plat::Construct<qrvtest::TFakeClientSession>());
  EXPECT_ANSI_EQ("", NameOf(mapper, second.Get(), other));
  EXPECT_EQ(1, mapper->TemporaryObject(second.Get(), "Другой"));
  // TearDown frees the contexts of Session alone, so the second session's contexts are freed here,
  // while the module still exists.
  second->FreeContexts();

  // Case-sensitive names made by the context itself stay apart.
  abllib::TABLLibContext* context = Module->GetContext(Session.Get());
  // The flag asks for an exact comparison. The lower-case name differs from the stored one only in
  // its first letter, so it gets a new number, where the mapper's own search would return id.
  EXPECT_NE(id, context->CreateTempObj("отчет за месяц", true));
  EXPECT_EQ(id, context->CreateTempObj("Отчет за месяц", true));
}

// TakeLock answers whether the caller got the lock and reports the holder in both cases. The steps
// run in order on one lock table, so each row depends on those before it.
TEST_F(ABLLibModuleTest, NamedLocksGoToTheFirstToAsk) {
  TpmABLLib* lib = Attach();
  const double before = plat::Now();
  struct {
    const char* Name;
    Integer User;
    bool Taken;
    Integer Holder;
  } const steps[] = {
      {"Расчет зарплаты", 7, true, 7},
      {"Расчет зарплаты", 9, false, 7},  // held by another user
      {"Расчет зарплаты", 7, false, 7},  // the holder asking again gets no second lock
      {"расчет зарплаты", 9, true, 9},   // names are compared exactly
      {"", 3, true, 3},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Name);
    // A value no user has, so a call that forgets to report the holder fails the comparison.
    Integer holder = -1;
    EXPECT_EQ(step.Taken, lib->TakeLock(step.Name, step.User, holder));
    EXPECT_EQ(step.Holder, holder);
  }
  const std::vector<abllib::TNamedLock> locks = lib->Locks();
  // Five requests leave three locks: the two spellings count as different names, and the empty
  // name is a lock like the others.
  ASSERT_EQ(3u, locks.size());
  for (const abllib::TNamedLock& lock : locks) EXPECT_GE(lock.DateTime, before);

  lib->ReleaseLock("Расчет зарплаты");  // anyone may release a lock
  // Releasing a name nobody holds must do nothing.
  lib->ReleaseLock("никем не взята");
  Integer holder = 0;
  EXPECT_TRUE(lib->TakeLock("Расчет зарплаты", 9, holder));
  // The released name was taken again by user 9, so the number of locks is back at three.
  EXPECT_EQ(3u, lib->Locks().size());
  lib->ClearLocks();
  EXPECT_TRUE(lib->Locks().empty());

  // The longest name that fits is accepted; one character more must raise an error.
  EXPECT_TRUE(lib->TakeLock(AnsiString(abllib::LockNameSize, 'x'), 1, holder));
  EXPECT_THROW(lib->TakeLock(AnsiString(abllib::LockNameSize + 1, 'x'), 1, holder), qrv::EWorkFlowError)
      << "a longer name is not cut to share a lock with another";
}

// Six threads ask for the same 200 names at once. For each name exactly one TakeLock may answer
// true, whichever thread comes first.
TEST_F(ABLLibModuleTest, OneSessionOfManyGetsEachLock) {
  TpmABLLib* lib = Attach();
  constexpr Integer Threads = 6, Names = 200;
  // The vector gets its full size here because atomics cannot be moved, so it could not grow
  // later.
  std::vector<std::atomic<Integer>> winners(Names);
  std::vector<std::thread> threads;
  // Users are numbered from 1, which leaves 0 free to mean that TakeLock reported no holder. The
  // thread takes t by value, since the loop goes on changing it.
  for (Integer t = 1; t <= Threads; ++t)
    threads.emplace_back([lib, t, &winners] {
      for (Integer n = 0; n < Names; ++n) {
        Integer holder = 0;
        if (lib->TakeLock("lock" + std::to_string(n), t, holder)) winners[static_cast<size_t>(n)] += 1;
        EXPECT_NE(0, holder);
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (const auto& count : winners) EXPECT_EQ(1, count.load());
  EXPECT_EQ(static_cast<size_t>(Names), lib->Locks().size());
}

// The configurator's work places: "Item" nodes under the root with a
// negative "ID", their sections under "Sections" with positive ones.
class TWorkPlaceConfigurator : public qrvtest::TFakeConfigurator {
 public:
  struct TSection {
    Integer ID;
    const char* Name;
    // The value FindSameSection answers with when it finds a match: for the section with ID 20
    // that is 120. IDs are used for asking and for the tree.
    Integer Tag;
    Integer ParentID;  // a work place (negative) or a section
  };
  std::vector<std::pair<Integer, AnsiString>> WorkPlaces;
  std::vector<TSection> Sections;
  // The module compares this counter with the one it loaded at: raising it makes the next question
  // load the tree again.
  std::atomic<Integer> Changes{1};
  // Counts the loads, which lets tests tell a kept copy from a new one.
  std::atomic<Integer> Fills{0};
  // Guards the section list, which a test may change while another thread has it read into nodes.
  std::mutex Lock;

  // Builds the whole tree anew on each call, directly in the nodes the module passes in. The -1
  // returned is the Boolean true.
  plat::WordBool GetWorkPlaceSections(const AnsiString&, qrv::IXMLNodes* nodes, qrv::IClientSession*) override {
    ++Fills;
    std::lock_guard<std::mutex> guard(Lock);
    qrv::TXMLNodes* root = nodes->Get_Handle();
    for (const auto& [id, name] : WorkPlaces) {
      qrv::TXMLNodes* item = root->CreateNode("Item");
      item->SetIntVal("ID", id);
      item->SetValue("Name", name);
      AddSections(item->CreateNode("Sections"), id);
    }
    return -1;
  }
  Integer GetWorkPlaceChanges() override { return Changes; }

 private:
  // Adds the sections of one parent and, through recursion, those below them: for -1 it adds 10,
  // and under it 11. Lower sections hang directly on their parent's item, without a "Sections"
  // node. A section listed as its own ancestor would never end.
  void AddSections(qrv::TXMLNodes* parent, Integer parentID) {
    for (const TSection& s : Sections) {
      if (s.ParentID != parentID) continue;
      qrv::TXMLNodes* item = parent->CreateNode("Item");
      item->SetIntVal("ID", s.ID);
      item->SetValue("Name", s.Name);
      item->SetTag(s.Tag);
      AddSections(item, s.ID);
    }
  }
};

class ABLLibWorkPlaceTest : public ABLLibModuleTest {
 protected:
  // The base part comes first because it makes Project; the configurator is published before
  // Attach so that the module finds it.
  void SetUp() override {
    ABLLibModuleTest::SetUp();
    Configurator = plat::Construct<TWorkPlaceConfigurator>();
    Configurator->WorkPlaces = {{-1, "Бухгалтерия"}, {-2, "Кадры"}};
    // Both work places have a section of the same name, Касса, with different tags, which
    // FindSameSection needs for a match. Section 11 lies below 10, so names and trees are also
    // tried two levels down.
    Configurator->Sections = {{10, "Касса", 110, -1}, {11, "Приход", 111, 10}, {20, "Касса", 120, -2}, {21, "Приказы", 121, -2}};
    Project->Interfaces[qrv::IConfigurator::IID] = TComPtr<plat::IInterface>(Configurator.Get());
    Attach();
  }
  TComPtr<TWorkPlaceConfigurator> Configurator;
};

// The long name puts the work place in brackets, not the parent section: 11 lies under Касса yet
// reads "(Бухгалтерия) Приход". FindSameSection gives the tag of the match, or the number it was
// asked about when there is none.
TEST_F(ABLLibWorkPlaceTest, NamesSectionsAndChildren) {
  struct {
    Integer ID;
    bool Short;
    const char* Name;
  } names[] = {{-1, false, "Бухгалтерия"}, {10, false, "(Бухгалтерия) Касса"}, {11, false, "(Бухгалтерия) Приход"},
               {11, true, "Приход"},       {21, false, "(Кадры) Приказы"},    {99, false, ""}};
  for (const auto& row : names) EXPECT_ANSI_EQ(row.Name, Module->WorkPlaceNodeName(row.ID, row.Short)) << row.ID;
  EXPECT_EQ(120, Module->FindSameSection(10, "Кадры"));
  EXPECT_EQ(110, Module->FindSameSection(20, "Бухгалтерия"));
  EXPECT_EQ(10, Module->FindSameSection(10, "Склад")) << "no such work place";
  EXPECT_EQ(11, Module->FindSameSection(11, "Кадры")) << "no section of that name there";
  EXPECT_EQ(99, Module->FindSameSection(99, "Кадры"));
  EXPECT_TRUE(Module->WorkPlaceNodeHasChildren(10));
  EXPECT_TRUE(Module->WorkPlaceNodeHasChildren(-2));
  EXPECT_FALSE(Module->WorkPlaceNodeHasChildren(11));
  EXPECT_FALSE(Module->WorkPlaceNodeHasChildren(99));
  EXPECT_EQ(1, Configurator->Fills) << "loaded once while the counter stands still";
}

TEST_F(ABLLibWorkPlaceTest, SectionHandlesReachTheTree) {
  TComPtr<qrv::TParamProcessor> frame(plat::Construct<qrv::TParamProcessor>(Session.Get()));
  frame->CheckParamCount(1);
  frame->GetStrParam(0)->Assign("Кадры");
  // The section travels as the frame's object and the work place name as parameter 0. The member
  // number carries the module's number, 12, in its high word.
  const auto read = [&](Integer member, Integer section) {
    frame->SetObj(qrv::AsPointer(section));
    Module->GetResult(frame.Get(), 12 << 16 | member, 24045, 1);
  };
  read(24046, 10);
  EXPECT_EQ(120, qrv::AsKey(frame->GetPtrResult()));
  read(24046, 11);
  EXPECT_EQ(11, qrv::AsKey(frame->GetPtrResult())) << "no section of that name there";
  read(24047, 11);
  EXPECT_ANSI_EQ("Приход", frame->GetStrResult()->AsAnsiString());
  read(24047, 99);
  EXPECT_ANSI_EQ("", frame->GetStrResult()->AsAnsiString());
}

// A node found earlier must keep its tree alive: a reload replaces the module's copy but may not
// free nodes a caller still holds.
TEST_F(ABLLibWorkPlaceTest, ReloadLeavesHeldNodesValid) {
  abllib::TWorkPlaceNode held = Module->FindWorkPlaceNode(11);
  ASSERT_TRUE(held);
  {
    std::lock_guard<std::mutex> guard(Configurator->Lock);
    Configurator->Sections[1].Name = "Расход";
  }
  // Raised only after the name has changed, so the load it causes sees the new name.
  ++Configurator->Changes;
  EXPECT_ANSI_EQ("Расход", Module->WorkPlaceNodeName(11, true));
  EXPECT_EQ(2, Configurator->Fills);
  EXPECT_ANSI_EQ("Приход", held.Node->GetValue("Name")) << "the replaced copy lives while held";
  held = {};

  // Detaching drops the copy: the next question loads it again.
  Module->CheckAction(qrv::maDoneItf, 0);
  EXPECT_ANSI_EQ("Расход", Module->WorkPlaceNodeName(11, true));
  // The counter has not moved since the second load, so the third comes from the detaching alone.
  EXPECT_EQ(3, Configurator->Fills);
}

// The data stays the same through all reloads, so a missing node or another name would show a
// reader a half-built or freed tree.
TEST_F(ABLLibWorkPlaceTest, ReadersAndReloadsOnManyThreads) {
  std::atomic<bool> stop{false};
  std::atomic<Integer> wrong{0};
  std::vector<std::thread> readers;
  for (Integer t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        // The node is held in a local while its name is read; the main thread may replace the tree
        // at that moment.
        abllib::TWorkPlaceNode node = Module->FindWorkPlaceNode(20);
        if (!node || node.Node->GetValue("Name") != "Касса") ++wrong;
        if (Module->WorkPlaceNodeName(21, false) != "(Кадры) Приказы") ++wrong;
      }
    });
  for (Integer i = 0; i < 200; ++i) {
    ++Configurator->Changes;
    Module->RefreshWorkPlaces();
  }
  // The readers loop until this is set, so it must precede the joins, and the joins must end
  // before the locals they refer to go away.
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(0, wrong);
}

// The tree the client shows: each item as its id, "+" when it has children,
// and the items below it in brackets when it is opened.
AnsiString TreeText(qrv::TXMLNodes* node) {
  AnsiString text;
  // A null node gives an empty text, so callers can pass the result of a failed lookup.
  for (Integer i = 0; node && i < node->NodeCount(); ++i) {
    qrv::TXMLNodes* item = node->GetNode(i);
    text += (i ? " " : "") + item->GetValue("id") + (item->GetValue("leaf") == "false" ? "+" : "");
    if (item->GetValue("expanded") == "true") text += "[" + TreeText(item) + "]";
  }
  return text;
}

// A row is read as in "-1+[10+[11]] -2+": -1 and 10 are opened on the way to 11, while -2 has
// children but stays closed. With a group given, its own children form the top level.
TEST_F(ABLLibWorkPlaceTest, GroupTreeOpenedDownToTheCurrentNode) {
  struct {
    const char* Params;
    const char* Tree;
    const char* Current;
  } const rows[] = {
      {"GroupID=0", "-1+ -2+", ""},                          // the work places
      {"GroupID=0,Current=11", "-1+[10+[11]] -2+", "11"},    // a section two levels down
      {"GroupID=0,ObjRef=21", "-1+ -2+[20 21]", "21"},       // the reference when there is no current node
      {"GroupID=-1,Current=11", "10+[11]", "11"},
      {"GroupID=-2,Current=11", "20 21", "11"},              // a current node outside the group
      {"GroupID=11", "", ""},                                // a node without children
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Params);
    // Requests are released with plat::Free, hence the deleter in place of the default delete.
    std::unique_ptr<qrv::TXMLRequest, void (*)(qrv::TXMLRequest*)> request(
        qrv::TXMLRequest::CreateWithParams("ABLLib", "GetGroupTree", row.Params),
        [](qrv::TXMLRequest* r) { plat::Free(r); });
    ASSERT_TRUE(Module->HandleRequest(Session.Get(), request.get()));
    EXPECT_ANSI_EQ(row.Tree, TreeText(request->NodeByName("Result\\Tree", false)));
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    EXPECT_ANSI_EQ(row.Current, result ? result->GetValue("Current") : AnsiString());
  }
  std::unique_ptr<qrv::TXMLRequest, void (*)(qrv::TXMLRequest*)> request(
      qrv::TXMLRequest::CreateWithParams("ABLLib", "GetGroupTree", "GroupID=-1"),
      [](qrv::TXMLRequest* r) { plat::Free(r); });
  Module->HandleRequest(Session.Get(), request.get());
  qrv::TXMLNodes* first = request->NodeByName("Result\\Tree", false)->GetNode(0);
  // Items carry the short name, without the work place in brackets.
  EXPECT_ANSI_EQ("Касса", first->GetValue("text"));
}

// Without a configurator there is nothing to load: the refresh answers false, names are empty and
// FindSameSection returns the number it was given.
TEST(ABLLibWithoutConfigurator, TreeStaysEmpty) {
  TComPtr<qrvtest::TFakeProjectManager> project(plat::Construct<qrvtest::TFakeProjectManager>());
  plat::TOwned<TpmABLLib> owned(plat::Construct<TpmABLLib>());
  TpmABLLib* module = owned.get();
  module->InitItf(project.Get());
  EXPECT_FALSE(module->RefreshWorkPlaces());
  EXPECT_ANSI_EQ("", module->WorkPlaceNodeName(10, false));
  EXPECT_EQ(10, module->FindSameSection(10, "Кадры"));
  module->DoneItf();
}

}  // namespace
