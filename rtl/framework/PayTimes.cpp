/*
 * Packs and unpacks working times, day ranges and rates, and turns them into text and back.
 * Parsing runs through the lenient number readers, then a clamp or the compact float coder, and
 * ends in the packed field; display takes the reverse path. TLongTime hands whole minutes to
 * TShortTime and fractions to the compact float functions, and TTimeRange borrows TShortTime for
 * both ends of its text. A rate's decimal scale comes from the caller's table through its kind, so
 * the kind has to be in place before a value is written or read, and the same table has to be
 * passed each time.
 */
#include "PayTimes.h"

#include "CodePage.h"
#include "CompactFloat.h"
#include "FormatText.h"
#include "PrjUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qrv {

namespace {

// Shape of minutes, days and hours: 16 whole bits in 32.
constexpr plat::Byte TimeIntBits = 16, TimeTotalBits = 32;
// Shape of a rate's value: 19 whole bits in 24.
constexpr plat::Byte PayRateIntBits = 19, PayRateTotalBits = 24;
// 10^9 is the largest power of ten an Integer holds.
constexpr Word MaxFracSize = 9;

AnsiString PadTwo(Integer value) { return plat::Format("%.2d", {value}); }

// 960 minutes are 16 hours, which four hour bits cannot hold, so the full slot is kept as 15 hours
// and 60 minutes (1020); SlotMinutesOf turns that back into 15 * 60 + 60 = 960.
Integer SlotBits(Integer minutes) {
  minutes = std::clamp(minutes, 0, TCompactTime::SlotMinutes);
  if (minutes == TCompactTime::SlotMinutes) return 15 << 6 | 60;
  return (minutes / 60) << 6 | (minutes % 60);
}

Integer SlotMinutesOf(Integer bits) { return (bits >> 6) * 60 + (bits & 63); }

// Neither range may pass midnight here; Intersection splits them first. Ranges that lie apart give
// a negative difference, which becomes 0.
Integer Overlap(TTimeRange a, TTimeRange b) {
  return std::max(0, std::min<Integer>(a.Time2(), b.Time2()) - std::max<Integer>(a.Time1(), b.Time1()));
}

// The minutes of a text of hours as a compact float, or by the "8-30" rule
// when the text carries a dash after its first character.
Integer LongTimeBits(const AnsiString& text) {
  if (text.find('-') == AnsiString::npos)
    return DoubleToCompactFloat(AnyStrToFloat(text) * 60, TimeIntBits, TimeTotalBits);
  // The minus is peeled off and the rest read again, so "-8-30" becomes 510 minutes negated.
  // Without this the leading dash would be taken for the one between hours and minutes.
  if (text[0] == '-') return -LongTimeBits(text.substr(1));
  TShortTime st;
  st.SetStrTime(text);
  return st.Value;
}

}  // namespace

// ---- TShortTime -------------------------------------------------------------

void TShortTime::SetStrTime(const AnsiString& text) {
  const size_t dash = text.find('-');
  double minutes = 0;
  if (dash != AnsiString::npos)
    minutes = static_cast<double>(AnyStrToInt(text.substr(0, dash))) * 60 + AnyStrToInt(text.substr(dash + 1));
  else
    minutes = std::nearbyint(AnyStrToFloat(text) * 60);
  // The clamp has to precede the cast, since converting a double outside the range of Word is
  // undefined.
  Value = static_cast<Word>(std::clamp(minutes, 0.0, 65535.0));
}

AnsiString TShortTime::Text(bool decimal) const {
  if (Value == 0) return {};
  if (decimal) return FloatToAnsiStr(ConvertToDecimal());
  AnsiString text = plat::IntToStr(Hours());
  if (Mins() != 0) text += "-" + PadTwo(Mins());
  return text;
}

AnsiString TShortTime::FullText() const {
  if (Value == 0) return {};
  return plat::Format("%s-%s", {PadTwo(Hours()), PadTwo(Mins())});
}

// ---- TLongTime --------------------------------------------------------------

void TLongTime::SetInteger(Integer value) {
  const auto bits = static_cast<plat::Cardinal>(value);
  ST.Value = static_cast<Word>(bits & 0xFFFF);
  FltMin = static_cast<Word>(bits >> 16);
}

void TLongTime::SetStrTime(const AnsiString& text) {
  // A dash that is not the first character means whole minutes. FltMin must then be cleared, or an
  // old fraction would turn the new minutes into part of a compact float.
  if (text.find('-') != AnsiString::npos && text[0] != '-') {
    ST.SetStrTime(text);
    FltMin = 0;
    return;
  }
  SetInteger(LongTimeBits(text));
}

double TLongTime::ConvertToDecimal() const {
  return CompactFloatToDouble(AsInteger(), TimeIntBits, TimeTotalBits) / 60;
}

// A value with a fraction has no hours-minutes form, so it shows as decimal hours even when
// decimal is false.
AnsiString TLongTime::Text(bool decimal) const {
  if (FltMin != 0 || decimal) return FloatToAnsiStr(ConvertToDecimal());
  return ST.Text(false);
}

AnsiString TLongTime::FullText() const { return FltMin != 0 ? Text(false) : ST.FullText(); }

double CompactDaysToDouble(Integer value) { return CompactFloatToDouble(value, TimeIntBits, TimeTotalBits); }

Integer DoubleToCompactDays(double days) { return DoubleToCompactFloat(days, TimeIntBits, TimeTotalBits); }

double CompactHoursToDouble(Integer value) { return CompactFloatToDouble(value, TimeIntBits, TimeTotalBits); }

Integer DoubleToCompactHours(double hours) { return DoubleToCompactFloat(hours, TimeIntBits, TimeTotalBits); }

// ---- TCompactTime -----------------------------------------------------------

Integer TCompactTime::GetTimeBits(Integer mask, Integer shift) const {
  // The shift is done unsigned so that a set top bit is not smeared into the result.
  return static_cast<Integer>(static_cast<plat::Cardinal>(CompTime) >> shift) & mask;
}

// The mask is given unshifted. The bits are not cut to it, so the caller must pass a value that
// fits, or it spills into the neighbouring slot.
void TCompactTime::SetTimeBits(Integer mask, Integer shift, Integer bits) {
  const auto m = static_cast<plat::Cardinal>(mask) << shift;
  CompTime = static_cast<Integer>((static_cast<plat::Cardinal>(CompTime) & ~m) |
                                  static_cast<plat::Cardinal>(bits) << shift);
}

Integer TCompactTime::Time(Integer flags) const {
  Integer total = 0;
  for (Integer slot = 0; slot < 3; ++slot)
    if (flags & (1 << slot)) total += SlotMinutesOf(GetTimeBits(0x3FF, 10 * slot));
  return total;
}

void TCompactTime::SetTime(Integer minutes, Integer flags) {
  Integer rest = std::max(minutes, 0);
  for (Integer slot = 0; slot < 3; ++slot) {
    // Slots not chosen keep their time, while chosen ones are rewritten even when nothing is left.
    // SetTime(1000, 7) stores 960, 40 and 0.
    if (!(flags & (1 << slot))) continue;
    const Integer part = std::min(rest, SlotMinutes);
    SetTimeBits(0x3FF, 10 * slot, SlotBits(part));
    rest -= part;
  }
}

// ---- TTimeRange -------------------------------------------------------------

Word TTimeRange::Time() const {
  // From 22-00 to 06-00 is 1440 + 360 - 1320 = 480 minutes. Equal ends count as 0, not as a whole
  // day.
  return static_cast<Word>(Overflowed() ? 1440 + Time2() - Time1() : Time2() - Time1());
}

TTimeRange TTimeRange::TimeRange1() const { return Overflowed() ? TTimeRange(Time1(), 1440) : *this; }

TTimeRange TTimeRange::TimeRange2() const { return Overflowed() ? TTimeRange(0, Time2()) : TTimeRange(); }

// Each range is split at midnight and the pieces are compared in pairs; an unused second piece is
// 0..0 and adds nothing. 22-00 to 06-00 against 05-00 to 23-00 gives 60 + 60 = 120.
Word TTimeRange::Intersection(TTimeRange other) const {
  const TTimeRange mine[] = {TimeRange1(), TimeRange2()}, theirs[] = {other.TimeRange1(), other.TimeRange2()};
  Integer total = 0;
  for (const TTimeRange& a : mine)
    for (const TTimeRange& b : theirs) total += Overlap(a, b);
  return static_cast<Word>(total);
}

AnsiString TTimeRange::Text() const {
  if (TimeRange == 0) return {};
  AnsiString from = TShortTime{Time1()}.FullText(), to = TShortTime{Time2()}.FullText();
  // FullText is empty for midnight, so a start of 0 is written as "00-00" and an end of 0 as
  // "24-00". Read back, that end becomes 1440, which leaves the length of the range unchanged.
  return plat::Format("с %s до %s", {from.empty() ? "00-00" : from, to.empty() ? "24-00" : to});
}

void TTimeRange::SetText(const AnsiString& text) {
  const size_t at = text.find("до");
  if (at == AnsiString::npos) {
    TimeRange = 0;
    return;
  }
  TShortTime from, to;
  from.SetStrTime(text.substr(0, at));
  to.SetStrTime(text.substr(at + 2));
  Set(from.Value, to.Value);
}

// ---- TCompoundPercent -------------------------------------------------------

AnsiString TCompPercentRec::ShortCutText() const {
  // The length byte is capped at 7 so that a bad length cannot read past the array.
  return AnsiString(reinterpret_cast<const char*>(ShortCut + 1), std::min<plat::Byte>(ShortCut[0], 7));
}

void TCompPercentRec::SetShortCut(std::string_view text) {
  const size_t n = std::min<size_t>(text.size(), 7);
  ShortCut[0] = static_cast<plat::Byte>(n);
  std::copy_n(text.begin(), n, ShortCut + 1);
}

// Working on the magnitude keeps both kind and sign. A magnitude of 0 cannot hold a sign, so
// SetState(true) has no effect until a value or a nonzero kind is set.
void TCompoundPercent::SetValue(Integer value) { SetMagnitude((Magnitude() & ~0xFFFFFF) | (value & 0xFFFFFF)); }

void TCompoundPercent::SetPrefix(Integer prefix) {
  SetMagnitude((Magnitude() & 0x00FFFFFF) | (prefix & 0x7F) << 24);
}

// Prefix is at most 127 and the table has 128 entries, so the index always fits.
Integer TCompoundPercent::Int10Power(const TCompPercents& percents) const {
  Integer power = 1;
  for (Word i = std::min(percents[Prefix()].FracSize, MaxFracSize); i > 0; --i) power *= 10;
  return power;
}

// The value is stored multiplied by the power: with FracSize 2, a rate of 12.34 is kept as 1234.
// Changing the kind afterwards does not rescale it. The sign is not applied here.
double TCompoundPercent::FltValue(const TCompPercents& percents) const {
  return CompactFloatToDouble(Value(), PayRateIntBits, PayRateTotalBits) / Int10Power(percents);
}

void TCompoundPercent::SetFltValue(const TCompPercents& percents, double x) {
  SetValue(DoubleToCompactFloat(x * Int10Power(percents), PayRateIntBits, PayRateTotalBits));
}

AnsiString TCompoundPercent::Text(const TCompPercents& percents, bool spaced) const {
  if (Value() == 0) return {};
  return CompactFloatToStr(Value(), Int10Power(percents), PayRateIntBits, PayRateTotalBits) + (spaced ? " " : "") +
         percents[Prefix()].ShortCutText();
}

void TCompoundPercent::SetText(const TCompPercents& percents, const AnsiString& text) {
  AnsiString digits;
  // Text without a recognised abbreviation, a bare number included, clears the whole rate along
  // with its sign.
  const Integer kind = CompPercentFromText(percents, text, digits);
  if (kind < 0) {
    CompPercent = 0;
    return;
  }
  // The kind goes first because Int10Power reads it to scale the digits.
  SetPrefix(kind);
  SetValue(StrToCompactFloat(digits, Int10Power(percents), PayRateIntBits, PayRateTotalBits, true));
}

Integer CompPercentFromText(const TCompPercents& percents, const AnsiString& text, AnsiString& digits) {
  AnsiString letters;
  digits.clear();
  for (const char ch : text) {
    if (ch == ' ') continue;
    // Dots, commas and digits go to the number even when they belong to an abbreviation, so they
    // never help to match one.
    if (ch == ',' || ch == '.' || (ch >= '0' && ch <= '9'))
      digits += ch;
    else
      letters += ch;
  }
  letters = plat::AnsiUpperCase(letters);
  Integer best = -2, bestLength = 0;
  for (Integer kind = 0; kind < static_cast<Integer>(percents.size()); ++kind) {
    const AnsiString shortCut = plat::AnsiUpperCase(percents[kind].ShortCutText());
    // Counts how many leading letters occur together anywhere in the abbreviation, not just at its
    // start.
    size_t length = 0;
    while (length < letters.size() && shortCut.find(letters.substr(0, length + 1)) != AnsiString::npos) ++length;
    // A tie stays with the lower index. With "AB" at 0 and "ABC" at 1, "5 ab" picks 0 and "5 abc"
    // picks 1.
    if (static_cast<Integer>(length) > bestLength) {
      best = kind;
      bestLength = static_cast<Integer>(length);
    }
  }
  return best;
}

}  // namespace qrv
