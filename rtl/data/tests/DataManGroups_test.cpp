// Order and groups of a data manager: the combined order of group and index
// fields, the tree of groups with its header records in the relation, their
// visibility, and the upkeep when members move, leave or are filtered out.
#include "DataManFixture.h"

#include <algorithm>

using namespace qrv;
using qrvtest::DataManFixture;

namespace {

class DataManGroupsTest : public qrvtest::DataManPaths {
 protected:
  void SetUp() override {
    DataManFixture::SetUp();
    // The fifth row gives Sales two members with salary 100, so a Dept/Salary group can lose one
    // member and still have another.
    Exec("insert into Staff values (5, 'Sales', 'Belov', 100)");
    // Groups must be allowed before Open, because the open lays out the hidden sector that holds
    // each record's group key.
    Dm->SetOptions(DefaultDataManagerOptions | DmoBit(dmoAllowGroups));
    Dm->SetIndexFieldNames("Name");
    Dm->Open();
  }
  void Group(const char* names) {
    // The hold ends with this helper, so it covers the regrouping and nothing the test does
    // afterwards.
    TDataWriteHold hold(Dm.get());
    Dm->SetGroupFieldNames(names);
  }
  // Headers as <Dept> or <Dept/Salary>, members by name, in relation order.
  AnsiString Dump() {
    AnsiString out;
    for (Integer i = 0; i < Dm->RecordCount(); ++i) {
      void* rec = Dm->GetRecord(i);
      AnsiString item = Name(rec);
      if (Dm->GetRecordStatus(rec) & rsGroupHeader) {
        item = "<" + Sector("Dept")->GetBufString(rec);
        // Level 0 headers stand for a Dept value and level 1 headers for a Dept/Salary pair. The
        // cast drops the fraction, so 200.0 prints as 200.
        if (Dm->Relation()->GetRecordLevel(rec) == 1)
          item += "/" + std::to_string(static_cast<Integer>(Sector("Salary")->GetBufFloat(rec)));
        item += ">";
      }
      out += (out.empty() ? "" : ",") + item;
    }
    return out;
  }
  // The records a collapsed view shows.
  AnsiString Visible() {
    // The answer lists positions in relation order, not names: "0,4" means that only the first and
    // fifth records are shown.
    AnsiString out;
    for (Integer i = 0; i < Dm->RecordCount(); ++i)
      if (!(Dm->GetRecordStatus(Dm->GetRecord(i)) & rsHidden)) out += (out.empty() ? "" : ",") + std::to_string(i);
    return out;
  }
  void* Member(const char* name) {
    // Headers are skipped, so a name can only match a staff row. The answer is nullptr when no
    // member has it.
    for (Integer i = 0; i < Dm->RecordCount(); ++i)
      if (!(Dm->GetRecordStatus(Dm->GetRecord(i)) & rsGroupHeader) && Name(Dm->GetRecord(i)) == name)
        return Dm->GetRecord(i);
    return nullptr;
  }
};

QRV_ON_BOTH_QUERY_PATHS(DataManGroupsTest);

TEST_P(DataManGroupsTest, AGroupFieldLeadsTheOrderWithItsOwnSign) {
  // The minus sign turns only Dept around: Sales comes before IT, while the names inside each
  // group still ascend by the index field.
  Group("-Dept");
  EXPECT_ANSI_EQ("<Sales>,Belov,Ivanov,Sidorov,<IT>,Abramov,Petrov", Dump());
  EXPECT_TRUE(Dm->GroupKey(0).Down);
  EXPECT_EQ(1, Dm->Relation()->GetRecordLevel(Member("Belov")));
  EXPECT_ANSI_EQ("0,4", Visible());  // collapsed: the headers only
  // The mask shows that the header is marked collapsed but is not hidden itself.
  EXPECT_EQ(rsCollapsed, Dm->GetRecordStatus(Dm->GetRecord(0)) & (rsCollapsed | rsHidden));
}

TEST_P(DataManGroupsTest, TheIndexFieldsSignWinsForASharedField) {
  {
    // The inner block releases this hold before Group takes its own.
    TDataWriteHold hold(Dm.get());
    Dm->SetIndexFieldNames("Dept;Name");
  }
  // Dept now stands in both lists with opposite signs. The ascending index field decides, so IT
  // comes first and the group key is not Down.
  Group("-Dept");
  EXPECT_ANSI_EQ("<IT>,Abramov,Petrov,<Sales>,Belov,Ivanov,Sidorov", Dump());
  EXPECT_FALSE(Dm->GroupKey(0).Down);
}

TEST_P(DataManGroupsTest, TwoLevelsHaveHeadersPerValueAndPerPair) {
  Group("Dept;Salary");
  EXPECT_ANSI_EQ("<IT>,<IT/200>,Petrov,<IT/400>,Abramov,<Sales>,<Sales/100>,Belov,Ivanov,<Sales/300>,Sidorov", Dump());
  EXPECT_EQ(2, Dm->Relation()->GetRecordLevel(Member("Petrov")));
  EXPECT_EQ(1, Dm->Relation()->GetRecordLevel(Dm->GetRecord(1)));
  EXPECT_ANSI_EQ("0,5", Visible());
  // Two Dept headers and four Dept/Salary headers make six groups; with the five members the
  // relation holds eleven records.
  EXPECT_EQ(6, Dm->Groups()->Count());
  void* header = nullptr;
  EXPECT_EQ(-1, Dm->FindGroupRecord(12345, header));
  EXPECT_EQ(nullptr, header);
  // Exposing Sidorov's group opens it and its parent.
  Dm->ExposeGroupRecord(Dm->GroupSector()->GetBufInteger(Member("Sidorov")));
  // Position 6 appears because its parent Sales is open, but Belov and Ivanov at 7 and 8 stay
  // hidden under the still collapsed Sales/100.
  EXPECT_ANSI_EQ("0,5,6,9,10", Visible());
}

TEST_P(DataManGroupsTest, AnEmptyGroupListRestoresThePlainOrder) {
  Group("Dept;Salary");
  Group("");
  EXPECT_ANSI_EQ("Abramov,Belov,Ivanov,Petrov,Sidorov", Dump());
  EXPECT_ANSI_EQ("0,1,2,3,4", Visible());
  for (Integer i = 0; i < Dm->RecordCount(); ++i) EXPECT_EQ(0, Dm->Relation()->GetRecordLevel(Dm->GetRecord(i)));
  EXPECT_EQ(nullptr, Dm->Groups());
}

TEST_P(DataManGroupsTest, TheLastMemberTakesItsHeaderChainWithIt) {
  Group("Dept;Salary");
  auto remove = [&](const char* name) {
    void* rec = Member(name);
    // The key is read while the record still exists, since the group can only be named by it after
    // the delete.
    Integer key = Dm->GroupSector()->GetBufInteger(rec);
    TDataWriteHold hold(Dm.get());
    ASSERT_TRUE(Dm->DeleteRecord(rec));
    // Only groups left without members go. Sidorov takes Sales/300 but Sales stays, Belov takes
    // nothing, and Ivanov empties both Sales/100 and Sales.
    Dm->RemoveGroupRecord(key);
  };
  remove("Sidorov");
  EXPECT_ANSI_EQ("<IT>,<IT/200>,Petrov,<IT/400>,Abramov,<Sales>,<Sales/100>,Belov,Ivanov", Dump());
  remove("Belov");
  EXPECT_ANSI_EQ("<IT>,<IT/200>,Petrov,<IT/400>,Abramov,<Sales>,<Sales/100>,Ivanov", Dump());
  remove("Ivanov");
  EXPECT_ANSI_EQ("<IT>,<IT/200>,Petrov,<IT/400>,Abramov", Dump());
  EXPECT_EQ(3, Dm->Groups()->Count());
}

TEST_P(DataManGroupsTest, AMemberThatChangesGroupMovesThere) {
  Group("Dept;Salary");
  void* rec = Member("Petrov");
  TDataWriteHold hold(Dm.get());
  Sector("Dept")->SetBufString(rec, "HR");
  // The order matters: the new Dept is in the record first, then its groups are checked, then the
  // change is posted. HR and HR/200 appear, and IT/200 goes because Petrov was its only member.
  Dm->CheckRecordGroups(rec);
  ASSERT_TRUE(Dm->ModifyRecord(rec));
  EXPECT_ANSI_EQ("<HR>,<HR/200>,Petrov,<IT>,<IT/400>,Abramov,<Sales>,<Sales/100>,Belov,Ivanov,<Sales/300>,Sidorov",
                 Dump());
  EXPECT_EQ(0, Dm->GetRecordStatus(rec) & rsHidden);
}

TEST_P(DataManGroupsTest, FilteredOutMembersEmptyTheirGroup) {
  Group("Dept;Salary");
  void* sidorov = Member("Sidorov");
  // Whether the header shown as label is filtered out.
  auto filtered = [&](const char* label) {
    // A label's position is the number of commas before it: nine precede <Sales/300>, so it is
    // record 9. The label must occur in the dump, and no name may contain a comma.
    AnsiString dump = Dump();
    Integer index = static_cast<Integer>(std::count(dump.begin(), dump.begin() + dump.find(label), ','));
    return (Dm->GetRecordStatus(Dm->GetRecord(index)) & rsFilteredOut) != 0;
  };
  // Sidorov is the only member of Sales/300, so that header is filtered out with him, while Sales
  // still has Belov and Ivanov.
  Dm->CheckGroupFilter(sidorov, true);
  EXPECT_TRUE(filtered("<Sales/300>"));
  EXPECT_FALSE(filtered("<Sales>"));
  Dm->CheckGroupFilter(sidorov, false);
  EXPECT_FALSE(filtered("<Sales/300>"));
}

TEST_P(DataManGroupsTest, ABadGroupFieldLeavesTheFormerGroups) {
  Group("Dept");
  AnsiString before = Dump();
  TDataWriteHold hold(Dm.get());
  // The first name is valid and the second is not. The list is taken whole or not at all, so the
  // two Dept groups stay as they were.
  EXPECT_ANY_THROW(Dm->SetGroupFieldNames("Dept;NoSuchField"));
  EXPECT_ANSI_EQ(before, Dump());
  EXPECT_ANSI_EQ("Dept", Dm->GroupFieldNames());
  EXPECT_EQ(2, Dm->Groups()->Count());
}

}  // namespace
