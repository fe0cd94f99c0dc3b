/*
 * Reports a broken rule with its place on standard error, flushed before abort ends the process.
 */
#include "Invariants.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

void InvariantBroken(const char* rule, const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant %s broken: %s\n", file, line, rule, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace plat
