// Checked invariants. A class whose fields are tied together by rules
// states them in its header as short numbered sentences and tests them in
// a CheckInvariants() member. Builds with assertions (debug builds and the
// sanitized test build) call it through QRV_CHECK_INVARIANTS() after every
// change of state, so a fault shows where the state first went wrong rather
// than where it is later misread; release builds call nothing.
#pragma once

namespace plat {

// Writes the broken rule ("TMREWSync 3"), the condition and its place to
// standard error and aborts.
[[noreturn]] void InvariantBroken(const char* rule, const char* condition, const char* file, int line);

}  // namespace plat

// One rule of a CheckInvariants(): rule names the class and the number of
// the sentence in its header.
#define QRV_INVARIANT(condition, rule) \
  ((condition) ? static_cast<void>(0) : ::plat::InvariantBroken(rule, #condition, __FILE__, __LINE__))

#ifdef NDEBUG
#define QRV_CHECK_INVARIANTS() static_cast<void>(0)
#else
#define QRV_CHECK_INVARIANTS() CheckInvariants()
#endif
