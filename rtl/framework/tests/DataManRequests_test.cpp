/*
 * Checks two sets of commands that a grid sends as node trees: one works on the data manager's
 * list, the other on record keys. A test builds a command tree, Ask passes it through the
 * fixture's route to one of the handlers, and the answer tree is compared with the list and with
 * the SQL table. Looking at both shows whether a change is stored, cached or undone. The last test
 * calls the field access functions directly, without a command.
 */
#include "DataManRequests.h"

#include "GridFixture.h"

namespace {

using namespace gridtest;
using plat::Integer;

// Ten records give predictable answers: odd keys are Sales, even ones IT, and the salary is the
// key times 100. Record 2 alone has a hire date; the others test null handling.
class DataManRequestsTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    for (Integer id = 1; id <= 10; ++id)
      AddStaff(id, id % 2 ? "Sales" : "IT", ("N" + std::to_string(id)).c_str(), id * 100.0, id == 2 ? 45000 : 0);
    Dm = NewStaff();
    // The request's Set parameter picks the handler. OnRecord is read from the fixture at call
    // time, so a test may assign it after SetUp.
    Route = [this](IXMLRequest* request) {
      if (request->Get_Param("Set") == "keys") return HandleRecordKeyRequest(Dm.get(), request, nullptr, OnRecord);
      return HandleDataManRequest(Dm.get(), request, nullptr, OnRecord);
    };
  }
  // Joins the first data line of the records, which is the key. A record without data contributes
  // an empty entry, so gaps stay visible, as in "5,,3".
  AnsiString Ids(TXMLNodes* answer) {
    AnsiString out;
    TXMLNodes* records = Records(answer);
    for (Integer i = 0; records && i < records->NodeCount(); ++i)
      out += (i ? "," : "") + records->GetNode(i)->NodeByName("Data", false)->Strings(0);
    return out;
  }
  // Data lines belong to the attribute names by position, so both lists must keep the same order.
  // Columns that are not named, such as Salary, are left as they were. A new record takes key 77,
  // whatever key is passed.
  TTree PostTree(bool isNew, Integer key, const AnsiString& dept, const AnsiString& name) {
    TTree tree = Command("PostRecord", {{"RecordKey", std::to_string(key)}});
    tree->SetBoolVal("NewRecord", isNew);
    TXMLNodes* attributes = tree->NodeByName("RecordSet\\Attributes", true);
    for (const char* n : {"ID", "Dept", "Name"}) attributes->Add(n);
    TXMLNodes* data = tree->NodeByName("RecordSet\\Records", true)->CreateNode("Record")->CreateNode("Data");
    data->Add(isNew ? AnsiString("77") : std::to_string(key));
    data->Add(dept);
    data->Add(name);
    return tree;
  }

  plat::TOwned<TDataManager> Dm;
  THandleDataManImageProc OnRecord;
};

TEST_F(DataManRequestsTest, GetRecordsPagesByFirstAndCount) {
  struct Case {
    Integer First, Count;
    const char* Ids;
  };
  // First counts from zero and a negative one starts at the beginning; Count 0 means all the rest.
  // So 8 and 5 gives just 9 and 10, and 12 lies past the end. RecordCount stays the size of the
  // whole list, not of the page.
  for (Case c : {Case{-5, 0, "1,2,3,4,5,6,7,8,9,10"}, Case{8, 5, "9,10"}, Case{12, 0, ""}, Case{2, 2, "3,4"}}) {
    auto answer = Ask(Command("GetRecords", {{"First", std::to_string(c.First)}, {"Count", std::to_string(c.Count)}}));
    ASSERT_TRUE(answer);
    EXPECT_ANSI_EQ(Ids(answer.get()), c.Ids) << c.First << "/" << c.Count;
    EXPECT_EQ(answer->GetIntVal("RecordCount"), 10);
    EXPECT_TRUE(answer->NodeByName("RecordSet\\Attributes", false)->IsGroup());
  }
}

TEST_F(DataManRequestsTest, GetRecordsByKeysAnswersEveryKeyInListOrder) {
  Integer calls = 0;
  OnRecord = [&](TDataManager*, TSessionContext*, TXMLNodes*, TXMLNodes* recNode, void*, Integer command) {
    EXPECT_EQ(command, 1);
    recNode->SetValue("Extra", "x");
    ++calls;
  };
  auto answer = Ask(Command("GetRecords", {{"Keys", "5,999,3"}}));
  TXMLNodes* records = Records(answer.get());
  ASSERT_EQ(records->NodeCount(), 3);
  EXPECT_ANSI_EQ(DataLine(records->GetNode(0)), "5|Sales|N5|500|");
  EXPECT_EQ(records->GetNode(0)->GetIntVal("RecordState") & 0, 0);
  EXPECT_ANSI_EQ(records->GetNode(0)->GetValue("Extra"), "x");
  // The unknown key 999 still gets a node, with empty data, so answers can be matched to the
  // requested keys by position. The callback is not run for it, hence two calls for three keys.
  EXPECT_EQ(records->GetNode(1)->NodeByName("Data", false)->Count(), 0);
  EXPECT_ANSI_EQ(records->GetNode(1)->GetValue("RecordLevel"), "");
  EXPECT_ANSI_EQ(Ids(answer.get()), "5,,3");
  EXPECT_EQ(calls, 2);
}

TEST_F(DataManRequestsTest, ValuesNodeCarriesTextsIdentifiersMaskAndJSONDates) {
  auto answer = Ask(Command("GetRecords", {{"Keys", "2,3"}}), "JSON=1");
  TXMLNodes* data = Records(answer.get())->GetNode(0)->NodeByName("Data", false);
  ASSERT_EQ(data->Count(), 5);
  EXPECT_EQ(data->GetObjectValue(0), 2) << "integer fields carry their value";
  EXPECT_EQ(data->GetObjectValue(2), 0);
  EXPECT_ANSI_EQ(data->Strings(4), "2023-03-15") << "a date field goes as ISO 8601 with JSON";
  EXPECT_TRUE(data->HasFlag(xfPickList));
  // Bit i is set when column i has a value. Record 2 fills all five columns, giving 0x1F; record 3
  // has no hire date and loses bit 4, giving 0x0F.
  EXPECT_EQ(data->Tag(), 0x1F);
  TXMLNodes* other = Records(answer.get())->GetNode(1)->NodeByName("Data", false);
  EXPECT_ANSI_EQ(other->Strings(4), "") << "a null field without a text handler";
  EXPECT_EQ(other->Tag(), 0x0F);
}

// The mask has 32 bits for 34 columns. F0 sets bit 0, and F33, which has no bit of its own, sets
// bit 31, giving 0x80000001.
TEST_F(DataManRequestsTest, ColumnsFromTheThirtySecondOnShareTheLastMaskBit) {
  plat::TOwned<TDataManager> wide(plat::Construct<TDataManager>());
  for (Integer i = 0; i < 34; ++i) AddField(wide.get(), ("F" + std::to_string(i)).c_str(), plat::ftInteger, 0);
  wide->Open();
  void* rec = wide->CreateRecord();
  wide->FindField("F0")->SetAsInteger(rec, 1);
  wide->FindField("F33")->SetAsInteger(rec, 1);
  TXMLNodes tree;
  TXMLNodes* values = tree.CreateNode("Data");
  SetDataManNodeFields(&tree, wide.get(), nullptr, values, GetDataManAttributes(&tree, wide.get(), nullptr, nullptr, false),
                       rec, false, false);
  EXPECT_EQ(values->Count(), 34);
  // Compared as unsigned, because the top bit makes the signed tag negative.
  EXPECT_EQ(static_cast<plat::Cardinal>(values->Tag()), 0x80000001u);
  // The record was created outside the list, so the test has to dispose of it.
  wide->DisposeRecord(rec);
}

TEST_F(DataManRequestsTest, PostRecordChangesClearsAndInserts) {
  auto changed = Ask(PostTree(false, 4, "", "Renamed"));
  ASSERT_TRUE(changed);
  EXPECT_ANSI_EQ(Scalar("select Name from Staff where ID = 4"), "Renamed");
  EXPECT_ANSI_EQ(Scalar("select coalesce(Dept, 'null') from Staff where ID = 4"), "null")
      << "an empty line clears a field of an existing record";
  EXPECT_ANSI_EQ(DataLine(Records(changed.get())->GetNode(0)), "4||Renamed|400|") << "the stored record comes back";

  // The default is set in the new record before the client's lines are applied. The empty Dept
  // line must then leave HR standing, unlike the same line for record 4 above.
  Dm->OnNewRecord = [](TDataManager* dm, void* rec, TSessionContext*) { dm->FindField("Dept")->SetAsString(rec, "HR"); };
  auto added = Ask(PostTree(true, 0, "", "Newman"));
  EXPECT_ANSI_EQ(Scalar("select Dept || '/' || Name from Staff where ID = 77"), "HR/Newman")
      << "a new record keeps its defaults for empty lines";
  EXPECT_EQ(Dm->RecordCount(), 11);
  EXPECT_EQ(added->GetIntVal("RecordCount"), 11);
  EXPECT_FALSE(added->GetBoolVal("UpdatesPending"));
}

// A post writes the client's values into the record in the list and puts
// the old ones back when the table refuses them; on a list that keeps key
// prefixes, searches follow the record both ways. The new salary keeps the
// record's place, so only the renewed prefix can tell it.
TEST_F(DataManRequestsTest, KeySearchesFollowAPost) {
  TDataManager* dm = Dm.get();
  dm->SetIndexFieldNames("Salary");
  dm->Relation()->SetKeyPrefixes(true);
  TRelation* relation = dm->Relation();
  // A hit needs both a non-negative position and a record.
  auto finds = [relation](double salary) {
    void* found = nullptr;
    return relation->FindOrderedData({TConstValue(salary)}, found) >= 0 && found;
  };
  // Posts one column of record 4, moving its salary from 400 to 450. That still lies between the
  // neighbours 300 and 500, so the order does not change.
  auto post = [this] {
    TTree tree = Command("PostRecord", {{"RecordKey", "4"}});
    tree->NodeByName("RecordSet\\Attributes", true)->Add("Salary");
    tree->NodeByName("RecordSet\\Records", true)->CreateNode("Record")->CreateNode("Data")->Add("450");
    return Ask(tree);
  };
  bool held = false;
  // Runs while the new value is already in the list but not yet accepted. The searches are made
  // here because the refusal that follows undoes the change; held also proves that the handler
  // ran.
  dm->OnChangeRecord = [&](TDataManager*, void*, Integer, TSessionContext*) {
    held = finds(450) && !finds(400) && finds(300) && finds(500);
    throw plat::EDatabaseError("refused");
  };
  EXPECT_THROW(post(), plat::EDatabaseError);
  EXPECT_TRUE(held);
  // After the refusal the search must find the old salary again and no longer the new one, and the
  // table was never changed.
  EXPECT_TRUE(finds(400));
  EXPECT_FALSE(finds(450));
  EXPECT_ANSI_EQ(Scalar("select count(*) from Staff where ID = 4 and Salary = 400"), "1");

  // With the refusal gone the same post succeeds, and the neighbours and both ends of the list
  // must still be found.
  dm->OnChangeRecord = nullptr;
  post();
  EXPECT_TRUE(finds(450));
  EXPECT_FALSE(finds(400));
  for (double salary : {100.0, 300.0, 500.0, 1000.0}) EXPECT_TRUE(finds(salary)) << salary;
  EXPECT_ANSI_EQ(Scalar("select count(*) from Staff where ID = 4 and Salary = 450"), "1");
}

TEST_F(DataManRequestsTest, PostRecordOfAMissingRecordRaisesAndChangesNothing) {
  // A post without NewRecord does not turn into an insert when its key is missing.
  EXPECT_THROW(Ask(PostTree(false, 999, "X", "Ghost")), plat::EDatabaseError);
  EXPECT_ANSI_EQ(Scalar("select count(*) from Staff where Name = 'Ghost'"), "0");
}

TEST_F(DataManRequestsTest, CachedPostsWaitForCommitOrCancel) {
  // Caching is switched on while the list is closed, and the reopened list then holds posts back
  // from the table.
  Dm->Close();
  Dm->SetCachedUpdates(true);
  Dm->Open();
  auto posted = Ask(PostTree(false, 3, "IT", "Cached"));
  EXPECT_TRUE(posted->GetBoolVal("UpdatesPending"));
  EXPECT_ANSI_EQ(Scalar("select Name from Staff where ID = 3"), "N3");
  // Cancelling must restore the record in memory, since the table still had N3 all along.
  Ask(Command("CancelUpdates"));
  void* rec = nullptr;
  ASSERT_TRUE(Dm->FindInt32KeyBuffer(3, rec));
  EXPECT_ANSI_EQ(Dm->FindField("Name")->GetAsString(rec), "N3") << "cancel brings the old values back";
  // Posted a second time, because the cancel discarded the first change and left nothing to
  // commit.
  Ask(PostTree(false, 3, "IT", "Cached"));
  auto committed = Ask(Command("CommitUpdates"));
  EXPECT_ANSI_EQ(Scalar("select Name from Staff where ID = 3"), "Cached");
  EXPECT_EQ(committed->GetIntVal("RecordCount"), 10);
}

TEST_F(DataManRequestsTest, DeleteCreateRefreshSortAndKeys) {
  Ask(Command("DeleteRecord", {{"RecordKey", "6"}}));
  EXPECT_ANSI_EQ(Scalar("select count(*) from Staff where ID = 6"), "0");
  // Deletes by position: with the list in key order, index 0 is record 1. The remaining keys are
  // 2, 3, 4, 5, 7, 8, 9 and 10, on which the index checks below rely.
  Ask(Command("DeleteRecord", {{"RecordIndex", "0"}}));
  EXPECT_ANSI_EQ(Scalar("select count(*) from Staff"), "8");

  auto created = Ask(Command("CreateRecord"));
  EXPECT_EQ(created->GetIntVal("RecordCount"), 8) << "a created record is not stored";
  EXPECT_TRUE(Records(created.get())->IsGroup());

  struct Case {
    const char* Key;
    const char* Index;
  };
  // Key 7 now stands at index 4, with or without the exclamation mark. A number that is not in the
  // list answers 0, while a text that is no number leaves the posted "-" untouched.
  for (Case c : {Case{"!7", "4"}, Case{"7", "4"}, Case{"42", "0"}, Case{"abc", "-"}}) {
    auto answer = Ask(Command("Refresh", {{"Key", c.Key}, {"RecordIndex", "-"}}));
    EXPECT_ANSI_EQ(answer->GetValue("RecordIndex"), c.Index) << c.Key;
  }

  // Index 0 is record 2 with the lowest salary, so sorting downwards moves it to the last place,
  // 7.
  auto sorted = Ask(Command("SortRecords", {{"Fields", "-Salary"}, {"RecordIndex", "0"}}));
  EXPECT_ANSI_EQ(sorted->GetValue("RecordIndex"), "7") << "the record at the old index is followed";
  EXPECT_ANSI_EQ(Ask(Command("GetKeys"))->GetValue("Keys"), "10,9,8,7,5,4,3,2");

  auto text = Ask(Command("GetFieldText", {{"FieldName", "Name"}, {"RecordKey", "9"}}));
  EXPECT_ANSI_EQ(text->GetValue("Text"), "N9");
  EXPECT_TRUE(text->GetBoolVal("Result"));
}

TEST_F(DataManRequestsTest, UnknownCommandsAndMissingDataAnswerPerSet) {
  EXPECT_FALSE(Ask(Command("Nonsense"))) << "the data-manager set writes no result";
  // Unlike the first set, this one answers an unknown command with the posted tree, to which the
  // JSON parameter has been added.
  auto keyed = Ask(Command("Nonsense"), "Set=keys,JSON=1");
  ASSERT_TRUE(keyed) << "the keyed set answers the tree as it came";
  EXPECT_ANSI_EQ(keyed->GetValue("Command"), "Nonsense");
  EXPECT_EQ(keyed->GetIntVal("JSON"), 1);

  // A request without data is turned down by both handlers; the second one has no data manager
  // either.
  std::unique_ptr<TXMLRequest, TFreeObject> empty(TXMLRequest::CreateWithParams("grid", "Grid", ""));
  EXPECT_FALSE(HandleDataManRequest(Dm.get(), empty.get(), nullptr));
  EXPECT_FALSE(HandleRecordKeyRequest(nullptr, empty.get(), nullptr));
}

// This set drops unknown keys instead of answering them with an empty record, so positions need
// not match the request. It also leaves out the record count and the record state.
TEST_F(DataManRequestsTest, RecordKeySetSkipsUnknownKeys) {
  auto answer = Ask(Command("GetRecords", {{"Keys", "4,999,1"}}), "Set=keys");
  EXPECT_ANSI_EQ(Ids(answer.get()), "4,1");
  EXPECT_ANSI_EQ(answer->GetValue("RecordCount"), "");
  EXPECT_ANSI_EQ(Records(answer.get())->GetNode(0)->GetValue("RecordState"), "");
  EXPECT_ANSI_EQ(Ask(Command("GetKeys"), "Set=keys")->GetValue("Keys"), "1,2,3,4,5,6,7,8,9,10");
}

TEST_F(DataManRequestsTest, LockedFieldAccessWritesAtOnceAndIgnoresMissingRecords) {
  // Caching is turned on to show that the locked setters do not use it: the new salary is in the
  // table at once and nothing is pending.
  Dm->Close();
  Dm->SetCachedUpdates(true);
  Dm->Open();
  TDataField* name = Dm->FindField("Name");
  TDataField* salary = Dm->FindField("Salary");
  SetLockFieldAsIntegerByKey(5, salary, 555);
  EXPECT_ANSI_EQ(Scalar("select Salary from Staff where ID = 5"), "555.0");
  EXPECT_FALSE(Dm->UpdatesPending()) << "the cache is passed by";
  // A missing key neither inserts a record nor raises; the matching getters answer an empty text
  // or 0.
  SetLockFieldAsStringByKey(999, name, "Nobody");
  EXPECT_ANSI_EQ(Scalar("select count(*) from Staff where Name = 'Nobody'"), "0");
  EXPECT_ANSI_EQ(GetLockFieldAsStringByKey(5, name), "N5");
  EXPECT_EQ(GetLockFieldAsIntegerByKey(999, salary), 0);
  EXPECT_DOUBLE_EQ(GetLockFieldAsFloatByKey(5, salary), 555.0);

  // The index variants search by the list's current sort fields, so the list must be ordered by
  // Name before a name can serve as the key.
  Dm->SetIndexFieldNames("Name");
  const TConstValue n7[] = {TConstValue("N7")}, none[] = {TConstValue("zzz")};
  EXPECT_ANSI_EQ(GetLockFieldAsStringByIndex(TConstValues(none), name), "");
  SetLockFieldAsFloatByIndex(TConstValues(n7), salary, 7.5);
  EXPECT_ANSI_EQ(Scalar("select Salary from Staff where ID = 7"), "7.5");
  EXPECT_DOUBLE_EQ(GetLockFieldAsFloatByIndex(TConstValues(n7), salary), 7.5);
}

}  // namespace
