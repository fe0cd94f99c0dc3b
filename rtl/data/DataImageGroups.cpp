// Grouping of a data image: group records in a relation of their own,
// header records with private buffers in the image list, and the records
// of collapsed groups parked aside.
#include "Collation.h"
#include "DataFields.h"
#include "DataImage.h"
#include "DataMan.h"
#include "PrjUtils.h"
#include "Sectors.h"
#include "Variant.h"

#include <algorithm>
#include <vector>

namespace qrv {

namespace {

// The parked-record relation: header key, image record, former position.
constexpr Word ParkKey = 0, ParkRec = 5, ParkInd = 14;

// Reads the eight bytes at offset 10, where BuildGroupRelation places GROUP$Count. The offset is
// written out here and in AddGroupTotal, so a change to the fixed columns must be made in all
// three places.
double GroupTotal(TRelation* groups, const void* group) {
  double total = 0;
  groups->ReadBufSector(group, &total, 10, sizeof(double));
  return total;
}

// The total takes no part in the relation's order, which goes by level and values, so it can be
// changed in place without moving the group.
void AddGroupTotal(TRelation* groups, void* group, double value) {
  const double total = GroupTotal(groups, group) + value;
  groups->WriteBufSector(group, &total, 10, sizeof(double));
}

}  // namespace

// The sectors of FGroups hold plain pointers to the entries of FGroupList, which owns them. The
// two are made together and have to go together.
void TDataImage::DestroyGroups() {
  FGroupList.clear();
  if (FGroups) plat::Free(FGroups);
  FGroups = nullptr;
}

// The relation is made on first use. Its order by key and then position keeps the entries of one
// header side by side, which the range lookup in SwitchGroup relies on.
void TDataImage::CheckCollapsed() {
  if (FCollapsed) return;
  FCollapsed = plat::Construct<TRelation>();
  FCollapsed->AddSector("Key", ParkKey, 4, sdtInt);
  FCollapsed->AddSector("Rec", ParkRec, sizeof(void*), sdtPointer);
  FCollapsed->AddSector("Ind", ParkInd, 4, sdtInt);
  FCollapsed->Open();
  FCollapsed->SetOrder("Key;Ind");
}

// Appends the parked records to the end of the list in no useful order, so the caller has to sort
// afterwards. Parked records can be headers of inner groups, which is why GroupRecords calls this
// before RemoveGroupHeaders: headers left parked would miss the removal.
void TDataImage::BringBackCollapsed() {
  if (!FCollapsed) return;
  for (Integer i = 0; i < FCollapsed->Count(); ++i) {
    void* rec = nullptr;
    FCollapsed->ReadBufSector(FCollapsed->Records(i), &rec, ParkRec, sizeof(void*));
    FRecords->Add(rec);
  }
  FCollapsed->Reset();
}

void TDataImage::RemoveGroupHeaders() {
  // Runs from the end because Delete moves the later records down by one. Data records stay in the
  // list and lose the level and status that the last grouping gave them.
  for (Integer i = FRecords->Count() - 1; i >= 0; --i) {
    void* rec = FRecords->Records(i);
    if (IsHeader(rec)) {
      FRecords->Delete(i);
      FreeImageRecord(rec);
    } else {
      FRecords->SetRecordLevel(rec, 0);
      FRecords->SetRecordStatus(rec, 0);
    }
  }
}

void TDataImage::BuildGroupRelation() {
  FGroups = plat::Construct<TRelation>();
  FGroups->AddSector("GROUP$ID", 0, 4, sdtInt);
  FGroups->AddSector("GROUP$PARENT", 5, 4, sdtInt);
  FGroups->AddSector("GROUP$Count", 10, 8, sdtFloat);
  FGroups->AddSector("GROUP$LEVEL", 19, 2, sdtInt);
  // The fixed columns end at 19 + 2 = 21, and one spare byte after each column gives 22. If the
  // first value column takes 4 bytes, the next starts at 22 + 4 + 1 = 27.
  Integer offset = 22;
  for (const TFieldNameSpec& spec : ParseFieldNames(FGroupFieldNames)) {
    TDataField* field = FDataMan->FieldByName(spec.Base);
    TSector* data = field->Sector();
    auto info = std::make_unique<TDataCompareInfo>();
    info->Sector = data;
    info->Field = field;
    info->Params = spec.Params;
    info->Down = spec.Down;
    info->Cache = FCompareCache;
    const Word size = static_cast<Word>(IsLongType(data->DataType()) ? data->DataSize() : data->Size());
    TSector* s = FGroups->AddSector(spec.Name, static_cast<Word>(offset), size, data->DataType());
    offset += s->Size() + 1;
    const AnsiString caption = data->Caption().empty() ? s->Name() : data->Caption();
    s->SetCaption(spec.Params.empty() ? caption : caption + "." + spec.Params);
    s->SetParams(spec.Params);
    s->SetTag(data->Tag());
    // The sector keeps a plain pointer that CompareGroupSectors reads back. Moving the unique_ptr
    // into the list does not move the object, so the pointer stays good until DestroyGroups.
    s->SetData(info.get());
    FGroupList.push_back(std::move(info));
  }
  // The tag holds the number of grouping fields, which is also the level of a data record.
  // CreateRecord in the request code reads it for a new row.
  FGroups->SetTag(static_cast<NativeInt>(FGroupList.size()));
  FGroups->AssignCompareSectors(
      [this](TSector* s, const void* a, const void* b, bool down) { return CompareGroupSectors(s, a, b, down); });
  FGroups->Open();
  // Level leads the order, so groups of different levels never match in a lookup even when their
  // values agree. Grouping by City and then Date downwards gives "GROUP$LEVEL;City;-Date".
  AnsiString order = "GROUP$LEVEL";
  for (const TFieldNameSpec& spec : ParseFieldNames(FGroupFieldNames))
    order += AnsiString(";") + (spec.Down ? "-" : "") + spec.Name;
  FGroups->SetOrder(order);
  FGroups->SetKeys("GROUP$ID");
}

// Finds the group with the prepared record's level and values, or adds the
// prepared record as a new group; the prepared record is used up.
static void* FindOrAddGroup(TRelation* groups, void* prepared) {
  void* found = nullptr;
  if (groups->FindOrderedData(prepared, found, 0) >= 0) {
    groups->DoneRecord(prepared);
    return found;
  }
  // The id goes in before CheckIn because GROUP$ID is the key of the relation. A match above
  // leaves by the early return, so no id is spent on it.
  groups->GetSector(gsID)->SetBufInteger(prepared, groups->GetNextID());
  groups->CheckIn(prepared);
  return prepared;
}

// Makes the deepest groups only. Every image record finds or creates the group of its own values,
// remembers the id of that group and adds to its total; AddParentGroups derives the outer levels
// from the result.
void TDataImage::CollectGroups() {
  const Integer levels = static_cast<Integer>(FGroupList.size());
  TSector* aggregate = FAggregateFields.empty() ? nullptr : FDataMan->Relation()->FindSector(FAggregateFields);
  for (Integer i = 0; i < FRecords->Count(); ++i) {
    void* rec = FRecords->Records(i);
    void* prepared = FGroups->InitRecord(true);
    // Levels count from 0. With two grouping fields the outer headers have level 0, the inner ones
    // level 1 and the data records level 2, one past the last group.
    FGroups->GetSector(gsLevel)->SetBufInteger(prepared, levels - 1);
    void* buffer = nullptr;
    const bool resolved = CheckSourceBuffer(rec, buffer);
    // A record that does not resolve lands in the group of empty values.
    for (Integer k = 0; resolved && k < levels; ++k)
      FGroups->GetSector(gsValues + k)->SetBufVariant(prepared, FGroupList[k]->Sector->GetBufVariant(buffer));
    void* group = FindOrAddGroup(FGroups, prepared);
    // From here on the index slot of the record names its group. ParkGroupMembers,
    // CheckRecordLocation and GroupHeaderOf depend on it.
    SetRecIndex(rec, FGroups->GetSector(gsID)->GetBufInteger(group));
    // Without an aggregate column each record adds 1, so the total is a plain count.
    AddGroupTotal(FGroups, group, aggregate && resolved ? aggregate->GetBufFloat(buffer) : 1);
    FRecords->SetRecordLevel(rec, static_cast<Word>(levels));
  }
}

// Climbs from each deepest group to level 0, finding or creating the parent at each step and
// linking the child to it by id. With one grouping field the inner loop does not run at all.
void TDataImage::AddParentGroups() {
  const Integer levels = static_cast<Integer>(FGroupList.size());
  std::vector<void*> deepest;
  // The pointers are gathered first because FindOrAddGroup puts new parents into the same
  // relation, which shifts positions and would bring the parents into the loop.
  for (Integer g = 0; g < FGroups->Count(); ++g) deepest.push_back(FGroups->Records(g));
  for (void* group : deepest) {
    void* child = group;
    const double total = GroupTotal(FGroups, group);
    for (Integer level = levels - 2; level >= 0; --level) {
      void* prepared = FGroups->InitRecord(true);
      FGroups->GetSector(gsLevel)->SetBufInteger(prepared, level);
      // A parent shares the leading values of its child: at level 1 of three, values 0 and 1 are
      // copied and value 2 is left out.
      for (Integer k = 0; k <= level; ++k) {
        TSector* s = FGroups->GetSector(gsValues + k);
        s->SetBufVariant(prepared, s->GetBufVariant(group));
      }
      void* parent = FindOrAddGroup(FGroups, prepared);
      FGroups->GetSector(gsParent)->SetBufInteger(child, FGroups->GetSector(gsID)->GetBufInteger(parent));
      // Each deepest group adds its own total once to every ancestor. Two inner groups with 3 and
      // 2 records give their common parent 5.
      AddGroupTotal(FGroups, parent, total);
      child = parent;
    }
  }
}

// Gives every group a header record whose buffer has the manager's own record layout, with just
// the grouped values and the total filled in. The same field code can then compare and display
// headers and data records alike.
void TDataImage::AddGroupHeaders() {
  TSector* aggregate = FAggregateFields.empty() ? nullptr : FDataMan->Relation()->FindSector(FAggregateFields);
  for (Integer g = 0; g < FGroups->Count(); ++g) {
    void* group = FGroups->Records(g);
    const Integer level = FGroups->GetSector(gsLevel)->GetBufInteger(group);
    void* buffer = FDataMan->Relation()->InitRecord(false);
    for (Integer k = 0; k <= level; ++k)
      FGroupList[k]->Sector->SetBufVariant(buffer, FGroups->GetSector(gsValues + k)->GetBufVariant(group));
    if (aggregate) aggregate->SetBufFloat(buffer, GroupTotal(FGroups, group));
    void* header = FRecords->InitRecord(true);
    // The key of a header is its group id and its index slot holds the parent's id. Group ids and
    // record keys are separate numberings that may coincide, so a lookup by key must also check
    // IsHeader.
    SetRecKey(header, FGroups->GetSector(gsID)->GetBufInteger(group));
    SetRecBuffer(header, buffer);
    SetRecIndex(header, FGroups->GetSector(gsParent)->GetBufInteger(group));
    FRecords->SetRecordLevel(header, static_cast<Word>(level));
    // A header marked collapsed here still has its members in the list; ParkGroupMembers takes
    // them out at the end of GroupRecords.
    FRecords->SetRecordStatus(header, FExpandGroups ? ImageGroupHeader : ImageGroupHeader | ImageGroupCollapsed);
    FRecords->Add(header);
  }
}

// Leaves only the level 0 headers in view. Each record is parked under its direct group, a data
// record under its own and an inner header under its parent, so opening one header later brings
// back one layer only.
void TDataImage::ParkGroupMembers() {
  CheckCollapsed();
  // Going backwards, a deletion does not shift the records still to be visited, so i is the
  // position each one had in the full sorted list.
  for (Integer i = FRecords->Count() - 1; i >= 0; --i) {
    void* rec = FRecords->Records(i);
    if (FRecords->GetRecordLevel(rec) == 0) continue;
    void* entry = FCollapsed->InitRecord(true);
    const Integer key = RecIndex(rec);
    FCollapsed->WriteBufSector(entry, &key, ParkKey, 4);
    FCollapsed->WriteBufSector(entry, &rec, ParkRec, sizeof(void*));
    FCollapsed->WriteBufSector(entry, &i, ParkInd, 4);
    FCollapsed->Add(entry);
    FRecords->Delete(i);
  }
  // Entries were added without being placed, so one sort here puts the relation into the order
  // SwitchGroup searches by.
  FCollapsed->SortRecords();
}

// Rebuilds the grouping from nothing. Parked records return first, then the old headers and
// relation go, then groups, parents and headers are made in that order. Sorting has to precede
// parking, because parking stores sorted positions.
void TDataImage::GroupRecords() {
  if (!CheckActive()) return;
  ResetCompareCache();
  BringBackCollapsed();
  if (FGroups) {
    RemoveGroupHeaders();
    DestroyGroups();
  }
  // An empty field list means ungrouping: headers are already gone, and the records go back to the
  // order of their ids.
  if (FGroupFieldNames.empty()) {
    FRecords->AssignCompareRecords(nullptr);
    FRecords->SortRecords([this](const void* a, const void* b, Integer n) { return CompareRecordsByID(a, b, n); });
    return;
  }
  FetchAll(frtGrouping);
  BuildGroupRelation();
  CollectGroups();
  AddParentGroups();
  AddGroupHeaders();
  OrderRecords();
  // The event sees the complete sorted list, headers and members together, before any of it is
  // parked.
  if (OnPrepareGroups) OnPrepareGroups(this);
  if (!FExpandGroups) ParkGroupMembers();
}

void TDataImage::OrderGroupedRecords() {
  FreeSortChain();
  ResetCompareCache();
  std::vector<TFieldNameSpec> listed;
  for (const TFieldNameSpec& spec : ParseFieldNames(FIndexFieldNames)) {
    // A name listed twice cancels itself: "A;B;A" leaves only B to sort by, and a third mention
    // would put A back.
    auto same = std::find_if(listed.begin(), listed.end(),
                             [&](const TFieldNameSpec& s) { return plat::AnsiSameText(s.Name, spec.Name); });
    if (same != listed.end())
      listed.erase(same);
    else
      listed.push_back(spec);
    // Sorting by a field that is also grouped on turns the direction of that group level. The
    // field and its parameters must both match.
    for (const auto& info : FGroupList)
      if (plat::AnsiSameText(info->Field->FieldName(), spec.Base) && plat::AnsiSameText(info->Params, spec.Params))
        info->Down = spec.Down;
  }
  AnsiString names;
  for (const TFieldNameSpec& spec : listed) names += AnsiString(spec.Down ? "-" : "+") + spec.Base + ";";
  BuildSortChain(names);
  // The group entries got their cache pointer when the relation was built, so they take the
  // current one again after the reset above.
  for (const auto& info : FGroupList) info->Cache = FCompareCache;
  FRecords->SortRecords([this](const void* a, const void* b, Integer n) { return CompareLevelGroups(a, b, n); });
}

// Orders headers and data records in one list: by the values of the group levels both share, then
// by level, then by the sort fields, and last by id.
Integer TDataImage::CompareLevelGroups(const void* rec1, const void* rec2, Integer) {
  void *buf1 = nullptr, *buf2 = nullptr;
  if (!CheckSourceBuffer(const_cast<void*>(rec1), buf1) || !CheckSourceBuffer(const_cast<void*>(rec2), buf2)) return 0;
  const Integer level1 = FRecords->GetRecordLevel(rec1), level2 = FRecords->GetRecordLevel(rec2);
  // The level of a data record equals the number of grouping fields, one past the end of
  // FGroupList, hence the third bound. With two fields, two data records compare levels 0 and 1:
  // min(2, 2, 1) = 1.
  const Integer deepest = std::min({level1, level2, static_cast<Integer>(FGroupList.size()) - 1});
  for (Integer l = 0; l <= deepest; ++l) {
    const Integer result = FGroupList[l]->Field->CompareRecords(buf1, buf2, FGroupList[l].get(), FCompareCache);
    if (result != 0) return result;
  }
  // When all shared group values agree, the lower level goes first, which puts a header directly
  // above its own members.
  if (level1 != level2) return level1 < level2 ? -1 : 1;
  for (const auto& info : FSortFields) {
    const Integer result = info->Field->CompareRecords(buf1, buf2, info.get(), FCompareCache);
    if (result != 0) return result;
  }
  return CompareRecordsByID(rec1, rec2, 0);
}

// A grouped field with parameters is compared by its formatted text, so different numbers that
// give the same text count as equal and fall into one group. Other columns use the sector's own
// comparison.
Integer TDataImage::CompareGroupSectors(TSector* sector, const void* rec1, const void* rec2, bool down) {
  auto* info = static_cast<TDataCompareInfo*>(sector->Data());
  if (!info || sector->Params().empty()) return sector->CompareRecords(rec1, rec2, down);
  const AnsiString t1 = info->Field->GetCachedText(sector->GetBufInteger(rec1), info, FCompareCache);
  const AnsiString t2 = info->Field->GetCachedText(sector->GetBufInteger(rec2), info, FCompareCache);
  return plat::AnsiCompareText(t1, t2);
}

void TDataImage::SwitchGroup(Integer index) {
  if (!FRecords || index < 0 || index >= FRecords->Count()) return;
  CheckCollapsed();
  void* header = FRecords->Records(index);
  const Integer level = FRecords->GetRecordLevel(header);
  Word status = FRecords->GetRecordStatus(header);
  const Integer key = RecKey(header);
  if (status & ImageGroupCollapsed) {
    Integer first = 0, last = -1;
    if (FCollapsed->GetInt32Range(key, key, first, last)) {
      for (Integer i = first; i <= last; ++i) {
        void* rec = nullptr;
        FCollapsed->ReadBufSector(FCollapsed->Records(i), &rec, ParkRec, sizeof(void*));
        // The range is walked in order and each record goes one place further down: with the
        // header at 4 and entries 10 and 11, they land at 5 and 6.
        FRecords->Insert(index + 1 + (i - first), rec);
      }
      // Deleting from the back keeps the lower positions of the range valid. Only the parking
      // entries are freed; the image records now live in the list again.
      for (Integer i = last; i >= first; --i) {
        void* entry = FCollapsed->Records(i);
        FCollapsed->Delete(i);
        FCollapsed->DoneRecord(entry);
      }
    }
    status &= ~ImageGroupCollapsed;
  } else {
    status |= ImageGroupCollapsed;
    // Closing takes every deeper row up to the next one at this level or above, inner headers
    // included, and parks them all under this header. An inner header keeps its status, and rows
    // it had parked itself stay under its own key.
    while (index + 1 < FRecords->Count() && FRecords->GetRecordLevel(FRecords->Records(index + 1)) > level) {
      void* rec = FRecords->Records(index + 1);
      void* entry = FCollapsed->InitRecord(true);
      const Integer position = index + 1;
      FCollapsed->WriteBufSector(entry, &key, ParkKey, 4);
      FCollapsed->WriteBufSector(entry, &rec, ParkRec, sizeof(void*));
      FCollapsed->WriteBufSector(entry, &position, ParkInd, 4);
      FCollapsed->CheckIn(entry);
      FRecords->Delete(index + 1);
    }
  }
  FRecords->SetRecordStatus(header, status);
}

// Opens whatever collapsed groups hide the record with this key, working out the chain from the
// parked entries. It returns true on every path, so callers look the key up again to learn whether
// the record is in view.
bool TDataImage::CheckRecordLocation(Integer key) {
  if (key == 0 || !FGroups || !FCollapsed || IndexOfKey(key) >= 0) return true;
  // The chain of groups above the record, from its own group outwards,
  // up to the first header that is visible.
  std::vector<Integer> chain;
  Integer current = key;
  bool header = false;
  // A chain cannot be longer than the number of parked entries, so the bound also ends the walk if
  // parent ids ever formed a ring.
  for (Integer steps = 0; steps <= FCollapsed->Count(); ++steps) {
    Integer parent = -1;
    for (Integer i = 0; i < FCollapsed->Count() && parent < 0; ++i) {
      void* rec = nullptr;
      FCollapsed->ReadBufSector(FCollapsed->Records(i), &rec, ParkRec, sizeof(void*));
      const bool isHeader = IsHeader(rec);
      // The first round looks for the data record and later rounds for headers, since a group id
      // may equal a record key.
      if (RecKey(rec) == current && isHeader == header) parent = RecIndex(rec);
    }
    if (parent <= 0) break;
    chain.push_back(parent);
    if (IndexOfGroup(parent) >= 0) break;
    current = parent;
    header = true;
  }
  // Outer groups open first, because an inner header enters the list only when its parent opens. A
  // chain of 7, 3 opens 3 and then 7. Positions are looked up anew each time, and the status test
  // keeps SwitchGroup from closing an open group.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Integer index = IndexOfGroup(*it);
    if (index >= 0 && (FRecords->GetRecordStatus(FRecords->Records(index)) & ImageGroupCollapsed)) SwitchGroup(index);
  }
  return true;
}

AnsiString TDataImage::GroupTitle(void* header) {
  void* group = nullptr;
  if (!FGroups || !FGroups->FindInt32KeyBuffer(RecKey(header), group)) return {};
  const Integer level = FGroups->GetSector(gsLevel)->GetBufInteger(group);
  // The group's own value is the one at its level: at level 1 that is the second grouping field.
  // The outer values belong to the headers above.
  TDataCompareInfo* info = FGroupList[static_cast<size_t>(level)].get();
  TSector* sector = FGroups->GetSector(gsValues + level);
  void* buffer = RecBuffer(header);
  // A field with parameters shows the same cached text that CompareGroupSectors grouped by.
  const AnsiString value = info->Params.empty()
                               ? info->Field->GetDisplayText(buffer, FContext)
                               : info->Field->GetCachedText(info->Field->GetAsInteger(buffer), info, FCompareCache);
  const AnsiString head = sector->Caption() + ": " + value;
  // The aggregate is shown through its field, from the total AddGroupHeaders stored in the buffer.
  // Without an aggregate field the title ends in the plain total.
  if (TDataField* aggregate = FAggregateFields.empty() ? nullptr : FDataMan->FindField(FAggregateFields))
    return head + " (" + aggregate->DisplayLabel() + ": " + aggregate->GetDisplayText(buffer, FContext) + ")";
  return head + " (элементов: " + FloatToAnsiStr(GroupTotal(FGroups, group)) + ")";
}

// Walks upwards for the header whose group id is in the record's index slot. For a header that
// slot names the parent, so the answer is the enclosing header, or -1 when none is found above.
Integer TDataImage::GroupHeaderOf(Integer index) const {
  if (!FRecords || index < 0 || index >= FRecords->Count()) return -1;
  const Integer group = RecIndex(FRecords->Records(index));
  for (Integer i = index; i >= 0; --i) {
    void* rec = FRecords->Records(i);
    if ((IsHeader(rec)) && RecKey(rec) == group) return i;
  }
  return -1;
}

}  // namespace qrv
