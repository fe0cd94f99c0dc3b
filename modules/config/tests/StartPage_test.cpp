// The start page and the support requests of the configuration module: the
// programs the configuration registry names, run through the script
// processor, and the flags the section list reports about them.
#include "ConfigFixture.h"

namespace {

using namespace configtest;

const char* const ProgramsPath = "Конфигурация\\Установки\\Параметры";

// The tree a support program received, found through its handle.
qrv::TXMLNodes* TreeOf(const plat::TVariant& params) {
  return reinterpret_cast<qrv::TXMLNodes*>(static_cast<plat::NativeInt>(plat::VarArrayGet(params, {1}).AsInt64()));
}
AnsiString ActionOf(const plat::TVariant& params) { return plat::VarArrayGet(params, {0}).AsString(); }

class StartPageTest : public TConfigFixture {
 protected:
  void SetUp() override {
    TConfigFixture::SetUp();
    Machine = TComPtr<TScriptMachine>(plat::Construct<TScriptMachine>());
    Clerk = PlaceSession("clerk", "Бухгалтер");
  }
  TRequestPtr Command(const AnsiString& token, const AnsiString& params = AnsiString(),
                      const AnsiString& content = AnsiString()) {
    return Run(Module.Get(), Clerk.Get(), token, params, content);
  }
  static bool Flag(const TRequestPtr& request, const AnsiString& name) {
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    return result && result->GetBoolVal(name);
  }
  static AnsiString Value(const TRequestPtr& request, const AnsiString& name) {
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    return result ? result->GetValue(name) : AnsiString("<no result>");
  }
  TComPtr<TScriptMachine> Machine;
  TComPtr<TPlaceSession> Clerk;
};

TEST_F(StartPageTest, TheStartPageIsTheProgramsHTMLOrAnEmptyBody) {
  TRequestPtr bare = Command("startpage");
  EXPECT_EQ("<body></body>", bare->NodeByName("Result", false)->Content()) << "no program set";
  EXPECT_EQ("1", Value(bare, "HTML"));

  WriteConfigInteger(ProgramsPath, "Формирование стартовой страницы", 41);
  EXPECT_EQ("<body></body>", Command("StartPage")->NodeByName("Result", false)->Content())
      << "no script processor bound";
  UseMachine(Machine.Get());
  Machine->Answer = [](const plat::TVariant& params) { return plat::TVariant("<p>" + params.AsString() + "</p>"); };
  EXPECT_EQ("<p>Бухгалтер</p>", Command("StartPage")->NodeByName("Result", false)->Content())
      << "the program gets the session's work place";
  ASSERT_EQ(1u, Machine->Calls.size());
  EXPECT_EQ(41, Machine->Calls[0].ProgID);

  Machine->Answer = nullptr;
  EXPECT_EQ("<body></body>", Command("StartPage")->NodeByName("Result", false)->Content()) << "an empty answer";
  WriteConfigInteger(ProgramsPath, "Формирование стартовой страницы", 42);
  Command("StartPage");
  EXPECT_EQ(42, Machine->Calls.back().ProgID) << "the start page program is read at every call";
}

TEST_F(StartPageTest, TheSectionListReportsTheProgramsReadOnce) {
  WriteConfigInteger(ProgramsPath, "Отправка заявки на поддержку", 77);
  Project->Settings["NewsPageDate"] = "45100";
  {
    qrv::TRegistryHelper user;
    ASSERT_TRUE(user.OpenUserPath(Clerk.Get(), "Настройки"));
    user.WriteBoolean("Запрос перед закрытием", true);
  }
  TRequestPtr list = Command("GetSectionList", "WorkPlace=Бухгалтер");
  EXPECT_FALSE(Flag(list, "HasStartPage"));
  EXPECT_TRUE(Flag(list, "SupportService"));
  EXPECT_EQ("45100", Value(list, "NewsPageDate"));
  EXPECT_TRUE(Flag(list, "ConfirmExit"));
  EXPECT_FALSE(Flag(Run(Module.Get(), PlaceSession("other").Get(), "GetSectionList", ""), "ConfirmExit"))
      << "another user without the setting";

  WriteConfigInteger(ProgramsPath, "Формирование стартовой страницы", 41);
  EXPECT_FALSE(Flag(Command("GetSectionList", "WorkPlace=Бухгалтер"), "HasStartPage"))
      << "read once per opening of the configuration";
  TRequestPtr json = Command("GetSectionList", "WorkPlace=Бухгалтер,JSON=1");
  EXPECT_EQ(-1, json->NodeByName("Result", false)->IndexOfName("NewsPageDate")) << "browsers get the sections only";
}

TEST_F(StartPageTest, SupportRequestsRunTheProgramWithTheirActionAndTree) {
  WriteConfigInteger(ProgramsPath, "Отправка заявки на поддержку", 77);
  {
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(ProgramsPath, qrv::IConfigRegistry::IID));
    helper.WriteString("ИНН организации", "77012345678901234");
  }
  qrv::TXMLNodes request("Заявка");
  request.SetValue("Текст", "Не печатается отчёт");
  EXPECT_FALSE(Command("SendToSupport", "", Posted(request))->NodeByName("Result", false))
      << "no script processor: no reply";
  UseMachine(Machine.Get());

  std::vector<AnsiString> seen;
  struct Case {
    const char* What;
    plat::TVariant (*Program)(qrv::TXMLNodes*);
    const char* Info;
    const char* Accepted;  // the reply's "Result", "" when absent
  };
  const Case cases[] = {
      {"accepted",
       [](qrv::TXMLNodes* tree) {
         tree->SetName("Result");
         tree->SetBoolVal("Принято", true);
         tree->SetValue("Инфо", "Заявка 15 принята");
         return plat::TVariant();
       },
       "Заявка 15 принята", "1"},
      {"refused by the service",
       [](qrv::TXMLNodes* tree) {
         tree->SetName("Error");
         tree->SetContent("Сервис недоступен");
         return plat::TVariant();
       },
       "Сервис недоступен", ""},
      {"the program's own answer", [](qrv::TXMLNodes*) { return plat::TVariant("Отправлено"); }, "Отправлено", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Machine->Answer = [&](const plat::TVariant& params) {
      qrv::TXMLNodes* tree = TreeOf(params);
      seen = {ActionOf(params), tree->GetValue("ИНН"), tree->GetValue("Пользователь"), tree->GetValue("Текст")};
      return c.Program(tree);
    };
    TRequestPtr reply = Command("SendToSupport", "", Posted(request));
    EXPECT_EQ((std::vector<AnsiString>{"Отправка", "7701234567890", "clerk", "Не печатается отчёт"}), seen)
        << "the taxpayer number is cut to 13 characters";
    EXPECT_EQ(c.Info, Value(reply, "Info"));
    EXPECT_EQ(c.Accepted, Value(reply, "Result"));
  }
  EXPECT_EQ(77, Machine->Calls.back().ProgID);
  const size_t calls = Machine->Calls.size();
  EXPECT_FALSE(Command("SendToSupport")->NodeByName("Result", false)) << "nothing posted";
  EXPECT_EQ(calls, Machine->Calls.size());
}

TEST_F(StartPageTest, SupportListsAndClosingsReturnTheProgramsTree) {
  WriteConfigInteger(ProgramsPath, "Отправка заявки на поддержку", 77);
  UseMachine(Machine.Get());
  AnsiString action;
  Machine->Answer = [&](const plat::TVariant& params) {
    action = ActionOf(params);
    TreeOf(params)->NodeByName("Заявки\\З1", true)->SetValue("Тема", "Отчёт");
    return plat::TVariant();
  };
  TRequestPtr list = Command("GetSupportInfo", "Active=1,User=0");
  EXPECT_EQ("Список", action);
  qrv::TXMLNodes* result = list->NodeByName("Result", false);
  ASSERT_TRUE(result);
  EXPECT_EQ("1", result->GetValue("Активные"));
  EXPECT_EQ(-1, result->IndexOfName("Пользователь")) << "the user only when asked";
  EXPECT_EQ("Отчёт", result->GetNodeText("Заявки\\З1", "Тема"));
  EXPECT_EQ("clerk", Value(Command("GetSupportInfo", "Active=0,User=1"), "Пользователь"));

  qrv::TXMLNodes note("Note");
  note.SetValue("Text", "Спасибо");
  const AnsiString params = "ID=15,Rating=5,Flag=2,Text=из_параметра";
  for (const auto& [content, expected] : {std::pair<AnsiString, AnsiString>{Posted(note), "Спасибо"},
                                          std::pair<AnsiString, AnsiString>{"", "из_параметра"}}) {
    TRequestPtr closed = Command("CloseSupportReq", params, content);
    EXPECT_EQ("Обработка", action);
    EXPECT_EQ("15", Value(closed, "Заявка"));
    EXPECT_EQ("5", Value(closed, "Оценка"));
    EXPECT_EQ("2", Value(closed, "Действие"));
    EXPECT_EQ("clerk", Value(closed, "Пользователь"));
    EXPECT_EQ(expected, Value(closed, "Заметка"));
  }
}

}  // namespace
