// The in-memory dataset: the shared dataset protocol, its own editing cycle
// with operation events, the required-field check and the veto, record
// numbers under a filter, bookmarks and key searches, temporary records and
// the stream form.
#include "StaticSet.h"

#include "../../../platform/tests/DataSetProtocol.h"
#include "DataManFixture.h"
#include "PrintAnsi.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace qrv;
using plat::Construct;
using plat::TOwned;

// ---- the dataset protocol -------------------------------------------------------------

namespace plat::testing_ds {
namespace {

// The rows reach the closed set through its data file, which the set loads
// again when it opens.
struct TStaticSetFactory {
  static constexpr bool CanModify = true;
  static constexpr bool HasBookmarks = true;
  static constexpr bool CalcFields = true;
  // Builds a set of its own for each call and returns it closed, as a raw pointer that the caller
  // has to free. The rows are added through an ordinary open set and written out when it closes.
  static TDataSet* Make(const std::vector<TSampleRow>& rows) {
    // The folder is static so that the files outlast this call: the returned set reads its file
    // when it is opened later.
    static qrvtest::TTempFolder folder;
    // Gives each set a separate file, "set1.dat", "set2.dat" and so on, so that sets alive at the
    // same time do not load each other's rows.
    static std::atomic<Integer> counter{0};
    auto* ds = Construct<TStaticSet>();
    ds->FieldDefs()->Add("ID", ftInteger);
    ds->FieldDefs()->Add("Name", ftString, 20);
    ds->FieldDefs()->Add("Amount", ftFloat);
    ds->SetOptions(ds->Options() + sdoKeepDataInFile);
    ds->SetFileName(folder.File("set" + std::to_string(++counter) + ".dat"));
    ds->Open();
    for (const TSampleRow& r : rows) {
      ds->Append();
      ds->FieldByName("ID")->SetAsInteger(r.ID);
      ds->FieldByName("Name")->SetAsString(r.Name);
      // A missing amount is not assigned at all, which keeps it null and distinct from 0.
      if (r.Amount) ds->FieldByName("Amount")->SetAsFloat(*r.Amount);
      ds->Post();
    }
    ds->Close();
    return ds;
  }
};

}  // namespace
INSTANTIATE_TYPED_TEST_SUITE_P(StaticSet, DataSetProtocol, testing::Types<TStaticSetFactory>);
}  // namespace plat::testing_ds

namespace {

// The operation is used directly as an index, so the names must stand in the same order as the
// values of TRecordOperation.
const char* StaticOperationName(TRecordOperation op) {
  static const char* const names[] = {"Cancel", "Open",          "Close",           "Insert", "Edit",   "Delete",
                                      "Range",  "Post",          "Scroll",          "Pump",   "Apply",  "CancelUpdates",
                                      "Update", "Filter",        "Order",           "Synchronize", "Refresh", "Groups"};
  return names[op];
}

// Copies name, type and size, which is enough to give the second set the same columns. It copies
// no options, fields or records.
void CopyStaticDefs(plat::TDataSet* from, plat::TDataSet* to) {
  for (Integer i = 0; i < from->FieldDefs()->Count(); ++i) {
    plat::TFieldDef* d = from->FieldDefs()->Items(i);
    to->FieldDefs()->Add(d->Name(), d->DataType(), d->Size());
  }
}

class StaticSetTest : public testing::Test {
 protected:
  // Defines the columns but does not open the set, since many tests first set options, an order or
  // persistent fields. One test calls it again for a set it has just created.
  void SetUp() override {
    Set->FieldDefs()->Add("ID", plat::ftInteger);
    Set->FieldDefs()->Add("Name", plat::ftString, 10);
    Set->FieldDefs()->Add("Amount", plat::ftFloat);
  }
  // Posts a complete record and leaves it current. In an ordered set the post puts it at its
  // sorted place.
  void Add(Integer id, const char* name, double amount) {
    Set->Append();
    Set->FieldByName("ID")->SetAsInteger(id);
    Set->FieldByName("Name")->SetAsString(name);
    Set->FieldByName("Amount")->SetAsFloat(amount);
    Set->Post();
  }
  // Opens the set with records 1..count named "N1", "N2"...
  void OpenWith(Integer count) {
    // The amount is ten times the ID, so OpenWith(3) gives 10, 20 and 30, and the cursor is back
    // on record 1.
    Set->Open();
    for (Integer i = 1; i <= count; ++i) Add(i, ("N" + std::to_string(i)).c_str(), i * 10.0);
    Set->First();
  }
  // The three columns as persistent fields in place of definitions.
  void PersistentFields() {
    // The definitions go first, so the persistent fields alone decide the columns. Calculated
    // fields added earlier are not touched.
    Set->FieldDefs()->Clear();
    // A size of 0 stands for "leave the size alone", which suits the two numeric columns.
    for (auto [name, type, size] : {std::tuple{"ID", plat::ftInteger, 0}, {"Name", plat::ftString, 10},
                                    {"Amount", plat::ftFloat, 0}}) {
      plat::TField* f = plat::CreateFieldOfType(type, Set.get());
      f->SetFieldName(name);
      if (size) f->SetSize(size);
      f->SetDataSet(Set.get());
    }
  }
  // Adds a calculated field of the given class. Each test calls it before the set is opened, and
  // the value comes from the OnCalcFields handler that the test sets.
  template <class F>
  F* Calculated(const char* name) {
    auto* field = new F(Set.get());
    field->SetFieldName(name);
    field->SetFieldKind(plat::fkCalculated);
    field->SetDataSet(Set.get());
    return field;
  }
  Integer ID() const { return Set->FieldByName("ID")->AsInteger(); }
  // The IDs come in the order in which the set shows them, unlike a sorted list, so the result
  // also checks the order. The cursor is left at the end.
  std::vector<Integer> IDs() {
    std::vector<Integer> ids;
    for (Set->First(); !Set->Eof(); Set->Next()) ids.push_back(ID());
    return ids;
  }
  // Takes over both operation events and writes one entry per call, so the log shows how the
  // operations nest.
  void TraceOperations() {
    Set->BeforeOperation = [this](plat::TDataSet*, TRecordOperation op) {
      Log.push_back(std::string("before ") + StaticOperationName(op));
    };
    Set->AfterOperation = [this](plat::TDataSet*, TRecordOperation op) {
      Log.push_back(std::string("after ") + StaticOperationName(op));
    };
  }

  std::vector<std::string> Log;  // outlives the set, whose freeing closes it
  TOwned<TStaticSet> Set{Construct<TStaticSet>()};
};

TEST_F(StaticSetTest, NewSetHasItsDefaultsAndOpensEmpty) {
  EXPECT_TRUE(Set->HasOption(sdoForceEditMode));
  EXPECT_TRUE(Set->HasOption(sdoCalcRecNoOnFilter));
  EXPECT_EQ(2u, Set->Options().Count());
  // Deleted records are missing from the default record types, so they stay hidden unless a test
  // asks for them.
  EXPECT_EQ(rsUnchanged | rsInserted | rsModified, Set->UpdateRecordTypes());
  Set->Open();
  EXPECT_TRUE(Set->IsEmpty());
  ASSERT_EQ(3, Set->FieldCount());
  EXPECT_NE(nullptr, dynamic_cast<TInt32Field*>(Set->FieldByName("ID")));
  EXPECT_NE(nullptr, dynamic_cast<TAnsiStringField*>(Set->FieldByName("Name")));
  EXPECT_NE(nullptr, dynamic_cast<TDoubleField*>(Set->FieldByName("Amount")));
  // The stored fields and the sectors of the list run in parallel: the second field uses sector 1.
  EXPECT_EQ(Set->DataList()->GetSector(1), SectorOf(Set->FieldByName("Name")));
  EXPECT_EQ(0, Set->RecordCount());
  EXPECT_FALSE(Set->IsModified());
  // The layout options are fixed while the set is open.
  EXPECT_THROW(Set->SetOptions(Set->Options() + sdoUseVarCharFields), plat::EDatabaseError);
  // Fetching does not affect the record layout, so this option can be changed while the set is
  // open.
  Set->SetOptions(Set->Options() + sdoAutoFetch);
}

TEST_F(StaticSetTest, EditingCycleReportsItsOperationsInOrder) {
  Set->Open();
  // Tracing starts after the opening, so the log begins with the insert.
  TraceOperations();
  Set->Append();
  Set->FieldByName("ID")->SetAsInteger(1);
  Set->Post();
  Set->Edit();
  Set->FieldByName("Name")->SetAsString("x");
  Set->Cancel();
  Set->Delete();
  // The update is enclosed in the post or delete that causes it. Insert and delete also scroll,
  // because the current record changes, and their scroll ends after the operation itself. Edit and
  // cancel stay on the record and do not scroll.
  EXPECT_EQ(Log, (std::vector<std::string>{"before Insert", "before Scroll", "after Insert", "after Scroll",
                                           "before Post", "before Update", "after Update", "after Post",
                                           "before Edit", "after Edit", "before Cancel", "after Cancel",
                                           "before Delete", "before Scroll", "before Update", "after Update",
                                           "after Delete", "after Scroll"}));
  EXPECT_TRUE(Set->IsEmpty());
  // The set is empty as it was at the start, but it still counts as modified, because the flag
  // records that something was posted and not whether the content differs.
  EXPECT_TRUE(Set->IsModified());
}

TEST_F(StaticSetTest, FieldModifiedFlagsLastUntilPostCancelOrDelete) {
  OpenWith(2);
  Set->Edit();
  Set->FieldByName("Name")->SetAsString("x");
  // The flag belongs to the field assigned, not to the whole record: Name has it and ID does not.
  EXPECT_TRUE(FieldModified(Set->FieldByName("Name")));
  EXPECT_FALSE(FieldModified(Set->FieldByName("ID")));
  Set->Post();
  EXPECT_FALSE(FieldModified(Set->FieldByName("Name")));
  Set->Edit();
  Set->FieldByName("ID")->SetAsInteger(9);
  Set->Cancel();
  EXPECT_FALSE(FieldModified(Set->FieldByName("ID")));
  // The cancel dropped the assigned 9 along with the flag, so the stored key shows again.
  EXPECT_EQ(1, ID());
}

TEST_F(StaticSetTest, ClearEmptiesTheSetWithItsPendingUpdates) {
  // Caching is switched on before the rows are added, so the three inserts count as pending
  // updates that Clear has to drop.
  Set->SetCachedUpdates(true);
  OpenWith(3);
  EXPECT_TRUE(Set->UpdatesPending());
  Set->Clear();
  EXPECT_TRUE(Set->IsEmpty());
  EXPECT_FALSE(Set->UpdatesPending());
  // Clearing drops the pending updates but leaves caching on, so a new record is tracked as
  // before.
  Add(9, "N9", 90);
  EXPECT_EQ((std::vector<Integer>{9}), IDs());
  EXPECT_TRUE(Set->UpdatesPending());
}

TEST_F(StaticSetTest, RequiredFieldFailsThePostWithItsDisplayName) {
  Set->Open();
  // The required mark is set on the open set, and the label is what the error message shows in
  // place of the field name.
  Set->FieldByName("Name")->SetRequired(true);
  Set->FieldByName("Name")->SetDisplayLabel("Имя");
  Set->Append();
  Set->FieldByName("ID")->SetAsInteger(1);
  try {
    Set->Post();
    FAIL() << "the post went through";
  } catch (const plat::EDatabaseError& e) {
    EXPECT_ANSI_EQ("Поле 'Имя' должно иметь значение", AnsiString(e.Message()));
  }
  // The failed check leaves the set in insert mode with the entered values and nothing in the
  // list, so the missing value can be filled in and the post repeated.
  EXPECT_EQ(plat::dsInsert, Set->State());
  EXPECT_EQ(0, Set->DataList()->Count());
  Set->FieldByName("Name")->SetAsString("a");
  Set->Post();
  EXPECT_EQ(1, Set->DataList()->Count());
  EXPECT_TRUE(Set->FieldByName("Name")->Required());
}

TEST_F(StaticSetTest, VetoedPostAndDeleteStoreNothing) {
  OpenWith(2);
  bool allow = false;
  // The handler reads the variable by reference, so the test can lift the veto later without
  // replacing the handler.
  Set->OnCheckOperation = [&](TStaticSet*, TRecordOperation) { return allow; };
  Set->Edit();
  Set->FieldByName("Name")->SetAsString("changed");
  // A vetoed post raises a silent abort and gives up the edit, so the set is browsing again with
  // the old name. A missing required value, by contrast, keeps the edit open.
  EXPECT_THROW(Set->Post(), plat::EAbort);
  EXPECT_EQ(plat::dsBrowse, Set->State());
  EXPECT_ANSI_EQ("N1", Set->FieldByName("Name")->AsString());
  Set->Append();
  Set->FieldByName("ID")->SetAsInteger(7);
  EXPECT_THROW(Set->Post(), plat::EAbort);
  EXPECT_EQ(plat::dsBrowse, Set->State());
  // A vetoed delete raises nothing and simply leaves the record, so the result has to be checked
  // through the records themselves.
  Set->Delete();
  EXPECT_EQ((std::vector<Integer>{1, 2}), IDs());
  allow = true;
  Set->First();
  Set->Delete();
  EXPECT_EQ((std::vector<Integer>{2}), IDs());
}

TEST_F(StaticSetTest, NewRecordsGoWhereTheCursorIsOrInKeyOrder) {
  OpenWith(3);
  Set->Next();
  // The cursor is on record 2, and Insert places the new record before the current one: 1, 10, 2,
  // 3.
  Set->Insert();
  Set->FieldByName("ID")->SetAsInteger(10);
  Set->Post();
  EXPECT_EQ(10, ID());
  EXPECT_EQ((std::vector<Integer>{1, 10, 2, 3}), IDs());
  // A minus sign before a field name asks for descending order, and the open set is sorted again
  // at once.
  Set->SetIndexFieldNames("-ID");
  EXPECT_EQ((std::vector<Integer>{10, 3, 2, 1}), IDs());
  EXPECT_EQ(1u, Set->IndexFields().size());
  // In an ordered set Append does not mean the end: 5 goes between 10 and 3.
  Set->Append();
  Set->FieldByName("ID")->SetAsInteger(5);
  Set->Post();
  EXPECT_EQ(5, ID());  // the new record stays current at its sorted place
  EXPECT_EQ((std::vector<Integer>{10, 5, 3, 2, 1}), IDs());
}

TEST_F(StaticSetTest, AutoIncrementFieldsGetGeneratedKeys) {
  // The type is changed in the definition before the opening, because the class of the field is
  // chosen from it.
  Set->FieldDefs()->Items(0)->SetDataType(plat::ftAutoInc);
  Set->Open();
  EXPECT_NE(nullptr, dynamic_cast<TGenInt32Field*>(Set->FieldByName("ID")));
  Set->Append();
  // The key is already there after Append, before any post, so an application can use it while the
  // record is being filled in.
  EXPECT_EQ(1, ID());
  Set->Post();
  Set->Append();
  EXPECT_EQ(2, ID());
  Set->Cancel();
  // The handler takes the place of the set's own counter, and its result becomes the key
  // unchanged.
  Set->OnGenerateKey = [](TStaticSet*) { return 100; };
  Set->Append();
  EXPECT_EQ(100, ID());
  Set->Cancel();
  Set->OnGenerateKey = [](TStaticSet*) { return 0; };  // 0: no key
  Set->Append();
  EXPECT_TRUE(Set->FieldByName("ID")->IsNull());
  Set->Cancel();
}

TEST_F(StaticSetTest, RecNoCountsVisibleRecordsUnderAFilter) {
  OpenWith(8);
  // While the filter runs the set is in the filter state, and the fields read the record being
  // tested and not the current one.
  Set->SetOnFilterRecord([](plat::TDataSet* ds, bool& accept) {
    EXPECT_EQ(plat::dsFilter, ds->State());
    accept = ds->FieldByName("ID")->AsInteger() % 2 == 0;
  });
  Set->SetFiltered(true);
  EXPECT_EQ((std::vector<Integer>{2, 4, 6, 8}), IDs());
  EXPECT_EQ(4, Set->RecordCount());
  Set->First();
  // The move counts visible records: from 2 over 4 to 6. The record number is counted the same
  // way, which makes 6 number 3 although it is sixth in the list.
  Set->MoveBy(2);
  EXPECT_EQ(6, ID());
  EXPECT_EQ(3, Set->RecNo());
  Set->SetRecNo(2);
  EXPECT_EQ(4, ID());
  // Without the option the number is the list position.
  Set->SetOptions(Set->Options() - sdoCalcRecNoOnFilter);
  // Record 4 is at position 4 of the whole list, while counting visible records gave it number 2
  // above.
  EXPECT_EQ(4, Set->RecNo());
  Set->SetRecNo(3);
  EXPECT_EQ(4, ID());  // position 3 is hidden: the next visible record
  Set->SetFiltered(false);
  EXPECT_EQ(8, Set->RecordCount());
  EXPECT_EQ(4, ID());  // the filter changes keep the current record
}

TEST_F(StaticSetTest, FilterTextUsesTheWholeTextAndShowsItsFirstLine) {
  OpenWith(6);
  // Filter() shows only the first line. If that line alone were applied, records 5 and 6 would
  // pass as well.
  Set->SetFilterText("(ID > 2)\r\nAND (ID < 5)");
  EXPECT_ANSI_EQ("(ID > 2)", Set->Filter());
  // Setting the text does not filter by itself: all six records stay until Filtered is switched
  // on.
  EXPECT_EQ((std::vector<Integer>{1, 2, 3, 4, 5, 6}), IDs());
  Set->SetFiltered(true);
  EXPECT_EQ((std::vector<Integer>{3, 4}), IDs());
  Set->SetFilterText("");
  EXPECT_EQ(6, Set->RecordCount());
}

TEST_F(StaticSetTest, RecordPointsFollowTheirRecord) {
  OpenWith(4);
  // Two steps from record 1 lead to record 3, and the point is taken there.
  Set->MoveBy(2);
  TBookMarkInfo point;
  ASSERT_TRUE(Set->GetRecordPoint(point));
  Set->First();
  // The new record goes in front of all others and shifts record 3 from the third to the fourth
  // position. A point that kept a position would now lead to record 2.
  Set->Insert();
  Set->FieldByName("ID")->SetAsInteger(0);
  Set->Post();
  ASSERT_TRUE(Set->GotoRecordPoint(point));
  EXPECT_EQ(3, ID());
  EXPECT_TRUE(Set->IsBookmarkValid(&point));
  // Once its record is deleted the point is no longer valid, and going to it reports failure
  // rather than landing on a neighbour.
  Set->Delete();
  EXPECT_FALSE(Set->IsBookmarkValid(&point));
  EXPECT_FALSE(Set->GotoRecordPoint(point));
  EXPECT_FALSE(Set->IsBookmarkValid(nullptr));
}

TEST_F(StaticSetTest, KeysFindExactAndNearestRecords) {
  Set->SetIndexFieldNames("Name");
  Set->Open();
  // The IDs follow the order of arrival, not the order of names: Delta 1, Alpha 2, Echo 3, Charlie
  // 4. The checks below use them to identify the record found.
  for (const char* name : {"Delta", "Alpha", "Echo", "Charlie"}) Add(static_cast<Integer>(Set->DataList()->Count() + 1), name, 0);
  Set->SetKey();
  EXPECT_EQ(plat::dsSetKey, Set->State());
  Set->FieldByName("Name")->SetAsString("Echo");
  EXPECT_TRUE(Set->GotoKey());
  EXPECT_EQ(plat::dsBrowse, Set->State());
  EXPECT_ANSI_EQ("Echo", Set->FieldByName("Name")->AsString());
  Set->SetKey();
  Set->FieldByName("Name")->SetAsString("Bravo");
  // An exact search that misses leaves the cursor on the record it was on, here still "Echo".
  EXPECT_FALSE(Set->GotoKey());
  EXPECT_ANSI_EQ("Echo", Set->FieldByName("Name")->AsString());
  Set->SetKey();
  Set->FieldByName("Name")->SetAsString("Bravo");
  // Without an exact match the nearest search stops at the next higher key, and after "Bravo" that
  // is "Charlie".
  Set->GotoNearest();
  EXPECT_ANSI_EQ("Charlie", Set->FieldByName("Name")->AsString());
  EXPECT_TRUE(Set->FindKey({"Alpha"}));
  EXPECT_EQ(2, ID());
  EXPECT_FALSE(Set->FindKey({"Zulu"}));
  EXPECT_EQ(2, ID());
  const TConstValue four[] = {4};
  // Search names its own fields, so it finds a record by ID although the set is ordered by Name.
  EXPECT_TRUE(Set->Search("ID", four));
  EXPECT_ANSI_EQ("Charlie", Set->FieldByName("Name")->AsString());
}

// A script's sector assignment writes a key value straight into a record
// already in the list, without placing it again. When the new value keeps
// the order (5 becomes 6 between 4 and 10), key searches find the record by
// its new value and no longer by its old one.
TEST_F(StaticSetTest, KeySearchesSeeKeyValuesWrittenInPlace) {
  Set->SetIndexFieldNames("ID");
  Set->Open();
  for (Integer id : {10, 4, 5}) Add(id, ("N" + std::to_string(id)).c_str(), 0);
  ASSERT_TRUE(Set->FindKey({5}));
  // This is the current record itself as it stands in the list, so the write below changes the
  // stored key without an edit or a post.
  void* rec = Set->DataBuffer();
  TSector* sector = Set->DataList()->SectorByName("ID");
  ASSERT_NE(nullptr, sector);
  sector->SetBufInteger(rec, 6);
  EXPECT_FALSE(Set->FindKey({5}));
  ASSERT_TRUE(Set->FindKey({6}));
  EXPECT_ANSI_EQ("N5", Set->FieldByName("Name")->AsString());
  // The neighbours are searched too, to show that the changed key does not mislead a search for
  // the others.
  ASSERT_TRUE(Set->FindKey({4}));
  ASSERT_TRUE(Set->FindKey({10}));
  EXPECT_EQ((std::vector<Integer>{4, 6, 10}), IDs());
}

// A calculated-field handler that writes a key field writes into the
// record in the list: the searches after it see the value it wrote.
TEST_F(StaticSetTest, KeysWrittenByCalculatedFieldHandlersAreSearchedByTheirNewValue) {
  PersistentFields();
  Calculated<plat::TFloatField>("Twice");
  bool rewrite = false;
  Set->OnCalcFields = [&rewrite](plat::TDataSet* ds) {
    ds->FieldByName("Twice")->SetAsFloat(ds->FieldByName("Amount")->AsFloat() * 2);
    const Integer id = ds->FieldByName("ID")->AsInteger();
    // Only multiples of 10 are raised, so a record changes once: 20 becomes 21, and calculating it
    // again leaves it at 21.
    if (rewrite && id % 10 == 0) ds->FieldByName("ID")->SetAsInteger(id + 1);
  };
  Set->SetIndexFieldNames("ID");
  Set->Open();
  for (Integer id : {30, 10, 20}) Add(id, ("N" + std::to_string(id)).c_str(), id);
  // The rewriting starts after the rows are in, so they are sorted and stored under 10, 20 and 30
  // first.
  rewrite = true;
  // The search still finds 20. Making the record current then calculates its fields, and the
  // handler changes the key to 21 before it is read back.
  ASSERT_TRUE(Set->FindKey({20}));
  EXPECT_EQ(21, ID());
  EXPECT_FALSE(Set->FindKey({20}));
  ASSERT_TRUE(Set->FindKey({21}));
  EXPECT_ANSI_EQ("N20", Set->FieldByName("Name")->AsString());
  // These two are still found by their old keys, because their records change only when they
  // become current. The walk at the end shows 11 and 31.
  EXPECT_TRUE(Set->FindKey({10}));
  EXPECT_TRUE(Set->FindKey({30}));
  EXPECT_EQ((std::vector<Integer>{11, 21, 31}), IDs());
}

// A key search that misses remembers where the key would go; the add
// after it uses that place only when it is right for the new record. Adds
// that follow a miss for their own key, for another key, for a key that
// is present and for none at all end in the same sorted order.
TEST_F(StaticSetTest, AddsAfterMissedSearchesLandInOrder) {
  Set->SetIndexFieldNames("ID");
  Set->Open();
  // The fixed seed gives the same sequence in every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<Integer> expected;
  // The result of the search is ignored: a key may or may not be present, and either way the add
  // that follows has to find its proper place.
  auto seek = [&](Integer key) {
    Set->SetKey();
    Set->FieldByName("ID")->SetAsInteger(key);
    Set->GotoKey();
  };
  // 3000 adds with only 2000 possible keys make duplicates certain, so equal keys are covered as
  // well.
  for (Integer n = 0; n < 3000; ++n) {
    const auto key = static_cast<Integer>(random() % 2000);
    switch (n % 4) {
      case 0: seek(key); break;                                      // the new record's own key
      case 1: seek(static_cast<Integer>(random() % 2000)); break;  // another key
      // Searches for a key that was added before, so the search hits and leaves no place for the
      // add to use.
      case 2: if (!expected.empty()) seek(expected[expected.size() / 2]); break;  // a hit
      default: break;                                                // no search
    }
    Add(key, "k", 0);
    expected.push_back(key);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, IDs());
}

// The place a missed search leaves may be out of date by the time of the
// add: rows before it deleted or added, or the order itself changed. The
// new record still lands where the order puts it.
TEST_F(StaticSetTest, AddsAfterAStalePlaceLandInOrder) {
  // One way of making the remembered place out of date. Between runs after the missed search and
  // before the add, and Expected lists the IDs in the order the set must show.
  struct Case {
    const char* What;
    std::function<void()> Between;
    std::vector<Integer> Expected;
  } cases[] = {
      {"a record before the place deleted", [this] { Set->First(); Set->Next(); Set->Delete(); },
       {10, 30, 40, 50, 55, 60, 70, 80, 90, 100}},
      {"a record before the place added", [this] { Add(15, "k", 985); },
       {10, 15, 20, 30, 40, 50, 55, 60, 70, 80, 90, 100}},
      {"another record added at the place", [this] { Add(56, "k", 944); },
       {10, 20, 30, 40, 50, 55, 56, 60, 70, 80, 90, 100}},
      {"the order changed", [this] { Set->SetIndexFieldNames("Amount"); },
       {55, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10}},
  };
  for (Case& c : cases) {
    // Each case needs a fresh set, and SetUp defines its columns again. The actions reach the set
    // through the fixture, so they work on the new one.
    Set.reset(Construct<TStaticSet>());
    SetUp();
    Set->SetIndexFieldNames("ID");
    Set->Open();
    // The amounts run against the IDs: 10 gets 990 and 100 gets 900. Sorting by Amount therefore
    // reverses the order, and the new record with amount 0 comes first.
    for (Integer id = 10; id <= 100; id += 10) Add(id, "k", 1000 - id);
    Set->SetKey();
    Set->FieldByName("ID")->SetAsInteger(55);
    // The search for 55 misses, and the place it leaves is between 50 and 60. The action that
    // follows shifts or invalidates that place.
    EXPECT_FALSE(Set->GotoKey()) << c.What;
    c.Between();
    Add(55, "k", 0);
    EXPECT_EQ(c.Expected, IDs()) << c.What;
  }
}

TEST_F(StaticSetTest, TemporaryRecordShowsAnotherRecordWithoutMoving) {
  // The calculated field is added before the stored ones. PersistentFields clears definitions, not
  // fields, so it stays.
  auto* twice = Calculated<plat::TFloatField>("Twice");
  PersistentFields();
  Set->OnCalcFields = [](plat::TDataSet* ds) {
    ds->FieldByName("Twice")->SetAsFloat(ds->FieldByName("Amount")->AsFloat() * 2);
  };
  OpenWith(3);
  void* third = Set->DataList()->Items(2);
  // True asks for the calculated fields as well: the record shown is the third, so Twice is 2 * 30
  // = 60 although the cursor is still on the first.
  Set->InitTempBuffer(third, true);
  EXPECT_EQ(3, ID());
  EXPECT_DOUBLE_EQ(60, twice->AsFloat());
  // Ends the temporary view. Every InitTempBuffer here has its DoneTempBuffer, after which the
  // fields read the current record again, ID 1 with Twice 20.
  Set->DoneTempBuffer();
  EXPECT_EQ(1, ID());
  EXPECT_DOUBLE_EQ(20, twice->AsFloat());
  // With false the calculated fields are not computed for the temporary record and read as null,
  // not as values left from another record.
  Set->InitTempBuffer(third, false);
  EXPECT_TRUE(twice->IsNull());
  Set->DoneTempBuffer();
}

// With sdoUseCalcFields each calculated field gets a calculated sector of
// the list, outside the stored record: reading it for any record gives the
// field's value for that record, whichever record is current, so the list
// can sort and filter on it, by number or by text.
TEST_F(StaticSetTest, CalculatedSectorsHoldTheirFieldsValueForEachRecord) {
  PersistentFields();
  Calculated<plat::TFloatField>("Twice");
  Calculated<plat::TStringField>("Label")->SetSize(12);
  Set->OnCalcFields = [](plat::TDataSet* ds) {
    const double amount = ds->FieldByName("Amount")->AsFloat();
    ds->FieldByName("Twice")->SetAsFloat(amount * 2);
    // The labels are chosen so that their order differs from that of the amounts: 10 gives
    // "z-small", 20 gives "a-middle" and 30 gives "m-large".
    ds->FieldByName("Label")->SetAsString(amount < 15 ? "z-small" : amount < 25 ? "a-middle" : "m-large");
  };
  // The option decides whether calculated sectors are built, so it is set before the set opens.
  Set->SetOptions(Set->Options() + sdoUseCalcFields);
  Set->Open();
  for (auto [id, amount] : {std::pair{1, 30.0}, {2, 10.0}, {3, 20.0}}) Add(id, ("N" + std::to_string(id)).c_str(), amount);
  TDataList* list = Set->DataList();
  ASSERT_EQ(2, list->CalcSectorCount());
  TSector* sector = list->FindSector("Twice");
  ASSERT_NE(nullptr, sector);
  EXPECT_EQ(list->GetCalcSector(0), sector);
  // Twice the amounts 30, 10 and 20, in the order in which the records were added.
  const double expected[] = {60, 20, 40};
  for (Integer current : {1, 3}) {
    SCOPED_TRACE(current);
    // The same reads are made with a different current record, to show that a value belongs to the
    // record asked for and not to the one under the cursor.
    Set->SetRecNo(current);
    for (Integer i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(expected[i], sector->GetBufFloat(list->Items(i))) << i;
  }
  Set->SetIndexFieldNames("Twice");
  // By number, the values 20, 40 and 60 belong to records 2, 3 and 1.
  EXPECT_EQ((std::vector<Integer>{2, 3, 1}), IDs());
  Set->SetIndexFieldNames("Label");
  // By text, "a-middle", "m-large" and "z-small" belong to records 3, 1 and 2.
  EXPECT_EQ((std::vector<Integer>{3, 1, 2}), IDs());
  Set->SetFilterText("Twice > 30");
  Set->SetFiltered(true);
  // The values 60 and 40 pass the filter and 20 does not. The order by Label still holds, so
  // record 3 comes before record 1.
  EXPECT_EQ((std::vector<Integer>{3, 1}), IDs());
}

TEST_F(StaticSetTest, DataScrolledOnceForEachNewCurrentRecord) {
  OpenWith(3);
  Integer scrolled = 0;
  // The handler is set after the loading, so the count starts with the moves below.
  Set->OnDataScrolled = [&](plat::TDataSet*) { ++scrolled; };
  Set->Next();
  Set->Next();
  Set->Next();  // at the end: no move
  Set->Last();  // the same record
  EXPECT_EQ(2, scrolled);
  // The calls nest, and events come back only when the last EndUpdate matches the first
  // BeginUpdate.
  Set->BeginUpdate();
  Set->BeginUpdate();
  // This move is never reported. The outer EndUpdate returns to record 3, so for an observer
  // nothing has changed.
  Set->First();
  Set->EndUpdate();
  EXPECT_EQ(2, scrolled);
  EXPECT_TRUE(Set->EventsDisabled(evDataScrolled));
  Set->EndUpdate();  // back to the record kept at the first BeginUpdate
  EXPECT_FALSE(Set->EventsDisabled(evDataScrolled));
  EXPECT_EQ(3, ID());
  EXPECT_EQ(2, scrolled);
}

TEST_F(StaticSetTest, LeftDeletedRecordsHideUntilTheyGo) {
  // Two records loaded from a stream count as unchanged.
  plat::TMemoryStream stream;
  {
    // A separate set writes the stream, because records added to the tested set directly would
    // count as inserted and not as unchanged.
    TOwned<TStaticSet> source(Construct<TStaticSet>());
    CopyStaticDefs(Set.get(), source.get());
    source->Open();
    for (Integer id : {1, 2}) {
      source->Append();
      source->FieldByName("ID")->SetAsInteger(id);
      source->Post();
    }
    source->SaveToStream(&stream);
  }
  // Both settings are needed before the records arrive: the first keeps deleted records in the
  // list, the second tracks changes until they are applied.
  Set->SetOptions(Set->Options() + sdoLeaveDeletedRecords);
  Set->SetCachedUpdates(true);
  Set->Open();
  // Writing left the stream at its end, so it has to be rewound before reading.
  stream.SetPosition(0);
  Set->LoadFromStream(&stream);
  EXPECT_EQ(usUnmodified, Set->UpdateStatus());
  Set->Append();
  Set->FieldByName("ID")->SetAsInteger(3);
  Set->Post();
  EXPECT_EQ(usInserted, Set->UpdateStatus());
  Set->First();
  Set->Delete();  // loaded: stays, marked deleted, hidden
  // Records 1, 2 and 3 are all still in the list. The first is merely marked deleted, and the
  // default record types hide it.
  EXPECT_EQ(3, Set->DataList()->Count());
  EXPECT_EQ((std::vector<Integer>{2, 3}), IDs());
  Set->Last();
  Set->Delete();  // inserted since the last apply: goes
  EXPECT_EQ(2, Set->DataList()->Count());
  // Asking for unchanged and deleted records brings the deleted record 1 back into view next to
  // record 2.
  Set->SetUpdateRecordTypes(rsUnchanged | rsDeleted);
  EXPECT_EQ((std::vector<Integer>{1, 2}), IDs());
  // The deletion of the loaded record still has to be applied, which is why it was kept. The
  // inserted record left nothing behind.
  EXPECT_TRUE(Set->UpdatesPending());
}

TEST_F(StaticSetTest, StreamRoundTripKeepsRecordsKeysAndMemos) {
  Set->FieldDefs()->Add("Note", plat::ftMemo);
  Set->FieldDefs()->Items(0)->SetDataType(plat::ftAutoInc);
  Set->SetOptions(Set->Options() + sdoUseVarCharFields);
  Set->Open();
  // A long memo is paired with a short one and a null one, so the stream has to carry three
  // different kinds of content.
  std::string longNote(5000, 'z');
  for (const char* name : {"Иванов", "Петров"}) {
    // ID is left alone because the column is of the auto-increment type, which hands out 1, 2 and
    // 3 here.
    Set->Append();
    Set->FieldByName("Name")->SetAsString(name);
    Set->FieldByName("Note")->SetAsString(name == std::string("Иванов") ? longNote : "short");
    Set->Post();
  }
  Set->Append();  // a null memo and name
  Set->Post();
  EXPECT_TRUE(Set->IsModified());
  plat::TMemoryStream stream;
  Set->SaveToStream(&stream);
  EXPECT_FALSE(Set->IsModified());

  TOwned<TStaticSet> copy(Construct<TStaticSet>());
  CopyStaticDefs(Set.get(), copy.get());
  // The copy takes the same options before it opens, so that both sets use the same record layout,
  // including the variable-length strings.
  copy->SetOptions(Set->Options());
  copy->Open();
  stream.SetPosition(0);
  copy->LoadFromStream(&stream);
  ASSERT_EQ(3, copy->RecordCount());
  copy->First();
  EXPECT_ANSI_EQ("Иванов", copy->FieldByName("Name")->AsString());
  EXPECT_EQ(longNote, copy->FieldByName("Note")->AsString());
  copy->Next();
  EXPECT_ANSI_EQ("short", copy->FieldByName("Note")->AsString());
  copy->Next();
  EXPECT_TRUE(copy->FieldByName("Name")->IsNull());
  EXPECT_TRUE(copy->FieldByName("Note")->AsString().empty());
  copy->Append();  // the key counter came along
  // The source handed out keys 1 to 3. If the counter had not been saved with the records, the
  // copy would start again at 1.
  EXPECT_EQ(4, copy->FieldByName("ID")->AsInteger());
  copy->Cancel();
  // Saving and loading changed nothing in the source.
  Set->First();
  EXPECT_EQ(longNote, Set->FieldByName("Note")->AsString());
}

// Saved streams damaged on purpose load what they can or raise, and every
// long value read is freed with the set: a slot the stream names twice, a
// value whose record says it has none, and a sweep of random damage.
TEST_F(StaticSetTest, DamagedStreamsLeaveNoLongValuesBehind) {
  // Two memo columns give each record two long values, which the test needs in order to make one
  // slot appear twice.
  Set->FieldDefs()->Add("Note", plat::ftMemo);
  Set->FieldDefs()->Add("Remark", plat::ftMemo);
  Set->Open();
  for (Integer i = 1; i <= 4; ++i) {
    Set->Append();
    Set->FieldByName("ID")->SetAsInteger(i);
    Set->FieldByName("Name")->SetAsString("N" + std::to_string(i));
    // The lengths differ from record to record and between the two columns: 41 to 44 bytes for
    // Note and 9, 18, 27 and 36 for Remark.
    Set->FieldByName("Note")->SetAsString(std::string(40 + i, 'n'));
    Set->FieldByName("Remark")->SetAsString(std::string(9 * i, 'r'));
    Set->Post();
  }
  plat::TMemoryStream saved;
  Set->SaveToStream(&saved);
  const std::string image(static_cast<const char*>(saved.Memory()), static_cast<size_t>(saved.Size()));
  // Copies four bytes at any offset, so the number need not be aligned within the image.
  auto intAt = [&image](size_t at) {
    Integer value = 0;
    std::memcpy(&value, image.data() + at, 4);
    return value;
  };
  auto putInt = [](std::string& text, size_t at, Integer value) { std::memcpy(text.data() + at, &value, 4); };
  // The first record: its image after the 136-byte head, then its long
  // values (count, then offset, length and bytes of each).
  constexpr size_t Head = 136;
  // The number at offset 12 holds the record size together with a flag bit for long values. The
  // bit is masked off to get the size.
  const auto recordBytes = static_cast<size_t>(static_cast<uint32_t>(intAt(12)) & ~DataListLongValues);
  const size_t longValues = Head + recordBytes;
  // Checks the assumed layout: exactly two long values must be counted here. If the format
  // changes, the test stops before it edits the wrong bytes.
  ASSERT_EQ(2, intAt(longValues));
  // Skips the count of 4 bytes, the offset and length of the first value, 8 bytes, and then its
  // content. With a first value of 41 bytes the second begins 53 bytes after the count.
  const size_t second = longValues + 4 + 8 + static_cast<size_t>(intAt(longValues + 8));
  TSector* note = Set->DataList()->FindSector("Note");
  ASSERT_TRUE(note);

  std::string twice = image;
  // Gives the second long value the record offset of the first, so both claim the same slot while
  // reading.
  putInt(twice, second, intAt(longValues + 4));
  std::string unflagged = image;
  // The byte right after the field's data tells whether it has a value. Clearing it leaves a long
  // value in the stream that its record denies.
  unflagged[Head + note->Offset() + note->Size()] = 0;

  // Taken while the original set is open and before any copy exists. Each load must bring the
  // counter back to exactly this number.
  const Int64 before = StaticMemoryUsage.load();
  // The copy lives only inside this function, so it is freed before the caller compares the
  // memory. Only exceptions of the platform's own class are caught, and anything else fails the
  // test.
  auto load = [&](const std::string& bytes) {
    TOwned<TStaticSet> copy(Construct<TStaticSet>());
    CopyStaticDefs(Set.get(), copy.get());
    copy->Open();
    plat::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    stream.SetPosition(0);
    try {
      copy->LoadFromStream(&stream);
      // Reading the memo of every record makes the set use the long values it has loaded, not
      // merely hold them.
      for (copy->First(); !copy->Eof(); copy->Next()) copy->FieldByName("Note")->AsString();
    } catch (const plat::Exception&) {
      // A clean refusal is as good as a partial load.
    }
  };
  load(twice);
  EXPECT_EQ(before, StaticMemoryUsage.load()) << "a slot named twice";
  load(unflagged);
  EXPECT_EQ(before, StaticMemoryUsage.load()) << "a value without its flag";

  // A fixed seed makes the damage the same in each run, so the round number in a failure message
  // is enough to find the case again.
  std::mt19937 random(20240611);
  for (Integer round = 0; round < 3000; ++round) {
    std::string damaged = image;
    // One to four bytes are overwritten at random positions, which may fall in the head, in a
    // record or in a long value.
    const Integer edits = 1 + static_cast<Integer>(random() % 4);
    for (Integer e = 0; e < edits; ++e)
      damaged[random() % damaged.size()] = static_cast<char>(random() & 0xFF);
    // Every fifth round also cuts the image short, down to nothing in the extreme, so reads run
    // into the end of the stream.
    if (round % 5 == 0) damaged.resize(random() % damaged.size());
    load(damaged);
    // Stops at the first difference, since memory left behind would make every later round fail as
    // well.
    ASSERT_EQ(before, StaticMemoryUsage.load()) << "round " << round;
  }
}

TEST_F(StaticSetTest, BlobStreamWritesBackOnlyInWriteMode) {
  Set->FieldDefs()->Add("Data", plat::ftBlob);
  OpenWith(1);
  auto* blob = static_cast<plat::TBlobField*>(Set->FieldByName("Data"));
  // The set is browsing, so a stream for writing is refused. The delete would free the stream if
  // one were returned after all.
  EXPECT_THROW(delete Set->CreateBlobStream(blob, plat::bmWrite), plat::EDatabaseError);
  Set->Edit();
  {
    // The scope matters: the blob gets its value when the stream is destroyed at the closing
    // brace, not at WriteBuffer.
    std::unique_ptr<plat::TStream> s(Set->CreateBlobStream(blob, plat::bmWrite));
    s->WriteBuffer("abc", 3);
    EXPECT_TRUE(blob->IsNull());  // stored only when the stream goes
  }
  EXPECT_TRUE(FieldModified(blob));
  EXPECT_TRUE(Set->Modified());
  {
    // A stream opened for both reading and writing does not store its content when it goes, so
    // "xyz!" is lost and the post keeps "abc".
    std::unique_ptr<plat::TStream> s(Set->CreateBlobStream(blob, plat::bmReadWrite));
    s->WriteBuffer("xyz!", 4);
  }
  Set->Post();
  EXPECT_ANSI_EQ("abc", blob->AsString());
  Set->Edit();
  // Empty text makes the blob null, just as it does for the string and number fields.
  blob->SetAsString("");
  Set->Post();
  EXPECT_TRUE(blob->IsNull());
}

TEST_F(StaticSetTest, CheckPointerObjectKnowsOnlyLiveSets) {
  EXPECT_FALSE(TStaticSet::CheckPointerObject(nullptr));
  EXPECT_TRUE(TStaticSet::CheckPointerObject(Set.get()));
  // Only the address is kept. After the reset it is passed on as a value to look up and nothing
  // reads through it.
  const void* former = Set.get();
  Set.reset();
  EXPECT_FALSE(TStaticSet::CheckPointerObject(former));
  Set.reset(Construct<TStaticSet>());  // the fixture's fields need a set
}

TEST_F(StaticSetTest, SectorOfFieldOfAnotherDatasetRaises) {
  plat::TStringField foreign;
  // The field belongs to no static set, so it has no sector and SectorOf raises. FieldModified
  // answers false for the same field.
  EXPECT_THROW(SectorOf(&foreign), plat::Exception);
  EXPECT_FALSE(FieldModified(&foreign));
}

// ---- a set fed by a pump query ---------------------------------------------------------

constexpr const char* StaticStaffScript =
    "[PumpData]\r\n{select * from Staff}\r\n"
    "[InsertData]\r\n{insert into Staff (ID, Dept, Name, Salary) values (~ID, ~Dept, ~Person, ~Salary)}\r\n"
    "[ModifyData]\r\n{update Staff set Dept = ~Dept, Name = ~Person, Salary = ~Salary where ID = ~ID}\r\n"
    "[DeleteData]\r\n{delete from Staff where ID = ~ID}\r\n";

// Connects a set to the fixture's query manager. The set is a member of this class, so it is freed
// before the fixture's own members.
class StaticSetQueryTest : public qrvtest::DataManFixture {
 protected:
  void SetUp() override {
    // The base fixture has to be set up first, because the next line uses its query manager.
    DataManFixture::SetUp();
    Set->SetQueryManager(Query.get());
    Set->SetFileName("Staff");
    Set->DataManager()->Script()->SetScriptText(StaticStaffScript);
    // The set's field Person stands for the table's column Name. The script's parameters use the
    // set's name, ~Person, while its column lists use the table's.
    Set->SetInfo("MapFields", 0, "Person=Name");
    Set->SetIndexFieldNames("ID");
  }
  TOwned<TStaticSet> Set{Construct<TStaticSet>()};
};

TEST_F(StaticSetQueryTest, PumpQueryDefinesTheFieldsAndFillsTheSet) {
  Set->Open();
  // No definitions are given, so the fields come from the pump query. ID becomes a field with
  // generated keys.
  EXPECT_NE(nullptr, dynamic_cast<TGenInt32Field*>(Set->FieldByName("ID")));
  EXPECT_NE(nullptr, Set->FindField("Person"));
  // The mapped column appears under its new name alone, while Dept, which has no mapping, keeps
  // its own.
  EXPECT_EQ(nullptr, Set->FindField("Name"));
  EXPECT_NE(nullptr, Set->FindField("Dept"));
  EXPECT_EQ(4, Set->RecordCount());
  Set->Last();
  EXPECT_ANSI_EQ("Abramov", Set->FieldByName("Person")->AsString());
  // Records that come from the pump query count as loaded and not as changes.
  EXPECT_FALSE(Set->IsModified());
}

// A pump query that fails leaves the set closed with nothing of the open
// held (the sanitizer sees a list left behind), and the set opens again.
TEST_F(StaticSetQueryTest, AFailedPumpQueryLeavesTheSetClosedAndReopenable) {
  // The table does not exist, so the opening gets as far as the query and fails there.
  Set->DataManager()->Script()->SetScriptText("[PumpData]\r\n{select * from Missing}\r\n");
  EXPECT_THROW(Set->Open(), std::exception);
  EXPECT_FALSE(Set->Active());
  // Putting a working script back is enough; the same set object opens and loads all four rows.
  Set->DataManager()->Script()->SetScriptText(StaticStaffScript);
  Set->Open();
  EXPECT_EQ(4, Set->RecordCount());
}

// A stale record fetched again takes the row's present values, key values
// included: a search finds it by the key the database holds now and no
// longer by the one it had, and it keeps its place in the order.
TEST_F(StaticSetQueryTest, AFetchedRecordIsSearchedByTheKeyTheDatabaseGaveIt) {
  Set->DataManager()->Script()->SetScriptText(AnsiString(StaticStaffScript) +
                                              "[RefreshData]\r\n{select * from Staff where ID = ~ID}\r\n");
  // The set is ordered by Salary, so the value changed in the database below is the search key
  // itself.
  Set->SetIndexFieldNames("Salary");
  Set->Open();
  TDataManager* dm = Set->DataManager();
  // In Salary order position 1 is the second record, ID 2 with salary 200.
  void* rec = dm->Relation()->Items(1);
  ASSERT_TRUE(Set->FindKey({200.0}));
  Exec("update Staff set Salary = 250 where ID = 2");
  // The stale bit is added to the status the record already has, so its other bits are kept.
  // SynchBuffer then fetches the row through the RefreshData script and clears the bit.
  dm->SetRecordStatus(rec, dm->GetRecordStatus(rec) | rsStale);
  dm->SynchBuffer(rec);
  EXPECT_EQ(0, dm->GetRecordStatus(rec) & rsStale);
  EXPECT_FALSE(Set->FindKey({200.0}));
  ASSERT_TRUE(Set->FindKey({250.0}));
  EXPECT_EQ(2, Set->FieldByName("ID")->AsInteger());
  // 250 still lies between 100 and 300, so the order holds without moving the record, and its
  // neighbours are found as before.
  for (double salary : {100.0, 300.0, 400.0}) EXPECT_TRUE(Set->FindKey({salary})) << salary;
}

TEST_F(StaticSetQueryTest, ForcedUpdatesWriteEveryPostAndDeleteThrough) {
  // Under this option a post or delete runs its script at once, so the queries below see each
  // change without an ApplyUpdates.
  Set->SetOptions(Set->Options() + sdoForceUpdates);
  Set->Open();
  Set->Append();
  Integer id = Set->FieldByName("ID")->AsInteger();
  EXPECT_GT(id, 4);  // the generator starts above the table's keys
  Set->FieldByName("Person")->SetAsString("Новиков");
  Set->FieldByName("Dept")->SetAsString("IT");
  Set->Post();
  EXPECT_ANSI_EQ("Новиков", Scalar("select Name from Staff where ID = " + std::to_string(id)));
  Set->First();
  Set->Edit();
  Set->FieldByName("Salary")->SetAsFloat(150);
  Set->Post();
  EXPECT_ANSI_EQ("1", Scalar("select count(*) from Staff where ID = 1 and Salary = 150"));
  Set->Delete();
  EXPECT_ANSI_EQ("0", Scalar("select count(*) from Staff where ID = 1"));
  // Each change has already been written, so nothing is left to apply.
  EXPECT_FALSE(Set->UpdatesPending());
}

TEST_F(StaticSetQueryTest, WithoutForcedUpdatesOnlyMemoryChanges) {
  Set->Open();
  Set->First();
  Set->Delete();
  EXPECT_TRUE(Set->IsModified());
  // With neither forced nor cached updates the deletion is not kept for a later apply. The set
  // knows that it was modified, but the row stays in the table.
  EXPECT_FALSE(Set->UpdatesPending());
  EXPECT_ANSI_EQ("1", Scalar("select count(*) from Staff where ID = 1"));
}

TEST_F(StaticSetQueryTest, CachedUpdatesWaitForTheApply) {
  Set->SetCachedUpdates(true);
  Set->Open();
  // One change of each kind follows: a new record, an edit of record 1 and the deletion of record
  // 2.
  Set->Append();
  Integer id = Set->FieldByName("ID")->AsInteger();
  Set->FieldByName("Person")->SetAsString("Новиков");
  Set->Post();
  Set->First();
  Set->Edit();
  Set->FieldByName("Person")->SetAsString("Ivanova");
  Set->Post();
  Set->Next();
  Set->Delete();
  EXPECT_TRUE(Set->UpdatesPending());
  // Still the four original rows: with cached updates the posts and the delete have not touched
  // the table.
  EXPECT_ANSI_EQ("4", Scalar("select count(*) from Staff"));
  Set->ApplyUpdates();
  EXPECT_FALSE(Set->UpdatesPending());
  EXPECT_FALSE(Set->IsModified());
  EXPECT_ANSI_EQ("Новиков", Scalar("select Name from Staff where ID = " + std::to_string(id)));
  EXPECT_ANSI_EQ("Ivanova", Scalar("select Name from Staff where ID = 1"));
  EXPECT_ANSI_EQ("0", Scalar("select count(*) from Staff where ID = 2"));
  // Four loaded, one added and one deleted, so four remain after the apply.
  EXPECT_EQ(4, Set->RecordCount());
}

TEST_F(StaticSetQueryTest, CancelUpdatesRestoresTheLoadedRecords) {
  Set->SetCachedUpdates(true);
  Set->Open();
  Integer events = 0;
  Set->AfterOperation = [&](plat::TDataSet*, TRecordOperation op) {
    if (op == roCancelUpdates) ++events;
  };
  // Three inserted records and one deleted record make up the pending changes. The cancel has to
  // remove the former and bring back the latter.
  for (Integer i = 0; i < 3; ++i) {
    Set->Append();
    Set->FieldByName("Person")->SetAsString("new");
    Set->Post();
  }
  ASSERT_TRUE(Set->Locate("ID", 2));
  Set->Delete();
  // The cursor is put on a record that the cancel does not affect, so its place can be checked
  // afterwards.
  ASSERT_TRUE(Set->Locate("ID", 3));
  Set->CancelUpdates();
  EXPECT_EQ(1, events);
  EXPECT_EQ(3, Set->FieldByName("ID")->AsInteger());  // back where it was
  std::vector<Integer> ids;
  for (Set->First(); !Set->Eof(); Set->Next()) ids.push_back(Set->FieldByName("ID")->AsInteger());
  EXPECT_EQ((std::vector<Integer>{1, 2, 3, 4}), ids);
  EXPECT_FALSE(Set->IsModified());
  Set->CancelUpdates();  // nothing pending: no events
  EXPECT_EQ(1, events);
}

TEST_F(StaticSetQueryTest, RevertRecordUndoesEveryEditOfTheRecord) {
  Set->SetCachedUpdates(true);
  Set->Open();
  // The two edits are posted separately. The revert must go back to the loaded name, not just to
  // "first", the value before the last edit.
  for (const char* name : {"first", "second"}) {
    Set->Edit();
    Set->FieldByName("Person")->SetAsString(name);
    Set->Post();
  }
  Set->RevertRecord();
  EXPECT_ANSI_EQ("Ivanov", Set->FieldByName("Person")->AsString());
  EXPECT_FALSE(Set->UpdatesPending());
}

TEST_F(StaticSetQueryTest, ApplyPostsAPendingEditOnlyWithForceEditMode) {
  Set->SetCachedUpdates(true);
  Set->Open();
  Set->Edit();
  Set->FieldByName("Person")->SetAsString("edited");
  // The open edit alone does not count as a pending update, so the call ends before it would post
  // anything.
  Set->ApplyUpdates();  // nothing was pending yet: nothing happens
  EXPECT_EQ(plat::dsEdit, Set->State());
  Set->Post();
  Set->Next();
  Set->Edit();
  Set->FieldByName("Person")->SetAsString("also");
  // Now record 1 is pending, so the apply goes ahead. It posts the open edit of record 2 first and
  // writes both.
  Set->ApplyUpdates();
  EXPECT_EQ(plat::dsBrowse, Set->State());
  EXPECT_ANSI_EQ("also", Scalar("select Name from Staff where ID = 2"));
  Set->SetOptions(Set->Options() - sdoForceEditMode);
  Set->Edit();
  Set->FieldByName("Person")->SetAsString("third");
  Set->Post();
  // Without the option the posted "third" is written, while the edit opened after it stays open
  // and its text does not reach the table.
  Set->Edit();
  Set->FieldByName("Person")->SetAsString("unposted");
  Set->ApplyUpdates();
  EXPECT_EQ(plat::dsEdit, Set->State());
  EXPECT_ANSI_EQ("third", Scalar("select Name from Staff where ID = 2"));
  // Ends the edit that is still open before the fixture frees the set.
  Set->Cancel();
}

TEST_F(StaticSetQueryTest, FullRefreshRereadsOrDropsTheRecord) {
  Set->DataManager()->Script()->SetScriptText(std::string(StaticStaffScript) +
                                              "[RefreshData]\r\n{select * from Staff where ID = ~ID}\r\n");
  Set->Open();
  // Both rows are changed behind the set's back, so it still holds the old values of records 1 and
  // 2.
  Exec("update Staff set Dept = 'Changed' where ID = 1");
  Exec("delete from Staff where ID = 2");
  // Without a full refresh the record is not read again from the table and keeps "Sales". With
  // true the script fetches the present value.
  Set->RefreshRecord(false);
  EXPECT_ANSI_EQ("Sales", Set->FieldByName("Dept")->AsString());
  Set->RefreshRecord(true);
  EXPECT_ANSI_EQ("Changed", Set->FieldByName("Dept")->AsString());
  Set->Next();
  // The query returns no row for record 2, so the record leaves the set and the next one, record
  // 3, becomes current.
  Set->RefreshRecord(true);
  EXPECT_EQ(3, Set->RecordCount());
  EXPECT_EQ(3, Set->FieldByName("ID")->AsInteger());
}

TEST_F(StaticSetQueryTest, ParametersByName) {
  Set->SetParam("Year", "2026");
  // A parameter without a name is not stored, and reading an unknown name does not create it
  // either, so the count at the end is 1.
  Set->SetParam("", "ignored");
  EXPECT_ANSI_EQ("2026", Set->GetParam("Year"));
  EXPECT_ANSI_EQ("", Set->GetParam("Nothing"));
  EXPECT_EQ(1, Set->DataManager()->SQLParams()->Count());
}

// ---- pumping ---------------------------------------------------------------------------------

// A per-record handler that takes itself away is not called again, but the
// pump goes on: every record of the source comes in, in the set's order.
TEST_F(StaticSetTest, AHandlerThatTakesItselfAwayStopsItsCallsNotThePump) {
  TOwned<TStaticSet> source(Construct<TStaticSet>());
  CopyStaticDefs(Set.get(), source.get());
  source->Open();
  for (Integer id : {5, 3, 9, 1}) {
    source->Append();
    source->FieldByName("ID")->SetAsInteger(id);
    source->Post();
  }
  Set->Open();
  Set->SetIndexFieldNames("ID");
  Integer calls = 0;
  Set->OnPumpRecord = [&](TStaticSet* sender, plat::TDataSet*, void*, Integer, Integer) {
    // The handler is cleared from inside its own call for the second record, so the pump must cope
    // with it disappearing at that point.
    if (++calls == 2) sender->OnPumpRecord = nullptr;
  };
  Set->PumpData(source.get());
  EXPECT_EQ(2, calls);
  // All four source records are in although the handler saw only two of them.
  EXPECT_EQ(4, Set->RecordCount());
  EXPECT_EQ((std::vector<Integer>{1, 3, 5, 9}), IDs());
  // A handler that fails ends the pump; what was pumped before takes its
  // place in the order and in the count, and the cursor walks it.
  Set->Last();
  // The handler raises once the source has reached its end, which is when all four of its records
  // have been taken in. They stay, so 4 + 4 = 8 records are counted.
  Set->OnPumpRecord = [](TStaticSet*, plat::TDataSet* s, void*, Integer, Integer) {
    if (s->Eof()) throw plat::Exception("stop");
  };
  EXPECT_THROW(Set->PumpData(source.get()), plat::Exception);
  EXPECT_EQ(8, Set->RecordCount());
  std::vector<Integer> walked;
  // Walking backwards as well as forwards checks that the order and the cursor agree after the
  // interrupted pump.
  for (Set->Last(); !Set->Bof(); Set->Prior()) walked.push_back(ID());
  EXPECT_EQ((std::vector<Integer>{9, 9, 5, 5, 3, 3, 1, 1}), walked);
  EXPECT_EQ((std::vector<Integer>{1, 1, 3, 3, 5, 5, 9, 9}), IDs());
}

TEST_F(StaticSetTest, PumpTakesWhatTheCheckAcceptsAndReportsEveryRecord) {
  TOwned<TStaticSet> source(Construct<TStaticSet>());
  CopyStaticDefs(Set.get(), source.get());
  source->Open();
  for (Integer i = 1; i <= 4; ++i) {
    source->Append();
    source->FieldByName("ID")->SetAsInteger(i);
    source->FieldByName("Name")->SetAsString("S" + std::to_string(i));
    source->Post();
  }
  Set->Open();
  TraceOperations();
  // The check reads the source record before it is taken and accepts odd IDs only.
  Set->OnInsertRawRecord = [](TStaticSet*, plat::TDataSet* s) { return s->FieldByName("ID")->AsInteger() % 2 == 1; };
  std::vector<bool> taken;
  // The handler is called for declined records too, and then gets a null record. The count passed
  // is that of all source records, four, not of those taken.
  Set->OnPumpRecord = [&](TStaticSet*, plat::TDataSet*, void* rec, Integer, Integer count) {
    EXPECT_EQ(4, count);
    taken.push_back(rec != nullptr);
  };
  Set->PumpData(source.get());
  EXPECT_EQ((std::vector<bool>{true, false, true, false}), taken);
  EXPECT_EQ((std::vector<Integer>{1, 3}), IDs());
  EXPECT_EQ(Log.front(), "before Pump");
  EXPECT_NE(std::find(Log.begin(), Log.end(), "after Pump"), Log.end());
  // A mapping list given by the caller is the one used.
  TOwned<TStaticSet> titled(Construct<TStaticSet>());
  titled->FieldDefs()->Add("Title", plat::ftString, 10);
  titled->Open();
  TOwned<TAnsiStrings> mapping(Construct<TAnsiStrings>());
  // Each line reads as target field, equals sign, source field. Here Title is filled from Name.
  mapping->Add("Title=Name");
  titled->PumpMappedData(source.get(), mapping.get());
  titled->First();
  EXPECT_ANSI_EQ("S1", titled->FieldByName("Title")->AsString());
  EXPECT_EQ(4, titled->RecordCount());
  // Assignment takes the source's fields and records.
  TOwned<TStaticSet> copy(Construct<TStaticSet>());
  // The copy has neither definitions nor records of its own and is still closed. Assign gives it
  // both and leaves it open.
  copy->Assign(source.get());
  EXPECT_TRUE(copy->Active());
  EXPECT_EQ(3, copy->FieldCount());
  EXPECT_EQ(4, copy->RecordCount());
  copy->Last();
  EXPECT_ANSI_EQ("S4", copy->FieldByName("Name")->AsString());
}

}  // namespace
