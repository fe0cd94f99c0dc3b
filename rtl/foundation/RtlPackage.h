// Where the run-time package lives: the folder of libQrvRTL.so is the
// application folder of the whole system.
#pragma once
#include "SysTypes.h"

namespace qrv {

// Folder of the run-time library with a trailing "/".
plat::AnsiString AppPath();

}  // namespace qrv
