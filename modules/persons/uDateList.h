// The work ranges of one person: pairs of an accession date (First) and a
// dismissal date (Final, 0 while the range is open), kept in the order of
// (First, Final) wherever a range is added. A list is private to the call
// that loads it; the person's rows are guarded by their table's lock.
//
// Packing makes the list what the dates mean: an open range followed by
// another range is one range with the first start, a range that ends before
// it begins is dropped, and so is a range without a start. Closed ranges
// that overlap or nest are left as they are.
#pragma once
#include "SysTypes.h"

#include <vector>

namespace persons {

using plat::Integer;

struct TWorkRange {
  Integer First = 0;
  Integer Final = 0;
  bool operator==(const TWorkRange&) const = default;
};

// A range as one date argument of the parameter look-ups: the start's day
// number in the high 16 bits (0: no lower bound), the end's in the low 16
// (0xFFFF: open).
inline constexpr Integer OpenRangeEnd = 0xFFFF;
constexpr Integer PackRange(const TWorkRange& range) {
  const Integer first = range.First < 0 ? 0 : range.First > OpenRangeEnd ? OpenRangeEnd : range.First;
  const Integer final = range.Final > 0 && range.Final < OpenRangeEnd ? range.Final : OpenRangeEnd;
  const auto low = static_cast<plat::Cardinal>(first), high = static_cast<plat::Cardinal>(final);
  return static_cast<Integer>(low << 16 | high);
}
// The start and end of a packed range; a start of 0 gives no lower bound.
void UnpackRange(Integer packed, Integer& low, Integer& high);

class TDateList {
 public:
  static constexpr Integer NoLowerBound = -2147483647;
  static constexpr Integer NoUpperBound = 2147483647;

  const std::vector<TWorkRange>& Ranges() const { return FRanges; }
  Integer Count() const { return static_cast<Integer>(FRanges.size()); }
  TWorkRange& operator[](Integer index) { return FRanges[static_cast<size_t>(index)]; }
  const TWorkRange& operator[](Integer index) const { return FRanges[static_cast<size_t>(index)]; }
  void Clear() { FRanges.clear(); }

  // A range at its ordered place, as it is (no packing).
  void Append(Integer first, Integer final);
  // Nothing for 0: a new open range starting on value.
  void AddFirstDate(Integer value);
  // Nothing for 0: the latest range that begins by value ends on it; no
  // such range, nothing.
  void AddFinalDate(Integer value);
  // Whether usedDate falls between the end of the range before index and
  // the end of the range at index (either end open: no bound).
  bool CheckFirstDate(Integer index, Integer usedDate) const;
  // Whether usedDate falls between the start of the range at index and the
  // start of the next one.
  bool CheckFinalDate(Integer index, Integer usedDate) const;
  void PackDates();

 private:
  std::vector<TWorkRange> FRanges;
};

}  // namespace persons
