// Members of the calculation period and of the range of days of a month
// that a calculation period turns into dates. Every part is read and
// written through the configuration's period layout.
#include "PayDays.h"
#include "sObjTypes.h"

#include <algorithm>
#include <cstdint>

namespace abllib {

namespace {

using plat::Int64;
using qrv::TCalcRange;
using qrv::TCalcRangeConfig;

enum TCalcRangeMember : Integer {
  cmYear = 2151, cmMonth = 2152, cmNumber = 2153, cmFullMonth = 2154, cmFullYear = 2155, cmFirstRange = 2156,
  cmLastRange = 2157, cmNext = 2158, cmPrior = 2159, cmFirstDate = 2160, cmLastDate = 2161, cmSource = 2162,
  cmName = 2163, cmFullNumber = 2164, cmLowerBound = 2165, cmUpperBound = 2166, cmSourceYear = 2167,
  cmSourceMonth = 2168, cmDay = 2169, cmDate = 2170, cmFullDay = 2171, cmFullName = 2172, cmMonthFirst = 2173,
  cmMonthLast = 2174, cmYearMonth = 2175, cmBySource = 2176, cmHasSource = 2177, cmMonthOnly = 2178
};
enum TDayRangeMember : Integer { dyFirstDay = 2411, dyLastDay, dyText, dyFirstDate, dyLastDate };

Integer Saturated(Int64 value) { return static_cast<Integer>(std::clamp<Int64>(value, INT32_MIN, INT32_MAX)); }

// The bits below the month's part of the layout.
plat::Cardinal BelowMonth(const TCalcRangeConfig& layout) {
  const Integer offset = layout.Map[qrv::crMonth].Offset;
  return offset >= 32 ? ~plat::Cardinal{0} : (plat::Cardinal{1} << offset) - 1;
}

Integer Bound(const TCalcRangeConfig& layout, TCalcRange range, bool upper) {
  TCalcRange lower, higher;
  range.CheckBounds(layout, lower, higher);
  return upper ? higher.Range : lower.Range;
}

bool HasSource(const TCalcRangeConfig& layout, TCalcRange range) {
  return range.Source(layout) > 0 && range.Number(layout) > 0 && range.Month(layout) > 0;
}

// "Следующий" and "Предыдущий": the parameter counts the steps beyond
// the first; a negative count leaves the period as it is.
Integer StepResult(const TObjCall& c, const TCalcRangeConfig& layout, TCalcRange range, bool forward) {
  const Int64 extra = c.Int(0);
  if (extra < 0) return range.Range;
  const Int64 steps = std::min<Int64>(extra, INT32_MAX) + 1;
  return StepMonths(layout, range, forward ? steps : -steps).Range;
}

Integer MonthValueOf(Integer month, Integer year) {
  return static_cast<Integer>((static_cast<plat::Cardinal>(year) & 0xFFFF) << 16 |
                              (static_cast<plat::Cardinal>(month) & 0xFFFF));
}

}  // namespace

// Whole-month steps. Each single step is the layout's own, so periods
// without a year, before the base year or at the last year the layout can
// keep behave as stepping one month at a time would; the long runs in
// between are taken in one jump.
TCalcRange StepMonths(const TCalcRangeConfig& layout, TCalcRange range, Int64 steps) {
  const bool forward = steps > 0;
  Int64 left = forward ? steps : -steps;
  const auto step = [&] {
    range = forward ? range.NextRange(layout) : range.PriorRange(layout);
    --left;
  };
  const Integer base = layout.BaseYear;
  const Integer maxOffset = static_cast<Integer>(
      static_cast<plat::Cardinal>(qrv::CalcRangeMaxValue(layout, qrv::crYear)) / 2);
  const Integer lastYear = base + maxOffset;
  if (left > 0) step();
  while (left > 0) {
    const Integer year = range.Year(layout), month = range.Month(layout);
    if (year == 0 || month < 1 || month > 12) {
      // Without a year the months go round within one cycle of twelve.
      if (year == 0 && !forward) left %= 12;
      if (left > 0) step();
      continue;
    }
    const Int64 position = Int64{year} * 12 + (month - 1);
    const Int64 target = position + (forward ? left : -left);
    const Int64 targetYear = target / 12;
    if (forward && targetYear > lastYear) {
      // Past the last year the steps go round its months.
      const Int64 toDecember = Int64{lastYear} * 12 + 11 - position;
      left = (left - toDecember) % 12;
      range = qrv::CreateRange(layout, lastYear, 12, 0, 0, 0);
      while (left > 0) step();
      break;
    }
    if (!forward && targetYear <= base) {
      // Down to January of the first year after the base, then one at a time.
      const Int64 toJanuary = position - Int64{base + 1} * 12;
      if (toJanuary <= 0) {
        step();
        continue;
      }
      left -= toJanuary;
      range = qrv::CreateRange(layout, base + 1, 1, 0, 0, 0);
      continue;
    }
    range = qrv::CreateRange(layout, static_cast<Integer>(targetYear), static_cast<Integer>(target % 12) + 1, 0, 0, 0);
    break;
  }
  return range;
}

void CalcRangeMember(const TObjCall& c, Integer member) {
  qrv::IProcessor* p = c.P;
  const TCalcRangeConfig& layout = c.Lib.CalcRange();
  const TCalcRange range{c.Value};
  const auto obj = [&c](TCalcRange result) { c.SetObjResult(result.Range); };
  switch (member) {
    case cmYear: p->SetIntResult(range.Year(layout)); return;
    case cmMonth: p->SetIntResult(range.Month(layout)); return;
    case cmDay: p->SetIntResult(range.Day(layout)); return;
    case cmNumber: p->SetIntResult(range.Number(layout)); return;
    case cmSource: {
      const Integer source = range.Source(layout);
      p->SetIntResult(source > 0 ? source - layout.SourceDisp : 0);
      return;
    }
    case cmDate: c.SetObjResult(range.Date(layout)); return;
    case cmFullYear: return obj(range.FullYear(layout));
    case cmFullMonth: return obj(range.FullMonth(layout));
    case cmFullDay: return obj(range.FullDay(layout));
    case cmFullNumber: return obj(range.FullNumber(layout));
    case cmFirstRange: return obj(range.FirstRange(layout));
    case cmLastRange: return obj(range.LastRange(layout));
    case cmNext: c.SetObjResult(StepResult(c, layout, range, true)); return;
    case cmPrior: c.SetObjResult(StepResult(c, layout, range, false)); return;
    case cmFirstDate: c.SetObjResult(range.FirstDate(layout)); return;
    case cmLastDate: c.SetObjResult(range.LastDate(layout)); return;
    case cmName: c.SetStr(range.Text(layout, false)); return;
    case cmFullName: c.SetStr(range.FullText(layout)); return;
    case cmLowerBound: p->SetIntResult(Bound(layout, range, false)); return;
    case cmUpperBound: p->SetIntResult(Bound(layout, range, true)); return;
    case cmSourceYear: p->SetIntResult(range.SourceYear(layout)); return;
    case cmSourceMonth: p->SetIntResult(range.SourceMonth(layout)); return;
    // Below the month by the layout in force, not by the default one.
    case cmMonthFirst: c.SetObjResult(static_cast<Integer>(static_cast<plat::Cardinal>(range.Range) & ~BelowMonth(layout))); return;
    case cmMonthLast: c.SetObjResult(static_cast<Integer>(static_cast<plat::Cardinal>(range.Range) | BelowMonth(layout))); return;
    case cmYearMonth: c.SetObjResult(MonthValueOf(range.Month(layout), range.Year(layout))); return;
    case cmBySource: return obj(range.RangeBySource(layout));
    case cmHasSource: p->SetIntResult(HasSource(layout, range) ? 1 : 0); return;
    case cmMonthOnly: c.SetObjResult(MonthValueOf(range.Month(layout), 0)); return;
  }
}

void SetCalcRangeMember(const TObjCall& c, Integer member) {
  const TCalcRangeConfig& layout = c.Lib.CalcRange();
  TCalcRange range{c.Value};
  const Integer assigned = Saturated(c.P->GetIntResult());
  switch (member) {
    case cmYear: range.SetYear(layout, assigned); break;
    case cmMonth: range.SetMonth(layout, assigned); break;
    case cmDay: range.SetDay(layout, assigned); break;
    case cmNumber: range.SetNumber(layout, assigned); break;
    case cmSource: range.SetSource(layout, Saturated(Int64{assigned} + layout.SourceDisp)); break;
    case cmDate: range.SetDate(layout, c.AssignedObj()); break;
    case cmBySource: range.SetRangeBySource(layout, TCalcRange{c.AssignedObj()}); break;
  }
  c.Store(range.Range);
}

// ---- "ПериодДней"

void DayRangeMember(const TObjCall& c, Integer member) {
  const qrv::TDayRange days{c.Value};
  switch (member) {
    case dyFirstDay: c.P->SetIntResult(days.GetFirstDay()); return;
    case dyLastDay: c.P->SetIntResult(days.GetLastDay()); return;
    case dyText: c.SetStr(days.GetText()); return;
    case dyFirstDate: c.SetObjResult(days.GetFirstDate(c.Lib.CalcRange(), c.ObjArg(0))); return;
    case dyLastDate: c.SetObjResult(days.GetLastDate(c.Lib.CalcRange(), c.ObjArg(0))); return;
  }
}

void SetDayRangeMember(const TObjCall& c, Integer member) {
  qrv::TDayRange days{c.Value};
  switch (member) {
    case dyFirstDay: days.SetFirstDay(Saturated(c.P->GetIntResult())); break;
    case dyLastDay: days.SetLastDay(Saturated(c.P->GetIntResult())); break;
    case dyText: days.SetText(c.AssignedText()); break;
    case dyFirstDate: days.SetFirstDate(c.Lib.CalcRange(), c.AssignedObj(), c.ObjArg(0)); break;
    case dyLastDate: days.SetLastDate(c.Lib.CalcRange(), c.AssignedObj(), c.ObjArg(0)); break;
  }
  c.Store(days.Value);
}

}  // namespace abllib
