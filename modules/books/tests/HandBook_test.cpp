// The handbook object over real books: names and codes found, added and
// corrected, the permission rule of the name books, lists of names, field
// values by position, hostile texts, and one new name added by many
// sessions at once.
#include "BooksFixture.h"

#include "AnsiStrings.h"

#include <atomic>
#include <barrier>

namespace {

using namespace bookstest;

// Gives each test a running module and the two sessions, Plain and Admin, whose rights the name
// books tell apart.
class HandBookTest : public TBooksFixture {
 protected:
  void SetUp() override {
    TBooksFixture::SetUp();
    StartWithSessions();
  }
  // The names of a list, "|" separated.
  static AnsiString Names(qrv::TAnsiStrings& list) {
    // The separator goes before each entry but the first, so an empty list gives an empty text.
    AnsiString out;
    for (Integer i = 0; i < list.Count(); ++i) out += (i ? "|" : "") + list.Strings(i);
    return out;
  }
};

// Each step calls SetCodeName on a book and names the record it should
// answer, by its name and code afterwards, and the table's rows after it.
TEST_F(HandBookTest, FindOrAddFollowsCodesNamesAndWhoAsks) {
  // wNone passes a null session, which is a case of its own: a street may be respelled without a
  // session but not by a plain one.
  enum TWho { wNone, wPlain, wAdmin };
  // The steps build on each other: each one starts from the rows the steps before it left, so a
  // step cannot be moved or removed alone.
  struct TStep {
    const char* Book;
    const char* Value;
    TWho Who;
    const char* Answer;  // name/code of the answered record; "" for 0
    const char* Rows;    // Surnames, Streets or Books rows after the step
  };
  // A number in angle brackets at the end is a code. "Иванов <12>" without a session finds the
  // surname and leaves its code empty; the administrator's "иванов <12>" writes both the code and
  // the new spelling. After that code 12 decides, so "Сидоров <12>" renames the same record. In
  // "Улицы" the brackets with x, -1 or 99999999999 hold no valid code and remain part of the name.
  // A bare 12 is a name among the house numbers but a code among the works, where nothing has it
  // at first.
  const TStep steps[] = {
      {"Фамилии", "", wNone, "", ""},
      {"Фамилии", "  Иванов ", wNone, "Иванов/", "Иванов/"},
      {"Фамилии", "иванов", wNone, "Иванов/", "Иванов/"},
      {"Фамилии", "Иванов <12>", wNone, "Иванов/", "Иванов/"},
      {"Фамилии", "иванов <12>", wPlain, "Иванов/", "Иванов/"},
      {"Фамилии", "иванов <12>", wAdmin, "иванов/12", "иванов/12"},
      {"Фамилии", "<12>", wNone, "иванов/12", "иванов/12"},
      {"Фамилии", "12", wNone, "иванов/12", "иванов/12"},
      {"Фамилии", "Сидоров <12>", wAdmin, "Сидоров/12", "Сидоров/12"},
      {"Фамилии", "Петров Водкин", wNone, "Петров\xA0Водкин/", "Сидоров/12|Петров\xA0Водкин/"},
      {"Фамилии", "<13>", wNone, "", "Сидоров/12|Петров\xA0Водкин/"},
      {"Улицы", "Иванов", wNone, "Иванов/", "Иванов/"},
      {"Улицы", "иванов", wPlain, "Иванов/", "Иванов/"},
      {"Улицы", "иванов", wNone, "иванов/", "иванов/"},
      {"Улицы", "Улица <x>", wNone, "Улица <x>/", "иванов/|Улица <x>/"},
      {"Улицы", "Улица <-1>", wNone, "Улица <-1>/", "иванов/|Улица <x>/|Улица <-1>/"},
      {"Улицы", "Улица <99999999999>", wNone, "Улица <99999999999>/",
       "иванов/|Улица <x>/|Улица <-1>/|Улица <99999999999>/"},
      {"Улицы", "Садовая <5>", wNone, "Садовая/5", "иванов/|Улица <x>/|Улица <-1>/|Улица <99999999999>/|Садовая/5"},
      {"Номера домов", "12", wNone, "12/", "12/"},
      {"Номера домов", "12", wNone, "12/", "12/"},
      {"Виды работ", "12", wNone, "", "12/"},
      {"Виды работ", "Покраска <12>", wNone, "Покраска/12", "12/|Покраска/12"},
      {"Виды работ", "12", wNone, "Покраска/12", "12/|Покраска/12"},
  };
  // Key 0 names no record, so no row is added. The first step already reads Surnames although its
  // empty value adds nothing itself.
  for (const char* name : {"Фамилии", "Улицы", "Номера домов"}) Book(name)->GetCodeName(0);  // their tables
  for (const TStep& step : steps) {
    SCOPED_TRACE(AnsiString(step.Book) + " \"" + step.Value + "\"");
    qrv::IClientSession* session = step.Who == wNone ? nullptr : step.Who == wPlain ? Plain.Get() : Admin.Get();
    TComPtr<qrv::IHandBook> book = Book(step.Book);
    const Integer key = book->SetCodeName(step.Value, session);
    // A record without a code reads "Иванов/", with nothing after the slash, which keeps it apart
    // from the empty text that stands for key 0.
    const AnsiString answer =
        key == 0 ? AnsiString()
                 : book->GetCodeName(key) + "/" + (book->CodeFromID(key) ? std::to_string(book->CodeFromID(key)) : "");
    EXPECT_EQ(step.Answer, answer);
    // Books other than surnames and streets share the table Books here. That is why the house
    // number "12/" is still listed in the steps of "Виды работ".
    const AnsiString table = book->HandBookID() == 5004 ? "Surnames" : book->HandBookID() == 5000 ? "Streets" : "Books";
    EXPECT_EQ(step.Rows, Rows(table));
  }
  TComPtr<qrv::IHandBook> surnames = Book("Фамилии");
  // SetCodeName turned the space inside the surname into a no-break space when it stored it.
  // IDFromName makes no such change, so the same text with an ordinary space finds nothing.
  EXPECT_EQ(0, surnames->IDFromName("Петров Водкин")) << "the name is taken as it is";
  EXPECT_GT(surnames->IDFromName("петров\xA0водкин"), 0);
  EXPECT_EQ(surnames->IDFromName("СИДОРОВ"), surnames->IDFromCode(12));
  EXPECT_EQ(0, surnames->IDFromCode(13));
}

// Lookups by code and by name must follow each change of a record, and duplicates must be answered
// in a fixed order. Both are checked on two records whose codes and names are made to collide.
TEST_F(HandBookTest, TheFirstRecordInTheBooksOrderAnswersAndTheIndexFollowsChanges) {
  TComPtr<qrv::IHandBook> works = Book("Виды работ");
  const Integer first = works->SetCodeName("Окраска <3>", nullptr);
  const Integer second = works->SetCodeName("Побелка <4>", nullptr);
  // Both records now have code 3. Nothing refuses the duplicate, and code 4 must stop finding the
  // second record.
  EXPECT_EQ(second, works->SetIDCode(second, 3));
  EXPECT_EQ(first, works->IDFromCode(3)) << "two records with one code: the first in the book's order";
  EXPECT_EQ(0, works->IDFromCode(4));
  // Moving the first record to code 7 must uncover the second one under code 3, so the lookup may
  // not forget a duplicate that was hidden behind the first.
  EXPECT_EQ(first, works->SetIDCode(first, 7));
  EXPECT_EQ(second, works->IDFromCode(3));
  EXPECT_EQ(first, works->IDFromCode(7));
  EXPECT_EQ("3", Data("select Code from Books where ID = " + std::to_string(second)));
  // The first record bears this name with code 7, yet the code in the text is matched before the
  // name. The second record, which has code 3, is therefore renamed from Побелка.
  EXPECT_EQ(second, works->SetCodeName("окраска <3>", nullptr)) << "code 3 is the second record's now";
  EXPECT_EQ("окраска", works->GetCodeName(second)) << "renamed: found by code, named otherwise";
  EXPECT_EQ(first, works->IDFromName("ОКРАСКА")) << "two records of one name: the first in the book's order";
  EXPECT_EQ(0, works->IDFromName("Побелка")) << "the old name left the index";
  EXPECT_EQ("Окраска/7|окраска/3", Rows("Books", " where ObjType = 2301"));
}

TEST_F(HandBookTest, ValuesByPositionListsAndMissingKeys) {
  TComPtr<qrv::IHandBook> surnames = Book("Фамилии");
  TComPtr<qrv::IHandBook> works = Book("Виды работ");
  const Integer ivanov = surnames->SetCodeName("Иванов <7>", nullptr);
  surnames->SetCodeName("Петрова", nullptr);
  surnames->SetCodeName("Шмидт", nullptr);
  const Integer paint = works->SetCodeName("Покраска <12345>", nullptr);
  // Positions count from zero: 0 is the key, 1 the code and 2 the name. A position past the last
  // field or below zero gives 0 or an empty text, and so does a key without a record.
  EXPECT_EQ(7, surnames->GetIntVal(ivanov, 1));
  EXPECT_EQ("Иванов", surnames->GetStrVal(ivanov, 2));
  EXPECT_EQ(ivanov, surnames->GetIntVal(ivanov, 0));
  EXPECT_EQ(0, works->GetIntVal(paint, 7)) << "no eighth field";
  EXPECT_EQ("", works->GetStrVal(paint, 3));
  EXPECT_EQ(0, works->GetIntVal(paint, -1));
  EXPECT_EQ(0, works->GetIDInfo(paint)) << "three fields: no information column";
  EXPECT_EQ(0, surnames->GetIntVal(999, 1));
  // Counted before the two calls that must fail, so that the comparison after them shows that
  // neither added a row.
  const Integer rows = std::stoi(Data("select count(*) from Books"));
  EXPECT_EQ(999, works->SetIDCode(999, 5)) << "a missing key comes back unchanged";
  EXPECT_THROW(works->SetIDInfo(paint, 5), plat::Exception) << "no column 3";
  EXPECT_EQ(std::to_string(rows), Data("select count(*) from Books"));
  EXPECT_EQ("12345", Data("select Code from Books where ID = " + std::to_string(paint)));

  // The list is declared before its adapter because the adapter works on its address; destruction
  // runs in reverse order, so the list outlives it.
  qrv::TAnsiStrings list;
  TComPtr<qrv::IAnsiStrings> items(plat::Construct<qrv::TAnsiStringsAdapter>(&list));
  // With the last argument false the text may stand anywhere in the name, with true it must begin
  // it. "ОВ" is inside Иванов and Петрова but begins neither. Letter case is ignored both ways.
  EXPECT_TRUE(surnames->MatchList(items.Get(), "ОВ", plat::WordFalse));
  EXPECT_EQ("Иванов|Петрова", Names(list));
  // Each entry carries the key of its record as its object value, so a caller can go from the
  // chosen name back to the record.
  EXPECT_EQ(ivanov, list.GetObjectValue(0));
  // A search without a match answers false and also empties the list, so the names of the previous
  // search do not linger in it.
  EXPECT_FALSE(surnames->MatchList(items.Get(), "ОВ", plat::WordTrue));
  EXPECT_EQ(0, list.Count());
  EXPECT_TRUE(surnames->MatchList(items.Get(), "пет", plat::WordTrue));
  EXPECT_EQ("Петрова", Names(list));
  EXPECT_TRUE(surnames->MatchList(items.Get(), "", plat::WordFalse));
  EXPECT_EQ("Иванов|Петрова|Шмидт", Names(list)) << "everything, in the book's order";
  EXPECT_FALSE(surnames->MatchList(nullptr, "", plat::WordFalse));
}

// The code column's text (four digits at least) and what a code field
// takes from its book.
TEST_F(HandBookTest, CodesShowWithFourDigits) {
  TComPtr<qrv::IHandBook> surnames = Book("Фамилии");
  const Integer seven = surnames->SetCodeName("Иванов <7>", nullptr);
  const Integer wide = surnames->SetCodeName("Петров <12345>", nullptr);
  // A record without a code shows an empty text, not "0000", although its code reads as 0
  // elsewhere.
  const Integer none = surnames->SetCodeName("Сидоров", nullptr);
  books::TBookTable* book = Books->FormBook(5004);
  // Taken after the three records are added and kept to the end, because the pointers from
  // FindByKey are used under it.
  qrv::TDataReadHold hold(book);
  qrv::TDataField* code = book->FieldByName("Code");
  EXPECT_EQ("0007", code->GetDisplayText(book->FindByKey(seven), nullptr));
  EXPECT_EQ("12345", code->GetDisplayText(book->FindByKey(wide), nullptr));
  EXPECT_EQ("", code->GetDisplayText(book->FindByKey(none), nullptr));
}

TEST_F(HandBookTest, AnAddressPartTakesItsAbbreviationFromItsOwnBook) {
  TComPtr<qrv::IHandBook> streets = Book("Улицы");
  TComPtr<qrv::IHandBook> abbreviations = Book("Сокращения адреса");
  // The abbreviation is looked up in its own book, added there if it is new, and the street stores
  // its key rather than its text. Position 3 of a street is that key.
  const Integer lenina = streets->SetCodeNameWithInfo("Ленина", "ул.");
  const Integer street = abbreviations->IDFromName("ул.");
  ASSERT_GT(street, 0) << "the abbreviation was added";
  EXPECT_EQ(street, streets->GetIDInfo(lenina));
  EXPECT_EQ(street, streets->GetIntVal(lenina, 3));
  EXPECT_EQ(lenina, streets->SetCodeNameWithInfo(" Ленина ", "ул."));
  // Name and abbreviation together identify a street. The same "Ленина" with "ул." found the first
  // record even with spaces around it; with "пр-т" it becomes a second one.
  const Integer prospect = streets->SetCodeNameWithInfo("Ленина", "пр-т");
  EXPECT_NE(lenina, prospect) << "another abbreviation: another street";
  EXPECT_EQ(abbreviations->IDFromName("пр-т"), streets->GetIDInfo(prospect));
  EXPECT_EQ(lenina, streets->SetIDInfo(lenina, 0));
  EXPECT_EQ(0, streets->GetIDInfo(lenina));
  // The two calls may run in either order, since C++ does not fix the order of arguments. It does
  // not matter: whichever comes first adds the record and the other finds it.
  EXPECT_EQ(streets->SetCodeName("Мира", nullptr), streets->SetCodeNameWithInfo("Мира", ""))
      << "without an abbreviation it is SetCodeName";
  const Integer coded = streets->SetCodeNameWithInfo("77", "ул.");
  EXPECT_EQ(0, coded) << "a pure number is a code, and no street has it";
  TComPtr<qrv::IHandBook> works = Book("Виды работ");
  const Integer work = works->SetCodeNameWithInfo("Ленина", "ул.");
  EXPECT_EQ(work, works->IDFromName("Ленина")) << "a book without the column takes the name alone";
}

// Texts from outside are stored and found as they are; a text longer than
// the name column is cut to it, so adding it again finds the same record.
TEST_F(HandBookTest, HostileTextsAreStoredAndFoundVerbatim) {
  TComPtr<qrv::IHandBook> works = Book("Виды работ");
  // The texts hold quotes, a semicolon, comment dashes, a backslash and the wildcards of LIKE, so
  // they would come back changed or break a statement if they were pasted into SQL or matched as
  // patterns.
  const char* const texts[] = {"O'Brien \"старший\"", "a'; drop table Books; --", "100% _x_ %%", "a\\b ; 'c'"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const Integer key = works->SetCodeName(text, nullptr);
    ASSERT_GT(key, 0);
    EXPECT_EQ(text, works->GetCodeName(key));
    EXPECT_EQ(key, works->IDFromName(text));
    EXPECT_EQ(key, works->SetCodeName(text, nullptr));
    // Read from the database itself, because GetCodeName could answer from the book's own copy
    // even if the row were stored differently.
    EXPECT_EQ(text, Data("select Name from Books where ID = " + std::to_string(key)));
  }
  EXPECT_EQ("4", Data("select count(*) from Books"));
  // 1048576 letters against a column of 255. Search and insert must cut the text the same way; if
  // only the insert did, the second call would miss the record and add another.
  const AnsiString huge(1 << 20, 'Ж');
  const Integer key = works->SetCodeName(huge, nullptr);
  ASSERT_GT(key, 0);
  EXPECT_EQ(huge.substr(0, 255), works->GetCodeName(key)) << "cut to the column";
  EXPECT_EQ(key, works->SetCodeName(huge, nullptr)) << "the same text finds the same record";
  EXPECT_EQ(key, works->IDFromName(huge));
  EXPECT_EQ("5", Data("select count(*) from Books"));
  EXPECT_EQ(huge.substr(0, 255), Data("select Name from Books where ID = " + std::to_string(key)));
  // A text of digits is normally taken as a code, and an unknown code adds nothing. This one does
  // not fit 32 bits, so it is stored as a name and the record's code stays 0.
  const Integer digits = works->SetCodeName(AnsiString(1 << 20, '7'), nullptr);
  EXPECT_EQ(AnsiString(255, '7'), works->GetCodeName(digits)) << "a number that is no 32-bit code is a name";
  EXPECT_EQ(0, works->CodeFromID(digits));
}

// Finding a name and adding it must act as one step. If two sessions could both miss the name
// before either added it, the table would end up with two records.
TEST_F(HandBookTest, SessionsAddingOneNewNameAtOnceGetOneRecord) {
  constexpr Integer Sessions = 8;
  std::vector<TComPtr<TSession>> sessions;
  for (Integer i = 0; i < Sessions; ++i) {
    sessions.push_back(NewSession("user" + std::to_string(i)));
    MakeAdmin(sessions.back().Get());
  }
  for (const char* book : {"Фамилии", "Номера домов"}) {
    SCOPED_TRACE(book);
    Book(book)->GetCodeName(0);  // the test configuration binds its modules on one thread only
    std::vector<Integer> keys(Sessions, 0);
    // The barrier has one place for each thread, so no SetCodeName begins until all eight threads
    // have their handbook. This makes the calls overlap as much as possible.
    std::barrier start(Sessions);
    std::vector<std::thread> threads;
    // The index is captured by value, as the loop changes it while threads are starting. What is
    // captured by reference outlives the threads, which are joined before the block ends.
    for (Integer i = 0; i < Sessions; ++i)
      threads.emplace_back([&, i] {
        TComPtr<qrv::IHandBook> handbook = Book(book);
        start.arrive_and_wait();
        // Each thread writes its own element of a vector that is already at full size, so the
        // results need no lock.
        keys[static_cast<size_t>(i)] = handbook->SetCodeName("Новиков", sessions[static_cast<size_t>(i)].Get());
      });
    for (std::thread& thread : threads) thread.join();
    // Equal keys alone would not be enough, since eight refusals would all be 0.
    EXPECT_GT(keys[0], 0);
    for (Integer key : keys) EXPECT_EQ(keys[0], key);
  }
  // Equal answers could still hide a duplicate row that nobody was given, so the rows are counted
  // too. The house numbers are stored in Books.
  EXPECT_EQ("1", Data("select count(*) from Surnames where Name = 'Новиков'"));
  EXPECT_EQ("1", Data("select count(*) from Books where Name = 'Новиков'"));
}

// A write the database refuses leaves the record as it was, and the
// lookups find it under its old values, not under the refused ones.
TEST_F(HandBookTest, ARefusedWriteLeavesTheRecordFoundAsItWas) {
  TComPtr<qrv::IHandBook> works = Book("Виды работ");
  const Integer key = works->SetCodeName("Окраска <3>", nullptr);
  // With its table gone each write to the book fails, while the record already loaded can still be
  // read and looked up. That separates the state in memory from what the database accepted.
  System->ExecQuickQuery("drop table Books");
  EXPECT_THROW(works->SetIDCode(key, 9), plat::Exception);
  EXPECT_EQ(3, works->CodeFromID(key));
  EXPECT_EQ(key, works->IDFromCode(3));
  EXPECT_EQ(0, works->IDFromCode(9));
  // Code 3 finds the record, so this is a refused rename; the call without a code further down
  // finds nothing and is a refused insert. After both, the name index must not know Побелка.
  EXPECT_THROW(works->SetCodeName("Побелка <3>", nullptr), plat::Exception);
  EXPECT_EQ("Окраска", works->GetCodeName(key));
  EXPECT_EQ(key, works->IDFromName("ОКРАСКА"));
  EXPECT_EQ(0, works->IDFromName("Побелка"));
  EXPECT_THROW(works->SetCodeName("Побелка", nullptr), plat::Exception) << "an insert refused";
  EXPECT_EQ(0, works->IDFromName("Побелка"));
}

}  // namespace
