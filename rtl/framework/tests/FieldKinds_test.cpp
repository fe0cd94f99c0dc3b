#include "FieldKinds.h"

#include "DataMan.h"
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
  template <class T>
  T* Add(const char* name) {
    auto* field = plat::Construct<T>(nullptr);
    field->SetFieldName(name);
    field->SetDataFields(Dm->DataFields());
    return field;
  }
  void Open() {
    Dm->Open();
    Rec = Dm->Relation()->InitRecord(false);
  }
  void TearDown() override {
    if (Rec) Dm->Relation()->DoneRecord(Rec);
  }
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
  for (Case c : {Case{Add<TIntegerDataField>("a"), plat::ftInteger}, Case{Add<TSmallIntDataField>("b"), plat::ftSmallint},
                 Case{Add<TAutoIncDataField>("c"), plat::ftAutoInc}, Case{Add<TFloatDataField>("d"), plat::ftFloat},
                 Case{Add<TStringDataField>("e"), plat::ftString}, Case{Add<TWordBoolField>("f"), plat::ftSmallint},
                 Case{Add<TBlobDataField>("g"), plat::ftBlob}, Case{Add<TTimeDataField>("h"), plat::ftDateTime},
                 Case{Add<TListField>("i"), plat::ftInteger}, Case{Add<TUnitMoneyField>("j"), plat::ftFloat}})
    EXPECT_EQ(c.Field->FieldType(), c.Type) << c.Field->FieldName();
  EXPECT_EQ(static_cast<TDataField*>(Dm->FindField("d"))->Alignment(), taRightJustify);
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
  for (Case c : {Case{"д", 1}, Case{"Да", 1}, Case{"1", 1}, Case{"yes", 1}, Case{"нет", 0}, Case{"0", 0}, Case{"x", 0}}) {
    field->SetText(Rec, nullptr, c.Text);
    EXPECT_EQ(field->GetAsInteger(Rec), c.Stored) << c.Text;
    EXPECT_ANSI_EQ(Shown(field), c.Stored ? "Да" : "Нет") << c.Text;
  }
  field->SetText(Rec, nullptr, "");
  EXPECT_TRUE(field->IsNull(Rec));
}

TEST_F(FieldKindsTest, DayNumbersKeepTheirYearsNearToday) {
  auto* field = Add<TIntDateField>("Day");
  Open();
  EXPECT_TRUE(field->IsDate());
  EXPECT_ANSI_EQ(Shown(field), "");
  const AnsiString year = std::to_string(plat::CurrentYear());
  struct Case {
    const char* Text;
    AnsiString Shown;
  };
  for (const Case& c : {Case{"15.03.2024", "15.03.2024"}, Case{"31.02.2024", "29.02.2024"},
                        Case{"10.05.1800", "10.05." + year}, Case{"10.05.2990", "10.05." + year}}) {
    field->SetText(Rec, nullptr, c.Text);
    EXPECT_ANSI_EQ(Shown(field), c.Shown) << c.Text;
  }
  field->SetAsInteger(Rec, 0);
  EXPECT_ANSI_EQ(Shown(field), "");
}

TEST_F(FieldKindsTest, DateTimesInFloats) {
  auto* field = Add<TSimpleTimeField>("At");
  Open();
  for (double empty : {0.0, 9999999999.0}) {
    field->SetAsFloat(Rec, empty);
    EXPECT_ANSI_EQ(Shown(field), "") << empty;
  }
  field->SetText(Rec, nullptr, "15.03.2024 10:30");
  EXPECT_FALSE(Shown(field).empty());
  EXPECT_EQ(DateToIntDate(field->GetAsFloat(Rec)), DateToIntDate(plat::EncodeDate(2024, 3, 15)));
}

TEST_F(FieldKindsTest, RatesInHundredths) {
  auto* field = Add<TIntegerRateField>("Rate");
  Open();
  struct Case {
    Integer Stored;
    const char* Text;
  };
  for (Case c : {Case{12345, "123,45"}, Case{12300, "123"}, Case{-5, "-0,05"}, Case{0, ""}}) {
    field->SetAsInteger(Rec, c.Stored);
    EXPECT_ANSI_EQ(field->GetAsAnsiStr(Rec), c.Text) << c.Stored;
  }
  field->SetAsAnsiStr(Rec, "12,5");
  EXPECT_EQ(field->GetAsInteger(Rec), 1250);
  field->SetAsFloat(Rec, 3.14159);
  EXPECT_EQ(field->GetAsInteger(Rec), 314);
  EXPECT_DOUBLE_EQ(field->GetAsFloat(Rec), 3.14);
}

TEST_F(FieldKindsTest, EscapedLineBreaks) {
  auto* field = Add<TSlashField>("Note");
  field->SetFieldSize(40);
  Open();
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
  EXPECT_ANSI_EQ(field->StringFromID(1, nullptr, -1, 0), "") << "no list";
  EXPECT_EQ(field->IDFromString("b", nullptr), 0);
  for (const char* item : {"a", "b", "c"}) field->PickList()->Add(item);
  struct Case {
    const char* Text;
    Integer Stored;
    const char* Shown;
  };
  for (Case c : {Case{"b", 1, "b"}, Case{"7", 7, "7"}, Case{"-1", 0, "a"}, Case{"B", 1, "b"}}) {
    field->SetText(Rec, nullptr, c.Text);
    EXPECT_EQ(field->GetAsInteger(Rec), c.Stored) << c.Text;
    EXPECT_ANSI_EQ(Shown(field), c.Shown) << c.Text;
  }
  TXMLNodes info;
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
  items.AddObjectValue("a", 0);
  items.AddObjectValue("b", 5);
  items.AddObjectValue("c", 0);
  field->SetPickList(&items);
  field->SetText(Rec, nullptr, "a,b");
  EXPECT_EQ(field->GetAsInteger(Rec), (1 << 0) | (1 << 5));
  field->SetAsInteger(Rec, (1 << 2) | (1 << 5));
  EXPECT_ANSI_EQ(Shown(field), "b,c");
}

}  // namespace
