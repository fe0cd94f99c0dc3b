// Reading the arguments a script hands a module's member, for the handlers
// behind IImplementator::GetResult and SetResult, and the object values
// that carry a record key in place of an address.
#pragma once
#include "ABLX.h"

namespace qrv {

// Text argument index as a single-byte text; empty when the frame has no
// text in that place.
AnsiString StrParamText(IScriptParams* params, Integer index);

// A key travels through a script's object slot as the pointer of that
// number; the script only hands it back, never follows it.
inline Integer AsKey(Pointer value) { return static_cast<Integer>(reinterpret_cast<NativeInt>(value)); }
inline Pointer AsPointer(Integer key) { return reinterpret_cast<Pointer>(static_cast<NativeInt>(key)); }

}  // namespace qrv
