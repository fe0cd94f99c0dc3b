// Numbers of a session's temporary programs: a script compiles text into
// one of these without touching the stored programs. The program storage
// keys them the same way, so both sides take the bounds from here.
#pragma once
#include "SysTypes.h"

namespace qrv {

inline constexpr plat::Integer FirstTemporaryProgID = 1;
inline constexpr plat::Integer LastTemporaryProgID = 17;

}  // namespace qrv
