// The relation's order, its binary and linear searches, ranges and key index.
#include "CarvedBlocks.h"
#include "Collation.h"
#include "Invariants.h"
#include "SortedSearch.h"
#include "PrjUtils.h"
#include "Relation.h"

#include <cassert>
#include <limits>
#include <tuple>
#include <typeinfo>
#include <unordered_set>

namespace qrv {

namespace {

// A temporary record of the relation, released however the search ends.
class TTempRecord {
 public:
  // A key record of ordinary size stays on the stack: searches come often
  // and should not cost a heap allocation each.
  TTempRecord(TRelation* relation, bool forList) : FRelation(relation) {
    if (!forList) FRec = relation->InitScratchRecord(FSpace, sizeof FSpace);
    FOnHeap = !FRec;
    if (FOnHeap) FRec = relation->InitRecord(forList);
  }
  ~TTempRecord() {
    if (FOnHeap)
      FRelation->DoneRecord(FRec);
    else
      FRelation->DoneScratchRecord(FRec);
  }
  TTempRecord(const TTempRecord&) = delete;
  TTempRecord& operator=(const TTempRecord&) = delete;
  void* Get() const { return FRec; }

 private:
  TRelation* FRelation = nullptr;
  void* FRec = nullptr;
  bool FOnHeap = false;
  alignas(8) Byte FSpace[512] = {};
};

class TOrderList {
 public:
  explicit TOrderList(POrderSector list) : FList(list) {}
  ~TOrderList() { DisposeOrderSector(FList); }
  TOrderList(const TOrderList&) = delete;
  TOrderList& operator=(const TOrderList&) = delete;
  POrderSector Get() const { return FList; }

 private:
  POrderSector FList = nullptr;
};

Integer ClampCount(Integer count, size_t given) {
  Integer n = count != 0 ? count : static_cast<Integer>(given);
  return MinInt(n, static_cast<Integer>(given));
}

}  // namespace

// ---- Order and comparison ----------------------------------------------------

AnsiString TRelation::Order() const {
  AnsiString text;
  for (POrderSector p = FOrderSectors; p; p = p->Next) {
    if (!text.empty()) text += ';';
    if (p->Down) text += '-';
    text += p->Sector->Name();
  }
  return text;
}

void TRelation::SetOrder(const AnsiString& text) {
  UnmarkListedItems();
  FPrefixParts.clear();
  DisposeOrderSector(FOrderSectors);
  FOrderSectors = CreateOrderSectors(this, text);
  BuildPrefixPlan();
  SortRecords();
}

// ---- Key prefixes ----------------------------------------------------------

void TRelation::SetKeyPrefixes(bool value) {
  if (value == FKeyPrefixes) return;
  UnmarkListedItems();
  FKeyPrefixes = value;
  BuildPrefixPlan();
  RefreshKeyPrefixes();
}

namespace {

// The letters' weights never change: they are asked for once, not per word.
const Word* PrefixWeights() {
  static const Word* const weights = plat::AnsiPrimaryWeights();
  return weights;
}

}  // namespace

// A sector with a word (KeyPrefixWidth) has a plain slot of its own.
TRelation::TPrefixForm TRelation::PrefixFormOf(const TSector& s) {
  if (s.DataType() == sdtInt && s.Size() == sizeof(Integer)) return TPrefixForm::Int32;
  return s.DataType() == sdtChar ? TPrefixForm::Text : TPrefixForm::BySector;
}

// The order values from the first on, while each has a bit form and bits
// are left.
void TRelation::BuildPrefixPlan() {
  FPrefixParts.clear();
  FOrderSlots.clear();
  FOrderKept = false;
  FOrderTrackable = true;
  for (POrderSector p = FOrderSectors; p; p = p->Next) {
    TSector* s = p->Sector;
    // Floats compare equal within a tolerance, so a list ordered by one is
    // not strictly ordered and a search from the row's own place could
    // settle elsewhere than the search over the whole list: such orders
    // keep the whole-list search.
    FOrderTrackable = FOrderTrackable && s->Collection() == FMainSectors && !IsLongType(s->DataType()) &&
                      s->DataType() != sdtFloat;
    FOrderSlots.push_back({s->Offset(), s->Size() + 1});
  }
  FWordWholeValues = 0;
  FWordLetters = 0;
  FWordTextEndsOrder = false;
  if (!FKeyPrefixes) return;
  Integer used = 0;
  for (POrderSector p = FOrderSectors; p && used < 64; p = p->Next) {
    const Integer width = p->Sector->KeyPrefixWidth();
    if (width == 0) break;
    const Integer start = used;
    used = std::min<Integer>(64, used + width);
    FPrefixParts.push_back({p->Sector, p->Down, used, PrefixFormOf(*p->Sector), p->Sector->Offset(), p->Sector->Size()});
    if (p->Sector->DataType() == sdtChar) {
      FWordLetters = (64 - start) / 8;  // a text takes every bit left, 8 a letter
      FWordTextEndsOrder = !p->Next && FPrefixParts.back().Form == TPrefixForm::Text;
      break;
    }
    if (start + width <= 64) ++FWordWholeValues;
  }
}

// The word with the bits of a part no common form reads, from its sector.
// The word and the bits left go in and out as values, so that they stay
// in registers for the other forms.
std::pair<plat::UInt64, Integer> TRelation::PutBySector(const TPrefixPart& part, const void* item, plat::UInt64 key,
                                                        Integer free) {
  part.Sector->PutKeyPrefix(item, part.Down, key, free);
  return {key, free};
}

// A sorted insert makes a word per row: the common forms skip the call
// into the sector and its dispatch on the type.
plat::UInt64 TRelation::PrefixOfValues(const void* item) const {
  plat::UInt64 key = 0;
  Integer free = 64;
  if (!item) return key;
  for (const TPrefixPart& part : FPrefixParts) {
    if (free == 0) break;
    const plat::UInt64 flip = part.Down ? ~plat::UInt64{0} : 0;
    if (part.Form == TPrefixForm::Int32)
      PutIntKeyBits(item, part.Offset, flip, key, free);
    else if (part.Form == TPrefixForm::Text)
      PutTextKeyBits(item, part.Offset, part.Size, PrefixWeights(), flip, key, free);
    else
      std::tie(key, free) = PutBySector(part, item, key, free);
  }
  return key;
}

plat::UInt64 TRelation::PrefixMask(Integer count) const {
  if (count <= 0) return 0;
  if (static_cast<size_t>(count) >= FPrefixParts.size()) return ~plat::UInt64{0};
  const Integer bits = FPrefixParts[static_cast<size_t>(count) - 1].EndBits;
  return bits >= 64 ? ~plat::UInt64{0} : ~(~plat::UInt64{0} >> bits);
}

template <class A, class F>
bool TRelation::FindByWords(Integer count, plat::UInt64 sought, plat::UInt64 mask, A&& at, F&& compareAt,
                            Integer& nearest) const {
  return plat::FindFirstSorted(
      count,
      [&](Integer i) {
        const Integer k = at(i);
#ifndef NDEBUG
        QRV_INVARIANT(KeyPrefix(k) == PrefixOfValues(Items(k)), "TRelation 4");
#endif
        const plat::UInt64 held = KeyPrefix(k) & mask;
        if (held != sought) return held < sought ? -1 : 1;
        return compareAt(i);
      },
      nearest);
}

template <class F>
Integer TRelation::PrefixSearch(const void* recBuf, plat::UInt64 mask, F&& compareAt, Integer& nearest) {
  const plat::UInt64 sought = PrefixOfValues(recBuf) & mask;
  return FindByWords(Count(), sought, mask, [](Integer i) { return i; }, compareAt, nearest) ? nearest : -1;
}

// Writes mostly go to the current record or to the one written last, so
// those places are tried first. Then the record is found by the list's
// whole order, then among the records that compare equal to it; a list put
// out of order by an earlier write is walked instead.
Integer TRelation::ListedIndexOf(const void* recBuf) {
  for (Integer hint : {FRecordIndex, FListedHint})
    if (hint >= 0 && hint < Count() && Items(hint) == recBuf) return hint;
  Integer nearest = 0;
  Integer found = -1;
  if (LocateRecord(recBuf, nullptr, nearest, 0) >= 0)
    for (Integer i = nearest; found < 0 && i < Count() && CompareRecords(Items(i), recBuf, 0) == 0; ++i)
      if (Items(i) == recBuf) found = i;
  if (found < 0) found = IndexOf(recBuf);
  FListedHint = found;
  return found;
}

TOrderSector* TRelation::GetOrderSector(Integer level) const {
  POrderSector p = FOrderSectors;
  for (; p && level > 0; --level) p = p->Next;
  return level == 0 ? p : nullptr;
}

Integer TRelation::DefaultCompareRecords(const void* rec1, const void* rec2) {
  for (POrderSector p = FOrderSectors; p; p = p->Next) {
    Integer c = CompareSectors(p->Sector, rec1, rec2, p->Down);
    if (c != 0) return c;
  }
  return CompareInteger(GetRecordID(rec1), GetRecordID(rec2));
}

Integer TRelation::SearchCompareRecords(const void* rec1, const void* rec2, Integer count) {
  for (POrderSector p = FOrderSectors; p && count > 0; p = p->Next, --count) {
    Integer c = CompareSectors(p->Sector, rec1, rec2, p->Down);
    if (c != 0) return c;
  }
  return 0;
}

Integer TRelation::CompareFromWord(const void* rec1, const void* rec2, Integer count) {
  POrderSector p = FOrderSectors;
  Integer level = 0;
  for (; p && level < count && level < FWordWholeValues; p = p->Next) ++level;
  if (p && level < count && FWordLetters > 0) {
    const Integer c = CompareWordText(p, rec1, rec2);
    if (c != 0) return c;
    p = p->Next;
    ++level;
  }
  for (; p && level < count; p = p->Next, ++level) {
    const Integer c = CompareSectors(p->Sector, rec1, rec2, p->Down);
    if (c != 0) return c;
  }
  return 0;
}

// The text is the word's last part. One the word reads in place is
// compared in place too, without the call into its sector.
Integer TRelation::CompareWordText(POrderSector p, const void* rec1, const void* rec2) const {
  if (FPrefixParts.back().Form != TPrefixForm::Text || !rec1 || !rec2)
    return p->Sector->CompareTextsFrom(rec1, rec2, static_cast<size_t>(FWordLetters), p->Down);
  return CompareWordTextInPlace(rec1, rec2);
}

Integer TRelation::CompareWordTextInPlace(const void* rec1, const void* rec2) const {
  const TPrefixPart& text = FPrefixParts.back();
  const Integer c =
      CompareSlotTextsFrom(rec1, rec2, text.Offset, text.Size, static_cast<size_t>(FWordLetters), PrefixWeights());
  return text.Down ? -c : c;
}

// An order that ends with the text its word holds in part (a name after
// a number) is settled by that text, then the identifier: the walk over
// the order's values is left out.
Integer TRelation::CompareTiedRecords(const void* rec1, const void* rec2) {
  const Integer c = FWordTextEndsOrder && rec1 && rec2
                        ? CompareWordTextInPlace(rec1, rec2)
                        : CompareFromWord(rec1, rec2, std::numeric_limits<Integer>::max());
  return c != 0 ? c : CompareInteger(GetRecordID(rec1), GetRecordID(rec2));
}

Integer TRelation::CompareWith(const TCompareRecordsProc& compare, const void* a, const void* b, Integer count) {
  return compare ? compare(a, b, count) : CompareRecords(a, b, count);
}

// Sorting also makes every key prefix anew: a sort is how a relation puts
// records whose values changed in place back in order.
void TRelation::SortRecords(const TCompareRecordsProc& compare) {
  if (Count() == 0) {
    if (!compare) NoteOrderKept();
    return;
  }
  if (!UseListQSort.load()) {
    SortRange(0, Count() - 1, compare);
  } else {
    PartitionSort(0, Count() - 1, compare);
    for (Integer i = 1; i < Count(); ++i) {
      void* x = Items(i);
      Integer j = i;
      for (; j > 0 && CompareWith(compare, Items(j - 1), x, 0) > 0; --j) SetItems(j, Items(j - 1));
      SetItems(j, x);
    }
  }
  if (!FPrefixParts.empty()) RefreshKeyPrefixes();
  if (!compare) NoteOrderKept();
}

bool TRelation::InOrder(const TCompareRecordsProc& compare) {
  const Integer n = SectorCount();
  for (Integer i = 1; i < Count(); ++i)
    if (CompareWith(compare, Items(i - 1), Items(i), n) > 0) return false;
  return true;
}

// The classic quicksort; the index guards keep a faulty comparison from
// running off the span.
void TRelation::SortRange(Integer l, Integer r, const TCompareRecordsProc& compare) {
  if (l >= r) return;
  const Integer n = SectorCount();
  Integer i = l;
  do {
    i = l;
    Integer j = r;
    void* pivot = Items(l + (r - l) / 2);
    do {
      while (i < r && CompareWith(compare, Items(i), pivot, n) < 0) ++i;
      while (j > l && CompareWith(compare, Items(j), pivot, n) > 0) --j;
      if (i <= j) {
        if (i != j) Exchange(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) SortRange(l, j, compare);
    l = i;
  } while (i < r);
}

// Partitions down to spans of at most 18 records, left for the final
// insertion pass.
void TRelation::PartitionSort(Integer l, Integer r, const TCompareRecordsProc& compare) {
  while (r - l > 17) {
    Integer m = l + (r - l) / 2;
    void* a = Items(l + (m - l) / 2);
    void* b = Items(m);
    void* c = Items(m + (r - m) / 2);
    if (CompareWith(compare, a, b, 0) > 0) std::swap(a, b);
    if (CompareWith(compare, b, c, 0) > 0) b = CompareWith(compare, a, c, 0) > 0 ? a : c;
    void* pivot = b;
    Integer i = l, j = r;
    do {
      while (i < r && CompareWith(compare, Items(i), pivot, 0) < 0) ++i;
      while (j > l && CompareWith(compare, Items(j), pivot, 0) > 0) --j;
      if (i <= j) {
        if (i != j) Exchange(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) PartitionSort(l, j, compare);
    l = i;
  }
}

// ---- Binary searches -----------------------------------------------------------

template <class F>
Integer TRelation::BinarySearch(F&& compareAt, Integer& nearest) const {
  return plat::FindFirstSorted(Count(), compareAt, nearest) ? nearest : -1;
}

Integer TRelation::LocateRecord(const void* recBuf, const TCompareRecordsProc& compare, Integer& nearest,
                                Integer sectorCount) {
  // The full order without hooks starts with the prefix's values.
  if (!compare && PrefixSearchable())
    return PrefixSearch(
        recBuf, ~plat::UInt64{0}, [&](Integer i) { return CompareTiedRecords(Items(i), recBuf); }, nearest);
  return BinarySearch([&](Integer i) { return CompareWith(compare, Items(i), recBuf, sectorCount); }, nearest);
}

Integer TRelation::PlaceAmongOthers(Integer index, const TCompareRecordsProc& compare) {
  const void* rec = Items(index);
  auto at = [index](Integer i) { return OtherIndex(i, index); };
  Integer nearest = 0;
#ifndef NDEBUG
  QRV_INVARIANT(!PrefixSearchable() || KeyPrefix(index) == PrefixOfValues(rec), "TRelation 4");
#endif
  // A listed record's kept word is its values' word: no need to make it again.
  if (!compare && PrefixSearchable())
    FindByWords(
        Count() - 1, KeyPrefix(index), ~plat::UInt64{0}, at,
        [&](Integer i) { return CompareTiedRecords(Items(at(i)), rec); }, nearest);
  else
    plat::FindFirstSorted(
        Count() - 1, [&](Integer i) { return CompareWith(compare, Items(at(i)), rec, 0); }, nearest);
  return nearest;
}

namespace {

// The place of a record among others standing in order, sought outward
// from start (where it stands among them) in steps that double;
// compareAt(i) compares the i-th other with the record.
template <class F>
Integer GallopPlace(Integer others, Integer start, F&& compareAt) {
  // The place lies in [low, high]: every other below low is smaller, and
  // the other at high is not (or high is past the last other).
  Integer low = start, high = start;
  if (start > 0 && compareAt(start - 1) >= 0) {
    high = start - 1;
    for (Integer step = 1;; step *= 2) {
      if (high - step < 0 || compareAt(high - step) < 0) {
        low = MaxInt(high - step + 1, 0);
        break;
      }
      high -= step;
    }
  } else if (start < others && compareAt(start) < 0) {
    low = start + 1;
    for (Integer step = 1;; step *= 2) {
      if (low + step - 1 >= others || compareAt(low + step - 1) >= 0) {
        high = MinInt(low + step - 1, others);
        break;
      }
      low += step;
    }
  }
  Integer nearest = 0;
  plat::FindFirstSorted(high - low, [&](Integer i) { return compareAt(low + i); }, nearest);
  return low + nearest;
}

}  // namespace

Integer TRelation::PlaceFromOwn(Integer index) {
  const void* rec = Items(index);
  const plat::UInt64 word = KeyPrefix(index);
#ifndef NDEBUG
  QRV_INVARIANT(word == PrefixOfValues(rec), "TRelation 4");
#endif
  return GallopPlace(Count() - 1, index, [&](Integer i) {
    const Integer k = OtherIndex(i, index);
    const plat::UInt64 held = KeyPrefix(k);
    if (held != word) return held < word ? -1 : 1;
    return CompareTiedRecords(Items(k), rec);
  });
}

Integer TRelation::ListInOrder(void* rec, bool told) {
  assert(OrderKeptBut(nullptr));
  const plat::UInt64 word = KeyPrefixOf(rec);
  const Integer place = GallopPlace(Count(), Count(), [&](Integer k) {
    const plat::UInt64 held = KeyPrefix(k);
    if (held != word) return held < word ? -1 : 1;
    return CompareTiedRecords(Items(k), rec);
  });
  if (told)
    InsertKeyed(place, rec, word);
  else
    InsertUntold(place, rec, word);
  NoteOrderKept();
  return place;
}

Integer TRelation::LocateSearch(const void* recBuf, Integer& nearest, Integer sectorCount) {
  if (PrefixSearchable())
    return PrefixSearch(
        recBuf, PrefixMask(sectorCount), [&](Integer i) { return CompareFromWord(Items(i), recBuf, sectorCount); },
        nearest);
  return BinarySearch([&](Integer i) { return SearchCompareRecords(Items(i), recBuf, sectorCount); }, nearest);
}

Integer TRelation::FindOrderedData(const void* recBuf, void*& buffer, Integer sectorCount) {
  if (!FOrderSectors) return -1;
  if (sectorCount == 0) sectorCount = OrderSectorCount(FOrderSectors);
  Integer nearest = 0;
  Integer index = LocateSearch(recBuf, nearest, sectorCount);
  if (index >= 0) buffer = Items(index);
  return index;
}

Integer TRelation::FindOrderedData(TConstValues values, void*& buffer) {
  if (!FOrderSectors) return -1;
  TTempRecord rec(this, false);
  Integer placed = SetOrderSectors(FOrderSectors, rec.Get(), values);
  return FindOrderedData(rec.Get(), buffer, placed);
}

Integer TRelation::SetOrderSectors(POrderSector sectors, void* recBuf, TConstValues values) {
  Integer n = 0;
  for (POrderSector p = sectors; p && n < static_cast<Integer>(values.size()); p = p->Next, ++n)
    p->Sector->AssignBufValue(recBuf, values[static_cast<size_t>(n)]);
  return n;
}

Integer TRelation::SetSectorValues(POrderSector sectors, void* recBuf, const TVariant& value) {
  if (!sectors) return 0;
  if (!value.IsArray()) {
    sectors->Sector->SetBufVariant(recBuf, value);
    return 1;
  }
  Integer n = 0;
  Integer high = plat::VarArrayHighBound(value, 1);
  POrderSector p = sectors;
  for (Integer i = plat::VarArrayLowBound(value, 1); p && i <= high; ++i, p = p->Next, ++n)
    p->Sector->SetBufVariant(recBuf, plat::VarArrayGet(value, {i}));
  return n;
}

Integer TRelation::FindInt32SectorBuffer(TSector* sector, Integer value, void*& buffer) {
  Integer nearest = 0;
  Integer index = BinarySearch(
      [&](Integer i) { return CompareInteger(sector->GetBufInteger(Items(i)), value); }, nearest);
  buffer = index >= 0 ? Items(index) : nullptr;
  return index;
}

Integer TRelation::FindInt32OrderedBuffer(Integer value, void*& buffer) {
  buffer = nullptr;
  if (!FOrderSectors) return -1;
  return FindInt32SectorBuffer(FOrderSectors->Sector, value, buffer);
}

Integer TRelation::FindInt32OrderedBuffer(std::span<const Integer> values, void*& buffer, Integer sectorCount) {
  buffer = nullptr;
  if (!FOrderSectors) return -1;
  Integer count = ClampCount(sectorCount, values.size());
  auto compareAt = [&](Integer i) {
    POrderSector p = FOrderSectors;
    for (Integer k = 0; k < count && p; ++k, p = p->Next) {
      Integer c = CompareInteger(p->Sector->GetBufInteger(Items(i)), values[static_cast<size_t>(k)]);
      if (c != 0) return p->Down ? -c : c;
    }
    return 0;
  };
  Integer nearest = 0;
  Integer index = BinarySearch(compareAt, nearest);
  if (index >= 0) buffer = Items(index);
  return index;
}

Integer TRelation::FindAnsiCharsSectorBuffer(TSector* sector, const char* value, void*& buffer,
                                             TAnsiCompareProc compare) {
  Integer nearest = 0;
  Integer index =
      BinarySearch([&](Integer i) { return compare(sector->GetBufAnsiChar(Items(i)), value ? value : ""); }, nearest);
  buffer = index >= 0 ? Items(index) : nullptr;
  return index;
}

Integer TRelation::FindAnsiCharsBuffer(const char* value, void*& buffer, bool exact) {
  buffer = nullptr;
  if (!FOrderSectors) return -1;
  return FindAnsiCharsSectorBuffer(FOrderSectors->Sector, value, buffer,
                                   exact ? &plat::AnsiStrComp : &plat::AnsiStrIComp);
}

// ---- Linear searches -------------------------------------------------------------

Integer TRelation::SearchBuffers(const void* recBuf, POrderSector sectors, plat::TList* list, Integer firstIndex,
                                 Integer lastIndex) {
  if (firstIndex == -1) firstIndex = 0;
  if (lastIndex == -1 || lastIndex >= Count()) lastIndex = Count() - 1;
  for (Integer i = MaxInt(firstIndex, 0); i <= lastIndex; ++i) {
    bool match = true;
    for (POrderSector p = sectors; p && match; p = p->Next) match = CompareSectors(p->Sector, recBuf, Items(i), false) == 0;
    if (!match) continue;
    if (!list) return i;
    list->Add(Items(i));
  }
  return -1;
}

Integer TRelation::SearchBuffer(const void* recBuf, POrderSector sectors, void*& buffer, Integer firstIndex,
                                Integer lastIndex) {
  Integer index = SearchBuffers(recBuf, sectors, nullptr, firstIndex, lastIndex);
  buffer = index >= 0 ? Items(index) : nullptr;
  return index;
}

Integer TRelation::SearchBuffer(const AnsiString& names, TConstValues values, void*& buffer, Integer firstIndex,
                                Integer lastIndex) {
  buffer = nullptr;
  TOrderList sectors(CreateOrderSectors(this, names));
  if (!sectors.Get()) return -1;
  TTempRecord rec(this, false);
  SetOrderSectors(sectors.Get(), rec.Get(), values);
  return SearchBuffer(rec.Get(), sectors.Get(), buffer, firstIndex, lastIndex);
}

Integer TRelation::SearchBuffers(const AnsiString& names, TConstValues values, plat::TList* list, Integer firstIndex,
                                 Integer lastIndex) {
  TOrderList sectors(CreateOrderSectors(this, names));
  if (!sectors.Get() || !list) return -1;
  TTempRecord rec(this, false);
  SetOrderSectors(sectors.Get(), rec.Get(), values);
  SearchBuffers(rec.Get(), sectors.Get(), list, firstIndex, lastIndex);
  return 0;
}

// ---- Ranges ------------------------------------------------------------------------

bool TRelation::GetRangeBounds(const void* firstRec, const void* lastRec, Integer& firstIndex, Integer& lastIndex,
                               Integer firstCount, Integer lastCount) {
  if (firstCount == 0) firstCount = OrderSectorCount(FOrderSectors);
  auto equalAt = [&](Integer i, const void* key, Integer n) {
    return i >= 0 && i < Count() && SearchCompareRecords(Items(i), key, n) == 0;
  };
  Integer nearest = 0;
  firstIndex = 0;
  if (firstRec) {
    firstIndex = LocateSearch(firstRec, nearest, firstCount);
    if (firstIndex >= 0) {
      while (equalAt(firstIndex, firstRec, firstCount)) --firstIndex;
      ++firstIndex;
    } else {
      firstIndex = nearest;
    }
  }
  lastIndex = Count() - 1;
  if (lastRec) {
    lastIndex = LocateSearch(lastRec, nearest, lastCount);
    if (lastIndex >= 0)
      while (equalAt(lastIndex, lastRec, lastCount)) ++lastIndex;
    else
      lastIndex = nearest;
    --lastIndex;
  }
  return lastIndex >= firstIndex;
}

bool TRelation::GetRangeBounds(TConstValues firstValues, TConstValues lastValues, Integer& firstIndex,
                               Integer& lastIndex) {
  TTempRecord first(this, false), last(this, false);
  Integer firstCount = SetOrderSectors(FOrderSectors, first.Get(), firstValues);
  Integer lastCount = SetOrderSectors(FOrderSectors, last.Get(), lastValues);
  return GetRangeBounds(first.Get(), last.Get(), firstIndex, lastIndex, firstCount, lastCount);
}

bool TRelation::GetInt32Range(Integer firstVal, Integer lastVal, Integer& firstIndex, Integer& lastIndex) {
  return GetInt32Range(std::span<const Integer>(&firstVal, 1), std::span<const Integer>(&lastVal, 1), firstIndex,
                       lastIndex, 1);
}

bool TRelation::GetInt32Range(std::span<const Integer> firstVals, std::span<const Integer> lastVals,
                              Integer& firstIndex, Integer& lastIndex, Integer sectorCount) {
  firstIndex = 0;
  lastIndex = Count() - 1;
  if (!FOrderSectors) return lastIndex >= firstIndex;
  auto compareAt = [&](Integer i, std::span<const Integer> vals, Integer count) {
    POrderSector p = FOrderSectors;
    for (Integer k = 0; k < count && p; ++k, p = p->Next) {
      Integer c = CompareInteger(p->Sector->GetBufInteger(Items(i)), vals[static_cast<size_t>(k)]);
      if (c != 0) return p->Down ? -c : c;
    }
    return 0;
  };
  Integer nearest = 0;
  Integer fc = ClampCount(sectorCount, firstVals.size());
  firstIndex = BinarySearch([&](Integer i) { return compareAt(i, firstVals, fc); }, nearest);
  if (firstIndex >= 0) {
    while (firstIndex >= 0 && compareAt(firstIndex, firstVals, fc) == 0) --firstIndex;
    ++firstIndex;
  } else {
    firstIndex = nearest;
  }
  Integer lc = ClampCount(sectorCount, lastVals.size());
  lastIndex = BinarySearch([&](Integer i) { return compareAt(i, lastVals, lc); }, nearest);
  if (lastIndex >= 0)
    while (lastIndex < Count() && compareAt(lastIndex, lastVals, lc) == 0) ++lastIndex;
  else
    lastIndex = nearest;
  --lastIndex;
  return lastIndex >= firstIndex;
}

// ---- Key index -----------------------------------------------------------------------

void TRelation::CheckInvariants() const {
  if (!FKeys) return;
  QRV_INVARIANT(FActive, "TRelation 1");
  std::unordered_set<const void*> records, pointed;
  for (Integer i = 0; i < Count(); ++i) records.insert(Items(i));
  TSector* link = FKeys->GetSector(0);
  const Integer count = OrderSectorCount(FKeys->OrderSectors());
  for (Integer i = 0; i < FKeys->Count(); ++i) {
    const void* record = link->GetBufPointer(FKeys->Items(i));
    QRV_INVARIANT(records.contains(record), "TRelation 2");
    QRV_INVARIANT(pointed.insert(record).second, "TRelation 2");
    if (i > 0) QRV_INVARIANT(FKeys->SearchCompareRecords(FKeys->Items(i - 1), FKeys->Items(i), count) <= 0, "TRelation 3");
  }
}

AnsiString TRelation::Keys() const { return FKeys ? FKeys->Order() : AnsiString(); }

void TRelation::ResetKeys() {
  if (FKeys) FKeys->Reset();
}

void TRelation::SetKeys(const AnsiString& names) {
  if (FKeys) plat::FreeAndNil(FKeys);
  if (!FActive || names.empty()) return;
  TOrderList sectors(CreateOrderSectors(this, names));
  if (!sectors.Get()) return;
  auto* keys = plat::Construct<TRelation>(FRelIdent + "$Keys");
  try {
    keys->AddSector("$Buffer", 0, 8, sdtPointer);
    Integer offset = 9;
    for (POrderSector p = sectors.Get(); p; p = p->Next) {
      TSector* main = p->Sector;
      TSector* key = keys->AddSector(main->Name(), static_cast<Word>(offset), main->Size(), main->DataType(), main);
      key->SetDataSize(main->DataSize());
      offset += main->Size() + 1;
    }
    keys->Open();
    keys->SetOrder(names);
    const TCarvingScope carving(Count());
    for (Integer i = 0; i < Count(); ++i) {
      void* keyRec = keys->InitRecord(true);
      keys->Add(keyRec);
      FillKeyRecord(keys, keyRec, Items(i));
    }
    // Rows read in key order need no sort. The identifier breaks ties, so
    // the order is total and an ordered list is exactly what a sort gives.
    if (!keys->InOrder()) keys->SortRecords();
  } catch (...) {
    plat::Free(keys);
    throw;
  }
  FKeys = keys;
  QRV_CHECK_INVARIANTS();
}

void TRelation::SetKeyRecordBuffer(void* keyRec, const void* recBuf) {
  if (FKeys) FillKeyRecord(FKeys, keyRec, recBuf);
}

namespace {

// Whether a key value may be copied as the bytes of its slot: a number no
// wider than the type the sector reads it as, read by the plain sector's
// own code (the copy through a variant gives the same bytes then).
bool CopiesAsBytes(const TSector* main) {
  const TSectorDataType t = main->DataType();
  const bool number = (t == sdtInt && main->Size() <= 4) || ((t == sdtInt64 || t == sdtFloat) && main->Size() <= 8);
  return number && typeid(*main) == typeid(TSector);
}

}  // namespace

void TRelation::FillKeyRecord(TRelation* keys, void* keyRec, const void* recBuf) {
  keys->GetSector(0)->SetBufPointer(keyRec, const_cast<void*>(recBuf));
  for (Integer i = 1; i < keys->SectorCount(); ++i) {
    TSector* key = keys->GetSector(i);
    auto* main = static_cast<TSector*>(key->Info());
    if (CopiesAsBytes(main) && typeid(*key) == typeid(TSector)) {
      const Byte* slot = static_cast<const Byte*>(recBuf) + main->Offset();
      keys->WriteBufSector(keyRec, (slot[main->Size()] & sbHasValue) ? slot : nullptr, key->Offset(), key->Size());
      continue;
    }
    key->SetBufVariant(keyRec, main->GetBufVariant(recBuf));
  }
}

void TRelation::AppendKeyBuf(void* buffer) {
  if (!FKeys || !buffer) return;
  void* keyRec = FKeys->InitRecord(true);
  try {
    SetKeyRecordBuffer(keyRec, buffer);
  } catch (...) {
    FKeys->DoneRecord(keyRec);
    throw;
  }
  void* found = nullptr;
  if (FKeys->FindOrderedData(keyRec, found, 0) >= 0) {
    FKeys->DoneRecord(keyRec);
    return;
  }
  [[maybe_unused]] const Integer at = FKeys->CheckIn(keyRec, -1);
#ifndef NDEBUG
  const Integer count = OrderSectorCount(FKeys->OrderSectors());
  if (at > 0) QRV_INVARIANT(FKeys->SearchCompareRecords(FKeys->Items(at - 1), keyRec, count) <= 0, "TRelation 3");
  if (at + 1 < FKeys->Count())
    QRV_INVARIANT(FKeys->SearchCompareRecords(keyRec, FKeys->Items(at + 1), count) <= 0, "TRelation 3");
#endif
}

void TRelation::RemoveKeyBuf(void* buffer) {
  if (!FKeys || !buffer) return;
  TSector* link = FKeys->GetSector(0);
  Integer first = 0, last = -1;
  {
    TTempRecord key(FKeys, false);
    SetKeyRecordBuffer(key.Get(), buffer);
    Integer count = OrderSectorCount(FKeys->OrderSectors());
    FKeys->GetRangeBounds(key.Get(), key.Get(), first, last, count, count);
  }
  // The entry that points at this very record: among the equal keys first,
  // then anywhere (the record's key values may have changed in place).
  for (Integer pass = 0; pass < 2; ++pass) {
    Integer from = pass == 0 ? first : 0;
    Integer to = pass == 0 ? last : FKeys->Count() - 1;
    for (Integer i = MaxInt(from, 0); i <= to && i < FKeys->Count(); ++i)
      if (link->GetBufPointer(FKeys->Items(i)) == buffer) {
        FKeys->CheckOut(FKeys->Items(i), i, true);
        return;
      }
  }
}

bool TRelation::FindKeyBuffer(TConstValues values, void*& buffer) {
  if (!FKeys) return false;
  void* keyRec = nullptr;
  if (FKeys->FindOrderedData(values, keyRec) < 0) return false;
  buffer = FKeys->GetSector(0)->GetBufPointer(keyRec);
  return true;
}

bool TRelation::FindInt32KeyBuffer(Integer value, void*& buffer) {
  if (!FKeys || FKeys->SectorCount() < 2) return false;
  void* keyRec = nullptr;
  if (FKeys->FindInt32SectorBuffer(FKeys->GetSector(1), value, keyRec) < 0) return false;
  buffer = FKeys->GetSector(0)->GetBufPointer(keyRec);
  return true;
}

}  // namespace qrv
