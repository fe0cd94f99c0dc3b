// The global procedures that work on texts, numbers and dates alone:
// padding and editing texts, character codes and DOS code-page texts,
// whole and fractional parts, Russian month names and numbers, numbers
// stamped from the clock, chance draws, arithmetic typed as text, and the
// session's own formats.
//
// The date, time and decimal-separator procedures read and change the
// formats installed on the running thread, which are the session's own
// (TBuiltinContext::Formats, installed by the processor for each run): one
// session changing them leaves every other session, and the process, as
// they were. Without formats installed they answer the fixed ones and an
// assignment is a script error.
//
// No procedure here builds a text past TextBound (nor past the processor's
// own bound, when lower): a width, count or length that would is a script
// error, never an allocation the size of the request.
#pragma once
#include "BuiltinDeclarations.h"
#include "SysTypes.h"

namespace qrv::abl {

// Read by "ФорматДаты" and friends, assigned through the set side.
bool StringsGet(TBuiltinCall& call);
bool StringsSet(TBuiltinCall& call);

// The longest text these procedures build.
inline constexpr Integer TextBound = 16 << 20;
// The longest date or time format a script may give its session.
inline constexpr size_t MaxFormatLength = 255;

// The bound of a text the call may build: TextBound, or the processor's
// own when lower. CheckTextSize raises the script error past it.
Int64 TextLimit(const TBuiltinCall& call);
void CheckTextSize(const TBuiltinCall& call, Int64 bytes);

// Where "СпециальныйНомер" reads the date and time: the clock unless a test
// installs its own. Answers the one before; nil restores the clock.
using TBuiltinClock = plat::TDateTime (*)();
TBuiltinClock SetBuiltinClock(TBuiltinClock clock);

}  // namespace qrv::abl
