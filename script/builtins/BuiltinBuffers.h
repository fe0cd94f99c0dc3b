// Byte buffers ("Буфер"): streams a script reads and writes value by value.
#pragma once
#include "BuiltinDeclarations.h"

namespace qrv::abl {

// Global procedures: "ОбщийБуферОбмена".
bool BuffersGet(TBuiltinCall& call);
// Members of "Буфер" (1180).
bool BufferGet(TBuiltinCall& call);
bool IsBufferObject(const TLiveObject& object);

}  // namespace qrv::abl
