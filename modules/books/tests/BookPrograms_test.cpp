// The reference books in compiled programs: programs that include the
// module are installed by an update, compiled against the module's
// declarations and run by the script module, whose calls and assignments
// reach the books; what they change is read back from the database.
#include "RunnerFixture.h"

#include "CfgRegistry.h"
#include "ParamServicesX.h"
#include "mBooks.h"
#include "RunTogether.h"

namespace bookprogramstest {

using namespace runnertest;

// The text ends with "; " so that a program's source can follow it directly. Every program below
// is built as Include plus the text of one function П, and the book functions and book types it
// names come from the module given by this GUID.
const AnsiString Include = "включить \"" + books::TpmBooks::StrGUID() + "\"; ";

class BookProgramsTest : public TProgramsFixture {
 protected:
  void SetUp() override {
    TProgramsFixture::SetUp();
    // The binding goes into the configuration registry before StartLinked, because the module
    // takes its list of books from the bindings present when it starts. Written later, «Сокращения
    // адреса» would not be among the books these programs can name.
    qrv::TRegistryHelper helper(Project.Get());
    ASSERT_TRUE(helper.OpenPath(books::BookBindingsPath, qrv::IConfigRegistry::IID));
    // The same number comes back as ObjType in the Books table, which is how the tests below find
    // the abbreviation records.
    helper.WriteInteger("Сокращения адреса", 2211);
    Books = StartLinked<books::TpmBooks>(plat::StringToGUID(books::TpmBooks::StrGUID()));
  }
  // Adds a record through the module itself, not through a program, and returns its key. The
  // handbook is used unchecked, so the book has to be one the module knows.
  Integer Add(const AnsiString& book, const AnsiString& name) {
    TComPtr<qrv::IHandBook> handbook;
    Books->GetHandBook(book, handbook);
    return handbook->SetCodeName(name, nullptr);
  }
  // Asks the database directly instead of the module, so an expectation built on it proves that a
  // value was stored and not merely remembered.
  AnsiString Data(const AnsiString& sql) { return Scalar(System.get(), sql); }

  // Set by SetUp once the module is started; the fixture only borrows the pointer and does not
  // delete it.
  books::TpmBooks* Books = nullptr;
};

TEST_F(BookProgramsTest, GlobalFunctionsAndMembers) {
  const Integer surname = Add("Фамилии", "Петров");
  const Integer street = Add("Улицы", "Мира");
  const AnsiString streetKey = std::to_string(street);
  // The programs take their arguments as text and give their result as text. «Код» assigns to the
  // function call itself and then reads it, so one run covers both directions, while «Формы» does
  // the same with a member of a book-typed parameter.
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

  // The street does not exist yet, so this first run adds it. The second run has to return the
  // same key, and the count of one shows that no twin record was made.
  const AnsiString lenina = Exec("Ключ", "Ленина");
  EXPECT_NE("0", lenina);
  EXPECT_EQ(lenina, Exec("Ключ", "Ленина")) << "added once";
  EXPECT_EQ("1", Data("select count(*) from Streets where Name = 'Ленина'"));
  // The record was added as «Мира»: the lookup ignores case and returns its key instead of adding
  // «мира».
  EXPECT_EQ(streetKey, Exec("Ключ", "мира"));
  // With an empty book name the function gives no answer and П reads as 0. The count after it
  // repeats the earlier one to show that «Ленина» was not added a second time on the way.
  EXPECT_EQ("0", Exec("БезКниги", "Ленина")) << "no book: no answer, no record";
  EXPECT_EQ("1", Data("select count(*) from Streets where Name = 'Ленина'"));

  // The program writes 5 and reads it back; the next two checks follow the same 5 into the Code
  // column and then from the code back to the key.
  EXPECT_EQ("5", Exec("Код", streetKey));
  EXPECT_EQ("5", Data("select Code from Streets where ID = " + streetKey));
  EXPECT_EQ(streetKey, Exec("ПоКоду", "5"));

  // One call adds two records: the street, and «ул.» in the abbreviations' book. The street's
  // InfoType holds the key of the abbreviation, not its text.
  const AnsiString gagarina = Exec("Сокращение", "Гагарина");
  EXPECT_EQ(Data("select ID from Streets where Name = 'Гагарина'"), gagarina);
  EXPECT_EQ(Data("select ID from Books where ObjType = 2211 and Name = 'ул.'"),
            Data("select InfoType from Streets where ID = " + gagarina));

  // This has to run before «Формы», which stores a genitive for «Петров». Until then the form is
  // computed, giving «Петрова»; afterwards the same call gives «Петровского».
  EXPECT_EQ("Петрова Ивана Сергеевича", Exec("Родительный", "Петров Иван Сергеевич"));
  EXPECT_EQ("Шмидт Анне Петровне", Exec("ЖенскийДательный", "Шмидт Анна Петровна"));

  // A member written through the program is stored; one never stored reads
  // empty, not as a computed form.
  EXPECT_EQ("Петровского||", Exec("Формы", std::to_string(surname)));
  // Checks the column itself, since the program could have read back its own assignment without
  // the database having changed.
  EXPECT_EQ("Петровского", Data("select Genitive from Surnames where ID = " + std::to_string(surname)));
  EXPECT_EQ("Петровского Ивана Сергеевича", Exec("Родительный", "Петров Иван Сергеевич")) << "the stored form wins";
  EXPECT_EQ("", Exec("Полученный", std::to_string(surname)));
}

// The dialogs and the list: the client answers the selection dialog with a
// key or cancels it, and every request it is sent is noted by its token.
TEST_F(BookProgramsTest, DialogsAndListsFromPrograms) {
  const Integer street = Add("Улицы", "Мира");
  // In «Выбор» the key К is converted after the dialog call in the same expression, so the text
  // shows what the dialog left in the variable: "1|" and the chosen key, or "0|3" when cancelled.
  ASSERT_EQ("1", Install({
                     {"Выбор", Include + "П(К: целое): строка; начало "
                                         "П := ЦелоеВСтроку(ВыбратьИзСправочника(\"Улицы\", К)) + \"|\" + "
                                         "ЦелоеВСтроку(К); конец"},
                     {"Правка", Include + "П: целое; начало РедактироватьСправочник(\"Улицы\"); П := 1; конец"},
                     {"Склонения", Include + "П: целое; начало УстановитьСклоненияИмен; П := 1; конец"},
                     {"Список", Include + "П: строка; переменные С: Список; начало С := СоздатьСписок(\"старое\"); "
                                          "ЗаполнитьСписокПоСправочнику(\"Улицы\", С); "
                                          "П := ЦелоеВСтроку(С.Количество) + \"|\" + С(0); конец"},
                 }));
  std::vector<AnsiString> asked;
  // Captured by reference, so each case sets the answer just before its program runs.
  Integer chosen = 0;  // 0: the user cancels
  Session->OnClientRequest = [&](qrv::IXMLRequest* request) {
    asked.push_back(request->Get_Module() + "~" + request->Get_Token() + "?" + request->Get_Param("ObjRef"));
    TComPtr<qrv::IXMLNodes> result = request->ItemByName("Result", -1);
    result->Set_Value("Result", chosen ? "1" : "0");
    result->Set_Value("ObjRef", std::to_string(chosen));
    return true;
  };
  struct TCase {
    const char* Program;
    const char* Argument;
    Integer Chosen;
    AnsiString Expected;
  };
  const TCase cases[] = {
      {"Выбор", "3", street, "1|" + std::to_string(street)},  // confirmed: the key written back
      {"Выбор", "3", 0, "0|3"},                               // cancelled: the key left
      {"Правка", "", 0, "1"},
      {"Склонения", "", 0, "1"},
      {"Список", "", 0, "1|Мира"},  // emptied first, then filled from the book
  };
  for (const TCase& c : cases) {
    // Has to be set before Exec, because the handler reads it while the program is still running.
    chosen = c.Chosen;
    EXPECT_EQ(c.Expected, Exec(c.Program, c.Argument)) << c.Program;
  }
  // Five programs ran but only four requests are expected, since filling a list needs no client.
  // Editing sends the same token as choosing, told apart here by ObjRef 0, where the two choices
  // carry the 3 they were given.
  EXPECT_EQ((std::vector<AnsiString>{"Client~SelectObject?3", "Client~SelectObject?3", "Client~SelectObject?0",
                                     "books~SetupDeclinations?"}),
            asked);
  // The handler refers to locals of this test, so it is removed before they go out of scope.
  Session->OnClientRequest = nullptr;
}

// A member typed by a book reads as that book's object, whose own members
// answer in turn; an empty one reads as no object. The abbreviations' book
// is bound outside the form books' numbers: its members answer all the same.
TEST_F(BookProgramsTest, HandbookMemberReadsAsAnObject) {
  // Stays without an abbreviation, for the empty member read in the last check.
  const Integer plain = Add("Улицы", "Мира");
  ASSERT_EQ("1", Install({
                     {"Сокращение", Include + "П(Т: строка): целое; начало "
                                              "П := КлючПоИмениСокращению(\"Улицы\", Т, \"пр.\"); конец"},
                     {"Тип", Include + "П(У: Улицы): строка; начало "
                                       "П := У.Тип.Наименование + \"|\" + ЦелоеВСтроку(У.Тип.Ключ); конец"},
                     {"Прямо", Include + "П(С: Сокращения_адреса): строка; начало П := С.Наименование; конец"},
                     {"Улица", Include + "П(С: Улицы): строка; начало П := С.Наименование; конец"},
                 }));
  const AnsiString street = Exec("Сокращение", "Ленина");
  const AnsiString abbreviation = Data("select ID from Books where ObjType = 2211 and Name = 'пр.'");
  // Asserted, not expected: the reads below compare against this key and would mean nothing if the
  // street pointed elsewhere.
  ASSERT_EQ(abbreviation, Data("select InfoType from Streets where ID = " + street));
  // An object parameter is passed as the text of its record key; the program then works with it as
  // a record of the declared book.
  EXPECT_EQ("пр.", Exec("Прямо", abbreviation));
  EXPECT_EQ("Ленина", Exec("Улица", street));
  // Two steps in one expression: У.Тип gives the abbreviation as an object, and its own name and
  // key are read from that.
  EXPECT_EQ("пр.|" + abbreviation, Exec("Тип", street));
  // With no object behind Тип the name reads empty and the key reads 0, hence "|0", and the
  // program still runs to its end.
  EXPECT_EQ("|0", Exec("Тип", std::to_string(plain)));
}

// Programs of eight sessions add one new value at once: one record, one key.
TEST_F(BookProgramsTest, ManySessionsAddOneValue) {
  ASSERT_EQ("1", Install({
                     {"Ключ", Include + "П(Т: строка): целое; начало П := КлючПоСправочнику(\"Улицы\", Т); конец"},
                 }));
  constexpr Integer Sessions = 8;
  std::vector<TComPtr<TRunnerSession>> sessions;
  // The sessions are made one after another before the parallel part, so only the program runs
  // compete with each other.
  for (Integer i = 0; i < Sessions; ++i) sessions.push_back(RunnerSession("user" + std::to_string(i)));
  // Sized in advance, so each callback writes only its own element and needs no lock.
  std::vector<AnsiString> keys(Sessions);
  testsupport::RunTogether(Sessions, [&](size_t i) {
    TRequestPtr request = Run(Module.get(), sessions[i].Get(), "ExecABLProgram", "Name=Ключ,\"Params=Садовая\"");
    qrv::TXMLNodes* result = request->NodeByName("Result", false);
    // A missing reply is given a text that cannot equal a key, so it shows up in the comparisons
    // below.
    keys[i] = result ? result->GetValue("Result") : AnsiString("<no reply>");
  });
  EXPECT_NE("0", keys[0]);
  for (const AnsiString& key : keys) EXPECT_EQ(keys[0], key);
  // Equal answers alone would not prove success, as eight missing replies are equal too; the key
  // must also be the one in the table.
  EXPECT_EQ(keys[0], Data("select ID from Streets where Name = 'Садовая'"));
}

}  // namespace bookprogramstest
