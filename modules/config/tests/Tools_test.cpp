// The tools module over the real registry, configuration and rights
// libraries: section menus and buttons gathered from the three registries,
// the rights rule of tools that honour section rights, running a tool (a
// handler program with the tool object, a plain program, another module's
// dialog) and service programs. The script processor is a test double: its
// module is not part of this code base.
#include "ConfigFixture.h"

#include "ModuleLoader.h"
#include "ParamProcessor.h"
#include "PMTestBinding.h"
#include "UserPrefsX.h"

namespace {

using namespace configtest;

const TGUID CLSID_ToolsModule = "{A27BA167-55D3-4A54-9DE6-42D22B464249}"_guid;
constexpr Integer ToolsModuleID = 60;
constexpr Integer otToolObject = 2039;
constexpr Integer snToolNode = 2040;
constexpr Integer snToolChecked = 2041;
const char* const DeniedText = "Недостаточно прав на секцию!";

struct TToolAudit {
  Integer Event = 0;
  Integer ObjType = 0;
  Integer ObjID = 0;
  Integer Count = 0;
  AnsiString Caption;
  AnsiString Text;
};

class TToolSession : public TPlaceSession {
 public:
  std::vector<TToolAudit> Audit;
  Integer OrgTypeSet = 0;
  void AuditEvent(Integer event, Integer objType, Integer objID, Integer count, const char* sender,
                  const char* text) override {
    Audit.push_back({event, objType, objID, count, sender ? sender : "", text ? text : ""});
  }
  void SetOrgTypeCls(Integer value) override { OrgTypeSet = value; }
};

// What a handler program saw of its tool object while it ran, asked as a
// script asks: its node ("regNo:path" as the script processor was asked for
// it) and its checked state.
struct TSeenTool {
  AnsiString Node;
  bool Checked = false;
};

class TToolMachine : public TScriptMachine {
 public:
  plat::Pointer RegistryObject = nullptr;
  std::vector<AnsiString> RegistryAsks;  // "regNo:path"
  plat::Pointer GetRegistryObject(qrv::IClientSession*, Integer regNo, const AnsiString& path, Integer) override {
    RegistryAsks.push_back(std::to_string(regNo) + ":" + path);
    return RegistryObject;
  }
};

class ToolsTest : public TConfigFixture {
 protected:
  void SetUp() override {
    TConfigFixture::SetUp();
    for (const AnsiString& sql : std::initializer_list<AnsiString>{
             "insert into WorkPlace (ID, WorkPlaceName) values (1, 'Бухгалтер')",
             "insert into WorkPlaceMap (ID, IntfID, WorkPlaceID, OrderNo, Deep, Caption, IntfType) "
             "values (11, 0, 1, 1, 0, 'Счета', 0)",
             "insert into WorkPlaceMap (ID, IntfID, WorkPlaceID, OrderNo, Deep, Caption, IntfType) "
             "values (12, 0, 1, 2, 0, 'Касса', 0)"})
      Config->ExecQuickQuery(sql);
    Module->ReopenData();
    TComPtr<plat::IInterface> made;
    ASSERT_TRUE(pmtest::CreateStartedModule(Project.Get(), CLSID_ToolsModule, made));
    ASSERT_TRUE(plat::SUCCEEDED(made->QueryInterface(qrv::IProjectModule::IID, Tools.PPV())));
    Machine = TComPtr<TToolMachine>(plat::Construct<TToolMachine>());
    Machine->RegistryObject = &RegistryNodeObject;
    Machine->Answer = [this](const plat::TVariant& params) {
      if (params.VarType() == plat::varInt64) {
        auto* object = reinterpret_cast<plat::Pointer>(static_cast<plat::NativeInt>(params.AsInt64()));
        const bool checked = Ask(object, snToolChecked)->GetBoolRes() != 0;
        EXPECT_EQ(&RegistryNodeObject, Ask(object, snToolNode)->GetPtrResult());
        Seen.push_back({Machine->RegistryAsks.empty() ? AnsiString() : Machine->RegistryAsks.back(), checked});
      }
      return plat::TVariant();
    };
    UseMachine(Machine.Get());
    Clerk = ToolSession("clerk");
  }
  void TearDown() override {
    if (Tools) Tools->DoneItf();
    Tools.Reset();
    Machine.Reset();
    TConfigFixture::TearDown();
  }
  TComPtr<TToolSession> ToolSession(const AnsiString& user) {
    TComPtr<TToolSession> session(plat::Construct<TToolSession>());
    session->UserName = user;
    session->Project = Project.Get();
    Sessions.push_back(TComPtr<TSession>(session.Get()));
    return session;
  }
  TComPtr<qrv::IRegistryNode> Node(const TGUID& registryIID, const AnsiString& path) {
    TComPtr<qrv::ICommonRegistry> registry;
    EXPECT_TRUE(Project->CheckInterface(registryIID, registry.PPV()));
    return registry ? registry->OpenKey(AnsiString())->Get_Node(path) : nullptr;
  }
  void SetInt(const TGUID& iid, const AnsiString& path, const char* name, Integer value) {
    Node(iid, path)->EntryByName(name)->Set_AsInteger(value);
  }
  void SetFlag(const TGUID& iid, const AnsiString& path, const char* name) {
    Node(iid, path)->EntryByName(name)->Set_AsBoolean(-1);
  }
  void SetText(const TGUID& iid, const AnsiString& path, const char* name, const AnsiString& value) {
    Node(iid, path)->EntryByName(name)->Set_AsString(value);
  }
  // A member of the tool object read as the script machine reads it.
  TComPtr<qrv::IProcessor> Ask(plat::Pointer object, Integer member) {
    TComPtr<qrv::IImplementator> names;
    EXPECT_TRUE(plat::SUCCEEDED(Tools->QueryInterface(qrv::IImplementator::IID, names.PPV())));
    TComPtr<qrv::IProcessor> frame(plat::Construct<qrv::TParamProcessor>(Clerk.Get()));
    frame->SetObj(object);
    names->GetResult(frame.Get(), ToolsModuleID * 65536 + member, otToolObject, 0);
    return frame;
  }
  // Binds the configuration without the rights module.
  void WithoutRightsModule() {
    Project->OnClassOf = [](const TGUID& iid) {
      return iid == qrv::IUserConfig::IID ? TGUID{} : pmtest::ClassOfInterface(iid);
    };
  }
  void Deny(const AnsiString& user, Integer sectionID) {
    TComPtr<TSession> admin = NewSession("admin");
    admin->Admin = true;
    TComPtr<qrv::IProjectModule> prefs;
    TComPtr<qrv::IUserConfig> rights = Bind<qrv::IUserConfig>();
    ASSERT_TRUE(rights);
    ASSERT_TRUE(plat::SUCCEEDED(rights->QueryInterface(qrv::IProjectModule::IID, prefs.PPV())));
    Run(prefs.Get(), admin.Get(), "SetUserRights",
        "UserName=" + user + ",ObjType=24045,ObjRef=" + std::to_string(sectionID) + ",Value=0");
  }
  // A posted request tree naming the section in its parameters.
  static AnsiString PostedSection(Integer sectionID, const AnsiString& module = "config",
                                  const AnsiString& token = "Nothing", const AnsiString& params = "") {
    TRequestPtr posted(qrv::TXMLRequest::CreateWithParams(module, token, params));
    if (sectionID != 0) posted->NodeByName("Params", true)->SetIntVal("SectionID", sectionID);
    return Posted(*posted);
  }
  // The message a command fails with; empty when it succeeds.
  AnsiString Failure(qrv::IClientSession* session, const AnsiString& token, const AnsiString& params,
                     const AnsiString& content = "") {
    try {
      Run(Tools.Get(), session, token, params, content);
    } catch (const plat::Exception& e) {
      return e.Message().empty() ? AnsiString("?") : e.Message();
    }
    return AnsiString();
  }
  AnsiString Tool(qrv::IClientSession* session, const AnsiString& path, Integer type, const AnsiString& content = "",
                  const AnsiString& more = "") {
    return Failure(session, "ExecToolProgram",
                   "Path=" + path + ",Type=" + std::to_string(type) + (more.empty() ? "" : "," + more), content);
  }
  std::vector<Integer> ProgramsRun() const {
    std::vector<Integer> ids;
    for (const TProgramCall& call : Machine->Calls) ids.push_back(call.ProgID);
    return ids;
  }

  TComPtr<qrv::IProjectModule> Tools;
  TComPtr<TToolMachine> Machine;
  TComPtr<TToolSession> Clerk;
  std::vector<TSeenTool> Seen;
  int RegistryNodeObject = 0;
};

const AnsiString ToolMenu = "Конфигурация\\Меню\\Счета";
const AnsiString ToolButtons = "Конфигурация\\Кнопки\\Счета";

TEST_F(ToolsTest, MenusAndButtonsComeFromTheConfigurationRegistryFirst) {
  using qrv::IConfigRegistry;
  using qrv::ISystemRegistry;
  SetInt(IConfigRegistry::IID, ToolMenu + "\\Сервис\\Пересчёт", "Программа", 5);
  SetFlag(IConfigRegistry::IID, ToolMenu + "\\Сервис\\Отметка", "Фиксация");
  SetInt(IConfigRegistry::IID, ToolMenu + "\\Сервис\\-", "Рисунок", 1);
  SetFlag(IConfigRegistry::IID, ToolMenu + "\\Скрытое", "Скрытый");
  SetInt(IConfigRegistry::IID, ToolMenu + "\\Скрытое\\Внутри", "Программа", 9);
  // A submenu whose children are all hidden or separators is a leaf.
  SetFlag(IConfigRegistry::IID, ToolMenu + "\\Пустое\\Нет", "Скрытый");
  SetInt(IConfigRegistry::IID, ToolMenu + "\\Пустое\\-", "Рисунок", 2);
  SetInt(IConfigRegistry::IID, ToolButtons + "\\Обновить", "Рисунок", 3);
  SetInt(ISystemRegistry::IID, ToolMenu + "\\Печать", "Обработчик", 6);
  SetInt(ISystemRegistry::IID, ToolMenu + "\\Печать", "Рисунок", 12);
  SetInt(ISystemRegistry::IID, "Конфигурация\\Меню\\Касса\\Чужое", "Программа", 4);

  TRequestPtr reply = Run(Tools.Get(), Clerk.Get(), "GetSectionTools", "SectionID=11");
  qrv::TXMLNodes* menu = reply->NodeByName("Result\\MenuBar", false);
  ASSERT_TRUE(menu);
  std::vector<AnsiString> names;
  for (Integer i = 0; i < menu->GetNodeCount(); ++i) names.push_back(menu->GetNode(i)->Name());
  EXPECT_EQ((std::vector<AnsiString>{"Сервис", "Пустое", "Печать"}), names) << "hidden items are left out";

  qrv::TXMLNodes* service = menu->NodeByName("Сервис", false);
  EXPECT_EQ("", service->GetValue("Path")) << "a submenu is no leaf";
  qrv::TXMLNodes* recount = service->NodeByName("Пересчёт", false);
  EXPECT_EQ(ToolMenu + "\\Сервис\\Пересчёт", recount->GetValue("Path"));
  EXPECT_EQ("1", recount->GetValue("Type"));
  EXPECT_FALSE(recount->GetBoolVal("Check"));
  EXPECT_TRUE(service->NodeByName("Отметка", false)->GetBoolVal("Check"));
  qrv::TXMLNodes* separator = service->NodeByName("-", false);
  ASSERT_TRUE(separator);
  EXPECT_EQ(0, separator->Count()) << "a separator carries nothing";

  qrv::TXMLNodes* empty = menu->NodeByName("Пустое", false);
  EXPECT_EQ(ToolMenu + "\\Пустое", empty->GetValue("Path"));
  EXPECT_EQ("1", empty->GetValue("Type"));
  qrv::TXMLNodes* print = menu->NodeByName("Печать", false);
  EXPECT_EQ(ToolMenu + "\\Печать", print->GetValue("Path"));
  EXPECT_EQ(0, print->GetIntVal("Type")) << "the system registry's number";
  EXPECT_EQ("12", print->GetValue("Image"));
  EXPECT_EQ("", print->GetValue("Disabled")) << "the item does not honour section rights";
  EXPECT_EQ("3", reply->NodeByName("Result\\Buttons\\Обновить", false)->GetValue("Image"));

  EXPECT_FALSE(Run(Tools.Get(), Clerk.Get(), "GetSectionTools", "SectionID=99")->NodeByName("Result", false))
      << "a section without a caption has no tools";

  SetFlag(IConfigRegistry::IID, "Конфигурация\\Кнопки\\Касса\\Скрыто", "Скрытый");
  TRequestPtr cash = Run(Tools.Get(), Clerk.Get(), "GetSectionTools", "SectionID=12");
  EXPECT_TRUE(cash->NodeByName("Result\\MenuBar\\Чужое", false)) << "each section has its own";
  EXPECT_FALSE(cash->NodeByName("Result\\Buttons", false)) << "only hidden buttons: no button list";
  SetFlag(IConfigRegistry::IID, "Конфигурация\\Меню\\Касса\\Тоже", "Скрытый");
  SetFlag(ISystemRegistry::IID, "Конфигурация\\Меню\\Касса\\Чужое", "Скрытый");
  EXPECT_FALSE(Run(Tools.Get(), Clerk.Get(), "GetSectionTools", "SectionID=12")->NodeByName("Result", false))
      << "nothing to list, no result";
}

TEST_F(ToolsTest, UnknownTokensAreAnsweredEmpty) {
  EXPECT_EQ("", Failure(Clerk.Get(), "GetModuleInfo", ""));
  EXPECT_FALSE(Run(Tools.Get(), Clerk.Get(), "GetModuleInfo", "")->NodeByName("Result", false));
}

TEST_F(ToolsTest, AToolRunsItsHandlerWithTheToolObjectAfterTheForwardedRequest) {
  SetInt(qrv::IConfigRegistry::IID, ToolMenu + "\\Печать", "Обработчик", 6);
  EXPECT_EQ("", Tool(Clerk.Get(), ToolMenu + "\\Печать", 5, PostedSection(0, "config", "SetOrgTypeCls", "OrgTypeCls=7"),
                     "Checked=1"));
  EXPECT_EQ(7, Clerk->OrgTypeSet) << "the posted request reached its module";
  ASSERT_EQ((std::vector<Integer>{6}), ProgramsRun());
  ASSERT_EQ(1u, Seen.size());
  EXPECT_EQ("5:" + ToolMenu + "\\Печать", Seen[0].Node)
      << "an unknown type number means the configuration registry, and is kept";
  EXPECT_TRUE(Seen[0].Checked);
  ASSERT_EQ(1u, Clerk->Audit.size());
  const TToolAudit& audit = Clerk->Audit[0];
  EXPECT_EQ(3, audit.Event);
  EXPECT_EQ(2001, audit.ObjType);
  EXPECT_EQ(-6, audit.ObjID);
  EXPECT_EQ(0, audit.Count);
  EXPECT_EQ("", audit.Caption);
  EXPECT_EQ(ToolMenu + "\\Печать", audit.Text);
}

TEST_F(ToolsTest, APlainProgramGetsTheCheckedStateAndADialogToolAsksTheClient) {
  SetInt(qrv::ISystemRegistry::IID, ToolMenu + "\\Отметка", "Программа", 8);
  Tool(Clerk.Get(), ToolMenu + "\\Отметка", 0, "", "Checked=1");
  ASSERT_EQ(1u, Machine->Calls.size());
  EXPECT_EQ(8, Machine->Calls[0].ProgID);
  EXPECT_EQ(1, Machine->Calls[0].Params.AsInteger());
  Tool(Clerk.Get(), ToolMenu + "\\Отметка", 1);
  EXPECT_EQ(1u, Machine->Calls.size()) << "the tool lies in the system registry only";

  const AnsiString dialog = ToolMenu + "\\Справочник";
  SetText(qrv::IConfigRegistry::IID, dialog, "Модуль", "{11111111-2222-3333-4444-555555555555}");
  SetText(qrv::IConfigRegistry::IID, dialog, "Заголовок диалога", "Выбор");
  SetInt(qrv::IConfigRegistry::IID, dialog, "ObjType", 24);
  AnsiString clsid, caption, buttons, module;
  Integer objType = 0;
  bool rawData = false;
  Clerk->OnClientRequest = [&](qrv::IXMLRequest* request) {
    module = request->Get_Module();
    clsid = request->Get_Param("CLSID");
    caption = request->Get_Param("Caption");
    buttons = request->Get_Param("Buttons");
    qrv::TXMLNodes* node = request->Get_Handle();
    rawData = node->HasFlag(qrv::xfRawData);
    qrv::TXMLNodes data;
    node->Data()->SetPosition(0);
    data.LoadRawStream(node->Data());
    objType = static_cast<Integer>(data.GetIntVal("ObjType"));
    return true;
  };
  Tool(Clerk.Get(), dialog, 1);
  ASSERT_EQ((std::vector<AnsiString>{"ExecuteModalDialog"}), Clerk->ClientTokens);
  EXPECT_EQ("programs", module);
  EXPECT_EQ("{11111111-2222-3333-4444-555555555555}", clsid);
  EXPECT_EQ("Выбор", caption);
  EXPECT_EQ("2", buttons);
  EXPECT_TRUE(rawData);
  EXPECT_EQ(24, objType);
  EXPECT_TRUE(Clerk->Audit.size() == 1u) << "only the program run is audited";

  Project->Interfaces.erase(qrv::IABLMachine::IID);
  Tool(Clerk.Get(), dialog, 1);
  EXPECT_EQ(1u, Clerk->ClientTokens.size()) << "nothing runs without the script processor";
}

TEST_F(ToolsTest, ToolsOutsideTheToolFoldersDoNotRun) {
  SetInt(qrv::IConfigRegistry::IID, "Конфигурация\\Установки\\Параметры", "Программа", 5);
  SetInt(qrv::IConfigRegistry::IID, "Конфигурация\\Меню", "Программа", 5);
  Tool(Clerk.Get(), "Конфигурация\\Установки\\Параметры", 1);
  Tool(Clerk.Get(), "Конфигурация\\Меню", 1);
  Tool(Clerk.Get(), ToolMenu + "\\Нет такого", 1);
  EXPECT_TRUE(Machine->Calls.empty());
}

// Who may run a tool that honours section rights, and what the list shows.
TEST_F(ToolsTest, ToolsThatHonourSectionRightsNeedAnExistingSectionWithARight) {
  const AnsiString close = ToolMenu + "\\Закрыть";
  SetInt(qrv::IConfigRegistry::IID, close, "Программа", 7);
  SetFlag(qrv::IConfigRegistry::IID, close, "Учитывать права на секцию");
  Clerk->DefaultRights = 1;
  TComPtr<TToolSession> stranger = ToolSession("stranger");
  stranger->DefaultRights = 1;
  Deny("stranger", 11);

  struct TCase {
    const char* Name;
    TToolSession* Session;
    AnsiString Content;
    bool Runs;
  } cases[] = {
      {"a user with a right", Clerk.Get(), PostedSection(11), true},
      {"a user without the right", stranger.Get(), PostedSection(11), false},
      {"no posted tree", Clerk.Get(), "", false},
      {"a posted tree without a section", Clerk.Get(), PostedSection(0), false},
      {"a section that does not exist", Clerk.Get(), PostedSection(99), false},
  };
  for (const TCase& c : cases) {
    Machine->Calls.clear();
    EXPECT_EQ(c.Runs ? "" : DeniedText, Tool(c.Session, close, 1, c.Content)) << c.Name;
    EXPECT_EQ(c.Runs ? 1u : 0u, Machine->Calls.size()) << c.Name;
  }
  auto disabled = [&](TToolSession* session) {
    TRequestPtr reply = Run(Tools.Get(), session, "GetSectionTools", "SectionID=11");
    return reply->NodeByName("Result\\MenuBar\\Закрыть", false)->GetBoolVal("Disabled");
  };
  EXPECT_FALSE(disabled(Clerk.Get())) << "a right of any of the bits 1, 2, 4 enables the item";
  EXPECT_TRUE(disabled(stranger.Get()));
}

TEST_F(ToolsTest, WithoutTheRightsModuleToolsThatHonourSectionRightsAreDisabled) {
  WithoutRightsModule();
  const AnsiString close = ToolMenu + "\\Закрыть";
  SetInt(qrv::IConfigRegistry::IID, close, "Программа", 7);
  SetFlag(qrv::IConfigRegistry::IID, close, "Учитывать права на секцию");
  Clerk->DefaultRights = -1;
  TRequestPtr list = Run(Tools.Get(), Clerk.Get(), "GetSectionTools", "SectionID=11");
  EXPECT_TRUE(list->NodeByName("Result\\MenuBar\\Закрыть", false)->GetBoolVal("Disabled"));
  EXPECT_EQ(DeniedText, Tool(Clerk.Get(), close, 1, PostedSection(11)));
  EXPECT_TRUE(Machine->Calls.empty());
}

TEST_F(ToolsTest, AServiceProgramRunsOnlyAsItsToolDefinitionNamesIt) {
  const AnsiString service = "Конфигурация\\Кнопки\\Касса\\Сверка";
  SetInt(qrv::IRemoteRegistry::IID, service, "Обработчик", 21);
  auto exec = [&](Integer progID, const AnsiString& path, Integer index, const AnsiString& more = "") {
    return Failure(Clerk.Get(), "ExecABLProgram",
                   "ProgID=" + std::to_string(progID) + ",Path=" + path + ",Index=" + std::to_string(index) + more);
  };
  EXPECT_EQ("", exec(21, service, 2));
  ASSERT_EQ((std::vector<Integer>{21}), ProgramsRun());
  ASSERT_EQ(1u, Seen.size());
  EXPECT_EQ("2:" + service, Seen[0].Node);
  EXPECT_FALSE(Seen[0].Checked);
  ASSERT_EQ(1u, Clerk->Audit.size());
  EXPECT_EQ(3, Clerk->Audit[0].Event);
  EXPECT_EQ(-21, Clerk->Audit[0].ObjID);
  EXPECT_EQ(2, Clerk->Audit[0].Count);
  EXPECT_EQ("Сервисная программа", Clerk->Audit[0].Caption);
  EXPECT_EQ(service, Clerk->Audit[0].Text);

  Machine->Calls.clear();
  EXPECT_NE("", exec(22, service, 2)) << "a program the tool does not name";
  EXPECT_NE("", exec(21, service, 1)) << "the tool is not in the configuration registry";
  EXPECT_NE("", exec(21, "Конфигурация\\Установки", 2)) << "not a tool";
  EXPECT_EQ("", exec(0, service, 2)) << "no program, nothing to do";
  EXPECT_TRUE(Machine->Calls.empty());

  SetFlag(qrv::IRemoteRegistry::IID, service, "Учитывать права на секцию");
  Clerk->DefaultRights = 1;
  EXPECT_EQ(DeniedText, exec(21, service, 2)) << "a tool that honours rights needs its section";
  EXPECT_EQ("", exec(21, service, 2, ",SectionID=12"));
  EXPECT_EQ(1u, Machine->Calls.size());
}

TEST_F(ToolsTest, ScriptsSeeTheToolObjectTypeAndNothingWithoutAnObject) {
  EXPECT_EQ(0, Ask(nullptr, snToolChecked)->GetBoolRes());
  EXPECT_EQ(nullptr, Ask(nullptr, snToolNode)->GetPtrResult());
  EXPECT_TRUE(Machine->RegistryAsks.empty());
}

}  // namespace
