/*
 * Checks a number format that packs an integer part and a decimal fraction into one integer, with
 * the widths given by the caller. The scale chosen from the widths fixes the fraction's precision;
 * packing, unpacking and the text conversions build on it. Date text and alignment codes are
 * checked separately.
 */
#include "CompactFloat.h"

#include "PrintAnsi.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

namespace {

using qrv::CompactFloatToDouble;
using qrv::DoubleToCompactFloat;

// One bit is kept for the sign. 16 of 32 leaves 15 fraction bits, or 32768 values, so 10000 fits;
// 19 of 24 leaves 4 bits, or 16 values, so 10 fits.
TEST(CompactFloat, ScaleIsTheLargestPowerOfTenThatFitsTheFraction) {
  EXPECT_EQ(qrv::CompactFloatScale(16, 32), 10000);
  EXPECT_EQ(qrv::CompactFloatScale(20, 32), 1000);
  EXPECT_EQ(qrv::CompactFloatScale(19, 24), 10);
  EXPECT_EQ(qrv::CompactFloatScale(30, 32), 1);
  EXPECT_EQ(qrv::CompactFloatScale(31, 32), 1);
}

TEST(CompactFloat, PacksIntegerAndFractionFields) {
  struct TCase {
    double X;
    int IntBits, TotalBits;
    bool DecimalLimit;
    plat::Integer Packed;
  };
  // 1.5 packs as 1 + 5000 * 65536, and a negative number negates the whole result. Too large a
  // value is held at 65534, or at 9999 with the decimal limit.
  const TCase cases[] = {
      {1.5, 16, 32, false, 327680001},
      {-1.5, 16, 32, false, -327680001},
      {2.99996, 16, 32, false, 3},                 // the fraction carries
      {2.99994, 16, 32, false, 2 + 9999 * 65536},
      {70000, 16, 32, false, 65534},
      {70000, 16, 32, true, 9999},
      {0, 16, 32, false, 0},
      {0.5, 20, 32, false, 500 << 20},
      {3e12, 16, 32, false, 65534},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(DoubleToCompactFloat(c.X, c.IntBits, c.TotalBits, c.DecimalLimit), c.Packed) << c.X;
  // Halves of the last unit round to even.
  EXPECT_EQ(DoubleToCompactFloat(1.25, 19, 24), 1 + (2 << 19));
  EXPECT_EQ(DoubleToCompactFloat(1.35, 19, 24), 1 + (4 << 19));
  // Above the threshold the fraction rounds into the integer part.
  EXPECT_EQ(DoubleToCompactFloat(4.96, 19, 24), 5);
}

TEST(CompactFloat, UnpacksWhatWasPacked) {
  for (double x : {0.0, 1.5, -1.5, 12.3456, -0.0001, 65534.9999}) {
    EXPECT_NEAR(CompactFloatToDouble(DoubleToCompactFloat(x, 16, 32), 16, 32), x, 1e-9) << x;
  }
  EXPECT_EQ(CompactFloatToDouble(0, 16, 32), 0);
  EXPECT_DOUBLE_EQ(CompactFloatToDouble(500 << 20, 20, 32), 0.5);
}

TEST(CompactFloat, TextsScaleByTheirDividerOrMultiplier) {
  // Zero gives an empty text before the divider matters; any other value with divider 0 raises.
  EXPECT_EQ(qrv::CompactFloatToStr(0, 0, 16, 32), "");
  EXPECT_EQ(qrv::CompactFloatToStr(DoubleToCompactFloat(150, 16, 32), 100, 16, 32), "1,5");
  EXPECT_THROW(qrv::CompactFloatToStr(1, 0, 16, 32), plat::EZeroDivide);
  EXPECT_EQ(qrv::StrToCompactFloat("", 100, 16, 32), 0);
  EXPECT_EQ(qrv::StrToCompactFloat("1,5", 100, 16, 32), 150);
  // 0,015 times 100 is 1.5, hence 1 and 5000 ten-thousandths.
  EXPECT_EQ(qrv::StrToCompactFloat("0,015", 100, 16, 32), 1 + 5000 * 65536);
  EXPECT_THROW(qrv::StrToCompactFloat("abc", 100, 16, 32), plat::EConvertError);
}

TEST(CompactFloat, ShortDateTextAndAlignmentCodes) {
  EXPECT_EQ(qrv::IntDateToShortText(45292), "01.01");
  EXPECT_EQ(qrv::IntDateToShortText(45657), "31.12");
  EXPECT_EQ(qrv::IntFromAlignment(qrv::taLeftJustify), 0);
  EXPECT_EQ(qrv::IntFromAlignment(qrv::taCenter), 1);
  EXPECT_EQ(qrv::IntFromAlignment(qrv::taRightJustify), 2);
  for (plat::Integer code : {0, 1, 2})
    EXPECT_EQ(qrv::IntFromAlignment(qrv::AlignmentFromInt(code)), code);
  // Unknown codes fall back to left alignment.
  EXPECT_EQ(qrv::AlignmentFromInt(7), qrv::taLeftJustify);
  EXPECT_EQ(qrv::AlignmentFromInt(-1), qrv::taLeftJustify);
}

}  // namespace
