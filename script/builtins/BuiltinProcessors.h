// Scripts that run other code under their own control, and the language's
// lexer for scripts: "Процессор" (a second processor of the session, its
// code compiled from a text or loaded from a program), "ПараметрПроцессора"
// (one main parameter or the main result of such a processor),
// "ФункцияПрограммы" (a procedure of some code as a number: the code in
// the high half, the address in the low one) and
// "СинтаксическийАнализатор" (a window of three lexemes over a text).
//
// A processor that runs now (the caller itself, one further up, or one a
// built-in is running) cannot have its code changed, unloaded, run again
// or freed under it: each such member is a script error. Code assigned
// from a buffer is an image like any other: the machine checks it as it
// runs, so nothing is trusted on the way in.
#pragma once
#include "BuiltinDeclarations.h"
#include "Processor.h"

namespace qrv::abl {

// Global procedures: "СоздатьСинтаксическийАнализатор", "СоздатьПроцессор",
// "ТекущийПроцессор".
bool ProcessorsGlobalGet(TBuiltinCall& call);
// Members of "Процессор" (1450).
bool ProcessorGet(TBuiltinCall& call);
bool ProcessorSet(TBuiltinCall& call);
bool IsProcessorObject(const TLiveObject& object);
// Members of "ПараметрПроцессора" (1460).
bool ProcessorParamGet(TBuiltinCall& call);
bool ProcessorParamSet(TBuiltinCall& call);
bool IsProcessorParamObject(const TLiveObject& object);
// Members of "ФункцияПрограммы" (1480); its objects are numbers.
bool ProgramProcGet(TBuiltinCall& call);
bool ProgramProcSet(TBuiltinCall& call);
// Members of "СинтаксическийАнализатор" (1370).
bool LexerGet(TBuiltinCall& call);
bool LexerSet(TBuiltinCall& call);
bool IsLexerObject(const TLiveObject& object);
// Program identifiers and connection numbers are objects that are numbers:
// a result of such a type travels in the result's object half.
void SetNumberObjectResult(TProcessor& processor, plat::Int64 number);
// The number an assignment gives, whether the script assigned an integer
// or a number object.
plat::Int64 AssignedNumber(TProcessor& processor);

}  // namespace qrv::abl
