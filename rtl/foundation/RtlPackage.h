// Where the run-time package lives: the folder of libQrvRTL.so is the
// application folder of the whole system.
#pragma once
#include "SysTypes.h"

namespace qrv {

// The full name of the run-time library (of the program when the library is
// built into it), as single-byte text: a folder with Cyrillic letters reads
// the same as every other path of the system.
plat::AnsiString AppFileName();
// Folder of AppFileName with a trailing "/".
plat::AnsiString AppPath();

}  // namespace qrv
