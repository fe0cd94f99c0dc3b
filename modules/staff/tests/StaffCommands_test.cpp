// The staff grids and web commands as the client drives them: the
// computed columns of the movements and positions grids, the replies of
// the look-up commands and lists, the checks and effects of the two
// rendering edits and of row moves, the write rights, hostile input and
// two sessions moving one person at once.
#include "CompactFloat.h"
#include "DateUtils.h"
#include "DocReportsX.h"
#include "PersonParamsX.h"
#include "SalaryX.h"
#include "StaffFixture.h"
#include "XMLRequest.h"
#include "XMLTree.h"

#include <atomic>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <tuple>

namespace stafftest {
namespace {

// Work ranges of persons (start, end; 0 open) and the changes asked for.
class TPersonParams : public plat::TInterfaced<plat::TInterfacedObject, qrv::IPersonParams> {
 public:
  // Ranges of one person must be listed from the earliest start to the latest: GetWorkRangeDate
  // keeps the last entry that fits, so an entry out of order would be answered in place of the
  // right one.
  std::map<Integer, std::vector<std::pair<Integer, Integer>>> Ranges;
  // One line per SetWorkRangeDate call in order of arrival, as "person date kind value". Kind 0
  // sets the start of a range and kind 1 its end, as the status word test reads them back.
  std::vector<std::string> Calls;
  WordBool GetPersonParam(Integer, Integer, Integer, Integer, Integer&) override { return 0; }
  void SetPersonParam(Integer, Integer, Integer, Integer, Integer, WordBool) override {}
  void CopyPersonParams(Integer, Integer) override {}
  void DeletePersonParams(Integer) override {}
  void CheckHistory(Integer, Integer, Integer, qrv::IRelation*, WordBool) override {}
  // Walks the person's ranges and keeps the last one that starts on or before the date; a date of
  // 0 accepts each range, so the last in the list wins. Index 0 answers the start, another index
  // the end. With Ranges[5] = {{Mar1, 0}}, a question for 1 April gives Mar1 for index 0 and 0 for
  // index 1. So 0 stands both for an open end and for no range at all.
  Integer GetWorkRangeDate(Integer person, Integer date, Integer index) override {
    // A plain read needs the lock too: Ranges[person] below inserts an empty list for a person not
    // met before, and the two-session test sends its posts from two threads.
    std::lock_guard<std::mutex> guard(FLock);
    const std::pair<Integer, Integer>* found = nullptr;
    for (const auto& range : Ranges[person])
      if (date == 0 || range.first <= date) found = &range;
    return !found ? 0 : index == 0 ? found->first : found->second;
  }
  // The change is logged and Ranges stays as it was, so a test that posts several edits in a row
  // sees the same work range at each of them.
  void SetWorkRangeDate(Integer person, Integer date, Integer kind, Integer value) override {
    std::lock_guard<std::mutex> guard(FLock);
    Calls.push_back(std::to_string(person) + " " + std::to_string(date) + " " + std::to_string(kind) + " " +
                    std::to_string(value));
  }
  WordBool GetAddressIsMain(Integer) override { return 0; }
  Integer GetPersonAddress(Integer, Integer) override { return 0; }
  void SetAddressIsMain(Integer, WordBool) override {}
  void SetPersonAddress(Integer, Integer, Integer) override {}
  void DeleteAddress(Integer, Integer) override {}
  void EncryptParamValues() override {}
  void DecryptParamValues() override {}

 private:
  std::mutex FLock;
};

// The payroll: per rendering the end of the first and the start of the
// last calculated month.
class TSalary : public plat::TInterfaced<plat::TInterfacedObject, qrv::ISalary> {
 public:
  // A rendering that is missing here has nothing calculated, and both getters answer 0 for it. The
  // count test before the lookup keeps a question from adding an entry.
  std::map<Integer, std::pair<Integer, Integer>> Calculated;
  Integer GetFirstRangeEnd(Integer rendering) override {
    return Calculated.count(rendering) ? Calculated[rendering].first : 0;
  }
  Integer GetLastRangeStart(Integer rendering) override {
    return Calculated.count(rendering) ? Calculated[rendering].second : 0;
  }
};

// The documents module: which sections have documents (and the sections
// asked about).
class TDocuments : public plat::TInterfaced<plat::TInterfacedObject, qrv::IDocumentManager> {
 public:
  std::set<Integer> WithDocuments;
  std::vector<Integer> Asked;
  void GetSectionDocuments(Integer, qrv::IXMLNodes*, qrv::IClientSession*) override {}
  // Records the question before answering it, so a test can check which sections were asked about
  // and in what order. True goes out as -1, the usual WordBool value: with WithDocuments = {201},
  // section 201 gives -1 and 202 gives 0.
  WordBool SectionHasDocuments(Integer section) override {
    Asked.push_back(section);
    return WithDocuments.count(section) ? -1 : 0;
  }
};

// The documents module as the reference columns name a document.
class TpmDocuments : public qrv::TElementImpl<TpmDocuments, qrv::TProjectModule> {
 public:
  using TElementImpl::TElementImpl;
  static AnsiString WebIdent() { return "documents"; }
  static AnsiString StrGUID() { return staff::DocumentsGUID; }
  // The base class is completed first and the naming callback is set after it. The callback makes
  // a name from the number alone, so document 41 reads "Приказ 41" without any stored document.
  void AfterConstruction() override {
    TElementImpl::AfterConstruction();
    OnGetObjectName = [](TProjectModule*, qrv::IClientSession*, qrv::TObjectValueInfo& info) {
      return AnsiString("Приказ ") + std::to_string(info.ObjID);
    };
  }
};

// Dates are whole day numbers, so subtracting 1 gives the day before, across the end of a month as
// well.
constexpr Integer May31 = Jun1 - 1, Feb29 = Mar1 - 1;

// The form in which the edit tests post dates; Short below is the server's own form, expected in
// grid cells of a reply that is not JSON and in the texts of the date checks.
std::string ISO(Integer date) { return qrv::DateToISO8601(date); }
std::string Short(Integer date) { return plat::DateToStr(static_cast<plat::TDateTime>(date)); }

class StaffCommandsTest : public StaffFixture {
 protected:
  void SetUp() override {
    StaffFixture::SetUp();
    Project->Interfaces[qrv::IPersonParams::IID] = Params.Get();
    Project->Interfaces[qrv::ISalary::IID] = Salary.Get();
    Admin->UsedDate = Apr1;
  }
  // Goes through OpenStaff at each call, so a test may send its first command without opening the
  // module itself.
  qrv::IProjectModule* Itf() { return static_cast<qrv::IProjectModule*>(OpenStaff()); }
  // The sample subdivisions and a store (5) of the second subdivision type.
  void LoadWithStore() {
    TRow store;
    store.ID = 5;
    store.Code = Code(3);
    store.Name = "Склад";
    // The types of a subdivision are a bit mask: 2 is bit 1, the second type, whose index is 1.
    // That index is what ParentOfType and the DepType of a layout give for this store.
    store.DepTypes = 2;
    Load({{1, Code(1), "Дирекция"}, {2, Code(1, 1), "Бухгалтерия"}, {3, Code(1, 2), "Касса"}, {4, Code(2), "Филиал"},
          store});
  }

  using TParams = std::vector<std::pair<AnsiString, AnsiString>>;
  // Sends one command and hands back the request itself, because the reply is written into the
  // same tree. An exception of the command passes through to the caller and then leaves Handled at
  // its former value; Reply is the variant that turns the error into text.
  TRequestPtr Send(qrv::IClientSession* session, const AnsiString& token, const TParams& params) {
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams("staff", token, AnsiString()));
    for (const auto& [name, value] : params) request->Set_Param(name, value);
    Handled = Itf()->HandleRequest(session, request.get()) != 0;
    return request;
  }
  // The reply as JSON ("" for none), or the error the command raised.
  AnsiString Reply(qrv::IClientSession* session, const AnsiString& token, const TParams& params = {}) {
    try {
      TRequestPtr request = Send(session, token, params);
      // The false asks for no creation, so a command that wrote no Result gives a null node and
      // the text "". A Result that is there but empty reads "{}", and the tests rely on the two
      // being different.
      qrv::TXMLNodes* result = request->NodeByName("Result", false);
      return result ? result->GetJSONString(0) : AnsiString();
    } catch (const plat::Exception& e) {
      // Just the module's own exception type becomes text. Something else thrown by a command
      // leaves Reply and fails the test.
      return "error: " + e.Message();
    }
  }
  AnsiString Reply(const AnsiString& token, const TParams& params = {}) { return Reply(Admin.Get(), token, params); }

  // "column=text/object" of the named columns of each record a grid gives.
  std::vector<std::string> GridRows(const AnsiString& params, std::initializer_list<const char*> columns,
                                    qrv::IClientSession* session = nullptr) {
    // As the client does when the period changed: the list is rebuilt first.
    GridCommand(Itf(), session ? session : Admin.Get(), "HandleTable", params, *TStoreFixture::Command("Refresh"));
    // Sent with the same parameters as the refresh before it, so the records come from the list
    // that was built for this period and group.
    auto tree = TStoreFixture::Command("GetRecords");
    auto answer = GridCommand(Itf(), session ? session : Admin.Get(), "HandleTable", params, *tree);
    std::vector<std::string> rows;
    if (!answer) return rows;
    // The reply names its attributes once, and value i of a record's Data belongs to attribute i.
    // Looking the index up by name keeps the tests free of the grid's column order.
    qrv::TXMLNodes* names = answer->NodeByName("RecordSet\\Attributes", false);
    qrv::TXMLNodes* records = answer->NodeByName("RecordSet\\Records", false);
    for (Integer r = 0; records && r < records->NodeCount(); ++r) {
      qrv::TXMLNodes* data = records->GetNode(r)->NodeByName("Data", false);
      std::string row;
      for (const char* column : columns) {
        const Integer i = names->IndexOf(column);
        // A column the reply does not have is left out of the row text instead of raising, so a
        // misspelt or dropped column shows as a difference from the expected string.
        if (i < 0 || i >= data->Count()) continue;
        // Text and object are both kept because they differ: a job mode reads
        // "JobMode=Совместительство/1", where 1 is the index of the mode.
        row += std::string(row.empty() ? "" : " ") + column + "=" + data->Strings(i) + "/" +
               std::to_string(data->GetObjectValue(i));
      }
      rows.push_back(row);
    }
    return rows;
  }

  // A staff with job modes: a position of the accounts (2) and one of the
  // cash office (3); person 5 entered on 1 March on 1.5 rates, moved within
  // the position on 15 April, removed on 31 May and back on the cash
  // office from 15 July.
  void JobModes() {
    // Configures a single subdivision type and then, once the section is open, adds the job mode
    // parameter with its two values. Their order gives the indexes stored in movements: 0 is
    // "Основная" and 1 is "Совместительство".
    Settings([](qrv::TRegistryHelper& helper) { helper.WriteString("Типы подразделений", "Администрация"); },
             false);
    Open();
    AddParam("Штатное расписание\\Интерфейс", 511, "Форма исполнения", "Форма", 15, 0,
             {"Основная", "Совместительство"});
  }
  // Builds the staff that most tests below share and keeps the keys in the members. Expected
  // replies are put together from these keys, not from fixed numbers, so rows added here shift
  // them without harm. New dates or modes, though, change the expected texts of many tests.
  void Sample() {
    JobModes();
    Accounts = Appointment(2, 1);
    Cash = Appointment(3, 2);
    First = Rendering(5, Accounts, Mar1, May31, PackRates(1.5));
    Entry = Movement(First, Mar1, Accounts);
    // The last argument is the job mode index, so this movement within the same position turns the
    // holder part-time while the entry before it has mode 0.
    Transfer = Movement(First, Apr15, Accounts, 1);
    // A rendering of its own that begins after a gap from 1 June to 14 July. It is what the
    // queries find as the next step after the first rendering, and its end date of 0 leaves it
    // open.
    Second = Rendering(5, Cash, Jul15, 0, PackRates(1));
    Later = Movement(Second, Jul15, Cash);
    // The work range starts on the very day the first rendering does, which makes its first mode
    // read "Поступление". Without such a range the mode reads "Назначение", as the test for person
    // 6 shows. The open end goes with the final mode "Снятие".
    Params->Ranges[5] = {{Mar1, 0}};
  }
  // Rates are kept in a movement's rendering as one packed integer. It appears as the object of
  // the RateCount column, so the expected strings need the packed form beside the text.
  static Integer PackRates(double rates) { return staff::PackRenderingRates(rates); }

  TComPtr<TPersonParams> Params{plat::Construct<TPersonParams>()};
  TComPtr<TSalary> Salary{plat::Construct<TSalary>()};
  // Whether the last request was the module's own (sessions on other
  // threads send too).
  std::atomic<bool> Handled{false};
  Integer Accounts = 0, Cash = 0, First = 0, Second = 0, Entry = 0, Transfer = 0, Later = 0;
};

// ---- the grids

TEST_F(StaffCommandsTest, MovementsGridShowsTheRenderingsValuesPerRow) {
  Sample();
  // The period covers the whole of 2024, so both movements of the position are listed. They share
  // each rendering-wide value, and just the key and the job mode differ between the rows.
  const auto rows =
      GridRows("ObjType=2035,GroupID=" + std::to_string(Accounts) + ",ObjFD=2024-01-01,ObjLD=2024-12-31",
               {"ID", "RateCount", "PersonID", "TabNum", "FirstDate", "LastDate", "FinalDate", "FirstMode",
                "FinalMode", "JobMode", "NextAppointment"});
  ASSERT_EQ(2u, rows.size());
  // The next appointment is that of the person's following rendering. Even the entry row names the
  // cash office, although its own next movement, on 15 April, stays within the accounts.
  const std::string next = "NextAppointment=" + std::string(Staff->AppointmentNameText(Cash, Admin.Get())) + "/" +
                           std::to_string(Cash);
  // Dates and numbers in the server's own forms (the reply is no JSON).
  const std::string common = " RateCount=" + plat::FloatToStr(1.5) + "/" + std::to_string(PackRates(1.5)) +
                             " PersonID=Сотрудник 5/5 TabNum=00050/50 FirstDate=" + Short(Mar1) + "/" +
                             std::to_string(Mar1) + " LastDate=" + Short(May31) + "/" + std::to_string(May31) +
                             " FinalDate=/0 FirstMode=Поступление/1 FinalMode=Снятие/0";
  EXPECT_EQ("ID=" + std::to_string(Entry) + "/0" + common + " JobMode=Основная/0 " + next, rows[0]);
  EXPECT_EQ("ID=" + std::to_string(Transfer) + "/0" + common + " JobMode=Совместительство/1 " + next, rows[1])
      << "a later row of the rendering shows the rendering's own start and end";
}

TEST_F(StaffCommandsTest, MovementsGridWithoutAStartShowsAnAppointment) {
  JobModes();
  const Integer app = Appointment(2, 1);
  // The rendering has neither a start nor an end, yet its movement is dated 1 March, so the row
  // still falls in the asked period. Person 6 has no work range and no further rendering, which
  // gives the plain mode and an empty next position.
  const Integer rendering = Rendering(6, app, 0, 0, PackRates(1));
  Movement(rendering, Mar1, app);
  const auto rows = GridRows("ObjType=2035,GroupID=" + std::to_string(app) + ",ObjFD=2024-01-01,ObjLD=2024-12-31",
                             {"FirstMode", "FinalMode", "NextAppointment"});
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("FirstMode=Назначение/0 FinalMode=Снятие/0 NextAppointment=/0", rows[0]);
}

// A client asking for JSON reads the rendering's dates in ISO form, the
// day numbers staying the objects.
TEST_F(StaffCommandsTest, MovementsGridInJSONGivesISODates) {
  Sample();
  // JSON=1 in the grid's parameters is the sole difference from the request of the first grid
  // test; there the same dates come out in the server's short form.
  const auto rows = GridRows("ObjType=2035,GroupID=" + std::to_string(Accounts) +
                                 ",ObjFD=2024-01-01,ObjLD=2024-12-31,JSON=1",
                             {"FirstDate", "LastDate", "FinalDate"});
  const std::string dates =
      "FirstDate=2024-03-01/" + std::to_string(Mar1) + " LastDate=2024-05-31/" + std::to_string(May31) + " FinalDate=/0";
  EXPECT_EQ((std::vector<std::string>{dates, dates}), rows);
}

TEST_F(StaffCommandsTest, PositionsGridListsThePeriodsPositionsWithTheirHolders) {
  const Integer closed = Appointment(3, 1);  // 1 March to 31 May, nobody on it
  const Integer open = Appointment(3, 2);    // from 1 March, no end
  // Counts are given in hundredths: 200.0 is 2 rates, shown as RateCount=2. The two holders added
  // below have half a rate each, so the column for holders reads "Занято: 1", while a position
  // with one holder shows the person's name.
  const Integer shared = Appointment(3, 3, 200.0);
  const Integer single = Appointment(3, 1);
  {
    // The block ends the write hold before the grid is asked for. Both the search for a record and
    // its change need the manager, and the records are edited in place through the buffer that the
    // search returns.
    qrv::TDataManager* dm = Staff->ssAppointments();
    qrv::TDataWriteHold hold(dm);
    for (const auto& [id, first, last] : {std::tuple{closed, Mar1, May31}, std::tuple{open, Mar1, 0}}) {
      void* rec = nullptr;
      ASSERT_TRUE(dm->FindInt32KeyBuffer(id, rec));
      dm->FindField("FirstDate")->SetAsInteger(rec, first);
      // An end of 0 is not written at all, so the open position keeps an empty LastDate instead of
      // a stored date of 0.
      if (last) dm->FindField("LastDate")->SetAsInteger(rec, last);
      ASSERT_TRUE(dm->ModifyRecord(rec));
    }
  }
  // Date 0 makes the count of 0 hold from the beginning. The position is still listed, and its
  // holder with a full rate still shows in the rates held.
  Staff->SetAppointmentRateCount(single, 0, 0.0);
  Movement(Rendering(7, shared, Jan1, 0, PackRates(0.5)), Jan1, shared);
  Movement(Rendering(8, shared, Jan1, 0, PackRates(0.5)), Jan1, shared);
  Movement(Rendering(9, single, Jan1, 0, PackRates(1)), Jan1, single);
  const std::initializer_list<const char*> columns = {"ID", "PersonRates", "CanDelete", "RateCount"};
  const std::string id = "ID=";
  // The rate column's own text stays where the image writes none (no
  // count, or a count of 0).
  EXPECT_EQ((std::vector<std::string>{id + std::to_string(open) + "/0 PersonRates=/0 CanDelete=/1 RateCount=0/0",
                                      id + std::to_string(shared) + "/0 PersonRates=Занято: 1/0 CanDelete=/0 RateCount=2/2",
                                      id + std::to_string(single) + "/0 PersonRates=Сотрудник 9/0 CanDelete=/0 RateCount=0/0"}),
            GridRows("ObjType=2710,GroupID=3,ObjFD=2024-07-01,ObjLD=2024-07-31", columns))
      << "the closed empty position is left out of July";
  // February ends the day before either of the two dated positions starts. The request after this
  // one shows how the listed one is told apart: it carries OutOfRange=1, while the two positions
  // without dates do not.
  const auto february = GridRows("ObjType=2710,GroupID=3,ObjFD=2024-02-01,ObjLD=2024-02-29", {"ID"});
  EXPECT_EQ((std::vector<std::string>{id + std::to_string(open) + "/0", id + std::to_string(shared) + "/0",
                                      id + std::to_string(single) + "/0"}),
            february)
      << "a position starting in March without an end is listed for February, the closed one is not";
  // The rates held in the period, and the mark of a position whose dates lie
  // outside it (a mark of 0 leaves the column as it is).
  EXPECT_EQ((std::vector<std::string>{id + std::to_string(open) + "/0 Rates=/0 OutOfRange=1/0",
                                      id + std::to_string(shared) + "/0 Rates=1/0 OutOfRange=/0",
                                      id + std::to_string(single) + "/0 Rates=1/0 OutOfRange=/0"}),
            GridRows("ObjType=2710,GroupID=3,ObjFD=2024-02-01,ObjLD=2024-02-29", {"ID", "Rates", "OutOfRange"}));
}

TEST_F(StaffCommandsTest, RenderingsGridFollowsThePeriodOrShowsAll) {
  Sample();
  // The first rendering runs from 1 March to 31 May, so it is found in March and missing in July.
  // The positions are grouped by subdivision, here 2.
  const auto inMarch = GridRows("ObjType=0,GroupID=2,ObjFD=2024-03-01,ObjLD=2024-03-31", {"ID"});
  EXPECT_EQ((std::vector<std::string>{"ID=" + std::to_string(First) + "/0"}), inMarch);
  EXPECT_TRUE(GridRows("ObjType=0,GroupID=2,ObjFD=2024-07-01,ObjLD=2024-07-31", {"ID"}).empty());
  Context->SetShowAllRenderings(true);
  EXPECT_EQ(1u, GridRows("ObjType=0,GroupID=2,ObjFD=2024-07-01,ObjLD=2024-07-31", {"ID"}).size());
  // The switch is still on, so the cash office shows in March a rendering that starts on 15 July.
  EXPECT_EQ(1u, GridRows("ObjType=0,GroupID=3,ObjFD=2024-03-01,ObjLD=2024-03-31", {"ID"}).size());
}

TEST_F(StaffCommandsTest, PositionsGridMakesPositionsOfItsSubdivisionAndKeepsUsedOnes) {
  Sample();
  // Two steps, as the client takes them: CreateRecord gives back a blank record, and the post is
  // then made from that reply with the position's code filled in. The post names no subdivision;
  // it comes from GroupID.
  auto made = GridCommand(Itf(), Admin.Get(), "HandleTable", "ObjType=2710,GroupID=3",
                          *TStoreFixture::Command("CreateRecord"));
  ASSERT_TRUE(made);
  auto post = NewRecordPost(*made, {{"Code", "7"}}, "", true);
  ASSERT_TRUE(post);
  GridCommand(Itf(), Admin.Get(), "HandleTable", "ObjType=2710,GroupID=3", *post);
  // Read with a query of the database, which shows that the subdivision was stored and not merely
  // set in the loaded tables.
  EXPECT_EQ("3", Scalar(System.get(), "select UnitID from Appointments where Code = 7"))
      << "a new position belongs to the grid's subdivision";
  // The cash office is held by the second rendering and its movement, and that use is what refuses
  // the deletion.
  auto remove = TStoreFixture::Command("DeleteRecord", {{"RecordKey", std::to_string(Cash)}});
  EXPECT_EQ("Должность используется в назначениях (Штатное расписание)", Refusal([&] {
              GridCommand(Itf(), Admin.Get(), "HandleTable", "ObjType=2710,GroupID=3", *remove);
            }));
}

// ---- look-ups

TEST_F(StaffCommandsTest, LookUpRepliesAsTheClientReadsThem) {
  Sample();
  const std::string r = std::to_string(First), a = std::to_string(Accounts);
  // The cases fix some derived values. The entry lasts until 14 April, the day before the
  // transfer, and the transfer until the rendering's own end on 31 May. A date before the
  // rendering gives "{}". A used position answers "{}" to the delete question, while an unknown
  // key, which nothing uses, answers 1. An open end goes to the staff query as 2147483647, the
  // largest 32-bit integer.
  struct Case {
    // The first case spells its command in lower case, so the table also covers that command words
    // are matched without regard to case.
    const char* Token;
    TParams Params;
    // The exact reply text, so the order of the values counts too. "" expects no Result node, and
    // "{}" one without values.
    std::string Want;
  } cases[] = {
      // The reply tree keeps every value as text and leaves out zeros and
      // false values.
      {"gettablelayout", {{"ObjType", "5"}, {"SectionID", "100"}}, R"({"Rights":"8"})"},
      {"GetDialogParams", {{"ObjType", "2015"}, {"ObjRef", r}},
       R"({"Title":"Исполнения","DlgType":"complex","ID":")" + r + R"(","NodeID":"2"})"},
      {"GetDialogParams", {{"ObjType", "2035"}}, R"({"Title":"Назначения","DlgType":"complex"})"},
      {"GetDialogParams", {{"ObjType", "2710"}, {"ObjRef", a}},
       R"({"Title":"Должности","CLSID":"{7D4264B1-7DA7-4009-A7BF-830D17590A4F}","NoFormSaver":"1",)"
       R"("ControlHeight":"300","ID":")" + a + R"(","NodeID":"2"})"},
      {"GetDialogParams", {{"ObjType", "5"}}, "{}"},
      {"GetRendHistoryParams", {{"ObjRef", std::to_string(Entry)}},
       R"({"AppointmentID":")" + a + R"(","RenderingID":")" + r + R"(","ObjFD":"2024-03-01","ObjLD":"2024-04-14",)"
       R"("NextAppointment":")" + a + R"(","DepartmentID":"2","Result":"1"})"},
      {"GetRendHistoryParams", {{"ObjRef", "9999"}}, "{}"},
      {"GetRenderingOnDateParams", {{"ObjRef", r}, {"Date", std::to_string(Apr15)}},
       R"({"AppointmentID":")" + a + R"(","RendHistoryID":")" + std::to_string(Transfer) +
           R"(","ObjFD":"2024-04-15","ObjLD":"2024-05-31","DepartmentID":"2","Result":"1"})"},
      {"GetRenderingOnDateParams", {{"ObjRef", r}, {"Date", std::to_string(Feb15)}}, "{}"},
      {"GetPriorHistory", {{"ObjRef", std::to_string(Transfer)}, {"PersonID", "5"}},
       R"({"Result":")" + std::to_string(Entry) + R"("})"},
      {"CanDeleteAppointment", {{"ObjRef", a}}, "{}"},
      {"CanDeleteAppointment", {{"ObjRef", "9999"}}, R"({"Result":"1"})"},
      {"GetStaffSettings", {}, "{}"},
      {"GetJobModes", {{"ObjRef", "2"}}, R"({"Value":"Основная\r\nСовместительство\r\n"})"},
      // The key the next rendering gets.
      {"GetNewRenderingID", {}, R"({"Result":")" + std::to_string(Second + 1) + R"("})"},
      // The subdivisions' tree opened at the rendering's subdivision.
      {"GetGroupTree", {{"ObjRef", r}},
       R"({"Current":"2","ObjRef":")" + r + R"(","Tree":{"items":[{"id":"1","text":"Дирекция","leaf":false,)"
       R"("Code":"100000000","expanded":true,"items":[{"id":"2","text":"Бухгалтерия","leaf":true,)"
       R"("Code":"101000000","expanded":true},{"id":"3","text":"Касса","leaf":true,"Code":"102000000"}]},)"
       R"({"id":"4","text":"Филиал","leaf":true,"Code":"200000000"}]}})"},
      {"GetRenderingStaff", {{"ID", std::to_string(Second)}, {"Year", "2024"}, {"Month", "8"}},
       R"({"ID":"3","First":")" + std::to_string(Jul15) + R"(","Last":"2147483647"})"},
      {"GetRenderingStaff", {{"ID", "9999"}, {"Year", "2024"}, {"Month", "8"}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Want, Reply(c.Token, c.Params)) << c.Token;
  // Must be the last request before the check of Handled, which keeps the outcome of the latest
  // Send.
  EXPECT_EQ("", Reply("NoSuchCommand"));
  EXPECT_FALSE(Handled) << "an unknown word is left to the common commands";
}

TEST_F(StaffCommandsTest, LayoutsOfTheThreeGrids) {
  // Two types are configured but no job mode parameter is added, which is the state the check of
  // column 6 depends on.
  Settings([](qrv::TRegistryHelper& helper) { helper.WriteString("Типы подразделений", "Администрация\r\nБухгалтерия"); },
           false);
  Open();
  OpenStaff();
  for (const auto& [type, columns] : {std::pair{"0", 6}, std::pair{"2035", 14}, std::pair{"2710", 8}}) {
    TRequestPtr request = Send(Admin.Get(), "GetTableLayout", {{"ObjType", type}, {"SectionID", "200"}});
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    ASSERT_TRUE(result) << type;
    EXPECT_EQ(columns, result->NodeByName("Columns", true)->NodeCount()) << type;
    // Type 0 is answered as 2010, the type number of renderings; the other two types come back as
    // they were asked for.
    EXPECT_EQ(std::string(type) == "0" ? 2010 : std::stoi(type), result->GetIntVal("ObjType")) << type;
    if (std::string(type) == "0") {
      // Node 5 is the sixth column. With modes configured the same column gains an edit style and
      // a list of values, as the later test of the pick list shows.
      EXPECT_EQ(R"({"ID":"6","FieldName":"JobMode","Name":"Форма назначения","Options":"1024","Width":"100"})",
                result->NodeByName("Columns", true)->GetNode(5)->GetJSONString(0))
          << "without configured modes the column is left as it is";
    }
  }
}

TEST_F(StaffCommandsTest, PositionsLayoutAddsTheParametersOfTheSubdivisionsType) {
  Settings([](qrv::TRegistryHelper& helper) { helper.WriteString("Типы подразделений", "Администрация\r\nБухгалтерия"); },
           false);
  Open();
  OpenStaff();
  // A store of the second type (bit 1 of the types) beside the fixture's
  // subdivisions, and a parameter of positions for each type.
  LoadWithStore();
  // The last argument is a mask of subdivision types: 2 admits the second type and 1 the first.
  // Group 5 is of type index 1 and gets "Разряд"; group 2 is of index 0 and gets "Надбавка".
  AddParam("Штатное расписание\\Параметры\\Должность", 520, "Разряд", "Разряд", 1, 0, {}, 2);
  AddParam("Штатное расписание\\Параметры\\Должность", 521, "Надбавка", "Надбавка", 1, 0, {}, 1);
  struct Case {
    const char* Group;
    Integer DepType;
    const char* Added;
  } cases[] = {{"5", 1, "Разряд"}, {"2", 0, "Надбавка"}};
  for (const Case& c : cases) {
    TRequestPtr request = Send(Admin.Get(), "GetTableLayout", {{"ObjType", "2710"}, {"GroupID", c.Group}});
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    ASSERT_TRUE(result) << c.Group;
    EXPECT_EQ(c.DepType, result->GetIntVal("DepType")) << c.Group;
    EXPECT_EQ(2710, result->GetIntVal("ObjType")) << c.Group;
    qrv::TXMLNodes* columns = result->NodeByName("Columns", true);
    // The parameter's column is appended, so it stands at index 8 after the eight fixed ones, and
    // the parameter meant for the other type must not be there. The count is asserted before node
    // 8 is read.
    ASSERT_EQ(9, columns->NodeCount()) << "the eight columns of positions and the type's own parameter";
    EXPECT_EQ(c.Added, columns->GetNode(8)->GetValue("Name")) << columns->GetNode(8)->GetJSONString(0);
  }
  TComPtr<qrv::IParamSettings> settings = Bind<qrv::IParamSettings>();
  // The key of the parameter set is looked up because it is given out when the set is made. The
  // expected layout carries it as the MapID of the added column.
  const std::string set =
      std::to_string(settings->FindParamSet("Штатное расписание\\Параметры\\Должность", plat::WordFalse));
  EXPECT_EQ(R"({"DepType":"1","ObjType":"2710","Rights":"8","Columns":[{"JSONType":"ParamColumns"},)"
            R"({"ID":"1","FieldName":"Code","Name":"№ п/п","Width":"40"},)"
            R"({"ID":"2","FieldName":"Name","Name":"Должность","EditStyle":"81","Width":"200","Module":"codebook",)"
            R"("DataType":"2799"},{"ID":"3","FieldName":"Name","Name":"Наименование","EditStyle":"81","Level":"1",)"
            R"("Width":"200","Module":"codebook","DataType":"2799"},{"ID":"4","FieldName":"FirstDate","Name":"Начало",)"
            R"("EditStyle":"2","Level":"1","Alignment":"1"},{"ID":"5","FieldName":"LastDate","Name":"Окончание",)"
            R"("EditStyle":"2","Level":"1","Alignment":"1"},{"ID":"6","FieldName":"RateCount","Name":"Ставки",)"
            R"("EditStyle":"16","Alignment":"1","DataType":"1"},{"ID":"7","FieldName":"PersonRates",)"
            R"("Name":"Назначения на должность","Width":"200"},{"ID":"8","FieldName":"SalaryBase","Options":"8192"},)"
            R"({"ID":"520","Name":"Разряд","ShortName":"Разряд","DataType":"1","Options":"32","MapID":")" + set +
                R"(","Flags":"2","OrderNo":"520","FieldName":"Razrjad","FieldType":"1"}]})",
            Reply("GetTableLayout", {{"ObjType", "2710"}, {"GroupID", "5"}}));
}

TEST_F(StaffCommandsTest, ActualPositionsOfASubdivisionSkipThoseEnded) {
  // Against the working date of 1 April, the first position has no end, the second ended on 10
  // March and the third ends on the very day.
  const Integer a = Appointment(2, 1), b = Appointment(2, 2), c = Appointment(2, 3);
  {
    qrv::TDataManager* dm = Staff->ssAppointments();
    qrv::TDataWriteHold hold(dm);
    void* rec = nullptr;
    ASSERT_TRUE(dm->FindInt32KeyBuffer(b, rec));
    dm->FindField("LastDate")->SetAsInteger(rec, Mar10);
    ASSERT_TRUE(dm->ModifyRecord(rec));
    // The same variable is set to the next record once the first change has been handed to
    // ModifyRecord, so each edit must be completed before the search that follows it.
    ASSERT_TRUE(dm->FindInt32KeyBuffer(c, rec));
    dm->FindField("LastDate")->SetAsInteger(rec, Apr1);
    ASSERT_TRUE(dm->ModifyRecord(rec));
  }
  const AnsiString all = Reply("GetAppointmentsStringList", {{"GroupID", "2"}});
  EXPECT_NE(AnsiString::npos, all.find("\"item1\"")) << all;
  // The numbering runs over the whole list: the ended position takes number 1 with it, and the
  // reply holds item0 and item2. A client must not count on the item names being consecutive.
  const AnsiString actual = Reply("GetAppointmentsStringList", {{"GroupID", "2"}, {"OnlyActual", "1"}});
  EXPECT_EQ(R"({"item0":{"Name":"Бухгалтер","ID":")" + std::to_string(a) + R"("},"item2":{"Name":"Директор","ID":")" +
                std::to_string(c) + R"("}})",
            actual)
      << "a position ending on the working date is still actual";
}

TEST_F(StaffCommandsTest, SettingsTellWhetherTheSectionKeepsDocuments) {
  TComPtr<TDocuments> documents(plat::Construct<TDocuments>());
  documents->WithDocuments = {201};
  // Registered before the requests, since the settings ask this service whether the section has
  // documents. Without it the look-up test above gets "{}" and no mark.
  Project->Interfaces[qrv::IDocumentManager::IID] = documents.Get();
  OpenStaff();
  Context->SetSimpleHistory(true);
  const struct {
    const char* Section;
    const char* Want;
  } cases[] = {{"201", R"({"UseSimpleHistory":"1"})"}, {"202", R"({"UseSimpleHistory":"1","WithOutDocs":"1"})"}};
  for (const auto& c : cases) EXPECT_EQ(c.Want, Reply("GetStaffSettings", {{"SectionID", c.Section}})) << c.Section;
  // Each request asks once and about its own section. A second question, or an answer kept from
  // the section before, would change this list.
  EXPECT_EQ((std::vector<Integer>{201, 202}), documents->Asked);
  // The subdivisions' history switch goes out under the name the client
  // reads, misspelt as it is.
  Context->SetSimpleHistory(false);
  Staff->SetUseDepartHistory(true);
  EXPECT_EQ(R"({"UseDepartHisroty":"1"})", Reply("GetStaffSettings", {{"SectionID", "201"}}));
  // The service is a local of this test while the project belongs to the fixture and is taken down
  // later, so the entry is removed before the test returns.
  Project->Interfaces.erase(qrv::IDocumentManager::IID);
}

// ---- rendering edits

class StaffEditsTest : public StaffCommandsTest {
 protected:
  // Each edit test starts from the shared sample, so First, Entry and the other keys are set
  // before Row reads them.
  void SetUp() override {
    StaffCommandsTest::SetUp();
    Sample();
  }
  // A post of the first rendering's entry row; the values given replace
  // the row's own.
  TParams Row(TParams changes) {
    // The posted values equal the stored ones, and no ModifiedFields is among them. A test
    // therefore states just what it changes, and has to name the changed column itself where a
    // step depends on that list.
    TParams params = {{"Operation", "Post"},           {"RenderingID", std::to_string(First)},
                      {"ObjRef", std::to_string(Accounts)}, {"ID", std::to_string(Entry)},
                      {"PersonID", "5"},               {"FirstDate", ISO(Mar1)},
                      {"LastDate", ISO(May31)}};
    for (const auto& [name, value] : changes) {
      // Names are compared letter for letter. One that is spelt differently is appended and sent
      // beside the default value instead of replacing it. If a name occurs twice in the changes,
      // the later value stays.
      auto it = std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
      if (it == params.end())
        params.emplace_back(name, value);
      else
        it->second = value;
    }
    return params;
  }
  AnsiString Post(TParams changes) { return Reply("RendHistoryBeforeOperation", Row(std::move(changes))); }
  // Movements and rendering in one text, so comparing it before and after an edit catches a write
  // to either of them. A movement reads "day:position", and the rendering "position start end".
  std::string State() { return HistoryText(First) + " | " + RenderingText(First); }
};

TEST_F(StaffEditsTest, DateChecksRefuseBeforeAnythingChanges) {
  // Calculated from March, whose end is Mar1 + 30 = 31 March, up to a month that starts on 1 June.
  // A start of 15 April lies after the first limit and an end of 15 April before the second, so
  // each is refused with its limit in the text.
  Salary->Calculated[First] = {Mar1 + 30, Jun1};
  const std::string before = State();
  // The final date must be later than the last date, not equal to it: 31 May against 31 May is
  // refused like 15 April. The last case has neither a rendering nor a movement key, so it stands
  // for a new rendering and gets a message of its own for the missing start.
  struct Case {
    TParams Changes;
    std::string Want;
  } cases[] = {
      {{{"FirstDate", ""}}, "error: Дата вступления в должность не задана"},
      {{{"LastDate", ISO(Feb15)}}, "error: Дата снятия с должности не должна быть раньше даты вступления в должность"},
      {{{"FirstDate", ISO(Apr15)}, {"ModifiedFields", "FirstDate"}},
       "error: Раньше устанавливаемой даты уже были сделаны начисления.\r\nМаксимальная дата: " + Short(Mar1 + 30)},
      {{{"LastDate", ISO(Apr15)}, {"ModifiedFields", "LastDate"}},
       "error: Позже устанавливаемой даты уже были сделаны начисления.\r\nМинимальная дата: " + Short(Jun1)},
      {{{"FinalDate", ISO(Apr15)}},
       "error: Дата окончания расчета должны быть больше официальной даты снятия с должности."},
      {{{"LastDate", ""}, {"FinalDate", ISO(Jul15)}},
       "error: Дата окончания расчета не может быть установлена если нет официальной даты снятия с должности."},
      {{{"FinalDate", ISO(May31)}}, "error: Дата окончания расчета должны быть больше официальной даты снятия с должности."},
      {{{"RenderingID", ""}, {"ID", ""}, {"FirstDate", ""}, {"ModifiedFields", "name;firstdate"}},
       "error: Дата назначения на должность должна иметь значение."},
  };
  for (const Case& c : cases) {
    // Each case runs against the same untouched staff. The state is compared after every refusal,
    // so a check that came after a first write would show here, and would spoil the cases that
    // follow.
    EXPECT_EQ(c.Want, Post(c.Changes)) << c.Want;
    EXPECT_EQ(before, State()) << c.Want;
  }
  // Carries an empty start and a final date equal to the last date, either of which is refused
  // under "Post".
  const AnsiString lower = Post({{"Operation", "post"}, {"FirstDate", ""}, {"FinalDate", ISO(May31)}});
  EXPECT_EQ(AnsiString::npos, lower.find("error")) << "an operation in other letters is no post: " << lower;
  EXPECT_EQ(before, State());
}

TEST_F(StaffEditsTest, APostMovesWritesTheRenderingAndAnswersTheRow) {
  // The final date is Jun1 + 9, which is 10 June and so later than the last date of 31 May, as the
  // date checks demand. The three columns are listed as modified and are read back below from the
  // rendering, not from the movement.
  const AnsiString reply = Post({{"RateCount", "2"}, {"FinalDate", ISO(Jun1 + 9)}, {"LastDoc", "44"},
                                 {"ModifiedFields", "RateCount;FinalDate;LastDoc"}});
  // The movement of the row's own date and position leaves no new row: the
  // reply names the posted row.
  EXPECT_EQ(R"({"ID":")" + std::to_string(Entry) + R"(","RenderingID":")" + std::to_string(First) +
                R"(","TabNum":"50","FirstMode":"Поступление","FinalMode":"Снятие"})",
            reply);
  // The hold spans the search and the three reads, because the values are taken through the record
  // buffer that the search returns.
  qrv::TDataReadHold hold(Staff->ssRenderings());
  void* rec = nullptr;
  ASSERT_TRUE(Staff->ssRenderings()->FindInt32KeyBuffer(First, rec));
  EXPECT_EQ(PackRates(2), Staff->ssRenderings()->FindField("RateCount")->GetAsInteger(rec));
  EXPECT_EQ(Jun1 + 9, Staff->ssRenderings()->FindField("FinalDate")->GetAsInteger(rec));
  EXPECT_EQ(44, Staff->ssRenderings()->FindField("LastDoc")->GetAsInteger(rec));
}

TEST_F(StaffEditsTest, StatusWordsKeepThePersonsWorkRanges) {
  // A new rendering of a person out of service starts a work range.
  const AnsiString created = Reply("RendHistoryBeforeOperation",
                                   {{"Operation", "Post"}, {"ObjRef", std::to_string(Cash)}, {"PersonID", "6"},
                                    {"FirstDate", ISO(Jul15)}, {"ModifiedFields", "FirstDate"}, {"RateCount", "1"}});
  EXPECT_NE(AnsiString::npos, created.find(R"("TabNum":"60")")) << created;
  // The appointment word in lower case clears the start of the range.
  Post({{"FirstMode", "назначение"}, {"ModifiedFields", "FirstMode"}});
  // Dismissal on the last date sets the end.
  Post({{"FinalMode", "УВОЛЬНЕНИЕ"}, {"ModifiedFields", "FinalMode"}});
  // A word of neither kind changes nothing.
  Post({{"FinalMode", "Перевод"}, {"ModifiedFields", "FinalMode"}});
  // Four posts leave three calls. The value 0 in the second line clears the start, and the third
  // sets kind 1, the end, to 31 May. The new rendering of person 6 needs no status word for its
  // call.
  EXPECT_EQ((std::vector<std::string>{"6 " + std::to_string(Jul15) + " 0 " + std::to_string(Jul15),
                                      "5 " + std::to_string(Mar1) + " 0 0",
                                      "5 " + std::to_string(May31) + " 1 " + std::to_string(May31)}),
            Params->Calls);
}

TEST_F(StaffEditsTest, TwoWarningsAreJoinedByLineFeedAndReturn) {
  // Sets up the first warning: the position now offers 1 rate, and its holder has 1.5.
  Staff->SetAppointmentRateCount(Accounts, 0, 1.0);
  {
    qrv::TDataManager* dm = Staff->ssAppointments();
    qrv::TDataWriteHold hold(dm);
    void* rec = nullptr;
    ASSERT_TRUE(dm->FindInt32KeyBuffer(Accounts, rec));
    // Sets up the second warning: the position now starts on 1 April, a month after the rendering
    // that stands on it.
    dm->FindField("FirstDate")->SetAsInteger(rec, Apr1);
    ASSERT_TRUE(dm->ModifyRecord(rec));
  }
  Context->ObjFD = Jan1;
  Context->ObjLD = Dec31;
  // The date itself is the stored one. Naming it in ModifiedFields is enough to bring up the
  // warnings, as the same row without that list shows at the end of the test.
  TRequestPtr request = Send(Admin.Get(), "RendHistoryBeforeOperation", Row({{"ModifiedFields", "FirstDate"}}));
  const AnsiString message = request->NodeByName("Result", false)->GetValue("Message");
  // The expected text is made by the same warning functions, the rates first and the dates second.
  // The separator is a line feed followed by a return, the reverse of the usual order, and a
  // client that splits the text depends on it.
  EXPECT_EQ(Staff->AppointmentRateWarning(Context, Accounts) + "\n\r" + Staff->AppointmentRangeWarning(Context, true),
            message);
  EXPECT_NE(AnsiString::npos, message.find("\n\r"));
  EXPECT_EQ("", Send(Admin.Get(), "RendHistoryBeforeOperation", Row({}))->NodeByName("Result", false)->GetValue("Message"))
      << "no warning without changed dates or rates";
}

TEST_F(StaffEditsTest, ADeleteRemovesTheRowsMovementWhateverItNames) {
  Post({{"Operation", "Delete"}, {"ID", std::to_string(Transfer)}, {"FirstDate", ISO(Apr15)},
        {"NextAppointment", std::to_string(Cash)}, {"ModifiedFields", "NextAppointment"}});
  // Just the entry of 1 March is left. The next position named in the request adds no movement to
  // the cash office.
  EXPECT_EQ(std::to_string(Mar1) + ":" + std::to_string(Accounts), HistoryText(First));
}

TEST_F(StaffEditsTest, ChangeRenderingMakesOrMovesARendering) {
  // On 15 December person 5 holds the second rendering, open since 15 July, so that one gets a
  // further movement to the accounts while its key stays the same.
  const AnsiString moved = Reply("ChangeRendering", {{"ObjRef", std::to_string(Accounts)}, {"PersonID", "5"},
                                                     {"FirstDate", ISO(Dec15)}, {"NewRendering", "0"}});
  EXPECT_EQ(std::to_string(Jul15) + ":" + std::to_string(Cash) + " " + std::to_string(Dec15) + ":" +
                std::to_string(Accounts),
            HistoryText(Second))
      << "without a new rendering the person's rendering moves";
  EXPECT_NE(AnsiString::npos, moved.find(R"("TabNum":"50","FirstMode":"Назначение")")) << moved;
  // Without a NewRendering value and for a person who holds nothing, a new rendering is made. The
  // new movement's key is left in the context and goes out as ObjRef.
  const AnsiString made = Reply("ChangeRendering", {{"ObjRef", std::to_string(Cash)}, {"PersonID", "7"},
                                                    {"FirstDate", ISO(Dec15)}, {"RateCount", "0.5"}});
  EXPECT_EQ(1u, Staff->GetAppointmentRenderings(Cash, Dec15, Dec15).size())
      << "person 5 left the cash office on that day, person 7 came: " << made;
  EXPECT_EQ(R"({"ObjRef":")" + std::to_string(Context->RendHistoryID) + R"(","TabNum":"70","FirstMode":"Назначение"})",
            made);
}

// ---- moves of grid rows

TEST_F(StaffCommandsTest, MovedRowsChangeTheirGroupAfterTheAuditRecord) {
  Sample();
  // A session of its own keeps this test's audit records apart from those of the administrator's
  // session.
  TComPtr<TDepSession> boss = NewDepSession("boss", true);
  const std::string entry = std::to_string(Entry), transfer = std::to_string(Transfer);
  // The target is checked after the audit record is written: nothing moves and the reply is empty,
  // yet the attempt is the first line of the audits compared below.
  EXPECT_EQ("", Reply(boss.Get(), "MoveObjects", {{"ObjType", "2035"}, {"GroupID", "9999"}, {"ID", entry}}));
  EXPECT_EQ(std::to_string(Mar1) + ":" + std::to_string(Accounts) + " " + std::to_string(Apr15) + ":" +
                std::to_string(Accounts),
            HistoryText(First))
      << "a target that is no position changes nothing";
  // The list of keys holds a word that is no number and the same key twice. The word is passed
  // over, and moving the entry a second time to the same place leaves one movement.
  Reply(boss.Get(), "MoveObjects", {{"ObjType", "2035"}, {"GroupID", std::to_string(Cash)}, {"ID", entry + ",x," + entry}});
  EXPECT_EQ(std::to_string(Mar1) + ":" + std::to_string(Cash) + " " + std::to_string(Apr15) + ":" +
                std::to_string(Accounts),
            HistoryText(First));
  EXPECT_EQ(std::to_string(Accounts) + " " + std::to_string(Mar1) + " " + std::to_string(May31), RenderingText(First))
      << "the rendering stays with its last movement's position";
  // This is the last movement of the rendering, so the rendering's own position follows it to the
  // cash office, which moving the entry did not bring about.
  Reply(boss.Get(), "MoveObjects", {{"ObjType", "2035"}, {"GroupID", std::to_string(Cash)}, {"ID", transfer}});
  EXPECT_EQ(std::to_string(Cash) + " " + std::to_string(Mar1) + " " + std::to_string(May31), RenderingText(First));
  EXPECT_EQ(std::to_string(Mar1) + ":" + std::to_string(Cash) + " " + std::to_string(Apr15) + ":" +
                std::to_string(Cash),
            StoredHistory(First));
  // For positions the group is a subdivision, not a position: the accounts go to subdivision 3.
  Reply(boss.Get(), "MoveObjects", {{"ObjType", "2710"}, {"GroupID", "3"}, {"ID", std::to_string(Accounts)}});
  EXPECT_EQ(3, Staff->GetAppointmentDepartment(Accounts));
  // Four requests, four records, each with the list of keys exactly as it was sent, including the
  // "x". The audit therefore shows what was asked for, not what was moved.
  EXPECT_EQ((std::vector<std::string>{
                "7/2035/0/1 |Перемещение объекта в группу: 9999, ID:" + entry,
                "7/2035/0/1 |Перемещение объекта в группу: " + std::to_string(Cash) + ", ID:" + entry + ",x," + entry,
                "7/2035/0/1 |Перемещение объекта в группу: " + std::to_string(Cash) + ", ID:" + transfer,
                "7/2710/0/1 |Перемещение объекта в группу: 3, ID:" + std::to_string(Accounts)}),
            boss->Audits);
  std::string many;
  // The list runs from 1 to 100000 and is refused as a whole. No audit record is added, and the
  // position of the accounts stays in subdivision 3 instead of going to 2.
  for (Integer i = 1; i <= 100000; ++i) many += std::to_string(i) + ",";
  EXPECT_EQ("error: Слишком много объектов в одном запросе",
            Reply(boss.Get(), "MoveObjects", {{"ObjType", "2710"}, {"GroupID", "2"}, {"ID", many}}));
  EXPECT_EQ(4u, boss->Audits.size());
  EXPECT_EQ(3, Staff->GetAppointmentDepartment(Accounts));
}

// ---- rights

TEST_F(StaffCommandsTest, WritingNeedsTheSectionsRightsOrTheAdministrator) {
  Sample();
  TComPtr<TDepSession> clerk = NewDepSession("clerk");
  // Rights of 8 let the clerk read but not write. The writer's 7 allows writing, though just where
  // the section permits it: 200 does and 50 does not.
  clerk->DefaultRights = 8;
  TComPtr<TDepSession> writer = NewDepSession("writer");
  writer->DefaultRights = 7;
  const std::string refused = "error: Недостаточно прав для изменения штатного расписания";
  const std::string app = std::to_string(Accounts);
  struct Case {
    const char* Token;
    TParams Params;
  } cases[] = {
      {"MoveObjects", {{"ObjType", "2710"}, {"GroupID", "2"}, {"ID", app}}},
      {"RendHistoryBeforeOperation",
       {{"Operation", "Post"}, {"RenderingID", std::to_string(First)}, {"ObjRef", app}, {"ID", std::to_string(Entry)},
        {"PersonID", "5"}, {"FirstDate", ISO(Mar1)}}},
      {"ChangeRendering", {{"ObjRef", app}, {"PersonID", "8"}, {"FirstDate", ISO(Dec15)}}},
  };
  for (const Case& c : cases) {
    // Each command is sent in three forms: with a list section, with a dialog section and with
    // none. Working on copies keeps the section of one form out of the others.
    TParams inList = c.Params, inDialog = c.Params;
    inList.emplace_back("SectionID", "200");
    inDialog.emplace_back("SectionID", "50");
    EXPECT_EQ(refused, Reply(clerk.Get(), c.Token, inList)) << c.Token;
    EXPECT_EQ(refused, Reply(writer.Get(), c.Token, inDialog)) << c.Token << ": a dialog section only reads";
    EXPECT_EQ(refused, Reply(writer.Get(), c.Token, c.Params)) << c.Token << ": no section, none active";
    // The permitted forms come after the refused ones, so the refusals are met by an unchanged
    // staff. The administrator is let through even with the dialog section that stops the writer.
    EXPECT_EQ(AnsiString::npos, Reply(writer.Get(), c.Token, inList).find("error")) << c.Token;
    EXPECT_EQ(AnsiString::npos, Reply(Admin.Get(), c.Token, inDialog).find("error")) << c.Token;
  }
  // ChangeRendering was sent five times for person 8: three refusals must leave no rendering
  // behind, and the two permitted requests leave one each.
  EXPECT_EQ(2u, Staff->GetPersonRenderingsOnDate(8, Dec15, 0).size())
      << "the writer's and the administrator's renderings only";
  // One post serves both sessions. The clerk's attempt comes first and must be turned away, then
  // the writer sends the very same record. An empty text from Refusal means that nothing was
  // raised.
  auto post = Post({{"Code", "9"}}, true, 0);
  EXPECT_EQ("Недостаточно прав для изменения штатного расписания", Refusal([&] {
              GridCommand(Itf(), clerk.Get(), "HandleTable", "ObjType=2710,GroupID=3,SectionID=200", *post);
            }));
  EXPECT_EQ("", Refusal([&] {
              GridCommand(Itf(), writer.Get(), "HandleTable", "ObjType=2710,GroupID=3,SectionID=200", *post);
            }));
}

// ---- hostile input and two sessions

TEST_F(StaffEditsTest, HostileInputIsRefusedOrHarmless) {
  // The row as posted without a list of changes, then with a huge one
  // that names no column: the same outcome.
  Post({});
  // Taken after the plain post and not before it, so the comparison is between two posts that
  // change nothing, the second with a modified list of 1048576 letters.
  const std::string before = State();
  EXPECT_EQ(AnsiString::npos, Post({{"ModifiedFields", std::string(1 << 20, 'x')}}).find("error"));
  EXPECT_EQ(before, State());
  // A final date of 1 March lies before the last date and would be refused under "Post".
  EXPECT_EQ(AnsiString::npos, Post({{"Operation", "Frobnicate"}, {"FinalDate", ISO(Mar1)}}).find("error"))
      << "an unknown operation runs no checks";
  // A date of zeros is not treated like a missing one: an empty FirstDate raises an error in the
  // date check test, while this text goes through.
  const AnsiString zero = Post({{"FirstDate", "0000-00-00"}, {"LastDate", ""}});
  EXPECT_EQ(AnsiString::npos, zero.find("error")) << zero;
  const AnsiString far = Post({{"LastDate", "9999-12-31"}, {"ModifiedFields", "LastDate"}});
  EXPECT_EQ(AnsiString::npos, far.find("error")) << far;
  // RenderingText ends with the last date, so the part after its last space is compared. 2958465
  // is the day number of 31 December 9999, the latest date of the TDateTime range.
  EXPECT_EQ("2958465", RenderingText(First).substr(RenderingText(First).rfind(' ') + 1));
}

TEST_F(StaffEditsTest, TwoSessionsPostingOnePersonKeepOneHistory) {
  // Both sessions edit person 5, one through the first rendering and the other through the second,
  // so each post touches data that the other thread is working on.
  TComPtr<TDepSession> sessions[2] = {NewDepSession("one", true), NewDepSession("two", true)};
  std::thread threads[2];
  for (Integer t = 0; t < 2; ++t)
    threads[t] = std::thread([&, t] {
      for (Integer i = 0; i < 100; ++i) {
        // The offset is even for the first session and odd for the second, so the two do not post
        // the same day. It repeats after 75 rounds: round 0 and round 75 both give offset 0, the
        // first with the accounts and the second with the cash office. That puts a second position
        // on a day already used.
        const Integer day = Jun1 + 10 + (i * 2 + t) % 150;
        const AnsiString reply = Reply(
            sessions[t].Get(), "RendHistoryBeforeOperation",
            {{"Operation", "Post"}, {"RenderingID", std::to_string(t ? Second : First)},
             {"ObjRef", std::to_string(i % 2 ? Cash : Accounts)}, {"ID", std::to_string(t ? Later : Entry)},
             {"PersonID", "5"}, {"FirstDate", ISO(day)}, {"ModifiedFields", "FirstDate"}});
        EXPECT_EQ(AnsiString::npos, reply.find("error")) << reply;
      }
    });
  // The threads use the sessions and members by reference, so both are joined before the histories
  // are read and before the locals go away.
  for (std::thread& thread : threads) thread.join();
  for (const Integer rendering : {First, Second}) {
    // The history in memory must be the one in the database. A write lost between the two threads
    // would leave them different.
    EXPECT_EQ(StoredHistory(rendering), HistoryText(rendering)) << rendering;
    const std::string history = HistoryText(rendering);
    std::set<std::string> dates;
    std::istringstream in(history);
    // An item such as "45352:1" is cut at the colon, and its day goes into a set. insert answers
    // false for a day already there, so a rendering with two movements on one date fails.
    for (std::string item; in >> item;) EXPECT_TRUE(dates.insert(item.substr(0, item.find(':'))).second) << history;
  }
}

// ---- lists

TEST_F(StaffCommandsTest, RenderingsJobModeIsPickedFromTheConfiguredModes) {
  JobModes();
  TRequestPtr request = Send(Admin.Get(), "GetTableLayout", {{"ObjType", "0"}});
  qrv::TXMLNodes* columns = request->NodeByName("Result\\Columns", false);
  ASSERT_TRUE(columns);
  // A pick list only (no free text), with each name's index as its object.
  EXPECT_EQ(R"({"ID":"6","FieldName":"JobMode","Name":"Форма назначения","Options":"1024","EditStyle":"1",)"
            R"("Width":"100","Values":{"item0":"Основная","item1":{"id":"1","text":"Совместительство"}}})",
            columns->GetNode(5)->GetJSONString(0));
}

TEST_F(StaffCommandsTest, MovementsListGivesTextsAndTheNextMovement) {
  Sample();
  // GroupID is the subdivision and ObjRef the position whose movements are listed, over the whole
  // of 2024.
  const AnsiString reply = Reply("GetRendHistoryList", {{"ObjFD", "2024-01-01"}, {"ObjLD", "2024-12-31"},
                                                        {"GroupID", "2"}, {"ObjRef", std::to_string(Accounts)}});
  const std::string r = std::to_string(First), a = std::to_string(Accounts);
  const std::string name = Staff->AppointmentNameText(Accounts, Admin.Get());
  const std::string rates = plat::FloatToStr(1.5);
  // Unlike the grid, the list gives each movement its own period: the entry ends on 14 April and
  // the transfer on 31 May. The transfer's next movement belongs to another rendering, which is
  // what NewNextRndID marks; the entry's next one does not and has no mark. The transfer also has
  // the mode "Назначение", since it does not begin the service.
  EXPECT_EQ(R"({"item0":{"ID":")" + std::to_string(Entry) + R"(","RenderingID":")" + r +
                R"(","RateCount":")" + rates + R"(","PersonID":"5","PersonText":"Сотрудник 5","TabNum":"00050",)"
                R"("FirstDate":"2024-03-01","LastDate":"2024-04-14","JobMode":"Основная","NextID":")" +
                std::to_string(Transfer) + R"(","NextAppointment":")" + a + R"(","NextAppointmentText":")" + name +
                R"(","FirstMode":"Поступление","FinalMode":"Снятие"},)"
                R"("item1":{"ID":")" + std::to_string(Transfer) + R"(","RenderingID":")" + r +
                R"(","RateCount":")" + rates + R"(","PersonID":"5","PersonText":"Сотрудник 5","TabNum":"00050",)"
                R"("FirstDate":"2024-04-15","LastDate":"2024-05-31","JobMode":"Совместительство","NextID":")" +
                std::to_string(Later) + R"(","NextAppointment":")" + std::to_string(Cash) +
                R"(","NextAppointmentText":")" + std::string(Staff->AppointmentNameText(Cash, Admin.Get())) +
                R"(","NewNextRndID":"1","FirstMode":"Назначение","FinalMode":"Снятие"}})",
            reply);
  EXPECT_EQ(2, Context->AppointmentID) << "the list leaves its group as the context's position";
}

TEST_F(StaffCommandsTest, RenderingsListOfASubdivision) {
  Sample();
  const AnsiString reply = Reply("GetRenderingsList", {{"ObjFD", "2024-03-01"}, {"ObjLD", "2024-12-31"},
                                                       {"GroupID", "7"}, {"ObjRef", "2"}});
  // One rendering belongs to subdivision 2, and it is shown from the date of its last movement, 15
  // April, although it began on 1 March.
  EXPECT_EQ(R"({"item0":{"RenderingID":")" + std::to_string(First) +
                R"(","PersonID":"5","TabNum":"00050","PersonText":"Сотрудник 5","AppointmentID":")" +
                std::to_string(Accounts) + R"(","FirstDate":"2024-04-15","LastDate":"2024-05-31","DepartmentID":"2",)"
                R"("RateCount":")" + plat::FloatToStr(1.5) + R"(","JobMode":"Основная","AppointmentText":")" +
                std::string(Staff->AppointmentNameText(Accounts, Admin.Get())) + R"("}})",
            reply);
  // The subdivision listed is that of ObjRef. GroupID does not filter, as 7 shows, but it is kept
  // in the context.
  EXPECT_EQ(7, Context->GroupID);
}

TEST_F(StaffCommandsTest, JobHistoryListsAPersonsMovementsAndTheirParameters) {
  Sample();
  AddParam("Штатное расписание\\Параметры\\Назначение", 512, "Разряд", "Разряд", 15, 0);
  // Person 6 only ever held a post part-time; person 7's personnel number
  // carries a prefix no subdivision type has.
  const Integer part = Rendering(6, Cash, Mar1, 0);
  const Integer partFirst = Movement(part, Mar1, Cash, 1), partSecond = Movement(part, Apr15, Accounts, 1);
  // The high byte of a personnel number is the index of a subdivision type and the lower 24 bits
  // are the number itself. Here that is type 1 and number 70, and just type 0 is configured.
  Personal->TabNums[7] = (1 << 24) | 70;
  const std::string a = std::string(Staff->AppointmentNameText(Accounts, Admin.Get())) + " (Бухгалтерия)";
  const std::string c = std::string(Staff->AppointmentNameText(Cash, Admin.Get())) + " (Касса)";
  const std::string params = R"("Params":{"Dialog":")" + std::string(Staff->StrGUID()) + R"(","Maps":"1"})";
  // Dates go as day numbers to a client that does not ask for text dates.
  auto item = [](Integer id, const std::string& title, Integer start, Integer end, const char* mode) {
    // An end of 0 leaves EndDate out altogether, as the reply does for an open rendering.
    return R"({"ID":")" + std::to_string(id) + R"(","Title":")" + title + R"(","StartDate":")" +
           std::to_string(start) + (end ? R"(","EndDate":")" + std::to_string(end) : std::string()) +
           R"(","Mode":")" + mode + R"("})";
  };
  struct Case {
    const char* Person;
    std::string Want;
    // The movement that the dialog is expected to hold, or 0 where the person has none and the
    // dialog is not looked at. Person 8 has no renderings and still gets the parameters; person 7,
    // whose type is unknown, gets an empty reply.
    Integer Info;
  } cases[] = {
      // The latest main movement is chosen over the first one met.
      {"5",
       R"({"ID":")" + std::to_string(Later) + R"(","Items":{"items":[)" + item(Entry, a, Mar1, Apr15 - 1, "Основная") +
           "," + item(Transfer, a, Apr15, May31, "Совместительство") + "," + item(Later, c, Jul15, 0, "Основная") +
           "]}," + params + "}",
       Later},
      // No main movement: the first one met stays chosen.
      {"6",
       R"({"ID":")" + std::to_string(partFirst) + R"(","Items":{"items":[)" +
           item(partFirst, c, Mar1, Apr15 - 1, "Совместительство") + "," +
           item(partSecond, a, Apr15, 0, "Совместительство") + "]}," + params + "}",
       partFirst},
      {"8", "{" + params + "}", 0},
      {"7", "{}", 0},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(test.Want, Reply("GetJobHistory", {{"PersonID", test.Person}})) << test.Person;
    if (!test.Info) continue;
    // The dialog's name ends with the name of the subdivision type, so each type has a dialog of
    // its own that is reused from one request to the next.
    TDialog* dialog = Machine->Dialogs["RendHistoryParamsАдминистрация"].Get();
    EXPECT_EQ(test.Info, dialog->Tag) << "the dialog keeps the movement it shows";
    EXPECT_EQ(test.Info, dialog->Nodes.GetIntVal("Info"));
    EXPECT_EQ(2035, dialog->Nodes.GetIntVal("ObjType"));
    EXPECT_TRUE(dialog->Exchanger) << test.Person;
  }
  // Each item's own value is its rendering's rates.
  TRequestPtr request = Send(Admin.Get(), "GetJobHistory", {{"PersonID", "5"}});
  qrv::TXMLNodes* items = request->NodeByName("Result\\Items", false);
  ASSERT_TRUE(items);
  ASSERT_EQ(3, items->NodeCount());
  // The item with index 0 is the entry on 1.5 rates and the one with index 2 the later rendering
  // on 1. The value is not part of the JSON text compared above, so it is read from the tree.
  EXPECT_EQ(1.5, items->GetNode(0)->Value());
  EXPECT_EQ(1.0, items->GetNode(2)->Value());
  // Several requests have used this dialog by now, and the group is still loaded once. Loading it
  // at each request would show the parameters repeatedly.
  EXPECT_EQ(1u, Machine->Dialogs["RendHistoryParamsАдминистрация"]->Loaded.size())
      << "the parameter group is added to a new dialog only";
  // From here the personnel service does not know person 5. The reply is empty although the
  // renderings are still stored.
  Personal->Unknown.insert(5);
  EXPECT_EQ("{}", Reply("GetJobHistory", {{"PersonID", "5"}}));
}

// The ends shown are the period ends the other staff queries use, and a
// main movement wins over part-time ones whatever order they are met in.
TEST_F(StaffCommandsTest, JobHistoryEndsAndChoiceMatchThePeriodRules) {
  JobModes();
  Accounts = Appointment(2, 1);
  Cash = Appointment(3, 2);
  // The part-time rendering is met first: two movements on one date, then
  // one whose period runs to the final date of an open rendering.
  const Integer part = Rendering(9, Cash, Jun1, 0, 0, Dec31);
  // Both movements are dated 1 June, so the first ends the day before its successor, 31 May, which
  // is before its own start. The second shares that end instead of running on to 14 July.
  const Integer sameDayFirst = Movement(part, Jun1, Cash, 1), sameDaySecond = Movement(part, Jun1, Accounts, 1);
  const Integer lastPart = Movement(part, Jul15, Cash, 1);
  const Integer fullTime = Rendering(9, Accounts, Mar1, May31);
  const Integer earlierMain = Movement(fullTime, Mar1, Accounts);
  TRequestPtr request = Send(Admin.Get(), "GetJobHistory", {{"PersonID", "9"}});
  qrv::TXMLNodes* items = request->NodeByName("Result\\Items", false);
  ASSERT_TRUE(items);
  // Rows of one date end where the first of them does; the last movement
  // of an open rendering runs to its final date.
  const Integer want[][2] = {
      {sameDayFirst, May31}, {sameDaySecond, May31}, {lastPart, Dec31}, {earlierMain, May31}};
  // The count is asserted first because the loop reads four nodes by index. The main rendering
  // comes last, as it was made last.
  ASSERT_EQ(4, items->NodeCount());
  for (Integer i = 0; i < 4; ++i) {
    qrv::TXMLNodes* item = items->GetNode(i);
    EXPECT_EQ(want[i][0], item->GetIntVal("ID")) << i;
    EXPECT_EQ(want[i][1], item->GetAsDate("EndDate")) << i;
  }
  // The main movement starts on 1 March, before each of the part-time ones, and is met after them.
  // It is chosen all the same, so the mode outweighs both date and order.
  EXPECT_EQ(earlierMain, request->NodeByName("Result", false)->GetIntVal("ID"));
}

TEST_F(StaffCommandsTest, JobHistoryOfTheSecondTypeWithDocumentsAndTheCommonGroup) {
  Settings([](qrv::TRegistryHelper& helper) { helper.WriteString("Типы подразделений", "Администрация\r\nБухгалтерия"); },
           false);
  Open();
  OpenStaff();
  // Started before the history is asked for, since the document texts in the reply come from this
  // module.
  StartLinked<TpmDocuments>(plat::StringToGUID(staff::DocumentsGUID));
  AddParam("Штатное расписание\\Параметры\\Назначение", 512, "Разряд", "Разряд", 15, 0);
  AddParam("Штатное расписание\\Назначение", 513, "Примечание", "Примечание", 15, 0);
  TComPtr<qrv::IParamSettings> settings = Bind<qrv::IParamSettings>();
  // The keys of both sets are needed below, where the dialog is expected to have loaded the
  // movement set for the second type and the common set without a type.
  const Integer movementSet = settings->FindParamSet("Штатное расписание\\Параметры\\Назначение", plat::WordFalse);
  const Integer commonSet = settings->FindParamSet("Штатное расписание\\Назначение", plat::WordFalse);
  // Person 6's personnel number carries the prefix of the second type.
  Personal->TabNums[6] = (1 << 24) | 60;
  const Integer post = Appointment(3, 2);
  // Rows are inserted directly so that they can carry documents: 42 as the rendering's last
  // document and 41 on the movement. The reply names both.
  const Integer rendering = Insert(Staff->ssRenderings(), {{"PersonID", 6}, {"AppointmentID", post},
                                                           {"FirstDate", Mar1}, {"LastDoc", 42}});
  const Integer entry = Insert(Staff->ssRendHistory(), {{"RenderingID", rendering}, {"UsedDate", Mar1},
                                                         {"AppointmentID", post}, {"Document", 41}});
  const std::string title = std::string(Staff->AppointmentNameText(post, Admin.Get())) + " (Касса)";
  // Maps is a mask again: type index 1 gives 2, where the first type gives 1. No job modes are
  // configured here, so the item has no Mode.
  EXPECT_EQ(R"({"ID":")" + std::to_string(entry) + R"(","Items":{"items":[{"ID":")" + std::to_string(entry) +
                R"(","Title":")" + title + R"(","StartDate":")" + std::to_string(Mar1) +
                R"(","Document":"41","DocumentText":"Приказ 41","LastDoc":"42","LastDocText":"Приказ 42"}]},)"
                R"("Params":{"Dialog":")" + std::string(Staff->StrGUID()) + R"(","Maps":"2"}})",
            Reply("GetJobHistory", {{"PersonID", "6"}}));
  // The type's own movement parameters, then the common ones for every type.
  EXPECT_EQ((std::vector<std::string>{std::to_string(movementSet) + " 1 2", std::to_string(commonSet) + " 0 0"}),
            Machine->Dialogs["RendHistoryParamsБухгалтерия"]->LoadedWith);
}


// ---- search and the context menu

TEST_F(StaffCommandsTest, SearchPersonListsThePersonsMovementsInThePeriod) {
  Sample();
  const std::string accounts = std::string(Staff->AppointmentNameText(Accounts, Admin.Get())) + " Бухгалтерия";
  const std::string cash = std::string(Staff->AppointmentNameText(Cash, Admin.Get())) + " Касса";
  auto entry = [](const std::string& description, Integer first, Integer last) {
    // Builds the expected line: an open movement has its start and no closing part.
    std::string text = "[50] Сотрудник 5 (" + description + " с " + std::string(qrv::DateToAnsiStr(first));
    if (last) text += " по " + std::string(qrv::DateToAnsiStr(last));
    return text + ")";
  };
  // "text/key" of each entry the reply lists.
  auto listed = [this](const TParams& params) {
    TRequestPtr request = Send(Admin.Get(), "SearchPerson", params);
    std::vector<std::string> entries;
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    for (Integer i = 0; result && i < result->Count(); ++i)
      entries.push_back(std::string(result->Strings(i)) + "/" + std::to_string(result->GetObjectValue(i)));
    return entries;
  };
  Personal->Found = {5};
  const std::string later = entry(cash, Jul15, 0) + "/" + std::to_string(Later),
                    transfer = entry(accounts, Apr15, May31) + "/" + std::to_string(Transfer),
                    first = entry(accounts, Mar1, Apr15 - 1) + "/" + std::to_string(Entry);
  // The context's period starts the day after the entry's last day, 14 April, so the entry falls
  // just outside it.
  Context->ObjFD = Apr15;
  Context->ObjLD = Dec31;
  // Check turns the period on; without it, or with 0, a FirstDate in the request has no effect.
  // Dates missing with Check set to 1 come from the context. The type passed on is -1 when the
  // request names none and 0 when its text is no number.
  struct Case {
    TParams Params;
    std::vector<std::string> Want;
    const char* Searched;
  } cases[] = {
      // Every movement, the latest first.
      {{{"Text", "сотр"}}, {later, transfer, first}, "сотр -1"},
      {{{"Text", "сотр"}, {"Check", "0"}, {"FirstDate", std::to_string(Jun1)}}, {later, transfer, first}, "сотр -1"},
      // The context's period drops the movement that ended before it.
      {{{"Text", "сотр"}, {"Check", "1"}, {"DepType", "x"}}, {later, transfer}, "сотр 0"},
      // A period of the request's own.
      {{{"Text", "сотр"}, {"Check", "1"}, {"FirstDate", std::to_string(Jun1)}, {"DepType", "1"}}, {later}, "сотр 1"},
      {{{"Text", "сотр"}, {"Check", "1"}, {"FirstDate", std::to_string(Jan1)}, {"LastDate", std::to_string(Mar10)}},
       {first},
       "сотр -1"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(test.Want, listed(test.Params)) << test.Searched;
    EXPECT_EQ(test.Searched, Personal->Searched);
  }
  Personal->Found = {};
  EXPECT_TRUE(listed({{"Text", "нет"}}).empty());

  // By personnel number: the person's latest movement.
  Personal->TabNums[5] = (2 << 24) | 15;
  // The number is matched together with the type: person 5 has type 2 and number 15. The same
  // number under type 0 finds nobody, and neither does 16 under type 2. A hit answers the key of
  // the latest movement.
  for (const auto& [number, type, want] : {std::tuple{"15", "2", Later}, {"15", "0", 0}, {"16", "2", 0}}) {
    TRequestPtr request = Send(Admin.Get(), "SearchPerson", {{"Number", number}, {"DepType", type}});
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    EXPECT_EQ(want, result ? result->GetIntVal("ID") : 0) << number << " " << type;
    EXPECT_EQ(want ? 1 : 0, result ? result->Count() : 0) << "the key only, no list";
  }
}

TEST_F(StaffCommandsTest, StepSearchFindsRenderingsByTheirText) {
  Sample();
  // Third in the order of the search, after the two renderings of the sample, so a match on it is
  // reported with position 3.
  const Integer other = Rendering(6, Cash, Mar1, 0);
  Movement(other, Mar1, Cash);
  // A session of a restricted organisation searches like the administrator.
  TComPtr<TDepSession> clerk = NewDepSession("clerk", true);
  clerk->UsedDate = Apr1;
  // This request also makes the dialog whose item holds the text to search for. It has to come
  // before the first step.
  EXPECT_EQ("{}", Reply(clerk.Get(), "GetSearchParams"));
  TDialog* dialog = Machine->Dialogs["Staff\\SearchParams"].Get();
  ASSERT_EQ(1u, dialog->Items.size());
  EXPECT_EQ("FIO", dialog->Items[0]->ShortName);
  EXPECT_EQ("Ф. И. О. сотрудника", dialog->Items[0]->Name);
  EXPECT_EQ(2040, dialog->Tag);
  Reply(clerk.Get(), "GetSearchParams");
  EXPECT_EQ(1u, dialog->Items.size()) << "the item is added to a new dialog only";
  staff::TStaffContext* context = Staff->GetContext(clerk.Get());

  // The position of the match after the step's start, one past the row.
  auto step = [&](Integer index) {
    TRequestPtr request = Send(clerk.Get(), "InitSearch", {{"Index", std::to_string(index)}});
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    // A reply without a Result and one whose Result is false both read "none", so the checks below
    // do not depend on which of the two is sent.
    if (!result || !result->GetBoolVal("Result")) return std::string("none");
    return std::to_string(result->GetIntVal("ObjRef")) + "@" + std::to_string(result->GetIntVal("Index")) + " " +
           std::string(result->GetValue("Name"));
  };
  const std::string sixth = std::to_string(other) + "@3 " + std::string(Staff->RenderingText(other, Admin.Get(),
                                                                                                 Apr1, 0));
  // An empty text neither searches nor starts a search.
  EXPECT_EQ("none", step(0));
  EXPECT_FALSE(context->Searching());
  // Upper and lower case are one.
  dialog->Items[0]->Value = "сотрудник 6";
  EXPECT_EQ(sixth, step(0));
  EXPECT_TRUE(context->Searching());
  // There are three rows, so a step from position 3 has nothing left to look at. A negative
  // position finds nothing either and must not be used as an index.
  EXPECT_EQ("none", step(3)) << "past the last row";
  EXPECT_EQ("none", step(-1));
  dialog->Items[0]->Value = "СОТРУДНИК";
  // The step starts behind the first row, so the match is the second rendering, reported with 2.
  // Just the key and the position are compared here; the text of the row is cut off.
  EXPECT_EQ(std::to_string(Second) + "@2", step(1).substr(0, std::to_string(Second).size() + 2));
  Send(clerk.Get(), "StopSearch", {});
  EXPECT_FALSE(context->Searching());
  EXPECT_EQ("none", step(1)) << "a stopped search goes no further";
  EXPECT_EQ(std::to_string(First) + "@1", step(0).substr(0, std::to_string(First).size() + 2)) << "0 starts over";

  // Only the session's organisation is searched.
  dialog->Items[0]->Value = "сотрудник 6";
  // The cash office lies under the first branch, Code(1), and person 6 is found with that
  // organisation but not with Code(2).
  clerk->OrgTypeCls = Code(2);
  EXPECT_EQ("none", step(0));
  clerk->OrgTypeCls = Code(1);
  EXPECT_EQ(sixth, step(0));
  // A text of a mebibyte finds nothing and takes no time to say so.
  dialog->Items[0]->Value = AnsiString(1 << 20, 'Z');
  EXPECT_EQ("none", step(0));
}

// A stop from another request thread of the session ends a running step at
// the row it came in. The stop is sent while the step names its third row,
// and that row's naming waits for the stop's request to finish.
TEST_F(StaffCommandsTest, StopSearchEndsARunningStep) {
  // Adds a hook to the naming of persons. The search names the person of each row it looks at, so
  // the hook runs in the middle of a step, at a row the test can choose.
  struct TNamingPersonal : TPersonal {
    std::function<void()> OnName;
    AnsiString GetPersonName(Integer id, Integer kind, Integer date) override {
      if (OnName) OnName();
      return TPersonal::GetPersonName(id, kind, date);
    }
  };
  TComPtr<TNamingPersonal> personal(plat::Construct<TNamingPersonal>());
  // Replaces the fixture's personnel service before the sample opens the module, so the module
  // works with the hooked one.
  Project->Interfaces[qrv::IPersonal::IID] = personal.Get();
  Sample();
  // Ten more renderings leave plenty of rows after the third. With a text that none of them
  // contains, an unstopped step would name them all.
  for (Integer person = 10; person < 20; ++person) Rendering(person, Cash, Mar1, 0);
  Reply("GetSearchParams");
  Machine->Dialogs["Staff\\SearchParams"]->Items[0]->Value = "не найти";
  constexpr Integer StopAt = 3;
  Integer named = 0;
  // Kept out here: a stop still waiting is let through once the step ends.
  std::future<void> stop;
  bool stopThrough = false;
  // Set once the sample and the dialog are ready, so names asked for during the set-up are not
  // counted.
  personal->OnName = [&] {
    if (++named != StopAt) return;
    // The stop needs a thread of its own, because this one is inside the step and waits here for
    // the stop to return.
    stop = std::async(std::launch::async, [&] { Send(Admin.Get(), "StopSearch", {}); });
    // Had the step kept a lock that the stop needs, both would wait for each other. The limit of
    // 60 seconds turns that into a failed check: the hook returns, the step goes on and the stop
    // gets through afterwards.
    stopThrough = stop.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  };
  TRequestPtr request = Send(Admin.Get(), "InitSearch", {{"Index", "0"}});
  // The hook refers to locals of the test, so it is taken off as soon as the step is over, and the
  // outstanding stop is waited for before the checks.
  personal->OnName = nullptr;
  if (stop.valid()) stop.wait();
  EXPECT_TRUE(stopThrough) << "the stop waited for the step";
  // Exactly three names: the step finishes the row it was in and looks at no further one.
  EXPECT_EQ(StopAt, named) << "the step went on past the row the stop came in";
  EXPECT_EQ(nullptr, request->NodeByName("Result", false));
  EXPECT_FALSE(Context->Searching());
}

TEST_F(StaffCommandsTest, ContextMenuSwitchesBetweenThePeriodAndAllRenderings) {
  OpenStaff();
  // The menu belongs to the renderings, type 2010. For the movements both the menu and its handler
  // answer nothing and leave the switch alone.
  EXPECT_EQ(R"({"Items":{"Item":{"Caption":"Показывать все исполнения","Enabled":"1"}}})",
            Reply("GetBookContextMenu", {{"ObjType", "2010"}}));
  EXPECT_EQ("", Reply("GetBookContextMenu", {{"ObjType", "2035"}}));
  EXPECT_EQ("", Reply("BookContextMenuHandler", {{"ObjType", "2035"}}));
  EXPECT_FALSE(Context->ShowAllRenderings());
  // The handler flips the switch and tells the client to reload, since the rows of the open grid
  // no longer match it.
  EXPECT_EQ(R"({"NeedRefresh":"1"})", Reply("BookContextMenuHandler", {{"ObjType", "2010"}, {"ID", "7"}}));
  EXPECT_TRUE(Context->ShowAllRenderings());
  EXPECT_NE(std::string(Reply("GetBookContextMenu", {{"ObjType", "2010"}})).find(R"("Checked":"1")"),
            std::string::npos);
  Reply("BookContextMenuHandler", {{"ObjType", "2010"}});
  EXPECT_FALSE(Context->ShowAllRenderings()) << "twice is as before";
}

// ---- parameter dialogs and histories

class StaffParamsTest : public StaffCommandsTest {
 protected:
  // The request with the tree posted as its content.
  TRequestPtr SendTree(const AnsiString& token, const TParams& params, qrv::TXMLNodes& tree) {
    // The tree goes through the raw stream form, which is how the commands read posted content,
    // and then takes the same way as arbitrary bytes.
    plat::TMemoryStream raw;
    tree.SaveRawStream(&raw);
    return SendBytes(Admin.Get(), token, params, std::string(static_cast<const char*>(raw.Memory()), raw.Size()));
  }
  // Takes any bytes as the posted content, so a test can send what the reader rejects. Exceptions
  // reach the caller, and Handled is left alone.
  TRequestPtr SendBytes(TSession* session, const AnsiString& token, const TParams& params, const std::string& bytes) {
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams("staff", token, AnsiString()));
    for (const auto& [name, value] : params) request->Set_Param(name, value);
    request->Data()->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    Itf()->HandleRequest(session, request.get());
    return request;
  }
  // Reads the value straight from the module by the parameter's short name. The tests expect 0
  // where nothing is stored for the object on that date.
  Integer Stored(Integer objType, Integer id, const char* name, Integer date) {
    return Staff->ReadStaffParam(objType, id, Staff->ParamNameID(name), date);
  }
};

TEST_F(StaffParamsTest, DialogsNameTheirObjectAndTakeTheirValuesFromTheStore) {
  Sample();
  AddParam("Штатное расписание\\Параметры\\Должность", 520, "Разряд", "Разряд", 15, 0);
  const Integer positionSet = Bind<qrv::IParamSettings>()->FindParamSet("Штатное расписание\\Параметры\\Должность",
                                                                        plat::WordFalse);
  // Without a path there is no dialog to name, and the reply is empty.
  EXPECT_EQ("", Reply("GetStaffParams", {{"Path", ""}, {"ID", "7"}}));
  EXPECT_EQ(R"({"Props":{"Exported":"1"}})",
            Reply("GetStaffParams", {{"Path", "Staff\\Card"}, {"ID", "7"}, {"ObjType", "2710"}}));
  TDialog* card = Machine->Dialogs["Staff\\Card"].Get();
  // The object's key is kept in two places, the tag and the node tree, and both are checked
  // because the dialog is filled and saved through them.
  EXPECT_EQ(7, card->Tag);
  EXPECT_EQ(7, card->Nodes.GetIntVal("Info"));
  EXPECT_EQ(2710, card->Nodes.GetIntVal("ObjType"));
  EXPECT_TRUE(card->Exchanger);

  const std::string clsid = "{74212880-56FC-11D4-A4DE-0000E8D9CBDB}";
  const std::string cash = std::string(Staff->AppointmentNameText(Cash, Admin.Get()));
  struct Case {
    const char* ObjType;
    Integer ObjRef;
    std::string Caption;
  } cases[] = {
      {"2710", Cash, cash},
      {"2035", Later, "Сотрудник 5 (" + cash + ")"},
      {"2035", 999, ""},
  };
  for (const Case& test : cases) {
    // Just the parameters of positions exist at this point. The position gets its dialog, while
    // both requests for movements answer nothing, the known key like the unknown one.
    const AnsiString reply = Reply("GetStaffObjectParams", {{"GroupID", "3"}, {"ObjRef", std::to_string(test.ObjRef)},
                                                            {"ObjType", test.ObjType}});
    TDialog* dialog = Machine->Dialogs[""].Get();
    if (std::string(test.ObjType) == "2035") {
      // No movement parameters are set up: nothing is shown.
      EXPECT_EQ("", reply);
      continue;
    }
    EXPECT_EQ(R"({"Dialog":")" + clsid + R"(","Maps":"1","Caption":")" + test.Caption + R"("})", reply);
    EXPECT_EQ(test.ObjRef, dialog->Tag);
    EXPECT_EQ(test.ObjRef, dialog->Nodes.GetIntVal("Info"));
    EXPECT_EQ("", dialog->Title);
    EXPECT_EQ(1, dialog->Emptied);
    EXPECT_EQ(std::vector<std::string>{std::to_string(positionSet) + " 1 1"}, dialog->LoadedWith);
  }
  // With a movement parameter in place the same two movement requests give a dialog. The unknown
  // key 999 still opens it, just without a caption.
  AddParam("Штатное расписание\\Параметры\\Назначение", 521, "Категория", "Категория", 15, 0);
  for (const Case& test : cases) {
    if (std::string(test.ObjType) != "2035") continue;
    const std::string caption = test.Caption.empty() ? "" : R"(,"Caption":")" + test.Caption + "\"";
    EXPECT_EQ(R"({"Dialog":")" + clsid + R"(","Maps":"1")" + caption + "}",
              Reply("GetStaffObjectParams", {{"GroupID", "3"}, {"ObjRef", std::to_string(test.ObjRef)},
                                             {"ObjType", test.ObjType}}))
        << test.ObjRef;
  }
}

// Only one subdivision type is configured: a subdivision of the second
// type has no parameters of its own, and no dialog is opened for it.
TEST_F(StaffParamsTest, ASubdivisionTypeBeyondTheConfiguredOnesShowsNothing) {
  // The sample configures one type with index 0; the store added below has type index 1, one past
  // the end of the configured names.
  Sample();
  AddParam("Штатное расписание\\Параметры\\Должность", 520, "Разряд", "Разряд", 15, 0);
  LoadWithStore();
  ASSERT_EQ(1, Open()->ParentOfType(5, false));
  EXPECT_EQ("", Reply("GetStaffObjectParams", {{"GroupID", "5"}, {"ObjRef", std::to_string(Cash)},
                                               {"ObjType", "2710"}}));
  // count is used because the index operator of a map would create the entry it is asked about.
  EXPECT_EQ(0u, Machine->Dialogs.count("")) << "no dialog was asked for";
  EXPECT_NE("", Reply("GetStaffObjectParams", {{"GroupID", "3"}, {"ObjRef", std::to_string(Cash)},
                                               {"ObjType", "2710"}}))
      << "a subdivision of the configured type still shows its dialog";
}

// With no subdivision types configured the section keeps no parameters at
// all; a subdivision is then of type 0, and its positions still show their
// dialog.
TEST_F(StaffParamsTest, WithoutSubdivisionTypesTypeZeroStillShowsItsDialog) {
  AddParam("Штатное расписание\\Параметры\\Должность", 520, "Разряд", "Разряд", 15, 0);
  const Integer cash = Appointment(3, 2);
  // No type is configured here, and type 0 is the answer all the same. It must not be taken for an
  // index past the end, as type 1 is in the test above.
  ASSERT_EQ(0, Open()->ParentOfType(3, false));
  EXPECT_EQ("", Reply("GetJobModes", {{"ObjRef", "3"}})) << "no section parameters";
  const AnsiString reply = Reply("GetStaffObjectParams", {{"GroupID", "3"}, {"ObjRef", std::to_string(cash)},
                                                          {"ObjType", "2710"}});
  EXPECT_NE(std::string::npos, std::string(reply).find(R"("Maps":"1")")) << reply;
  ASSERT_EQ(1u, Machine->Dialogs.count(""));
  EXPECT_EQ(cash, Machine->Dialogs[""]->Tag);
}

TEST_F(StaffParamsTest, PostedValuesWriteParametersOnly) {
  Sample();
  AddParam("Штатное расписание\\Параметры\\Должность", 520, "Разряд", "Разряд", 15, 0);
  AddParam("Штатное расписание\\Параметры\\Должность", 522, "Вредность", "Вредность", 13, 0);
  AddParam("Штатное расписание\\Параметры\\Назначение", 523, "Исполнение", "Исполнение", 15, 0);
  AddParam("Штатное расписание\\Параметры\\Назначение", 524, "Надбавка", "Надбавка", 15, 0);
  // A day inside the month, so that the start of a dated value, 1 June, differs from the working
  // date itself.
  Admin->UsedDate = Jun1 + 16;  // 17 June
  qrv::TXMLNodes tree;
  // Builds one posted item the way the dialog sends it. ObjRef and CheckState are both filled, and
  // the data type decides which of them is stored.
  auto add = [&tree](const char* name, Integer dataType, Integer options, Integer objRef, Integer check) {
    qrv::TXMLNodes* item = tree.CreateNode(name);
    item->SetIntVal("DataType", dataType);
    item->SetIntVal("Options", options);
    item->SetIntVal("ObjRef", objRef);
    item->SetIntVal("CheckState", check);
  };
  // Option 0x4000 makes the value a dated one, stored from 1 June and absent on 31 May. The item
  // after it has data type 13 and stores its CheckState of 1, not its ObjRef of 5.
  add("Разряд", 15, 0x4000, 7, 0);
  add("Вредность", 13, 0, 5, 1);
  add("Чужой", 15, 0, 9, 0);
  SendTree("SetStaffObjectValues", {{"ObjRef", std::to_string(Cash)}, {"ObjType", "2710"}}, tree);
  EXPECT_EQ(7, Stored(2710, Cash, "Разряд", Jun1));
  EXPECT_EQ(0, Stored(2710, Cash, "Разряд", Jun1 - 1)) << "dated from the month's first day";
  EXPECT_EQ(1, Stored(2710, Cash, "Вредность", 0)) << "a check box stores its state";
  EXPECT_EQ(0, Stored(2710, Cash, "Чужой", 0)) << "not a parameter of positions";

  // An empty reference clears the value.
  tree.Clear();
  // A reference of -1 is stored as no value, so the 7 written above reads 0 on the same date.
  add("Разряд", 15, 0x4000, -1, 0);
  SendTree("SetStaffObjectValues", {{"ObjRef", std::to_string(Cash)}, {"ObjType", "2710"}}, tree);
  EXPECT_EQ(0, Stored(2710, Cash, "Разряд", Jun1));

  // A movement's stored columns stay as they are, whatever the dialog posts.
  const std::string before = HistoryText(Second);
  tree.Clear();
  // This parameter stands for a column of the movement itself. The post names another rendering
  // for it, which would tear the movement from its own; it must change neither that column nor the
  // parameter store.
  add("Исполнение", 15, 0, First, 0);
  add("Надбавка", 15, 0, 3, 0);
  SendTree("SetStaffObjectValues", {{"ObjRef", std::to_string(Later)}, {"ObjType", "2035"}}, tree);
  EXPECT_EQ(before, HistoryText(Second));
  EXPECT_EQ(3, Stored(2035, Later, "Надбавка", 0));
  EXPECT_EQ(0, Stored(2035, Later, "Исполнение", 0));

  // A flood of posted items is read through and written where it belongs.
  tree.Clear();
  // Odd numbers go to the known parameter and even ones to a name that does not exist. The last
  // odd number, 99999, is written last and is the value that stays.
  for (Integer i = 0; i < 100000; ++i) add(i % 2 ? "Надбавка" : "Мусор", 15, 0, i, 0);
  SendTree("SetStaffObjectValues", {{"ObjRef", std::to_string(Later)}, {"ObjType", "2035"}}, tree);
  EXPECT_EQ(99999, Stored(2035, Later, "Надбавка", 0));
  EXPECT_EQ(before, HistoryText(Second));
}

TEST_F(StaffParamsTest, ParameterHistoryIsShownAndReplacedWhole) {
  Sample();
  // The rates of the cash office: 1.5 from March, 2 from June.
  Staff->SetAppointmentRateCount(Cash, Mar1, 1.5);
  Staff->SetAppointmentRateCount(Cash, Jun1, 2);
  // The parameter is asked for by its short name. The reply starts with the session's working
  // date, 1 April, and then lists one entry for each stored date.
  const AnsiString reply = Reply("GetParamHistory", {{"ObjType", "2710"}, {"ID", std::to_string(Cash)},
                                                     {"ShortName", "Ставки"}});
  // Rates read as the client shows numbers.
  const std::string half = std::string(plat::FloatToStr(1.5));
  // Stored counts are hundredths, so 1.5 rates has the reference 150 and 2 rates has 200.
  EXPECT_NE(std::string(reply).find(R"(","ObjRef":"150","Text":")" + half + R"(","EditVal":")" + half +
                                    R"(","UsedDate":")" + std::to_string(Mar1) + "\"}"),
            std::string::npos)
      << reply;
  EXPECT_NE(std::string(reply).find(R"(","ObjRef":"200","Text":"2","EditVal":"2","UsedDate":")" +
                                    std::to_string(Jun1) + "\"}"),
            std::string::npos)
      << reply;
  EXPECT_EQ(0u, std::string(reply).find(R"({"UsedDate":")" + std::to_string(Apr1) + "\",")) << reply;
  // Four ways to name no history: an unknown position, an unknown parameter, and two object types
  // that do not have this one. Each gives an empty reply, not an error.
  for (const auto& [type, id, name] : {std::tuple{"2710", 999, "Ставки"}, {"2710", Cash, "Нет такой"},
                                       {"2010", First, "Ставки"}, {"2790", 3, "Ставки"}})
    EXPECT_EQ("", Reply("GetParamHistory", {{"ObjType", type}, {"ID", std::to_string(id)}, {"ShortName", name}}))
        << type << " " << id << " " << name;

  // Five rows replaced by three.
  for (Integer i = 0; i < 3; ++i) Staff->SetAppointmentRateCount(Cash, Apr1 + i, 1);
  // Two dates from the start of the test and three more in April. The number is checked so that
  // the three rows afterwards prove a replacement and not an addition.
  ASSERT_EQ(5, Staff->ssStaffParams()->RecordCount());
  qrv::TXMLNodes tree;
  for (Integer date : {Jan1, Feb15, Jul15}) {
    qrv::TXMLNodes* item = tree.CreateNode("item");
    item->SetAsDate("UsedDate", date);
    // The history is posted in stored form, so 300.0 means 3 rates and 100.0 means 1.
    item->SetIntVal("ObjRef", qrv::DoubleToCompactFloat(date == Jul15 ? 300.0 : 100.0, 20, 32));
  }
  TRequestPtr request = SendTree("SetParamHistory", {{"ObjType", "2710"}, {"ID", std::to_string(Cash)},
                                                     {"ShortName", "Ставки"}}, tree);
  EXPECT_TRUE(request->NodeByName("Result", false)->GetBoolVal("Result"));
  EXPECT_EQ(3, Staff->ssStaffParams()->RecordCount());
  EXPECT_EQ(3.0, Staff->GetAppointmentRateCount(Cash, Dec31));
  // On 1 March the count of 15 February holds. The 1.5 rates once stored for that very day are
  // gone, which shows that old dates missing from the post are dropped.
  EXPECT_EQ(1.0, Staff->GetAppointmentRateCount(Cash, Mar1));

  // A history that names one date twice is refused and the old one kept.
  qrv::TXMLNodes twice;
  // Two different values for 1 June leave no single answer for that day. The post has to be
  // refused before the old rows are removed, or the position would lose its history.
  for (Integer value : {100, 200}) {
    qrv::TXMLNodes* item = twice.CreateNode("item");
    item->SetAsDate("UsedDate", Jun1);
    item->SetIntVal("ObjRef", value);
  }
  EXPECT_THROW(SendTree("SetParamHistory", {{"ObjType", "2710"}, {"ID", std::to_string(Cash)}, {"ShortName", "Ставки"}},
                        twice),
               plat::Exception);
  EXPECT_EQ(3, Staff->ssStaffParams()->RecordCount());
}

// A user who may not write is refused before the post is read: a post the
// reader rejects tells him nothing of how far it would have got.
TEST_F(StaffParamsTest, PostsOfAUserWhoMayNotWriteAreRefusedUnread) {
  Sample();
  TComPtr<TDepSession> clerk = NewDepSession("clerk");
  clerk->DefaultRights = 8;
  // Nested deeper than any reader takes: reading it raises.
  qrv::TXMLNodes tree;
  qrv::TXMLNodes* node = &tree;
  // The loop includes the limit itself, so the tree is one level deeper than MaxNodeDepth.
  for (Integer depth = 0; depth <= qrv::MaxNodeDepth; ++depth) node = node->CreateNode("item");
  plat::TMemoryStream raw;
  tree.SaveRawStream(&raw);
  const std::string broken(static_cast<const char*>(raw.Memory()), raw.Size());
  // One set of parameters serves both commands, which name the object differently: the values by
  // ObjRef, the history by ID. Section 200 is one that a user with write rights may write in, so
  // the clerk's own rights decide.
  const TParams position = {{"ObjType", "2710"}, {"ID", std::to_string(Cash)}, {"ObjRef", std::to_string(Cash)},
                            {"ShortName", "Ставки"}, {"SectionID", "200"}};
  for (const char* token : {"SetStaffObjectValues", "SetParamHistory"}) {
    // Shows first that these bytes do raise when they are read. The clerk's refusal below, with
    // the text about rights, then proves that the rights come before the reading.
    EXPECT_THROW(SendBytes(Admin.Get(), token, position, broken), plat::Exception) << token << ": the post is read";
    EXPECT_EQ("Недостаточно прав для изменения штатного расписания",
              Refusal([&] { SendBytes(clerk.Get(), token, position, broken); }))
        << token;
  }
}

}  // namespace
}  // namespace stafftest
