// Ranges of the in-memory dataset (direct, entered through the fields and
// kept in step with a master), and the value filters per field with their
// lists of distinct values.
#include "StaticSet.h"

#include "DataSet.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace qrv;
using plat::Construct;
using plat::TOwned;

namespace {

// One staff record. A null Name means the field is never assigned, which leaves it null in the
// set.
struct TStaffRow {
  Integer ID = 0;
  const char* Dept = nullptr;
  const char* Name = nullptr;
};

// The expected results below rest on these rows: Sales holds 1, 3 and 6, IT holds 2 and 4, HR
// holds 5. "Ivanov" occurs twice and record 5 has no name, which gives the value lists a duplicate
// and an empty value.
const TStaffRow StaffRows[] = {{1, "Sales", "Ivanov"}, {2, "IT", "Petrov"},  {3, "Sales", "Sidorov"},
                               {4, "IT", "Abramov"},   {5, "HR", nullptr},   {6, "Sales", "Ivanov"}};

// Returns the set closed, with its order already chosen, so a caller can still attach a master or
// use it to try calls on a closed set. An empty index means no order fields.
TOwned<TStaticSet> NewStaffSet(const AnsiString& index) {
  TOwned<TStaticSet> set(Construct<TStaticSet>());
  set->FieldDefs()->Add("ID", plat::ftInteger);
  set->FieldDefs()->Add("Dept", plat::ftString, 10);
  set->FieldDefs()->Add("Name", plat::ftString, 10);
  set->SetIndexFieldNames(index);
  return set;
}

// Needs an open set. Each row is posted on its own, so an index places it as it arrives, and the
// cursor ends on the first visible record.
void FillStaff(TStaticSet* set) {
  for (const TStaffRow& r : StaffRows) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(r.ID);
    set->FieldByName("Dept")->SetAsString(r.Dept);
    if (r.Name) set->FieldByName("Name")->SetAsString(r.Name);
    set->Post();
  }
  set->First();
}

// Walks the records that ranges and filters let through and sorts their IDs, so the expectations
// do not depend on the index in use. The walk leaves the cursor at the end.
std::vector<Integer> VisibleIDs(TStaticSet* set) {
  std::vector<Integer> ids;
  for (set->First(); !set->Eof(); set->Next()) ids.push_back(set->FieldByName("ID")->AsInteger());
  std::sort(ids.begin(), ids.end());
  return ids;
}

class StaticRangeTest : public testing::Test {
 protected:
  // The event handlers are attached after the rows are in, so RangeEvents counts range operations
  // of the test itself and nothing from the filling.
  void Open(const AnsiString& index) {
    Set = NewStaffSet(index);
    Set->Open();
    FillStaff(Set.get());
    // Both the before and the after event add one, so a completed range operation raises
    // RangeEvents by two.
    Set->BeforeOperation = [this](plat::TDataSet*, TRecordOperation op) {
      if (op == roRange) ++RangeEvents;
    };
    Set->AfterOperation = [this](plat::TDataSet*, TRecordOperation op) {
      if (op == roRange) ++RangeEvents;
    };
  }
  Integer RangeEvents = 0;
  TOwned<TStaticSet> Set;
};

TEST_F(StaticRangeTest, ScopeOverTheFirstOfTwoOrderFields) {
  Open("Dept;Name");
  // One value bounds Dept alone and leaves Name, the second order field, free. The result is the
  // number of records in the scope: 1, 3 and 6 make three.
  EXPECT_EQ(3, Set->SetScope({"Sales"}));
  EXPECT_EQ((std::vector<Integer>{1, 3, 6}), VisibleIDs(Set.get()));
  EXPECT_EQ(2, RangeEvents);
  const TConstValue from[] = {"HR"};
  const TConstValue to[] = {"IT"};
  // Both ends belong to the range: "HR" brings in record 5 and "IT" records 2 and 4, while "Sales"
  // sorts after the upper bound.
  Set->SetRange(from, to);
  EXPECT_EQ((std::vector<Integer>{2, 4, 5}), VisibleIDs(Set.get()));
  Set->CancelRange();
  EXPECT_EQ(0, Set->StartRangeCount());
  EXPECT_EQ(0, Set->EndRangeCount());
  EXPECT_EQ(6, Set->RecordCount());
  // The scope, the range and the cancel are three operations with two events each, so the count is
  // 6.
  EXPECT_EQ(6, RangeEvents);
}

TEST_F(StaticRangeTest, WithoutIndexFieldsRangesDoNothing) {
  Open("");
  // With no order fields there is nothing to compare a bound with, so the scope is ignored, all 6
  // records stay visible and no range event is raised.
  EXPECT_EQ(6, Set->SetScope({"Sales"}));
  EXPECT_EQ(0, RangeEvents);
  TOwned<TStaticSet> closed = NewStaffSet("ID");
  // On a closed set the calls differ: SetScope and CancelRange raise, while SetRangeStart and
  // ApplyRange below return quietly.
  EXPECT_THROW(closed->SetScope({1}), plat::EDatabaseError);
  EXPECT_THROW(closed->CancelRange(), plat::EDatabaseError);
  closed->SetRangeStart();  // nothing on a closed set
  closed->ApplyRange();
}

TEST_F(StaticRangeTest, BoundsEnteredThroughTheFields) {
  Open("ID");
  // In the key state, field assignments go to the bound being entered and not to the current
  // record. SetRangeEnd then switches the assignments over to the upper bound.
  Set->SetRangeStart();
  EXPECT_EQ(plat::dsSetKey, Set->State());
  Set->FieldByName("ID")->SetAsInteger(2);
  Set->SetRangeEnd();
  Set->FieldByName("ID")->SetAsInteger(4);
  EXPECT_EQ(1, Set->StartRangeCount());
  // Applying takes the entered bounds 2 and 4, returns the set to browsing and shows both end
  // records as well as the one between.
  Set->ApplyRange();
  EXPECT_EQ(plat::dsBrowse, Set->State());
  EXPECT_EQ((std::vector<Integer>{2, 3, 4}), VisibleIDs(Set.get()));
  // A posted record that leaves the range disappears.
  Set->First();
  // The current record is ID 2, the first in the range 2..4. Posting it as 9 puts it outside, so 3
  // and 4 are left.
  Set->Edit();
  Set->FieldByName("ID")->SetAsInteger(9);
  Set->Post();
  EXPECT_EQ((std::vector<Integer>{3, 4}), VisibleIDs(Set.get()));
}

// ---- master and detail ----------------------------------------------------------------------

class StaticMasterTest : public testing::Test {
 protected:
  // Builds a master with three departments and links the detail to it on Dept. The order matters:
  // the master has rows and the source has its dataset before the detail is opened.
  void SetUp() override {
    Master->FieldDefs()->Add("Dept", plat::ftString, 10);
    Master->SetIndexFieldNames("Dept");
    Master->Open();
    for (const char* d : {"HR", "IT", "Sales"}) {
      Master->Append();
      Master->FieldByName("Dept")->SetAsString(d);
      Master->Post();
    }
    Master->First();
    Source->SetDataSet(Master.get());
    Detail->SetMasterFields("Dept");
    Detail->SetMasterSource(Source.get());
    Detail->Open();
    // The link limits the detail to the master's department when it opens. The range is lifted
    // here so that rows of all departments can be filled in.
    Detail->CancelRange();
    FillStaff(Detail.get());
    // Moving the master again brings the link's range back, so each test starts with the detail on
    // "HR", the first department in the master's order.
    Master->First();
  }
  // Members are destroyed in reverse order, so the detail goes first, then the source, then the
  // master.
  TOwned<TStaticSet> Master{Construct<TStaticSet>()};
  TOwned<plat::TDataSource> Source{Construct<plat::TDataSource>()};
  TOwned<TStaticSet> Detail = NewStaffSet("Dept;Name");
};

TEST_F(StaticMasterTest, DetailFollowsTheMasterRecord) {
  EXPECT_EQ((std::vector<Integer>{5}), VisibleIDs(Detail.get()));
  // Moving the master is all it takes: the detail's range follows from "HR" to "IT" without a call
  // on the detail.
  Master->Next();
  EXPECT_EQ((std::vector<Integer>{2, 4}), VisibleIDs(Detail.get()));
  Master->Last();
  EXPECT_EQ((std::vector<Integer>{1, 3, 6}), VisibleIDs(Detail.get()));
  Detail->Append();  // a new detail record takes the master's key
  EXPECT_ANSI_EQ("Sales", Detail->FieldByName("Dept")->AsString());
  Detail->FieldByName("ID")->SetAsInteger(7);
  Detail->Post();
  EXPECT_EQ((std::vector<Integer>{1, 3, 6, 7}), VisibleIDs(Detail.get()));
  Master->Close();  // the link is disabled: every record shows
  // The six staff rows and the one added above are visible together once the closed master no
  // longer limits them.
  EXPECT_EQ(7, Detail->RecordCount());
}

TEST_F(StaticMasterTest, CheckMasterKeepsTheDetailWhenTheKeyStaysTheSame) {
  Master->Edit();  // two masters with the same key
  Master->Post();
  // The master's index on Dept places the second "HR" next to the first, so one Next goes from one
  // to the other and a second Next reaches "IT".
  Master->Append();
  Master->FieldByName("Dept")->SetAsString("HR");
  Master->Post();
  Master->First();
  // With this option the detail compares the master's key with the one it already shows and
  // applies the range again only when they differ.
  Detail->SetOptions(Detail->Options() + sdoCheckMaster);
  Detail->Last();
  Integer applied = 0;
  // The handler is attached after the detail has settled on the first "HR", so the count covers
  // just the two master moves that follow.
  Detail->AfterOperation = [&](plat::TDataSet*, TRecordOperation op) {
    if (op == roRange) ++applied;
  };
  Master->Next();  // the other "HR" master
  EXPECT_ANSI_EQ("HR", Master->FieldByName("Dept")->AsString());
  EXPECT_EQ(0, applied);
  Master->Next();
  EXPECT_EQ(1, applied);
  EXPECT_EQ((std::vector<Integer>{2, 4}), VisibleIDs(Detail.get()));
}

TEST_F(StaticMasterTest, AMasterSourceOfTheSetItselfIsRefused) {
  plat::TDataSource own;
  own.SetDataSet(Detail.get());
  // A set cannot be its own master. The refusal comes before the link is changed, so the former
  // source is still in place.
  EXPECT_THROW(Detail->SetMasterSource(&own), plat::EDatabaseError);
  EXPECT_EQ(Source.get(), Detail->MasterSource());
  Source.reset();  // a freed source lets go of the detail
  EXPECT_EQ(nullptr, Detail->MasterSource());
}

// ---- value filters per field ----------------------------------------------------------------------

class StaticFieldFilterTest : public testing::Test {
 protected:
  // Opens the staff set in ID order, so position i of the list holds the record with ID i + 1. The
  // tests use this when they take a record from DataList().
  void SetUp() override {
    Set = NewStaffSet("ID");
    Set->Open();
    FillStaff(Set.get());
  }
  plat::TField* Name() { return Set->FieldByName("Name"); }
  TOwned<TStaticSet> Set;
  TOwned<TAnsiStrings> Values{Construct<TAnsiStrings>()};
};

TEST_F(StaticFieldFilterTest, DistinctValuesWithEmptyAndFilledItems) {
  // Five records have a name, but "Ivanov" occurs twice, so there are four distinct names. The
  // items for filled and empty values come on top and make six.
  Set->GetFieldValues(Name(), Values.get(), 2);
  ASSERT_EQ(6, Values->Count());
  const char* texts[] = {"(заполненные)", "(пустые значения)", "Abramov", "Ivanov", "Petrov", "Sidorov"};
  for (Integer i = 0; i < 6; ++i) EXPECT_ANSI_EQ(texts[i], Values->Strings(i)) << i;
  // The two special items carry filter constants in place of a record. An ordinary item carries
  // the address of a record that holds its value, and for "Ivanov" that is the first record and
  // not the sixth.
  EXPECT_EQ(FieldFilterFilled, Values->GetObjectValue(0));
  EXPECT_EQ(FieldFilterEmpty, Values->GetObjectValue(1));
  // Each value with the first record that holds it.
  EXPECT_EQ(reinterpret_cast<NativeInt>(Set->DataList()->Items(0)), Values->GetObjectValue(3));
  Set->GetFieldValues(Set->FieldByName("Dept"), Values.get(), 0);
  EXPECT_EQ(3, Values->Count());  // no empty values, no special items
}

TEST_F(StaticFieldFilterTest, ListRecordAndEmptyFilters) {
  // The filter list is put together from a value list, because each text needs the record address
  // that goes with it. IndexOf finds the item, and text and address are copied as a pair.
  Set->GetFieldValues(Name(), Values.get(), 0);
  TOwned<TAnsiStrings> chosen(Construct<TAnsiStrings>());
  for (const char* name : {"Ivanov", "Petrov"}) {
    Integer i = Values->IndexOf(name);
    chosen->AddObjectValue(Values->Strings(i), Values->GetObjectValue(i));
  }
  // The last argument says how to read the second: true means it is a list of values, false means
  // a single record or one of the special constants.
  Set->SetFieldFilter(Name(), reinterpret_cast<NativeInt>(chosen.get()), true);
  EXPECT_EQ((std::vector<Integer>{1, 2, 6}), VisibleIDs(Set.get()));
  Set->GetFieldValues(Name(), Values.get(), 1);  // the filter's own list
  EXPECT_EQ(2, Values->Count());
  // Position 2 holds record 3, whose Dept is "Sales", so the filter accepts records with the same
  // Dept. Of 1, 2 and 6, which pass the name filter, record 2 is in IT and drops out.
  Set->SetFieldFilter(Set->FieldByName("Dept"), reinterpret_cast<NativeInt>(Set->DataList()->Items(2)), false);
  EXPECT_EQ((std::vector<Integer>{1, 6}), VisibleIDs(Set.get()));  // both filters hold
  // A value of 0 removes the filter of that field alone. The name filter stays until the next line
  // replaces it.
  Set->SetFieldFilter(Set->FieldByName("Dept"), 0, false);
  Set->SetFieldFilter(Name(), FieldFilterEmpty, false);
  EXPECT_EQ((std::vector<Integer>{5}), VisibleIDs(Set.get()));
  Set->SetFieldFilter(Name(), FieldFilterFilled, false);
  EXPECT_EQ(5u, VisibleIDs(Set.get()).size());
  // The filters work by marking records as filtered out and excluding that state from the visible
  // list. The bit stays in the exclude state while a field filter is left.
  EXPECT_NE(0, Set->DataList()->ExcludeState() & rsFilteredOut);
  Set->SetFieldFilter(Name(), 0, false);  // the last one goes
  EXPECT_FALSE(Set->HasFieldFilters());
  EXPECT_EQ(0, Set->DataList()->ExcludeState() & rsFilteredOut);
  EXPECT_EQ(6, Set->RecordCount());
}

TEST_F(StaticFieldFilterTest, CalculatedIntegerFieldsCompareByText) {
  // The field structure can change only while the set is closed. Closing also lets the six rows
  // go, which is why they are filled in again after the reopening.
  Set->Close();
  // A persistent field is made from every definition first, so that ID, Dept and Name exist
  // alongside the calculated field added next.
  for (Integer i = 0; i < Set->FieldDefs()->Count(); ++i)
    Set->FieldDefs()->Items(i)->CreateField(Set.get(), Set.get());
  auto* odd = new plat::TIntegerField(Set.get());
  odd->SetFieldName("Odd");
  odd->SetFieldKind(plat::fkCalculated);
  odd->SetDataSet(Set.get());
  Set->OnCalcFields = [](plat::TDataSet* ds) {
    ds->FieldByName("Odd")->SetAsInteger(ds->FieldByName("ID")->AsInteger() % 2);
  };
  Set->Open();
  FillStaff(Set.get());
  Set->SetFieldFilter(odd, FieldFilterEmpty, false);  // not a TInt32Field: zero counts as empty
  EXPECT_EQ((std::vector<Integer>{2, 4, 6}), VisibleIDs(Set.get()));
  // The list holds both "0" and "1" although the filter in force shows only even IDs, so hidden
  // records contribute their values too.
  Set->GetFieldValues(odd, Values.get(), 0);
  EXPECT_EQ(2, Values->Count());  // calculated: no item for empty values
  // The item for "1" carries a record with an odd ID. The filter takes that record's text "1" and
  // accepts the records whose calculated text is the same.
  Set->SetFieldFilter(odd, Values->GetObjectValue(Values->IndexOf("1")), false);
  EXPECT_EQ((std::vector<Integer>{1, 3, 5}), VisibleIDs(Set.get()));
}

}  // namespace

// ---- grouped aggregates ---------------------------------------------------------------------

namespace {

// One source record. An Amount without a value is left unassigned and so is null in the source
// set.
struct TGroupSourceRow {
  Integer Dept = 0;
  std::optional<double> Amount;
};

// Returns the source open and unordered, with the records in the order of the rows given.
TOwned<TStaticSet> GroupSource(const std::vector<TGroupSourceRow>& rows) {
  TOwned<TStaticSet> source(Construct<TStaticSet>());
  source->FieldDefs()->Add("Dept", plat::ftInteger);
  source->FieldDefs()->Add("Amount", plat::ftFloat);
  source->Open();
  for (const TGroupSourceRow& r : rows) {
    source->Append();
    source->FieldByName("Dept")->SetAsInteger(r.Dept);
    if (r.Amount) source->FieldByName("Amount")->SetAsFloat(*r.Amount);
    source->Post();
  }
  return source;
}

class StaticGroupDataTest : public testing::Test {
 protected:
  // Target fields that a mapping does not mention stay null. In Rows() a null Cnt gives empty text
  // and a null Total gives "0", as double fields do.
  void SetUp() override {
    Target->FieldDefs()->Add("Dept", plat::ftInteger);
    Target->FieldDefs()->Add("Total", plat::ftFloat);
    Target->FieldDefs()->Add("Cnt", plat::ftInteger);
    Target->FieldDefs()->Add("Note", plat::ftString, 10);
    Target->Open();
  }
  // "Dept:Total:Cnt" of each record in Dept order.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (Target->First(); !Target->Eof(); Target->Next())
      rows.push_back(Target->FieldByName("Dept")->AsString() + ":" + Target->FieldByName("Total")->AsString() + ":" +
                     Target->FieldByName("Cnt")->AsString());
    // The sort is on text and not on the number. The two agree here because the keys compared
    // within one test have the same number of digits.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  TOwned<TStaticSet> Target{Construct<TStaticSet>()};
};

TEST_F(StaticGroupDataTest, SumsAndCountsPerKey) {
  auto source = GroupSource({{10, 1}, {10, 2}, {10, 3}, {20, 5}});
  Integer pumps = 0;
  Target->AfterOperation = [&](plat::TDataSet*, TRecordOperation op) {
    if (op == roPump) ++pumps;
  };
  // The mapping is a list separated by semicolons: KEYS names the key fields, and each other part
  // assigns an expression or an aggregate to a target field. For key 10 the sum is 1 + 2 + 3 = 6
  // over three records.
  Target->GroupData(source.get(), "KEYS=Dept; Total=SUM(Amount); Cnt=COUNT(*)");
  EXPECT_EQ((std::vector<std::string>{"10:6:3", "20:5:1"}), Rows());
  // The whole run counts as one pump operation, however many source records and groups it handles.
  EXPECT_EQ(1, pumps);
  // A second run adds to what is there.
  Target->GroupData(source.get(), "KEYS=Dept; Total=SUM(Amount); Cnt=COUNT(*)");
  // The second run finds the records by their keys and adds to them: 6 + 6 = 12 and 3 + 3 = 6 for
  // key 10. No second record with the same key appears.
  EXPECT_EQ((std::vector<std::string>{"10:12:6", "20:10:2"}), Rows());
}

TEST_F(StaticGroupDataTest, AggregateKinds) {
  struct TCase {
    const char* Mapping;
    std::vector<TGroupSourceRow> Source;
    const char* Row;
  };
  // Each row is chosen so that a simpler calculation would show. A maximum starting from 0 would
  // miss -3. Averaging step by step would turn 1, 2, 3 into 2.25 in place of 2. Counting records
  // in place of amounts would give 3 and not 2.
  const TCase cases[] = {
      {"KEYS=Dept; Total=MAX(Amount)", {{1, -5}, {1, -3}}, "1:-3:"},
      {"KEYS=Dept; Total=MIN(Amount)", {{1, 4}, {1, 2}}, "1:2:"},
      {"KEYS=Dept; Total=AVG(Amount)", {{1, 1}, {1, 2}, {1, 3}}, "1:2:"},  // the mean of all three
      {"KEYS=Dept; Cnt=COUNT(Amount)", {{1, 1}, {1, {}}, {1, 3}}, "1:0:2"},  // the null is not counted
      {"KEYS=Dept; Total=Amount * 2", {{1, 4}}, "1:8:"},
  };
  for (const TCase& c : cases) {
    // CLEAR empties the target first. Without it, the cases, which all use key 1, would add to
    // each other's results.
    Target->GroupData(GroupSource(c.Source).get(), AnsiString("CLEAR; ") + c.Mapping);
    EXPECT_EQ((std::vector<std::string>{c.Row}), Rows()) << c.Mapping;
  }
}

TEST_F(StaticGroupDataTest, ConditionsQuotesAndErrors) {
  auto source = GroupSource({{10, 1}, {20, 2}});
  Target->GroupData(source.get(), "KEYS=Dept; Total=SUM(Amount)");
  auto more = GroupSource({{10, 5}, {30, 7}});
  // Key 10 exists and grows from 1 to 6. Key 30 has no record in the target and INSERT=FALSE keeps
  // it from being added, while 20 is not in this source and stays as it was.
  Target->GroupData(more.get(), "INSERT=FALSE; KEYS=Dept; Total=SUM(Amount)");  // updates only
  EXPECT_EQ((std::vector<std::string>{"10:6:", "20:2:"}), Rows());
  // The semicolon inside the quotes belongs to the text and does not end the part of the mapping.
  Target->GroupData(more.get(), "CLEAR; KEYS=Dept; Note='a;b'");
  Target->First();
  EXPECT_ANSI_EQ("a;b", Target->FieldByName("Note")->AsString());
  EXPECT_EQ(2, Target->RecordCount());
  try {
    Target->GroupData(more.get(), "KEYS=Dept; Note='open");
    FAIL() << "an open quote went through";
  } catch (const plat::Exception& e) {
    EXPECT_ANSI_EQ("Незаконченная строка", AnsiString(e.Message()));
  }
  try {
    // Dept needs no explicit pair because the source has a field of the same name. The source has
    // no Note and the mapping gives it no expression, so the key cannot be matched.
    Target->GroupData(more.get(), "KEYS=Note; Total=SUM(Amount)");
    FAIL() << "a key without a pair went through";
  } catch (const plat::Exception& e) {
    EXPECT_ANSI_EQ("Ключевое поле 'Note' не имеет пары", AnsiString(e.Message()));
  }
  // The name starts with SUM but is a different word. It must be matched as a whole, or this would
  // pass as a sum.
  EXPECT_THROW(Target->GroupData(more.get(), "KEYS=Dept; Total=SUMMARY(Amount)"), plat::Exception);  // no aggregate
  // The two records from the last good run are still there: none of the three refused mappings
  // added or removed one.
  EXPECT_EQ(2, Target->RecordCount());
}

}  // namespace

// ---- groups ------------------------------------------------------------------------------------

namespace {

TEST(StaticGroups, HeadersCollapseExpandAndTitleTheirGroup) {
  TOwned<TStaticSet> set = NewStaffSet("ID");
  // Grouping has to be allowed by the option, which is set here before the set opens. The group
  // fields themselves may be chosen on an open set.
  set->SetOptions(set->Options() + sdoAllowGroups);
  set->Open();
  FillStaff(set.get());
  set->SetGroupFieldNames("Dept");
  ASSERT_NE(nullptr, set->DataManager()->Groups());
  EXPECT_EQ(3, set->RecordCount());  // collapsed: the headers only
  set->First();
  // The lowest bit of the record state marks a group header. Headers are at level 0 and the
  // records below them at level 1.
  EXPECT_EQ(1, set->CurrentRecordState() & 1);
  EXPECT_EQ(0, set->CurrentRecordLevel());
  std::vector<std::string> titles;
  for (set->First(); !set->Eof(); set->Next()) titles.push_back(set->CurrentGroupString());
  // The titles are sorted before the comparison, so the test does not depend on the order in which
  // the groups appear.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ((std::vector<std::string>{"Dept: HR (элементов: 1)", "Dept: IT (элементов: 2)",
                                      "Dept: Sales (элементов: 3)"}),
            titles);
  ASSERT_TRUE(set->Locate("Dept", "Sales"));
  // False expands the group of the current header and true collapses it. Expanding Sales adds its
  // 3 members to the 3 headers, which makes 6.
  set->ChangeRecordState(false);
  EXPECT_EQ(6, set->RecordCount());
  set->Next();  // a member of Sales
  EXPECT_EQ(0, set->CurrentRecordState() & 1);
  EXPECT_EQ(1, set->CurrentRecordLevel());
  // Goes from a member to the header of its own group, so that the collapse below acts on Sales
  // again.
  set->GotoGroupRecord();
  EXPECT_EQ(1, set->CurrentRecordState() & 1);
  EXPECT_ANSI_EQ("Dept: Sales (элементов: 3)", set->CurrentGroupString());
  set->ChangeRecordState(true);
  EXPECT_EQ(3, set->RecordCount());
}

}  // namespace
