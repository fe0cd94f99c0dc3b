// The global procedures that work on texts, numbers and dates alone:
// padding and editing texts, character codes and DOS code-page texts,
// whole and fractional parts, Russian month names and numbers, numbers
// stamped from the clock, chance draws, arithmetic typed as text, and the
// session's own formats.
//
// The date, time and decimal-separator procedures read and change the
// session's own formats (TBuiltinContext::Formats), which the processor
// installs on its thread for each run: one session changing them leaves
// every other session, and the process, as they were.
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

// Where "СпециальныйНомер" reads the date and time: the clock unless a test
// installs its own. Answers the one before; nil restores the clock.
using TBuiltinClock = plat::TDateTime (*)();
TBuiltinClock SetBuiltinClock(TBuiltinClock clock);

}  // namespace qrv::abl
