// Book records of another database carried over by the configuration's
// merging manager: matched by name, added with their referenced records
// first, each source book read once, and a chain of references that comes
// back to itself ended.
#include "BooksFixture.h"

#include "MergingHelper.h"
#include "UText.h"

namespace {

using namespace bookstest;

class BooksMergeTest : public TBooksFixture {
 protected:
  // Starts the module with the abbreviations bound to abbreviationsID and
  // a merge whose source is the database "source.sqlite".
  void StartMerge(Integer abbreviationsID, std::initializer_list<const char*> sourceSql) {
    BindBook("Сокращения адреса", abbreviationsID);
    StartBooks();
    Source.reset(Connect("source.sqlite"));
    for (const char* sql : sourceSql) Source->ExecQuickQuery(sql);
    Manager = Bind<qrv::IMergingManager>();
    ASSERT_TRUE(Manager);
    // The manager makes the module's helper on its first question; the
    // helper reads the source through its own query manager.
    static_cast<qrv::IProjectModule*>(Books)->GetMergeFlags(Manager.Get(), 5004);
    Helper = static_cast<qrv::TMergingHelper*>(Manager->GetMergingHelper(17));
    ASSERT_NE(nullptr, Helper);
    Helper->QueryMan()->SetQueryManager(Source.get());
  }
  Integer Collate(Integer bookID, Integer key) { return Manager->CollatePrjTypeKey(key, bookID, CLSID_Books); }
  AnsiString Text(Integer bookID, Integer key) {
    qrv::TText text;
    return Manager->FindMergeText(bookID, CLSID_Books, key, &text) ? text.AsAnsiString() : AnsiString("<none>");
  }

  dbgate::TCfgQueryManagerPtr Source;
  TComPtr<qrv::IMergingManager> Manager;
  qrv::TMergingHelper* Helper = nullptr;
};

TEST_F(BooksMergeTest, RecordsMatchByNameAndBringTheirReferencesAlong) {
  StartMerge(2211,
             {"create table Surnames (ID integer primary key, Code integer, Name varchar(32), "
              "Genitive varchar(32), Dative varchar(32), Accusative varchar(32), Ablative varchar(32))",
              "create table Streets (ID integer primary key, Code integer, Name varchar(64), InfoType integer)",
              "create table Books (ID integer primary key, ObjType integer, Code integer, Name varchar(255))",
              "insert into Surnames (ID, Code, Name) values (10, 5, 'Иванов')",
              "insert into Surnames (ID, Code, Name, Genitive) values (11, 8, 'Сидоров', 'Сидорова-С')",
              "insert into Books values (20, 2211, null, 'ул.'), (21, 2211, null, 'пр-т'), (22, 2300, 1, 'ул.')",
              "insert into Streets values (30, 1, 'Ленина', 20), (31, null, 'Мира', 21), (32, 3, 'Садовая', 99)"});
  TComPtr<qrv::IHandBook> surnames = Book("Фамилии");
  surnames->SetCodeName("Петров", nullptr);
  const Integer ivanov = surnames->SetCodeName("иванов", nullptr);

  EXPECT_EQ(ivanov, Collate(5004, 10)) << "the same name, letter case aside";
  EXPECT_EQ("Петров/|иванов/", Rows("Surnames")) << "nothing added, the code not taken";
  const Integer sidorov = Collate(5004, 11);
  EXPECT_EQ("Петров/|иванов/|Сидоров/8", Rows("Surnames"));
  EXPECT_EQ("Сидорова-С", Data("select Genitive from Surnames where ID = " + std::to_string(sidorov)));
  EXPECT_EQ("Сидоров", Text(5004, 11));

  // A street brings its abbreviation first and keeps the key it has here.
  TComPtr<qrv::IHandBook> streets = Book("Улицы");
  TComPtr<qrv::IHandBook> abbreviations = Book("Сокращения адреса");
  const Integer street = abbreviations->SetCodeName("пр-т", nullptr);
  const Integer lenina = Collate(5000, 30);
  const Integer mira = Collate(5000, 31);
  EXPECT_EQ(abbreviations->IDFromName("ул."), streets->GetIDInfo(lenina));
  EXPECT_EQ(street, streets->GetIDInfo(mira)) << "an abbreviation it already had";
  EXPECT_EQ("пр-т/|ул./", Rows("Books", " where ObjType = 2211"));
  EXPECT_EQ(0, streets->GetIDInfo(Collate(5000, 32))) << "a reference to nothing is 0";
  EXPECT_EQ("Ленина/1|Мира/|Садовая/3", Rows("Streets"));

  // Each book is read once: rows the source gains later are not seen.
  Source->ExecQuickQuery("insert into Surnames (ID, Name) values (12, 'Кузнецов')");
  EXPECT_EQ(0, Collate(5004, 12));
  EXPECT_EQ("<none>", Text(5004, 12));
  EXPECT_EQ("Петров/|иванов/|Сидоров/8", Rows("Surnames"));
  WordBool added = 0;
  EXPECT_EQ(0, Helper->Collate(77, 1, added)) << "no book of that number";
  EXPECT_EQ(0, Helper->Collate(5004, 99, added)) << "no source record";
  EXPECT_EQ(0, added);
}

TEST_F(BooksMergeTest, AChainOfReferencesThatComesBackEnds) {
  // The regions name their abbreviation in their own book: a region may
  // point to another that points back.
  StartMerge(5006, {"create table Regions (ID integer primary key, Code integer, Name varchar(64), InfoType integer)",
                    "insert into Regions values (40, 1, 'Север', 41), (41, 2, 'Юг', 40), (42, 3, 'Запад', 42)"});
  TComPtr<qrv::IHandBook> regions = Book("Сокращения адреса");
  ASSERT_EQ(5006, regions->HandBookID());
  const Integer north = Collate(5006, 40);
  const Integer south = regions->IDFromName("Юг");
  EXPECT_GT(north, 0);
  EXPECT_EQ(south, regions->GetIDInfo(north));
  EXPECT_EQ(0, regions->GetIDInfo(south)) << "the reference back to a record on its way is 0";
  EXPECT_EQ(south, Collate(5006, 41));
  const Integer west = Collate(5006, 42);
  EXPECT_EQ(0, regions->GetIDInfo(west)) << "a record that names itself";
  EXPECT_EQ("Юг/2|Север/1|Запад/3", Rows("Regions"));
}

}  // namespace
