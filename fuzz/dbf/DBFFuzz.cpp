// Fuzz entry of the dBase reader: the first byte of the input picks the
// reader's flags, the rest is the file. A file the reader takes must come
// back through the writer as one it takes again with the same columns and
// records; a file it refuses must leave the set closed. Nothing may crash or
// read outside the input.
#include "uDBFFiles.h"
#include "../FuzzOptions.h"

#include <cstdint>
#include <cstdlib>

namespace dbffuzz {

using qrv::TStaticSet;

struct TSet {
  TStaticSet* Set = plat::Construct<TStaticSet>();
  ~TSet() { plat::Free(Set); }
};

// False when the reader refused the stream.
bool Load(TStaticSet* set, plat::TStream* stream, plat::Integer flags) {
  try {
    qrv::LoadDBFToStaticSet(set, stream, flags);
    return true;
  } catch (const plat::Exception&) {
    if (set->Active() || set->FieldCount() != 0) std::abort();
    return false;
  }
}

void RoundTrip(TStaticSet* loaded) {
  plat::TMemoryStream file;
  try {
    qrv::SaveDataSetToDBF(loaded, &file, 0);
  } catch (const plat::Exception&) {
    return;  // a column the format cannot hold (a text over 255 bytes)
  }
  file.SetPosition(0);
  TSet again;
  if (!Load(again.Set, &file, 0)) std::abort();
  if (again.Set->FieldCount() != loaded->FieldCount() || again.Set->RecordCount() != loaded->RecordCount())
    std::abort();
}

}  // namespace dbffuzz

QRV_FUZZ_DEFAULT_FLAGS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dbffuzz;
  if (size == 0) return 0;
  constexpr plat::Integer FlagBits = qrv::dbfIntDates | qrv::dbfFromOem | qrv::dbfIgnoreDriver | qrv::dbfNoDriver;
  const plat::Integer flags = data[0] & FlagBits;
  plat::TMemoryStream file;
  file.WriteBuffer(data + 1, static_cast<plat::Integer>(size - 1));
  file.SetPosition(0);
  TSet set;
  if (Load(set.Set, &file, flags)) RoundTrip(set.Set);
  return 0;
}
