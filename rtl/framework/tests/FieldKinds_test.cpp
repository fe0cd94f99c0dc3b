/*
 * Checks how the field kinds turn stored values into edit text, display text, numbers and sort
 * order, and back again. The first fixture needs no services: it has one record in a free-standing
 * data manager and passes no session context. The second places the manager under a module of a
 * fake project, so that fields can resolve names through their owner or the context, and keeps
 * several records for comparisons. In both, a field whose value is stored is added before the
 * manager is opened and its records are created.
 */
#include "FieldKinds.h"

#include "CompactFloat.h"
#include "DataMan.h"
#include "FakeConfigurator.h"
#include "ParamFixture.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "PrintAnsi.h"

#include <gtest/gtest.h>

namespace {

using namespace qrv;
using plat::Integer;

// One record of a data manager that carries the field under test.
class FieldKindsTest : public testing::Test {
 protected:
  // The field is constructed without an owner and then joined to the manager's collection, after
  // it has its name. Tests use the returned pointer but don't free it.
  template <class T>
  T* Add(const char* name) {
    auto* field = plat::Construct<T>(nullptr);
    field->SetFieldName(name);
    field->SetDataFields(Dm->DataFields());
    return field;
  }
  // Call this after the last Add of a field that will hold values. A test that looks at field
  // properties alone can skip it, and Rec then stays null.
  void Open() {
    Dm->Open();
    Rec = Dm->Relation()->InitRecord(false);
  }
  // The record is given back here because the manager is still alive; it is destroyed later,
  // together with the fixture's members.
  void TearDown() override {
    if (Rec) Dm->Relation()->DoneRecord(Rec);
  }
  // The null context means that these texts must come from the field and the record alone.
  AnsiString Edit(TDataField* field) { return field->GetText(Rec, nullptr); }
  AnsiString Shown(TDataField* field) { return field->GetDisplayText(Rec, nullptr); }

  plat::TOwned<TDataManager> Dm{plat::Construct<TDataManager>()};
  void* Rec = nullptr;
};

TEST_F(FieldKindsTest, StorageTypesOfTheKinds) {
  struct Case {
    TDataField* Field;
    Byte Type;
  };
  // Building the list already adds the fields, and their names must differ because two are looked
  // up by name below. Several kinds share a storage type: a yes/no field is a smallint, a pick
  // list an integer, and money a float.
  for (Case c : {Case{Add<TIntegerDataField>("a"), plat::ftInteger}, Case{Add<TSmallIntDataField>("b"), plat::ftSmallint},
                 Case{Add<TAutoIncDataField>("c"), plat::ftAutoInc}, Case{Add<TFloatDataField>("d"), plat::ftFloat},
                 Case{Add<TStringDataField>("e"), plat::ftString}, Case{Add<TWordBoolField>("f"), plat::ftSmallint},
                 Case{Add<TBlobDataField>("g"), plat::ftBlob}, Case{Add<TTimeDataField>("h"), plat::ftDateTime},
                 Case{Add<TListField>("i"), plat::ftInteger}, Case{Add<TUnitMoneyField>("j"), plat::ftFloat}})
    EXPECT_EQ(c.Field->FieldType(), c.Type) << c.Field->FieldName();
  EXPECT_EQ(static_cast<TDataField*>(Dm->FindField("d"))->Alignment(), taRightJustify);
  // This kind keeps its time in a float, yet it aligns left like the date-time field and not right
  // like a number.
  EXPECT_EQ(Add<TSimpleTimeField>("k")->Alignment(), taLeftJustify);
  EXPECT_EQ(static_cast<TDataField*>(Dm->FindField("h"))->Alignment(), taLeftJustify);
}

TEST_F(FieldKindsTest, YesNoWords) {
  auto* field = Add<TWordBoolField>("Flag");
  Open();
  EXPECT_ANSI_EQ(Shown(field), "") << "a null field";
  struct Case {
    const char* Text;
    Integer Stored;
  };
  // The accepted words work in Russian and English and as a digit. Text that isn't recognised,
  // such as "x", is stored as 0 and not refused.
  for (Case c : {Case{"д", 1}, Case{"Да", 1}, Case{"1", 1}, Case{"yes", 1}, Case{"нет", 0}, Case{"0", 0}, Case{"x", 0}}) {
    field->SetText(Rec, nullptr, c.Text);
    EXPECT_EQ(field->GetAsInteger(Rec), c.Stored) << c.Text;
    EXPECT_ANSI_EQ(Shown(field), c.Stored ? "Да" : "Нет") << c.Text;
  }
  // Empty text makes the field null instead of 0, so "no answer" stays distinct from "Нет".
  field->SetText(Rec, nullptr, "");
  EXPECT_TRUE(field->IsNull(Rec));
}

TEST_F(FieldKindsTest, DayNumbersKeepTheirYearsNearToday) {
  auto* field = Add<TIntDateField>("Day");
  Open();
  EXPECT_TRUE(field->IsDate());
  EXPECT_ANSI_EQ(Shown(field), "");
  // The expected year is computed at run time, since the field replaces a far-off year with the
  // current one.
  const AnsiString year = std::to_string(plat::CurrentYear());
  struct Case {
    const char* Text;
    AnsiString Shown;
  };
  // A day past the end of its month moves back to the last one: February 2024 has 29 days, so the
  // 31st becomes the 29th. For 1800 and 2990 the day and month are kept and only the year is
  // replaced; 10 May exists in every year, so the result never needs clamping.
  for (const Case& c : {Case{"15.03.2024", "15.03.2024"}, Case{"31.02.2024", "29.02.2024"},
                        Case{"10.05.1800", "10.05." + year}, Case{"10.05.2990", "10.05." + year}}) {
    field->SetText(Rec, nullptr, c.Text);
    EXPECT_ANSI_EQ(Shown(field), c.Shown) << c.Text;
  }
  // Day number 0 is shown as empty, the same as a null field.
  field->SetAsInteger(Rec, 0);
  EXPECT_ANSI_EQ(Shown(field), "");
}

TEST_F(FieldKindsTest, DateTimesInFloats) {
  auto* field = Add<TSimpleTimeField>("At");
  Open();
  // Both ends count as "no date": zero and the very large number display as empty text.
  for (double empty : {0.0, 9999999999.0}) {
    field->SetAsFloat(Rec, empty);
    EXPECT_ANSI_EQ(Shown(field), "") << empty;
  }
  field->SetText(Rec, nullptr, "15.03.2024 10:30");
  EXPECT_FALSE(Shown(field).empty());
  // The display format is left open above. Here both sides are reduced to day numbers, so the
  // 10:30 doesn't matter and the date alone is compared.
  EXPECT_EQ(DateToIntDate(field->GetAsFloat(Rec)), DateToIntDate(plat::EncodeDate(2024, 3, 15)));
}

TEST_F(FieldKindsTest, RatesInHundredths) {
  auto* field = Add<TIntegerRateField>("Rate");
  Open();
  struct Case {
    Integer Stored;
    const char* Text;
  };
  // The integer holds hundredths: 12345 reads as 123,45. A whole rate loses its decimals (12300
  // gives "123"), a small negative one keeps its sign and leading zero, and 0 gives empty text.
  for (Case c : {Case{12345, "123,45"}, Case{12300, "123"}, Case{-5, "-0,05"}, Case{0, ""}}) {
    field->SetAsInteger(Rec, c.Stored);
    EXPECT_ANSI_EQ(field->GetAsAnsiStr(Rec), c.Text) << c.Stored;
  }
  field->SetAsAnsiStr(Rec, "12,5");
  EXPECT_EQ(field->GetAsInteger(Rec), 1250);
  // Precision past two decimals is lost on writing: 3.14159 is stored as 314 and reads back as
  // 3.14.
  field->SetAsFloat(Rec, 3.14159);
  EXPECT_EQ(field->GetAsInteger(Rec), 314);
  EXPECT_DOUBLE_EQ(field->GetAsFloat(Rec), 3.14);
}

TEST_F(FieldKindsTest, EscapedLineBreaks) {
  auto* field = Add<TSlashField>("Note");
  field->SetFieldSize(40);
  Open();
  // The edit text carries a backslash and the letter n as two characters. They are stored as a
  // real CR LF pair, which the display text shows and the edit text turns back into the escape.
  field->SetText(Rec, nullptr, "one\\ntwo");
  EXPECT_ANSI_EQ(field->GetAsString(Rec), "one\r\ntwo");
  EXPECT_ANSI_EQ(Edit(field), "one\\ntwo") << "the edit text is escaped";
  EXPECT_ANSI_EQ(Shown(field), "one\r\ntwo");
  field->SetText(Rec, nullptr, "plain");
  EXPECT_ANSI_EQ(field->GetAsString(Rec), "plain");
}

TEST_F(FieldKindsTest, MoneyAndQuantitiesInTheirUnits) {
  auto* money = Add<TUnitMoneyField>("Sum");
  auto* quantity = Add<TUnitQuantityField>("Qty");
  Open();
  // Money is stored in hundredths, so 123,45 becomes 12345. Quantities are stored in
  // ten-thousandths, so 1,5 becomes 15000, and are displayed with three decimals.
  money->SetText(Rec, nullptr, "123,45");
  EXPECT_DOUBLE_EQ(money->GetAsFloat(Rec), 12345);
  EXPECT_ANSI_EQ(Edit(money), "123,45");
  quantity->SetText(Rec, nullptr, "1,5");
  EXPECT_DOUBLE_EQ(quantity->GetAsFloat(Rec), 15000);
  EXPECT_ANSI_EQ(Shown(quantity), "1,500");
  money->SetText(Rec, nullptr, "");
  EXPECT_TRUE(money->IsNull(Rec));
}

TEST_F(FieldKindsTest, PickListsOfOneItem) {
  auto* field = Add<TListField>("Kind");
  Open();
  // These lookups must come before the items are added: they pin the answers of an empty text and
  // 0 when there is nothing to search.
  EXPECT_ANSI_EQ(field->StringFromID(1, nullptr, -1, 0), "") << "no list";
  EXPECT_EQ(field->IDFromString("b", nullptr), 0);
  for (const char* item : {"a", "b", "c"}) field->PickList()->Add(item);
  struct Case {
    const char* Text;
    Integer Stored;
    const char* Shown;
  };
  // The stored value is the item's index, found without regard to case, so "B" gives 1. A number
  // that is no item is stored as it is and shown as digits, while "-1" ends up as 0 and so shows
  // the first item.
  for (Case c : {Case{"b", 1, "b"}, Case{"7", 7, "7"}, Case{"-1", 0, "a"}, Case{"B", 1, "b"}}) {
    field->SetText(Rec, nullptr, c.Text);
    EXPECT_EQ(field->GetAsInteger(Rec), c.Stored) << c.Text;
    EXPECT_ANSI_EQ(Shown(field), c.Shown) << c.Text;
  }
  TXMLNodes info;
  // The field's description lists one node per item under "Values".
  field->GetFieldInfo(&info);
  EXPECT_EQ(info.NodeByName("Values", false)->Count(), 3);
  field->SetPickList(nullptr);
  EXPECT_FALSE(field->HasPickList());
}

TEST_F(FieldKindsTest, PickListsOfSeveralItems) {
  auto* field = Add<TListField>("Kinds");
  field->SetMultiValues(true);
  Open();
  TAnsiStrings items;
  // With several values the field is a bit mask. An item's object value gives its bit, and 0 means
  // that its index is used: "a" takes bit 0, "b" bit 5 and "c", at index 2, bit 2.
  items.AddObjectValue("a", 0);
  items.AddObjectValue("b", 5);
  items.AddObjectValue("c", 0);
  field->SetPickList(&items);
  field->SetText(Rec, nullptr, "a,b");
  EXPECT_EQ(field->GetAsInteger(Rec), (1 << 0) | (1 << 5));
  // The mask is 4 + 32 = 36. The text follows the order of the list, not of the bits, so "b" comes
  // before "c".
  field->SetAsInteger(Rec, (1 << 2) | (1 << 5));
  EXPECT_ANSI_EQ(Shown(field), "b,c");
}

}  // namespace

// ---- kinds whose values live in other services -----------------------------------

namespace {

using namespace paramtest;

// A data manager owned by the people module, so fields find the project
// through their owners; one record per value.
class ValueKindsTest : public ParamFixture {
 protected:
  // The base fixture goes first because the module and the project used here come from it. The
  // module gets its project before the manager is created with the module as owner; fields later
  // follow that chain to the project.
  void SetUp() override {
    ParamFixture::SetUp();
    People->InitItf(Project.Get());
    Dm = plat::Construct<TDataManager>(People.get());
  }
  // Teardown runs the other way: records go while their manager exists, then the module lets go of
  // the project, and the base fixture is taken down last.
  void TearDown() override {
    for (void* rec : Recs) Dm->Relation()->DoneRecord(rec);
    People->DoneItf();
    ParamFixture::TearDown();
  }
  template <class T>
  T* Add(const char* name) {
    auto* field = plat::Construct<T>(nullptr);
    field->SetFieldName(name);
    field->SetDataFields(Dm->DataFields());
    return field;
  }
  // Opens the manager with one record per value of the field.
  void Records(TDataField* field, std::initializer_list<Integer> values) {
    Dm->Open();
    for (Integer value : values) {
      Recs.push_back(Dm->Relation()->InitRecord(false));
      field->SetAsInteger(Recs.back(), value);
    }
  }
  // The sign of the comparison of the first two records.
  Integer Order(TDataField* field, TFieldCompareCache* cache, const char* params = "", bool down = false) {
    TDataCompareInfo info;
    info.Field = field;
    info.Params = params;
    info.Down = down;
    const Integer result = field->CompareRecords(Recs[0], Recs[1], &info, cache);
    // Only the sign is kept, so expectations don't depend on how large a difference the field
    // returns.
    return result < 0 ? -1 : result > 0 ? 1 : 0;
  }

  AnsiString Shown(TDataField* field) { return field->GetDisplayText(Recs[0], &Context); }

  TDataManager* Dm = nullptr;
  std::vector<void*> Recs;
};

TEST_F(ValueKindsTest, SortTablesOfTheKinds) {
  TFieldCompareCache cache(&Context);
  auto* list = Add<TListField>("Kind");
  for (const char* item : {"b", "a"}) list->PickList()->Add(item);
  Records(list, {0, 1});
  struct Case {
    const char* What;
    bool Cached, ClsValue;
    const char* Params;
    bool Down;
    Integer Order;
  };
  // Index 0 is "b" and index 1 is "a", so number order and text order disagree and each result
  // shows which was used. By number 0 < 1 gives -1; by text "b" > "a" gives 1. A class value sorts
  // by number until a parameter path is given.
  const Case cases[] = {
      {"no cache: stored numbers", false, false, "", false, -1},
      {"by text", true, false, "", false, 1},
      {"by text, descending", true, false, "", true, -1},
      {"class values by number", true, true, "", false, -1},
      {"class values with a path: by text", true, true, "x", false, 1},
      {"no cache, descending", false, false, "", true, 1},
  };
  for (const Case& c : cases) {
    list->SetIsClsValue(c.ClsValue);
    EXPECT_EQ(Order(list, c.Cached ? &cache : nullptr, c.Params, c.Down), c.Order) << c.What;
  }
  TDataCompareInfo info;
  EXPECT_ANSI_EQ(list->GetCachedText(0, &info, &cache), "b");
  // The list changes after the cache has learned "b" for 0. The cache keeps that answer, so one
  // that outlives a change of the list must be reset.
  list->PickList()->Put(0, "z");
  EXPECT_ANSI_EQ(list->GetCachedText(0, &info, &cache), "b") << "the cache answers a known value";
  EXPECT_ANSI_EQ(list->GetCachedText(0, nullptr, nullptr), "z");
}

TEST_F(ValueKindsTest, DaysSortByAParameterOfTheirDateObject) {
  // The day field looks for its date object under this class id, so the fake module answers for
  // it, with a text built from the arguments it received.
  Project->Modules.push_back({SystemClass_ABLLib, TComPtr<IInterface>(static_cast<IProjectModule*>(People.get()))});
  TFieldCompareCache cache(&Context);
  auto* day = Add<TIntDateField>("Day");
  // The pair is chosen to tell the orders apart: character by character "45000" comes before "9",
  // but by value it comes after.
  Records(day, {45000, 9});
  EXPECT_EQ(Order(day, &cache), 1) << "no path: the day numbers";
  EXPECT_EQ(Order(day, nullptr, "День"), 1) << "no cache: the day numbers";
  TDataCompareInfo info;
  info.Params = "День";
  EXPECT_ANSI_EQ(day->GetCachedText(45000, &info, &cache), "2400:45000:День:-1:0");
  EXPECT_EQ(Order(day, &cache, "День"), 1) << "digit runs compare by value";
  EXPECT_EQ(Order(day, &cache, "День", true), -1);
  // Without a path the module isn't involved and the text is the day number itself.
  info.Params.clear();
  EXPECT_ANSI_EQ(day->GetCachedText(45000, &info, &cache), "45000");
}

TEST_F(ValueKindsTest, ParameterValuesSortByTheirKind) {
  TFieldCompareCache cache(&Context);
  auto* value = Add<TParamObjectField>("Value");
  struct Case {
    Integer Type;
    TSortParamType Sort;
    Integer First, Second;
    Integer Order;
  };
  // 250 and 1000 are encoded so that their raw integers order the opposite way to the numbers.
  // Sorting as floats therefore gives -1 and as integers 1. In the same way 9 precedes 10 in
  // natural order but follows it as a string.
  const Integer small = DoubleToCompactFloat(250, 20, 32), large = DoubleToCompactFloat(1000, 20, 32);
  const Case cases[] = {
      {pdtCompact1, sptFloat, small, large, -1}, {pdtCompact1, sptInteger, small, large, 1},
      {pdtInteger, sptNatural, 9, 10, -1},       {pdtInteger, sptString, 9, 10, 1},
  };
  Dm->Open();
  Recs = {Dm->Relation()->InitRecord(false), Dm->Relation()->InitRecord(false)};
  for (const Case& c : cases) {
    // Reset comes before the kind changes; otherwise the sort data kept for 9 and 10 under one
    // kind could answer for the next.
    cache.Reset();
    value->SetParamObjType(c.Type);
    value->SetSortParamType(c.Sort);
    value->SetAsInteger(Recs[0], c.First);
    value->SetAsInteger(Recs[1], c.Second);
    EXPECT_EQ(Order(value, &cache), c.Order) << c.Type << " by " << static_cast<Integer>(c.Sort);
  }
}

TEST_F(ValueKindsTest, TheProjectComesFromTheOwnerOrFromOutside) {
  auto* book = Add<THandBookField>("Post");
  book->SetBookName("Должности");
  EXPECT_EQ(book->HandBookID(), 42) << "the owning module's project";
  auto* alone = plat::Construct<THandBookField>(nullptr);
  // This field joins no collection, so the test has to free it itself.
  std::unique_ptr<THandBookField, TFreeElement> hold(alone);
  alone->SetBookName("Должности");
  EXPECT_EQ(alone->HandBookID(), 3) << "no project: no book";
  EXPECT_ANSI_EQ(alone->StringFromID(2, &Context, -1, 0), "");
  EXPECT_EQ(alone->IDFromString("Кассир", &Context), 0);
  TAnsiStrings list;
  EXPECT_FALSE(alone->MatchList(&list, "", false));
  // The failed lookups above are not remembered: once a project is set, the same field finds the
  // book.
  alone->SetProject(Project.Get());
  EXPECT_EQ(alone->HandBookID(), 42);
  EXPECT_EQ(alone->Project().Get(), static_cast<IInterface*>(Project.Get()));
}

TEST_F(ValueKindsTest, ReferenceBookEntries) {
  auto* book = Add<THandBookField>("Post");
  book->SetBookName("Должности");
  Records(book, {2});
  EXPECT_ANSI_EQ(Shown(book), "Кассир");
  // Text that the book doesn't know is added to it, and the field stores the new entry's key, 4.
  book->SetText(Recs[0], &Context, "Повар");
  EXPECT_EQ(book->GetAsInteger(Recs[0]), 4) << "the book adds the entry";
  EXPECT_EQ(book->IDFromName("Директор"), 3);

  // The first function turns a field value into a book key and the second turns a key into a field
  // value. "Кассир" has key 2 and so yields 1002, while 1003 leads to key 3, "Директор".
  book->SetMixProcs([](Integer key) { return key - 1000; }, [](Integer key) { return key + 1000; });
  EXPECT_EQ(book->IDFromString("Кассир", &Context), 1002);
  EXPECT_ANSI_EQ(book->StringFromID(1003, &Context, -1, 0), "Директор");
  TAnsiStrings list;
  list.AddObjectValue("kept", 5);
  book->ListOfValues(&list, Recs[0], &Context);
  // One item was there already and the book adds four, including the new one. Index 2 is thus the
  // second entry of the book, key 2, listed as 1002.
  ASSERT_EQ(list.Count(), 5);
  EXPECT_EQ(list.GetObjectValue(0), 5) << "items already there are left alone";
  EXPECT_EQ(list.GetObjectValue(2), 1002);
  book->SetMixProcs(nullptr, nullptr);
  EXPECT_EQ(book->IDFromName("Директор"), 3);

  // Unbinding drops the book; the next use asks for it again.
  auto other = TComPtr<THandBookFake>(plat::Construct<THandBookFake>());
  other->Entries = {{2, "Сторож"}};
  Books->Posts = other;
  // The field still holds the book it resolved earlier, so the replacement stays unseen until it
  // is unbound.
  EXPECT_ANSI_EQ(book->StringFromID(2, &Context, -1, 0), "Кассир");
  book->BindSector(Dm, false);
  EXPECT_ANSI_EQ(book->StringFromID(2, &Context, -1, 0), "Сторож");
}

TEST_F(ValueKindsTest, GUIDsByReference) {
  TComPtr<qrvtest::TFakeConfigurator> configurator(plat::Construct<qrvtest::TFakeConfigurator>());
  Project->Interfaces[IConfigurator::IID] = TComPtr<IInterface>(configurator.Get());
  auto* field = Add<TRefGUIDField>("Class");
  const AnsiString people = plat::GUIDToString(CLSID_People);
  // The GUID gets number 1 and that number leads back to the same text. 0 stands for no GUID,
  // which is also what malformed and empty texts give.
  EXPECT_EQ(field->IDFromString(people, &Context), 1);
  EXPECT_ANSI_EQ(field->StringFromID(1, &Context, -1, 0), people);
  EXPECT_ANSI_EQ(field->StringFromID(0, &Context, -1, 0), "");
  EXPECT_EQ(field->IDFromString("{not a guid}", &Context), 0);
  EXPECT_EQ(field->IDFromString("", &Context), 0);
}

TEST_F(ValueKindsTest, ObjectsOfAnotherModule) {
  auto* person = Add<TPrjTypeField>("Person");
  // The tag carries the object type and the GUID names the module to ask; a lookup needs both.
  person->SetTag(otPerson);
  person->SetStrGUID(plat::GUIDToString(CLSID_People));
  person->SetObjectNameFlag(onfShortName);
  EXPECT_TRUE(person->GUID() == CLSID_People);
  Records(person, {2, 0});
  EXPECT_ANSI_EQ(person->GetDisplayText(Recs[0], &Context), "Петров");
  EXPECT_EQ(People->LastFlags, onfShortName);
  EXPECT_ANSI_EQ(person->GetText(Recs[0], &Context), "Петров");
  // The edit text asks for its own name form and ignores the flag set on the field, which applies
  // to the display text.
  EXPECT_EQ(People->LastFlags, onfEditText);
  EXPECT_ANSI_EQ(person->GetText(Recs[0], nullptr), "") << "no context";

  person->SetText(Recs[1], &Context, "Сидоров");
  EXPECT_EQ(person->GetAsInteger(Recs[1]), 3);
  // The module answers -1 for an unknown name, and the field then leaves the stored 3 alone.
  person->SetText(Recs[1], &Context, "никто");
  EXPECT_EQ(person->GetAsInteger(Recs[1]), 3) << "-1 keeps the value";
  person->SetText(Recs[1], nullptr, "12");
  EXPECT_EQ(person->GetAsInteger(Recs[1]), 12) << "without a context the text is stored as it is";
  EXPECT_EQ(person->IDFromString("Иванов", &Context), 1);
  EXPECT_EQ(person->IDFromString("Иванов", nullptr), -1);
  EXPECT_ANSI_EQ(person->StringFromID(1, nullptr, -1, 0), "");
  TAnsiStrings list;
  person->ListOfValues(&list, Recs[0], &Context);
  EXPECT_EQ(list.Count(), 3);

  person->SetProject(Project.Get());
  EXPECT_TRUE(person->IsClsValue()) << "the module orders the type by number (option 4)";
  People->Options = 1;
  // The module's options are read again here: 1 doesn't contain option 4, so the field no longer
  // sorts by number.
  person->InitFieldParams();
  EXPECT_FALSE(person->IsClsValue());
  EXPECT_EQ(person->ObjectOptions(), 1);
  EXPECT_FALSE(person->IsDate());

  TDataCompareInfo info;
  info.Params = "Отдел";
  TFieldCompareCache cache(&Context);
  EXPECT_ANSI_EQ(person->GetCachedText(2, &info, &cache), "300:2:Отдел:-1:0");

  // The hook changes the type for a single lookup through its reference argument. The tag still
  // says person, but 20 is now looked up as a department.
  person->OnCheckObjectInfo = [](TDataField*, const void*, TSessionContext*, TGUID&, Integer& objType) {
    objType = otDepartment;
  };
  person->SetAsInteger(Recs[0], 20);
  EXPECT_ANSI_EQ(person->GetDisplayText(Recs[0], &Context), "Кадры") << "the record names another type";
  person->SetStrGUID("");
  EXPECT_TRUE(person->GUID() == TGUID{});
  EXPECT_ANSI_EQ(person->GetDisplayText(Recs[0], &Context), "20") << "no module: the stored value";
}

TEST_F(ValueKindsTest, ParameterValueFields) {
  auto* value = Add<TParamObjectField>("Value");
  EXPECT_EQ(value->ParamObjType(), -1);
  value->SetParamObjType(otPerson);
  value->SetIdentifier(plat::GUIDToString(CLSID_People));
  value->SetObjectNameFlag(onfShortName);
  Records(value, {2});
  EXPECT_ANSI_EQ(Shown(value), "Петров");
  EXPECT_EQ(People->LastFlags, onfShortName);
  value->SetText(Recs[0], &Context, "Сидоров");
  EXPECT_EQ(value->GetAsInteger(Recs[0]), 3);
  EXPECT_EQ(value->IDFromString("Иванов", &Context), 1);
  // An explicit flag and date are handed on to the module, in place of the field's own short-name
  // flag.
  EXPECT_ANSI_EQ(value->StringFromID(1, &Context, onfEditText, 45000), "Иванов");
  EXPECT_EQ(People->LastUsedDate, 45000);
  value->SetText(Recs[0], &Context, "");
  EXPECT_TRUE(value->IsNull(Recs[0]));

  value->OnCheckParamObjectInfo = [](TDataField*, const void*, TSessionContext*, TParamObjectInfo& info) {
    info.DataType = otDepartment;
  };
  EXPECT_ANSI_EQ(value->StringFromID(10, &Context, -1, 0), "Бухгалтерия");
  // The hook is removed before the type changes below, as it would go on forcing the department
  // type.
  value->OnCheckParamObjectInfo = nullptr;

  value->SetParamObjType(pdtListItem);
  TAnsiStrings items;
  items.AddObjectValue("a", 0);
  items.AddObjectValue("b", 0);
  value->SetPickList(&items);
  value->SetText(Recs[0], nullptr, "b");
  EXPECT_EQ(value->GetAsInteger(Recs[0]), 1);
  EXPECT_ANSI_EQ(Shown(value), "b");
  TXMLNodes info;
  value->GetFieldInfo(&info);
  EXPECT_EQ(info.NodeByName("Values", false)->Count(), 2);
  // Unlike a plain list field, this one still has a list after null is set, so test its count and
  // not HasPickList.
  value->SetPickList(nullptr);
  EXPECT_TRUE(value->HasPickList()) << "emptied, not dropped";
  EXPECT_EQ(value->PickList()->Count(), 0);

  for (Integer type : {pdtDate, pdtDateObject, pdtInteger}) {
    value->SetParamObjType(type);
    // Both flags are checked after this call, which works them out from the current type: true for
    // the two date types, false for an integer.
    value->InitFieldParams();
    EXPECT_EQ(value->IsDate(), type != pdtInteger) << type;
    EXPECT_EQ(value->IsClsValue(), type != pdtInteger) << type;
  }
  value->SetParamObjType(pdtInteger);
  // 2.5 gives 2, not 3.
  EXPECT_EQ(value->IDFromFloat(2.5, nullptr), 2);
  EXPECT_DOUBLE_EQ(value->FloatFromID(7, nullptr, -1, 0), 7.0);
}

TEST_F(ValueKindsTest, StoreKindsWithoutAStore) {
  auto* text = Add<TRefStringField>("Text");
  auto* number = Add<TRefFloatField>("Number");
  EXPECT_EQ(text->ValueType(), isvt064);
  EXPECT_EQ(RefStringSizes[text->ValueType()], 64);
  EXPECT_EQ(RefStringSizes[isvt256], 256);
  for (TIntValueField* field : std::initializer_list<TIntValueField*>{text, number}) {
    EXPECT_ANSI_EQ(field->StringFromID(5, &Context, -1, 0), "") << field->FieldName();
    EXPECT_EQ(field->IDFromString("5", &Context), 0) << field->FieldName();
  }
  text->SetServerID(1);
  // Setting a server id doesn't produce a manager by itself; the pointer stays null.
  EXPECT_FALSE(text->Manager());
}

TEST_F(ValueKindsTest, FieldsDescribedAsParameterValues) {
  auto* param = Add<TParamObjectField>("Param");
  param->SetParamObjType(otPerson);
  param->SetIdentifier("X");
  auto* object = Add<TPrjTypeField>("Object");
  object->SetTag(otDepartment);
  object->SetGUID(CLSID_People);
  auto* book = Add<THandBookField>("Book");
  book->SetBookName("Должности");
  auto* text = Add<TRefStringField>("Text");
  text->SetValueType(isvt016);
  text->SetServerID(1);
  auto* list = Add<TListField>("List");
  auto* set = Add<TListField>("Set");
  set->SetMultiValues(true);
  auto* word = Add<TWordBoolField>("Word");
  auto* smallInt = Add<TSmallIntDataField>("Small");
  auto* str = Add<TStringDataField>("Str");
  Records(param, {7});
  const AnsiString people = plat::GUIDToString(CLSID_People), abl = plat::GUIDToString(SystemClass_ABLLib);
  struct Case {
    TDataField* Field;
    Integer DataType;
    AnsiString Ident;
  };
  // The fields added inside this table come after the manager was opened. That is enough here,
  // because they are only described and their values are not read.
  const Case cases[] = {
      {param, otPerson, "X"},         {object, otDepartment, people},        {book, pdtBookEntry, "Должности"},
      {Add<TIntDateField>("D"), pdtDateObject, abl}, {Add<TUnitMoneyField>("M"), pdtMoney, ""},
      {Add<TUnitQuantityField>("Q"), pdtQuantity, ""}, {text, 8, ""},          {list, pdtListItem, ""},
      {set, pdtListSet, ""},          {Add<TSimpleTimeField>("T"), pdtDateTime, ""},
      {Add<TRefGUIDField>("G"), pdtInteger, ""}, {Add<TFloatDataField>("F"), pdtFloat, ""},
      {word, pdtInteger, ""},         {smallInt, pdtInteger, ""},            {str, -1, ""},
      {nullptr, -1, ""},
  };
  for (const Case& c : cases) {
    TParamObjectInfo info;
    // Old contents are planted so that a kind which fails to overwrite the identifier or the
    // reference shows up. Only the parameter field takes its reference from the record, the 7
    // stored above.
    info.Ident = "stale";
    info.ObjRef = 99;
    ExtractFieldObjectInfo(c.Field, Recs[0], info);
    const AnsiString name = c.Field ? c.Field->FieldName() : AnsiString("nil");
    EXPECT_EQ(info.DataType, c.DataType) << name;
    EXPECT_ANSI_EQ(info.Ident, c.Ident) << name;
    EXPECT_EQ(info.Context, nullptr) << name;
    EXPECT_EQ(info.ObjRef, c.Field == param ? 7 : 0) << name;
  }
  TParamObjectInfo info;
  // A null record is accepted for kinds whose description depends on the field alone.
  ExtractFieldObjectInfo(text, nullptr, info);
  EXPECT_EQ(info.ServerID, 1);
  ExtractFieldObjectInfo(set, nullptr, info);
  EXPECT_EQ(info.PickList, set->PickList()) << "the field's own list";
}

}  // namespace
