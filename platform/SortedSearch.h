// Binary search of a sorted sequence that may hold equal entries.
#pragma once
#include "SysTypes.h"

namespace plat {

// compareAt(i) compares entry i with the key (<0, 0, >0). Answers whether an
// equal entry exists; index is the first equal entry, or where the key would
// be inserted.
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
      hi = mid - 1;
      if (c == 0) {
        found = true;
        lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

}  // namespace plat
