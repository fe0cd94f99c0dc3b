// Addresses of another database (a second SQLite file) copied in by the
// configuration's merging manager: places translated through the reference
// books, telephone and e-mail through the string store, each source
// address copied once, missing addresses and columns left empty, and
// sessions reading addresses while a merge copies them.
#include "AddressFixture.h"

#include "MergingHelper.h"
#include "StringsX.h"

#include <atomic>
#include <thread>

namespace {

using namespace addresstest;
using plat::operator""_guid;

// Collate passes this class together with otAddress, so the merging manager knows which kind of
// key it has to translate.
constexpr plat::TGUID CLSID_Address = "{507C5DA0-EBEA-11D5-900D-000021E6A31F}"_guid;
// The numbers under which the merging manager hands out the helpers of the books and the string
// store; StartMerge stops on a number that yields no helper.
constexpr Integer BooksModuleID = 17;
constexpr Integer StringsModuleID = 21;

// The source's address table: every column the module keeps, one it does
// not know, and the office number only when asked for.
AnsiString SourceTable(bool withOffice) {
  // The column list is left open here; either branch at the end closes the parenthesis, with or
  // without OfficeNo before it.
  return AnsiString("create table Address (ID integer primary key, Country integer, Region integer, District "
                    "integer, Community integer, City integer, Street integer, House varchar(8), BulkNo varchar(16), "
                    "FlatNo varchar(16), Classificator varchar(19), PostIndex varchar(8), CodeNo varchar(4), Phone "
                    "integer, EMail integer, IsShared integer, BulkType integer, OKATD varchar(11), RegDate integer, "
                    "Unknown varchar(10)") +
         (withOffice ? ", OfficeNo varchar(16))" : ")");
}

// The target is the fixture's usual database and the source a separate one that no module is
// started on. A test first creates the source's Address table in the shape it needs, then calls
// StartMerge, then asks Collate for copies.
class AddressMergeTest : public TAddressFixture {
 protected:
  void SetUp() override {
    TAddressFixture::SetUp();
    // Must come before StartAddress, which starts the real classifier module when nothing answers
    // for IKladr yet.
    UseFakeKladr(Fake.Get());
    StartAddress();
    Source.reset(Connect("source.sqlite"));
    // Addresses refer to these rows by ID, not by Code: Street 31 means "Садовая", whose Code is
    // 2.
    for (const char* sql :
         {"create table Streets (ID integer primary key, Code integer, Name varchar(64), InfoType integer)",
          "create table Cities (ID integer primary key, Code integer, Name varchar(64), InfoType integer)",
          "create table Str016 (ID integer primary key, StrVal varchar(16))",
          "create table Str064 (ID integer primary key, StrVal varchar(64))",
          "insert into Streets values (30, 1, 'Ленина', null), (31, 2, 'Садовая', null)",
          "insert into Cities values (40, 1, 'Одинцово', null)",
          "insert into Str016 values (50, '+7 495 111')", "insert into Str064 values (60, 'mail@example.org')"})
      Source->ExecQuickQuery(sql);
  }
  void TearDown() override {
    // Let go before the base class stops the configuration and frees the address module; left to
    // the member's destructor, the reference would outlive both.
    Manager.Reset();
    TAddressFixture::TearDown();
  }

  // The merge of the source: the helpers of the address, books and string
  // store modules read it.
  void StartMerge() {
    // The ASSERT macros return from the method they stand in, so this one has to return void and
    // leaves its result in Manager and Helper.
    Manager = Bind<qrv::IMergingManager>();
    ASSERT_TRUE(Manager);
    TComPtr<qrv::IProjectModule> books, strings;
    ASSERT_TRUE(plat::SUCCEEDED(Bind<qrv::IBookManager>()->QueryInterface(qrv::IProjectModule::IID, books.PPV())));
    ASSERT_TRUE(plat::SUCCEEDED(Bind<qrv::IStringManager>()->QueryInterface(qrv::IProjectModule::IID, strings.PPV())));
    const std::pair<qrv::IProjectModule*, Integer> modules[] = {
        {books.Get(), BooksModuleID}, {strings.Get(), StringsModuleID}, {Address, address::AddressModuleID}};
    for (const auto& [module, id] : modules) {
      // The module is asked for its merge flags before its helper is fetched from the manager.
      module->GetMergeFlags(Manager.Get(), 0);
      auto* helper = static_cast<qrv::TMergingHelper*>(Manager->GetMergingHelper(static_cast<plat::Word>(id)));
      ASSERT_NE(nullptr, helper) << id;
      // Each helper has a query manager of its own, so all three are pointed at the source. Source
      // keeps ownership of the connection and has to stay open while addresses are collated.
      helper->QueryMan()->SetQueryManager(Source.get());
    }
    Helper = static_cast<qrv::TMergingHelper*>(Manager->GetMergingHelper(address::AddressModuleID));
  }
  // The key in this database of the copy of a source address, or 0 when the source has no such
  // address.
  Integer Collate(Integer sourceID) { return Manager->CollatePrjTypeKey(sourceID, address::otAddress, CLSID_Address); }

  TComPtr<TFakeKladr> Fake{plat::Construct<TFakeKladr>()};
  dbgate::TCfgQueryManagerPtr Source;
  TComPtr<qrv::IMergingManager> Manager;
  // Borrowed from Manager and not freed here; null until StartMerge has run to its end.
  qrv::TMergingHelper* Helper = nullptr;
};

TEST_F(AddressMergeTest, CopiesTranslateTheirReferences) {
  Source->ExecQuickQuery(SourceTable(true));
  // Address 7 refers to a city and a street this database lacks, so both must be added by name.
  // Address 8 mixes references of 0 with nulls, to show that the two are kept apart.
  Source->ExecQuickQuery(
      "insert into Address (ID, City, Street, House, FlatNo, Classificator, PostIndex, Phone, EMail, IsShared, "
      "BulkType, RegDate, OfficeNo, Unknown) values (7, 40, 31, '5', '12', '5002000100000', '143000', 50, 60, 1, 1, "
      "45000, '3', 'x'), (8, 0, 30, null, null, null, null, 0, null, null, null, null, null, null)");
  // Here the books and the store already hold other entries under the
  // source's keys.
  const Integer ours = Place("Улицы", "Мира");
  // Entered before the merge, so that address 8 must find this entry by its name instead of
  // reusing the source's key 30.
  Place("Улицы", "Ленина");
  StartMerge();

  const Integer copy = Collate(7);
  ASSERT_GT(copy, 0);
  EXPECT_EQ("Одинцово", Address->GetAddressValue(copy, "City"));
  EXPECT_EQ("Садовая", Address->GetAddressValue(copy, "Street"));
  EXPECT_EQ("+7 495 111", Address->GetAddressValue(copy, "Phone"));
  EXPECT_EQ("mail@example.org", Address->GetAddressValue(copy, "EMail"));
  // Reads the stored key itself, where GetAddressValue gives the text behind it.
  auto key = [this](Integer id, const char* column) {
    return Data(AnsiString("select ") + column + " from Address where ID = " + std::to_string(id));
  };
  // Columns leaves out ID, so the list runs from Country to OfficeNo in table order; the source's
  // Unknown column has no place in it.
  EXPECT_EQ("null|null|null|null|" + std::to_string(Book("Города")->IDFromName("Одинцово")) + "|" +
                std::to_string(Book("Улицы")->IDFromName("Садовая")) + "|5|null|12|5002000100000|143000|null|" +
                key(copy, "Phone") + "|" + key(copy, "EMail") + "|1|1|null|45000|3",
            Columns(copy));
  EXPECT_NE("50", key(copy, "Phone")) << "the store's own key";

  // Each source address once, however often it is referred to.
  const Integer rows = RowCount();
  // The second request answers with the first copy's key, and the row count shows that nothing was
  // inserted.
  EXPECT_EQ(copy, Collate(7));
  EXPECT_EQ(rows, RowCount());

  // A reference of 0 stays 0; a street this book has keeps its key here.
  const Integer second = Collate(8);
  // City and Phone come over as 0, while the columns that were null, EMail among them, stay null.
  EXPECT_EQ("null|null|null|null|0|" + std::to_string(Book("Улицы")->IDFromName("Ленина")) +
                "|null|null|null|null|null|null|0|null|null|null|null|null|null",
            Columns(second));
  EXPECT_EQ("Мира", Book("Улицы")->GetCodeName(ours)) << "this book's entries untouched";

  EXPECT_EQ(0, Collate(99)) << "no such source address";
  WordBool added = 0;
  // Calls the address helper directly, past the manager: a key of a type it does not handle is
  // returned as it came, and the flag stays 0.
  EXPECT_EQ(7, Helper->Collate(2040, 7, added)) << "another object type comes back unchanged";
  EXPECT_EQ(0, added);
}

TEST_F(AddressMergeTest, ColumnsTheSourceLacksStayEmpty) {
  Source->ExecQuickQuery("create table Address (ID integer primary key, Street integer, House varchar(8), "
                         "Phone varchar(10), Extra integer)");
  // Phone is a text column here, and Extra has no counterpart in the target.
  Source->ExecQuickQuery("insert into Address values (1, 30, '9', 'текст', 5), (2, null, null, null, null)");
  StartMerge();
  const Integer copy = Collate(1);
  ASSERT_GT(copy, 0);
  EXPECT_EQ("Ленина", Address->GetAddressValue(copy, "Street"));
  EXPECT_EQ("9", Address->GetAddressValue(copy, "House"));
  EXPECT_EQ("", Address->GetAddressValue(copy, "OfficeNo"));
  EXPECT_EQ("", Address->GetAddressValue(copy, "Phone")) << "a text where a key belongs is no key";
  // A source row without any values is still an address: it gets a key and a row of nulls, unlike
  // a missing one, which gives 0.
  const Integer empty = Collate(2);
  EXPECT_GT(empty, 0);
  EXPECT_EQ("null|null|null|null|null|null|null|null|null|null|null|null|null|null|null|null|null|null|null",
            Columns(empty));
}

// The value 3 does stand in the Code column, but only a column named ID is taken as the key, so
// Collate gives 0 and adds no row.
TEST_F(AddressMergeTest, WithoutAKeyColumnNothingIsFound) {
  Source->ExecQuickQuery("create table Address (Code integer, House varchar(8))");
  Source->ExecQuickQuery("insert into Address values (3, '1')");
  StartMerge();
  EXPECT_EQ(0, Collate(3));
  EXPECT_EQ(0, RowCount());
}

TEST_F(AddressMergeTest, SessionsReadWhileAMergeCopies) {
  Source->ExecQuickQuery(SourceTable(false));
  AnsiString values;
  // Each house number equals its row's ID, so a copy can later be matched to its source row.
  for (Integer i = 1; i <= 200; ++i)
    values += (values.empty() ? "(" : ", (") + std::to_string(i) + ", 30, '" + std::to_string(i) + "')";
  Source->ExecQuickQuery("insert into Address (ID, Street, House) values " + values);
  // The readers' address exists before the merge and has no street, so its text stays "д.1"
  // throughout, even though source address 1 also has house 1.
  const Integer local = Address->CheckValue(0, "House", "1");
  StartMerge();
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<Integer> wrong{0};
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      // The threads only count mismatches in an atomic; the check itself waits until they have
      // been joined.
      while (!done.load())
        if (Address->AddressText(local) != "д.1") ++wrong;
    });
  std::vector<Integer> copies;
  // All copying happens on the test's own thread while the three readers run.
  for (Integer i = 1; i <= 200; ++i) copies.push_back(Collate(i));
  // Must be set before the joins, since the readers loop until they see it.
  done.store(true);
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(0, wrong.load());
  for (Integer i = 1; i <= 200; ++i)
    EXPECT_EQ(std::to_string(i), Address->GetAddressValue(copies[static_cast<size_t>(i - 1)], "House")) << i;
  // The 200 copies and the one local address.
  EXPECT_EQ(201, RowCount());
}

}  // namespace
