#include "SortedSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Every sorted list of up to eight entries drawn from three values (runs of
// equal entries of every length and at every place), searched for each
// value and for the gaps around them: the answer must be the first equal
// entry, or the insertion place, as the standard lower bound gives it.
TEST(SortedSearch, FindsTheFirstOfEqualEntriesAndTheInsertionPlace) {
  for (int count = 0; count <= 8; ++count) {
    // Each list is a non-decreasing sequence over {2, 4, 6}: choose where
    // the 4s and the 6s begin.
    for (int fours = 0; fours <= count; ++fours) {
      for (int sixes = fours; sixes <= count; ++sixes) {
        std::vector<int> list(static_cast<size_t>(count), 2);
        for (int i = fours; i < count; ++i) list[static_cast<size_t>(i)] = i < sixes ? 4 : 6;
        for (int key = 1; key <= 7; ++key) {
          plat::Integer index = -1;
          const bool found = plat::FindFirstSorted(
              count, [&](plat::Integer i) { return list[static_cast<size_t>(i)] - key; }, index);
          const auto expected = std::lower_bound(list.begin(), list.end(), key) - list.begin();
          const bool present = std::binary_search(list.begin(), list.end(), key);
          std::string shown;
          for (int v : list) shown += std::to_string(v) + " ";
          EXPECT_EQ(present, found) << "[" << shown << "] key " << key;
          EXPECT_EQ(expected, index) << "[" << shown << "] key " << key;
        }
      }
    }
  }
}

}  // namespace
