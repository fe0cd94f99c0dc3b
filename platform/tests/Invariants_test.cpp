// A broken rule must stop the program and say which rule broke; the rules
// themselves are checked by the tests of each class, which run with
// assertions on.
#include "Invariants.h"

#include <gtest/gtest.h>

namespace {

TEST(InvariantsDeathTest, ABrokenRuleNamesItselfAndStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(QRV_INVARIANT(1 + 1 == 3, "TExample 2"), "invariant TExample 2 broken: 1 \\+ 1 == 3");
  int evaluated = 0;
  QRV_INVARIANT(++evaluated == 1, "TExample 1");
  EXPECT_EQ(evaluated, 1) << "a kept rule is evaluated once and passes";
}

}  // namespace
