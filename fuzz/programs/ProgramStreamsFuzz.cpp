// Fuzz entry of the two program streams clients send (the text stream of
// the editor and the package stream of an import): every input must be
// read whole or refused with the platform's read error, never crash, hang
// or allocate what a count or a length claims. The input goes through both
// readers; what a reader accepts is written back and must read the same.
#include "uProgramStreams.h"
#include "SysUtils.h"
#include "../FuzzOptions.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

plat::TMemoryStream* StreamOf(const uint8_t* data, size_t size) {
  auto* stream = new plat::TMemoryStream;
  if (size > 0) stream->WriteBuffer(data, static_cast<plat::Integer>(size));
  stream->SetPosition(0);
  return stream;
}

void TextStream(const uint8_t* data, size_t size) {
  std::unique_ptr<plat::TMemoryStream> stream(StreamOf(data, size));
  try {
    const ablrunner::TProgramLines lines = ablrunner::ReadProgramLines(stream.get());
    plat::TMemoryStream again;
    ablrunner::WriteProgramLines(&again, lines);
    if (ablrunner::ReadProgramLines(&again) != lines) std::abort();
    (void)ablrunner::SplitProgramText(ablrunner::JoinProgramLines(lines));
  } catch (const plat::EReadError&) {
    // A malformed stream is refused: the expected outcome.
  }
}

void PackageStream(const uint8_t* data, size_t size) {
  std::unique_ptr<plat::TMemoryStream> stream(StreamOf(data, size));
  try {
    const ablrunner::TProgramPackage package = ablrunner::ReadProgramPackage(stream.get());
    plat::TMemoryStream again;
    ablrunner::WriteProgramPackage(&again, package);
    again.SetPosition(0);
    const ablrunner::TProgramPackage back = ablrunner::ReadProgramPackage(&again);
    if (back.CurrentForm != package.CurrentForm || back.Entries != package.Entries) std::abort();
  } catch (const plat::EReadError&) {
  }
}

}  // namespace

QRV_FUZZ_DEFAULT_FLAGS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TextStream(data, size);
  PackageStream(data, size);
  return 0;
}
