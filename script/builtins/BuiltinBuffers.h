// Byte buffers ("Буфер"): streams a script reads and writes value by value,
// and that other objects load from and save to. A buffer is a memory stream
// (bound to a file of the server or of the client's machine, or to none) or
// a file stream opened on a server file.
//
// Values in a buffer, little-endian: an integer is its low 4 bytes, a float
// 8 bytes of a double, a flag one byte (1 or 0), a text a 4-byte length and
// its bytes. A value that finds fewer bytes than it needs reads 0 or an
// empty text and leaves the position.
//
// Sizes and positions a script sets are bounded by ScriptFileLimitMb
// (BuiltinPaths.h): a script that asks for more gets a script error before
// anything is allocated.
#pragma once
#include "BuiltinDeclarations.h"
#include "SysTypes.h"

namespace plat {
class TStream;
}

namespace qrv::abl {

using plat::Int64;

// Global procedures: "СоздатьБуфер", "ОбщийБуферОбмена".
bool BuffersGet(TBuiltinCall& call);
// Members of "Буфер" (1180).
bool BufferGet(TBuiltinCall& call);
bool BufferSet(TBuiltinCall& call);
bool IsBufferObject(const TLiveObject& object);

// Members of "УпакованныеДанные" (1360) of their own: "ОткрытьБуфер". Read
// without being handed over, a buffer that dies first closes the packed
// data reading it; handed over, it leaves the script's objects.
bool PackedGet(TBuiltinCall& call);
bool IsPackedObject(const TLiveObject& object);

}  // namespace qrv::abl
