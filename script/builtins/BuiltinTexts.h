// The library's own message texts, where its Parts name a fault but no
// text: one place, so a text reads the same wherever the fault is met.
#pragma once
#include "SysTypes.h"

namespace qrv::abl {

using plat::AnsiString;
using plat::Integer;

// Nested script work went past the bound (MaxNesting of the context).
AnsiString NestingTooDeepText(Integer limit);
// A file the client sent back under a name that is no plain file name.
AnsiString BadClientFileNameText(const AnsiString& name);
// A file the client sent has nowhere to go: the session keeps no
// temporary folder.
AnsiString NoClientFileFolderText(const AnsiString& name);
// A script changed a format where no session's formats are in force.
AnsiString NoSessionFormatsText();
// A date or time format longer than the bound.
AnsiString FormatTooLongText(size_t limit);

// A script asked for a dialog button or a hint line past the bound.
AnsiString TooManyButtonsText(Integer limit);
AnsiString TooManyHintLinesText(Integer limit);
// A dialog's event was still running when the wait for it ran out.
AnsiString DialogEventStillRunningText();

}  // namespace qrv::abl
