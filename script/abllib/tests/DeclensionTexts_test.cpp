// Declension of words and phrases, and the date, month, bit-list, academic
// time and duration texts of the script utilities.
#include "DateTime.h"
#include "PrintAnsi.h"
#include "SrvUtils.h"
#include "uDateTexts.h"
#include "uDeclension.h"

#include <gtest/gtest.h>

namespace {

using abllib::AnsiString;
using abllib::Integer;

// One row of the word table: a word, its six case forms and the value DeclineWord must leave in
// its flag argument. A single flag serves the whole row because it depends on the word and not on
// the case.
struct TWordForms {
  const char* Word;
  // The index is the case number handed to DeclineWord: nominative, genitive, dative, accusative,
  // instrumental, prepositional. So Forms[4] of "листок" is "листком".
  const char* Forms[6];
  // Follows the ending rule, not the part of speech: the name "Андрей" carries true, while
  // "средняя" carries false.
  bool Adjective;
};

// One word per rule of the ending table, with its six cases.
constexpr TWordForms WordTable[] = {
    {"бухгалтер", {"бухгалтер", "бухгалтера", "бухгалтеру", "бухгалтер", "бухгалтером", "бухгалтере"}, false},
    {"инспектор", {"инспектор", "инспектора", "инспектору", "инспектора", "инспектором", "инспекторе"}, false},
    {"специалист", {"специалист", "специалиста", "специалисту", "специалиста", "специалистом", "специалисте"}, false},
    {"листок", {"листок", "листка", "листку", "листок", "листком", "листке"}, false},
    {"Петрович", {"Петрович", "Петровича", "Петровичу", "Петровича", "Петровичем", "Петровиче"}, false},
    {"Иванов", {"Иванов", "Иванова", "Иванову", "Иванова", "Ивановым", "Иванове"}, false},
    {"Ильин", {"Ильин", "Ильина", "Ильину", "Ильина", "Ильиным", "Ильине"}, false},
    {"секретарь", {"секретарь", "секретаря", "секретарю", "секретарь", "секретарём", "секретаре"}, false},
    {"путь", {"путь", "пути", "пути", "путь", "путём", "пути"}, false},
    {"учитель", {"учитель", "учителя", "учителю", "учитель", "учителем", "учителе"}, false},
    {"Андрей", {"Андрей", "Андрея", "Андрею", "Андрея", "Андреем", "Андрее"}, true},
    {"Николай", {"Николай", "Николая", "Николаю", "Николай", "Николаем", "Николае"}, true},
    {"Василий", {"Василий", "Василия", "Василию", "Василия", "Василием", "Василии"}, true},
    {"старший", {"старший", "старшего", "старшему", "старшего", "старшим", "старшем"}, true},
    {"ведущий", {"ведущий", "ведущего", "ведущему", "ведущего", "ведущим", "ведущем"}, true},
    {"средний", {"средний", "среднего", "среднему", "среднего", "средним", "среднем"}, true},
    {"русский", {"русский", "русского", "русскому", "русский", "русским", "русском"}, true},
    {"рядовой", {"рядовой", "рядового", "рядовому", "рядовой", "рядовым", "рядовом"}, true},
    {"главный", {"главный", "главного", "главному", "главного", "главным", "главном"}, true},
    {"отдела", {"отдела", "отдела", "отдела", "отдела", "отдела", "отдела"}, false},
    {"работа", {"работа", "работы", "работе", "работу", "работой", "работе"}, false},
    {"книга", {"книга", "книги", "книге", "книгу", "книгой", "книге"}, false},
    {"должность", {"должность", "должности", "должности", "должность", "должностью", "должности"}, false},
    {"няня", {"няня", "няни", "няне", "няню", "няней", "няне"}, false},
    {"средняя", {"средняя", "средней", "средней", "среднюю", "средней", "средней"}, false},
    {"линия", {"линия", "линии", "линии", "линию", "линией", "линии"}, false},
    {"отделения", {"отделения", "отделения", "отделения", "отделения", "отделения", "отделения"}, false},
    {"главная", {"главная", "главной", "главной", "главную", "главной", "главной"}, true},
    {"окно", {"окно", "окна", "окну", "окно", "окном", "окне"}, false},
    {"поле", {"поле", "поля", "полю", "поле", "полем", "поле"}, false},
    {"управление", {"управление", "управления", "управлению", "управление", "управлением", "управлении"}, false},
    {"сердце", {"сердце", "сердца", "сердцу", "сердце", "сердцем", "сердце"}, false},
    {"учебное", {"учебное", "учебного", "учебному", "учебное", "учебным", "учебном"}, true},
    {"время", {"время", "времени", "времени", "время", "временем", "времени"}, false},
    // Upper-case words use the upper-case endings.
    {"ИНСПЕКТОР", {"ИНСПЕКТОР", "ИНСПЕКТОРА", "ИНСПЕКТОРУ", "ИНСПЕКТОРА", "ИНСПЕКТОРОМ", "ИНСПЕКТОРЕ"}, false},
    {"ЛИСТОК", {"ЛИСТОК", "ЛИСТКА", "ЛИСТКУ", "ЛИСТОК", "ЛИСТКОМ", "ЛИСТКЕ"}, false},
    {"СТАРШИЙ", {"СТАРШИЙ", "СТАРШЕГО", "СТАРШЕМУ", "СТАРШЕГО", "СТАРШИМ", "СТАРШЕМ"}, true},
    {"РАБОТА", {"РАБОТА", "РАБОТЫ", "РАБОТЕ", "РАБОТУ", "РАБОТОЙ", "РАБОТЕ"}, false},
    {"КНИГА", {"КНИГА", "КНИГИ", "КНИГЕ", "КНИГУ", "КНИГОЙ", "КНИГЕ"}, false},
    {"ДОЛЖНОСТЬ", {"ДОЛЖНОСТЬ", "ДОЛЖНОСТИ", "ДОЛЖНОСТИ", "ДОЛЖНОСТЬ", "ДОЛЖНОСТЬЮ", "ДОЛЖНОСТИ"}, false},
    {"ОТДЕЛА", {"ОТДЕЛА", "ОТДЕЛА", "ОТДЕЛА", "ОТДЕЛА", "ОТДЕЛА", "ОТДЕЛА"}, false},
    // The exception of "отделения" holds for lower-case spellings only.
    {"ОТДЕЛЕНИЯ", {"ОТДЕЛЕНИЯ", "ОТДЕЛЕНИИ", "ОТДЕЛЕНИИ", "ОТДЕЛЕНИЮ", "ОТДЕЛЕНИЕЙ", "ОТДЕЛЕНИИ"}, false},
    // A trailing mark is kept behind the declined word.
    {"бухгалтер,", {"бухгалтер,", "бухгалтера,", "бухгалтеру,", "бухгалтер,", "бухгалтером,", "бухгалтере,"}, false},
    {"Иванов.", {"Иванов.", "Иванова.", "Иванову.", "Иванова.", "Ивановым.", "Иванове."}, false},
};

// Walks each row through cases 0 to 5 and checks both results of the call, the returned text and
// the flag written through the last argument.
TEST(DeclineWord, EveryRuleInEveryCase) {
  for (const TWordForms& row : WordTable) {
    for (Integer c = 0; c < 6; ++c) {
      // Starting from the opposite of the expected value proves that the call writes the flag.
      // With a fixed start, a rule that forgot to set it could still pass.
      bool adjective = !row.Adjective;
      EXPECT_ANSI_EQ(row.Forms[c], abllib::DeclineWord(row.Word, c, adjective)) << AnsiToUtf8Print(row.Word) << " case " << c;
      EXPECT_EQ(row.Adjective, adjective) << AnsiToUtf8Print(row.Word) << " case " << c;
    }
  }
}

// These words come back unchanged and the flag is not written. That differs from "отдела" in the
// word table, which also keeps its text but does set the flag to false.
TEST(DeclineWord, WordsKeptAsTheyAreLeaveTheFlagAlone) {
  for (const char* word : {"7", "его", "по", "ПО", "через", "разряда", "ГОРОДА", "Деревни", "района"}) {
    // Both starting values are needed, since a call that wrote a constant into the flag would pass
    // with one of them.
    for (bool before : {false, true}) {
      bool adjective = before;
      EXPECT_ANSI_EQ(word, abllib::DeclineWord(word, abllib::dcGenitive, adjective));
      EXPECT_EQ(before, adjective) << AnsiToUtf8Print(word);
    }
  }
}

TEST(DeclineWord, UnknownEndingsAndCasesOutsideTheTable) {
  bool adjective = true;
  // No rule for the ending: empty, unless a mark stood behind the word.
  EXPECT_ANSI_EQ("", abllib::DeclineWord("кенгуру", 1, adjective));
  // The flag started as true, so an unknown ending clears it, unlike the words that are kept as
  // they are.
  EXPECT_FALSE(adjective);
  // With a mark behind it, the same unknown word comes back whole, mark included, instead of
  // empty.
  EXPECT_ANSI_EQ("кенгуру;", abllib::DeclineWord("кенгуру;", 1, adjective));
  // Case numbers below 0 or above 5 return the word undeclined.
  for (Integer c : {-1, 6, 1000}) EXPECT_ANSI_EQ("инспектор", abllib::DeclineWord("инспектор", c, adjective));
  EXPECT_ANSI_EQ("", abllib::DeclineWord("", 1, adjective));
  EXPECT_ANSI_EQ(",", abllib::DeclineWord(",", 1, adjective));
}

// One call of DeclinePhrase with its expected text. Case uses the same numbering as the word
// forms.
struct TPhraseCase {
  const char* Text;
  Integer Case;
  // With 0, declension stops after the first noun: "инспектор Иванов" in case 2 gives "инспектору
  // Иванов". With 1 it goes on to the later words and gives "инспектору Иванову".
  Integer All;
  const char* Expected;
};

// A leading adjective does not end the declension, so "главный бухгалтер" changes in both words
// even with All at 0. Both halves of a hyphenated word change too, and a comma stays behind its
// word.
constexpr TPhraseCase PhraseTable[] = {
    {"главный бухгалтер", 2, 0, "главному бухгалтеру"},
    {"бухгалтер отдела кадров", 1, 0, "бухгалтера отдела кадров"},
    {"старший инспектор отдела", 4, 0, "старшим инспектором отдела"},
    {"инспектор Иванов", 2, 0, "инспектору Иванов"},
    {"инспектор Иванов", 2, 1, "инспектору Иванову"},
    {"главный инженер-механик", 1, 1, "главного инженера-механика"},
    {"инженер-конструктор", 4, 0, "инженером-конструктором"},
    {"ГЛАВНЫЙ БУХГАЛТЕР", 2, 0, "ГЛАВНОМУ БУХГАЛТЕРУ"},
    {"бухгалтер, кассир", 1, 1, "бухгалтера, кассира"},
    {"инспектор", 3, 0, "инспектора"},
    {"", 1, 0, ""},
};

// The failure message prints the case and All next to the text, because the same phrase stands in
// the table with different settings.
TEST(DeclinePhrase, FirstWordAdjectivesAndDeclineAll) {
  for (const TPhraseCase& row : PhraseTable)
    EXPECT_ANSI_EQ(row.Expected, abllib::DeclinePhrase(row.Text, row.Case, row.All))
        << AnsiToUtf8Print(row.Text) << " case " << row.Case << " all " << row.All;
}

// Builds the expected whole-day number from a valid date, so that it can be compared with the
// Integer that MakeIntDate returns and passed to WeekOfYear.
Integer Day(plat::Word y, plat::Word m, plat::Word d) { return static_cast<Integer>(plat::EncodeDate(y, m, d)); }

TEST(DateTexts, MakeIntDatePullsPartsIntoRange) {
  // Year 0 is taken as 2000, a leap year, so day 30 of February is cut to 29.
  EXPECT_EQ(Day(2000, 2, 29), abllib::MakeIntDate(0, 2, 30));
  // A month past the end is held at 12; it does not roll over into January of the next year.
  EXPECT_EQ(Day(2023, 12, 5), abllib::MakeIntDate(2023, 13, 5));
  EXPECT_EQ(Day(2023, 1, 1), abllib::MakeIntDate(2023, 0, 0));
  EXPECT_EQ(Day(2023, 2, 28), abllib::MakeIntDate(2023, 2, 31));
  EXPECT_EQ(Day(2024, 2, 29), abllib::MakeIntDate(2024, 2, 31));
  // 9999 is the last year accepted, and day 40 is still cut to 31. Later years throw instead of
  // being pulled into range.
  EXPECT_EQ(Day(9999, 12, 31), abllib::MakeIntDate(9999, 12, 40));
  // 65537 cut to 16 bits would be year 1.
  for (const Integer year : {10000, 65537, INT32_MAX})
    EXPECT_THROW(abllib::MakeIntDate(year, 1, 1), qrv::EWorkFlowError) << year;
}

TEST(DateTexts, QuartersAndIsoWeeksAcrossYearEnds) {
  // Indexed by month number. The zeros at both ends stand for months 0 and 13, which belong to no
  // quarter.
  const Integer quarters[] = {0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 0};
  for (Integer m = 0; m <= 13; ++m) EXPECT_EQ(quarters[m], abllib::QuarterOfMonth(m)) << m;
  // An ISO week belongs to the year that holds its Thursday. Hence 1 January 2021, a Friday, is
  // still in week 53, while Monday 30 December 2024 is already in week 1.
  struct {
    plat::Word Y, M, D;
    plat::Word Week;
  } weeks[] = {{2021, 1, 1, 53}, {2020, 12, 31, 53}, {2019, 12, 30, 1}, {2024, 12, 30, 1}, {2023, 1, 1, 52},
               {2023, 1, 2, 1},  {2026, 12, 31, 53}, {2027, 1, 3, 53},  {2015, 6, 15, 25}, {1899, 12, 30, 52}};
  for (const auto& w : weeks) EXPECT_EQ(w.Week, abllib::WeekOfYear(Day(w.Y, w.M, w.D))) << w.Y << "-" << w.M << "-" << w.D;
}

TEST(DateTexts, MonthSets) {
  struct {
    // Bit 0 is January and bit 11 December, so 7 is the first quarter and 4032 is July to
    // December. The year sits from bit 15 upwards. Bits 12 and 13 do not change the text, and a
    // year without months gives an empty text.
    Integer Set;
    // Whole periods have names of their own. Otherwise neighbouring months join into a range and
    // separate runs are split by commas: 1 | 4 | 8 is January, then March to April.
    const char* Text;
  } rows[] = {{4095, "полный год"},
              {63, "1-е полугодие"},
              {4032, "2-е полугодие"},
              {7, "1-й квартал"},
              {56, "2-й квартал"},
              {448, "3-й квартал"},
              {3584, "4-й квартал"},
              {511, "9 месяцев"},
              {3, "январь - февраль"},
              {1 | 4 | 8, "январь, март - апрель"},
              {2048 | 1024 | 1, "январь, ноябрь - декабрь"},
              {32, "июнь"},
              {4095 | (2023 << 15), "полный год (2023)"},
              {32 | (1 << 13) | (1 << 12), "июнь"},
              {0, ""},
              {2023 << 15, ""}};
  for (const auto& row : rows) EXPECT_ANSI_EQ(row.Text, abllib::MonthSetText(row.Set)) << row.Set;
}

TEST(DateTexts, BitLists) {
  // Numbers in the list count bits from 1: 21 is 16 + 4 + 1, so bits 0, 2 and 4 give 1, 3 and 5.
  EXPECT_ANSI_EQ("1,3,5", abllib::BitListText(21));
  EXPECT_ANSI_EQ("", abllib::BitListText(0));
  // The top bit makes the Integer negative, yet it must still be listed as 32.
  EXPECT_ANSI_EQ("32", abllib::BitListText(Integer(0x80000000u)));
  EXPECT_EQ(5, abllib::BitListFromText("1,3"));
  // Numbers below 1 are pulled up to 1. Both entries then set the same bit, and the duplicate
  // changes nothing.
  EXPECT_EQ(1, abllib::BitListFromText("0,-5"));
  // Numbers above 32 are pulled down to 32, the top bit.
  EXPECT_EQ(Integer(0x80000000u), abllib::BitListFromText("40"));
  EXPECT_EQ(0, abllib::BitListFromText(""));
  EXPECT_EQ(21, abllib::BitListFromText(abllib::BitListText(21)));
}

TEST(DateTexts, FillMonthList) {
  // A null list is accepted and the call simply returns.
  abllib::FillMonthList(nullptr);
  qrv::TAnsiStrings list;
  // The old entry must be gone afterwards, otherwise the count would be 13.
  list.Add("old");
  abllib::FillMonthList(&list);
  ASSERT_EQ(12, list.Count());
  EXPECT_ANSI_EQ("январь", list[0]);
  EXPECT_ANSI_EQ("декабрь", list[11]);
  // Each month's number is stored as the object value beside its name and counts from 1, so index
  // 11 holds 12.
  EXPECT_EQ(12, list.GetObjectValue(11));
}

// The hour length lies in the top byte and the total minutes in the low 24 bits. This is an hour
// of 100 with no minutes yet.
constexpr Integer Hour100 = 100 << 24;

TEST(AcademicTime, TextsAndReading) {
  // Without a length in the top byte an hour has 60 minutes, so 90 is 1 hour and 30 minutes.
  EXPECT_ANSI_EQ("1-30", abllib::AcadTimeText(90, false));
  // An hour of 100 is written with a comma instead of a dash: 150 is 1 hour and 50 hundredths.
  EXPECT_ANSI_EQ("1,50", abllib::AcadTimeText(Hour100 | 150, false));
  EXPECT_ANSI_EQ("0-05", abllib::AcadTimeText(5, false));
  // A zero total gives an empty text even when an hour length is set.
  EXPECT_ANSI_EQ("", abllib::AcadTimeText(Hour100, false));
  EXPECT_ANSI_EQ("1,5", abllib::AcadTimeText(90, true));

  // The same value runs through all the reads below, so each one also shows what it does to the
  // hour length left by the one before.
  Integer value = 0;
  // The comma switches to hours of 100: 2 * 100 + 25 is 225.
  abllib::AcadTimeFromText(value, "2,25", false);
  EXPECT_EQ(100, abllib::AcadHourLength(value));
  EXPECT_EQ(225, abllib::AcadTotal(value));
  abllib::AcadTimeFromText(value, "1-30", false);  // back to hours of 60
  EXPECT_TRUE(abllib::AcadDefaultHour(value));
  EXPECT_EQ(90, abllib::AcadTotal(value));
  abllib::AcadTimeFromText(value, "3", false);
  EXPECT_EQ(180, abllib::AcadTotal(value));
  // With the last argument true the text is a decimal fraction: 2.5 hours of 100 make 250, not 2
  // hours and 5 minutes.
  abllib::AcadTimeFromText(value, "2,5", true);
  EXPECT_EQ(250, abllib::AcadTotal(value));
  abllib::AcadTimeFromText(value, "", false);
  EXPECT_EQ(0, abllib::AcadTotal(value));
}

// The setters work one after another on a single value, so the order of the steps matters: each
// expected total builds on the one before.
TEST(AcademicTime, PartsKeepTheOtherBits) {
  Integer value = 0;
  abllib::SetAcadHourLength(value, 45);
  abllib::SetAcadTotal(value, 100);
  EXPECT_EQ(45, abllib::AcadHourLength(value));
  // 100 minutes in hours of 45 are 2 whole hours with 10 minutes left over.
  EXPECT_EQ(2, static_cast<Integer>(abllib::AcadHours(value, false)));
  EXPECT_DOUBLE_EQ(100.0 / 45, abllib::AcadHours(value, true));
  EXPECT_EQ(10, abllib::AcadMinutes(value));
  // Replaces only the remainder and keeps the 2 whole hours: 2 * 45 + 30 is 120.
  abllib::SetAcadMinutes(value, 30);
  EXPECT_EQ(120, abllib::AcadTotal(value));
  // 3 * 45 + 30 is 165.
  abllib::SetAcadHours(value, 3, false);  // keeps the 30 minutes
  EXPECT_EQ(165, abllib::AcadTotal(value));
  // Fractional hours are stored in hundredths, so the total becomes 250 and not 2.5 * 45.
  abllib::SetAcadHours(value, 2.5, true);
  EXPECT_EQ(250, abllib::AcadTotal(value));
  // Changing the length leaves the total as it is; the minutes are not converted.
  abllib::SetAcadHourLength(value, 60);
  EXPECT_TRUE(abllib::AcadDefaultHour(value));
  EXPECT_EQ(250, abllib::AcadTotal(value));
  abllib::SetAcadTotal(value, 0x7FFFFFFF);  // only 24 bits are minutes
  EXPECT_EQ(0xFFFFFF, abllib::AcadTotal(value));
  // The bits above the 24 are dropped and do not spill into the hour length.
  EXPECT_EQ(60, abllib::AcadHourLength(value));
}

TEST(Durations, TextsAndParts) {
  // 3723004 is 3600000 + 2 * 60000 + 3 * 1000 + 4.
  EXPECT_ANSI_EQ("01:02:03:004", abllib::DurationText(3723004));
  EXPECT_ANSI_EQ("00:00:00:000", abllib::DurationText(0));
  // The largest unsigned 32-bit value. Hours are not wrapped into days and may take more than two
  // digits.
  EXPECT_ANSI_EQ("1193:02:47:295", abllib::DurationText(0xFFFFFFFFu));
  EXPECT_EQ(3723004u, abllib::DurationFromText("01:02:03:004"));
  EXPECT_EQ(3720000u, abllib::DurationFromText("01:02"));  // the parts past the end are absent
  EXPECT_EQ(0u, abllib::DurationFromText(""));
  // A part that is not a number counts as 0 and the rest is still read: 2 * 60000 + 3 * 1000 + 4.
  EXPECT_EQ(123004u, abllib::DurationFromText("xx:02:03:004"));
  const abllib::TDurationParts parts = abllib::SplitDuration(3723004);
  EXPECT_EQ(1, parts.Hours);
  EXPECT_EQ(2, parts.Minutes);
  EXPECT_EQ(3, parts.Seconds);
  EXPECT_EQ(4, parts.Milliseconds);
  EXPECT_EQ(3723004u, abllib::MakeDuration(1, 2, 3, 4));
}

}  // namespace
