// Lookups of a book's records by key, by name (letter case ignored) and by
// code. A book keeps its records in the order they were loaded or added (the
// relation orders them by its internal record number), and the lookups must
// answer the first record in that order, as a scan from the top would; the
// index answers the same in constant time, whatever the book's size.
//
// Each lookup table holds, per record, the hash of its key, name or code
// and the record itself, in one flat array probed in line (the cost of a
// lookup is the few cache lines it touches: the slots, the record, its
// name). A slot whose hash matches is taken only when the record itself
// still holds the value looked for, so a collision of hashes or a record
// changed in place never gives a wrong answer.
//
// What stays true while the index is valid:
//  1. Every record of the relation has one slot in the key and the name
//     tables and, when its code is not null, one in the code table; no slot
//     names a record outside the relation.
//  2. A slot holds the hash of the record's value as it was when the record
//     entered the relation, and the record's number (its place in the
//     book's order).
//  3. FSlots finds the hashes of a record by its address, so a record that
//     leaves the relation takes its slots along even when its values
//     changed in place meanwhile.
// A record whose values change in place without leaving the relation (a
// failed write whose caller puts the old values back, a refresh from the
// database) breaks rule 2: it cannot be found under its new values until
// the owner, told of the change, invalidates the index.
//
// Locking: the owning data manager's lock guards the index. Lookups run
// under its read lock; Added, Removed, Invalidate and Rebuild under its
// write lock (the owner upgrades to rebuild).
#pragma once
#include "Sectors.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qrv {
class TRelation;
}

namespace books {

using plat::AnsiString;
using plat::Integer;

// Upper case of the Windows-1251 letters, as the lookups compare names.
AnsiString NameKey(std::string_view name);
// Whether text equals name without regard to letter case.
bool SameName(const char* text, std::string_view name);
// The integer of an integer sector, read at once with its null flag; false
// when the sector is null.
inline bool IntegerOf(qrv::TSector* sector, const void* rec, Integer& value) {
  value = 0;
  return sector->GetBufData(rec, &value);
}

// Records by a 32-bit hash of one of their values, in an open-addressing
// table (linear probing, at most half full, deleted slots marked); a slot
// takes 16 bytes.
class TRecordTable {
 public:
  void Clear();
  void Reserve(size_t count);
  void Insert(uint32_t hash, Integer order, void* rec);
  void Erase(uint32_t hash, const void* rec);
  // Of the records of the hash for which takes(record) is true, the first
  // in the book's order; nil when none.
  template <class F>
  void* First(uint32_t hash, F takes) const {
    void* best = nullptr;
    Integer bestOrder = 0;
    if (FSlots.empty()) return best;
    for (size_t i = hash & FMask; FSlots[i].Rec; i = (i + 1) & FMask) {
      const TSlot& slot = FSlots[i];
      if (slot.Hash != hash || slot.Rec == Deleted() || (best && slot.Order >= bestOrder)) continue;
      if (!takes(slot.Rec)) continue;
      best = slot.Rec;
      bestOrder = slot.Order;
    }
    return best;
  }

 private:
  struct TSlot {
    uint32_t Hash = 0;
    Integer Order = 0;
    void* Rec = nullptr;  // nil: never used; Deleted(): freed
  };
  static void* Deleted();
  void Grow(size_t capacity);

  std::vector<TSlot> FSlots;
  size_t FMask = 0;
  size_t FUsed = 0;  // slots in use or marked deleted
  size_t FLive = 0;  // slots in use
};

class TBookIndex {
 public:
  // The sectors of the open relation that hold the key, code and name.
  void Bind(qrv::TSector* key, qrv::TSector* code, qrv::TSector* name);
  void Invalidate();
  bool Valid() const { return FValid; }
  void Rebuild(qrv::TRelation* relation);
  void Added(qrv::TRelation* relation, void* rec);
  void Removed(void* rec);

  // The record of a key; nil when none.
  void* ByKey(Integer key) const;
  // The first record, in the book's order, whose name equals name without
  // regard to letter case (or whose code equals code) and that accept
  // takes; nil when none.
  template <class F>
  void* FirstByName(std::string_view name, F accept) const {
    return FNames.First(NameHash(name),
                        [&](void* rec) { return SameName(FName->GetBufAnsiChar(rec), name) && accept(rec); });
  }
  template <class F>
  void* FirstByCode(Integer code, F accept) const {
    return FCodes.First(NumberHash(code), [&](void* rec) {
      Integer value = 0;
      return IntegerOf(FCode, rec, value) && value == code && accept(rec);
    });
  }

  static uint32_t NameHash(std::string_view name);
  static uint32_t NumberHash(Integer value);

 private:
  struct THashes {
    uint32_t Key = 0;
    uint32_t Name = 0;
    uint32_t Code = 0;
    bool HasCode = false;
  };
  void Clear();

  qrv::TSector* FKey = nullptr;
  qrv::TSector* FCode = nullptr;
  qrv::TSector* FName = nullptr;
  bool FValid = false;
  TRecordTable FKeys;
  TRecordTable FNames;
  TRecordTable FCodes;
  std::unordered_map<const void*, THashes> FSlots;
};

}  // namespace books
