// What a running program asks of its user's client: the progress indicator
// on both kinds of client, the status line, the output window, modal
// dialogs of a module's section and automation objects that live on the
// client, played by a client that records every request.
#include "RunnerFixture.h"
#include "BuiltinTexts.h"
#include "FakeConfigurator.h"
#include "ScriptedClient.h"
#include "uClientObjects.h"
#include "uProcessDialogs.h"

#include <functional>

namespace {

using namespace runnertest;
using ablrunner::TCorvaneOleObject;
using ablrunner::TModalDialog;
using ablrunner::TThreadProcess;
using qrvtest::TScriptedClient;

// The section class of the test module library.
constexpr const char* TestSectionClass = "{6E0F5A10-1C2B-4D3E-8F40-1A2B3C4D5E03}";

AnsiString ParamOf(const TScriptedClient::TRequest& request, const AnsiString& name) {
  for (const auto& [key, value] : request.Params)
    if (key == name) return value;
  return "<none>";
}

// Lists the requests in the order they were made, each as "module/token", so a test can compare
// the whole sequence or just its last entry.
std::vector<AnsiString> TokensOf(const TScriptedClient& client) {
  std::vector<AnsiString> tokens;
  for (const auto& request : client.Requests()) tokens.push_back(request.Module + "/" + request.Token);
  return tokens;
}

// Base of the client tests. Played sets up a session, its scripted client and a context together;
// tests that build their own client use the inherited Session and Runner instead.
class ClientRequestsTest : public TSessionFixture {
 protected:
  // The session's context on a new session of that kind, played by Client.
  TContextUse Played(const char* user, bool smart, bool webProgress = false) {
    // Replaces the client of an earlier call and destroys its records with it, so a test that
    // loops over client kinds must read what it needs before calling Played again.
    Client = std::make_unique<TScriptedClient>();
    TComPtr<TRunnerSession> session = RunnerSession(user, smart);
    // With this setting a browser session reports progress through ChangeStatusProgress, as a
    // smart client does, instead of StepProgress. It is set before the context is made and before
    // any progress starts.
    if (webProgress) session->ServerSettings["UseWebProgress"] = "1";
    Client->AttachTo(*session);
    return Context(session.Get());
  }
  // The "Index" of every progress report, the one that opens excluded.
  std::vector<Integer> ReportedIndexes(const char* token) {
    std::vector<Integer> indexes;
    for (const auto& request : Client->Requests())
      if (request.Token == token) indexes.push_back(plat::StrToIntDef(ParamOf(request, "Index"), 0));
    // The first report of the token is the opening one that InitProgress sends, so it is dropped
    // whatever its index. The check is needed because erasing from an empty vector is undefined.
    if (!indexes.empty()) indexes.erase(indexes.begin());
    return indexes;
  }
  // Held by pointer so that Played can start each session with an empty record. It is null until
  // Played has been called.
  std::unique_ptr<TScriptedClient> Client;
};

// Steps a counter past its end on a browser session and compares the reports with the expected
// spacing. Each Len in the table agrees with a whole-number division of its count: 100 / 16 = 6,
// 1000 / 32 = 31, 5000 / 64 = 78 and 100000 / 128 = 781, while a count of 10 reports at each step.
TEST_F(ClientRequestsTest, TheBrowserHearsOfEveryLenthStepAndNothingPastTheEnd) {
  const struct {
    Integer Count;
    Integer Len;
  } cases[] = {{100, 6}, {1000, 31}, {5000, 78}, {100000, 781}, {10, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Count);
    TContextUse context = Played("browser", false);
    context->InitProgress("Расчет", c.Count, true);
    // The five extra steps show that nothing is reported past the end. With 100 and a spacing of 6
    // the last report is at 96; counting on to 105 would add one at 102. StepProgress returns
    // false as long as the user has not asked to stop.
    for (Integer i = 0; i < c.Count + 5; ++i) EXPECT_FALSE(context->StepProgress());
    const auto& requests = Client->Requests();
    // ASSERT rather than EXPECT, since the next lines index the first two requests and must not
    // run on a shorter list.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ("ShowProgressDialog", requests[0].Token);
    EXPECT_EQ("Расчет", ParamOf(requests[0], "Title"));
    EXPECT_EQ("StepProgress", requests[1].Token);
    EXPECT_EQ(std::to_string(c.Count), ParamOf(requests[1], "Count"));
    EXPECT_EQ("<none>", ParamOf(requests[1], "Index")) << "a zero is not sent";
    const std::vector<Integer> indexes = ReportedIndexes("StepProgress");
    // 100 / 6 gives 16 reports, at 6, 12 and so on up to 96. The count itself is not reported when
    // it is no multiple of the spacing.
    ASSERT_EQ(static_cast<size_t>(c.Count / c.Len), indexes.size());
    for (size_t k = 0; k < indexes.size(); ++k) EXPECT_EQ(c.Len * static_cast<Integer>(k + 1), indexes[k]);
    context->DoneProgress();
    EXPECT_EQ("programs/HideProgressDialog", TokensOf(*Client).back());
  }
}

// A script's dialog drives the indicator with no title and no stop button,
// a step at a time whatever step it names; a dialog variable holding no
// dialog asks nothing.
TEST_F(ClientRequestsTest, AParameterDialogDrivesTheIndicator) {
  // The loop takes six steps of 7 against a count of 4, so both the size of the step and the two
  // surplus steps have to be ignored. Н is not assigned before its three calls. П is the loop
  // variable, hence the last assignment that gives the program a known result of 1.
  const Integer prog = AddProgram(
      "Индикатор", "П: целое; переменные Д, Н: ДиалогПараметров; начало Н.ВключитьИндикатор(3); Н.ПередвинутьИндикатор(1);"
                   " Н.ВыключитьИндикатор; Д := Диалог; Д.ВключитьИндикатор(4); от П := 1 до 6 делать"
                   " Д.ПередвинутьИндикатор(7); Д.ВыключитьИндикатор; П := 1; конец");
  for (bool smart : {false, true}) {
    SCOPED_TRACE(smart ? "smart client" : "browser");
    TContextUse context = Played(smart ? "smart" : "browser", smart);
    TVariant params;
    EXPECT_EQ(1, context->ExecABLProgram(prog, params).AsInteger());
    const auto& requests = Client->Requests();
    ASSERT_GE(requests.size(), 3u);
    // Either form of a missing title is accepted, an absent parameter or an empty text.
    const AnsiString title = ParamOf(requests[0], "Title");
    EXPECT_TRUE(title.empty() || title == "<none>") << title;
    EXPECT_EQ("<none>", ParamOf(requests[0], "Stop"));
    const char* step = smart ? "ChangeStatusProgress" : "StepProgress";
    // The smart client's closing report carries no index.
    const std::vector<Integer> expected = smart ? std::vector<Integer>{1, 2, 3, 4, 0} : std::vector<Integer>{1, 2, 3, 4};
    EXPECT_EQ(expected, ReportedIndexes(step)) << "one step each, none past the count";
    EXPECT_EQ(smart ? "programs/ChangeStatusProgress" : "programs/HideProgressDialog", TokensOf(*Client).back());
  }
}

// StepProgress without a preceding InitProgress answers "go on" and sends nothing, on both kinds
// of client.
TEST_F(ClientRequestsTest, WithoutAStartNoStepIsReported) {
  for (bool smart : {false, true}) {
    TContextUse context = Played(smart ? "smart" : "browser", smart);
    EXPECT_FALSE(context->StepProgress());
    EXPECT_TRUE(Client->Requests().empty());
  }
}

// A negative count makes the indicator run backwards: -100 is sent as Count 100 with a starting
// Index of 100. The smart client and the browser with UseWebProgress are expected to send the same
// reports.
TEST_F(ClientRequestsTest, TheStatusReportCountsDownAndCarriesTheStopButton) {
  for (bool smart : {true, false}) {
    SCOPED_TRACE(smart ? "smart client" : "browser with UseWebProgress");
    TContextUse context = Played("status", smart, !smart);
    context->InitProgress("Обратно", -100, true);
    const auto& first = Client->Requests().at(0);
    EXPECT_EQ("ChangeStatusProgress", first.Token);
    EXPECT_EQ("100", ParamOf(first, "Count"));
    EXPECT_EQ("100", ParamOf(first, "Index"));
    EXPECT_EQ("Обратно", ParamOf(first, "Title"));
    EXPECT_EQ("1", ParamOf(first, "Stop"));
    for (Integer i = 0; i < 100; ++i) EXPECT_FALSE(context->StepProgress());
    std::vector<Integer> expected;
    // 100 steps with a spacing of 6 give 16 reports, after steps 6, 12 and so on up to 96, with
    // the indexes 94, 88 and so on down to 4. The last four steps do not fill a spacing, so
    // reaching 0 is not reported.
    for (Integer index = 94; index >= 4; index -= 6) expected.push_back(index);
    EXPECT_EQ(expected, ReportedIndexes("ChangeStatusProgress"));

    context->InitProgress("Снова", 12, true);
    // The reply is added after InitProgress, so that it answers the step and not the opening
    // report. With a count as small as 12 the very first step already reports, and the "1" that
    // comes back turns its result into true.
    Client->AddReply("programs", "ChangeStatusProgress", {{"Result", "1"}});
    EXPECT_TRUE(context->StepProgress()) << "the user pressed stop: ends the run's loop";
    context->DoneProgress();
    // The closing report uses the same token but leaves out the count, the index and the stop
    // button, which is what tells it from a step.
    const auto& done = Client->Requests().back();
    EXPECT_EQ("ChangeStatusProgress", done.Token);
    EXPECT_EQ("<none>", ParamOf(done, "Count"));
    EXPECT_EQ("<none>", ParamOf(done, "Index"));
    EXPECT_EQ("<none>", ParamOf(done, "Stop"));
    const AnsiString title = ParamOf(done, "Title");
    EXPECT_TRUE(title.empty() || title == "<none>") << title;
  }
}

// Exactly two requests are expected, so neither storing the program nor running it may ask the
// client for anything else. The two arguments of ВывестиТекст arrive joined as one text.
TEST_F(ClientRequestsTest, StatusTextAndOutputReachTheClient) {
  TContextUse context = Played("output", false);
  context->ChangeProjectStatus("Готово");
  const Integer prog = AddProgram("Вывод", "П: целое; начало ВывестиТекст('Итог: ', '5'); П := 1; конец");
  TVariant params;
  EXPECT_EQ(1, context->ExecABLProgram(prog, params).AsInteger());
  const auto& requests = Client->Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("programs/ChangeProjectStatus", requests[0].Module + "/" + requests[0].Token);
  EXPECT_EQ("Готово", ParamOf(requests[0], "Text"));
  EXPECT_EQ("OutPutText", requests[1].Token);
  EXPECT_EQ("Итог: 5", ParamOf(requests[1], "Text"));
}

// A client that keeps a copy of every request tree and answers with the
// handler of its token.
class TTreeClient {
 public:
  using THandler = std::function<void(qrv::IXMLRequest* request, TXMLNodes& result)>;
  // Keyed by request token. A token without an entry is left unanswered, but its request is still
  // kept in Seen. Tests may change or clear the map between requests, as it is looked up afresh
  // each time.
  std::map<AnsiString, THandler> Handlers;
  // Owns the copies in the order the requests came. The trees sit behind pointers, so those handed
  // out by WithToken stay valid while the vector grows.
  std::vector<std::unique_ptr<TXMLNodes>> Seen;

  // The callback keeps a bare pointer to this client, so the client has to be alive whenever the
  // session makes a request.
  void AttachTo(qrvtest::TFakeClientSession& session) {
    session.OnClientRequest = [this](qrv::IXMLRequest* request) {
      // The copy is taken before the handler runs, so Seen shows the request as it was sent,
      // without the answer. A test that finds a "Result" node in a copy therefore knows that the
      // runner put it there.
      auto copy = std::make_unique<TXMLNodes>();
      plat::TMemoryStream raw;
      request->Get_Handle()->SaveRawStream(&raw);
      // Saving leaves the stream at its end; without the rewind the load would find nothing to
      // read.
      raw.SetPosition(0);
      copy->LoadRawStream(&raw);
      // The flags are carried over by a separate call, as the tests ask the copy for flags such as
      // xfRawData.
      copy->SetFlags(request->Get_Handle()->Flags());
      Seen.push_back(std::move(copy));
      const auto it = Handlers.find(request->Get_Token());
      // False tells the session that the client gave no answer. The tests use this for a client
      // that does not reply, where the caller falls back to zero.
      if (it == Handlers.end()) return false;
      // The true asks for the "Result" node to be made when the request has none, so the handler
      // has a tree to write its answer into.
      it->second(request, *request->Get_Handle()->NodeByName("Result", true));
      return true;
    };
  }
  // Returns pointers into Seen in request order. They belong to this client and must not be
  // deleted or kept beyond it.
  std::vector<TXMLNodes*> WithToken(const AnsiString& token) const {
    std::vector<TXMLNodes*> found;
    for (const auto& tree : Seen)
      if (tree->GetValue("Token") == token) found.push_back(tree.get());
    return found;
  }
};

TEST_F(ClientRequestsTest, AModalDialogCarriesItsSectionsParametersBothWays) {
  TTreeClient client;
  client.AttachTo(*Session);
  // The answer holds two things: "Result" is what ExecuteModalDialog returns, and "Caption" is a
  // value for the section behind the dialog, checked at the end of the exchange.
  client.Handlers["ExecuteModalDialog"] = [](qrv::IXMLRequest*, TXMLNodes& result) {
    result.SetValue("Result", "2");
    result.SetValue("Caption", "Новый");
  };
  const AnsiString clsid = AnsiString(TestSectionClass);
  TModalDialog dialog(Runner.Get(), clsid);
  // Without a section there would be no parameters to exchange, and the later call on
  // dialog.Section() would go through a null pointer.
  ASSERT_NE(nullptr, dialog.Section());
  EXPECT_EQ(2, Runner->ExecuteModalDialog(&dialog, "Заголовок", 3));

  const auto sent = client.WithToken("ExecuteModalDialog");
  ASSERT_EQ(1u, sent.size());
  TXMLNodes* params = sent[0]->NodeByName("Params");
  ASSERT_NE(nullptr, params);
  EXPECT_EQ(clsid, params->GetValue("CLSID"));
  EXPECT_EQ("Заголовок", params->GetValue("Caption"));
  EXPECT_EQ("3", params->GetValue("Buttons"));
  // The section's own parameters do not travel under "Params" but as raw data attached to the
  // request, marked by this flag. They form a tree of their own, which is unpacked below.
  EXPECT_TRUE(sent[0]->HasFlag(qrv::xfRawData));
  ASSERT_TRUE(sent[0]->HasData());
  TXMLNodes packed;
  // Rewound before loading, since the position in which the copied data stream was left is not
  // known here.
  sent[0]->Data()->SetPosition(0);
  packed.LoadRawStream(sent[0]->Data());
  EXPECT_EQ("Раздел", packed.GetValue("Section"));
  EXPECT_EQ("1", packed.GetValue("HasSession")) << "the section was bound to the session";
  EXPECT_EQ("Новый", dialog.Section()->Get_Caption()) << "the answer went back into the section";

  // With no handler left the client answers nothing, and the same dialog object then reports 0
  // instead of the 2 it got before.
  client.Handlers.clear();
  EXPECT_EQ(0, Runner->ExecuteModalDialog(&dialog, "Без ответа", 0));
}

// The script's side of the same dialog: its values, the exchange, the
// section's handle, and a variable left without the dialog it freed.
TEST_F(ClientRequestsTest, AScriptShowsAModalDialogAndFreesIt) {
  // The expected "504сн" is built up piece by piece: 5 for the parameter just set, 0 for one that
  // was not set, 4 from the client's answer, "с" because the dialog has a section, and "н" because
  // freeing it left the variable equal to нуль.
  TTreeClient client;
  client.AttachTo(*Session);
  client.Handlers["ExecuteModalDialog"] = [](qrv::IXMLRequest*, TXMLNodes& result) { result.SetValue("Result", "4"); };
  const Integer prog = AddProgram(
      "Модальный", AnsiString("П: строка; переменные Д: МодальныйДиалог; начало Д := СоздатьМодальныйДиалог('") +
                       TestSectionClass +
                       "'); Д.Параметр('Код') := 5; П := ЦелоеВСтроку(Д.Параметр('Код')) + ЦелоеВСтроку(Д.Параметр('Нет'))"
                       " + ЦелоеВСтроку(Д.Выполнить('Заголовок', 3)); если Д.Секция <> нуль тогда П := П + 'с';"
                       " Д.УдалитьОбъект; если Д = нуль тогда П := П + 'н'; Д.Выполнить('Снова', 1); конец");
  TVariant params;
  EXPECT_EQ("504сн", Runner->ExecABLProgram(prog, params).AsString());
  const auto sent = client.WithToken("ExecuteModalDialog");
  // The script calls Выполнить twice, but the second call comes after УдалитьОбъект and must not
  // reach the client.
  ASSERT_EQ(1u, sent.size()) << "a freed dialog asks nothing";
  EXPECT_EQ("Заголовок", sent[0]->NodeByName("Params")->GetValue("Caption"));
}

// Three texts that yield no section. The second is a well-formed class text with no class behind
// it: the dialog keeps it as CLSID but still has no section and a handle of 0. The other two are
// no class texts, so the CLSID stays empty.
TEST_F(ClientRequestsTest, ADialogMakesOnlySectionsOfValidClassTexts) {
  const struct {
    const char* Text;
    bool KeepsCLSID;
  } cases[] = {{"не класс", false}, {"{6E0F5A10-1C2B-4D3E-8F40-00000000DEAD}", true}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TModalDialog dialog(Runner.Get(), c.Text);
    EXPECT_EQ(nullptr, dialog.Section());
    EXPECT_EQ(0, dialog.GetABLHandle());
    EXPECT_EQ(c.KeepsCLSID ? AnsiString(c.Text) : AnsiString(), dialog.GetValue("CLSID"));
  }
  // The counterpart to the cases above: a known section class does give the dialog a handle other
  // than zero.
  TModalDialog section(Runner.Get(), AnsiString(TestSectionClass));
  EXPECT_NE(0, section.GetABLHandle());
}

// A script names the dialog's section by class or by the section's name;
// the dialog is the session's, not the run's: it outlives the program.
TEST_F(ClientRequestsTest, AScriptMakesAModalDialogOfASectionByClassOrName) {
  // The fake resolves a name together with a kind, 0 for a section and 1 for a module. Both names
  // lead to the same class, so when "Модуль" yields no dialog section it can only be the kind that
  // rules it out.
  TComPtr<qrvtest::TFakeConfigurator> configurator(plat::Construct<qrvtest::TFakeConfigurator>());
  configurator->Idents[{"Раздел", 0}] = plat::StringToGUID(TestSectionClass);
  configurator->Idents[{"Модуль", 1}] = plat::StringToGUID(TestSectionClass);
  Project->Interfaces[qrv::IConfigurator::IID] = TComPtr<plat::IInterface>(configurator.Get());
  const struct {
    const char* Class;
    const char* CLSID;
    bool HasSection;
  } cases[] = {
      {TestSectionClass, TestSectionClass, true},
      {"Раздел", TestSectionClass, true},
      {"Модуль", "", false},  // a module's name is no section's
      {"Нет такого", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Class);
    // The test takes over the object it asked for directly, so the dialogs of the table are gone
    // before the registry is counted below.
    const plat::TOwned<plat::TObject> made(Runner->CreateModalDialog(c.Class));
    auto* dialog = dynamic_cast<TModalDialog*>(made.get());
    // An unknown name still yields a dialog object, one with an empty CLSID and no section.
    // Callers have to test the section, not the pointer.
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(AnsiString(c.CLSID), dialog->GetValue("CLSID"));
    EXPECT_EQ(c.HasSection, dialog->Section() != nullptr);
  }

  // Counted before the run, so that the comparison afterwards shows what this program added
  // whatever the session already held.
  const Integer sessionObjects = Runner->ObjectRegistry()->CountOf(qrv::abl::otSession);
  const Integer prog = AddProgram("Диалог", "П: целое; переменные Д: МодальныйДиалог; начало "
                                            "Д := СоздатьМодальныйДиалог('Раздел'); если Д <> нуль тогда П := 1; конец");
  TVariant params;
  EXPECT_EQ(1, Runner->ExecABLProgram(prog, params).AsInteger());
  EXPECT_EQ(sessionObjects + 1, Runner->ObjectRegistry()->CountOf(qrv::abl::otSession)) << "kept past the run";
  // Drops the project's reference to the fake configurator, so that names are no longer resolved
  // through it.
  Project->Interfaces.erase(qrv::IConfigurator::IID);
}

// Makes a client object, calls a method with an integer and a text, reads
// an object property and assigns a text property.
constexpr const char* ObjectProgram =
    "П: целое; переменные О, Д: ВнешнийОбъект; начало О := СоздатьВнешнийОбъект('Test.Sheet', 1); "
    "П := О.Value(41, 'т'); Д := О.Child; О.Name := 'Лист'; конец";

// Runs ObjectProgram on both kinds of client. The calls mean the same, but the two kinds differ in
// where the arguments are placed in the request and where the answer's value is read from.
TEST_F(ClientRequestsTest, ClientObjectsAreMadeCalledAndReleasedOnTheClient) {
  for (bool smart : {true, false}) {
    SCOPED_TRACE(smart ? "smart" : "browser");
    // Declared before the session and the context, so it is destroyed after them and can still
    // take the release requests sent while they go away.
    TTreeClient client;
    TComPtr<TRunnerSession> session = RunnerSession(smart ? "smart" : "browser", smart);
    client.AttachTo(*session);
    TContextUse context = Context(session.Get());
    // 7 becomes the reference by which later requests name the object.
    client.Handlers["CreateOleObject"] = [](qrv::IXMLRequest*, TXMLNodes& result) { result.SetValue("Result", "7"); };
    client.Handlers["InvokeOleObject"] = [smart](qrv::IXMLRequest* request, TXMLNodes& result) {
      const AnsiString name = request->Get_Param("Name");
      if (name == "Name") return;  // an assignment answers nothing
      const bool child = name == "Child";
      // Type 3 marks an integer answer and 4 an object. For the object the value 9 is a new client
      // reference, which the run then has to release just like the 7.
      result.SetIntVal("Type", child ? 4 : 3);
      // The smart client's value is read from the node's tag, the browser's from the text under
      // "Value". A handler that filled the wrong one would not deliver the 42.
      if (smart) result.SetTag(child ? 9 : 42);
      else result.SetValue("Value", child ? "9" : "42");
    };
    // An empty handler still counts as an answer, because the callback returns true once it has
    // found an entry.
    client.Handlers["ReleaseOleObject"] = [](qrv::IXMLRequest*, TXMLNodes&) {};
    const Integer prog = AddProgram(smart ? "Объект У" : "Объект Б", ObjectProgram);
    TVariant params;
    EXPECT_EQ(42, context->ExecABLProgram(prog, params).AsInteger());

    const auto created = client.WithToken("CreateOleObject");
    ASSERT_EQ(1u, created.size());
    EXPECT_EQ("Test.Sheet", created[0]->NodeByName("Params")->GetValue("Name"));
    EXPECT_TRUE(created[0]->GetBoolVal("OleCall"));

    const auto calls = client.WithToken("InvokeOleObject");
    // Three requests in script order: the method Value, the read of Child and the assignment to
    // Name.
    ASSERT_EQ(3u, calls.size());
    TXMLNodes* params0 = calls[0]->NodeByName("Params");
    EXPECT_EQ("Value", params0->GetValue("Name"));
    EXPECT_EQ("3", params0->GetValue("CallType"));
    EXPECT_EQ("7", params0->GetValue("ObjRef"));
    // For the smart client the arguments stand at the top of the request, for the browser inside
    // "Params", and only there as a group node.
    TXMLNodes* args = smart ? calls[0]->NodeByName("Args") : params0->NodeByName("Args");
    ASSERT_NE(nullptr, args);
    EXPECT_EQ(!smart, args->IsGroup());
    ASSERT_EQ(2, args->NodeCount());
    // An integer argument has type 3 with its value in the node's tag; a text has type 2 with its
    // value as the node's content.
    EXPECT_EQ("3", args->GetNode(0)->GetValue("Type"));
    EXPECT_EQ(41, args->GetNode(0)->Tag());
    EXPECT_EQ("2", args->GetNode(1)->GetValue("Type"));
    EXPECT_EQ("т", args->GetNode(1)->Content());
    // Both possible places are checked, since the place depends on the kind of client.
    EXPECT_EQ(nullptr, calls[1]->NodeByName("Args")) << "a read without parameters has none";
    EXPECT_EQ(nullptr, calls[1]->NodeByName("Params")->NodeByName("Args"));

    TXMLNodes* assign = calls[2];
    EXPECT_EQ("4", assign->NodeByName("Params")->GetValue("CallType"));
    // For an assignment, CallType 4 instead of 3, the new value travels in the request's own
    // "Result" node. It is the runner's, not the client's answer, because the copy was made before
    // the handler ran.
    TXMLNodes* assigned = assign->NodeByName("Result");
    ASSERT_NE(nullptr, assigned);
    EXPECT_EQ("2", assigned->GetValue("Type"));
    EXPECT_EQ("Лист", assigned->Content());

    std::vector<AnsiString> released;
    for (TXMLNodes* tree : client.WithToken("ReleaseOleObject"))
      released.push_back(tree->NodeByName("Params")->GetValue("ObjRef"));
    // Sorted because the order in which the run lets its objects go is not part of what is tested.
    // The script frees neither object itself, so both releases come from the end of the run.
    std::sort(released.begin(), released.end());
    EXPECT_EQ((std::vector<AnsiString>{"7", "9"}), released) << "the run's end lets both objects go";
  }
}

// A script binds an object the client runs already: the client is asked
// for it by name, calls name the reference it answered, the run's end lets
// it go; an error the client answers ends the script's call.
TEST_F(ClientRequestsTest, AScriptBindsAnObjectTheClientRunsAlready) {
  TTreeClient client;
  client.AttachTo(*Session);
  // Answers by name: one object is refused with an error text, any other gets the reference 11.
  client.Handlers["GetOleObject"] = [](qrv::IXMLRequest* request, TXMLNodes& result) {
    if (request->Get_Param("Name") == "Test.Missing") result.SetValue("Error", "Объект не запущен");
    else result.SetValue("Result", "11");
  };
  client.Handlers["InvokeOleObject"] = [](qrv::IXMLRequest*, TXMLNodes& result) {
    result.SetIntVal("Type", 3);
    result.SetValue("Value", "5");
  };
  client.Handlers["ReleaseOleObject"] = [](qrv::IXMLRequest*, TXMLNodes&) {};
  // The second argument of ПолучитьВнешнийОбъект gives a place. The script passes 1, and the check
  // for "Flags" below makes sure that it is not sent on.
  const Integer prog = AddProgram(
      "Запущенный объект",
      "П: целое; переменные О: ВнешнийОбъект; начало О := ПолучитьВнешнийОбъект('Test.Running', 1); П := О.Count; конец");
  TVariant params;
  EXPECT_EQ(5, Runner->ExecABLProgram(prog, params).AsInteger());
  const auto taken = client.WithToken("GetOleObject");
  ASSERT_EQ(1u, taken.size());
  EXPECT_EQ("Test.Running", taken[0]->NodeByName("Params")->GetValue("Name"));
  EXPECT_TRUE(taken[0]->GetBoolVal("OleCall"));
  EXPECT_EQ(nullptr, taken[0]->NodeByName("Params")->NodeByName("Flags", false)) << "the place is not read";
  const auto calls = client.WithToken("InvokeOleObject");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("11", calls[0]->NodeByName("Params")->GetValue("ObjRef"));
  const auto released = client.WithToken("ReleaseOleObject");
  ASSERT_EQ(1u, released.size());
  EXPECT_EQ("11", released[0]->NodeByName("Params")->GetValue("ObjRef"));

  // This call leaves the place out, so the argument is optional. The client's "Error" becomes a
  // failure inside the script, which its own попытка catches, and the run still ends normally with
  // "нет".
  const Integer missing = AddProgram(
      "Нет объекта", "П: строка; переменные О: ВнешнийОбъект; начало"
                     " попытка О := ПолучитьВнешнийОбъект('Test.Missing'); неудача П := 'нет'; конец; конец");
  EXPECT_EQ("нет", Runner->ExecABLProgram(missing, params).AsString());
}

TEST_F(ClientRequestsTest, AClientObjectWithoutAReferenceAsksNothing) {
  TScriptedClient client;
  client.AttachTo(*Session);
  // The reply carries a reference and an error at once, to show that the error does not make the
  // runner forget an object the client has already made.
  client.AddReply("programs", "CreateOleObject", {{"Result", "5"}, {"Error", "Нет такого класса"}});
  {
    // The inner scope makes the object's destructor run before the requests are counted. Since it
    // still holds the reference 5, it sends the release that is expected as the third request.
    TCorvaneOleObject failed(Runner.Get());
    failed.CreateClientExt("Нет.Класса", "GetOleObject");
    EXPECT_EQ(0, failed.ClientRef()) << "no answer to that token: no reference";
    EXPECT_THROW(failed.CreateClientExt("Нет.Класса", "CreateOleObject"), qrv::EWorkFlowError);
    EXPECT_EQ(5, failed.ClientRef()) << "the reference is kept with the error";
  }
  // The three are the unanswered GetOleObject, the failing CreateOleObject and the release. The
  // size is asserted first because the next lines read the third entry.
  ASSERT_EQ(3u, client.Requests().size());
  EXPECT_EQ("ReleaseOleObject", client.Requests()[2].Token);
  EXPECT_EQ("5", ParamOf(client.Requests()[2], "ObjRef"));

  TCorvaneOleObject none(Runner.Get());
  // No reply is left for this creation, so the object stays without a reference.
  none.CreateOnClient("Без.Ответа");
  EXPECT_EQ(0, none.ClientRef());
  qrv::abl::TProcessor processor;
  // A leftover result of 17 is put in first, so that the checks can tell a cleared result from one
  // that was not touched. A call on an object without a reference gives a void result and 0, and
  // sends nothing.
  processor.SetIntResult(17);
  none.ClientCall(&processor, "Value", 0, 3);
  EXPECT_EQ(qrv::abl::vtVoid, processor.ResultType());
  EXPECT_EQ(0, processor.IntResult());
  EXPECT_EQ(4u, client.Requests().size()) << "only the creation was asked";
}

// Three scripts against one client: an argument that is no client object, an argument that has
// been freed, and an answer of a type the runner does not know. The first two must fail before
// anything is sent.
TEST_F(ClientRequestsTest, AnObjectArgumentMustBeAClientObject) {
  TTreeClient client;
  client.AttachTo(*Session);
  client.Handlers["CreateOleObject"] = [](qrv::IXMLRequest*, TXMLNodes& result) { result.SetValue("Result", "3"); };
  // The unknown type 77 is there for the last script. The first two must not get as far as this
  // handler.
  client.Handlers["InvokeOleObject"] = [](qrv::IXMLRequest*, TXMLNodes& result) { result.SetIntVal("Type", 77); };
  const Integer prog = AddProgram(
      "Чужой объект",
      "П(Т: объект): целое; переменные О: ВнешнийОбъект; начало О := СоздатьВнешнийОбъект('Test.Sheet', 1); "
      "П := О.Value(Т); конец");
  plat::TOwned<TXMLNodes> body(plat::Construct<TXMLNodes>("Тело"));
  // An object parameter is passed to the program as its address in an integer, and the list in the
  // call below names the object itself. The test keeps ownership through body.
  TVariant params(static_cast<Int64>(reinterpret_cast<NativeInt>(body.get())));
  EXPECT_THROW(Runner->ExecABLProgram(prog, params, {body.get()}), std::exception);
  EXPECT_TRUE(client.WithToken("InvokeOleObject").empty()) << "nothing was sent";

  // С and Д hold the same list. Freeing it through С leaves Д with the address of an object that
  // is gone, and the call has to refuse it without reading from that address.
  const Integer freed = AddProgram(
      "Удалённый объект",
      "П: целое; переменные О: ВнешнийОбъект; С, Д: Список; начало О := СоздатьВнешнийОбъект('Test.Sheet', 1); "
      "С := СоздатьСписок('а'); Д := С; УдалитьОбъект(С); П := О.Value(Д); конец");
  TVariant nothing;
  EXPECT_THROW(Runner->ExecABLProgram(freed, nothing), std::exception) << "a freed object is never looked into";
  EXPECT_TRUE(client.WithToken("InvokeOleObject").empty()) << "nothing was sent";

  // П is set to 5 before the call, so the 0 that is expected can only come from the answer
  // clearing it and not from its starting value.
  const Integer unknown = AddProgram(
      "Неизвестный тип", "П: целое; переменные О: ВнешнийОбъект; начало О := СоздатьВнешнийОбъект('Test.Sheet', 1); "
                         "П := 5; П := О.Value; конец");
  TVariant none;
  EXPECT_EQ(0, Runner->ExecABLProgram(unknown, none).AsInteger()) << "an unknown reply type clears the result";
}

// ---- the progress dialog object

TEST_F(ClientRequestsTest, AProcessIndicatorReportsEveryLenthStepUpToItsEnd) {
  // The spacing counts calls, not units. 5000 by 1 has Len 156 and 5000 / 156 = 32 reports. 10 by
  // 4 has Len 1, so each call reports: 4, 8 and then 10 instead of 12, which makes three. A step
  // of 0 is taken as 1, so its row matches the one above it.
  const struct {
    Integer Count;
    Integer Step;
    Integer Len;
    Integer Reports;
  } cases[] = {{100, 1, 6, 16}, {5000, 1, 156, 32}, {100000, 1, 1562, 64}, {10, 1, 1, 10}, {10, 0, 1, 10},
               {10, 4, 1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Count) + " by " + std::to_string(c.Step));
    TContextUse context = Played("process", false);
    TThreadProcess process(context.Get());
    process.SetOptions(TThreadProcess::poKeepStage);
    process.InitIndicator(c.Count);
    EXPECT_EQ(c.Len, process.StepLen());
    // Three calls more than the count, so that each row runs beyond its end and the index has to
    // stop at Count.
    for (Integer i = 0; i < c.Count + 3; ++i) process.StepIndicator(c.Step);
    EXPECT_EQ(c.Count, process.StepIndex()) << "never past the end";
    const std::vector<Integer> indexes = ReportedIndexes("StepProgress");
    ASSERT_EQ(static_cast<size_t>(c.Reports), indexes.size());
    // The first report comes after Len calls of the step: 1 * 6 = 6 for 100 by 1, and 4 * 1 = 4
    // for 10 by 4.
    EXPECT_EQ(std::max(c.Step, 1) * c.Len, indexes.front());
    process.DoneIndicator();
    const auto& done = Client->Requests().back();
    EXPECT_EQ("StepProgress", done.Token);
    EXPECT_TRUE(done.Params.empty()) << "both counts zero: neither is sent";
  }
}

// Follows one dialog through its life and checks the exact list of requests, then does the same
// briefly for a dialog without poStopIdentity. The order matters, because a title or a stage set
// before ShowDialog is only kept, while later ones are sent at once.
TEST_F(ClientRequestsTest, AProcessShowsItsStagesAndTitleOnlyUnderAStopIdentity) {
  TContextUse context = Played("stages", false);
  TThreadProcess process(context.Get());
  process.SetTitle("Перед показом");
  // An argument of -1 asks for the next stage.
  process.GotoState(-1);
  EXPECT_TRUE(Client->Requests().empty()) << "no path yet, no stages";

  process.AddState("Чтение");
  // The comma is there on purpose: the stages are sent as one comma-separated text, in which this
  // name has to be quoted to stay a single entry.
  process.AddState("Запись, итог");
  process.SetProgID(12);
  process.SetOptions(TThreadProcess::poStopIdentity);
  process.ShowDialog();
  // Sends two requests, the stage at index 0 and then the opening StepProgress, which is why r[1]
  // and r[2] belong to this one call.
  process.InitIndicator(10);  // moves to the first stage
  process.GotoState(-1);
  process.GotoState(-1);      // past the last stage: nothing
  process.SetTitle("Показан");
  process.SetLabelText("Файл 1");
  process.HideDialog();

  const auto& r = Client->Requests();
  ASSERT_EQ(7u, r.size());
  EXPECT_EQ("ShowProgressDialog", r[0].Token);
  EXPECT_EQ("Перед показом", ParamOf(r[0], "Title"));
  const AnsiString path = ParamOf(r[0], "Path");
  EXPECT_EQ(38u, path.size());
  // The text sent to the client is the one the dialog keeps under "Path". A later stop names the
  // dialog by it, so the two must agree.
  EXPECT_EQ(path, process.GetValue("Path"));
  EXPECT_EQ("12", ParamOf(r[0], "ProgID"));
  EXPECT_EQ("Чтение,\"Запись, итог\"", ParamOf(r[0], "Sections"));
  EXPECT_EQ("SetProgressSection", r[1].Token);
  EXPECT_EQ("<none>", ParamOf(r[1], "Index")) << "stage 0";
  EXPECT_EQ("StepProgress", r[2].Token);
  EXPECT_EQ("SetProgressSection", r[3].Token);
  EXPECT_EQ("1", ParamOf(r[3], "Index"));
  EXPECT_EQ("SetProgressTitle", r[4].Token);
  EXPECT_EQ("Показан", ParamOf(r[4], "Text"));
  EXPECT_EQ("SetProgressLabel", r[5].Token);
  EXPECT_EQ("Файл 1", ParamOf(r[5], "Text"));
  EXPECT_EQ("HideProgressDialog", r[6].Token);

  // Without the option the dialog gets no path. It is still shown, but the title set afterwards
  // adds no request, so the last one recorded is still the ShowProgressDialog.
  TThreadProcess plain(context.Get());
  plain.ShowDialog();
  plain.SetTitle("Без пути");
  EXPECT_EQ("<none>", ParamOf(Client->Requests().back(), "Path"));
  EXPECT_EQ("ShowProgressDialog", Client->Requests().back().Token) << "no stop identity: no title request";
}

// The status is 0 for a run without trouble, 1 for a failed one and 2 for a stopped one. The three
// dialogs share one runner, so the stop must be matched by the path that ShowDialog gave each of
// them.
TEST_F(ClientRequestsTest, OnlyTheProcessWhoseRunWasStoppedReportsIt) {
  TThreadProcess stopped(Runner.Get()), other(Runner.Get()), failed(Runner.Get());
  for (TThreadProcess* p : {&stopped, &other, &failed}) {
    p->SetOptions(TThreadProcess::poStopIdentity);
    p->ShowDialog();
  }
  failed.SetIntVal("Status", 1);
  // One identity is set on the runner and each dialog compares it with its own path. It is set in
  // lower case to show that letter case does not count.
  Runner->SetStopIdent(plat::AnsiLowerCase(stopped.GetValue("Path")));
  EXPECT_EQ(2, stopped.GetStatus()) << "the identity in any letter case";
  EXPECT_EQ(0, other.GetStatus());
  EXPECT_EQ(1, failed.GetStatus());
  // The same status has to be readable through the interface given out for the dialog. An object
  // of another kind gets a null interface, as the last check shows.
  TComPtr<plat::IInterface> itf = Module->ThreadProcessIntf(&stopped);
  ASSERT_NE(nullptr, itf.Get());
  TComPtr<qrv::IThreadProcess> process;
  ASSERT_TRUE(plat::SUCCEEDED(itf->QueryInterface(qrv::IThreadProcess::IID, process.PPV())));
  EXPECT_EQ(2, process->GetStatus());
  EXPECT_EQ(nullptr, Module->ThreadProcessIntf(Runner.Get()).Get()) << "not a process";
}

// ---- the progress dialog as a script drives it

class ScriptProcessTest : public ClientRequestsTest {
 protected:
  // Runs text as a stored program of the played session; its text result.
  AnsiString RunIn(TContextUse& context, const AnsiString& text) { return RunStored("Процесс", text, &context); }
};

// The inner program reports which dialog is current and fails on demand;
// the outer one nests a second dialog inside the first.
TEST_F(ScriptProcessTest, ADialogIsCurrentWhileItsProgramRunsAndAFailureMarksIt) {
  TContextUse context = Played("process-run", true);
  // Writes the title and twice the argument into the label of the current dialog, and then divides
  // by zero when the argument is 0. The label is set first, so the current dialog is used even in
  // the run that fails.
  const Integer inner = AddProgram(
      "Внутренняя",
      "Т(Ч: целое): строка; переменные н: целое;\r\n"
      "начало ТекущийПроцесс.Метка := ТекущийПроцесс.Заголовок + ЦелоеВСтроку(Ч * 2);"
      " если Ч = 0 тогда начало н := 0; н := 5 ЦЕЛ н; конец; конец");
  // Runs the inner program under a second dialog and afterwards writes to ТекущийПроцесс again. By
  // then that must mean the outer dialog once more, or the label would not end in "/Внешний".
  const Integer middle = AddProgram(
      "Средняя",
      "Т(Ч: целое): строка; переменные в: Процесс;\r\n"
      "начало в := СоздатьПроцесс; в.Заголовок := 'Вложенный'; в.Программа := " + std::to_string(inner) +
          "; в.Выполнить(Ч);\r\n"
          " ТекущийПроцесс.Метка := в.Метка + '/' + ТекущийПроцесс.Заголовок; в.УдалитьОбъект; конец");
  // The outer dialog runs three times. 21 passes through to the inner program, which doubles it to
  // 42. 0 makes the inner program fail, and as the middle one does not catch this, the outer
  // dialog gets status 1. 1 succeeds and must bring the status back to 0.
  const AnsiString result = RunIn(
      context,
      "П: строка; переменные пр: Процесс;\r\n"
      "начало пр := СоздатьПроцесс; пр.Заголовок := 'Внешний'; пр.Параметры := 2; пр.Добавить('Чтение');"
      " пр.Программа := " + std::to_string(middle) +
          ";\r\n"
          " пр.Выполнить(21); П := пр.Метка + ',' + ЦелоеВСтроку(пр.Статус) + ',' + ЦелоеВСтроку(пр.Программа) + ',';\r\n"
          " попытка пр.Выполнить(0); неудача П := П + 'сбой' + ЦелоеВСтроку(пр.Статус); конец;\r\n"
          " пр.Выполнить(1); П := П + ',' + ЦелоеВСтроку(пр.Статус); конец");
  EXPECT_EQ("Вложенный42/Внешний,0," + std::to_string(middle) + ",сбой1,0", result);

  std::vector<AnsiString> shown;
  Integer open = 0;
  // Follows the nesting of dialogs: the counter goes up with each show and down with each hide,
  // and it may not drop below zero on the way. Option 2 was set on the outer dialog alone, so no
  // other may carry a path.
  for (const auto& request : Client->Requests()) {
    if (request.Token == "ShowProgressDialog") {
      ++open;
      shown.push_back(ParamOf(request, "Title") + ":" + ParamOf(request, "ProgID"));
      EXPECT_EQ(ParamOf(request, "Title") == "Внешний", ParamOf(request, "Path") != "<none>")
          << "only the dialog with option 2 can be stopped";
    }
    if (request.Token == "HideProgressDialog") --open;
    EXPECT_GE(open, 0);
  }
  EXPECT_EQ(0, open) << "every dialog shown is hidden, the failed runs' too";
  const AnsiString outer = "Внешний:" + std::to_string(middle), nested = "Вложенный:" + std::to_string(inner);
  // Each of the three runs shows the outer dialog first and the nested one inside it, also the run
  // with 0 that fails.
  EXPECT_EQ((std::vector<AnsiString>{outer, nested, outer, nested, outer, nested}), shown);
}

// Calls the members one after another and compares the requests they cause, then repeats some of
// them on a variable that has no dialog.
TEST_F(ScriptProcessTest, MembersReachTheClientAndWithoutAnObjectDoNothing) {
  TContextUse context = Played("process-members", true);
  const AnsiString result = RunIn(
      context,
      "П: строка; переменные пр, пусто: Процесс;\r\n"
      "начало пр := СоздатьПроцесс; пр.Параметры := 6; пр.Добавить('А'); пр.Добавить('Б'); пр.Заголовок := 'Т';\r\n"
      " пр.Выполнить; пр.ВключитьИндикатор(10); пр.ПередвинутьИндикатор; пр.ПередвинутьИндикатор(-5);"
      " пр.ПередвинутьИндикатор(3); пр.Перейти; пр.Перейти(1); пр.ВыключитьИндикатор; пр.Очистить; пр.Метка := 'М';\r\n"
      " пусто.Добавить('x'); пусто.Заголовок := 'y'; пусто.Выполнить;\r\n"
      " П := ЦелоеВСтроку(пр.Параметры) + пр.Заголовок + пр.Метка + ЦелоеВСтроку(пр.Статус);"
      " пр.УдалитьОбъект; пр.Добавить('после'); конец");
  // The options, title, label and status read back as 6, Т, М and 0.
  EXPECT_EQ("6ТМ0", result) << "a freed dialog leaves the variable empty";
  std::vector<AnsiString> tokens;
  for (const auto& request : Client->Requests())
    tokens.push_back(request.Token + (request.Token == "StepProgress" || request.Token == "SetProgressSection"
                                          ? "=" + ParamOf(request, "Index")
                                          : AnsiString()));
  // Выполнить without a program shows the dialog and hides it at once. The steps are 1 by default,
  // then -5 which counts as 1, then 3, giving 1, 2 and 5. The two calls of Перейти go to stage 0,
  // sent without an index, and to stage 1. Under options 6 the start of the indicator moves to no
  // stage. Очистить and a title set before the dialog is shown send nothing.
  EXPECT_EQ((std::vector<AnsiString>{"ShowProgressDialog", "HideProgressDialog", "StepProgress=<none>",
                                     "StepProgress=1", "StepProgress=2", "StepProgress=5", "SetProgressSection=<none>",
                                     "SetProgressSection=1", "StepProgress=<none>", "SetProgressLabel"}),
            tokens);
}

// A stop names the dialog's run: the program under it ends, the caller
// goes on, and the dialog reports the stop.
TEST_F(ScriptProcessTest, StoppingADialogEndsOnlyItsRun) {
  TContextUse context = Played("process-stop", true);
  // The second label must not be reached: Остановить ends this program on the spot, so the dialog
  // keeps "до".
  const Integer inner = AddProgram(
      "Останов", "Т: строка; начало ТекущийПроцесс.Метка := 'до'; ТекущийПроцесс.Остановить;"
                 " ТекущийПроцесс.Метка := 'после'; конец");
  const AnsiString result = RunIn(
      context, "П: строка; переменные пр: Процесс;\r\n"
               "начало пр := СоздатьПроцесс; пр.Параметры := 2; пр.Программа := " +
                   std::to_string(inner) +
                   ";\r\n"
                   " попытка пр.Выполнить; неудача П := 'ошибка,'; конец;"
                   " П := П + пр.Метка + ЦелоеВСтроку(пр.Статус); конец");
  // The caller sees no error, otherwise "ошибка," would stand in front. It learns of the stop from
  // the status 2.
  EXPECT_EQ("до2", result);
}

// The program under a dialog registers it in its own run: the run's end
// must not free the dialog its caller is still running.
TEST_F(ScriptProcessTest, ARunningDialogRegisteredInTheRunItStartedOutlivesThatRun) {
  TContextUse context = Played("process-register", true);
  // The assignment to ОбъектЗарегистрирован hands the dialog to the objects of the inner run,
  // which are let go when that run ends.
  const Integer taking = AddProgram(
      "Захват", "Т: строка; переменные п: Процесс; начало п := ТекущийПроцесс; ОбъектЗарегистрирован(п) := 1; конец");
  const AnsiString result = RunIn(
      context, "П: строка; переменные пр: Процесс;\r\n"
               "начало пр := СоздатьПроцесс; пр.Заголовок := 'Живой'; пр.Программа := " +
                   std::to_string(taking) +
                   ";\r\n"
                   " пр.Выполнить; П := пр.Заголовок + ЦелоеВСтроку(пр.Статус); конец");
  // Title and status are read after the inner run has ended, so a dialog freed along with it could
  // not give this result.
  EXPECT_EQ("Живой0", result);
}

// A stopped dialog stays stopped when another dialog runs after it, and a
// stop asked for before a dialog starts still ends the named run.
TEST_F(ScriptProcessTest, AStopOutlivesTheNextDialogsRun) {
  TContextUse context = Played("process-stop-kept", true);
  const Integer stopping = AddProgram("Останов сам", "Т: строка; начало ТекущийПроцесс.Остановить; конец");
  const Integer quiet = AddProgram("Тихая", "Т: строка; начало конец");
  const AnsiString result = RunIn(
      context, "П: строка; переменные а, б: Процесс;\r\n"
               "начало а := СоздатьПроцесс; а.Параметры := 2; а.Программа := " +
                   std::to_string(stopping) + "; б := СоздатьПроцесс; б.Параметры := 2; б.Программа := " +
                   std::to_string(quiet) +
                   ";\r\n"
                   " а.Выполнить; б.Выполнить; П := ЦелоеВСтроку(а.Статус) + ЦелоеВСтроку(б.Статус);"
                   " а.Программа := " + std::to_string(quiet) + "; а.Выполнить; П := П + ЦелоеВСтроку(а.Статус); конец");
  // The digits are the statuses in the order they were read: 2 for а after its stop, 0 for б,
  // whose run in between must not wipe out that 2, and 0 for а after it has run the quiet program.
  EXPECT_EQ("200", result) << "a's own new run forgets its old stop";
}

// While the debugger evaluates a watch, nothing that runs a query, installs
// updates, changes references, binds a client object, switches debugging or
// drives or retitles a dialog happens: the watch is refused.
TEST_F(ScriptProcessTest, WatchesRefuseTheCallsThatAct) {
  TContextUse context = Played("process-watch", true);
  const plat::TOwned<TDebugProcessor> processor(context->CreateProcessor(0, false));
  qrv::abl::TScriptProcess* process = context->CreateScriptProcess();
  ASSERT_NE(nullptr, process);
  // Entered among the processor's own objects. The last check looks it up there again, so a
  // refused call must not have removed it.
  processor->Objects().Add(process, processor.get());
  // Members of the dialog are addressed by an index together with the type 1380, global functions
  // with the type 0 and no object.
  constexpr plat::Word Global = 0, Process = 1380;
  struct TCase {
    const char* Name;
    Integer Index;
    plat::Word Type;
  };
  // Index and type select the call; the name serves only to label a failure. A new script function
  // that acts on the client or the session belongs in this table, or in the next one if it acts by
  // assignment.
  const TCase cases[] = {{"ВыполнитьЗапрос", 1006, Global},        {"УстановитьОбновления", 1131, Global},
                         {"ДобавитьСсылкуНаОбъект", 1085, Global}, {"УдалитьСсылкуНаОбъект", 1086, Global},
                         {"Добавить", 1381, Process},              {"ВключитьИндикатор", 1382, Process},
                         {"ВыключитьИндикатор", 1383, Process},    {"ПередвинутьИндикатор", 1384, Process},
                         {"Очистить", 1385, Process},              {"Перейти", 1392, Process},
                         {"Выполнить", 1386, Process},             {"Остановить", 1394, Process},
                         {"ПолучитьВнешнийОбъект", 1154, Global}};
  // Assignments that would retitle a shown dialog or switch debugging.
  const TCase assigned[] = {{"Заголовок", 1390, Process},       {"Метка", 1391, Process},
                            {"Программа", 1387, Process},       {"Параметры", 1388, Process},
                            {"РежимОтладки", 1111, Global}};
  // The dialog is made stoppable, given its title and shown before watching begins. A title that
  // slipped through later would then cause a request, which the count below would reveal.
  process->SetOptions(2);
  process->SetTitle("Показан");
  process->ShowDialog();
  const size_t shown = Client->Requests().size();
  processor->Watching = true;
  const auto refused = [&](const TCase& c, bool get) {
    SCOPED_TRACE(c.Name);
    // Reset for each case, because the case before it leaves the flag set and would hide a call
    // that is not refused.
    processor->WatchDisabled = false;
    processor->Obj = c.Type == Process ? static_cast<Pointer>(process) : nullptr;
    // The value an assignment would store. Had it gone through, the options would read 1 instead
    // of 2 and the debug mode would be on, which the checks at the end rule out.
    processor->SetIntResult(1);
    if (get) processor->GetResult(c.Index, c.Type, 0);
    else processor->SetResult(c.Index, c.Type, 0);
    EXPECT_TRUE(processor->WatchDisabled);
  };
  for (const TCase& c : cases) refused(c, true);
  for (const TCase& c : assigned) refused(c, false);
  // Watching is switched off before the state is read, so that the checks below see the dialog and
  // the context in normal operation.
  processor->Watching = false;
  EXPECT_EQ(shown, Client->Requests().size()) << "no request reached the client";
  EXPECT_EQ("Показан", process->Title());
  EXPECT_EQ(2, process->Options());
  EXPECT_FALSE(context->DebugMode());
  EXPECT_TRUE(processor->Objects().Contains(process));
}

// A program that runs its own dialog again, the innermost run failing and
// caught one level up: the user sees one dialog, shown once and hidden once
// when the outermost run ends; the dialog's status is the outermost run's,
// a stop asked for inside a nested run ends the whole dialog's run, and
// one asked for after a nested run has returned still ends the outer run.
TEST_F(ScriptProcessTest, ANestedRunOfARunningDialogShowsItOnce) {
  TContextUse context = Played("process-nested", true);
  // The argument selects the behaviour. 0 fails, 1 runs 0 and catches the failure, 9 stops the
  // dialog, 20 runs 2 and then stops it, and other numbers run the next lower one. A level that
  // gets to its end adds its number to the label, so the label shows which levels were completed.
  const Integer again = AddProgram(
      "Снова",
      "Т(Ч: целое): строка; переменные н: целое;\r\n"
      "начало если Ч = 0 тогда начало н := 0; н := 5 ЦЕЛ н; конец;\r\n"
      " если Ч = 1 тогда попытка ТекущийПроцесс.Выполнить(0); неудача ТекущийПроцесс.Метка := 'сбой'"
      " + ЦелоеВСтроку(ТекущийПроцесс.Статус); конец\r\n"
      " иначе если Ч = 20 тогда начало ТекущийПроцесс.Выполнить(2); ТекущийПроцесс.Остановить; конец\r\n"
      " иначе если Ч = 9 тогда ТекущийПроцесс.Остановить иначе ТекущийПроцесс.Выполнить(Ч - 1);\r\n"
      " ТекущийПроцесс.Метка := ТекущийПроцесс.Метка + ЦелоеВСтроку(Ч); конец");
  // Three outermost runs of the same dialog, with 3, 10 and 20. The label is emptied before the
  // second and third, so that each part of the result comes from its own run.
  const AnsiString result = RunIn(
      context, "П: строка; переменные пр: Процесс;\r\n"
               "начало пр := СоздатьПроцесс; пр.Параметры := 2; пр.Программа := " +
                   std::to_string(again) + "; пр.Выполнить(3); П := пр.Метка + ',' + ЦелоеВСтроку(пр.Статус);\r\n"
               " пр.Метка := ''; пр.Выполнить(10); П := П + ',' + пр.Метка + ЦелоеВСтроку(пр.Статус);\r\n"
               " пр.Метка := ''; пр.Выполнить(20); П := П + ',' + пр.Метка + ЦелоеВСтроку(пр.Статус); конец");
  // 3 goes down to 0; level 1 catches the failure and notes status 0, as the outermost run is
  // still going, then 1, 2 and 3 are added. 10 runs 9, whose stop also ends level 10, leaving an
  // empty label and status 2. 20 completes the levels 1 and 2 but stops before adding its own
  // number: "сбой012" followed by status 2.
  EXPECT_EQ("сбой0123,0,2,сбой0122", result) << "the failed inner run is the caller's to handle";
  std::vector<AnsiString> dialog, paths;
  for (const auto& request : Client->Requests()) {
    // The requests for labels are left out, as only the showing and hiding of the dialog is
    // compared.
    if (request.Token != "ShowProgressDialog" && request.Token != "HideProgressDialog") continue;
    dialog.push_back(request.Token);
    if (request.Token == "ShowProgressDialog") paths.push_back(ParamOf(request, "Path"));
  }
  // One pair for each of the three outermost runs. The nested runs add nothing, whether they
  // succeed, fail or are stopped.
  EXPECT_EQ((std::vector<AnsiString>{"ShowProgressDialog", "HideProgressDialog", "ShowProgressDialog",
                                     "HideProgressDialog", "ShowProgressDialog", "HideProgressDialog"}),
            dialog);
  for (const AnsiString& path : paths) EXPECT_FALSE(path.empty()) << "the client stops a dialog by its path";
}

TEST_F(ScriptProcessTest, ARunningDialogCannotBeFreedAndARecursiveOneEndsAtTheBound) {
  TContextUse context = Played("process-free", true);
  // The dialog is freed from inside the program it is running. The attempt has to fail, as the
  // dialog is still needed when the program returns.
  const Integer freeing =
      AddProgram("Удаление", "Т: строка; переменные п: Процесс; начало п := ТекущийПроцесс; п.УдалитьОбъект; конец");
  const AnsiString freed = RunIn(
      context, "П: строка; переменные пр: Процесс;\r\n"
               "начало пр := СоздатьПроцесс; пр.Программа := " +
                   std::to_string(freeing) +
                   ";\r\n"
                   " попытка пр.Выполнить; неудача П := 'занят,'; конец; П := П + ЦелоеВСтроку(пр.Статус); конец");
  // The failed attempt is not caught inside the program, so it ends the run: the caller catches
  // it, and the dialog, which still exists, reports status 1.
  EXPECT_EQ("занят,1", freed);

  // A low bound lets the endless recursion end after a few levels, and makes the number in the
  // expected message known.
  UseNestingBound("8");
  TContextUse bounded = Played("process-recursive", true);
  const Integer self = AddProgram("Сам себя", "Т: строка; начало ТекущийПроцесс.Выполнить; конец");
  try {
    RunIn(bounded, "П: строка; переменные пр: Процесс; начало пр := СоздатьПроцесс; пр.Программа := " +
                       std::to_string(self) + "; пр.Выполнить; конец");
    // Reached only when the recursion came back without an error.
    ADD_FAILURE() << "no end without the bound";
  } catch (const plat::Exception& e) {
    EXPECT_NE(AnsiString::npos, e.Message().find(qrv::abl::NestingTooDeepText(8))) << e.Message();
  }
  // The error passes through all the levels on its way out, and each of them has to give back its
  // place in the count. Otherwise later programs on this context would meet the bound too early.
  EXPECT_EQ(0, bounded->Nesting()) << "every level left";
}

}  // namespace
