/*
 * Pins down the conversion, rounding, bit and comparison helpers through tables of inputs and
 * expected results. Strict parsers reject a bad text with false, a default or an exception, while
 * the lenient ones pick out what they can use and never report an error. Several helpers read the
 * global separators, so the float, decimal and money expectations hold only while those globals
 * have their initial values; the last test changes them and puts them back.
 */
#include "PrjUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PrintAnsi.h"
#include "SysUtils.h"

using namespace qrv;

// A leading space, a sign and a "$" for hexadecimal are accepted, but a trailing space or letter
// is not. Hexadecimal texts fill the whole 32-bit pattern, so $FFFFFFFF is -1, while a ninth digit
// as in $100000000 fails.
TEST(PrjUtilsTest, StrictIntegerTexts) {
  struct Case {
    const char* Text;
    bool Ok;
    Integer Value;
  } cases[] = {
      {"", false, 0},          {"-", false, 0},          {"0", true, 0},
      {" 12", true, 12},       {"12 ", false, 0},        {"12abc", false, 0},
      {"2147483647", true, 2147483647},                  {"2147483648", false, 0},
      {"-2147483648", true, -2147483647 - 1},            {"$7FFFFFFF", true, 2147483647},
      {"$FFFFFFFF", true, -1}, {"-$10", true, -16},      {"$100000000", false, 0},
      {"$", false, 0},         {"+5", true, 5},          {nullptr, false, 0},
  };
  for (const auto& c : cases) {
    const char* label = c.Text ? c.Text : "(absent)";
    Integer v = 0;
    EXPECT_EQ(c.Ok, AnsiStrToInt(c.Text, v)) << label;
    // The default -7 is not among the expected values, so a failed conversion cannot be mistaken
    // for a parsed number.
    EXPECT_EQ(c.Ok ? c.Value : -7, AnsiStrToIntDef(c.Text, -7)) << label;
    if (c.Ok) EXPECT_EQ(c.Value, AnsiStrToInt(c.Text)) << label;
    else EXPECT_THROW(AnsiStrToInt(c.Text), plat::EConvertError) << label;
  }
  EXPECT_EQ(INT64_MAX, AnsiStrToInt64Def("9223372036854775807", 0));
  // One above the largest 64-bit value, so the default comes back instead of a wrapped number.
  EXPECT_EQ(3, AnsiStrToInt64Def("9223372036854775808", 3));
  EXPECT_EQ(-1, AnsiStrToInt64Def("$FFFFFFFFFFFFFFFF", 0));
  EXPECT_EQ(0, AnsiStrToNativeInt("x"));
  EXPECT_EQ(-12, StrToNativeInt(u"-12"));
  EXPECT_EQ("-42", IntToAnsiStr(-42));
  try {
    AnsiStrToInt("12x");
  } catch (const plat::EConvertError& e) {
    EXPECT_EQ("'12x' is not a valid integer value", e.Message());
  }
}

TEST(PrjUtilsTest, FloatTexts) {
  EXPECT_EQ("1,5", FloatToAnsiStr(1.5));
  EXPECT_EQ("0,1", FloatToAnsiStr(0.1));
  EXPECT_DOUBLE_EQ(2.5, AnsiStrToFloat("2,5"));
  EXPECT_EQ(0, AnsiStrToFloat(static_cast<const char*>(nullptr)));
  EXPECT_THROW(AnsiStrToFloat(""), plat::EConvertError);
  EXPECT_THROW(AnsiStrToFloat("2.5"), plat::EConvertError);
  EXPECT_EQ(-1, AnsiStrToFloatDef("x", -1));
  EXPECT_EQ(-1, AnsiStrToFloatDef(static_cast<const char*>(nullptr), -1));
  // The literal is split because a hex escape takes every hex digit after it: unsplit, \xA0234
  // would be one oversized escape. The byte A0 is the group separator.
  EXPECT_EQ("1\xA0" "234,50", AnsiFormatFloat("#,##0.00", 1234.5));
  EXPECT_THROW(AnsiFormatFloat(std::string(225, '0'), 1), plat::EConvertError);
  // 1e200 has 201 digits in 67 groups, so with 66 separators the full text would take 267
  // characters; the result is cut at 255.
  EXPECT_EQ(255u, AnsiFormatFloat("#,##0", 1e200).size());
  EXPECT_EQ(u"$00FF", IntToHexText(255, 4));
  EXPECT_EQ(u"$FFFFFFFF", IntToHexText(-1, 1));
  EXPECT_EQ("0042", IntToLenStr(42, 4));
  // The length is a minimum: a longer number keeps all its digits.
  EXPECT_EQ("12345", IntToLenStr(12345, 3));
}

// Spaces, commas and dots are dropped and the digits around them joined, so "12 345,50" becomes
// 1234550. Reading ends after ten digits, which turns "12345678901" into 1234567890, while the ten
// digits of "9999999999" exceed the range and give the largest value. A minus counts only at the
// front: "1-2" is 12.
TEST(PrjUtilsTest, LenientIntegers) {
  struct Case {
    const char* Text;
    Integer Value;
  } cases[] = {
      {nullptr, 0},         {"", 0},          {"12 345,50", 1234550}, {"-1 200", -1200},
      {"-$FF", -255},       {"abc", 2147483647},                      {"12.5", 125},
      {"1-2", 12},          {"12345678901", 1234567890},              {"9999999999", 2147483647},
      {"руб", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Value, AnyStrToInt(c.Text)) << (c.Text ? c.Text : "(absent)");
  EXPECT_EQ(-1200, AnyStrToInt(u"-1 200"));
  EXPECT_EQ(12345678901234LL, AnyStrToInt64("12 345 678 901 234"));
  EXPECT_EQ(INT64_MAX, AnyStrToNativeInt("abc"));
  // The buffer forms take letters only after a "$".
  EXPECT_EQ(12, AnyCharsToInt32("ab12cd"));
  EXPECT_EQ(-0x1F, AnyCharsToInt32("-$1F"));
  EXPECT_EQ(0x1234, AnyCharsToInt32("$12$34"));  // only the first "$" counts
  EXPECT_EQ(0, AnyCharsToInt32(nullptr));
  EXPECT_EQ(12345678901LL, AnyCharsToInt64("12-345-678-901"));
  EXPECT_EQ(0, AnyCharsToNativeInt(""));
  // Here digits are hexadecimal without a "$". The "x" and "-" are skipped, so "0x1F" reads as 01F
  // and "12-AB" as 12AB.
  struct HexCase {
    const char* Text;
    Integer Value;
  } hex[] = {{"0x1F", 31}, {"$ff", 255}, {"12-AB", 0x12AB}, {"", 0}, {"FFFFFFFF", -1}};
  for (const auto& c : hex) EXPECT_EQ(c.Value, AnyHexToInt(c.Text)) << c.Text;
}

// The first comma is the decimal separator and later ones are dropped, so "1,2,3" is 1.23. A dot
// is dropped as well while the separator is a comma, which makes "1.5" fifteen. An exponent needs
// digits before it: "e3" is just 3.
TEST(PrjUtilsTest, LenientFloats) {
  struct Case {
    const char* Text;
    double Value;
  } cases[] = {
      {nullptr, 0},   {"-", 0},         {"1e3", 1000},    {"e3", 3},          {"1,2,3", 1.23},
      {"1.5", 15},    {"1 234,50 руб.", 1234.5},         {"-2,5", -2.5},     {"1e-2", 0.01},
      {"x", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.Value, AnyStrToFloat(c.Text)) << (c.Text ? c.Text : "(absent)");
  EXPECT_DOUBLE_EQ(1.5, AnyStrToFloat(u"1,5"));
}

TEST(PrjUtilsTest, RangesAndClamps) {
  EXPECT_TRUE(IntInRange(5, 1, 5));
  EXPECT_FALSE(IntInRange(0, 1, 5));
  EXPECT_FALSE(FloatInRange(NAN, 0, 1));
  // The results fit a lower limit first, the value second and an upper limit last, with the lower
  // limit winning when they cross: min(12, 0) is 0, then max(1, 0) is 1.
  EXPECT_EQ(1, MidInt(1, 12, 0));
  EXPECT_EQ(1, MidInt(1, 0, 12));
  EXPECT_EQ(5, MidInt(5, 1, 3));
  // Negative input becomes 0 and does not lose its sign as in AbsInt.
  EXPECT_EQ(0, ModInt(-3));
  EXPECT_EQ(3, ModInt(3));
  EXPECT_EQ(7, AbsInt(-7));
  // NaN is passed over in favour of the other number, so the result does not depend on how
  // comparisons with NaN turn out.
  EXPECT_DOUBLE_EQ(2, MinFlt(NAN, 2));
  EXPECT_DOUBLE_EQ(2, MaxFlt(NAN, 2));
  EXPECT_DOUBLE_EQ(2, MidFlt(1, 2, 3));
  EXPECT_EQ(4, ChooseInt(false, 3, 4));
}

TEST(PrjUtilsTest, BitFields) {
  EXPECT_TRUE(GetBitFlag(INT32_MIN, 40));  // clamped to bit 31
  EXPECT_TRUE(GetBitFlag(1, -3));  // clamped to bit 0
  Integer v = 0;
  SetBitFlag(v, 3, true);
  EXPECT_EQ(8, v);
  SetBitFlag(v, 3, false);
  EXPECT_EQ(0, v);
  EXPECT_EQ(0, MaxBits(0));
  EXPECT_EQ(7, MaxBits(3));
  EXPECT_EQ(-1, MaxBits(40));
  EXPECT_EQ(0x70, SetBits(0, 4, 3, 9));  // the field value is clamped to 7
  // The old field must be cleared before the new value goes in: FFFFFFFF without bits 4 to 6 is
  // FFFFFF8F, and 5 shifted by 4 adds 50, giving FFFFFFDF. Without clearing, the result would stay
  // -1.
  EXPECT_EQ(static_cast<Integer>(0xFFFFFFDF), SetBits(-1, 4, 3, 5));
  EXPECT_EQ(0x5, GetBits(0x50, 4, 3));
  EXPECT_EQ(0x0F, GetBits(static_cast<Integer>(0xF0000000), 28, 8));  // nothing above is cut
  EXPECT_EQ(0x3FFFFFFF, SetBits(-1, 30, 4, 0));  // no bits above 31
  // 0x15 has bits 0, 2 and 4 set; bit 4 does not survive the trip through the font style.
  EXPECT_EQ(5, FontStyleToInt(IntToFontStyle(0x15)));
}

TEST(PrjUtilsTest, Comparisons) {
  EXPECT_EQ(-1, CompareInteger(1, 2));
  EXPECT_EQ(1, CompareInt64(INT64_MAX, 0));
  EXPECT_EQ(-1, CompareBoolean(false, true));
  // Values this close count as equal, so CompareFloat must not be used where tiny differences
  // matter.
  EXPECT_EQ(0, CompareFloat(1, 1.000000005));
  EXPECT_EQ(-1, CompareFloat(1, 1.1));
  EXPECT_EQ(1, CompareFloat(NAN, 1));
  int a = 0, b = 0, c = 0;
  const void* items[] = {&a, &b, &c};
  EXPECT_EQ(1, ObjectIndex(&b, items, 2));
  // The count limits the search: c is in the array, but past the one item looked at.
  EXPECT_EQ(-1, ObjectIndex(&c, items, 1));
  EXPECT_EQ(-1, ComparePointer(&items[0], &items[1]));
  EXPECT_EQ(0, ComparePointer(&a, &a));
}

TEST(PrjUtilsTest, Rounding) {
  // Halves go up, towards positive infinity, so -2.5 gives -2. A small offset also lifts values
  // just under a half: 2.499995 goes to 3, while 2.499985 stays at 2.
  struct Case {
    double X;
    double Expected;
  } rounds[] = {{0.5, 1}, {-0.5, 0}, {1.5, 2}, {-1.5, -1}, {2.5, 3}, {3.5, 4}, {-2.5, -2},
                {2.499995, 3}, {2.49998, 2}, {3000000000.5, 3000000001}, {-3000000000.5, -3000000001},
                {3000000000.4, 3000000000},
                // whole parts -1, 0 and 1 get a second offset: a hair more below a half goes up
                {0.499985, 1}, {1.499985, 2}, {-1.500015, -1}, {2.499985, 2}};
  for (const auto& c : rounds) EXPECT_DOUBLE_EQ(c.Expected, RoundFloat(c.X)) << c.X;
  // 1.005 has no exact binary form and is stored slightly below, so rounding without a correction
  // would give 1.00.
  EXPECT_DOUBLE_EQ(1.01, RoundAmount(1.005, 2));
  EXPECT_DOUBLE_EQ(2.68, RoundAmount(2.675, 2));
  EXPECT_DOUBLE_EQ(1.23, RoundAmount(1.239, 2, true));
  EXPECT_DOUBLE_EQ(3, RoundAmount(2.5, 0));
  EXPECT_DOUBLE_EQ(-2, TruncFloat(-2.9));
  EXPECT_DOUBLE_EQ(0, TruncFloat(NAN));
  EXPECT_DOUBLE_EQ(static_cast<double>(INT64_MAX), TruncFloat(1e300));
  EXPECT_DOUBLE_EQ(static_cast<double>(INT64_MIN), TruncFloat(-INFINITY));
  // Nearest integer, halves to even, clamped like TruncFloat.
  struct {
    double Value;
    Int64 Expected;
  } nearest[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-2.6, -3}, {NAN, 0}, {1e300, INT64_MAX}, {-INFINITY, INT64_MIN}};
  for (const auto& c : nearest) EXPECT_EQ(c.Expected, RoundToInt64(c.Value)) << c.Value;
  // Both operands lose their fractions first: 7 divided by 2 is 3. FloatMod below keeps the
  // dividend's fraction, 7.5 - 3 * 2 = 1.5.
  EXPECT_DOUBLE_EQ(3, FloatDiv(7.9, 2.1));
  EXPECT_DOUBLE_EQ(-3, FloatDiv(-7, 2));
  EXPECT_DOUBLE_EQ(1.5, FloatMod(7.5, 2));
  EXPECT_DOUBLE_EQ(0, FloatDiv(5, 0.5));  // the divisor's whole part is 0
  EXPECT_DOUBLE_EQ(0, FloatMod(5, 0.5));
}

TEST(PrjUtilsTest, DecimalTexts) {
  // Values are in hundredths. Extra digits round one after another from the right, so "1,0049"
  // first becomes 1,005 and then 1,01, although rounding once would give 1,00.
  struct Case {
    const char* Text;
    char Separator;
    Integer Value;
  } cases[] = {
      {"  -12,5 ", ',', -1250}, {"12", ',', 1200},     {",99", ',', 99},    {"0,995", ',', 100},
      {"12.30", '.', 1230},     {"12.30", ',', 0},     {"1,050", ',', 105}, {"1,0049", ',', 101},
      {"1,999", ',', 200},      {"1,0999", ',', 110},  {"", ',', 0},        {"12-50", '-', 1250},
      {"3,5", '-', 350},        {"\t7\r\n", ',', 700},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Value, TextToDecimal(c.Text, c.Separator)) << c.Text;
  // Zero gives an empty text even when the fraction is always wanted. INT32_MIN is here because
  // its magnitude does not fit a 32-bit integer.
  struct Back {
    Integer Value;
    bool Always;
    const char* Text;
  } backs[] = {{1250, false, "12,50"}, {1200, false, "12"}, {1200, true, "12,00"}, {5, false, "0,05"},
               {0, true, ""},          {-1, false, "-0,01"}, {INT32_MIN, false, "-21474836,48"}};
  for (const auto& c : backs) EXPECT_EQ(c.Text, DecimalToText(c.Value, ',', c.Always)) << c.Value;
  EXPECT_EQ("12-50", MoneyToText(1250));
  EXPECT_EQ(1250, TextToMoney("12-50"));
}

TEST(PrjUtilsTest, RadixTexts) {
  // Digits run 0-9, A-Z, a-z, so 35 is "Z" and 61 is "z". Radix 0 works as 10, and in radix 256 a
  // digit is the character with that code. Zero gives an empty text.
  struct Case {
    Integer Value;
    Integer Radix;
    const char* Text;
  } cases[] = {{255, 16, "FF"}, {-5, 2, "-101"}, {0, 10, ""}, {35, 36, "Z"}, {61, 62, "z"},
               {42, 0, "42"},  {INT32_MIN, 16, "-80000000"}, {65, 256, "A"}, {63, 64, " "}};
  for (const auto& c : cases) EXPECT_EQ(c.Text, IntToNSStr(c.Value, c.Radix)) << c.Value << "/" << c.Radix;
  EXPECT_EQ(0, NSStrToInt("ff", 16));  // "f" is not among the first 16 digits
  EXPECT_EQ(-255, NSStrToInt("-FF", 16));
  EXPECT_EQ(255, NSStrToInt("FF", 16));
  EXPECT_EQ(42, NSStrToInt("42", 0));
  EXPECT_EQ(0, NSStrToInt("", 10));
  EXPECT_EQ(100, NSStrToInt("1x0", 10));  // a non-digit still takes a place
  EXPECT_EQ(65 * 256 + 66, NSStrToInt("AB", 256));
  EXPECT_DOUBLE_EQ(-255, NSStrToFlt("-FF", 16));
  EXPECT_DOUBLE_EQ(1e15, NSStrToFlt("1000000000000000", 10));
  EXPECT_EQ("-FF", FltToNSStr(-255, 16));
  EXPECT_EQ("10000000000", FltToNSStr(1e10, 10));
  // Zero, a fraction and a radix of 1 all give an empty text, so the caller cannot tell them
  // apart.
  EXPECT_EQ("", FltToNSStr(0, 10));
  EXPECT_EQ("", FltToNSStr(1.5, 10));
  EXPECT_EQ("", FltToNSStr(5, 1));
}

TEST(PrjUtilsTest, SeparatorsAreGlobals) {
  EXPECT_EQ(',', DecimalSeparator);
  EXPECT_EQ('-', MoneySeparator);
  EXPECT_FALSE(FullMoney);
  DecimalSeparator = '.';
  EXPECT_DOUBLE_EQ(1.5, AnyStrToFloat("1.5"));
  EXPECT_DOUBLE_EQ(2.25, AnsiStrToFloat("2.25"));
  // The globals outlive this test, so later tests in the same process would misread "1,5" without
  // this. The checks above do not leave the function when they fail, so the line is still reached.
  DecimalSeparator = ',';
  FullMoney = true;
  EXPECT_EQ("12-00", MoneyToText(1200));
  FullMoney = false;
}
