// The reference books in compiled programs: programs that include the
// module are installed by an update, compiled against the module's
// declarations and run by the script module, whose calls and assignments
// reach the books; what they change is read back from the database.
#include "RunnerFixture.h"

#include "CfgRegistry.h"
#include "ParamServicesX.h"
#include "mBooks.h"

namespace bookprogramstest {

using namespace runnertest;

const AnsiString Include = "включить \"" + books::TpmBooks::StrGUID() + "\"; ";

class BookProgramsTest : public TProgramsFixture {
 protected:
  void SetUp() override {
    TProgramsFixture::SetUp();
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(books::BookBindingsPath, qrv::IConfigRegistry::IID));
    helper.WriteInteger("Сокращения адреса", 2211);
    Books = StartLinked<books::TpmBooks>(plat::StringToGUID(books::TpmBooks::StrGUID()));
  }
  Integer Add(const AnsiString& book, const AnsiString& name) {
    TComPtr<qrv::IHandBook> handbook;
    Books->GetHandBook(book, handbook);
    return handbook->SetCodeName(name, nullptr);
  }
  AnsiString Data(const AnsiString& sql) { return Scalar(System.get(), sql); }

  books::TpmBooks* Books = nullptr;
};

TEST_F(BookProgramsTest, GlobalFunctionsAndMembers) {
  const Integer surname = Add("Фамилии", "Петров");
  const Integer street = Add("Улицы", "Мира");
  const AnsiString streetKey = std::to_string(street);
  ASSERT_EQ("1", Install({
                     {"Текст", Include + "П(К: целое): строка; начало П := ТекстПоСправочнику(\"Фамилии\", К); конец"},
                     {"Ключ", Include + "П(Т: строка): целое; начало П := КлючПоСправочнику(\"Улицы\", Т); конец"},
                     {"БезКниги", Include + "П(Т: строка): целое; начало П := КлючПоСправочнику(\"\", Т); конец"},
                     {"Код", Include + "П(К: целое): целое; начало КодПоСправочнику(\"Улицы\", К) := 5; "
                                       "П := КодПоСправочнику(\"Улицы\", К); конец"},
                     {"ПоКоду", Include + "П(К: целое): целое; начало П := КлючПоКодуСправочника(\"Улицы\", К); конец"},
                     {"Сокращение", Include + "П(Т: строка): целое; начало "
                                              "П := КлючПоИмениСокращению(\"Улицы\", Т, \"ул.\"); конец"},
                     {"Родительный", Include + "П(Т: строка): строка; начало П := РодительныйПадежДляФИО(Т); конец"},
                     {"ЖенскийДательный",
                      Include + "П(Т: строка): строка; начало П := ДательныйПадежДляФИО(Т, \"Ж\"); конец"},
                     {"Формы", Include + "П(Ф: Фамилии): строка; начало Ф.Родительный := \"Петровского\"; "
                                         "П := Ф.Родительный + \"|\" + Ф.Дательный + \"|\"; конец"},
                     {"Полученный", Include + "П(Ф: Фамилии): строка; начало П := Ф.Творительный; конец"},
                 }));

  EXPECT_EQ("Петров", Exec("Текст", std::to_string(surname)));
  EXPECT_EQ("", Exec("Текст", "999999")) << "no such record";

  const AnsiString lenina = Exec("Ключ", "Ленина");
  EXPECT_NE("0", lenina);
  EXPECT_EQ(lenina, Exec("Ключ", "Ленина")) << "added once";
  EXPECT_EQ("1", Data("select count(*) from Streets where Name = 'Ленина'"));
  EXPECT_EQ(streetKey, Exec("Ключ", "мира"));
  EXPECT_EQ("0", Exec("БезКниги", "Ленина")) << "no book: no answer, no record";
  EXPECT_EQ("1", Data("select count(*) from Streets where Name = 'Ленина'"));

  EXPECT_EQ("5", Exec("Код", streetKey));
  EXPECT_EQ("5", Data("select Code from Streets where ID = " + streetKey));
  EXPECT_EQ(streetKey, Exec("ПоКоду", "5"));

  const AnsiString gagarina = Exec("Сокращение", "Гагарина");
  EXPECT_EQ(Data("select ID from Streets where Name = 'Гагарина'"), gagarina);
  EXPECT_EQ(Data("select ID from Books where ObjType = 2211 and Name = 'ул.'"),
            Data("select InfoType from Streets where ID = " + gagarina));

  EXPECT_EQ("Петрова Ивана Сергеевича", Exec("Родительный", "Петров Иван Сергеевич"));
  EXPECT_EQ("Шмидт Анне Петровне", Exec("ЖенскийДательный", "Шмидт Анна Петровна"));

  // A member written through the program is stored; one never stored reads
  // empty, not as a computed form.
  EXPECT_EQ("Петровского||", Exec("Формы", std::to_string(surname)));
  EXPECT_EQ("Петровского", Data("select Genitive from Surnames where ID = " + std::to_string(surname)));
  EXPECT_EQ("Петровского Ивана Сергеевича", Exec("Родительный", "Петров Иван Сергеевич")) << "the stored form wins";
  EXPECT_EQ("", Exec("Полученный", std::to_string(surname)));
}

}  // namespace bookprogramstest
