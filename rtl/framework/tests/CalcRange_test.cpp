/*
 * Checks the packing of an accounting period into one 32-bit integer and everything computed from
 * it. A TCalcRangeConfig gives each part (source, number, day, month, year) its offset and width,
 * and almost every call takes that map along with the range. The first tests cover the map itself:
 * defaults, custom widths, the stored bytes and a project's replacement. The later ones build
 * ranges with CreateRange and check limits, levels, neighbours, source months, dates, bounds and
 * texts. Most results are compared through Parts, which decodes a range back into its five values.
 */
#include "CalcRange.h"

#include "ABLX.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "FakeProjectManager.h"
#include "PrintAnsi.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

namespace {

using qrv::CreateRange;
using qrv::TCalcRange;
using qrv::TCalcRangeConfig;
using plat::Integer;

// Each test starts from its own copy of the default map, so changing widths in one cannot affect
// another.
TCalcRangeConfig DefaultMap() {
  TCalcRangeConfig c;
  qrv::ResetDefaultCalcRange(c);
  return c;
}

Integer IntDate(int y, int m, int d) {
  return qrv::DateToIntDate(plat::EncodeDate(plat::Word(y), plat::Word(m), plat::Word(d)));
}

// Year, month, day, number, source of a period, for compact expectations.
struct TParts {
  // The defaulted comparison below covers all five values, so an expectation fails if any single
  // part differs.
  Integer Y, M, D, N, S;
  bool operator==(const TParts&) const = default;
};

// GoogleTest finds this by argument lookup and prints the parts in a failure message instead of
// raw bytes.
void PrintTo(const TParts& p, std::ostream* os) {
  *os << "(" << p.Y << "," << p.M << "," << p.D << "," << p.N << "," << p.S << ")";
}

// The year comes back with the base year added, except that a stored 0 reads as year 0, meaning no
// year.
TParts Parts(const TCalcRangeConfig& c, TCalcRange r) {
  return {r.Year(c), r.Month(c), r.Day(c), r.Number(c), r.Source(c)};
}

TEST(CalcRange, DefaultMapLaysOutTheParts) {
  const TCalcRangeConfig c = DefaultMap();
  // Listed from the lowest bits up: source, number, day, month, year. Each offset is the sum of
  // the widths before it, 7 + 8 + 5 + 4 = 24, and the year's 8 bits end at bit 31.
  const Integer offsets[] = {0, 7, 15, 20, 24}, sizes[] = {7, 8, 5, 4, 8};
  for (Integer i = 0; i < 5; ++i) {
    EXPECT_EQ(qrv::CalcRangeValOffset(c, i), offsets[i]) << i;
    EXPECT_EQ(qrv::CalcRangeValLentgh(c, i), sizes[i]) << i;
  }
  EXPECT_EQ(c.SourceDisp, 64);
  EXPECT_EQ(c.BaseYear, 1950);
  // The width alone decides this: 1950 + 255 = 2205. Stored years stop earlier, at 127, as the
  // test of the year limits shows.
  EXPECT_EQ(qrv::CalcRangeMaxValue(c, qrv::crYear), 2205);
  EXPECT_EQ(qrv::CalcRangeMaxValue(c, qrv::crNumber), 255);
  // Just outside the valid indexes 0 to 4. Questions about the map answer 0, while reading or
  // writing a part raises.
  for (Integer bad : {-1, 5}) {
    EXPECT_EQ(qrv::CalcRangeMaxValue(c, bad), 0);
    EXPECT_EQ(qrv::CalcRangeValLentgh(c, bad), 0);
    EXPECT_EQ(qrv::CalcRangeValOffset(c, bad), 0);
    EXPECT_THROW(qrv::GetRangeItemValue(c, 1, bad), plat::EInvalidArgument);
    EXPECT_THROW(qrv::SetRangeItemValue(c, 1, bad, 1), plat::EInvalidArgument);
  }
}

TEST(CalcRange, CustomWidthsKeepTheOthersAndGiveTheYearTheRest) {
  TCalcRangeConfig c = DefaultMap();
  // The arguments are base year, month, day, number and source widths. Only the day is given, and
  // the zeros leave the rest as it was. The day grows from 5 to 6 bits, so month and year move up
  // by one and the year keeps 32 - 25 = 7 bits.
  qrv::ResetCalcRangeParams(c, 0, 0, 6, 0, 0);
  const Integer offsets[] = {0, 7, 15, 21, 25}, sizes[] = {7, 8, 6, 4, 7};
  for (Integer i = 0; i < 5; ++i) {
    EXPECT_EQ(qrv::CalcRangeValOffset(c, i), offsets[i]) << i;
    EXPECT_EQ(qrv::CalcRangeValLentgh(c, i), sizes[i]) << i;
  }
  EXPECT_EQ(c.BaseYear, 1950);
  EXPECT_TRUE(qrv::CalcRangeConfigValid(c));

  qrv::ResetCalcRangeParams(c, 2000, 4, 5, 8, 4);
  // The displacement is half the range of the source part: 4 bits give 8, as 7 bits give 64 in the
  // default map.
  EXPECT_EQ(c.SourceDisp, 8);
  EXPECT_EQ(CreateRange(c, 2024, 5, 1, 0, 0).Year(c), 2024);

  // Widths that leave the year no bit are refused and change nothing.
  const TCalcRangeConfig before = c;
  // Four widths of 8 use up all 32 bits. The month width is compared afterwards because it would
  // read 8 instead of 4 if widths were stored before the check.
  EXPECT_THROW(qrv::ResetCalcRangeParams(c, 0, 8, 8, 8, 8), plat::EInvalidArgument);
  EXPECT_EQ(qrv::CalcRangeValLentgh(c, qrv::crMonth), qrv::CalcRangeValLentgh(before, qrv::crMonth));
}

TEST(CalcRange, StoredMapsAreCheckedBeforeUse) {
  const TCalcRangeConfig good = DefaultMap();
  plat::Byte bytes[TCalcRangeConfig::StoredSize] = {};
  qrv::CalcRangeConfigToBytes(good, bytes);
  const plat::Byte expected[] = {0, 7, 7, 8, 15, 5, 20, 4, 24, 8, 64, 0, 0x9E, 0x07};
  // Compares as many bytes as expected lists, so a change in the order or size of the stored
  // fields fails here.
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), bytes));
  EXPECT_TRUE(qrv::CalcRangeConfigValid(qrv::CalcRangeConfigFromBytes(bytes)));

  struct TBadMap {
    int Byte, Value;
  };
  const TBadMap bad[] = {
      {1, 0},    // a part without width
      {8, 40},   // a part beyond bit 31
      {9, 200},  // a width that would overflow a shift
      {2, 3},    // the number overlaps the source
  };
  for (const TBadMap& b : bad) {
    // A fresh copy for each case, so that exactly one byte differs from the valid map and the
    // refusal can be put down to it.
    plat::Byte copy[TCalcRangeConfig::StoredSize];
    std::copy(std::begin(bytes), std::end(bytes), copy);
    copy[b.Byte] = static_cast<plat::Byte>(b.Value);
    EXPECT_FALSE(qrv::CalcRangeConfigValid(qrv::CalcRangeConfigFromBytes(copy))) << b.Byte;
  }
}

// A mapper whose stored map the test sets.
class TMapMapper : public plat::TInterfaced<plat::TInterfacedObject, qrv::IABLMapper> {
 public:
  // Borrowed from the test, which must keep the bytes alive while the mapper is in use. Null means
  // that the project has no map.
  const plat::Byte* Map = nullptr;
  const plat::Byte* GetCalcRangeConfig() override { return Map; }
  // Nothing else of the mapper is used by the routine under test.
  plat::WordBool GetObjTypeModule(Integer, plat::TGUID&) override { return 0; }
  plat::AnsiString GetObjTypeName(Integer) override { return {}; }
  void GetModuleObjTypeName(plat::AnsiString&, qrv::IClientSession*, Integer, const plat::AnsiString&) override {}
  Integer GetModuleObjType(qrv::IClientSession*, const plat::AnsiString&, const plat::AnsiString&) override {
    return 0;
  }
  Integer TemporaryObject(qrv::IClientSession*, const char*) override { return 0; }
  void TempObjectName(qrv::IClientSession*, plat::Integer, qrv::TText*) override {}
};

TEST(CalcRange, ProjectMapReplacesTheDefaultOnlyWhenValid) {
  TCalcRangeConfig custom = DefaultMap();
  qrv::ResetCalcRangeParams(custom, 2000, 4, 5, 6, 5);
  plat::Byte stored[TCalcRangeConfig::StoredSize];
  qrv::CalcRangeConfigToBytes(custom, stored);

  // The raw pointer is kept to change Map later on; the reference held by keep is what keeps the
  // mapper alive.
  auto* mapper = new TMapMapper;
  plat::TComPtr<qrv::IABLMapper> keep(mapper);
  plat::TComPtr<qrvtest::TFakeProjectManager> project(new qrvtest::TFakeProjectManager);

  TCalcRangeConfig c = DefaultMap();
  // A null project, a project without a mapper and a mapper without a map all leave c untouched,
  // with no error.
  qrv::ResetProjectCalcRange(nullptr, c);
  qrv::ResetProjectCalcRange(project.Get(), c);  // no mapper
  EXPECT_EQ(c.BaseYear, 1950);

  project->Interfaces[qrv::IABLMapper::IID] = plat::TComPtr<plat::IInterface>(keep.Get());
  qrv::ResetProjectCalcRange(project.Get(), c);  // a mapper without a map
  EXPECT_EQ(c.BaseYear, 1950);

  mapper->Map = stored;
  qrv::ResetProjectCalcRange(project.Get(), c);
  EXPECT_EQ(c.BaseYear, 2000);
  EXPECT_EQ(qrv::CalcRangeValLentgh(c, qrv::crNumber), 6);

  plat::Byte broken[TCalcRangeConfig::StoredSize];
  std::copy(std::begin(stored), std::end(stored), broken);
  broken[9] = 40;  // the year would reach past bit 31
  mapper->Map = broken;
  // The valid map has already set the base year to 2000. Without this reset the check below could
  // not tell a refused map from one that was applied.
  c = DefaultMap();
  qrv::ResetProjectCalcRange(project.Get(), c);
  EXPECT_EQ(c.BaseYear, 1950);
}

TEST(CalcRange, PacksInMapOrder) {
  const TCalcRangeConfig c = DefaultMap();
  const TCalcRange r = CreateRange(c, 2021, 3, 5, 2, 64);
  // 2021 - 1950 = 71 = 0x47 in the top byte, then month 3 as 0x300000, day 5 << 15 = 0x28000,
  // number 2 << 7 = 0x100 and source 64 = 0x40.
  EXPECT_EQ(r.Range, 0x47328140);
  EXPECT_EQ(r.Range, 1194492224);
  EXPECT_EQ(Parts(c, r), (TParts{2021, 3, 5, 2, 64}));
  Integer y = 0, m = 0;
  // Source 64 equals the displacement, so it is zero months away and names the period's own month.
  EXPECT_TRUE(r.CheckSource(c, y, m));
  EXPECT_EQ(y, 2021);
  EXPECT_EQ(m, 3);
  EXPECT_EQ(r.NumberSource(c), 2 << 7 | 64);
  TCalcRange s = r;
  // All 15 low bits are set, giving number 255 and source 127, while year, month and day must
  // stay.
  s.SetNumberSource(c, -1);
  EXPECT_EQ(Parts(c, s), (TParts{2021, 3, 5, 255, 127}));
  // The year is in the highest bits and the source in the lowest, so plain integer comparison
  // sorts periods by time.
  EXPECT_LT(CreateRange(c, 2021, 3, 0, 0, 0).Range, r.Range);
  EXPECT_LT(r.Range, CreateRange(c, 2021, 4, 0, 0, 0).Range);
}

TEST(CalcRange, YearsAreCountedFromTheBaseYearAndLimited) {
  const TCalcRangeConfig c = DefaultMap();
  struct TCase {
    Integer Set, Stored, Read;
  };
  // Year 1950 is stored as 0 and so reads as no year. Earlier years are raised to 1, hence 1900
  // reads as 1951; 2100 would need 150 and is cut to 127, which is 2077. The cut keeps bit 31
  // clear and the range from turning negative.
  const TCase cases[] = {{1950, 0, 0}, {1900, 1, 1951}, {2100, 127, 2077}, {2024, 74, 2024}};
  for (const TCase& t : cases) {
    TCalcRange r = CreateRange(c, t.Set, 3, 0, 0, 0);
    EXPECT_EQ(qrv::GetRangeItemValue(c, r.Range, qrv::crYear), t.Stored) << t.Set;
    EXPECT_EQ(r.Year(c), t.Read) << t.Set;
    EXPECT_GE(r.Range, 0) << t.Set;
  }
  TCalcRange r = CreateRange(c, 2021, 3, 5, 2, 64);
  // Removing the year clears the whole range, not just the year's bits.
  r.SetYear(c, 0);
  EXPECT_EQ(r.Range, 0);
}

TEST(CalcRange, OversizedValuesStopAtThePartMaximum) {
  const TCalcRangeConfig c = DefaultMap();
  // For month, day and number -1 means the largest value that fits, but for the source it gives 0.
  const TCalcRange r = CreateRange(c, 2021, -1, -1, -1, -1);
  EXPECT_EQ(Parts(c, r), (TParts{2021, 15, 31, 255, 0}));
  const TCalcRange big = CreateRange(c, 2021, 100, 40, 1000, 500);
  EXPECT_EQ(Parts(c, big), (TParts{2021, 15, 31, 255, 127}));
}

TEST(CalcRange, LevelsAndParents) {
  const TCalcRangeConfig c = DefaultMap();
  struct TCase {
    TParts In;
    Integer Level;
    TParts Parent;
  };
  // The level is -1 for an empty range and rises by one with each part that is filled, from the
  // year (0) to the source (4). The parent clears the last filled part.
  const TCase cases[] = {
      {{0, 0, 0, 0, 0}, -1, {0, 0, 0, 0, 0}},
      {{2021, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0}},
      {{2021, 3, 0, 0, 0}, 1, {2021, 0, 0, 0, 0}},
      {{2021, 3, 5, 0, 0}, 2, {2021, 3, 0, 0, 0}},
      {{2021, 3, 5, 2, 0}, 3, {2021, 3, 5, 0, 0}},
      {{2021, 3, 5, 2, 64}, 4, {2021, 3, 5, 2, 0}},
  };
  for (const TCase& t : cases) {
    const TCalcRange r = CreateRange(c, t.In.Y, t.In.M, t.In.D, t.In.N, t.In.S);
    EXPECT_EQ(r.Level(c), t.Level) << t.In.Y << "/" << t.In.M;
    EXPECT_EQ(Parts(c, r.Parent(c)), t.Parent) << t.Level;
  }
}

TEST(CalcRange, NeighboursInTime) {
  const TCalcRangeConfig c = DefaultMap();
  auto at = [&](TParts p) { return CreateRange(c, p.Y, p.M, p.D, p.N, p.S); };
  EXPECT_EQ(Parts(c, at({2021, 1, 0, 0, 0}).PriorRange(c)), (TParts{2020, 12, 0, 0, 0}));
  EXPECT_EQ(Parts(c, at({2021, 12, 0, 0, 0}).NextRange(c)), (TParts{2022, 1, 0, 0, 0}));
  // A year without a month sits just before its January: next is month 1 of the same year, prior
  // is December of the year before.
  EXPECT_EQ(Parts(c, at({2021, 0, 0, 0, 0}).NextRange(c)), (TParts{2021, 1, 0, 0, 0}));
  EXPECT_EQ(Parts(c, at({2021, 0, 0, 0, 0}).PriorRange(c)), (TParts{2020, 12, 0, 0, 0}));
  // The first and last range keep only the year and drop day, number and source.
  EXPECT_EQ(Parts(c, at({2021, 5, 3, 1, 66}).FirstRange(c)), (TParts{2021, 1, 0, 0, 0}));
  EXPECT_EQ(Parts(c, at({2021, 5, 3, 1, 66}).LastRange(c)), (TParts{2021, 12, 0, 0, 0}));

  struct TDayCase {
    TParts In;
    bool Calendar, Next;
    TParts Out;
  };
  // With the calendar, 28 February 2021 is followed by 1 March. Without it, each month has day
  // values 0 to 31, so 28 goes to 29, 31 goes to day 0 of the next month, and day 0 goes back to
  // 31 of the month before. Number and source are carried along, as 4 and 70 show.
  const TDayCase days[] = {
      {{2021, 2, 28, 0, 0}, true, true, {2021, 3, 1, 0, 0}},
      {{2021, 2, 28, 4, 70}, false, true, {2021, 2, 29, 4, 70}},
      {{2021, 2, 31, 0, 0}, false, true, {2021, 3, 0, 0, 0}},
      {{2021, 3, 1, 0, 0}, true, false, {2021, 2, 28, 0, 0}},
      {{2021, 3, 1, 0, 0}, false, false, {2021, 3, 0, 0, 0}},
      {{2021, 3, 0, 0, 0}, false, false, {2021, 2, 31, 0, 0}},
  };
  for (const TDayCase& t : days) {
    const TCalcRange r = at(t.In);
    EXPECT_EQ(Parts(c, t.Next ? r.NextDay(c, t.Calendar) : r.PriorDay(c, t.Calendar)), t.Out)
        << t.In.M << "/" << t.In.D << " calendar " << t.Calendar << " next " << t.Next;
  }
}

TEST(CalcRange, SourceMonths) {
  const TCalcRangeConfig c = DefaultMap();
  struct TCase {
    Integer Month, Source, SourceYear, SourceMonth;
  };
  // The source counts months from the period's own month, with 64 as zero. March with 61 is three
  // months back, December 2020; January with 62 is two back, November 2020.
  const TCase cases[] = {{3, 64 - 3, 2020, 12}, {12, 64 + 12, 2022, 12}, {3, 64, 2021, 3}, {1, 62, 2020, 11}};
  for (const TCase& t : cases) {
    const TCalcRange r = CreateRange(c, 2021, t.Month, 0, 1, t.Source);
    EXPECT_EQ(r.SourceYear(c), t.SourceYear) << t.Source;
    EXPECT_EQ(r.SourceMonth(c), t.SourceMonth) << t.Source;
    EXPECT_EQ(Parts(c, r.RangeBySource(c)), (TParts{t.SourceYear, t.SourceMonth, 0, 0, 0})) << t.Source;
    TCalcRange back = CreateRange(c, 2021, t.Month, 0, 1, 0);
    // Setting the source from the month just computed must give the same number again, so the two
    // directions stay inverse.
    back.SetRangeBySource(c, r.RangeBySource(c));
    EXPECT_EQ(back.Source(c), t.Source);
  }
  const TCalcRange none = CreateRange(c, 2021, 3, 5, 1, 0);
  // Started at 7 so that the zeros below prove that CheckSource clears both values when there is
  // no source.
  Integer y = 7, m = 7;
  EXPECT_FALSE(none.CheckSource(c, y, m));
  EXPECT_EQ(y, 0);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(Parts(c, none.RangeBySource(c)), (TParts{2021, 3, 0, 0, 0}));

  TCalcRange far = CreateRange(c, 2021, 3, 0, 1, 0);
  // January 1990 is 374 months back and January 2040 is 226 ahead. 64 - 374 stops at 0, which also
  // means no source, and 64 + 226 stops at 127.
  far.SetRangeBySource(c, CreateRange(c, 1990, 1, 0, 0, 0));
  EXPECT_EQ(far.Source(c), 0);
  far.SetRangeBySource(c, CreateRange(c, 2040, 1, 0, 0, 0));
  EXPECT_EQ(far.Source(c), 127);

  EXPECT_ANSI_EQ(qrv::GetSourceRangeText(c, 2021, 1, 62), "2020, ноя.");
  // Short month names fill four characters, so the trailing space is part of the expected text.
  EXPECT_ANSI_EQ(qrv::GetSourceRangeText(c, 2021, 6, 63), "2021, май ");
  EXPECT_ANSI_EQ(qrv::GetSourceRangeText(c, 2021, 1, 0), "(Без учета периода)");
  EXPECT_ANSI_EQ(qrv::GetSourceRangeText(c, 2021, 0, 64), "(Без учета периода)");
}

TEST(CalcRange, Dates) {
  const TCalcRangeConfig c = DefaultMap();
  auto at = [&](Integer y, Integer m, Integer d) { return CreateRange(c, y, m, d, 0, 0); };
  // Date pulls a day or month that is too large back to the last valid one, but a missing day
  // gives 0.
  EXPECT_EQ(at(2021, 2, 30).Date(c), IntDate(2021, 2, 28));
  EXPECT_EQ(at(2021, 14, 3).Date(c), IntDate(2021, 12, 3));
  EXPECT_EQ(at(2021, 2, 0).Date(c), 0);
  EXPECT_EQ(at(2021, 0, 0).FirstDate(c), IntDate(2021, 1, 1));
  EXPECT_EQ(at(2021, 0, 0).LastDate(c), IntDate(2021, 12, 31));
  EXPECT_EQ(at(2021, 2, 10).FirstDate(c), IntDate(2021, 2, 10));
  // Unlike Date, FirstDate answers an impossible day with the first of the month, not with the
  // 28th.
  EXPECT_EQ(at(2021, 2, 30).FirstDate(c), IntDate(2021, 2, 1));
  EXPECT_EQ(at(2021, 2, 0).LastDate(c), IntDate(2021, 2, 28));
  EXPECT_EQ(at(0, 2, 1).FirstDate(c), 0);
  EXPECT_EQ(at(2024, 2, 7).MonthLastDate(c), IntDate(2024, 2, 29));
  EXPECT_EQ(at(2024, 2, 7).MonthFirstDate(c), IntDate(2024, 2, 1));
  EXPECT_EQ(at(2024, 2, 7).DaysPerMonth(c), 29);
  // Month 14 was lowered to 12 by Date above; FirstDate does not lower it and raises.
  EXPECT_THROW(at(2021, 13, 1).FirstDate(c), plat::EConvertError);

  // Caught by hand because the text of the message is checked as well as the error.
  try {
    (void)at(2021, 0, 0).MonthFirstDate(c);
    FAIL() << "no error for a period without a month";
  } catch (const plat::Exception& e) {
    EXPECT_ANSI_EQ(e.Message(), "Период 2021 не имеет даты начала месяца");
  }
  EXPECT_THROW((void)at(0, 0, 0).MonthLastDate(c), plat::Exception);

  TCalcRange r = CreateRange(c, 2021, 3, 5, 2, 64);
  // A new date replaces year, month and day and also drops number and source; date 0 empties the
  // range.
  r.SetDate(c, IntDate(2022, 7, 14));
  EXPECT_EQ(Parts(c, r), (TParts{2022, 7, 14, 0, 0}));
  r.SetDate(c, 0);
  EXPECT_EQ(r.Range, 0);
  EXPECT_TRUE(qrv::CompareYearAndMonth(IntDate(2021, 3, 1), IntDate(2021, 3, 31)));
  EXPECT_FALSE(qrv::CompareYearAndMonth(IntDate(2021, 3, 1), IntDate(2022, 3, 1)));
}

TEST(CalcRange, BoundsCoverEverythingBelowThePeriod) {
  const TCalcRangeConfig c = DefaultMap();
  TCalcRange lo, hi;
  TCalcRange().CheckBounds(c, lo, hi);
  EXPECT_EQ(lo.Range, 0);
  // The upper bound of an empty period leaves bit 31 clear, so it is the largest positive integer.
  EXPECT_EQ(hi.Range, 0x7FFFFFFF);
  CreateRange(c, 2021, 3, 0, 0, 0).CheckBounds(c, lo, hi);
  // Source, number and day take the low 20 bits: the lower bound has them all clear, the upper all
  // set. For a period with a day only the low 15 bits are open.
  EXPECT_EQ(lo.Range, 0x47300000);
  EXPECT_EQ(hi.Range, 0x473FFFFF);
  const TCalcRange day = CreateRange(c, 2021, 3, 5, 0, 0);
  day.CheckBounds(c, lo, hi);
  EXPECT_EQ(Parts(c, lo), (TParts{2021, 3, 5, 0, 0}));
  EXPECT_EQ(Parts(c, hi), (TParts{2021, 3, 5, 255, 127}));
  CreateRange(c, 2021, 3, 5, 2, 70).CheckBounds(c, lo, hi);
  // Nothing lies below a period with a source, so both bounds are the period itself.
  EXPECT_EQ(lo.Range, hi.Range);
}

TEST(CalcRange, Texts) {
  const TCalcRangeConfig c = DefaultMap();
  struct TCase {
    TParts In;
    const char* Text;      // without the day
    const char* WithDay;
    const char* FullText;
  };
  // Without a year there is no text. The source is shown as a Roman month, with its year only if
  // that differs: 62 from March is January 2021, "(I)", and 60 is November 2020, "(XI, 2020)".
  // Day, number and source at their maximum read as the final period, and its full text uses 31
  // March.
  const TCase cases[] = {
      {{0, 3, 5, 0, 0}, "", "", ""},
      {{2021, 0, 0, 0, 0}, "2021", "2021", "2021"},
      {{2021, 3, 0, 0, 0}, "2021, март", "2021, март", "2021, март"},
      {{2021, 3, 5, 0, 0}, "2021, март", "2021, март, 5", "2021, март от 05.03.2021"},
      {{2021, 3, 5, 2, 0}, "2021, март, №2", "2021, март, 5, №2", "2021, март, №2 от 05.03.2021"},
      {{2021, 3, 5, 2, 62}, "2021, март, №2 (I)", "2021, март, 5, №2 (I)", "2021, март, №2 (I) от 05.03.2021"},
      {{2021, 3, 0, 1, 60}, "2021, март, №1 (XI, 2020)", "2021, март, №1 (XI, 2020)", "2021, март, №1 (XI, 2020)"},
      {{2021, 3, -1, -1, 127}, "2021, март (конечный период)", "2021, март (конечный период)",
       "2021, март (конечный период) от 31.03.2021"},
  };
  for (const TCase& t : cases) {
    const TCalcRange r = CreateRange(c, t.In.Y, t.In.M, t.In.D, t.In.N, t.In.S);
    EXPECT_ANSI_EQ(r.Text(c, false), t.Text);
    EXPECT_ANSI_EQ(r.Text(c, true), t.WithDay);
    EXPECT_ANSI_EQ(r.FullText(c), t.FullText);
  }
  // Number and source take two places each: 7 is padded to 07, and 123 keeps only 12.
  EXPECT_ANSI_EQ(CreateRange(c, 2021, 3, 5, 7, 64).EditText(c), "05.03.2021 № 07 (64)");
  EXPECT_ANSI_EQ(CreateRange(c, 2021, 3, 5, 123, 5).EditText(c), "05.03.2021 № 12 (05)");
  EXPECT_ANSI_EQ(CreateRange(c, 2021, 3, 5, 0, 0).TextAsDate(c), "05.03.2021");
}

TEST(CalcRange, MonthMasksUseTheDefaultLayout) {
  const TCalcRangeConfig c = DefaultMap();
  const TCalcRange last = CreateRange(c, 2021, 3, -1, -1, 127);
  EXPECT_TRUE(last.IsFinal());
  // These calls take no map, so the ranges must be built with the default one. Ranges of one
  // month, whatever their day, number and source, must share the same first and last range.
  for (const TCalcRange r : {CreateRange(c, 2021, 3, 5, 2, 64), CreateRange(c, 2021, 3, 0, 0, 0), last}) {
    EXPECT_EQ(r.MonthLastRange(), last.MonthLastRange());
    EXPECT_EQ(r.MonthFirstRange(), CreateRange(c, 2021, 3, 0, 0, 0));
  }
}

}  // namespace
