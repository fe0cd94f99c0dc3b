#include "uBookIndex.h"

#include "CodePage.h"
#include "Relation.h"

namespace books {

AnsiString NameKey(const AnsiString& name) { return plat::AnsiUpperCase(name); }

bool SameName(const char* text, const AnsiString& upperName) {
  size_t i = 0;
  for (; text[i] != 0; ++i)
    if (i >= upperName.size() || plat::AnsiUpperChar(text[i]) != upperName[i]) return false;
  return i == upperName.size();
}

void TBookIndex::Bind(qrv::TSector* code, qrv::TSector* name) {
  FCode = code;
  FName = name;
  Invalidate();
}

void TBookIndex::Clear() {
  FSlots.clear();
  FNames.clear();
  FCodes.clear();
}

void TBookIndex::Invalidate() {
  FValid = false;
  Clear();
}

void TBookIndex::Rebuild(qrv::TRelation* relation) {
  Clear();
  FValid = false;
  if (!relation || !FCode || !FName) return;
  FSlots.reserve(static_cast<size_t>(relation->Count()));
  // The flag goes up only once every record is in: a failure on the way
  // leaves the index invalid, to be built again.
  for (Integer i = 0; i < relation->Count(); ++i) Added(relation, relation->Records(i));
  FValid = true;
}

void TBookIndex::Added(qrv::TRelation* relation, void* rec) {
  if (!rec || !FCode || !FName || FSlots.count(rec)) return;
  const Integer order = relation->GetRecordID(rec);
  TSlots slots;
  slots.Name = FNames.insert(TNameEntry{NameKey(FName->GetBufAnsiChar(rec)), order, rec}).first;
  if (!FCode->BufIsNull(rec)) {
    slots.Code = FCodes.insert(TCodeEntry{FCode->GetBufInteger(rec), order, rec}).first;
    slots.HasCode = true;
  }
  FSlots.emplace(rec, slots);
}

void TBookIndex::Removed(void* rec) {
  auto it = FSlots.find(rec);
  if (it == FSlots.end()) return;
  FNames.erase(it->second.Name);
  if (it->second.HasCode) FCodes.erase(it->second.Code);
  FSlots.erase(it);
}

bool TBookIndex::NameMatches(const void* rec, const AnsiString& upperName) const {
  return SameName(FName->GetBufAnsiChar(rec), upperName);
}

bool TBookIndex::CodeMatches(const void* rec, Integer code) const {
  return !FCode->BufIsNull(rec) && FCode->GetBufInteger(rec) == code;
}

}  // namespace books
