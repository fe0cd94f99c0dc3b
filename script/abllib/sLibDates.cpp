// Utility procedures over dates, times of day and calculation periods.
#include "CalcRange.h"
#include "DateTime.h"
#include "DateUtils.h"
#include "SrvUtils.h"
#include "StrUtils.h"
#include "sLibCall.h"
#include "uDateTexts.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace abllib {

namespace {

enum : Integer {
  pnCurrentTime = 107,
  pnDaysInMonth = 112,
  pnFillMonths = 123,
  pnToExtendedDate = 126,
  pnFromExtendedDate = 127,
  pnMakePeriod = 131,
  pnMonthDays = 140,
  pnDateOf = 142,
  pnDateToMSec = 175,
  pnTimeToISO = 187,
  pnTimeFromISO = 189,
  pnTickCount = 193,
  pnTimeOf = 196,
};

double ToExtendedDate(double date) {
  if (date == 0) return 0;
  Word year = 0, month = 0, day = 0;
  plat::DecodeDate(date, year, month, day);
  return year * 10000.0 + month * 100.0 + day;
}

double FromExtendedDate(double value) {
  if (!(value > 0)) return 0;
  const double whole = std::trunc(value);
  if (whole > 99991231.0) throw qrv::EWorkFlowError("Недопустимая дата: " + plat::FloatToStr(value));
  const Integer n = static_cast<Integer>(whole);
  const Integer year = n / 10000;
  const Integer month = std::clamp((n % 10000) / 100, 1, 12);
  plat::TDateTime date = 0;
  if (year < 1 || year > 9999) throw qrv::EWorkFlowError("Недопустимая дата: " + std::to_string(n));
  const Integer day = std::clamp(n % 100, 1, qrv::GetDaysPerMonth(year, month));
  plat::TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), date);
  return date;
}

// Overflowing milliseconds, seconds and minutes carry into the next part up;
// what is still out of range after that is the program's error.
double TimeOf(NativeInt h, NativeInt m, NativeInt s, NativeInt ms) {
  if (ms >= 1000) s += ms / 1000, ms %= 1000;
  if (s >= 60) m += s / 60, s %= 60;
  if (m >= 60) h += m / 60, m %= 60;
  plat::TDateTime time = 0;
  if (h < 0 || m < 0 || s < 0 || ms < 0 || h >= 24 ||
      !plat::TryEncodeTime(static_cast<Word>(h), static_cast<Word>(m), static_cast<Word>(s), static_cast<Word>(ms), time))
    throw qrv::EWorkFlowError(plat::Format("Недопустимое время: %d:%d:%d.%d", {static_cast<Integer>(h), static_cast<Integer>(m),
                                                                             static_cast<Integer>(s), static_cast<Integer>(ms)}));
  return time;
}

// A period from as many of year, month, day, number and offset as passed.
void MakePeriod(const TCall& c) {
  if (c.Count == 0) return;
  const qrv::TCalcRangeConfig& layout = c.Lib.CalcRange();
  qrv::TCalcRange range;
  if (c.Count > 0) range.SetYear(layout, c.Int32(0));
  if (c.Count > 1) range.SetMonth(layout, c.Int32(1));
  if (c.Count > 2) range.SetDay(layout, c.Int32(2));
  if (c.Count > 3) range.SetNumber(layout, c.Int32(3));
  if (c.Count > 4) range.SetSource(layout, c.Int32(4) + layout.SourceDisp);
  c.P->SetPtrResult(qrv::AsPointer(range.Range));
}

// The set of days first..last, each day number taken modulo 32 as the bit
// it sets (day 33 is day 1, day 0 sets the top bit); a range of 32 days or
// more sets every bit.
Integer MonthDays(Integer first, Integer last) {
  if (last < first) return 0;
  const int64_t span = static_cast<int64_t>(last) - first + 1;
  if (span >= 32) return -1;
  uint32_t bits = 0;
  for (int64_t d = first; d <= last; ++d) bits |= uint32_t{1} << ((d - 1) & 31);
  return static_cast<Integer>(bits);
}

// Milliseconds since the system started, wrapping at 32 bits.
Integer TickCount() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<Integer>(static_cast<uint32_t>(ms));
}

}  // namespace

bool RunDateProc(const TCall& c, Integer number) {
  qrv::IProcessor* p = c.P;
  switch (number) {
    case pnCurrentTime: {
      const double now = plat::Now();
      p->SetFltResult(now - std::floor(now));
      return true;
    }
    case pnDaysInMonth: p->SetIntResult(qrv::GetDaysPerMonth(c.Int32(0), std::clamp(c.Int32(1), 1, 12))); return true;
    case pnFillMonths: FillMonthList(ListArg<qrv::TAnsiStrings>(c, 0)); return true;
    case pnToExtendedDate: p->SetFltResult(ToExtendedDate(c.Flt(0))); return true;
    case pnFromExtendedDate: p->SetFltResult(FromExtendedDate(c.Flt(0))); return true;
    case pnMakePeriod: MakePeriod(c); return true;
    case pnMonthDays: p->SetPtrResult(qrv::AsPointer(MonthDays(c.Int32(0), c.Int32(1)))); return true;
    case pnDateOf: p->SetPtrResult(qrv::AsPointer(MakeIntDate(c.Int32(0), c.Int32(1), c.Int32(2)))); return true;
    case pnDateToMSec: p->SetFltResult(qrv::DateTimeToDBTime(c.Flt(0))); return true;
    case pnTimeToISO: c.SetStr(qrv::DateTimeToISO8601(c.Flt(0))); return true;
    case pnTimeFromISO: p->SetFltResult(qrv::ISO8601ToDateTime(c.Str(0))); return true;
    case pnTickCount: p->SetIntResult(TickCount()); return true;
    case pnTimeOf: p->SetFltResult(TimeOf(c.Int(0), c.Int(1), c.Int(2), c.Int(3))); return true;
  }
  return false;
}

}  // namespace abllib
