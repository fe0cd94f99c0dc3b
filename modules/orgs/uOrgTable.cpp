#include "uOrgTable.h"

#include "DataFields.h"
#include "CodePage.h"
#include "ListedRelation.h"

#include <algorithm>

namespace orgs {

namespace {

using TSame = std::function<bool(const void*)>;

// The answer for an empty value, which the indexes leave out: the first
// record holding one is usually near the top, so the scan ends soon.
void* FirstInOrder(qrv::TRelation* relation, const TSame& same) {
  for (Integer i = 0; i < relation->Count(); ++i) {
    void* rec = relation->Records(i);
    if (same(rec)) return rec;
  }
  return nullptr;
}

// Of the records filed under one value, the first in table order that still
// holds it.
void* FirstOf(qrv::TRelation* relation, const std::vector<void*>& rows, const TSame& same) {
  void* best = nullptr;
  for (void* rec : rows) {
    if (!same(rec)) continue;
    if (!best || relation->CompareRecords(rec, best, 0) < 0) best = rec;
  }
  return best;
}

// Takes the record out of the bucket it was filed under; a bucket left
// empty goes, so that the map does not keep every value ever filed.
template <class TMap, class TKey>
void Unfile(TMap& map, const TKey& key, const void* rec) {
  auto rows = map.find(key);
  if (rows == map.end()) return;
  std::erase(rows->second, rec);
  if (rows->second.empty()) map.erase(rows);
}

// The first record in table order that same takes: among those filed under
// the hash, or among all records when the value has none.
void* FirstFiled(qrv::TRelation* relation, const std::unordered_map<size_t, std::vector<void*>>& rows,
                 std::optional<size_t> hash, const TSame& same) {
  if (!hash) return FirstInOrder(relation, same);
  auto it = rows.find(*hash);
  return it == rows.end() ? nullptr : FirstOf(relation, it->second, same);
}

}  // namespace

// ---- records by text

void TTextIndex::Clear() {
  FRows.clear();
  FFiled.clear();
}

size_t TTextIndex::HashOf(const AnsiString& text) { return std::hash<std::string>()(plat::AnsiUpperCase(text)); }

// Most organisations have no BIK and most facial accounts no number: filed
// together they would make one bucket as large as the table, and every
// refiling would walk it. A record with an empty text is only noted as
// filed, so that its change is still followed.
void TTextIndex::File(void* rec, const AnsiString& text) {
  Drop(rec);
  if (text.empty()) {
    FFiled.emplace(rec, std::nullopt);
    return;
  }
  const size_t hash = HashOf(text);
  FRows[hash].push_back(rec);
  FFiled.emplace(rec, hash);
}

void TTextIndex::Drop(const void* rec) {
  auto filed = FFiled.find(rec);
  if (filed == FFiled.end()) return;
  if (filed->second) Unfile(FRows, *filed->second, rec);
  FFiled.erase(filed);
}

void* TTextIndex::First(qrv::TRelation* relation, qrv::TDataField* field, const AnsiString& text,
                        const TSame& accept) const {
  const auto same = [&](const void* rec) {
    return plat::AnsiSameText(field->GetAsString(rec), text) && (!accept || accept(rec));
  };
  return FirstFiled(relation, FRows, text.empty() ? std::nullopt : std::optional(HashOf(text)), same);
}

// ---- the index

void TOrgPackageIndex::Invalidate() {
  FValid = false;
  FByKey.clear();
  FByBank.clear();
  FByTaxPair.clear();
  FFiled.clear();
  FGroupCounts.clear();
  FByName.Clear();
  FByBIK.Clear();
}

void TOrgPackageIndex::Rebuild(qrv::TRelation* relation, qrv::TDataField* externalKey,
                               const std::array<qrv::TDataField*, 4>& bank, qrv::TDataField* id,
                               qrv::TDataField* group, qrv::TDataField* name) {
  Invalidate();
  FName = name;
  FID = id;
  FGroup = group;
  FRelation = relation;
  FExternalKey = externalKey;
  FBank = bank;
  FValid = relation != nullptr;
  if (!FValid) return;
  const Integer count = relation->Count();
  FFiled.reserve(static_cast<size_t>(count));
  FByBank.reserve(static_cast<size_t>(count));
  for (Integer i = 0; i < count; ++i) Added(relation->Records(i));
}

size_t TOrgPackageIndex::HashOf(const TBankKeys& keys) {
  uint64_t hash = 14695981039346656037ull;
  for (const AnsiString& key : keys) {
    for (const char c : key) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
    hash ^= 0x1f;  // keeps "ab","c" apart from "a","bc"
    hash *= 1099511628211ull;
  }
  return static_cast<size_t>(hash ^ (hash >> 29));
}

std::optional<size_t> TOrgPackageIndex::BankHashOf(const TBankKeys& keys) {
  if (std::all_of(keys.begin(), keys.end(), [](const AnsiString& key) { return key.empty(); })) return std::nullopt;
  return HashOf(keys);
}

std::optional<size_t> TOrgPackageIndex::TaxHashOf(const AnsiString& inn, const AnsiString& kpp) {
  if (inn.empty() && kpp.empty()) return std::nullopt;
  return HashOf({plat::AnsiUpperCase(inn), plat::AnsiUpperCase(kpp), AnsiString(), AnsiString()});
}

TBankKeys TOrgPackageIndex::BankOf(const void* rec) const {
  TBankKeys keys;
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = FBank[i]->GetAsString(rec);
  return keys;
}

bool TOrgPackageIndex::KeyOf(const void* rec, Integer& key) const {
  key = FExternalKey->IsNull(rec) ? 0 : FExternalKey->GetAsInteger(rec);
  return key != 0;
}

void TOrgPackageIndex::Added(void* rec) {
  if (!FValid) return;
  if (FFiled.count(rec)) Removed(rec);
  TFiled filed;
  filed.HasKey = KeyOf(rec, filed.Key);
  const TBankKeys bank = BankOf(rec);
  filed.BankHash = BankHashOf(bank);
  filed.TaxHash = TaxHashOf(bank[2], bank[3]);
  filed.Group = FGroup ? FGroup->GetAsInteger(rec) : 0;
  if (filed.Group < 0) ++FGroupCounts[filed.Group];
  if (filed.HasKey) FByKey[filed.Key].push_back(rec);
  if (filed.BankHash) FByBank[*filed.BankHash].push_back(rec);
  if (filed.TaxHash) FByTaxPair[*filed.TaxHash].push_back(rec);
  FFiled.emplace(rec, filed);
  FByBIK.File(rec, bank[0]);
  if (FName) FByName.File(rec, FName->GetAsString(rec));
}

// A record is found by its address: its values may have changed in place
// since it was filed.
void TOrgPackageIndex::Removed(void* rec) {
  if (!FValid) return;
  auto it = FFiled.find(rec);
  if (it == FFiled.end()) return;
  if (it->second.HasKey) Unfile(FByKey, it->second.Key, rec);
  if (it->second.BankHash) Unfile(FByBank, *it->second.BankHash, rec);
  if (it->second.TaxHash) Unfile(FByTaxPair, *it->second.TaxHash, rec);
  if (auto group = FGroupCounts.find(it->second.Group); group != FGroupCounts.end() && --group->second == 0)
    FGroupCounts.erase(group);
  FFiled.erase(it);
  FByName.Drop(rec);
  FByBIK.Drop(rec);
}

std::unordered_set<Integer> TOrgPackageIndex::FilledGroups() const {
  std::unordered_set<Integer> groups;
  groups.reserve(FGroupCounts.size());
  for (const auto& [group, count] : FGroupCounts) groups.insert(group);
  return groups;
}

void* TOrgPackageIndex::ByExternalKey(Integer key) const {
  auto it = FByKey.find(key);
  if (it == FByKey.end()) return nullptr;
  return FirstOf(FRelation, it->second, [this, key](const void* rec) {
    Integer own = 0;
    return KeyOf(rec, own) && own == key;
  });
}

void* TOrgPackageIndex::ByBank(const TBankKeys& keys) const {
  // Four empty keys name no organisation: most records hold them.
  const std::optional<size_t> hash = BankHashOf(keys);
  if (!hash) return nullptr;
  return FirstFiled(FRelation, FByBank, hash, [this, &keys](const void* rec) { return BankOf(rec) == keys; });
}

void* TOrgPackageIndex::ByTaxPair(const AnsiString& inn, const AnsiString& kpp, Integer id) const {
  return FirstFiled(FRelation, FByTaxPair, TaxHashOf(inn, kpp), [&](const void* rec) {
    return FID->GetAsInteger(rec) != id && plat::AnsiSameText(FBank[2]->GetAsString(rec), inn) &&
           plat::AnsiSameText(FBank[3]->GetAsString(rec), kpp);
  });
}

// ---- records by key

void TKeyHash::Clear() {
  FSlots.clear();
  FCount = 0;
}

void TKeyHash::Reserve(size_t count) {
  size_t capacity = 16;
  while (capacity < 2 * count) capacity *= 2;
  if (capacity > FSlots.size()) Grow(capacity);
}

size_t TKeyHash::Home(Integer key) const {
  // Fibonacci hashing: neighbouring keys land far apart.
  const uint64_t mixed = static_cast<uint64_t>(static_cast<uint32_t>(key)) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(mixed >> 32) & (FSlots.size() - 1);
}

size_t TKeyHash::SlotOf(Integer key) const {
  const size_t mask = FSlots.size() - 1;
  size_t at = Home(key);
  while (FSlots[at].Rec && FSlots[at].Key != key) at = (at + 1) & mask;
  return at;
}

void TKeyHash::Grow(size_t capacity) {
  std::vector<TSlot> old(capacity);
  old.swap(FSlots);
  FCount = 0;
  for (const TSlot& slot : old)
    if (slot.Rec) Put(slot.Key, slot.Rec);
}

void TKeyHash::Put(Integer key, void* rec) {
  if (!rec) return;
  if (2 * (FCount + 1) > FSlots.size()) Grow(FSlots.empty() ? 16 : 2 * FSlots.size());
  TSlot& slot = FSlots[SlotOf(key)];
  if (slot.Rec) return;
  slot = {key, rec};
  ++FCount;
}

// Backward shift: the slots after the freed one move up while that brings
// them nearer their home, so no probe run is cut short.
void TKeyHash::Drop(Integer key, const void* rec) {
  if (FSlots.empty()) return;
  const size_t mask = FSlots.size() - 1;
  size_t hole = SlotOf(key);
  // A key changed in place: the record is looked for slot by slot, so that
  // no slot keeps a record that left.
  if (FSlots[hole].Rec != rec) {
    auto it = std::find_if(FSlots.begin(), FSlots.end(), [rec](const TSlot& slot) { return slot.Rec == rec; });
    if (it == FSlots.end()) return;
    hole = static_cast<size_t>(it - FSlots.begin());
  }
  FSlots[hole] = {};
  --FCount;
  for (size_t next = (hole + 1) & mask; FSlots[next].Rec; next = (next + 1) & mask) {
    const size_t home = Home(FSlots[next].Key);
    // Stays when its home lies cyclically in (hole, next].
    if (((next - home) & mask) < ((next - hole) & mask)) continue;
    FSlots[hole] = FSlots[next];
    FSlots[next] = {};
    hole = next;
  }
}

void* TKeyHash::Find(Integer key) const { return FSlots.empty() ? nullptr : FSlots[SlotOf(key)].Rec; }

// ---- tables keyed by ID

qrv::TRelation* TKeyedTable::CreateRelation() {
  return plat::Construct<qrv::TListedRelation<TKeyedTable>>(Identifier(), this);
}

void TKeyedTable::RecordListed(void* rec, bool added) {
  if (!FKeysValid) return;
  // A doubled key keeps the record listed first; the ordered index answers
  // for the others.
  const Integer id = FKeyField->GetAsInteger(rec);
  if (added)
    FByID.Put(id, rec);
  else
    FByID.Drop(id, rec);
}

void TKeyedTable::RelationReset() {
  FKeysValid = false;
  FByID.Clear();
}

bool TKeyedTable::EnsureKeys() {
  if (FKeysValid) return true;
  qrv::TDataWriteHold hold(this);
  if (!Active() || !FKeyField) return false;
  if (FKeysValid) return true;
  qrv::TRelation* relation = Relation();
  FByID.Reserve(static_cast<size_t>(relation->Count()));
  FKeysValid = true;
  for (Integer i = 0; i < relation->Count(); ++i) RecordListed(relation->Records(i), true);
  return true;
}

void* TKeyedTable::FindByID(Integer id) {
  if (!Active()) return nullptr;
  if (EnsureKeys()) {
    void* rec = FByID.Find(id);
    if (rec && FKeyField->GetAsInteger(rec) == id) return rec;
  }
  void* rec = nullptr;
  return FindInt32KeyBuffer(id, rec) ? rec : nullptr;
}

// ---- the dated parameters' table

uint64_t TParamTable::KeyOf(Integer groupID, Integer objID, Integer nameID) {
  // The object type takes few values: its low 16 bits are enough beside the
  // two keys, and a candidate is checked against all three anyway.
  return (static_cast<uint64_t>(static_cast<uint32_t>(objID)) << 32) ^
         (static_cast<uint64_t>(static_cast<uint32_t>(nameID)) << 16) ^ static_cast<uint32_t>(groupID) ^
         (static_cast<uint64_t>(static_cast<uint32_t>(nameID)) >> 16);
}

uint64_t TParamTable::KeyOf(const void* rec) const {
  return KeyOf(FParamFields[0]->GetAsInteger(rec), FParamFields[1]->GetAsInteger(rec),
               FParamFields[2]->GetAsInteger(rec));
}

bool TParamTable::Holds(const void* rec, Integer groupID, Integer objID, Integer nameID) const {
  return FParamFields[0]->GetAsInteger(rec) == groupID && FParamFields[1]->GetAsInteger(rec) == objID &&
         FParamFields[2]->GetAsInteger(rec) == nameID;
}

void TParamTable::RecordListed(void* rec, bool added) {
  TKeyedTable::RecordListed(rec, added);
  if (!FRowsValid) return;
  if (auto filed = FFiledUnder.find(rec); filed != FFiledUnder.end()) {
    Unfile(FRows, filed->second, rec);
    FFiledUnder.erase(filed);
  }
  if (!added) return;
  const uint64_t key = KeyOf(rec);
  FRows[key].push_back(rec);
  FFiledUnder.emplace(rec, key);
}

void TParamTable::RelationReset() {
  TKeyedTable::RelationReset();
  FRowsValid = false;
  FRows.clear();
  FFiledUnder.clear();
}

void TParamTable::RowChanged(void* rec) {
  if (rec && FRowsValid && FFiledUnder.count(rec)) RecordListed(rec, true);
}

bool TParamTable::EnsureRows() {
  if (FRowsValid) return true;
  qrv::TDataWriteHold hold(this);
  if (!Active() || !FParamFields[0]) return false;
  if (FRowsValid) return true;
  FRowsValid = true;
  qrv::TRelation* relation = Relation();
  FFiledUnder.reserve(static_cast<size_t>(relation->Count()));
  for (Integer i = 0; i < relation->Count(); ++i) RecordListed(relation->Records(i), true);
  return true;
}

const std::vector<void*>* TParamTable::RowsOf(Integer groupID, Integer objID, Integer nameID) {
  if (!Active() || !EnsureRows()) return nullptr;
  auto it = FRows.find(KeyOf(groupID, objID, nameID));
  return it == FRows.end() ? nullptr : &it->second;
}

// ---- tables with indexes of their own

void TIndexedTable::RecordListed(void* rec, bool added) {
  TKeyedTable::RecordListed(rec, added);
  if (!IndexValid()) return;
  if (added)
    FileRecord(rec);
  else
    DropRecord(rec);
}

void TIndexedTable::RelationReset() {
  TKeyedTable::RelationReset();
  InvalidateIndex();
}

void TIndexedTable::RowChanged(void* rec) {
  if (rec && IndexValid() && IndexFiled(rec)) FileRecord(rec);
}

void TIndexedTable::EndUpdateRecord(void* recBuf) {
  TKeyedTable::EndUpdateRecord(recBuf);
  // A failed statement leaves the record stale: it is read again later, in
  // place and unreported.
  if (recBuf && (GetRecordStatus(recBuf) & qrv::rsStale)) Suspect(recBuf);
}

void TIndexedTable::ResetCalcRecord(const void* recBuf, qrv::TSessionContext* context) {
  TKeyedTable::ResetCalcRecord(recBuf, context);
  Suspect(recBuf);
}

void TIndexedTable::Suspect(const void* rec) {
  if (!rec) return;
  std::lock_guard lock(FSuspectLock);
  FSuspects.insert(rec);
}

void TIndexedTable::RefileSuspects() {
  std::unordered_set<const void*> suspects;
  {
    std::lock_guard lock(FSuspectLock);
    suspects.swap(FSuspects);
  }
  for (const void* noted : suspects) {
    // Only records of the relation are filed; copies the data layer made
    // and freed were noted as well.
    auto* rec = const_cast<void*>(noted);
    if (!IndexValid() || !IndexFiled(rec)) continue;
    SynchBuffer(rec);
    // Read again and failed again: it stays noted.
    if (GetRecordStatus(rec) & qrv::rsStale) Suspect(rec);
    FileRecord(rec);
  }
}

bool TIndexedTable::EnsureIndex() {
  bool suspects = false;
  {
    std::lock_guard lock(FSuspectLock);
    suspects = !FSuspects.empty();
  }
  if (IndexValid() && !suspects) return true;
  qrv::TDataWriteHold hold(this);
  if (!Active() || !IndexFieldsSet()) return false;
  if (!IndexValid()) {
    // Stale records are read before the index files their values.
    for (Integer i = 0; i < RecordCount(); ++i) SynchBuffer(GetRecord(i));
    std::lock_guard lock(FSuspectLock);
    FSuspects.clear();
    RebuildIndex();
  } else {
    RefileSuspects();
  }
  return true;
}

// ---- the organisations table

void TOrgTable::SetPackageFields(qrv::TDataField* externalKey, const std::array<qrv::TDataField*, 4>& bank,
                                 qrv::TDataField* group, qrv::TDataField* name) {
  FExternalKey = externalKey;
  FBank = bank;
  FGroup = group;
  FName = name;
}

void* TOrgTable::FindByExternalKey(Integer key) {
  return key != 0 && Active() && EnsureIndex() ? FIndex.ByExternalKey(key) : nullptr;
}

void* TOrgTable::FindByTaxPair(const AnsiString& inn, const AnsiString& kpp, Integer id) {
  return Active() && EnsureIndex() ? FIndex.ByTaxPair(inn, kpp, id) : nullptr;
}

void* TOrgTable::FindByName(const AnsiString& name) { return Active() && EnsureIndex() ? FIndex.ByName(name) : nullptr; }

void* TOrgTable::FindByBIK(const AnsiString& bik) { return Active() && EnsureIndex() ? FIndex.ByBIK(bik) : nullptr; }

std::unordered_set<Integer> TOrgTable::FilledGroups() {
  return Active() && EnsureIndex() ? FIndex.FilledGroups() : std::unordered_set<Integer>();
}

bool TOrgTable::GroupFilled(Integer group) { return Active() && EnsureIndex() && FIndex.GroupFilled(group); }

void* TOrgTable::FindByBank(const TBankKeys& keys) { return Active() && EnsureIndex() ? FIndex.ByBank(keys) : nullptr; }

// ---- the accounts table

void TAccTable::RebuildIndex() {
  FByNumber.Clear();
  FValid = true;
  for (Integer i = 0; i < Relation()->Count(); ++i) FileRecord(Relation()->Records(i));
}

void TAccTable::InvalidateIndex() {
  FValid = false;
  FByNumber.Clear();
}

void TAccTable::FileRecord(void* rec) { FByNumber.File(rec, FNumber->GetAsString(rec)); }

void TAccTable::DropRecord(void* rec) { FByNumber.Drop(rec); }

void TAccTable::RecordListed(void* rec, bool added) {
  TIndexedTable::RecordListed(rec, added);
  if (OnRowsMoved) OnRowsMoved();
}

void TAccTable::RelationReset() {
  TIndexedTable::RelationReset();
  if (OnRowsMoved) OnRowsMoved();
}

void TAccTable::SynchRowApplied(void* recBuf) {
  TIndexedTable::SynchRowApplied(recBuf);
  if (OnRowsMoved) OnRowsMoved();
}

void* TAccTable::FindByNumber(const AnsiString& number, const std::function<bool(const void*)>& accept) {
  return Active() && EnsureIndex() ? FByNumber.First(Relation(), FNumber, number, accept) : nullptr;
}

}  // namespace orgs
