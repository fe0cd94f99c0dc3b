#include "DateUtils.h"

#include "DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qrv;
using plat::EncodeDate;
using plat::EncodeDateTime;

TDateTime FixedToday() { return EncodeDate(2026, 4, 15) + 0.75; }  // 18:00, the time must not leak

// Every test sees the same "today": 2026-04-15.
class DateUtilsTest : public testing::Test {
 protected:
  void SetUp() override { FPrevious = SetTodayFunc(&FixedToday); }
  void TearDown() override {
    SetTodayFunc(FPrevious);
    AcceptAnyDate = true;
    ZeroDate = false;
  }
  TTodayFunc FPrevious = nullptr;
};

TEST_F(DateUtilsTest, AnyStrToDateCompletesFromToday) {
  struct Case { const char* text; TDateTime expected; };
  const Case cases[] = {
      {"5.3.19", EncodeDate(2019, 3, 5)},
      {"5.3.5", EncodeDate(2025, 3, 5)},       // leading digits of this year
      {"5.3.99", EncodeDate(2099, 3, 5)},
      {"5.3.123", EncodeDate(2123, 3, 5)},
      {"7.7.20201", EncodeDate(2020, 7, 7)},    // only four digits of a year count
      {"31.02.2024", EncodeDate(2024, 2, 29)},  // day clamped to the month
      {"29.2.2023", EncodeDate(2023, 2, 28)},
      {"1.13.2020", EncodeDate(2020, 12, 1)},   // month clamped
      {"15/06", EncodeDate(2026, 6, 15)},
      {"5", EncodeDate(2026, 4, 5)},
      {"0", EncodeDate(2026, 4, 1)},
      {"", EncodeDate(2026, 4, 15)},
      {"99", EncodeDate(2026, 4, 30)},          // below 100: a day, clamped
      {"100", 100},                             // a day number of the scale: 1900-04-09
      {"45000", 45000},
      {"2019-11-09", 2019},                     // year-first order is not recognised
      {"99999999999.1.2020", EncodeDate(2020, 1, 15)},  // an unreadable day keeps today's
      {"abc", EncodeDate(2026, 4, 15)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AnyStrToDate(AnsiString(c.text)), c.expected);
  }
  EXPECT_EQ(AnyStrToDate(u"5.3.19"), EncodeDate(2019, 3, 5));
  EXPECT_EQ(plat::DateToStr(100), "09.04.1900");
  EXPECT_EQ(IntDate(), static_cast<Integer>(EncodeDate(2026, 4, 15)));
}

TEST_F(DateUtilsTest, LocaleChoiceOfIntDateParsers) {
  EXPECT_EQ(TextToIntDate("5.3"), static_cast<Integer>(EncodeDate(2026, 3, 5)));
  EXPECT_EQ(StrToIntDate(u"bad"), IntDate());  // lenient never raises
  AcceptAnyDate = false;
  EXPECT_EQ(TextToIntDate("05.03.2019"), static_cast<Integer>(EncodeDate(2019, 3, 5)));
  EXPECT_THROW(TextToIntDate("bad"), plat::EConvertError);
  EXPECT_THROW(StrToIntDate(u"bad"), plat::EConvertError);
  EXPECT_EQ(IntDateToText(0), "");
  EXPECT_EQ(IntDateToText(static_cast<Integer>(EncodeDate(2019, 3, 5))), "05.03.2019");
  EXPECT_EQ(IntDateToWideText(static_cast<Integer>(EncodeDate(2019, 3, 5))), u"05.03.2019");
  EXPECT_EQ(AnsiStrToDateTimeDef("nonsense", 7.5), 7.5);
}

TEST_F(DateUtilsTest, ISOReaderTakesFixedPositions) {
  struct Case { const char* text; TDateTime expected; };
  const Case cases[] = {
      {"2019-11-09T13:06:57.0123 +0300", EncodeDateTime(2019, 11, 9, 13, 6, 57, 123)},
      {"2019-11-09T13:06:57.123+03:00", EncodeDateTime(2019, 11, 9, 13, 6, 57, 0)},  // "123+" is no number
      {"2019-11-09T13:06:57.5", EncodeDateTime(2019, 11, 9, 13, 6, 57, 5)},
      {"2019-11-09T13:06:57", EncodeDateTime(2019, 11, 9, 13, 6, 57, 0)},
      {"2019-11-09T99:99:99.9999", EncodeDateTime(2019, 11, 9, 23, 59, 59, 999)},
      {"2019-11-09", EncodeDate(2019, 11, 9)},
      {"0000-01-01", EncodeDate(2026, 1, 1)},  // no year: this year
      {"2019-02-30", EncodeDate(2019, 2, 28)},
      {"2019-00-00", EncodeDate(2019, 1, 1)},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(ISO8601ToDateTime(c.text), c.expected, 1e-9);
    EXPECT_EQ(ISO8601ToDate(c.text), static_cast<Integer>(std::floor(c.expected)));
  }
  EXPECT_THROW(ISO8601ToDate("-201-01-01"), plat::EConvertError);
}

TEST_F(DateUtilsTest, ISOWriterKeepsMillisecondsAndFixedZone) {
  EXPECT_EQ(DateTimeToISO8601(EncodeDateTime(2019, 11, 9, 13, 6, 57, 123)), "2019-11-09T13:06:57.0123 +0300");
  EXPECT_EQ(DateTimeToISO8601(EncodeDateTime(2019, 11, 9, 0, 0, 0, 5)), "2019-11-09T00:00:00.0005 +0300");
  EXPECT_EQ(DateTimeToISO8601(EncodeDateTime(2019, 12, 31, 23, 59, 59, 999)), "2019-12-31T23:59:59.0999 +0300");
  EXPECT_EQ(DateTimeToISO8601(0), "");
  EXPECT_EQ(DateTimeToISO8601(-5.5), "");
  EXPECT_EQ(DateTimeToISO8601(NAN), "");
  EXPECT_EQ(DateTimeToISO8601(1e300), "");
  EXPECT_EQ(DateToISO8601(static_cast<Integer>(EncodeDate(2019, 11, 9))), "2019-11-09");
  EXPECT_EQ(DateToISO8601(0), "");

  // Every millisecond survives the writer and the reader: splitting rounds
  // rather than truncates.
  const TDateTime day = EncodeDate(2024, 2, 29);
  for (int ms = 0; ms < 1000; ++ms) {
    TDateTime value = day + plat::EncodeTime(17, 45, 30, static_cast<plat::Word>(ms));
    AnsiString text = DateTimeToISO8601(value);
    ASSERT_EQ(text.substr(20, 4), AnsiString(ms < 10 ? "000" : ms < 100 ? "00" : "0") + std::to_string(ms)) << text;
    ASSERT_NEAR(ISO8601ToDateTime(text), value, 1e-9) << text;
  }
}

TEST_F(DateUtilsTest, MillisecondTimeScale) {
  EXPECT_EQ(DateTimeToDBTime(0), 693594.0 * 86400000.0);
  const TDateTime value = EncodeDateTime(2019, 11, 9, 13, 6, 57, 123);
  EXPECT_NEAR(DBTimeToDateTime(DateTimeToDBTime(value)), value, 1e-9);
  EXPECT_NEAR(DBTimeToDateTime(DateTimeToDBTime(value) + 0.4), value, 1e-9);
  EXPECT_EQ(DBTimeToDateTime(0), 0);
}

TEST(DateNames, MonthsInEveryForm) {
  struct Case { Integer month; const char* name; const char* genitive; const char* shortName; const char* roman; };
  const Case cases[] = {
      {1, "январь", "января", "янв.", "I"},      {2, "февраль", "февраля", "фев.", "II"},
      {3, "март", "марта", "март", "III"},       {4, "апрель", "апреля", "апр.", "IV"},
      {5, "май", "мая", "май ", "V"},            {6, "июнь", "июня", "июнь", "VI"},
      {7, "июль", "июля", "июль", "VII"},        {8, "август", "августа", "авг.", "VIII"},
      {9, "сентябрь", "сентября", "сен.", "IX"}, {10, "октябрь", "октября", "окт.", "X"},
      {11, "ноябрь", "ноября", "ноя.", "XI"},    {12, "декабрь", "декабря", "дек.", "XII"},
      {0, "", "", "", ""},                       {13, "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.month);
    EXPECT_EQ(GetMonthName(c.month, false), c.name);
    EXPECT_EQ(GetMonthName(c.month, true), c.genitive);
    EXPECT_EQ(GetShortMonth(c.month), c.shortName);
    EXPECT_EQ(GetRomMonth(c.month), c.roman);
  }
  EXPECT_EQ(AnsiString(ShortMonthNames[5]), "май ");
  EXPECT_EQ(AnsiString(ShortWeekDays[7]), "вс.");
}

TEST(DateNames, MonthNumberFromText) {
  struct Case { const char* text; Integer month; };
  const Case cases[] = {{"", 0},    {"янв.", 1}, {"Май", 5}, {"мар", 3}, {"ябр", 9},
                        {"мая", 0}, {"12", 12},  {"13", 0},  {"257", 0}, {"ДЕКАБРЬ", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GetMonthNo(c.text), c.month);
  }
}

TEST(DateNames, CalendarHelpers) {
  EXPECT_EQ(RussWeekDay(EncodeDate(2019, 11, 10)), 7);  // Sunday
  EXPECT_EQ(RussWeekDay(EncodeDate(2019, 11, 11)), 1);  // Monday
  EXPECT_EQ(GetDateText(EncodeDate(2019, 3, 5) + 0.5), "5 марта 2019 г.");
  ZeroDate = true;
  EXPECT_EQ(GetDateText(EncodeDate(2019, 3, 5)), "05 марта 2019 г.");
  ZeroDate = false;
  EXPECT_EQ(GetDateDir(EncodeDate(2019, 11, 9)), u"2019\\2019-11\\2019-11-09");

  struct Days { Integer year, month, days; };
  const Days days[] = {{2024, 2, 29}, {2023, 2, 28}, {1900, 2, 28}, {2000, 2, 29}, {2023, 0, 31}, {2023, 13, 31}};
  for (const auto& d : days) EXPECT_EQ(GetDaysPerMonth(d.year, d.month), d.days) << d.year << "-" << d.month;

  EXPECT_EQ(FirstMonthDate(EncodeDate(2024, 2, 17)), EncodeDate(2024, 2, 1));
  EXPECT_EQ(LastMonthDate(EncodeDate(2024, 2, 17) + 0.3), EncodeDate(2024, 2, 29));
  EXPECT_EQ(DateToIntDate(45000.99), 45000);
  EXPECT_EQ(DateToIntDate(-1.5), -1);  // toward zero
}

}  // namespace
