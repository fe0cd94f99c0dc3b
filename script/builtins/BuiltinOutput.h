// What a program writes to the client's output window.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Global procedures: "ВывестиТекст".
bool OutputGet(TBuiltinCall& call);

}  // namespace qrv::abl
