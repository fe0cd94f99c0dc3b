/*
 * Checks the conversions between numbers and text: a Pascal-style formatter, a C-style one,
 * picture-driven number output, and the parsers for floating point and whole numbers. Each test
 * runs a table of inputs and expected texts. The Pascal side follows Russian settings, with a
 * comma as decimal separator and the byte A0 between thousands, while the C-style formatter keeps
 * the point. The two also differ on bad arguments: Format throws, and CFormat fills in a neutral
 * value and goes on.
 */
#include "FormatText.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace plat;

namespace {

// A row's arguments sit in the array its initializer list holds, which
// lives as long as the row: no row copies them into a list of its own.
struct FormatCase {
  const char* Fmt;
  std::initializer_list<TVarRec> Args;
  const char* Expected;
};

}  // namespace

TEST(FormatTest, PascalFormatTable) {
  const std::string hedgehog = "ёж";  // arguments refer to strings, which must outlive the cases
  // Literals are split after \xA0 because a hex escape takes in all hex digits that follow, and
  // 234 would become part of it. Halves round away from zero, so 2.5 with %.0f is 3, where C gives
  // 2. In "%1:s %0:s %s" the plain item goes on after the last index, so it takes argument 1
  // again. A star takes its width or precision from the list: 6, 1 and 2.25 print as 2,3 padded to
  // six places.
  const FormatCase cases[] = {
      {"%d", {42}, "42"},
      {"%5d|%-5d|", {42, 42}, "   42|42   |"},
      {"%.3d", {-5}, "-005"},
      {"%d", {Int64(-9000000000)}, "-9000000000"},
      {"%u", {-1}, "4294967295"},
      {"%x %.4x", {255, 10}, "FF 000A"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%f", {1234.5}, "1234,50"},
      {"%.1f", {0.05}, "0,1"},
      {"%.0f", {2.5}, "3"},
      {"%n", {1234567.891}, "1\xA0" "234\xA0" "567,89"},
      {"%.0n", {-1234.0}, "-1\xA0" "234"},
      {"%m", {1234.5}, "1\xA0" "234,50 р."},
      {"%e", {1234.5}, "1,23450000000000E+003"},
      {"%.3e", {-0.000123}, "-1,23E-004"},
      {"%g", {0.1}, "0,1"},
      {"%g", {1e20}, "1E20"},
      {"%s-%s", {"ab", hedgehog}, "ab-ёж"},
      {"%.2s|%4s|%-4s|", {"abcdef", "ab", "ab"}, "ab|  ab|ab  |"},
      {"%s%s", {'c', u"\x0416"}, "cЖ"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"%*d|%-*.*f|", {4, 7, 6, 1, 2.25}, "   7|2,3   |"},
      {"100%%", {}, "100%"},
      {"%m", {Currency::FromRaw(-12345)}, "-1,23 р."},
      {"%p", {static_cast<void*>(nullptr)}, "0000000000000000"},
      {"%D %S", {1, "x"}, "1 x"},
      // 16 to 18 significant places: the binary value's own digits,
      // correctly rounded, down to the least denormal.
      {"%.16g|%.17g", {0.1, 0.1}, "0,1|0,10000000000000001"},
      {"%.18g|%.18g", {2.675, 123456789012345678.0}, "2,67499999999999982|123456789012345680"},
      {"%.18e|%.17e", {1.0 / 3, 4.9406564584124654e-324}, "3,33333333333333315E-001|4,9406564584124654E-324"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Expected, Format(c.Fmt, TVarRecs(c.Args))) << c.Fmt;
  }
}

TEST(FormatTest, PascalFormatRaisesOnMissingOrUnsuitableArguments) {
  // The list is too short, the argument has the wrong kind, the letter is unknown, or the item
  // breaks off after the percent sign. An integer is not turned into text for %s. The expected
  // text is not used here.
  const FormatCase cases[] = {
      {"%d", {}, ""}, {"%d %d", {1}, ""}, {"%d", {"x"}, ""}, {"%s", {1}, ""},
      {"%f", {"x"}, ""}, {"%q", {1}, ""}, {"%", {}, ""}, {"%5", {1}, ""},
  };
  for (const auto& c : cases) EXPECT_THROW(Format(c.Fmt, TVarRecs(c.Args)), EConvertError) << c.Fmt;
  try {
    Format("%d", {"x"});
  } catch (const EConvertError& e) {
    EXPECT_EQ("Format '%d' invalid or incompatible with argument", e.Message());
  }
}

TEST(FormatTest, CFormatterTable) {
  // Length prefixes cut the value: %ld keeps the low 32 bits of 0x100000005, which is 5, %hd turns
  // 70000 into 70000 - 65536 = 4464, and %hhu turns 257 into 1. A real number under %d loses its
  // fraction. The item %n prints nothing, and an unknown one such as %y is copied as it stands.
  const FormatCase cases[] = {
      {"%d|%5d|%-5d|%05d|%+d", {1, 2, 3, 4, 5}, "1|    2|3    |00004|+5"},
      {"%ld", {Int64(0x100000005)}, "5"},  // "l" is 32-bit
      {"%lld %I64d", {Int64(0x100000005), Int64(-1)}, "4294967301 -1"},
      {"%u %x %X %#x %o", {-1, 255, 255, 255, 8}, "4294967295 ff FF 0xff 10"},
      {"%hd %hhu", {70000, 257}, "4464 1"},
      {"%08X  %-47s  ; %s", {16, "41 42", "AB"}, "00000010  41 42                                            ; AB"},
      {"%.3f %e %g", {3.14159, 1234.5, 0.0001}, "3.142 1.234500e+03 0.0001"},
      {"%s|%.2s|%5s|%-5s|", {"ёжик", "abc", "ab", "ab"}, "ёжик|ab|   ab|ab   |"},
      {"%c%d", {'A', 5}, "A5"},
      {"%c", {u'\x0416'}, "Ж"},
      {"0x%x", {static_cast<void*>(reinterpret_cast<char*>(0x1234))}, "0x1234"},
      {"%*d|%-*d|", {4, 7, 3, 1}, "   7|1  |"},
      {"%.*s", {2, "abcd"}, "ab"},
      {"%s", {u"Жук"}, "Жук"},
      {"%f", {Currency::FromRaw(25000)}, "2.500000"},
      {"%d", {2.9}, "2"},
      {"%%|%n|%y", {1}, "%||%y"},
      {"%s", {static_cast<const char*>(nullptr)}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Expected, CFormat(c.Fmt, TVarRecs(c.Args))) << c.Fmt;
}

// Arguments that are not there count as zero or empty text, and a missing character prints nothing
// but still fills its width. An item that breaks off at the end of the format is copied.
TEST(FormatTest, CFormatterReadsNothingPastItsArguments) {
  EXPECT_EQ("1 0 [] 0.000000 ", CFormat("%d %d [%s] %f %c", {1}));
  EXPECT_EQ("[  ]", CFormat("[%2c]", {}));
  EXPECT_EQ("[   ]", CFormat("[%3s]", {}));
  EXPECT_EQ("abc%", CFormat("abc%", {}));
  EXPECT_EQ("%5", CFormat("%5", {}));
}

TEST(FormatTest, FormatFloatPictures) {
  // A 0 in the picture forces a digit and a # shows one only if needed, so 0.5 under "#.##" has no
  // leading zero. Sections hold the forms for positive, negative and zero values. An empty
  // negative section falls back to the first with a minus, and 0.004 takes the zero section
  // because it rounds to 0,00. The double for 2.675 lies slightly below it, yet 2,68 is expected:
  // rounding goes by the short decimal form, not the exact binary value.
  struct Case {
    const char* Picture;
    double Value;
    const char* Expected;
  } cases[] = {
      {"0.00", 1234.5, "1234,50"},
      {"#,##0.00", 1234567.891, "1\xA0" "234\xA0" "567,89"},
      {"#,##0.00", -1234.5, "-1\xA0" "234,50"},
      {"0.##", 1.5, "1,5"},
      {"0.##", 1, "1"},
      {"#.##", 0.5, ",5"},
      {"000", 7, "007"},
      {"#", 0, ""},
      {"0", 2.5, "3"},
      {"0.00", 2.675, "2,68"},
      {"0.00", 1.005, "1,01"},
      {"0.00", -0.001, "0,00"},
      {"0.00;(0.00)", -5, "(5,00)"},
      {"0.00;(0.00);\"zero\"", 0, "zero"},
      {"0.00;;'nil'", 0.001, "nil"},
      {"0.00;;'nil'", -2, "-2,00"},
      {"0.00E+00", 1234.5, "1,23E+03"},
      {"0.0e-0", 0.00012, "1,2e-4"},
      {"0.0E+000", -12.5, "-1,3E+001"},
      {"'Итого: '0.00' руб.'", 12, "Итого: 12,00 руб."},
      {"000-000", 123456, "123-456"},
      {"", 0.1, "0,1"},
      // Rounding that carries into a new whole digit, thousands, the zero
      // section reached by rounding, the least double in a mantissa.
      {"0.00", 0.995, "1,00"},
      {"#,##0.000", -9999999.9995, "-10\xA0" "000\xA0" "000,000"},
      {"0.00;-0.00;zero", 0.004, "zero"},
      {"0.0E+00", 4.9406564584124654e-324, "4,9E-324"},
      {"0.00", -0.0, "0,00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Expected, FormatFloat(c.Picture, c.Value)) << c.Picture;
}

TEST(FormatTest, FloatToStrTable) {
  // Fifteen significant digits are kept. Plain notation ends at 1E15 and below 0,0001, and the
  // choice is made after rounding: 999999999999999.9 needs sixteen digits, rounds up to 1E15 and
  // so is written with an exponent. Negative zero loses its sign.
  struct Case {
    double Value;
    const char* Expected;
  } cases[] = {
      {0, "0"},           {1.5, "1,5"},         {-2, "-2"},          {0.1, "0,1"},
      {1.0 / 3, "0,333333333333333"},           {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},     {1e20, "1E20"},       {0.0001, "0,0001"},  {0.00001, "1E-5"},
      {1.5e-7, "1,5E-7"}, {-1.25e100, "-1,25E100"},
      // Three-digit exponents at both ends of the range, a denormal, and
      // 15 places that round up into the next power of ten.
      {1.7976931348623157e308, "1,79769313486232E308"}, {4.9406564584124654e-324, "4,94065645841247E-324"},
      {2.5e-310, "2,50000000000002E-310"}, {0.99999999999999994, "1"}, {999999999999999.9, "1E15"},
      {-0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Expected, FloatToStr(c.Value)) << c.Value;
}

TEST(FormatTest, StrToFloat) {
  // The comma is the one decimal separator, so "1.5" fails, and blanks may stand around the number
  // but not inside it. 9007199254740993 is 2^53 + 1, midway between two doubles, and goes to the
  // even one below; a single digit far behind the comma tips it to the one above. Hexadecimal
  // floats, inf and nan are forms that strtod takes, so a reader built on it must refuse them
  // first.
  struct Case {
    const char* Text;
    bool Ok;
    double Value;
  } cases[] = {
      {"1,5", true, 1.5},   {" -2,25 ", true, -2.25}, {"1e3", true, 1000}, {"1,5E-2", true, 0.015},
      {"+7", true, 7},      {",5", true, 0.5},        {"1.5", false, 0},   {"", false, 0},
      {"1,2,3", false, 0},  {"1e", false, 0},         {"abc", false, 0},   {"-", false, 0},
      {"1 000", false, 0},
      // Beyond a double's range: infinity or zero, as a reading that
      // cannot hold the number gives; the least denormal; both signs of
      // the exponent.
      {"1e400", true, std::numeric_limits<double>::infinity()},
      {"-1e400", true, -std::numeric_limits<double>::infinity()},
      {"1e-400", true, 0},  {"4,9406564584124654e-324", true, 4.9406564584124654e-324},
      {"+1,5e+2", true, 150},
      // The nearest double of every text, ties to even, and the sign of a
      // zero kept: a reading that is off by one unit or drops the sign shows.
      {"-0", true, -0.0},   {"-1e-400", true, -0.0},  {"\t1,\t", true, 1},
      {"9007199254740993", true, 9007199254740992.0},
      {"9007199254740993,000000000000000000001", true, 9007199254740994.0},
      {"2,4703282292062327e-324", true, 0},
      {"2,4703282292062328e-324", true, 4.9406564584124654e-324},
      {"1,7976931348623158e308", true, 1.7976931348623157e308},
      {"1,7976931348623159e308", true, std::numeric_limits<double>::infinity()},
      {"0,1000000000000000055511151231257827", true, 0.1},
      {"0x1p3", false, 0},  {"inf", false, 0},        {"nan", false, 0},
  };
  for (const auto& c : cases) {
    // A start value that no row expects, so a call that reports success without storing a result
    // is caught.
    double v = -99;
    EXPECT_EQ(c.Ok, TryStrToFloat(c.Text, v)) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(c.Value, v) << c.Text;
      // Negative and positive zero compare equal, so the sign needs a check of its own.
      EXPECT_EQ(std::signbit(c.Value), std::signbit(v)) << c.Text;
      EXPECT_EQ(c.Value, StrToFloat(c.Text)) << c.Text;
    } else {
      EXPECT_THROW(StrToFloat(c.Text), EConvertError) << c.Text;
      EXPECT_EQ(-1, StrToFloatDef(c.Text, -1));
    }
  }
  try {
    StrToFloat("x1");
  } catch (const EConvertError& e) {
    EXPECT_EQ("'x1' is not a valid floating point value", e.Message());
  }
}

TEST(FormatTest, StrToInt) {
  // Decimal text must fit the signed range, but hexadecimal may fill all 32 bits: $FFFFFFFF is -1
  // while 2147483648 is refused. A blank is allowed before the number and not after it. The lowest
  // value is written as a subtraction because 2147483648 does not fit an int literal.
  struct Case {
    const char* Text;
    bool Ok;
    Integer Value;
  } cases[] = {
      {"12", true, 12},          {" -12", true, -12},           {"+3", true, 3},
      {"$FF", true, 255},        {"0x10", true, 16},            {"$FFFFFFFF", true, -1},
      {"-$10", true, -16},       {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},  {"$100000000", false, 0},      {"12 ", false, 0},
      {"", false, 0},            {"-", false, 0},               {"1.0", false, 0},
      {"$", false, 0},           {"abc", false, 0},
  };
  for (const auto& c : cases) {
    Integer v = -99;
    EXPECT_EQ(c.Ok, TryStrToInt(c.Text, v)) << c.Text;
    if (c.Ok) EXPECT_EQ(c.Value, v) << c.Text;
    else EXPECT_THROW(StrToInt(c.Text), EConvertError) << c.Text;
    // The default, 7, comes back exactly for the texts that the other two calls refuse.
    EXPECT_EQ(c.Ok ? c.Value : 7, StrToIntDef(c.Text, 7)) << c.Text;
  }
  EXPECT_EQ(INT64_MIN, StrToInt64("-9223372036854775808"));
  EXPECT_EQ(-1, StrToInt64("$FFFFFFFFFFFFFFFF"));
  // One above the largest 64-bit value: the reader must notice the overflow and not wrap round to
  // a negative number.
  EXPECT_EQ(5, StrToInt64Def("9223372036854775808", 5));
  try {
    StrToInt("1x");
  } catch (const EConvertError& e) {
    EXPECT_EQ("'1x' is not a valid integer value", e.Message());
  }
}

TEST(FormatTest, IntTexts) {
  EXPECT_EQ("-42", IntToStr(-42));
  EXPECT_EQ("00FF", IntToHex(255, 4));
  // The digit count is a minimum, so it pads 255 to four places but does not shorten the sixteen
  // digits of -1.
  EXPECT_EQ("FFFFFFFFFFFFFFFF", IntToHex(-1, 1));
}

TEST(FormatTest, SettingsAreRussian) {
  EXPECT_EQ(',', FormatSettings.DecimalSeparator);
  EXPECT_EQ("dd.mm.yyyy", FormatSettings.ShortDateFormat);
  EXPECT_EQ("hh:nn:ss", FormatSettings.LongTimeFormat);
  // This array counts from zero, whereas LongMonthName takes 1 for the same month.
  EXPECT_EQ("Январь", FormatSettings.LongMonthNames[0]);
}
