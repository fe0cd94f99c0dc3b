// Fuzz entry of the dBase reader: the first byte of the input picks the
// reader's flags, the rest is the file. A file the reader takes must come
// back through the writer as one it takes again with the same columns and
// records; a file it refuses must leave the set closed. Nothing may crash or
// read outside the input.
#include "uDBFFiles.h"
#include "../FuzzOptions.h"

#include "Win1251.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>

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

// A column's name as the writer stores it: ten characters, upper case.
plat::AnsiString StoredName(const plat::AnsiString& name) {
  plat::AnsiString stored = name.substr(0, 10);
  qrv::Win1251Upper(stored.data());
  return stored;
}

// Names the reader must get back as they were written. Left out: names the
// writer had to make unique, and names with DOS-range letters (such as 'Ё')
// but no other Windows capital, which no reader can tell from DOS names.
bool NamesComparable(TStaticSet* loaded) {
  std::set<plat::AnsiString> seen;
  for (plat::Integer i = 0; i < loaded->FieldCount(); ++i) {
    const plat::AnsiString name = StoredName(loaded->Fields()->Fields(i)->FieldName());
    if (!seen.insert(name).second) return false;
    const auto in = [&name](plat::Byte low, plat::Byte high) {
      return std::any_of(name.begin(), name.end(), [=](char c) { return static_cast<plat::Byte>(c) >= low && static_cast<plat::Byte>(c) <= high; });
    };
    if (in(0x80, 0xAF) && !in(0xC0, 0xDF)) return false;
  }
  return true;
}

void CompareNames(TStaticSet* loaded, TStaticSet* again) {
  if (!NamesComparable(loaded)) return;
  for (plat::Integer i = 0; i < loaded->FieldCount(); ++i)
    if (StoredName(loaded->Fields()->Fields(i)->FieldName()) != again->Fields()->Fields(i)->FieldName()) std::abort();
}

void RoundTrip(TStaticSet* loaded) {
  plat::TMemoryStream file;
  try {
    qrv::SaveDataSetToDBF(loaded, &file, 0);
  } catch (const plat::Exception&) {
    return;  // refused: a column over 255 bytes, a number wider than its field
  }
  file.SetPosition(0);
  TSet again;
  if (!Load(again.Set, &file, 0)) std::abort();
  if (again.Set->FieldCount() != loaded->FieldCount() || again.Set->RecordCount() != loaded->RecordCount())
    std::abort();
  CompareNames(loaded, again.Set);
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
