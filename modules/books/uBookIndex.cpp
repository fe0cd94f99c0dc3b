#include "uBookIndex.h"

#include "CodePage.h"
#include "Relation.h"

#include <algorithm>

namespace books {

AnsiString NameKey(std::string_view name) { return plat::AnsiUpperCase(name); }

bool SameName(const char* text, std::string_view name) {
  size_t i = 0;
  for (; text[i] != 0; ++i)
    if (i >= name.size() || plat::AnsiUpperChar(text[i]) != plat::AnsiUpperChar(name[i])) return false;
  return i == name.size();
}

// ---- TRecordTable -----------------------------------------------------------------

namespace {

// The table keeps at least this many slots, and at most half of them used.
constexpr size_t MinSlots = 16;

// The slots for count records: a power of two, at least twice count.
size_t CapacityFor(size_t count) {
  size_t capacity = MinSlots;
  while (capacity < count * 2) capacity *= 2;
  return capacity;
}

}  // namespace

// An address no record has: the mark of a freed slot, which lookups pass
// over and an insertion may take again.
void* TRecordTable::Deleted() {
  static char mark;
  return &mark;
}

void TRecordTable::Clear() {
  FSlots.clear();
  FMask = 0;
  FUsed = 0;
  FLive = 0;
}

void TRecordTable::Reserve(size_t count) {
  if (CapacityFor(count) > FSlots.size()) Grow(CapacityFor(count));
}

void TRecordTable::Grow(size_t capacity) {
  std::vector<TSlot> old;
  old.swap(FSlots);
  FSlots.assign(capacity, TSlot{});
  FMask = capacity - 1;
  FUsed = 0;
  FLive = 0;
  for (const TSlot& slot : old)
    if (slot.Rec && slot.Rec != Deleted()) Insert(slot.Hash, slot.Order, slot.Rec);
}

void TRecordTable::Insert(uint32_t hash, Integer order, void* rec) {
  // Freed slots count as used: a table of many frees is built anew, without them.
  if ((FUsed + 1) * 2 > FSlots.size()) Grow(CapacityFor((FLive + 1) * 2));
  size_t i = hash & FMask;
  while (FSlots[i].Rec && FSlots[i].Rec != Deleted()) i = (i + 1) & FMask;
  if (!FSlots[i].Rec) ++FUsed;
  FSlots[i] = TSlot{hash, order, rec};
  ++FLive;
}

void TRecordTable::Erase(uint32_t hash, const void* rec) {
  if (FSlots.empty()) return;
  for (size_t i = hash & FMask; FSlots[i].Rec; i = (i + 1) & FMask)
    if (FSlots[i].Rec == rec) {
      FSlots[i].Rec = Deleted();
      --FLive;
      return;
    }
}

// ---- TBookIndex -------------------------------------------------------------------

// FNV-1a over the upper-cased bytes, so both spellings of a name meet.
uint32_t TBookIndex::NameHash(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(plat::AnsiUpperChar(c));
    hash *= 16777619u;
  }
  return hash;
}

// A mix of the bits (the finaliser of MurmurHash3): neighbouring numbers
// land far apart in the table.
uint32_t TBookIndex::NumberHash(Integer value) {
  auto x = static_cast<uint32_t>(value);
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  return x ^ (x >> 16);
}

void TBookIndex::Bind(qrv::TSector* key, qrv::TSector* code, qrv::TSector* name) {
  FKey = key;
  FCode = code;
  FName = name;
  Invalidate();
}

void TBookIndex::Clear() {
  FSlots.clear();
  FKeys.Clear();
  FNames.Clear();
  FCodes.Clear();
}

void TBookIndex::Invalidate() {
  FValid = false;
  Clear();
}

void TBookIndex::Rebuild(qrv::TRelation* relation) {
  Clear();
  FValid = false;
  if (!relation || !FKey || !FCode || !FName) return;
  const auto count = static_cast<size_t>(relation->Count());
  FSlots.reserve(count);
  FKeys.Reserve(count);
  FNames.Reserve(count);
  FCodes.Reserve(count);
  // The flag goes up only once every record is in: a failure on the way
  // leaves the index invalid, to be built again.
  for (Integer i = 0; i < relation->Count(); ++i) Added(relation, relation->Records(i));
  FValid = true;
}

void TBookIndex::Added(qrv::TRelation* relation, void* rec) {
  if (!rec || !FKey || !FCode || !FName || FSlots.count(rec)) return;
  const Integer order = relation->GetRecordID(rec);
  THashes hashes;
  Integer key = 0, code = 0;
  IntegerOf(FKey, rec, key);
  hashes.Key = NumberHash(key);
  hashes.Name = NameHash(FName->GetBufAnsiChar(rec));
  hashes.HasCode = IntegerOf(FCode, rec, code);
  FKeys.Insert(hashes.Key, order, rec);
  FNames.Insert(hashes.Name, order, rec);
  if (hashes.HasCode) {
    hashes.Code = NumberHash(code);
    FCodes.Insert(hashes.Code, order, rec);
  }
  FSlots.emplace(rec, hashes);
}

void TBookIndex::Removed(void* rec) {
  auto it = FSlots.find(rec);
  if (it == FSlots.end()) return;
  const THashes& hashes = it->second;
  FKeys.Erase(hashes.Key, rec);
  FNames.Erase(hashes.Name, rec);
  if (hashes.HasCode) FCodes.Erase(hashes.Code, rec);
  FSlots.erase(it);
}

void* TBookIndex::ByKey(Integer key) const {
  return FKeys.First(NumberHash(key), [&](void* rec) {
    Integer value = 0;
    return IntegerOf(FKey, rec, value) && value == key;
  });
}

}  // namespace books
