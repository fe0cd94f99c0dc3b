#include "uDebugger.h"

namespace ablrunner {

TABLDebugger::~TABLDebugger() = default;

void TABLDebugger::CheckProgramInList(Integer, TDateTime, const AnsiString&, const AnsiString&) {}

}  // namespace ablrunner
