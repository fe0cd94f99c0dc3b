// Modules of the configuration, the common programs and the program store
// as scripts see them. A module object is the number of the module's entry
// in the configuration (no reference): every member finds the module anew
// through the configuration service, so a script can hold it past the
// module's own life. The common programs' object and the program store are
// markers without data.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Global procedures: "Программы", "МенеджерПрограмм", "МодульПоКлассу".
bool ModulesGlobalGet(TBuiltinCall& call);
// Members of "Модуль" (1390) and of "МенеджерПрограмм" (1320).
bool ModuleGet(TBuiltinCall& call);
bool ProgramManagerGet(TBuiltinCall& call);

// Sized here so that the table of types, built before any code runs, can
// take them whole.
extern const TBuiltinMember ModuleMembers[12];
extern const TBuiltinMember ProgramManagerMembers[3];

}  // namespace qrv::abl
