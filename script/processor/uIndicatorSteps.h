// The step count of a progress indicator. A client is told of a long run
// only now and then: every Len steps, Len being the count divided by a
// divisor the caller picks for the count's size.
#pragma once
#include "SysTypes.h"

namespace ablrunner {

using plat::Integer;

struct TIndicatorInfo {
  Integer Len = 0;    // steps between two reports
  Integer Val = 0;    // steps left until the next report
  Integer Count = 0;  // all steps
  Integer Index = 0;  // steps done, never past Count

  // Starts over for count steps, a report every count / divisor of them
  // (at least every step).
  void Init(Integer count, Integer divisor);
  // Advances by step (a step of 0 or less counts 1); true when a report is
  // due. Nothing moves once the end is reached.
  bool Step(Integer step);
};

}  // namespace ablrunner
