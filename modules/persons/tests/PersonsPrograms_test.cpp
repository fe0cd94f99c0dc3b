// The persons directory and the personnel records in compiled programs:
// programs that include both modules are installed by an update, compiled
// against the modules' declarations and run by the script module; what
// they make is read back from the database.
#include "PersonsFixture.h"
#include "RunnerFixture.h"

namespace {

using namespace runnertest;

const AnsiString Include = "включить \"" + persons::TpmPersons::StrGUID() + "\"; включить \"" +
                           persons::TpmCadres::StrGUID() + "\"; ";

class PersonsProgramsTest : public TProgramsFixture {
 protected:
  void SetUp() override {
    TProgramsFixture::SetUp();
    for (const char* book : {"Фамилии", "Имена", "Отчества"}) {
      TComPtr<personstest::TNameBook> names(plat::Construct<personstest::TNameBook>());
      Books->Books[book] = TComPtr<paramtest::THandBookFake>(names.Get());
    }
    Project->Interfaces[qrv::IBookManager::IID] = Books.Get();
    Project->Interfaces[qrv::IStaff::IID] = Staff.Get();
    Project->Interfaces[qrv::IAddress::IID] = Addresses.Get();
    Project->Interfaces[qrv::IDepartments::IID] = Departs.Get();
    Project->Interfaces[qrv::IOrganizations::IID] = Organizations.Get();
    Project->Interfaces[qrv::ISequencer::IID] = Sequencer.Get();
    Settings->Paths[persons::PersonsParamSet] = 1;
    Project->Interfaces[qrv::IParamSettings::IID] = Settings.Get();
    Cadres = StartLinked<persons::TpmCadres>(plat::StringToGUID(persons::TpmCadres::StrGUID()));
    StartLinked<persons::TpmPersons>(plat::StringToGUID(persons::TpmPersons::StrGUID()));
  }
  AnsiString Data(const AnsiString& sql) { return Scalar(System.get(), sql); }
  // The personnel records read their key again, now from a key file.
  void UseKey(const AnsiString& key) {
    const std::string path = Folder.File("personal.key");
    keytest::WriteFile(path, keytest::KeyTree({{"default", "cadres", key}}), 0600);
    Project->Settings["PrivateKeys"] = "file~" + path;
    Cadres->CheckAction(qrv::maInitItf, 0);
  }

  persons::TpmCadres* Cadres = nullptr;

  TComPtr<cadrestest::TNameBooks> Books{plat::Construct<cadrestest::TNameBooks>()};
  TComPtr<cadrestest::TStaff> Staff{plat::Construct<cadrestest::TStaff>()};
  TComPtr<cadrestest::TAddresses> Addresses{plat::Construct<cadrestest::TAddresses>()};
  TComPtr<personstest::TDepartments> Departs{plat::Construct<personstest::TDepartments>()};
  TComPtr<personstest::TOrganizations> Organizations{plat::Construct<personstest::TOrganizations>()};
  TComPtr<personstest::TSequencer> Sequencer{plat::Construct<personstest::TSequencer>()};
  TComPtr<qrv::fakes::TParamSettingsFake> Settings{plat::Construct<qrv::fakes::TParamSettingsFake>()};
};

// A person made by one program is found by name by the next, and gets a
// kin through the personnel records' member of the same person object.
TEST_F(PersonsProgramsTest, PersonsAndKinFromPrograms) {
  ASSERT_EQ("1", Install({
                     {"Создать", Include + "П(Т: строка): строка; переменные С: Сотрудник; начало "
                                           "С := СоздатьСотрудника(7, Т); П := С.ФИО; конец"},
                     {"Найти", Include + "П(Т: строка): строка; переменные С: Сотрудник; начало "
                                         "С := СотрудникПоФИО(Т); П := С.Фамилия + \"|\" + ЦелоеВСтроку(С.ТН.Номер); "
                                         "конец"},
                     {"Иждивенец", Include + "П(Т: строка): строка; переменные С: Сотрудник; Ижд: Иждивенец; начало "
                                             "С := СотрудникПоФИО(Т); Ижд := С.ДобавитьИждивенца(\"Петрова Анна Ивановна\"); "
                                             "П := Ижд.Имя + \"|\" + ЦелоеВСтроку(С.ЧислоИждивенцев); конец"},
                     {"Ключ", Include + "П(Ч: целое): целое; начало П := Кадры.ПреобразоватьКлючПД(Ч); конец"},
                     {"Пусто", Include + "П: строка; переменные С: Срок; начало П := С.Текст; конец"},
                     {"Номер", Include + "П(Н: целое): строка; переменные Т: ТабельныйНомер; начало "
                                         "Т := СоздатьТабельныйНомер(\"Б\", Н); П := Т.Префикс + \"|\" + Т.Текст; конец"},
                 }));
  EXPECT_EQ("Петров Иван Сергеевич", Exec("Создать", "Петров Иван Сергеевич"));
  EXPECT_EQ("1", Data("select count(*) from Persons"));
  const AnsiString person = Data("select ID from Persons");
  EXPECT_EQ("Петров|7", Exec("Найти", "Петров Иван Сергеевич"));
  EXPECT_EQ("1", Data("select count(*) from Persons")) << "found, not made again";

  EXPECT_EQ("Анна|1", Exec("Иждивенец", "Петров Иван Сергеевич"));
  EXPECT_EQ(person, Data("select PersonID from Kin"));
  EXPECT_EQ("Анна|2", Exec("Иждивенец", "Петров Иван Сергеевич")) << "a second kin of the same name";
  EXPECT_EQ("2", Data("select count(*) from Kin"));

  // Values of their own: no key mixes nothing while a key scrambles, an
  // unset length of service reads as none, a tab number's text has no
  // letter to name its prefix. Rows with a key come after those without.
  const struct {
    const char* Program;
    const char* Argument;
    const char* Key;
    AnsiString Expected;
  } cases[] = {{"Ключ", "5", "", "5"},
               {"Пусто", "", "", "(нет)"},
               {"Номер", "45", "", "Б|00045"},
               {"Ключ", "5", "Ключ", std::to_string(persons::TIdMix("Ключ").EncryptID(5))},
               {"Ключ", "-77", "Ключ", std::to_string(persons::TIdMix("Ключ").EncryptID(-77))}};
  for (const auto& c : cases) {
    if (*c.Key) UseKey(c.Key);
    EXPECT_EQ(c.Expected, Exec(c.Program, c.Argument)) << c.Program << " " << c.Argument << " " << c.Key;
  }
}

}  // namespace
