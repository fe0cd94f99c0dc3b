/*
 * Drives the record manager with the commands of a grid client and checks the answer tree, the
 * stored rows, the change events and the audit trail. Requests go through the fixture's route to
 * Manager, which works on the data manager Dm and, when levels are set, on the tree that View
 * derives from the codes. Each test starts from the same eight records. Tests bend the behaviour
 * by setting event handlers or removing the levels, so those settings must precede the request
 * they are meant for.
 */
#include "RecordManager.h"

#include "GridFixture.h"

#include <algorithm>
#include <vector>

namespace {

using namespace gridtest;
using plat::Integer;

// The session's audit trail as "event:key:info" lines.
class TAuditSession : public qrvtest::TFakeClientSession {
 public:
  // Only the event, the key and the info text are kept; the type, count and sender are left out of
  // the comparison.
  void AuditEvent(Integer event, Integer objType, Integer objID, Integer count, const char* sender,
                  const char* info) override {
    Events.push_back(std::to_string(event) + ":" + std::to_string(objID) + ":" + info);
  }
  std::vector<AnsiString> Events;
};

// A classifier with one digit per level (mask "0.0.0"):
//   1 (100) > 2 (110) > 3 (111), 4 (112); 1 > 5 (120); 6 (200); 7 (300) > 8 (310)
class RecordManagerTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    // Each pair is key and code. The name is "n" followed by the code, so record 6 reads
    // 6|200|n200.
    SetUpCodes(Dm.get(), {{1, 100}, {2, 110}, {3, 111}, {4, 112}, {5, 120}, {6, 200}, {7, 300}, {8, 310}});
    Dm->Open();
    View->SetSource(Dm.get());
    View->SetFields("Code");
    View->SetMask("0.0.0");
    Manager->SetDefaultDataMan(Dm.get());
    Manager->SetDefaultLevels(View.get());
    Audit = TComPtr<TAuditSession>(plat::Construct<TAuditSession>());
    Context = std::make_unique<TClientContext>(nullptr, Audit.Get());
    // Every routed request runs under Context, whose session is Audit, so the audit events of a
    // post or delete end up in Audit->Events.
    Route = [this](IXMLRequest* request) {
      Manager->HandleRequest(Context.get(), request);
      return true;
    };
  }
  // The fallback text keeps a request without any answer apart from an answer with an empty key
  // list.
  AnsiString Keys(std::initializer_list<std::pair<const char*, AnsiString>> values, const char* params = "ObjType=3") {
    auto answer = Ask(Command("GetKeys", values), params);
    return answer ? answer->GetValue("Keys") : AnsiString("<no answer>");
  }
  // Attributes and Data are matched by position, so both must list ID, Code and Name in the same
  // order. The key travels twice, as the command's Key and as the ID value.
  TTree Post(bool isNew, Integer key, Integer code, const char* name) {
    TTree tree = Command("PostRecord", {{"Key", std::to_string(key)}});
    tree->SetBoolVal("NewRecord", isNew);
    TXMLNodes* attributes = tree->NodeByName("RecordSet\\Attributes", true);
    for (const char* n : {"ID", "Code", "Name"}) attributes->Add(n);
    TXMLNodes* data = tree->NodeByName("RecordSet\\Records", true)->CreateNode("Record")->CreateNode("Data");
    data->Add(std::to_string(key));
    data->Add(std::to_string(code));
    data->Add(name);
    return tree;
  }

  // Members are destroyed in reverse order: Context goes before Audit, and Manager before the View
  // and Dm it was given.
  plat::TOwned<TDataManager> Dm{plat::Construct<TDataManager>()};
  plat::TOwned<TLevelView> View{plat::Construct<TLevelView>()};
  plat::TOwned<TRecordManager> Manager{plat::Construct<TRecordManager>()};
  TComPtr<TAuditSession> Audit;
  std::unique_ptr<TClientContext> Context;
};

TEST_F(RecordManagerTest, KeyListsNestDownToTheRequestedRecord) {
  struct Case {
    const char* Name;
    const char* Key;
    const char* Group;
    const char* Keys;
  };
  // A star marks a record whose children are not listed, and brackets hold the children of the
  // record before them. Asking for key 3 from group 0 opens 1 and 2 on the way down, giving
  // 1,[2,[3,4],5],6,*7, while 7 stays closed. The requested record itself is not opened: key 2
  // shows as *2. A group other than 0 makes the list start at that group's children.
  for (Case c : {Case{"top level", "0", "0", "*1,6,*7"}, Case{"children of a group", "0", "1", "*2,5"},
                 Case{"two levels down", "3", "0", "1,[2,[3,4],5],6,*7"},
                 Case{"a record with children", "2", "0", "1,[*2,5],6,*7"},
                 Case{"stops at the group", "3", "1", "2,[3,4],5"}})
    EXPECT_ANSI_EQ(Keys({{"Key", c.Key}, {"Group", c.Group}}), c.Keys) << c.Name;
}

TEST_F(RecordManagerTest, JSONAddressesRecordKeyFirst) {
  // With JSON=1 the RecordKey 8 wins over Key 3, so the path opens under 7 instead of under 1 and
  // 2. The same values without JSON follow Key.
  EXPECT_ANSI_EQ(Keys({{"Key", "3"}, {"RecordKey", "8"}}, "ObjType=3,JSON=1"), "*1,6,7,[8]");
  EXPECT_ANSI_EQ(Keys({{"Key", "3"}, {"RecordKey", "8"}}), "1,[2,[3,4],5],6,*7");
}

TEST_F(RecordManagerTest, FilteredTreesLiftChildrenOfRejectedRecords) {
  View->SetCodeField(Dm->FindField("Code"));
  Manager->OnGetFiltered = [](TClientContext*, Integer) { return true; };
  Manager->OnCheckFilter = [](TClientContext*, Integer, TDataManager* dm, void* buffer) {
    const Integer id = dm->FindField("ID")->GetAsInteger(buffer);
    // Record 2 is rejected, so its children 3 and 4 move up to its place beside 5. Record 7 loses
    // its star because its one child, 8, is rejected.
    return id != 2 && id != 8;
  };
  EXPECT_ANSI_EQ(Keys({{"Key", "0"}, {"Group", "1"}}), "3,4,5");
  EXPECT_ANSI_EQ(Keys({{"Key", "0"}, {"Group", "0"}}), "*1,6,7") << "7 keeps no listed child";
}

TEST_F(RecordManagerTest, FlatListsAndScopes) {
  Manager->SetDefaultLevels(nullptr);
  EXPECT_ANSI_EQ(Keys({{"Group", "0"}}), "1,2,3,4,5,6,7,8");
  EXPECT_ANSI_EQ(Keys({{"Group", "200"}}), "6") << "the first index field scopes the list";
  // A handler that returns true supplies the whole key text itself. It receives the group and the
  // requested index fields unchanged.
  Manager->OnGetParentKeys = [](TClientContext*, Integer, Integer group, AnsiString& keys, const AnsiString& fields) {
    keys = "own:" + std::to_string(group) + ":" + fields;
    return true;
  };
  EXPECT_ANSI_EQ(Keys({{"Group", "4"}, {"IndexFields", "Code"}}), "own:4:Code");
}

TEST_F(RecordManagerTest, RecordsFieldsTextsGroupsAndSearches) {
  auto records = Ask(Command("GetRecords", {{"Keys", "3,99,6"}}), "ObjType=3");
  ASSERT_EQ(Records(records.get())->NodeCount(), 2) << "keys that find nothing add nothing";
  // Records come in the order of the requested keys, so 6 is second once 99 has dropped out.
  EXPECT_ANSI_EQ(DataLine(Records(records.get())->GetNode(1)), "6|200|n200");

  auto fields = Ask(Command("GetFields"), "ObjType=3");
  EXPECT_EQ(fields->NodeByName("Fields", false)->NodeCount(), 3);
  EXPECT_ANSI_EQ(fields->GetValue("Keys"), "*1,6,*7");

  // Code 112 lies below 110, so the group of record 4 is record 2.
  EXPECT_ANSI_EQ(Ask(Command("GetRecordGroup", {{"Key", "4"}}), "ObjType=3")->GetValue("Group"), "2");
  auto text = Ask(Command("GetFieldText", {{"Key", "5"}, {"FieldName", "Name"}}), "ObjType=3");
  EXPECT_ANSI_EQ(text->GetValue("Text"), "n120");
  EXPECT_TRUE(text->GetBoolVal("Result"));

  struct Case {
    const char* From;
    const char* Text;
    const char* Key;
  };
  // The search begins after the given record and compares the start of the text: from 0, "n11"
  // finds n110 (key 2), and from 2 it finds n111 (key 3). It does not wrap round, so nothing
  // follows 8. When nothing is found, or the text is empty, the "-" sent as Key comes back
  // unchanged.
  for (Case c : {Case{"0", "n11", "2"}, Case{"2", "n11", "3"}, Case{"8", "n", "-"}, Case{"4", "n200", "6"},
                 Case{"0", "", "-"}})
    EXPECT_ANSI_EQ(Ask(Command("SearchRecord", {{"RecordKey", c.From}, {"FieldName", "Name"}, {"Text", c.Text},
                                                {"Key", "-"}}),
                       "ObjType=3")
                       ->GetValue("Key"),
                   c.Key)
        << c.From << "/" << c.Text;
}

TEST_F(RecordManagerTest, CreateRecordTakesTheCodeOrTheGroup) {
  // A child of record 2 gets the next free code below 110: 111 and 112 are taken, which leaves
  // 113.
  auto child = Ask(Command("CreateRecord", {{"Key", "2"}, {"Child", "1"}}), "ObjType=3");
  EXPECT_ANSI_EQ(DataLine(Records(child.get())->GetNode(0)), "113");
  EXPECT_EQ(Dm->RecordCount(), 8) << "nothing is stored";

  Manager->SetDefaultLevels(nullptr);
  auto flat = Ask(Command("CreateRecord", {{"Group", "42"}}), "ObjType=3");
  EXPECT_ANSI_EQ(DataLine(Records(flat.get())->GetNode(0)), "42") << "an integer first index field";
  Dm->SetIndexFieldNames("Name");
  auto byName = Ask(Command("CreateRecord", {{"Group", "42"}}), "ObjType=3");
  EXPECT_EQ(Records(byName.get())->GetNode(0)->NodeByName("Data", false)->Count(), 0)
      << "a text first index field is left alone";
}

TEST_F(RecordManagerTest, PostsStoreReportAndAudit) {
  std::vector<AnsiString> changes;
  // The status tells the kind of change: 2 for an insert, 4 for an update and 8 for a delete.
  Manager->OnRecordChanged = [&](TClientContext*, Integer, TDataManager*, Integer key, Integer status) {
    changes.push_back(std::to_string(key) + "/" + std::to_string(status));
  };
  auto added = Ask(Post(true, 9, 130, "n130"), "ObjType=3,JSON=1");
  EXPECT_ANSI_EQ(Scalar("select Code from Codes where ID = 9"), "130");
  TXMLNodes* recordSet = added->NodeByName("RecordSet", false);
  EXPECT_TRUE(recordSet->GetBoolVal("hierarchyChanged"));
  // The new code 130 sits directly under 1, so the list opens 1 to show key 9. With JSON=1 the
  // list goes inside RecordSet, and the outer Keys stays empty.
  EXPECT_ANSI_EQ(recordSet->GetValue("Keys"), "1,[*2,5,9],6,*7");
  EXPECT_ANSI_EQ(added->GetValue("Keys"), "");
  EXPECT_ANSI_EQ(DataLine(Records(added.get())->GetNode(0)), "9|130|n130");

  auto renamed = Ask(Post(false, 6, 200, "renamed"), "ObjType=3,JSON=1");
  EXPECT_ANSI_EQ(Scalar("select Name from Codes where ID = 6"), "renamed");
  // Only the name changed and the code is still 200, so no record moved in the tree.
  EXPECT_FALSE(renamed->NodeByName("RecordSet", false)->GetBoolVal("hierarchyChanged"));

  // No row has key 77, so the update stores nothing and is not audited. The change event is still
  // raised, which is why changes ends with 77/4.
  Ask(Post(false, 77, 900, "ghost"), "ObjType=3");
  EXPECT_ANSI_EQ(Scalar("select count(*) from Codes where Name = 'ghost'"), "0");
  EXPECT_EQ(changes, (std::vector<AnsiString>{"9/2", "6/4", "77/4"}));
  ASSERT_EQ(Audit->Events.size(), 2u) << "only posts that happened are audited";
  // Reads as event 6 for an insert, key 9, then the posted fields with their values; updates use
  // event 7.
  EXPECT_ANSI_EQ(Audit->Events[0], "6:9:ID=9;Code=130;Name=n130");
  EXPECT_ANSI_EQ(Audit->Events[1], "7:6:ID=6;Code=200;Name=renamed");
}

// Key 0 means "no record" everywhere in the grid protocol, so a new record
// posted without a key of its own must get a drawn one: two such posts are
// two rows, each answered and reported under its own key.
TEST_F(RecordManagerTest, NewRecordsPostedWithoutKeyGetDrawnKeys) {
  std::vector<Integer> reported;
  Manager->OnRecordChanged = [&](TClientContext*, Integer, TDataManager*, Integer key, Integer) {
    reported.push_back(key);
  };
  struct Case {
    const char* Name;
    bool SendsKey;  // the ID column travels with the text "0"; else it is left out
  };
  for (Case c : {Case{"key 0", true}, Case{"no key column", false}}) {
    std::vector<Integer> keys;
    for (const char* name : {"first", "second"}) {
      TTree tree = Post(true, 0, 130, name);
      if (!c.SendsKey) {
        // The ID name and its value must go together, because removing just one would shift the
        // other columns against their values.
        tree->NodeByName("RecordSet\\Attributes", false)->Delete(0);
        tree->NodeByName("RecordSet\\Records", false)->GetNode(0)->NodeByName("Data", false)->Delete(0);
      }
      auto answer = Ask(tree, "ObjType=3");
      ASSERT_TRUE(answer) << c.Name;
      // The client learns the drawn key from the answer's Key, and the row is then looked up by
      // that key.
      keys.push_back(static_cast<Integer>(answer->GetIntVal("Key")));
      EXPECT_ANSI_EQ(Scalar("select Name from Codes where ID = " + std::to_string(keys.back())), name) << c.Name;
    }
    EXPECT_NE(keys[0], 0) << c.Name;
    EXPECT_NE(keys[1], 0) << c.Name;
    EXPECT_NE(keys[0], keys[1]) << c.Name;
    EXPECT_ANSI_EQ(Scalar("select count(*) from Codes where ID = 0 or ID is null"), "0") << c.Name;
    void* rec = nullptr;
    EXPECT_TRUE(Dm->FindInt32KeyBuffer(keys[1], rec)) << c.Name << ": the shared record carries the key too";
  }
  EXPECT_EQ(reported.size(), 4u);
  EXPECT_EQ(std::count(reported.begin(), reported.end(), 0), 0) << "no insert is reported under key 0";
}

TEST_F(RecordManagerTest, AFailedChangeLeavesTheRecordAsItWas) {
  // The handler refuses the change by throwing, which must reach the caller and undo the posted
  // name in the shared record.
  Dm->OnChangeRecord = [](TDataManager*, void*, Integer, TSessionContext*) {
    throw plat::EDatabaseError("refused");
  };
  EXPECT_THROW(Ask(Post(false, 6, 200, "broken"), "ObjType=3"), plat::EDatabaseError);
  void* rec = nullptr;
  ASSERT_TRUE(Dm->FindInt32KeyBuffer(6, rec));
  EXPECT_ANSI_EQ(Dm->FindField("Name")->GetAsString(rec), "n200");
  EXPECT_TRUE(Audit->Events.empty());
}

TEST_F(RecordManagerTest, DeletesAnswerTheKeysAroundLast) {
  std::vector<Integer> statuses;
  Manager->OnRecordChanged = [&](TClientContext*, Integer, TDataManager*, Integer, Integer status) {
    statuses.push_back(status);
  };
  // Last names the record to show after the delete, so the list is opened down to 3. Record 4 is
  // gone from it, leaving [3] under 2.
  auto answer = Ask(Command("DeleteRecord", {{"Key", "4"}, {"Last", "3"}}), "ObjType=3");
  EXPECT_ANSI_EQ(Scalar("select count(*) from Codes where ID = 4"), "0");
  EXPECT_TRUE(answer->GetBoolVal("Result"));
  EXPECT_ANSI_EQ(answer->GetValue("Keys"), "1,[2,[3],5],6,*7");
  auto missing = Ask(Command("DeleteRecord", {{"Key", "44"}, {"Last", "0"}}), "ObjType=3");
  EXPECT_FALSE(missing->GetBoolVal("Result"));
  // Both deletes raise the event, even the one for the missing key 44, but only the one that
  // removed a row is audited.
  EXPECT_EQ(statuses, (std::vector<Integer>{8, 8}));
  EXPECT_EQ(Audit->Events, (std::vector<AnsiString>{"8:4:"}));
}

TEST_F(RecordManagerTest, NoAnswerWithoutDataManagerKeyFieldOrData) {
  EXPECT_ANSI_EQ(Keys({}, "ObjType=3"), "*1,6,*7");
  // A handler that returns null means no answer; the default data manager is not used in its
  // place.
  Manager->OnGetDataMan = [](TClientContext*, Integer objType) -> TDataManager* { return nullptr; };
  EXPECT_FALSE(Ask(Command("GetKeys"), "ObjType=3"));
  Manager->OnGetDataMan = nullptr;
  // No field has this name, so the keys cannot be read and the request gets no answer.
  Dm->SetKeyFieldNames("Missing");
  EXPECT_FALSE(Ask(Command("GetKeys"), "ObjType=3"));
  Dm->SetKeyFieldNames("ID");
  auto unknown = Ask(Command("Whatever", {{"Keep", "1"}}), "ObjType=3");
  ASSERT_TRUE(unknown) << "an unknown command answers the tree as it came";
  EXPECT_ANSI_EQ(unknown->GetValue("Keep"), "1");
}

}  // namespace
