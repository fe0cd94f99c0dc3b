// Reading the arguments a script hands a module's member, for the handlers
// behind IImplementator::GetResult and SetResult, and the object values
// that carry a record key in place of an address.
#pragma once
#include "ABLX.h"

namespace qrv {

// Text argument index as a single-byte text; empty when the frame has no
// text in that place.
AnsiString StrParamText(IScriptParams* params, Integer index);

// Object argument index when the frame's script may use it; nil when none
// was passed. An address that names no live script object is the script
// error, before anything follows it. The script machine's frames and the
// stand-alone frame (TParamProcessor) answer IScriptObjects; a frame that
// does not answer it is taken at its word, so every frame whose slots may
// carry numbers or a script's addresses must answer it.
plat::TObject* ObjectParam(IProcessor* processor, Integer index);
[[noreturn]] void RaiseBadObjectParam();
// The call's text result; a frame that expects no text is left alone.
void SetTextResult(IProcessor* processor, const AnsiString& text);
// Hands the script an object the module keeps (lent, see IScriptLending)
// as the call's result; nil for none.
void ReturnLentObject(IProcessor* processor, plat::TObject* object);
// The same as the class a module works on; an object of another class is
// the script error too.
template <class T>
T* ObjectParamAs(IProcessor* processor, Integer index) {
  plat::TObject* object = ObjectParam(processor, index);
  if (!object) return nullptr;
  T* typed = dynamic_cast<T*>(object);
  if (!typed) RaiseBadObjectParam();
  return typed;
}

// A key travels through a script's object slot as the pointer of that
// number; the script only hands it back, never follows it.
inline Integer AsKey(Pointer value) { return static_cast<Integer>(reinterpret_cast<NativeInt>(value)); }
inline Pointer AsPointer(Integer key) { return reinterpret_cast<Pointer>(static_cast<NativeInt>(key)); }

}  // namespace qrv
