// The system settings dialog of the configuration module over the real
// configuration, registry and parameters libraries. The script processor's
// parameter dialog and the client that shows the pages are test doubles:
// neither the processor module nor a client is part of this code base.
#include "ConfigFixture.h"

#include "ParamServicesX.h"
#include "ParamsX.h"
#include "ProjectSection.h"

#include <optional>

namespace {

using namespace configtest;

// Parent of the settings these tests write. WriteSetup with an empty path writes on this node
// itself; the path "Счета" becomes this text plus "\Счета", which is one further page of the
// dialog.
const char* const SetupNode = "Конфигурация\\Установки\\Секции настройки";
const char* const ConfigSectionCLSID = "{D8C2A6A0-8FA8-11D4-A4C6-008048DEC2B9}";

// The fields are public so that a test can play the user: it writes ObjRef, Text and Modified
// directly, while the module under test goes through the interface's setters.
class TDialogParam : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamProperty> {
 public:
  AnsiString Name, ShortName, Text;
  // Modified starts at -1, a value no test writes, so a parameter the module never touched can be
  // told from one it has set to 0.
  Integer EditStyle = 0, ObjRef = 0, Modified = -1, DataType = 0;
  AnsiString GetName() override { return Name; }
  void SetName(const AnsiString& value) override { Name = value; }
  AnsiString GetShortName() override { return ShortName; }
  void SetShortName(const AnsiString& value) override { ShortName = value; }
  void SetEditStyle(Integer value) override { EditStyle = value; }
  plat::NativeInt GetObjRef() override { return ObjRef; }
  // Renders the reference as text, so 5 gives "#5". A test that writes ObjRef directly leaves Text
  // as it was, and the change log test depends on that difference.
  void SetObjRef(plat::NativeInt value) override {
    ObjRef = static_cast<Integer>(value);
    Text = "#" + std::to_string(value);
  }
  AnsiString GetText() override { return Text; }
  Integer GetModified() override { return Modified; }
  void SetModified(Integer value) override { Modified = value; }
};

// Stands in for the processor's dialog. Clear does nothing, so parameters, with their values and
// flags, survive from one Open to the next within a test.
class TParamDialogDouble : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamDialog> {
 public:
  std::vector<TComPtr<TDialogParam>> Params;
  std::vector<std::pair<Integer, Integer>> LoadedMaps;  // map, flags
  // Starts as a non-empty marker so that a title set to the empty string can be told from one
  // never set. GetTitle does not return this field.
  AnsiString Title = "unset";
  qrv::TXMLNodes Nodes{"Dialog"};

  // The returned pointer is owned by Params. It stays valid when the vector grows, because the
  // vector moves the smart pointers and not the objects they hold.
  TDialogParam* Add(const AnsiString& caption, const AnsiString& shortName) {
    Params.emplace_back(plat::Construct<TDialogParam>());
    Params.back()->Name = caption;
    Params.back()->ShortName = shortName;
    return Params.back().Get();
  }
  // Returns null when no parameter has the name, so callers assert the result before using it.
  TDialogParam* Find(const AnsiString& shortName) {
    for (auto& p : Params)
      if (p->ShortName == shortName) return p.Get();
    return nullptr;
  }
  void LoadParamMap(Integer mapID, Integer flags, Integer) override { LoadedMaps.emplace_back(mapID, flags); }
  // Keeps the data type alone. The caption passed here is dropped, so a Name found later on an
  // added parameter came through SetName.
  void AddParam(TComPtr<qrv::IParamProperty>& param, const AnsiString&, Integer dataType, Integer, Integer) override {
    TDialogParam* made = Add("", "");
    made->DataType = dataType;
    param = TComPtr<qrv::IParamProperty>(made);
  }
  void AssignNodes(qrv::IXMLNodes*) override {}
  AnsiString GetTitle() override { return AnsiString(); }
  void SetTitle(const AnsiString& text) override { Title = text; }
  Integer GetCount() override { return static_cast<Integer>(Params.size()); }
  void Clear() override {}
  void GetItem(TComPtr<qrv::IParamProperty>& param, Integer index) override {
    // at() turns a bad index into an exception; a negative index becomes a huge size_t and fails
    // the same way.
    param = TComPtr<qrv::IParamProperty>(Params.at(static_cast<size_t>(index)).Get());
  }
  // The handle is the address of Nodes, constant while this double lives, so tests can compare it
  // with what a program received.
  plat::Int64 GetNodes() override { return static_cast<plat::Int64>(reinterpret_cast<plat::NativeInt>(&Nodes)); }
};

class TDialogMachine : public TScriptMachine {
 public:
  TComPtr<TParamDialogDouble> Dialog;
  std::vector<AnsiString> DialogNames;
  // Hook for what a script program would do. An exception thrown from it leaves ExecProgram as a
  // failing program's would.
  std::function<void(Integer progID, const plat::TVariant& params)> OnRun;
  void ExecProgram(plat::TVariant& result, qrv::IClientSession* session, Integer progID,
                   plat::TVariant& params) override {
    // The base class handles the call before the hook runs, so a throwing hook cannot keep the
    // base from seeing it.
    TScriptMachine::ExecProgram(result, session, progID, params);
    if (OnRun) OnRun(progID, params);
  }
  plat::WordBool GetParamDialog(qrv::IClientSession*, const AnsiString& name,
                                TComPtr<qrv::IParamDialog>& dialog) override {
    DialogNames.push_back(name);
    dialog = TComPtr<qrv::IParamDialog>(Dialog.Get());
    // A WordBool: -1 is true and 0 is false, so a machine without a Dialog reports that there is
    // none.
    return Dialog ? -1 : 0;
  }
};

// Flattens each audit event into one string, so a test compares the whole event, and the number of
// events, at once.
class TAuditedSession : public TPlaceSession {
 public:
  std::vector<AnsiString> Audit;  // "event|type|object|count|caption|text"
  void AuditEvent(Integer event, Integer objType, Integer objID, Integer count, const char* sender,
                  const char* text) override {
    Audit.push_back(std::to_string(event) + "|" + std::to_string(objType) + "|" + std::to_string(objID) + "|" +
                    std::to_string(count) + "|" + sender + "|" + text);
  }
};

// Wires a user session, a script machine and a dialog double together. Open runs the command, the
// session's callback acts as the client in the middle of it, and the test then looks at Pages, the
// machine's calls and the stored settings.
class SetupDialogTest : public TConfigFixture {
 protected:
  void SetUp() override {
    TConfigFixture::SetUp();
    Setup = Bind<qrv::ICorvaneSetup>();
    Machine = TComPtr<TDialogMachine>(plat::Construct<TDialogMachine>());
    Machine->Dialog = TComPtr<TParamDialogDouble>(plat::Construct<TParamDialogDouble>());
    UseMachine(Machine.Get());
    Clerk = TComPtr<TAuditedSession>(plat::Construct<TAuditedSession>());
    Clerk->UserName = "clerk";
    Clerk->Project = Project.Get();
    Sessions.push_back(TComPtr<TSession>(Clerk.Get()));
    // Plays the client: it reads the pages sent, lets OnShow edit the dialog as the user would,
    // then answers. OnShow must come before the answer, since the edits have to be in place when
    // the module resumes.
    Clerk->OnClientRequest = [this](qrv::IXMLRequest* request) {
      Shown.push_back(request->Get_Handle());
      plat::TMemoryStream* data = request->Get_Handle()->Data();
      // The stream is read from its start, wherever the writer left the position.
      data->SetPosition(0);
      // Pages is shared by all the Opens of a test, so the tree of the previous one is dropped
      // first.
      Pages.Reset();
      Pages.LoadRawStream(data);
      if (OnShow) OnShow();
      // An empty Answer returns false and writes no Result, which is different from declining: 0
      // returns true with a Result of false.
      if (!Answer) return false;
      request->Get_Handle()->NodeByName("Result", true)->SetBoolVal("Result", *Answer == 1);
      return true;
    };
  }
  // Releases the references taken in this fixture before the base fixture tears down what they
  // were bound to.
  void TearDown() override {
    Setup.Reset();
    Machine.Reset();
    Clerk.Reset();
    TConfigFixture::TearDown();
  }
  void WriteSetup(const AnsiString& path, const char* name, Integer value) {
    WriteConfigInteger(path.empty() ? AnsiString(SetupNode) : SetupNode + AnsiString("\\") + path, name, value);
  }
  // The ASSERT leaves this helper only, not the calling test, which goes on with the failure
  // recorded.
  void WriteSetupText(const AnsiString& page, const char* name, const AnsiString& value) {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(SetupNode + AnsiString("\\") + page, qrv::IConfigRegistry::IID));
    helper.WriteString(name, value);
  }
  // The client callback runs inside this call, so Pages and whatever OnShow captured are filled by
  // the time it returns.
  TRequestPtr Open() { return Run(Module.Get(), Clerk.Get(), "SetupProjectParams", ""); }
  plat::Int64 NodesHandle() const { return Machine->Dialog->GetNodes(); }
  // Program numbers run, in order.
  std::vector<Integer> Runs() const {
    std::vector<Integer> ids;
    for (const TProgramCall& call : Machine->Calls) ids.push_back(call.ProgID);
    return ids;
  }
  // A tree without a "Pages" node gives an empty list instead of a null dereference.
  static std::vector<AnsiString> PageNames(qrv::TXMLNodes& tree) {
    std::vector<AnsiString> names;
    qrv::TXMLNodes* pages = tree.NodeByName("Pages", false);
    for (Integer i = 0; pages && i < pages->GetNodeCount(); ++i) names.push_back(pages->GetNode(i)->GetValue("Name"));
    return names;
  }

  TComPtr<qrv::ICorvaneSetup> Setup;
  TComPtr<TDialogMachine> Machine;
  TComPtr<TAuditedSession> Clerk;
  std::vector<qrv::TXMLNodes*> Shown;
  qrv::TXMLNodes Pages;
  std::optional<Integer> Answer = 1;  // 1 accepted, 0 declined, none: no answer
  std::function<void()> OnShow;
};

// The registry node is never written here, which is what sets this case apart: the user accepts a
// change from 5 to 9, yet 5 must remain stored.
TEST_F(SetupDialogTest, WithoutTheRegistryNodeOnePageIsShownAndNothingIsStored) {
  Setup->SetSetupParam(Clerk.Get(), "Руководитель", 5);
  TDialogParam* head = Machine->Dialog->Add("Руководитель", "Руководитель");
  TDialogParam* note = Machine->Dialog->Add("Заметка", "");
  Integer shownHead = 0;
  OnShow = [&] {
    // The value is taken before it is overwritten, which proves that the stored 5 was loaded ahead
    // of the showing.
    shownHead = head->ObjRef;
    head->ObjRef = 9;
    head->Modified = 2;
  };
  AnsiString module, clsid, caption, buttons;
  bool raw = false;
  // The capture copies the fixture's callback before the assignment replaces it, so the wrapper
  // can record the request and still pass it on for the usual answer.
  Clerk->OnClientRequest = [&, inner = Clerk->OnClientRequest](qrv::IXMLRequest* request) {
    module = request->Get_Module();
    clsid = request->Get_Param("CLSID");
    caption = request->Get_Param("Caption");
    buttons = request->Get_Param("Buttons");
    raw = request->Get_Handle()->HasFlag(qrv::xfRawData);
    return inner(request);
  };
  TRequestPtr reply = Open();

  EXPECT_EQ("programs", module);
  EXPECT_EQ("{353FD9D7-651E-4840-9319-A8578806C496}", clsid);
  EXPECT_EQ("Установки системы", caption);
  EXPECT_EQ("3", buttons);
  EXPECT_TRUE(raw);
  ASSERT_EQ((std::vector<AnsiString>{"Основные настройки"}), PageNames(Pages));
  qrv::TXMLNodes* first = Pages.NodeByName("Pages", false)->GetNode(0);
  EXPECT_TRUE(Pages.NodeByName("Pages", false)->IsGroup());
  EXPECT_EQ("{D8402CE6-6582-4F0D-A82D-C2D9CA73F79E}", first->GetValue("CLSID"));
  EXPECT_EQ("programs", first->GetValue("Module"));
  EXPECT_EQ("GetParamDialog", first->GetValue("Token"));
  EXPECT_EQ("ProjectSetupParams", first->GetNodeText("Params", "Path"));

  EXPECT_EQ(5, shownHead) << "the stored value went into the dialog before it was shown";
  EXPECT_EQ(-1, note->Modified) << "a parameter without a short name is left alone";
  TDialogParam* date = Machine->Dialog->Find("ДатаКалендаря");
  ASSERT_TRUE(date) << "the working date is added";
  EXPECT_EQ("Дата по системному календарю", date->Name);
  EXPECT_EQ(4, date->DataType);
  EXPECT_EQ(3, date->EditStyle);
  EXPECT_EQ(static_cast<Integer>(plat::Date()), date->ObjRef);
  // The field starts at -1, so 0 shows that the flag was set on purpose after the date was filled
  // in.
  EXPECT_EQ(0, date->Modified);
  ASSERT_EQ(1u, Machine->Dialog->LoadedMaps.size()) << "the parameters module is bound";
  EXPECT_EQ(8, Machine->Dialog->LoadedMaps[0].second);
  EXPECT_EQ("", Machine->Dialog->Title);

  EXPECT_TRUE(Machine->Calls.empty());
  EXPECT_EQ(5, Setup->GetSetupParam(Clerk.Get(), "Руководитель")) << "without the node the first page is not finished";
  EXPECT_TRUE(Clerk->Audit.empty());
  EXPECT_EQ("1", reply->NodeByName("Result", false)->GetValue("Result"));
  EXPECT_FALSE(reply->NodeByName("Result", false)->GetBoolVal("ConfirmExit"));
}

TEST_F(SetupDialogTest, TheParameterMapOfTheGeneralSettingsIsLoaded) {
  TComPtr<qrv::IParamSettings> settings = Bind<qrv::IParamSettings>();
  ASSERT_TRUE(settings);
  const Integer map = settings->FindParamSet("Установки системы\\Общие", plat::WordTrue);
  ASSERT_NE(0, map);
  // The short name differs from "ДатаКалендаря" in the case of its first letter. The single
  // parameter expected below therefore shows that the search for an existing date ignores case.
  Machine->Dialog->Add("Дата", "датаКалендаря");
  Open();
  ASSERT_EQ(1u, Machine->Dialog->LoadedMaps.size());
  EXPECT_EQ(map, Machine->Dialog->LoadedMaps[0].first);
  EXPECT_EQ(1u, Machine->Dialog->Params.size()) << "the dialog has its date already";
}

// Program 11 starts every round. With Завершение set, it runs for either answer and is told which:
// row {12, 13, 0} runs 11 and 12 with argument 0, and 13 is passed over. With Завершение 0,
// Установка runs on acceptance alone and gets just the node handle.
TEST_F(SetupDialogTest, TheFinishingProgramOfTheFirstPageFollowsTheAnswer) {
  struct TCase {
    Integer Finish, Set;
    std::optional<Integer> Answer;
    std::vector<Integer> Runs;
    // Not looked at in rows where the init program alone runs; their 0 is a filler.
    Integer AcceptedArg;  // -1: the program gets the node handle alone
  } cases[] = {
      {12, 0, 1, {11, 12}, 1},  {12, 13, 0, {11, 12}, 0}, {0, 13, 1, {11, 13}, -1},
      {0, 13, 0, {11}, 0},      {0, 13, std::nullopt, {11}, 0},
  };
  WriteSetup("", "Инициализация", 11);
  for (const TCase& c : cases) {
    WriteSetup("", "Завершение", c.Finish);
    WriteSetup("", "Установка", c.Set);
    Answer = c.Answer;
    // The machine gathers calls across rounds, so without this the second row would also see the
    // first row's programs.
    Machine->Calls.clear();
    TRequestPtr reply = Open();
    const AnsiString name = std::to_string(c.Finish) + "/" + std::to_string(c.Set);
    // Must be an ASSERT: the lines below index Calls by the length of the expected list.
    ASSERT_EQ(c.Runs, Runs()) << name;
    EXPECT_EQ(NodesHandle(), Machine->Calls[0].Params.AsInt64()) << "the init program gets the dialog's nodes";
    // An empty optional compared with 1 is false, so no answer and a refusal both expect a reply
    // without a Result.
    EXPECT_EQ(c.Answer == 1, reply->NodeByName("Result", false) != nullptr) << name << ": a reply only when accepted";
    if (c.Runs.size() < 2) continue;
    const plat::TVariant& params = Machine->Calls[1].Params;
    if (c.AcceptedArg < 0) {
      EXPECT_EQ(NodesHandle(), params.AsInt64()) << name;
    } else {
      EXPECT_EQ(NodesHandle(), plat::VarArrayGet(params, {0}).AsInt64()) << name;
      EXPECT_EQ(c.AcceptedArg, plat::VarArrayGet(params, {1}).AsInteger()) << name;
    }
  }
}

TEST_F(SetupDialogTest, AcceptedChangesAreStoredAndLoggedOnce) {
  // Needed because settings of the configuration change here; the next test shows the same change
  // refused to a session without the right.
  Clerk->ConfigRight = true;
  // Writing a 0 names no program but does create the registry node, without which the first page
  // would not be finished at all.
  WriteSetup("", "Завершение", 0);
  Setup->SetSetupParam(Clerk.Get(), "Руководитель", 5);
  Setup->SetSetupParam(Clerk.Get(), "Касса", 3);
  TDialogParam* head = Machine->Dialog->Add("Руководитель", "Руководитель");
  TDialogParam* cash = Machine->Dialog->Add("Касса", "Касса");
  TDialogParam* other = Machine->Dialog->Add("Прочее", "Прочее");
  TDialogParam* date = Machine->Dialog->Add("Дата", "ДатаКалендаря");
  const Integer newDate = static_cast<Integer>(plat::EncodeDate(2024, 3, 1));
  // Bit 2 of Modified marks a change by the user: 2 and 2 | 1 are stored, while 1 alone leaves
  // Прочее at 0 although its reference became 8.
  OnShow = [&] {
    head->ObjRef = 9;
    head->Text = "Петров";
    head->Modified = 2;
    cash->ObjRef = 4;  // another reference shown with the same text
    cash->Modified = 2 | 1;
    other->ObjRef = 8;
    other->Modified = 1;  // not changed by the user
    // Goes through the setter, unlike the direct writes above, so the date's text changes along
    // with its value.
    date->SetObjRef(newDate);
    date->Modified = 2;
  };
  const AnsiString headBefore = "#5";
  Answer = 0;
  Open();
  EXPECT_EQ(5, Setup->GetSetupParam(Clerk.Get(), "Руководитель")) << "declined: nothing stored";
  EXPECT_TRUE(Clerk->Audit.empty());

  // The double keeps its parameters, so the flags set during the declined round are cleared before
  // the dialog opens again.
  for (auto& p : Machine->Dialog->Params) p->Modified = 0;
  Answer = 1;
  Open();
  EXPECT_EQ(9, Setup->GetSetupParam(Clerk.Get(), "Руководитель"));
  EXPECT_EQ(4, Setup->GetSetupParam(Clerk.Get(), "Касса"));
  EXPECT_EQ(0, Setup->GetSetupParam(Clerk.Get(), "Прочее"));
  EXPECT_EQ(newDate, Clerk->GetUsedDate()) << "the working date is set through the settings";
  ASSERT_EQ(1u, Clerk->Audit.size());
  // Руководитель was loaded as "#5" and shows "Петров" afterwards, giving "#5->Петров". Касса kept
  // the text "#3" while its reference went to 4, so the entry has no old text and gives the
  // number: "Касса=>4". Прочее is absent because it was not changed.
  EXPECT_EQ("7|2783|0|0|Изменение основных параметров|Руководитель=" + headBefore + "->Петров;Касса=>4;Дата=#" +
                std::to_string(static_cast<Integer>(plat::Date())) + "->#" + std::to_string(newDate) + ";",
            Clerk->Audit[0]);
}

// A user without the configuration right may accept a changed working
// date, but a changed setting of the configuration refuses the whole
// answer before anything is stored.
TEST_F(SetupDialogTest, APlainUserChangesOnlyTheSessionsOwnSettings) {
  WriteSetup("", "Завершение", 0);
  Setup->SetSetupParam(Clerk.Get(), "Руководитель", 5);
  TDialogParam* head = Machine->Dialog->Add("Руководитель", "Руководитель");
  TDialogParam* date = Machine->Dialog->Add("Дата", "ДатаКалендаря");
  const Integer newDate = static_cast<Integer>(plat::EncodeDate(2024, 3, 1));
  OnShow = [&] {
    date->SetObjRef(newDate);
    date->Modified = 2;
  };
  Open();
  EXPECT_EQ(newDate, Clerk->GetUsedDate()) << "the session's own date";
  ASSERT_EQ(1u, Clerk->Audit.size());

  // Clears the date accepted in the first round, so that the 0 expected at the end can only mean
  // the second answer left it alone.
  Clerk->SetUsedDate(0);
  // Mixes an allowed change with a forbidden one. The date uses newDate + 1, so a partly stored
  // answer would show up in GetUsedDate.
  OnShow = [&] {
    date->SetObjRef(newDate + 1);
    date->Modified = 2;
    head->ObjRef = 9;
    head->Modified = 2;
  };
  try {
    Open();
    // Records the failure without throwing, so the catch below does not swallow it.
    ADD_FAILURE() << "a plain user changed the configuration's settings";
  } catch (const plat::Exception& e) {
    EXPECT_EQ("Недостаточно прав для изменения конфигурации", AnsiString(e.Message()));
  }
  EXPECT_EQ(5, Setup->GetSetupParam(Clerk.Get(), "Руководитель"));
  EXPECT_EQ(0, Clerk->GetUsedDate()) << "nothing of the refused answer is stored";
  // The one entry is from the first, accepted round; the refused answer adds none.
  EXPECT_EQ(1u, Clerk->Audit.size());
}

// Further pages are sections of the registry's child nodes: started before
// the dialog, finished after it and always ended.
class SetupDialogPagesTest : public SetupDialogTest {
 protected:
  // Sets up three child pages: one whose CLSID is not a GUID, one with a start and a finishing
  // program, and one with a well-formed CLSID but no programs. The first page has no program, so
  // 21 and 22 are the only ones to run.
  void SetUp() override {
    SetupDialogTest::SetUp();
    WriteSetup("", "Завершение", 0);
    WriteSetupText("Плохой", "CLSID", "не GUID");
    WriteSetupText("Счета", "CLSID", ConfigSectionCLSID);
    WriteSetup("Счета", "Инициализация", 21);
    WriteSetup("Счета", "Установка", 22);
    WriteSetupText("Чужой", "CLSID", "{11111111-2222-3333-4444-555555555555}");
    Machine->OnRun = [this](Integer progID, const plat::TVariant& params) {
      if (progID == 21) {
        // The program receives the section as an integer handle. It is cast back to the concrete
        // class first and then to the interface, because the interface part may lie at another
        // address within the object.
        auto* section = reinterpret_cast<qrv::TProjectSection*>(static_cast<plat::NativeInt>(params.AsInt64()));
        Section = TComPtr<qrv::IProjectSection>(static_cast<qrv::IProjectSection*>(section));
        // Noted while the program runs, since the section no longer has a session once it is
        // ended.
        SessionAtInit = section->Session();
      }
      // Comes after the capture, so a test can still examine the section of a program that failed.
      // The default 0 matches neither program.
      if (progID == FailingProgram) throw plat::Exception("сбой программы");
    };
  }
  void TearDown() override {
    Section.Reset();
    SetupDialogTest::TearDown();
  }
  // Keeps the section alive after the dialog has closed, so that its ended state can be checked.
  TComPtr<qrv::IProjectSection> Section;
  qrv::IClientSession* SessionAtInit = nullptr;
  Integer FailingProgram = 0;
};

TEST_F(SetupDialogPagesTest, SectionsAreStartedFinishedAndEnded) {
  TRequestPtr reply = Open();
  EXPECT_EQ((std::vector<AnsiString>{"Основные настройки", "Плохой", "Счета", "Чужой"}), PageNames(Pages))
      << "pages in the registry's order of child names";
  qrv::TXMLNodes* pages = Pages.NodeByName("Pages", false);
  EXPECT_EQ("", pages->GetNode(1)->GetValue("CLSID")) << "no valid GUID";
  EXPECT_EQ(ConfigSectionCLSID, pages->GetNode(2)->GetValue("CLSID"));
  EXPECT_EQ("{11111111-2222-3333-4444-555555555555}", pages->GetNode(3)->GetValue("CLSID"));
  for (Integer i = 0; i < pages->GetNodeCount(); ++i)
    EXPECT_FALSE(pages->GetNode(i)->NodeByName("Section", false)) << "the server's own nodes stay on the server";

  ASSERT_TRUE(Section);
  EXPECT_EQ(Clerk.Get(), SessionAtInit) << "the section was started with the session before its program ran";
  // The ASSERT protects the access to Calls[1] below.
  ASSERT_EQ((std::vector<Integer>{21, 22}), Runs());
  const plat::TVariant& finish = Machine->Calls[1].Params;
  // The finishing program gets an array of the section's handle and the answer, here 1 for
  // accepted.
  EXPECT_EQ(Section->Get_ABLHandle(), plat::VarArrayGet(finish, {0}).AsInt64());
  EXPECT_EQ(1, plat::VarArrayGet(finish, {1}).AsInteger());
  EXPECT_FALSE(Section->Get_Session()) << "the section was ended";
  qrv::TXMLNodes members("Members");
  Section->GetMembers(qrv::NodeInterface(&members).Get());
  ASSERT_EQ(2, members.GetNodeCount()) << "the configuration page names its two lists";
  EXPECT_EQ("Список рабочих мест", members.GetNode(0)->GetValue("Name"));
  EXPECT_EQ("Список интерфейсов", members.GetNode(1)->GetValue("Name"));
  EXPECT_TRUE(reply->NodeByName("Result", false));
}

// Covers the ways out after a section has started: no answer, an exception before the showing, an
// exception after it, and a refusal. In each the section must have lost its session.
TEST_F(SetupDialogPagesTest, SectionsAreEndedWhateverHappens) {
  struct TCase {
    const char* Name;
    Integer Failing;
    std::optional<Integer> Answer;
    bool Raises;
  } cases[] = {
      {"the client gives no answer", 0, std::nullopt, false},
      {"the init program raises", 21, 1, true},
      {"the finishing program raises", 22, 1, true},
      {"declined", 0, 0, false},
  };
  for (const TCase& c : cases) {
    FailingProgram = c.Failing;
    Answer = c.Answer;
    // Drops the section of the previous round; otherwise it would satisfy the checks below even if
    // this round started none.
    Section.Reset();
    Machine->Calls.clear();
    bool raised = false;
    try {
      // The exception must reach the caller as well as end the section, so both are checked after
      // the try block.
      Open();
    } catch (const plat::Exception&) {
      raised = true;
    }
    EXPECT_EQ(c.Raises, raised) << c.Name;
    ASSERT_TRUE(Section) << c.Name;
    EXPECT_FALSE(Section->Get_Session()) << c.Name;
  }
}

}  // namespace
