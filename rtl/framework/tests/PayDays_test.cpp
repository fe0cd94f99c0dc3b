/*
 * Pins how the payroll value types pack days, masks, dates and personnel numbers into integers,
 * and how they turn them to and from text. Most tests set a value through its setters or SetText,
 * then check the raw integer, the parts read back and the text. Out-of-range input is covered too,
 * and the answer differs by type: some clear the value, some limit it and some throw. Types that
 * depend on a period layout get the default one from DefaultPeriodMap.
 */
#include "PayDays.h"

#include "DateTime.h"
#include "DateUtils.h"
#include "PrintAnsi.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

namespace {

using plat::Integer;
using qrv::TCalcRangeConfig;

Integer IntDateOf(int y, int m, int d) {
  return qrv::DateToIntDate(plat::EncodeDate(plat::Word(y), plat::Word(m), plat::Word(d)));
}

TCalcRangeConfig DefaultPeriodMap() {
  TCalcRangeConfig c;
  qrv::ResetDefaultCalcRange(c);
  return c;
}

// Builds the expected set with SetDay, where day d is bit d - 1: days 1 and 3 give 1 + 4 = 5.
Integer DaySet(std::initializer_list<Integer> days) {
  qrv::TDays set;
  for (Integer d : days) set.SetDay(d, true);
  return set.Days;
}

TEST(PayDays, DaySets) {
  // The 31 days fill the 31 low bits and leave the sign bit free, which is what lets a negative
  // value mean a day count.
  EXPECT_EQ(qrv::CreateDays(1, 31), 0x7FFFFFFF);
  EXPECT_EQ(qrv::CreateDays(5, 4), 0);
  EXPECT_EQ(qrv::CreateDays(3, 3), 4);
  const qrv::TDays full{qrv::CreateDays(1, 31)};
  EXPECT_EQ(full.DayCountInRange(1, 15), 15);
  EXPECT_EQ(full.DayCount(), 31);

  const qrv::TDays some{DaySet({1, 2, 3, 7, 9, 10})};
  EXPECT_TRUE(some.Day(7));
  EXPECT_FALSE(some.Day(8));
  EXPECT_FALSE(some.Day(0));
  // Both ends are included: 2 and 9 stay, 1 and 10 drop out.
  EXPECT_EQ(some.Range(2, 9), DaySet({2, 3, 7, 9}));
  // Three days in a row shrink to 1-3, while the pair 9,10 stays a list.
  EXPECT_ANSI_EQ(some.Text(true), "6 дней (1-3,7,9,10)");
  EXPECT_ANSI_EQ(some.Text(false), "6 дней");
  EXPECT_ANSI_EQ(qrv::TDays{DaySet({5})}.Text(true), "1 день (5)");
  EXPECT_ANSI_EQ(qrv::TDays{}.Text(true), "");

  // A count is no set: its days read as absent until a day is set, which
  // first turns the count's digits into a set.
  qrv::TDays count{-150};
  EXPECT_FALSE(count.Day(2));
  EXPECT_EQ(count.DayCountInRange(1, 31), 0);
  // 150 is binary 10010110. Setting day 1 adds bit 0 and gives 151; clearing day 2 then removes
  // bit 1 and leaves 149.
  count.SetDay(1, true);
  EXPECT_EQ(count.Days, 150 | 1);
  count.SetDay(2, false);
  EXPECT_EQ(count.Days, (150 | 1) & ~2);
}

TEST(PayDays, DayCountsAndTheirWords) {
  qrv::TDays days;
  // A count is stored as negated hundredths: 1.5 days become -150. The word in the text follows
  // the whole part, so 1,50 takes the form for 1 and 2,25 the form for 2.
  days.SetDayCount(1.5);
  EXPECT_EQ(days.Days, -150);
  EXPECT_DOUBLE_EQ(days.DayCount(), 1.5);
  EXPECT_ANSI_EQ(days.Text(false), "1,50 день");
  EXPECT_ANSI_EQ(qrv::TDays{-1550}.Text(true), "15,50 дней");
  days.SetText("2,25");
  EXPECT_EQ(days.Days, -225);
  EXPECT_ANSI_EQ(days.Text(false), "2,25 дня");

  // A negative count is kept as none: its negation would be a set of days.
  struct TNegative {
    const char* Text;
    double Count;
  };
  const TNegative negatives[] = {{"-1,5", -1.5}, {"-2", -2}, {"-0,01", -0.01}};
  for (const TNegative& n : negatives) {
    days.SetText(n.Text);
    EXPECT_EQ(days.Days, 0) << n.Text;
    EXPECT_ANSI_EQ(days.Text(true), "");
    // Puts a real count in first, so that the 0 below shows the negative count replaced it.
    days.SetDayCount(1.5);
    days.SetDayCount(n.Count);
    EXPECT_EQ(days.Days, 0) << n.Count;
    EXPECT_FALSE(days.Day(1)) << n.Count;
  }
  days.SetText("0");
  EXPECT_EQ(days.Days, 0);

  struct TWord {
    Integer Count;
    const char* Word;
  };
  // 111 follows the rule the system has always used, not Russian grammar.
  const TWord words[] = {{0, "дней"}, {1, "день"}, {2, "дня"}, {4, "дня"}, {5, "дней"}, {11, "дней"},
                         {14, "дней"}, {21, "день"}, {22, "дня"}, {111, "день"}, {112, "дня"}};
  for (const TWord& w : words) EXPECT_ANSI_EQ(qrv::DaysWord(w.Count), w.Word) << w.Count;
}

TEST(PayDays, DayMasks) {
  const Integer saturday = IntDateOf(2024, 3, 16), monday = IntDateOf(2024, 3, 18);
  struct TType {
    Integer Kind, Date, Type;
  };
  // The answer can depend on the date as well as the kind: 0x04000000 gives 10 on the Saturday or
  // with no date, but 11 on the Monday. Two kinds together, 0x03000000, give 0.
  const TType types[] = {
      {0x04000000, saturday, 10}, {0x04000000, monday, 11}, {0x04000000, 0, 10},
      {0x01000000, monday, 0},    {0x01000000, saturday, 12}, {0x01000000, 0, 0},
      {0x02000000, monday, 8},    {0x08000000, monday, 9},    {0x03000000, monday, 0},
  };
  for (const TType& t : types) EXPECT_EQ(qrv::TDayMask{t.Kind}.DayType(t.Date), t.Type) << std::hex << t.Kind;

  qrv::TDayMask tuesday, monday_only;
  tuesday.SetDayOfWeek(2);
  // Day 0 is taken as Monday, the lowest week bit.
  monday_only.SetDayOfWeek(0);
  EXPECT_EQ(monday_only.WeekMask(), 0x00010000);
  // An empty mask matches any day; a mask with days needs one in common with the other, so Tuesday
  // fails against Monday and passes against the full week.
  EXPECT_TRUE(qrv::TDayMask{}.Compare(tuesday));
  EXPECT_FALSE(tuesday.Compare(monday_only));
  EXPECT_TRUE(tuesday.Compare(0x7F000000 | 0x007F0000));
  EXPECT_EQ(tuesday.DayOfWeek(), 2);
  // A day past 7 clears the week instead of keeping Tuesday.
  tuesday.SetDayOfWeek(8);
  EXPECT_EQ(tuesday.WeekMask(), 0);
  EXPECT_EQ(tuesday.DayOfWeek(), 0);

  qrv::TDayMask mask{0x00800000 | 0x00050000};  // a stray bit beside the week
  // The seven week bits are replaced as a whole, Monday and Wednesday giving way to Monday to
  // Friday, and the bit above them survives. DayOfWeek then reports the last day set, 5.
  mask.SetWeekMask(0x001F0000);
  EXPECT_EQ(mask.DayMask, 0x00800000 | 0x001F0000);
  EXPECT_EQ(mask.DayOfWeek(), 5);
}

TEST(PayDays, DayMaskTexts) {
  struct TCase {
    Integer Mask;
    const char* Working;
    const char* Kind;
    const char* Week;
    const char* Text;
  };
  // Week bits run from Monday at 0x00010000, so 0x000D0000 is Monday, Wednesday and Thursday.
  // Unlike in day sets, two neighbouring days are already joined by a dash. Text leaves out a part
  // that is empty, as with 0x40000000, which has no working text.
  const TCase cases[] = {
      {0x001F0000, "", "", "пн.-пт.", "Неделя: (пн.-пт.)"},
      {0x000D0000, "", "", "пн.,ср.-чт.", "Неделя: (пн.,ср.-чт.)"},
      {0x00410000, "", "", "пн.,вс.", "Неделя: (пн.,вс.)"},
      {0x30000000 | 0x09000000, "Р, НР", "Ф, Фк", "", "Типы: (Р, НР); Виды: (Ф, Фк)"},
      {0x20000000 | 0x06000000, "НР", "П, В", "", "Типы: (НР); Виды: (П, В)"},
      {0x40000000 | 0x08000000 | 0x00600000, "", "В", "сб.-вс.", "Виды: (В); Неделя: (сб.-вс.)"},
      {0, "", "", "", ""},
  };
  for (const TCase& t : cases) {
    const qrv::TDayMask m{t.Mask};
    EXPECT_ANSI_EQ(m.WorkingText(), t.Working);
    EXPECT_ANSI_EQ(m.KindText(), t.Kind);
    EXPECT_ANSI_EQ(m.WeekText(), t.Week);
    EXPECT_ANSI_EQ(m.Text(), t.Text);
  }
}

TEST(PayDays, DateRanges) {
  qrv::TDateRange r;
  r.SetFirstDate(IntDateOf(2021, 3, 15));
  r.SetLastDate(IntDateOf(2021, 4, 14));
  // The year is kept from 1950 (71 is 2021), then month and day, and the low 15 bits hold the
  // length with both ends counted: 15 March to 14 April is 31 days. A length of 0 means no last
  // date.
  EXPECT_EQ(r.Range, 71 << 24 | 3 << 20 | 15 << 15 | 31);
  EXPECT_ANSI_EQ(r.Text(), "с 15.03.2021 по 14.04.2021");
  // A last date before the first is dropped, leaving an open range.
  r.SetLastDate(IntDateOf(2021, 3, 1));
  EXPECT_EQ(r.Range & 0x7FFF, 0);
  EXPECT_EQ(r.LastDate(), 0);
  EXPECT_ANSI_EQ(r.Text(), "с 15.03.2021");

  qrv::TDateRange parsed;
  parsed.SetText("от 01.02.2022 до 10.02.2022");
  EXPECT_EQ(parsed.FirstDate(), IntDateOf(2022, 2, 1));
  EXPECT_EQ(parsed.LastDate(), IntDateOf(2022, 2, 10));
  parsed.SetText("по 20.02.2022");  // the first date stays
  EXPECT_EQ(parsed.FirstDate(), IntDateOf(2022, 2, 1));
  EXPECT_EQ(parsed.LastDate(), IntDateOf(2022, 2, 20));
  // A bare date sets the first date and clears the last, unlike the text with a preposition above.
  parsed.SetText("05.05.2023");
  EXPECT_EQ(parsed.FirstDate(), IntDateOf(2023, 5, 5));
  EXPECT_EQ(parsed.LastDate(), 0);
  parsed.SetText("");
  EXPECT_EQ(parsed.Range, 0);

  qrv::TDateRange out;
  // Eight bits of year reach from 1950 to 2205, so the dates just outside throw.
  EXPECT_THROW(out.SetFirstDate(IntDateOf(1949, 12, 31)), plat::EInvalidArgument);
  EXPECT_THROW(out.SetFirstDate(IntDateOf(2206, 1, 1)), plat::EInvalidArgument);
  out.SetFirstDate(IntDateOf(2000, 1, 1));
  // A hundred years are over 36500 days, more than the 32767 that 15 bits can hold. The throw must
  // leave the first date as it was.
  EXPECT_THROW(out.SetLastDate(IntDateOf(2100, 1, 1)), plat::EInvalidArgument);
  EXPECT_EQ(out.FirstDate(), IntDateOf(2000, 1, 1));
}

TEST(PayDays, DayRangesInAPeriod) {
  const TCalcRangeConfig c = DefaultPeriodMap();
  const Integer march = qrv::CreateRange(c, 2021, 3, 0, 0, 0).Range;
  qrv::TDayRange r;
  r.SetFirstDay(5);
  r.SetLastDay(20);
  EXPECT_EQ(r.GetFirstDate(c, march), IntDateOf(2021, 3, 5));
  EXPECT_EQ(r.GetLastDate(c, march), IntDateOf(2021, 3, 20));
  // With no period there is no month to build a date from, and the bare day number comes back.
  EXPECT_EQ(r.GetFirstDate(c, 0), 5);
  r.SetFirstDate(c, IntDateOf(2021, 3, 10), march);
  EXPECT_EQ(r.GetFirstDay(), 10);
  EXPECT_EQ(r.GetLastDay(), 20);
  EXPECT_ANSI_EQ(r.GetText(), "10 - 20");
  // A period with a year but no month cannot place a day, so this throws.
  EXPECT_THROW(r.GetFirstDate(c, qrv::CreateRange(c, 2021, 0, 0, 0, 0).Range), plat::Exception);

  qrv::TDayRange kept{static_cast<Integer>(0x80000000u | 0x00120000)};
  // Writing a day drops the top bit and keeps the other bits outside the day, 0x00120000; 0x1FF
  // ends up as 0xFF.
  kept.SetLastDay(0x1FF);
  EXPECT_EQ(kept.Value, 0x00120000 | 0xFF);
  kept.SetText("3-7");
  EXPECT_EQ(kept.GetFirstDay(), 3);
  EXPECT_EQ(kept.GetLastDay(), 7);
  // Without a dash the text is not a range, and the old days stay.
  kept.SetText("9");
  EXPECT_EQ(kept.GetFirstDay(), 3);
}

TEST(PayDays, DaysOfTheYear) {
  qrv::TDateOfYear d;
  d.SetText("5.3");
  EXPECT_EQ(d.Day(), 5);
  EXPECT_EQ(d.Month(), 3);
  EXPECT_ANSI_EQ(d.Text(), "05.03");
  // A day without a month clears the value; the range below does the same when it gets a single
  // date.
  d.SetText("5");
  EXPECT_EQ(d.Date, 0);
  EXPECT_ANSI_EQ(d.Text(), "");

  qrv::TRangeOfYear r;
  r.SetText("01.01 - 31.03");
  EXPECT_EQ(qrv::TDateOfYear{r.FirstDate()}.Day(), 1);
  EXPECT_EQ(qrv::TDateOfYear{r.FirstDate()}.Month(), 1);
  EXPECT_EQ(qrv::TDateOfYear{r.LastDate()}.Day(), 31);
  EXPECT_EQ(qrv::TDateOfYear{r.LastDate()}.Month(), 3);
  EXPECT_ANSI_EQ(r.Text(), "01.01-31.03");
  r.SetText("01.01");
  EXPECT_EQ(r.Range, 0);
}

TEST(PayDays, RecordDates) {
  qrv::TRecordDate d;
  d.SetYear(2021);
  d.SetMonth(2);
  // Day 30 is accepted here and cut to the month's end when the date is built: 28 February 2021.
  d.SetDay(30);
  EXPECT_EQ(d.Date(), IntDateOf(2021, 2, 28));
  EXPECT_EQ(d.FirstDate(), IntDateOf(2021, 2, 1));
  EXPECT_EQ(d.LastDate(), IntDateOf(2021, 2, 28));
  // A zero month and day stand for the whole year: Date gives its start, FirstDate and LastDate
  // its two ends.
  d.SetMonth(0);
  d.SetDay(0);
  EXPECT_EQ(d.Date(), IntDateOf(2021, 1, 1));
  EXPECT_EQ(d.FirstDate(), IntDateOf(2021, 1, 1));
  EXPECT_EQ(d.LastDate(), IntDateOf(2021, 12, 31));
  // -1 is stored as 255, and the error comes later, when a date is built from it.
  d.SetMonth(-1);
  EXPECT_EQ(d.Month(), 255);
  EXPECT_THROW(d.FirstDate(), plat::EConvertError);
  // The year stops at the largest 16-bit value; wrapping would have given 4464.
  d.SetYear(70000);
  EXPECT_EQ(d.Year(), 65535);
  d.SetDate(IntDateOf(2024, 7, 9));
  EXPECT_EQ(d.Date(), IntDateOf(2024, 7, 9));
  EXPECT_EQ(qrv::TRecordDate{}.Date(), 0);

  const TCalcRangeConfig c = DefaultPeriodMap();
  const qrv::TRecordDate fromPeriod = qrv::CreateRecordDate(c, qrv::CreateRange(c, 2021, 3, 5, 2, 64).Range);
  EXPECT_EQ(fromPeriod.Date(), IntDateOf(2021, 3, 5));
}

TEST(PayDays, PersonnelNumbers) {
  qrv::TTabNumber n;
  // The prefix is stored as its 1-based place in the list given, so the same list is needed to
  // read it back. It sits above a 24-bit number, which is why LastValue for prefix 1 is 1 << 24 |
  // 0xFFFFFF.
  n.SetStrValue("А 123", "АБВ");
  EXPECT_EQ(n.Prefix(), 1);
  EXPECT_EQ(n.Number(), 123);
  EXPECT_ANSI_EQ(n.StrValue("АБВ", 5), "А 00123");
  EXPECT_ANSI_EQ(n.StrValue("", 5), "00123");
  // The width pads with zeros but does not cut: 123 stays whole at width 2.
  EXPECT_ANSI_EQ(n.StrValue("АБВ", 2), "А 123");
  EXPECT_EQ(n.LastValue(), 1 << 24 | 0xFFFFFF);
  n.SetStrValue("в7", "абв");  // case does not matter
  EXPECT_EQ(n.Prefix(), 3);
  n.SetStrPrefix("", "АБВ");
  EXPECT_EQ(n.Prefix(), 0);
  // A letter missing from the list gives prefix 0, the same as no prefix.
  n.SetStrPrefix("Я", "АБВ");
  EXPECT_EQ(n.Prefix(), 0);
  qrv::TTabNumber negative{-1};
  // Setting the number also drops the sign bit: the top byte 0xFF becomes 0x7F.
  negative.SetNumber(5);
  EXPECT_EQ(negative.Value, 0x7F000005);
  EXPECT_ANSI_EQ(qrv::TTabNumber{}.StrValue("АБВ", 4), "");
}

}  // namespace
