// The address module over the real reference books and string store, with a
// stand-in classifier: the one-line text, values by field class, the
// abbreviations and codes of places, writes by field name, copies, shared
// addresses, packages, configured widths, the interface's slots and
// hostile values.
#include "AddressFixture.h"

#include "AnsiStrings.h"
#include "DateTime.h"

namespace {

using namespace addresstest;
using address::TAddressField;

// What an address is made of in a test: places by book key, the rest by text;
// BulkType -1 leaves it null.
struct TAddr {
  // A place of 0 is left unset by Make. The settlement comes before the city here, while
  // GetSharedAddress takes the city first; both are plain integers, so a swap would compile.
  Integer Country = 0, Region = 0, District = 0, Community = 0, City = 0, Street = 0;
  const char* House = "";
  const char* BulkNo = "";
  const char* FlatNo = "";
  const char* OfficeNo = "";
  // The kind 0 is a real one, the block, so it cannot stand for an unset kind.
  Integer BulkType = -1;
};

class AddressTest : public TAddressFixture {
 protected:
  // Some places get no abbreviation on purpose, because the text cases depend on that. The
  // abbreviations enter their book in the order of these calls, and the list test expects обл, г,
  // ул, п, so adding or moving one here changes it.
  void SetUp() override {
    TAddressFixture::SetUp();
    UseFakeKladr(Fake.Get());
    StartAddress();
    Russia = Place("Страны", "Россия");
    MoscowRegion = Place("Регионы", "Московская", "обл");
    Odintsovsky = Place("Районы", "Одинцовский");
    Odintsovo = Place("Города", "Одинцово", "г");
    Zvenigorod = Place("Города", "Звенигород");
    Lenina = Place("Улицы", "Ленина", "ул");
    Sadovaya = Place("Улицы", "Садовая");
    Zhavoronki = Place("Населенные пункты", "Жаворонки", "п");
  }

  // The record is made first, so even an empty TAddr gives an existing address. The returned key
  // is carried from call to call, since CheckValue may answer with another one.
  Integer Make(const TAddr& a) {
    Integer id = Address->CreateAddress();
    const std::pair<const char*, Integer> places[] = {{"Country", a.Country}, {"Region", a.Region},
                                                      {"District", a.District}, {"Community", a.Community},
                                                      {"City", a.City},       {"Street", a.Street}};
    for (const auto& [name, key] : places)
      if (key != 0) id = Address->CheckValue(id, name, key);
    const std::pair<const char*, const char*> texts[] = {
        {"House", a.House}, {"BulkNo", a.BulkNo}, {"FlatNo", a.FlatNo}, {"OfficeNo", a.OfficeNo}};
    // Unset texts are passed as well; an empty text changes nothing, so no test for them is needed
    // here.
    for (const auto& [name, text] : texts) id = Address->CheckValue(id, name, text);
    if (a.BulkType >= 0) id = Address->CheckValue(id, "BulkType", a.BulkType);
    return id;
  }
  TComPtr<qrv::IAddress> Itf() { return Bind<qrv::IAddress>(); }

  TComPtr<TFakeKladr> Fake{plat::Construct<TFakeKladr>()};
  Integer Russia = 0, MoscowRegion = 0, Odintsovsky = 0, Odintsovo = 0, Zvenigorod = 0, Lenina = 0, Sadovaya = 0,
          Zhavoronki = 0;
};

TEST_F(AddressTest, TheOneLineTextFollowsItsSteps) {
  struct TCase {
    const char* What;
    TAddr Address;
    const char* Text;
  };
  // Region and district put the abbreviation after the name; city, settlement and street put it
  // before, with a dot. Without a stored one the district still gets р-н and the city г., but the
  // street gets nothing and is joined with a bare blank.
  const TCase cases[] = {
      {"every part",
       {Russia, MoscowRegion, Odintsovsky, 0, Odintsovo, Lenina, "5", "2", "10", "", 0},
       "Россия, Московская обл, Одинцовский р-н, г. Одинцово, ул. Ленина, д.5, корп.2, кв.10"},
      {"a street without abbreviation has no comma before it",
       {0, 0, 0, 0, Odintsovo, Sadovaya, "5"},
       "г. Одинцово Садовая, д.5"},
      {"a city without abbreviation is a town", {0, 0, 0, 0, Zvenigorod}, "г. Звенигород"},
      {"a street that opens the text keeps its step's blank", {.Street = Sadovaya, .House = "5"}, " Садовая, д.5"},
      {"a house alone", {.House = "5"}, "д.5"},
      {"a building without its kind is a block", {.House = "5", .BulkNo = "2"}, "д.5, корп.2"},
      {"a building of the second kind", {.BulkNo = "2", .BulkType = 1}, "стр.2"},
      {"a kind outside the list has no abbreviation", {.BulkNo = "2", .BulkType = 9}, "2"},
      {"a settlement and its street",
       {0, MoscowRegion, 0, Zhavoronki, 0, Lenina},
       "Московская обл, п. Жаворонки, ул. Ленина"},
      {"a district alone", {.District = Odintsovsky}, "Одинцовский р-н"},
      {"flat and office", {.FlatNo = "10", .OfficeNo = "3"}, "кв.10, офис 3"},
  };
  for (const TCase& c : cases) {
    const Integer id = Make(c.Address);
    EXPECT_EQ(c.Text, Address->AddressText(id)) << c.What;
    // The interface must give the very text the module's own method gives.
    EXPECT_EQ(c.Text, Itf()->GetAddressText(id)) << c.What;
  }
}

TEST_F(AddressTest, CodesPhoneMailAndDateNeverEnterTheText) {
  Integer id = Make({.House = "5"});
  const std::pair<const char*, const char*> values[] = {
      {"PostIndex", "143000"}, {"Classificator", "5000000100000"}, {"CodeNo", "5032"}, {"OKATD", "46241501000"},
      {"Phone", "+7 495 123-45-67"}, {"EMail", "office@example.org"}, {"RegDate", "01.02.2024"}};
  for (const auto& [name, text] : values) id = Address->CheckValue(id, name, text);
  EXPECT_EQ("д.5", Address->AddressText(id));
  // The values are read back to show that they were stored, so their absence from the text is not
  // due to a failed write.
  for (const auto& [name, text] : values) EXPECT_EQ(text, Address->PropValue(id, name, false)) << name;

  const Integer empty = Address->CreateAddress();
  EXPECT_EQ("", Address->AddressText(empty));
  // The single blank tells an existing address with no text from a missing one, whose name is
  // checked below to be something else.
  EXPECT_EQ(" ", Address->GetObjectName(nullptr, qrv::otAddress, empty, 0, 0)) << "an existing address is never nameless";
  EXPECT_EQ("д.5", Address->GetObjectName(nullptr, 0, id, 0, 0)) << "the object type is not looked at";
  EXPECT_EQ("", Address->AddressText(empty + 100));
  EXPECT_NE(" ", Address->GetObjectName(nullptr, qrv::otAddress, empty + 100, 0, 0));
}

// Each field class turns its stored value into text its own way.
TEST_F(AddressTest, ValuesAreReadByTheirFieldClass) {
  Integer id = Make({.Street = Lenina, .BulkType = 1});
  id = Address->CheckValue(id, "Phone", "+7 495 123-45-67");
  id = Address->CheckValue(id, "IsShared", 1);
  // The date is stored as a whole day number, so the cast drops nothing but a time of day, which
  // is zero here.
  const Integer date = static_cast<Integer>(plat::EncodeDate(2024, 2, 1));
  EXPECT_EQ("", Address->PropValue(id, "RegDate", false)) << "no date";
  id = Address->CheckValue(id, "RegDate", date);
  struct TCase {
    const char* Field;
    bool IsJSON;
    const char* Text;
    const char* ShortName;
  };
  // The JSON flag is tried on the date, where it turns 01.02.2024 into 2024-02-01. Fields without
  // an abbreviation, unset ones and unknown names answer with an empty short name.
  const TCase cases[] = {
      {"Street", false, "Ленина", "ул"},     {"BulkType", false, "Строение", "стр."},
      {"Phone", false, "+7 495 123-45-67", ""}, {"RegDate", false, "01.02.2024", ""},
      {"RegDate", true, "2024-02-01", ""},   {"IsShared", false, "1", ""},
      {"House", false, "", ""},              {"City", false, "", ""},
      {"NoSuchField", false, "", ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Text, Address->PropValue(id, c.Field, c.IsJSON)) << c.Field << (c.IsJSON ? " (JSON)" : "");
    EXPECT_EQ(c.ShortName, Address->GetShortName(id, c.Field)) << c.Field;
  }
  // The column holds a number that leads to the phone text, not the text itself, so SQL on it
  // cannot be compared with a phone.
  EXPECT_NE("0", Data("select Phone from Address where ID = " + std::to_string(id))) << "the phone is a stored key";
  // Kind 7 has no name in the list, so the value falls back to the number while the abbreviation
  // stays empty.
  id = Address->CheckValue(id, "BulkType", 7);
  EXPECT_EQ("7", Address->PropValue(id, "BulkType", false)) << "outside the list: the number";
  EXPECT_EQ("", Address->GetShortName(id, "BulkType"));
  // This address is the only one made in the test, so the next key names nothing.
  EXPECT_EQ("", Address->PropValue(id + 1, "Street", false)) << "no such address";
  EXPECT_EQ("House", Address->PropTab(address::afHouse));
  // afCount is one past the last field; it and -1 are out of range and give an empty name, not a
  // failure.
  EXPECT_EQ("", Address->PropTab(address::afCount));
  EXPECT_EQ("", Address->PropTab(-1));
  EXPECT_EQ("Ленина", Address->GetValue(id, address::afStreet));
}

TEST_F(AddressTest, AbbreviationsAndCodesBelongToTheBookEntry) {
  // Two addresses share the street, so a change made through one can be looked for through the
  // other.
  const Integer first = Make({.Street = Lenina, .House = "1"});
  const Integer second = Make({.Street = Lenina, .House = "2"});
  Address->SetShortName(first, "Street", "пр-кт");
  EXPECT_EQ("пр-кт. Ленина, д.2", Address->AddressText(second)) << "every address of the street";
  EXPECT_NE(0, Book(address::AbbreviationsBookName)->IDFromName("пр-кт")) << "the new abbreviation is added";
  // A house has no abbreviation, so this write is dropped; the list at the end of the test shows
  // no стр in the book.
  Address->SetShortName(first, "House", "стр");
  // The sum of two positive keys plus one is above both, so it names no address.
  Address->SetShortName(first + second + 1, "Street", "наб");
  EXPECT_EQ(0, Book(address::AbbreviationsBookName)->IDFromName("наб")) << "no address: nothing added";

  Address->SetCode(first, "Street", "77");
  EXPECT_EQ("77", Address->GetCode(second, "Street"));
  EXPECT_EQ(77, Book("Улицы")->CodeFromID(Lenina));
  Address->SetCode(first, "Street", "семь");
  EXPECT_EQ("0", Address->GetCode(first, "Street")) << "a text that is no number sets 0";
  // A field that is no place answers with an empty code, which differs from the "0" of a place
  // whose code is not set.
  EXPECT_EQ("", Address->GetCode(first, "House"));
  EXPECT_EQ("", Address->GetCode(first + second + 1, "Street"));

  qrv::TAnsiStrings list;
  Address->ListOfValues("Street", &list);
  // The two streets from SetUp; the list carries each entry's key beside its name.
  ASSERT_EQ(2, list.Count());
  EXPECT_EQ("Ленина", list.Strings(0));
  EXPECT_EQ(Lenina, list.GetObjectValue(0));
  // The same list is passed again while it still holds the streets, so a count of 0 shows it was
  // cleared and not just left alone.
  Address->ListOfValues("House", &list);
  EXPECT_EQ(0, list.Count()) << "a text field has no list; the list is emptied";
  Address->ListOfShortNames("", &list);
  std::vector<AnsiString> abbreviations;
  for (Integer i = 0; i < list.Count(); ++i) {
    abbreviations.push_back(list.Strings(i));
    EXPECT_EQ(Book(address::AbbreviationsBookName)->IDFromName(list.Strings(i)), list.GetObjectValue(i));
  }
  // The order is that of adding: the four from SetUp, then пр-кт. Neither стр nor наб is here, as
  // both writes were refused.
  EXPECT_EQ((std::vector<AnsiString>{"обл", "г", "ул", "п", "пр-кт"}), abbreviations);
}

TEST_F(AddressTest, WritesCreateKeepAndClear) {
  const Integer before = RowCount();
  EXPECT_EQ(0, Address->CheckValue(0, "House", AnsiString())) << "an empty text creates nothing";
  // The key comes back as given even though no address 55 exists: with an empty text the record is
  // not looked for or made.
  EXPECT_EQ(55, Address->CheckValue(55, "House", AnsiString()));
  EXPECT_EQ(before, RowCount());

  const Integer id = Address->CheckValue(0, "House", "7");
  EXPECT_GT(id, 0);
  EXPECT_EQ(id, Address->CheckValue(id, "FlatNo", "12"));
  EXPECT_EQ(id, Address->CheckValue(id, "Street", "Новая")) << "a new street name";
  const Integer street = Book("Улицы")->IDFromName("Новая");
  EXPECT_NE(0, street) << "a name is added to its book";
  EXPECT_EQ(std::to_string(street), Data("select Street from Address where ID = " + std::to_string(id)));
  // The integer form takes -1 as the sign to clear. The column becomes null, not 0, which the
  // query shows as an empty text.
  EXPECT_EQ(id, Address->CheckValue(id, "Street", -1));
  EXPECT_EQ("", Data("select Street from Address where ID = " + std::to_string(id))) << "-1 clears";
  EXPECT_EQ(id, Address->CheckValue(id, "NoSuchField", "x")) << "the record is kept";

  // The key is never written through a value name.
  EXPECT_EQ(id, Address->CheckValue(id, "ID", "999"));
  EXPECT_EQ(id, Address->CheckValue(id, "ID", 999));
  EXPECT_EQ("0", Data("select count(*) from Address where ID = 999"));

  Address->DeleteAddress(id);
  EXPECT_EQ("<none>", Columns(id));
  // A key that no longer names a record is treated like 0: a new address is made under a new key,
  // so callers must keep the returned one.
  const Integer again = Address->CheckValue(id, "House", "8");
  EXPECT_NE(id, again) << "a deleted address is made anew";
  // A negative key makes an address too, and the kind 0 counts as a value to write, unlike an
  // empty text.
  const Integer made = Address->CheckValue(-3, "BulkType", 0);
  EXPECT_GT(made, again);
  // Three addresses were made and one deleted, which leaves two more than at the start.
  EXPECT_EQ(before + 2, RowCount());
  Address->DeleteAddress(made + 100);
  // SetValue returns no key, so it could not tell the caller of a new record; for address 0 it
  // writes nothing, where CheckValue would make one.
  Address->SetValue(0, address::afHouse, "9");
  EXPECT_EQ(before + 2, RowCount()) << "SetValue of address 0 writes nothing";
  Address->SetValue(again, address::afHouse, "9");
  EXPECT_EQ("д.9", Address->AddressText(again));
}

TEST_F(AddressTest, CopiesAreNewOrFillTheEmptyValues) {
  Integer source = Make({Russia, 0, 0, 0, Odintsovo, Lenina, "5", "2", "", "", 1});
  source = Address->CheckValue(source, "IsShared", 1);
  source = Address->CheckValue(source, "Phone", "123-45-67");
  // The target is passed by reference: 0 asks for a new record and receives its key, while an
  // existing key is kept and its record filled.
  Integer copy = 0;
  Address->CopyAddress(source, copy);
  ASSERT_GT(copy, source);
  EXPECT_EQ(Columns(source), Columns(copy)) << "every column but the key";

  Integer target = Make({.City = Zvenigorod, .FlatNo = "10"});
  Integer into = target;
  Address->CopyAddress(source, into);
  EXPECT_EQ(target, into);
  // The target had the city and flat 10, which stay. Country, street, house and building come from
  // the source, and so does the kind 1, because the target's was null; hence стр.2.
  EXPECT_EQ("Россия, г. Звенигород, ул. Ленина, д.5, стр.2, кв.10", Address->AddressText(target))
      << "filled values are kept, empty ones taken";

  struct TCase {
    const char* What;
    Integer From;
    Integer To;
    Integer Answer;
  };
  const Integer rows = RowCount();
  // Without a usable source the target becomes 0, even when 5 was passed. A target that names no
  // address keeps its key and nothing is made, whereas the script's copy function makes a new
  // record.
  const TCase cases[] = {{"no source", 0, 0, 0},
                         {"a negative source", -1, 5, 0},
                         {"a missing source", target + 100, 0, 0},
                         {"a target that names no address", source, target + 100, target + 100}};
  for (const TCase& c : cases) {
    // CopyAddress writes to its second argument, so a changeable copy of the case's value is
    // passed.
    Integer to = c.To;
    Address->CopyAddress(c.From, to);
    EXPECT_EQ(c.Answer, to) << c.What;
  }
  EXPECT_EQ(rows, RowCount());
}

TEST_F(AddressTest, SharedAddressesAreFoundByTheirSixPlaces) {
  // The places go as country, region, district, city, settlement, street, with 0 for one that is
  // not given.
  const Integer first = Address->GetSharedAddress(Russia, MoscowRegion, 0, Odintsovo, 0, Lenina);
  EXPECT_EQ("1", Data("select IsShared from Address where ID = " + std::to_string(first)));
  EXPECT_EQ(first, Address->GetSharedAddress(Russia, MoscowRegion, 0, Odintsovo, 0, Lenina));
  EXPECT_NE(first, Address->GetSharedAddress(Russia, MoscowRegion, 0, Odintsovo, 0, Sadovaya));
  // Written elsewhere: a plain address of the same places, a shared one
  // whose district is 0 rather than null, and a second shared one.
  const Integer next = std::stoi(Data("select max(ID) from Address")) + 1;
  System->ExecQuickQuery("insert into Address (ID, Country, Region, City, Street) values (" + std::to_string(next) +
                         ", " + std::to_string(Russia) + ", " + std::to_string(MoscowRegion) + ", " +
                         std::to_string(Zvenigorod) + ", " + std::to_string(Lenina) + ")");
  System->ExecQuickQuery("insert into Address (ID, Country, District, City, IsShared) values (" +
                         std::to_string(next + 1) + ", " + std::to_string(Russia) + ", 0, " +
                         std::to_string(Zvenigorod) + ", 0)");
  System->ExecQuickQuery("insert into Address (ID, Country, City, IsShared) values (" + std::to_string(next + 2) +
                         ", " + std::to_string(Russia) + ", " + std::to_string(Zvenigorod) + ", 1)");
  // The sequence moves past the three rows written by hand; otherwise an address made later could
  // get a key they already use. ReopenData then lets the module see rows that were inserted behind
  // its back.
  System->ResetSequence("Address", next + 10);
  Address->ReopenData();
  // Rows next + 1 and next + 2 both fit, the first with district 0 and the second with a null one,
  // and the higher key wins.
  EXPECT_EQ(next + 2, Address->GetSharedAddress(Russia, 0, 0, Zvenigorod, 0, 0))
      << "the highest key; 0 matches null and 0; IsShared 0 still counts as shared";
  // These are exactly the places of row next, but its IsShared is null, so it is passed over and a
  // new address is made.
  const Integer made = Address->GetSharedAddress(Russia, MoscowRegion, 0, Zvenigorod, 0, Lenina);
  EXPECT_NE(next, made) << "a plain address is never shared";
  // A shared address changed into another one's places is found there.
  Address->CheckValue(made, "Street", Sadovaya);
  EXPECT_EQ(made, Address->GetSharedAddress(Russia, MoscowRegion, 0, Zvenigorod, 0, Sadovaya));
  Address->DeleteAddress(made);
  // After the deletion the same places must lead to a new record and not to the key found a moment
  // ago.
  EXPECT_NE(made, Address->GetSharedAddress(Russia, MoscowRegion, 0, Zvenigorod, 0, Sadovaya));
}

TEST_F(AddressTest, PackagesWriteRowsByKey) {
  const Integer existing = Make({.House = "1"});
  qrv::TXMLNodes package("Package");
  // The node bears the table's name, and the true makes it when it is not there.
  qrv::TXMLNodes* rows = package.NodeByName("address", true);
  qrv::TXMLNodes* changed = rows->CreateNode("Row");
  changed->SetIntVal("Key", existing);
  changed->SetValue("House", "2");
  changed->SetValue("Street", "Полевая");
  // An ID among the values must not move the row to another key; the count for 999 below checks
  // that.
  changed->SetValue("ID", "999");
  qrv::TXMLNodes* added = rows->CreateNode("Row");
  added->SetValue("FlatNo", "4");
  added->SetValue("RegDate", "03.04.2024");
  // This key lies above every one made so far, so it names no row when the package is read.
  qrv::TXMLNodes* stale = rows->CreateNode("Row");
  stale->SetIntVal("Key", existing + 100);
  stale->SetValue("House", "3");
  EXPECT_TRUE(Address->PackageUpdate(nullptr, qrv::NodeInterface(&package).Get()));

  EXPECT_EQ(existing, changed->GetIntVal("Key"));
  EXPECT_EQ(" Полевая, д.2", Address->AddressText(existing)) << "a new street has no abbreviation";
  EXPECT_EQ("0", Data("select count(*) from Address where ID = 999")) << "a package names its row only by Key";
  // The package is changed in place: the caller learns the new keys from the Key of its own nodes
  // after the update.
  const auto key = static_cast<Integer>(added->GetIntVal("Key"));
  EXPECT_GT(key, existing) << "a new row's key is written back";
  EXPECT_EQ("кв.4", Address->AddressText(key));
  EXPECT_EQ("03.04.2024", Address->PropValue(key, "RegDate", false));
  EXPECT_NE(existing + 100, stale->GetIntVal("Key")) << "a key that names no row makes a new one";
  EXPECT_EQ("д.3", Address->AddressText(static_cast<Integer>(stale->GetIntVal("Key"))));

  qrv::TXMLNodes none("Package");
  // A package without a node for the address table gives false, the same answer as no package at
  // all.
  none.NodeByName("persons", true);
  EXPECT_FALSE(Address->PackageUpdate(nullptr, qrv::NodeInterface(&none).Get()));
  EXPECT_FALSE(Address->PackageUpdate(nullptr, nullptr));
}

TEST_F(AddressTest, TheInterfaceSlotsReachTheModule) {
  TComPtr<qrv::IAddress> itf = Itf();
  ASSERT_TRUE(itf);
  // The numbers at the line ends are the slots; the calls reach 0 to 6 once or more each, in the
  // order the data needs and not in slot order.
  const Integer id = itf->CreateAddress();                                    // 1
  EXPECT_EQ(id, itf->SetAddressValue(id, "House", "5"));                     // 4
  // The name matches the street from SetUp, so its entry with ул is used and the text begins with
  // the abbreviation.
  EXPECT_EQ(id, itf->SetAddressValue(id, "Street", "Ленина"));
  EXPECT_EQ("ул. Ленина, д.5", itf->GetAddressText(id));                     // 0
  EXPECT_EQ("5", itf->GetAddressValue(id, "House"));                         // 3
  Integer copy = 0;
  itf->CopyAddress(id, copy);                                                // 5
  EXPECT_EQ("ул. Ленина, д.5", itf->GetAddressText(copy));
  EXPECT_NE(AnsiString::npos, ValuesOf(itf.Get(), copy).find("House=5/\n"));  // 6
  itf->DeleteAddress(copy);                                                  // 2
  EXPECT_EQ("", itf->GetAddressText(copy));
}

TEST_F(AddressTest, AllValuesWithAndWithoutTheClassifier) {
  Integer id = Make({Russia, MoscowRegion, 0, 0, Odintsovo, Lenina, "5"});
  id = Address->CheckValue(id, "RegDate", static_cast<Integer>(plat::EncodeDate(2024, 2, 1)));
  // A code other than 0 on the street lets the expected text tell the code from the key beside it.
  Book("Улицы")->SetIDCode(Lenina, 12);
  const AnsiString lenina = std::to_string(Lenina), russia = std::to_string(Russia);
  // A place is written as name/abbreviation;level;code;key, and the other fields as
  // value/abbreviation. An unset place has code 0 and an empty key. The levels are the numbers of
  // the script's constants, such as 5005 for the country, and the date is in its JSON form.
  const AnsiString expected =
      "Country=Россия/;5005;0;" + russia + "\nRegion=Московская/обл;5006;0;" + std::to_string(MoscowRegion) +
      "\nDistrict=/;5007;0;\nCommunity=/;5010;0;\nCity=Одинцово/г;5001;0;" + std::to_string(Odintsovo) +
      "\nStreet=Ленина/ул;5000;12;" + lenina +
      "\nHouse=5/\nBulkNo=/\nFlatNo=/\nClassificator=/\nPostIndex=/\nCodeNo=/\nPhone=/\nEMail=/\nIsShared=/\n"
      "BulkType=Корпус/корп.\nOKATD=/\nRegDate=2024-02-01/\nOfficeNo=/\n";
  EXPECT_EQ(expected, ValuesOf(Address, id, true));

  // A street code from the classifier names the street while the
  // classifier's base is in use.
  Fake->Streets["50000001000000100"] = {"Московская", "ул"};
  id = Address->CheckValue(id, "Classificator", "5000000100000010000");
  EXPECT_TRUE(Address->UsingKladrSystem());
  // The name and abbreviation come from the classifier, but the code 12 and the key are still
  // those of the book entry, so the stored street is not changed.
  EXPECT_NE(AnsiString::npos, ValuesOf(Address, id).find("Street=Московская/ул;5000;12;" + lenina + "\n"));
  // With 13 digits the code stops before the street part, and the book's name is shown again.
  id = Address->CheckValue(id, "Classificator", "5000000100000");
  EXPECT_NE(AnsiString::npos, ValuesOf(Address, id).find("Street=Ленина/ул;")) << "an object code names no street";
  id = Address->CheckValue(id, "Classificator", "5000000100000010000");
  // The base is marked empty before the restart, and the full street code is stored again first,
  // so a return to the book's name can only be due to the base.
  Fake->Base = false;
  Restart();
  EXPECT_FALSE(Address->UsingKladrSystem());
  EXPECT_NE(AnsiString::npos, ValuesOf(Address, id).find("Street=Ленина/ул;")) << "an empty base is not used";

  // The first line is 17 characters long with its line end. The code is empty here, not the 0 that
  // an existing address shows for an unset place.
  EXPECT_EQ("Country=/;5005;;\n", ValuesOf(Address, id + 100).substr(0, 17)) << "no address: no values, no keys";
}

// Before the table opens, the configured widths of House, FlatNo and BulkNo.
TEST_F(AddressTest, ConfiguredWidthsCutTheTexts) {
  qrv::TRegistryHelper helper(Project.Get());
  ASSERT_TRUE(helper.OpenPath("Метаданные\\Таблицы\\Размеры полей\\Address", qrv::ISystemRegistry::IID));
  // The widths are written before Restart because they take effect when the table opens.
  helper.WriteInteger("House", 12);
  helper.WriteInteger("BulkNo", -4);
  Restart();
  EXPECT_EQ(12, Address->Field(address::afHouse)->FieldSize());
  // The -4 is ignored and the width stays 16, the same as for FlatNo, which has no setting.
  EXPECT_EQ(16, Address->Field(address::afBulkNo)->FieldSize()) << "only a positive width counts";
  EXPECT_EQ(16, Address->Field(address::afFlatNo)->FieldSize());
  const Integer id = Address->CheckValue(0, "House", "12345678901234567890");
  // Twenty digits are cut to the configured 12, both in the value the module answers with and in
  // the column.
  EXPECT_EQ("123456789012", Address->PropValue(id, "House", false));
  EXPECT_EQ("123456789012", Data("select House from Address where ID = " + std::to_string(id)));
}

TEST_F(AddressTest, HostileValuesAreKeptInTheirPlaces) {
  // A text of 1,048,576 characters, far beyond any width used in this test.
  const AnsiString huge(1 << 20, 'Щ');
  Integer id = Address->CheckValue(0, "House", huge);
  id = Address->CheckValue(id, "Street", huge);
  id = Address->CheckValue(id, "Phone", huge);
  id = Address->CheckValue(id, "Classificator", "'; drop table Address; --");
  id = Address->CheckValue(id, "FlatNo", "1' or '1'='1");
  EXPECT_EQ(AnsiString(8, 'Щ'), Address->PropValue(id, "House", false)) << "cut to the column";
  // The second address is given the full name again. It must be cut the same way before the
  // lookup, or the entry stored under the short name would not be found.
  EXPECT_EQ(Address->PropValue(id, "Street", false), Address->PropValue(Address->CheckValue(0, "Street", huge),
                                                                        "Street", false))
      << "a long street name finds the entry it was stored as";
  EXPECT_LE(Address->PropValue(id, "Phone", false).size(), 16u);
  // The quote is kept as plain text and the value is cut at 19 characters, in the middle of a
  // word.
  EXPECT_EQ("'; drop table Addre", Address->PropValue(id, "Classificator", false)) << "19 characters";
  // The quotes come back unchanged from the table, so they did not end the text in the statement
  // that wrote it.
  EXPECT_EQ("1' or '1'='1", Data("select FlatNo from Address where ID = " + std::to_string(id)));
  // After the restart the value must match what was answered before, which shows that the cut was
  // not made in memory alone.
  Restart();
  EXPECT_EQ(AnsiString(8, 'Щ'), Address->PropValue(id, "House", false)) << "as stored";
}

}  // namespace

namespace {

using namespace addresstest;

// The library as a configuration loads it: IAddress bound through the
// registration file makes the address module of Address.so, which binds
// the classifier module of the same library and the reference books.
TEST_F(TAddressFixture, TheLibraryIsBoundThroughTheRegistrationFile) {
  UseKladrServer();
  qrv::TRegistryHelper helper(Project.Get());
  ASSERT_TRUE(helper.OpenPath(BookBindings, qrv::IConfigRegistry::IID));
  helper.WriteInteger(address::AbbreviationsBookName, 2211);
  TComPtr<qrv::IAddress> addresses = Bind<qrv::IAddress>();
  ASSERT_TRUE(addresses);
  // Address 0 makes the record, and the next call adds to it under the returned key.
  const Integer id = addresses->SetAddressValue(0, "Street", "Ленина");
  EXPECT_EQ(id, addresses->SetAddressValue(id, "House", "5"));
  // The street is new to its book and has no abbreviation, so the text opens with the blank of the
  // street's step.
  EXPECT_EQ(" Ленина, д.5", addresses->GetAddressText(id));
  TComPtr<address::IKladr> kladr = Bind<address::IKladr>();
  ASSERT_TRUE(kladr);
  // An empty base counts as none, although the next check finds its table in place.
  EXPECT_FALSE(kladr->KladrBaseExists()) << "the tables are made, and empty";
  EXPECT_TRUE(KladrBase->ObjectExists(address::KladrObjectsTable, dbgate::otTable));
}

}  // namespace
