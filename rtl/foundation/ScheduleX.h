// Work schedules as other modules bind them: the work modes of the
// configuration with their options and extra parameters, and per session a
// mapper that lays one work mode over the days of a month and answers day
// counts, minutes and output norms. Operations stand in slot order; callers
// in other libraries rely on it. Dates are integer day numbers (0 none);
// truth values are 16-bit (-1 true, 0 false).
#pragma once
#include "ProjectX.h"

namespace qrv {

// Kinds of value a mapper answers, and the filter bits of its masks.
constexpr Integer wmkDays = 1;     // count of matching days
constexpr Integer wmkMinutes = 2;  // minutes of matching days
constexpr Integer wmkOutput = 4;   // output norms of matching days
constexpr Integer wmkDaySet = 8;   // a set of days of the month (across months: -100 times the count)

// One work mode laid over the calendar. A reference is counted: it stays
// valid after the session's context lets the mapper go.
struct IWorkModeMapper : IInterface {
  static constexpr TGUID IID = "{1AEE58F5-8D4D-4B1A-B75F-23AEA36521F7}"_guid;
  using Parent = IInterface;
  // range: a packed calculation period, widened to its whole month (a
  // period without a month spans its year).
  virtual Integer GetRangeValue(Integer range, Integer kind, Integer mask) = 0;                       // 0
  virtual Integer GetPeriodValue(Integer firstDate, Integer lastDate, Integer kind, Integer mask) = 0;  // 1
  virtual Integer GetDayValue(Integer date, Integer kind, Integer mask) = 0;                           // 2
  // Over the base rows of the mode's cycle, whatever the month.
  virtual Integer GetCycleValue(Integer kind, Integer mask) = 0;                                      // 3
  // The cycle of a rotating mode stands on the base row of code on date.
  virtual void SetShift(Integer date, Integer code) = 0;                                             // 4
};

struct IWorkModes : IInterface {
  static constexpr TGUID IID = "{EF963E60-6225-11D4-91A4-000021670179}"_guid;
  using Parent = IInterface;
  virtual WordBool GetWorkModeMapper(IClientSession* session, Integer workModeID,
                                     TComPtr<IWorkModeMapper>& mapper) = 0;                           // 0
  // "Опции" (bit 0: weekly) or an extra parameter of the mode; 0 when unknown.
  virtual Integer GetWorkModeValue(Integer workModeID, const AnsiString& fieldName) = 0;             // 1
  virtual void SetWorkModeValue(Integer workModeID, const AnsiString& fieldName, Integer value) = 0;  // 2
  // Day, evening and night minutes of a working time less its break, as
  // three 10-bit slots.
  virtual Integer GetRangeHours(Integer workRange, Integer breakRange) = 0;                          // 3
  virtual void GetModeMapName(AnsiString& name, Integer mapID) = 0;                                  // 4
};

}  // namespace qrv
