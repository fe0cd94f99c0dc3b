// Utility procedures that reach beyond one program run: named locks,
// stores of texts and numbers, memory areas, identifiers and session
// services.
#include "sLibCall.h"

namespace abllib {

bool RunServiceProc(const TCall&, Integer) { return false; }

}  // namespace abllib
