// Declension of personal names: the rules of each kind of name by case,
// the case columns of the name books (a stored form wins) and full names.
#include "BooksFixture.h"

#include "uDeclension.h"
#include "uHandBook.h"

namespace {

using namespace bookstest;
using books::TNameKind;

// One word with the four forms expected of it. The rows of the table are filled by position, so a
// field moved here silently changes the meaning of each row.
struct TForms {
  TNameKind Kind;
  const char* Word;
  const char* Genitive;
  const char* Dative;
  const char* Accusative;
  const char* Ablative;
};

// A suffix is added in small letters even to a word in capitals, which is why ИВАНОВ becomes
// ИВАНОВа. A word that fits no rule comes back unchanged, as Гюго, the single letter Ж and the
// empty surname do.
constexpr TForms Forms[] = {
    // Surnames: -ов/-ев/-ёв/-ин/-ын take a suffix.
    {books::nkSurname, "Иванов", "Иванова", "Иванову", "Иванова", "Ивановым"},
    {books::nkSurname, "Лебедев", "Лебедева", "Лебедеву", "Лебедева", "Лебедевым"},
    {books::nkSurname, "Пушкин", "Пушкина", "Пушкину", "Пушкина", "Пушкиным"},
    {books::nkSurname, "ИВАНОВ", "ИВАНОВа", "ИВАНОВу", "ИВАНОВа", "ИВАНОВым"},
    // -ец: a small vowel before it keeps the "е" as "й".
    {books::nkSurname, "Кравец", "Кравца", "Кравцу", "Кравца", "Кравцем"},
    {books::nkSurname, "Палиец", "Палийца", "Палийцу", "Палийца", "Палийцем"},
    {books::nkSurname, "ПАЛИЕЦ", "ПАЛИца", "ПАЛИцу", "ПАЛИца", "ПАЛИцем"},
    {books::nkSurname, "Ец", "Ец", "Ец", "Ец", "Ец"},
    {books::nkSurname, "Сорока", "Сороки", "Сороке", "Сороку", "Сорокой"},
    {books::nkSurname, "Иванова", "Ивановой", "Ивановой", "Иванову", "Ивановой"},
    {books::nkSurname, "Пушкина", "Пушкиной", "Пушкиной", "Пушкину", "Пушкиной"},
    {books::nkSurname, "Чайковский", "Чайковского", "Чайковскому", "Чайковского", "Чайковским"},
    {books::nkSurname, "Белый", "Белого", "Белому", "Белого", "Белым"},
    {books::nkSurname, "Чайковская", "Чайковской", "Чайковской", "Чайковскую", "Чайковской"},
    {books::nkSurname, "Луговой", "Луговой", "Луговой", "Лугового", "Луговой"},
    {books::nkSurname, "Луговая", "Луговая", "Луговая", "Луговую", "Луговая"},
    {books::nkSurname, "Толстой", "Толстой", "Толстой", "Толстой", "Толстой"},
    {books::nkSurname, "Гюго", "Гюго", "Гюго", "Гюго", "Гюго"},
    {books::nkSurname, "Ж", "Ж", "Ж", "Ж", "Ж"},
    {books::nkSurname, "", "", "", "", ""},
    // First names by their last letter.
    {books::nkFirstName, "Иван", "Ивана", "Ивану", "Ивана", "Иваном"},
    {books::nkFirstName, "Анна", "Анны", "Анне", "Анну", "Анной"},
    {books::nkFirstName, "Ольга", "Ольги", "Ольге", "Ольгу", "Ольгой"},
    {books::nkFirstName, "Наташа", "Наташи", "Наташе", "Наташу", "Наташой"},
    {books::nkFirstName, "Андрей", "Андрея", "Андрею", "Андрея", "Андреем"},
    {books::nkFirstName, "Мария", "Марии", "Марии", "Марию", "Марией"},
    {books::nkFirstName, "Таня", "Тани", "Тане", "Таню", "Таней"},
    {books::nkFirstName, "Илья", "Ильи", "Илье", "Илью", "Ильёй"},
    {books::nkFirstName, "ИЛЬЯ", "ИЛЬи", "ИЛЬе", "ИЛЬю", "ИЛЬёй"},
    {books::nkFirstName, "Любовь", "Любови", "Любови", "Любовь", "Любовью"},
    {books::nkFirstName, "Игорь", "Игоря", "Игорю", "Игоря", "Игорем"},
    {books::nkFirstName, "Я", "Я", "Я", "Я", "Я"},
    // Patronymics: -ич and -на.
    {books::nkPatronymic, "Петрович", "Петровича", "Петровичу", "Петровича", "Петровичем"},
    {books::nkPatronymic, "Ильич", "Ильича", "Ильичу", "Ильича", "Ильичом"},
    {books::nkPatronymic, "Кузьмич", "Кузьмича", "Кузьмичу", "Кузьмича", "Кузьмич"},
    {books::nkPatronymic, "Петровна", "Петровны", "Петровне", "Петровну", "Петровной"},
    {books::nkPatronymic, "Ч", "Ча", "Чу", "Ча", "Ч"},
    {books::nkPatronymic, "Оглы", "Оглы", "Оглы", "Оглы", "Оглы"},
};

// The rules as the system has them: «Толстой» and the ablative of
// «Кузьмич» stay as they are, and a first name in "а" takes "ой" in the
// ablative whatever letter comes before it («Наташой»).
TEST(DeclensionRules, EveryKindOfNameByCase) {
  for (const TForms& f : Forms) {
    // The order here is tied to the numeric values of TNameCase: element 0 is compared with the
    // case cast from 0. Reordering the enum or these initializers would check a genitive against
    // the form of another case.
    const std::array<const char*, books::NameCaseCount> expected{f.Genitive, f.Dative, f.Accusative, f.Ablative};
    for (Integer c = 0; c < books::NameCaseCount; ++c) {
      // A failure inside the loop points at the same source line for each row, so the trace adds
      // the word and the number of the case.
      SCOPED_TRACE(AnsiString(f.Word) + " case " + std::to_string(c));
      EXPECT_EQ(expected[static_cast<size_t>(c)], books::DeclineName(f.Kind, f.Word, static_cast<books::TNameCase>(c)));
    }
  }
  // The functions that fix both the kind and the case must give what the general call gives; the
  // three names are taken from the table above, one for each kind.
  EXPECT_EQ("Иванова", books::SurnameGenitive("Иванов"));
  EXPECT_EQ("Ольгой", books::FirstNameAblative("Ольга"));
  EXPECT_EQ("Петровну", books::PatronymicAccusative("Петровна"));
}

// Splitting answers three parts whatever the input: a missing part is empty and a fourth word is
// dropped. Joined with "|", an empty name therefore gives "||".
TEST(DeclensionRules, FullNamesSplitIntoTheirParts) {
  struct TCase {
    const char* FullName;
    const char* Parts;
  };
  // Without a line break a space ends the surname, but a no-break space keeps two words together.
  // With a line break the whole first line is the surname, so "Петров Водкин\r\nИван" keeps its
  // ordinary space. Commas and parentheses separate words, while an apostrophe, a hyphen and an
  // underscore stay inside them.
  const TCase cases[] = {
      {"  иванов петр сергеевич  ", "иванов|петр|сергеевич"},
      {"Иванов Иван Иванович Младший", "Иванов|Иван|Иванович"},
      {"Петров\xA0Водкин, Иван", "Петров\xA0Водкин|Иван|"},
      {"Петров Водкин\r\nИван", "Петров Водкин|Иван|"},
      {"Кузнецова\nАнна\nИльинична\nлишнее", "Кузнецова|Анна|Ильинична"},
      {"O'Neil-Smith_jr (John)", "O'Neil-Smith_jr|John|"},
      {"", "||"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FullName);
    const auto parts = books::SplitFullName(c.FullName);
    EXPECT_EQ(c.Parts, parts[0] + "|" + parts[1] + "|" + parts[2]);
  }
  // A surname that ends in a consonant stays undeclined for the gender "Ж" written exactly so; "ж"
  // and "Жен" do not match it. Иванова ends in a vowel and is declined for a woman too.
  EXPECT_FALSE(books::SurnameDeclined("Кравец", "Ж"));
  EXPECT_TRUE(books::SurnameDeclined("Кравец", "ж"));
  EXPECT_TRUE(books::SurnameDeclined("Кравец", "Жен"));
  EXPECT_TRUE(books::SurnameDeclined("КРАВЕЦ", "Ж")) << "only small consonants count";
  EXPECT_TRUE(books::SurnameDeclined("Иванова", "Ж"));
  // The letter after a hyphen or an apostrophe is raised like the first one and the others are
  // lowered. This also evens out the mixed case that a small suffix leaves on a word in capitals.
  EXPECT_EQ("Петрова-Водкиной", books::CapitalizeName("ПЕТРОВА-ВОДКИНой"));
  EXPECT_EQ("O'Neil", books::CapitalizeName("o'nEIL"));
}

// Runs the name books on a started module, so that case forms can come from a stored column as
// well as from the rules tested above.
class DeclensionTest : public TBooksFixture {
 protected:
  void SetUp() override {
    TBooksFixture::SetUp();
    StartBooks();
  }
  // Stores a case form of a name book's record.
  void StoreForm(Integer bookID, const AnsiString& name, const char* column, const AnsiString& form) {
    books::TBookTable* book = Books->FormBook(bookID);
    const Integer key = Book(Books->GetBookName(bookID))->SetCodeName(name, nullptr);
    // The hold spans both the lookup and the change, because rec points at a record of the book's
    // table and must stay good until the form is written.
    qrv::TDataWriteHold hold(book);
    void* rec = book->FindByKey(key);
    ASSERT_NE(nullptr, rec) << name;
    // The form is set on the record handed to the callback, not on rec, which leaves it to
    // ModifyBookRecord to decide what the change is made on.
    books::ModifyBookRecord(book, rec, [&](void* r) { book->FieldByName(column)->SetAsString(r, form); });
  }
};

TEST_F(DeclensionTest, StoredFormsWinInTheColumnsAndInFullNames) {
  // No rule produces "Иванофф", so wherever it turns up the stored form must have been used.
  StoreForm(5004, "Иванов", "Genitive", "Иванофф");
  books::TBookTable* book = Books->FormBook(5004);
  {
    qrv::TDataReadHold hold(book);
    void* rec = book->FindByName("иванов");
    EXPECT_EQ("Иванофф", book->FieldByName("Genitive")->GetDisplayText(rec, nullptr));
    // The display text is worked out when it is asked for and is not written back: the field is
    // still null after it, and the database column below is still empty.
    EXPECT_EQ("Иванову", book->FieldByName("Dative")->GetDisplayText(rec, nullptr)) << "computed, not stored";
    EXPECT_TRUE(book->FieldByName("Dative")->IsNull(rec));
  }
  EXPECT_EQ("Иванофф", Data("select Genitive from Surnames"));
  EXPECT_EQ("", Data("select Dative from Surnames"));
  struct TCase {
    const char* FullName;
    books::TNameCase Case;
    const char* Gender;
    const char* Result;
  };
  // The surname is looked up with letter case ignored, so "иванов" finds the stored Иванофф for
  // the genitive; the dative has no stored form and falls back to the rule. The parts are
  // capitalized on the way. Кравец stays as it is for "Ж" but becomes Кравца for "ж" and "Жен".
  const TCase cases[] = {
      {"Иванов Иван", books::ncGenitive, "", "Иванофф Ивана"},
      {"иванов иван", books::ncDative, "", "Иванову Ивану"},
      {"иванов петр сергеевич", books::ncGenitive, "М", "Иванофф Петра Сергеевича"},
      {"ПЕТРОВА-ВОДКИНА АННА", books::ncGenitive, "Ж", "Петрова-Водкиной Анны"},
      {"Кравец Анна Петровна", books::ncGenitive, "Ж", "Кравец Анны Петровны"},
      {"Кравец Анна Петровна", books::ncGenitive, "ж", "Кравца Анны Петровны"},
      {"Кравец Анна Петровна", books::ncGenitive, "Жен", "Кравца Анны Петровны"},
      {"Сидоров Илья Кузьмич Младший", books::ncAblative, "", "Сидоровым Ильёй Кузьмич"},
      {"Петров Водкин\nИван", books::ncGenitive, "", "Петров Водкина Ивана"},
      {"", books::ncGenitive, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FullName);
    EXPECT_EQ(c.Result, Books->DeclineFullName(c.FullName, c.Case, c.Gender));
  }
  // The hyphen in the stored form could not come from declining the two words, so the result below
  // proves that the record was found.
  StoreForm(5004, "Петров Водкин", "Genitive", "Петрова-Водкина");
  EXPECT_EQ("Петрова-Водкина Ивана", Books->DeclineFullName("Петров\xA0Водкин Иван", books::ncGenitive, ""))
      << "stored with a no-break space, the two words are one surname";
  // First names have a book of their own. The rule leaves Любовь unchanged in the accusative, so
  // "Любу" comes from the column, while Смирнова has no record and is declined by rule.
  StoreForm(5003, "Любовь", "Accusative", "Любу");
  EXPECT_EQ("Смирнову Любу", Books->DeclineFullName("Смирнова Любовь", books::ncAccusative, "Ж"));
}

}  // namespace
