// Changes to items through the grid and the commands that write: codes
// checked before and under the table's lock, references re-pointed and
// deletions agreed by the object-link service, rights of each writing
// command, the history of dated parameters and built-in object pages.
#include "GridRights.h"
#include "CodeBookFixture.h"

#include "ConfigX.h"
#include "ObjLinksX.h"
#include "XMLTree.h"

#include <atomic>
#include <set>
#include <thread>

namespace {

using namespace codebooktest;

// An object-link service that refuses some keys, with a reason.
class TClsLinker : public plat::TInterfaced<plat::TInterfacedObject, qrv::IObjectLinker> {
 public:
  // Item codes, such as 120000, that CanDeleteObject refuses. A code that is not here may be
  // deleted, so an empty set agrees to every deletion.
  std::set<plat::NativeInt> Used;
  // Becomes the content of info on a refusal. When it is empty the module's message ends without a
  // colon and detail.
  AnsiString Reason;
  // Refuses every change of code while it is set, whatever the keys; Used plays no part in
  // replacements.
  bool RefuseReplace = false;
  // Questions in the order they came, for example "replace 2450:111020>111030". Both methods add
  // their line before they decide, so refused questions are listed too.
  std::vector<AnsiString> Asked;
  WordBool CanDeleteObject(qrv::IClientSession*, Integer objType, plat::NativeInt key, qrv::IXMLNodes* info) override {
    Asked.push_back("delete " + std::to_string(objType) + ":" + std::to_string(key));
    if (!Used.count(key)) return plat::WordTrue;
    info->Set_Content(Reason);
    return plat::WordFalse;
  }
  WordBool CanReplaceObject(qrv::IClientSession*, Integer objType, plat::NativeInt oldKey,
                            plat::NativeInt newKey) override {
    Asked.push_back("replace " + std::to_string(objType) + ":" + std::to_string(oldKey) + ">" +
                    std::to_string(newKey));
    return plat::ToWordBool(!RefuseReplace);
  }
};

// The script machine: the programs it runs with their item.
class TClsMachine : public plat::TInterfaced<plat::TInterfacedObject, qrv::IABLMachine> {
 public:
  // Pairs of the program's number and the value at index 1 of its parameters, where the tests
  // expect the item's code: {30, 111010}.
  std::vector<std::pair<Integer, Integer>> Runs;
  void ExecProgram(plat::TVariant&, qrv::IClientSession*, Integer progID, plat::TVariant& params) override {
    Runs.emplace_back(progID, plat::VarArrayGet(params, {1}).AsInteger());
  }
};

// The refusal for code 111010, which the filled table already holds. A new record and a changed
// one must both give exactly this text.
constexpr const char* TakenPremiums = "Классификатор с кодом 1.1.10.1.0 уже существует";

// The module is not started in SetUp: tests first add the parameters and registry entries that it
// has to find at its start.
class ClsGridTest : public TCodeBookFixture {
 protected:
  // The link service enters the project before any test starts the module. It agrees to everything
  // until a test changes its fields, so tests about other matters are not held up by it.
  void SetUp() override {
    TCodeBookFixture::SetUp();
    Admin = NewAdmin("admin");
    Project->Interfaces[qrv::IObjectLinker::IID] = TComPtr<plat::IInterface>(Linker.Get());
  }
  void StartFilled() {
    Start();
    Fill(otKESR, Expenses);
  }
  // Sends a command tree to the table of classifier 2450 as the given session. The answer can be
  // null, so tests that read it check the pointer first.
  std::unique_ptr<qrv::TXMLNodes> Grid(TSession* who, const qrv::TXMLNodes& tree, Integer section = 1) {
    return Table(who, "HandleTable", "ObjType=2450,SectionID=" + std::to_string(section), tree);
  }
  // Lists the row of key in the session's image.
  void Show(TSession* who, Integer key) {
    // Reading one record gives the session its image of the table; CheckImage below looks for that
    // image and the test stops here if there is none.
    Grid(who, *Records(0, 1));
    qrv::TBookImage* image = nullptr;
    ASSERT_TRUE(Module->BookManager()->CheckImage(Module->GetContext(who), otKESR, 1, image));
    // CheckImage hands out the base type, while finding a record by its key belongs to the tree
    // image. A null cast fails the assertion instead of being used.
    auto* tree = dynamic_cast<qrv::TTreeImage*>(image);
    ASSERT_TRUE(tree && tree->CheckRecordLocation(key));
  }
  // "code:name" of the table's rows, in code order.
  AnsiString Stored() {
    // The order is set in the inner select so that group_concat receives the rows already sorted.
    // Codes are stored without their dots: 1.1.10.3.0 shows as 111030.
    return Scalar(Config.get(), "select group_concat(CODE || ':' || NAME, ' ') from (select * from KESR order by CODE)");
  }
  // "GetClsParams" with a description the client sends back.
  TRequestPtr WithInfo(const AnsiString& params, const AnsiString& info) {
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams(Itf()->GetModuleIdent(), "GetClsParams", params));
    // The description goes in as a parameter of its own after the request is built, so its text is
    // not parsed as part of the comma-separated params.
    request->Set_Param("Info", info);
    Itf()->HandleRequest(Admin.Get(), request.get());
    return request;
  }
  TComPtr<TSession> Admin;
  // Kept by the fixture so that a test can change its answers and read its log while the module is
  // running.
  TComPtr<TClsLinker> Linker{plat::Construct<TClsLinker>()};
};

TEST_F(ClsGridTest, CodesMustBeGivenAndFree) {
  StartFilled();
  // Taken before any post; the expected final table is cut together from this text.
  const AnsiString before = Stored();
  // An empty Refusal stands for a post that must succeed. Only 1.1.10.3.0 does, and the checks
  // after the loop count on the row it leaves, 111030.
  struct TCase {
    const char* Code;
    const char* Refusal;
  } const cases[] = {
      {"0.0.00.0.0", "Код классификатора не может быть нулевым"},
      {"1.1.10.1.0", TakenPremiums},
      {"1.1.10.3.0", ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Refusal([&] { Grid(Admin.Get(), *Post({{"CODE", c.Code}, {"NAME", "Новая"}}, true, 0)); }), c.Refusal)
        << c.Code;
  EXPECT_NE(Stored().find("111030:Новая"), AnsiString::npos);
  // A change onto a taken code is refused too.
  Show(Admin.Get(), 5);
  // Record key 5 is the row 111020. The post goes to an existing row here (false, 5), where the
  // cases above made a new one (true, 0).
  EXPECT_EQ(Refusal([&] { Grid(Admin.Get(), *Post({{"CODE", "1.1.10.1.0"}}, false, 5)); }), TakenPremiums);
  // The old text up to 111020, then that row unchanged, the new row, and the old text from "
  // 120000" on. The tail brings its own leading space, so none is written after the new row.
  EXPECT_EQ(Stored(), before.substr(0, before.find("111020")) + "111020:Надбавки 111030:Новая" +
                          before.substr(before.find(" 120000")));
}

TEST_F(ClsGridTest, NewRecordsBelowTheirParentAndHiddenRows) {
  StartFilled();
  // The mark is kept by code and set past the grid; the page read next has to pick it up and
  // report the row as hidden.
  Module->SetClsUserInfo(otKESR, 200000, codebook::cuiNotActual);
  auto page = Grid(Admin.Get(), *Records(0, 20));
  qrv::TXMLNodes* records = page ? page->NodeByName("RecordSet\\Records", false) : nullptr;
  ASSERT_TRUE(records);
  ASSERT_GE(records->NodeCount(), 2);
  EXPECT_FALSE(records->GetNode(0)->GetBoolVal("Hidden"));
  EXPECT_TRUE(records->GetNode(1)->GetBoolVal("Hidden"));
  // RecordIndex counts rows of the image, unlike RecordKey: index 1 is the row 200000 checked
  // above. Child asks for a record below it, so the proposed code is 2.1.00.0.0 and not the next
  // one on the same level.
  auto made = Grid(Admin.Get(), *Command("CreateRecord", {{"RecordIndex", "1"}, {"Child", "1"}}));
  qrv::TXMLNodes* data = made ? made->NodeByName("RecordSet\\Records\\Record\\Data", false) : nullptr;
  ASSERT_TRUE(data);
  AnsiString values;
  // All values are joined, so the check does not depend on which column carries the code.
  for (Integer i = 0; i < data->Count(); ++i) values += data->Strings(i) + "|";
  EXPECT_NE(values.find("2.1.00.0.0"), AnsiString::npos) << "the first child of the row" << values;
}

TEST_F(ClsGridTest, ChangedCodesRepointReferencesFirst) {
  StartFilled();
  const AnsiString before = Stored();
  Show(Admin.Get(), 5);
  // The same post is sent twice, first refused and then agreed. The refused one must leave the
  // table as it was, or the second would no longer start from code 111020.
  Linker->RefuseReplace = true;
  EXPECT_EQ(Refusal([&] { Grid(Admin.Get(), *Post({{"CODE", "1.1.10.3.0"}}, false, 5)); }),
            "Ошибка корректировки связанных значений классификатора");
  EXPECT_EQ(Stored(), before) << "nothing written";
  Linker->RefuseReplace = false;
  EXPECT_EQ(Refusal([&] { Grid(Admin.Get(), *Post({{"CODE", "1.1.10.3.0"}}, false, 5)); }), "");
  EXPECT_NE(Stored().find("111030:Надбавки"), AnsiString::npos);
  EXPECT_EQ(Refusal([&] { Grid(Admin.Get(), *Post({{"NAME", "Надбавки и доплаты"}}, false, 5)); }), "");
  EXPECT_EQ(Refusal([&] { Grid(Admin.Get(), *Post({{"CODE", "1.3.00.0.0"}, {"NAME", "Новая"}}, true, 0)); }), "");
  // The first line comes from the refused attempt and the second from the agreed one. Both give
  // 111020 as the old code because the refusal wrote nothing.
  EXPECT_EQ(Linker->Asked, (std::vector<AnsiString>{"replace 2450:111020>111030", "replace 2450:111020>111030"}))
      << "asked before each write of the code: not for a name, not for a new item";
}

TEST_F(ClsGridTest, DeletionsNeedTheConsentOfTheReferringModules) {
  StartFilled();
  // The service is asked by code, the grid by record key: keys 6 and 7 are the rows 120000 and
  // 200000, and key 5 is 111020, which nobody uses.
  Linker->Used = {120000, 200000};
  Linker->Reason = "Сотрудники: 3";
  const auto remove = [&](Integer key) {
    return Refusal([&] { Grid(Admin.Get(), *Command("DeleteRecord", {{"RecordKey", std::to_string(key)}})); });
  };
  // Each row has to be in the session's image before it can be deleted by its key.
  for (const Integer key : {5, 6, 7}) Show(Admin.Get(), key);
  EXPECT_EQ(remove(6), "Классификатор используется в других модулях: Сотрудники: 3");
  Linker->Reason.clear();
  EXPECT_EQ(remove(7), "Классификатор используется в других модулях");
  EXPECT_NE(Stored().find("120000:"), AnsiString::npos);
  EXPECT_EQ(remove(5), "");
  EXPECT_EQ(Stored().find("111020:"), AnsiString::npos);
}

TEST_F(ClsGridTest, EveryWritingCommandNeedsItsRight) {
  const AnsiString noRights = "Недостаточно прав для выполнения операции!";
  // Gives the history case a parameter that exists, so that its refusal can only come from the
  // missing right. It has to be added before the start.
  AddParameter("КЭСР", 801, "Rate", 4, 0x4000);
  StartFilled();
  TComPtr<TSession> clerk = NewSession("clerk");
  clerk->ConfigRight = true;
  // These rights serve only to list the row below; the loop takes them away before each command.
  clerk->DefaultRights = qrv::grAdd | qrv::grChange;
  // Images belong to sessions, and the cases address record 5 by key, so both sessions need the
  // row listed before the commands run.
  Show(clerk.Get(), 5);
  Show(Admin.Get(), 5);
  const AnsiString before = Stored();
  struct TCase {
    const char* Name;
    std::function<void(TSession*)> Run;
  };
  // Later lines pick cases by position: 1 insert, 2 change, 3 delete, 5 status. A new case belongs
  // at the end, or those indexes must move with it.
  const TCase cases[] = {
      {"create", [&](TSession* s) { Grid(s, *Command("CreateRecord")); }},
      {"insert", [&](TSession* s) { Grid(s, *Post({{"CODE", "3.0.00.0.0"}, {"NAME", "Новая"}}, true, 0)); }},
      {"change", [&](TSession* s) { Grid(s, *Post({{"NAME", "Другое"}}, false, 5)); }},
      {"delete", [&](TSession* s) { Grid(s, *Command("DeleteRecord", {{"RecordKey", "5"}})); }},
      {"records", [&](TSession* s) { Table(s, "HandleRecords", "ObjType=2450", *Post({{"NAME", "Другое"}}, false, 5)); }},
      {"status", [&](TSession* s) { Run(Itf(), s, "ChangeStatus", "ObjType=2450,ID=111020,Hidden=1"); }},
      {"history", [&](TSession* s) {
         // The content is unreadable on purpose. The clerk must still get the message about
         // rights, which shows that they are checked before the history is parsed.
         Run(Itf(), s, "SetParamHistory", "ObjType=2450,ShortName=Rate,ID=5", "garbage");
       }},
  };
  for (const TCase& c : cases) {
    clerk->DefaultRights = 0;
    EXPECT_EQ(Refusal([&] { c.Run(clerk.Get()); }), noRights) << c.Name;
  }
  EXPECT_EQ(Stored(), before);
  // The status is not among the columns Stored reads, so it needs a check of its own.
  EXPECT_EQ(Module->GetClsUserInfo(otKESR, 111020), 0);
  // With the rights a change passes; a configuration table needs the
  // configuration right too.
  clerk->DefaultRights = -1;
  // All right bits are set by -1. This change really writes the new name, so the table no longer
  // equals before from here on.
  EXPECT_EQ(Refusal([&] { cases[2].Run(clerk.Get()); }), "");
  clerk->ConfigRight = false;
  EXPECT_EQ(Refusal([&] { cases[2].Run(clerk.Get()); }), noRights) << "a configuration table";
  // The order matters: delete removes 111020 and status then marks the same code. The mark is kept
  // by code, so it is set although the row is gone.
  for (const TCase& c : {cases[1], cases[3], cases[5]})
    EXPECT_EQ(Refusal([&] { c.Run(Admin.Get()); }), "") << c.Name;
  EXPECT_EQ(Module->GetClsUserInfo(otKESR, 111020), codebook::cuiNotActual);
}

TEST_F(ClsGridTest, TwoSessionsPostingOneNewCodeStoreOneItem) {
  StartFilled();
  TComPtr<TSession> other = NewAdmin("other");
  // Both sessions open their images first, so that the threads meet in the post itself and not in
  // the building of an image.
  Grid(Admin.Get(), *Records(0, 1));
  Grid(other.Get(), *Records(0, 1));
  for (Integer round = 0; round < 8; ++round) {
    // The round is the second digit: round 2 posts 3.2.00.0.0, stored as 320000. Every round thus
    // races for a code not used before, and eight rounds keep it to one digit.
    const AnsiString code = "3." + std::to_string(round) + ".00.0.0";
    AnsiString refusals[2];
    // Each side writes its own element of refusals and uses its own session. The results are read
    // only after the join, so they need no lock.
    std::thread first([&] { refusals[0] = Refusal([&] { Grid(Admin.Get(), *Post({{"CODE", code}, {"NAME", "А"}}, true, 0)); }); });
    refusals[1] = Refusal([&] { Grid(other.Get(), *Post({{"CODE", code}, {"NAME", "Б"}}, true, 0)); });
    first.join();
    const AnsiString stored = std::to_string(300000 + round * 10000);
    EXPECT_EQ(Scalar(Config.get(), "select count(*) from KESR where CODE = " + stored), "1") << code;
    // Either session may win, so the check asks only that exactly one refusal is empty; which one
    // is left open.
    EXPECT_EQ(refusals[0].empty() + refusals[1].empty(), 1) << refusals[0] << refusals[1];
  }
}

TEST_F(ClsGridTest, RebuildsAndReopeningsWhileOtherSessionsPage) {
  StartFilled();
  std::vector<TComPtr<TSession>> readers{NewAdmin("first"), NewAdmin("second")};
  qrv::TXMLNodes definition;
  qrv::TXMLNodes* item = definition.NodeByName("Items", true)->CreateNode("Item");
  // The item keeps its identifier and gets another title, so posting it changes the classifier's
  // definition but not the classifier it belongs to.
  item->SetValue("Identifier", "КЭСР");
  item->SetValue("Title", "Расходы");
  plat::TMemoryStream raw;
  definition.SaveRawStream(&raw);
  // The length is passed with the pointer because the stream's bytes are not a terminated string.
  const AnsiString post(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()));
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  std::atomic<Integer> emptyPages{0};
  for (TComPtr<TSession>& reader : readers)
    threads.emplace_back([&, session = reader.Get()] {
      for (Integer i = 0; i < 40 && !done; ++i) {
        auto page = Grid(session, *Records(0, 20));
        // A missing page and a page without records both count. The threads only add to the
        // counter, and the test thread checks it once they have ended.
        if (!page || !page->NodeByName("RecordSet\\Records", false)) ++emptyPages;
      }
    });
  for (Integer round = 0; round < 3; ++round) {
    Run(Itf(), Admin.Get(), "ReopenClassifier", "ObjType=2450");
    Run(Itf(), Admin.Get(), "ChangeConfigItem", "", post);
  }
  // Ends the readers early if they have not finished their 40 pages; without it the joins would
  // wait for all of them.
  done = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(emptyPages.load(), 0);
  EXPECT_EQ(Name(otKESR, 111010, codebook::tkName), "Премии");
}

TEST_F(ClsGridTest, HistoriesOfDatedParameters) {
  AddParameter("КЭСР", 801, "Rate", 4, 0x4000);
  StartFilled();
  // The date lies between the two written below, 45292 and 45474, yet the history must give back
  // both values and not just the one in force.
  Admin->SetUsedDate(45366);
  // Builds the content of a history, one item for each date and value. Both are taken as text so
  // that the damaged cases can put words where numbers belong.
  auto history = [](std::initializer_list<std::pair<const char*, const char*>> rows) {
    qrv::TXMLNodes tree;
    for (const auto& [date, value] : rows) {
      qrv::TXMLNodes* item = tree.CreateNode("item");
      item->SetValue("UsedDate", date);
      item->SetValue("ObjRef", value);
    }
    plat::TMemoryStream raw;
    tree.SaveRawStream(&raw);
    return AnsiString(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()));
  };
  // ID is the record key in the table; key 4 is the item 111010, whose values are stored under
  // -111010.
  const AnsiString params = "ObjType=2450,ShortName=Rate,ID=4";
  Run(Itf(), Admin.Get(), "SetParamHistory", params, history({{"45292", "7"}, {"45474", "9"}}));
  EXPECT_EQ(Scalar(Config.get(), "select group_concat(UsedDate || ':' || OrdinalValue) from SharedParams "
                                 "where GroupKey = 2450 and ObjID = -111010"),
            "45292:7,45474:9")
      << "a configuration classifier's item under its negated code";
  const AnsiString got = Json(Admin.Get(), "GetParamHistory", params);
  EXPECT_NE(got.find(R"("ObjRef":"7")"), AnsiString::npos) << got;
  EXPECT_NE(got.find(R"("ObjRef":"9")"), AnsiString::npos) << got;
  EXPECT_NE(got.find(R"("UsedDate")"), AnsiString::npos) << got;

  // Damaged content changes nothing.
  const AnsiString damagedMessage = "Неверные данные истории параметра";
  // A date that is no number, a value that is no number, and a negative date behind a good row.
  // The last one shows that the whole history is checked before its first row is written.
  for (const AnsiString& damaged : {history({{"завтра", "1"}}), history({{"45292", "семь"}}),
                                    history({{"45292", "1"}, {"-5", "2"}})}) {
    EXPECT_EQ(Refusal([&] { Run(Itf(), Admin.Get(), "SetParamHistory", params, damaged); }), damagedMessage);
    EXPECT_EQ(Scalar(Config.get(), "select count(*) from SharedParams where ObjID = -111010"), "2");
  }
  const AnsiString whole = history({{"45292", "1"}, {"45300", "2"}});
  // The content loses its last five bytes. The refusal's text is left open; what counts is that
  // the two stored rows survive.
  Refusal([&] { Run(Itf(), Admin.Get(), "SetParamHistory", params, whole.substr(0, whole.size() - 5)); });
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from SharedParams where ObjID = -111010"), "2") << "cut short";
  qrv::TXMLNodes huge;
  // The loop includes its upper bound, so it makes 10001 items. Such a history must be refused,
  // with any message, and leave the stored rows alone.
  for (Integer i = 0; i <= 10000; ++i) huge.CreateNode("item")->SetValue("ObjRef", "1");
  plat::TMemoryStream raw;
  huge.SaveRawStream(&raw);
  EXPECT_NE(Refusal([&] {
              Run(Itf(), Admin.Get(), "SetParamHistory", params,
                  AnsiString(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size())));
            }),
            "");
  EXPECT_EQ(Scalar(Config.get(), "select count(*) from SharedParams where ObjID = -111010"), "2");
  EXPECT_EQ(Json(Admin.Get(), "GetParamHistory", "ObjType=2450,ShortName=Нет,ID=4"), "<none>");
}

TEST_F(ClsGridTest, BuiltInObjectPagesRunOnlyWhatIsConfigured) {
  // Describes one page with a program for its initialization, 30, and one for its processing, 31.
  // The module reads this at its start, so it is written before StartFilled.
  Classifier("КЭСР\\Встроенные объекты\\Страница", [](qrv::TRegistryHelper& h) {
    h.WriteString("CLSID", "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E03}");
    h.WriteInteger("Инициализация", 30);
    h.WriteInteger("Обработка", 31);
  });
  StartFilled();
  TComPtr<TClsMachine> machine(plat::Construct<TClsMachine>());
  // The machine joins the project after the start, so the module has to look it up when a page is
  // asked for.
  Project->Interfaces[qrv::IABLMachine::IID] = TComPtr<plat::IInterface>(machine.Get());
  TRequestPtr request = Run(Itf(), Admin.Get(), "GetClsParams", "ObjType=2450,ID=4,Name=Страница,SectionID=5");
  qrv::TXMLNodes* result = request->NodeByName("Result", false);
  ASSERT_TRUE(result);
  using TRuns = std::vector<std::pair<Integer, Integer>>;
  // The order is part of the check: initialization runs before processing, and both get the code
  // 111010, not the record key 4.
  EXPECT_EQ(machine->Runs, (TRuns{{30, 111010}, {31, 111010}})) << "with the item's code";
  EXPECT_EQ(result->GetValue("CLSID"), "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E03}");
  const AnsiString info = result->GetValue("Info");
  // The description names the page, the object type and the section ID of the request, here
  // Страница, 2450 and 5.
  EXPECT_NE(info.find("ClsSection-Страница-2450-5"), AnsiString::npos) << info;

  machine->Runs.clear();
  // This request names no page: the module takes it from the description and runs the same two
  // programs for another item, key 5 or code 111020.
  request = WithInfo("ObjType=2450,ID=5", info);
  EXPECT_EQ(machine->Runs, (TRuns{{30, 111020}, {31, 111020}}));
  ASSERT_TRUE(request->NodeByName("Result", false));
  EXPECT_EQ(request->NodeByName("Result", false)->GetValue("Info"), "") << "not repeated";

  machine->Runs.clear();
  AnsiString forged = info;
  // Both texts are nine characters long, so only the program's number differs. Program 99 is not
  // configured for this page, and the description is turned down as a whole.
  forged.replace(forged.find("ProgID=30"), 9, "ProgID=99");
  EXPECT_FALSE(WithInfo("ObjType=2450,ID=4", forged)->NodeByName("Result", false)) << forged;
  // A name that steps up the registry path and a name that is not configured both end without a
  // page.
  for (const char* params : {"ObjType=2450,ID=4,Name=..\\Страница", "ObjType=2450,ID=4,Name=Чужая"})
    EXPECT_EQ(Json(Admin.Get(), "GetClsParams", params), "<none>") << params;
  // Covers the altered description and both names, as Runs was last cleared before them.
  EXPECT_TRUE(machine->Runs.empty());
}

}  // namespace
