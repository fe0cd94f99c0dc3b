// Fuzz entry of the packed-dataset reader: every input must open and be
// walked to an end or fail with the platform's exception, never crash, hang
// or allocate what the data claims. Every value is read, blobs included, as a
// consumer of a remote reply would.
#include "DBTypes.h"
#include "../FuzzOptions.h"

#include <cstdint>
#include <memory>

namespace {

void ReadValues(qrv::TTransporter& t) {
  for (plat::TField* f : *t.Fields()) (void)f->AsString();
}

void Walk(qrv::TTransporter& t) {
  plat::TStringStream info;
  t.GetInfo(&info);
  // Bounded: a hostile header may claim any record count.
  for (int n = 0; !t.Eof() && n < 10000; ++n) {
    ReadValues(t);
    t.Next();
  }
  t.Last();
  // Each step back scans from the first record: a few are enough.
  for (int n = 0; n < 3 && !t.Bof(); ++n) {
    ReadValues(t);
    t.Prior();
  }
}

}  // namespace

QRV_FUZZ_DEFAULT_FLAGS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* t = plat::Construct<qrv::TTransporter>();
  try {
    t->OpenStream(new plat::TStringStream(std::string(reinterpret_cast<const char*>(data), size)));
    Walk(*t);
  } catch (const plat::Exception&) {
    // Corrupt data ends the read with an error: that is the expected outcome.
  }
  plat::Free(t);
  return 0;
}
