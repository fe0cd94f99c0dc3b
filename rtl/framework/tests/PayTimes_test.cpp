/*
 * Pins the packed time and percent types: minutes in a word, minutes with a fraction, three time
 * slots in one integer, clock ranges that may cross midnight, and percents that carry a kind, a
 * magnitude and a sign. The tests write through one form, such as text, minutes or a decimal, and
 * read back through the others. They lean on the limits of the bit fields, where values stop,
 * spill into the next slot or lose their high bits.
 */
#include "PayTimes.h"

#include "PrintAnsi.h"
#include "PrjUtils.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using plat::Integer;
using qrv::TShortTime;

TEST(PayTimes, ShortTimes) {
  struct TCase {
    const char* Text;
    Integer Minutes;
    const char* Shown;
    const char* Full;
  };
  // A dash separates hours from minutes and a comma makes decimal hours, so 8-30 and 8,5 are both
  // 510. Minutes are rounded: 0,0125 h is 0.75 and gives 1, 0,0375 h is 2.25 and gives 2. 2000
  // hours stop at 65535 minutes, which is 1092-15.
  const TCase cases[] = {
      {"8-30", 510, "8-30", "08-30"},   {"8,5", 510, "8-30", "08-30"},     {"8", 480, "8", "08-00"},
      {"8-05", 485, "8-05", "08-05"},   {"2000", 65535, "1092-15", "1092-15"}, {"", 0, "", ""},
      {"0,0125", 1, "0-01", "00-01"},   {"0,025", 2, "0-02", "00-02"},     {"0,0375", 2, "0-02", "00-02"},
  };
  for (const TCase& t : cases) {
    TShortTime st;
    st.SetStrTime(t.Text);
    EXPECT_EQ(st.Value, t.Minutes) << t.Text;
    EXPECT_ANSI_EQ(st.Text(false), t.Shown);
    EXPECT_ANSI_EQ(st.FullText(), t.Full);
  }
  const TShortTime half{510};
  EXPECT_ANSI_EQ(half.Text(true), qrv::FloatToAnsiStr(8.5));
  EXPECT_DOUBLE_EQ(half.ConvertToDecimal(), 8.5);

  // Past the word's range a time stops at its largest value, whichever
  // way it is set, instead of wrapping round to a few minutes.
  TShortTime sum{65000};
  const TShortTime more{1000};
  sum.Add(&more);
  EXPECT_EQ(sum.Value, 65535);
  TShortTime set;
  set.SetTime(1100, 0);
  EXPECT_EQ(set.Value, 65535);
  set.SetTime(1092, 15);
  EXPECT_EQ(set.Value, 65535);
  set.SetTime(1092, 14);
  EXPECT_EQ(set.Value, 65534);
  set.SetTime(65535, 65535);
  EXPECT_EQ(set.Value, 65535);
  TShortTime small{10};
  // Subtraction stops at 0 in the same way: 10 - 1000 would be negative.
  small.Sub(&more);
  EXPECT_EQ(small.Value, 0);
}

TEST(PayTimes, LongTimesKeepFractionsOfAMinute) {
  qrv::TLongTime t;
  // 8.51 hours are 510.6 minutes, and the part beyond 510 goes to FltMin. A time with such a part
  // is shown as a decimal, since hours and minutes would lose it.
  t.SetStrTime("8,51");
  EXPECT_NE(t.FltMin, 0);
  EXPECT_NEAR(t.ConvertToDecimal() * 60, 510.6, 1e-9);
  EXPECT_ANSI_EQ(t.Text(false), qrv::FloatToAnsiStr(8.51));
  EXPECT_ANSI_EQ(t.FullText(), qrv::FloatToAnsiStr(8.51));

  t.SetStrTime("8-30");
  EXPECT_EQ(t.FltMin, 0);
  EXPECT_EQ(t.ST.Value, 510);
  EXPECT_ANSI_EQ(t.Text(false), "8-30");
  EXPECT_ANSI_EQ(t.FullText(), "08-30");
  EXPECT_ANSI_EQ(t.Text(true), qrv::FloatToAnsiStr(8.5));

  // The first dash is the sign and the second separates the minutes. A negative time is shown as a
  // decimal too.
  t.SetStrTime("-8-30");
  EXPECT_EQ(t.AsInteger(), -510);
  EXPECT_ANSI_EQ(t.Text(false), qrv::FloatToAnsiStr(-8.5));

  t.SetStrTime("8");  // whole minutes read the same both ways
  EXPECT_EQ(t.FltMin, 0);
  EXPECT_EQ(t.ST.Value, 480);

  // 327680001 is 5000 * 65536 + 1: whole days in the low word, ten-thousandths of a day in the
  // high one.
  EXPECT_EQ(qrv::DoubleToCompactDays(1.5), 327680001);
  EXPECT_DOUBLE_EQ(qrv::CompactDaysToDouble(327680001), 1.5);
  EXPECT_DOUBLE_EQ(qrv::CompactHoursToDouble(qrv::DoubleToCompactHours(-7.25)), -7.25);
}

TEST(PayTimes, CompactTimeSlots) {
  qrv::TCompactTime t;
  t.SetTime(959, 1);
  EXPECT_EQ(t.GetTimeBits(0x3FF, 0), 15 << 6 | 59);
  EXPECT_EQ(t.Time(1), 959);
  // Four hour bits reach 15, so 16 hours are stored as 15 hours 60 minutes: 15 << 6 | 60 is 1020.
  // That makes 960 the most a slot can hold.
  t.SetTime(960, 1);
  EXPECT_EQ(t.GetTimeBits(0x3FF, 0), 1020);
  EXPECT_EQ(t.Time(1), 960);

  // The second argument is a mask of slots 1, 2 and 4. They are filled in that order, 960 and then
  // the remaining 40, and reading with a mask adds the chosen slots up.
  t.SetTime(1000, 7);
  EXPECT_EQ(t.Time(1), 960);
  EXPECT_EQ(t.Time(2), 40);
  EXPECT_EQ(t.Time(4), 0);
  EXPECT_EQ(t.Time(7), 1000);
  EXPECT_EQ(t.ShortTime(7).Value, 1000);

  qrv::TCompactTime two;
  two.SetTime(20 * 60, 3);
  EXPECT_EQ(two.Time(1), 16 * 60);
  EXPECT_EQ(two.Time(2), 4 * 60);
  qrv::TCompactTime one{static_cast<Integer>(0xC0000000u)};  // the two top bits are kept
  // With a single slot chosen there is nowhere to spill, so the 240 minutes over 960 are lost.
  one.SetTime(20 * 60, 1);
  EXPECT_EQ(one.Time(7), 16 * 60);
  one.SetShortTime(TShortTime{90}, 4);
  EXPECT_EQ(one.Time(4), 90);
  EXPECT_EQ(static_cast<plat::Cardinal>(one.CompTime) >> 30, 3u);
}

TEST(PayTimes, TimeRanges) {
  // An end before the start means the range crosses midnight. It splits at 1440 into 1320-1440 and
  // 0-360, together 120 + 360 = 480 minutes.
  const qrv::TTimeRange night(22 * 60, 6 * 60);
  EXPECT_TRUE(night.Overflowed());
  EXPECT_EQ(night.Time(), 480);
  EXPECT_EQ(night.TimeRange1().Time1(), 1320);
  EXPECT_EQ(night.TimeRange1().Time2(), 1440);
  EXPECT_EQ(night.TimeRange2().Time1(), 0);
  EXPECT_EQ(night.TimeRange2().Time2(), 360);
  const qrv::TTimeRange morning(5 * 60, 8 * 60);
  // Only the part after midnight meets 300-480, from 300 to 360; subtracting those 60 minutes from
  // 480 leaves 420.
  EXPECT_EQ(night.Intersection(morning), 60);
  EXPECT_EQ(night.Subtraction(morning), 420);
  EXPECT_EQ(morning.Intersection(night), 60);
  EXPECT_EQ(night.Intersection(qrv::TTimeRange(23 * 60, 1 * 60)), 120);
  EXPECT_EQ(morning.TimeRange2().TimeRange, 0);

  EXPECT_ANSI_EQ(qrv::TTimeRange(0, 0).Text(), "");
  // An end of 0 reads as midnight at the end of the day, unless the start is 0 as well, which is
  // an empty range.
  EXPECT_ANSI_EQ(qrv::TTimeRange(480, 0).Text(), "с 08-00 до 24-00");
  EXPECT_ANSI_EQ(qrv::TTimeRange(0, 1050).Text(), "с 00-00 до 17-30");

  qrv::TTimeRange parsed;
  parsed.SetText("с 08-00 до 17-30");
  EXPECT_EQ(parsed.Time1(), 480);
  EXPECT_EQ(parsed.Time2(), 1050);
  parsed.SetText("с 22 до 6");
  EXPECT_EQ(parsed.Time(), 480);
  // Without the words around the times the text is not accepted, and the range is cleared.
  parsed.SetText("8-00 17-00");
  EXPECT_EQ(parsed.TimeRange, 0);
}

// Kinds 1, 3 and 5 have overlapping short names, so the tests can show which one a partial suffix
// picks.
struct PayTimesPercent : ::testing::Test {
  std::unique_ptr<qrv::TCompPercents> Kinds = std::make_unique<qrv::TCompPercents>();
  void SetUp() override {
    (*Kinds)[1].SetShortCut("РУБ");
    (*Kinds)[3].SetShortCut("%Р");
    (*Kinds)[3].FracSize = 2;
    (*Kinds)[5].SetShortCut("%");
  }
};

TEST_F(PayTimesPercent, ReadsKindAndValueFromText) {
  qrv::TCompoundPercent p;
  // Case is ignored, so this finds kind 3. Its FracSize of 2 scales the number: 12 is stored as
  // 1200.
  p.SetText(*Kinds, "12 %р");
  EXPECT_EQ(p.Prefix(), 3);
  EXPECT_EQ(p.Value(), 1200);
  EXPECT_DOUBLE_EQ(p.FltValue(*Kinds), 12);
  EXPECT_ANSI_EQ(p.Text(*Kinds, true), qrv::FloatToAnsiStr(12) + " %Р");
  EXPECT_ANSI_EQ(p.Text(*Kinds, false), qrv::FloatToAnsiStr(12) + "%Р");
  p.SetState(true);
  EXPECT_TRUE(p.State());
  EXPECT_DOUBLE_EQ(p.FltValue(*Kinds), 12);
  EXPECT_EQ(p.Prefix(), 3);

  p.SetText(*Kinds, "7,5 руб");  // the sign stays through a new text
  EXPECT_TRUE(p.State());
  EXPECT_EQ(p.Prefix(), 1);
  EXPECT_DOUBLE_EQ(p.FltValue(*Kinds), 7.5);

  // A text with no kind, or an unknown one, clears the whole value, sign included.
  p.SetText(*Kinds, "15");
  EXPECT_EQ(p.CompPercent, 0);
  p.SetText(*Kinds, "15 ЯЯ");
  EXPECT_EQ(p.CompPercent, 0);
}

TEST_F(PayTimesPercent, KindMatching) {
  struct TCase {
    const char* Text;
    Integer Kind;
    const char* Digits;
  };
  // A suffix matches when it occurs anywhere in a short name, and the lowest kind wins: "%" picks
  // 3 although 5 is exactly that, and "Уб" is found inside 1. Without a match the kind is -2, but
  // the digits read are still returned.
  const TCase cases[] = {
      {"12 %р", 3, "12"}, {"5 %", 3, "5"}, {"1.5 р", 1, "1.5"}, {"3 Уб", 1, "3"}, {"10", -2, "10"}, {"x", -2, ""},
  };
  for (const TCase& t : cases) {
    plat::AnsiString digits;
    EXPECT_EQ(qrv::CompPercentFromText(*Kinds, t.Text, digits), t.Kind) << t.Text;
    EXPECT_ANSI_EQ(digits, t.Digits);
  }
}

TEST_F(PayTimesPercent, MagnitudeChangesKeepTheSign) {
  qrv::TCompoundPercent p;
  p.SetPrefix(5);
  p.SetFltValue(*Kinds, 99.5);
  p.SetState(true);
  EXPECT_TRUE(p.State());
  // The value has 24 bits, so the leading 1 of 0x1234567 is cut off before it can reach the
  // prefix.
  p.SetValue(0x1234567);
  EXPECT_EQ(p.Value(), 0x234567);
  EXPECT_EQ(p.Prefix(), 5);
  EXPECT_TRUE(p.State());
  // The prefix has seven bits; the eighth bit of 0x85 falls on the sign and is ignored.
  p.SetPrefix(0x85);
  EXPECT_EQ(p.Prefix(), 5);
  p.SetValue(0);
  p.SetPrefix(0);
  EXPECT_FALSE(p.State());  // a zero magnitude has no sign
  EXPECT_ANSI_EQ(p.Text(*Kinds, true), "");
}

}  // namespace
