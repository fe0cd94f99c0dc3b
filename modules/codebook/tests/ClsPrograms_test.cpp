// The classifiers in compiled programs: programs that include the module
// are installed by an update, compiled against the names the module maps
// (the constants, the procedures, the item, own and class types) and run by
// the script module, whose calls and assignments reach the classifiers;
// what they change is read back from the tables.
#include "RunnerFixture.h"
#include "CodeBookFixture.h"

namespace clsprogramstest {

using namespace runnertest;
using codebooktest::otKESR;
using codebooktest::otPositions;

// Goes in front of each program's text before installation, so that the module's names resolve
// when the program is compiled.
const AnsiString Include = "включить \"" + codebook::TpmClassifiers::StrGUID() + "\"; ";
constexpr Integer March = 45366;  // 15.03.2024
constexpr Integer July = 45474;   // 01.07.2024

// The rows live in two databases: KESR is read back through Config and Positions through System,
// so a check has to ask the right one. The parameters are added before Start and the rows are
// filled after it.
class ClsProgramsTest : public codebooktest::TCodeBookFixtureOf<TProgramsFixture> {
 protected:
  void SetUp() override {
    TCodeBookFixtureOf::SetUp();
    AddParameter("КЭСР", 801, "Rate", 1, 0x4000);
    AddParameter("КЭСР", 802, "Ceiling", 1);
    Start();
    // Only the top row carries a Ceiling. The 7 that a program reads from 111010 has therefore
    // come down from 100000, past 111000 and 110000, which have none.
    Fill(otKESR, {{1, 100000, "Расходы", "Ceiling=7"}, {2, 110000, "Оплата труда"}, {3, 111000, "Заработная плата"},
                  {4, 111010, "Премии"}, {5, 111020, "Надбавки"}, {6, 120000, "Приобретение"},
                  {7, 200000, "Поступления"}});
    Fill(otPositions, {{1, 10000000, "Бухгалтер"}, {2, 10100000, "Главный бухгалтер"}, {3, 20000000, "Кассир"}});
  }
  AnsiString Cfg(const AnsiString& sql) { return Scalar(Config.get(), sql); }
  // The program's result, or "!" and the message of the error it ended
  // with.
  AnsiString Outcome(const AnsiString& program, const AnsiString& argument) {
    // An error becomes an ordinary text, so a program that fails shows its message in the
    // comparison and the cases after it still run. The mark in front keeps an error apart from a
    // result with the same words.
    try {
      return Exec(program, argument);
    } catch (const plat::Exception& e) {
      return "!" + e.Message();
    }
  }
};

// Every kind of name once, in the order a program would meet them: the
// constant, the procedures, item members read and written (own fields
// dated and plain, a level, the parent), the members of the classifier as a
// whole, and its relation walked before and after a change.
TEST_F(ClsProgramsTest, NamesOfTheModuleInPrograms) {
  // The dates are spliced into the program text as plain day numbers: the value is written for
  // March and read for July, so the read has to find the latest value set on or before its date.
  const AnsiString d = std::to_string(March), j = std::to_string(July);
  // The loop puts a space after each code, the last one included, which is why the expected texts
  // of this program end in a space.
  const char* walk = "П(В: КлассКлассификаторов): строка; переменные О: Отношение; начало О := В.Отношение; "
                     "О.ВНачало; пока О.ВКонце = 0 делать начало П := П + ЦелоеВСтроку(О('CODE').КакЦелое) + ' '; "
                     "О.Следующая; конец; конец";
  const std::pair<const char*, AnsiString> programs[] = {
      {"Константа", "П: целое; начало П := Классификатор_КЭСР + Классификатор_Должности; конец"},
      {"ПоНазванию", "П(Т: строка): КЭСР; начало П := ПроверитьКлассификатор(0, Классификатор_КЭСР, Т); конец"},
      {"ПоПараметру",
       "П(З: целое): КЭСР; начало П := НайтиКлассификаторПоПараметру(Классификатор_КЭСР, 'Ceiling', З); конец"},
      {"СписокПоПараметру", "П(З: целое): строка; переменные С: СписокОбъектов; "
                            "начало С := СоздатьСписокОбъектов(Классификатор_КЭСР); "
                            "П := ЦелоеВСтроку(СписокКлассификаторовПоПараметрам(Классификатор_КЭСР, С, 'Ceiling', З))"
                            " + '|' + ЦелоеВСтроку(С.Количество); конец"},
      {"Подтверждение", "П(З: целое): строка; начало П := ЦелоеВСтроку(ПодтверждениеНовогоКлассификатора); "
                        "ПодтверждениеНовогоКлассификатора := З; "
                        "П := П + '|' + ЦелоеВСтроку(ПодтверждениеНовогоКлассификатора); конец"},
      {"ПоТексту", "П(Т: строка): Должности; начало П := КлючевойКлассификаторПоТексту(Классификатор_Должности, Т); "
                   "конец"},
      {"Код", "П(К: КЭСР): строка; начало П := К.Код + '|' + К.Код(1); конец"},
      {"Наименование", "П(К: КЭСР): строка; начало П := К.Наименование; конец"},
      {"Переименовать", "П(К: КЭСР): строка; начало К.Наименование := 'Премия'; П := К.Наименование; конец"},
      {"Уровень", "П(К: КЭСР): КЭСР; начало П := К.Х_Х_ХХ_0_0; конец"},
      {"Родитель", "П(К: КЭСР): КЭСР; начало П := К.РодительскийКлассификатор; конец"},
      {"Крайнее", "П(К: КЭСР): целое; начало П := К.КрайнееЗначение; конец"},
      {"Ставка", "П(К: КЭСР): целое; начало К.Rate(" + d + ") := 15; П := К.Rate(" + j + "); конец"},
      {"Потолок", "П(К: КЭСР): целое; начало П := К.Ceiling; конец"},
      {"НовыйПотолок", "П(К: КЭСР): целое; начало К.Ceiling := 9; П := К.Ceiling; конец"},
      {"КлючевойКод", "П(К: Должности): целое; начало К.Код := '03.00.00.000'; П := К.Код; конец"},
      {"Название", "П(В: КлассКлассификаторов): строка; начало В.НазваниеПоКоду(111020, 0) := 'Надбавка'; "
                   "П := В.НазваниеПоКоду(111020, 0) + '|' + В.НазваниеПоКоду(999999, 0); конец"},
      {"Тексты", "П(В: КлассКлассификаторов): строка; начало П := В.Маска + '|' + В.Таблица + '|' + "
                 "В.ТекстКода(111010, 0, 1) + '|' + ЦелоеВСтроку(В.КодРодителя(111010, 0)); конец"},
      {"Скрыт", "П(В: КлассКлассификаторов): целое; начало В.КодСкрыт(111020) := 1; П := В.КодСкрыт(111020); конец"},
      {"Добавить", "П(В: КлассКлассификаторов): целое; начало П := В.Добавить('130000', 'Прочие'); конец"},
      {"Отношение", walk},
      {"ПравкаОтношения", "П(В: КлассКлассификаторов): строка; переменные О: Отношение; начало О := В.Отношение; "
                          "О.ВНачало; О('NAME').КакСтрока := 'Чужое'; П := 'записано'; конец"},
  };
  // Each program becomes a node under "programs", named by its title; Outcome later runs it by
  // that same title.
  plat::TOwned<TXMLNodes> update(plat::Construct<TXMLNodes>("update"));
  TXMLNodes* node = update->NodeByName("programs", true);
  for (const auto& [title, text] : programs) node->NodeByName(title, true)->SetContent(Include + text);
  ASSERT_EQ("1", Command("ProcessUpdates", "", update.get()));

  // The order of the cases matters, because they share one set of tables. The name and the ceiling
  // of 111010 are read before they are changed, the confirmation setting is still 0 when its
  // program first runs, and the relation is walked once before 130000 is added and once after. The
  // constants give 2450 + 2799 = 5249. Code 112000 has no row, yet its parent is found as 110000;
  // code 999999 has none either, and its name is the code itself.
  const struct {
    const char* Program;
    const char* Argument;
    const char* Want;
  } cases[] = {
      {"Константа", "", "5249"},
      {"Отношение", "2450", "100000 110000 111000 111010 111020 120000 200000 "},
      {"ПоНазванию", "(123) Прочие", "123"},
      {"ПоПараметру", "7", "100000"},
      {"ПоПараметру", "8", "0"},
      {"СписокПоПараметру", "7", "1|1"},
      {"Подтверждение", "1", "0|1"},
      {"ПоТексту", "Кассир", "3"},
      {"Код", "111010", "111010|1.1.10.1.0"},
      {"Наименование", "111010", "Премии"},
      {"Переименовать", "111010", "Премия"},
      {"Уровень", "111010", "111000"},
      {"Родитель", "112000", "110000"},
      {"Крайнее", "110000", "111010"},
      {"Ставка", "110000", "15"},
      {"Потолок", "111010", "7"},
      {"НовыйПотолок", "111010", "9"},
      {"КлючевойКод", "3", "30000000"},
      {"Название", "2450", "Надбавка|999999"},
      {"Тексты", "2450", "0.0.00.0.0|KESR|1.1.10.1.0|111000"},
      {"Скрыт", "2450", "1"},
      {"Добавить", "2450", "130000"},
      {"Отношение", "2450", "100000 110000 111000 111010 111020 120000 130000 200000 "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Want, Outcome(c.Program, c.Argument)) << c.Program << " " << c.Argument;

  // Plain SQL shows what reached the table, not what the module holds in memory. Row 111010 gives
  // "Премия|9"; 111020 has no Ceiling of its own, so ifnull adds nothing after its name.
  EXPECT_EQ("Премия|9|Надбавка", Cfg("select group_concat(NAME || ifnull('|' || Ceiling, ''), '|') from KESR "
                                     "where CODE in (111010, 111020) order by CODE"));
  EXPECT_EQ("0", Cfg("select count(*) from KESR where Rate is not null")) << "the dated value went to the store";
  EXPECT_EQ("Прочие", Cfg("select NAME from KESR where CODE = 130000"));
  EXPECT_EQ("30000000", Scalar(System.get(), "select CODE from Positions where ID = 3"));

  // Kept out of the table of cases because the row is checked right after it: the program must end
  // with the error, and the first record must keep its name.
  EXPECT_EQ("!Отношение классификатора открыто только для чтения", Outcome("ПравкаОтношения", "2450"));
  EXPECT_EQ("Расходы", Cfg("select NAME from KESR where CODE = 100000"));
}

}  // namespace clsprogramstest
