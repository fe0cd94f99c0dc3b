// TNameCache: what a compile has found for each name it read, kept by the
// name's spelling until the scope it was found in ends. A body names the
// same few variables again and again; a node-based map costs an allocation
// for every name a body reads first and a hash of the whole string for
// every look-up, where this table keeps its slots and their strings from
// scope to scope.
//
// Invariants:
// 1. Two names are the same entry only when they are spelt byte for byte
//    alike (letter case included): a cache answers for a spelling, never
//    for a name the tables would take as equal.
// 2. Clear forgets every entry at once by moving the table's stamp: a slot
//    whose stamp is not the table's is empty, so an entry is never met in a
//    later scope, and a slot's string keeps its room for the names to come.
// 3. An entry's address holds until the next Find that makes an entry.
// 4. A one-byte name's entry stands in a slot of its byte, apart from the
//    hashed slots, under the same stamp: 1 to 3 hold for it alike.
#pragma once
#include "SysTypes.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace qrv::abl {

template <class TValue>
class TNameCache {
 public:
  // The entry of name, and whether it was made by this call (its value is
  // a fresh TValue then).
  std::pair<TValue*, bool> Find(std::string_view name) {
    if (name.size() == 1) return FindByte(static_cast<unsigned char>(name[0]));
    if (2 * (FUsed + 1) > FMask + 1) Grow();
    const std::uint64_t hash = Hash(name);
    TSlot& slot = SlotOf(name, hash);
    if (slot.Stamp == FStamp) return {&slot.Value, false};
    slot.Stamp = FStamp;
    slot.Hash = hash;
    slot.Name.assign(name.data(), name.size());
    slot.Value = TValue();
    ++FUsed;
    return {&slot.Value, true};
  }

  // The entry of name, or nullptr when it has none: a look-up that makes
  // no entry, for an owner that keeps only some of the names it asks for.
  TValue* Peek(std::string_view name) {
    if (name.size() == 1) {
      TByteSlot& slot = FBytes[static_cast<unsigned char>(name[0])];
      return slot.Stamp == FStamp ? &slot.Value : nullptr;
    }
    if (FSlots.empty()) return nullptr;
    TSlot& slot = SlotOf(name, Hash(name));
    return slot.Stamp == FStamp ? &slot.Value : nullptr;
  }

  void Clear() {
    FUsed = 0;
    FBytesUsed = 0;
    if (++FStamp != 0) return;
    // The stamp came round: the slots are marked empty once by hand.
    for (TSlot& slot : FSlots) slot.Stamp = 0;
    for (TByteSlot& slot : FBytes) slot.Stamp = 0;
    FStamp = 1;
  }

  size_t Count() const { return FUsed + FBytesUsed; }

 private:
  struct TSlot {
    plat::AnsiString Name;
    TValue Value{};
    std::uint64_t Hash = 0;
    std::uint32_t Stamp = 0;
  };

  // A one-byte name (most loop counters and short operands of a program)
  // has a slot of its own, found by the byte: no hash, probe or compare.
  struct TByteSlot {
    TValue Value{};
    std::uint32_t Stamp = 0;
  };

  // The slot of name's entry, or the empty slot where it belongs.
  TSlot& SlotOf(std::string_view name, std::uint64_t hash) {
    for (size_t i = hash & FMask;; i = (i + 1) & FMask) {
      TSlot& slot = FSlots[i];
      if (slot.Stamp != FStamp || (slot.Hash == hash && Same(slot.Name, name))) return slot;
    }
  }

  std::pair<TValue*, bool> FindByte(unsigned char byte) {
    TByteSlot& slot = FBytes[byte];
    if (slot.Stamp == FStamp) return {&slot.Value, false};
    slot.Stamp = FStamp;
    slot.Value = TValue();
    ++FBytesUsed;
    return {&slot.Value, true};
  }

  // Names are short: a byte at a time, mixed at the end so that the low
  // bits the table takes depend on every byte.
  static std::uint64_t Hash(std::string_view name) {
    std::uint64_t hash = 0xcbf29ce484222325ull ^ name.size();
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    hash ^= hash >> 29;
    hash *= 0xbf58476d1ce4e5b9ull;
    return hash ^ (hash >> 32);
  }

  // A byte loop: the names are a few bytes long, shorter than a call.
  static bool Same(const plat::AnsiString& a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  // Out of line: it runs a few times a compile, and inline it would make
  // every look-up save and restore the registers its loop takes.
  [[gnu::noinline]] void Grow() {
    std::vector<TSlot> old(FSlots.empty() ? 16 : 2 * FSlots.size());
    old.swap(FSlots);
    FMask = FSlots.size() - 1;
    for (TSlot& slot : old) {
      if (slot.Stamp != FStamp) continue;
      size_t i = slot.Hash & FMask;
      while (FSlots[i].Stamp == FStamp) i = (i + 1) & FMask;
      FSlots[i] = std::move(slot);
    }
  }

  // A power of two of slots, at most half of them used.
  std::vector<TSlot> FSlots;
  size_t FMask = 0;  // the slot count less one; 0 before the first Find
  size_t FUsed = 0;
  std::vector<TByteSlot> FBytes = std::vector<TByteSlot>(256);
  size_t FBytesUsed = 0;
  // Slots of another stamp are empty; a fresh slot's 0 is never the table's.
  std::uint32_t FStamp = 1;
};

}  // namespace qrv::abl
