// The script module as other modules and clients use it: the machine
// service, the "programs" commands, update trees and programs carried in
// configuration trees.
#include "RunnerFixture.h"

#include "ABLErrors.h"
#include "CfgRegistry.h"
#include "FakeConfigurator.h"
#include "CodePage.h"
#include "PrjDataMan.h"
#include "PrjObjects.h"
#include "ProgramTokens.h"
#include "ProcessorItf.h"
#include "RegistryX.h"
#include "UText.h"
#include "XMLRequest.h"
#include "XMLTreeItf.h"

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
  // When false, the request is turned down with 0 and no result node, which is how a test makes
  // the reopening fail.
  bool Reopens = true;
  Integer Version() override { return 0; }
  // Answers just one request, "ReopenProject" with its "Updates" flag set; anything else returns 0
  // without a result. The "S-2" put into the reply is the new session's identifier that
  // UpdateTreesAreVetoedRecordedAndAskForAReload expects to get back through HandleProgramRequest.
  WordBool HandleRequest(qrv::IClientSession*, qrv::IXMLRequest* request) override {
    if (!Reopens || request->Get_Token() != "ReopenProject" || !request->Get_BoolPrm("Updates")) return 0;
    request->CreateResult()->Set_Value("SessionID", "S-2");
    return -1;
  }
  AnsiString GetModuleIdent() override { return AnsiString(); }
  NativeInt GetModuleInfo(Integer) override { return 0; }
  WordBool GetStateInfo(qrv::IXMLNodes*) override { return 0; }
  TComPtr<qrv::IProjectManager> Get_Project() override { return nullptr; }
  // Reference calls count nothing here and answer a constant: the object lives on a test's stack,
  // so its scope decides its lifetime.
  Integer ObjAddRef() override { return -1; }
  Integer ObjRelease() override { return -1; }
};

// Reaches the module from three sides: as the machine service, as the updater of configuration
// trees and through the "programs" commands. Programs are mostly stored as bare text by AddSource,
// so the module's own compilation is exercised rather than the fixture's compiler.
class RunnerServiceTest : public TSessionFixture {
 protected:
  void SetUp() override {
    TSessionFixture::SetUp();
    // The update, load and run commands raise NoRightsText for a plain user, as
    // LayoutsListsAndRights shows, so the shared session has to be an administrator's.
    Session->Admin = true;
  }
  // This pointer and the updater's below are borrowed from the fixture's Module and end with it in
  // StopModule; they must not be kept beyond a test body.
  qrv::IABLMachine* Machine() { return Module.get(); }
  qrv::IConfigUpdater* Updater() { return Module.get(); }
  // Runs one command and hands back the whole request, because the reply is written into it as
  // nodes. The caller must hold the returned pointer while it reads such nodes. Without a session
  // the fixture's own is used; without a body the request's content is empty.
  TRequestPtr Command(const AnsiString& token, const AnsiString& params, qrv::IClientSession* session = nullptr,
                      const qrv::TXMLNodes* body = nullptr) {
    AnsiString content;
    if (body) {
      plat::TMemoryStream raw;
      body->SaveRawStream(&raw);
      // The size is passed explicitly because the saved tree is binary: a copy that stopped at the
      // first zero byte would cut it short.
      content.assign(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()));
    }
    return Run(Module.get(), session ? session : Session.Get(), token, params, content);
  }
  // A missing "Result" node gives "<no reply>", so a test can tell a command that answered nothing
  // from one that answered an empty value.
  static AnsiString ResultValue(qrv::TXMLRequest* request, const AnsiString& name) {
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    return result ? result->GetValue(name) : AnsiString("<no reply>");
  }
  // A stored program with a text and no code yet.
  Integer AddSource(const AnsiString& title, const AnsiString& text) {
    // The empty text makes AddProgram skip its compile step, so no code is stored with the row.
    // The text is then set through the storage, and the module has to compile it itself when the
    // program is first needed.
    const Integer id = AddProgram(title, "");
    Storage()->SetProgramTextField(Runner.Get(), id, "ProgText", text);
    return id;
  }
  // An update tree: content is its stage program, programs its "programs"
  // child (title and text of each).
  static plat::TOwned<TXMLNodes> UpdateTree(const AnsiString& content,
                                            std::initializer_list<std::pair<const char*, const char*>> programs) {
    // The second argument of NodeByName makes a missing node, so the first program creates
    // "programs" and the later ones join it. With an empty list the loop never runs and the tree
    // has no "programs" child at all. A program's title is its node's name and its text the node's
    // content.
    plat::TOwned<TXMLNodes> tree(plat::Construct<TXMLNodes>("update"));
    tree->SetContent(content);
    tree->NodeByName("Info", true)->SetContent("описание");
    for (const auto& [title, text] : programs) tree->NodeByName("programs", true)->NodeByName(title, true)->SetContent(text);
    return tree;
  }
};

// Checks both answers of a run: the result and the parameters as the program left them. Doubler
// sets its result before it doubles, so 21 gives the text "21" while the parameter comes back as
// 42.
TEST_F(RunnerServiceTest, ExecProgramWritesTheFinalValuesBack) {
  const Integer doubler = AddSource("Удвоить", Doubler);
  struct Case {
    const char* Name;
    TVariant In;
    std::vector<TVariant> Out;
  };
  // Doubler declares one parameter. In the array {5, 1} element 0 is written back as 10, while
  // element 1 belongs to no parameter and comes back empty, not as its old 1. The scalar stays a
  // scalar and is not turned into an array.
  const Case cases[] = {
      {"scalar", TVariant(21), {Int64{42}}},
      {"array longer than the parameters", VarArrayOf({TVariant(5), TVariant(1)}), {Int64{10}, TVariant()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // ExecProgram writes into its parameters, so it works on a copy and the table row keeps the
    // input for the check of the result.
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
  // Starts with a value on purpose: only then does the empty result below show that the call
  // cleared it and did not merely leave it alone.
  TVariant result = AnsiString("старое");
  Machine()->ExecProgram(result, Session.Get(), 0, none);
  EXPECT_TRUE(result.IsEmpty()) << "no program: an empty answer";
}

// A record adapter a module passes a program as an interface is the run's
// to use while it lasts: held then, given back when the run ends.
TEST_F(RunnerServiceTest, AnInterfacePassedToAProgramIsHeldForItsRunOnly) {
  const Integer counter = AddSource("Поля", "П(А: АдаптерДанных): целое; начало П := А.ЧислоПолей; конец");
  plat::TOwned<qrv::TDataManager> table(plat::Construct<qrv::TDataManager>());
  qrv::AddDataField<qrv::TDataField>(table.get(), "A");
  qrv::AddDataField<qrv::TDataField>(table.get(), "B");
  // The adapter stands over the two-field table, so the program's count of fields must be 2. It is
  // a local object of the test, which is why a reference kept after the run would outlive it.
  qrv::TDataSetAdapter adapter(nullptr, table.get(), nullptr);
  TVariant params = VarArrayOf({TVariant(static_cast<plat::IInterface*>(static_cast<qrv::IDataSetHandler*>(&adapter)))});
  TVariant result;
  Machine()->ExecProgram(result, Session.Get(), counter, params);
  EXPECT_EQ(2, result.AsInteger());
  // The argument comes back as the number the program left; no reference
  // is left with the run or the arguments.
  EXPECT_EQ(1, adapter._AddRef());
  // Gives back the reference taken by the check above. That call answers the new count, so its 1
  // means that nobody else held one at that moment.
  adapter._Release();
}

// Objects cross the machine service as bare numbers. A number names an
// object to a run only when the object was made by or lent to the session's
// scripts, so a live list nobody lent is refused, not followed.
TEST_F(RunnerServiceTest, AnObjectNumberNobodyLentIsRefused) {
  const Integer counter = AddSource("Счет", "П(С: Список): целое; начало П := С.Количество; конец");
  qrv::TAnsiStrings list;
  list.Add("строка");
  // The list's address travels as a plain integer, as a module would pass it, and nothing
  // registers or lends it to the run. Compare RunOn below, which names the same kind of number in
  // its lent list.
  TVariant params = VarArrayOf({TVariant(static_cast<Int64>(reinterpret_cast<NativeInt>(&list)))});
  TVariant result;
  AnsiString message;
  // The error is caught so that its text can be compared. If nothing is thrown, message stays
  // empty, the search finds nothing and the test fails as well.
  try {
    Machine()->ExecProgram(result, Session.Get(), counter, params);
  } catch (const std::exception& error) {
    message = error.what();
  }
  EXPECT_NE(AnsiString::npos, message.find("Недопустимая ссылка на объект")) << message;
  EXPECT_EQ(1, list.Count());
}

// With 4 passed in, the first text answers 4 * 10 = 40 and then sets its parameter to 1, so
// element 0 comes back as 1. The second text names an undeclared identifier, so it must raise
// before anything is run or written back.
TEST_F(RunnerServiceTest, ProgramTextsRunAsTemporaryProgramsAndACompileErrorRaises) {
  TVariant params = VarArrayOf({TVariant(4)});
  TVariant result;
  Machine()->ExecProgramText(result, Session.Get(), params, "П(А: целое): целое; начало П := А * 10; А := 1; конец");
  EXPECT_EQ(40, result.AsInt64());
  EXPECT_EQ(1, plat::VarArrayGet(params, {0}).AsInt64());
  TVariant kept = VarArrayOf({TVariant(4)});
  try {
    Machine()->ExecProgramText(result, Session.Get(), kept, "П: целое; начало П := НетТакого; конец");
    // Reached only when no exception came. Without this line a text that compiled by mistake would
    // pass unnoticed, since the check of the message sits in the handler.
    ADD_FAILURE() << "a text that does not compile ran";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string::npos, std::string(error.what()).find("Ошибка компиляции скрипта")) << error.what();
  }
  EXPECT_EQ(4, plat::VarArrayGet(kept, {0}).AsInt64()) << "the parameters stay as they were";
}

TEST_F(RunnerServiceTest, TitlesCountsProcessorsAndNilArguments) {
  const Integer doubler = AddSource("Удвоить", Doubler);
  // A row that exists but has an empty title. GetProgramTitle answers for it just as for the
  // unknown key 99999, with the "Несуществующая программа" text and the key, while key 0 gives an
  // empty title.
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

  // Processors may already be alive at this point, so the count is taken as a base and the checks
  // below compare against it instead of against a fixed number.
  const Integer processors = qrv::abl::TProcessor::InstanceCount();
  {
    // The pointer lives in its own block so that its reference is dropped before the count is
    // taken again.
    TComPtr<qrv::IProcessor> processor;
    ASSERT_TRUE(Machine()->CreateProcessor(Session.Get(), doubler, processor));
    ASSERT_TRUE(processor);
    EXPECT_EQ(processors + 1, qrv::abl::TProcessor::InstanceCount());
  }
  EXPECT_EQ(processors, qrv::abl::TProcessor::InstanceCount()) << "freed by its last reference";
  // A missing program must leave the pointer empty besides answering false, so that a caller who
  // tests either one sees the failure.
  TComPtr<qrv::IProcessor> none;
  EXPECT_FALSE(Machine()->CreateProcessor(Session.Get(), 99999, none));
  EXPECT_FALSE(none);

  // Nil trees are refused quietly with false or 0 and raise nothing. The title given to
  // ImportConfigObject does exist, yet the answer is 0: without a tree the title is not even
  // looked up, unlike with an empty tree in ProgramNodesTravelInConfigurationTrees.
  EXPECT_FALSE(Machine()->InstallUpdate(Session.Get(), nullptr, nullptr));
  EXPECT_FALSE(Updater()->ExportConfigObject(Session.Get(), nullptr, doubler, nullptr));
  EXPECT_EQ(0, Updater()->ImportConfigObject(Session.Get(), nullptr, "Удвоить"));
  EXPECT_FALSE(Updater()->ImportConfigNodes(Session.Get(), nullptr));
  EXPECT_TRUE(Machine()->StopPrograms(Session.Get()));
  // Set through the machine service by session and read through Runner: both reach the same
  // context, because that context belongs to the session.
  Machine()->SetGlobalParam(Session.Get(), "Ключ", 17);
  EXPECT_EQ(17, Runner->GetGlobalParam("Ключ"));
}

TEST_F(RunnerServiceTest, ObjectTypesAreListedOneRowEach) {
  EXPECT_FALSE(Machine()->ListObjectTypes(nullptr));
  plat::TOwned<qrv::TDataList> types(plat::Construct<qrv::TDataList>());
  using qrv::NewSector;
  // The order matters: the names are read below as sector 0, so "Name" has to stay first.
  types->AddSectors({NewSector("Name", qrv::sdtChar, 64), NewSector("Index", qrv::sdtInt), NewSector("Parent", qrv::sdtInt),
                     NewSector("Unused", qrv::sdtInt), NewSector("Info", qrv::sdtInt)});
  types->Open();
  ASSERT_TRUE(Machine()->ListObjectTypes(types.get()));
  ASSERT_GT(types->Count(), 1);
  std::set<AnsiString> names;
  for (Integer i = 0; i < types->Count(); ++i) names.insert(types->GetSector(0)->GetBufString(types->Records(i)));
  EXPECT_EQ(1u, names.count("Список")) << "a type of the built-in library";
}

// Every token of the table that has a command answers true and leaves
// that command's trace in the reply, whatever its letter case; a token of
// the table missing below must be one without a handler, so a handler
// added later cannot go untested.
TEST_F(RunnerServiceTest, TheCommandTableIgnoresLetterCaseAndLeavesUnknownTokens) {
  // The key is needed as text twice over, inside the parameter strings and as the expected "ID" of
  // the program list; c_str() in the table relies on this string living to the end of the test.
  const std::string doubler = std::to_string(AddSource("Удвоить", Doubler));
  struct Case {
    const char* Token;
    std::string Params;
    bool Handled;
    const char* Result;  // the value Name of the reply's node Node
    const char* Name = "Result";
    const char* Node = "Result";
  };
  // The rows run in order on one session and one storage. An expected "<no reply>" means that the
  // node is missing, an expected empty string that the node is there without the value. The first
  // row expects "21" and not 42, because the reply carries the program's result and not the
  // changed parameter.
  const Case cases[] = {
      {"ExecABLProgram", "Name=Удвоить,Params=21", true, "21"},
      {"execablprogram", "Name=Удвоить,Params=4", true, "4"},
      {"ExecABLProgram", "Name=Нет такой", true, "<no reply>"},
      {"GetExecuteInfo", "", true, "<no reply>"},
      {"HandleTable", "ObjType=7", true, "<no reply>"},
      {"HANDLETABLE", "Path=нет", true, "<no reply>"},
      {"StopProcess", "Path=никакой", true, "<no reply>"},
      {"GetTableLayout", "ObjType=2001", true, "8", "Rights"},
      {"gettablelayout", "Path=нет", true, ""},
      {"GetGroupTree", "Path=нет,GroupID=0", true, "<no reply>"},
      {"GetProgramList", "", true, doubler.c_str(), "ID", "Result\\Item"},
      {"ProcessUpdates", "", true, "<no reply>"},
      {"LoadConfigNodes", "", true, "<no reply>"},
      {"OpenDebugProgram", "ProgID=5", true, "5", "ProgID"},
      {"LoadABLScript", "ProgID=" + doubler, true, "Удвоить", "Title"},
      {"SaveABLScript", "ProgID=" + doubler, true, "<no reply>"},
      {"CompileABLScript", "ProgID=" + doubler, true, "1"},
      {"GenerateProgramKey", "User=1", true, "65001", "ProgID"},
      {"GetABLScriptPrompt", "ProgID=" + doubler, true, "<no reply>"},
      {"ParamCollapsed", "Path=Диалог,ID=1,Collapsed=1", true, "<no reply>"},
      {"ChangePropIndex", "Path=Диалог,ID=1,OldIndex=0,NewIndex=1", true, "<no reply>"},
      {"FixParamHistory", "Path=Диалог", true, ""},
      {"GetParamDialog", "Path=Диалог,History=-1", true, "Отчёт", "Title"},
      {"getparamdialog", "Path=Диалог", true, "Отчёт", "Title"},
      {"EditParamProperty", "Path=Диалог,ID=7,ProgID=0", true, "<no reply>"},
      {"GetParamValues", "Path=Диалог,ID=7", true, "<no reply>"},
      {"HandleSamples", "Path=Диалог,Command=list", true, ""},
      {"SetParamProperty", "Path=Диалог,ID=0,Value=x", true, "<no reply>"},
      {"GetParamHistory", "Path=Диалог,ID=1", true, "<no reply>"},
      {"SetParamHistory", "Path=Диалог,ID=1", true, "<no reply>"},
      {"GetParamObjectText", "ObjType=5,ObjRef=3", true, "3", "Text"},
      {"SetParamObjectText", "ObjType=5,Text=12", true, "12", "ObjRef"},
      {"DialogButtonClick", "Path=Диалог,ProgID=1,ID=1", true, ""},
      {"dialogbuttonclick", "Path=Диалог", true, ""},
      {"NoSuchCommand", "", false, "<no reply>"},
      {"RunProgram", "", true, "<no reply>"},
  };
  // Gives the dialog "Диалог" a title before the loop, so that both spellings of GetParamDialog
  // have something to bring back.
  Runner->GetParamNodes("Диалог")->SetValue("Title", "Отчёт");
  std::set<AnsiString> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Token);
    // The request is built by hand and passed straight to HandleRequest, because the returned flag
    // is part of what is checked here.
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams("programs", c.Token, c.Params));
    // The comparison with 0 turns the WordBool into a plain bool first; true is -1 in these
    // sources, so comparing it directly with c.Handled would not do.
    EXPECT_EQ(c.Handled, Module->HandleRequest(Session.Get(), request.get()) != 0);
    qrv::TXMLNodes* node = request->NodeByName(c.Node, false);
    EXPECT_EQ(c.Result, node ? node->GetValue(c.Name) : AnsiString("<no reply>"));
    // Tokens are gathered in upper case, so "HandleTable" and "HANDLETABLE" count as one and match
    // the command list whatever its spelling.
    covered.insert(plat::AnsiUpperCase(c.Token));
  }
  for (const char* token : qrv::ProgramCommands) {
    if (covered.count(plat::AnsiUpperCase(token)) != 0) continue;
    SCOPED_TRACE(token);
    TRequestPtr request(qrv::TXMLRequest::CreateWithParams("programs", token, ""));
    EXPECT_FALSE(Module->HandleRequest(Session.Get(), request.get())) << "a handled token missing from the table";
  }
}

// The server's bound on texts holds for every run of a session, though the
// session's context reads it only once.
TEST_F(RunnerServiceTest, TheServersTextBoundHoldsForEachRun) {
  // Ten passes append ten characters each, so an unbounded run returns 100. Under the bound of 64
  // the text still fits after six passes with 60, and the seventh would bring it to 70, so the run
  // must end in an exception.
  const Integer grower = AddSource("Рост", "П: строка; переменные н: целое; начало н := 0; пока н < 10 делать "
                                            "начало П := П + '0123456789'; н := н + 1; конец; конец");
  TComPtr<TRunnerSession> bounded = RunnerSession("petrov");
  // Has to be set before Context is called: the context reads the setting once, and a later change
  // would not reach it.
  bounded->ServerSettings["ABLMaxTextSize"] = "64";
  TContextUse context = Context(bounded.Get());
  // The second pass is the point of the test: the bound must still hold after a first run that
  // ended in an exception.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    TVariant params;
    EXPECT_THROW(context->ExecABLProgram(grower, params), std::exception);
  }
  TVariant params;
  EXPECT_EQ(100u, Runner->ExecABLProgram(grower, params).AsString().size()) << "a session without the bound";
}

TEST_F(RunnerServiceTest, ABodyIsLentToTheProgramAndComesBackAsItWasLeft) {
  const Integer marker = AddSource("Метка", Marker);
  qrv::TXMLNodes body("Тело");
  body.SetValue("Было", "да");
  // The program returns 1 and leaves the tree as it is. With "Binary=1" and a body the reply is
  // that tree, recognised by its "Было" value, and not the 1; the run without a body below falls
  // back to the result.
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
  // An unknown path is still answered: the reply has its "Result" node, but the value in it reads
  // as false.
  TRequestPtr unknown = Command("GetTableLayout", "Path=нет");
  ASSERT_NE(nullptr, unknown->NodeByName("Result", false));
  EXPECT_FALSE(unknown->NodeByName("Result", false)->GetBoolVal("Result"));

  TRequestPtr list = Command("GetProgramList", "");
  qrv::TXMLNodes* result = list->NodeByName("Result", false);
  ASSERT_NE(nullptr, result);
  // The database was made for this test and holds the one program stored above, so a single row is
  // expected and can be read by index.
  ASSERT_EQ(1, result->NodeCount());
  EXPECT_EQ(std::to_string(doubler), result->GetNode(0)->GetValue("ID"));
  EXPECT_EQ("Удвоить", result->GetNode(0)->GetValue("Title"));
  EXPECT_NE(0.0, result->GetNode(0)->Value()) << "the time it was made";

  // Admin is left unset on this session, which makes it a plain user.
  TComPtr<TRunnerSession> plain = RunnerSession("sidorov");
  // The requests carry no parameters at all, so the refusal must depend on the user and not on
  // what was asked for. The same four tokens pass for the administrator in the command table test.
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
  // The condition is always true, so this program never ends by itself; the test must stop it on
  // every path or the join below would wait forever.
  const Integer loop = AddSource("Цикл", "Р: целое; переменные н: целое; начало пока 1 = 1 делать н := н + 1; Р := н; конец");
  // Written by the running thread and polled by the test's, hence atomic.
  std::atomic<bool> ended{false};
  // The loop runs as a common program called under the name "Отчет".
  std::thread run([&] {
    // The thread takes its own use of the session's context, so the context is held for as long as
    // the loop runs in it, independently of Runner.
    TContextUse use = Module->UseContext(Session.Get());
    const plat::TOwned<TDebugProcessor> caller(use->CreateProcessor(0, false));
    Module->ExecCommonProgram(*use.Get(), loop, caller->Itf(), 0, "Отчет");
    ended = true;
  });
  // Waits until the loop is really on the processor stack. A stop sent earlier would find nothing
  // under the path and the loop would start afterwards.
  const bool running = WaitFor([this] { return Runner->TopProcessor() != nullptr; });
  TRequestPtr info = Command("GetExecuteInfo", "");
  // This must stay an EXPECT: an ASSERT would return from the test with the thread still joinable,
  // and destroying a joinable std::thread terminates the whole test process.
  EXPECT_EQ(std::to_string(loop), ResultValue(info.get(), "ProgID"));
  Command("StopProcess", "Path=Отчет");
  const bool stopped = running && WaitFor([&ended] { return ended.load(); });
  // The way out when StopProcess did not work: all of the session's programs are stopped so that
  // the join can return, and the failure is reported after it.
  if (!stopped) Runner->StopPrograms();
  run.join();
  EXPECT_TRUE(running);
  EXPECT_TRUE(stopped) << "the program under the path stopped";
}

TEST_F(RunnerServiceTest, ProgramNodesTravelInConfigurationTrees) {
  const Integer common = AddSource("Прибавить", "Прибавить(А: целое): целое;\r\nОБЩАЯ;\r\nначало Прибавить := А + 1; конец");
  // Compiles the program before it is exported and shows that its text is valid; AddSource alone
  // left it without code.
  ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), common));
  const plat::TOwned<TXMLNodes> tree(plat::Construct<TXMLNodes>("config"));
  const TComPtr<qrv::IXMLNodes> root = qrv::NodeInterface(tree.get());
  // The title is written into this fixed buffer, and title must not be used after the buffer is
  // gone.
  char buffer[256];
  qrv::TText title(buffer, sizeof buffer);
  // An unknown key answers false, but the call has already made the "programs" node by then, so a
  // caller cannot take that node as a sign of success.
  EXPECT_FALSE(Updater()->ExportConfigObject(Session.Get(), root.Get(), 99999, &title));
  ASSERT_NE(nullptr, tree->NodeByName("programs", false)) << "the programs' node is made";
  ASSERT_TRUE(Updater()->ExportConfigObject(Session.Get(), root.Get(), common, &title));
  EXPECT_EQ("Прибавить", title.AsAnsiString());
  TXMLNodes* node = tree->NodeByName("programs\\Прибавить", false);
  ASSERT_NE(nullptr, node);
  EXPECT_EQ("Прибавить", node->GetValue("ShortName"));
  EXPECT_EQ("abl", node->GetValue("Text$Type"));
  ASSERT_NE(nullptr, node->NodeByName("Params", false));
  // The parameter's name is the key and its type the value; 1 stands for an integer, as in
  // UsedProgramsAndDeclaredParametersFillTheGivenLists.
  EXPECT_EQ("1", node->NodeByName("Params", false)->GetValue("А"));

  // Into a fresh program of another title, then the same node again.
  node->SetName("Прибавить копия");
  // The child was renamed where it stands. With sorting off, finding it by its new name does not
  // depend on the order of the children.
  tree->NodeByName("programs", false)->SetSortedNodes(false);
  const Integer copy = Updater()->ImportConfigObject(Session.Get(), root.Get(), "Прибавить копия");
  ASSERT_NE(0, copy);
  EXPECT_NE(common, copy);
  EXPECT_TRUE(node->GetBoolVal("Done"));
  // The first import marked the node "Done" and made the program, so the second call must come
  // back with the same key and not store another copy.
  EXPECT_EQ(copy, Updater()->ImportConfigObject(Session.Get(), root.Get(), "Прибавить копия")) << "taken once";
  EXPECT_EQ(node->Content(), Storage()->ProgramTextField(copy, "ProgText"));
  EXPECT_EQ("Прибавить", Storage()->ProgramTextField(copy, "ShortName"));

  const plat::TOwned<TXMLNodes> bare(plat::Construct<TXMLNodes>("config"));
  // A tree that does not carry the title falls back to the program already stored under it. Only
  // when neither the tree nor the storage knows the title is the answer 0.
  EXPECT_EQ(common, Updater()->ImportConfigObject(Session.Get(), qrv::NodeInterface(bare.get()).Get(), "Прибавить"));
  EXPECT_EQ(0, Updater()->ImportConfigObject(Session.Get(), qrv::NodeInterface(bare.get()).Get(), "Нет такой"));
}

TEST_F(RunnerServiceTest, ATreeWhoseProgramFailsToStoreLeavesNoneOfIt) {
  // Stored beforehand so that the tree's first program changes an existing row, while the second
  // needs a new one. The trigger below refuses inserts alone, so the first change can succeed
  // before the second fails and has to be undone with it.
  const Integer existing = AddSource("Первая", "П: целое; начало П := 1; конец");
  const plat::TOwned<TXMLNodes> tree = UpdateTree("", {{"Первая", "П: целое; начало П := 2; конец"},
                                                        {"Вторая", "П: целое; начало П := 3; конец"}});
  // The second program cannot be written: its row is refused by the
  // database.
  Storage()->qmMain()->ExecQuery("create trigger refuse before insert on Programs begin select raise(abort, 'запрещено'); end");
  EXPECT_THROW(Updater()->ImportConfigNodes(Session.Get(), qrv::NodeInterface(tree.get()).Get()), std::exception);
  EXPECT_EQ(0, Storage()->FindProgramByTitle("Вторая"));
  EXPECT_EQ("П: целое; начало П := 1; конец", Storage()->ProgramTextField(existing, "ProgText"));
  // The text alone would not show everything: running the program proves that the code in use is
  // the old one too, since the refused text would answer 2.
  TVariant params;
  EXPECT_EQ(1, Runner->ExecABLProgram(existing, params).AsInt64());
  Storage()->qmMain()->ExecQuery("drop trigger refuse");
  // Opening the storage again reads the programs from the database, so the check after it no
  // longer sees what memory held.
  Storage()->Open(Project.Get());
  EXPECT_EQ("П: целое; начало П := 1; конец", Storage()->ProgramTextField(existing, "ProgText")) << "nor in the database";
}

// A stage program is called with the stage number as its second parameter, and a nonzero answer at
// stage 0 refuses the update. "1 - Э" gives 1 at stage 0, hence the refusal; the program that
// returns 0 lets the update in.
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
    // A child that no module answers to must not hinder the update: the first two rows are
    // installed in spite of it.
    tree->NodeByName("неизвестный", true);
    // Each row gets an ID of its own, 1 to 3, so each one writes its own registry path and cannot
    // read the record of the row before.
    tree->SetIntVal("ID", ++id);
    EXPECT_EQ(c.Installed, Module->HandleProgramRequest(Session.Get(), tree.get(), nullptr));
    qrv::TRegistryHelper helper(Project.Get());
    // The path must open for a refused update as well: the attempt is recorded in any case, and an
    // empty user is what marks it as not installed.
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
  // Registered in the session by address while it lives on this test's stack, so the entry has to
  // be removed again before the test ends.
  TReopener reopener;
  Session->Interfaces[qrv::IProjectElement::IID] = &reopener;
  struct Reload {
    const char* Audit;
    bool Reopens;
    const char* Message;
    const char* SessionID;
  };
  // With the common audit on, the user is told to reload and no session comes back. With it off,
  // the configuration is reopened and the new session's identifier is returned. A failed reopening
  // gives an empty message and no identifier, yet the update itself still counts as installed.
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
    // Drops what earlier rows left, so that exactly one message per row can be demanded.
    messages.clear();
    AnsiString sessionID;
    EXPECT_TRUE(Module->HandleProgramRequest(Session.Get(), reload.get(), &sessionID));
    ASSERT_EQ(1u, messages.size()) << "the message box is asked for in any case";
    EXPECT_EQ(r.Message, messages[0]);
    EXPECT_EQ(r.SessionID, sessionID);
  }
  // Takes the stack object's address out of the session before TearDown, which still works with
  // the session.
  Session->Interfaces.erase(qrv::IProjectElement::IID);
}

// A script hands the saved tree over in a buffer and hears the verdict.
TEST_F(RunnerServiceTest, ScriptsInstallUpdatesSavedInABuffer) {
  // Goes through AddProgram, so the fixture's compiler and the built-in library's names turn the
  // text into code, unlike the programs of AddSource.
  const Integer installer = AddProgram("Установка", "П(Б: Буфер): целое; начало П := УстановитьОбновления(Б); конец");
  // The first row has no stage program and is installed; the second answers 1 - 0 = 1 at stage 0
  // and is refused. The script returns this verdict as 1 or 0.
  const struct {
    const char* Stage;
    Integer ID;
    Integer Answer;
  } cases[] = {{"", 31, 1}, {"У(Д: объект; Э: целое): целое; начало У := 1 - Э; конец", 32, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ID);
    const plat::TOwned<TXMLNodes> tree = UpdateTree(c.Stage, {});
    tree->SetIntVal("ID", c.ID);
    plat::TMemoryStream package;
    tree->SaveRawStream(&package);
    TVariant params(static_cast<plat::Int64>(reinterpret_cast<NativeInt>(&package)));
    // The buffer goes in as a number, and the list at the end lends the object behind it to the
    // run. Without that the number would be refused, as in AnObjectNumberNobodyLentIsRefused.
    EXPECT_EQ(c.Answer, Runner->ExecABLProgram(installer, params, {&package}).AsInteger());
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath("Конфигурация\\Обновления\\" + std::to_string(c.ID), qrv::IConfigRegistry::IID));
    EXPECT_EQ(c.Answer ? "ivanov" : "", helper.ReadString("Пользователь"));
  }
  // Number 0 is a nil buffer. The script must get 0 for it and no exception.
  TVariant none(static_cast<plat::Int64>(0));
  EXPECT_EQ(0, Runner->ExecABLProgram(installer, none).AsInteger()) << "no buffer, nothing installed";
}

TEST_F(RunnerServiceTest, ProcessUpdatesTakesTheBodyOrAFileTheClientChooses) {
  const plat::TOwned<TXMLNodes> tree = UpdateTree("", {});
  tree->SetIntVal("ID", 7);
  // With a body the update is taken from the request itself; the client is asked for a file only
  // when the body is empty, as below.
  TRequestPtr posted = Command("ProcessUpdates", "", nullptr, tree.get());
  EXPECT_EQ("1", ResultValue(posted.get(), "Result"));

  plat::TMemoryStream file;
  tree->SaveRawStream(&file);
  std::vector<AnsiString> asked;
  // Plays the client in both steps. The first request, "SelectFile", is answered with a file name;
  // the other one gets the saved tree's bytes written into its own data stream, as if that file
  // had been sent.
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
  // The two requests go to different modules, "programs" for the choice and "Client" for the
  // contents, and the name chosen in the first has to arrive in the second.
  EXPECT_EQ("programs~SelectFile:", asked[0]);
  EXPECT_EQ("Client~GetFileStream:c:\\обновление.cfg", asked[1]);

  // A refused request stands for a user who closed the file dialog: the command then ends without
  // a reply node, not with a "0".
  Session->OnClientRequest = [](qrv::IXMLRequest*) { return false; };
  TRequestPtr cancelled = Command("ProcessUpdates", "");
  EXPECT_EQ("<no reply>", ResultValue(cancelled.get(), "Result"));
}

TEST_F(RunnerServiceTest, LoadConfigNodesStoresTheProgramsOfThePostedTree) {
  const plat::TOwned<TXMLNodes> config = UpdateTree("", {{"Новая", "П: целое; начало П := 5; конец"}});
  qrv::TXMLNodes body("body");
  // The tree is packed twice: it is saved into the data of the body node here, and Command then
  // saves that node as the request's content. The command has to unpack both layers to reach the
  // programs.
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
    BindRunnerModule();
    // The chain a script's include line follows: the alias "Программы" gives the module's class,
    // and the class finds the module bound in the configuration. Both steps must be in place
    // before the first program of a test is compiled.
    Storage()->Aliases()->CreateNode("Программы")->SetTextStr(ablrunner::ABLRunnerCLSID);
  }
  // The module is taken out of the configuration first, because the base TearDown frees it and the
  // configuration's entry would then point at a freed object.
  void TearDown() override {
    UnbindRunnerModule();
    RunnerServiceTest::TearDown();
  }
  // Puts the include line in front of the body and runs the program at once with Runner. The title
  // must be new for each call within a test; lent names the objects whose addresses are passed as
  // numbers in params.
  TVariant RunSource(const AnsiString& title, const AnsiString& body, TVariant params = TVariant(),
                     const std::vector<plat::TObject*>& lent = {}) {
    const Integer id = AddSource(title, "включить \"Программы\";\r\n" + body);
    return Runner->ExecABLProgram(id, params, lent);
  }
  // Runs body with the program object of key as its first parameter "Пр"
  // and an object as its second.
  TVariant RunOn(const AnsiString& title, const AnsiString& body, Integer key, plat::TObject* object = nullptr) {
    // Two arguments are passed even when there is no object: the second is then 0, nothing is
    // lent, and bodies that declare the first parameter alone simply ignore it.
    std::vector<plat::TObject*> lent;
    if (object) lent.push_back(object);
    return RunSource(title, body,
                     VarArrayOf({TVariant(static_cast<plat::Int64>(key)),
                                 TVariant(static_cast<plat::Int64>(reinterpret_cast<NativeInt>(object)))}),
                     lent);
  }
  // Calls member of the program object key the way a compiled call does,
  // with an object and an integer argument.
  void CallMember(TDebugProcessor& p, Integer key, Integer member, Pointer object, Int64 flag) {
    // A program object is not a pointer to anything: its key is carried in the pointer field
    // itself and must never be dereferenced.
    p.Obj = reinterpret_cast<Pointer>(static_cast<NativeInt>(key));
    // The arguments are pushed last one first, the integer and then the object. The member's code
    // holds the module's number in its high 16 bits and the member's own number in the low ones,
    // and the final 2 is the number of arguments. GetResult leaves them on the stack, so the two
    // pops restore it.
    p.PushInt(flag);
    p.PushPtr(object);
    p.GetResult(static_cast<Integer>(TpmABLRunner::RunnerModuleID) << 16 | member, 2001, 2);
    p.Pop();
    p.Pop();
  }
  // Numbers the programs that TextMember stores, so that each gets a title of its own.
  Integer Runs = 0;
  // A text member's answer for key.
  AnsiString TextMember(const AnsiString& member, Integer key) {
    return RunOn("Чтение " + std::to_string(++Runs), "П(Пр: Программа): строка; начало П := Пр." + member + "; конец", key)
        .AsString();
  }
};

// Values go into a common program converted to its parameters' types. A
// plain variable handed to a common program, to a program object's run or
// to a function of a used program takes back the value the callee left in
// its parameter, converted to the variable's type; a value of another type
// than the parameter's travels as a copy.
TEST_F(RunnerNamesTest, CommonProgramsConvertTheCallersValuesBothWays) {
  // Both programs are compiled here, ahead of the callers below that refer to them by name.
  for (const Integer common :
       {AddSource("Текстом", "Текстом(С: строка): строка;\r\nОБЩАЯ;\r\nначало Текстом := С; С := '7'; конец"),
        AddSource("Целым", "Целым(Ц: целое): целое;\r\nОБЩАЯ;\r\nначало Целым := Ц; конец")})
    ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), common));
  // The function returns 0 and leaves the doubled value in its parameter, so the 42 expected below
  // can come from the parameter alone.
  AddSource("Библиотека",
            "функция Удвоить(х: целое): целое; общая;\r\nначало х := х * 2; результат := 0; конец;\r\nначало конец");
  struct Case {
    const char* Name;
    const char* Body;
    const char* Result;
  };
  // Halves go to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4. In the row with the
  // result taken, р receives the old '1' and с comes back as '7', which join to "17". The integer
  // variable stays 42 because it was converted to text and passed as a copy; the expression с + ''
  // has no variable to write to, so с stays '1'.
  const Case cases[] = {
      {"integer into text", "П: строка; переменные ч: целое; начало ч := 42; П := Текстом(ч); конец", "42"},
      {"2.5 to the even 2", "П: целое; переменные д: дробное; начало д := 2.5; П := Целым(д); конец", "2"},
      {"3.5 to the even 4", "П: целое; переменные д: дробное; начало д := 3.5; П := Целым(д); конец", "4"},
      {"a text variable comes back", "П: строка; переменные с: строка; начало с := '1'; Текстом(с); П := с; конец",
       "7"},
      {"the result taken too",
       "П: строка; переменные с, р: строка; начало с := '1'; р := Текстом(с); П := р + с; конец", "17"},
      {"an integer variable: a copy", "П: строка; переменные ч: целое; начало ч := 42; Текстом(ч); П := ч; конец",
       "42"},
      {"an expression: nothing comes back",
       "П: строка; переменные с: строка; начало с := '1'; Текстом(с + ''); П := с; конец", "1"},
      {"a used program's function",
       "использовать \"Библиотека\";\r\nП: целое; переменные ч: целое; начало ч := 21; Удвоить(ч); П := ч; конец",
       "42"},
  };
  Integer n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Result, RunSource("Вызов " + std::to_string(++n), c.Body).AsString());
  }
  // "Выполнить" takes any values: the integer variable itself goes, the
  // program gets "42" as text and its "7" comes back as the integer 7.
  const Integer target = AddSource("Цель", "П(С: строка): строка; начало П := С; С := '7'; конец");
  EXPECT_EQ("7", RunOn("Выполнение", "П(Пр: Программа): строка; переменные ч: целое; "
                                     "начало ч := 42; Пр.Выполнить(ч); П := ч; конец",
                       target)
                     .AsString());
}

TEST_F(RunnerNamesTest, AnUpdateTreeReachesTheModuleThatItNames) {
  // The tree is given to the module as a whole update. Because the fixture bound the module in the
  // configuration, the "programs" child finds its way to it and the program is stored.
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
  // Type 2001 is a program and is named by its title. Type 1390 with number 0 is the built-in
  // library, which has a fixed name that needs no row.
  EXPECT_EQ("Расчет отпуска", Module->OnGetObjectName(Module.get(), Session.Get(), info));
  info.ObjType = 1390;
  info.ObjID = 0;
  EXPECT_EQ("Стандартные функции и объекты", Module->OnGetObjectName(Module.get(), Session.Get(), info));

  qrv::TXMLNodes both("values");
  // The typed text is looked for inside the titles without regard to case. "расчет" fits both, so
  // no key is chosen: the answer is -1 and the candidates go into the list. "премии" fits one
  // title and gives its key directly.
  EXPECT_EQ(-1, Module->OnSetObjectName(Module.get(), Session.Get(), 2001, 0, "расчет", qrv::NodeInterface(&both).Get()));
  EXPECT_EQ(2, both.Count()) << "both titles are offered";
  qrv::TXMLNodes one("values");
  EXPECT_EQ(second, Module->OnSetObjectName(Module.get(), Session.Get(), 2001, 0, "премии", qrv::NodeInterface(&one).Get()));
  // A full title needs no list of candidates, so nil may be passed for it. The same text under
  // type 7, which is not this module's, gives -1.
  EXPECT_EQ(first, Module->OnSetObjectName(Module.get(), Session.Get(), 2001, 0, "Расчет отпуска", nullptr));
  EXPECT_EQ(-1, Module->OnSetObjectName(Module.get(), Session.Get(), 7, 0, "Расчет отпуска", nullptr));

  TRequestPtr request(qrv::TXMLRequest::CreateWithParams("programs", "GetDialogParams", ""));
  EXPECT_TRUE(Module->OnGetDialogParams(Module.get(), Session.Get(), 2001, request.get()));
  EXPECT_EQ("HandleTable", ResultValue(request.get(), "Token"));
  EXPECT_EQ("2001", request->GetNodeValue("Result\\Params", "ObjType"));
}

TEST_F(RunnerNamesTest, ProgramObjectsReadTheirRowByKey) {
  const Integer target = AddSource("Цель", "Цель(А: целое; Б: строка): целое;\r\nначало Цель := А + 1; конец");
  Storage()->SetProgramTextField(Runner.Get(), target, "ShortName", "Ц");
  // A temporary program lives in the session's context under a small number and has no row in the
  // storage.
  constexpr Integer temporary = 5;
  Runner->CheckTemporaryProcessor(temporary)->SetProgText("П: целое; начало П := 5; конец");
  struct Case {
    const char* Member;
    Integer Key;
    const char* Text;
  };
  // A negative key reads the same row as the positive one. Key 0 and an unknown key give empty
  // texts and raise nothing. The temporary program has a text but no title or short name, and its
  // text comes back with a line break added at the end.
  const Case cases[] = {
      {"Название", target, "Цель"},
      {"Название", -target, "Цель"},
      {"Идентификатор", target, "Ц"},
      {"Текст", target, "Цель(А: целое; Б: строка): целое;\r\nначало Цель := А + 1; конец"},
      {"Название", 0, ""},
      {"Название", 99999, ""},
      {"Текст", temporary, "П: целое; начало П := 5; конец\r\n"},
      {"Название", temporary, ""},
      {"Идентификатор", temporary, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Member) + " of " + std::to_string(c.Key));
    EXPECT_EQ(c.Text, TextMember(c.Member, c.Key));
  }
  // Argument 1 asks for the time the program was made and 0 for the time it was changed. A
  // temporary program has no row to take a time from and answers 0.
  const char* created = "П(Пр: Программа): дробное; начало П := Пр.Время(1); конец";
  EXPECT_GT(RunOn("Создана", created, target).AsDouble(), 0.0);
  EXPECT_EQ(0.0, RunOn("Создана временная", created, temporary).AsDouble());
  EXPECT_GT(RunOn("Изменена", "П(Пр: Программа): дробное; начало П := Пр.Время(0); конец", target).AsDouble(), 0.0)
      << "its text was set after it was made";
}

TEST_F(RunnerNamesTest, AssigningTheTextCompilesTheProgramAgain) {
  const Integer target = AddSource("Цель", "П: целое; начало П := 1; конец");
  ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), target));
  // Taken after the first check has compiled the program, so that the second check can show that
  // the count does not move.
  const Integer compiled = Storage()->CompileCount();
  ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), target));
  EXPECT_EQ(compiled, Storage()->CompileCount()) << "the stored code serves";
  RunOn("Правка", "П(Пр: Программа); начало Пр.Текст := 'П: целое; начало П := 2; конец'; "
                  "Пр.Название := 'Новая'; Пр.Идентификатор := 'Нов'; конец", target);
  EXPECT_EQ("Новая", Storage()->ProgramTextField(target, "Title"));
  EXPECT_EQ("Нов", Storage()->ProgramTextField(target, "ShortName"));
  TVariant params;
  // The 2 can come from the new text alone: the old code, had it been kept, would still answer 1.
  EXPECT_EQ(2, Runner->ExecABLProgram(target, params).AsInt64());
  EXPECT_GT(Storage()->CompileCount(), compiled) << "the new text was compiled";

  // For a temporary program the assigned text replaces the old one, while assigning a title is
  // passed over without an error.
  constexpr Integer temporary = 6;
  Runner->CheckTemporaryProcessor(temporary)->SetProgText("старый");
  RunOn("Правка временной", "П(Пр: Программа); начало Пр.Текст := 'новый'; Пр.Название := 'нет'; конец", temporary);
  EXPECT_EQ("новый\r\n", Runner->CheckTemporaryProcessor(temporary)->ProgText());
}

TEST_F(RunnerNamesTest, CompileReportsTheErrorAndDeleteRemovesTheRow) {
  const Integer good = AddSource("Годная", "П: целое; начало П := 1; конец");
  const Integer bad = AddSource("Негодная", "П: целое; начало П := НетТакой(1); конец");
  // Joins the member's answer and the message from its output parameter into one text: "1:" is a
  // success with no message, "0:" followed by text a failure. A compile error thus reaches the
  // script as a value and does not end its run.
  const char* compile = "П(Пр: Программа): строка; переменные о: строка; р: целое; "
                        "начало р := Пр.Компилировать(о); П := ЦелоеВСтроку(р) + ':' + о; конец";
  EXPECT_EQ("1:", RunOn("Компиляция годной", compile, good).AsString());
  const AnsiString failed = RunOn("Компиляция негодной", compile, bad).AsString();
  EXPECT_EQ("0:", failed.substr(0, 2));
  EXPECT_GT(failed.size(), 2u) << "the error's message";
  constexpr Integer temporary = 7;
  Runner->CheckTemporaryProcessor(temporary)->SetProgText("П: целое; начало П := НетТакой(1); конец");
  EXPECT_EQ("0:", RunOn("Компиляция временной", compile, temporary).AsString().substr(0, 2));

  RunOn("Удаление", "П(Пр: Программа); начало Пр.Удалить; конец", bad);
  // The row and the title must both be gone: a title that was still found would lead callers to a
  // program that no longer exists.
  EXPECT_FALSE(Storage()->ProgramExists(bad));
  EXPECT_EQ(0, Storage()->FindProgramByTitle("Негодная"));
  EXPECT_TRUE(Storage()->ProgramExists(good));
}

TEST_F(RunnerNamesTest, UsedProgramsAndDeclaredParametersFillTheGivenLists) {
  const Integer library = AddSource("Библиотека",
                                    "функция Удвоить(х: целое): целое; общая;\r\nначало результат := х * 2; конец;\r\n"
                                    "начало конец");
  const Integer middle = AddSource("Середина",
                                   "использовать \"Библиотека\";\r\nфункция Учетверить(х: целое): целое; общая;\r\n"
                                   "начало результат := Удвоить(х) * 2; конец;\r\nначало конец");
  ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), middle));
  // Not compiled yet when its used programs are asked for in the loop, so the member cannot count
  // on an earlier compilation; it is checked explicitly further down, before its parameters are
  // listed.
  const Integer top = AddSource("Верх", "использовать \"Середина\";\r\nВерх(А: целое; Б: строка): целое;\r\nОБЩАЯ;\r\n"
                                        "начало Верх := Учетверить(А); конец");
  struct Case {
    const char* Name;
    Integer Key;
    Integer Recursive;
    std::vector<Integer> Used;
  };
  // The nearest program comes first: "Верх" uses "Середина", and "Библиотека" is reached through
  // that one, so it appears only with the recursive flag set to 1.
  const Case cases[] = {
      {"one level", top, 0, {middle}},
      {"all levels", top, 1, {middle, library}},
      {"uses nothing", library, 1, {}},
  };
  // No script makes object lists yet: the call is made as a compiled one,
  // which finds the module as a program that includes it does.
  Storage()->CacheImplementator(TpmABLRunner::RunnerModuleID, static_cast<qrv::IImplementator*>(Module.get()));
  const plat::TOwned<TDebugProcessor> caller(Runner->CreateProcessor(0, false));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::TOwned<qrv::TItems> list(plat::Construct<qrv::TItems>());
    // The member takes only the script's live objects: the list is the
    // run's while the call lasts, and stays the test's.
    caller->Itf()->RegisterObject(list.get());
    CallMember(*caller, c.Key, 2006, list.get(), c.Recursive);
    caller->Itf()->UnregisterObject(list.get());
    std::vector<Integer> used;
    // The list holds program keys in the place of object references, so its entries are numbers to
    // read, not pointers to follow.
    for (Integer i = 0; i < list->Count(); ++i) used.push_back(static_cast<Integer>(list->GetRef(i)));
    EXPECT_EQ(c.Used, used);
  }

  ASSERT_TRUE(Storage()->CanRunProgram(Runner.Get(), top));
  qrv::TXMLNodes params("Параметры");
  // An old entry put in on purpose: the count of 2 below would be 3 if the member added to the
  // list without clearing it.
  params.Add("было");
  RunOn("Параметры", "П(Пр: Программа; С: Список); начало Пр.СписокПараметров(С); конец", top, &params);
  ASSERT_EQ(2, params.Count()) << "the list is refilled";
  EXPECT_EQ("А", params.Get(0));
  EXPECT_EQ(1, params.GetObjectValue(0)) << "integer";
  EXPECT_EQ("Б", params.Get(1));
  EXPECT_EQ(3, params.GetObjectValue(1)) << "text";
}

TEST_F(RunnerNamesTest, OpenAsksTheClientsEditorAndTakesTheKeyItAnswers) {
  const Integer target = AddSource("Цель", "П: целое; начало П := 1; конец");
  std::vector<AnsiString> asked;
  AnsiString answer;
  // Plays the client's editor: records what it was asked and answers with the text in answer. An
  // empty answer creates no result, though the request still counts as handled.
  Session->OnClientRequest = [&](qrv::IXMLRequest* request) {
    // The program's text travels in the request's data stream, which is reached through the node
    // class. DataOrNull is used so that a request without data is told apart and gets no empty
    // stream made for it.
    auto* node = dynamic_cast<qrv::TXMLNodes*>(request);
    plat::TMemoryStream* data = node ? node->DataOrNull() : nullptr;
    const AnsiString text = data ? AnsiString(static_cast<const char*>(data->Memory()), static_cast<size_t>(data->Size()))
                                 : AnsiString();
    asked.push_back(request->Get_Module() + "~" + request->Get_Token() + ":" + request->Get_Param("ProgID") + ":" +
                    request->Get_Param("Title") + ":" + text);
    if (!answer.empty()) request->CreateResult()->Set_Value("Result", answer);
    return true;
  };
  struct Case {
    const char* Name;
    Integer Key;
    const char* Text;
    const char* Answer;
    Integer Result;
    const char* Asked;  // nil: the client is not asked
  };
  // A positive key is sent along and stays the result when the client answers nothing. A negative
  // key asks for a new program: "ProgID" goes out empty, and the result is the key the client
  // answers, 77, or 0 without an answer. Key 0 returns 0 before the client is asked.
  const Case cases[] = {
      {"stored, kept", target, "", "", target, ":Заголовок:"},
      {"negative: a new one, answered", -target, "текст", "77", 77, ":Заголовок:текст"},
      {"negative, not answered", -target, "", "", 0, ":Заголовок:"},
      {"no program", 0, "текст", "77", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    asked.clear();
    answer = c.Answer;
    const TVariant result =
        RunOn(AnsiString("Открыть ") + c.Name,
              AnsiString("П(Пр: Программа): Программа; начало П := Пр.Открыть('Заголовок', '") + c.Text + "'); конец",
              c.Key);
    EXPECT_EQ(c.Result, result.AsInt64());
    if (!c.Asked) {
      EXPECT_TRUE(asked.empty());
      continue;
    }
    const AnsiString sent = c.Key > 0 ? std::to_string(c.Key) : AnsiString();
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ("programs~OpenABLScript:" + sent + c.Asked, asked[0]);
  }
  // The handler holds references to this test's locals, so it is taken off the session before they
  // go.
  Session->OnClientRequest = nullptr;
}

// While the debugger evaluates a watch, members that run, compile or ask
// the client do nothing and refuse the evaluation.
TEST_F(RunnerNamesTest, WatchesRunNothing) {
  const Integer target = AddSource("Цель", "П: целое; начало П := 1; конец");
  const Integer compiled = Storage()->CompileCount();
  bool asked = false;
  Session->OnClientRequest = [&asked](qrv::IXMLRequest*) { return asked = true; };
  struct Case {
    const char* Name;
    Integer Member;
    bool Refused;
  };
  const Case cases[] = {{"Выполнить", 2002, true}, {"Открыть", 2004, true}, {"Компилировать", 2005, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    plat::TOwned<TDebugProcessor> processor(Runner->CreateProcessor(0, false));
    processor->Watching = true;
    processor->Obj = reinterpret_cast<Pointer>(static_cast<NativeInt>(target));
    qrv::abl::TProcessorItf itf(*processor);
    // The member is called directly with no arguments on the stack, so it has to see the Watching
    // flag and refuse before it reads any argument.
    Module->OnGetResult(Module.get(), &itf, c.Member, 2001, 0);
    EXPECT_EQ(c.Refused, processor->WatchDisabled);
  }
  EXPECT_FALSE(asked);
  EXPECT_EQ(compiled, Storage()->CompileCount()) << "nothing compiled";
  Session->OnClientRequest = nullptr;
}

// A common program called while a watch is evaluated runs not: the watch
// is refused, so no result of an earlier call is shown as its value.
TEST_F(RunnerNamesTest, AWatchRefusesACommonProgram) {
  const Integer common = AddSource("Общая", "П: целое; начало П := 5; конец");
  TContextUse use = Module->UseContext(Session.Get());
  const plat::TOwned<TDebugProcessor> caller(use->CreateProcessor(0, false));
  caller->Watching = true;
  // Leaves a result behind as an earlier call would. The refusal flag is what tells the debugger
  // not to take this 9 for the watched value.
  caller->SetIntResult(9);
  Module->ExecCommonProgram(*use.Get(), common, caller->Itf(), 0, "Общая");
  EXPECT_TRUE(caller->WatchDisabled);
}

// The module object of the built-in library names the configuration's
// modules when the configuration service is there.
TEST_F(RunnerNamesTest, ModuleObjectsAreTheConfigurationsModules) {
  qrv::TObjectValueInfo info;
  info.ObjType = 1390;
  info.ObjID = 12;
  qrv::TAnsiStrings listed;
  TComPtr<qrv::IAnsiStrings> values(plat::Construct<qrv::TAnsiStringsAdapter>(&listed));

  class TModules : public qrvtest::TFakeConfigurator {
   public:
    WordBool GetInterfaceList(qrv::IXMLNodes* nodes, Integer kind) override {
      qrv::TXMLNodes* target = qrv::NodeOf(nodes);
      // The numbers are deliberately out of order, 12 before 3, so that the order checked below
      // cannot be the result of sorting. For another kind than 1 the list stays empty.
      const std::pair<Integer, const char*> rows[] = {{12, "Кадры"}, {3, "Склад"}};
      for (const auto& [id, name] : rows) {
        if (kind != 1) continue;
        qrv::TXMLNodes* item = target->CreateNode("Intf" + std::to_string(id));
        item->SetIntVal("ID", id);
        item->SetValue("Name", name);
      }
      return -1;
    }
    AnsiString GetInterfaceDescription(Integer id) override { return id == 12 ? "Кадры" : ""; }
  };
  TComPtr<TModules> configurator(plat::Construct<TModules>());
  Project->Interfaces[qrv::IConfigurator::IID] = TComPtr<plat::IInterface>(configurator.Get());
  EXPECT_EQ("Кадры", Module->OnGetObjectName(Module.get(), Session.Get(), info));
  // Number 0 keeps meaning the built-in library even with a configuration service present,
  // although the service's own description for it would be empty.
  info.ObjID = 0;
  EXPECT_EQ("Стандартные функции и объекты", Module->OnGetObjectName(Module.get(), Session.Get(), info));
  EXPECT_TRUE(Module->OnGetObjectValues(Module.get(), Session.Get(), info, values.Get()));
  ASSERT_EQ(2, listed.Count());
  EXPECT_EQ("Кадры", listed.Get(0));
  EXPECT_EQ(12, listed.GetObjectValue(0));
  EXPECT_EQ("Склад", listed.Get(1)) << "in the configuration's order";
  // Drops the project's reference to the service, so the shared fixture is torn down without it.
  Project->Interfaces.erase(qrv::IConfigurator::IID);
}

}  // namespace
}  // namespace runnertest
