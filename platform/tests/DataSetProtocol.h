// The dataset protocol suite: what every dataset of the system must do when
// driven through TDataSet (open, navigation, Bof/Eof, the order of the
// before/after events, editing, bookmarks, calculated fields, Locate).
// A dataset joins by a factory:
//   struct F {
//     static constexpr bool CanModify, HasBookmarks, CalcFields;
//     // A closed dataset holding the rows, fields ID (integer), Name
//     // (string 20), Amount (float, may be null).
//     static TDataSet* Make(const std::vector<TSampleRow>& rows);
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, DataSetProtocol, testing::Types<F>);
#pragma once
#include "DataSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat::testing_ds {

// A row of test data that depends on no dataset class. An empty Amount means null, so a factory
// must leave that field unset rather than store 0.
struct TSampleRow {
  Integer ID = 0;
  AnsiString Name;
  std::optional<double> Amount;
};

// The tests rely on these exact rows. The IDs run from 1 in row order, so an expected ID also
// tells the position. Row 2 has the null Amount, and "delta" starts in lower case for the Locate
// cases.
inline std::vector<TSampleRow> SampleRows() {
  return {{1, "Alpha", 10.5}, {2, "Beta", {}}, {3, "Gamma", 30}, {4, "delta", 40}, {5, "Epsilon", 50}};
}

// Lets the smart pointer release a dataset through Free instead of a plain delete.
struct TFreeDataSet {
  void operator()(TDataSet* ds) const { Free(ds); }
};
using TDataSetPtr = std::unique_ptr<TDataSet, TFreeDataSet>;

// Records the dataset's events as their names.
inline void TraceEvents(TDataSet* ds, std::vector<std::string>& log) {
  // The handler keeps a reference to the caller's log and a copy of the name pointer. The names
  // are literals and live on, but the log must stay alive for as long as the dataset can fire
  // events.
  auto on = [&log](const char* name) { return [&log, name](TDataSet*) { log.emplace_back(name); }; };
  ds->BeforeOpen = on("BeforeOpen");
  ds->AfterOpen = on("AfterOpen");
  ds->BeforeClose = on("BeforeClose");
  ds->AfterClose = on("AfterClose");
  ds->BeforeInsert = on("BeforeInsert");
  ds->AfterInsert = on("AfterInsert");
  ds->BeforeEdit = on("BeforeEdit");
  ds->AfterEdit = on("AfterEdit");
  ds->BeforePost = on("BeforePost");
  ds->AfterPost = on("AfterPost");
  ds->BeforeCancel = on("BeforeCancel");
  ds->AfterCancel = on("AfterCancel");
  ds->BeforeDelete = on("BeforeDelete");
  ds->AfterDelete = on("AfterDelete");
  ds->BeforeScroll = on("BeforeScroll");
  ds->AfterScroll = on("AfterScroll");
  ds->OnNewRecord = on("OnNewRecord");
}

// Moves the dataset: it ends on the last record with Eof set, and callers that need another
// position must navigate again. An empty dataset gives an empty list.
inline std::vector<Integer> IDs(TDataSet* ds) {
  std::vector<Integer> ids;
  for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(ds->FieldByName("ID")->AsInteger());
  return ids;
}

template <class F>
class DataSetProtocol : public testing::Test {
 protected:
  // Takes ownership of the raw pointer that the factory returns. The dataset is still closed, so a
  // test can attach handlers or create fields before opening it.
  TDataSetPtr Make(const std::vector<TSampleRow>& rows = SampleRows()) { return TDataSetPtr(F::Make(rows)); }
  TDataSetPtr Open(const std::vector<TSampleRow>& rows = SampleRows()) {
    auto ds = Make(rows);
    ds->Open();
    return ds;
  }
  static Integer ID(TDataSet* ds) { return ds->FieldByName("ID")->AsInteger(); }
  // Kept in the fixture because a local declared after the dataset would be destroyed before it,
  // and the close events would then write to a dead vector. Each test gets a new fixture, so the
  // log starts empty.
  std::vector<std::string> FLog;
};

TYPED_TEST_SUITE_P(DataSetProtocol);

// The tests reach the helpers through this-> because the fixture is a template base, whose members
// are not found by plain name.
TYPED_TEST_P(DataSetProtocol, NavigatesWithBofAndEof) {
  auto ds = this->Open();
  EXPECT_TRUE(ds->Bof());
  EXPECT_FALSE(ds->Eof());
  EXPECT_EQ(this->ID(ds.get()), 1);
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Alpha");
  ds->Next();
  // Bof is cleared by the move to record 2, whose Amount is the null one.
  EXPECT_FALSE(ds->Bof());
  EXPECT_TRUE(ds->FieldByName("Amount")->IsNull());
  ds->Prior();
  EXPECT_EQ(this->ID(ds.get()), 1);
  ds->Prior();  // at the first record: Bof, still on it
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(this->ID(ds.get()), 1);
  // Last sets Eof at once while the last record stays current, so Eof does not mean that there is
  // no record to read.
  ds->Last();
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(this->ID(ds.get()), 5);
  ds->Next();
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(this->ID(ds.get()), 5);
  ds->Prior();  // from the last record, after Eof
  EXPECT_EQ(this->ID(ds.get()), 4);
  // MoveBy returns the signed distance really moved. Three records come before record 4, so a
  // request for -10 stops at the first one and gives -3.
  EXPECT_EQ(ds->MoveBy(-10), -3);
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(this->ID(ds.get()), 1);
  EXPECT_EQ(IDs(ds.get()), (std::vector<Integer>{1, 2, 3, 4, 5}));
}

// With no rows both ends are reached at once. Fields still exist and read as null, moves neither
// raise nor create a record, and the bookmark is empty.
TYPED_TEST_P(DataSetProtocol, EmptyDatasetIsBofAndEof) {
  auto ds = this->Open({});
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
  ds->Next();
  ds->Last();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->GetBookmark().empty());
}

TYPED_TEST_P(DataSetProtocol, OpenScrollCloseEventOrder) {
  auto ds = this->Make();
  auto& log = this->FLog;  // outlives the dataset, whose freeing closes it
  TraceEvents(ds.get(), log);
  ds->Open();
  ds->Next();
  ds->Last();
  ds->Next();  // at the end: Before only, nothing moved
  ds->Close();
  // Open gives the first three events, with an AfterScroll but no BeforeScroll. Next and Last give
  // a pair each, the Next at the end gives a lone BeforeScroll, and Close adds no scroll events.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "AfterScroll", "BeforeScroll", "AfterScroll",
                                           "BeforeScroll", "AfterScroll", "BeforeScroll", "BeforeClose",
                                           "AfterClose"}));
  EXPECT_FALSE(ds->Active());
  // Navigation on a closed dataset must raise, not quietly do nothing.
  EXPECT_THROW(ds->Next(), EDatabaseError);
}

TYPED_TEST_P(DataSetProtocol, EditPostEventOrderAndValue) {
  // This is an ordinary run-time condition, so the rest of the body must compile for read-only
  // factories too.
  if (!TypeParam::CanModify) GTEST_SKIP() << "read-only dataset";  // skips only from the test body
  auto ds = this->Open();
  auto& log = this->FLog;  // outlives the dataset, whose freeing closes it
  TraceEvents(ds.get(), log);
  // The field handlers write to the same log as the dataset events, so the order between the two
  // kinds is checked as well.
  ds->FieldByName("Name")->OnChange = [&](TField*) { log.emplace_back("OnChange"); };
  ds->FieldByName("Name")->OnValidate = [&](TField*) { log.emplace_back("OnValidate"); };
  ds->Next();
  // Drops the scroll events of the move to record 2, so that the expected list starts with the
  // edit.
  log.clear();
  ds->Edit();
  EXPECT_EQ(ds->State(), dsEdit);
  ds->FieldByName("Name")->SetAsString("Beta2");
  EXPECT_TRUE(ds->Modified());
  ds->Post();
  EXPECT_EQ(ds->State(), dsBrowse);
  // Validation comes before the change notice, and both happen when the value is assigned, not
  // when the record is posted.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeEdit", "AfterEdit", "OnValidate", "OnChange", "BeforePost",
                                           "AfterPost"}));
  EXPECT_EQ(this->ID(ds.get()), 2);
  // Leaves the record and comes back, so the value has to come from the stored row.
  ds->First();
  ds->Next();
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Beta2");
}

TYPED_TEST_P(DataSetProtocol, WritingOutsideEditModeRaises) {
  auto ds = this->Open();
  EXPECT_THROW(ds->FieldByName("Name")->SetAsString("x"), EDatabaseError);
  EXPECT_THROW(ds->Post(), EDatabaseError);
  // Covers the read-only factories, for which the editing tests are skipped: there Edit itself
  // must raise.
  if (!TypeParam::CanModify) EXPECT_THROW(ds->Edit(), EDatabaseError);
}

TYPED_TEST_P(DataSetProtocol, InsertCancelRestoresTheCurrentRecord) {
  if (!TypeParam::CanModify) GTEST_SKIP() << "read-only dataset";  // skips only from the test body
  auto ds = this->Open();
  // Goes from record 1 to record 3 before the events are traced, so this move is not in the log.
  ds->MoveBy(2);
  auto& log = this->FLog;  // outlives the dataset, whose freeing closes it
  TraceEvents(ds.get(), log);
  ds->Insert();
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
  ds->FieldByName("ID")->SetAsInteger(99);
  ds->Cancel();
  // OnNewRecord runs before AfterInsert, so values set there are present when AfterInsert is
  // called. Cancel returns to record 3 but fires no scroll events of its own.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                                           "AfterScroll", "BeforeCancel", "AfterCancel"}));
  EXPECT_EQ(this->ID(ds.get()), 3);
  EXPECT_EQ(IDs(ds.get()), (std::vector<Integer>{1, 2, 3, 4, 5}));
}

TYPED_TEST_P(DataSetProtocol, InsertGoesBeforeTheCurrentRecordAppendAtTheEnd) {
  if (!TypeParam::CanModify) GTEST_SKIP() << "read-only dataset";  // skips only from the test body
  auto ds = this->Open();
  ds->MoveBy(2);
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(10);
  ds->Post();
  // The posted record stays current. It was inserted while record 3 was current, so 10 stands
  // between 2 and 3.
  EXPECT_EQ(this->ID(ds.get()), 10);
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(11);
  ds->FieldByName("Name")->SetAsString("Last");
  ds->Next();  // leaving a modified record posts it
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(IDs(ds.get()), (std::vector<Integer>{1, 2, 10, 3, 4, 5, 11}));
  // IDs left the dataset on its last record, so the Next below has nowhere to go, yet it must
  // still end the edit.
  ds->Edit();  // unchanged edits are cancelled by a move
  ds->Next();
  EXPECT_EQ(ds->State(), dsBrowse);
}

TYPED_TEST_P(DataSetProtocol, InsertIntoEmptyAndCancel) {
  if (!TypeParam::CanModify) GTEST_SKIP() << "read-only dataset";  // skips only from the test body
  auto ds = this->Open({});
  ds->Edit();  // on an empty dataset Edit inserts
  EXPECT_EQ(ds->State(), dsInsert);
  // Cancelling the only record must leave the dataset truly empty, and a later Append must still
  // work.
  ds->Cancel();
  EXPECT_TRUE(ds->IsEmpty());
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(7);
  ds->Post();
  EXPECT_FALSE(ds->IsEmpty());
  EXPECT_EQ(this->ID(ds.get()), 7);
}

TYPED_TEST_P(DataSetProtocol, DeleteMovesToTheNextRecord) {
  if (!TypeParam::CanModify) GTEST_SKIP() << "read-only dataset";  // skips only from the test body
  auto ds = this->Open();
  ds->Next();
  auto& log = this->FLog;  // outlives the dataset, whose freeing closes it
  TraceEvents(ds.get(), log);
  ds->Delete();
  // AfterDelete comes before AfterScroll, although BeforeScroll comes after BeforeDelete. The
  // pairs overlap rather than nest.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
  EXPECT_EQ(this->ID(ds.get()), 3);
  ds->Last();
  // The rows are now 1, 3, 4 and 5, so deleting 5 makes 4 current.
  ds->Delete();  // the last one: the record before it becomes current
  EXPECT_EQ(this->ID(ds.get()), 4);
  EXPECT_EQ(IDs(ds.get()), (std::vector<Integer>{1, 3, 4}));
  while (!ds->IsEmpty()) ds->Delete();
  // IDs left the dataset on the last record, so the loop deletes from the end backwards until both
  // flags hold.
  EXPECT_TRUE(ds->Bof() && ds->Eof());
  EXPECT_THROW(ds->Delete(), EDatabaseError);
}

TYPED_TEST_P(DataSetProtocol, PostErrorKeepsTheEditAndMayBeAborted) {
  if (!TypeParam::CanModify) GTEST_SKIP() << "read-only dataset";  // skips only from the test body
  auto ds = this->Open();
  // A handler refuses the post by raising. A new record has no Name, so the first Post fails and
  // the second, with a name filled in, goes through.
  ds->BeforePost = [](TDataSet* d) {
    if (d->FieldByName("Name")->AsString().empty()) DatabaseError("Name required");
  };
  ds->Insert();
  EXPECT_THROW(ds->Post(), EDatabaseError);
  EXPECT_EQ(ds->State(), dsInsert);
  ds->FieldByName("Name")->SetAsString("Ok");
  ds->Post();
  EXPECT_EQ(ds->State(), dsBrowse);
  // Removed so that the next failure comes from the required ID, which is null in a new record,
  // and not from this handler.
  ds->BeforePost = nullptr;
  ds->FieldByName("ID")->SetRequired(true);
  ds->Insert();
  // Setting daAbort makes Post raise EAbort in place of the database error. The insert stays
  // pending either way, so the test has to cancel it.
  ds->OnPostError = [](TDataSet*, EDatabaseError&, TDataAction& action) { action = daAbort; };
  EXPECT_THROW(ds->Post(), EAbort);
  EXPECT_EQ(ds->State(), dsInsert);
  ds->Cancel();
}

TYPED_TEST_P(DataSetProtocol, BookmarksReturnToTheirRecord) {
  if (!TypeParam::HasBookmarks) GTEST_SKIP() << "no bookmarks";
  auto ds = this->Open();
  ds->MoveBy(3);
  TBookmark mark = ds->GetBookmark();
  // Stops the test here, since the steps below depend on a usable bookmark.
  ASSERT_FALSE(mark.empty());
  ds->First();
  TBookmark first = ds->GetBookmark();
  // A negative result means that the first bookmark lies before the second: record 1 against
  // record 4.
  EXPECT_LT(ds->CompareBookmarks(first, mark), 0);
  ds->GotoBookmark(mark);
  EXPECT_EQ(this->ID(ds.get()), 4);
  EXPECT_TRUE(ds->BookmarkValid(mark));
  if (TypeParam::CanModify) {
    ds->First();
    ds->Insert();  // rows before it do not move the bookmark
    ds->FieldByName("ID")->SetAsInteger(0);
    ds->Post();
    ds->GotoBookmark(mark);
    EXPECT_EQ(this->ID(ds.get()), 4);
    // Deletes the marked record itself. Its bookmark must become invalid and raise, not lead to a
    // neighbouring record.
    ds->Delete();
    EXPECT_FALSE(ds->BookmarkValid(mark));
    EXPECT_THROW(ds->GotoBookmark(mark), EDatabaseError);
  }
}

TYPED_TEST_P(DataSetProtocol, CalculatedFieldsFollowTheRecord) {
  if (!TypeParam::CalcFields) GTEST_SKIP() << "no calculated fields";
  auto ds = this->Make();
  ds->InitFieldDefs();
  // The calculated field has to be in place before Open, so the test also creates the data fields
  // itself from their definitions.
  for (Integer i = 0; i < ds->FieldDefs()->Count(); ++i) ds->FieldDefs()->Items(i)->CreateField(ds.get(), ds.get());
  auto* twice = new TFloatField(ds.get());
  twice->SetFieldName("Twice");
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(ds.get());
  Integer calls = 0;
  // For a null Amount the handler assigns nothing, so the dataset must clear the calculated value
  // before each call. Otherwise record 2 would still show the 21 of record 1 (10.5 * 2).
  ds->OnCalcFields = [&](TDataSet* d) {
    ++calls;
    EXPECT_EQ(d->State(), dsCalcFields);
    TField* amount = d->FieldByName("Amount");
    if (!amount->IsNull()) d->FieldByName("Twice")->SetAsFloat(amount->AsFloat() * 2);
  };
  ds->Open();
  // Only a minimum is checked, which leaves a dataset free to recalculate as often as it needs.
  EXPECT_GT(calls, 0);
  EXPECT_DOUBLE_EQ(twice->AsFloat(), 21.0);
  ds->Next();
  EXPECT_TRUE(twice->IsNull());
  EXPECT_EQ(ds->State(), dsBrowse);
  if (TypeParam::CanModify) {
    ds->Edit();
    ds->FieldByName("Amount")->SetAsFloat(4);
    EXPECT_DOUBLE_EQ(twice->AsFloat(), 8.0);  // recalculated on change
    ds->Post();
    EXPECT_DOUBLE_EQ(twice->AsFloat(), 8.0);
  }
  // Only record 5 matches (50 * 2), so Locate must compute calculated values for the rows it
  // searches, not just for the current one.
  EXPECT_TRUE(ds->Locate("Twice", 100.0));
  EXPECT_EQ(this->ID(ds.get()), 5);
}

TYPED_TEST_P(DataSetProtocol, LocateFindsOrLeavesTheCurrentRecord) {
  auto ds = this->Open();
  ds->Next();
  struct TCase {
    const char* Fields;
    TVariant Values;
    TLocateOptions Options;
    // The ID expected after a hit; empty when nothing must be found.
    std::optional<Integer> Found;
  };
  // Several fields are separated by semicolons and take an array with one value each, and all of
  // them must match. Without options the comparison is exact, so "gamma" misses "Gamma". Field
  // names ignore case, null finds a null field, and the integer 30 matches a float field.
  std::vector<TCase> cases = {
      {"ID", 4, {}, 4},
      {"Name", "gamma", {}, {}},
      {"Name", "gamma", {loCaseInsensitive}, 3},
      {"Name", "Eps", {loPartialKey}, 5},
      {"name", "DEL", {loPartialKey, loCaseInsensitive}, 4},
      {"ID;Name", VarArrayOf({3, "Gamma"}), {}, 3},
      {"ID;Name", VarArrayOf({3, "Beta"}), {}, {}},
      {"Amount", TVariant::Null(), {}, 2},
      {"Amount", 30, {}, 3},
      {"ID", 42, {}, {}},
  };
  for (auto& c : cases) {
    // Each case starts on record 2, so a miss is seen by the ID still being 2. The null Amount
    // case also expects 2, and there only the returned flag tells a hit from a miss.
    ds->First();
    ds->Next();
    bool found = ds->Locate(c.Fields, c.Values, c.Options);
    EXPECT_EQ(found, c.Found.has_value()) << c.Fields << " " << VarToStr(c.Values);
    EXPECT_EQ(this->ID(ds.get()), c.Found.value_or(2)) << c.Fields << " " << VarToStr(c.Values);
  }
  // An unknown field name is an error, not a search without result.
  EXPECT_THROW(ds->Locate("Missing", 1), EDatabaseError);
}

TYPED_TEST_P(DataSetProtocol, LookupDoesNotMove) {
  auto ds = this->Open();
  ds->Next();
  EXPECT_EQ(VarToStr(ds->Lookup("ID", 3, "Name")), "Gamma");
  EXPECT_TRUE(ds->Lookup("ID", 9, "Name").IsNull());
  // Several result fields come back as an array in the order they were named; a single one comes
  // back as a plain value.
  TVariant both = ds->Lookup("Name", "Alpha", "ID;Amount");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(VarArrayGet(both, {0}).AsInteger(), 1);
  EXPECT_DOUBLE_EQ(VarArrayGet(both, {1}).AsDouble(), 10.5);
  EXPECT_EQ(this->ID(ds.get()), 2);
  // The step to record 3 shows that Lookup left the navigation position alone too, not just the
  // current field values.
  ds->Next();
  EXPECT_EQ(this->ID(ds.get()), 3);
}

// A new test must be added to this list as well as defined above, because googletest runs only
// registered names for each factory.
REGISTER_TYPED_TEST_SUITE_P(DataSetProtocol, NavigatesWithBofAndEof, EmptyDatasetIsBofAndEof,
                            OpenScrollCloseEventOrder, EditPostEventOrderAndValue, WritingOutsideEditModeRaises,
                            InsertCancelRestoresTheCurrentRecord, InsertGoesBeforeTheCurrentRecordAppendAtTheEnd,
                            InsertIntoEmptyAndCancel, DeleteMovesToTheNextRecord,
                            PostErrorKeepsTheEditAndMayBeAborted, BookmarksReturnToTheirRecord,
                            CalculatedFieldsFollowTheRecord, LocateFindsOrLeavesTheCurrentRecord,
                            LookupDoesNotMove);

}  // namespace plat::testing_ds
