/*
 * Drives an in-memory record set through the text commands a grid client would send, and checks
 * both the answers and the set's own index methods. Each test starts from the same five open rows.
 * Ask packs a command and its values into an XML tree, passes it to HandleRequest and returns that
 * same tree, which now also carries the answer. Filtering takes two steps, because ApplyFilter
 * needs the identifier that an earlier FilterValues request attached to the department's text.
 */
#include "ImageStaticSet.h"

#include "PrintAnsi.h"
#include "XMLTree.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace qrv;
using plat::Integer;
using plat::TOwned;

// Five rows: ID 1..5, Dept A, B, A, B, A.
class ImageStaticSetTest : public testing::Test {
 protected:
  void SetUp() override {
    Set->FieldDefs()->Add("ID", plat::ftInteger);
    Set->FieldDefs()->Add("Name", plat::ftString, 100);
    Set->FieldDefs()->Add("Dept", plat::ftString, 20);
    Set->SetOptions(Set->Options() + sdoAllowGroups);
    Set->Open();
    for (Integer id = 1; id <= 5; ++id) {
      Set->Append();
      Set->FieldByName("ID")->SetAsInteger(id);
      Set->FieldByName("Name")->SetAsString("name" + std::to_string(id));
      Set->FieldByName("Dept")->SetAsString(id % 2 ? "A" : "B");
      Set->Post();
    }
  }
  // Request and answer share one tree, so a test reads results from the object it sent. A refused
  // command is a nonfatal failure, and the caller still gets the tree back.
  std::unique_ptr<TXMLNodes> Ask(const char* command,
                                 std::initializer_list<std::pair<const char*, AnsiString>> values = {}) {
    auto tree = std::make_unique<TXMLNodes>();
    tree->SetValue("Command", command);
    for (const auto& [name, value] : values) tree->SetValue(name, value);
    EXPECT_TRUE(Set->HandleRequest(tree.get()));
    return tree;
  }
  // The IDs of the answered records.
  static AnsiString Ids(TXMLNodes* answer) {
    AnsiString out;
    TXMLNodes* records = answer->NodeByName("RecordSet\\Records", false);
    // An answer without a Records node ends the loop at once and gives an empty string, which the
    // paging test expects for a start past the end.
    for (Integer i = 0; records && i < records->NodeCount(); ++i)
      out += (i ? "," : "") + records->GetNode(i)->NodeByName("Data", false)->Strings(0);
    return out;
  }
  // The identifier the client gets for a department's filter value.
  NativeInt FilterId(const char* dept) {
    // This request also makes the set keep a sample record per distinct value, which
    // FilterBufCount later reports. The identifier is the object value on the line whose text is
    // the department; -1 means no such line.
    auto values = Ask("FilterValues", {{"FieldName", "Dept"}});
    TXMLNodes* lines = values->NodeByName("Values", false);
    const Integer at = lines->IndexOf(dept);
    EXPECT_GE(at, 0) << dept;
    return at >= 0 ? lines->GetObjectValue(at) : -1;
  }
  // Takes the identifier separately so that a test can change the records between asking for it
  // and applying it.
  void ApplyDept(const char* dept, NativeInt id) {
    auto tree = std::make_unique<TXMLNodes>();
    tree->SetValue("Command", "ApplyFilter");
    tree->NodeByName("Fields", true)->CreateNode("Dept")->AddObjectValue(dept, id);
    ASSERT_TRUE(Set->HandleRequest(tree.get()));
  }
  // Shows only department dept through the grid's filter commands.
  void FilterDept(const char* dept) { ApplyDept(dept, FilterId(dept)); }

  TOwned<TImageStaticSet> Set{plat::Construct<TImageStaticSet>()};
};

TEST_F(ImageStaticSetTest, ImageIndexesCountVisibleRecordsOnly) {
  for (Integer i = 0; i < 5; ++i) {
    EXPECT_EQ(Set->RecordIndexFromImage(i, 0), i);
    EXPECT_EQ(Set->ImageIndexFromRecord(i), i);
  }
  // Department B leaves IDs 2 and 4 visible, which sit at list positions 1 and 3. Image index 1
  // therefore maps to position 3 and back, while image index 2 has no record and gives -1.
  FilterDept("B");
  EXPECT_EQ(Set->RecordCount(), 2);
  EXPECT_EQ(Set->RecordIndexFromImage(0, 0), 1) << "image index 0 is list position 1";
  EXPECT_EQ(Set->RecordIndexFromImage(1, 0), 3);
  EXPECT_EQ(Set->RecordIndexFromImage(2, 0), -1);
  EXPECT_EQ(Set->ImageIndexFromRecord(3), 1);
  EXPECT_EQ(Set->ImageIndexFromRecord(-1), -1);
  EXPECT_ANSI_EQ(Ids(Ask("GetRecords").get()), "2,4");
  auto cleared = Ask("ApplyFilter");
  EXPECT_EQ(cleared->GetIntVal("RecordCount"), 5);
  EXPECT_EQ(Set->FilterBufCount(), 0) << "a filter without fields drops the samples";
}

TEST_F(ImageStaticSetTest, FilterSamplesOutliveTheirRecords) {
  const NativeInt b = FilterId("B");
  EXPECT_EQ(Set->FilterBufCount(), 2);
  ASSERT_TRUE(Set->GotoRecordIndex(1));
  Set->Delete();
  // The first deletion removed ID 2 and left 1, 3, 4, 5, so ID 4 is now at position 2, not 3.
  ASSERT_TRUE(Set->GotoRecordIndex(2));
  Set->Delete();
  // The identifier was obtained before the deletions and must still be accepted, although no B
  // record is left to match.
  ApplyDept("B", b);
  EXPECT_EQ(Set->RecordCount(), 0) << "the sample is a copy, not the deleted record";
}

TEST_F(ImageStaticSetTest, GetRecordsPagesOverVisibleRecords) {
  struct Case {
    const char* First;
    const char* Count;
    const char* Ids;
  };
  // First is a zero-based position and a Count of 0 sets no limit: First 2 gives IDs 3, 4, 5, and
  // First 1 with Count 2 gives IDs 2, 3. RecordCount stays at the full 5, whatever the page holds.
  for (Case c : {Case{"2", "0", "3,4,5"}, Case{"1", "2", "2,3"}, Case{"7", "0", ""}}) {
    auto answer = Ask("GetRecords", {{"First", c.First}, {"Count", c.Count}});
    EXPECT_ANSI_EQ(Ids(answer.get()), c.Ids) << c.First;
    EXPECT_EQ(answer->GetIntVal("RecordCount"), 5);
  }
  EXPECT_EQ(Ask("GetRecords", {{"First", "7"}})->NodeByName("RecordSet", false), nullptr)
      << "past the end only the count is answered";
  auto page = Ask("GetRecords", {{"Count", "1"}});
  TXMLNodes* data = page->NodeByName("RecordSet\\Records", false)->GetNode(0);
  EXPECT_EQ(data->NodeByName("Data", false)->GetObjectValue(0), 1);
  EXPECT_EQ(data->NodeByName("Data", false)->Tag(), 7);
}

TEST_F(ImageStaticSetTest, FieldWidthsAreCapped) {
  // The caps differ by source: the width taken from a text field's size stops at 32, while an
  // explicitly set display width may go up to 96.
  Set->FieldByName("Dept")->SetDisplayWidth(200);
  auto answer = Ask("GetFields");
  TXMLNodes* fields = answer->NodeByName("Fields", false);
  ASSERT_EQ(fields->NodeCount(), 3);
  EXPECT_EQ(fields->GetNode(0)->GetIntVal("Width"), 7);
  EXPECT_EQ(fields->GetNode(1)->GetIntVal("Width"), 32) << "a 100-character text";
  EXPECT_EQ(fields->GetNode(2)->GetIntVal("Width"), 96) << "a display width of 200";
}

TEST_F(ImageStaticSetTest, PostCreateDeleteAndTexts) {
  auto created = Ask("CreateRecord");
  EXPECT_EQ(Set->RecordCount(), 5) << "a created record is not kept";
  EXPECT_TRUE(created->NodeByName("RecordSet\\Records", false)->IsGroup());

  auto tree = std::make_unique<TXMLNodes>();
  tree->SetValue("Command", "PostRecord");
  tree->SetValue("RecordIndex", "1");
  TXMLNodes* attributes = tree->NodeByName("RecordSet\\Attributes", true);
  attributes->Add("Name");
  attributes->Add("Dept");
  TXMLNodes* data = tree->NodeByName("RecordSet\\Records", true)->CreateNode("Record")->CreateNode("Data");
  data->Add("renamed");
  data->Add("");
  ASSERT_TRUE(Set->HandleRequest(tree.get()));
  auto text = Ask("GetFieldText", {{"RecordIndex", "1"}, {"FieldName", "Name"}});
  EXPECT_ANSI_EQ(text->GetValue("Text"), "renamed");
  EXPECT_TRUE(Ask("GetFieldText", {{"RecordIndex", "1"}, {"FieldName", "Dept"}})->GetValue("Text").empty())
      << "an empty line clears the field";

  // The tree still holds RecordIndex 1 and the field values, so the same request now inserts at
  // position 1 instead of changing the record there.
  tree->SetBoolVal("NewRecord", true);
  ASSERT_TRUE(Set->HandleRequest(tree.get()));
  EXPECT_EQ(tree->GetIntVal("RecordCount"), 6);
  // The order was 1, new, 2, 3, 4, 5. Without ID 1 it is new, 2, 3, 4, 5, which puts key 4 at
  // position 3.
  auto deleted = Ask("DeleteRecord", {{"RecordIndex", "0"}});
  EXPECT_EQ(deleted->GetIntVal("RecordCount"), 5);
  EXPECT_ANSI_EQ(Ask("Refresh", {{"Key", "4"}})->GetValue("RecordIndex"), "3") << "the new record went in at 1";
  EXPECT_THROW(Ask("Refresh", {{"Key", "x4"}}), plat::EConvertError);
  auto checked = Ask("CheckFieldText", {{"FieldName", "ID"}, {"ObjRef", "42"}});
  EXPECT_ANSI_EQ(checked->GetValue("Text"), "42");
}

TEST_F(ImageStaticSetTest, ANewSearchStopsTheRunningOne) {
  EXPECT_ANSI_EQ(Ask("SearchRecord", {{"RecordIndex", "0"}, {"FieldName", "Name"}, {"Text", "name4"}})
                     ->GetValue("RecordIndex"),
                 "3");
  // A start of -1 finds nothing even though name4 exists. The nested request below uses the same
  // start, so it interrupts without a match of its own.
  EXPECT_ANSI_EQ(Ask("SearchRecord", {{"RecordIndex", "-1"}, {"FieldName", "Name"}, {"Text", "name4"}})
                     ->GetValue("RecordIndex"),
                 "-1");
  // While the first search compares, a second request starts its own.
  Integer calls = 0;
  // Comparing a record asks the field for its text, so this handler runs once per step of the
  // search. The nested request is sent during the second step, before the match at position 3 is
  // reached.
  Set->FieldByName("Name")->OnGetText = [&](plat::TField* field, AnsiString& text, bool) {
    text = field->AsString();
    if (++calls == 2) Ask("SearchRecord", {{"RecordIndex", "-1"}});
  };
  EXPECT_ANSI_EQ(Ask("SearchRecord", {{"RecordIndex", "0"}, {"FieldName", "Name"}, {"Text", "name4"}})
                     ->GetValue("RecordIndex"),
                 "-1");
  EXPECT_EQ(calls, 2) << "the first search stopped at its next step";
}

TEST_F(ImageStaticSetTest, GroupsCollapseAndLeadToTheirHeaders) {
  auto grouped = Ask("GroupRecords", {{"Fields", "Dept"}, {"RecordIndex", "0"}});
  EXPECT_EQ(grouped->GetIntVal("RecordCount"), 2) << "collapsed: the headers only";
  auto page = Ask("GetRecords");
  TXMLNodes* records = page->NodeByName("RecordSet\\Records", false);
  ASSERT_EQ(records->NodeCount(), 2);
  EXPECT_FALSE(records->GetNode(0)->GetValue("RecordTitle").empty());
  EXPECT_NE(records->GetNode(0)->GetValue("RecordTitle"), records->GetNode(1)->GetValue("RecordTitle"))
      << "each header carries its own group's title";
  // Opening the first group shows its three A rows: header, 1, 3, 5, header makes 5. Position 2 is
  // one of those rows, so its group header is at 0.
  auto expanded = Ask("CollapseGroup", {{"RecordIndex", "0"}, {"Collapsed", "0"}});
  EXPECT_EQ(expanded->GetIntVal("RecordCount"), 5);
  EXPECT_ANSI_EQ(Ask("GetRecordGroup", {{"RecordIndex", "2"}})->GetValue("RecordIndex"), "0");
  EXPECT_ANSI_EQ(Ask("GetRecordGroup", {{"RecordIndex", "99"}})->GetValue("RecordIndex"), "-1");
  auto collapsed = Ask("CollapseGroup", {{"RecordIndex", "0"}, {"Collapsed", "1"}});
  EXPECT_EQ(collapsed->GetIntVal("RecordCount"), 2);
}

TEST_F(ImageStaticSetTest, AClosedSetAnswersNothing) {
  Set->Close();
  TXMLNodes tree;
  // The request bypasses Ask, which would report the expected refusal as a failure.
  tree.SetValue("Command", "GetRecords");
  EXPECT_FALSE(Set->HandleRequest(&tree));
  EXPECT_GE(TImageStaticSet::LiveCount(), 1);
}

}  // namespace
