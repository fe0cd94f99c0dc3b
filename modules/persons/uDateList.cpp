/*
 * Keeps a person's work ranges sorted by first and then final date, with 0 standing for a missing
 * date. Start dates open ranges and end dates close them, so a start must be added before its end.
 * The checks tell whether a date fits between its neighbours, and PackDates joins or drops
 * incomplete ranges.
 */
#include "uDateList.h"

#include <algorithm>

namespace persons {

namespace {

bool Before(const TWorkRange& a, const TWorkRange& b) {
  return a.First != b.First ? a.First < b.First : a.Final < b.Final;
}

}  // namespace

// The upper 16 bits are low and the lower 16 high: 100 * 65536 + 200 gives 100 and 200. The
// unsigned copy keeps a negative number from spreading its sign.
void UnpackRange(Integer packed, Integer& low, Integer& high) {
  const auto bits = static_cast<plat::Cardinal>(packed);
  high = static_cast<Integer>(bits & 0xFFFFu);
  low = static_cast<Integer>(bits >> 16);
  if (low == 0) low = TDateList::NoLowerBound;
}

void TDateList::Append(Integer first, Integer final) {
  const TWorkRange range{first, final};
  FRanges.insert(std::upper_bound(FRanges.begin(), FRanges.end(), range, Before), range);
}

void TDateList::AddFirstDate(Integer value) {
  if (value != 0) Append(value, 0);
}

void TDateList::AddFinalDate(Integer value) {
  if (value == 0) return;
  // Searching from the back finds the latest start not after value. Its old end is overwritten;
  // with no such start the date is dropped.
  for (auto it = FRanges.rbegin(); it != FRanges.rend(); ++it)
    if (it->First <= value) {
      it->Final = value;
      return;
    }
}

bool TDateList::CheckFirstDate(Integer index, Integer usedDate) const {
  if (index < 0 || index >= Count()) return false;
  // The bounds are inclusive: with 100–200 and an open 300, the second start may lie anywhere from
  // 200 on.
  const Integer low = index == 0 ? NoLowerBound : (*this)[index - 1].Final;
  const Integer final = (*this)[index].Final;
  const Integer high = final == 0 ? NoUpperBound : final;
  return usedDate >= low && usedDate <= high;
}

bool TDateList::CheckFinalDate(Integer index, Integer usedDate) const {
  if (index < 0 || index >= Count()) return false;
  const Integer high = index + 1 < Count() ? (*this)[index + 1].First : NoUpperBound;
  return usedDate >= (*this)[index].First && usedDate <= high;
}

// Carry holds the start of a range still open: (100, 0), (200, 300) becomes (100, 300). An open
// last range stays open.
void TDateList::PackDates() {
  Integer carry = 0;
  for (size_t i = 0; i < FRanges.size(); ++i) {
    TWorkRange& range = FRanges[i];
    if (carry != 0)
      range.First = carry;
    else
      carry = range.First;
    const Integer final = range.Final;
    // A range that would end before it starts is emptied and removed below.
    if (final != 0 && carry > final) {
      range = TWorkRange{};
      carry = 0;
    } else if (final != 0) {
      carry = 0;
    } else if (i + 1 < FRanges.size()) {
      // An open range is merged into the next one, which takes its start.
      range.First = 0;
    }
  }
  // Merging has changed start dates, so the order is restored before entries without a start are
  // removed.
  std::stable_sort(FRanges.begin(), FRanges.end(), Before);
  std::erase_if(FRanges, [](const TWorkRange& range) { return range.First == 0; });
}

}  // namespace persons
