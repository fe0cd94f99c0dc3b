// Multiple-value selections: the readable and the compact text, the table
// they fill, and the SQL condition built from it.
#include "CfgRegistry.h"
#include "ModuleTestSupport.h"
#include "ParamDialogFixture.h"
#include "uParamMultiValues.h"

namespace {

using namespace dialogtest;

using DialogMultiValues = TDialogFixture;

// The rows as "value1/value2/state" joined by " ".
std::string MultiValueRows(TXMLNodes* item) {
  std::string out;
  // Looked up without being created, so that this helper can run before a check that an item has
  // no table.
  TXMLNodes* table = item->NodeByName("MultiValues");
  TXMLNodes* records = table ? table->NodeByName("Records") : nullptr;
  // The row list may be missing; the loop then does not run and the result is an empty string.
  for (Integer i = 0; records && i < records->NodeCount(); ++i) {
    TXMLNodes* row = records->GetNode(i);
    out += (i ? " " : "") + row->GetValue("Value1") + "/" + row->GetValue("Value2") + "/" + row->GetValue("State");
  }
  return out;
}

// Writes a row straight into the table and creates the table where it is missing. No text is
// parsed, so tests can add states and values that the parser would refuse.
void AddMultiValueRow(TXMLNodes* item, const char* value1, const char* value2, Integer state) {
  TXMLNodes* row = GetMultiValuesNode(item)->NodeByName("Records", true)->CreateNode("Record");
  row->SetValue("Value1", value1);
  row->SetValue("Value2", value2);
  row->SetIntVal("State", state);
}

TEST_F(DialogMultiValues, ReadableTextsFillTheTable) {
  struct Case {
    const char* Text;
    bool Result;
    const char* MultiValueRows;
    bool PendingBound;
  };
  // States are 1 for a value, 2 for an excluded one, 3 for an upper bound, 4 for a lower bound and
  // 5 for a range. A lower bound followed by an upper one becomes one range, and a second lower
  // bound replaces the first: >=1, >=3, <=5 gives 3/5/5. A lower bound left open sets
  // LeftBoundDefined. One unreadable part refuses the whole text, so 1, x, 3 leaves not even a row
  // for 1.
  const Case cases[] = {
      {">=1, <=5", true, "1/5/5", false},
      {"1..5", true, "1/5/5", false},
      {">=1, >=3, <=5", true, "3/5/5", false},
      {"<=5", true, "5//3", false},
      {">=7", true, "7//4", true},
      {"1, <>2, 3 .. 4, -8", true, "1//1 2//2 3/4/5 -8//1", false},
      {"12", false, "", false},
      {" ", false, "", false},
      {"1, x, 3", false, "", false},
      {"1, -1", false, "", false},
      {"1..", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // Each case needs a new item, because parsing appends to the rows an item already has.
    TXMLNodes* item = AddObjectItem("goods");
    EXPECT_EQ(c.Result, ParseMultiValuesText(Context.get(), item, c.Text));
    EXPECT_EQ(c.MultiValueRows, MultiValueRows(item));
    EXPECT_EQ(c.Result, item->NodeByName("MultiValues") != nullptr);
    EXPECT_EQ(c.PendingBound, item->GetBoolVal("LeftBoundDefined"));
  }
}

// Parsing also writes the readable text to the user's settings, under the dialog's title and the
// short name with _МВ added. What is stored is the text of the whole table, not just of the last
// input.
TEST_F(DialogMultiValues, ReadableTextIsStoredForTheUser) {
  TXMLNodes* item = AddObjectItem("goods");
  ASSERT_TRUE(ParseMultiValuesText(Context.get(), item, "1, <>2, 3..4"));
  EXPECT_EQ("1, <>2, 3..4", GetMultiValuesText(Context.get(), item));
  ASSERT_TRUE(ParseMultiValuesText(Context.get(), item, "<=9"));
  EXPECT_EQ("1, <>2, 3..4, <=9", GetMultiValuesText(Context.get(), item)) << "rows are appended";
  qrv::TRegistryHelper settings;
  ASSERT_TRUE(settings.OpenUserPath(Session.Get(), "Отчёт"));
  EXPECT_EQ("1, <>2, 3..4, <=9", settings.ReadString("goods_МВ"));
  // A state the text has no form for is skipped, and the rows before it still read as they did.
  AddMultiValueRow(item, "5", "", 9);
  EXPECT_EQ("1, <>2, 3..4, <=9", GetMultiValuesText(Context.get(), item)) << "unknown state";
  ClearMultiValues(item);
  EXPECT_EQ("", GetMultiValuesText(Context.get(), item));
}

// In the compact text a bare number is included, ! excludes, < is an upper and > a lower bound,
// matching states 1 to 4.
TEST_F(DialogMultiValues, SelectionTextRoundTrips) {
  TXMLNodes* item = AddObjectItem("goods");
  SetParamSelection(item, "5,!7,<9,>2");
  EXPECT_EQ("5//1 7//2 9//3 2//4", MultiValueRows(item));
  EXPECT_TRUE(item->NodeByName("MultiValues")->HasFlag(qrv::xfTransient));
  // Emptied first, so that the text found afterwards must have been rebuilt from the rows.
  item->SetValue("Selection", "");
  UpdateParamSelection(item);
  EXPECT_EQ("5,!7,<9,>2", item->GetValue("Selection"));
  AddMultiValueRow(item, "", "", 1);
  // The compact text has no form for a range. The row 3 to 8 shrinks to 3, so reading that text
  // back would not restore the range.
  AddMultiValueRow(item, "3", "8", 5);
  UpdateParamSelection(item);
  EXPECT_EQ("5,!7,<9,>2,3", item->GetValue("Selection")) << "ranges lose their upper end";
  // An empty text clears the rows of an item that has a table, but does not create a table for one
  // that has none.
  SetParamSelection(item, "");
  EXPECT_EQ("", MultiValueRows(item));
  EXPECT_FALSE(HasMultiValues(item));
  TXMLNodes* plain = AddPlainItem("plain");
  SetParamSelection(plain, "");
  EXPECT_EQ(nullptr, plain->NodeByName("MultiValues")) << "an empty text makes no table";
}

TEST_F(DialogMultiValues, ConditionsMatchTheirRows) {
  struct Case {
    const char* What;
    std::vector<std::tuple<const char*, const char*, Integer>> MultiValueRows;
    const char* Condition;
  };
  // Included values gather in one list and are joined to ranges and bounds with "or"; the excluded
  // list is added with "and" and lets null through. Values are written from the parsed number, so
  // +05 becomes 5. A row with any part that is no integer is dropped whole: 3 goes because its
  // upper end is unreadable. State 7 is dropped as well, which leaves (ID in (2)).
  const Case cases[] = {
      {"mixed", {{"5", "", 1}, {"7", "", 1}, {"10", "20", 5}, {"3", "", 2}},
       "((ID in (5,7)) or (ID between 10 and 20)) and (not(ID in (3)) or (ID is null))"},
      {"excluded alone", {{"3", "", 2}}, "(not(ID in (3)) or (ID is null))"},
      {"bounds", {{"4", "", 3}, {"9", "", 4}}, "(ID <= 4) or (ID >= 9)"},
      {"written back in decimal", {{"+05", "", 1}}, "(ID in (5))"},
      {"values that are no integers are left out",
       {{"1) or (1=1", "", 1}, {"2", "", 1}, {"3", "0); drop table x", 5}, {"x", "", 2}, {"4", "", 7}},
       "(ID in (2))"},
      {"nothing usable", {{"1 or 1=1", "", 3}}, ""},
      {"no rows", {}, ""},
  };
  // With options of 0 the catalogue has no hierarchy, so a single value gives a plain list and not
  // the range of its subtree.
  Catalog->Options = 0;
  modtest::TLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TXMLNodes* item = AddObjectItem("goods");
    // Creates the table even for the case without rows. The item after the loop has no table at
    // all, and asking for its condition must not make one.
    GetMultiValuesNode(item);
    for (auto [v1, v2, state] : c.MultiValueRows) AddMultiValueRow(item, v1, v2, state);
    EXPECT_EQ(c.Condition, BuildMultiValuesCondition(Context.get(), item, "ID"));
  }
  EXPECT_FALSE(log.Lines().empty()) << "left-out values are logged";
  TXMLNodes* item = AddObjectItem("goods");
  EXPECT_EQ("", BuildMultiValuesCondition(Context.get(), item, "ID"));
  EXPECT_EQ(nullptr, item->NodeByName("MultiValues")) << "not created";
  AddMultiValueRow(item, "1", "", 1);
  EXPECT_EQ("", BuildMultiValuesCondition(Context.get(), item, ""));
  EXPECT_EQ("", BuildMultiValuesCondition(Context.get(), nullptr, "ID"));
}

// A row for a node of a hierarchy stands for everything below it. The same row 12 gives a range to
// 112 while the catalogue is hierarchical and a plain list once its options are 0.
TEST_F(DialogMultiValues, HierarchicalRowsCoverTheirSubtree) {
  TXMLNodes* item = AddObjectItem("goods");
  AddMultiValueRow(item, "12", "", 0);
  EXPECT_EQ("(ID between 12 and 112)", BuildMultiValuesCondition(Context.get(), item, "ID"));
  Catalog->Options = 0;
  EXPECT_EQ("(ID in (12))", BuildMultiValuesCondition(Context.get(), item, "ID"));
  Catalog->Options = 0x04;
  // Without a class id there is no module to ask for the subtree, so the row counts as a single
  // value although the options are no longer 0.
  item->SetValue("CLSID", "");
  EXPECT_EQ("(ID in (12))", BuildMultiValuesCondition(Context.get(), item, "ID")) << "no owning module";
}

}  // namespace
