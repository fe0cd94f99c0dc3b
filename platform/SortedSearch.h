// Binary search of a sorted sequence that may hold equal entries.
#pragma once
#include "SysTypes.h"

namespace plat {

// compareAt(i) compares entry i with the key (<0, 0, >0). Answers whether an
// equal entry exists; index is the first equal entry, or where the key would
// be inserted.
//
// An equal entry only narrows the range from above: the search goes on to
// the left of it, so among a run of equal entries the first one is found
// whatever entry the halving met first.
template <class CompareAt>
bool FindFirstSorted(Integer count, CompareAt compareAt, Integer& index) {
  Integer lo = 0, hi = count - 1;
  bool found = false;
  while (lo <= hi) {
    Integer mid = lo + (hi - lo) / 2;
    Integer c = compareAt(mid);
    if (c < 0) {
      lo = mid + 1;
    } else {
      if (c == 0) found = true;
      hi = mid - 1;
    }
  }
  index = lo;
  return found;
}

}  // namespace plat
