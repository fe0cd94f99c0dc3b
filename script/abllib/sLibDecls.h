// The global procedures the utility module adds to every script: their
// names, numbers, result and parameter types, and whether a script may
// assign to them.
#pragma once
#include "ScriptNames.h"

namespace abllib {

using plat::Integer;

// Object types of other modules that the declarations name.
constexpr Integer otBuffer = 1180;      // the built-in library's stream buffer
using qrv::otObjectList;
using qrv::otProgram;
// The module's own object types that the procedures take or give.
constexpr Integer otBinaryResource = 2064;
constexpr Integer otCalcRange = 2150;
constexpr Integer otIndicator = 2300;
using qrv::otDate;
constexpr Integer otMonthRange = 2630;
constexpr Integer otTempObject = 2655;
constexpr Integer otMonthDays = 2700;
constexpr Integer otTimer = 2760;
using qrv::otResourceParam;
constexpr Integer otMemoryArea = 24050;

enum TProcFlag : unsigned {
  pfAssign = 1,     // a script may assign to it (not read-only)
  pfWatchOff = 2,   // talks to the client or makes things: under watch only reports "no value"
  pfWatchSkip = 4,  // does nothing at all under watch
};

struct TProcParam {
  const char* Name = nullptr;
  Integer Type = 0;
};

struct TProcDecl {
  Integer Number = 0;
  const char* Name = nullptr;
  Integer Result = 0;
  unsigned Flags = 0;
  TProcParam Params[6] = {};
};

constexpr Integer FirstProcNumber = 101;
constexpr Integer LastProcNumber = 201;

// The declaration of procedure number; nil for a number without one. Of
// two names sharing a number, the first.
const TProcDecl* FindProc(Integer number);
// Declares the globals: opens the global scope and maps every procedure.
void MapGlobalProcs(const qrv::TMapTypeProc& mapType, const qrv::TMapIdentProc& mapIdent,
                    const qrv::TParamsProc& params, const qrv::TMapPRMProc& prm);

}  // namespace abllib
