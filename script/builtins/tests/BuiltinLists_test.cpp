// Lists as scripts use them: ordered lists, name=value lists and maps from
// texts to values; their edge cases as program rows, their files on the
// server and through the client, and the user's choice of an item.
#include "BuiltinLists.h"

#include "BuiltinPaths.h"
#include "PrintAnsi.h"
#include "ScriptFilesKit.h"
#include "SrvUtils.h"
#include "XMLRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace qrv::abl::test {
namespace {

using ListsTest = ScriptFilesTest;

// Each row is a whole script body that builds its own list, so rows do not depend on each other.
// Reads outside the list give an empty text or 0, and writes there are ignored without an error.
// Inserting at the position just past the last item is still allowed: in "insert, delete, put,
// clear" г goes to position 3 of three items.
TEST_F(ListsTest, EdgeCasesOfItemsValuesAndTexts) {
  struct Row {
    const char* What;
    // Some results by numbers: key 2.6 rounds to 3 and reads 30. Halves 5 and 1 make 5 + 1 * 65536
    // = 65541. After the inserts and the deletion the list is Б,в,г, so value 3 is at position 2,
    // value 8 gives -1 and the cleared list counts 0, together "Б,в,г2-10".
    const char* Body;
    // The parts are joined without separators in most rows, so a wrong number shifts the whole
    // text; What tells which row failed.
    const char* Expected;
  } rows[] = {
      {"a text key appends, reads, deletes; 0 for an absent one changes nothing",
       "с := СоздатьСписок(); с.Индекс('ключ') := 5; Итог := ЦелоеВСтроку(с.Индекс('ключ')) + с.Стр(0);"
       "с.Индекс('нет') := 0; Итог := Итог + ЦелоеВСтроку(с.Количество);"
       "с.Индекс('КЛЮЧ') := 0; Итог := Итог + ЦелоеВСтроку(с.Количество) + ЦелоеВСтроку(с.Индекс('ключ'));",
       "5ключ100"},
      {"a found text key with a value sets it, not a second item",
       "с := СоздатьСписок('а;б', ';'); с.Индекс('Б') := 7; Итог := ЦелоеВСтроку(с.Значение(1)) + ЦелоеВСтроку(с.Количество);",
       "72"},
      {"a float key is rounded, an integer key is the number, -1 and outside read 0",
       "с := СоздатьСписок('а;б;в;г', ';'); с.Значение(3) := 30; с.Значение(2) := 20;"
       "Итог := ЦелоеВСтроку(с.Индекс(2.6)) + ' ' + ЦелоеВСтроку(с.Индекс(2)) + ' ' + ЦелоеВСтроку(с.Индекс(-1))"
       " + ' ' + ЦелоеВСтроку(с.Индекс(99)) + ' ' + ЦелоеВСтроку(с.Индекс(100000000000000000000.0));"
       "с.Индекс(1) := 9; с.Индекс(99) := 9; с.Индекс(-1) := 9; Итог := Итог + ' ' + ЦелоеВСтроку(с.Значение(1)) + ЦелоеВСтроку(с.Количество);",
       "30 20 0 0 0 94"},
      {"halves of a value",
       "с := СоздатьСписок('а'); с.Значение(0) := 5; с.Значение2(0) := 1;"
       "Итог := ЦелоеВСтроку(с.Значение(0)) + ' ' + ЦелоеВСтроку(с.Значение1(0)) + ' ' + ЦелоеВСтроку(с.Значение2(0));"
       "с.Значение1(0) := 65537; Итог := Итог + ' ' + ЦелоеВСтроку(с.Значение(0));",
       "65541 5 1 65537"},
      {"positions outside read empty and change nothing",
       "с := СоздатьСписок('а;б;в', ';'); с.Удалить(10); с.Удалить(-1); с.Стр(10) := 'х'; с.Значение(10) := 3;"
       "с.Вставить(10, 'х', 1); Итог := '[' + с.Стр(10) + ']' + ЦелоеВСтроку(с.Значение(10)) + ЦелоеВСтроку(с.Количество)"
       " + с.Имя(10) + ЦелоеВСтроку(с.Значение1(10));",
       "[]030"},
      {"insert, delete, put, clear",
       "с := СоздатьСписок('а;в', ';'); с.Вставить(1, 'б', 2); с.Вставить(3, 'г', 3); с.Удалить(0); с(0) := 'Б';"
       "Итог := с.ТекстЧерезЗапятую + ЦелоеВСтроку(с.ИндексЗначения(3)) + ЦелоеВСтроку(с.ИндексЗначения(8));"
       "с.Очистить; Итог := Итог + ЦелоеВСтроку(с.Количество);",
       "Б,в,г2-10"},
      {"comma text quotes what needs it; one empty text is two quotes",
       "с := СоздатьСписок(); с.Добавить('', 0); Итог := с.ТекстЧерезЗапятую;"
       "с.ТекстЧерезЗапятую := 'а,\"б в\",\"г,д\",\"е\"\"ж\"'; Итог := Итог + ЦелоеВСтроку(с.Количество) + с.Стр(1) + с.Стр(2) + с.Стр(3);"
       "Итог := Итог + ' ' + с.ТекстЧерезЗапятую;",
       "\"\"4б вг,де\"ж а,\"б в\",\"г,д\",\"е\"\"ж\""},
      {"text: CR LF between items, none after the last; assigning splits",
       "с := СоздатьСписок('а;б', ';'); Итог := с.Текст; с.Текст := 'x' + ВК + 'y' + ВК + 'z'; Итог := Итог + ЦелоеВСтроку(с.Количество);",
       "а\r\nб3"},
      {"names and parameters",
       "с := СоздатьСписок('Имя=Иван;Код=7', ';'); Итог := с.Имя(1) + с.Параметр('имя');"
       "с.Параметр('Код') := '8'; с.Параметр('Новый') := '1'; Итог := Итог + с.ТекстЧерезЗапятую;",
       "КодИванИмя=Иван,Код=8,Новый=1"},
      {"lookups by text ignore case, by value find the first",
       "с := СоздатьСписок('а;Б;б', ';', 0, 4, 4); Итог := ЦелоеВСтроку(с.ИндексСтроки('б')) + ЦелоеВСтроку(с.ИндексСтроки('х'))"
       " + ЦелоеВСтроку(с.ИндексЗначения(4));",
       "1-11"},
      {"sorting by the system collation",
       "с := СоздатьСписок('я;Б;а;1;b', ';'); с.Сортировать; Итог := с.ТекстЧерезЗапятую;", "1,b,а,Б,я"},
      {"making a list: the separator without regard to case, values while lines last",
       "с := СоздатьСписок('aXbxc', 'x'); д := СоздатьСписок('a;b', ';', 0, 0, 0, 0);"
       "Итог := с.ТекстЧерезЗапятую + ЦелоеВСтроку(д.Количество) + с.Стр(-1);",
       "a,b,c2"},
  };
  for (const Row& r : rows) {
    // The body runs once for its error and once more for its result, so a script failure is
    // reported by its message and not just as a different text.
    EXPECT_ANSI_EQ(ErrorOf(r.Body), "") << r.What;
    EXPECT_ANSI_EQ(Run(r.Body), r.Expected) << r.What;
  }
}

// A list past the size where lookups go through its hash finds what the
// item-by-item search finds, whatever changed the list in between.
TEST_F(ListsTest, LookupsOfALongListFollowEveryChange) {
  // Item n is 'кл' and n with the value n + 1: 'кл42' is at position 42 and has the value 43, so
  // the two lookups cannot be confused. The value must not be 0, because assigning 0 to a text key
  // deletes the item instead of adding it.
  const AnsiString fill = "с := СоздатьСписок(); от н := 0 до 99 делать с.Индекс('кл' + ЦелоеВСтроку(н)) := н + 1;";
  // Several rows look up 'кл5' before the change, so that a hash built from the old items exists
  // and would be caught if it were still used. Deleting 'кл10' moves 'кл42' from 42 to 41, and
  // adding it again puts it at the end, at 99. With a duplicate text inserted at 0, the lookup of
  // 'кл50' gives 0, the first of the two.
  struct Row {
    const char* What;
    const char* Body;
    const char* Expected;
  } rows[] = {
      {"filled as a map", "Итог := ЦелоеВСтроку(с.Индекс('КЛ42')) + ' ' + ЦелоеВСтроку(с.ИндексСтроки('кл99'));", "43 99"},
      {"an item deleted in the middle",
       "с.Индекс('кл10') := 0; Итог := ЦелоеВСтроку(с.ИндексСтроки('кл42')) + ' ' + ЦелоеВСтроку(с.Индекс('кл10'));"
       "с.Индекс('кл10') := 5; Итог := Итог + ' ' + ЦелоеВСтроку(с.ИндексСтроки('кл10'));",
       "41 0 99"},
      {"texts put, inserted, sorted",
       "с(3) := 'новый'; с.Вставить(0, 'кл50', 0); Итог := ЦелоеВСтроку(с.ИндексСтроки('новый')) + ' ' +"
       " ЦелоеВСтроку(с.ИндексСтроки('кл50')) + ' ' + ЦелоеВСтроку(с.ИндексСтроки('кл3'));"
       "с.Сортировать; Итог := Итог + ' ' + ЦелоеВСтроку(с.ИндексСтроки('кл0')) + ' ' + ЦелоеВСтроку(с.ИндексСтроки('новый'));",
       "4 0 -1 0 100"},
      {"a duplicate text: the first one", "с.Добавить('КЛ7', 0); Итог := ЦелоеВСтроку(с.ИндексСтроки('кл7'));", "7"},
      {"replaced whole", "с.Текст := 'а' + ВК + 'б'; Итог := ЦелоеВСтроку(с.ИндексСтроки('б')) + ЦелоеВСтроку(с.ИндексСтроки('кл1'));", "1-1"},
      {"loaded from a file",
       "и := с.ИндексСтроки('кл5'); с.ЗагрузитьИзФайла('keys.txt');"
       "Итог := ЦелоеВСтроку(с.ИндексСтроки('Н39')) + ЦелоеВСтроку(с.ИндексСтроки('кл5'));",
       "39-1"},
      {"replaced by comma text",
       "и := с.ИндексСтроки('кл5'); д := СоздатьСписок(); от н := 0 до 39 делать д.Добавить('н' + ЦелоеВСтроку(н), 0);"
       "с.ТекстЧерезЗапятую := д.ТекстЧерезЗапятую;"
       "Итог := ЦелоеВСтроку(с.ИндексСтроки('н39')) + ЦелоеВСтроку(с.ИндексСтроки('кл5'));",
       "39-1"},
      {"cleared, then filled again",
       "и := с.ИндексСтроки('кл5'); с.Очистить; Итог := ЦелоеВСтроку(с.ИндексСтроки('кл5'));"
       "от н := 0 до 39 делать с.Добавить('н' + ЦелоеВСтроку(н), 0);"
       "Итог := Итог + ' ' + ЦелоеВСтроку(с.ИндексСтроки('н39')) + ЦелоеВСтроку(с.ИндексСтроки('кл5'));",
       "-1 39-1"},
      {"a parameter set",
       "с.Добавить('ключ=1', 0); и := с.ИндексСтроки('ключ=1'); с.Параметр('ключ') := '2';"
       "Итог := ЦелоеВСтроку(и) + ' ' + ЦелоеВСтроку(с.ИндексСтроки('ключ=1')) + ' ' + ЦелоеВСтроку(с.ИндексСтроки('ключ=2'));",
       "100 -1 100"},
  };
  std::string keys;
  // The forty lines replace the hundred items when the file is loaded. The script looks for the
  // last one in upper case, so the lookup in loaded items has to ignore case as well.
  for (Integer i = 0; i < 40; ++i) keys += "н" + std::to_string(i) + "\r\n";
  Put("cfg/keys.txt", keys);
  // The list is filled anew for each row, so one row's changes never reach the next.
  for (const Row& r : rows) EXPECT_ANSI_EQ(Run(fill + r.Body), r.Expected) << r.What;
}

// A debugger's watch reads a list and never changes it; the same calls
// outside a watch do.
TEST_F(ListsTest, WatchesChangeNoList) {
  struct Row {
    const char* What;
    // The number by which the processor calls the member named in What.
    Integer Member;
    // In a watch the list has to stay "б,а" for every row; this text applies only to the second
    // pass.
    const char* Changed;  // the list after the call outside a watch
  } rows[] = {
      {"Вставить", 1194, "x,б,а"},
      {"Удалить", 1195, "а"},
      {"Очистить", 1200, ""},
      {"Сортировать", 1203, "а,б"},
  };
  TProcessor p;
  // The processor is used here without a script, so it gets the session's context before any
  // member is called.
  Session.Host.Context().Bind(p);
  for (const Row& r : rows)
    for (const bool watching : {true, false}) {
      // A fresh list for each pass, so the change made outside a watch is not carried into the
      // next row.
      auto* list = plat::Construct<TScriptStrings>();
      p.RegisterObject(list);
      // The items go in out of order on purpose: with "а" first, sorting would change nothing and
      // its row would prove nothing.
      list->Add("б");
      list->Add("а");
      p.Obj = list;
      p.Watching = watching;
      // Position 0, text "x", value 0 for every member; each reads what it needs.
      p.PushInt(0);
      p.PushStrParam()->Assign("x");
      p.PushInt(0);
      // The 3 is the number of parameters pushed above. All members get the same three, which lets
      // one loop serve them all.
      p.GetResult(r.Member, 1190, 3);
      // Takes the three parameters off again, so the next pass starts with the stack as this one
      // found it.
      for (Integer i = 0; i < 3; ++i) p.Pop();
      EXPECT_ANSI_EQ(list->GetCommaText(), watching ? "б,а" : r.Changed) << r.What << (watching ? " in a watch" : "");
    }
  p.Watching = false;
}

// Two runs may read one list (its address passed through the session's
// values): lookups from several threads at once, the first of them
// finding the hash stale, all answer right.
TEST(ScriptStringsTest, LookupsFromSeveralThreadsAtOnce) {
  // The list is owned here and not registered with a processor, so it is freed at the end of the
  // test. By then the threads, which hold only a reference to it, have been joined.
  plat::TOwned<TScriptStrings> list(plat::Construct<TScriptStrings>());
  constexpr Integer Items = 2000;
  // No lookup happens while the list is filled, so the first ones come from the threads and meet
  // there.
  for (Integer i = 0; i < Items; ++i) list->Add("k" + std::to_string(i));
  // Threads only count their misses, and the main thread checks the sum once; the counter is
  // atomic because several may add to it at the same time.
  std::atomic<Integer> wrong{0};
  std::vector<std::thread> readers;
  for (Integer t = 0; t < 4; ++t)
    readers.emplace_back([&list, &wrong, t] {
      // Each thread starts at its own number and steps by 7, so thread 1 looks up 1, 8, 15 and so
      // on. The list holds "k8", and the text "K8" has to be found at position 8 regardless of
      // case.
      for (Integer i = t; i < Items; i += 7)
        if (list->IndexOfText("K" + std::to_string(i)) != i) ++wrong;
    });
  // The joins must come before the counter is read and before the list goes out of scope.
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A saved file ends its last line too, unlike the list's text, which has nothing after the last
// item.
TEST_F(ListsTest, FilesOnTheServerEndEachLineWithCrLf) {
  Put("cfg/in.txt", "а\r\nб\r\n");
  Put("cfg/open.txt", "а\r\nб");
  Put("cfg/empty.txt", "");
  // A file with or without the final line end loads as two items, giving 2 and 2. Loading from an
  // empty name leaves the list as it was, the third 2, while loading an empty file empties it, the
  // final 0. Saving to an empty name does nothing.
  EXPECT_ANSI_EQ(Run("с := СоздатьСписок('x;y', ';'); с.СохранитьВФайл('sub\\out.txt'); с.СохранитьВФайл('');"
                     "с.ЗагрузитьИзФайла('in.txt'); Итог := ЦелоеВСтроку(с.Количество);"
                     "с.ЗагрузитьИзФайла('open.txt', 1); Итог := Итог + ЦелоеВСтроку(с.Количество);"
                     "с.ЗагрузитьИзФайла(''); Итог := Итог + ЦелоеВСтроку(с.Количество);"
                     "с.ЗагрузитьИзФайла('empty.txt'); Итог := Итог + ЦелоеВСтроку(с.Количество);"),
                 "2220");
  EXPECT_EQ(Read("cfg/sub/out.txt"), "x\r\ny\r\n") << "a browser session's place 1 is the server";

  Project().Settings[ScriptFileLimitSetting] = "1";
  // With the limit at 1 the file is one byte over 1024 * 1024, the smallest size that has to be
  // refused. The error must name the file.
  Put("cfg/big.txt", std::string(1024 * 1024 + 1, 'a'));
  EXPECT_NE(ErrorOf("с := СоздатьСписок(); с.ЗагрузитьИзФайла('big.txt');").find("big.txt"), AnsiString::npos);
  // Loading and saving are tried with each name, since either one alone could lead out of the
  // roots.
  for (const char* name : {"..\\outside\\secret.txt", "out\\secret.txt", "C:\\Windows\\win.ini"}) {
    EXPECT_NE(ErrorOf(AnsiString("с := СоздатьСписок(); с.ЗагрузитьИзФайла('") + name + "');"), "") << name;
    EXPECT_NE(ErrorOf(AnsiString("с := СоздатьСписок('z'); с.СохранитьВФайл('") + name + "');"), "") << name;
  }
  ExpectSentinel();
}

TEST_F(ListsTest, FilesAndChoicesOfTheDesktopClient) {
  Session.Host.Session().Smart = true;
  ClientFiles["C:\\in.txt"] = "п\r\nр\r\n";
  PlayClientFiles([](IXMLRequest* request, TXMLNodes* node) {
    // This caption plays a user who closes the choice without picking: the request gets no answer.
    if (request->Get_Param("Caption") == "отмена") return false;
    TXMLNodes* result = node->NodeByName("Result", true);
    result->SetValue("Result", "1");
    result->SetValue("Index", "2");
    return true;
  });
  // In a desktop session place 1 means the client, so the list comes from the client's file and
  // goes back to another one there.
  EXPECT_ANSI_EQ(Run("с := СоздатьСписок(); с.ЗагрузитьИзФайла('C:\\in.txt', 1); с.СохранитьВФайл('C:\\out.txt', 1);"
                     "с.СохранитьВФайл('server.txt', 0); Итог := с.ТекстЧерезЗапятую;"),
                 "п,р");
  EXPECT_EQ(ClientFiles["C:\\out.txt"], "п\r\nр\r\n");
  EXPECT_EQ(Read("cfg/server.txt"), "п\r\nр\r\n") << "place 0 stays on the server";

  // Drops what the file operations sent, so that the two choices below are requests 0 and 1.
  Requests.clear();
  // The first choice returns 1 and sets и to 2. The second gets no answer, returns 0 and leaves и
  // at 1, which gives "12" and "01".
  EXPECT_ANSI_EQ(Run("с := СоздатьСписок('а;б в;г', ';'); и := 0;"
                     "Итог := ЦелоеВСтроку(с.ВыбратьЭлемент(и, 'Выбор')) + ЦелоеВСтроку(и);"
                     "и := 1; Итог := Итог + ЦелоеВСтроку(с.ВыбратьЭлемент(и, 'отмена')) + ЦелоеВСтроку(и);"),
                 "1201");
  // Stops the test here if the number differs, because the lines below index into the requests.
  ASSERT_EQ(Requests.size(), 2u);
  // The items travel as comma text, where "б в" already has quotes. The whole parameter is then
  // quoted once more, which doubles them.
  EXPECT_ANSI_EQ(Requests[0], "programs/SelectListIndex Caption=Выбор,\"Items=а,\"\"б в\"\",г\"") << "index 0 is not sent";
  EXPECT_NE(Requests[1].find("Index=1"), AnsiString::npos) << Requests[1];
}

// The variable с is never given a list: its members read as an empty text or 0, the choice returns
// 0, and the assignments do nothing and raise no error. A result left over from an earlier call
// would show up in the joined text.
TEST_F(ListsTest, WithoutAListMembersClearTheResult) {
  EXPECT_ANSI_EQ(Run("Итог := с.Стр(0) + ЦелоеВСтроку(с.Количество) + ЦелоеВСтроку(с.ВыбратьЭлемент(и, 'x'));"
                     "с.Стр(0) := 'а'; с.Индекс('а') := 1;"),
                 "00");
  TProcessor p;
  Session.Host.Context().Bind(p);
  auto* list = plat::Construct<TScriptStrings>();
  p.RegisterObject(list);
  list->Add("а");
  list->Add("б");
  p.Obj = list;
  // Called with no parameters and the same number twice, the processor describes the list itself,
  // and the text is left in the result register.
  p.GetResult(1190, 1190, 0);
  EXPECT_ANSI_EQ(p.GetStrReg(rgRes), "Count: 2") << "the debugger's hint";
}

}  // namespace
}  // namespace qrv::abl::test
