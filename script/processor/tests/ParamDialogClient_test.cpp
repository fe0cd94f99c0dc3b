// A stored program shows a parameter dialog and the client works on it
// meanwhile: the scripted client holds the showing request open while a
// second thread sends the module the requests a user's client sends (a
// changed value, pressed buttons), then confirms the dialog.
#include "CfgRegistry.h"
#include "RunnerFixture.h"
#include "ScriptedClient.h"
#include "uParamBuild.h"
#include "uParamDialog.h"
#include "uParamValues.h"

#include <functional>
#include <thread>

namespace runnertest {
namespace {

// The button handler appends to "Сумма" and answers ten times the button's
// number; "Отметить" is the first item's change handler; the page handler
// is a routine the dialog records only as such; the address of "Сбой",
// which fails, is left in the dialog's tag, which records no handler.
constexpr const char* ShowingProgram =
    "П: строка;\r\n"
    "переменные Д: ДиалогПараметров; Р: ДиалоговыйПараметр; н: целое;\r\n"
    "функция Нажата(Н: целое): целое; начало Д.Значение('Сумма') := Д.Значение('Сумма') + '!';"
    " результат := Н * 10; конец;\r\n"
    "функция Отметить(Н: целое): целое; начало результат := Н + 1000; конец;\r\n"
    "функция Страница(Н: целое): целое; начало Д.Значение('Сумма') := 'страница'; результат := 1; конец;\r\n"
    "функция Сбой(Н: целое): целое; начало ошибка 'сбой кнопки'; конец;\r\n"
    "начало\r\n"
    "Д := Диалог; Д.Название := 'Сверка';\r\n"
    "Р := Д.Добавить('Сумма', '', 0, 0, '', '15'); Р.Изменение := @Отметить;\r\n"
    "Р := Д.Добавить('Пароль', '', 0, 1024, '', '');\r\n"
    "Д.ОбработчикКнопок := @Нажата; Д.ОбработчикСтраниц := @Страница; Д.Кнопка(1); Д.Привязка := @Сбой;\r\n"
    "н := Д.Выполнить(0, 0);\r\n"
    "П := ЦелоеВСтроку(н) + '|' + Д.Значение('Сумма') + '|' + Д.Значение('Пароль');\r\n"
    "конец";

class ParamDialogClient : public TSessionFixture {
 protected:
  // Runs the showing program; while it waits in its dialog, work runs on a
  // thread of its own, then the scripted client confirms the dialog.
  AnsiString ShowDialog(const std::function<void(TXMLNodes& dialog)>& work) {
    AnsiString error;
    EXPECT_TRUE(Client.Load("programs/ExecuteParamDialog: Result=1", error)) << error;
    Session->OnClientRequest = [this, work](qrv::IXMLRequest* request) {
      if (request->Get_Token() == "ExecuteParamDialog") {
        TXMLNodes* dialog = Runner->GetParamNodes(request->Get_Param("Path"));
        std::thread user([&] { work(*dialog); });
        user.join();
      }
      return Client.Answer(request);
    };
    const Integer program = AddProgram("Сверка", ShowingProgram);
    TVariant params;
    return Runner->ExecABLProgram(program, params).AsString();
  }
  // The reply's integer "Result" of a request on the session's dialog;
  // "<no reply>" without a reply.
  AnsiString Send(const AnsiString& token, const AnsiString& params) {
    TRequestPtr request = Run(Module.get(), Session.Get(), token, "Path=Default," + params);
    const TXMLNodes* result = request->NodeByName("Result", false);
    return result ? std::to_string(result->GetIntVal("Result")) : AnsiString("<no reply>");
  }
  static AnsiString IDOf(TXMLNodes& dialog, const char* shortName) {
    return std::to_string(ablrunner::FindParamItem(&dialog, shortName, true)->GetIntVal("ID"));
  }
  AnsiString StoredSetting(const AnsiString& name) {
    qrv::TSessionContext context(Session.Get());
    qrv::TRegistryHelper settings;
    if (!ablrunner::OpenParamSettings(&context, "Сверка", settings)) return "<no folder>";
    return settings.ReadString(name);
  }

  qrvtest::TScriptedClient Client;
};

TEST_F(ParamDialogClient, TheClientFillsInTheDialogAProgramShows) {
  AnsiString clicked;
  const AnsiString shown = ShowDialog([&](TXMLNodes& dialog) {
    Send("SetParamProperty", "ID=" + IDOf(dialog, "Сумма") + ",TextChanged=1,Value=250");
    Send("SetParamProperty", "ID=" + IDOf(dialog, "Пароль") + ",TextChanged=1,Value=секрет");
    clicked = Send("DialogButtonClick", "ProgID=0,ID=3");
  });
  EXPECT_EQ("30", clicked) << "the dialog's button handler with button 3";
  EXPECT_EQ("1|250!|секрет", shown) << "confirmed; the value as the client and then the handler left it";
  ASSERT_EQ(1u, Client.Requests().size());
  EXPECT_EQ("ExecuteParamDialog", Client.Requests()[0].Token);
  EXPECT_EQ("250", StoredSetting("Сумма_text")) << "the user's value is kept for the next showing";
  EXPECT_EQ("", StoredSetting("Пароль_text")) << "a password never is";
}

// Only an address the dialog records as a handler runs, and only while its
// program waits; a routine that fails leaves the program able to go on.
TEST_F(ParamDialogClient, AButtonRunsOnlyAHandlerTheDialogRecords) {
  struct TCase {
    const char* Name;
    const char* Handler;  // where the address comes from; "" for none
    const char* Button;
    const char* Expected;
  };
  const TCase cases[] = {
      {"the dialog's button handler", "", "3", "30"},
      {"the button handler named", "ButtonEvent", "4", "40"},
      {"an item's change handler", "OnChange", "2", "1002"},
      {"a routine recorded only as the page handler", "PageEvent", "1", "0"},
      {"a negative address", "-", "1", "0"},
      {"a map's program number on an item", "map", "1", "0"},
  };
  std::vector<AnsiString> answers;
  plat::NativeInt codeBefore = 0;
  plat::NativeInt codeAfterFailure = 0;
  Integer positionBefore = 0;
  Integer positionAfterFailure = -1;
  const AnsiString shown = ShowDialog([&](TXMLNodes& dialog) {
    TXMLNodes* sum = ablrunner::FindParamItem(&dialog, "Сумма", true);
    // A number put on an item the way a parameter map does, which happens
    // to be where a routine of the script starts: a program number still.
    const plat::Int64 mapped = dialog.GetIntVal("PageEvent");
    ablrunner::FindParamItem(&dialog, "Пароль", true)->SetIntVal("OnEdit", mapped);
    for (const TCase& c : cases) {
      const AnsiString handler = c.Handler;
      const plat::Int64 address = handler.empty()       ? 0
                                  : handler == "-"       ? -dialog.GetIntVal("ButtonEvent")
                                  : handler == "OnChange" ? sum->GetIntVal("OnChange")
                                  : handler == "map"      ? mapped
                                                          : dialog.GetIntVal(handler);
      answers.push_back(Send("DialogButtonClick", "ProgID=" + std::to_string(address) + ",ID=" + c.Button));
    }
    // Entries without the code: the click is refused.
    TXMLNodes* entries = dialog.NodeByName("Processor");
    const Integer codeLine = entries->IndexOf("$Code");
    const plat::NativeInt code = entries->GetObjectValue(codeLine);
    entries->Delete(codeLine);
    answers.push_back(Send("DialogButtonClick", "ProgID=0,ID=5"));
    entries->AddObjectValue("$Code", code);
    // A button's own handler that fails: the error reaches the client's
    // request and the program has its code back.
    auto* processor = reinterpret_cast<qrv::abl::TProcessor*>(entries->GetObjectValue(0));
    codeBefore = reinterpret_cast<plat::NativeInt>(processor->Code());
    positionBefore = processor->CodePos();
    const plat::Int64 failing = dialog.Tag();
    ablrunner::SetParamEventHandler(dialog.NodeByName("Buttons")->GetNode(0), "OnClick", failing, true);
    EXPECT_THROW(Send("DialogButtonClick", "ProgID=" + std::to_string(failing) + ",ID=1"), plat::Exception);
    codeAfterFailure = reinterpret_cast<plat::NativeInt>(processor->Code());
    positionAfterFailure = processor->CodePos();
  });
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].Expected, answers[i]) << cases[i].Name;
  EXPECT_EQ("0", answers[std::size(cases)]) << "no code entry";
  EXPECT_EQ(codeBefore, codeAfterFailure);
  EXPECT_EQ(positionBefore, positionAfterFailure);
  EXPECT_EQ("1|15!!|", shown) << "two clicks of the button handler, none of the page handler";

  // The program is over: its handlers run nowhere, not even as stored
  // programs that happen to have their numbers.
  TXMLNodes* dialog = Runner->GetParamNodes("Default");
  const Integer buttonHandler = static_cast<Integer>(dialog->GetIntVal("ButtonEvent"));
  AddProgramAs(buttonHandler, "Номер обработчика", "П: целое; начало П := 77; конец");
  EXPECT_EQ("0", Send("DialogButtonClick", "ProgID=0,ID=3"));
  TXMLNodes* sum = ablrunner::FindParamItem(dialog, "Сумма", true);
  AddProgramAs(static_cast<Integer>(sum->GetIntVal("OnChange")), "Номер события", "П(О: Список): целое; начало П := 5; конец");
  TVariant result;
  qrv::TSessionContext context(Session.Get());
  ablrunner::ExecParamEvent(result, &context, "OnChange", sum, nullptr, -1);
  EXPECT_TRUE(result.IsEmpty()) << result.AsString();
}

}  // namespace
}  // namespace runnertest
