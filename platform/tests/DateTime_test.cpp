/*
 * Checks a date type that holds a moment as a double: the whole part counts days from 1899-12-30
 * and the fraction is the time of day. The tests encode calendar parts, decode them again, shift
 * them by months, and carry them through text in both directions. Expected texts rest on the
 * built-in Russian formats, so they hold while the thread has no format context installed. The
 * last two tests install contexts through scope objects and check that the built-in formats return
 * when the scopes end.
 */
#include "DateTime.h"
#include "FormatText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

using namespace plat;

// Gathers the three output parameters of DecodeDate, so that a test can compare one part inside an
// expression.
struct TYmd {
  Word Y, M, D;
};

TYmd Ymd(TDateTime v) {
  TYmd r{};
  DecodeDate(v, r.Y, r.M, r.D);
  return r;
}

// The table fixes both ends of the range and the days around zero. Day 61 for 1900-03-01 shows
// that 1900 has no 29 February: 1900-01-01 is 2, then 31 days of January and 28 of February make
// 61.
TEST(DateTime, EncodeDateOnTheScale) {
  struct Case {
    Word Y, M, D;
    double Expected;
  } cases[] = {
      {1899, 12, 30, 0},      {1899, 12, 31, 1},      {1899, 12, 29, -1},
      {1900, 1, 1, 2},        {1900, 3, 1, 61},       {1970, 1, 1, 25569},
      {2000, 2, 29, 36585},   {2023, 3, 15, 45000},   {1, 1, 1, -693593},
      {9999, 12, 31, 2958465}, {2024, 2, 29, 45351},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Y << "-" << c.M << "-" << c.D);
    // Exact comparison is right here, because a double holds whole day counts of this size without
    // rounding.
    EXPECT_EQ(EncodeDate(c.Y, c.M, c.D), c.Expected);
    TYmd back = Ymd(c.Expected);
    EXPECT_EQ(back.Y, c.Y);
    EXPECT_EQ(back.M, c.M);
    EXPECT_EQ(back.D, c.D);
  }
}

TEST(DateTime, LeapYearsAndMonthLengths) {
  // A century year is a leap year when 400 divides it, so 1900 fails where 2000 passes.
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2024, 4), 30);
  // A month outside the year gives a length of zero and no exception.
  EXPECT_EQ(DaysInMonth(2024, 13), 0);
  TDateTime d = 0;
  // The Try form reports a bad date through its result, where EncodeDate throws for the same
  // parts.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, d));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, d));
}

TEST(DateTime, BadPartsRaiseConvertError) {
  // Each row breaks one part and leaves the others valid: year below 1 or above 9999, month 0 or
  // 13, a day past the month's end, and day 0.
  const Word bad[][3] = {{0, 1, 1}, {10000, 1, 1}, {2023, 0, 1}, {2023, 13, 1}, {2023, 2, 29},
                         {2023, 4, 31}, {2023, 1, 0}};
  for (const auto& b : bad) EXPECT_THROW(EncodeDate(b[0], b[1], b[2]), EConvertError);
  // Each time part in turn is one past its highest value, so 24:00 is refused and not read as the
  // next midnight.
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 60, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  Word y, m, d;
  EXPECT_THROW(DecodeDate(-693594, y, m, d), EConvertError);  // the day before 0001-01-01
  EXPECT_THROW(DecodeDate(NAN, y, m, d), EConvertError);
  // One day past 9999-12-31, which is 2958465 in the table above.
  EXPECT_THROW(DecodeDate(2958466, y, m, d), EConvertError);
}

TEST(DateTime, NegativeValuesKeepTheTimeOfDayAsAbsoluteFraction) {
  // -1.25 is 1899-12-29 06:00, -0.5 is 1899-12-30 12:00.
  Word y, mo, d, h, mi, s, ms;
  // The whole part is cut towards zero and gives day -1, the 29th. The fraction counts forward
  // without its sign, so 0.25 is 06:00. Rounding down instead would give day -2 and 18:00.
  DecodeDateTime(-1.25, y, mo, d, h, mi, s, ms);
  EXPECT_EQ((std::vector<Word>{y, mo, d, h, mi, s, ms}),
            (std::vector<Word>{1899, 12, 29, 6, 0, 0, 0}));
  DecodeDateTime(-0.5, y, mo, d, h, mi, s, ms);
  EXPECT_EQ((std::vector<Word>{y, mo, d, h}), (std::vector<Word>{1899, 12, 30, 12}));
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  // Dates before the zero day have negative numbers, so 18:00 is subtracted as 0.75; adding it
  // would land on another day.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1800, 1, 1, 18, 0, 0, 0),
                   EncodeDate(1800, 1, 1) - 0.75);
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn", -1.25), "29.12.1899 06:00");
  EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
  // One month on from 1899-12-29 crosses the zero day. The quarter day must switch from subtracted
  // to added, so the shift cannot work on the raw double alone.
  EXPECT_DOUBLE_EQ(IncMonth(-1.25, 1), EncodeDate(1900, 1, 29) + 0.25);
}

// A double rarely holds a millisecond exactly, so decoding has to round to the nearest one;
// cutting off could turn 999 into 998. The last check shows the other side of this: 0.4 ms short
// of midnight rounds to a full day, and the date must move on to the 10th with it.
TEST(DateTime, TimeRoundTripsToTheMillisecond) {
  for (Word h : {0, 1, 12, 23})
    for (Word ms : {0, 1, 499, 500, 999}) {
      TDateTime t = EncodeDateTime(2019, 11, 9, h, 59, 59, ms);
      Word y, mo, d, hh, mi, s, z;
      DecodeDateTime(t, y, mo, d, hh, mi, s, z);
      EXPECT_EQ(hh, h);
      EXPECT_EQ(mi, 59);
      EXPECT_EQ(s, 59);
      EXPECT_EQ(z, ms);
      EXPECT_EQ(d, 9);
    }
  // Half a millisecond before midnight rounds into the next day.
  EXPECT_EQ(Ymd(EncodeDate(2019, 11, 9) + (MSecsPerDay - 0.4) / MSecsPerDay).D, 10);
}

TEST(DateTime, TimeStampsCountFromDayOne) {
  TTimeStamp ts = DateTimeToTimeStamp(0);
  // Day 1 of a time stamp is 0001-01-01, so the zero day 1899-12-30 becomes DateDelta, which is
  // 693594.
  EXPECT_EQ(ts.Date, DateDelta);
  EXPECT_EQ(ts.Time, 0);
  ts = DateTimeToTimeStamp(EncodeDateTime(1, 1, 1, 12, 0, 0, 0));  // -693593.5
  EXPECT_EQ(ts.Date, 1);
  EXPECT_EQ(ts.Time, MSecsPerDay / 2);
  EXPECT_DOUBLE_EQ(TimeStampToMSecs(DateTimeToTimeStamp(0)), 693594.0 * 86400000.0);

  TDateTime v = EncodeDateTime(2019, 11, 9, 13, 6, 57, 123);
  // The trip through one millisecond count must give back both the day and the time, since the
  // count is the day number times 86400000 plus the time.
  TTimeStamp back = MSecsToTimeStamp(TimeStampToMSecs(DateTimeToTimeStamp(v)));
  EXPECT_DOUBLE_EQ(TimeStampToDateTime(back), v);
  EXPECT_DOUBLE_EQ(TimeStampToDateTime(DateTimeToTimeStamp(-1.25)), -1.25);

  // Days count from one, so a stamp of zeros names no day.
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{0, 0}), EConvertError);
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{MSecsPerDay, 5}), EConvertError);
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{-1, 5}), EConvertError);
}

TEST(DateTime, DayOfWeekAndIncMonth) {
  // Days of the week run from 1 for Sunday to 7 for Saturday, also for dates before the zero day.
  EXPECT_EQ(DayOfWeek(0), 7);                           // 1899-12-30 was a Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 2, 25)), 1);     // Sunday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 2, 26)), 2);     // Monday
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);         // Monday
  // The day is cut to the length of the target month: 31 January plus one month is 29 February in
  // 2024 and 28 February in 2023. Going back 13 months from January 2024 crosses two year ends and
  // gives December 2022. The last row keeps its time of day.
  struct Case {
    TDateTime From;
    Integer By;
    TDateTime To;
  } cases[] = {
      {EncodeDate(2024, 1, 31), 1, EncodeDate(2024, 2, 29)},
      {EncodeDate(2023, 1, 31), 1, EncodeDate(2023, 2, 28)},
      {EncodeDate(2024, 3, 31), -1, EncodeDate(2024, 2, 29)},
      {EncodeDate(2023, 12, 15), 1, EncodeDate(2024, 1, 15)},
      {EncodeDate(2024, 1, 15), -13, EncodeDate(2022, 12, 15)},
      {EncodeDate(2024, 5, 31) + 0.75, 1, EncodeDate(2024, 6, 30) + 0.75},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(IncMonth(c.From, c.By), c.To);
  // The result would fall in year 10000, past the end of the range.
  EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
}

TEST(DateTime, ClockAgreesWithItself) {
  // Now must be read before Date: a midnight between the two calls can then only put today one day
  // ahead.
  TDateTime now = Now();
  TDateTime today = Date();
  EXPECT_GE(today, std::floor(now));  // the day may turn between the calls
  EXPECT_LE(today - std::floor(now), 1.0);
  // Time carries no day number, so it stays within one day's fraction.
  EXPECT_GE(Time(), 0.0);
  EXPECT_LT(Time(), 1.0);
  EXPECT_GE(CurrentYear(), 2024);
}

TEST(DateTime, FormatPictures) {
  // Day, month, minute and second are single digits, so padded and unpadded pictures give
  // different texts.
  const TDateTime v = EncodeDateTime(2019, 3, 5, 14, 7, 9, 45);  // a Tuesday
  // A slash in a picture prints the date separator, here a dot. The letters ddddd and t stand for
  // the short date and time, tt for the long time, and c for short date with long time. Quoted
  // text and brackets are copied.
  struct Case {
    const char* Picture;
    const char* Expected;
  } cases[] = {
      {"d.m.yy", "5.3.19"},
      {"dd.mm.yyyy", "05.03.2019"},
      {"ddd dddd", "Вт вторник"},
      {"mmm mmmm", "мар Март"},
      {"h:n:s.z", "14:7:9.45"},
      {"hh:nn:ss.zzz", "14:07:09.045"},
      {"hh:mm", "14:07"},  // minutes right after an hour
      {"yyyy/mm/dd", "2019.03.05"},
      {"h:nn am/pm", "2:07 pm"},
      {"h:nn AM/PM", "2:07 PM"},
      {"hh a/p", "02 p"},
      {"'day' d \"of\" m", "day 5 of 3"},
      {"ddddd", "05.03.2019"},
      {"dddddd", "5 Март 2019 г."},
      {"t | tt", "14:07 | 14:07:09"},
      {"c", "05.03.2019 14:07:09"},
      {"[yyyy]", "[2019]"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.Picture, v), c.Expected) << c.Picture;
  // On the twelve-hour clock the hour after midnight is written as 12, not 0.
  EXPECT_EQ(FormatDateTime("h am/pm", EncodeTime(0, 30, 0, 0)), "12 am");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 2, 29)), "29.02.2024");  // midnight: date only
  EXPECT_EQ(DateTimeToStr(v), "05.03.2019 14:07:09");
  EXPECT_EQ(DateToStr(v), "05.03.2019");
  EXPECT_EQ(TimeToStr(v), "14:07:09");
  EXPECT_EQ(TimeToStr(0.5), "12:00:00");
}

TEST(DateTime, RussianNamesAreCp1251) {
  EXPECT_EQ(LongMonthName(1), "Январь");
  // The byte DF is the capital letter in code page 1251. A UTF-8 name would start with D0, so this
  // fails if the names and the literals both slip into UTF-8.
  EXPECT_EQ(LongMonthName(1)[0], '\xDF');
  EXPECT_EQ(ShortMonthName(12), "дек");
  EXPECT_EQ(LongDayName(1), "воскресенье");
  EXPECT_EQ(ShortDayName(7), "Сб");
  // Months and days are numbered from one; a number outside the list gives empty text and no
  // exception.
  EXPECT_EQ(LongMonthName(13), "");
  EXPECT_EQ(ShortDayName(0), "");
}

TEST(DateTime, ParseDatesAndTimes) {
  EXPECT_DOUBLE_EQ(StrToDate("05.03.2019"), EncodeDate(2019, 3, 5));
  EXPECT_DOUBLE_EQ(StrToDate(" 5/3/2019 "), EncodeDate(2019, 3, 5));
  EXPECT_DOUBLE_EQ(StrToDate("29.02.2024"), EncodeDate(2024, 2, 29));
  // With two numbers the text is read as day and month of the current year, so this is 1 February.
  EXPECT_DOUBLE_EQ(StrToDate("1.2"), EncodeDate(CurrentYear(), 2, 1));
  // Two-digit years fall within fifty years of now.
  const Word year = CurrentYear();
  const Word nearFuture = static_cast<Word>((year + 10) % 100);
  EXPECT_EQ(Ymd(StrToDate("1.1." + std::to_string(nearFuture))).Y, year + 10);
  // With 2024 as the current year this is 75, and 2075 would lie 51 years ahead, so the reading
  // must choose 1975.
  const Word farPast = static_cast<Word>((year - 49) % 100);
  EXPECT_EQ(Ymd(StrToDate("1.1." + std::to_string(farPast))).Y, year - 49);

  EXPECT_DOUBLE_EQ(StrToTime("14:07"), EncodeTime(14, 7, 0, 0));
  EXPECT_DOUBLE_EQ(StrToTime("14:07:09.045"), EncodeTime(14, 7, 9, 45));
  EXPECT_DOUBLE_EQ(StrToTime("2:07 pm"), EncodeTime(14, 7, 0, 0));
  // Twelve in the morning is hour zero, not noon.
  EXPECT_DOUBLE_EQ(StrToTime("12:00 am"), 0.0);
  EXPECT_DOUBLE_EQ(StrToDateTime("05.03.2019 14:07:09"), EncodeDateTime(2019, 3, 5, 14, 7, 9, 0));
  EXPECT_DOUBLE_EQ(StrToDateTime("05.03.2019"), EncodeDate(2019, 3, 5));
  EXPECT_DOUBLE_EQ(StrToDateTime("14:07"), EncodeTime(14, 7, 0, 0));
  // The text is 29.12.1899 06:00:00, so the parser must apply the same rule for negative days as
  // the encoder.
  EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(-1.25)), -1.25);

  // Besides plain nonsense these are near misses: parts out of range, a letter after a complete
  // date, and a year of five digits.
  for (const char* bad : {"", "abc", "31.02.2019", "5.13.2019", "05.03.2019 25:00", "1.1.2019x",
                          "14:60", "5.3.10000"}) {
    TDateTime v = 0;
    EXPECT_FALSE(TryStrToDateTime(bad, v)) << bad;
  }
  try {
    StrToDate("32.01.2019");
    // Without this line a call that does not throw would pass unnoticed.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'32.01.2019' is not a valid date");
  }
  EXPECT_DOUBLE_EQ(StrToDateDef("x", 7.0), 7.0);
}

// A thread's format context drives the short formats of conversions and
// the reading order of dates; leaving its scope, or a thread without one,
// has the fixed formats again.
TEST(DateTime, ThreadFormatContextRulesItsThreadOnly) {
  // Day 5 and month 6 can be swapped and still make a valid date, so a wrong reading order shows
  // as a wrong value.
  const TDateTime moment = EncodeDateTime(2024, 6, 5, 14, 7, 9, 0);
  TFormatContext iso;
  iso.ShortDateFormat = "yyyy-mm-dd";
  iso.ShortTimeFormat = "hh.nn";
  {
    const TFormatContextScope scope(&iso);
    EXPECT_EQ(DateToStr(moment), "2024-06-05");
    EXPECT_EQ(FormatDateTime("ddddd t", moment), "2024-06-05 14.07");
    // The time here comes from the long format, so the changed short time format leaves its colons
    // alone.
    EXPECT_EQ(DateTimeToStr(moment), "2024-06-05 14:07:09");
    EXPECT_DOUBLE_EQ(StrToDate("2024-06-05"), EncodeDate(2024, 6, 5));
    // The short date format puts month before day, and a text of two numbers follows that order.
    EXPECT_DOUBLE_EQ(StrToDate("06-05"), EncodeDate(CurrentYear(), 6, 5));
    {
      const TFormatContextScope none(nullptr);  // keeps the one around it
      EXPECT_EQ(DateToStr(moment), "2024-06-05");
    }
    AnsiString other;
    // The new thread has no context and uses the built-in format. Joining comes before the read of
    // other, which the thread writes by reference.
    std::thread([&] { other = DateToStr(moment); }).join();
    EXPECT_EQ(other, "05.06.2024");
    TFormatContext american;
    american.ShortDateFormat = "mm/dd/yy";
    {
      const TFormatContextScope inner(&american);
      EXPECT_DOUBLE_EQ(StrToDate("06/05/24"), EncodeDate(2024, 6, 5));
    }
    // The inner scope has ended and must have put back the context that was there before it, not
    // cleared it.
    EXPECT_EQ(ThreadFormatContext(), &iso);
  }
  EXPECT_EQ(ThreadFormatContext(), nullptr);
  EXPECT_EQ(DateToStr(moment), "05.06.2024");
  EXPECT_EQ(FormatDateTime("t", moment), "14:07");
  EXPECT_DOUBLE_EQ(StrToDate("05.06.2024"), EncodeDate(2024, 6, 5));
}

// A session may set its short formats to letters that stand for whole
// pictures; those expand one level and the inner letters stay as text.
TEST(DateTime, SessionFormatsNamingPicturesExpandOnce) {
  const TDateTime moment = EncodeDateTime(2024, 6, 5, 14, 7, 9, 0);
  // The picture names a short format, and that format again holds a naming letter. The picture
  // ddddd with the date format c gives the letter c itself; expanding again could go round without
  // end, since c stands for the short date.
  struct Case {
    const char* DateFormat;
    const char* TimeFormat;
    const char* Picture;
    const char* Expected;
  } const cases[] = {
      {"c", "hh:nn", "ddddd", "c"},
      {"c", "hh:nn", "c", "c 14:07:09"},
      {"ddddd", "hh:nn", "c", "ddddd 14:07:09"},
      {"dd.mm 'c' C", "hh:nn", "ddddd", "05.06 c C"},
      {"dd.mm.yyyy", "t", "t", "t"},
      {"dd.mm.yyyy", "tt", "t tt", "tt 14:07:09"},
      {"dddddd", "c", "ddddd t", "dddddd c"},
  };
  for (const Case& c : cases) {
    TFormatContext session;
    session.ShortDateFormat = c.DateFormat;
    session.ShortTimeFormat = c.TimeFormat;
    // Declared after session, so it is destroyed first, and the thread never keeps a pointer to a
    // context that is gone.
    const TFormatContextScope scope(&session);
    EXPECT_EQ(FormatDateTime(c.Picture, moment), c.Expected) << c.DateFormat << " " << c.TimeFormat;
  }
}

}  // namespace
