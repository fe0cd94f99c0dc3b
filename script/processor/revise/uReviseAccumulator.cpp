#include "uReviseAccumulator.h"

#include "ABLErrors.h"
#include "PrjUtils.h"
#include "uReviseColumns.h"

namespace ablrunner {

Int64 SectorInt64(qrv::TSector* sector, const void* rec) {
  if (sector->DataType() == qrv::sdtPointer)
    return static_cast<Int64>(reinterpret_cast<plat::NativeInt>(sector->GetBufPointer(rec)));
  return sector->GetBufInt64(rec);
}

std::uint64_t HashStep(std::uint64_t h, Int64 value) {
  std::uint64_t x = h ^ static_cast<std::uint64_t>(value);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Sums are kept to the cent so that an entry and its reversal cancel to
// exactly 0 rather than to binary noise.
double AddMoney(double sum, double amount) { return qrv::RoundAmount(sum + amount, MoneyDecimals); }

namespace {

// The value as the sector keeps it, so that a key looked up matches the key
// of the row that stored it (a 32-bit column cuts wider values).
Int64 AsKept(qrv::TSector* sector, Int64 value) {
  return sector->DataType() == qrv::sdtInt ? static_cast<Int64>(static_cast<plat::Integer>(value)) : value;
}

}  // namespace

size_t TReviseAccumulator::TKeyHash::operator()(const TKey& k) const {
  return static_cast<size_t>(HashStep(HashStep(HashStep(HashSeed, k.Row), k.Column), k.Third));
}

TReviseAccumulator::TReviseAccumulator(qrv::TStaticSet* set) : FList(set->DataList()) {
  if (FList->SectorCount() < 4) throw qrv::abl::EABLError(revise::InfoTableError);
  for (plat::Integer i = 0; i < 4; ++i) FSectors[i] = FList->GetSector(i);
  // Column 0 keeps a row's address, which a 32-bit column would cut; the
  // sum must be a float; the other two are whole numbers.
  auto type = [this](plat::Integer i) { return FSectors[i]->DataType(); };
  auto wide = [](qrv::TSectorDataType t) { return t == qrv::sdtPointer || t == qrv::sdtInt64; };
  auto whole = [&wide](qrv::TSectorDataType t) { return wide(t) || t == qrv::sdtInt; };
  if (!wide(type(0)) || !whole(type(1)) || !whole(type(2)) || type(3) != qrv::sdtFloat)
    throw qrv::abl::EABLError(revise::InfoTableError);
  Rebuild();
}

void TReviseAccumulator::Rebuild() {
  FRows.clear();
  FRows.reserve(static_cast<size_t>(FList->Count()));
  for (plat::Integer i = 0; i < FList->Count(); ++i) FRows.emplace(KeyOf(FList->Records(i)), FList->Records(i));
  FSeen = FList->ChangeCount();
}

TReviseAccumulator::TKey TReviseAccumulator::KeyOf(const void* rec) const {
  return {SectorInt64(FSectors[0], rec), SectorInt64(FSectors[1], rec), SectorInt64(FSectors[2], rec)};
}

void TReviseAccumulator::Add(void* row, plat::Integer column, Int64 third, double amount) {
  const TKey key{AsKept(FSectors[0], static_cast<Int64>(reinterpret_cast<plat::NativeInt>(row))),
                 AsKept(FSectors[1], column), AsKept(FSectors[2], third)};
  if (FList->ChangeCount() != FSeen) Rebuild();
  auto found = FRows.find(key);
  if (found != FRows.end()) {
    FSectors[3]->SetBufFloat(found->second, AddMoney(FSectors[3]->GetBufFloat(found->second), amount));
    return;
  }
  void* rec = FList->InitRecord(true);
  FSectors[0]->SetBufPointer(rec, row);
  FSectors[1]->SetBufInt64(rec, column);
  FSectors[2]->SetBufInt64(rec, third);
  FSectors[3]->SetBufFloat(rec, amount);
  FList->CheckIn(rec, -1);
  FRows.emplace(KeyOf(rec), rec);
  FSeen = FList->ChangeCount();
}

}  // namespace ablrunner
