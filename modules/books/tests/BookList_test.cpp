// The list of books: names bound to numbers in the configuration registry,
// the form's eleven books and their tables, the generic books of the table
// Books (in another connection when the main one names it), and what the
// list answers after the module is let go.
#include "BooksFixture.h"

#include "FakeDataServer.h"

namespace {

using namespace bookstest;

// The fixture starts nothing by itself. Each test first writes its bindings, settings or
// connections and then starts the module, which reads them from there.
class BookListTest : public TBooksFixture {};

TEST_F(BookListTest, RegistryBindingsNameBooksAndTheFormKeepsItsManagers) {
  BindBook("Фамилии", 5004);
  BindBook("Сокращения адреса", 2211);
  BindBook("Прописка", 5001);  // a registry name wins over the form's for its number
  BindBook("Страны", 9100);    // the form's name bound to another number
  StartBooks();
  // The name follows the registry to 9100, which leaves the form's 5005 without a name, so the
  // general one is given for it.
  EXPECT_EQ(9100, Books->GetBookID("Страны"));
  EXPECT_EQ("Справочник", Books->GetBookName(5005)) << "the form's countries have no name in the list";
  EXPECT_EQ(9100, Book("Страны")->HandBookID());
  EXPECT_EQ(5004, Books->GetBookID("фамилии")) << "names are compared without letter case";
  EXPECT_EQ("Фамилии", Books->GetBookName(5004));
  EXPECT_EQ(Books->FormBook(5004), Books->GetBookByName("ФАМИЛИИ").get()) << "one surnames book: the form's";
  EXPECT_EQ("Прописка", Books->GetBookName(5001));
  EXPECT_EQ(Books->FormBook(5001), Books->GetBookByName("Прописка").get());
  // Number 5001 is now called "Прописка", so "Города" is an unknown name and leads to the general
  // book 2210.
  EXPECT_EQ(2210, Books->GetBookID("Города")) << "the form's name gave way";
  EXPECT_EQ(2211, Books->GetBookID("Сокращения адреса"));
  EXPECT_EQ(2211, Book("Сокращения адреса")->HandBookID());
  EXPECT_EQ("Справочник", Books->GetBookName(9999));
  EXPECT_EQ(2210, Books->GetBookID("Нет такого"));
  // These form books have no binding of their own here and are still found by number. 5001 and
  // 5004 are checked above, and 5005 lost its name to book 9100.
  for (Integer bookID : {5000, 5003, 5006, 5007, 5008, 5010, 5011, 5013}) {
    SCOPED_TRACE(bookID);
    books::TBookRef book;
    ASSERT_TRUE(Books->GetBookByID(bookID, book));
    EXPECT_EQ(Books->FormBook(bookID), book.get());
    EXPECT_TRUE(book->Active()) << "a book found by number is opened";
  }
}

TEST_F(BookListTest, AnUnknownNameIsLoggedEachTimeAndGivesTheGenericBook) {
  StartBooks();
  // The capture has to exist before the lookups, or their entries would be missed.
  modtest::TLogCapture log;
  books::TBookRef first = Books->GetBookByName("X");
  books::TBookRef second = Books->GetBookByName("X");
  EXPECT_EQ(first, second);
  EXPECT_EQ(2210, first->Tag());
  // The general book has a real name, found in any letter case. This third lookup adds no entry,
  // so exactly two are expected below.
  EXPECT_EQ(first, Books->GetBookByName("справочник"));
  std::vector<modtest::TLogCapture::TEntry> invalid;
  // Only entries from this sender count, so other messages logged meanwhile don't disturb the
  // number.
  for (const auto& entry : log.Entries())
    if (entry.Sender == "InvalidBook") invalid.push_back(entry);
  ASSERT_EQ(2u, invalid.size());
  for (const auto& entry : invalid) {
    EXPECT_EQ("X", entry.Text);
    EXPECT_EQ(3, entry.Level);
    EXPECT_EQ(-15, entry.Code);
  }
}

TEST_F(BookListTest, TheFormBooksMakeTheirTablesAndTheGenericBooksShareOne) {
  StartBooks();
  // The shared table Books gets its index at start, while the form's own tables wait until their
  // book is opened.
  EXPECT_EQ("ix_Books_ObjType", Data("select name from sqlite_master where type = 'index' and tbl_name = 'Books'"))
      << "made when the module starts";
  struct TCase {
    Integer BookID;
    const char* Table;
    // The names are expected in the table's column order and in the letter case they were created
    // with, hence "CODE" in some tables and "Code" in others.
    const char* Columns;
  };
  const TCase cases[] = {
      {5004, "Surnames", "ID,Code,Name,Genitive,Dative,Accusative,Ablative"},
      {5003, "FirstNames", "ID,Code,Name,Genitive,Dative,Accusative,Ablative"},
      {5008, "Patronymics", "ID,Code,Name,Genitive,Dative,Accusative,Ablative"},
      {5011, "DocumentTypes", "ID,Code,Name,Format"},
      {5013, "TransactionDesc", "ID,CODE,Name"},
      {5000, "Streets", "ID,Code,Name,InfoType"},
      {5001, "Cities", "ID,Code,Name,InfoType"},
      {5006, "Regions", "ID,Code,Name,InfoType"},
      {5005, "Countries", "ID,Code,Name"},
      {5007, "Districts", "ID,Code,Name"},
      {5010, "Community", "ID,CODE,NAME,InfoType"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Table);
    // This has to come before GetBookByID, which opens the book and so creates the table.
    EXPECT_EQ("0", Data(AnsiString("select count(*) from sqlite_master where name = '") + c.Table + "'"))
        << "nothing is opened when the module starts";
    books::TBookRef book;
    ASSERT_TRUE(Books->GetBookByID(c.BookID, book));
    AnsiString columns;
    dbgate::TQueryPtr info = System->OpenSelect(AnsiString("pragma table_info(") + c.Table + ")");
    for (; !info->Eof(); info->Next()) columns += (columns.empty() ? "" : ",") + info->FieldByName("name")->AsString();
    EXPECT_EQ(c.Columns, columns);
    // TableName holds the name shown to users, such as "Фамилии". The table used in SQL, such as
    // Surnames, comes from the OnCheckTableName handler, so the two mustn't be mixed up.
    EXPECT_EQ(Books->GetBookName(c.BookID), book->TableName()) << "the display name is kept once the table is made";
    qrv::TText table;
    book->OnCheckTableName(book.get(), table);
    EXPECT_EQ(c.Table, table.AsAnsiString()) << "records read by key come from the component's table";
  }
  books::TBookRef generic = Books->GetBookByName("Справочник");
  qrv::TText table;
  generic->OnCheckTableName(generic.get(), table);
  EXPECT_EQ("Books", table.AsAnsiString());
}

TEST_F(BookListTest, ConfiguredSizesWidenTheNameColumns) {
  const TGUID system = qrv::ISystemRegistry::IID;
  // The first two settings belong to single columns of the surnames, the third is a common size
  // for name columns. They must be written before the module starts.
  WriteSetting(system, "Метаданные\\Таблицы\\Размеры полей\\Фамилии", "Name", 48);
  WriteSetting(system, "Метаданные\\Таблицы\\Размеры полей\\Фамилии", "Dative", 40);
  WriteSetting(system, "Конфигурация\\Кадровый учет", "Размер имени", 32);
  StartBooks();
  struct TCase {
    Integer BookID;
    Integer Name, Genitive, Dative;
  };
  // A column's own setting wins over the common size. The surnames get 48 for the name and 40 for
  // the dative, while their genitive falls back to 32. First names and patronymics have no
  // settings of their own and use 32 throughout.
  for (const TCase& c : {TCase{5004, 48, 32, 40}, TCase{5003, 32, 32, 32}, TCase{5008, 32, 32, 32}}) {
    SCOPED_TRACE(c.BookID);
    books::TBookRef book;
    ASSERT_TRUE(Books->GetBookByID(c.BookID, book));
    EXPECT_EQ(c.Name, book->FieldByName("Name")->FieldSize());
    EXPECT_EQ(c.Genitive, book->FieldByName("Genitive")->FieldSize());
    EXPECT_EQ(c.Dative, book->FieldByName("Dative")->FieldSize());
  }
}

TEST_F(BookListTest, AGenericBookLivesInTheConnectionTheMainOneNames) {
  BindCommonBooks();
  dbgate::TCfgQueryManagerPtr other(Connect("other.sqlite"));
  // The link has two steps: the main connection, number 0, holds a parameter made of the
  // interface's identifier and the book's name, whose value "Архив" is the Name of connection 2.
  Server->Servers[2] = other.get();
  Server->Params[2]["Name"] = "Архив";
  Server->Params[0][books::TpmBooks::StrGUID() + ".Номера домов"] = "Архив";
  StartBooks();
  const Integer key = Book("Номера домов")->SetCodeName("12", nullptr);
  EXPECT_GT(key, 0);
  // The row is read straight from the second database, not through the book. "12/" is the name
  // followed by an empty code.
  EXPECT_EQ("12/", [&] {
    dbgate::TQueryPtr q = other->OpenSelect("select Name, Code from Books where ObjType = 2300");
    return q->Eof() ? AnsiString() : q->Fields()->Fields(0)->AsString() + "/" + q->Fields()->Fields(1)->AsString();
  }());
  EXPECT_EQ("0", Data("select count(*) from Books")) << "nothing in the main connection";
  // No parameter names this book, so its record goes to the main connection and the count there
  // rises from 0 to 1.
  EXPECT_GT(Book("Виды работ")->SetCodeName("Покраска", nullptr), 0);
  EXPECT_EQ("1", Data("select count(*) from Books")) << "another book stays in the main connection";
  // The modules stop while the second connection still exists. Then its entry is removed, before
  // the local variable that holds it goes out of scope.
  StopModules();
  Server->Servers.erase(2);
}

TEST_F(BookListTest, ALetGoModuleAnswersNoBooksAndItsHandbooksAnswerNothing) {
  BindCommonBooks();
  StartBooks();
  // Both handbooks are fetched before the module is let go and held across it, to compare a
  // general book with one of the form's.
  TComPtr<qrv::IHandBook> numbers = Book("Номера домов");
  TComPtr<qrv::IHandBook> surnames = Book("Фамилии");
  const Integer key = numbers->SetCodeName("7а", nullptr);
  ASSERT_GT(key, 0);
  // After this the held pointers can still be called, but reads give an empty text or 0 and a
  // write stores nothing.
  Unbind();
  EXPECT_EQ("Справочник", Books->GetBookName(5004));
  EXPECT_EQ(2210, Books->GetBookID("Номера домов"));
  EXPECT_EQ("", numbers->GetCodeName(key));
  EXPECT_EQ(0, numbers->SetCodeName("8", nullptr));
  EXPECT_EQ(0, numbers->IDFromName("7а"));
  // Binding the same project again rebuilds the list of names.
  static_cast<qrv::IProjectModule*>(Books)->InitItf(Project.Get());
  EXPECT_EQ("Фамилии", Books->GetBookName(5004)) << "bound again";
  EXPECT_EQ("", numbers->GetCodeName(key)) << "a released book stays released";
  // The record itself was never lost. A newly fetched book finds "7а" under its old key, while the
  // old pointer stays empty.
  EXPECT_EQ(key, Book("Номера домов")->IDFromName("7а"));
  // This pointer was taken before the module was let go and works again, unlike the general
  // book's.
  EXPECT_GT(surnames->SetCodeName("Петров", nullptr), 0) << "form books come back with the module";
}

TEST_F(BookListTest, WithoutAConfigurationRegistryBooksAreFoundByNameOnly) {
  // The replacement object doesn't offer the registry interface, so the module starts as if there
  // were no registry.
  Project->Interfaces[qrv::IConfigRegistry::IID] =
      TComPtr<plat::IInterface>(plat::Construct<plat::TInterfaced<plat::TInterfacedObject>>());
  StartBooks();
  EXPECT_EQ(5004, Books->GetBookID("Фамилии"));
  EXPECT_EQ("Справочник", Books->GetBookName(5004));
  books::TBookRef book;
  // The way from number to book needs the registry, so it fails even for a form book, whereas the
  // name still leads to 5004 and the book can be written to.
  EXPECT_FALSE(Books->GetBookByID(5004, book));
  EXPECT_GT(Book("Фамилии")->SetCodeName("Сидоров", nullptr), 0);
}

TEST_F(BookListTest, TheLibraryIsLoadedThroughRegistryInf) {
  BindBook("Фамилии", 5004);
  // StartBooks isn't called here. The module comes from the library itself, found by its
  // interface, so the registration is tested too.
  TComPtr<qrv::IBookManager> manager = Bind<qrv::IBookManager>();
  ASSERT_TRUE(manager) << "Books.so registered under its interface";
  EXPECT_EQ(5004, manager->GetBookID("ФАМИЛИИ"));
  TComPtr<qrv::IHandBook> book;
  ASSERT_TRUE(manager->GetHandBook("Фамилии", book));
  EXPECT_GT(book->SetCodeName("Иванов", nullptr), 0);
  EXPECT_EQ("Иванов/", Rows("Surnames"));
  TComPtr<qrv::IProjectModule> module;
  // The same object also serves as the project module, and its web commands are run through that
  // interface.
  ASSERT_TRUE(plat::SUCCEEDED(manager->QueryInterface(qrv::IProjectModule::IID, module.PPV())));
  EXPECT_EQ("books", module->GetModuleIdent());
  TRequestPtr reply = Run(module.Get(), NewSession("petrov").Get(), "GetDialogParams", "ObjType=5004,JSON=1");
  EXPECT_EQ("Фамилии", reply->NodeByName("Result", false)->GetValue("Title"));
}

TEST_F(BookListTest, StatementsNameTheirTablesAndColumns) {
  BindCommonBooks();
  StartBooks();
  books::TBookTable* surnames = Books->FormBook(5004);
  // A tilde marks a parameter that is filled from the record's field of the same name. The line
  // breaks are part of the expected text.
  EXPECT_EQ(
      "insert into Surnames\r\n  (ID, Code, Name, Genitive, Dative, Accusative, Ablative)\r\n  values\r\n"
      "  (~ID, ~Code, ~Name, ~Genitive, ~Dative, ~Accusative, ~Ablative)",
      surnames->GetSQL(qrv::swInsertData, 0));
  // The key is used only to find the row and is never among the columns being set.
  EXPECT_EQ(
      "update Surnames set\r\n  Code = ~Code,\r\n  Name = ~Name,\r\n  Genitive = ~Genitive,\r\n"
      "  Dative = ~Dative,\r\n  Accusative = ~Accusative,\r\n  Ablative = ~Ablative\r\nwhere\r\n  ID = ~ID",
      surnames->GetSQL(qrv::swModifyData, 0));
  EXPECT_EQ("delete from Surnames where ID = ~ID", surnames->GetSQL(qrv::swDeleteData, 0));
  EXPECT_EQ("select * from Surnames where ID = ~ID", surnames->GetSQL(qrv::swRefreshData, 0));
  // The column names are in capitals here although the table was created with "Code" and "Name".
  // SQL compares them without letter case, so the statement still fits.
  EXPECT_EQ("insert into DocumentTypes\r\n  (ID, CODE, NAME, FORMAT)\r\n  values\r\n  (~ID, ~CODE, ~NAME, ~FORMAT)",
            Books->FormBook(5011)->GetSQL(qrv::swInsertData, 0));
  EXPECT_EQ("[PumpData]", Books->FormBook(5010)->Script()->GetSQLScript()->Strings(0))
      << "the settlements' select first";
  books::TBookRef numbers = Books->GetBookByName("Номера домов");
  // Books that share one table are told apart by ObjType. The number is written into the
  // statements as a constant, so reading gives only this book's rows and an insert can't land in
  // another book.
  EXPECT_EQ("select * from Books\r\nwhere ObjType = 2300", numbers->GetSQL(qrv::swPumpData, 0));
  EXPECT_EQ("insert into Books\r\n  (ID, ObjType, Code, Name)\r\n  values\r\n  (~ID, 2300, ~Code, ~Name)",
            numbers->GetSQL(qrv::swInsertData, 0));
  EXPECT_TRUE(numbers->IsNumbers());
  EXPECT_FALSE(Books->GetBookByName("Виды работ")->IsNumbers());
}

}  // namespace
