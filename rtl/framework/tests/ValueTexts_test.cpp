/*
 * Checks the conversions between stored values and the texts a user sees or types: amounts,
 * colours, field labels, script types and date masks. Money is held in hundredths and quantities
 * in ten-thousandths, so most expected values are a shift of the decimal point followed by
 * rounding. The label tests share a fixture with the same three fields in a data manager and in a
 * data set, because each kind of source has its own lookup functions.
 */
#include "ValueTexts.h"

#include "ArrayDataSet.h"
#include "DataFields.h"
#include "DataMan.h"
#include "FormatText.h"
#include "PrintAnsi.h"
#include "SysUtils.h"
#include "UText.h"

#include <gtest/gtest.h>

namespace {

using plat::Integer;

TEST(ValueTexts, MoneyTexts) {
  struct TCase {
    double Value;
    bool Display, Exact;
    const char* Text;
  };
  // 12345678.9 hundredths round to 123456,79, and the display form groups thousands and shows zero
  // as nothing. The exact form keeps further digits, as in 123,45678, but never fewer than two
  // here. The sign survives rounding: -0.4 gives "-0,00".
  const TCase cases[] = {
      {12345678.9, false, false, "123456,79"}, {12345678.9, true, false, "123 456,79"},
      {99.6, false, false, "1,00"},            {-0.4, false, false, "-0,00"},
      {-250, true, false, "-2,50"},            {12345.678, false, true, "123,45678"},
      {12345678.9, true, true, "123 456,789"}, {100, false, true, "1,00"},
      {0, true, false, ""},
  };
  for (const TCase& t : cases) {
    EXPECT_ANSI_EQ(qrv::UnitMoneyToText(t.Value, t.Display, t.Exact), t.Text) << t.Value;
    // The second overload writes into a caller's buffer and must give the same text.
    qrv::TText4k buffer;
    qrv::TText text(buffer);
    qrv::UnitMoneyToText(t.Value, text, t.Display, t.Exact);
    EXPECT_ANSI_EQ(text.AsAnsiString(), t.Text);
  }
}

TEST(ValueTexts, QuantityTexts) {
  struct TCase {
    double Value;
    Integer Digits;
    bool Exact;
    const char* Text;
  };
  // 12345 stands for 1.2345, which at three digits rounds to 1,235. Exact lets the text run past
  // the digits asked for, more digits than are stored are padded with zeros, and with none the
  // comma goes too.
  const TCase cases[] = {
      {12345, 3, false, "1,235"}, {9999.6, 3, false, "1,000"}, {12345, 3, true, "1,2345"},
      {12345, 4, false, "1,2345"}, {12345, 0, false, "1"},     {-5000, 3, false, "-0,500"},
      {0, 3, false, ""},       {15000, 2, false, "1,50"}, {12345, 1, false, "1,2"},
      {19990, 2, false, "2,00"}, {12345, 6, false, "1,234500"},
  };
  for (const TCase& t : cases)
    EXPECT_ANSI_EQ(qrv::UnitQuantityToText(t.Value, t.Digits, t.Exact), t.Text) << t.Value << "/" << t.Digits;
  // Without the exact flag both directions round to whole stored units: 25000.4 counts as 25000,
  // which is 2.5.
  EXPECT_DOUBLE_EQ(qrv::UnitQuantityToQuantity(25000.4, false), 2.5);
  EXPECT_DOUBLE_EQ(qrv::QuantityToUnitQuantity(2.50004, false), 25000);
  EXPECT_NEAR(qrv::QuantityToUnitQuantity(2.50004, true), 25000.4, 1e-9);
}

TEST(ValueTexts, AmountInput) {
  struct TCase {
    const char* Text;
    double Money;
  };
  // Input may be a sum, with comma or point as the decimal sign: "100+20,5" is 120.5, stored as
  // 12050. Reading stops at the first letters, so "12abc" counts as 12.
  const TCase cases[] = {
      {"1 000,5", 100050}, {"10+5", 1500}, {"1.25", 125}, {"", 0}, {"100+20,5", 12050}, {"12abc", 1200},
  };
  for (const TCase& t : cases) EXPECT_DOUBLE_EQ(qrv::TextToUnitMoney(t.Text, false), t.Money) << t.Text;
  EXPECT_DOUBLE_EQ(qrv::TextToUnitQuantity("2,5", false), 25000);
  // Half a hundredth rounds up to 1 unless the exact value is asked for.
  EXPECT_DOUBLE_EQ(qrv::TextToUnitMoney("0,005", false), 1);
  EXPECT_DOUBLE_EQ(qrv::TextToUnitMoney("0,005", true), 0.5);
}

TEST(ValueTexts, Colours) {
  EXPECT_ANSI_EQ(qrv::ColorToRGBText(0x0000FF), "Красный");
  // Red is the lowest byte, so 0x010203 reads as red 3, green 2, blue 1. The web form below puts
  // red first and so reverses the bytes.
  EXPECT_ANSI_EQ(qrv::ColorToRGBText(0x010203), "003:002:001");
  EXPECT_EQ(qrv::RGBTextToColor("003:002:001"), 0x010203);
  EXPECT_EQ(qrv::RGBTextToColor("12"), 0xFFFFFF);
  EXPECT_EQ(qrv::RGBTextToColor(""), 0xFFFFFF);
  EXPECT_EQ(qrv::RGBTextToColor("светло-голубой"), 0xFFFF00);
  EXPECT_EQ(qrv::RGBTextToColor("300:000"), 0xFF00FF);  // components stop at 255, a missing one stays 255
  EXPECT_ANSI_EQ(qrv::GetWebColor(0x0000FF), "#FF0000");
  EXPECT_ANSI_EQ(qrv::GetWebColor(0xA0B0C0), "#C0B0A0");
  EXPECT_EQ(qrv::ColorToRGB(0x123456), 0x123456);
  EXPECT_EQ(qrv::ColorToRGB(static_cast<Integer>(0x80000005)), 0xFFFFFF);  // the window colour
  EXPECT_EQ(qrv::NamedColorCount(), 16);
  // Each named colour must come back from its own name, so two entries may not share a name.
  for (Integer i = 0; i < qrv::NamedColorCount(); ++i)
    EXPECT_EQ(qrv::RGBTextToColor(qrv::ColorToRGBText(qrv::NamedColorValue(i))), qrv::NamedColorValue(i));
}

class ValueTextsLabels : public testing::Test {
 protected:
  void SetUp() override {
    Add("ID", "Номер");
    Add("Name", "Фамилия");
    Add("Dept", "Отдел");
    for (auto [name, label] : {std::pair{"ID", "Номер"}, {"Name", "Фамилия"}, {"Dept", "Отдел"}})
      Data->FieldDefs()->Add(name, plat::ftString, 10);
    // The labels are set on the fields, which exist once the data set is open. ID gets none there
    // on purpose: a later test expects its name in place of a label.
    Data->Open();
    Data->FieldByName("Name")->SetDisplayLabel("Фамилия");
    Data->FieldByName("Dept")->SetDisplayLabel("Отдел");
  }
  void Add(const char* name, const char* label) {
    auto* field = static_cast<qrv::TDataField*>(Dm->DataFields()->Add());
    field->SetFieldName(name);
    field->SetFieldType(plat::ftInteger);
    field->SetDisplayLabel(label);
  }

  plat::TOwned<qrv::TDataManager> Dm{plat::Construct<qrv::TDataManager>()};
  plat::TOwned<plat::TArrayDataSet> Data{plat::Construct<plat::TArrayDataSet>()};
};

TEST_F(ValueTextsLabels, FieldsByLabel) {
  // Labels match without regard to case, in both string types. A missing label gives null here,
  // while FieldByDisplayLabel raises.
  EXPECT_EQ(qrv::FindDisplayLabelField(Dm.get(), "фамилия"), Dm->FieldByName("Name"));
  EXPECT_EQ(qrv::FindDisplayLabelField(Dm.get(), plat::UnicodeString(u"ОТДЕЛ")), Dm->FieldByName("Dept"));
  EXPECT_EQ(qrv::FindDisplayLabelField(Dm.get(), "Нет"), nullptr);
  EXPECT_EQ(qrv::FindDisplayLabelField(nullptr, "Отдел"), nullptr);
  try {
    qrv::FieldByDisplayLabel(Dm.get(), "Нет");
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_ANSI_EQ(e.Message(), "Поле \"Нет\" не найдено");
  }
}

TEST_F(ValueTextsLabels, LabelLists) {
  // The sign before a label is carried over, spaces are dropped, and each name is closed by a
  // semicolon.
  EXPECT_ANSI_EQ(qrv::FieldNamesFromLabels(Dm.get(), "+Фамилия; -отдел"), "+Name;-Dept;");
  // A field name is accepted where a label is expected.
  EXPECT_ANSI_EQ(qrv::FieldNamesFromLabels(Dm.get(), "ID;Номер"), "ID;ID;");
  EXPECT_ANSI_EQ(qrv::FieldNamesFromLabels(Dm.get(), ""), "");
  EXPECT_ANSI_EQ(qrv::FieldNamesFromLabels(nullptr, "Фамилия"), "");
  EXPECT_ANSI_EQ(qrv::LabelsFromFieldNames(Dm.get(), "-Name;ID"), "-Фамилия;Номер;");
  // One unknown label raises for the whole list, even after a known one.
  EXPECT_THROW(qrv::FieldNamesFromLabels(Dm.get(), "Фамилия;Стаж"), plat::Exception);

  EXPECT_ANSI_EQ(qrv::DBFieldNamesFromLabels(Data.get(), "+фамилия;ID"), "+Name;ID;");
  EXPECT_ANSI_EQ(qrv::LabelsFromDBFieldNames(Data.get(), "Dept;-ID"), "Отдел;-ID;");
  try {
    qrv::DBFieldNamesFromLabels(Data.get(), "Стаж");
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_ANSI_EQ(e.Message(), "Поле с именем \"Стаж\" не найдено");
  }
}

TEST_F(ValueTextsLabels, ScriptTypes) {
  struct TCase {
    Integer ParamType, Type;
  };
  // Type 4 gives 2400 without a field; with one, the field's storage type decides, as checked
  // below. 18 and 2500 pass through unchanged.
  const TCase cases[] = {{0, 2},  {3, 2},  {17, 2}, {4, 2400}, {5, 1},  {16, 1}, {7, 3},
                         {14, 3}, {-1, 0}, {18, 18}, {2500, 2500}};
  for (const TCase& t : cases) EXPECT_EQ(qrv::ABLTypeFromParamType(t.ParamType, nullptr), t.Type) << t.ParamType;
  qrv::TDataField* field = Dm->FieldByName("Name");
  const std::pair<plat::Byte, Integer> byStorage[] = {
      {plat::ftString, 3}, {plat::ftFloat, 2}, {plat::ftDateTime, 1}, {plat::ftInteger, 1}};
  for (auto [storage, type] : byStorage) {
    field->SetFieldType(storage);
    EXPECT_EQ(qrv::ABLTypeFromParamType(4, field), type) << int(storage);
  }
  EXPECT_ANSI_EQ(qrv::GetEditMaskForDate(), "##.##.####");
  plat::TFormatContext session;
  session.ShortDateFormat = "yyyy-mm-dd";
  // Must be a named variable: the format holds only while the scope object lives.
  const plat::TFormatContextScope run(&session);
  EXPECT_ANSI_EQ(qrv::GetEditMaskForDate(), "####-##-##");
}

}  // namespace
