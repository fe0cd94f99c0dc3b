/*
 * Drives TDataImage with command requests over a SQLite table of twelve people and checks the
 * replies, the visible rows and what reached the database. SetUp fills the table, opens the data
 * manager Dm on it and attaches Image. Tests then put a command into a request with Run or Post,
 * HandleRequest writes its answer into the same TXMLNodes, and readers such as Item and Count look
 * into that last Request. A node pointer from one reply is therefore dead after the next Run, Post
 * or Keys, while sorting, filter and groups stay in Image from one command to the next.
 */
#include "DataImage.h"

#include "DataManFixture.h"
#include "DateUtils.h"
#include "PrjUtils.h"
#include "XMLTree.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace qrvtest;
using qrv::TDataImage;
using qrv::TXMLNodes;

// The names after ~ are the fields SetUp adds. ModifyData uses ID only in its where part, so an
// update never changes a row's key.
constexpr const char* PeopleScript =
    "[PumpData]\r\n{select * from People}\r\n"
    "[InsertData]\r\n{insert into People (ID, Dept, Name, Salary, Hired) values (~ID, ~Dept, ~Name, ~Salary, "
    "~Hired)}\r\n"
    "[ModifyData]\r\n{update People set Dept = ~Dept, Name = ~Name, Salary = ~Salary, Hired = ~Hired where ID = "
    "~ID}\r\n"
    "[DeleteData]\r\n{delete from People where ID = ~ID}\r\n";

// Twelve people in three departments; salaries may not be negative, so a
// store can be made to fail in the database itself.
class DataImageTest : public testing::Test {
 protected:
  void SetUp() override {
    Sqlite = CreateSQLiteQueryManager(Folder.File("db.sqlite"), 0);
    Query->SetQueryManager(Sqlite.Get());
    Exec("create table People (ID integer primary key, Dept varchar(10), Name varchar(20), "
         "Salary double check (Salary >= 0), Hired integer)");
    const char* depts[] = {"Sales", "IT", "HR"};
    const char* names[] = {"Ivanov Ivan", "Petrov", "Sidorov", "Abramov", "Belov", "Vasin",
                           "Gusev",       "Dunin",  "Egorov",  "Zotov",   "Ilin",  "Kozlov"};
    // Row i gets key i + 1 and department i % 3, so Sales holds 1, 4, 7, 10, IT 2, 5, 8, 11 and HR
    // 3, 6, 9, 12. Key 11, for example, is Ilin in IT with salary 1100 and date 45010. Key 12 has
    // no date. The expected keys and positions in the tests below rest on this.
    for (int i = 0; i < 12; ++i)
      Exec("insert into People values (" + std::to_string(i + 1) + ", '" + depts[i % 3] + "', '" + names[i] +
           "', " + std::to_string(100 * (i + 1)) + ", " + (i == 11 ? "null" : std::to_string(45000 + i)) + ")");
    Dm->SetTableName("People");
    Dm->SetKeyFieldNames("ID");
    Dm->SetQueryManager(Query.get());
    AddField(Dm.get(), "ID", plat::ftInteger)->SetDisplayLabel("Номер");
    AddField(Dm.get(), "Dept", plat::ftString, 10)->SetDisplayLabel("Отдел");
    AddField(Dm.get(), "Name", plat::ftString, 20)->SetDisplayLabel("ФИО");
    AddField(Dm.get(), "Salary", plat::ftFloat)->SetDisplayLabel("Оклад");
    AddField(Dm.get(), "Hired", plat::ftDate)->SetDisplayLabel("Принят");
    Dm->Script()->SetScriptText(PeopleScript);
    Dm->Open();
    Image->SetDataMan(Dm.get());
  }

  // The ASSERT leaves only this helper, so a failed statement is recorded but the calling test
  // body goes on.
  void Exec(const AnsiString& sql) { ASSERT_TRUE(Query->ExecQuery(sql)) << sql; }

  // Runs a command with "name=value" attributes on a fresh request.
  TXMLNodes* Run(const char* command, std::initializer_list<std::pair<const char*, AnsiString>> params = {}) {
    Request = std::make_unique<TXMLNodes>();
    Request->SetValue("Command", command);
    for (const auto& [name, value] : params) Request->SetValue(name, value);
    EXPECT_TRUE(Image->HandleRequest(Request.get()));
    return Request.get();
  }
  // Counts visible rows, group headers included, and not records of the table.
  Integer Count() const { return AnyStrToInt(Request->GetValue("RecordCount")); }
  AnsiString Value(const char* name) const { return Request->GetValue(name); }
  TXMLNodes* RecordsNode() const { return Request->NodeByName("RecordSet\\Records", false); }
  TXMLNodes* Data(Integer record) const { return RecordsNode()->GetNode(record)->NodeByName("Data", false); }
  // Attribute names are sent once per reply and the values of a record stand in the same order, so
  // the name's position picks the value. A marker text is returned for an attribute that is not
  // there, which tells it from an empty value.
  AnsiString Item(Integer record, const char* attribute) const {
    TXMLNodes* attributes = Request->NodeByName("RecordSet\\Attributes", false);
    const Integer at = attributes->IndexOf(attribute);
    return at < 0 ? AnsiString("<none>") : Data(record)->Strings(at);
  }
  // The visible records' keys, "," separated.
  AnsiString Keys() {
    // Replaces Request, so a Count or Value after Keys reads the GetKeys reply and no longer the
    // one of the command before.
    Run("GetKeys");
    return Value("Keys");
  }
  // Sets up a posted record with the given attribute names and values.
  void PostValues(const std::vector<std::pair<const char*, AnsiString>>& values) {
    TXMLNodes* attributes = Request->NodeByName("RecordSet\\Attributes", true);
    TXMLNodes* data = Request->NodeByName("RecordSet\\Records", true)->CreateNode("Record")->CreateNode("Data");
    for (const auto& [name, value] : values) {
      attributes->Add(name);
      data->Add(value);
    }
  }
  TXMLNodes* Post(std::initializer_list<std::pair<const char*, AnsiString>> params,
                  const std::vector<std::pair<const char*, AnsiString>>& values) {
    Request = std::make_unique<TXMLNodes>();
    Request->SetValue("Command", "PostRecord");
    for (const auto& [name, value] : params) Request->SetValue(name, value);
    PostValues(values);
    EXPECT_TRUE(Image->HandleRequest(Request.get()));
    return Request.get();
  }
  // Asks the SQLite connection directly, past Query and Dm, so it shows what is in the database
  // and not what is in memory.
  AnsiString Stored(const char* sql) { return Sqlite->Scalar(sql); }
  // Reopens the manager with a calculated column "Label" worked out by
  // formula from a record's stored columns; the image calculates in
  // CalcContext.
  TDataField* AddCalculatedLabel(const std::function<AnsiString(void*)>& formula) {
    // The manager is closed while its options and fields change, then opened and attached to the
    // image again. The handler copies label and formula, because it goes on running after this
    // method has returned.
    Dm->Close();
    Dm->SetOptions(Dm->Options() | qrv::DmoBit(qrv::dmoUseCalcFields));
    TDataField* label = AddField(Dm.get(), "Label", plat::ftString, 30);
    label->SetCalculated(true);
    Dm->OnCalcFields = [label, formula](TDataManager*, void* rec, qrv::TSessionContext*) {
      label->SetAsString(rec, formula(rec));
    };
    Dm->Open();
    Image->SetDataMan(Dm.get());
    Image->SetContext(&CalcContext);
    return label;
  }
  AnsiString Column(const char* name, void* rec) { return Dm->FieldByName(name)->GetAsString(rec); }

  // Members are destroyed in reverse order, so the context outlives the image that points to it,
  // and the image, manager and query go before the SQLite object and the folder with the database
  // file.
  qrv::TSessionContext CalcContext;
  TTempFolder Folder;
  plat::TComPtr<TSQLiteQueryManager> Sqlite;
  TOwned<TQueryManager> Query{plat::Construct<TQueryManager>()};
  TOwned<TDataManager> Dm{plat::Construct<TDataManager>()};
  TOwned<TDataImage> Image{plat::Construct<TDataImage>()};
  std::unique_ptr<TXMLNodes> Request;
};

TEST(DataImageSearch, CompareSearchText) {
  struct TCase {
    const char* Text;
    const char* Pattern;
    bool Found;
  };
  // The search ignores case and skips blanks in the text, so NOVIV is found across the gap of
  // Ivanov Ivan. The pair aab and ab needs a restart inside a partial match: the first a fits, the
  // second does not fit b, and the match begins at that second a.
  const TCase cases[] = {
      {"Ivanov Ivan", "NOVIV", true}, {"aab", "ab", true},     {"", "a", false},       {"Petrov", "trov", true},
      {"Petrov", "vort", false},      {"Иванов", "ИВА", true}, {"a b c", "abc", true}, {"ab", "abc", false},
  };
  for (const TCase& t : cases) EXPECT_EQ(qrv::CompareSearchText(t.Text, t.Pattern), t.Found) << t.Text << "/" << t.Pattern;
}

TEST_F(DataImageTest, WithoutAManagerNothingIsAnswered) {
  TOwned<TDataImage> empty{plat::Construct<TDataImage>()};
  TXMLNodes request;
  request.SetValue("Command", "GetRecords");
  EXPECT_FALSE(empty->HandleRequest(&request));
  EXPECT_EQ(request.NodeCount(), 0);
}

TEST_F(DataImageTest, FieldDescription) {
  Dm->FieldByName("Salary")->SetRequired(true);
  Dm->FieldByName("Hired")->SetHidden(true);
  // Keys 3 and 1 stand at positions 2 and 0, and 99 has no record, so the reply's Selection is 2,0
  // in the order given. The list is used up by this answer: SelKeys is empty afterwards.
  Image->SetSelKeys("3, 1,99");
  Run("GETFIELDS", {{"IndexFields", "-Name"}});
  TXMLNodes* fields = Request->NodeByName("Fields", false);
  ASSERT_NE(fields, nullptr);
  EXPECT_TRUE(fields->IsGroup());
  ASSERT_EQ(fields->NodeCount(), 5);
  TXMLNodes* name = fields->GetNode(2);
  EXPECT_ANSI_EQ(name->GetValue("Name"), "Name");
  EXPECT_ANSI_EQ(name->GetValue("Title"), "ФИО");
  EXPECT_EQ(name->GetIntVal("Type"), plat::ftString);
  EXPECT_EQ(name->GetIntVal("Width"), 21);  // the sector keeps a terminating zero
  EXPECT_EQ(fields->GetNode(0)->GetIntVal("Width"), 7);
  EXPECT_EQ(fields->GetNode(3)->GetIntVal("Width"), 8);
  EXPECT_TRUE(fields->GetNode(3)->GetBoolVal("Required"));
  EXPECT_TRUE(fields->GetNode(4)->GetBoolVal("Hidden"));
  EXPECT_ANSI_EQ(Value("KeyFieldName"), "ID");
  EXPECT_EQ(Count(), 12);
  EXPECT_ANSI_EQ(Value("Selection"), "2,0");
  EXPECT_ANSI_EQ(Image->SelKeys(), "");
  EXPECT_ANSI_EQ(Image->IndexFieldNames(), "-Name");
  EXPECT_ANSI_EQ(Keys(), "1,2,3,4,5,6,7,8,9,10,11,12");  // stored, not applied yet
}

TEST_F(DataImageTest, PagesOfRecords) {
  // A negative First is taken as 0 and a Count of 0 as no limit, so all twelve come.
  Run("GetRecords", {{"First", "-5"}, {"Count", "0"}});
  EXPECT_EQ(RecordsNode()->NodeCount(), 12);
  EXPECT_TRUE(RecordsNode()->IsGroup());
  Run("GetRecords", {{"First", "10"}, {"Count", "5"}});
  ASSERT_EQ(RecordsNode()->NodeCount(), 2);
  EXPECT_ANSI_EQ(Item(0, "Name"), "Ilin");
  EXPECT_ANSI_EQ(Item(1, "ID"), "12");
  TXMLNodes* attributes = Request->NodeByName("RecordSet\\Attributes", false);
  EXPECT_EQ(attributes->Count(), 5);
  EXPECT_TRUE(Data(0)->HasFlag(qrv::xfPickList));
  EXPECT_EQ(Data(0)->GetObjectValue(0), 11);  // integer fields carry their value
  // One presence bit per field in field order: 0x1F is all five, and without Hired, the fifth, 16
  // is missing, which leaves 0x0F.
  EXPECT_EQ(Data(0)->Tag(), 0x1F);
  EXPECT_EQ(Data(1)->Tag(), 0x0F);  // Kozlov has no date: its presence bit is clear
  EXPECT_ANSI_EQ(Item(1, "Hired"), "");
  EXPECT_EQ(Count(), 12);
}

TEST_F(DataImageTest, RecordsByKeyOnlyFromThisImage) {
  Image->OnResetImage = [this](TDataImage*, plat::TList* buffers, qrv::TSessionContext*, bool&, Integer) {
    for (Integer i = 0; i < 6; ++i) buffers->Add(Dm->GetRecord(i));
  };
  Run("GetRecords", {{"Keys", "5,3,9"}});
  // The reply follows the order of the keys asked for, and a key without a record keeps its place,
  // so the caller can match answers to keys by position.
  ASSERT_EQ(RecordsNode()->NodeCount(), 3);
  EXPECT_ANSI_EQ(Item(0, "Name"), "Belov");
  EXPECT_ANSI_EQ(Item(1, "Name"), "Sidorov");
  EXPECT_EQ(Data(2)->Count(), 0);  // 9 is not in this image's selection
  EXPECT_TRUE(Data(2)->IsGroup());
  EXPECT_EQ(Count(), 6);
}

TEST_F(DataImageTest, JSONClientsGetDatesAsISOTextAndPresence) {
  Run("GetRecords", {{"First", "0"}, {"Count", "1"}, {"JSON", "1"}});
  EXPECT_ANSI_EQ(Item(0, "Hired"), qrv::DateToISO8601(45000));
  EXPECT_ANSI_EQ(RecordsNode()->GetNode(0)->GetValue("Present"), "31");
  Run("GetRecords", {{"First", "11"}, {"Count", "1"}, {"JSON", "1"}});
  EXPECT_ANSI_EQ(RecordsNode()->GetNode(0)->GetValue("Present"), "15");
  const AnsiString json = Request->GetJSONString(0);
  EXPECT_NE(json.find("\"Present\""), AnsiString::npos) << json;
}

TEST_F(DataImageTest, PostingAChange) {
  // Names the fields in another order than the table and leaves out Salary. The posted ID is
  // ignored, the ISO text is turned back into the day number 46000, and the empty Dept is stored
  // as null.
  Post({{"RecordKey", "2"}, {"JSON", "1"}},
       {{"ID", "77"}, {"Name", "Petrova"}, {"Hired", qrv::DateToISO8601(46000)}, {"Dept", ""}});
  EXPECT_ANSI_EQ(Value("RecordIndex"), "1");
  EXPECT_EQ(Count(), 12);
  // Coalesce is needed because joining a null would make the whole text null.
  EXPECT_ANSI_EQ(Stored("select Name || '|' || coalesce(Dept, 'null') from People where ID = 2"), "Petrova|null");
  void* rec = nullptr;
  ASSERT_TRUE(Dm->FindInt32KeyBuffer(2, rec));
  EXPECT_EQ(Dm->FieldByName("Hired")->GetAsInteger(rec), 46000);
  EXPECT_ANSI_EQ(Stored("select count(*) from People where ID = 77"), "0");  // the key stays
  EXPECT_ANSI_EQ(Item(0, "Name"), "Petrova");  // sent back to a JSON client
}

TEST_F(DataImageTest, PostingANewRecordFindsItsSortedPlace) {
  // Sorted before the record arrives, so the post has to find a place among the names already in
  // order instead of adding at the end.
  Image->SetIndexFieldNames("Name");
  Run("GetRecordCount");
  Post({{"NewRecord", "1"}}, {{"ID", "50"}, {"Dept", "IT"}, {"Name", "Borisov"}, {"Salary", "10"}});
  EXPECT_ANSI_EQ(Value("RecordIndex"), "2");  // after Abramov and Belov
  EXPECT_EQ(Count(), 13);
  EXPECT_ANSI_EQ(Stored("select Name from People where ID = 50"), "Borisov");
  void* rec = nullptr;
  EXPECT_TRUE(Dm->FindInt32KeyBuffer(50, rec));
}

TEST_F(DataImageTest, FailedStoresLeaveRecordAndImageAsTheyWere) {
  Run("GetRecordCount");
  // The table's check on Salary refuses -1, so the failure comes from the database itself. Name
  // was posted along with it, and neither value may stay in memory.
  EXPECT_ANY_THROW(Post({{"RecordKey", "3"}}, {{"Name", "Broken"}, {"Salary", "-1"}}));
  void* rec = nullptr;
  ASSERT_TRUE(Dm->FindInt32KeyBuffer(3, rec));
  EXPECT_ANSI_EQ(Dm->FieldByName("Name")->GetAsString(rec), "Sidorov");
  EXPECT_DOUBLE_EQ(Dm->FieldByName("Salary")->GetAsFloat(rec), 300);

  // For a new record undoing means it is gone: no row 60 in the manager and no thirteenth row in
  // the image.
  EXPECT_ANY_THROW(Post({{"NewRecord", "1"}}, {{"ID", "60"}, {"Name", "Nobody"}, {"Salary", "-5"}}));
  EXPECT_EQ(Image->VisibleCount(), 12);
  EXPECT_FALSE(Dm->FindInt32KeyBuffer(60, rec));
  EXPECT_ANSI_EQ(Keys(), "1,2,3,4,5,6,7,8,9,10,11,12");
}

// Another writer may change the row between the grid's copy of it and the
// write lock (here inside the validation, which runs in that window): the
// post writes only the columns it names into the row as it stands then, so
// the other change stays in memory and in the database, also when the
// database refuses the post; the module hears of the row as stored.
TEST_F(DataImageTest, APostKeepsWhatAnotherWriterChangedMeanwhile) {
  struct TCase {
    const char* What;
    const char* Key;
    const char* Salary;
    const char* Name;  // the stored name afterwards
  };
  const TCase cases[] = {
      {"stored", "4", "900", "Abramova"},
      {"refused by the database", "5", "-1", "Belov"},
  };
  Run("GetRecordCount");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const Integer key = AnyStrToInt(c.Key);
    // The second buffer is the stored row, not the post's working copy. Writing Legal into it
    // under a write hold is the other writer's change; the hold ends with the handler, before the
    // post goes on to its own lock.
    Image->OnValidateRecord = [&](TDataImage*, void*, void* shared) {
      qrv::TDataWriteHold hold(Dm.get());
      Dm->FieldByName("Dept")->SetAsString(shared, "Legal");
      Dm->ModifyRecord(shared, -1, nullptr);
    };
    std::vector<AnsiString> heard;
    // Set again in each pass because it fills that pass's heard. It notes the new buffer, then the
    // old one: the first case gives Legal/Abramova and Legal/Abramov, so the old buffer too has
    // the other writer's Dept and not the Sales of the earlier copy.
    Image->OnChangeRecord = [&](TDataImage*, void* newBuf, void* oldBuf) {
      for (void* buf : {newBuf, oldBuf})
        heard.push_back(Dm->FieldByName("Dept")->GetAsString(buf) + "/" + Dm->FieldByName("Name")->GetAsString(buf));
    };
    const bool refused = AnsiString(c.Salary) == "-1";
    const auto post = [&] { Post({{"RecordKey", c.Key}}, {{"Name", "Abramova"}, {"Salary", c.Salary}}); };
    if (refused)
      EXPECT_ANY_THROW(post());
    else
      post();
    void* rec = nullptr;
    ASSERT_TRUE(Dm->FindInt32KeyBuffer(key, rec));
    EXPECT_ANSI_EQ(Dm->FieldByName("Dept")->GetAsString(rec), "Legal");
    EXPECT_ANSI_EQ(Dm->FieldByName("Name")->GetAsString(rec), c.Name);
    EXPECT_ANSI_EQ(Stored(("select Dept || '|' || Name from People where ID = " + std::string(c.Key)).c_str()),
                   "Legal|" + AnsiString(c.Name));
    const std::vector<AnsiString> expected =
        refused ? std::vector<AnsiString>{} : std::vector<AnsiString>{"Legal/Abramova", "Legal/Abramov"};
    EXPECT_EQ(expected, heard);
  }
}

// A row another writer deleted between the grid's copy and the write lock
// is not brought back by the post: the post is refused, and the row stays
// out of memory and of the database.
TEST_F(DataImageTest, APostOfARowDeletedMeanwhileIsRefused) {
  Run("GetRecordCount");
  Image->OnValidateRecord = [&](TDataImage*, void*, void* shared) {
    qrv::TDataWriteHold hold(Dm.get());
    Dm->DeleteRecord(shared, -1, nullptr);
  };
  bool heard = false;
  Image->OnChangeRecord = [&](TDataImage*, void*, void*) { heard = true; };
  EXPECT_ANY_THROW(Post({{"RecordKey", "4"}}, {{"Name", "Abramova"}}));
  void* rec = nullptr;
  EXPECT_FALSE(Dm->FindInt32KeyBuffer(4, rec));
  EXPECT_ANSI_EQ(Stored("select count(*) from People where ID = 4"), "0");
  EXPECT_FALSE(heard);
}

// The grid works on private copies of a record; what was calculated for a
// copy goes with it, so only the stored records keep calculated values.
TEST_F(DataImageTest, PostedCopiesLeaveNoCalculatedValuesBehind) {
  TDataField* label = AddCalculatedLabel([&](void* rec) { return "#" + Column("Name", rec); });
  Run("GetRecordCount");
  // The client posts a Label as well, yet the stored record ends up with the formula's value,
  // #Borisov.
  Post({{"NewRecord", "1"}}, {{"ID", "50"}, {"Name", "Borisov"}, {"Label", "typed"}});
  Post({{"RecordKey", "1"}}, {{"Name", "Ivanova"}});
  void* rec = nullptr;
  ASSERT_TRUE(Dm->FindInt32KeyBuffer(50, rec));
  EXPECT_ANSI_EQ(label->GetAsString(rec), "#Borisov");
  // One calculated record belongs to key 50 and one to key 1. A working copy that left its entry
  // behind would raise the number.
  EXPECT_EQ(Dm->CalcRecordCount(), 2) << "the two records posted, none of their copies";
  Image->SetContext(nullptr);
}

// The validation and the module hear of a post with calculated values of
// the posted row: a derived column is worked out from the posted columns,
// not kept from the row before the post, and a calculated column the client
// posted keeps the value posted. A post the database refuses leaves the
// stored row's calculated value as it was, and the module hears nothing.
TEST_F(DataImageTest, TheModuleHearsOfAPostWithCalculatedValuesOfThePostedRow) {
  TDataField* label = AddCalculatedLabel([&](void* rec) { return Column("Dept", rec) + "/" + Column("Name", rec); });
  struct TCase {
    const char* What;
    const char* Key;
    std::vector<std::pair<const char*, AnsiString>> Values;
    const char* Heard;  // by the validation and by the module; nothing when refused
    bool Refused;
    const char* StoredAfter;  // the stored row's calculated value after the post
  };
  // In the first case Name is posted and Dept comes from the row, which gives Sales/Ivanova. In
  // the second the posted Label wins over the formula. In the third the validation has already
  // seen HR/Broken when the database refuses, so the stored row has to calculate as HR/Sidorov
  // again. A null StoredAfter skips that last check.
  const TCase cases[] = {
      {"derived from a posted column", "1", {{"Name", "Ivanova"}}, "Sales/Ivanova", false, "Sales/Ivanova"},
      {"posted itself", "2", {{"Label", "typed"}, {"Name", "Petrova"}}, "typed", false, nullptr},
      {"refused by the database", "3", {{"Name", "Broken"}, {"Salary", "-1"}}, "HR/Broken", true, "HR/Sidorov"},
  };
  Run("GetRecordCount");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    AnsiString validated, heard;
    Image->OnValidateRecord = [&](TDataImage*, void* work, void*) { validated = label->GetAsString(work); };
    Image->OnChangeRecord = [&](TDataImage*, void* newBuf, void*) { heard = label->GetAsString(newBuf); };
    const auto post = [&] { Post({{"RecordKey", c.Key}}, c.Values); };
    if (c.Refused)
      EXPECT_ANY_THROW(post());
    else
      post();
    EXPECT_ANSI_EQ(c.Heard, validated);
    EXPECT_ANSI_EQ(c.Refused ? "" : c.Heard, heard);
    if (!c.StoredAfter) continue;
    void* rec = nullptr;
    ASSERT_TRUE(Dm->FindInt32KeyBuffer(AnyStrToInt(c.Key), rec));
    // A refused post drops the row's calculated record; a reader with a
    // context works it out again.
    Dm->CheckCalcRecord(&CalcContext, rec, true);
    EXPECT_ANSI_EQ(c.StoredAfter, label->GetAsString(rec));
  }
  Image->SetContext(nullptr);
}

TEST_F(DataImageTest, CreateRecordStoresNothing) {
  Dm->FieldByName("Dept")->SetDefaultExpression("'HR'");
  Run("CreateRecord");
  EXPECT_EQ(RecordsNode()->NodeCount(), 1);
  EXPECT_EQ(Image->VisibleCount(), 12);
  EXPECT_EQ(Dm->RecordCount(), 12);
}

TEST_F(DataImageTest, DeletingARecord) {
  Run("DeleteRecord", {{"RecordKey", "4"}});
  EXPECT_EQ(Count(), 11);
  EXPECT_ANSI_EQ(Stored("select count(*) from People where ID = 4"), "0");
  Run("DeleteRecord", {{"RecordIndex", "40"}});
  EXPECT_EQ(Count(), 11);
}

// Records are found by key through whatever changed the image last: each
// answer, the first lookup in a state and the ones after it alike, is the
// first visible data record with the key in list order (group headers carry
// their group's number in the same place and are never an answer).
TEST_F(DataImageTest, KeysFindTheirRecordsAfterEveryChangeOfTheImage) {
  // Walks the image's own list as the plain answer that IndexOfKey has to match, so a lookup left
  // over from before a change shows up as a difference.
  const auto scan = [this](Integer key) {
    qrv::TRelation* records = Image->Records();
    for (Integer i = 0; i < records->Count(); ++i)
      if (Image->RecKey(records->Records(i)) == key && !Image->IsHeader(records->Records(i))) return i;
    return -1;
  };
  const auto check = [&](const char* state) {
    // The first round meets the state fresh after a change, the second may use what the first one
    // built. The keys run past both ends, so -1, 0 and 15 test that missing keys answer -1.
    for (int round = 0; round < 2; ++round)
      for (Integer key = -1; key <= 15; ++key) EXPECT_EQ(scan(key), Image->IndexOfKey(key)) << state << ", key " << key;
  };
  Run("GetRecordCount");
  check("built");
  Run("SortRecords", {{"Fields", "-Name"}});
  check("sorted");
  Run("GroupRecords", {{"Fields", "Dept"}, {"RecordIndex", "-1"}});
  check("grouped");
  // The command switches a group over. Grouping with RecordIndex -1 left the headers closed, so
  // this opens the first group and its records become findable.
  Run("CollapseGroup", {{"RecordIndex", "0"}});
  check("a group collapsed");
  Run("GroupRecords", {{"Fields", ""}});
  check("ungrouped");
  Run("DeleteRecord", {{"RecordKey", "4"}});
  check("a record deleted");
  Post({{"NewRecord", "1"}}, {{"ID", "14"}, {"Dept", "IT"}, {"Name", "Lazarev"}, {"Salary", "5"}});
  check("a record added");
  Post({{"RecordKey", "14"}}, {{"Name", "Lazarev Lev"}});
  check("a record changed");
  // Run sets only plain values, but a filter is read from nodes under Fields, so this request is
  // put together by hand.
  Request = std::make_unique<TXMLNodes>();
  Request->SetValue("Command", "ApplyFilter");
  Request->NodeByName("Fields", true)->CreateNode("Dept")->Add("IT");
  ASSERT_TRUE(Image->HandleRequest(Request.get()));
  check("filtered");
  Run("Refresh");
  check("rebuilt");
  EXPECT_LT(Image->IndexOfKey(1), 0) << "filtered out";
  EXPECT_GE(Image->IndexOfKey(14), 0);
}

TEST_F(DataImageTest, SortingKeepsTheCurrentRecord) {
  Run("SortRecords", {{"RecordIndex", "3"}, {"Fields", "-Dept;+ID"}});
  EXPECT_ANSI_EQ(Keys(), "1,4,7,10,2,5,8,11,3,6,9,12");
  Run("SortRecords", {{"RecordIndex", "1"}, {"Fields", "Nothing;-Name"}});
  EXPECT_ANSI_EQ(Value("RecordIndex"), "11");  // record 4, Abramov, comes last
  EXPECT_ANSI_EQ(Keys(), "10,6,3,2,12,1,11,7,9,8,5,4");
}

TEST_F(DataImageTest, RefreshVariants) {
  Run("Refresh");
  EXPECT_EQ(Value("RecordIndex"), "");
  // The row goes straight into the database, so the manager learns of it only through SynchRecord,
  // and the image not even then.
  Exec("insert into People values (13, 'IT', 'Lazarev', 1, 1)");
  Dm->SynchRecord(13, 2, true, false);
  Run("Refresh", {{"Key", "^!13"}});
  EXPECT_ANSI_EQ(Value("RecordIndex"), "0");  // not rebuilt, not added
  EXPECT_EQ(Count(), 12);
  // Without the exclamation mark the new record is taken into the image, as row 12 of now 13.
  Run("Refresh", {{"Key", "^13"}});
  EXPECT_ANSI_EQ(Value("RecordIndex"), "12");
  EXPECT_EQ(Count(), 13);
  // A key nobody has answers -1 to this JSON request, where ^!13 without JSON got 0.
  Run("Refresh", {{"Key", "^99"}, {"JSON", "1"}});
  EXPECT_ANSI_EQ(Value("RecordIndex"), "-1");
  Run("Refresh", {{"Key", "5"}});
  EXPECT_ANSI_EQ(Value("RecordIndex"), "4");
}

TEST_F(DataImageTest, FieldTextsKeysAndCounts) {
  Run("GetFieldText", {{"FieldName", "Name"}, {"RecordKey", "6"}});
  EXPECT_ANSI_EQ(Value("Text"), "Vasin");
  EXPECT_TRUE(Request->GetBoolVal("Result"));
  Run("GetFieldText", {{"FieldName", "Missing"}, {"RecordKey", "6"}});
  EXPECT_FALSE(Request->GetBoolVal("Result"));
  Run("GetFieldText", {{"FieldName", "Hired"}, {"RecordKey", "12"}});
  EXPECT_ANSI_EQ(Value("Text"), "");
  Run("CheckFieldText", {{"FieldName", "ID"}, {"ObjRef", "42"}});
  EXPECT_ANSI_EQ(Value("Text"), "42");
  Run("GetRecordCount", {{"RecordIndex", "40"}});
  EXPECT_ANSI_EQ(Value("RecordIndex"), "11");
  Run("CommitUpdates");
  EXPECT_EQ(Count(), 12);
  Run("CancelUpdates", {{"RecordIndex", "3"}});
  EXPECT_ANSI_EQ(Value("RecordIndex"), "3");
  EXPECT_FALSE(Request->GetBoolVal("UpdatesPending"));
  Run("NoSuchCommand");
  EXPECT_EQ(Count(), 12);
}

TEST_F(DataImageTest, Searching) {
  // A start given as RecordKey is left out of the search: record 1 contains ov itself, but the
  // answer is Petrov in row 1. A start given as RecordIndex is included, which is why NOVIV is
  // found in row 0 below.
  Run("SearchRecord", {{"RecordKey", "1"}, {"Text", "ov"}, {"FieldName", "Name"}});
  EXPECT_ANSI_EQ(Value("RecordIndex"), "1");
  EXPECT_ANSI_EQ(Value("Key"), "2");
  Run("SearchRecord", {{"RecordIndex", "0"}, {"Text", "NOVIV"}, {"FieldName", "Name"}});
  EXPECT_ANSI_EQ(Value("RecordIndex"), "0");
  Run("SearchRecord", {{"RecordIndex", "5"}, {"Text", ""}, {"FieldName", "Name"}});
  EXPECT_ANSI_EQ(Value("RecordIndex"), "5");
  Run("SearchRecord", {{"RecordIndex", "20"}, {"Text", "ov"}, {"FieldName", "Name"}});
  EXPECT_ANSI_EQ(Value("RecordIndex"), "-1");
  Run("SearchRecord", {{"RecordIndex", "0"}, {"Text", "ov"}, {"FieldName", "Missing"}});
  EXPECT_ANSI_EQ(Value("RecordIndex"), "-1");
  // A later search takes over: an earlier handle stops at once.
  Image->ExchangeSearchHandle(1000);
  Image->ExchangeSearchHandle(1001);
  // Both calls ask the same; row 0 matches, but only the latest handle may find it.
  EXPECT_EQ(Image->SearchRecord(1000, 0, Dm->FieldByName("Name"), "ov"), -1);
  EXPECT_EQ(Image->SearchRecord(1001, 0, Dm->FieldByName("Name"), "ov"), 0);
}

TEST_F(DataImageTest, FilterValuesAndFilters) {
  Run("FilterValues", {{"FieldName", "Dept"}});
  TXMLNodes* values = Request->NodeByName("Values", false);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->Count(), 3);
  Run("FilterValues", {{"FieldName", "ID"}});
  values = Request->NodeByName("Values", false);
  EXPECT_EQ(values->GetObjectValue(values->IndexOf("7")), 7);

  Request = std::make_unique<TXMLNodes>();
  Request->SetValue("Command", "ApplyFilter");
  // Past the end on purpose: four rows are left by the filter, so the reply names the last, 3.
  Request->SetValue("RecordIndex", "20");
  TXMLNodes* fields = Request->NodeByName("Fields", true);
  fields->CreateNode("Dept")->Add("IT");
  // A condition on a field that does not exist is dropped, and the one on IT decides alone.
  fields->CreateNode("NoField")->Add("x");
  ASSERT_TRUE(Image->HandleRequest(Request.get()));
  EXPECT_EQ(Count(), 4);
  EXPECT_ANSI_EQ(Value("RecordIndex"), "3");
  EXPECT_ANSI_EQ(Keys(), "2,5,8,11");

  Request = std::make_unique<TXMLNodes>();
  Request->SetValue("Command", "ApplyFilter");
  TXMLNodes* byID = Request->NodeByName("Fields", true)->CreateNode("ID");
  // ID is matched by the object value, so the text may stay empty. Record 7 is in Sales, so its
  // presence in the result shows that this filter replaced the one on IT and did not narrow it.
  byID->AddObjectValue("", 5);
  byID->AddObjectValue("", 7);
  ASSERT_TRUE(Image->HandleRequest(Request.get()));
  EXPECT_ANSI_EQ(Keys(), "5,7");

  Run("Refresh");  // a rebuild keeps the filter
  EXPECT_ANSI_EQ(Keys(), "5,7");
  Run("ApplyFilter");
  EXPECT_EQ(Count(), 12);
}

TEST_F(DataImageTest, GroupingWithTotalsAndCollapsing) {
  Run("GroupRecords", {{"Fields", "Dept"}, {"RecordIndex", "-1"}});
  EXPECT_EQ(Count(), 3);  // collapsed headers only
  Run("GetRecords");
  for (Integer i = 0; i < 3; ++i) {
    EXPECT_EQ(RecordsNode()->GetNode(i)->GetIntVal("RecordState"), qrv::ImageGroupHeader | qrv::ImageGroupCollapsed);
    EXPECT_EQ(RecordsNode()->GetNode(i)->GetIntVal("RecordLevel"), 0);
  }
  EXPECT_ANSI_EQ(RecordsNode()->GetNode(0)->GetValue("RecordTitle"), "Отдел: HR (элементов: 4)");
  // Opens the IT group, since the command switches a closed group to open: 3 headers and 4 records
  // make 7 rows.
  Run("CollapseGroup", {{"RecordIndex", "1"}});
  EXPECT_EQ(Count(), 7);
  Run("GetRecordGroup", {{"RecordIndex", "3"}});
  EXPECT_ANSI_EQ(Value("RecordIndex"), "1");
  Run("CollapseGroup", {{"RecordIndex", "1"}});
  EXPECT_EQ(Count(), 3);

  Image->SetExpandGroups(true);
  Image->SetAggregateFields("Salary");
  Run("GroupRecords", {{"Fields", "Dept"}});
  EXPECT_EQ(Count(), 15);
  Run("GetRecords", {{"First", "0"}, {"Count", "1"}});
  EXPECT_NE(RecordsNode()->GetNode(0)->GetValue("RecordTitle").find("(Оклад: "), AnsiString::npos);
  Run("GroupRecords", {{"Fields", ""}});
  EXPECT_ANSI_EQ(Keys(), "1,2,3,4,5,6,7,8,9,10,11,12");
}

TEST_F(DataImageTest, NestedGroupsAndLocatingARecord) {
  // Gives records 1 and 4, both in Sales, one name, so the second level has a group of two. The
  // manager has to be reopened to see a change made in the database directly.
  Exec("update People set Name = 'x' where ID in (1, 4)");
  Dm->Reopen();
  Run("GroupRecords", {{"Fields", "Dept;Name"}, {"RecordIndex", "0"}});
  // Record 1 is visible again: its department and its name group opened.
  EXPECT_GE(Image->IndexOfKey(1), 0);
  EXPECT_ANSI_EQ(Value("RecordIndex"), std::to_string(Image->IndexOfKey(1)));
}

TEST_F(DataImageTest, RefreshRecordSendsOnePage) {
  Run("RefreshRecord", {{"RecordKey", "3"}, {"Count", "1"}});
  EXPECT_ANSI_EQ(Value("First"), "2");
  EXPECT_ANSI_EQ(Value("RecordIndex"), "2");
  ASSERT_EQ(RecordsNode()->NodeCount(), 1);
  EXPECT_ANSI_EQ(Item(0, "Name"), "Sidorov");
}

}  // namespace

namespace {

TEST_F(DataImageTest, GoldenPageReplies) {
  Run("GetRecords", {{"First", "10"}, {"Count", "2"}});
  AnsiString xml;
  bool utf8 = false;
  Request->SaveXMLNodes(xml, utf8, 0, false);
  // An integer value is written twice, as text and as number, with the byte 0x95 between. The
  // literal is split after that byte because the digits 11 would otherwise be read as part of the
  // hex escape. The missing date of Kozlov is an empty string.
  EXPECT_ANSI_EQ(xml,
                 "<RecordSet>\r\n"
                 "  <Attributes \"ID\" \"Dept\" \"Name\" \"Salary\" \"Hired\"/>\r\n"
                 "  <Records>\r\n"
                 "    <Record>\r\n"
                 "      <Data \"11\x95" "11\" \"IT\" \"Ilin\" \"1100\" \"45010\"/>\r\n"
                 "    </Record>\r\n"
                 "    <Record>\r\n"
                 "      <Data \"12\x95" "12\" \"HR\" \"Kozlov\" \"1200\" \"\"/>\r\n"
                 "    </Record>\r\n"
                 "  </Records>\r\n"
                 "</RecordSet>");
  // The JSON form also repeats the request's values, adds Present to each record, splits integers
  // into id and text and sends 45010 as 2023-03-25.
  Run("GetRecords", {{"First", "10"}, {"Count", "2"}, {"JSON", "1"}});
  EXPECT_ANSI_EQ(Request->GetJSONString(0),
                 "{\"Command\":\"GetRecords\",\"First\":\"10\",\"Count\":\"2\",\"JSON\":\"1\",\"RecordCount\":\"12\","
                 "\"RecordSet\":{\"Attributes\":[\"ID\",\"Dept\",\"Name\",\"Salary\",\"Hired\"],\"Records\":["
                 "{\"Present\":\"31\",\"Data\":[{\"id\":\"11\",\"text\":\"11\"},\"IT\",\"Ilin\",\"1100\",\"2023-03-25\"]},"
                 "{\"Present\":\"15\",\"Data\":[{\"id\":\"12\",\"text\":\"12\"},\"HR\",\"Kozlov\",\"1200\",\"\"]}]}}");
}

}  // namespace

namespace {

// An image built from keys may hold a key the manager lacks: such a record
// sorts after the others and groups under empty values, not under the
// values of the record before it.
TEST_F(DataImageTest, RecordsThatDoNotResolve) {
  Image->OnResetImage = [](TDataImage*, plat::TList* keys, qrv::TSessionContext*, bool& asKey, Integer) {
    // With asKey set the list holds the key numbers themselves, cast to pointers, and not record
    // buffers.
    asKey = true;
    for (NativeInt key : {3, 999, 1, 998}) keys->Add(reinterpret_cast<void*>(key));
  };
  Image->SetIndexFieldNames("Name");
  EXPECT_ANSI_EQ(Keys(), "1,3,998,999");
  // Open groups keep the records visible, which IndexOfKey needs to find them.
  Image->SetExpandGroups(true);
  Run("GroupRecords", {{"Fields", "Dept"}, {"RecordIndex", "-1"}});
  Run("GetRecords");
  const Integer lost = Image->IndexOfKey(999);
  ASSERT_GE(lost, 0);
  const Integer header = Image->GroupHeaderOf(lost);
  ASSERT_GE(header, 0);
  // Both lost records share one group, apart from HR of key 3 and Sales of key 1.
  EXPECT_EQ(Image->GroupHeaderOf(Image->IndexOfKey(998)), header);
  EXPECT_NE(Image->GroupHeaderOf(Image->IndexOfKey(3)), header);
  EXPECT_NE(Image->GroupHeaderOf(Image->IndexOfKey(1)), header);
  EXPECT_EQ(Data(lost)->Count(), 0);  // sent without values
}

}  // namespace
