// The field classes of the in-memory dataset, each on a record of a real
// static set: how values are stored and how they read back as text.
#include "StaticSet.h"

#include "PrintAnsi.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qrv;
using plat::Construct;
using plat::TOwned;

namespace {

// A set with one field of each class, open and in insert mode.
class StaticFieldsTest : public testing::Test {
 protected:
  // Append leaves the set in insert mode, so the tests can assign to fields straight away. The
  // record reaches the list only if a test posts it.
  void SetUp() override {
    Set->FieldDefs()->Add("Flag", plat::ftBoolean);
    Set->FieldDefs()->Add("Text", plat::ftString, 10);
    Set->FieldDefs()->Add("Int", plat::ftInteger);
    Set->FieldDefs()->Add("Short", plat::ftSmallint);
    Set->FieldDefs()->Add("Big", plat::ftLargeint);
    Set->FieldDefs()->Add("Real", plat::ftFloat);
    Set->Open();
    Set->Append();
  }
  plat::TField* F(const char* name) { return Set->FieldByName(name); }
  // The cast is unchecked and relies on the "Big" definition producing a TInt64Field, which
  // EachTypeGetsItsClass verifies with a dynamic_cast.
  TInt64Field* Big() { return static_cast<TInt64Field*>(F("Big")); }

  TOwned<TStaticSet> Set{Construct<TStaticSet>()};
};

TEST_F(StaticFieldsTest, EachTypeGetsItsClass) {
  EXPECT_NE(nullptr, dynamic_cast<TLogicalField*>(F("Flag")));
  // A field defined as ftBoolean reports ftSmallint, since its value is kept as a 16-bit number
  // rather than a bare true or false.
  EXPECT_EQ(plat::ftSmallint, F("Flag")->DataType());
  EXPECT_NE(nullptr, dynamic_cast<TAnsiStringField*>(F("Text")));
  EXPECT_NE(nullptr, dynamic_cast<TInt32Field*>(F("Int")));
  EXPECT_NE(nullptr, dynamic_cast<TInt16Field*>(F("Short")));
  EXPECT_EQ(2, F("Short")->DataSize());
  EXPECT_NE(nullptr, dynamic_cast<TInt64Field*>(F("Big")));
  EXPECT_EQ(8, F("Big")->DataSize());
  EXPECT_EQ(15, F("Big")->DisplayWidth());
  EXPECT_NE(nullptr, dynamic_cast<TDoubleField*>(F("Real")));
}

TEST_F(StaticFieldsTest, LogicalFieldKeepsSixteenBitsAndSpeaksRussian) {
  F("Flag")->SetAsInteger(5);
  EXPECT_ANSI_EQ("Да", F("Flag")->AsString());
  EXPECT_TRUE(F("Flag")->AsBoolean());
  F("Flag")->SetAsInteger(0x10000);  // the low 16 bits: 0
  EXPECT_ANSI_EQ("Нет", F("Flag")->AsString());
  // The number itself is kept, not reduced to 0 or 1, so -2 comes back as -2.
  F("Flag")->SetAsInteger(-2);
  EXPECT_EQ(-2, F("Flag")->AsInteger());
  // The fraction is cut toward zero: -1.9 becomes -1, where rounding would give -2.
  F("Flag")->SetAsFloat(-1.9);
  EXPECT_EQ(-1, F("Flag")->AsInteger());
  F("Flag")->SetAsString("");
  EXPECT_TRUE(F("Flag")->IsNull());
  EXPECT_ANSI_EQ("", F("Flag")->AsString());
  F("Flag")->SetAsString("Да");
  EXPECT_EQ(1, F("Flag")->AsInteger());
  // Text other than the word for yes is stored as 0 and does not raise.
  F("Flag")->SetAsString("what");
  EXPECT_EQ(0, F("Flag")->AsInteger());
}

TEST_F(StaticFieldsTest, StringFieldCutsToItsSizeAndConvertsLeniently) {
  F("Text")->SetAsString("123456789012345");
  EXPECT_ANSI_EQ("1234567890", F("Text")->AsString());
  // The decimal separator is a comma. The whole text must be an integer for AsInteger, so "12,5"
  // gives 0 there and not 12, while AsFloat reads 12.5.
  F("Text")->SetAsString("12,5");
  EXPECT_EQ(0, F("Text")->AsInteger());
  EXPECT_DOUBLE_EQ(12.5, F("Text")->AsFloat());
  F("Text")->SetAsString("abc");
  EXPECT_EQ(0, F("Text")->AsInteger());
  F("Text")->SetAsInteger(-42);
  EXPECT_ANSI_EQ("-42", F("Text")->AsString());
  F("Text")->SetText("");
  EXPECT_TRUE(F("Text")->IsNull());
  EXPECT_ANSI_EQ("", F("Text")->Text());
}

TEST_F(StaticFieldsTest, IntegerFieldsStoreWithoutRangeChecks) {
  // The 16 stored bits read back unsigned: -1 is 0xFFFF, which is 65535.
  F("Short")->SetAsInteger(-1);
  EXPECT_EQ(65535, F("Short")->AsInteger());
  F("Int")->SetAsLargeInt(0x100000005LL);  // the low 32 bits
  EXPECT_EQ(5, F("Int")->AsInteger());
  F("Int")->SetAsString("77");
  EXPECT_ANSI_EQ("77", F("Int")->Text());
  // The conversion fails before anything is stored, so the 77 assigned above is still there
  // afterwards.
  EXPECT_THROW(F("Int")->SetAsString("7.5"), plat::EConvertError);
  EXPECT_EQ(77, F("Int")->AsInteger());
  F("Int")->SetAsString("");
  EXPECT_TRUE(F("Int")->IsNull());
  EXPECT_ANSI_EQ("", F("Int")->AsString());
}

TEST_F(StaticFieldsTest, Int64FieldChecksBothBoundsOnceEitherIsSet) {
  // With both bounds still 0 no check is made, so a large negative value is accepted.
  Big()->SetAsLargeInt(-123456789012345LL);
  EXPECT_EQ(-123456789012345LL, Big()->AsLargeInt());
  EXPECT_ANSI_EQ("-123456789012345", Big()->AsString());
  EXPECT_EQ(plat::varInt64, Big()->AsVariant().VarType());
  // Setting the maximum alone also brings the minimum of 0 into force. That is why -1 is refused
  // below while 0 and 100, the bounds themselves, pass.
  Big()->SetMaxValue(100);
  struct TCase {
    Int64 Value;
    bool Accepted;
  };
  for (TCase c : {TCase{101, false}, {-1, false}, {0, true}, {100, true}}) {
    // A known value goes in before each case, so a refused assignment can be seen to leave 7 in
    // place.
    Big()->SetAsLargeInt(7);
    if (c.Accepted) {
      Big()->SetAsLargeInt(c.Value);
      EXPECT_EQ(c.Value, Big()->AsLargeInt());
    } else {
      EXPECT_THROW(Big()->SetAsLargeInt(c.Value), plat::EDatabaseError) << c.Value;
      EXPECT_EQ(7, Big()->AsLargeInt()) << c.Value;
    }
  }
  // With both bounds back at 0 the check is off again. If 0..0 were taken as a real range, the
  // 1234 assigned below would be refused.
  Big()->SetMaxValue(0);
  Big()->SetAsFloat(2.5);  // ties to even
  EXPECT_EQ(2, Big()->AsLargeInt());
  Big()->SetAsFloat(1e30);  // cannot be rounded: 0
  EXPECT_EQ(0, Big()->AsLargeInt());
  Big()->SetAsString("x");  // lenient: 0
  EXPECT_EQ(0, Big()->AsLargeInt());
  Big()->SetAsString("");
  EXPECT_TRUE(Big()->IsNull());
  Big()->SetAsInteger(1234);
  Big()->SetDisplayFormat("0.00");
  EXPECT_ANSI_EQ("1234,00", Big()->DisplayText());
  // Without an edit format the edit text falls back to the display format. Once "0" is set as the
  // edit format, the same value gives "1234".
  EXPECT_ANSI_EQ("1234,00", Big()->Text());
  Big()->SetEditFormat("0");
  EXPECT_ANSI_EQ("1234", Big()->Text());
  EXPECT_TRUE(TInt64Field::IsValidChar('-'));
  EXPECT_FALSE(TInt64Field::IsValidChar(','));
}

TEST_F(StaticFieldsTest, DoubleFieldNullReadsAsZeroTextButEmptyDisplay) {
  EXPECT_TRUE(F("Real")->IsNull());
  // A null double still converts to the text "0" through AsString, but its edit text is empty, so
  // an empty value does not show up as a number.
  EXPECT_ANSI_EQ("0", F("Real")->AsString());
  EXPECT_ANSI_EQ("", F("Real")->Text());
  F("Real")->SetAsString("2,25");
  EXPECT_DOUBLE_EQ(2.25, F("Real")->AsFloat());
  EXPECT_ANSI_EQ("2,25", F("Real")->Text());
  EXPECT_THROW(F("Real")->SetAsString("abc"), plat::EConvertError);
  F("Real")->SetAsString("");
  EXPECT_TRUE(F("Real")->IsNull());
}

TEST_F(StaticFieldsTest, ValuesSurviveThePostInTheirSectors) {
  F("Text")->SetAsString("Щука");
  F("Big")->SetAsLargeInt(1LL << 40);
  F("Short")->SetAsInteger(40000);
  Set->Post();
  // The values are read from the posted record through the sectors, bypassing the fields, to show
  // that the list holds them.
  void* rec = Set->DataList()->Items(0);
  EXPECT_ANSI_EQ("Щука", SectorOf(F("Text"))->GetBufString(rec));
  EXPECT_EQ(1LL << 40, SectorOf(F("Big"))->GetBufInt64(rec));
  // 40000 is above the signed 16-bit limit of 32767 and survives because the field reads its bits
  // as unsigned.
  EXPECT_EQ(40000, F("Short")->AsInteger());
  EXPECT_TRUE(F("Int")->IsNull());
}

}  // namespace
