/*
 * Copies whole contents between platform streams and byte strings, reading in chunks up to a limit
 * and writing in a single call that must take every byte.
 */
#include "uStreams.h"

#include "SysUtils.h"

namespace strings {

AnsiString ReadStreamBytes(plat::IStream* stream, Integer maxSize) {
  AnsiString bytes;
  if (!stream) return bytes;
  stream->Seek(0, plat::STREAM_SEEK_SET, nullptr);
  char chunk[8192];
  for (;;) {
    plat::Cardinal got = 0;
    if (plat::FAILED(stream->Read(chunk, sizeof chunk, &got)) || got == 0) break;
    // Checked before appending, so the string does not grow past maxSize; content of exactly that
    // size passes.
    if (bytes.size() + got > static_cast<size_t>(maxSize))
      throw plat::Exception("Размер данных превышает " + std::to_string(maxSize) + " байт");
    bytes.append(chunk, got);
  }
  return bytes;
}

void WriteStreamBytes(plat::IStream* stream, const AnsiString& bytes) {
  if (!stream || bytes.empty()) return;
  plat::Cardinal written = 0;
  if (plat::FAILED(stream->Write(bytes.data(), static_cast<plat::Cardinal>(bytes.size()), &written)) ||
      written != bytes.size())
    throw plat::Exception("Ошибка записи в поток");
}

}  // namespace strings
