// Global procedures that tell a script about its session and its run, and
// raise, test and log errors: the current section (always empty), the
// running program, the client's kind, the server's platform, the
// session's global values, temporary program numbers, the versions and
// library files of modules, and the errors a script raises and logs.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

bool SessionGlobalsGet(TBuiltinCall& call);
bool SessionGlobalsSet(TBuiltinCall& call);

}  // namespace qrv::abl
