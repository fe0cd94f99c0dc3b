// Duplicates of organisations, banks and accounts as the client drives
// them: the search that fills the session's list, the list's commands, the
// join with its rights, and joins racing other sessions.
#include "OrgsFixture.h"
#include "AuditRecording.h"

#include "DataReadHolds.h"
#include "ImageStaticSet.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace {

using namespace orgstest;

// The object-link service: the replacements it was asked for, one
// "type old>new" each; the pairs it refuses.
class TDupLinker : public orgstest::TLinker {
 public:
  // Pairs hold the two keys without the object type, so {1, 2} refuses organisation 1 into 2 and
  // would refuse account 1 into 2 just the same.
  std::set<std::pair<Integer, Integer>> RefusedPairs;
  // Filled before the answer is given, so a refused pair stands here beside the granted ones;
  // tests compare it to see which pairs the join got as far as asking about, and in what order.
  std::vector<std::string> Replaced;
  // Run after a replacement is recorded: another session acting between
  // the pair's checks and its transaction.
  std::function<void()> Meanwhile;
  // Records the request, runs the hook, then answers with the WordBool values 0 or -1. The lock is
  // held throughout, so a hook that came back into this method on the same thread would block on
  // itself.
  WordBool CanReplaceObject(qrv::IClientSession*, Integer objType, NativeInt oldKey, NativeInt newKey) override {
    std::lock_guard<std::mutex> guard(FReplaceLock);
    Replaced.push_back(std::to_string(objType) + " " + std::to_string(oldKey) + ">" + std::to_string(newKey));
    // The hook is moved out and the member emptied before the call, so it runs once. It may assign
    // Meanwhile again from inside to run at the next pair too, without destroying the function
    // that is being executed.
    if (Meanwhile) std::exchange(Meanwhile, nullptr)();
    return RefusedPairs.count({static_cast<Integer>(oldKey), static_cast<Integer>(newKey)}) ? 0 : -1;
  }

 private:
  // Two sessions may join on threads of their own, and both append to Replaced through the one
  // service. Tests read the vector without the lock, after the joins have returned.
  std::mutex FReplaceLock;
};

// A session that keeps its audit events and the client requests it was
// sent, with their parameters.
class TDupSession : public qrvtest::TAuditRecording<TSession> {
 public:
  // One line per request, such as "organizations StepProgress ObjType=2310 Value=1 MaxNumber=3". A
  // parameter that is empty is left out, while a zero still shows as "Value=0".
  std::vector<std::string> Sent;
  TDupSession() {
    // The handler captures this and is stored in the same session, so it lives no longer than the
    // vector it fills.
    OnClientRequest = [this](qrv::IXMLRequest* request) {
      std::string line = request->Get_Module() + " " + request->Get_Token();
      for (const char* name : {"ObjType", "Value", "MaxNumber"})
        if (!request->Get_Param(name).empty()) line += AnsiString(" ") + name + "=" + request->Get_Param(name);
      Sent.push_back(line);
      return false;
    };
  }
};

class OrgDuplicatesTest : public OrgsFixture {
 protected:
  void SetUp() override {
    OrgsFixture::SetUp();
    // Joiner, Linker and the project's interface table refer to one object. The typed pointer
    // gives the tests its RefusedPairs, Replaced and Meanwhile, while the module reaches it as the
    // object-link service.
    Joiner = TComPtr<TDupLinker>(plat::Construct<TDupLinker>());
    Linker = TComPtr<orgstest::TLinker>(Joiner.Get());
    Project->Interfaces[qrv::IObjectLinker::IID] = Joiner.Get();
    Clerk = JoinSession("clerk");
    // An administrator passes the check for the right to delete, so tests that join as this
    // session need no rights set up.
    Clerk->Admin = true;
  }
  // Makes a session of the fixture's project and keeps a reference to it in Sessions as well, so
  // the session stays alive even when a test drops the returned pointer.
  TComPtr<TDupSession> JoinSession(const AnsiString& user) {
    TComPtr<TDupSession> session(plat::Construct<TDupSession>());
    session->UserName = user;
    session->Project = Project.Get();
    Sessions.push_back(TComPtr<TSession>(session.Get()));
    return session;
  }

  // A command of the list; the refusal's message, empty when none.
  AnsiString Do(TSession* who, const char* token, const AnsiString& params) {
    return Refusal([&] { Run(Itf(), who, token, params); });
  }
  // Turns a workflow refusal into its text so that tests can compare it. Other exceptions pass
  // through, so a failure of the database does not read as a refusal or as success.
  static AnsiString Refusal(const std::function<void()>& run) {
    try {
      run();
    } catch (const qrv::EWorkFlowError& e) {
      return e.Message();
    }
    return AnsiString();
  }

  // The image a session's context keeps for the type. It can be null when the session has made no
  // search; Rows allows for that, while MemberRow and Exclude use the pointer at once and need a
  // search first.
  qrv::TImageStaticSet* List(TSession* who, Integer objType) {
    return Orgs->GetContext(who)->GetImage(objType);
  }
  // Reads one integer field straight from the record's buffer, which works for hidden rows as well
  // as for those the client is shown.
  Integer Value(qrv::TImageStaticSet* set, const void* rec, const char* field) {
    return set->FieldSector(set->FieldByName(field))->GetBufInteger(rec);
  }
  // Every row of the session's list, hidden ones too, in list order:
  // "TempID/Flags/record", accounts with "/bank"; "x" ends an excluded row.
  std::vector<AnsiString> Rows(TSession* who, Integer objType, bool excluded = false) {
    std::vector<AnsiString> rows;
    qrv::TImageStaticSet* set = List(who, objType);
    if (!set) return rows;
    // Accounts (2320) name their record in AccID and have a BankID; organisations and banks use
    // OrgID. So "1/0/11/20" is the head of group 1 with account 11 of bank 20, and "1/1/5" is
    // member 5 of group 1.
    const bool accounts = objType == 2320;
    for (Integer i = 0; i < set->DataList()->Count(); ++i) {
      const void* rec = set->DataList()->Items(i);
      AnsiString row = std::to_string(Value(set, rec, "TempID")) + "/" + std::to_string(Value(set, rec, "Flags")) +
                       "/" + std::to_string(Value(set, rec, accounts ? "AccID" : "OrgID"));
      if (accounts) row += "/" + std::to_string(Value(set, rec, "BankID"));
      // The None field is the exclusion mark. It is shown on request, since most expectations are
      // about grouping and order and would otherwise carry an "x" on rows fresh from a search.
      if (excluded && set->FieldSector(set->FieldByName("None"))->GetBufBoolean(rec)) row += "x";
      rows.push_back(row);
    }
    return rows;
  }
  // The list's ID of the member row of a record.
  Integer MemberRow(TSession* who, Integer objType, Integer record) {
    qrv::TImageStaticSet* set = List(who, objType);
    for (Integer i = 0; i < set->DataList()->Count(); ++i) {
      const void* rec = set->DataList()->Items(i);
      // The flag has to be tested as well, because the group's head names its survivor's record
      // too: in "5/0/2" and "5/1/2" both rows carry 2, and just the second is the member.
      if (Value(set, rec, "Flags") == 1 && Value(set, rec, objType == 2320 ? "AccID" : "OrgID") == record)
        return Value(set, rec, "ID");
    }
    // Zero stands for a record that is no member of a group in the list.
    return 0;
  }
  // Marks the member row of one record as the client's check box would. The head keeps its own
  // mark, so the rest of the group can still be joined.
  void Exclude(TSession* who, Integer objType, Integer record) {
    qrv::TImageStaticSet* set = List(who, objType);
    for (Integer i = 0; i < set->DataList()->Count(); ++i) {
      // The record is written in place in the session's list, without a command in between; -1 is
      // the true value of the field.
      void* rec = set->DataList()->Items(i);
      if (Value(set, rec, "ID") == MemberRow(who, objType, record))
        set->FieldSector(set->FieldByName("None"))->SetBufBoolean(rec, -1);
    }
  }
  // Reads the ID column of the row with that ID, so the answer comes from the database and not
  // from the module's tables in memory.
  bool Exists(const char* table, Integer id) { return Column(table, "ID", id) == std::to_string(id); }

  // Organisations 1-9 and banks 20-22.
  void LoadOrganisations() {
    // The last two values are the managing organisation and the outside key. The names are chosen
    // for the normal form, which drops "ё": 4 «Ёлка» meets 5 «лка», and 7 «Берёза» meets 8
    // «Берза», while 9 «Береза» keeps its "е" and stays apart by name.
    Load({{1, "ООО «Ромашка»", "7701", "7701001"},
          {2, "ооо  ромашка", "7701", "7701001", "", "", false, "", "", 0, 5},
          {3, "OOO Romashka", "7701", "7701002"},
          {4, "Ёлка"},
          {5, "лка", "", "", "", "", false, "", "", 0, -3},
          {6, ""},
          {7, "Берёза", "5500", "", "", "", false, "", "", 0, 9},
          {8, "Берза", "5500", "", "", "", false, "", "", 0, -4},
          {9, "Береза", "5500"},
          {20, "Банк", "", "", "044525225", "", true},
          {21, "БАНК!", "", "", "044525225", "", true},
          {22, "Банк", "", "", "", "", true}});
  }

  TComPtr<TDupLinker> Joiner;
  TComPtr<TDupSession> Clerk;
};

// The normal form keeps letters and digits, in upper case, and drops spaces and punctuation. The
// letter "ё" goes as well, in both cases, so "Ёлка ёлка" gives "ЛКАЛКА". A text of nothing but
// signs ends up empty, the same as no text.
TEST(OrgDuplicateKeys, KeysAreComparedInTheirNormalForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"ООО «Ромашка»", "ОООРОМАШКА"},
      {"ооо   ромашка", "ОООРОМАШКА"},
      {"\"Ромашка\", ООО.", "РОМАШКАООО"},
      {"Ёлка ёлка", "ЛКАЛКА"},
      {"OOO Romashka-2", "OOOROMASHKA2"},
      {"  7701-000 12 ", "770100012"},
      {"!?;:()[]'`~@#$%^&*_+=/\\|<>", ""},
      {"", ""},
      {"яЯ аА", "ЯЯАА"},
  };
  for (const auto& [text, normal] : cases) EXPECT_EQ(orgs::NormalizeDuplicateKey(text), normal) << text;
}

// A record with a negative outside key does not displace a representative
// with a positive one, however the group was opened.
TEST(OrgDuplicateKeys, ThePositiveOutsideKeyKeepsItsGroup) {
  // The cases cover the order in which keys arrive. A record with a key displaces one without, a
  // later positive key displaces what came before it, and a negative key gives way to a positive
  // one: with 1 unkeyed, 2 keyed 5 and 3 keyed -3, the choice goes to 2 and stays there.
  const struct {
    const char* Name;
    std::vector<std::pair<Integer, Integer>> Records;  // ID, outside key
    Integer Representative;
  } cases[] = {
      {"opened by a positive key", {{1, 5}, {2, -3}}, 1},
      {"opened without a key, then positive", {{1, 0}, {2, 5}, {3, -3}}, 2},
      {"negative, then positive", {{1, -3}, {2, 5}}, 2},
      {"negative only", {{1, 0}, {2, -3}}, 2},
      {"positive, then positive", {{1, 5}, {2, 6}}, 2},
  };
  for (const auto& c : cases) {
    orgs::TDuplicateGroups<AnsiString> groups(true);
    for (const auto& [id, key] : c.Records) groups.Add("K", {id, 0, key});
    // Asserted and not just expected, since the next line indexes the first group. The records
    // share the key "K" and so must fall into one group.
    ASSERT_EQ(groups.Repeated().size(), 1u) << c.Name;
    EXPECT_EQ(groups.Repeated()[0]->Representative, c.Representative) << c.Name;
  }
}

// Names that keep nothing in their normal form are as empty as no name.
TEST_F(OrgDuplicatesTest, NamesWithNothingToCompareMakeNoGroup) {
  // The first four names come out empty in their normal form. If empty keys were grouped, these
  // four would form a group of their own. 5 and 6 have no outside key, so the first of them heads
  // the group.
  Load({{1, "-"}, {2, "«»"}, {3, "..."}, {4, ""}, {5, "Альфа"}, {6, "альфа!"}});
  EXPECT_EQ(Do(Clerk.Get(), "FindDuplicates", "ObjType=2310,name=1"), "");
  EXPECT_EQ(Rows(Clerk.Get(), 2310), (std::vector<AnsiString>{"1/0/5", "1/1/5", "1/1/6"}));
}

// The groups come in the order of their keys; a group's number is the
// order its first record came in.
TEST_F(OrgDuplicatesTest, OrganisationsAndBanksAreGroupedByTheChosenCriteria) {
  LoadOrganisations();
  // Numbers are also spent on groups of one record, which then do not appear. By name, 3 «OOO
  // Romashka» takes number 1 and 9 «Береза» takes 2, so the first group shown has number 3.
  // Criteria that do not apply to the type, such as bik for organisations or inn for banks, find
  // nothing, and neither does a search without criteria.
  const struct {
    Integer ObjType;
    const char* Params;
    std::vector<AnsiString> Rows;
  } cases[] = {
      // 7 carries a positive key: 8, with a negative one, comes after it
      // and leaves it the representative.
      {2310, "inn=1", {"2/0/7", "2/1/9", "2/1/7", "2/1/8", "1/0/2", "1/1/3", "1/1/2", "1/1/1"}},
      {2310, "inn=1,kpp=1", {"2/0/7", "2/1/9", "2/1/7", "2/1/8", "3/0/2", "3/1/2", "3/1/1"}},
      {2310, "name=1", {"3/0/7", "3/1/7", "3/1/8", "4/0/5", "4/1/4", "4/1/5", "5/0/2", "5/1/2", "5/1/1"}},
      {2310, "inn=1,kpp=1,name=1", {"4/0/5", "4/1/4", "4/1/5", "3/0/7", "3/1/7", "3/1/8", "5/0/2", "5/1/2", "5/1/1"}},
      {2310, "", {}},
      {2310, "bik=1", {}},
      {2330, "bik=1", {"1/0/20", "1/1/20", "1/1/21"}},
      {2330, "name=1", {"1/0/20", "1/1/20", "1/1/22", "1/1/21"}},
      {2330, "inn=1,kpp=1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ObjType) + " " + c.Params);
    // Emptied for each case, so that the comparison below proves exactly one notification per
    // search, the searches that find nothing included.
    Clerk->Sent.clear();
    EXPECT_EQ(Do(Clerk.Get(), "FindDuplicates", "ObjType=" + std::to_string(c.ObjType) + "," + c.Params), "");
    EXPECT_EQ(Rows(Clerk.Get(), c.ObjType), c.Rows);
    EXPECT_EQ(Clerk->Sent, std::vector<std::string>{"organizations FindDuplicates ObjType=" + std::to_string(c.ObjType)});
    qrv::TImageStaticSet* set = List(Clerk.Get(), c.ObjType);
    // A head and its members share the TempID, so Flags is needed in the key to tell them apart.
    EXPECT_EQ(set->KeyFieldNames(), "TempID;Flags");
    for (Integer i = 0; i < set->DataList()->Count(); ++i) {
      void* rec = set->DataList()->Items(i);
      const Integer flags = Value(set, rec, "Flags");
      // The mask keeps the three high bits of the status. A head has 0xA0 there and a member 0x40;
      // the client's page in the next test shows the heads with RecordState 161, which is 0xA1,
      // the same high bits with the lowest one set.
      EXPECT_EQ(set->DataList()->GetRecordStatus(rec) & 0xE0, flags == 0 ? 0xA0 : 0x40) << i;
      // The level makes the list a tree: heads at level 0, members at level 1 beneath the head
      // they follow.
      EXPECT_EQ(set->DataList()->GetRecordLevel(rec), flags) << i;
      EXPECT_TRUE(set->FieldSector(set->FieldByName("None"))->GetBufBoolean(rec)) << "every row starts excluded";
    }
  }
}

// The client's first page shows one collapsed line per group.
TEST_F(OrgDuplicatesTest, TheFirstPageOfTheListAsTheClientReadsIt) {
  LoadOrganisations();
  EXPECT_EQ(Do(Clerk.Get(), "FindDuplicates", "ObjType=2310,name=1"), "");
  // Nine rows are in the list, three for each of three groups, and ten are asked for. The answer
  // counts 3, since the members lie under collapsed heads.
  std::unique_ptr<qrv::TXMLNodes> page =
      GridCommand(Itf(), Clerk.Get(), "HandleJoined", "ObjType=2310,JSON=1", *TStoreFixture::Command("GetRecords", {{"Count", "10"}}));
  ASSERT_TRUE(page);
  // Builds the JSON of one head row in the order of the page's Attributes. BIK and COR are empty
  // here, the constant "0" is Flags, and None is "True" because rows start excluded.
  auto head = [](const char* id, const char* temp, const char* org, const char* inn, const char* kpp,
                 const char* name, const char* key) {
    return AnsiString(R"({"RecordState":"161","Data":[")") + id + R"(",{"id":")" + temp + R"(","text":")" + temp +
           R"("},"0",{"id":")" + org + R"(","text":")" + org + R"("},")" + inn + R"(",")" + kpp + R"(","","",")" +
           name + R"(",{"id":"1","text":"True"},"False",{"id":"1","text":"True"},{"id":")" + key + R"(","text":")" +
           key + R"("}]})";
  };
  // The row IDs 1, 4 and 7 come from the numbering of the whole list: each head is followed by its
  // two members. External is "True" for the key -3 too, so a negative key counts as an outside
  // key.
  EXPECT_EQ(page->GetJSONString(0),
            R"({"Command":"GetRecords","Count":"10","JSON":"1","RecordCount":"3","RecordSet":{"Attributes":)"
            R"(["ID","TempID","Flags","OrgID","INN","KPP","BIK","COR","OrgName","None","Main","External",)"
            R"("ExternalKey"],"Records":[)" +
                head("1", "3", "7", "5500", "", "Берёза (7)", "9") + "," + head("4", "4", "5", "", "", "лка (5)", "-3") +
                "," + head("7", "5", "2", "7701", "7701001", "ооо  ромашка (2)", "5") + "]}}")
      << "the head rows only, collapsed";
  TComPtr<TDupSession> other = JoinSession("other");
  EXPECT_FALSE(GridCommand(Itf(), other.Get(), "HandleJoined", "ObjType=2310", *TStoreFixture::Command("GetRecords")))
      << "another session has no list";
}

TEST_F(OrgDuplicatesTest, AccountsAreGroupedByNumberFacialAccountBankAndOrganisation) {
  // Twenty digits against nineteen: the only20 criterion keeps accounts 10, 11, 12 and 19 and
  // leaves out 13 and 14, which are a pair without it.
  const char* number = "40702810000000000001";
  const char* short19 = "4070281000000000001";
  // 12 has the number of 10 but lies in bank 21, so it makes a group of its own. 17 and 18 have no
  // number and lack the last two values that 15 and 16 share, so they are not duplicates of each
  // other. 11 carries the outside key 7 and is to survive where its group allows it.
  Load({{1, "Первая"}, {2, "Вторая"}, {20, "Банк", "", "", "044525225", "", true}, {21, "Банк 2", "", "", "1", "", true}},
       {{10, number, 1, 20},
        {11, number, 2, 20, false, "", 0, 7},
        {12, number, 1, 21},
        {13, short19, 1, 20},
        {14, short19, 2, 20},
        {15, "", 1, 20, false, "", 0, -1, 3},
        {16, "", 1, 20, false, "", 0, -1, 3},
        {17, "", 1, 20},
        {18, "", 1, 20},
        {19, number, 1, 20}});
  // Account 12 takes number 2 alone, which is why the first case shows 1, 3 and 4; without the
  // nineteen-digit numbers the group of 15 moves up to 3. With onlyorg, 11 of organisation 2
  // leaves the group, and 10 heads it in place of the keyed account.
  const struct {
    const char* Params;
    std::vector<AnsiString> Rows;
  } cases[] = {
      {"", {"4/0/15/20", "4/1/15/20", "4/1/16/20", "1/0/11/20", "1/1/10/20", "1/1/19/20", "1/1/11/20", "3/0/13/20",
            "3/1/13/20", "3/1/14/20"}},
      {"only20=1", {"3/0/15/20", "3/1/15/20", "3/1/16/20", "1/0/11/20", "1/1/10/20", "1/1/19/20", "1/1/11/20"}},
      {"onlyorg=1", {"4/0/15/20", "4/1/15/20", "4/1/16/20", "1/0/10/20", "1/1/10/20", "1/1/19/20"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Params);
    Clerk->Sent.clear();
    EXPECT_EQ(Do(Clerk.Get(), "FindDuplicates", AnsiString("ObjType=2320,") + c.Params), "");
    EXPECT_EQ(Rows(Clerk.Get(), 2320), c.Rows);
    EXPECT_EQ(Clerk->Sent, std::vector<std::string>{"organizations FindDuplicates ObjType=2320"});
  }
  EXPECT_TRUE(Rows(Clerk.Get(), 2310).empty()) << "the organisations' list is another one";
}

TEST_F(OrgDuplicatesTest, SurvivorsAreChosenAndRowsExcludedOrIncluded) {
  LoadOrganisations();
  EXPECT_EQ(Do(Clerk.Get(), "FindDuplicates", "ObjType=2310,name=1"), "");
  const std::vector<AnsiString> found = Rows(Clerk.Get(), 2310);
  EXPECT_EQ(Do(Clerk.Get(), "JoinChangeOrg", "ObjType=2310,ID=99999"), "");
  EXPECT_EQ(Rows(Clerk.Get(), 2310), found) << "an unknown row changes nothing";
  // The command takes the list's row ID and not the record's, hence the lookup through MemberRow.
  EXPECT_EQ(Do(Clerk.Get(), "JoinChangeOrg", "ObjType=2310,ID=" + std::to_string(MemberRow(Clerk.Get(), 2310, 1))), "");
  // Just the head changes, from "5/0/2" to "5/0/1". The members keep their places, so the survivor
  // need not be the first or last of them.
  const std::vector<AnsiString> changed{"3/0/7", "3/1/7", "3/1/8", "4/0/5", "4/1/4", "4/1/5", "5/0/1", "5/1/2", "5/1/1"};
  EXPECT_EQ(Rows(Clerk.Get(), 2310), changed) << "the group's head names the member's record";
  // Checked=0 clears the mark on heads and members alike, which is what a join needs: the tests
  // below send it after a search, because rows start excluded.
  EXPECT_EQ(Do(Clerk.Get(), "CheckAll", "ObjType=2310,Checked=0"), "");
  EXPECT_EQ(Rows(Clerk.Get(), 2310, true), changed) << "every row included";
  // Checked=1 is not the mirror image of Checked=0: it marks the heads and leaves the members'
  // marks clear. A marked head is enough to keep its whole group out of the join.
  EXPECT_EQ(Do(Clerk.Get(), "CheckAll", "ObjType=2310,Checked=1"), "");
  EXPECT_EQ(Rows(Clerk.Get(), 2310, true), (std::vector<AnsiString>{"3/0/7x", "3/1/7", "3/1/8", "4/0/5x", "4/1/4",
                                                                    "4/1/5", "5/0/1x", "5/1/2", "5/1/1"}))
      << "every group excluded by its head row";
  EXPECT_EQ(Do(Clerk.Get(), "JoinDuplicates", "ObjType=2310"), "");
  EXPECT_TRUE(Joiner->Replaced.empty()) << "nothing joined";
  EXPECT_EQ(Rows(Clerk.Get(), 2310).size(), 9u);
  // The accounts' list was never built: its commands do nothing.
  for (const char* token : {"JoinChangeOrg", "CheckAll", "JoinDuplicates", "HandleJoined"})
    EXPECT_EQ(Do(Clerk.Get(), token, "ObjType=2320,ID=1,Checked=1"), "") << token;
}

// Organisations 1-7 in three groups by name (the survivors 2, 4 and 6
// carry outside keys), two managed organisations and four accounts; 1 is
// the main organisation; the survivor 4 is managed by 5, which goes.
class OrgJoinTest : public OrgDuplicatesTest {
 protected:
  // The managers form a chain through the records that go: 4 is managed by 5, 5 by 31, 31 by 3,
  // and 30 by 1. Joining therefore has to re-point ParentID both in bystanders and in a survivor.
  void LoadGroups() {
    Setup->Params["Организация"] = 1;
    Load({{1, "Альфа"},
          {2, "альфа", "7701", "770101", "", "", false, "", "", 0, 5},
          {3, "АЛЬФА."},
          {4, "Бета", "5500", "", "", "", false, "", "", 5, 8},
          {5, "бета", "5501", "", "", "", false, "", "", 31},
          {6, "Гамма", "", "", "", "", false, "", "", 0, 11},
          {7, "гамма", "6600", "660101"},
          {30, "Дочерняя", "", "", "", "", false, "", "", 1},
          {31, "Внучка", "", "", "", "", false, "", "", 3}},
         {{10, "40702810000000000010", 1}, {11, "40702810000000000011", 3}, {12, "40702810000000000012", 7},
          {13, "40702810000000000013", 2}});
  }
  // The stored INN and KPP as "INN/KPP". A record that exists with neither gives "/", which keeps
  // it distinct from a deleted one, "gone".
  AnsiString Org(Integer id) {
    return Exists("Organizations", id) ? Column("Organizations", "INN", id) + "/" + Column("Organizations", "KPP", id)
                                       : AnsiString("gone");
  }
  // Reads the module's own table, where Column reads the database; tests check both, since a join
  // has to change the two together.
  Integer AccountOrg(Integer id) { return Orgs->FieldIntegerByID(id, Orgs->AccField(orgs::acOrgID)); }
  // The progress requests a join is expected to send: the count after each replacement, then 0 to
  // close the client's indicator. The total is the same in each of them.
  static std::vector<std::string> Progress(std::initializer_list<Integer> values, Integer total) {
    std::vector<std::string> sent;
    for (Integer value : values)
      sent.push_back("organizations StepProgress ObjType=2310 Value=" + std::to_string(value) +
                     " MaxNumber=" + std::to_string(total));
    return sent;
  }
};

TEST_F(OrgJoinTest, JoinedRecordsLeaveTheirReferencesToTheSurvivor) {
  LoadGroups();
  EXPECT_EQ(Do(Clerk.Get(), "FindDuplicates", "ObjType=2310,name=1"), "");
  // The third number belongs to «Внучка», which comes between «Бета» and «Гамма» by name and has
  // no duplicate, so the last group is 4.
  EXPECT_EQ(Rows(Clerk.Get(), 2310), (std::vector<AnsiString>{"1/0/2", "1/1/1", "1/1/2", "1/1/3", "2/0/4", "2/1/4",
                                                              "2/1/5", "4/0/6", "4/1/6", "4/1/7"}));
  EXPECT_EQ(Do(Clerk.Get(), "CheckAll", "ObjType=2310,Checked=0"), "");
  // With 3 excluded, three of the four possible pairs remain: 1 into 2, 5 into 4 and 7 into 6. The
  // total of 3 in the progress below counts these and not the excluded one.
  Exclude(Clerk.Get(), 2310, 3);
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", 45352, 100);
  Clerk->Sent.clear();
  EXPECT_EQ(Do(Clerk.Get(), "JoinDuplicates", "ObjType=2310"), "");
  EXPECT_EQ(Joiner->Replaced, (std::vector<std::string>{"2310 1>2", "2310 5>4", "2310 7>6"}));
  EXPECT_EQ(Clerk->Sent, Progress({1, 2, 3, 0}, 3));
  // One audit event stands for the whole command, however many pairs it joined.
  EXPECT_EQ(Clerk->Audits, std::vector<std::string>{"3 2310 0 0 [1] Объединение"});
  EXPECT_EQ(Rows(Clerk.Get(), 2310, true), (std::vector<AnsiString>{"1/0/2", "1/1/2", "1/1/3x"}))
      << "the group with an excluded member keeps its head, the survivor's and the excluded row";
  std::unique_ptr<qrv::TXMLNodes> page =
      GridCommand(Itf(), Clerk.Get(), "HandleJoined", "ObjType=2310", *TStoreFixture::Command("GetRecords"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->GetValue("RecordCount"), "1") << "the client sees the group left";
  // 4 keeps its own 5500 although 5 had 5501, while 6 had neither number and takes 6600 and 660101
  // from 7. 3 was excluded and is untouched.
  const std::pair<Integer, const char*> organisations[] = {
      {1, "gone"}, {2, "7701/770101"}, {3, "/"}, {4, "5500/"}, {5, "gone"}, {6, "6600/660101"}, {7, "gone"}};
  for (const auto& [id, state] : organisations)
    EXPECT_EQ(Org(id), state) << id << ": a survivor keeps its INN or takes the joined one's";
  // Account 11 stays with organisation 3, the excluded member; 10 and 12 went with the
  // organisations joined.
  EXPECT_EQ(Column("Accounts", "OrgID", 10) + " " + Column("Accounts", "OrgID", 11) + " " +
                Column("Accounts", "OrgID", 12),
            "2 3 6");
  EXPECT_EQ(AccountOrg(10), 2) << "the module's record as stored";
  EXPECT_EQ(Column("Organizations", "ParentID", 30) + " " + Column("Organizations", "ParentID", 31), "2 3")
      << "organisations managed by a joined one follow it";
  // Here the joined record was the survivor's own manager. Plain re-pointing of 5 to 4 would make
  // 4 manage itself, so it moves up to 31, the manager of 5.
  EXPECT_EQ(Column("Organizations", "ParentID", 4), "31") << "a survivor takes its joined manager's manager";
  EXPECT_EQ(Orgs->FieldIntegerByID(4, Orgs->OrgField(orgs::ofParentID)), 31);
  EXPECT_EQ(Setup->Params["Организация"], 2);
  EXPECT_EQ(Orgs->GetMainOrganization(), 2) << "the main organisation joined into another";
  EXPECT_EQ(Orgs->GetParamValue(2310, 2, "Оклад"), 100) << "the survivor takes the parameters it lacked";

  // The excluded member included again: the group completes and goes.
  EXPECT_EQ(Do(Clerk.Get(), "CheckAll", "ObjType=2310,Checked=0"), "");
  // Cleared so that the second run is compared alone: one pair is left, so its progress is 1 of 1
  // and then the closing 0.
  Clerk->Sent.clear();
  EXPECT_EQ(Do(Clerk.Get(), "JoinDuplicates", "ObjType=2310"), "");
  EXPECT_EQ(Joiner->Replaced.back(), "2310 3>2");
  EXPECT_EQ(Clerk->Sent, Progress({1, 0}, 1));
  EXPECT_TRUE(Rows(Clerk.Get(), 2310).empty());
  // The references left behind in the first run follow now: organisation 31 and account 11 both
  // pointed at 3.
  EXPECT_EQ(Column("Organizations", "ParentID", 31) + " " + Column("Accounts", "OrgID", 11), "2 2");
  EXPECT_EQ(Orgs->AccountList(Orgs->GetContext(Clerk.Get()), 2), (std::vector<Integer>{10, 11, 13}))
      << "re-pointed accounts are found in the order of their organisation";

  // Replacing a record by itself succeeds before the object-link service is asked, and leaves the
  // record in place. Carried out as a normal pair, it would end by deleting the survivor.
  const size_t asked = Joiner->Replaced.size();
  EXPECT_TRUE(Orgs->ReplaceOrganization(4, 4, Clerk.Get()));
  EXPECT_EQ(Joiner->Replaced.size(), asked) << "equal keys: nothing to do";
  EXPECT_EQ(Org(4), "5500/");
}

// The object-link service refusing a pair: both its records and its row stay
// as they were, the group's other pairs and the other groups are joined, and
// the command says so.
TEST_F(OrgJoinTest, ARefusedPairChangesNothingOfIt) {
  LoadGroups();
  // Just the pair 1 into 2 is refused; 3 goes into the same survivor and has to succeed
  // independently of it.
  Joiner->RefusedPairs = {{1, 2}};
  EXPECT_EQ(Do(Clerk.Get(), "FindDuplicates", "ObjType=2310,name=1"), "");
  EXPECT_EQ(Do(Clerk.Get(), "CheckAll", "ObjType=2310,Checked=0"), "");
  Clerk->Sent.clear();
  EXPECT_EQ(Do(Clerk.Get(), "JoinDuplicates", "ObjType=2310"), orgs::SJoinIncomplete);
  // The refused pair is listed because it was asked about. The join goes on to the next pair after
  // a refusal and does not stop.
  EXPECT_EQ(Joiner->Replaced, (std::vector<std::string>{"2310 1>2", "2310 3>2", "2310 5>4", "2310 7>6"}));
  // Progress counts replacements made and not pairs tried, so it ends at 3 of 4 before the closing
  // 0.
  EXPECT_EQ(Clerk->Sent, Progress({1, 2, 3, 0}, 4)) << "three replacements of four";
  // The row of 3 has left, while the refused 1 keeps its row together with the head and the
  // survivor, so the pair can be tried again from the same list.
  EXPECT_EQ(Rows(Clerk.Get(), 2310), (std::vector<AnsiString>{"1/0/2", "1/1/1", "1/1/2"}));
  EXPECT_EQ(Org(1), "/");
  EXPECT_EQ(Org(3), "gone");
  EXPECT_EQ(AccountOrg(10), 1);
  EXPECT_EQ(Column("Organizations", "ParentID", 30), "1");
  EXPECT_EQ(Orgs->GetMainOrganization(), 1);
  EXPECT_EQ(Setup->Params["Организация"], 1);
}

// A statement of a pair failing: the pair's changes here are rolled back
// whole, the command ends with the failure and the list keeps its rows.
TEST_F(OrgJoinTest, AFailedStatementUndoesThePairsChanges) {
  LoadGroups();
  // The trigger makes the deletion of 1 fail inside the pair's transaction, so changes the pair
  // made before that statement have to be undone with it.
  System->ExecQuickQuery(
      "create trigger KeepOne before delete on Organizations when old.ID = 1 "
      "begin select raise(abort, 'kept'); end");
  EXPECT_EQ(Do(Clerk.Get(), "FindDuplicates", "ObjType=2310,name=1"), "");
  EXPECT_EQ(Do(Clerk.Get(), "CheckAll", "ObjType=2310,Checked=0"), "");
  const std::vector<AnsiString> found = Rows(Clerk.Get(), 2310);
  Orgs->SetOrgAttribute(Admin.Get(), 1, "Оклад", 45352, 100);
  // Run is called directly, since the failure has to leave the command as an exception; Do is
  // meant for refusals, which it turns into text.
  EXPECT_ANY_THROW(Run(Itf(), Clerk.Get(), "JoinDuplicates", "ObjType=2310"));
  EXPECT_EQ(Rows(Clerk.Get(), 2310), found);
  EXPECT_EQ(Orgs->GetParamValue(2310, 2, "Оклад"), 0) << "no parameter goes over with a failed pair";
  EXPECT_EQ(Setup->Params["Организация"], 1);
  // The setting and the module's idea of the main organisation are kept apart from the joined
  // tables, so they are checked separately from the rollback in the database.
  EXPECT_EQ(Orgs->GetMainOrganization(), 1) << "the main organisation stays on the record that stayed";
  EXPECT_EQ(Org(1) + " " + Org(2), "/ 7701/770101");
  // The account and the managed organisation are read from the database here; the lines after it
  // ask the module for the same state from memory.
  EXPECT_EQ(Column("Accounts", "OrgID", 10) + " " + Column("Organizations", "ParentID", 30), "1 1");
  EXPECT_EQ(AccountOrg(10), 1) << "the module's records read back as stored";
  EXPECT_EQ(Orgs->FieldIntegerByID(1, Orgs->OrgField(orgs::ofID)), 1);
}

// A pair of the second group failing: the first group's rows leave the
// list all the same, and the client's progress closes.
TEST_F(OrgJoinTest, AFailureAfterJoinedPairsStillTidiesTheList) {
  LoadGroups();
  // Only the first pair of the second group fails. The two pairs before it are complete by then,
  // and the third group has not been reached.
  System->ExecQuickQuery(
      "create trigger KeepFive before delete on Organizations when old.ID = 5 "
      "begin select raise(abort, 'kept'); end");
  EXPECT_EQ(Do(Clerk.Get(), "FindDuplicates", "ObjType=2310,name=1"), "");
  EXPECT_EQ(Do(Clerk.Get(), "CheckAll", "ObjType=2310,Checked=0"), "");
  Clerk->Sent.clear();
  EXPECT_ANY_THROW(Run(Itf(), Clerk.Get(), "JoinDuplicates", "ObjType=2310"));
  // A failure undoes its own pair and not the earlier ones: 1 and 3 are gone for good, and 5 is
  // still stored.
  EXPECT_EQ(Org(1) + " " + Org(3) + " " + Org(5), "gone gone 5501/");
  EXPECT_EQ(Rows(Clerk.Get(), 2310), (std::vector<AnsiString>{"2/0/4", "2/1/4", "2/1/5", "4/0/6", "4/1/6", "4/1/7"}))
      << "the joined group's rows are gone, the rest stay";
  // Two replacements of four were made. The 0 is sent on the way out of the failure as well, or
  // the client's indicator would stay open.
  EXPECT_EQ(Clerk->Sent, Progress({1, 2, 0}, 4));
  EXPECT_EQ(List(Clerk.Get(), 2310)->KeyFieldNames(), "TempID;Flags");
}

// Another session deletes the survivor after the pair's first checks: the
// joined record stays with its references, and the command says so.
TEST_F(OrgJoinTest, ASurvivorDeletedMeanwhileTakesNothing) {
  const struct {
    Integer ObjType;
    const char* Table;
    Integer Joined, Survivor;
  } cases[] = {{2310, "Organizations", 1, 2}, {2320, "Accounts", 10, 11}};
  // Each round loads the data afresh, because the one before it has deleted a survivor. The
  // fixture itself is set up once for both.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Table);
    // The outside keys 5 and 7 make organisation 2 and account 11 the survivors, so 1 and 10 are
    // the records that would go.
    Load({{1, "Альфа"}, {2, "альфа", "", "", "", "", false, "", "", 0, 5}, {30, "Дочерняя", "", "", "", "", false, "", "", 1}},
         {{10, "40702810000000000001", 1}, {11, "40702810000000000001", 2, 0, false, "", 0, 7}});
    Setup->Params["Организация"] = 1;
    Setup->Params["Рассчетный счет"] = 10;
    // The settings were changed after Load, so the module is told to read the main organisation
    // again.
    Orgs->ReadMainOrganization();
    const AnsiString type = "ObjType=" + std::to_string(c.ObjType);
    EXPECT_EQ(Do(Clerk.Get(), "FindDuplicates", type + ",name=1"), "");
    EXPECT_EQ(Do(Clerk.Get(), "CheckAll", type + ",Checked=0"), "");
    // The hook fires while the service is being asked about the pair, when the survivor has
    // already been seen to exist. The join must look again inside its transaction, or it would
    // delete the joined record and leave references to a missing one.
    Joiner->Meanwhile = [&] {
      System->ExecQuickQuery(AnsiString("delete from ") + c.Table + " where ID = " + std::to_string(c.Survivor));
      // The statement goes past the module, so its tables are reopened to match what the other
      // session left in the database.
      Orgs->ReopenData();
    };
    EXPECT_EQ(Do(Clerk.Get(), "JoinDuplicates", type), orgs::SJoinIncomplete);
    EXPECT_TRUE(Exists(c.Table, c.Joined));
    EXPECT_EQ(AccountOrg(10), 1);
    EXPECT_EQ(Column("Organizations", "ParentID", 30), "1");
    EXPECT_EQ(Setup->Params["Организация"], 1) << "settings moved for the pair move back";
    EXPECT_EQ(Setup->Params["Рассчетный счет"], 10);
    EXPECT_EQ(Orgs->GetMainOrganization(), 1);
  }
}

// The replacement other modules call goes the way of a pair of the list.
TEST_F(OrgJoinTest, AnAccountReplacedByAnother) {
  Load({{1, "Первая"}},
       {{10, "40702810000000000001", 1}, {11, "40702810000000000002", 1}, {12, "40702810000000000003", 1}});
  // Account 11 now refers to account 10, written directly, so the module's tables are reopened
  // before it is asked to replace anything.
  System->ExecQuickQuery("update Accounts set AccountID = 10 where ID = 11");
  Orgs->ReopenData();
  Joiner->RefusedPairs = {{12, 11}};
  EXPECT_FALSE(Orgs->ReplaceBankAccount(12, 11, Clerk.Get()));
  EXPECT_TRUE(Exists("Accounts", 12)) << "refused by the object-link service";
  // The reference held by 11 moves from 10 to 12 in the database and in the module's table, the
  // same as for a pair joined through the list.
  EXPECT_TRUE(Orgs->ReplaceBankAccount(10, 12, Clerk.Get()));
  EXPECT_FALSE(Exists("Accounts", 10));
  EXPECT_EQ(Column("Accounts", "AccountID", 11), "12");
  EXPECT_EQ(Orgs->FieldIntegerByID(11, Orgs->AccField(orgs::acAccountID)), 12);
  // The survivor is checked before the object-link service is asked: the list of requests at the
  // end has no entry for this pair.
  EXPECT_FALSE(Orgs->ReplaceBankAccount(11, 10, Clerk.Get())) << "the survivor is gone";
  EXPECT_TRUE(Exists("Accounts", 11));
  EXPECT_EQ(Joiner->Replaced, (std::vector<std::string>{"2320 12>11", "2320 10>12"}));
}

// The list is the client's to post to, but a record it names there is
// joined only into one the search found in the same group.
TEST_F(OrgJoinTest, APostedRecordIsNotJoined) {
  LoadGroups();
  EXPECT_EQ(Do(Clerk.Get(), "FindDuplicates", "ObjType=2310,name=1"), "");
  EXPECT_EQ(Do(Clerk.Get(), "CheckAll", "ObjType=2310,Checked=0"), "");
  qrv::TXMLNodes post;
  // Writes OrgID 30 into the first row, the head of the first group, which is where the join takes
  // the survivor from. The one attribute and the one data value correspond by position.
  post.SetValue("Command", "PostRecord");
  post.SetIntVal("RecordIndex", 0);
  post.NodeByName("RecordSet\\Attributes", true)->Add("OrgID");
  post.NodeByName("RecordSet\\Records", true)->CreateNode("Record")->CreateNode("Data")->Add("30");
  GridCommand(Itf(), Clerk.Get(), "HandleJoined", "ObjType=2310", post);
  ASSERT_EQ(Rows(Clerk.Get(), 2310)[0], "1/0/30") << "the post reached the list";
  // Organisation 30 exists but was not found as a duplicate of 1, 2 and 3, so the group is skipped
  // before the service is asked, and the other two groups are joined.
  EXPECT_EQ(Do(Clerk.Get(), "JoinDuplicates", "ObjType=2310"), orgs::SJoinIncomplete);
  EXPECT_EQ(Joiner->Replaced, (std::vector<std::string>{"2310 5>4", "2310 7>6"}));
  for (Integer id : {1, 2, 3, 30}) EXPECT_TRUE(Exists("Organizations", id)) << id;
  // Banks are searched first and organisations after them, and then the join is asked for banks.
  // What the latest search found belongs to organisations, so the command reports an incomplete
  // join and asks for no replacement.
  EXPECT_EQ(Do(Clerk.Get(), "FindDuplicates", "ObjType=2330,name=1"), "");
  EXPECT_EQ(Do(Clerk.Get(), "FindDuplicates", "ObjType=2310,name=1"), "");
  EXPECT_EQ(Do(Clerk.Get(), "CheckAll", "ObjType=2310,Checked=0"), "");
  EXPECT_EQ(Do(Clerk.Get(), "JoinDuplicates", "ObjType=2330"), orgs::SJoinIncomplete)
      << "a list found for organisations joins no banks";
  EXPECT_EQ(Joiner->Replaced.size(), 2u);
}

TEST_F(OrgJoinTest, AccountsAndBanksAreJoinedWithTheirReferences) {
  Load({{1, "Первая"}, {2, "Вторая"}, {20, "Банк", "", "", "044525225", "", true},
        {21, "Банк", "", "", "044525225", "", true, "", "", 0, 3}},
       {{10, "40702810000000000001", 1, 20},
        {11, "40702810000000000001", 2, 20, false, "", 0, 7},
        {12, "40702810000000000002", 1, 20},
        {13, "40702810000000000003", 2, 21}});
  // Account 12 has a number of its own and is no duplicate; it is here as a bystander whose
  // reference to 10 must follow the join to 11.
  System->ExecQuickQuery("update Accounts set AccountID = 10 where ID = 12");
  Orgs->ReopenData();
  Setup->Params["Рассчетный счет"] = 10;
  EXPECT_EQ(Do(Clerk.Get(), "FindDuplicates", "ObjType=2320"), "");
  EXPECT_EQ(Rows(Clerk.Get(), 2320), (std::vector<AnsiString>{"1/0/11/20", "1/1/10/20", "1/1/11/20"}));
  EXPECT_EQ(Do(Clerk.Get(), "CheckAll", "ObjType=2320,Checked=0"), "");
  EXPECT_EQ(Do(Clerk.Get(), "JoinDuplicates", "ObjType=2320"), "");
  EXPECT_FALSE(Exists("Accounts", 10));
  EXPECT_EQ(Column("Accounts", "AccountID", 12), "11") << "the manager's account re-pointed";
  EXPECT_EQ(Setup->Params["Рассчетный счет"], 11) << "the main settlement account follows the joined one";
  EXPECT_TRUE(Rows(Clerk.Get(), 2320).empty());

  EXPECT_EQ(Do(Clerk.Get(), "FindDuplicates", "ObjType=2330,bik=1"), "");
  EXPECT_EQ(Rows(Clerk.Get(), 2330), (std::vector<AnsiString>{"1/0/21", "1/1/20", "1/1/21"}));
  EXPECT_EQ(Do(Clerk.Get(), "CheckAll", "ObjType=2330,Checked=0"), "");
  EXPECT_EQ(Do(Clerk.Get(), "JoinDuplicates", "ObjType=2330"), "");
  // Banks are searched and joined as type 2330 but are announced to the object-link service as
  // 2310, the type of organisations.
  EXPECT_EQ(Joiner->Replaced, (std::vector<std::string>{"2320 10>11", "2310 20>21"}));
  EXPECT_FALSE(Exists("Organizations", 20));
  // The accounts of bank 20 that are left, 11 and 12, now lie in 21. Account 13 was there from the
  // start.
  EXPECT_EQ(Column("Accounts", "BankID", 11) + " " + Column("Accounts", "BankID", 12), "21 21");
  EXPECT_EQ(Orgs->FieldIntegerByID(12, Orgs->AccField(orgs::acBankID)), 21);
}

// The configuration service names the configuration's settings file.
class TSiteConfigurator : public plat::TInterfaced<plat::TInterfacedObject, qrv::IConfigurator> {
 public:
  AnsiString FileName;
  WordBool StartConfig(qrv::IXMLRequest*, qrv::IClientSession*) override { return 0; }
  // Answers a single parameter, the name of the settings file; other names get an empty string.
  // The remaining methods of the interface give zero, empty or cleared results.
  AnsiString GetParamValue(const AnsiString& name, Integer) override {
    return name == "ConfigFileName" ? FileName : AnsiString();
  }
  void GetCLSIDOfRef(plat::TGUID& clsid, Integer) override { clsid = {}; }
  Integer GetRefOfCLSID(const plat::TGUID&) override { return 0; }
  void GetCLSIDOfIdent(plat::TGUID& clsid, const AnsiString&, Integer) override { clsid = {}; }
  void Reserved5() override {}
  AnsiString GetModuleNameOfCLSID(const plat::TGUID&) override { return AnsiString(); }
  void ExecuteUpdates(qrv::IClientSession*) override {}
};

// Joins blocked by the setting: the users listed for this configuration
// may find and join, "ivanov" not without the name; "petrov" is listed for
// another configuration only.
class OrgJoinRightsTest : public OrgDuplicatesTest {
 protected:
  void SetUp() override {
    OrgDuplicatesTest::SetUp();
    Site = TComPtr<TSiteConfigurator>(plat::Construct<TSiteConfigurator>());
    // The service gives the file with its folder, while the rights are listed under the bare name
    // "site.xml", so the check has to match by file name.
    Site->FileName = Folder.File("site.xml");
    Project->Interfaces[qrv::IConfigurator::IID] = Site.Get();
    qrv::TXMLNodes tree;
    // The name with an apostrophe and double quotes has to survive the writing and reading of the
    // file and still match the session's user name.
    for (const char* user : {"ivanov", "o'brien \"q\"", "clerk"})
      tree.NodeByName("JoinRights", true)->NodeByName("site.xml", true)->Add(user);
    tree.NodeByName("JoinRights", true)->NodeByName("other.xml", true)->Add("petrov");
    tree.NodeByName("JoinBlockRights", true)->NodeByName("site.xml", true)->Add("ivanov");
    tree.SaveRawFile(RightsFile());
    for (const char* user : {"ivanov", "petrov", "o'brien \"q\""}) Users[user] = JoinSession(user);
    // These two are in no list and pass by what they are: one has the configuration right, the
    // other is a super user.
    Users["config"] = JoinSession("config");
    Users["config"]->ConfigRight = true;
    Users["super"] = JoinSession("super");
    Users["super"]->Super = true;
    // The bit 4 is the right to delete, which a join asks for besides the list of users. With it
    // given to everybody, a refusal in the first test below comes from the lists.
    for (auto& [name, session] : Users) session->DefaultRights = 1 | 4;
  }
  AnsiString RightsFile() const { return Folder.File("connection.config"); }
  // Restarts first, then writes the setting and loads the organisations again, so a test can
  // switch the setting midway and go on with the same records.
  void Block(bool on) {
    Restart();
    Settings(orgs::OrgSettingsPath, [on](qrv::TRegistryHelper& h) { h.WriteBoolean("Отключить объединение", on); });
    LoadOrganisations();
  }
  AnsiString Find(const char* user, const AnsiString& params) { return Do(Users[user].Get(), "FindDuplicates", params); }

  TComPtr<TSiteConfigurator> Site;
  std::map<std::string, TComPtr<TDupSession>> Users;
};

TEST_F(OrgJoinRightsTest, OnlyListedUsersFindAndJoinWhileJoinsAreBlocked) {
  Block(false);
  EXPECT_EQ(Find("petrov", "ObjType=2310,inn=1"), "") << "nothing checked while the setting is off";
  Block(true);
  // The block on ivanov concerns searches of organisations without the name criterion: inn alone
  // is refused, while banks by bik and accounts pass without a name.
  const struct {
    const char* User;
    const char* Token;
    const char* Params;
    bool Refused;
  } cases[] = {
      {"ivanov", "FindDuplicates", "ObjType=2310,name=1", false},
      {"ivanov", "FindDuplicates", "ObjType=2310,inn=1", true},
      {"ivanov", "FindDuplicates", "ObjType=2330,bik=1", false},
      {"ivanov", "FindDuplicates", "ObjType=2320", false},
      {"ivanov", "HandleJoined", "ObjType=2310", false},
      {"petrov", "FindDuplicates", "ObjType=2310,name=1", true},
      {"petrov", "HandleJoined", "ObjType=2310", true},
      {"petrov", "JoinDuplicates", "ObjType=2310", true},
      {"o'brien \"q\"", "FindDuplicates", "ObjType=2310,inn=1", false},
      {"config", "FindDuplicates", "ObjType=2310,inn=1", false},
      {"super", "FindDuplicates", "ObjType=2310,inn=1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.User) + " " + c.Token + " " + c.Params);
    TDupSession* who = Users[c.User].Get();
    // Audits is not cleared, so the check after a refusal also covers what this session did
    // before; a search leaves no audit event.
    who->Sent.clear();
    EXPECT_EQ(Do(who, c.Token, c.Params), c.Refused ? orgs::SNoRights : "");
    if (c.Refused) EXPECT_TRUE(who->Sent.empty() && who->Audits.empty()) << "the command did nothing else";
  }
  // Two kinds of damage: bytes that are no settings tree, and a file of 100 << 20, or 104857600,
  // bytes.
  for (const char* damage : {"\x01\x02garbage", "huge"}) {
    SCOPED_TRACE(damage);
    {
      // Opened in a block of its own so that the stream is closed before the file is resized or
      // read. Truncation drops the valid lists written in SetUp.
      std::ofstream file(RightsFile(), std::ios::binary | std::ios::trunc);
      if (std::string(damage) != "huge") file << damage;
    }
    if (std::string(damage) == "huge") std::filesystem::resize_file(RightsFile(), std::uintmax_t{100} << 20);
    EXPECT_EQ(Find("ivanov", "ObjType=2310,name=1"), orgs::SNoRights) << "a file that cannot be read refuses";
    // The configuration right passes without the lists, so a damaged file does not shut out those
    // who can repair the settings.
    EXPECT_EQ(Find("config", "ObjType=2310,name=1"), "");
  }
  // A missing file and an unreadable one are opposite cases: without a file petrov, who was
  // refused above, is let through.
  std::filesystem::remove(RightsFile());
  EXPECT_EQ(Find("petrov", "ObjType=2310,inn=1"), "") << "no file, nothing checked";
}

// Joining deletes records: besides the list of users it takes the
// administrator, the configuration right or the delete right on the type.
TEST_F(OrgJoinRightsTest, AJoinNeedsTheRightToDelete) {
  // With the setting off the lists of users play no part, which leaves the right to delete as the
  // one thing tested.
  Block(false);
  TDupSession* ivanov = Users["ivanov"].Get();
  // Rights 1 | 2 lack the bit 4 and are refused for each of the three types; 4 alone is enough,
  // and so is the configuration right with no rights on the type.
  const struct {
    Integer Rights;
    bool Config;
    Integer ObjType;
    bool Refused;
  } cases[] = {
      {1 | 2, false, 2310, true}, {1 | 2, false, 2320, true}, {1 | 2, false, 2330, true},
      {4, false, 2310, false},    {4, false, 2320, false},    {0, true, 2310, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rights) + " " + std::to_string(c.ObjType));
    ivanov->DefaultRights = c.Rights;
    ivanov->ConfigRight = c.Config;
    ivanov->Audits.clear();
    EXPECT_EQ(Do(ivanov, "JoinDuplicates", "ObjType=" + std::to_string(c.ObjType)), c.Refused ? orgs::SNoRights : "");
    // No search was made, so there is nothing to join, yet a permitted command still leaves its
    // one audit event. A refused one leaves none.
    EXPECT_EQ(ivanov->Audits.size(), c.Refused ? 0u : 1u);
  }
}

// ---- sessions at once

class OrgJoinThreadsTest : public OrgJoinTest {
 protected:
  // Groups of count organisations named alike, group g of IDs g, 100 + g,
  // 200 + g...; the second carries an outside key; one account each
  // (the organisation's ID + 1000).
  void LoadAlike(Integer groups, Integer count) {
    // IDs are built from g + 100 * k, so groups must stay below 100: group 101 would start at the
    // ID that group 1 has already taken. Call it once per test, because Names and Numbers grow
    // while the second pass reads them from the start.
    std::vector<TOrg> orgs;
    std::vector<TAcc> accounts;
    for (Integer g = 1; g <= groups; ++g)
      for (Integer k = 0; k < count; ++k) {
        const Integer id = g + 100 * k;
        // The third name ends in a full stop, which the normal form drops, so it differs as text
        // but falls into the same group.
        Names.push_back("Организация " + std::to_string(g) + (k == 2 ? "." : ""));
        // Sixteen digits and the four of 1000 + id make a twenty-digit number, unique to the
        // account: organisation 203 has the one ending in 1203.
        Numbers.push_back("4070281000000000" + std::to_string(1000 + id));
      }
    // The records hold bare pointers into the strings, so they are built in a second pass, when
    // both vectors have stopped growing; a reallocation in between would leave the pointers
    // dangling. The loops repeat the order of the first pass, which keeps n in step.
    size_t n = 0;
    for (Integer g = 1; g <= groups; ++g)
      for (Integer k = 0; k < count; ++k, ++n) {
        const Integer id = g + 100 * k;
        TOrg org{id, Names[n].c_str()};
        if (k == 1) org.ExternalKey = id;
        orgs.push_back(org);
        accounts.push_back({1000 + id, Numbers[n].c_str(), id});
      }
    Load(orgs, accounts);
  }
  std::vector<std::string> Names, Numbers;
};

// Another session changes the accounts of the organisations being joined:
// every account ends with its survivor and with the other session's last
// value, in the table as in the database. The other session writes a round
// of every account as each pair starts, alongside that pair, and one more
// once the join is over. It waits between rounds: a writer that never
// pauses can keep the database's write lock from the join's own writes
// past the store's busy timeout on a loaded machine.
TEST_F(OrgJoinThreadsTest, AJoinWhileAnotherSessionEditsTheAccounts) {
  LoadAlike(20, 2);
  EXPECT_EQ(Do(Clerk.Get(), "FindDuplicates", "ObjType=2310,name=1"), "");
  EXPECT_EQ(Do(Clerk.Get(), "CheckAll", "ObjType=2310,Checked=0"), "");
  // Declared before the thread so that they outlive it: locals are destroyed in reverse order, and
  // the destructor of jthread stops and joins the editor before these go.
  std::mutex lock;
  std::condition_variable_any paired;
  Integer pairs = 0;
  std::function<void()> nextPair = [&] {
    {
      std::lock_guard<std::mutex> guard(lock);
      ++pairs;
    }
    paired.notify_all();
    // Arms itself again for the next pair, since the service empties the hook before calling it.
    // This runs on the joining thread, under the service's lock.
    Joiner->Meanwhile = nextPair;
  };
  Joiner->Meanwhile = nextPair;
  // Stopped and joined also when the join throws.
  std::jthread editor([&](std::stop_token stop) {
    for (Integer round = 1, seen = 0;; ++round) {
      // The round's number is written as the priority, so the last value of an account tells which
      // round reached it last.
      for (Integer g = 1; g <= 20; ++g) Orgs->SetFieldIntegerByID(1000 + g, Orgs->AccField(orgs::acPriority), round);
      std::unique_lock<std::mutex> guard(lock);
      // The stop is looked at after the writes. A wait ended by the stop is therefore followed by
      // one more full round before the thread leaves.
      if (stop.stop_requested()) return;
      paired.wait(guard, stop, [&] { return pairs > seen; });
      // Takes the current count and not seen + 1: pairs that started during one round are answered
      // by a single next round, so the editor does not fall behind the join.
      seen = pairs;
    }
  });
  EXPECT_EQ(Do(Clerk.Get(), "JoinDuplicates", "ObjType=2310"), "");
  editor.request_stop();
  editor.join();
  // The hook refers to locals of this test, while the service belongs to the fixture and outlives
  // them.
  Joiner->Meanwhile = nullptr;
  EXPECT_EQ(pairs, 20) << "a round went with each pair";
  for (Integer g = 1; g <= 20; ++g) {
    SCOPED_TRACE(g);
    EXPECT_FALSE(Exists("Organizations", g));
    EXPECT_EQ(Column("Accounts", "OrgID", 1000 + g), std::to_string(100 + g));
    EXPECT_EQ(AccountOrg(1000 + g), 100 + g);
    // Which round came last is not fixed, so the database is compared with the module's table and
    // not with a number.
    EXPECT_EQ(Column("Accounts", "Priority", 1000 + g),
              std::to_string(Orgs->FieldIntegerByID(1000 + g, Orgs->AccField(orgs::acPriority))));
  }
}

// Two sessions join the same groups into different survivors at once: one
// organisation of each group stays, with every account of the group; what
// the first took away the second skips, and a survivor the first joined
// away takes nothing.
TEST_F(OrgJoinThreadsTest, TwoSessionsJoinOverlappingGroups) {
  // A group is g, 100 + g and 200 + g, with 100 + g the survivor by its outside key. Clerk keeps
  // that choice and the other session picks 200 + g, so each of them tries to remove the other's
  // survivor.
  LoadAlike(10, 3);
  TComPtr<TDupSession> other = JoinSession("other");
  other->Admin = true;
  for (TDupSession* who : {Clerk.Get(), other.Get()}) {
    EXPECT_EQ(Do(who, "FindDuplicates", "ObjType=2310,name=1"), "");
    EXPECT_EQ(Do(who, "CheckAll", "ObjType=2310,Checked=0"), "");
  }
  for (Integer g = 1; g <= 10; ++g)
    EXPECT_EQ(Do(other.Get(), "JoinChangeOrg", "ObjType=2310,ID=" + std::to_string(MemberRow(other.Get(), 2310, 200 + g))), "");
  // Each thread writes its own element, and both are read after the threads have been joined, so
  // no lock is needed.
  AnsiString answers[2];
  std::thread first([&] { answers[0] = Do(Clerk.Get(), "JoinDuplicates", "ObjType=2310"); });
  std::thread second([&] { answers[1] = Do(other.Get(), "JoinDuplicates", "ObjType=2310"); });
  first.join();
  second.join();
  // How the two interleave is not fixed: a session may finish its pairs or find some taken away,
  // so either answer is right. Other refusals are not.
  for (const AnsiString& answer : answers) EXPECT_TRUE(answer.empty() || answer == orgs::SJoinIncomplete) << answer;
  for (Integer g = 1; g <= 10; ++g) {
    SCOPED_TRACE(g);
    std::vector<Integer> left;
    for (Integer k = 0; k < 3; ++k)
      if (Exists("Organizations", g + 100 * k)) left.push_back(g + 100 * k);
    // Two left would mean a pair was lost, none would mean each survivor was joined into the
    // other. Asserted because left[0] is used below.
    ASSERT_EQ(left.size(), 1u);
    for (Integer k = 0; k < 3; ++k) {
      // The accounts are checked in the database and in the module's table, since two joins
      // changing both at once could leave them apart.
      EXPECT_EQ(Column("Accounts", "OrgID", 1000 + g + 100 * k), std::to_string(left[0]));
      EXPECT_EQ(AccountOrg(1000 + g + 100 * k), left[0]);
    }
  }
}

}  // namespace
