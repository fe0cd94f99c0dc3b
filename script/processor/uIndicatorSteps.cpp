/*
 * Counts progress steps and picks which to report.
 */
#include "uIndicatorSteps.h"

#include <algorithm>

namespace ablrunner {

void TIndicatorInfo::Init(Integer count, Integer divisor) {
  Count = count;
  Index = 0;
  Len = std::max<Integer>(1, count / std::max<Integer>(divisor, 1));
  Val = Len;
}

bool TIndicatorInfo::Step(Integer step) {
  if (Index >= Count) return false;
  const Integer advance = std::max<Integer>(step, 1);
  Index = advance > Count - Index ? Count : Index + advance;
  // Steps beyond Val are not carried over: with Len 6, a step of 20 gives one report.
  Val -= std::min(advance, Val);
  if (Val > 0) return false;
  Val = Len;
  return true;
}

}  // namespace ablrunner
