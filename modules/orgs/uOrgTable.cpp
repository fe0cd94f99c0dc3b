#include "uOrgTable.h"

#include "DataFields.h"
#include "ListedRelation.h"

#include <algorithm>

namespace orgs {

// ---- the index

void TOrgPackageIndex::Invalidate() {
  FValid = false;
  FByKey.clear();
  FByBank.clear();
  FFiled.clear();
}

void TOrgPackageIndex::Rebuild(qrv::TRelation* relation, qrv::TDataField* externalKey,
                               const std::array<qrv::TDataField*, 4>& bank) {
  Invalidate();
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
  filed.BankHash = HashOf(BankOf(rec));
  if (filed.HasKey) FByKey[filed.Key].push_back(rec);
  FByBank[filed.BankHash].push_back(rec);
  FFiled.emplace(rec, filed);
}

// A record is found by its address: its values may have changed in place
// since it was filed.
void TOrgPackageIndex::Removed(void* rec) {
  if (!FValid) return;
  auto it = FFiled.find(rec);
  if (it == FFiled.end()) return;
  auto drop = [rec](auto& map, auto value) {
    auto rows = map.find(value);
    if (rows == map.end()) return;
    std::erase(rows->second, rec);
    if (rows->second.empty()) map.erase(rows);
  };
  if (it->second.HasKey) drop(FByKey, it->second.Key);
  drop(FByBank, it->second.BankHash);
  FFiled.erase(it);
}

// Among the records filed under a value, the first in table order that
// still holds it.
void* TOrgPackageIndex::First(const std::vector<void*>* rows, const std::function<bool(const void*)>& same) const {
  if (!rows) return nullptr;
  void* best = nullptr;
  for (void* rec : *rows) {
    if (!same(rec)) continue;
    if (!best || FRelation->CompareRecords(rec, best, 0) < 0) best = rec;
  }
  return best;
}

void* TOrgPackageIndex::ByExternalKey(Integer key) const {
  auto it = FByKey.find(key);
  return First(it == FByKey.end() ? nullptr : &it->second, [this, key](const void* rec) {
    Integer own = 0;
    return KeyOf(rec, own) && own == key;
  });
}

void* TOrgPackageIndex::ByBank(const TBankKeys& keys) const {
  auto it = FByBank.find(HashOf(keys));
  return First(it == FByBank.end() ? nullptr : &it->second,
               [this, &keys](const void* rec) { return BankOf(rec) == keys; });
}

// ---- the table

TOrgTable::TOrgTable(plat::TComponent* owner) : TDataManager(owner) {
  // A record another server changed is read into its place.
  OnSynchRecord = [this](qrv::TDataManager*, void*, Integer status, qrv::TSessionContext*) {
    if (status == qrv::rsModified) ForgetIndex();
  };
}

qrv::TRelation* TOrgTable::CreateRelation() { return plat::Construct<qrv::TListedRelation<TOrgTable>>(Identifier(), this); }

void TOrgTable::SetPackageFields(qrv::TDataField* externalKey, const std::array<qrv::TDataField*, 4>& bank) {
  FExternalKey = externalKey;
  FBank = bank;
}

void TOrgTable::RecordListed(void* rec, bool added) {
  if (added)
    FIndex.Added(rec);
  else
    FIndex.Removed(rec);
}

void TOrgTable::RowChanged(void* rec) {
  if (rec && FIndex.Filed(rec)) FIndex.Added(rec);
}

void TOrgTable::ForgetIndex() {
  qrv::TDataWriteHold hold(this);
  FIndex.Invalidate();
}

bool TOrgTable::EnsureIndex() {
  if (FIndex.Valid()) return true;
  qrv::TDataWriteHold hold(this);
  if (!Active() || !FExternalKey) return false;
  if (!FIndex.Valid()) FIndex.Rebuild(Relation(), FExternalKey, FBank);
  return true;
}

void* TOrgTable::FindByExternalKey(Integer key) {
  return key != 0 && Active() && EnsureIndex() ? FIndex.ByExternalKey(key) : nullptr;
}

void* TOrgTable::FindByBank(const TBankKeys& keys) { return Active() && EnsureIndex() ? FIndex.ByBank(keys) : nullptr; }

}  // namespace orgs
