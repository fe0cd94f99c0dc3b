// Whole-content reads and writes of the platform streams callers hand the
// stores, with a cap on what is taken in.
#pragma once
#include "ComStream.h"

namespace strings {

using plat::AnsiString;
using plat::Integer;

// A binary block is one caller's document or picture; past this a store
// refuses it rather than hold an unbounded copy in every cache.
constexpr Integer MaxBinaryValSize = 64 * 1024 * 1024;

// The stream's content from its beginning; raises past maxSize bytes.
AnsiString ReadStreamBytes(plat::IStream* stream, Integer maxSize);
// Appends the bytes at the stream's position; raises when they do not fit.
void WriteStreamBytes(plat::IStream* stream, const AnsiString& bytes);

}  // namespace strings
