// The organisations in compiled programs: programs that include the module
// are installed by an update, compiled against the names the module maps
// (the globals, the organisation, bank, account, group and module types)
// and run by the script module, whose calls and assignments reach the
// module's tables; the outside organisation database is a second SQLite
// file. What the programs change is read back from the database.
#include "RunnerFixture.h"

#include "CfgRegistry.h"
#include "mOrgs.h"

namespace orgprogramstest {

using namespace runnertest;

// InstallAll puts this line before the text of the programs it installs. It names the module by
// the same GUID that SetUp starts it with; without it the compiler would not know names such as
// Организация or НайтиБанк.
const AnsiString Include = "включить \"" + orgs::TpmOrganizations::StrGUID() + "\"; ";

class OrgProgramsTest : public TProgramsFixture {
 protected:
  void SetUp() override {
    TProgramsFixture::SetUp();
    Outside.reset(Connect("tresca.sqlite"));
    Outside->ExecQuickQuery("create table Orgs (ID integer, NAME varchar(255), INN varchar(20), INN20 varchar(20), "
                            "SHORTNAME varchar(255), FUID integer)");
    Outside->ExecQuickQuery("create table DupOrgs (ID integer, JoinedID integer)");
    Outside->ExecQuickQuery("create table DupAccounts (ID integer, JoinedID integer)");
    // The script's КПП is read from INN20 and its Наименование from SHORTNAME, so the first row
    // has different NAME and SHORTNAME values: a load of it has to answer "Альфа,01", not "ООО
    // Альфа".
    Outside->ExecQuickQuery("insert into Orgs values (1, 'ООО Альфа', '7701', '01', 'Альфа', 100), "
                            "(2, 'ИННОВАЦИЯ', '7702', '02', 'ИННОВАЦИЯ', 200)");
    Outside->ExecQuickQuery("insert into DupOrgs values (1, 10)");
    Server->Servers[2] = Outside.get();
    // The name given to server 2 here and the value written to the setting below are the same
    // text, which is what ties the setting to this connection. Both are in place before
    // StartLinked, so it does not matter at what moment the module looks for them.
    Server->Params[2]["Name"] = "TrescaDB";
    // A counted reference of the test's own. TearDown still needs the data server after the base
    // class has taken the fixture down, and lets go of it last.
    Databases = Server;
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(orgs::OrgSettingsPath, qrv::IConfigRegistry::IID));
    helper.WriteString("Организации Tresca", "TrescaDB");
    Orgs = StartLinked<orgs::TpmOrganizations>(plat::StringToGUID(orgs::TpmOrganizations::StrGUID()));
  }
  // The modules stopped, the outside database is taken out of the data
  // server, which lives on beyond the fixture.
  void TearDown() override {
    TProgramsFixture::TearDown();
    Databases->Servers.erase(2);
    Databases.Reset();
  }
  // Reads the main database with plain SQL, past the module and the script, so that an expectation
  // compares what was really stored.
  AnsiString Data(const AnsiString& sql) { return Scalar(System.get(), sql); }
  // The program's result, or "!" and the message of the error it ended
  // with.
  AnsiString Outcome(const AnsiString& program, const AnsiString& argument) {
    // An error becomes an ordinary result here, which lets failing programs stand in the same case
    // tables as the others: assigning a group to itself gives "!Группа не может быть подчинена
    // самой себе". An exception of another type passes through and fails the test.
    try {
      return Exec(program, argument);
    } catch (const plat::Exception& e) {
      return "!" + e.Message();
    }
  }
  // Builds the tree update/programs/title with the program's text as content and hands it to
  // ProcessUpdates, which has to answer "1". The title becomes the node's name and is later the
  // name Exec runs the program by, so titles within one call must differ.
  void InstallAll(std::initializer_list<std::pair<const char*, AnsiString>> programs) {
    plat::TOwned<TXMLNodes> update(plat::Construct<TXMLNodes>("update"));
    TXMLNodes* node = update->NodeByName("programs", true);
    for (const auto& [title, text] : programs) node->NodeByName(title, true)->SetContent(Include + text);
    ASSERT_EQ("1", Command("ProcessUpdates", "", update.get()));
  }
  struct TCase {
    const char* Program;
    AnsiString Argument;
    AnsiString Want;
  };
  // Cases run in the order listed and share one database, so a line may rely on what an earlier
  // one changed. A mismatch is reported with the program and its argument and the rest still run.
  void Check(std::initializer_list<TCase> cases) {
    for (const TCase& c : cases) EXPECT_EQ(c.Want, Outcome(c.Program, c.Argument)) << c.Program << " " << c.Argument;
  }

  orgs::TpmOrganizations* Orgs = nullptr;
  std::unique_ptr<dbgate::TCfgQueryManager> Outside;
  TComPtr<qrvtest::TFakeDataServer> Databases;
};

// The globals in the order a program would meet them: organisations, banks
// and accounts made, found again by their keys and names, the module object
// and the member numbers of each type read and written.
TEST_F(OrgProgramsTest, GlobalsAndMembersOfEveryType) {
  // A program whose result is an object gives the object's key as text: "19" for the module object
  // and "0" for no object. That text can be passed back as the argument of a program that takes an
  // object, as "Члены" and "Родитель" do.
  InstallAll({
      {"Модуль", "П: МодульОрганизаций; начало П := Организации; конец"},
      {"Создать", "П(Н: строка): Организация; начало П := СоздатьОрганизацию('7701', Н, '770101', 0); конец"},
      {"Пустая", "П: Организация; начало П := СоздатьОрганизацию('', '', '', 0); конец"},
      {"Найти", "П(И: строка): Организация; начало П := НайтиОрганизацию(И, '770101'); конец"},
      {"ПоИмени", "П(Н: строка): Организация; начало П := ОрганизацияПоНаименованию(Н); конец"},
      {"СоздатьБанк", "П(Б: строка): Банк; начало П := СоздатьБанк(Б, 'Банк ' + Б); конец"},
      {"НайтиБанк", "П(Б: строка): Банк; начало П := НайтиБанк(Б); конец"},
      {"СоздатьСчет", "П(Н: строка): БанковскийСчет; начало "
                      "П := СоздатьБанковскийСчет(Н, НайтиОрганизацию('7701', '770101'), НайтиБанк('044525')); конец"},
      {"НайтиСчет", "П(Н: строка): БанковскийСчет; начало П := НайтиБанковскийСчет(Н); конец"},
      {"Члены", "П(О: Организация): строка; начало О.Телефон := '123'; О.Город := 'Тверь'; "
                "П := О.Наименование + '|' + О.ИНН + '|' + О.КПП + '|' + О.Телефон + '|' + О.Город + '|' + "
                "ЦелоеВСтроку(О.КоличествоСчетов) + '|' + ЦелоеВСтроку(О.ЯвляетсяБанком); конец"},
      {"Переименовать", "П(О: Организация): строка; начало О.Наименование := 'Бета'; П := О.Наименование; конец"},
      {"ЧленыБанка", "П(Б: Банк): строка; начало Б.КорСчет := '301'; "
                     "П := Б.БИК + '|' + Б.КорСчет + '|' + ЦелоеВСтроку(Б.ЯвляетсяБанком); конец"},
      {"ЧленыСчета", "П(С: БанковскийСчет): строка; начало С.Расшифровка := 'Основной'; "
                     "П := С.Наименование + '|' + С.Организация.Наименование + '|' + С.Банк.БИК + '|' + "
                     "С.Расшифровка; конец"},
      {"СчетОрганизации", "П(О: Организация): БанковскийСчет; начало П := О.Счет(0); конец"},
      {"Учреждение", "П(У: Учреждение): строка; начало П := У.Наименование; конец"},
      {"Группа", "П(Н: строка): ГруппаОрганизации; переменные М: МодульОрганизаций; начало М := Организации; "
                 "П := М.СоздатьГруппу(Н, 2330); П.Наименование := Н + '!'; конец"},
      {"НайтиГруппу", "П(Н: строка): ГруппаОрганизации; переменные М: МодульОрганизаций; начало М := Организации; "
                      "П := М.НайтиГруппу(Н); конец"},
      {"Родитель", "П(Г: ГруппаОрганизации): ГруппаОрганизации; начало П := Г.РодительскаяГруппа; конец"},
  });
  // Run while there are no organisations yet: creating one from empty values makes nothing, and
  // the tax numbers find nothing. The later find of the same numbers is therefore owed to
  // "Создать".
  Check({
      {"Модуль", "", "19"},
      {"Пустая", "", "0"},
      {"Найти", "7701", "0"},
  });
  // New keys are not fixed in advance, so the key a program answers is compared with the one SQL
  // finds for the same values. The order matters: "СоздатьСчет" looks up the organisation by 7701
  // and the bank by 044525, and both must exist by then.
  const AnsiString org = Outcome("Создать", "Альфа");
  ASSERT_NE("0", org);
  ASSERT_EQ(org, Data("select ID from Organizations where INN = '7701' and Name = 'Альфа'")) << org;
  const AnsiString bank = Outcome("СоздатьБанк", "044525");
  ASSERT_EQ(bank, Data("select ID from Organizations where BIK = '044525' and IsBank <> 0")) << bank;
  const AnsiString account = Outcome("СоздатьСчет", "40702810");
  ASSERT_EQ(account, Data("select ID from Accounts where Name = '40702810' and OrgID = " + org)) << account;
  // "Создать" with the same tax numbers finds the first record again instead of making a second
  // one. "Переименовать" stands after the cases that expect "Альфа"; once it has run, the old name
  // finds nothing. In "Члены" the last two values are one account and no bank mark, while a bank's
  // mark reads as -1.
  Check({
      {"Найти", "7701", org},
      {"Создать", "Альфа", org},
      {"ПоИмени", "альфа", org},
      {"ПоИмени", "Нет такой", "0"},
      {"НайтиБанк", "044525", bank},
      {"НайтиБанк", "000000", "0"},
      {"СоздатьБанк", "044525", bank},
      {"НайтиСчет", "40702810", account},
      {"НайтиСчет", "40702999", "0"},
      {"Члены", org, "Альфа|7701|770101|123|Тверь|1|0"},
      {"Учреждение", org, "Альфа"},
      {"ЧленыБанка", bank, "044525|301|-1"},
      {"ЧленыСчета", account, "40702810|Альфа|044525|Основной"},
      {"СчетОрганизации", org, account},
      {"Переименовать", org, "Бета"},
      {"ПоИмени", "Бета", org},
      {"ПоИмени", "Альфа", "0"},
  });
  // The program creates "Свои" in the group for type 2330, whose key is 4, and then renames it to
  // "Свои!". The path to it is therefore "Банки\Свои!" with a single backslash; a path that begins
  // with a backslash finds nothing.
  const AnsiString group = Outcome("Группа", "Свои");
  EXPECT_EQ(group, Data("select ID from OrganizationGroups where Name = 'Свои!'"));
  Check({
      {"НайтиГруппу", "Банки\\Свои!", group},
      {"НайтиГруппу", "банки", "4"},
      {"НайтиГруппу", "\\Банки", "0"},
      {"Родитель", group, "4"},
  });
  EXPECT_EQ("Бета", Data("select Name from Organizations where ID = " + org));
  EXPECT_EQ("301", Data("select COR from Organizations where ID = " + bank));
}

// The outside tables read into a script table, the joined keys, a filter
// refused, a structured list handed to the package import; errors a
// program catches and errors that end it.
TEST_F(OrgProgramsTest, OutsideTablesPackagesAndErrors) {
  InstallAll({
      {"Закачать",
       "П(Ф: строка): строка; переменные Т: СтатическиеДанные; М: МодульОрганизаций; начало "
       "Т := СоздатьСтатическиеДанные; М := Организации; П := ЦелоеВСтроку(М.ЗакачатьДанныеTresca(Т, 2310, Ф)); "
       "Т.ВНачало; пока Т.ВКонце = 0 делать начало П := П + '|' + Т.Поле('Наименование').КакСтрока + ',' + "
       "Т.Поле('КПП').КакСтрока; Т.Следующая; конец; конец"},
      {"Ключ", "П(К: целое): целое; переменные М: МодульОрганизаций; начало М := Организации; "
               "П := М.ИстинныйКлючОрганизацииВTresca(К); конец"},
      {"Отказ", "П(Ф: строка): строка; переменные Т: СтатическиеДанные; М: МодульОрганизаций; начало "
                "Т := СоздатьСтатическиеДанные; М := Организации; попытка М.ЗакачатьДанныеTresca(Т, 2310, Ф); "
                "П := 'прочитано'; неудача П := 'поймано'; конец; конец"},
      {"Пакет", "П(Н: строка): целое; переменные С: СтруктурныйСписок; У: СтруктурныйСписок; М: МодульОрганизаций; "
                "начало М := Организации; С := СоздатьСтруктурныйСписок('Пакет'); "
                "У := С.Узел('organizations', 1).СоздатьУзел('Item'); У.КакСтрока('Name') := Н; "
                "У.КакСтрока('ExternalKey') := '500'; П := М.ЗакачатьДанные(С); конец"},
      {"ПоИмени", "П(Н: строка): Организация; начало П := ОрганизацияПоНаименованию(Н); конец"},
      {"ПустойПакет", "П: целое; переменные М: МодульОрганизаций; начало М := Организации; "
                      "П := М.ЗакачатьДанные(СоздатьСтруктурныйСписок('Пакет')); конец"},
      {"Петля", "П(Н: строка): строка; переменные М: МодульОрганизаций; Г: ГруппаОрганизации; начало "
                "М := Организации; Г := М.СоздатьГруппу(Н, 2330); "
                "попытка Г.РодительскаяГруппа := Г; П := 'принято'; неудача П := 'поймано'; конец; конец"},
      {"НеПойманная", "П(Н: строка): строка; переменные М: МодульОрганизаций; Г: ГруппаОрганизации; начало "
                      "М := Организации; Г := М.СоздатьГруппу(Н, 2330); Г.РодительскаяГруппа := Г; П := 'принято'; "
                      "конец"},
  });
  // In "Ключ", 1 has a joined row and becomes 10, while 3 has none and comes back as it is.
  // "Пакет" answers 1 both times although the second run adds no organisation. The same refusal of
  // a group as its own parent is caught inside "Петля" and ends "НеПойманная", whose message
  // Outcome returns after the "!".
  Check({
      {"Закачать", "ИНН = '7702'", "1|ИННОВАЦИЯ,02"},
      {"Закачать", "Наименование like '%Альфа'", "1|Альфа,01"},
      {"Закачать", "ИНН = '0'", "0"},
      {"Ключ", "1", "10"},
      {"Ключ", "3", "3"},
      {"Отказ", "ИНН = '7701'", "прочитано"},
      {"Отказ", "1 = 1; delete from Orgs", "поймано"},
      {"Отказ", "нет_такого_поля = 1", "поймано"},
      {"Пакет", "Из пакета", "1"},
      {"Пакет", "Из пакета снова", "1"},
      {"ПустойПакет", "", "0"},
      {"Петля", "Первая", "поймано"},
      {"НеПойманная", "Вторая", "!Группа не может быть подчинена самой себе"},
  });
  // The package renamed its organisation: the find by name follows.
  const AnsiString imported = Data("select ID from Organizations where ExternalKey = 500");
  Check({
      {"ПоИмени", "Из пакета снова", imported},
      {"ПоИмени", "Из пакета", "0"},
  });
  EXPECT_EQ("2", Scalar(Outside.get(), "select count(*) from Orgs")) << "a refused filter writes nothing";
  EXPECT_EQ("Из пакета снова", Data("select group_concat(Name) from Organizations where ExternalKey = 500"))
      << "the second package found the first one's organisation by its outside key";
  // Both loop programs create their group before the assignment is refused, so rows do exist here;
  // none of them may have been stored as its own parent.
  EXPECT_EQ("0", Data("select count(*) from OrganizationGroups where ParentID = ID"));
}

}  // namespace orgprogramstest
