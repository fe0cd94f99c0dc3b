// RapidJSON, the JSON peer of the side-by-side programs, behind a few plain
// calls. It is a header-only library, so whoever includes it chooses how it
// is compiled: JsonPeer.cpp is compiled alone with the flags Debian builds
// its packages with (bench/CMakeLists.txt), not with this project's Release
// flags, so the figures compare against the peer as users get it.
#pragma once
#include <cstddef>

namespace qrvbench::json_peer {

struct TDocument;
struct TBuffer;

// Parses text (ending with a zero byte) into a new document.
TDocument* Parse(const char* text);
void Free(TDocument* doc);
// Members, elements and values of the document, itself included.
size_t CountValues(const TDocument* doc);

// An output buffer kept from round to round.
TBuffer* NewBuffer();
void FreeBuffer(TBuffer* buffer);
// Writes the document compactly into the emptied buffer; answers its size.
size_t Write(const TDocument* doc, TBuffer* buffer);

}  // namespace qrvbench::json_peer
