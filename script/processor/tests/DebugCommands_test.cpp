// The program editor against a session: its commands run as "programs"
// requests of the session while a program runs under the debugger on
// another thread and stands at lines, the debugger's connection, and the
// editor's own requests. The editor is a loopback stand-in.
#include "RunnerFixture.h"

#include "ArchiveStub.h"
#include "CfgRegistry.h"
#include "DBTypes.h"
#include "DataList.h"
#include "FakeConfigurator.h"
#include "IdentNames.h"
#include "uScript.h"
#include "PrjStreams.h"
#include "RegistryX.h"
#include "ProgramTokens.h"
#include "uProgramArchives.h"
#include "StubEditor.h"
#include "XMLRequest.h"
#include "uDebugger.h"
#include "uProcessors.h"
#include "uProgramStreams.h"

#include <algorithm>
#include <future>
#include <thread>

namespace runnertest {
namespace {

// Five lines: the declaration, "начало", three statements, "конец".
constexpr const char* Counter =
    "Р: целое;\r\nначало\r\n  Р := 1;\r\n  Р := Р + 1;\r\n  Р := Р + 2;\r\nконец";

// The configuration's type names by number.
class TFakeMapper : public plat::TInterfaced<plat::TInterfacedObject, qrv::IABLMapper> {
 public:
  // Filled by the test before the lookup. GetObjTypeName uses operator[], so a number that is not
  // listed reads as an empty name and is added to the map.
  std::map<Integer, AnsiString> Names;
  WordBool GetObjTypeModule(Integer, plat::TGUID&) override { return 0; }
  AnsiString GetObjTypeName(Integer objType) override { return Names[objType]; }
  void GetModuleObjTypeName(AnsiString&, qrv::IClientSession*, Integer, const AnsiString&) override {}
  Integer GetModuleObjType(qrv::IClientSession*, const AnsiString&, const AnsiString&) override { return 0; }
  Integer TemporaryObject(qrv::IClientSession*, const char*) override { return 0; }
  void TempObjectName(qrv::IClientSession*, Integer, qrv::TText*) override {}
  const plat::Byte* GetCalcRangeConfig() override { return nullptr; }
};

// A run goes through three parties. StartRun sends "RunProgram" on a thread of its own; at a stop
// the program asks the editor "wait" and stands; the test sees this with ExpectStop, looks at what
// the editor was told, and lets the program go on with ReleaseWait. The answers used are "1" to
// run on, "2" for a step and "4" for a step with the instruction trace. The editor counts requests
// over the whole test, so the numbers of stops go on from one run to the next.
class DebugCommandsTest : public TSessionFixture {
 protected:
  void SetUp() override {
    TSessionFixture::SetUp();
    Session->Admin = true;
    // The editor is looked for at this host with the port named by "ConnectDebugger". The port
    // 40000 given here plays no part in that.
    Session->Address = "127.0.0.1:40000";
    // Programs compiled while the session debugs keep their line flags.
    Connect();
  }
  void TearDown() override {
    // A test that ended early may have left a program standing at a stop. These answers let it go
    // on, so that the wait below can end; the thread must be finished before the base class takes
    // the session down.
    for (int i = 0; i < 8; ++i) Editor.ReleaseWait("0");
    if (Running.valid()) Running.wait();
    TSessionFixture::TearDown();
  }
  // The same command sets a breakpoint and, sent again, removes it. Lines are counted from 0.
  void ToggleBreakPoint(Integer progID, Integer line) {
    Command("ToggleBreakPoint", "wParam=" + std::to_string(progID) + ",lParam=" + std::to_string(line));
  }
  // Runs the request on the calling thread and returns when it has been handled. A command that
  // starts a program therefore returns only after the run, unless it is sent from another thread.
  TRequestPtr Command(const AnsiString& token, const AnsiString& params, const AnsiString& content = AnsiString()) {
    return Run(Module.get(), Session.Get(), token, params, content);
  }
  void Connect() {
    Command("ConnectDebugger", "wParam=" + std::to_string(Editor.Port()));
    // The assertion leaves this helper alone, not the test that called it, but it does keep the
    // next line from using a debugger that is not there.
    ASSERT_TRUE(Runner->Debugger());
    Runner->Debugger()->SetRequestTimeOut(5);
  }
  // A stored, compiled program; lines receives its lines with code.
  Integer AddCompiled(const AnsiString& title, const AnsiString& text, std::vector<Integer>* lines = nullptr) {
    // The program is stored with an empty text first and gets its text afterwards. It is compiled
    // in the debugging session's own context, which is why the line flags read below exist.
    const Integer id = AddProgram(title, "");
    Storage()->SetProgramTextField(Runner.Get(), id, "ProgText", text);
    Storage()->CompileSessionProgram(Runner.Get(), id);
    EXPECT_TRUE(Storage()->GetCompiled(id));
    EXPECT_EQ("", Storage()->CompileFailureText(id)) << title;
    const std::vector<Integer> flags = Storage()->GetGutters(id);
    // Collects the numbers, counted from 0, of the lines that have code, in rising order. Without
    // a vector to fill the loop does not start.
    for (Integer line = 0; lines && line < static_cast<Integer>(flags.size()); ++line)
      if (flags[static_cast<size_t>(line)] & ablrunner::LineHasCode) lines->push_back(line);
    return id;
  }
  // "RunProgram" of the editor on a request thread of its own.
  void StartRun(Integer progID, Integer status) {
    // The numbers are captured by value because the caller's copies may be gone when the thread
    // uses them. The run before must have ended: assigning over the future of a std::async task
    // waits for that task.
    Running = std::async(std::launch::async, [this, progID, status] {
      Command("RunProgram", "wParam=" + std::to_string(progID) + ",lParam=" + std::to_string(status));
    });
  }
  // The program stands at a line: the n-th "wait" came.
  void ExpectStop(size_t n) { ASSERT_TRUE(Editor.WaitFor("wait", n)) << "no stop " << n; }
  // Gives the run 20 seconds to end and returns false if it still goes on, so that a hanging
  // program fails the test instead of blocking it.
  bool RunEnded() { return Running.wait_for(std::chrono::seconds(20)) == std::future_status::ready; }
  // Line marks are notifications: they may come after the next question.
  bool Shows(Integer progID, Integer line) {
    const std::string wanted = "ProgID=" + std::to_string(progID) + "&LineNo=" + std::to_string(line);
    // Looks up to 500 times, 10 milliseconds apart, about five seconds in all. The last line mark
    // has to match exactly, so an earlier mark of the same line does not count once the editor has
    // been sent elsewhere.
    for (int i = 0; i < 500; ++i) {
      const std::vector<std::string> lines = Editor.Queries("ScrollToLine");
      if (!lines.empty() && lines.back() == wanted) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  testnet::TStubEditor Editor;
  // Declared after Editor and so destroyed before it. The destructor of this future waits for its
  // thread, which may still be talking to the editor.
  std::future<void> Running;
};

TEST_F(DebugCommandsTest, EveryEditorTokenNeedsTheConfigurationRight) {
  TComPtr<TRunnerSession> plain = RunnerSession("sidorov");
  // The list comes from the table of commands itself, so a command added there is tested here at
  // once. The six names added below are editor requests that are not in that table.
  std::vector<const char*> tokens(qrv::ProgramDebuggerCommands,
                                  qrv::ProgramDebuggerCommands + qrv::ProgramDebuggerCommandCount);
  for (const char* token : {"OpenDebugProgram", "LoadABLScript", "SaveABLScript", "CompileABLScript",
                            "GenerateProgramKey", "GetABLScriptPrompt"})
    tokens.push_back(token);
  // Fixes the number of tokens, so that a change to the commands has to be matched here.
  ASSERT_EQ(30u, tokens.size());
  for (const char* token : tokens) {
    SCOPED_TRACE(token);
    try {
      Run(Module.get(), plain.Get(), token, "wParam=1");
      ADD_FAILURE() << "a plain user was let in";
    } catch (const std::exception& error) {
      // The text is compared as well, because an error of another kind, such as a missing
      // parameter, would not show that the right was checked.
      EXPECT_STREQ(ablrunner::NoRightsText, error.what());
    }
  }
  // The refusal has to come before the command does anything, so the editor may not have heard of
  // it.
  EXPECT_TRUE(Editor.Requests().empty());
}

TEST_F(DebugCommandsTest, TheEditorIsAtTheClientsHostOnAValidPort) {
  struct TCase {
    const char* Port;
    const char* Address;
  };
  // A port is a whole number from 1 to 65535 written in digits. 0, 65536, a negative number,
  // trailing letters and an empty text all give an empty address.
  for (const TCase& c : {TCase{"7070", "127.0.0.1:7070"}, TCase{"65535", "127.0.0.1:65535"}, TCase{"0", ""},
                         TCase{"65536", ""}, TCase{"-1", ""}, TCase{"70x", ""}, TCase{"", ""}})
    EXPECT_EQ(c.Address, Runner->EditorAddress(c.Port)) << c.Port;

  Connect();
  EXPECT_EQ("127.0.0.1", Runner->Debugger()->Address());
  EXPECT_EQ(Editor.Port(), Runner->Debugger()->Port());
  EXPECT_TRUE(Runner->DebugMode());
  // Port 0 ends the connection, and debug mode goes with it.
  Command("ConnectDebugger", "wParam=0");
  EXPECT_FALSE(Runner->DebuggerActive());
  EXPECT_FALSE(Runner->DebugMode());

  // Asked of the client: its answer names the port after a ":".
  Session->OnClientRequest = [this](qrv::IXMLRequest* request) {
    if (request->Get_Token() != "GetDebugger") return false;
    request->CreateResult()->Get_Handle()->SetContent("editor:" + std::to_string(Editor.Port()));
    return true;
  };
  Runner->SwitchDebugMode(true);
  EXPECT_EQ(Editor.Port(), Runner->Debugger()->Port());
  Runner->SwitchDebugMode(false);
  EXPECT_FALSE(Runner->DebuggerActive());
  Session->OnClientRequest = nullptr;
  // Nobody answers the question now. Debug mode still goes on, with a debugger whose address is
  // empty, so code that asks for the debugger does not meet a null one.
  Runner->SwitchDebugMode(true);
  ASSERT_TRUE(Runner->Debugger());
  EXPECT_TRUE(Runner->Debugger()->Address().empty()) << "no answer: a debugger that sends nothing";
  EXPECT_TRUE(Runner->DebugMode());
}

TEST_F(DebugCommandsTest, ARunStopsAtABreakpointStepsAndRunsOn) {
  std::vector<Integer> lines;
  const Integer id = AddCompiled("Счетчик", Counter, &lines);
  ASSERT_GE(lines.size(), 3u);
  ToggleBreakPoint(id, lines[0]);
  // The breakpoint is added to the flags of the line, and the mark for code stays beside it.
  EXPECT_EQ(ablrunner::LineHasCode | ablrunner::LineBreakPoint, Storage()->GetGutters(id)[lines[0]]);
  StartRun(id, 1);
  ExpectStop(1);
  EXPECT_TRUE(Shows(id, lines[0]));
  // A stop is announced as status 2. The statuses at the end of this test show the whole course:
  // the first is 1 for running and the last 0 for ended.
  EXPECT_EQ("Status=2", Editor.Queries("ResetStatus").back());
  ASSERT_TRUE(Runner->TopProcessor());
  EXPECT_GE(Editor.Count("OpenProgram"), 1u) << "the editor did not have it open";

  Editor.ReleaseWait("2");  // one step
  ExpectStop(2);
  EXPECT_TRUE(Shows(id, lines[1]));

  // The editor's "RunProgram" while the program stands: only the status.
  Command("RunProgram", "wParam=" + std::to_string(id) + ",lParam=4");
  // The command takes effect on the standing program from this thread: tracing is switched on in
  // its processor. The run's status stays 2, since the program goes on only when its "wait" is
  // answered.
  EXPECT_TRUE(Runner->TopProcessor()->Tracing.load());
  EXPECT_EQ(2, Runner->RunStatus());
  // A step with the instruction trace stops at the next instruction and
  // shows the registers and the stack.
  Editor.ReleaseWait("4");
  ExpectStop(3);
  ASSERT_TRUE(Editor.WaitFor("ScrollToCPUPos", 1));
  const std::string cpu = Editor.Of("ScrollToCPUPos")[0].Body;
  plat::TStringStream snapshot(cpu);
  snapshot.SetPosition(0);
  // The first two numbers of the snapshot are not looked at here; they are read to reach the two
  // that follow.
  for (int i = 0; i < 2; ++i) qrv::ReadIntegerFromStream(&snapshot);
  // The declarators are evaluated from left to right, so base is read from the stream before top.
  // Two arguments of one call would give no such order.
  const Integer base = qrv::ReadIntegerFromStream(&snapshot), top = qrv::ReadIntegerFromStream(&snapshot);
  // The length that follows must agree with the two numbers just read: with base 10 and top 3 it
  // would be 22.
  EXPECT_EQ(base + top + 1 + 8, qrv::ReadIntegerFromStream(&snapshot));
  Editor.ReleaseWait("1");
  ASSERT_TRUE(RunEnded());
  EXPECT_EQ(nullptr, Runner->TopProcessor());
  const std::vector<std::string> statuses = Editor.Queries("ResetStatus");
  EXPECT_EQ("Status=0", statuses.back());
  EXPECT_EQ("Status=1", statuses.front());
}

TEST_F(DebugCommandsTest, PauseResetAndRunToLine) {
  // The condition is always true, so the program cannot end by itself. Without the reset below the
  // run would go on for ever.
  const Integer loop = AddCompiled("Цикл", "Р: целое;\r\nначало\r\n  пока 1 = 1 делать\r\n    Р := Р + 1;\r\nконец");
  StartRun(loop, 1);
  // The run starts on another thread. A pause sent before there is a processor would find no
  // program to stop, so this waits up to ten seconds for one.
  for (int i = 0; i < 1000 && !Runner->TopProcessor(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(Runner->TopProcessor()) << "the run did not begin";
  Command("PauseProgram", "");
  ExpectStop(1);
  // The reset is given while the program stands, and the "wait" is answered afterwards with "1".
  // The answer asks it to run on, but the reset is what decides, and the run ends.
  Command("ResetProgram", "");
  Editor.ReleaseWait("1");
  ASSERT_TRUE(RunEnded()) << "reset stops the chain";

  std::vector<Integer> lines;
  const Integer id = AddCompiled("Счетчик", Counter, &lines);
  Command("SetStopLine", "wParam=0,lParam=3");
  EXPECT_EQ(0, Runner->RunToProgID());
  EXPECT_EQ(0, Runner->RunToLineNo()) << "key 0 only clears";
  // "SetStopLine" with a real key runs the program itself and returns when the run is over, so it
  // needs a thread like "RunProgram" does.
  Running = std::async(std::launch::async, [&] {
    Command("SetStopLine", "wParam=" + std::to_string(id) + ",lParam=" + std::to_string(lines[2]));
  });
  // The second stop of the test: the pause of the loop was the first.
  ExpectStop(2);
  EXPECT_TRUE(Shows(id, lines[2]));
  EXPECT_EQ(0, Runner->RunToProgID()) << "reached: cleared";
  Editor.ReleaseWait("1");
  ASSERT_TRUE(RunEnded());
}

TEST_F(DebugCommandsTest, BreakpointsOnlyOnCodeLinesAndSeenByARunningProgram) {
  std::vector<Integer> lines;
  const Integer id = AddCompiled("Счетчик", Counter, &lines);
  const std::vector<Integer> before = Storage()->GetGutters(id);
  // Finds the first line without code. Neither a breakpoint there nor one in a program that does
  // not exist may change the flags of this program.
  Integer noCode = 0;
  while (std::find(lines.begin(), lines.end(), noCode) != lines.end()) ++noCode;
  ToggleBreakPoint(id, noCode);
  ToggleBreakPoint(9999, 1);
  EXPECT_EQ(before, Storage()->GetGutters(id));
  ToggleBreakPoint(id, lines[0]);
  StartRun(id, 1);
  // Stands at the first breakpoint, with the code already loaded and partly run, when the second
  // one is set further down.
  ExpectStop(1);
  // Set while it stands: the running code has it at once.
  ToggleBreakPoint(id, lines[2]);
  Editor.ReleaseWait("1");
  ExpectStop(2);
  EXPECT_TRUE(Shows(id, lines[2]));
  Editor.ReleaseWait("1");
  ASSERT_TRUE(RunEnded());
}

TEST_F(DebugCommandsTest, AnErrorIsShownAndTheProgramWaits) {
  const Integer id = AddCompiled("Сбой", "Р: целое;\r\nначало\r\n  ошибка 'сломано';\r\nконец");
  StartRun(id, 1);
  ExpectStop(1);
  const auto errors = Editor.Of("DebugError");
  ASSERT_EQ(1u, errors.size());
  // The message has to begin with this heading, as find must return 0. The text raised by the
  // program comes after it.
  EXPECT_EQ(0u, errors[0].Body.find("Ошибка исполнения программы:\r\n"));
  EXPECT_NE(std::string::npos, errors[0].Body.find("сломано"));
  // After the error the program stands as it does at a breakpoint, and the run ends only once the
  // "wait" is answered.
  Editor.ReleaseWait("1");
  ASSERT_TRUE(RunEnded());
}

TEST_F(DebugCommandsTest, AnEditorThatStopsAnsweringEndsTheWait) {
  std::vector<Integer> lines;
  const Integer id = AddCompiled("Счетчик", Counter, &lines);
  // The shorter time-out keeps the test quick: the run asks several questions and each has to wait
  // it out. No "wait" is released here, so the run can end only by giving up.
  Runner->Debugger()->SetRequestTimeOut(1);
  ToggleBreakPoint(id, lines[0]);
  // Switched on after the breakpoint is set, so that the silence meets the run and not the
  // preparations.
  Editor.SetSilent(true);
  StartRun(id, 1);
  ASSERT_TRUE(RunEnded()) << "each question gave up after its time-out";
}

TEST_F(DebugCommandsTest, CreatingOpeningAndHelp) {
  Command("CreateProgram", "");
  EXPECT_EQ(0u, Editor.Count("OpenProgram")) << "no title: nothing";
  // The answer gives the title and, on a second line, whether the program is a user's own. Without
  // a title the first attempt made nothing, so the one "OpenProgram" counted below belongs to this
  // answer.
  Editor.Answer("EnterProgramTitle", "Title=Новая\r\nUserProg=0");
  Command("CreateProgram", "");
  ASSERT_EQ(1u, Editor.Count("OpenProgram"));
  const auto open = Editor.Of("OpenProgram")[0];
  EXPECT_NE(std::string::npos, open.Query.find("&Title=" + qrv::EncodeURLValue("Новая")));
  // The editor is told the key the new program received, not the -1 that stands for a program
  // without one.
  EXPECT_EQ(std::string::npos, open.Query.find("ProgID=-1"));

  Command("GenerateHelp", "wParam=1");
  ASSERT_TRUE(Editor.WaitFor("ShowHelp", 1));
  EXPECT_EQ("http://localhost/ABL/html/modules.html", Editor.Of("ShowHelp")[0].Body);
  // An unknown token gives false, which tells the caller that the debugger does not handle it. The
  // request is a temporary that lives until the call is over and is then released by TRequestFree.
  EXPECT_FALSE(Runner->HandleDebuggerRequest(
      std::unique_ptr<qrv::TXMLRequest, TRequestFree>(qrv::TXMLRequest::CreateWithParams("programs", "Nothing", ""))
          .get()));
}

TEST_F(DebugCommandsTest, HelpReferencesOfProceduresMembersAndTypes) {
  TComPtr<qrvtest::TFakeConfigurator> configurator(plat::Construct<qrvtest::TFakeConfigurator>());
  TComPtr<TFakeMapper> mapper(plat::Construct<TFakeMapper>());
  // A built-in type with a member, and a global procedure, of the script's
  // own name space.
  const plat::TOwned<ablrunner::TCorvaneScript> script(Storage()->CreateScript(Runner.Get()));
  // The tables of types and members are searched below, so the identifiers have to be mapped
  // first.
  script->MapIdentifiers();
  AnsiString procName, typeName, memberName;
  Integer type = 0;
  // Picks its examples from the tables instead of fixing names. Owner 0 marks a global procedure,
  // and the first one is taken. For a member, its owner must be a known type below 2000, and the
  // name may not belong to a global procedure too, since the name at the cursor would then have
  // two meanings.
  qrv::TDataList* members = script->Members();
  for (Integer i = 0; i < members->Count(); ++i) {
    void* rec = members->Records(i);
    const Integer owner = script->MemberInt(rec, ablrunner::mcTypeIndex);
    const AnsiString name = members->GetSector(ablrunner::mcIdent)->GetBufString(rec);
    void* typeRec = owner > 0 ? script->FindType(owner) : nullptr;
    if (owner == 0 && procName.empty()) procName = name;
    if (typeRec && type == 0 && owner < 2000 && !script->FindMember(0, name)) {
      type = owner;
      memberName = name;
      typeName = script->Types()->GetSector(ablrunner::tcIdent)->GetBufString(typeRec);
    }
  }
  ASSERT_FALSE(procName.empty());
  ASSERT_GT(type, 0);
  // The name of the type is asked of the mapper by number, so the fake has to know the one that
  // was chosen.
  mapper->Names[type] = typeName;
  // The stub gives the name as the one under the cursor, and the storage turns it into a link.
  auto reference = [&](const AnsiString& name) {
    Editor.Answer("NameInPosition", name);
    return Storage()->GetHelpReference(Runner.Get(), 1);
  };
  // The two fakes are put in place for this test and the former interfaces come back at its end,
  // because the project is also used when the fixture is taken down.
  const auto kept = Project->Interfaces;
  Project->Interfaces[qrv::IConfigurator::IID] = TComPtr<plat::IInterface>(configurator.Get());
  Project->Interfaces[qrv::IABLMapper::IID] = TComPtr<plat::IInterface>(mapper.Get());
  // Procedures are linked as proc_ and the name, types as type_ and the name, and members as proc_
  // with the type and the member joined by an underscore. A name that fits none of them gives no
  // link at all.
  EXPECT_EQ("MainFunctionsAndObjects.html#proc_" + qrv::CheckFieldName(procName), reference(procName));
  EXPECT_EQ("MainFunctionsAndObjects.html#type_" + qrv::CheckFieldName(typeName), reference(typeName));
  EXPECT_EQ("MainFunctionsAndObjects.html#proc_" + qrv::CheckFieldName(typeName) + "_" + qrv::CheckFieldName(memberName),
            reference(memberName))
      << memberName;
  EXPECT_EQ("", reference("НетТакогоИмени"));
  EXPECT_EQ("", reference("")) << "nothing at the cursor";
  Project->Interfaces = kept;
}

TEST_F(DebugCommandsTest, SearchReportsMatchesAndStops) {
  AddProgram("Расчет зарплаты", "");
  AddProgram("Отчет", "");
  const Integer third = AddProgram("Зарплата за год", "");
  // The character 149 separates the fields of the editor's search form. The text before the first
  // one is the text to look for.
  const std::string bullet(1, static_cast<char>(149));
  Editor.Answer("GetSearchText", "зарплат" + bullet);
  Command("StartSearch", "");
  const auto found = Editor.Of("AddProgramInList");
  // "зарплат" finds "Расчет зарплаты" and "Зарплата за год": case does not matter, and a part of
  // the title is enough.
  ASSERT_EQ(2u, found.size());
  EXPECT_EQ("Расчет зарплаты", found[0].Body);
  EXPECT_EQ("ProgID=" + std::to_string(third), found[1].Query);
  // Command 1 announces the three programs to go through, command 2 comes once for each of them
  // whether it matches or not, and command 3 tells the end.
  EXPECT_EQ((std::vector<std::string>{"Cmnd=1&Info=3", "Cmnd=2&Info=1", "Cmnd=2&Info=1", "Cmnd=2&Info=1",
                                      "Cmnd=3&Info=0"}),
            Editor.Queries("HandleCommand"));

  Editor.Answer("GetSearchText", "без разделителя");
  Command("StartSearch", "");
  // Two matches from the first search and all three programs from this one make five.
  EXPECT_EQ(5u, Editor.Count("AddProgramInList")) << "no field: every program";

  // Stopped from another request while the editor takes the first match.
  Editor.Answer("GetSearchText", bullet);
  Editor.Answer("AddProgramInList", "");
  // Clears the mark a stop leaves behind, so that the next search begins without it.
  Runner->SetStopSearch(false);
  // "StartSearch" keeps this thread busy until the search is over, so the stop comes from a second
  // one. The sixth report is the first of this search, since five came before it.
  std::thread stopper([&] {
    Editor.WaitFor("AddProgramInList", 6);
    Command("StopSearch", "");
  });
  Command("StartSearch", "");
  stopper.join();
  // A stopped search sends the closing command as well, so the editor can leave its search state.
  EXPECT_EQ("Cmnd=3&Info=0", Editor.Queries("HandleCommand").back());
}

// The archive's versions of every program: one, by petrov at time.
AnsiString PackedVersion(double time, const char* text) {
  plat::TOwned<qrv::TDataList> versions(plat::Construct<qrv::TDataList>("Versions"));
  // The sectors are reached by number below, 0 for the user, 1 for the time and 2 for the text, so
  // their order here must not change.
  versions->AddSectors({qrv::NewSector("User", qrv::sdtChar, 40), qrv::NewSector("Time", qrv::sdtFloat),
                        qrv::NewSector("Text", qrv::sdtMemo, 1024)});
  versions->Open();
  versions->Append();
  void* rec = versions->GetRecord();
  versions->GetSector(0)->SetBufString(rec, "petrov");
  versions->GetSector(1)->SetBufFloat(rec, time);
  versions->GetSector(2)->SetBufString(rec, text);
  versions->Post();
  plat::TMemoryStream packed;
  qrv::PackData(versions.get(), &packed);
  return AnsiString(static_cast<const char*>(packed.Memory()), static_cast<size_t>(packed.Size()));
}

TEST_F(DebugCommandsTest, ArchiveAndLockFilters) {
  testnet::TArchiveStub archive;
  // The archive object is made with Construct and has to go back through plat::Free, so the shared
  // pointer gets a deleter of its own.
  Runner->SetArchives(std::shared_ptr<ablrunner::TProgramArchives>(
      plat::Construct<ablrunner::TProgramArchives>("1", "127.0.0.1:" + std::to_string(archive.Port()), "cfg", "ivanov",
                                                   1),
      [](ablrunner::TProgramArchives* archives) { plat::Free(archives); }));
  // All three programs are compared with one archived text, "начало Р := 1; конец". The first
  // differs from it in a value, the second only in blanks and line ends, and the third has the
  // same text but a title the filters treat apart.
  const Integer changed = AddProgram("Изменена", "");
  Storage()->SetProgramTextField(Runner.Get(), changed, "ProgText", "начало Р := 2; конец");
  const Integer blanks = AddProgram("Пробелы", "");
  Storage()->SetProgramTextField(Runner.Get(), blanks, "ProgText", "начало  Р := 1;\r\n конец");
  const Integer checking = AddProgram("For Checking and Testing", "");
  Storage()->SetProgramTextField(Runner.Get(), checking, "ProgText", "начало Р := 1; конец");
  const std::string bullet(1, static_cast<char>(149));
  // Fills the third field of the form with the archive filter and the fourth with the lock filter
  // and leaves the others empty. The editor keeps all reports, so only those after the count taken
  // before the search are returned.
  auto found = [&](const std::string& archiveField, const std::string& lockField) {
    const size_t before = Editor.Count("AddProgramInList");
    Editor.Answer("GetSearchText", bullet + bullet + archiveField + bullet + lockField + bullet);
    Command("StartSearch", "");
    std::vector<std::string> titles;
    const auto all = Editor.Of("AddProgramInList");
    for (size_t i = before; i < all.size(); ++i) titles.push_back(all[i].Body);
    return titles;
  };
  const std::vector<std::string> none;
  // The first character of the archive filter chooses the kind: 1 finds programs changed after
  // their archived version and 2 those archived after their last change. 0 asks for neither. Text
  // after it names a user and narrows the result to that user.
  archive.Answer("HasVersions", "1");
  archive.Answer("GetVersions", PackedVersion(1, "начало Р := 1; конец"));
  EXPECT_EQ(std::vector<std::string>{"Изменена"}, found("1", "")) << "changed since; blanks do not count";
  EXPECT_EQ(none, found("2", ""));
  EXPECT_EQ(none, found("1иной", "")) << "changed by another user";
  // The same version with a time far ahead of the program's own. The changed program moves from
  // the first kind to the second, while the others still count as equal to their archived text.
  archive.Answer("GetVersions", PackedVersion(99999, "начало Р := 1; конец"));
  EXPECT_EQ(std::vector<std::string>{"Изменена"}, found("2", "")) << "archived later";
  EXPECT_EQ(std::vector<std::string>{"Изменена"}, found("2PETROV", "")) << "its user, any case";
  EXPECT_EQ(none, found("2иной", ""));
  // With no versions at all nothing can have been archived later. Each program then counts as
  // changed, the one that differs only in blanks included.
  archive.Answer("HasVersions", "0");
  EXPECT_EQ(none, found("2", "")) << "never archived";
  EXPECT_EQ((std::vector<std::string>{"Изменена", "Пробелы"}), found("1", "")) << "not the check-and-test program";
  // Every program is reported as locked by petrov. The lock filter works like the archive filter:
  // 1 for locked, then an optional user whose name is compared without regard to case.
  archive.Answer("GetLockInfo", "User=petrov,Primary=1");
  EXPECT_EQ(3u, found("0", "1").size());
  EXPECT_EQ(3u, found("0", "1Petrov").size());
  EXPECT_EQ(none, found("0", "1иной"));
}

TEST_F(DebugCommandsTest, AWriterIsNotHeldUpByASlowSearch) {
  const Integer first = AddProgram("Первая", "");
  AddProgram("Вторая", "");
  Editor.Answer("GetSearchText", std::string(1, static_cast<char>(149)));
  // The editor holds back its answer to a reported match, so the search stands in the middle of
  // its walk until ReleaseWait.
  Editor.Block("AddProgramInList");
  Running = std::async(std::launch::async, [this] { Command("StartSearch", ""); });
  // Makes sure that the search has reached the editor. Writing before that would not show whether
  // the search holds the table while it waits.
  ASSERT_TRUE(Editor.WaitForWaiter());
  // The search stands at its first match; the table is free meanwhile.
  Storage()->SetProgramTextField(Runner.Get(), first, "ProgText", "Р: целое; начало Р := 1; конец");
  EXPECT_EQ("Р: целое; начало Р := 1; конец", Storage()->ProgramTextField(first, "ProgText"));
  // Two programs match the empty search text and each report is held, so two answers are needed.
  Editor.ReleaseWait("");
  Editor.ReleaseWait("");
  ASSERT_TRUE(RunEnded());
  EXPECT_EQ(2u, Editor.Count("AddProgramInList"));
}

TEST_F(DebugCommandsTest, EditorRequests) {
  // A key of -1 asks for a new program, and the reply carries the key it was given. The editor is
  // told to open it as well.
  TRequestPtr created = Command("OpenDebugProgram", "ProgID=-1,Title=Новая программа,Text=Р: целое;");
  const Integer key = static_cast<Integer>(created->NodeByName("Result", false)->GetIntVal("ProgID"));
  EXPECT_GT(key, 17);
  ASSERT_EQ(1u, Editor.Count("OpenProgram"));
  // From here on no editor is connected. The requests that follow are answered in their own reply,
  // so they work without one.
  Command("ConnectDebugger", "wParam=0");
  TRequestPtr plain = Command("OpenDebugProgram", "ProgID=-1,Title=Другая");
  EXPECT_EQ(0, plain->NodeByName("Result", false)->GetIntVal("ProgID")) << "no debugging: nothing opened";

  const Integer id = AddProgram("Текст", "");
  Storage()->SetProgramTextField(Runner.Get(), id, "ProgText", Counter);
  // Info and Archive ask for extra nodes in the reply. The first is delivered; the second needs a
  // version server and is simply left out.
  TRequestPtr loaded = Command("LoadABLScript", "ProgID=" + std::to_string(id) + ",Info=1,Archive=1");
  qrv::TXMLNodes* reply = loaded->NodeByName("Result", false);
  ASSERT_NE(nullptr, reply);
  EXPECT_EQ("Текст", reply->GetValue("Title"));
  EXPECT_TRUE(reply->GetBoolVal("Result"));
  EXPECT_NE(nullptr, reply->NodeByName("Info", false));
  EXPECT_EQ(nullptr, reply->NodeByName("Archive", false)) << "no version server";
  // Counter has six lines, counting the last one, which has no line end.
  EXPECT_EQ(6u, ablrunner::ReadProgramLines(reply->Data()).size());

  qrv::TXMLNodes body;
  // The text travels as the raw data of a node, in the same form that ReadProgramLines reads
  // above. The title goes in the parameters instead.
  ablrunner::WriteProgramLines(body.Data(), ablrunner::SplitProgramText("Р: целое;\r\nначало Р := 5; конец"));
  plat::TMemoryStream raw;
  body.SaveRawStream(&raw);
  TRequestPtr saved = Command("SaveABLScript", "ProgID=" + std::to_string(id) + ",Title=Пять",
                              AnsiString(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size())));
  EXPECT_TRUE(saved->NodeByName("Result", false)->GetBoolVal("Result"));
  EXPECT_EQ("Пять", Storage()->ProgramTextField(id, "Title"));

  TRequestPtr compiled = Command("CompileABLScript", "ProgID=" + std::to_string(id));
  EXPECT_TRUE(compiled->NodeByName("Result", false)->GetBoolVal("Result"));
  // The bracket is never closed. The reply gives the message and the range of the error, which the
  // editor can mark in the text.
  Storage()->SetProgramTextField(Runner.Get(), id, "ProgText", "Р: целое;\r\nначало Р := (1 + ; конец");
  TRequestPtr failed = Command("CompileABLScript", "ProgID=" + std::to_string(id));
  qrv::TXMLNodes* error = failed->NodeByName("Result", false);
  EXPECT_FALSE(error->GetValue("Error").empty());
  EXPECT_GE(error->GetIntVal("EndPos"), error->GetIntVal("StartPos"));
  EXPECT_GT(error->GetIntVal("StartPos"), 0) << "where the error lies";

  // 17 is the key of a temporary program. Its text is held by a processor of the session, not by
  // the stored table, yet the same request compiles it.
  Runner->CheckTemporaryProcessor(17)->SetProgText("Р: целое;\r\nначало\r\n  Р := 2;\r\nконец");
  TRequestPtr temporary = Command("CompileABLScript", "ProgID=17");
  qrv::TXMLNodes* map = temporary->NodeByName("Result", false);
  ASSERT_TRUE(map && map->DataOrNull());
  map->Data()->SetPosition(0);
  const Integer count = qrv::ReadIntegerFromStream(map->Data());
  // The map of lines is a number of four bytes and one byte for each line, so a program of five
  // lines gives nine bytes.
  ASSERT_EQ(count + 4, map->Data()->Size()) << "the count, then a byte per line";
  EXPECT_TRUE(map->GetBoolVal("Result"));

  TRequestPtr reserved = Command("GenerateProgramKey", "User=0");
  const Integer next = static_cast<Integer>(reserved->NodeByName("Result", false)->GetIntVal("ProgID"));
  // The reserved key lies above the one given out before, so it cannot meet an existing program.
  // Nothing is stored under it yet.
  EXPECT_GT(next, id);
  EXPECT_FALSE(Storage()->ProgramExists(next)) << "a key only, no program";

  qrv::TXMLNodes prompt;
  // The text before the cursor ends inside a call, with the bracket as the word just typed. This
  // is the moment at which the editor asks for the parameters.
  prompt.NodeByName("TextBefore", true)->SetContent("начало Р := Длина(");
  prompt.NodeByName("CurrentWord", true)->SetContent("(");
  plat::TMemoryStream promptRaw;
  prompt.SaveRawStream(&promptRaw);
  TRequestPtr hint = Command("GetABLScriptPrompt", "ProgID=" + std::to_string(id),
                             AnsiString(static_cast<const char*>(promptRaw.Memory()),
                                        static_cast<size_t>(promptRaw.Size())));
  EXPECT_FALSE(hint->NodeByName("Result", false)->GetValue("Result").empty());
}

TEST_F(DebugCommandsTest, WatchesAnswerEveryEntry) {
  plat::TMemoryStream watches;
  qrv::WriteIntegerToStream(&watches, 0);
  // The stream serves for both question and answer: the expressions are read from it and the
  // values are written in their place. An empty list comes back as the count alone, four bytes.
  Storage()->ResetWatches(Runner.Get(), 0, &watches);
  watches.SetPosition(0);
  EXPECT_EQ(0, qrv::ReadIntegerFromStream(&watches));
  EXPECT_EQ(4, watches.Size());

  watches.SetSize(0);
  struct TCase {
    const char* Expression;
    const char* Value;  // nil: any error text
  };
  // The values are texts, so a string comes back without quotes and a number has to be converted
  // in the expression. The third case gives 42. The last one assigns the result in an endless
  // loop, which the limit on steps ends, and the message takes the place of the value.
  const TCase cases[] = {{"'а' + 'б'", "аб"},
                         {"2 +", nullptr},
                         {"ЦелоеВСтроку(6 * 7)", "42"},
                         {"'х'; пока 1 = 1 делать __Watching__Result__ := 'у'", "Вычисление прервано: превышено число шагов"}};
  const Integer count = static_cast<Integer>(std::size(cases));
  qrv::WriteIntegerToStream(&watches, count);
  for (Integer i = 0; i < count; ++i) {
    // The tags start at 10 so that they differ from the positions. Each answer must carry the tag
    // of its own expression, also after an entry that failed.
    qrv::WriteIntegerToStream(&watches, 10 + i);
    qrv::WriteStringToStream(&watches, cases[i].Expression);
  }
  Storage()->ResetWatches(Runner.Get(), 0, &watches);
  watches.SetPosition(0);
  ASSERT_EQ(count, qrv::ReadIntegerFromStream(&watches));
  for (Integer i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].Expression);
    EXPECT_EQ(10 + i, qrv::ReadIntegerFromStream(&watches));
    const AnsiString value = qrv::ReadStringFromStream(&watches);
    if (cases[i].Value) EXPECT_EQ(cases[i].Value, value);
    else EXPECT_FALSE(value.empty());
  }
  // Unlike a watch, a line hint shows a string in quotes, and for an expression that fails it
  // stays empty instead of showing the error.
  EXPECT_EQ("\"аб\"", Storage()->GetProgramLineHint(Runner.Get(), 0, "'а' + 'б'"));
  EXPECT_EQ("", Storage()->GetProgramLineHint(Runner.Get(), 0, "2 +"));
}

TEST_F(DebugCommandsTest, HintsAndCompletion) {
  // No call is open at the cursor, so there is nothing to describe.
  EXPECT_EQ("", Storage()->GetProgramParamHint(Runner.Get(), 0, "начало Р := 1", "1"));
  const AnsiString full = Storage()->GetProgramParamHint(Runner.Get(), 0, "начало Р := Подстрока(", "(");
  ASSERT_FALSE(full.empty());
  // The comma between х and у belongs to the inner call and is not counted. The cursor therefore
  // stands at the third parameter of Подстрока, not at the fourth.
  const AnsiString third =
      Storage()->GetProgramParamHint(Runner.Get(), 0, "начало Р := Подстрока(а, Длина(х, у), ", " ");
  EXPECT_FALSE(third.empty());
  EXPECT_NE(full, third);
  EXPECT_NE(std::string::npos, full.find(third)) << "the same hint from the third parameter";

  qrv::TAnsiStrings types;
  // After a colon a type is expected, so the list offers type names.
  Storage()->GetProgramPropList(Runner.Get(), 0, &types, "П: ", ":");
  ASSERT_GE(types.Count(), 6);
  // These six close the list in this order. What comes before them is left open, so that other
  // types may be added without a change here.
  const std::vector<AnsiString> tail = {"целое", "дробное", "строка", "объект", "внешнийобъект", "безтипа"};
  for (size_t i = 0; i < tail.size(); ++i)
    EXPECT_EQ(tail[i], types.Strings(types.Count() - 6 + static_cast<Integer>(i)));
}

// A routine nested in another, each with variables, and a program-level
// variable the inner routine hides.
constexpr const char* NestedRoutines =
    "Г: целое;\r\n"
    "функция Внешняя(а: целое): целое;\r\n"
    "переменные В: строка;\r\n"
    "  функция Внутренняя: целое;\r\n"
    "  переменные Г: целое;\r\n"
    "  начало\r\n"
    "    Г := 7;\r\n"
    "    результат := а + Г;\r\n"
    "  конец;\r\n"
    "начало\r\n"
    "  В := 'в';\r\n"
    "  результат := Внутренняя;\r\n"
    "конец;\r\n"
    "начало\r\n"
    "  Г := 5;\r\n"
    "  Г := Внешняя(2);\r\n"
    "конец";

// The 0-based line of text that holds fragment.
Integer LineOf(const std::string& text, const std::string& fragment) {
  // Finds the first place where the fragment occurs, so it has to be chosen to occur nowhere
  // earlier. A fragment that is missing gives -1, which no line has.
  const size_t at = text.find(fragment);
  return at == std::string::npos ? -1 : static_cast<Integer>(std::count(text.begin(), text.begin() + at, '\n'));
}

// The watch stream the editor keeps: the expressions tagged 1, 2, ...
std::string WatchStream(const std::vector<AnsiString>& expressions) {
  plat::TMemoryStream stream;
  // The layout is the count and then a tag and a text for each entry, as ResetWatches reads it.
  qrv::WriteIntegerToStream(&stream, static_cast<Integer>(expressions.size()));
  for (size_t i = 0; i < expressions.size(); ++i) {
    qrv::WriteIntegerToStream(&stream, static_cast<Integer>(i + 1));
    qrv::WriteStringToStream(&stream, expressions[i]);
  }
  return std::string(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// The values of a watch stream the server sent back, in order.
std::vector<AnsiString> WatchValues(const std::string& body) {
  plat::TStringStream stream(body);
  stream.SetPosition(0);
  std::vector<AnsiString> values;
  const Integer count = qrv::ReadIntegerFromStream(&stream);
  for (Integer i = 0; i < count; ++i) {
    // The tag is read and dropped; skipping this read would take it for the start of the text.
    qrv::ReadIntegerFromStream(&stream);
    values.push_back(qrv::ReadStringFromStream(&stream));
  }
  return values;
}

TEST_F(DebugCommandsTest, WatchesAndHintsReadTheVariablesWhereTheProgramStands) {
  const Integer id = AddCompiled("Вложенные", NestedRoutines);
  // A stop comes before the line is run. At this one Г is still 5 from the line above and the
  // routine has not been called.
  const Integer mainLine = LineOf(NestedRoutines, "Г := Внешняя(2)");
  const Integer innerLine = LineOf(NestedRoutines, "результат := а + Г");
  for (Integer line : {mainLine, innerLine})
    ToggleBreakPoint(id, line);
  // The program sends watches at a stop only when the editor says its watch window is active, so
  // the answer is set before the run starts.
  Editor.Answer("WatchActive", "1");
  Editor.Answer("GetWatchExpressions", WatchStream({"Г", "а", "В", "ЦелоеВСтроку(а + Г * 10)"}));
  StartRun(id, 1);

  ExpectStop(1);
  ASSERT_TRUE(Editor.WaitFor("SetWatchConclusions", 1));
  std::vector<AnsiString> values = WatchValues(Editor.Of("SetWatchConclusions")[0].Body);
  ASSERT_EQ(4u, values.size());
  EXPECT_EQ("5", values[0]) << "the program's own variable";
  // а belongs to a routine that is not running. The watch must answer with a text that explains
  // this and not with a value left from elsewhere.
  EXPECT_FALSE(values[1].empty()) << "no routine runs: its names are unknown";
  EXPECT_NE("2", values[1]);
  EXPECT_EQ("5", Storage()->GetProgramLineHint(Runner.Get(), id, "Г"));

  Editor.ReleaseWait("1");
  ExpectStop(2);
  ASSERT_TRUE(Editor.WaitFor("SetWatchConclusions", 2));
  values = WatchValues(Editor.Of("SetWatchConclusions")[1].Body);
  ASSERT_EQ(4u, values.size());
  // Г is 7 here, although the program's own Г is 5, because the nearest declaration counts. а is
  // the 2 passed in the call, so the last expression gives 2 + 7 * 10 = 72.
  EXPECT_EQ("7", values[0]) << "the inner routine's variable hides the program's";
  EXPECT_EQ("2", values[1]) << "a parameter of the routine around it";
  EXPECT_EQ("в", values[2]) << "a variable of the routine around it";
  EXPECT_EQ("72", values[3]);
  EXPECT_EQ("\"в\"", Storage()->GetProgramLineHint(Runner.Get(), id, "В"));
  Editor.ReleaseWait("1");
  ASSERT_TRUE(RunEnded());

  // The program no longer runs: its variables keep their empty values.
  EXPECT_EQ("0", Storage()->GetProgramLineHint(Runner.Get(), id, "Г"));
}

// A common program is reached through "Программы"; its caller stays on
// its own processor meanwhile, and the editor may still watch the caller.
constexpr const char* CommonSum = "Сумма(А, Б: целое): целое;\r\nобщая;\r\nначало\r\n  Сумма := А + Б;\r\nконец";
// Внешняя is called with 2, so Л becomes 6 and the common program is asked for 6 + 1. Г is 5 until
// that call has returned.
constexpr const char* SumCaller =
    "Р: целое;\r\n"
    "переменные Г: целое;\r\n"
    "функция Внешняя(а: целое): целое;\r\n"
    "переменные Л: целое;\r\n"
    "начало\r\n"
    "  Л := а * 3;\r\n"
    "  результат := Программы.Сумма(Л, 1);\r\n"
    "конец;\r\n"
    "начало\r\n"
    "  Г := 5;\r\n"
    "  Г := Внешняя(2);\r\n"
    "конец";

TEST_F(DebugCommandsTest, ACallerIsWatchedWhileTheCommonProgramItCalledStands) {
  const Integer common = AddCompiled("Общая", CommonSum);
  const Integer caller = AddCompiled("Вызывающая", SumCaller);
  const Integer callLine = LineOf(SumCaller, "результат := Программы");
  const Integer sumLine = LineOf(CommonSum, "Сумма := А + Б");
  // One breakpoint in each program: the caller stops just before its call, and the common program
  // stops inside it.
  ToggleBreakPoint(caller, callLine);
  ToggleBreakPoint(common, sumLine);
  Editor.Answer("WatchActive", "1");
  Editor.Answer("GetWatchExpressions", WatchStream({"Л", "а", "Г"}));
  StartRun(caller, 1);

  ExpectStop(1);
  EXPECT_TRUE(Shows(caller, callLine)) << "the caller stops in its own routine";
  ASSERT_TRUE(Editor.WaitFor("SetWatchConclusions", 1));
  // Л is 2 * 3 = 6, а is the 2 passed in, and Г still has the 5 set before the call.
  EXPECT_EQ((std::vector<AnsiString>{"6", "2", "5"}), WatchValues(Editor.Of("SetWatchConclusions")[0].Body));

  Editor.ReleaseWait("1");
  ExpectStop(2);
  EXPECT_TRUE(Shows(common, sumLine)) << "and again inside the common program";
  ASSERT_TRUE(Editor.WaitFor("SetWatchConclusions", 2));
  // The watches at a stop are worked out for the program that stands on top. Л is unknown there,
  // and the 6 of the caller may not show through.
  EXPECT_NE("6", WatchValues(Editor.Of("SetWatchConclusions")[1].Body)[0]) << "the caller's names are not the common one's";

  // The editor watches the caller meanwhile: the routine's frame is the
  // caller's, not that of the program standing on top.
  Command("ResetWatches", "wParam=" + std::to_string(caller));
  ASSERT_TRUE(Editor.WaitFor("SetWatchConclusions", 3));
  // The same three values as at the first stop: the caller has not moved since, and its frame is
  // found although another program runs above it.
  EXPECT_EQ((std::vector<AnsiString>{"6", "2", "5"}), WatchValues(Editor.Of("SetWatchConclusions")[2].Body));
  EXPECT_EQ("6", Storage()->GetProgramLineHint(Runner.Get(), caller, "Л"));

  Editor.ReleaseWait("1");
  ASSERT_TRUE(RunEnded());
  EXPECT_EQ("0", Storage()->GetProgramLineHint(Runner.Get(), caller, "Г")) << "the caller no longer runs";
}

// A program of two variables set to 5 and 7, declared as names says; the
// line that adds them is where a run is stopped.
AnsiString TwoVariables(const char* names, const char* first, const char* second) {
  // The order in names decides the order of the variables, while first gets 5 and second gets 7.
  // Two texts can so differ in their declarations and still have the same lines.
  return AnsiString("Р: целое;\r\nпеременные ") + names + ": целое;\r\nначало\r\n  " + first + " := 5;\r\n  " +
         second + " := 7;\r\n  Р := " + first + " + " + second + ";\r\nконец";
}

// A run's compile outside the debugger makes new code and no debug records:
// those of the debugger's compile before it place the variables where the
// old text had them. A debugged run compiles again under the debugger
// rather than read a moved variable's old slot or miss a renamed one.
TEST_F(DebugCommandsTest, ADebuggedRunAfterACompileElsewhereWatchesTheVariablesOfTheNewText) {
  // Swapping the declarations would make Х read the place of У, and 7 would show in place of 5.
  // Renaming leaves the new name without a record at all. The two cases below stand for these.
  const AnsiString before = TwoVariables("Х, У", "Х", "У");
  struct TCase {
    const char* What;
    AnsiString After;
    const char* Watched;  // set to 5
  };
  const TCase cases[] = {{"declared in the other order", TwoVariables("У, Х", "Х", "У"), "Х"},
                         {"renamed", TwoVariables("Ц, У", "Ц", "У"), "Ц"}};
  // A session without a debugger. Its check whether the program can run compiles the changed text,
  // which leaves code that is newer than the debug records.
  TContextUse plain = Context(RunnerSession("petrov").Get());
  // Both counters go on through the loop, as the editor counts over the whole test. The first case
  // uses conclusions 1 and 2 and the second 3 and 4.
  size_t stops = 0;
  // A run sends the watches at its stop and again as it ends, when the
  // program no longer runs and shows its empty values.
  size_t conclusions = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const Integer id = AddCompiled(c.What, before);
    Storage()->SetProgramTextField(Runner.Get(), id, "ProgText", c.After);
    ASSERT_TRUE(Storage()->CanRunProgram(plain.Get(), id)) << "compiled for a run of another session";
    ToggleBreakPoint(id, LineOf(c.After, "Р :="));
    Editor.Answer("WatchActive", "1");
    Editor.Answer("GetWatchExpressions", WatchStream({c.Watched}));
    StartRun(id, 1);
    ExpectStop(++stops);
    ASSERT_TRUE(Editor.WaitFor("SetWatchConclusions", ++conclusions));
    // The watches are numbered from 1 and stored from 0, hence the - 1. The value has to be the 5
    // set in the new text.
    EXPECT_EQ(std::vector<AnsiString>{"5"}, WatchValues(Editor.Of("SetWatchConclusions")[conclusions - 1].Body));
    EXPECT_EQ("5", Storage()->GetProgramLineHint(Runner.Get(), id, c.Watched));
    Editor.ReleaseWait("1");
    ASSERT_TRUE(RunEnded());
    // Waiting for this second notice keeps the count right. If it came late, the next case would
    // take it for the watches of its own stop.
    ASSERT_TRUE(Editor.WaitFor("SetWatchConclusions", ++conclusions)) << "the watches as the run ends";
  }
}

// A program stands in its code while its text is compiled again under the
// debugger: the records kept now are the new code's, whose slots the
// standing run does not have. Its watches read no variable through them.
TEST_F(DebugCommandsTest, AStandingRunReadsNoVariableThroughTheRecordsOfNewerCode) {
  const AnsiString before = TwoVariables("Х, У", "Х", "У");
  const Integer id = AddCompiled("Стоит", before);
  ToggleBreakPoint(id, LineOf(before, "Р :="));
  Editor.Answer("WatchActive", "1");
  Editor.Answer("GetWatchExpressions", WatchStream({"Х"}));
  StartRun(id, 1);
  ExpectStop(1);
  ASSERT_TRUE(Editor.WaitFor("SetWatchConclusions", 1));
  ASSERT_EQ(std::vector<AnsiString>{"5"}, WatchValues(Editor.Of("SetWatchConclusions")[0].Body));

  // Compiled while the run stands in the former code. With the declarations swapped, the new place
  // of Х is the one where the standing run keeps the 7 of У.
  Storage()->SetProgramTextField(Runner.Get(), id, "ProgText", TwoVariables("У, Х", "Х", "У"));
  Storage()->CompileSessionProgram(Runner.Get(), id);
  // Makes sure that the situation is the intended one: the records pass as current for the
  // program, though they do not belong to the code that is standing.
  ASSERT_TRUE(Storage()->DebugRecordsCurrent(id)) << "the records are the new code's";
  Command("ResetWatches", "wParam=" + std::to_string(id));
  ASSERT_TRUE(Editor.WaitFor("SetWatchConclusions", 2));
  const std::vector<AnsiString> values = WatchValues(Editor.Of("SetWatchConclusions")[1].Body);
  ASSERT_EQ(1u, values.size());
  // The watch answers with a text instead of the 7, while the hint, which has no room for a
  // reason, stays empty.
  EXPECT_NE("7", values[0]) << "the new code's slot of the name, in the old code's data";
  EXPECT_NE("", values[0]) << "the watch says why it has no value";
  EXPECT_EQ("", Storage()->GetProgramLineHint(Runner.Get(), id, "Х"));
  Editor.ReleaseWait("1");
  ASSERT_TRUE(RunEnded());
}

// A member call that fails inside a routine: month 15 is refused.
constexpr const char* FailingCall =
    "Р: целое;\r\n"
    "переменные Г: целое;\r\n"
    "функция Внешняя(а: целое): дробное;\r\n"
    "переменные Л: целое;\r\n"
    "начало\r\n"
    "  Л := а * 3;\r\n"
    "  результат := ФормироватьДату(2020, Л, 1);\r\n"
    "конец;\r\n"
    "начало\r\n"
    "  Г := 7;\r\n"
    "  Внешняя(5);\r\n"
    "конец";

TEST_F(DebugCommandsTest, WatchesAtTheStopOfAFailedMemberCallReadTheLinesVariables) {
  // The call gets 5, so Л is 15 and is passed on as the month. The failure comes inside the call,
  // with its arguments already laid out, and this is the state in which the variables have to be
  // read.
  const Integer id = AddCompiled("СбойВызова", FailingCall);
  Editor.Answer("WatchActive", "1");
  Editor.Answer("GetWatchExpressions", WatchStream({"Л", "а", "Г"}));
  StartRun(id, 1);

  ExpectStop(1);
  // The failure is reported once, before the program stands, and the watches follow as they do at
  // any other stop.
  ASSERT_EQ(1u, Editor.Of("DebugError").size());
  ASSERT_TRUE(Editor.WaitFor("SetWatchConclusions", 1));
  // The call's arguments (2020, 15, 1) lay in the slots read before.
  EXPECT_EQ((std::vector<AnsiString>{"15", "5", "7"}), WatchValues(Editor.Of("SetWatchConclusions")[0].Body));
  EXPECT_EQ("15", Storage()->GetProgramLineHint(Runner.Get(), id, "Л"));
  Editor.ReleaseWait("1");
  ASSERT_TRUE(RunEnded());
}

// Built-in objects the program keeps, and an object variable left empty.
constexpr const char* KeepsObjects =
    "Р: целое;\r\n"
    "переменные С: Список; Д: объект; СД: СтатическиеДанные; П, ПБ: Поле; Б: Буфер; У, УП: СтруктурныйСписок;\r\n"
    "  Рг: Реестр; Пд: Подключение;\r\n"
    "начало\r\n"
    "  С := СоздатьСписок('а;б', ';');\r\n"
    "  СД := СоздатьСтатическиеДанные(); П := СД.ДобавитьЦелоеПоле('Код'); ПБ := СД.ДобавитьЦелоеПоле('');\r\n"
    "  Б := СоздатьБуфер(); У := СоздатьСтруктурныйСписок('Корень'); УП := СоздатьСтруктурныйСписок('');\r\n"
    "  Рг := Реестр(); Пд := КонфигурационноеПодключение();\r\n"
    "  Р := С.Количество;\r\n"
    "конец";

// The line hint of an object shows its handle and, beside it, the text its
// type shows for it; many types show none, and then the handle stands
// alone. A built-in that would make something is refused rather than run by
// a hint. The editor asks for the hint of the text under its cursor.
TEST_F(DebugCommandsTest, LineHintsOfObjectsAndOfRefusedBuiltins) {
  const Integer id = AddCompiled("Хранит объекты", KeepsObjects);
  // The stop is at the last statement, after all objects have been made. Д is never assigned and
  // stays empty.
  ToggleBreakPoint(id, LineOf(KeepsObjects, "Р :="));
  StartRun(id, 1);
  ExpectStop(1);
  size_t asked = 0;
  // Plays the editor's question once: it sets the text under the cursor, sends the request and
  // returns the hint that was shown, or an empty text if none came within about a second.
  const auto hint = [&](const std::string& cursor) -> std::string {
    Editor.Answer("GetCursorText", cursor);
    // Taken before the request, so that a notice from an earlier hint is not mistaken for the new
    // one.
    const size_t shown = Editor.Count("ActivateLineHint");
    Command("QueryLineHint", "wParam=" + std::to_string(id));
    // Each hint asks for the text under the cursor once, so asked counts the hints made so far.
    EXPECT_TRUE(Editor.WaitFor("GetCursorText", ++asked));
    // Nothing is shown for an empty hint: give the notice a moment.
    for (int i = 0; i < 200 && Editor.Count("ActivateLineHint") == shown; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto notices = Editor.Of("ActivateLineHint");
    return notices.size() == shown ? std::string() : notices.back().Body;
  };

  // A list shows its count, which is 2 for 'а;б' split at ';', and a data set shows its number of
  // records. Fields and structured lists show their name, and with an empty name nothing follows
  // the handle.
  const struct {
    const char* Variable;
    const char* Name;  // what follows the handle; empty: nothing
  } objects[] = {
      {"С", " [Count: 2]"},
      {"СД", " [Record Count: 0]"},
      {"П", " [Код]"},
      {"ПБ", ""},
      {"Б", ""},
      {"У", " [Корень]"},
      {"УП", ""},
      {"Рг", ""},
      {"Пд", ""},
  };
  for (const auto& o : objects) {
    const std::string shown = hint(o.Variable);
    const std::string head = std::string(o.Variable) + " = ";
    ASSERT_EQ(head, shown.substr(0, head.size())) << shown;
    // The text of the type begins at " [". Without it the rest of the line is the handle, and
    // substr then takes everything up to the end.
    const size_t mark = shown.find(" [");
    const std::string handle = shown.substr(head.size(), mark == std::string::npos ? mark : mark - head.size());
    // StrToInt64Def gives 0 for a text that is no number, so this fails both for a missing handle
    // and for an empty object.
    EXPECT_NE(0, plat::StrToInt64Def(handle, 0)) << "the handle comes first: " << shown;
    EXPECT_EQ(o.Name, mark == std::string::npos ? std::string() : shown.substr(mark)) << shown;
  }
  EXPECT_EQ("С.Количество = 2", hint("С.Количество")) << "a plain read still runs";
  EXPECT_EQ("Д = $0000000000000000", hint("Д")) << "no object, no name";
  // The call would create a list just because the cursor rests on it. The hint shows the refusal
  // instead.
  EXPECT_EQ("СоздатьСписок('в') = [Значение получить не возможно]", hint("СоздатьСписок('в')"));

  Editor.ReleaseWait("1");
  ASSERT_TRUE(RunEnded());
  EXPECT_EQ("$0000000000000000", Storage()->GetProgramLineHint(Runner.Get(), id, "С")) << "the list went with the run";
}

// A hint reads the objects of the stopped program on another request
// thread: while it holds the stop, the editor's step does not let the
// program go on (and free them); once the run is over nothing stands.
TEST_F(DebugCommandsTest, AStoppedProgramWaitsForTheHintThatHoldsIt) {
  const Integer id = AddCompiled("Хранит объекты", KeepsObjects);
  ToggleBreakPoint(id, LineOf(KeepsObjects, "Р :="));
  StartRun(id, 1);
  ExpectStop(1);
  {
    // The hold lasts until the end of this block. Standing tells whether a program stood when it
    // was taken, and a reader of objects has to look at it first.
    const ablrunner::TABLRunnerContext::TStopHold stop = Runner->HoldStop();
    EXPECT_TRUE(stop.Standing);
    Editor.ReleaseWait("1");
    // The answer "1" has already been given, so the hold alone keeps the run from ending. A
    // time-out of the wait is the good result here.
    EXPECT_EQ(std::future_status::timeout, Running.wait_for(std::chrono::milliseconds(200)))
        << "the program went on under the hold";
  }
  ASSERT_TRUE(RunEnded());
  // A hold can be asked for at any time. With no program standing it says so instead of waiting
  // for one.
  EXPECT_FALSE(Runner->HoldStop().Standing);
}

TEST_F(DebugCommandsTest, HintsAndCompletionOfTheProgramsOwnNames) {
  // The text breaks off inside the nested routine, as it does while somebody is typing, so the
  // names have to be found without a finished program.
  const AnsiString text =
      "Р: целое;\r\nпеременные Г, О: целое;\r\nфункция Сложить(а, б: целое; с: строка): целое;\r\nпеременные Л: целое;\r\n"
      "  функция Вложенная: целое;\r\n  переменные ВЛ: строка;\r\n  начало\r\n    результат := ";
  // The cursor is at the second parameter, so the hint starts with б. The type shared by "а, б:
  // целое" stays with it although а is left out.
  EXPECT_EQ("б: целое; с: строка",
            Storage()->GetProgramParamHint(Runner.Get(), 0,
                                           "функция Сложить(а, б: целое; с: строка): целое;\r\n"
                                           "начало результат := а; конец;\r\nначало Сложить(1, ",
                                           " "));
  qrv::TAnsiStrings names;
  Storage()->GetProgramPropList(Runner.Get(), 0, &names, text, "В");
  // From the inner routine its own variable can be seen, and so can those of the routine around it
  // with its parameters, and the names of the program itself.
  for (const char* name : {"Г", "О", "Сложить", "Вложенная", "ВЛ", "Л", "а", "с"})
    EXPECT_GE(names.IndexOf(name), 0) << name;

  qrv::TAnsiStrings outside;
  Storage()->GetProgramPropList(Runner.Get(), 0, &outside, "Р: целое;\r\nпеременные Г: целое;\r\nначало Г := ", "Г");
  EXPECT_GE(outside.IndexOf("Г"), 0);
  // ВЛ belonged to the text asked about before. Both calls use key 0, and nothing of one text may
  // stay for the next.
  EXPECT_LT(outside.IndexOf("ВЛ"), 0);

  // Inside a with block the members of its object come first.
  qrv::TAnsiStrings fields;
  Storage()->GetProgramPropList(Runner.Get(), 0, &fields,
                                "Р: целое;\r\nструктуры Т = объект Поле1, Поле2: целое конец;\r\nпеременные П: Т;\r\n"
                                "начало для П делать .",
                                ".");
  ASSERT_GE(fields.Count(), 2);
  EXPECT_GE(fields.IndexOf("Поле1"), 0);
  EXPECT_GE(fields.IndexOf("Поле2"), 0);
}

TEST_F(DebugCommandsTest, PickingCustomizingAndTheProgramAtTheCursor) {
  // Удвоить is marked as common, so other programs may call it after naming this one as used. The
  // program called "Общая" is itself a common program and is known by the name Сумма.
  const Integer library = AddCompiled(
      "Библиотека", "функция Удвоить(х: целое): целое; общая;\r\nначало результат := х * 2; конец;\r\nначало конец");
  const Integer common = AddCompiled("Общая", "Сумма(А, Б: целое): целое;\r\nобщая;\r\nначало Сумма := А + Б; конец");
  const Integer user =
      AddCompiled("Пользователь", "использовать \"Библиотека\";\r\nП: целое;\r\nначало П := Удвоить(2); конец");
  // Which program the editor was last told to open, 0 when none since.
  size_t seen = 0;
  // Returns the key in the newest "OpenProgram", or 0 when none came since the last call. The 7 is
  // the length of "ProgID=", and stoi stops at the first character after the digits.
  const auto opened = [&]() -> Integer {
    const std::vector<std::string> queries = Editor.Queries("OpenProgram");
    if (queries.size() == seen) return 0;
    seen = queries.size();
    return std::stoi(queries.back().substr(queries.back().find("ProgID=") + 7));
  };

  struct TCase {
    const char* Name;
    Integer Opened;
  };
  // The name at the cursor may be a common program, the title of a used one or a routine inside
  // it. "удвоить" is written small on purpose, as case does not matter, and a name found nowhere
  // opens nothing.
  for (const TCase& c : {TCase{"Сумма", common}, TCase{"Библиотека", library}, TCase{"удвоить", library},
                         TCase{"Неизвестно", 0}}) {
    Editor.Answer("NameInPosition", c.Name);
    Command("ProgramAtCursor", "wParam=" + std::to_string(user));
    EXPECT_EQ(c.Opened, opened()) << c.Name;
  }

  // The picker answers with the key of the chosen program, and 0 means that it was closed without
  // a choice.
  Editor.Answer("SelectProgram", std::to_string(common));
  Command("SelectProgram", "");
  EXPECT_EQ(common, opened());
  const std::string list = Editor.Of("SelectProgram").back().Body;
  EXPECT_NE(std::string::npos, list.find("Пользователь")) << "the picker lists the programs";
  Editor.Answer("SelectProgram", "0");
  Command("SelectProgram", "");
  EXPECT_EQ(0, opened()) << "nothing picked";

  Command("Customize", "wParam=" + std::to_string(library));
  ASSERT_TRUE(Editor.WaitFor("CustomizeProgram", 1));
  EXPECT_EQ("ProgID=" + std::to_string(library), Editor.Queries("CustomizeProgram")[0]);
  EXPECT_NE(std::string::npos, Editor.Of("CustomizeProgram")[0].Body.find("Title=Библиотека"));
  Command("Customize", "wParam=9999");
  EXPECT_EQ(1u, Editor.Count("CustomizeProgram")) << "no such program: nothing to customise";
}

TEST_F(DebugCommandsTest, ATemporaryProgramStopsAtItsBreakpoints) {
  constexpr Integer temporary = 5;
  // A temporary program is kept by a processor of the session under its small key and has no
  // stored record, so its text is set there and it is compiled by a call of its own.
  Runner->CheckTemporaryProcessor(temporary)->SetProgText(Counter);
  ASSERT_TRUE(Storage()->CompileTemporary(Runner.Get(), temporary));
  std::vector<Integer> flags;
  // Its line flags are read through the session's context, unlike those of a stored program.
  Storage()->GetGutters(Runner.Get(), temporary, flags);
  const auto code = std::find_if(flags.begin(), flags.end(), [](Integer f) { return (f & ablrunner::LineHasCode) != 0; });
  ASSERT_NE(flags.end(), code);
  const Integer line = static_cast<Integer>(code - flags.begin());
  ToggleBreakPoint(temporary, line);
  Storage()->GetGutters(Runner.Get(), temporary, flags);
  // The toggle has to reach the flags of the temporary program in the same way as those of a
  // stored one, and leave the code mark in place.
  EXPECT_EQ(ablrunner::LineHasCode | ablrunner::LineBreakPoint, flags[static_cast<size_t>(line)]);

  StartRun(temporary, 1);
  ExpectStop(1);
  EXPECT_TRUE(Shows(temporary, line));
  Editor.ReleaseWait("1");
  ASSERT_TRUE(RunEnded());
  EXPECT_EQ("Status=0", Editor.Queries("ResetStatus").back());
}

// An instruction keeps only the low 16 bits of its line: in a stored
// program longer than 65,535 lines a run must still stop on, step to and
// show the line itself, never the early line with the same low bits.
TEST_F(DebugCommandsTest, ARunPastLine65535StopsStepsAndShowsItsOwnLines) {
  // 70000 - 65536 = 4464. Both lines have code and the same low 16 bits, so a run that looked at
  // those alone would confuse them.
  constexpr Integer far = 70000, wrapped = far - 65536;
  AnsiString text = "Р: целое;\r\nначало\r\n";
  for (Integer line = 2; line < far; ++line) text += line == wrapped ? "  Р := Р + 1;\r\n" : "\r\n";
  text += "  Р := Р + 2;\r\nконец";
  std::vector<Integer> lines;
  const Integer id = AddCompiled("Длинная", text, &lines);
  ASSERT_NE(lines.end(), std::find(lines.begin(), lines.end(), wrapped));
  ASSERT_NE(lines.end(), std::find(lines.begin(), lines.end(), far));
  size_t stops = 0;
  // A breakpoint on the far line alone: the run stops there.
  ToggleBreakPoint(id, far);
  StartRun(id, 1);
  ExpectStop(++stops);
  EXPECT_TRUE(Shows(id, far));
  Editor.ReleaseWait("1");
  ASSERT_TRUE(RunEnded());
  ToggleBreakPoint(id, far);
  // One on the early line alone: the run stops there, a step goes on to
  // the far line, and the run on does not stop there again.
  ToggleBreakPoint(id, wrapped);
  StartRun(id, 1);
  ExpectStop(++stops);
  EXPECT_TRUE(Shows(id, wrapped));
  // A step goes to the next line with code. All lines between the two statements are blank, so one
  // step leads from 4464 to 70000.
  Editor.ReleaseWait("2");
  ExpectStop(++stops);
  EXPECT_TRUE(Shows(id, far));
  Editor.ReleaseWait("1");
  ASSERT_TRUE(RunEnded());
  ToggleBreakPoint(id, wrapped);
  // Run to the far line, no breakpoint set.
  Running = std::async(std::launch::async, [&] {
    Command("SetStopLine", "wParam=" + std::to_string(id) + ",lParam=" + std::to_string(far));
  });
  ExpectStop(++stops);
  EXPECT_TRUE(Shows(id, far));
  Editor.ReleaseWait("1");
  ASSERT_TRUE(RunEnded());
  // Four stops were expected: one at the far line, two with the early one and one for the run to a
  // line. A further "wait" would mean a stop at the line with the same low bits.
  EXPECT_EQ(stops, Editor.Count("wait"));
}

// Code runs back and forth across line 65,536: a loop's condition on an
// early line is tested again after its body past that line, a routine
// declared past it is called from further on and returns its value on a
// line past it too. Each stops on and shows its own lines, never those
// 65,536 above or below.
TEST_F(DebugCommandsTest, CodeRunningBackAndForthAcrossLine65536StopsOnItsOwnLines) {
  constexpr Integer test = 4, count = 65540, late = 65546, far = 70000;
  AnsiString text =
      "Р: целое;\r\nфункция Ф(а: целое): целое;\r\nначало\r\n  результат := а + 1;\r\n"
      "  пока результат < 3 делать\r\n  начало\r\n";
  for (Integer line = 6; line < count; ++line) text += "\r\n";
  text += "    результат := результат + 1;\r\n  конец;\r\nконец;\r\n";
  for (Integer line = count + 3; line < late; ++line) text += "\r\n";
  text += "функция Г(а: целое): целое;\r\nначало\r\n  результат := 7;\r\nконец;\r\nначало\r\n";
  for (Integer line = late + 5; line < far; ++line) text += "\r\n";
  text += "  Р := Ф(Р) + Г(Р);\r\nконец";
  std::vector<Integer> lines;
  const Integer id = AddCompiled("Длинная", text, &lines);
  // The breakpoints and the expected lines rest on the filling above. If a line of the text were
  // moved, the test would fail here and not with a stop that is hard to explain.
  for (const Integer line : {test, count, late + 2, far})
    ASSERT_NE(lines.end(), std::find(lines.begin(), lines.end(), line)) << line;
  size_t stops = 0;
  // The condition is tested three times (1, 2, 3), each a stop on its line.
  ToggleBreakPoint(id, test);
  StartRun(id, 1);
  for (int i = 0; i < 3; ++i) {
    ExpectStop(++stops);
    EXPECT_TRUE(Shows(id, test)) << i;
    Editor.ReleaseWait("1");
  }
  ASSERT_TRUE(RunEnded());
  ToggleBreakPoint(id, test);
  // In the late routine; a step goes to its return, on its own line.
  ToggleBreakPoint(id, late + 2);
  StartRun(id, 1);
  ExpectStop(++stops);
  EXPECT_TRUE(Shows(id, late + 2));
  Editor.ReleaseWait("2");
  ExpectStop(++stops);
  // The return of the routine lies on its closing line, one below the statement.
  EXPECT_TRUE(Shows(id, late + 3));
  Editor.ReleaseWait("1");
  ASSERT_TRUE(RunEnded());
  // Three stops at the condition, one in the late routine and one after the step make five.
  EXPECT_EQ(stops, Editor.Count("wait"));
}

// A used program longer than 65,535 lines reads its lines through its own
// steps when a short program calls into it, not through the caller's none.
TEST_F(DebugCommandsTest, AUsedProgramPastLine65535StopsOnItsOwnLine) {
  constexpr Integer far = 70000;
  AnsiString text = "функция Удвоить(х: целое): целое; общая;\r\nначало\r\n";
  for (Integer line = 2; line < far; ++line) text += "\r\n";
  text += "  результат := х * 2;\r\nконец;\r\nначало конец";
  std::vector<Integer> lines;
  const Integer library = AddCompiled("Библиотека", text, &lines);
  ASSERT_NE(lines.end(), std::find(lines.begin(), lines.end(), far));
  const Integer user = AddCompiled("Пользователь",
                                   "использовать \"Библиотека\";\r\nП: целое;\r\nначало\r\n  П := Удвоить(2);\r\nконец");
  ToggleBreakPoint(library, far);
  StartRun(user, 1);
  ExpectStop(1);
  EXPECT_TRUE(Shows(library, far));
  Editor.ReleaseWait("1");
  ASSERT_TRUE(RunEnded());
  EXPECT_EQ(1u, Editor.Count("wait"));
}

TEST_F(DebugCommandsTest, ANestedRunLeavesTheEditorsRunStatusAlone) {
  // Both are compiled by the fixture's compiler, the only one that binds
  // the test member; with line flags kept the debugger runs that code.
  const Integer inner = AddProgram("Внутренняя", "Р: целое; начало Р := Вызвать(2); конец");
  const Integer outer = AddProgram("Внешняя", "Р: целое; начало Р := Вызвать(1); конец");
  // Marks the program as one whose line flags are kept, so the debugged run takes the code as it
  // is. A new compile would not know the member Вызвать.
  Storage()->SetGutters(Runner.Get(), outer, {ablrunner::LineHasCode});
  std::vector<std::string> during, after;
  Integer told = -1;
  // Called from the outer program, it runs the inner one within the same session. The statuses are
  // read right after the inner run has ended, while the outer one still goes on.
  Members->Members[1] = [&](qrv::IProcessor* processor) {
    TVariant params;
    Runner->ExecABLProgram(inner, params);
    after = Editor.Queries("ResetStatus");
    told = Runner->Debugger()->Status();
    processor->SetIntResult(1);
  };
  // Called from the inner program, so it sees what the editor had been told in the middle of the
  // nested run.
  Members->Members[2] = [&](qrv::IProcessor* processor) {
    during = Editor.Queries("ResetStatus");
    processor->SetIntResult(2);
  };
  // No breakpoint is set and nothing waits for the editor, so the run can go on this thread, and
  // its results can be read as soon as the command returns.
  Command("RunProgram", "wParam=" + std::to_string(outer) + ",lParam=1");
  const std::vector<std::string> running{"Status=1"};
  EXPECT_EQ(running, during);
  EXPECT_EQ(running, after) << "the nested run's end told the editor nothing";
  // The debugger's own status has to stay at running too. -1 would mean that the member was never
  // called.
  EXPECT_EQ(1, told);
  EXPECT_EQ((std::vector<std::string>{"Status=1", "Status=0"}), Editor.Queries("ResetStatus"));
}

TEST_F(DebugCommandsTest, PlaceUpdatesPutsTheProgramInTheNodeTheEditorNames) {
  const Integer id = AddProgram("Отчет по остаткам", "");
  const Integer other = AddProgram("Отчет по приходу", "");
  Editor.Answer("GetUpdatePath", "Конфигурация\\Обновления\\Отчеты");
  Command("PlaceUpdates", "wParam=" + std::to_string(id));
  Command("PlaceUpdates", "wParam=9999");
  Editor.Answer("GetUpdatePath", "");
  Command("PlaceUpdates", "wParam=" + std::to_string(other));
  // The editor is asked for the node in all three cases, also for the key that has no program.
  // What is placed is decided by its answer and by the program.
  EXPECT_EQ(3u, Editor.Count("GetUpdatePath"));
  Command("ConnectDebugger", "wParam=0");
  Command("PlaceUpdates", "wParam=" + std::to_string(other));
  EXPECT_EQ(3u, Editor.Count("GetUpdatePath")) << "no editor connected: nobody to ask";

  qrv::TRegistryHelper helper(Project.Get());
  ASSERT_TRUE(helper.OpenPath("Конфигурация\\Обновления\\Отчеты", qrv::IConfigRegistry::IID));
  // The unknown program and the one with an empty path have left nothing behind, although both
  // were asked about.
  EXPECT_EQ(1, helper.CountOfEntries()) << "only the program placed while a node was named";
  TComPtr<qrv::IRegistryEntry> entry = helper.CurrentNode()->EntryByName("Отчет по остаткам");
  ASSERT_TRUE(entry);
  // The entry has the program's title as its name and its key as its value.
  EXPECT_EQ(id, entry->Get_AsInteger());
}

TEST_F(DebugCommandsTest, EndingTheSessionCutsTheWaitOfAStoppedProgram) {
  std::vector<Integer> lines;
  const Integer id = AddCompiled("Счетчик", Counter, &lines);
  // Far longer than the test may take: only the session's end can cut it.
  Runner->Debugger()->SetRequestTimeOut(600);
  ToggleBreakPoint(id, lines[0]);
  StartRun(id, 1);
  ExpectStop(1);
  // Called from this thread while the run stands on the other. It has to wake the wait, because
  // the editor will not answer and the time-out is far away.
  Session->FreeContexts();
  ASSERT_TRUE(RunEnded()) << "the program still waits for the editor";
  EXPECT_EQ(nullptr, Runner->TopProcessor());
  // The count is taken after the run is over, so any further request would come from the call
  // below. WaitStatus has to return by itself here, as no answer is prepared for it.
  const size_t asked = Editor.Requests().size();
  Runner->Debugger()->WaitStatus();
  EXPECT_EQ(asked, Editor.Requests().size()) << "nothing is asked after the end";
}

}  // namespace
}  // namespace runnertest
