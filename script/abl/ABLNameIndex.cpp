#include "ABLNameIndex.h"

#include "Collation.h"
#include "DataList.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

namespace qrv::abl {

// Every first-level weight is below 255, so a folded name is one byte per
// character.
const std::array<char, 256>& NameFoldTable() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> t{};
    for (int b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = static_cast<char>(plat::AnsiPrimaryWeight(static_cast<char>(b)));
    return t;
  }();
  return table;
}

void TWordList::Add(std::string_view word) {
  if (FWords.size() == MaxWords) return;
  const std::uint64_t bit = std::uint64_t{1} << FWords.size();
  if (word.size() <= ShortWord) {
    std::array<unsigned char, ShortWord> bytes{};
    std::copy(word.begin(), word.end(), bytes.begin());
    FBytes[FWords.size()] = WordBytesOf(bytes);
  }
  for (const AnsiString& earlier : FWords) FHasTwins = FHasTwins || SameName(earlier, word);
  FWords.emplace_back(word);
  FByLength[std::min(word.size(), LongName)] |= bit;
  // An empty word is picked by its length alone (an empty name skips the
  // letter test).
  if (!word.empty()) FByFirst[static_cast<unsigned char>(NameFoldTable()[static_cast<unsigned char>(word[0])])] |= bit;
}

TNameIndex::TNameIndex(TDataList* list, const char* scopeColumn, const char* nameColumn)
    : FList(list), FScope(scopeColumn ? list->SectorByName(scopeColumn) : nullptr),
      FName(list->SectorByName(nameColumn)) {
  // A text is stored cut to one byte less than the smaller of the column's
  // sizes (the last byte ends it), and never longer than any stored text
  // may be, however wide the column.
  const size_t room = std::min<size_t>(FName->Size(), FName->DataSize());
  FLimit = std::min<size_t>(room > 0 ? room - 1 : 0, static_cast<size_t>(SectorTextCap));
  FKey.resize(sizeof(Integer) + FLimit + KeyPadding);
}

namespace {

// A hash of a short key read eight bytes at a time, its bits well mixed
// (the table takes its low bits for a place). The key is followed by
// KeyPadding zero bytes, so its last word is read whole, as the others are,
// and holds the same value a copy of the bytes left into a zero word gives.
std::uint32_t HashPaddedKey(const char* key, size_t length) {
  static_assert(TNameIndex::KeyPadding >= 8);
  constexpr std::uint64_t mul = 0xff51afd7ed558ccdull;
  std::uint64_t hash = length * 0x9e3779b97f4a7c15ull;
  for (size_t i = 0; i < length; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, key + i, 8);
    hash = (hash ^ word) * mul;
    hash ^= hash >> 32;
  }
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ull;
  hash ^= hash >> 33;
  return static_cast<std::uint32_t>(hash);
}

}  // namespace

// A name is mostly a few letters: one or two overlapping fixed-width reads
// tell, with no call into the library's search; every byte read lies
// within the name.
bool HoldsZeroByte(std::string_view name) {
  const char* const at = name.data();
  const size_t length = name.size();
  const auto zeroIn = [&](auto word) {
    using TWord = decltype(word);
    constexpr size_t width = sizeof word;
    constexpr TWord ones = static_cast<TWord>(~TWord{0}) / 0xff, highs = ones << 7;
    TWord first, last;
    std::memcpy(&first, at, width);
    std::memcpy(&last, at + length - width, width);
    return ((((first - ones) & ~first) | ((last - ones) & ~last)) & highs) != 0;
  };
  if (length > 16) return name.find('\0') != std::string_view::npos;
  if (length >= 8) return zeroIn(std::uint64_t{});
  if (length >= 4) return zeroIn(std::uint32_t{});
  for (size_t i = 0; i < length; ++i)
    if (at[i] == '\0') return true;
  return false;
}

void TNameIndex::MakeKey(Integer scope, std::string_view name) {
  FReadyName = nullptr;
  const size_t head = FScope ? sizeof scope : 0;
  // Kept at hand, and written to the member last: every byte of the key
  // written could be a write of the member, which would be read again.
  const size_t length = head + name.size();
  char* const key = FKey.data();
  if (FScope) std::memcpy(key, &scope, sizeof scope);
  const std::array<char, 256>& fold = *FFold;
  char* const to = key + head;
  const auto folded = [&](size_t i) { return fold[static_cast<unsigned char>(name[i])]; };
  // Four characters a turn: a turn's count and test cost as much as the
  // folds of a character or two.
  size_t i = 0;
  for (; i + 4 <= name.size(); i += 4) {
    to[i] = folded(i);
    to[i + 1] = folded(i + 1);
    to[i + 2] = folded(i + 2);
    to[i + 3] = folded(i + 3);
  }
  for (; i < name.size(); ++i) to[i] = folded(i);
  std::memset(key + length, 0, KeyPadding);
  FKeyLength = length;
  FHash = HashPaddedKey(key, length);
}

size_t TNameIndex::SlotOfKey() const {
  const size_t mask = FSlots.size() - 1;
  for (size_t i = FHash & mask;; i = (i + 1) & mask) {
    const TSlot& slot = FSlots[i];
    if (!slot.Row) return i;
    if (slot.Hash != FHash || slot.Length != FKeyLength) continue;
    // Most keys are a scope and a short name: compared without a call.
    const char* const spelt = FSpellings.data() + slot.Offset;
    if (FKeyLength <= ShortKey ? SameShortBytes(spelt, FKey.data(), FKeyLength)
                               : std::memcmp(spelt, FKey.data(), FKeyLength) == 0)
      return i;
  }
}

bool TNameIndex::Place(void* row) {
  if (2 * (FUsed + 1) > FSlots.size()) Grow();
  return PlaceAt(row, SlotOfKey());
}

bool TNameIndex::PlaceAt(void* row, size_t at) {
  TSlot& slot = FSlots[at];
  if (slot.Row) return false;
  slot = {row, FSpellings.size(), FHash, static_cast<std::uint32_t>(FKeyLength)};
  FSpellings += Key();
  ++FUsed;
  // The key is folded already; the scope in front of it is no part of
  // the name.
  const std::string_view name = Key().substr(FScope ? sizeof(Integer) : 0);
  const size_t bit = ShapeBit(name, [](char c) { return c; });
  FShapes[bit / 64] |= std::uint64_t{1} << (bit % 64);
  return true;
}

void TNameIndex::Grow() {
  std::vector<TSlot> old(std::max<size_t>(16, 2 * FSlots.size()));
  old.swap(FSlots);
  const size_t mask = FSlots.size() - 1;
  for (const TSlot& slot : old) {
    if (!slot.Row) continue;
    size_t i = slot.Hash & mask;
    while (FSlots[i].Row) i = (i + 1) & mask;
    FSlots[i] = slot;
  }
}

inline void* TNameIndex::FindKept(Integer scope, std::string_view name) {
  if (!FCurrent || FChangeCount != FList->ChangeCount()) Rebuild();
  if (FUsed == 0 || !MayHold(name)) return nullptr;
  MakeKey(scope, name);
  return FSlots[SlotOfKey()].Row;
}

void* TNameIndex::Find(Integer scope, std::string_view name) {
  // A zero byte ends a stored text, so such a name is left to the search
  // that compares what the column keeps.
  if (!KeptWhole(name)) return OrderedSearch(scope, name);
  return FindKept(scope, name);
}

void* TNameIndex::FindBeforeAdd(Integer scope, std::string_view name) {
  if (!KeptWhole(name)) return OrderedSearch(scope, name);
  if (!FCurrent || FChangeCount != FList->ChangeCount()) Rebuild();
  // The key and its slot are made even where the shapes tell a miss: the
  // add needs them. The table grows first, so the slot stays the key's.
  if (2 * (FUsed + 1) > FSlots.size()) Grow();
  MakeKey(scope, name);
  const size_t slot = SlotOfKey();
  if (void* row = FSlots[slot].Row) return row;
  FReadySlot = slot;
  FReadyName = name.data();
  FReadyLength = name.size();
  FReadyScope = scope;
  return nullptr;
}

void* TNameIndex::FindWord(std::string_view word) {
  assert(word.find('\0') == std::string_view::npos);
  if (!Indexable(word)) return OrderedSearch(0, word);
  return FindKept(0, word);
}

void TNameIndex::Added(void* row, plat::UInt64 changeCountBefore) {
  if (!FCurrent || FChangeCount != changeCountBefore) return;
  Take(row, FScope ? FScope->GetBufInteger(row) : 0, FName->GetBufString(row));
}

void TNameIndex::Added(void* row, plat::UInt64 changeCountBefore, Integer scope, std::string_view name) {
  // A key kept by a miss serves only the add right after it: a later add
  // of a name in the same buffer must not find it still there.
  const bool ready = KeyReadyFor(scope, name);
  FReadyName = nullptr;
  if (!FCurrent || FChangeCount != changeCountBefore) return;
  // The owner's word is taken for the scope, and for a name the column keeps
  // whole; any other name is indexed as the row holds it.
  assert((FScope ? FScope->GetBufInteger(row) : 0) == scope);
  if (ready) {
    // Only a name the column keeps whole leaves its key ready.
    assert(FName->GetBufString(row) == name);
    TakeKey(row, FReadySlot);
    return;
  }
  if (!KeptWhole(name)) {
    Take(row, scope, FName->GetBufString(row));
    return;
  }
  assert(FName->GetBufString(row) == name);
  Take(row, scope, name);
}

void TNameIndex::Take(void* row, Integer scope, std::string_view name) {
  if (!Indexable(name)) {
    FChangeCount = FList->ChangeCount();
    return;
  }
  MakeKey(scope, name);
  if (2 * (FUsed + 1) > FSlots.size()) Grow();
  TakeKey(row, SlotOfKey());
}

void TNameIndex::TakeKey(void* row, size_t slot) {
  FReadyName = nullptr;
  // A second row of a name already indexed: which of the two comes first
  // is the list's order to say, so the index is built anew.
  if (!PlaceAt(row, slot)) {
    FCurrent = false;
    return;
  }
  FChangeCount = FList->ChangeCount();
}

void TNameIndex::Rebuild() {
  // Room for every row at once: no regrowth while they are put in.
  FSlots.assign(std::bit_ceil(std::max<size_t>(16, 2 * static_cast<size_t>(FList->Count()) + 1)), TSlot{});
  FSpellings.clear();
  FUsed = 0;
  FShapes.fill(0);
  for (Integer i = 0; i < FList->Count(); ++i) {
    void* row = FList->Items(i);
    const AnsiString name = FName->GetBufString(row);
    if (!Indexable(name)) continue;
    MakeKey(FScope ? FScope->GetBufInteger(row) : 0, name);
    Place(row);  // the first of equal names in the list's order
  }
  FChangeCount = FList->ChangeCount();
  FCurrent = true;
}

void* TNameIndex::OrderedSearch(Integer scope, std::string_view name) const {
  void* row = nullptr;
  const AnsiString text(name);
  const Integer found = FScope ? FList->FindOrderedData({TConstValue(scope), TConstValue(text)}, row)
                               : FList->FindOrderedData({TConstValue(text)}, row);
  return found >= 0 ? row : nullptr;
}

}  // namespace qrv::abl
