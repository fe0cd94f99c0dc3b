// The web commands of the organisations directory as the client sends
// them: the window's layout with its detail pages, the selection dialog,
// the address page, the tools menu and the main organisation, and the
// refusal of a writing command to a user without the right.
#include "OrgsFixture.h"
#include "AuditRecording.h"

#include "ConfigX.h"
#include "ParamProcessor.h"
#include "ProjectSection.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace {

using namespace orgstest;

// A processor of the search program: the key and dialog it is given, a
// test's rule for a match, how often it was started and finished.
class TOrgSearchProcessor : public qrv::TParamProcessor {
 public:
  // ExecCode calls this without a check, so a test has to assign it before a search runs; an unset
  // std::function would throw bad_function_call.
  std::function<bool(Integer)> Match;
  // One run is one organisation tried, so the count tells how far a search got. It is atomic
  // because a search may run on a thread of its own.
  std::atomic<Integer> Runs{0};
  Integer Started = 0, Done = 0;
  plat::Pointer Dialog = nullptr;
  // The comma expression counts first and then yields -1, the WordBool value for true, so starting
  // and finishing succeed on every call.
  WordBool InitProcess() override { return ++Started, -1; }
  WordBool DoneProcess() override { return ++Done, -1; }
  // The key of the organisation under test arrives at index 0 and stays until the next one
  // replaces it; values at other indexes are dropped.
  void SetMainIntParam(Integer index, NativeInt value) override {
    if (index == 0) FKey = static_cast<Integer>(value);
  }
  // The pointer at index 1 is kept without ownership, and only so that a test can compare it with
  // the address of the dialog's nodes.
  void SetMainPtrParam(Integer index, plat::Pointer value) override {
    if (index == 1) Dialog = value;
  }
  // The run is counted before Match is asked, so a Match that throws still counts, and FResult
  // then keeps the answer of the run before.
  void ExecCode() override {
    ++Runs;
    FResult = Match(FKey);
  }
  NativeInt GetMainIntResult() override { return FResult ? 1 : 0; }

 private:
  Integer FKey = 0;
  bool FResult = false;
};

// The script machine keeping the session's dialogs by name; a program's
// call is kept as its number, whether its first argument is set and its
// other arguments. A page's starting program may number the section whose
// handle it gets; the search program has a processor.
class TOrgDialogMachine : public orgstest::TDialogMachine {
 public:
  // Maps a program number to the page number it gives its section. ExecProgram treats the first
  // argument of a listed program as a section handle, so list only programs started with one.
  std::map<Integer, Integer> PageNumbers;
  // The one program number CreateProcessor answers for. Moving it away from the dialog's program
  // makes that program unavailable to the session.
  Integer SearchProgram = 0;
  // A single processor serves all searches of a test, so its counters add up over several requests
  // and are never reset.
  TComPtr<TOrgSearchProcessor> Search{plat::Construct<TOrgSearchProcessor>()};
  // The first argument is read as 64 bits because it carries a pointer. Its value differs from run
  // to run, so only whether it is set goes into Calls.
  void ExecProgram(plat::TVariant&, qrv::IClientSession*, Integer progID, plat::TVariant& params) override {
    const plat::Int64 first = plat::VarArrayGet(params, {0}).AsInt64();
    // Numbering the section happens while the starting program runs, so the caller can read the
    // page number as soon as the call returns.
    if (auto it = PageNumbers.find(progID); it != PageNumbers.end())
      reinterpret_cast<qrv::TProjectSection*>(static_cast<NativeInt>(first))->SetPageID(it->second);
    // Program 32 called with a dialog handle and organisation 1 is kept as {32, 1, 1}: the number,
    // the flag for the handle, then the remaining arguments.
    std::vector<Integer> call{progID, first != 0};
    // Starts at 1 because argument 0 is already recorded as the flag; the bound is inclusive, and
    // a call with a single argument adds nothing.
    for (Integer i = 1; i <= plat::VarArrayHighBound(params, 1); ++i)
      call.push_back(plat::VarArrayGet(params, {i}).AsInteger());
    Calls.push_back(std::move(call));
  }
  // For any other number the processor is emptied and 0 returned, which is how a search learns
  // that its program cannot run.
  WordBool CreateProcessor(qrv::IClientSession*, Integer progID, TComPtr<qrv::IProcessor>& processor) override {
    processor = progID == SearchProgram ? TComPtr<qrv::IProcessor>(Search.Get()) : TComPtr<qrv::IProcessor>();
    return processor ? -1 : 0;
  }
};

// Drives the module through its request entry point with a script machine that records calls. Ask
// hands back the whole request for tests that look into nodes, Reply only the text of the Result
// node.
class OrgCommandsTest : public OrgsFixture {
 protected:
  // A command with its parameters; the request, answered.
  TRequestPtr Ask(qrv::IClientSession* session, const char* token,
                  std::initializer_list<std::pair<const char*, AnsiString>> params = {}, bool json = false) {
    // The JSON flag travels in the parameter text at creation, the remaining parameters are set
    // one by one afterwards.
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams("organizations", token, json ? "JSON=1" : ""));
    for (const auto& [name, value] : params) request->Set_Param(name, value);
    // A command the module does not take fails here under its own name. The check does not stop
    // the test, so the caller still gets the request back.
    EXPECT_TRUE(Itf()->HandleRequest(session, request.get())) << token;
    return request;
  }
  // The reply of a command as JSON; "<none>" when it wrote none.
  AnsiString Reply(qrv::IClientSession* session, const char* token,
                   std::initializer_list<std::pair<const char*, AnsiString>> params = {}) {
    TRequestPtr request = Ask(session, token, params);
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    return result ? result->GetJSONString(0) : AnsiString("<none>");
  }
  // The base set-up comes first because the project it prepares is used below; the dialog machine
  // is then registered there and serves the scripts of all later commands.
  void SetUp() override {
    OrgsFixture::SetUp();
    Dialogs = TComPtr<TOrgDialogMachine>(plat::Construct<TOrgDialogMachine>());
    // Machine and Dialogs point to the same object. Tests read the recorded calls through the
    // first and the dialogs and the search program through the second.
    Machine = TComPtr<orgstest::TMachine>(Dialogs.Get());
    Project->Interfaces[qrv::IABLMachine::IID] = Machine.Get();
  }
  // The dialogs hold the module's exchangers: let them go first.
  void TearDown() override {
    Dialogs->Dialogs.clear();
    OrgsFixture::TearDown();
  }
  // Organisation 1 stands in no group, 5 is a bank directly under category 4, and 6 is a bank in
  // group -5. Both accounts belong to organisation 1. Groups have negative numbers and categories
  // positive ones, and many expected values below rest on exactly these rows.
  void LoadDirectory() {
    Load({{1, "Главная", "7700000001", "770001001"},
          {5, "Банк", "", "", "044525225", "30101810400000000225", true, "", "", 0, -1, 0, 77},
          {6, "Банк в группе", "", "", "044525226", "", true, "", "", 0, -1, 0, 0, -5}},
         {{10, "40702810000000000001", 1, 5}, {11, "40702810000000000002", 1, 5}},
         {{-5, 4, "Свои банки"}, {-6, 4, "Чужие"}});
  }
  // A built-in object page of the configuration.
  void BuiltIn(const AnsiString& caption, const char* clsid, Integer start, Integer handler) {
    // The caption is the last part of the settings path, so two pages need different captions.
    // With a start of 0 no starting program runs and the page gets no section; the handler comes
    // back to the client as ProgID.
    Settings(AnsiString("Конфигурация\\Организации\\Встроенные объекты\\") + caption, [&](qrv::TRegistryHelper& key) {
      key.WriteString("CLSID", clsid);
      key.WriteInteger("Инициализация", start);
      key.WriteInteger("Обработка", handler);
    });
  }
  TComPtr<TOrgDialogMachine> Dialogs;
};

// The packed columns of the accounts grid and the account name's reference.
const char* const OrgAccountColumns =
    "\"Columns\":[{\"JSONType\":\"ParamColumns\"},"
    "{\"ID\":\"1\",\"FieldName\":\"BankID\",\"Name\":\"Банк (казначейство)\",\"Options\":\"1024\",\"EditStyle\":\"17\","
    "\"Width\":\"160\",\"Module\":\"organizations\",\"DataType\":\"2330\"},"
    "{\"ID\":\"2\",\"FieldName\":\"IsFacial\",\"Name\":\"Л\",\"EditStyle\":\"4\",\"Width\":\"23\"},"
    "{\"ID\":\"3\",\"FieldName\":\"Name\",\"Name\":\"Счет\",\"Options\":\"1024\"},"
    "{\"ID\":\"4\",\"FieldName\":\"MediaType\",\"Name\":\"Тип средств\",\"Options\":\"1024\",\"EditStyle\":\"17\","
    "\"Width\":\"90\",\"Module\":\"codebook\",\"DataType\":\"2467\"},"
    "{\"ID\":\"5\",\"FieldName\":\"Notes\",\"Name\":\"Расшифровка\"},"
    "{\"ID\":\"6\",\"FieldName\":\"AccountID\",\"Name\":\"Счет распорядителя/УФК\",\"EditStyle\":\"17\","
    "\"Module\":\"organizations\",\"DataType\":\"2320\"},"
    "{\"ID\":\"7\",\"FieldName\":\"CloseDate\",\"Name\":\"Дата закрытия\",\"EditStyle\":\"3\"},"
    "{\"ID\":\"8\",\"FieldName\":\"Priority\",\"Name\":\"Приоритет\",\"Options\":\"1024\"},"
    "{\"ID\":\"9\",\"FieldName\":\"ExternalKey\",\"Name\":\"Внешний ключ\",\"Options\":\"9216\"},"
    "{\"ID\":\"10\",\"FieldName\":\"OwnerID\",\"Name\":\"Владелец\",\"Options\":\"1024\",\"EditStyle\":\"17\","
    "\"Module\":\"persons\",\"DataType\":\"2040\"}],"
    "\"Reference\":{\"Name\":{\"Reference\":\"isFacial\",\"Module\":\"codeBook\"}}";

// The first layout of a bank group: BIK and COR shown, INN and KPP hidden,
// the three fixed pages, then the configured ones; a second request for
// another bank group keeps the client's columns.
TEST_F(OrgCommandsTest, LayoutOfTheWindow) {
  // One page with a starting program and one without, so that both shapes of a configured page
  // appear in the same layout.
  BuiltIn("Лицензии", "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E03}", 31, 32);
  BuiltIn("Без раздела", "", 0, 42);
  LoadDirectory();
  // An ObjType of 0 differs from the type of a bank group, 2330, so the reply carries the columns
  // and, on this request, the detail pages too.
  const AnsiString first = Reply(Admin.Get(), "GetTableLayout", {{"ObjType", "0"}, {"GroupID", "-5"}});
  // Options are bit sums: 9216 is 8192 + 1024, and 8192, or 0x2000, is the bit that hides a
  // column. INN has 9216 and KPP 8192, so both are hidden, while BIK and COR with 1024 are shown.
  const AnsiString orgColumns =
      "\"Columns\":[{\"JSONType\":\"ParamColumns\"},"
      "{\"ID\":\"1\",\"FieldName\":\"Name\",\"Name\":\"Наименование\",\"Options\":\"1024\",\"Width\":\"192\"},"
      "{\"ID\":\"2\",\"FieldName\":\"INN\",\"Name\":\"ИНН\",\"Options\":\"9216\",\"Width\":\"85\"},"
      "{\"ID\":\"3\",\"FieldName\":\"KPP\",\"Name\":\"КПП\",\"Width\":\"85\",\"Options\":\"8192\"},"
      "{\"ID\":\"4\",\"FieldName\":\"BIK\",\"Name\":\"БИК\",\"Options\":\"1024\"},"
      "{\"ID\":\"5\",\"FieldName\":\"COR\",\"Name\":\"Кор. счет\",\"Options\":\"1024\"},"
      "{\"ID\":\"6\",\"FieldName\":\"ShortName\",\"Name\":\"Краткий код\",\"Options\":\"1024\",\"Width\":\"88\"},"
      "{\"ID\":\"7\",\"FieldName\":\"IsBank\",\"Name\":\"Банк\",\"Options\":\"1024\",\"EditStyle\":\"4\",\"Width\":\"20\"},"
      "{\"ID\":\"8\",\"FieldName\":\"ClassType\",\"Name\":\"Тип организации\",\"Options\":\"1024\",\"EditStyle\":\"17\","
      "\"Width\":\"114\",\"Module\":\"codebook\",\"DataType\":\"2315\"},"
      "{\"ID\":\"9\",\"FieldName\":\"City\",\"Name\":\"Город\",\"Width\":\"59\"},"
      "{\"ID\":\"10\",\"FieldName\":\"FullName\",\"Name\":\"Полное наименование\",\"EditStyle\":\"16\",\"Width\":\"208\"},"
      "{\"ID\":\"11\",\"FieldName\":\"ParentID\",\"Name\":\"Распорядитель\",\"Options\":\"1024\",\"EditStyle\":\"17\","
      "\"Module\":\"organizations\",\"DataType\":\"2310\"},"
      "{\"ID\":\"12\",\"FieldName\":\"ExternalKey\",\"Name\":\"Внешний ключ\",\"Options\":\"1024\",\"Alignment\":\"1\"},"
      "{\"ID\":\"13\",\"FieldName\":\"CloseDate\",\"Name\":\"Дата закрытия\",\"Options\":\"1024\",\"EditStyle\":\"3\","
      "\"Alignment\":\"1\"}]";
  // The whole text is compared, so the order of keys, columns and pages counts. Only the accounts
  // page brings columns of its own, and only the configured page with a starting program has
  // Section and HasSession.
  EXPECT_EQ(first,
            "{\"Rights\":\"-1\",\"ObjType\":\"2330\"," + orgColumns +
                ",\"Details\":{\"items\":["
                "{\"Caption\":\"Счета\",\"Module\":\"organizations\",\"Token\":\"HandleAccounts\","
                "\"CLSID\":\"{295EA015-4573-4AD9-922A-A14CE0FD9C78}\",\"Params\":{\"ObjType\":\"2320\"}," +
                OrgAccountColumns +
                "},"
                "{\"Caption\":\"Адрес\",\"Module\":\"organizations\",\"Token\":\"HandleAddress\","
                "\"CLSID\":\"{AE5A67E0-EBEB-11D5-900D-000021E6A31F}\"},"
                "{\"Caption\":\"Дополнительно\",\"Module\":\"organizations\",\"Token\":\"HandleParams\","
                "\"CLSID\":\"{D8402CE6-6582-4F0D-A82D-C2D9CA73F79E}\"},"
                "{\"Caption\":\"Лицензии\",\"Module\":\"{9AD86284-480E-11D4-A4C7-0000E8D9CBDB}\","
                "\"Token\":\"HandleObjParams\",\"CLSID\":\"{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E03}\","
                "\"Section\":\"Раздел\",\"HasSession\":\"1\",\"Params\":{\"ProgID\":\"32\"}},"
                "{\"Caption\":\"Без раздела\",\"Module\":\"{9AD86284-480E-11D4-A4C7-0000E8D9CBDB}\","
                "\"Token\":\"HandleObjParams\",\"Params\":{\"ProgID\":\"42\"}}]}}");
  // The size is asserted because the next line reads the first call. One call for two configured
  // pages also shows that the page with a start of 0 ran nothing.
  ASSERT_EQ(Machine->Calls.size(), 1u) << "the section's starting program, with its script handle";
  EXPECT_EQ(Machine->Calls[0], (std::vector<Integer>{31, 1}));

  // The client already names 2330, the type of group -6 as well, so neither columns nor detail
  // pages are sent again.
  EXPECT_EQ(Reply(Admin.Get(), "GetTableLayout", {{"ObjType", "2330"}, {"GroupID", "-6"}}),
            "{\"Rights\":\"-1\",\"ObjType\":\"2330\"}");
  // For accounts the reply holds the fixed account columns and no ObjType, although the group
  // asked for is one of banks.
  EXPECT_EQ(Reply(Admin.Get(), "GetTableLayout", {{"ObjType", "2320"}, {"GroupID", "-6"}}),
            "{\"Rights\":\"-1\"," + AnsiString(OrgAccountColumns) + "}");
  // Back to organisations: INN and KPP shown again, BIK and COR hidden.
  TRequestPtr orgs = Ask(Admin.Get(), "GetTableLayout", {{"ObjType", "2330"}, {"GroupID", "2"}});
  qrv::TXMLNodes* columns = orgs->NodeByName("Result\\Columns", false);
  ASSERT_TRUE(columns);
  AnsiString hidden;
  // 0x2000 is 8192, the hiding bit seen in the column text above. Names are gathered in column
  // order, so the expected text also fixes that BIK comes before COR.
  for (Integer i = 0; i < columns->NodeCount(); ++i)
    if (columns->GetNode(i)->GetIntVal("Options") & 0x2000) hidden += columns->GetNode(i)->GetValue("FieldName") + " ";
  EXPECT_EQ(hidden, "BIK COR ");
  // The client named 2330 but category 2 holds ordinary organisations, so the reply corrects the
  // type to 2310.
  EXPECT_EQ(orgs->NodeByName("Result", false)->GetIntVal("ObjType"), 2310);
}

// A category of a parameter set lays out that set's parameters; those that
// name a grid column take the column's reference and edit style.
TEST_F(OrgCommandsTest, LayoutOfAParameterSetCategory) {
  // The number of the new set serves twice: as the ParamMapID of its parameters and as the
  // category the layout is asked for.
  const Integer budget = CategorySet("\\Бюджетные", {{"Номер", 1}, {"Категория", 10}});
  // All three parameters start with data type 5, so a changed or cleared type is visible in the
  // layout. Name and ParentID are names of grid columns, Own is not.
  Config->ExecQuickQuery("insert into ParamSet (ID, ParamMapID, Name, ShortName, OrderNo, DataType) values "
                         "(9101, " + std::to_string(budget) + ", 'Наименование', 'Name', 1, 5), "
                         "(9102, " + std::to_string(budget) + ", 'Распорядитель', 'ParentID', 2, 5), "
                         "(9103, " + std::to_string(budget) + ", 'Своё', 'Own', 3, 5)");
  TComPtr<qrv::IProjectModule> params;
  // The parameter settings are asked for their module interface because reopening the data is a
  // call on that interface.
  ASSERT_TRUE(plat::SUCCEEDED(Bind<qrv::IParamSettings>()->QueryInterface(qrv::IProjectModule::IID, params.PPV())));
  // The rows went straight into the table by SQL, so the module has to read its data again before
  // the layout is asked for.
  params->ReopenData();
  LoadDirectory();
  // The client's type, 2310, is not the type of this category, so the columns are sent; naming the
  // category's own type below brings none.
  TRequestPtr layout = Ask(Admin.Get(), "GetTableLayout", {{"ObjType", "2310"}, {"GroupID", std::to_string(budget)}});
  qrv::TXMLNodes* result = layout->NodeByName("Result", false);
  ASSERT_TRUE(result);
  // A set's category has an object type of its own, worked out from the category number, so the
  // expected value is asked from the module and not written as a constant.
  EXPECT_EQ(result->GetIntVal("ObjType"), Orgs->ObjTypeOfCategory(budget));
  qrv::TXMLNodes* columns = result->NodeByName("Columns", false);
  ASSERT_TRUE(columns);
  AnsiString seen;
  for (Integer i = 0; i < columns->NodeCount(); ++i) {
    qrv::TXMLNodes* item = columns->GetNode(i);
    // Each column becomes "field:type:module:style ". ParentID gives
    // "ParentID:2310:organizations:17", where type 5 gave way to the reference, and Own gives
    // "Own:5::", where it stayed.
    seen += item->GetValue("FieldName") + ":" + item->GetValue("DataType") + ":" + item->GetValue("Module") + ":" +
            item->GetValue("EditStyle") + " ";
  }
  EXPECT_EQ(seen, "Name::: ParentID:2310:organizations:17 Own:5:: ")
      << "a column without a reference clears the data type; the set's own parameter keeps its own";
  EXPECT_EQ(Reply(Admin.Get(), "GetTableLayout", {{"ObjType", std::to_string(Orgs->ObjTypeOfCategory(budget))},
                                                 {"GroupID", std::to_string(budget)}}),
            "{\"Rights\":\"-1\",\"ObjType\":\"" + std::to_string(Orgs->ObjTypeOfCategory(budget)) + "\"}")
      << "the same type again: the client keeps its columns";
}

// Covers three commands that only read: the dialog's opening position follows the object asked
// for, the menu entry is fixed text, and the main organisation comes from a setup parameter.
TEST_F(OrgCommandsTest, DialogToolsAndMainOrganisation) {
  LoadDirectory();
  // Account 10 leads to its organisation 1 as ParentID and to category 2 as NodeID. An unknown or
  // zero account leaves both out. Organisation 6 opens on its group -5, and a zero reference opens
  // on category 4 for type 2330 and on 1 for type 2310.
  const struct {
    const char* ObjType;
    const char* ObjRef;
    const char* Reply;
  } dialogs[] = {
      {"2320", "10", "{\"Title\":\"Расчетные счета\",\"Selector\":\"Счета\",\"ParentID\":\"1\",\"NodeID\":\"2\","
                     "\"CLSID\":\"{2AC0E428-23CD-49F6-AF96-3DB9D6B7AD0A}\"}"},
      {"2320", "999", "{\"Title\":\"Расчетные счета\",\"Selector\":\"Счета\",\"CLSID\":\"{2AC0E428-23CD-49F6-AF96-3DB9D6B7AD0A}\"}"},
      {"2320", "0", "{\"Title\":\"Расчетные счета\",\"Selector\":\"Счета\",\"CLSID\":\"{2AC0E428-23CD-49F6-AF96-3DB9D6B7AD0A}\"}"},
      {"2310", "6", "{\"Title\":\"Справочник организаций\",\"NodeID\":\"-5\",\"CLSID\":\"{2AC0E428-23CD-49F6-AF96-3DB9D6B7AD0A}\"}"},
      {"2330", "0", "{\"Title\":\"Справочник организаций\",\"NodeID\":\"4\",\"CLSID\":\"{2AC0E428-23CD-49F6-AF96-3DB9D6B7AD0A}\"}"},
      {"2310", "0", "{\"Title\":\"Справочник организаций\",\"NodeID\":\"1\",\"CLSID\":\"{2AC0E428-23CD-49F6-AF96-3DB9D6B7AD0A}\"}"},
  };
  for (const auto& d : dialogs)
    EXPECT_EQ(Reply(Admin.Get(), "GetDialogParams", {{"ObjType", d.ObjType}, {"ObjRef", d.ObjRef}}), d.Reply)
        << d.ObjType << "/" << d.ObjRef;

  EXPECT_EQ(Reply(Admin.Get(), "GetTools"),
            "{\"MenuBar\":{\"Справочники\":{\"Организации\":{\"Module\":\"ABLLib\",\"Token\":\"SelectObject\","
            "\"Params\":\"CLSID={9AD86284-480E-11D4-A4C7-0000E8D9CBDB},ObjType=2310,OnlyView=1\"}}}}");

  // Without a main organisation the reply is ID -1 and has no GroupID.
  EXPECT_EQ(Reply(Admin.Get(), "GetMainOrg"), "{\"ID\":\"-1\"}");
  // Only the number is set here; the group -5 in the next reply is looked up from the loaded
  // organisation 6.
  Setup->Params["Организация"] = 6;
  EXPECT_EQ(Reply(Admin.Get(), "GetMainOrg"), "{\"ID\":\"6\",\"GroupID\":\"-5\"}");

  // Unknown words are left to the framework.
  TRequestPtr unknown(qrv::TXMLRequest::CreateWithParams("organizations", "NoSuchCommand", ""));
  // Called directly because Ask expects the module to take the command, and here false is the
  // right answer.
  EXPECT_FALSE(Itf()->HandleRequest(Admin.Get(), unknown.get()));
}

// Follows one address from a refused write to a permitted one and then to the page that shows it,
// so the later checks depend on the earlier steps.
TEST_F(OrgCommandsTest, TheAddressPageAndItsChange) {
  LoadDirectory();
  TComPtr<qrv::IAddress> addresses = Bind<qrv::IAddress>();
  // A real address is created because the page is later compared with the text the address module
  // gives for the same number.
  const Integer address = addresses->CreateAddress();
  ASSERT_NE(address, 0);
  TComPtr<TSession> clerk = NewSession("clerk");
  clerk->DefaultRights = 1 | 4;  // may add and delete, not change
  EXPECT_EQ(Refusal([&] { Ask(clerk.Get(), "SetAddress", {{"GroupID", "1"}, {"ID", std::to_string(address)}}); }),
            orgs::SNoRights);
  // coalesce makes a missing address read as 0, so the comparison does not depend on whether the
  // column is null or zero.
  EXPECT_EQ(Column("Organizations", "coalesce(Address, 0)", 1), "0") << "nothing stored on a refusal";
  // The right with the value 2 alone is enough for the change; 1 | 4 above is 5, which lacks that
  // bit.
  clerk->DefaultRights = 2;
  Ask(clerk.Get(), "SetAddress", {{"GroupID", "1"}, {"ID", std::to_string(address)}});
  EXPECT_EQ(Column("Organizations", "Address", 1), std::to_string(address)) << "written to the table";
  // Setting an address for an unknown organisation raises no refusal. The count that follows shows
  // that the number 5 was not stored in some other row either.
  Ask(Admin.Get(), "SetAddress", {{"GroupID", "999"}, {"ID", "5"}});
  EXPECT_EQ(Scalar(System.get(), "select count(*) from Organizations where Address = 5"), "0");

  TRequestPtr page = Ask(Admin.Get(), "HandleAddress", {{"GroupID", "1"}});
  qrv::TXMLNodes* result = page->NodeByName("Result", false);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->GetIntVal("ID"), address);
  EXPECT_EQ(result->GetValue("Module"), "organizations");
  EXPECT_EQ(result->GetValue("Caption"), addresses->GetAddressText(address));
  EXPECT_TRUE(result->NodeByName("Values", false));
  // The address page still answers with a Result node for an unknown organisation, unlike the
  // additional parameters page, which then writes none.
  TRequestPtr none = Ask(Admin.Get(), "HandleAddress", {{"GroupID", "999"}});
  EXPECT_EQ(none->NodeByName("Result", false)->GetIntVal("ID"), 0) << "an unknown organisation has no address";
}

// The expected row counts come from LoadDirectory: two accounts of organisation 1, two banks under
// category 4 because the one in group -5 counts as well, and one bank in group -5 itself.
TEST_F(OrgCommandsTest, GridsPageThroughTheBookManager) {
  LoadDirectory();
  const struct {
    const char* Token;
    const char* Params;
    Integer Rows;
  } grids[] = {{"HandleAccounts", "ObjType=2320,SectionID=7,GroupID=1", 2},
               {"HandleTable", "ObjType=2330,SectionID=8,GroupID=4", 2},
               {"HandleTable", "ObjType=2330,SectionID=9,GroupID=-5", 1}};
  for (const auto& g : grids) {
    // Ten rows are asked for, more than any of these grids holds, so the number of records is the
    // full count and not the size of a page.
    std::unique_ptr<qrv::TXMLNodes> answer =
        GridCommand(Itf(), Admin.Get(), g.Token, g.Params, *TStoreFixture::Command("GetRecords", {{"First", "0"}, {"Count", "10"}}));
    ASSERT_TRUE(answer) << g.Params;
    qrv::TXMLNodes* records = answer->NodeByName("RecordSet\\Records", false);
    // A reply without a record list counts as -1, which matches no expected number, so it fails
    // with the grid's parameters instead of ending in a null pointer.
    EXPECT_EQ(records ? records->NodeCount() : -1, g.Rows) << g.Params;
  }
}

// The same dialog is answered in two forms. A plain request gets the values only, while
// NeedRefresh or a JSON request gets the whole dialog.
TEST_F(OrgCommandsTest, TheAdditionalParametersPage) {
  LoadDirectory();
  const AnsiString whole = "{\"Dialog\":\"whole\"}";
  const AnsiString values = "{\"Props\":{\"Values\":\"only\"}}";
  EXPECT_EQ(Reply(Admin.Get(), "HandleParams", {{"GroupID", "1"}}), values);
  EXPECT_EQ(Reply(Admin.Get(), "HandleParams", {{"GroupID", "1"}, {"NeedRefresh", "1"}}), whole);
  // No NeedRefresh is sent here, so the JSON flag alone brings the whole dialog. Organisation 6
  // replaces 1, which the checks on the dialog's nodes rely on.
  TRequestPtr json = Ask(Admin.Get(), "HandleParams", {{"GroupID", "6"}}, true);
  ASSERT_TRUE(json->NodeByName("Result", false));
  EXPECT_EQ(json->NodeByName("Result", false)->GetValue("Dialog"), "whole");
  // The three requests above share one dialog, kept under this name. It is looked up only now,
  // after they created it.
  TOrgDialog* dialog = Dialogs->Dialogs["OrgParams"].Get();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->Exchanger) << "the module's exchanger is attached once";
  // One load for each of the three requests: the dialog is reused, but its values are read anew
  // for the organisation asked for.
  EXPECT_EQ(dialog->Loaded.size(), 3u);
  // A load is recorded as the set's number times 100 plus 8, so set 7 would give 708.
  EXPECT_EQ(dialog->Loaded.back(), Orgs->ParamSetID() * 100 + 8);
  EXPECT_EQ(dialog->Title, "");
  EXPECT_EQ(dialog->Nodes.GetValue("CLSIDRef"), "{9AD86284-480E-11D4-A4C7-0000E8D9CBDB}");
  // The nodes hold the organisation of the last request, so the earlier 1 has been overwritten.
  EXPECT_EQ(dialog->Nodes.GetIntVal("GroupID"), 6);
  // An organisation nobody knows has no page.
  EXPECT_EQ(Reply(Admin.Get(), "HandleParams", {{"GroupID", "999"}}), "<none>");
}

// A built-in object page is answered only as the session's layout handed it
// out: its program, and the dialog and parameter set its section named.
TEST_F(OrgCommandsTest, BuiltInObjectPagesRunOnlyWhatTheLayoutOffered) {
  BuiltIn("Лицензии", "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E03}", 31, 32);
  BuiltIn("Без раздела", "", 0, 42);
  // When the layout runs program 31, the machine numbers that section 7. This number becomes the
  // end of the path and the prm value that the page must send back.
  Dialogs->PageNumbers[31] = 7;
  LoadDirectory();
  auto page = [&](TSession* who, const char* progID, const char* path, const char* prm, bool json = false,
                  const char* refresh = "0") {
    TRequestPtr request = Ask(who, "HandleObjParams",
                              {{"GroupID", "1"}, {"ProgID", progID}, {"Path", path}, {"prm", prm}, {"NeedRefresh", refresh}},
                              json);
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    return result ? result->GetJSONString(0) : AnsiString("<none>");
  };
  // The values are the right ones, but this session has asked for no layout yet, so nothing has
  // been offered to it.
  EXPECT_EQ(page(Admin.Get(), "32", "Раздел\\7", "7", true), "<none>") << "no layout handed the page out yet";

  TRequestPtr layout = Ask(Admin.Get(), "GetTableLayout", {{"ObjType", "0"}, {"GroupID", "2"}});
  // The three fixed pages have the indexes 0 to 2, so index 3 is the first configured page, the
  // one with a section.
  qrv::TXMLNodes* offered = layout->NodeByName("Result\\Details", false)->GetNode(3);
  EXPECT_EQ(offered->GetValue("Path") + " " + offered->GetValue("prm") + " " + offered->NodeByName("Params", false)->GetValue("ProgID"),
            "Раздел\\7 7 32")
      << "the section's refresh parameters and the page's program";
  // The layout itself ran program 31. Clearing the record lets the checks below count only the
  // calls made by pages.
  Machine->Calls.clear();

  const AnsiString whole = "{\"Dialog\":\"whole\"}";
  const AnsiString values = "{\"Props\":{\"Values\":\"only\"}}";
  EXPECT_EQ(page(Admin.Get(), "32", "Раздел\\7", "7", true), whole);
  // The dialog is kept under the path its section named, so the path is also the key by which
  // later requests find it.
  TOrgDialog* dialog = Dialogs->Dialogs["Раздел\\7"].Get();
  ASSERT_TRUE(dialog);
  // Set 7 is recorded as 7 * 100 + 8 = 708, which shows that the set came from the prm the section
  // gave.
  EXPECT_EQ(dialog->Loaded, (std::vector<Integer>{7 * 100 + 8}));
  EXPECT_EQ(dialog->Title, "");
  EXPECT_EQ(dialog->Tag, 1);
  EXPECT_EQ(dialog->Nodes.GetValue("CLSIDRef"), "{9AD86284-480E-11D4-A4C7-0000E8D9CBDB}");
  EXPECT_EQ(dialog->Nodes.GetIntVal("GroupID"), 1);
  EXPECT_TRUE(dialog->Nodes.GetBoolVal("Changed"));
  EXPECT_EQ(Machine->Calls, (std::vector<std::vector<Integer>>{{32, 1, 1}})) << "the page's program, dialog and organisation";
  EXPECT_EQ(page(Admin.Get(), "32", "Раздел\\7", "7"), values) << "a client that has the dialog gets its values";
  // NeedRefresh brings the whole dialog even without JSON, as on the additional parameters page.
  EXPECT_EQ(page(Admin.Get(), "32", "Раздел\\7", "7", false, "1"), whole);
  // Three answered pages, three runs: the program is called each time, also when only the values
  // are sent back.
  EXPECT_EQ(Machine->Calls.size(), 3u);

  // Forged pages: nothing is run, no dialog is made.
  TComPtr<TSession> other = NewSession("other");
  // The one offered combination is program 32 with path "Раздел\7" and set 7, for the
  // administrator. The rows vary it: a program no page has, the program of the other page, another
  // path, another set, the name of a module dialog, the page without a section, and the right
  // values from a session that had no layout.
  const struct {
    TSession* Who;
    const char* ProgID;
    const char* Path;
    const char* Prm;
  } forged[] = {{Admin.Get(), "99", "Раздел\\7", "7"},   {Admin.Get(), "42", "Раздел\\7", "7"},
                {Admin.Get(), "32", "Раздел\\8", "7"},   {Admin.Get(), "32", "Раздел\\7", "8"},
                {Admin.Get(), "32", "OrgParams", "7"},    {Admin.Get(), "42", "", "0"},
                {other.Get(), "32", "Раздел\\7", "7"}};
  for (const auto& f : forged) {
    EXPECT_EQ(page(f.Who, f.ProgID, f.Path, f.Prm, true), "<none>") << f.ProgID << " " << f.Path << " " << f.Prm;
  }
  // Still the three calls from before, so none of the refused pages reached the script machine.
  EXPECT_EQ(Machine->Calls.size(), 3u);
  // Looked up with count, because operator[] on the map would itself create the entries whose
  // absence is checked.
  EXPECT_EQ(Dialogs->Dialogs.count("Раздел\\8") + Dialogs->Dialogs.count("OrgParams"), 0u);
}


}  // namespace

namespace {

// Adds a deeper set of groups to the command helpers. The text of Groups shows what the table
// holds and that of Tree what the client is told, so a test can compare both after a change.
class OrgTreeTest : public OrgCommandsTest {
 protected:
  // Group -6 has no organisation of its own but reaches 7 through its child -7, while -9 is empty.
  // Bank 6 sits in -5, and 1 and 5 are in no group. This gives a directly filled, an indirectly
  // filled and an empty group.
  void LoadTree() {
    Load({{1, "Главная"}, {5, "Банк", "", "", "044525225", "", true}, {6, "Свой банк", "", "", "", "", true, "", "", 0, -1, 0, 0, -5},
          {7, "Филиал", "", "", "", "", true, "", "", 0, -1, 0, 0, -7}},
         {{10, "40702810000000000001", 1, 5}},
         {{-5, 4, "Свои банки"}, {-6, 4, "Чужие"}, {-7, -6, "Филиалы"}, {-9, -6, "Пустая"}});
  }
  AnsiString Tree(std::initializer_list<std::pair<const char*, AnsiString>> params) {
    return Reply(Admin.Get(), "GetGroupTree", params);
  }
  AnsiString Groups() {
    // The inner query orders the rows before they are joined, giving "-5:4:Свои банки" first and
    // the lower numbers after it. Each entry is number, parent and name.
    return Scalar(System.get(), "select group_concat(ID || ':' || ParentID || ':' || Name, ' ') from "
                                "(select * from OrganizationGroups order by ID desc)");
  }
};

// An item of the tree as the client reads it (false flags are left out).
AnsiString TreeItem(Integer id, const char* text, bool leaf, bool noDel, bool noEdit, const AnsiString& children = "") {
  // leaf is always written, as a bare JSON boolean, whereas noDel and noEdit appear only when set
  // and then as the text "1".
  AnsiString item = "{\"id\":\"" + std::to_string(id) + "\",\"text\":\"" + text + "\",\"leaf\":" +
                    (leaf ? "true" : "false");
  if (noDel) item += ",\"noDel\":\"1\"";
  if (noEdit) item += ",\"noEdit\":\"1\"";
  // Children make an item expanded. A closed item that has groups is told by leaf being false with
  // no items, so pass leaf as false together with children.
  if (!children.empty()) item += ",\"expanded\":true,\"items\":[" + children + "]";
  return item + "}";
}

// The object or category asked for decides the current item, and only the branch leading to it is
// opened. The other groups stay closed, although the client is told that they have children.
TEST_F(OrgTreeTest, TheTreeOpensDownToTheAskedCategory) {
  LoadTree();
  // Category 4 has groups and so is no leaf, but without children here it is expected closed.
  // Categories can be neither deleted nor renamed, hence both flags.
  const AnsiString banks = TreeItem(4, "Банки", false, true, true);
  const AnsiString top = TreeItem(2, "Организации", true, true, true) + "," + TreeItem(3, "Подведомственные", true, true, true);
  EXPECT_EQ(Tree({{"ObjType", "2330"}}),
            "{\"Current\":\"4\",\"Tree\":{\"items\":[" + TreeItem(1, "Все организации", false, true, true, top + "," + banks) +
                "]}}");
  // Account 10 is turned into its organisation: ObjRef comes back as 1 and the current category is
  // 2, the one organisation 1 falls in.
  EXPECT_EQ(Tree({{"ObjType", "2320"}, {"ObjRef", "10"}}),
            "{\"Current\":\"2\",\"ObjRef\":\"1\",\"Tree\":{\"items\":[" +
                TreeItem(1, "Все организации", false, true, true, top + "," + banks) + "]}}")
      << "an account shows its organisation's category";
  // Groups lack noEdit because they may be renamed. -6 has noDel only because its child -7 holds
  // an organisation.
  const AnsiString groups = TreeItem(-5, "Свои банки", true, true, false) + "," + TreeItem(-6, "Чужие", false, true, false);
  EXPECT_EQ(Tree({{"GroupID", "4"}, {"Current", "2"}}), "{\"Current\":\"2\",\"Tree\":{\"items\":[" + groups + "]}}")
      << "a current category outside the root opens nothing";
  // Organisation 7 lies in -7, so its parent -6 is opened. Siblings are expected by name and not
  // by number: -9 "Пустая" before -7 "Филиалы", yet -5 "Свои банки" before -6 "Чужие".
  EXPECT_EQ(Tree({{"GroupID", "4"}, {"ObjRef", "7"}}),
            "{\"Current\":\"-7\",\"ObjRef\":\"7\",\"Tree\":{\"items\":[" + TreeItem(-5, "Свои банки", true, true, false) + "," +
                TreeItem(-6, "Чужие", false, true, false,
                     TreeItem(-9, "Пустая", true, false, false) + "," + TreeItem(-7, "Филиалы", true, true, false)) +
                "]}}")
      << "an empty group may be deleted, one with organisations may not";
}

// Walks a group through insertion, renaming and deletion and checks the table after each step. The
// steps share the number of the inserted group, so their order matters.
TEST_F(OrgTreeTest, GroupsAreAddedRenamedAndDeleted) {
  LoadTree();
  TComPtr<TSession> clerk = NewSession("clerk");
  // -1 sets every right bit, so the refusal below cannot come from a missing right to the
  // organisations.
  clerk->DefaultRights = -1;
  // Returns the reply on success and the refusal's text otherwise, so either outcome can be
  // checked in one comparison.
  auto change = [&](TSession* who, const char* command, Integer id, Integer parent, const AnsiString& text) {
    AnsiString reply;
    const AnsiString refusal = Refusal([&] {
      reply = Reply(who, "ChangeTreeNodes",
                    {{"Command", command}, {"ID", std::to_string(id)}, {"ParentID", std::to_string(parent)}, {"Text", text}});
    });
    return refusal.empty() ? reply : refusal;
  };
  const AnsiString before = Groups();
  EXPECT_EQ(change(clerk.Get(), "Insert", 0, 4, "Чужая"), orgs::SNoRights) << "groups are the configuration's";
  EXPECT_EQ(Groups(), before);

  // The command is in lower case here and capitalised elsewhere; both are taken. The name has both
  // kinds of quotes, so it has to survive the SQL statement and the JSON text.
  TRequestPtr inserted = Ask(Admin.Get(), "ChangeTreeNodes",
                             {{"Command", "insert"}, {"ParentID", "4"}, {"Text", "Банки \"Север\" и 'Юг'"}});
  const Integer id = static_cast<Integer>(inserted->NodeByName("Result", false)->GetIntVal("ID"));
  // A new group gets a negative number like the loaded ones, which keeps it apart from the
  // positive categories.
  EXPECT_LT(id, 0);
  EXPECT_EQ(Column("OrganizationGroups", "Name", id), "Банки \"Север\" и 'Юг'");
  // In the JSON reply the double quotes carry a backslash and the single quotes stay as they are,
  // so the text differs from the one read from the table.
  EXPECT_NE(Tree({{"GroupID", "4"}}).find("Банки \\\"Север\\\" и 'Юг'"), AnsiString::npos) << "the tree is rebuilt";
  EXPECT_EQ(change(Admin.Get(), "Modify", id, 0, "Север"), "{\"ID\":\"" + std::to_string(id) + "\"}");
  EXPECT_EQ(Column("OrganizationGroups", "Name", id), "Север");
  EXPECT_EQ(change(Admin.Get(), "Modify", -100, 0, "Нет"), "{\"ID\":\"-100\"}") << "an unknown group stays unknown";

  // A group whose subtree holds an organisation stays whole.
  EXPECT_EQ(change(Admin.Get(), "Delete", -6, 0, ""), orgs::SGroupHasOrgs);
  // -5 holds bank 6 itself, while -6 above is refused for an organisation one level further down.
  EXPECT_EQ(change(Admin.Get(), "Delete", -5, 0, ""), orgs::SGroupHasOrgs);
  // Had the refused deletion of -6 worked through the children first, -7 would be gone by now.
  EXPECT_NE(Groups().find("-7:-6"), AnsiString::npos);
  // An empty one goes with its empty child groups.
  TRequestPtr child = Ask(Admin.Get(), "ChangeTreeNodes", {{"Command", "Insert"}, {"ParentID", std::to_string(id)}, {"Text", "Под"}});
  // The child's number is kept because it cannot be asked for once its parent is deleted.
  const Integer childID = static_cast<Integer>(child->NodeByName("Result", false)->GetIntVal("ID"));
  EXPECT_EQ(change(Admin.Get(), "Delete", id, 0, ""), "{}") << "ID 0 after a deletion";
  // Two counts are joined as text, so "00" means that neither the group nor its child is left in
  // the table.
  EXPECT_EQ(Column("OrganizationGroups", "count(*)", id) + Scalar(System.get(), "select count(*) from OrganizationGroups where ID = " + std::to_string(childID)), "00");
  // A root that no longer exists gives an empty tree and no refusal.
  EXPECT_EQ(Tree({{"GroupID", std::to_string(id)}}), "{\"Tree\":{}}");
  // An unknown command word returns the number it was given and changes nothing; the next line
  // confirms that -9 is still there.
  EXPECT_EQ(change(Admin.Get(), "Unknown", -9, 0, ""), "{\"ID\":\"-9\"}");
  EXPECT_NE(Groups().find("-9:-6"), AnsiString::npos);
}

// Readers of the tree see it whole while the administrator adds, renames
// and deletes groups.
TEST_F(OrgTreeTest, TheTreeIsReadWhileItsGroupsChange) {
  LoadTree();
  // The readers run until the writer is finished, so the flag is read and set by different threads
  // and has to be atomic, like the counters.
  std::atomic<bool> done{false};
  std::atomic<Integer> reads{0}, broken{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    TComPtr<TSession> reader = NewSession("reader" + std::to_string(r));
    // Everything else is captured by reference, but the session pointer by value: it is a variable
    // of the loop, and each thread needs its own reference to it.
    readers.emplace_back([&, reader] {
      while (!done) {
        const AnsiString tree = Reply(reader.Get(), "GetGroupTree", {{"GroupID", "4"}, {"ObjRef", "7"}});
        // The writer touches neither of these groups. One stands at the top of the reply and one
        // under the opened -6, so a missing name means the tree was read in an unfinished state.
        if (tree.find("\"Свои банки\"") == AnsiString::npos || tree.find("\"Филиалы\"") == AnsiString::npos) ++broken;
        ++reads;
      }
    });
  }
  // Each round adds, renames and deletes under -6, the very branch the readers have opened, and
  // leaves the group list as it was.
  for (int i = 0; i < 30; ++i) {
    TRequestPtr added = Ask(Admin.Get(), "ChangeTreeNodes", {{"Command", "Insert"}, {"ParentID", "-6"}, {"Text", "Новая"}});
    const AnsiString id = added->NodeByName("Result", false)->GetValue("ID");
    Ask(Admin.Get(), "ChangeTreeNodes", {{"Command", "Modify"}, {"ID", id}, {"Text", "Другая"}});
    Ask(Admin.Get(), "ChangeTreeNodes", {{"Command", "Delete"}, {"ID", id}});
  }
  // The threads use local variables of this test, so they are stopped and joined before the
  // counters are read and the locals go.
  done = true;
  for (std::thread& reader : readers) reader.join();
  // Without at least one read, a count of zero broken trees would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(broken.load(), 0);
  EXPECT_EQ(Groups(), "-5:4:Свои банки -6:4:Чужие -7:-6:Филиалы -9:-6:Пустая") << "every added group went again";
}

// Whether a group holds organisations follows every way one enters or
// leaves it: a move, a changed column, a new and a deleted organisation,
// the table read again, and the notices of rows another server wrote.
TEST_F(OrgTreeTest, TheTreeKnowsWhichGroupsHoldOrganisations) {
  LoadTree();
  // -7 keeps this one throughout while 7 wanders, so a refusal to delete
  // -7 tells it apart from the group 7 is in.
  ASSERT_GT(Orgs->CreateObject(Admin.Get(), 2310, "Второй филиал", -7), 0);
  // Another server writes the row; this one hears of it by its key.
  auto elsewhere = [&](const AnsiString& sql, Integer id, Integer status) {
    // The statement changes the table only. Until the notice below arrives, the loaded rows still
    // show the old group.
    System->ExecQuickQuery(sql);
    EXPECT_TRUE(Orgs->Organizations()->SynchRecord(id, status, false, true));
  };
  // Reads the state of -9 from the client's tree: the item is marked noDel when the group holds an
  // organisation and lacks the mark when it is empty.
  auto filled = [&] {
    const AnsiString tree = Tree({{"GroupID", "-6"}});
    const bool held = tree.find(TreeItem(-9, "Пустая", true, true, false)) != AnsiString::npos;
    // One of the two forms has to be present. Otherwise an item that is missing or written
    // differently would pass for an empty group.
    EXPECT_NE(held || tree.find(TreeItem(-9, "Пустая", true, false, false)) != AnsiString::npos, false) << tree;
    return held;
  };
  // Filled by the step that creates an organisation and read by the later one that deletes it, so
  // these two steps cannot change places.
  Integer made = 0;
  // Each step starts from what the one before left. Organisations 1 and 5 enter -9 together;
  // taking 1 out leaves it filled by 5, and only taking 5 out empties it. A yes or no kept in
  // place of a count would fail at that point.
  const struct {
    const char* Step;
    std::function<void()> Do;
    bool Filled;
  } steps[] = {
      {"as loaded", [] {}, false},
      {"moved in", [&] { Ask(Admin.Get(), "MoveObjects", {{"GroupID", "-9"}, {"ID", "1,5"}}); }, true},
      {"one moved out", [&] { Ask(Admin.Get(), "MoveObjects", {{"GroupID", "0"}, {"ID", "1"}}); }, true},
      {"the other moved out", [&] { Ask(Admin.Get(), "MoveObjects", {{"GroupID", "0"}, {"ID", "5"}}); }, false},
      {"column set", [&] { Orgs->SetFieldIntegerByID(7, Orgs->OrgField(orgs::ofGroupID), -9); }, true},
      {"column set elsewhere", [&] { Orgs->SetFieldIntegerByID(7, Orgs->OrgField(orgs::ofGroupID), -7); }, false},
      {"created in it", [&] { made = Orgs->CreateObject(Admin.Get(), 2310, "Новая", -9); }, true},
      {"read again", [&] { Orgs->ReopenData(); }, true},
      {"deleted", [&] { EXPECT_EQ(Orgs->DeleteObject(Admin.Get(), 2310, made), ""); }, false},
      {"moved in elsewhere", [&] { elsewhere("update Organizations set GroupID = -9 where ID = 1", 1, qrv::rsModified); },
       true},
      // A notice of a new row for a key already loaded changes it in place.
      {"moved out elsewhere, told as new",
       [&] { elsewhere("update Organizations set GroupID = 0 where ID = 1", 1, qrv::rsInserted); }, false},
      {"created elsewhere",
       [&] { elsewhere("insert into Organizations (ID, Name, GroupID) values (50, 'Чужая', -9)", 50, qrv::rsInserted); },
       true},
      {"deleted elsewhere", [&] { elsewhere("delete from Organizations where ID = 50", 50, qrv::rsDeleted); }, false},
  };
  for (const auto& step : steps) {
    // The helper's own checks fail far from the table, so the step's name is attached to whatever
    // fails inside it.
    SCOPED_TRACE(step.Step);
    step.Do();
    EXPECT_EQ(filled(), step.Filled);
    const AnsiString refusal = Refusal([&] { Ask(Admin.Get(), "ChangeTreeNodes", {{"Command", "Delete"}, {"ID", "-7"}}); });
    EXPECT_EQ(refusal, orgs::SGroupHasOrgs) << "-7 keeps its second organisation throughout";
  }
  // The number starts at 0, so a value above it shows that the creating step really made an
  // organisation for the deleting one.
  EXPECT_GT(made, 0);
  // Ends with a real deletion, so the module's own check for organisations agrees with the mark in
  // the tree.
  EXPECT_EQ(Reply(Admin.Get(), "ChangeTreeNodes", {{"Command", "Delete"}, {"ID", "-9"}}), "{}") << "empty at the end";
}

// A move sets the kind, group and class of an organisation from its target. Bad lists and missing
// rights are refused as a whole, with no row changed.
TEST_F(OrgTreeTest, OrganisationsMoveIntoCategoriesAndGroups) {
  LoadTree();
  // Gives "bank/group/class" with nulls read as 0, so "1/-5/0" is a bank in group -5 without a
  // class.
  auto row = [&](Integer id) {
    return Scalar(System.get(), "select (IsBank <> 0) || '/' || coalesce(GroupID, 0) || '/' || coalesce(ClassType, 0) "
                                "from Organizations where ID = " + std::to_string(id));
  };
  // The list may contain blanks and name an organisation twice. Organisation 1 was no bank before
  // and becomes one, because -5 lies under the category of banks.
  EXPECT_EQ(Reply(Admin.Get(), "MoveObjects", {{"GroupID", "-5"}, {"ID", "1, 1"}}), "{\"Result\":\"1\"}");
  EXPECT_EQ(row(1), "1/-5/0") << "a bank of the group";
  // Target 0 takes organisations out of their group. The unknown 999 is passed over without
  // stopping the move of 1 and 6.
  EXPECT_EQ(Reply(Admin.Get(), "MoveObjects", {{"GroupID", "0"}, {"ID", "1,6,999"}}), "{\"Result\":\"1\"}");
  EXPECT_EQ(row(1) + " " + row(6), "1/0/0 1/0/0") << "group and class cleared, the kind kept";
  EXPECT_EQ(Reply(Admin.Get(), "MoveObjects", {{"GroupID", "-100"}, {"ID", "5"}}), "<none>") << "no such group";
  // An empty list gives no Result and no refusal, the same as an unknown group above.
  EXPECT_EQ(Reply(Admin.Get(), "MoveObjects", {{"GroupID", "-5"}, {"ID", ""}}), "<none>");

  TComPtr<TSession> clerk = NewSession("clerk");
  clerk->DefaultRights = 1 | 4;
  AnsiString many;
  // The list is well formed and its numbers are small, so only its length can be the reason for
  // the refusal.
  for (Integer i = 1; i <= 100000; ++i) many += (i > 1 ? "," : "") + std::to_string(i);
  // Organisation 5 is in every list, so a partial move would show in its row. "5,,x,3" has an
  // empty and a non-numeric entry, and 99999999999 does not fit into 32 bits.
  const struct {
    TSession* Who;
    AnsiString IDs;
    const char* Refusal;
  } refusals[] = {{clerk.Get(), "5", orgs::SNoRights},
                  {Admin.Get(), many, orgs::STooManyOrgs},
                  {Admin.Get(), "5,,x,3", orgs::SBadOrgList},
                  {Admin.Get(), "5,99999999999", orgs::SBadOrgList}};
  for (const auto& r : refusals) {
    EXPECT_EQ(Refusal([&] { Ask(r.Who, "MoveObjects", {{"GroupID", "-5"}, {"ID", r.IDs}}); }), r.Refusal);
    EXPECT_EQ(row(5), "1/0/0") << "nothing moved";
  }
}

}  // namespace

namespace {

using TOrgAuditSession = qrvtest::TAuditRecording<TSession>;

// Prepares menu entries in three registries and organisation 1 as the main one. Item builds the
// expected text of one menu line, Menu asks for the real one.
class OrgMenuTest : public OrgCommandsTest {
 protected:
  void SetUp() override {
    // The entries and the main organisation are stored only after the base set-up and before the
    // directory is loaded.
    OrgCommandsTest::SetUp();
    // These entries cover a visible item with an image, a separator, a hidden item, an item from
    // the system registry and one for the accounts' menu in the remote registry.
    Entry(qrv::IConfigRegistry::IID, "Организации", "Печать", 71, 12);
    Entry(qrv::IConfigRegistry::IID, "Организации", "-", 0, 0);
    Entry(qrv::IConfigRegistry::IID, "Организации", "Скрытое", 72, 0, true);
    Entry(qrv::ISystemRegistry::IID, "Организации", "Сверка", 73, 0);
    Entry(qrv::IRemoteRegistry::IID, "Расчетные счета", "Выписка", 74, 5);
    Setup->Params["Организация"] = 1;
    LoadDirectory();
  }
  void Entry(const plat::TGUID& registry, const AnsiString& menu, const AnsiString& name, Integer program,
             Integer image, bool hidden = false) {
    // The menu's name is part of the path, which is why an entry for the accounts does not show up
    // among the organisations.
    Settings("Конфигурация\\Меню\\" + menu + "\\" + name, [&](qrv::TRegistryHelper& key) {
      key.WriteInteger("Обработчик", program);
      key.WriteInteger("Рисунок", image);
      key.WriteBoolean("Скрытый", hidden);
    }, registry);
  }
  // Registry items are numbered with the negated program, 71 becoming -71, while the module's own
  // items count up from 0. Values of 0 or false are left out, so the first item has no ID.
  static AnsiString Item(Integer id, const char* caption, Integer image, bool enabled, bool checked = false) {
    AnsiString item = "{\"Caption\":\"" + AnsiString(caption) + "\"";
    if (image > 0) item += ",\"Image\":\"" + std::to_string(image) + "\"";
    if (id != 0) item += ",\"ID\":\"" + std::to_string(id) + "\"";
    if (enabled) item += ",\"Enabled\":\"1\"";
    if (checked) item += ",\"Checked\":\"1\"";
    return "\"Item\":" + item + "}";
  }
  AnsiString Menu(TSession* who, const char* objType, const char* objRef) {
    return Reply(who, "GetBookContextMenu", {{"ObjType", objType}, {"ObjRef", objRef}});
  }
};

// The same menu is asked for a known and an unknown object and by a user with fewer rights. Its
// items come or go with the object, while rights only switch them off.
TEST_F(OrgMenuTest, ItemsOfTheModuleAndOfTheRegistries) {
  // The hidden program 72 is missing on purpose, and the separator carries ID -1. The text starts
  // with a comma because it is appended to the module's items.
  const AnsiString registry = "," + Item(-71, "Печать", 12, true) + "," + Item(-1, "-", 0, false) + "," +
                              Item(-73, "Сверка", 0, true);
  const AnsiString main = "{\"Items\":{" + Item(0, "Основная организация", 9, true, true) + "," +
                          Item(1, "-", 0, true) + "," + Item(2, "Заблокировать организацию", 3, true) + "," +
                          Item(3, "Синхронизировать ...", 54, true) + "," + Item(4, "Отправить", 174, true) +
                          registry + "}}";
  EXPECT_EQ(Menu(Admin.Get(), "2310", "1"), main);
  // An unknown organisation gets none of the module's items, only those of the registries;
  // substr(1) drops the joining comma.
  EXPECT_EQ(Menu(Admin.Get(), "2310", "999"), "{\"Items\":{" + registry.substr(1) + "}}");
  TComPtr<TSession> clerk = NewSession("clerk");
  clerk->DefaultRights = 1;
  // Organisation 5 is not the main one, so nothing is checked. Synchronising and the module's
  // separator stay enabled, while the registries' items are all switched off.
  EXPECT_EQ(Menu(clerk.Get(), "2330", "5"),
            "{\"Items\":{" + Item(0, "Основная организация", 9, false) + "," + Item(1, "-", 0, true) + "," +
                Item(2, "Заблокировать организацию", 3, false) + "," + Item(3, "Синхронизировать ...", 54, true) +
                "," + Item(4, "Отправить", 174, false) + "," + Item(-71, "Печать", 12, false) + "," +
                Item(-1, "-", 0, false) + "," + Item(-73, "Сверка", 0, false) + "}}")
      << "a clerk without the change right";
  EXPECT_EQ(Menu(Admin.Get(), "2320", "10"),
            "{\"Items\":{" + Item(0, "Заблокировать счет", 3, true) + "," +
                Item(1, "Синхронизировать ...", 54, true) + "," + Item(2, "Отправить", 174, true) + "," +
                Item(-74, "Выписка", 5, true) + "}}");
  // Without a known account the locking item drops out, yet the remaining ones keep the numbers 1
  // and 2, so a number means the same action in either case.
  EXPECT_EQ(Menu(Admin.Get(), "2320", "999"),
            "{\"Items\":{" + Item(1, "Синхронизировать ...", 54, true) + "," +
                Item(2, "Отправить", 174, true) + "," + Item(-74, "Выписка", 5, true) + "}}");
}

// A web client takes the image store's reference for each image number.
TEST_F(OrgMenuTest, AJsonMenuNamesItsImagesByReference) {
  TRequestPtr menu = Ask(Admin.Get(), "GetBookContextMenu", {{"ObjType", "2310"}, {"ObjRef", "1"}}, true);
  qrv::TXMLNodes* items = menu->NodeByName("Result\\Items", false);
  ASSERT_TRUE(items);
  // Every item adds its image and one space, so an item without an image shows as an extra space.
  // The three spaces at the end are the one after 12.png and those of the last two items.
  AnsiString images;
  for (Integer i = 0; i < items->NodeCount(); ++i)
    images += items->GetNode(i)->GetValue("Image") + " ";
  EXPECT_EQ(images, "res/161601/9.png  res/161601/3.png res/161601/54.png  res/161601/12.png   ")
      << "a separator, an item without an image and one the store lacks (174) have none";
}

// Runs menu items by the numbers the menu gives out. Refused and ignored items must leave the
// setup parameter and the recorded calls untouched.
TEST_F(OrgMenuTest, ActionsOfTheMenu) {
  // Built by hand because NewSession returns the plain session type, and this one also records the
  // audit entries; its Admin flag and Project are therefore set here.
  TComPtr<TOrgAuditSession> admin(plat::Construct<TOrgAuditSession>());
  admin->Admin = true;
  admin->Project = Project.Get();
  Sessions.push_back(TComPtr<TSession>(admin.Get()));
  TComPtr<TSession> clerk = NewSession("clerk");
  clerk->DefaultRights = 1;
  // An empty result means only that there was no refusal. It is the same for an ignored item, so
  // the effects are checked separately.
  auto act = [&](TSession* who, const char* objType, const char* objRef, const char* id) {
    return Refusal([&] { Ask(who, "BookContextMenuHandler", {{"ObjType", objType}, {"ObjRef", objRef}, {"ID", id}}); });
  };
  // Refused for a clerk: nothing changes.
  for (const char* id : {"0", "2", "4", "-71"}) EXPECT_EQ(act(clerk.Get(), "2310", "5", id), orgs::SNoRights) << id;
  EXPECT_EQ(act(clerk.Get(), "2320", "10", "0"), orgs::SNoRights);
  // Still the value from SetUp, although the clerk asked to make organisation 5 the main one.
  EXPECT_EQ(Setup->Params["Организация"], 1);
  EXPECT_TRUE(Machine->Calls.empty());

  EXPECT_EQ(act(admin.Get(), "2310", "5", "0"), "");
  EXPECT_EQ(Setup->Params["Организация"], 5) << "the main organisation set";
  // In the accounts' menu number 0 is the locking item, not the main organisation: the object type
  // decides what a number means.
  EXPECT_EQ(act(admin.Get(), "2320", "10", "0"), "");
  EXPECT_NE(Column("Accounts", "ExternalKey", 10), "") << "the account locked";
  EXPECT_EQ(act(admin.Get(), "2310", "5", "-71"), "");
  EXPECT_EQ(act(admin.Get(), "2310", "5", "-72"), "") << "a hidden item runs nothing";
  EXPECT_EQ(act(admin.Get(), "2310", "5", "-99"), "") << "nor a program no item names";
  EXPECT_EQ(act(admin.Get(), "2310", "0", "-71"), "") << "no object, no action";
  // Of the four requests with a negative number only the one for a visible item and a real object
  // ran. It is recorded with its first argument set and no others.
  EXPECT_EQ(Machine->Calls, (std::vector<std::vector<Integer>>{{71, 1}}));
  // Exactly one audit entry, for program 71. Neither the change of the main organisation nor the
  // locking of the account adds one.
  EXPECT_EQ(admin->Audits, (std::vector<std::string>{"3 2001 71 0 [] Организации\\Меню"}));
}

}  // namespace

namespace {

// Each request returns one match and the index to continue from, so the client walks the table by
// sending that index back.
TEST_F(OrgCommandsTest, StepByStepSearchByTheDialogsConditions) {
  LoadDirectory();
  // This request creates the search dialog; the lookup below and the later searches depend on it.
  EXPECT_EQ(Reply(Admin.Get(), "GetSearchParams"), "{\"Dialog\":\"whole\"}");
  TOrgDialog* dialog = Dialogs->Dialogs["Organizations\\SearchParams"].Get();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Title, "Поиск");
  // Matching ignores case and takes a part of the value: "бАНК" finds "Банк в группе" and "0445"
  // finds 044525225. The unknown field and the empty value added below do not restrict the search.
  dialog->Add("Наименование", "бАНК");
  dialog->Add("БИК", "0445");
  dialog->Add("Нет такого поля", "x");
  dialog->Add("ИНН", "");
  auto next = [&](Integer index) { return Reply(Admin.Get(), "InitSearch", {{"Index", std::to_string(index)}}); };
  // Table order: 5 "Банк", 6 "Банк в группе", 1 "Главная".
  EXPECT_EQ(next(0), "{\"Result\":\"1\",\"ObjRef\":\"5\",\"Name\":\"Банк\",\"Index\":\"1\"}");
  // Organisation 6 is at index 1, so the reply says to go on from 2.
  EXPECT_EQ(next(1), "{\"Result\":\"1\",\"ObjRef\":\"6\",\"Name\":\"Банк в группе\",\"Index\":\"2\"}");
  EXPECT_EQ(next(2), "<none>") << "the last one matches only one condition";
  // The directory has three organisations, with indexes 0 to 2, so 3 lies just behind the last
  // one.
  EXPECT_EQ(next(3), "<none>") << "past the end";
  EXPECT_EQ(next(-1), "<none>");
  // A stop lasts beyond the request it was sent with: continuing from index 1 stays without an
  // answer, and only a start from 0 lifts it.
  Ask(Admin.Get(), "StopSearch");
  EXPECT_EQ(next(1), "<none>") << "a stopped search answers nothing";
  EXPECT_NE(next(0), "<none>") << "until it starts again";
  // Keeps the two conditions that did match and then empties their values, so no usable condition
  // is left.
  dialog->Items.resize(2);
  dialog->Items[0]->Value = "";
  dialog->Items[1]->Value = "";
  EXPECT_EQ(next(0), "<none>") << "no condition, no search";
}

// The dialog's program decides the match; the conditions count only when
// the program cannot run for the session.
TEST_F(OrgCommandsTest, StepByStepSearchByTheDialogsProgram) {
  LoadDirectory();
  EXPECT_EQ(Reply(Admin.Get(), "GetSearchParams"), "{\"Dialog\":\"whole\"}");
  TOrgDialog* dialog = Dialogs->Dialogs["Organizations\\SearchParams"].Get();
  ASSERT_TRUE(dialog);
  // This condition alone would find 5 and 6. The program accepts 1 and 6, so the answers tell
  // which of the two decided.
  dialog->Add("Наименование", "банк");
  // The search takes its program number from the dialog's Tag, and the machine has to offer the
  // same number for the program to run.
  dialog->Tag = 55;
  Dialogs->SearchProgram = 55;
  TOrgSearchProcessor* program = Dialogs->Search.Get();
  program->Match = [](Integer id) { return id == 1 || id == 6; };
  auto next = [&](Integer index) { return Reply(Admin.Get(), "InitSearch", {{"Index", std::to_string(index)}}); };
  // Table order: 5 "Банк", 6 "Банк в группе", 1 "Главная".
  EXPECT_EQ(next(0), "{\"Result\":\"1\",\"ObjRef\":\"6\",\"Name\":\"Банк в группе\",\"Index\":\"2\"}");
  EXPECT_EQ(program->Dialog, static_cast<plat::Pointer>(&dialog->Nodes)) << "the program reads the dialog";
  EXPECT_EQ(next(2), "{\"Result\":\"1\",\"ObjRef\":\"1\",\"Name\":\"Главная\",\"Index\":\"3\"}")
      << "a match the conditions would not have";
  program->Match = [](Integer) { return false; };
  EXPECT_EQ(next(0), "<none>") << "the program found nothing: the conditions are not asked";
  // One run per organisation tried: 5 and 6 in the first request, 1 alone in the second, and all
  // three in the one that found nothing.
  EXPECT_EQ(program->Runs.load(), 2 + 1 + 3);
  // Started once per request, not once per organisation, although the program ran six times in
  // these three.
  EXPECT_EQ(program->Started, 3);
  EXPECT_EQ(program->Done, 3) << "every run is finished";

  // Organisation 5 comes first in the table, so its number in the message shows that the error
  // ended the search at once.
  program->Match = [](Integer id) -> bool { throw qrv::EWorkFlowError("ошибка программы " + std::to_string(id)); };
  EXPECT_EQ(Refusal([&] { next(0); }), "ошибка программы 5");
  EXPECT_EQ(program->Done, 4) << "finished on an error as well";

  // The dialog still names program 55, but the machine no longer offers it, so the condition on
  // the name decides and finds 5.
  Dialogs->SearchProgram = 0;
  EXPECT_EQ(next(0), "{\"Result\":\"1\",\"ObjRef\":\"5\",\"Name\":\"Банк\",\"Index\":\"1\"}")
      << "a program that cannot run gives way to the conditions";
}

// A running program search holds no lock of the table, so writers go on,
// and a stop from another request ends it before the next organisation.
TEST_F(OrgCommandsTest, AProgramSearchStopsFromAnotherRequest) {
  LoadDirectory();
  Ask(Admin.Get(), "GetSearchParams");
  Dialogs->Dialogs["Organizations\\SearchParams"]->Tag = 55;
  Dialogs->SearchProgram = 55;
  // Two signals fix the order of events: the program reports that it is running, then waits until
  // the test has written an organisation and sent the stop.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released(release.get_future());
  TOrgSearchProcessor* program = Dialogs->Search.Get();
  // Only the first run signals and waits. The flag lives in the lambda, and a second set_value on
  // the same promise would throw.
  program->Match = [&, first = true](Integer) mutable {
    if (first) {
      first = false;
      entered.set_value();
      released.wait();
    }
    return false;
  };
  AnsiString answer;
  // The request returns only when the search ends, so it needs a thread of its own while this one
  // writes and stops.
  std::thread search([&] { answer = Reply(Admin.Get(), "InitSearch", {{"Index", "0"}}); });
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  TComPtr<TSession> clerk = NewSession("clerk");
  clerk->DefaultRights = 2;
  // Started on another thread so that a write held up by the search shows as a timeout here and
  // does not block the test.
  auto write = std::async(std::launch::async, [&] { Ask(clerk.Get(), "SetAddress", {{"GroupID", "1"}, {"ID", "77"}}); });
  // The outcome is only noted, because the stop and the release must still follow for both threads
  // to finish.
  const bool wrote = write.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // The stop is sent before the release. The other way round the search could already have gone on
  // to the next organisation.
  Ask(Admin.Get(), "StopSearch");
  release.set_value();
  search.join();
  write.wait();
  EXPECT_TRUE(wrote) << "an organisation was written while the program ran";
  EXPECT_EQ(answer, "<none>");
  EXPECT_EQ(program->Runs.load(), 1) << "the stop was seen before the next organisation";
  EXPECT_EQ(Column("Organizations", "Address", 1), "77");
}

}  // namespace
