// The data manager's order and groups: the combined order of group and
// index fields, the tree of groups with one synthetic header record per
// group in the relation, and the upkeep of both record by record.
#include "DataMan.h"

#include "Collation.h"
#include "DataList.h"

namespace qrv {

namespace {

// The relation's cursor follows a header that went in or out before it.
void ShiftCursor(TRelation* relation, Integer index, Integer delta) {
  // A relation that is not a TDataList is left alone, and so is a failed insertion's negative
  // index. With the cursor on row 5, a header inserted at 3 moves it to 6; one inserted at 7
  // leaves it.
  auto* list = dynamic_cast<TDataList*>(relation);
  if (list && index >= 0 && list->RecordIndex() >= index) list->SetRecordIndex(list->RecordIndex() + delta);
}

}  // namespace

// Reads a list of names into specs, in their order. "-Date.Month" becomes Down true, Name
// "Date.Month", Base "Date" and Params "Month"; without a dot, Base equals Name and Params stays
// empty.
std::vector<TFieldNameSpec> ParseFieldNames(const AnsiString& text) {
  std::vector<TFieldNameSpec> list;
  Integer pos = 1;
  while (pos <= static_cast<Integer>(text.size())) {
    AnsiString name = ExtractSectorName(text, pos);
    // An empty name is skipped, so the loop ends only because ExtractSectorName has moved pos on.
    if (name.empty()) continue;
    TFieldNameSpec spec;
    if (name[0] == '+' || name[0] == '-') {
      spec.Down = name[0] == '-';
      name.erase(0, 1);
    }
    spec.Name = name;
    size_t dot = name.find('.');
    spec.Base = name.substr(0, dot);
    if (dot != AnsiString::npos) spec.Params = name.substr(dot + 1);
    list.push_back(spec);
  }
  return list;
}

// ---- group record access ---------------------------------------------------------

Integer TDataManager::GroupID(const void* group) const { return FGroups->GetSector(gsID)->GetBufInteger(group); }
Integer TDataManager::GroupParent(const void* group) const {
  return FGroups->GetSector(gsParent)->GetBufInteger(group);
}
Integer TDataManager::GroupCount(const void* group) const { return FGroups->GetSector(gsCount)->GetBufInteger(group); }
Integer TDataManager::GroupLevel(const void* group) const { return FGroups->GetSector(gsLevel)->GetBufInteger(group); }

void TDataManager::AddGroupCount(void* group, Integer delta) {
  FGroups->GetSector(gsCount)->SetBufInteger(group, GroupCount(group) + delta);
}

// Identifier 0 stands for "no group": it is the parent of a top-level group, so walks up the tree
// end on the null returned here.
void* TDataManager::FindGroupByID(Integer id) const {
  void* group = nullptr;
  if (!FGroups || id == 0 || !FGroups->FindInt32KeyBuffer(id, group)) return nullptr;
  return group;
}

// The tree's equal group (level and values), or groupRec itself inserted
// under a new identifier (added then true).
void* TDataManager::FindOrAddGroup(void* groupRec, bool& added) {
  void* found = nullptr;
  // The search goes by level and values, so the candidate needs no identifier yet.
  added = FGroups->FindOrderedData(groupRec, found, 0) < 0;
  if (!added) {
    // The candidate is used up either way, freed here or inserted below; callers must go on with
    // the returned pointer, not with groupRec.
    FGroups->DoneRecord(groupRec);
    return found;
  }
  // The identifier is the tree's key and is set before the record goes in. Count and parent start
  // at 0: the caller counts the members, and CheckGroupRecord links the parent.
  FGroups->GetSector(gsID)->SetBufInteger(groupRec, FGroups->GetNextID());
  FGroups->GetSector(gsCount)->SetBufInteger(groupRec, 0);
  FGroups->GetSector(gsParent)->SetBufInteger(groupRec, 0);
  FGroups->CheckIn(groupRec, -1);
  return groupRec;
}

// FGroupList and the tree's value sectors run in parallel: key k belongs to sector gsValues + k.
void TDataManager::AssignGroupBuffer(void* groupRec, const void* recBuf) {
  for (Integer k = 0; k < GroupKeyCount(); ++k)
    FGroups->GetSector(gsValues + k)->SetBufVariant(groupRec, FGroupList[k]->Sector->GetBufVariant(recBuf));
}

void TDataManager::AssignGroupRecord(void* recBuf, const void* groupRec) {
  // A header of level 1 under three keys gets values 0 and 1; the third key has no single value
  // for it.
  Integer last = std::min<Integer>(FRelation->GetRecordLevel(recBuf), GroupKeyCount() - 1);
  for (Integer k = 0; k <= last; ++k)
    FGroupList[k]->Sector->SetBufVariant(recBuf, FGroups->GetSector(gsValues + k)->GetBufVariant(groupRec));
}

void* TDataManager::NewHeader(void* group, Integer level) {
  void* header = FRelation->InitRecord(true);
  // The level must be set before AssignGroupRecord, which reads it to decide how many values to
  // copy.
  FRelation->SetRecordLevel(header, static_cast<Word>(level));
  AssignGroupRecord(header, group);
  FGroupSector->SetBufInteger(header, GroupID(group));
  FRelation->SetRecordStatus(header, FRelation->GetRecordStatus(header) | rsGroupHeader);
  // The header is not in the relation yet; the caller must put it there.
  return header;
}

// ---- order -----------------------------------------------------------------------

void TDataManager::SetIndexFieldNames(const AnsiString& value) {
  FIndexFieldNames = value;
  CheckIndexFields();
}

void TDataManager::SetGroupFieldNames(const AnsiString& value) {
  AnsiString former = FGroupFieldNames;
  FGroupFieldNames = value;
  try {
    CheckGroupFields(true);
  } catch (...) {
    FGroupFieldNames = former;  // the groups built from it are still there
    throw;
  }
}

// Joins both name lists into one order with the group fields in front. Groups "City;Year" with
// index "-Year;Name" give "City;-Year;Name": a field named twice keeps its group position but
// takes the index field's direction. CompareGroups relies on the group keys holding the first
// positions.
void TDataManager::CheckIndexFields() {
  if (!GetActive()) return;
  if (!FGroups || FGroups->Count() == 0) {
    FRelation->SetOrder(FIndexFieldNames);
    return;
  }
  std::vector<TFieldNameSpec> order = ParseFieldNames(FGroupFieldNames);
  size_t groupNames = order.size();
  for (const TFieldNameSpec& spec : ParseFieldNames(FIndexFieldNames)) {
    auto same = std::find_if(order.begin(), order.end(),
                             [&](const TFieldNameSpec& o) { return plat::AnsiSameText(o.Name, spec.Name); });
    if (same == order.end()) {
      order.push_back(spec);
      continue;
    }
    same->Down = spec.Down;
    size_t k = static_cast<size_t>(same - order.begin());
    // CompareGroups reads the direction from the key, not from the order text, so the key has to
    // follow. Matches beyond the group names are repeated index fields and have no key.
    if (k < groupNames && k < FGroupList.size()) FGroupList[k]->Down = spec.Down;
  }
  AnsiString text;
  for (const TFieldNameSpec& spec : order) text += (text.empty() ? "" : ";") + AnsiString(spec.Down ? "-" : "") + spec.Base;
  FRelation->SetOrder(text);
}

Integer TDataManager::CompareSectors(TSector* sector, const void* rec1, const void* rec2, bool down) {
  Integer res = 0;
  // The handler's result is returned as it stands, with no direction applied; the handler can read
  // Down and Params from the key that the sector's data points to.
  if (OnCompareSectors && OnCompareSectors(this, sector, rec1, rec2, res)) return res;
  return sector->CompareRecords(rec1, rec2, down);
}

// Sorts headers and data records together. With two keys, a data record has level 2 and headers
// have 0 or 1. A level 0 header and a data record compare by the first key alone; if that is
// equal, the lower level goes first, which puts each header directly above its group's rows.
Integer TDataManager::CompareGroups(const void* rec1, const void* rec2) {
  Integer l1 = FRelation->GetRecordLevel(rec1);
  Integer l2 = FRelation->GetRecordLevel(rec2);
  Integer n = std::min({l1, l2, GroupKeyCount() - 1});
  for (Integer k = 0; k <= n; ++k) {
    TDataCompareInfo* key = FGroupList[k].get();
    // Hands the key to a comparison handler through the sector, since the call itself carries
    // neither Field nor Params.
    key->Sector->SetData(key);
    Integer c = FRelation->CompareSectors(key->Sector, rec1, rec2, key->Down);
    if (c != 0) return c;
  }
  if (l1 != l2) return l1 < l2 ? -1 : 1;
  // Position n + 1 is the first order field not compared yet. For two data records under two keys,
  // n is 1 and this starts at the third field.
  for (TOrderSector* p = FRelation->GetOrderSector(n + 1); p; p = p->Next) {
    Integer c = FRelation->CompareSectors(p->Sector, rec1, rec2, p->Down);
    if (c != 0) return c;
  }
  // The record identifier breaks the last tie, so that rows with equal fields still have a
  // definite order.
  Integer id1 = FRelation->GetRecordID(rec1);
  Integer id2 = FRelation->GetRecordID(rec2);
  return id1 < id2 ? -1 : id1 > id2 ? 1 : 0;
}

// ---- building the groups ---------------------------------------------------------

void TDataManager::AddHiddenSectors(Integer& offset) {
  // Without the option FGroupSector is not created here, and CheckGroupFields builds no groups
  // without it. The offset grows by one more than the size for the status byte behind each value.
  if (!HasOption(dmoAllowGroups)) return;
  FGroupSector = FRelation->AddSector("GROUP$KEY", static_cast<Word>(offset), 4, sdtInt);
  offset += FGroupSector->Size() + 1;
}

void TDataManager::DestroyGroupList() {
  // Cache is a raw pointer that the key does not free by itself.
  for (auto& key : FGroupList) delete key->Cache;
  FGroupList.clear();
}

void TDataManager::FreeGroups() {
  DestroyGroupList();
  if (FGroups) plat::FreeAndNil(FGroups);
  // The comparison set by BuildGroups reads FGroupList, which is now empty, so the relation must
  // let go of it.
  if (FRelation) FRelation->AssignCompareRecords(nullptr);
}

// Headers are synthetic: taken out of the relation, they are freed.
void TDataManager::TakeOutHeaders(bool ungroup) {
  // Going backwards keeps the indexes of the rows still to be visited valid as headers drop out.
  // Levels and hidden marks are reset here only when grouping ends; otherwise BuildGroups sets
  // them anew on each record.
  for (Integer i = FRelation->Count() - 1; i >= 0; --i) {
    void* rec = FRelation->Records(i);
    if (FRelation->GetRecordStatus(rec) & rsGroupHeader) {
      FRelation->CheckOut(rec, i, true);
    } else if (ungroup) {
      FRelation->SetRecordLevel(rec, 0);
      FRelation->SetRecordStatus(rec, FRelation->GetRecordStatus(rec) & ~rsHidden);
    }
  }
}

void TDataManager::CheckGroupFields(bool collapsed) {
  if (!GetActive()) return;
  bool wanted = HasOption(dmoAllowGroups) && !FGroupFieldNames.empty() && FGroupSector;
  std::vector<TFieldNameSpec> specs;
  std::vector<TSector*> sectors;
  if (wanted) {
    // Every name is checked before anything changes: a bad one raises and
    // leaves the former groups as they were.
    specs = ParseFieldNames(FGroupFieldNames);
    for (const TFieldNameSpec& spec : specs) sectors.push_back(FRelation->SectorByName(spec.Base));
  }
  // Headers must be out before BuildGroups runs, because it takes every row of the relation for a
  // data record.
  if (FGroups && FGroups->Count() > 0) TakeOutHeaders(!wanted);
  FreeGroups();
  if (wanted) BuildGroups(specs, sectors, collapsed);
  // Comes last because the order depends on whether groups now exist, and because it may change
  // the directions of the new keys.
  CheckIndexFields();
}

// Works bottom up: each record joins a deepest group, those groups then get their parents, and
// each group gets a header. Rows (Rome, 2020), (Rome, 2021) and (Oslo, 2020) under two keys give
// three groups of level 1, two of level 0, and so five headers.
void TDataManager::BuildGroups(const std::vector<TFieldNameSpec>& specs, const std::vector<TSector*>& sectors,
                               bool collapsed) {
  FGroups = plat::Construct<TRelation>(FIdentifier + "$Groups");
  FGroups->AddSector("GROUP$ID", 0, 4, sdtInt);
  FGroups->AddSector("GROUP$PARENT", 5, 4, sdtInt);
  FGroups->AddSector("GROUP$Count", 10, 4, sdtInt);
  FGroups->AddSector("GROUP$LEVEL", 15, 2, sdtInt);
  // Each sector takes its size plus a status byte: the level starts at 15 with 2 bytes, so the
  // values start at 18.
  Integer offset = 18;
  for (size_t k = 0; k < specs.size(); ++k) {
    TSector* data = sectors[k];
    auto key = std::make_unique<TDataCompareInfo>();
    key->Sector = data;
    key->Field = FindField(data->Name());
    key->Params = specs[k].Params;
    key->Down = specs[k].Down;
    Word size = static_cast<Word>(IsLongType(data->DataType()) ? data->DataSize() : data->Size());
    // The sector takes the full name with its parameters, as the tree's order below is set from
    // the same names in FGroupFieldNames.
    TSector* s = FGroups->AddSector(specs[k].Name, static_cast<Word>(offset), size, data->DataType());
    offset += s->Size() + 1;
    AnsiString caption = data->Caption().empty() ? s->Name() : data->Caption();
    s->SetCaption(specs[k].Params.empty() ? caption : caption + "." + specs[k].Params);
    s->SetTag(data->Tag());
    // The pointer stays good after the move below, which passes on ownership but leaves the key
    // where it is.
    s->SetData(key.get());
    FGroupList.push_back(std::move(key));
    // The tag counts the group levels; CheckRecordGroups reads it later.
    FGroups->SetTag(FGroups->Tag() + 1);
  }
  if (OnCompareSectors)
    FGroups->AssignCompareSectors(
        [this](TSector* s, const void* a, const void* b, bool down) { return CompareSectors(s, a, b, down); });
  FGroups->Open();
  // The level leads the order, so a group is never taken for one of another level with the same
  // values.
  FGroups->SetOrder("GROUP$LEVEL;" + FGroupFieldNames);
  FGroups->SetKeys("GROUP$ID");
  Integer levels = static_cast<Integer>(FGroups->Tag());
  std::vector<void*> created;
  for (Integer i = 0; i < FRelation->Count(); ++i) {
    void* rec = FRelation->Records(i);
    void* groupRec = FGroups->InitRecord(true);
    FGroups->GetSector(gsLevel)->SetBufInteger(groupRec, levels - 1);
    AssignGroupBuffer(groupRec, rec);
    bool added = false;
    void* group = FindOrAddGroup(groupRec, added);
    // Only new groups are noted, so that each is linked to its parent once and a parent counts its
    // child groups, not the records below them.
    if (added) created.push_back(group);
    FGroupSector->SetBufInteger(rec, GroupID(group));
    AddGroupCount(group, 1);
    // Data records lie one level below the deepest headers, which have levels - 1.
    FRelation->SetRecordLevel(rec, static_cast<Word>(levels));
    Word status = FRelation->GetRecordStatus(rec);
    FRelation->SetRecordStatus(rec, collapsed ? (status | rsHidden) : (status & ~rsHidden));
  }
  for (void* group : created) CheckGroupRecord(group, levels - 1, false);
  FRelation->LockListOperation();
  for (Integer g = 0; g < FGroups->Count(); ++g) {
    void* group = FGroups->Records(g);
    Integer level = GroupLevel(group);
    void* header = NewHeader(group, level);
    if (collapsed) {
      // In a collapsed tree the top headers stay visible, and the headers below them are hidden.
      Word status = static_cast<Word>(FRelation->GetRecordStatus(header) | rsCollapsed | (level > 0 ? rsHidden : 0));
      FRelation->SetRecordStatus(header, status);
    }
    FRelation->Add(header);
  }
  FRelation->UnlockListOperation();
  FRelation->AssignCompareRecords([this](const void* a, const void* b, Integer) { return CompareGroups(a, b); });
}

// Links a group just added to its parent, creating missing ancestors on the way. (Rome, 2020, May)
// at level 2 looks for (Rome, 2020) at level 1. Call it once for each new group: a second call
// would count the group twice in its parent.
void TDataManager::CheckGroupRecord(void* group, Integer level, bool withHeader) {
  if (level > 0) {
    void* parentRec = FGroups->InitRecord(true);
    FGroups->GetSector(gsLevel)->SetBufInteger(parentRec, level - 1);
    for (Integer k = 0; k < level; ++k) {
      TSector* s = FGroups->GetSector(gsValues + k);
      s->SetBufVariant(parentRec, s->GetBufVariant(group));
    }
    bool added = false;
    void* parent = FindOrAddGroup(parentRec, added);
    // A parent found in the tree already has its own links; only a new one needs the climb.
    if (added) CheckGroupRecord(parent, level - 1, withHeader);
    AddGroupCount(parent, 1);
    FGroups->GetSector(gsParent)->SetBufInteger(group, GroupID(parent));
  }
  if (withHeader) InsertHeader(group, level);
}

void TDataManager::InsertHeader(void* group, Integer level) {
  void* header = NewHeader(group, level);
  FRelation->LockListOperation();
  // The place comes from the order, and the returned index tells ShiftCursor whether the cursor's
  // row has moved.
  Integer index = FRelation->CheckIn(header, -1);
  FRelation->UnlockListOperation();
  ShiftCursor(FRelation, index, 1);
}

// ---- upkeep ----------------------------------------------------------------------

Integer TDataManager::FindGroupRecord(Integer key, void*& buffer) const {
  // Scans the whole relation for the header. The status test matters because the data records of a
  // deepest group carry the same key. When there is none, the result is -1 and buffer is null.
  buffer = nullptr;
  if (!FGroupSector || !FRelation) return -1;
  for (Integer i = 0; i < FRelation->Count(); ++i) {
    void* rec = FRelation->Records(i);
    if ((FRelation->GetRecordStatus(rec) & rsGroupHeader) && FGroupSector->GetBufInteger(rec) == key) {
      buffer = rec;
      return i;
    }
  }
  return -1;
}

namespace {

void ClearStatus(TRelation* relation, void* rec, Word bits) {
  relation->SetRecordStatus(rec, relation->GetRecordStatus(rec) & ~bits);
}

}  // namespace

// A data record's key names the group it belongs to, while a header's key names its own group, so
// a header's owner is one step up, or 0 at the top.
Integer TDataManager::OwnerGroupOf(const void* buffer) const {
  Integer id = FGroupSector->GetBufInteger(buffer);
  if (!(FRelation->GetRecordStatus(buffer) & rsGroupHeader)) return id;
  const void* own = FindGroupByID(id);
  return own ? GroupParent(own) : 0;
}

// Opens the group's own header if it is shut, then climbs and opens shut ancestors so that the
// group can be seen.
void TDataManager::ExposeGroupRecord(Integer key) {
  if (!FGroups) return;
  void* header = nullptr;
  Integer index = FindGroupRecord(key, header);
  if (index >= 0 && (FRelation->GetRecordStatus(header) & rsCollapsed)) {
    ClearStatus(FRelation, header, rsCollapsed | rsHidden);
    // Only the rows right below the header show; the rows of a shut inner
    // group lie between them and stay hidden.
    Integer level = FRelation->GetRecordLevel(header);
    for (Integer i = index + 1; i < FRelation->Count(); ++i) {
      Integer rowLevel = FRelation->GetRecordLevel(FRelation->Records(i));
      // A row of the same or a higher level starts the next group.
      if (rowLevel <= level) break;
      if (rowLevel == level + 1) ClearStatus(FRelation, FRelation->Records(i), rsHidden);
    }
  }
  void* group = FindGroupByID(key);
  for (Integer parentID = group ? GroupParent(group) : 0; parentID != 0;) {
    void* parent = FindGroupByID(parentID);
    void* parentHeader = nullptr;
    // The climb stops at the first ancestor that is already open.
    if (!parent || FindGroupRecord(parentID, parentHeader) < 0 ||
        !(FRelation->GetRecordStatus(parentHeader) & rsCollapsed))
      break;
    ClearStatus(FRelation, parentHeader, rsCollapsed | rsHidden);
    // Opening an ancestor shows the headers of its direct child groups, not just the one on the
    // path.
    for (Integer g = 0; g < FGroups->Count(); ++g) {
      void* child = FGroups->Records(g);
      void* childHeader = nullptr;
      if (GroupParent(child) == parentID && FindGroupRecord(GroupID(child), childHeader) >= 0)
        ClearStatus(FRelation, childHeader, rsHidden);
    }
    parentID = GroupParent(parent);
  }
}

// For a hidden record, gives the nearest visible header above it, trying its deepest group first
// and then each parent. If none is visible, row is null and the result is -1.
Integer TDataManager::ShownRowOf(void* recBuf, void*& row) const {
  row = recBuf;
  if (!FGroups || !recBuf || !(FRelation->GetRecordStatus(recBuf) & rsHidden)) return FRelation->IndexOf(recBuf);
  for (Integer id = FGroupSector->GetBufInteger(recBuf); id != 0;) {
    Integer index = FindGroupRecord(id, row);
    if (index >= 0 && !(FRelation->GetRecordStatus(row) & rsHidden)) return index;
    const void* group = FindGroupByID(id);
    id = group ? GroupParent(group) : 0;
  }
  row = nullptr;
  return -1;
}

// Takes one member off the group and, when none is left, removes the group with its header. The
// parent then loses one child in the same way, so emptiness can travel up to the top. An unknown
// key or 0 does nothing.
void TDataManager::RemoveGroupRecord(Integer key) {
  void* group = FindGroupByID(key);
  if (!group) return;
  AddGroupCount(group, -1);
  if (GroupCount(group) > 0) return;
  // Read before the check-out below, which frees the group record.
  Integer parentID = GroupParent(group);
  FGroups->CheckOut(group, -1, true);
  void* header = nullptr;
  Integer index = FindGroupRecord(key, header);
  if (index >= 0) {
    FRelation->LockListOperation();
    FRelation->CheckOut(header, index, true);
    FRelation->UnlockListOperation();
    ShiftCursor(FRelation, index, -1);
  }
  if (parentID != 0) RemoveGroupRecord(parentID);
}

// Moves a record to the group that its present values call for, creating the group, its ancestors
// and their headers if needed.
void TDataManager::CheckRecordGroups(void* buffer) {
  if (!FGroups || !buffer) return;
  Integer levels = static_cast<Integer>(FGroups->Tag());
  void* groupRec = FGroups->InitRecord(true);
  FGroups->GetSector(gsLevel)->SetBufInteger(groupRec, levels - 1);
  AssignGroupBuffer(groupRec, buffer);
  bool added = false;
  void* group = FindOrAddGroup(groupRec, added);
  if (added) CheckGroupRecord(group, levels - 1, true);
  Integer old = FGroupSector->GetBufInteger(buffer);
  Integer id = GroupID(group);
  // With an unchanged group, counts and visibility stay as they are.
  if (id == old) return;
  FGroupSector->SetBufInteger(buffer, id);
  FRelation->SetRecordLevel(buffer, static_cast<Word>(levels));
  AddGroupCount(group, 1);
  ExposeGroupRecord(id);
  // The record is not yet at its new place, where the walk above looks:
  // it is shown as its group now is.
  ClearStatus(FRelation, buffer, rsHidden);
  // The old group is left only after the new one is linked and counted. If Rome's sole record
  // moves from 2020 to 2021, Rome's count goes 1, 2, 1; the other way round it would reach 0 and
  // Rome would be removed with its header.
  RemoveGroupRecord(old);
}

// A data record counts in its deepest group, a header in its parent group;
// a group that empties (or fills again) is filtered out (or in) with its
// header, and counts out of (or into) its own parent in turn.
void TDataManager::CheckGroupFilter(void* buffer, bool off) {
  if (!FGroups || !buffer) return;
  Integer id = OwnerGroupOf(buffer);
  while (void* group = FindGroupByID(id)) {
    AddGroupCount(group, off ? -1 : 1);
    Integer count = GroupCount(group);
    // Only the step between empty and not empty concerns the parent: going off, 2 to 1 stops here
    // and 1 to 0 goes on; coming back, 0 to 1 goes on and 1 to 2 stops. An emptied group stays in
    // the tree, unlike in RemoveGroupRecord, so it can fill again.
    if (off ? count != 0 : count != 1) return;
    void* header = nullptr;
    if (FindGroupRecord(id, header) >= 0) {
      Word status = FRelation->GetRecordStatus(header);
      FRelation->SetRecordStatus(header, off ? (status | rsFilteredOut) : (status & ~rsFilteredOut));
    }
    id = GroupParent(group);
  }
}

}  // namespace qrv
