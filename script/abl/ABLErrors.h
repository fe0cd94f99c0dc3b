// The errors the machine raises itself when an image asks for something that
// does not exist. Images come from databases and caches, so a damaged or
// hostile one must end in a script error the script and its host can see,
// never in a read or write outside the machine's memory. Inside a run these
// errors unwind through the script's protected blocks like any other.
#pragma once
#include "SysUtils.h"

namespace qrv::abl {

using plat::AnsiString;
using plat::Int64;

using plat::Exception;
QRV_DECLARE_EXCEPTION(EABLError, Exception);
QRV_DECLARE_EXCEPTION(EABLImageError, EABLError);
// A compile error of a program text (the lexer's and the compiler's).
QRV_DECLARE_EXCEPTION(EABLCompileError, EABLError);

// One raise point per kind of fault, so the texts stay in one place.
[[noreturn]] void RaiseBadOpcode(Int64 cmd);
[[noreturn]] void RaiseBadRegister(Int64 reg);
[[noreturn]] void RaiseBadStackRef(Int64 index);
[[noreturn]] void RaiseBadDataRef(Int64 pos);
[[noreturn]] void RaiseBadCodeRef(Int64 pos);
[[noreturn]] void RaiseImageCutShort(Int64 pos);
[[noreturn]] void RaiseStackOverflow(Int64 slots);
// A nested run would leave too little of the thread's native stack.
[[noreturn]] void RaiseNativeStackExhausted();
[[noreturn]] void RaiseTextTooLong(Int64 bytes, Int64 limit);
[[noreturn]] void RaiseBadFrameLink();
[[noreturn]] void RaiseBadReturnSlot();
// An address that names no live object of the run's registry.
[[noreturn]] void RaiseUnknownObject();
// A script frees an object that another owner answers for.
[[noreturn]] void RaiseForeignObject();
// A script frees an object a built-in is still working on.
[[noreturn]] void RaiseBusyObject();
[[noreturn]] void RaiseNotAvailable(const AnsiString& opName);

}  // namespace qrv::abl
