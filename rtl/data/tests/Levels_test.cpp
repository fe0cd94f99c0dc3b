/*
 * Checks plain integer arithmetic on codes whose decimal digits are divided into levels. A mask
 * such as 00.00.000 is first turned into a string that marks where levels begin, and then into an
 * array of level capacities, which the parent, next, child and last-code functions take. The tests
 * cover ordinary codes as well as full levels, the nine-level limit and codes near the 32-bit
 * limit.
 */
#include "Levels.h"

#include "PrintAnsi.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

namespace {

using plat::Integer;
using qrv::TLevelArray;

TLevelArray LevelsOf(const char* mask) {
  TLevelArray levels{};
  qrv::ResetLevels(qrv::StrToLevel(mask), levels);
  return levels;
}

TEST(Levels, MasksAndLevelStrings) {
  // A 1 marks the first digit of a level and a 0 each further digit, so two, two and three digits
  // give 10 10 100.
  EXPECT_ANSI_EQ(qrv::StrToLevel("00.00.000"), "1010100");
  EXPECT_ANSI_EQ(qrv::LevelToStr("1010100"), "00.00.000");
  EXPECT_ANSI_EQ(qrv::StrToLevel("0.00.00.00.00"), "110101010");
  const TLevelArray levels = LevelsOf("00.00.000");
  // Capacities sit at the right end of nine slots, innermost last, and unused slots stay 0. Level
  // numbers still count from the outermost used one.
  const TLevelArray expected = {0, 0, 0, 0, 0, 0, 100, 100, 1000};
  EXPECT_EQ(levels, expected);
  EXPECT_EQ(qrv::GetMaxLevel(levels), 2);
  EXPECT_EQ(qrv::GetMaxLevel(TLevelArray{}), -1);
  // More than nine levels keep the nine innermost.
  const TLevelArray many = LevelsOf("0.0.0.0.0.0.0.0.0.0.0");
  EXPECT_EQ(qrv::GetMaxLevel(many), 8);
}

TEST(Levels, TextForms) {
  EXPECT_EQ(qrv::EncodeLevel("01.02.003", "1010100"), 102003);
  // Text with a letter, or with more digits than fit, gives 0 instead of an exception.
  EXPECT_EQ(qrv::EncodeLevel("1a.2", "1010100"), 0);
  EXPECT_EQ(qrv::EncodeLevel("99999999999", "1010100"), 0);
  EXPECT_ANSI_EQ(qrv::DecodeLevel(102003, "1010100"), "01.02.003");
  EXPECT_ANSI_EQ(qrv::DecodeLevel(3, "1010100"), "00.00.003");
  // Digits beyond the mask are dropped on the left: 123456789 keeps 3456789.
  EXPECT_ANSI_EQ(qrv::DecodeLevel(123456789, "1010100"), "34.56.789");
}

TEST(Levels, Arithmetic) {
  const TLevelArray l = LevelsOf("00.00.000");
  struct TCase {
    Integer Code, Parent, Next, FirstChild, Last, Level;
  };
  // In the fourth row level 1 is at 99, so the next code wraps to 0 within that level without a
  // carry: 01 99 000 becomes 01 00 000. An innermost code has no first child and gives 0.
  const TCase cases[] = {
      {102003, 102000, 102004, 0, 102003, 2},
      {102000, 100000, 103000, 102001, 102999, 1},
      {100000, 0, 200000, 101000, 199999, 0},
      {199000, 100000, 100000, 199001, 199999, 1},
      {0, 0, 100000, 100000, 9999999, -1},
  };
  for (const TCase& t : cases) {
    EXPECT_EQ(qrv::GetCodeParent(t.Code, l), t.Parent) << t.Code;
    EXPECT_EQ(qrv::GetNextCode(t.Code, l), t.Next) << t.Code;
    EXPECT_EQ(qrv::GetFirstChildCode(t.Code, l), t.FirstChild) << t.Code;
    EXPECT_EQ(qrv::GetLastCode(t.Code, l), t.Last) << t.Code;
    EXPECT_EQ(qrv::GetCodeLevel(t.Code, l, 2), t.Level) << t.Code;
  }
  // The last argument caps the answer: 102003 lies on level 2 but is reported as 1.
  EXPECT_EQ(qrv::GetCodeLevel(102003, l, 1), 1);
  const Integer digits[] = {1, 2, 3, 0};
  for (Integer level = 0; level < 4; ++level) EXPECT_EQ(qrv::GetDigitInCode(102003, level, l), digits[level]);
  EXPECT_EQ(qrv::SetDigitInCode(102003, 1, 7, l), 107003);
  EXPECT_EQ(qrv::MaxCodeLevel(2, l), 999);
  EXPECT_EQ(qrv::MaxCodeLevel(0, l), 99);
}

TEST(Levels, AFullLevelIsReportedByTheCheckedStep) {
  const TLevelArray l = LevelsOf("00.00.000");
  EXPECT_EQ(qrv::GetNextCodeChecked(102000, l), 103000);
  EXPECT_EQ(qrv::GetNextCodeChecked(0, l), 100000);
  // The unchecked step would return 100000 here, the code of the parent itself.
  EXPECT_THROW(qrv::GetNextCodeChecked(199000, l), plat::EInvalidOperation);
  EXPECT_THROW(qrv::GetNextCodeChecked(102999, l), plat::EInvalidOperation);
}

TEST(Levels, EightAndNineLevelsNumberTheOutermostZero) {
  for (const char* mask : {"0.0.0.0.0.0.0.0", "0.0.0.0.0.0.0.0.0"}) {
    const TLevelArray l = LevelsOf(mask);
    const Integer code = 12345678;  // eight digits: the ninth level is 0 when there are nine
    const Integer outer = qrv::GetMaxLevel(l) == 8 ? 0 : 1;
    EXPECT_EQ(qrv::GetDigitInCode(code, 0, l), outer) << mask;
    // Writing 9 gives 92345678 with eight levels and 912345678 with nine, so both fit in 32 bits.
    EXPECT_EQ(qrv::GetDigitInCode(qrv::SetDigitInCode(code, 0, 9, l), 0, l), 9) << mask;
  }
}

TEST(Levels, WideCodesStayWithinThirtyTwoBits) {
  // Five levels of three digits: the outer levels lie beyond 32 bits.
  const TLevelArray l = LevelsOf("000.000.000.000.000");
  // Fifteen nines would be the last code, so the result is held at the largest 32-bit integer.
  EXPECT_EQ(qrv::GetLastCode(0, l), 2147483647);
  // 2000000000 splits into 000 002 000 000 000, which puts the 2 on level 1.
  EXPECT_EQ(qrv::GetDigitInCode(2000000000, 1, l), 2);
  EXPECT_EQ(qrv::GetDigitInCode(2000000000, 0, l), 0);
  EXPECT_EQ(qrv::GetCodeParent(2000001000, l), 2000000000);
  EXPECT_EQ(qrv::GetFirstChildCode(5000000, l), 5001000);
  EXPECT_EQ(qrv::GetFirstChildCode(5001000, l), 5001001);
}

}  // namespace
