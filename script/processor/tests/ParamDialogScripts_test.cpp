// Parameter dialogs as scripts build, read and show them, on the script
// module's own context: the tree a dialog's members make, labels and their
// defaults, buttons and the bounds on what a number makes, the members of
// one parameter as one table, a parameter's value kept in the user's
// settings (never a password's), what the module owning a dialog hears of
// a script's changes, the layout text, and the exchange that shows a dialog
// while another thread runs an event of the waiting script.
#include "BuiltinParamDialogs.h"
#include "BuiltinTexts.h"
#include "CfgRegistry.h"
#include "DateUtils.h"
#include "FakeProjectManager.h"
#include "Threads.h"
#include "ParamBuildFixture.h"
#include "RunnerFixture.h"
#include "uParamBuild.h"
#include "uParamLayout.h"
#include "uParamValues.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace runnertest {
namespace {

constexpr const char* Declarations =
    "П: строка;\r\nпеременные Д: ДиалогПараметров; Р, Р2: ДиалоговыйПараметр; К: ДиалоговаяКнопка; с: Список;"
    " н: целое;\r\n";

class ParamDialogScripts : public TSessionFixture {
 protected:
  AnsiString Run(const AnsiString& body, const AnsiString& routines = AnsiString()) {
    const Integer prog =
        AddProgram("Диалог " + std::to_string(++FPrograms), Declarations + routines + "\r\nначало\r\n" + body + "\r\nконец");
    TVariant params;
    return Runner->ExecABLProgram(prog, params).AsString();
  }
  AnsiString ErrorOf(const AnsiString& body, const AnsiString& routines = AnsiString()) {
    try {
      Run(body, routines);
    } catch (const plat::Exception& e) {
      return e.Message();
    }
    return "<no error>";
  }
  TXMLNodes* SessionDialog() { return Runner->GetParamNodes(""); }
  TXMLNodes* Item(Integer index) { return ablrunner::GetParamItem(SessionDialog(), index); }
  // The client's change of an item: the module's request runs the change
  // event on a thread of its own, whose ID goes to thread when asked for.
  void ChangeOnOwnThread(TXMLNodes* dialog, Integer index, std::atomic<plat::DWORD>* thread = nullptr) {
    std::thread event([&] {
      if (thread) *thread = plat::GetCurrentThreadId();
      qrv::TSessionContext context(Session.Get());
      TVariant result;
      ablrunner::ExecParamEvent(result, &context, "OnChange", ablrunner::GetParamItem(dialog, index), nullptr, 4);
    });
    event.join();
  }

 private:
  Integer FPrograms = 0;
};

// Two parameters on the session's dialog, the first a calendar one.
constexpr const char* TwoParams =
    "Д := Диалог; Р := Д.Добавить('Дата начала', '', 0, 2, '', '01.02.2024'); Р2 := Д.Добавить('Сумма', 'С', 1, 0,"
    " '##', '15');";

TEST_F(ParamDialogScripts, AddedParametersMakeTheDialogsTree) {
  Run(AnsiString(TwoParams) + "Д.Название(1) := 'Отчёты\\Сводка'; Д.Название := 'Итоги'; Д.Размер := 120;"
                              " Д.Привязка := 9; Д.КодКонтекстнойСправки := 4; Д.Заголовок := 'Окно';");
  TXMLNodes* dialog = SessionDialog();
  EXPECT_EQ("Отчёты\\Итоги", dialog->GetValue("Title"));
  EXPECT_EQ("Окно", dialog->GetValue("Caption"));
  EXPECT_EQ(120, dialog->GetIntVal("SplitSize"));
  EXPECT_EQ(9, dialog->Tag());
  EXPECT_EQ(4, dialog->GetIntVal("HelpContext"));
  EXPECT_EQ(2, dialog->GetIntVal("NextID"));
  EXPECT_TRUE(dialog->GetBoolVal("NeedRefresh"));
  ASSERT_EQ(2, ablrunner::GetParamItemCount(dialog));
  const TXMLNodes* date = Item(0);
  EXPECT_EQ("Дата начала", date->GetValue("ShortName")) << "an empty label is the name";
  EXPECT_EQ(qrv::DateToIntDate(plat::EncodeDate(2024, 2, 1)), date->GetIntVal("ObjRef")) << "the day number";
  const TXMLNodes* sum = Item(1);
  EXPECT_EQ("2|С|Сумма|1||##|15", std::to_string(sum->GetIntVal("ID")) + "|" + sum->GetValue("ShortName") + "|" +
                                       sum->GetValue("Name") + "|" + sum->GetValue("Level") + "|" +
                                       sum->GetValue("EditStyle") + "|" + sum->GetValue("EditMask") + "|" +
                                       sum->GetValue("Value"));
  // The JSON the script reads is the tree's own.
  EXPECT_EQ(dialog->GetJSONString(1), Run("П := Диалог.ПолучитьJSON;"));
}

// The JSON of a small built dialog, as the client gets it: names folded,
// the parameters under "items", a button under its own list.
TEST_F(ParamDialogScripts, TheJSONOfABuiltDialog) {
  ablrunner::ClearParamDialog(SessionDialog());
  EXPECT_EQ("{\"path\":\"Default\",\"needRefresh\":\"1\",\"caption\":\"Окно\",\"nextId\":\"1\","
            "\"items\":{\"items\":[{\"id\":\"1\",\"name\":\"Сумма\",\"shortName\":\"С\",\"level\":\"1\","
            "\"editStyle\":\"4\",\"editMask\":\"##\",\"value\":\"15\"}]},"
            "\"buttons\":{\"item\":{\"hidden\":\"1\",\"caption\":\"Да\"}}}",
            Run("Д := Диалог; Д.Заголовок := 'Окно'; Р := Д.Добавить('Сумма', 'С', 1, 4, '##', '15');"
                " К := Д.Кнопка(1); К.Название := 'Да'; П := Д.ПолучитьJSON;"));
}

TEST_F(ParamDialogScripts, TheHundredAndFirstParameterTakesTheLargeNumbers) {
  Run("Д := Диалог; н := 0; пока н < 101 делать начало Р := Д.Добавить('П' + ЦелоеВСтроку(н), '', 0, 0, '', ''); н := н + 1; конец;");
  ASSERT_EQ(101, ablrunner::GetParamItemCount(SessionDialog()));
  EXPECT_EQ(100, Item(99)->GetIntVal("ID"));
  EXPECT_EQ(-2147483647, Item(100)->GetIntVal("ID"));
}

TEST_F(ParamDialogScripts, LabelsWithAndWithoutDefaults) {
  const AnsiString missing = "Параметр с идентификаторм \"Нет\" не найден";
  struct Row {
    const char* Body;
    const char* Expected;  // the result, or the error when it starts with "!"
  } rows[] = {
      {"П := Д.Значение('Нет', 'умолч');", "умолч"},
      {"П := ЦелоеВСтроку(Д.Флаг('Нет', 5)) + ЦелоеВСтроку(Д.Индекс('Нет', 7));", "57"},
      {"П := Д.Значение('С') + Д.Значение('с', 'x');", "1515"},
      {"П := Д.Пункт('Дата начала').Наименование;", "Дата начала"},
      {"П := Д.НайтиПункт('Нет', 'С', 'Дата начала').Наименование;", "Сумма"},
      {"если Д.НайтиПункт('Нет', 'Нету') = нуль тогда П := 'нет';", "нет"},
      {"Д.Флаг('С') := 1; П := ЦелоеВСтроку(Д.Флаг('С'));", "1"},
      {"Д.Значение('С') := '20'; П := Д.Значение('С');", "20"},
      {"П := Д.Значение('Нет');", "!"},
      {"П := ЦелоеВСтроку(Д.Флаг('Нет'));", "!"},
      {"П := Д.Пункт('Нет').Наименование;", "!"},
      {"Д.Значение('Нет') := 'x';", "!"},
      {"Д.Индекс('Нет', 3) := 1;", "!"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Body);
    ablrunner::ClearParamDialog(SessionDialog());
    if (r.Expected[0] == '!') {
      EXPECT_EQ(missing, ErrorOf(AnsiString(TwoParams) + r.Body));
    } else {
      EXPECT_EQ(r.Expected, Run(AnsiString(TwoParams) + r.Body));
    }
  }
  // What the list assigns by label marks the value set.
  ablrunner::ClearParamDialog(SessionDialog());
  Run(AnsiString(TwoParams) + "Д.Флаг('С') := 1;");
  EXPECT_TRUE(Item(1)->HasFlag(ablrunner::pfNotStored));
  EXPECT_FALSE(Item(0)->HasFlag(ablrunner::pfNotStored));
}

TEST_F(ParamDialogScripts, ButtonsAreMadeUpToTheNumberAskedAndNoFurther) {
  EXPECT_EQ("2 0", Run("Д := Диалог; К := Д.Кнопка(3); К.Название := 'Третья';"
                       " П := ЦелоеВСтроку(Диалог.Кнопка(3).Видимость + 2) + ' ' + ЦелоеВСтроку(К.Видимость);"));
  TXMLNodes* buttons = SessionDialog()->NodeByName("Buttons");
  ASSERT_NE(nullptr, buttons);
  EXPECT_EQ(3, buttons->NodeCount());
  EXPECT_EQ("Третья", buttons->GetNode(2)->GetValue("Caption"));
  EXPECT_EQ("0010", Run("Д := Диалог; П := ЦелоеВСтроку(Д.Кнопка(7).Видимость) + ЦелоеВСтроку(Д.Кнопка(1).Видимость) +"
                        " ЦелоеВСтроку(Д.Кнопка(9).Видимость) + ЦелоеВСтроку(Д.Кнопка(6).Доступность - 1);"));
  ASSERT_EQ(9, buttons->NodeCount());
  for (Integer i = 0; i < 9; ++i) EXPECT_EQ(i >= 7, !buttons->GetNode(i)->GetBoolVal("Hidden")) << i;
  EXPECT_EQ("нет", Run("Д := Диалог; если Д.Кнопка(0) = нуль тогда П := 'нет';"));
  EXPECT_EQ("10", Run("Д := Диалог; К := Д.Кнопка(2); К.Видимость := 5; К.Доступность := 0;"
                      " П := ЦелоеВСтроку(К.Видимость) + ЦелоеВСтроку(К.Доступность);"));
  EXPECT_NE("<no error>", ErrorOf("Д := Диалог; Д.Кнопка(257);"));
  EXPECT_EQ("<no error>", ErrorOf("Д := Диалог; Д.Кнопка(256);"));
  EXPECT_EQ(256, buttons->NodeCount());
}

// A hint line number makes empty lines up to it, never past the bound.
TEST_F(ParamDialogScripts, HintLinesStopAtTheirBound) {
  const AnsiString tooMany = qrv::abl::TooManyHintLinesText(qrv::abl::MaxParamHintLines);
  const struct {
    const char* Body;
    AnsiString Error;
    Integer Lines;
  } cases[] = {
      {"Р.Подсказки(999) := 'последняя';", "<no error>", 1000},
      {"Р.Подсказки(1000) := 'лишняя';", tooMany, 0},
      {"Р.Подсказки(-2) := 'лишняя';", tooMany, 0},
      {"Р.Подсказки(4294967298) := 'лишняя';", tooMany, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    ablrunner::ClearParamDialog(SessionDialog());
    EXPECT_EQ(c.Error, ErrorOf(AnsiString(TwoParams) + c.Body));
    const TXMLNodes* hints = Item(0)->NodeByName("EditHints");
    EXPECT_EQ(c.Lines, hints ? hints->Count() : 0);
  }
}

TEST_F(ParamDialogScripts, MembersOfOneParameter) {
  struct Row {
    const char* Body;
    const char* Expected;
  } rows[] = {
      {"Р.Изменение(1) := 500; П := ЦелоеВСтроку(Р.Изменение);", "-500"},
      {"Р.Редактирование := 12; Р.ЗаполнениеСписка(1) := 3; Р.ВыборИзСписка(0) := 4;"
       " П := ЦелоеВСтроку(Р.Редактирование) + ЦелоеВСтроку(Р.ЗаполнениеСписка) + ЦелоеВСтроку(Р.ВыборИзСписка);",
       "12-34"},
      {"Р.Подсказки(2) := 'три'; П := Р.Подсказки(0) + '|' + Р.Подсказки(1) + '|' + Р.Подсказки(2) + '|' +"
       " Р.Подсказки(3);",
       "||три|"},
      {"Р.Подсказки(-1) := 'а' + СимволПоКоду(13) + СимволПоКоду(10) + 'б'; П := Р.Подсказки(1);", "б"},
      {"Р.Активный := 1; П := ЦелоеВСтроку(Р.Активный) + ЦелоеВСтроку(Р2.Активный);", "10"},
      {"Р2.Активный := 1; Р2.Активный := 0; П := ЦелоеВСтроку(Р2.Активный);", "0"},
      {"Р.Видимость := 0; П := ЦелоеВСтроку(Р.Видимость);", "0"},
      {"Р.Доступность := 0; Р.Доступность := 5; П := ЦелоеВСтроку(Р.Доступность);", "1"},
      {"П := ЦелоеВСтроку(Р.ТипОбъекта);", "-1"},
      {"Р.ТипОбъекта := 13; П := ЦелоеВСтроку(Р.ТипОбъекта);", "13"},
      {"Р.ТолькоЧтение := 1; П := ЦелоеВСтроку(Р.ТолькоЧтение) + ЦелоеВСтроку(Р.Стиль);", "166"},
      {"Р.МножественныйВыборРазрешен := 1; П := ЦелоеВСтроку(Р.МножественныйВыборРазрешен);", "1"},
      {"Р.Блокировка := 7; Р.ВыделениеЗначимыхЭлементов := 0; П := ЦелоеВСтроку(Р.Блокировка) +"
       " ЦелоеВСтроку(Р.ВыделениеЗначимыхЭлементов);",
       "10"},
      {"Р.Порядок := 1; П := Д.Параметр(0).Наименование + ЦелоеВСтроку(Р.Порядок);", "Сумма1"},
      {"Р.Значение(1) := 'ред'; П := Р.Значение(1) + '|' + Р.Значение;", "ред|01.02.2024"},
      {"Р2.Значение := '30'; П := Р2.Значение + ЦелоеВСтроку(Р2.Флаг);", "300"},
      {"Р2.Флаг := 1; Р2.Состояние := 2; П := ЦелоеВСтроку(Р2.Флаг);", "2"},
      {"Р2.Индекс := 5; П := ЦелоеВСтроку(Р2.Индекс) + Р2.Значение;", "515"},
      {"Р2.Список.Добавить('а', 1); Р2.Список.Добавить('б', 2); П := ЦелоеВСтроку(Р2.Список.Количество);", "2"},
      {"с := СоздатьСписок('x,y', ','); Р2.Список := с; П := Р2.Список.ТекстЧерезЗапятую;", "x,y"},
      {"П := Р.СписокПараметров.Название;", ""},
      {"П := ЦелоеВСтроку(Р.ПараметрНастройки);", "0"},
      {"Р.Привязка := 3; Р.Цвет := 4; Р.СтильШрифта := 5; Р.ТипЗначения := 6; Р.Состояния := 7; Р.Уровень := 8;"
       " П := ЦелоеВСтроку(Р.Привязка + Р.Цвет * 10 + Р.СтильШрифта * 100 + Р.ТипЗначения * 1000 +"
       " Р.Состояния * 10000 + Р.Уровень * 100000);",
       "876543"},
      {"Р.Идентификатор := 'ДН'; Р.Маска := '99'; Р.Наименование := 'Дата'; П := Р.Идентификатор + Р.Маска +"
       " Р.Наименование + Д.Пункт('ДН').Маска;",
       "ДН99Дата99"},
      {"Р.Захлопнут := 1; П := ЦелоеВСтроку(Р.Захлопнут) + ЦелоеВСтроку(Р2.Видимость);", "10"},
      {"с := СоздатьСписок('x', ','); если Р.Ограничения = нуль тогда П := 'нет';", "нет"},
      {"если Д.Параметр(4294967296) = нуль тогда П := 'нет';", "нет"},
      {"Д.ОчиститьСтраницу(4294967296); П := ЦелоеВСтроку(Д.ЧислоПараметров);", "2"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Body);
    ablrunner::ClearParamDialog(SessionDialog());
    EXPECT_EQ(r.Expected, Run(AnsiString(TwoParams) + r.Body));
  }
  // Assignments tell the client to read the dialog again; reads do not.
  ablrunner::ClearParamDialog(SessionDialog());
  Run(TwoParams);
  SessionDialog()->SetBoolVal("NeedRefresh", false);
  Run("Д := Диалог; П := Д.Параметр(0).Наименование;");
  EXPECT_FALSE(SessionDialog()->GetBoolVal("NeedRefresh"));
  Run("Д := Диалог; Д.Параметр(0).Цвет := 1;");
  EXPECT_TRUE(SessionDialog()->GetBoolVal("NeedRefresh"));
}

TEST_F(ParamDialogScripts, AParameterOrButtonIsGoneWithWhatFreedIt) {
  for (const char* freeing : {"Д.Очистить;", "Р.Удалить;", "Д.ОчиститьСтраницу(0);"}) {
    SCOPED_TRACE(freeing);
    ablrunner::ClearParamDialog(SessionDialog());
    EXPECT_NE("<no error>", ErrorOf(AnsiString(TwoParams) + "Р2 := Р;" + freeing + " П := Р2.Наименование;"));
  }
  ablrunner::ClearParamDialog(SessionDialog());
  EXPECT_NE("<no error>", ErrorOf("Д := Диалог; К := Д.Кнопка(2); Д.Очистить; П := К.Название;"));
  EXPECT_EQ("1", Run(AnsiString(TwoParams) + "Р.Удалить; если Р = нуль тогда П := ЦелоеВСтроку(Д.ЧислоПараметров);"));
}

TEST_F(ParamDialogScripts, AValueKeptInTheUsersSettingsComesBack) {
  EXPECT_EQ("15|1|7", Run(AnsiString(TwoParams) + "Р2.Флаг := 1; Р2.Индекс := 7; Р2.СохранитьЗначение('Скрипты\\Т');"
                                                  " Р2.Значение := 'другое'; Р2.Флаг := 0; Р2.Индекс := 0;"
                                                  " Р2.ЗагрузитьЗначение('Скрипты\\Т');"
                                                  " П := Р2.Значение + '|' + ЦелоеВСтроку(Р2.Флаг) + '|' +"
                                                  " ЦелоеВСтроку(Р2.Индекс);"));
  // A password parameter writes nothing and reads nothing.
  ablrunner::ClearParamDialog(SessionDialog());
  EXPECT_EQ("x", Run(AnsiString(TwoParams) + "Р2.Стиль := 1024; Р2.Значение := 'секрет';"
                                              " Р2.СохранитьЗначение('Скрипты\\Т2'); Р2.Значение := 'x';"
                                              " Р2.ЗагрузитьЗначение('Скрипты\\Т'); П := Р2.Значение;"));
  qrv::TSessionContext context(Session.Get());
  qrv::TRegistryHelper settings;
  ASSERT_TRUE(ablrunner::OpenParamSettings(&context, "Скрипты\\Т", settings));
  EXPECT_EQ("15\r\nда\r\n7\r\n", settings.ReadString("Сумма")) << "as the whole dialog keeps it";
  // What one parameter keeps the whole dialog reads back.
  ablrunner::ClearParamDialog(SessionDialog());
  EXPECT_EQ("15|1|7", Run(AnsiString(TwoParams) + "Д.ЗагрузитьЗначения('Скрипты\\Т');"
                                                  " П := Р2.Значение + '|' + ЦелоеВСтроку(Р2.Флаг) + '|' +"
                                                  " ЦелоеВСтроку(Р2.Индекс);"));
  qrv::TRegistryHelper secret;
  if (ablrunner::OpenParamSettings(&context, "Скрипты\\Т2", secret)) EXPECT_EQ("", secret.ReadString("Сумма"));
}

TEST_F(ParamDialogScripts, ShowingADialogLetsAnotherThreadRunTheScriptsEvent) {
  const AnsiString routine =
      "функция Изменено(Пар: ДиалоговыйПараметр; Данные: СтруктурныйСписок; Н: целое);"
      " начало Пар.Значение := 'из события ' + ЦелоеВСтроку(Н); конец;";
  std::vector<AnsiString> seen;
  Session->OnClientRequest = [&](qrv::IXMLRequest* request) {
    seen.push_back(request->Get_Module() + "/" + request->Get_Token() + " " + request->Get_ParamString());
    TXMLNodes* dialog = Runner->GetParamNodes(request->Get_Param("Path"));
    TXMLNodes* entries = dialog->NodeByName("Processor");
    EXPECT_FALSE(dialog->HasFlag(qrv::xfTransient)) << "the dialog goes to the client whole";
    EXPECT_EQ("Параметры", dialog->GetValue("Caption"));
    EXPECT_EQ(3, entries ? entries->Count() : 0);
    // The client changes the value: the module's request runs the change
    // event on a thread of its own while the script waits.
    ChangeOnOwnThread(dialog, 1);
    request->ItemByName("Result", -1)->Set_Value("Result", "6");
    return true;
  };
  EXPECT_EQ("из события 4|6|0", Run(AnsiString(TwoParams) + "Р2.Изменение := @Изменено; н := Д.Выполнить(33, 1);"
                                                             " П := Р2.Значение + '|' + ЦелоеВСтроку(н) + '|' +"
                                                             " ЦелоеВСтроку(Р2.Изменение - @Изменено);",
                                      routine));
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("programs/ExecuteParamDialog ExecEvent=33,Path=Default,CloseAfterEvent=1", seen[0]);
  // Once the request is over another request no longer runs routines of
  // the script, and runs nothing in their place. The processor the script
  // ran on is kept for the session's next run, so it is still among the
  // live processors the event looks for: the dialog no longer waiting is
  // what keeps the event off it.
  const TDebugProcessor* kept = Runner->KeptProcessor();
  ASSERT_NE(nullptr, kept);
  EXPECT_TRUE(TDebugProcessor::CheckPointerObject(kept));
  TVariant result;
  qrv::TSessionContext context(Session.Get());
  Item(1)->SetValue("Value", "");
  ablrunner::ExecParamEvent(result, &context, "OnChange", Item(1), nullptr, 4);
  EXPECT_EQ("", Item(1)->GetValue("Value"));
}

// A script assigning a value with no dialog shown runs the routine it set
// as the handler itself, never a stored program of that number.
TEST_F(ParamDialogScripts, AnAssignedValueRunsTheScriptsOwnRoutine) {
  const AnsiString routine =
      "функция Изменено(Пар: ДиалоговыйПараметр; Данные: СтруктурныйСписок; Н: целое);"
      " начало Пар.Значение := 'из события ' + ЦелоеВСтроку(Н); конец;";
  EXPECT_EQ("из события -1|из события -1",
            Run(AnsiString(TwoParams) + "Р2.Изменение := @Изменено; Р2.Значение := '1'; П := Р2.Значение;"
                                        " Р2.Значение := '2'; П := П + '|' + Р2.Значение;",
                routine));
}

// An event that shows the same dialog again leaves it shown by the outer
// showing: a later event still runs the script's routine.
TEST_F(ParamDialogScripts, AShowingInsideAnEventKeepsTheOuterOneWaiting) {
  const AnsiString routines =
      "функция Снова(Пар: ДиалоговыйПараметр; Данные: СтруктурныйСписок; Н: целое); начало Д.Выполнить(0, 0); конец;"
      "функция Изменено(Пар: ДиалоговыйПараметр; Данные: СтруктурныйСписок; Н: целое); начало Пар.Флаг := Н; конец;";
  Integer requests = 0;
  Session->OnClientRequest = [&](qrv::IXMLRequest* request) {
    if (++requests > 1) return false;
    TXMLNodes* dialog = Runner->GetParamNodes(request->Get_Param("Path"));
    for (Integer index : {0, 1}) {
      ChangeOnOwnThread(dialog, index);
    }
    return false;
  };
  EXPECT_EQ("4", Run(AnsiString(TwoParams) + "Р.Изменение := @Снова; Р2.Изменение := @Изменено; Д.Выполнить(0, 0);"
                                             " П := ЦелоеВСтроку(Р2.Флаг);",
                     routines));
  EXPECT_EQ(2, requests);
}

// A dialog request keeps the dialog trees locked until it is done, its
// item's handler included: no script member can free a node it walks.
TEST_F(ParamDialogScripts, ADialogRequestHoldsTheTreesForItsWholeRun) {
  const Integer editor = AddProgram("Правка", "П(О: Список): целое; начало ВывестиТекст('правка'); П := 1; конец");
  TXMLNodes* item = ablrunner::AddParamItemNode(Runner->GetParamNodes("Правка"));
  item->SetValue("Name", "Товар");
  item->SetIntVal("OnEdit", -editor);
  std::vector<bool> lockedElsewhere;
  Session->OnClientRequest = [&](qrv::IXMLRequest*) {
    std::thread other([&] {
      const bool free = Runner->ParamsLock().try_lock();
      if (free) Runner->ParamsLock().unlock();
      lockedElsewhere.push_back(!free);
    });
    other.join();
    return true;
  };
  const plat::TOwned<qrv::TXMLRequest> request(qrv::TXMLRequest::CreateWithParams(
      ablrunner::TpmABLRunner::WebIdent(), "EditParamProperty",
      "Path=Правка,ID=" + std::to_string(item->GetIntVal("ID")) + ",ProgID=-1"));
  Module->HandleRequest(Session.Get(), request.get());
  EXPECT_EQ(std::vector<bool>{true}, lockedElsewhere) << "the handler's output came while the tree was held";
}

// What a script adds to its dialog after showing it reaches the client
// with the rest: parameters and buttons made afterwards are in the raw form.
TEST_F(ParamDialogScripts, NodesMadeAfterShowingAreSentToo) {
  ablrunner::ClearParamDialog(SessionDialog());
  Run("Д := Диалог; Д.Выполнить(0, 0); Р := Д.Добавить('Поздний', '', 0, 0, '', '5'); К := Д.Кнопка(8);");
  plat::TMemoryStream raw;
  SessionDialog()->SaveRawStream(&raw);
  raw.SetPosition(0);
  TXMLNodes copy;
  copy.LoadRawStream(&raw);
  ASSERT_EQ(1, ablrunner::GetParamItemCount(&copy));
  EXPECT_EQ("Поздний", ablrunner::GetParamItem(&copy, 0)->GetValue("Name"));
  const TXMLNodes* buttons = copy.NodeByName("Buttons");
  EXPECT_EQ(8, buttons ? buttons->NodeCount() : 0);
}

// The thread of the module's request that ran an event of the dialog is
// waited for once the client has answered, however the showing ended; the
// script stops itself meanwhile and goes on afterwards, unless someone
// else asked it to stop meanwhile.
TEST_F(ParamDialogScripts, AfterTheAnswerTheScriptWaitsForTheEventThread) {
  const AnsiString routine =
      "функция Изменено(Пар: ДиалоговыйПараметр; Данные: СтруктурныйСписок; Н: целое); начало Пар.Флаг := Н; конец;";
  const struct {
    const char* Name;
    bool Fails;
    bool StopMeanwhile;
    const char* Expected;
  } cases[] = {
      {"answered", false, false, "0 дальше 4"},
      {"the request failed", true, false, "обрыв"},
      {"stopped from outside meanwhile", false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ablrunner::ClearParamDialog(SessionDialog());
    std::atomic<plat::DWORD> eventThread{0};
    std::atomic<Integer> polls{3};
    std::atomic<bool> stoppedWhileWaiting{false};
    std::atomic<qrv::abl::TProcessor*> processor{nullptr};
    Session->OnClientRequest = [&](qrv::IXMLRequest* request) {
      TXMLNodes* dialog = Runner->GetParamNodes(request->Get_Param("Path"));
      processor = reinterpret_cast<qrv::abl::TProcessor*>(dialog->NodeByName("Processor")->GetObjectValue(0));
      ChangeOnOwnThread(dialog, 1, &eventThread);
      if (c.Fails) throw qrv::EWorkFlowError("обрыв");
      return false;
    };
    Session->OnGetRequestThread = [&](Integer id) -> plat::Pointer {
      if (eventThread == 0 || static_cast<plat::DWORD>(id) != eventThread || polls-- <= 0) return nullptr;
      if (processor.load() && processor.load()->Stop) stoppedWhileWaiting = true;
      if (c.StopMeanwhile) Runner->StopPrograms();
      return &polls;
    };
    const AnsiString body = AnsiString(TwoParams) +
                            "Р2.Изменение := @Изменено; П := ЦелоеВСтроку(Д.Выполнить(0, 0)) + ' дальше ' +"
                            " ЦелоеВСтроку(Р2.Флаг);";
    EXPECT_EQ(c.Expected, c.Fails ? ErrorOf(body, routine) : Run(body, routine));
    EXPECT_TRUE(stoppedWhileWaiting) << "the recorded thread was waited for";
    EXPECT_LT(polls.load(), 0);
  }
}

// The module owning a dialog: what it was told, as "Value/ObjRef/CheckState
// kind" at the moment it was told.
class TToldExchanger : public plat::TInterfaced<plat::TInterfacedObject, qrv::IParamExchanger> {
 public:
  std::vector<AnsiString> Told;
  WordBool SetPropNodeValues(qrv::IClientSession*, qrv::IXMLNodes* node, Integer kind) override {
    Told.push_back(node->Get_Value("Value") + "/" + node->Get_Value("ObjRef") + "/" + node->Get_Value("CheckState") +
                   " " + std::to_string(kind));
    return plat::WordTrue;
  }
  Integer GetPropNodeValues(qrv::IClientSession*, qrv::IXMLNodes*) override { return 0; }
  Integer GetGroupObjType(qrv::IXMLNodes*) override { return -1; }
};

// A value is told after its change event has run, an index before it once
// the texts and the check follow the index; the editor's text is not told.
// Without a module class, a module or its exchanger the change is made all
// the same. A handler that takes the parameter away, even for another at
// the same place, leaves nothing to tell.
TEST_F(ParamDialogScripts, TheModuleOwningTheDialogHearsOfValueAndIndexChanges) {
  auto* catalog = StartLinked<dialogtest::TpmCatalog>(dialogtest::CLSID_Catalog);
  const TComPtr<TToldExchanger> exchanger(plat::Construct<TToldExchanger>());
  const AnsiString owner = dialogtest::TpmCatalog::StrGUID();
  const std::vector<AnsiString> told{"30//-1 1", "30/2/-1 4"};
  constexpr const char* changes =
      "Р2.Значение := '30'; Р2.Индекс := 2; Р2.Значение(1) := 'ред'; Р2.Флаг := 1;"
      " П := Р2.Значение + '|' + ЦелоеВСтроку(Р2.Индекс);";
  constexpr const char* valueOnly = "Р2.Значение := '30'; П := 'дальше';";
  const struct {
    const char* Name;
    AnsiString Owner;
    bool HasExchanger;
    std::vector<AnsiString> Told;
    const char* Handler = "Пар.Флаг := Н;";
    const char* Script = changes;
    const char* Result = "30|2";
    bool Marked = true;  // the second parameter ends up not stored
  } cases[] = {
      {"owned with an exchanger", owner, true, told},
      {"owned without an exchanger", owner, false, {}},
      {"no owner", "", true, {}},
      {"an owner that is no class", "catalog", true, {}},
      {"an owner not in the configuration", "{00000000-0000-0000-0000-0000000000AB}", true, {}},
      {"a check box's index", owner, true, {"/1/1 4"}, "Пар.Флаг := Н;",
       "Р2 := Д.Добавить('Флажок', '', 1, 0, '', ''); Р2.ТипОбъекта := 13; Р2.Индекс := 1;"
       " П := ЦелоеВСтроку(Р2.Флаг);",
       "1", false},
      {"the handler deletes the parameter", owner, true, {}, "Пар.Удалить;", valueOnly, "дальше", false},
      {"the handler clears the dialog", owner, true, {}, "Д.Очистить;", valueOnly, "дальше", false},
      // Several, so that one of them is likely to get the freed address.
      {"the handler puts others in its place", owner, true, {},
       "Пар.Удалить; Д.Добавить('А', 'А', 1, 0, '', ''); Д.Добавить('Б', 'Б', 1, 0, '', '');"
       " Д.Добавить('В', 'В', 1, 0, '', '');",
       valueOnly, "дальше", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ablrunner::ClearParamDialog(SessionDialog());
    SessionDialog()->SetValue("CLSIDRef", c.Owner);
    exchanger->Told.clear();
    catalog->Exchanger = c.HasExchanger ? TComPtr<qrv::IParamExchanger>(exchanger.Get()) : nullptr;
    const AnsiString routine =
        AnsiString("функция Изменено(Пар: ДиалоговыйПараметр; Данные: СтруктурныйСписок; Н: целое); начало ") +
        c.Handler + " конец;";
    EXPECT_EQ(c.Result, Run(AnsiString(TwoParams) + "Р2.Изменение := @Изменено; " + c.Script, routine));
    EXPECT_EQ(c.Told, exchanger->Told);
    if (c.Marked) {
      EXPECT_TRUE(Item(1)->HasFlag(ablrunner::pfNotStored));
    }
  }
  catalog->Exchanger = nullptr;
}

// The layout text a script reads is the dialog's own, and assigning it
// puts the values, checks and split size back.
TEST_F(ParamDialogScripts, TheLayoutTextPutsTheDialogBack) {
  const AnsiString layout = Run(AnsiString(TwoParams) + "Д.Размер := 120; Р2.Значение := '30'; Р2.Флаг := 1;"
                                                        " П := Д.Состояние;");
  // A line per parameter under its label: fields split by "•", those of
  // the object by "¤".
  EXPECT_EQ("SplitSize=120\r\nPropIndex=0\r\nPropCount=2\r\n"
            "Дата начала=0•0•0•0•01.02.2024•0••45323¤0¤0¤0\r\n"
            "С=1•0•0•1•30•0••0¤0¤0¤0",
            layout);
  ablrunner::ClearParamDialog(SessionDialog());
  EXPECT_EQ("30|1|120", Run(AnsiString(TwoParams) + "Д.Размер := 120; Р2.Значение := '30'; Р2.Флаг := 1; П := Д.Состояние;"
                                                    " Д.Размер := 5; Р2.Значение := 'x'; Р2.Флаг := 0; Д.Состояние := П;"
                                                    " П := Р2.Значение + '|' + ЦелоеВСтроку(Р2.Флаг) + '|' +"
                                                    " ЦелоеВСтроку(Д.Размер);"));
}

// Past the configured bound the script ends with an error rather than go
// on beside an event thread that does not end; the dialog is no longer
// marked waiting and the session runs scripts as before.
TEST_F(ParamDialogScripts, AnEventThreadPastTheBoundEndsTheScript) {
  Project->Settings[qrv::abl::DialogEventWaitSetting] = "30";
  const AnsiString routine =
      "функция Изменено(Пар: ДиалоговыйПараметр; Данные: СтруктурныйСписок; Н: целое); начало Пар.Флаг := Н; конец;";
  std::atomic<plat::DWORD> eventThread{0};
  std::atomic<bool> endless{true};
  std::atomic<Integer> polls{0};
  TXMLNodes* shown = nullptr;
  Session->OnClientRequest = [&](qrv::IXMLRequest* request) {
    shown = Runner->GetParamNodes(request->Get_Param("Path"));
    ChangeOnOwnThread(shown, 1, &eventThread);
    return false;
  };
  Session->OnGetRequestThread = [&](Integer id) -> plat::Pointer {
    if (!endless || eventThread == 0 || static_cast<plat::DWORD>(id) != eventThread) return nullptr;
    ++polls;
    return &polls;
  };
  const AnsiString body = AnsiString(TwoParams) + "Р2.Изменение := @Изменено; Д.Выполнить(0, 0); П := 'дальше';";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(qrv::abl::DialogEventStillRunningText(), ErrorOf(body, routine));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the setting, not the default";
  EXPECT_GT(polls.load(), 1) << "looked for again until the bound";
  // Unmarked: an event the client sets off now reaches no routine of the
  // ended script.
  ASSERT_NE(nullptr, shown);
  Item(1)->SetIntVal("CheckState", 5);
  TVariant result;
  qrv::TSessionContext context(Session.Get());
  ablrunner::ExecParamEvent(result, &context, "OnChange", Item(1), nullptr, 4);
  EXPECT_EQ(5, Item(1)->GetIntVal("CheckState"));
  endless = false;
  ablrunner::ClearParamDialog(SessionDialog());
  EXPECT_EQ("дальше", Run(body, routine));
}

// A configuration whose settings cannot be read, once: the read puts the
// session's own configuration back.
class TUnreadableSettings : public qrvtest::TFakeProjectManager {
 public:
  TSession* Session = nullptr;
  TComPtr<qrv::IProjectManager> Readable;
  AnsiString GetSetting(const AnsiString&, WordBool) override {
    Session->Project = Readable;
    throw qrv::EWorkFlowError("настройки недоступны");
  }
};

// When the bound cannot be read, the wait fails before the script stops
// itself, so a script that handles the error goes on.
TEST_F(ParamDialogScripts, AWaitWhoseBoundCannotBeReadLeavesTheScriptRunning) {
  const TComPtr<TUnreadableSettings> unreadable(plat::Construct<TUnreadableSettings>());
  unreadable->Session = Session.Get();
  unreadable->Readable = Session->Project;
  std::atomic<plat::DWORD> eventThread{0};
  Session->OnClientRequest = [&](qrv::IXMLRequest* request) {
    TXMLNodes* shown = Runner->GetParamNodes(request->Get_Param("Path"));
    ChangeOnOwnThread(shown, 1, &eventThread);
    Session->Project = TComPtr<qrv::IProjectManager>(unreadable.Get());
    return false;
  };
  Session->OnGetRequestThread = [&](Integer id) -> plat::Pointer {
    return eventThread != 0 && static_cast<plat::DWORD>(id) == eventThread ? &eventThread : nullptr;
  };
  const AnsiString routine =
      "функция Изменено(Пар: ДиалоговыйПараметр; Данные: СтруктурныйСписок; Н: целое); начало Пар.Флаг := Н; конец;";
  EXPECT_EQ("поймано дальше", Run(AnsiString(TwoParams) + "Р2.Изменение := @Изменено;"
                                                           " попытка Д.Выполнить(0, 0); неудача П := 'поймано'; конец;"
                                                           " П := П + ' дальше';",
                                  routine));
  EXPECT_EQ(unreadable->Readable.Get(), Session->Project.Get());
  Session->OnGetRequestThread = nullptr;
  Session->Project = unreadable->Readable;
}

// The wait is the setting when it is a count of milliseconds, else a
// minute, and never longer than the bound that keeps a request thread from
// being held for days.
TEST_F(ParamDialogScripts, TheEventThreadWaitIsTheSettingWithinBounds) {
  const struct {
    const char* Setting;
    Integer Ms;
  } cases[] = {
      {"30", 30},
      {" 250 ", 250},
      {"", qrv::abl::DefaultDialogEventWaitMs},
      {"0", qrv::abl::DefaultDialogEventWaitMs},
      {"-5", qrv::abl::DefaultDialogEventWaitMs},
      {"скоро", qrv::abl::DefaultDialogEventWaitMs},
      {"600000", 600000},
      {"600001", qrv::abl::MaxDialogEventWaitMs},
      {"2147483647", qrv::abl::MaxDialogEventWaitMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Setting);
    Project->Settings[qrv::abl::DialogEventWaitSetting] = c.Setting;
    EXPECT_EQ(std::chrono::milliseconds(c.Ms), qrv::abl::DialogEventWait(Runner.Get()));
  }
  EXPECT_EQ(std::chrono::milliseconds(qrv::abl::DefaultDialogEventWaitMs), qrv::abl::DialogEventWait(nullptr));
}

// A script fills a dialog of its own from a stored parameter set: the set's
// items, title and value lists, asked for with the script's mode plus the
// bit of a dialog built by a script.
class ParamDialogFromSet : public dialogtest::TParamBuildFixture {};

TEST_F(ParamDialogFromSet, AScriptFillsItsDialogFromAParameterSet) {
  Settings->Items = {
      {{"ID", "1"}, {"ShortName", "Товар"}, {"InitialValue", "2"}, {"EditStyle", "1"}},
      {{"ID", "2"}, {"ShortName", "Вид"}},
  };
  Settings->Lists[1] = {{"Болт", 1}, {"Гайка", 2}};
  const Integer prog = AddProgram(
      "Из набора",
      "П(Р: объект): строка; переменные Д: ДиалогПараметров; начало Д := СоздатьДиалогПараметров;"
      " Д.СформироватьИзРаскладки(Р, 1); П := Д.Название(1) + '|' + ЦелоеВСтроку(Д.ЧислоПараметров) + '|' +"
      " Д.Пункт('Товар').Значение + '|' + ЦелоеВСтроку(Д.Пункт('Товар').Список.Количество); конец");
  TVariant params(static_cast<plat::Int64>(42));
  EXPECT_EQ("Отчёты\\Склад|2|Гайка|2", Runner->ExecABLProgram(prog, params).AsString());
  EXPECT_EQ(std::vector<Integer>{1 | 8}, Settings->ColumnFlags);
  // A key no parameter set can have is refused, not cut to another set's.
  TVariant wide(static_cast<plat::Int64>(42) << 32);
  try {
    Runner->ExecABLProgram(prog, wide);
    ADD_FAILURE() << "a key past 32 bits went through";
  } catch (const plat::Exception& e) {
    EXPECT_EQ("Ключ раскладки вне допустимых пределов", e.Message());
  }
  EXPECT_EQ(1u, Settings->ColumnFlags.size());
}

}  // namespace
}  // namespace runnertest
