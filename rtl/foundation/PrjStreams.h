// How objects of the run-time package store their state in binary streams:
// single-byte strings behind a 4-byte length, 4-byte integers, 1-byte
// booleans, 8-byte doubles and string lists behind their count, all
// little-endian. Readers stop at the end of the stream: a value longer than
// what remains comes back empty or zero.
#pragma once
#include "AnsiStrings.h"
#include "Streams.h"

#include <vector>

namespace qrv {

using plat::AnsiString;
using plat::Integer;
using plat::TStream;
using plat::UnicodeString;

// The memory stream of in-memory payloads, counted in the instance registry.
class TProjectStream : public plat::TMemoryStream {
 public:
  TProjectStream();
  ~TProjectStream() override;
  static Integer InstanceCount();
};

// True when fewer than length bytes remain after the position; false
// without a stream.
bool CheckStreamEnd(TStream* stream, plat::Int64 length);

// The writers ignore a missing stream.
void WriteStringToStream(TStream* stream, const AnsiString& value);
void WriteIntegerToStream(TStream* stream, Integer value);
void WriteBooleanToStream(TStream* stream, bool value);
void WriteFloatToStream(TStream* stream, double value);

// A string whose length runs past the end reads empty, its 4 length bytes
// consumed; a number or boolean that does not fit reads 0 and consumes nothing.
AnsiString ReadStringFromStream(TStream* stream);
Integer ReadIntegerFromStream(TStream* stream);
bool ReadBooleanFromStream(TStream* stream);
double ReadFloatFromStream(TStream* stream);

// Count, then each entry in the string form (UTF-16 entries converted to
// Windows-1251); objects are not saved.
void SaveStringsToStream(TStream* stream, const TAnsiStrings* list);
void SaveStringsToStream(TStream* stream, const std::vector<UnicodeString>* list);
// Clears the list and reads a counted list; a stream with fewer than 4 bytes
// left changes nothing. Reading stops at the end of the stream, so a corrupt
// count or length never allocates more than the stream holds.
void LoadStringsFromStream(TStream* stream, TAnsiStrings* list);
void LoadStringsFromStream(TStream* stream, std::vector<UnicodeString>* list);

}  // namespace qrv
