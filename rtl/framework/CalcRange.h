// The calculation period of payroll packed into one 32-bit integer: year,
// month, day, calculation number and source month, from the highest bits
// down, so that comparing two packed values compares the periods.
//
// The width of each part is not fixed; a configuration may choose it. Every
// reading or writing member therefore takes the bit map the value was packed
// with. A value packed under one map means nothing under another.
#pragma once
#include "SysTypes.h"

namespace qrv {

struct IProjectManager;

using plat::AnsiString;
using plat::Byte;
using plat::Integer;
using plat::Word;

// Indexes of the parts in the bit map; callers pass them as plain integers.
enum : Integer {
  crSource = 0,
  crNumber = 1,
  crDay = 2,
  crMonth = 3,
  crYear = 4,
  crItemCount = 5,
};

struct TCalcRangeItem {
  Byte Offset = 0;  // lowest bit of the part
  Byte Size = 0;    // width in bits
};

// Stored by configurations as 14 bytes: five (offset, size) byte pairs,
// then the source bias and the base year as little-endian words.
struct TCalcRangeConfig {
  static constexpr Integer StoredSize = 14;
  TCalcRangeItem Map[crItemCount] = {};
  Word SourceDisp = 0;
  Word BaseYear = 0;
};
using PCalcRangeConfig = TCalcRangeConfig*;

// Reads and writes the stored 14-byte form field by field.
TCalcRangeConfig CalcRangeConfigFromBytes(const Byte* bytes);
void CalcRangeConfigToBytes(const TCalcRangeConfig& config, Byte* bytes);
// True when every part has a width, lies inside 32 bits and no two parts
// share a bit. Maps that come from configuration data are checked with it
// before any shift uses them.
bool CalcRangeConfigValid(const TCalcRangeConfig& config);

// Widths of 0 keep the present ones; the year takes the bits that remain.
// Raises EInvalidArgument when the four widths leave no bit for the year.
void ResetCalcRangeParams(TCalcRangeConfig& config, Integer baseYear, Integer monthBits, Integer dayBits,
                          Integer numberBits, Integer sourceBits);
void ResetDefaultCalcRange(TCalcRangeConfig& config);
// Replaces config by the map of the configuration when the project offers
// one through its script mapper and that map is valid; otherwise config
// stays as it is.
void ResetProjectCalcRange(IProjectManager* projectManager, TCalcRangeConfig& config);

// Outside 0..4 these three answer 0.
Integer CalcRangeMaxValue(const TCalcRangeConfig& config, Integer index);
Integer CalcRangeValLentgh(const TCalcRangeConfig& config, Integer index);
Integer CalcRangeValOffset(const TCalcRangeConfig& config, Integer index);
// The index must be 0..4 (EInvalidArgument otherwise). A value too large
// for its part becomes the part's largest value; a negative one too.
Integer GetRangeItemValue(const TCalcRangeConfig& config, Integer range, Integer index);
Integer SetRangeItemValue(const TCalcRangeConfig& config, Integer range, Integer index, Integer value);

struct TCalcRange {
  Integer Range = 0;

  Integer Year(const TCalcRangeConfig& c) const;
  void SetYear(const TCalcRangeConfig& c, Integer year);
  Integer Month(const TCalcRangeConfig& c) const { return Item(c, crMonth); }
  void SetMonth(const TCalcRangeConfig& c, Integer v) { SetItem(c, crMonth, v); }
  Integer Day(const TCalcRangeConfig& c) const { return Item(c, crDay); }
  void SetDay(const TCalcRangeConfig& c, Integer v) { SetItem(c, crDay, v); }
  Integer Number(const TCalcRangeConfig& c) const { return Item(c, crNumber); }
  void SetNumber(const TCalcRangeConfig& c, Integer v) { SetItem(c, crNumber, v); }
  Integer Source(const TCalcRangeConfig& c) const { return Item(c, crSource); }
  void SetSource(const TCalcRangeConfig& c, Integer v) { SetItem(c, crSource, v < 0 ? 0 : v); }
  // Number and source read and written as one field from bit 0.
  Integer NumberSource(const TCalcRangeConfig& c) const;
  void SetNumberSource(const TCalcRangeConfig& c, Integer v);

  Integer DaysPerMonth(const TCalcRangeConfig& c) const;
  bool CheckSource(const TCalcRangeConfig& c, Integer& year, Integer& month) const;
  Integer SourceYear(const TCalcRangeConfig& c) const;
  Integer SourceMonth(const TCalcRangeConfig& c) const;

  // Integer dates (whole days, 0 = none).
  Integer Date(const TCalcRangeConfig& c) const;
  void SetDate(const TCalcRangeConfig& c, Integer date);
  Integer FirstDate(const TCalcRangeConfig& c) const;
  Integer LastDate(const TCalcRangeConfig& c) const;
  Integer MonthFirstDate(const TCalcRangeConfig& c) const;
  Integer MonthLastDate(const TCalcRangeConfig& c) const;

  TCalcRange FirstRange(const TCalcRangeConfig& c) const;
  TCalcRange LastRange(const TCalcRangeConfig& c) const;
  TCalcRange PriorRange(const TCalcRangeConfig& c) const;
  TCalcRange NextRange(const TCalcRangeConfig& c) const;
  TCalcRange PriorDay(const TCalcRangeConfig& c, bool calendar) const;
  TCalcRange NextDay(const TCalcRangeConfig& c, bool calendar) const;
  TCalcRange RangeBySource(const TCalcRangeConfig& c) const;
  void SetRangeBySource(const TCalcRangeConfig& c, TCalcRange source);

  TCalcRange FullYear(const TCalcRangeConfig& c) const;
  TCalcRange FullMonth(const TCalcRangeConfig& c) const;
  TCalcRange FullDay(const TCalcRangeConfig& c) const;
  TCalcRange FullNumber(const TCalcRangeConfig& c) const;
  bool IsFullYear(const TCalcRangeConfig& c) const { return Month(c) == 0; }
  bool IsFullMonth(const TCalcRangeConfig& c) const { return Day(c) == 0; }
  bool IsFullDay(const TCalcRangeConfig& c) const { return Number(c) == 0; }
  bool IsFullNumber(const TCalcRangeConfig& c) const { return Source(c) == 0; }
  Integer Level(const TCalcRangeConfig& c) const;
  TCalcRange Parent(const TCalcRangeConfig& c) const;
  void CheckBounds(const TCalcRangeConfig& c, TCalcRange& lo, TCalcRange& hi) const;

  AnsiString Text(const TCalcRangeConfig& c, bool withDay) const;
  AnsiString TextAsDate(const TCalcRangeConfig& c) const;
  AnsiString EditText(const TCalcRangeConfig& c) const;
  AnsiString FullText(const TCalcRangeConfig& c) const;

  // These two use the masks of the default layout whatever the map.
  TCalcRange MonthFirstRange() const { return {Integer(Range & 0x7FF00000)}; }
  TCalcRange MonthLastRange() const { return {Integer(Range | 0x000FFFFF)}; }
  // Day 31, number and source all ones under the default layout.
  bool IsFinal() const { return (Range & 0x000FFFFF) == 0x000FFFFF; }

  bool operator==(const TCalcRange&) const = default;

 private:
  Integer Item(const TCalcRangeConfig& c, Integer index) const { return GetRangeItemValue(c, Range, index); }
  void SetItem(const TCalcRangeConfig& c, Integer index, Integer v) { Range = SetRangeItemValue(c, Range, index, v); }
};

TCalcRange CreateRange(const TCalcRangeConfig& config, Integer year, Integer month, Integer day, Integer number,
                       Integer source);
AnsiString GetSourceRangeText(const TCalcRangeConfig& config, Integer year, Integer month, Integer source);
// Both integer dates fall in the same month of the same year.
bool CompareYearAndMonth(Integer date1, Integer date2);

}  // namespace qrv
