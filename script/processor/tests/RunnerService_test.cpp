// The script module as other modules and clients use it: the machine
// service, the "programs" commands, update trees and programs carried in
// configuration trees.
#include "RunnerFixture.h"

#include "ABLErrors.h"
#include "CfgRegistry.h"
#include "RegistryX.h"
#include "UText.h"
#include "XMLRequest.h"

#include <set>

namespace runnertest {
namespace {

// Doubles its integer parameter and answers the old value as text.
constexpr const char* Doubler = "П(Ч: целое): строка; начало П := Ч; Ч := Ч * 2; конец";
// Reads the body tree it was given and marks it.
constexpr const char* Marker = "П(Т: строка; У: объект): целое; начало П := 1; конец";

using plat::VarArrayOf;

// A session that reopens its configuration when asked (or fails to).
class TReopener : public plat::TInterfaced<plat::TInterfacedObject, qrv::IProjectElement> {
 public:
  bool Reopens = true;
  Integer Version() override { return 0; }
  WordBool HandleRequest(qrv::IClientSession*, qrv::IXMLRequest* request) override {
    if (!Reopens || request->Get_Token() != "ReopenProject" || !request->Get_BoolPrm("Updates")) return 0;
    request->CreateResult()->Set_Value("SessionID", "S-2");
    return -1;
  }
  AnsiString GetModuleIdent() override { return AnsiString(); }
  NativeInt GetModuleInfo(Integer) override { return 0; }
  WordBool GetStateInfo(qrv::IXMLNodes*) override { return 0; }
  TComPtr<qrv::IProjectManager> Get_Project() override { return nullptr; }
  Integer ObjAddRef() override { return -1; }
  Integer ObjRelease() override { return -1; }
};

class RunnerServiceTest : public TSessionFixture {
 protected:
  void SetUp() override {
    TSessionFixture::SetUp();
    Session->Admin = true;
  }
  qrv::IABLMachine* Machine() { return Module.get(); }
  qrv::IConfigUpdater* Updater() { return Module.get(); }
  TRequestPtr Command(const AnsiString& token, const AnsiString& params, qrv::IClientSession* session = nullptr,
                      const qrv::TXMLNodes* body = nullptr) {
    AnsiString content;
    if (body) {
      plat::TMemoryStream raw;
      body->SaveRawStream(&raw);
      content.assign(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()));
    }
    return Run(Module.get(), session ? session : Session.Get(), token, params, content);
  }
  static AnsiString ResultValue(qrv::TXMLRequest* request, const AnsiString& name) {
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    return result ? result->GetValue(name) : AnsiString("<no reply>");
  }
  // A stored program with a text and no code yet.
  Integer AddSource(const AnsiString& title, const AnsiString& text) {
    const Integer id = AddProgram(title, "");
    Storage()->SetProgramTextField(Runner.Get(), id, "ProgText", text);
    return id;
  }
  // An update tree: content is its stage program, programs its "programs"
  // child (title and text of each).
  static plat::TOwned<TXMLNodes> UpdateTree(const AnsiString& content,
                                            std::initializer_list<std::pair<const char*, const char*>> programs) {
    plat::TOwned<TXMLNodes> tree(plat::Construct<TXMLNodes>("update"));
    tree->SetContent(content);
    tree->NodeByName("Info", true)->SetContent("описание");
    for (const auto& [title, text] : programs) tree->NodeByName("programs", true)->NodeByName(title, true)->SetContent(text);
    return tree;
  }
};

TEST_F(RunnerServiceTest, ExecProgramWritesTheFinalValuesBack) {
  const Integer doubler = AddSource("Удвоить", Doubler);
  struct Case {
    const char* Name;
    TVariant In;
    std::vector<TVariant> Out;
  };
  const Case cases[] = {
      {"scalar", TVariant(21), {Int64{42}}},
      {"array longer than the parameters", VarArrayOf({TVariant(5), TVariant(1)}), {Int64{10}, TVariant()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TVariant params = c.In;
    TVariant result;
    Machine()->ExecProgram(result, Session.Get(), doubler, params);
    EXPECT_EQ(c.In.IsArray() ? "5" : "21", result.AsString());
    for (size_t k = 0; k < c.Out.size(); ++k) {
      const TVariant got = params.IsArray() ? plat::VarArrayGet(params, {static_cast<Integer>(k)}) : params;
      EXPECT_EQ(c.Out[k].IsEmpty(), got.IsEmpty()) << k;
      if (!c.Out[k].IsEmpty()) EXPECT_EQ(c.Out[k].AsInt64(), got.AsInt64()) << k;
    }
  }
  TVariant none = TVariant::Null();
  TVariant result = AnsiString("старое");
  Machine()->ExecProgram(result, Session.Get(), 0, none);
  EXPECT_TRUE(result.IsEmpty()) << "no program: an empty answer";
}

TEST_F(RunnerServiceTest, ProgramTextsRunAsTemporaryProgramsAndACompileErrorRaises) {
  TVariant params = VarArrayOf({TVariant(4)});
  TVariant result;
  Machine()->ExecProgramText(result, Session.Get(), params, "П(А: целое): целое; начало П := А * 10; А := 1; конец");
  EXPECT_EQ(40, result.AsInt64());
  EXPECT_EQ(1, plat::VarArrayGet(params, {0}).AsInt64());
  TVariant kept = VarArrayOf({TVariant(4)});
  try {
    Machine()->ExecProgramText(result, Session.Get(), kept, "П: целое; начало П := НетТакого; конец");
    ADD_FAILURE() << "a text that does not compile ran";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string::npos, std::string(error.what()).find("Ошибка компиляции скрипта")) << error.what();
  }
  EXPECT_EQ(4, plat::VarArrayGet(kept, {0}).AsInt64()) << "the parameters stay as they were";
}

TEST_F(RunnerServiceTest, TitlesCountsProcessorsAndNilArguments) {
  const Integer doubler = AddSource("Удвоить", Doubler);
  const Integer untitled = AddSource("", "П: целое; начало П := 1; конец");
  EXPECT_EQ("", Machine()->GetProgramTitle(0));
  EXPECT_EQ("Удвоить", Machine()->GetProgramTitle(doubler));
  EXPECT_EQ("Несуществующая программа (" + std::to_string(untitled) + ")", Machine()->GetProgramTitle(untitled));
  EXPECT_EQ("Несуществующая программа (99999)", Machine()->GetProgramTitle(99999));
  Machine()->SetProgramTitle(Session.Get(), untitled, "Названная");
  EXPECT_EQ(untitled, Machine()->FindProgramByTitle("Названная"));
  EXPECT_EQ(0, Machine()->FindProgramByTitle("Нет такой"));

  EXPECT_EQ(1, Machine()->GetMainParamCount(Session.Get(), doubler));
  EXPECT_EQ(0, Machine()->GetMainParamCount(Session.Get(), 99999));

  const Integer processors = qrv::abl::TProcessor::InstanceCount();
  {
    TComPtr<qrv::IProcessor> processor;
    ASSERT_TRUE(Machine()->CreateProcessor(Session.Get(), doubler, processor));
    ASSERT_TRUE(processor);
    EXPECT_EQ(processors + 1, qrv::abl::TProcessor::InstanceCount());
  }
  EXPECT_EQ(processors, qrv::abl::TProcessor::InstanceCount()) << "freed by its last reference";
  TComPtr<qrv::IProcessor> none;
  EXPECT_FALSE(Machine()->CreateProcessor(Session.Get(), 99999, none));
  EXPECT_FALSE(none);

  EXPECT_FALSE(Machine()->InstallUpdate(Session.Get(), nullptr, nullptr));
  EXPECT_FALSE(Updater()->ExportConfigObject(Session.Get(), nullptr, doubler, nullptr));
  EXPECT_EQ(0, Updater()->ImportConfigObject(Session.Get(), nullptr, "Удвоить"));
  EXPECT_FALSE(Updater()->ImportConfigNodes(Session.Get(), nullptr));
  EXPECT_TRUE(Machine()->StopPrograms(Session.Get()));
  Machine()->SetGlobalParam(Session.Get(), "Ключ", 17);
  EXPECT_EQ(17, Runner->GetGlobalParam("Ключ"));
}

TEST_F(RunnerServiceTest, ObjectTypesAreListedOneRowEach) {
  EXPECT_FALSE(Machine()->ListObjectTypes(nullptr));
  plat::TOwned<qrv::TDataList> types(plat::Construct<qrv::TDataList>());
  using qrv::NewSector;
  types->AddSectors({NewSector("Name", qrv::sdtChar, 64), NewSector("Index", qrv::sdtInt), NewSector("Parent", qrv::sdtInt),
                     NewSector("Unused", qrv::sdtInt), NewSector("Info", qrv::sdtInt)});
  types->Open();
  ASSERT_TRUE(Machine()->ListObjectTypes(types.get()));
  ASSERT_GT(types->Count(), 1);
  std::set<AnsiString> names;
  for (Integer i = 0; i < types->Count(); ++i) names.insert(types->GetSector(0)->GetBufString(types->Records(i)));
  EXPECT_EQ(1u, names.count("Список")) << "a type of the built-in library";
}

TEST_F(RunnerServiceTest, TheCommandTableIgnoresLetterCaseAndLeavesUnknownTokens) {
  AddSource("Удвоить", Doubler);
  struct Case {
    const char* Token;
    const char* Params;
    bool Handled;
    const char* Result;  // the reply's "Result" value
  };
  const Case cases[] = {
      {"ExecABLProgram", "Name=Удвоить,Params=21", true, "21"},
      {"execablprogram", "Name=Удвоить,Params=4", true, "4"},
      {"ExecABLProgram", "Name=Нет такой", true, "<no reply>"},
      {"GetParamDialog", "", true, "<no reply>"},
      {"GetExecuteInfo", "", true, "<no reply>"},
      {"StopProcess", "Path=никакой", true, "<no reply>"},
      {"NoSuchCommand", "", false, "<no reply>"},
      {"RunProgram", "", false, "<no reply>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Token);
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams("programs", c.Token, c.Params));
    EXPECT_EQ(c.Handled, Module->HandleRequest(Session.Get(), request.get()) != 0);
    EXPECT_EQ(c.Result, ResultValue(request.get(), "Result"));
  }
}

TEST_F(RunnerServiceTest, ABodyIsLentToTheProgramAndComesBackAsItWasLeft) {
  const Integer marker = AddSource("Метка", Marker);
  qrv::TXMLNodes body("Тело");
  body.SetValue("Было", "да");
  TRequestPtr binary = Command("ExecABLProgram", "ProgID=" + std::to_string(marker) + ",Binary=1", nullptr, &body);
  qrv::TXMLNodes* reply = binary->NodeByName("Result", false);
  ASSERT_NE(nullptr, reply);
  EXPECT_EQ("да", reply->GetValue("Было"));
  TRequestPtr text = Command("ExecABLProgram", "ProgID=" + std::to_string(marker) + ",Binary=1");
  EXPECT_EQ("1", ResultValue(text.get(), "Result")) << "no body: the result text";
}

TEST_F(RunnerServiceTest, LayoutsListsAndRights) {
  const Integer doubler = AddSource("Удвоить", Doubler);
  TRequestPtr layout = Command("GetTableLayout", "ObjType=2001");
  EXPECT_EQ("8", ResultValue(layout.get(), "Rights"));
  qrv::TXMLNodes* columns = layout->NodeByName("Result\\Columns", false);
  ASSERT_NE(nullptr, columns);
  EXPECT_EQ(2, columns->NodeCount());
  TRequestPtr unknown = Command("GetTableLayout", "Path=нет");
  ASSERT_NE(nullptr, unknown->NodeByName("Result", false));
  EXPECT_FALSE(unknown->NodeByName("Result", false)->GetBoolVal("Result"));

  TRequestPtr list = Command("GetProgramList", "");
  qrv::TXMLNodes* result = list->NodeByName("Result", false);
  ASSERT_NE(nullptr, result);
  ASSERT_EQ(1, result->NodeCount());
  EXPECT_EQ(std::to_string(doubler), result->GetNode(0)->GetValue("ID"));
  EXPECT_EQ("Удвоить", result->GetNode(0)->GetValue("Title"));
  EXPECT_NE(0.0, result->GetNode(0)->Value()) << "the time it was made";

  TComPtr<TRunnerSession> plain = RunnerSession("sidorov");
  for (const char* token : {"ProcessUpdates", "LoadConfigNodes", "LoadABLScript", "RunProgram"}) {
    SCOPED_TRACE(token);
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams("programs", token, ""));
    try {
      Module->HandleRequest(plain.Get(), request.get());
      ADD_FAILURE() << "a plain user was let in";
    } catch (const std::exception& error) {
      EXPECT_STREQ(ablrunner::NoRightsText, error.what());
    }
  }
}

TEST_F(RunnerServiceTest, StopProcessEndsTheRunRegisteredUnderThePath) {
  const Integer loop = AddSource("Цикл", "Р: целое; переменные н: целое; начало пока 1 = 1 делать н := н + 1; Р := н; конец");
  std::atomic<bool> ended{false};
  std::thread run([&] {
    TContextUse use = Module->UseContext(Session.Get());
    if (!Storage()->CanRunProgram(use.Get(), loop)) return;
    const plat::TOwned<TDebugProcessor> processor(use->CreateProcessor(loop, false));
    processor->SetIdentifier("Отчет");
    if (processor->InitProcess()) {
      processor->ExecCode();
      processor->DoneProcess();
    }
    ended = true;
  });
  const bool running = WaitFor([this] { return Runner->TopProcessor() != nullptr; });
  TRequestPtr info = Command("GetExecuteInfo", "");
  EXPECT_EQ(std::to_string(loop), ResultValue(info.get(), "ProgID"));
  Command("StopProcess", "Path=Отчет");
  const bool stopped = running && WaitFor([&ended] { return ended.load(); });
  if (!stopped) Runner->StopPrograms();
  run.join();
  EXPECT_TRUE(running);
  EXPECT_TRUE(stopped) << "the program under the path stopped";
}

TEST_F(RunnerServiceTest, ProgramNodesTravelInConfigurationTrees) {
  const Integer common = AddSource("Прибавить", "Прибавить(А: целое): целое;\r\nОБЩАЯ;\r\nначало Прибавить := А + 1; конец");
  ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), common));
  const plat::TOwned<TXMLNodes> tree(plat::Construct<TXMLNodes>("config"));
  const TComPtr<qrv::IXMLNodes> root = qrv::NodeInterface(tree.get());
  char buffer[256];
  qrv::TText title(buffer, sizeof buffer);
  EXPECT_FALSE(Updater()->ExportConfigObject(Session.Get(), root.Get(), 99999, &title));
  ASSERT_NE(nullptr, tree->NodeByName("programs", false)) << "the programs' node is made";
  ASSERT_TRUE(Updater()->ExportConfigObject(Session.Get(), root.Get(), common, &title));
  EXPECT_EQ("Прибавить", title.AsAnsiString());
  TXMLNodes* node = tree->NodeByName("programs\\Прибавить", false);
  ASSERT_NE(nullptr, node);
  EXPECT_EQ("Прибавить", node->GetValue("ShortName"));
  EXPECT_EQ("abl", node->GetValue("Text$Type"));
  ASSERT_NE(nullptr, node->NodeByName("Params", false));
  EXPECT_EQ("1", node->NodeByName("Params", false)->GetValue("А"));

  // Into a fresh program of another title, then the same node again.
  node->SetName("Прибавить копия");
  tree->NodeByName("programs", false)->SetSortedNodes(false);
  const Integer copy = Updater()->ImportConfigObject(Session.Get(), root.Get(), "Прибавить копия");
  ASSERT_NE(0, copy);
  EXPECT_NE(common, copy);
  EXPECT_TRUE(node->GetBoolVal("Done"));
  EXPECT_EQ(copy, Updater()->ImportConfigObject(Session.Get(), root.Get(), "Прибавить копия")) << "taken once";
  EXPECT_EQ(node->Content(), Storage()->ProgramTextField(copy, "ProgText"));
  EXPECT_EQ("Прибавить", Storage()->ProgramTextField(copy, "ShortName"));

  const plat::TOwned<TXMLNodes> bare(plat::Construct<TXMLNodes>("config"));
  EXPECT_EQ(common, Updater()->ImportConfigObject(Session.Get(), qrv::NodeInterface(bare.get()).Get(), "Прибавить"));
  EXPECT_EQ(0, Updater()->ImportConfigObject(Session.Get(), qrv::NodeInterface(bare.get()).Get(), "Нет такой"));
}

TEST_F(RunnerServiceTest, ATreeWhoseProgramFailsToStoreLeavesNoneOfIt) {
  const Integer existing = AddSource("Первая", "П: целое; начало П := 1; конец");
  const plat::TOwned<TXMLNodes> tree = UpdateTree("", {{"Первая", "П: целое; начало П := 2; конец"},
                                                        {"Вторая", "П: целое; начало П := 3; конец"}});
  // The second program cannot be written: its row is refused by the
  // database.
  Storage()->qmMain()->ExecQuery("create trigger refuse before insert on Programs begin select raise(abort, 'запрещено'); end");
  EXPECT_THROW(Updater()->ImportConfigNodes(Session.Get(), qrv::NodeInterface(tree.get()).Get()), std::exception);
  EXPECT_EQ(0, Storage()->FindProgramByTitle("Вторая"));
  EXPECT_EQ("П: целое; начало П := 1; конец", Storage()->ProgramTextField(existing, "ProgText"));
  TVariant params;
  EXPECT_EQ(1, Runner->ExecABLProgram(existing, params).AsInt64());
  Storage()->qmMain()->ExecQuery("drop trigger refuse");
  Storage()->Open(Project.Get());
  EXPECT_EQ("П: целое; начало П := 1; конец", Storage()->ProgramTextField(existing, "ProgText")) << "nor in the database";
}

TEST_F(RunnerServiceTest, UpdateTreesAreVetoedRecordedAndAskForAReload) {
  std::vector<AnsiString> messages;
  Session->OnClientRequest = [&messages](qrv::IXMLRequest* request) {
    messages.push_back(request->Get_Param("Message"));
    return true;
  };
  struct Case {
    const char* Name;
    const char* Stage;
    bool Installed;
  };
  const Case cases[] = {
      {"no stage program", "", true},
      {"stage 0 says yes", "У(Д: объект; Э: целое): целое; начало У := 0; конец", true},
      {"stage 0 says no", "У(Д: объект; Э: целое): целое; начало У := 1 - Э; конец", false},
  };
  Integer id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const plat::TOwned<TXMLNodes> tree = UpdateTree(c.Stage, {});
    tree->NodeByName("неизвестный", true);
    tree->SetIntVal("ID", ++id);
    EXPECT_EQ(c.Installed, Module->HandleProgramRequest(Session.Get(), tree.get(), nullptr));
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath("Конфигурация\\Обновления\\" + std::to_string(id), qrv::IConfigRegistry::IID));
    EXPECT_EQ(c.Installed ? "ivanov" : "", helper.ReadString("Пользователь"));
  }
  try {
    const plat::TOwned<TXMLNodes> broken = UpdateTree("У: целое; начало У := НетТакого; конец", {});
    Module->HandleProgramRequest(Session.Get(), broken.get(), nullptr);
    ADD_FAILURE() << "a stage program that does not compile was passed over";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string::npos, std::string(error.what()).find("Ошибка компиляции скрипта"));
  }
  // With the common audit the server is not reloaded under the others.
  Project->Settings["CommonAudit"] = "1";
  TReopener reopener;
  Session->Interfaces[qrv::IProjectElement::IID] = &reopener;
  struct Reload {
    const char* Audit;
    bool Reopens;
    const char* Message;
    const char* SessionID;
  };
  const Reload reloads[] = {
      {"1", true, "Обновление установлено, необходимо перезагрузить конфигурацию.", ""},
      {"0", true, "Конфигурация была перезагружена, необходимо перезайти в программу.", "S-2"},
      {"0", false, "", ""},
  };
  for (const Reload& r : reloads) {
    SCOPED_TRACE(std::string(r.Audit) + (r.Reopens ? " reopens" : " fails"));
    Project->Settings["CommonAudit"] = r.Audit;
    reopener.Reopens = r.Reopens;
    const plat::TOwned<TXMLNodes> reload = UpdateTree("", {});
    reload->SetBoolVal("Reload", true);
    messages.clear();
    AnsiString sessionID;
    EXPECT_TRUE(Module->HandleProgramRequest(Session.Get(), reload.get(), &sessionID));
    ASSERT_EQ(1u, messages.size()) << "the message box is asked for in any case";
    EXPECT_EQ(r.Message, messages[0]);
    EXPECT_EQ(r.SessionID, sessionID);
  }
  Session->Interfaces.erase(qrv::IProjectElement::IID);
}

TEST_F(RunnerServiceTest, ProcessUpdatesTakesTheBodyOrAFileTheClientChooses) {
  const plat::TOwned<TXMLNodes> tree = UpdateTree("", {});
  tree->SetIntVal("ID", 7);
  TRequestPtr posted = Command("ProcessUpdates", "", nullptr, tree.get());
  EXPECT_EQ("1", ResultValue(posted.get(), "Result"));

  plat::TMemoryStream file;
  tree->SaveRawStream(&file);
  std::vector<AnsiString> asked;
  Session->OnClientRequest = [&](qrv::IXMLRequest* request) {
    asked.push_back(request->Get_Module() + "~" + request->Get_Token() + ":" + request->Get_Param("FileName"));
    if (request->Get_Token() == "SelectFile") {
      request->CreateResult()->Set_BoolVal("Result", plat::WordTrue);
      request->CreateResult()->Set_Value("FileName", "c:\\обновление.cfg");
      return true;
    }
    request->Get_Handle()->Data()->WriteBuffer(file.Memory(), static_cast<Integer>(file.Size()));
    request->CreateResult();
    return true;
  };
  TRequestPtr chosen = Command("ProcessUpdates", "");
  EXPECT_EQ("1", ResultValue(chosen.get(), "Result"));
  ASSERT_EQ(2u, asked.size());
  EXPECT_EQ("programs~SelectFile:", asked[0]);
  EXPECT_EQ("Client~GetFileStream:c:\\обновление.cfg", asked[1]);

  Session->OnClientRequest = [](qrv::IXMLRequest*) { return false; };
  TRequestPtr cancelled = Command("ProcessUpdates", "");
  EXPECT_EQ("<no reply>", ResultValue(cancelled.get(), "Result"));
}

TEST_F(RunnerServiceTest, LoadConfigNodesStoresTheProgramsOfThePostedTree) {
  const plat::TOwned<TXMLNodes> config = UpdateTree("", {{"Новая", "П: целое; начало П := 5; конец"}});
  qrv::TXMLNodes body("body");
  config->SaveRawStream(body.Data());
  Command("LoadConfigNodes", "", nullptr, &body);
  const Integer made = Storage()->FindProgramByTitle("Новая");
  ASSERT_NE(0, made);
  TVariant params;
  EXPECT_EQ(5, Runner->ExecABLProgram(made, params).AsInt64());
}

}  // namespace
}  // namespace runnertest

namespace runnertest {
namespace {

// Programs that include the module's names: the module is the
// configuration's script module, reached through an alias.
class RunnerNamesTest : public RunnerServiceTest {
 protected:
  void SetUp() override {
    RunnerServiceTest::SetUp();
    Project->Modules.push_back({plat::StringToGUID(ablrunner::ABLRunnerCLSID),
                                TComPtr<plat::IInterface>(static_cast<qrv::IProjectModule*>(Module.get()))});
    Storage()->Aliases()->CreateNode("Программы")->SetTextStr(ablrunner::ABLRunnerCLSID);
  }
  // The module goes with the fixture's own holder, not with the
  // configuration's list.
  void TearDown() override {
    const plat::TGUID clsid = plat::StringToGUID(ablrunner::ABLRunnerCLSID);
    auto& modules = Project->Modules;
    modules.erase(std::remove_if(modules.begin(), modules.end(), [&clsid](const auto& bound) { return bound.ClassID == clsid; }),
                  modules.end());
    RunnerServiceTest::TearDown();
  }
  TVariant RunSource(const AnsiString& title, const AnsiString& body) {
    const Integer id = AddSource(title, "включить \"Программы\";\r\n" + body);
    TVariant params;
    return Runner->ExecABLProgram(id, params);
  }
};

TEST_F(RunnerNamesTest, CommonProgramsConvertTheCallersValuesBothWays) {
  for (const Integer common :
       {AddSource("Текстом", "Текстом(С: строка): строка;\r\nОБЩАЯ;\r\nначало Текстом := С; С := '7'; конец"),
        AddSource("Целым", "Целым(Ц: целое): целое;\r\nОБЩАЯ;\r\nначало Целым := Ц; конец")})
    ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), common));
  struct Case {
    const char* Name;
    const char* Body;
    const char* Result;
  };
  const Case cases[] = {
      {"integer into text", "П: строка; переменные ч: целое; начало ч := 42; П := Текстом(ч); конец", "42"},
      {"2.5 to the even 2", "П: целое; переменные д: дробное; начало д := 2.5; П := Целым(д); конец", "2"},
      {"3.5 to the even 4", "П: целое; переменные д: дробное; начало д := 3.5; П := Целым(д); конец", "4"},
  };
  Integer n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Result, RunSource("Вызов " + std::to_string(++n), c.Body).AsString());
  }
}

TEST_F(RunnerNamesTest, AnUpdateTreeReachesTheModuleThatItNames) {
  const plat::TOwned<TXMLNodes> tree = UpdateTree("", {{"Удвоитель", Doubler}});
  ASSERT_TRUE(Module->HandleProgramRequest(Session.Get(), tree.get(), nullptr));
  const Integer stored = Storage()->FindProgramByTitle("Удвоитель");
  ASSERT_NE(0, stored);
  TVariant params(21);
  TVariant result;
  Machine()->ExecProgram(result, Session.Get(), stored, params);
  EXPECT_EQ(42, params.AsInt64());
}

TEST_F(RunnerNamesTest, TheWebClientsNamesAndChoices) {
  const Integer first = AddSource("Расчет отпуска", "П: целое; начало П := 1; конец");
  const Integer second = AddSource("Расчет премии", "П: целое; начало П := 2; конец");
  qrv::TObjectValueInfo info;
  info.ObjType = 2001;
  info.ObjID = first;
  EXPECT_EQ("Расчет отпуска", Module->OnGetObjectName(Module.get(), Session.Get(), info));
  info.ObjType = 1390;
  info.ObjID = 0;
  EXPECT_EQ("Стандартные функции и объекты", Module->OnGetObjectName(Module.get(), Session.Get(), info));

  qrv::TXMLNodes both("values");
  EXPECT_EQ(-1, Module->OnSetObjectName(Module.get(), Session.Get(), 2001, 0, "расчет", qrv::NodeInterface(&both).Get()));
  EXPECT_EQ(2, both.Count()) << "both titles are offered";
  qrv::TXMLNodes one("values");
  EXPECT_EQ(second, Module->OnSetObjectName(Module.get(), Session.Get(), 2001, 0, "премии", qrv::NodeInterface(&one).Get()));
  EXPECT_EQ(first, Module->OnSetObjectName(Module.get(), Session.Get(), 2001, 0, "Расчет отпуска", nullptr));
  EXPECT_EQ(-1, Module->OnSetObjectName(Module.get(), Session.Get(), 7, 0, "Расчет отпуска", nullptr));

  TRequestPtr request(qrv::TXMLRequest::CreateWithParams("programs", "GetDialogParams", ""));
  EXPECT_TRUE(Module->OnGetDialogParams(Module.get(), Session.Get(), 2001, request.get()));
  EXPECT_EQ("HandleTable", ResultValue(request.get(), "Token"));
  EXPECT_EQ("2001", request->GetNodeValue("Result\\Params", "ObjType"));
}

}  // namespace
}  // namespace runnertest
