// Members of academic time (minutes counted in hours of a chosen length),
// durations in milliseconds and sets of 32 flags.
#include "DateTime.h"
#include "PrjUtils.h"
#include "SrvUtils.h"
#include "uDateTexts.h"
#include "sObjTypes.h"

#include <algorithm>
#include <cmath>

namespace abllib {

namespace {

// Reads and assigns three kinds of value that each fit whole in the object's 32 bits. A reader
// takes the value apart and answers through the processor or the call; a setter changes a local
// copy and hands it back with a single Store at its end. A member the setter does not handle
// therefore stores the old value again, and an error raised on the way leaves before Store.
// Durations pass through SplitDuration and MakeDuration, while flags are handled as unsigned bits.
enum TAcadMember : Integer { amHours = 2126, amMinutes, amText, amHourLength, amTotal };
// The four parts must stay consecutive, from 2127 to 2130: SetDurationMember recognises them by
// that range.
enum TDurationMember : Integer { umHours = 2127, umMinutes, umSeconds, umMilliseconds, umText, umTime };
enum TAttributeMember : Integer { fmFlag = 2621, fmWithFlag, fmShiftLeft, fmShiftRight, fmField, fmMaximum };

// The largest day count the calendar holds (31 December 9999).
constexpr double MaxDateTime = 2958466;

// Hours and text take this parameter both when read and when assigned, so the two directions can
// use the same mode.
bool Exact(const TObjCall& c) { return c.Int(0) != 0; }

// The time of day of a duration; a day or more has none.
double DurationTime(Cardinal value) {
  const TDurationParts parts = SplitDuration(value);
  plat::TDateTime time = 0;
  if (!plat::TryEncodeTime(parts.Hours, parts.Minutes, parts.Seconds, parts.Milliseconds, time))
    throw qrv::EWorkFlowError("Продолжительность " + DurationText(value) + " не является временем суток");
  return time;
}

Cardinal DurationOfTime(double time) {
  // The comparison is negated so that NaN, for which every comparison is false, is refused along
  // with infinities and days out of range, before DecodeTime sees it.
  if (!(std::fabs(time) < MaxDateTime)) throw qrv::EWorkFlowError("Недопустимое время: " + plat::FloatToStr(time));
  Word h = 0, m = 0, s = 0, ms = 0;
  // Only the time of day is taken and whole days are dropped: 1.5 gives 12 hours.
  plat::DecodeTime(time, h, m, s, ms);
  return MakeDuration(h, m, s, ms);
}

// The index wraps within 32 bits, since a wider shift is undefined: 33 means bit 1 and -1 means
// bit 31.
Cardinal FlagBit(plat::NativeInt index) { return Cardinal{1} << (static_cast<Cardinal>(index) & 31); }

Cardinal WithFlag(Cardinal flags, plat::NativeInt index, bool on) {
  return on ? flags | FlagBit(index) : flags & ~FlagBit(index);
}

// A field of the flags: the position and the width kept within 32 bits,
// width 0 running to bit 31. False for a position past the last bit.
bool FieldOf(const TObjCall& c, plat::Byte& start, plat::Byte& count) {
  const plat::NativeInt position = c.Int(0), width = c.Int(1);
  if (position >= 32) return false;
  start = static_cast<plat::Byte>(std::max<plat::NativeInt>(position, 0));
  // The width is cut to the bits left above the start: position 28 with width 10 gives 4 bits. A
  // negative position counts as 0 and does not shorten the width.
  const plat::NativeInt room = 32 - start;
  count = static_cast<plat::Byte>(width <= 0 || width > room ? room : width);
  return true;
}

}  // namespace

// ---- "АкадемическоеВремя"

void AcadTimeMember(const TObjCall& c, Integer member) {
  qrv::IProcessor* p = c.P;
  const Integer value = c.Value;
  switch (member) {
    case amHours: p->SetFltResult(AcadHours(value, Exact(c))); return;
    case amMinutes: p->SetIntResult(AcadMinutes(value)); return;
    case amText: c.SetStr(AcadTimeText(value, Exact(c))); return;
    case amHourLength: p->SetIntResult(AcadHourLength(value)); return;
    case amTotal: p->SetIntResult(AcadTotal(value)); return;
  }
}

void SetAcadTimeMember(const TObjCall& c, Integer member) {
  Integer value = c.Value;
  const Integer assigned = static_cast<Integer>(c.P->GetIntResult());
  switch (member) {
    // Hours come from the float result, so a fraction is not lost before the helper sees it; the
    // helpers change the local value in place.
    case amHours: SetAcadHours(value, c.P->GetFltResult(), Exact(c)); break;
    case amMinutes: SetAcadMinutes(value, assigned); break;
    case amText: AcadTimeFromText(value, c.AssignedText(), Exact(c)); break;
    case amHourLength: SetAcadHourLength(value, assigned); break;
    case amTotal: SetAcadTotal(value, assigned); break;
  }
  c.Store(value);
}

// ---- "Продолжительность"

void DurationMember(const TObjCall& c, Integer member) {
  qrv::IProcessor* p = c.P;
  // Unsigned, so a duration above 2147483647 ms, nearly 25 days, does not turn negative.
  const Cardinal value = static_cast<Cardinal>(c.Value);
  const TDurationParts parts = SplitDuration(value);
  switch (member) {
    case umHours: p->SetIntResult(parts.Hours); return;
    case umMinutes: p->SetIntResult(parts.Minutes); return;
    case umSeconds: p->SetIntResult(parts.Seconds); return;
    case umMilliseconds: p->SetIntResult(parts.Milliseconds); return;
    case umText: c.SetStr(DurationText(value)); return;
    case umTime: p->SetFltResult(DurationTime(value)); return;
  }
}

void SetDurationMember(const TObjCall& c, Integer member) {
  Cardinal value = static_cast<Cardinal>(c.Value);
  TDurationParts parts = SplitDuration(value);
  const Word assigned = static_cast<Word>(c.P->GetIntResult());
  switch (member) {
    case umHours: parts.Hours = assigned; break;
    case umMinutes: parts.Minutes = assigned; break;
    case umSeconds: parts.Seconds = assigned; break;
    case umMilliseconds: parts.Milliseconds = assigned; break;
  }
  // The parts not assigned keep their split values: setting minutes to 45 in 1:30:00 gives
  // 1:45:00.
  if (member >= umHours && member <= umMilliseconds)
    value = MakeDuration(parts.Hours, parts.Minutes, parts.Seconds, parts.Milliseconds);
  if (member == umText) value = DurationFromText(c.AssignedText());
  if (member == umTime) value = DurationOfTime(c.P->GetFltResult());
  c.Store(static_cast<Integer>(value));
}

// ---- "Атрибут"

void AttributeMember(const TObjCall& c, Integer member) {
  qrv::IProcessor* p = c.P;
  const Cardinal flags = static_cast<Cardinal>(c.Value);
  // A shift by 32 becomes 0 and leaves the flags as they are.
  const Cardinal shift = static_cast<Cardinal>(c.Int(0)) & 31;
  switch (member) {
    case fmFlag: p->SetIntResult((flags & FlagBit(c.Int(0))) != 0 ? 1 : 0); return;
    case fmWithFlag: c.SetObjResult(static_cast<Integer>(WithFlag(flags, c.Int(0), c.Int(1) != 0))); return;
    case fmShiftLeft: c.SetObjResult(static_cast<Integer>(flags << shift)); return;
    // The unsigned shift brings in zeros from the left, so bit 31 shifted by 31 gives 1, not -1.
    case fmShiftRight: c.SetObjResult(static_cast<Integer>(flags >> shift)); return;
    case fmField: {
      plat::Byte start = 0, count = 0;
      // A position past bit 31 answers 0; otherwise the field is passed on as unsigned, so a set
      // bit 31 is not read as a sign.
      p->SetIntResult(FieldOf(c, start, count) ? static_cast<Cardinal>(qrv::GetBits(c.Value, start, count)) : 0);
      return;
    }
    // Widths outside 0 to 32 are brought to the nearest end: 40 counts as 32.
    case fmMaximum: p->SetIntResult(static_cast<Cardinal>(qrv::MaxBits(static_cast<Integer>(std::clamp<plat::NativeInt>(c.Int(0), 0, 32))))); return;
  }
}

void SetAttributeMember(const TObjCall& c, Integer member) {
  Integer flags = c.Value;
  plat::Byte start = 0, count = 0;
  if (member == fmFlag)
    flags = static_cast<Integer>(WithFlag(static_cast<Cardinal>(flags), c.Int(0), c.P->GetIntResult() != 0));
  // A position of 32 or more changes nothing, and the old flags are stored again.
  if (member == fmField && FieldOf(c, start, count))
    flags = qrv::SetBits(flags, start, count, static_cast<Integer>(c.P->GetIntResult()));
  c.Store(flags);
}

}  // namespace abllib
