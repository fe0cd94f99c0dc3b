/*
 * Carries out script calls on relations, their records and sectors, and on storage files.
 * RelationGet resolves the object to a relation and its interface, serves the script's own lock
 * brackets, then takes a read or write lock for the one member and offers the call to GetCursor,
 * GetLayout and GetRecords in turn. RelationSet handles assignments under a write lock. Record
 * addresses from a script are checked against the relation, and a buffer changes hands between run
 * and list when it is checked in, checked out or made the temporary record. Storage members open
 * the file for one call and close it again.
 */
#include "BuiltinRelations.h"

#include "BuiltinBuffers.h"
#include "BuiltinDispatch.h"
#include "BuiltinLists.h"
#include "BuiltinPaths.h"
#include "BuiltinRecords.h"
#include "ClientContext.h"
#include "DBTypes.h"
#include "DataList.h"
#include "FileStorage.h"
#include "SrvUtils.h"

#include <memory>

namespace qrv::abl {

namespace {

constexpr Integer gpNewStorage = 1100;

// RelationGet tests only the two ends of this range. 1353 and 1368 inside it belong to no member;
// a call with one of them passes through the helpers and gets an empty result.
enum TRelationMember : Integer {
  rmNewRecord = 1351,
  rmFreeRecord = 1352,
  rmAdd = 1354,
  rmEdit = 1355,
  rmPost = 1356,
  rmDelete = 1357,
  rmReset = 1358,
  rmFirst = 1359,
  rmPrior = 1360,
  rmNext = 1361,
  rmLast = 1362,
  rmGoto = 1363,
  rmBof = 1364,
  rmEof = 1365,
  rmFind = 1366,
  rmNearest = 1367,
  rmSetRange = 1369,
  rmResetRange = 1370,
  rmSaveRange = 1371,
  rmRestoreRange = 1372,
  rmFindRecord = 1373,
  rmSector = 1374,
  rmOrder = 1375,
  rmRecordCount = 1376,
  rmRecord = 1377,
  rmCount = 1378,
  rmSectorCount = 1379,
  rmCurrent = 1380,
  rmTemp = 1381,
  rmRecordID = 1382,
  rmFilter = 1383,
  rmRecordIndex = 1384,
  rmFirstIndex = 1385,
  rmLastIndex = 1386,
  rmApply = 1387,
  rmCheckIn = 1388,
  rmCheckOut = 1389,
  rmFindByRecord = 1390,
  rmCompare = 1391,
  rmStatus = 1392,
  rmLevel = 1393,
  rmFilterState = 1394,
  rmBeginRead = 1395,
  rmEndRead = 1396,
  rmBeginWrite = 1397,
  rmEndWrite = 1398,
  rmSaveToBuffer = 1399,
  rmHandle = 1400,
};

enum TStorageMember : Integer { smNewBuffer = 1331, smSections = 1332 };

// ---- the values argument of searches and ranges

plat::TVariant ValueAt(TBuiltinCall& call, Integer index) {
  TProcessor& p = call.Processor;
  switch (p.GetParamType(index)) {
    case vtFloat: return plat::TVariant(p.GetFltParam(index));
    case vtChars: return plat::TVariant(call.TextParam(index));
    case vtInt: return plat::TVariant(static_cast<Int64>(p.GetIntParam(index)));
    case vtObj: return plat::TVariant(static_cast<Int64>(reinterpret_cast<intptr_t>(p.GetPtrParam(index))));
    default: return plat::TVariant();
  }
}

// One value passes as itself; none or several as an array from 0.
plat::TVariant ValuesFrom(TBuiltinCall& call, Integer first) {
  // Counts the arguments from first on: with first 1 and three arguments passed, count is 2 and
  // the array runs from 0 to 1. With none passed the bounds are 0 and -1, an empty array.
  const Integer count = call.ParamCount > first ? call.ParamCount - first : 0;
  if (count == 1) return ValueAt(call, first);
  plat::TVariant values = plat::VarArrayCreate({0, count - 1}, plat::varVariant);
  for (Integer i = 0; i < count; ++i) plat::VarArrayPut(values, ValueAt(call, first + i), {i});
  return values;
}

// ---- records

bool InList(TRelation& relation, void* rec) { return rec && relation.IndexOf(rec) >= 0; }

// The index is compared as Int64 before it is narrowed, so a number too large for Integer gives
// nil, just as a negative one does.
void* RecordAt(TRelation& relation, Int64 index) {
  return index >= 0 && index < relation.Count() ? relation.Items(static_cast<Integer>(index)) : nullptr;
}

// Only a buffer made for the script goes; the list's own records and the
// temporary record are the list's to free.
void FreeRecord(TBuiltinCall& call, TRelation& relation) {
  // Taken raw and not through RecordParam, which would let a record of the list pass as well.
  // DoneLooseRecord goes by the run's key, and when it declines, the script gets the error of a
  // bad object.
  void* rec = call.Processor.GetPtrParam(0);
  if (!rec) return;
  if (!relation.DoneLooseRecord(rec, RunHolder(call))) RaiseBadObject();
  // The script's variable is emptied too, or it would keep the address of a freed buffer.
  call.Processor.SetPtrParam(0, nullptr);
}

// A made buffer enters the list; a record of the list is placed anew.
// The buffer stops being loose before the list may take it; when the list
// did not take it after all (a failure), it is the run's again.
void CheckIn(TBuiltinCall& call, TRelation& relation, IRelation& intf) {
  void* rec = RecordParam(call, 0, relation);
  // Must live until intf.CheckIn has returned or raised, since its destructor settles who owns the
  // buffer afterwards. Do not narrow its scope.
  const TLooseClaim claim(call, relation, rec);
  if (!claim.Claimed() && !InList(relation, rec)) {
    if (rec) RaiseBadObject();
    return call.Processor.SetIntResult(-1);
  }
  Integer index = call.ParamCount < 2 ? -1 : static_cast<Integer>(call.IntParam(1));
  // A listed record without a given index keeps its place: one at index 4 is checked in at 4. Only
  // for a buffer of the run does -1 go on to the list.
  if (!claim.Claimed() && index == -1) index = relation.IndexOf(rec);
  call.Processor.SetIntResult(intf.CheckIn(rec, index));
}

void CheckOut(TBuiltinCall& call, TRelation& relation, IRelation& intf) {
  void* rec = RecordParam(call, 0, relation);
  // nil ends here, and so does a loose buffer: it passes RecordParam as a record of the relation,
  // but it is not in the list and cannot leave it.
  if (!InList(relation, rec)) return call.Processor.SetIntResult(-1);
  const Integer index = call.ParamCount < 2 ? -1 : static_cast<Integer>(call.IntParam(1));
  const Integer result = intf.CheckOut(rec, index, plat::WordFalse);
  // Only after success does the run take the record over. After a negative result it still counts
  // as the list's, and with two owners it could be freed twice.
  if (result >= 0) AdoptScriptRecord(call, relation, rec);
  call.Processor.SetIntResult(result);
}

// The temporary record is the list's from then on: only a buffer the
// script made for this relation may become it. The pending one it replaces
// is freed (and an edit with it).
void SetTemp(TBuiltinCall& call, TRelation& relation) {
  auto* list = dynamic_cast<TDataList*>(&relation);
  if (!list) return;
  void* rec = call.Processor.PtrResult();
  // The present temporary record is the list's and no longer loose, so the claim below would
  // raise. Assigning it to itself has no effect instead.
  if (rec == list->TempBuffer()) return;
  // nil needs no claim and replaces the pending record with none. The claim precedes the
  // replacement, so a bad address leaves the old record in place.
  if (rec && !relation.ClaimLooseRecord(rec, RunHolder(call))) RaiseBadObject();
  list->ReplaceTempBuffer(rec);
}

// ---- sectors

void ReturnSector(TBuiltinCall& call, const TComPtr<ISector>& sector) {
  if (!sector) return call.Processor.SetPtrResult(nullptr);
  ReturnLent(call, sector->GetClassHandle());
}

void SectorOf(TBuiltinCall& call, IRelation& intf) {
  // Argument 1 chooses between an error and nil for a missing sector. For a number the range is
  // tested here only when nil is wanted; otherwise Get_Sector receives it and has to deal with it.
  const bool raise = call.IntParam(1) != 0;
  if (call.Processor.GetParamType(0) == vtInt) {
    const Int64 index = call.IntParam(0);
    if (!raise && (index < 0 || index >= intf.Get_SectorCount())) return call.Processor.SetPtrResult(nullptr);
    return ReturnSector(call, intf.Get_Sector(static_cast<Integer>(index)));
  }
  ReturnSector(call, intf.SearchSector(call.TextParam(0), plat::ToWordBool(raise)));
}

// ---- members

bool ChangesRelation(Integer index) {
  // Decides between write and read lock in RelationGet. Moving the cursor counts as a change,
  // since its position is kept in the relation and not in the call. A new member that alters the
  // relation must be listed here, or it would run under a read lock beside other readers.
  switch (index) {
    case rmAdd: case rmEdit: case rmPost: case rmDelete: case rmReset: case rmFirst: case rmPrior: case rmNext:
    case rmLast: case rmGoto: case rmFind: case rmNearest: case rmSetRange: case rmResetRange: case rmSaveRange:
    case rmRestoreRange: case rmFreeRecord: case rmCheckIn: case rmCheckOut: case rmApply:
      return true;
    default: return false;
  }
}

// Members that read or move the cursor.
bool GetCursor(TBuiltinCall& call, IRelation& intf) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case rmAdd:
      if (call.IntParam(0) != 0) intf.Insert();
      else intf.Append();
      break;
    case rmEdit: intf.Edit(); break;
    case rmPost: intf.Post(); break;
    case rmDelete: intf.Delete(); break;
    case rmReset: intf.Reset(); break;
    case rmFirst: intf.First(); break;
    case rmPrior: intf.Prior(); break;
    case rmNext: intf.Next(); break;
    case rmLast: intf.Last(); break;
    // Argument 0 is the text that Locate takes first and the values start at 1. rmFind and
    // rmNearest pass an empty text instead, so their values start at 0. A result of 0 or more
    // means found.
    case rmGoto: p.SetBoolRes(intf.Locate(call.TextParam(0), ValuesFrom(call, 1), 1) >= 0); break;
    case rmBof: p.SetBoolRes(intf.Bof() != 0); break;
    case rmEof: p.SetBoolRes(intf.Eof() != 0); break;
    case rmFind: p.SetBoolRes(intf.Locate(AnsiString(), ValuesFrom(call, 0), 1) >= 0); break;
    case rmNearest: intf.Locate(AnsiString(), ValuesFrom(call, 0), 3); break;
    case rmSetRange:
      if (call.Watching()) return p.DisableWatch(), true;
      p.SetIntResult(intf.SetRangeScope(ValuesFrom(call, 0)));
      break;
    case rmResetRange: intf.ResetRange(); break;
    case rmSaveRange: intf.SaveRange(); break;
    case rmRestoreRange: intf.RestoreRange(); break;
    case rmFindRecord: p.SetIntResult(intf.Locate(call.TextParam(0), ValuesFrom(call, 1), 0)); break;
    default: return false;
  }
  return true;
}

// Members that read the layout and the counts.
bool GetLayout(TBuiltinCall& call, IRelation& intf) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case rmSector: SectorOf(call, intf); break;
    case rmOrder: call.SetTextResult(intf.Get_Order()); break;
    case rmRecordCount: p.SetIntResult(intf.Get_RecordCount()); break;
    case rmCount: p.SetIntResult(intf.Get_Count()); break;
    case rmSectorCount: p.SetIntResult(intf.Get_SectorCount()); break;
    case rmFilter: call.SetTextResult(intf.Get_Filter()); break;
    case rmRecordIndex: p.SetIntResult(intf.Get_RecordIndex()); break;
    case rmFirstIndex: p.SetIntResult(intf.GetFirstIndex()); break;
    case rmLastIndex: p.SetIntResult(intf.GetLastIndex()); break;
    case rmFilterState: p.SetIntResult(intf.Get_FilterState(plat::ToWordBool(call.IntParam(0) != 0))); break;
    case rmHandle: p.SetIntResult(static_cast<Int64>(reinterpret_cast<intptr_t>(intf.GetClassHandle()))); break;
    default: return false;
  }
  return true;
}

// Members that take or give records.
bool GetRecords(TBuiltinCall& call, TRelation& relation, IRelation& intf) {
  TProcessor& p = call.Processor;
  switch (call.Index) {
    case rmNewRecord:
      if (call.Watching()) return p.DisableWatch(), true;
      // A closed relation has no layout yet: its record would be too short.
      if (!relation.Active()) throw EWorkFlowError("Отношение \"" + relation.RelIdent() + "\" не открыто");
      p.SetPtrResult(NewScriptRecord(call, relation));
      break;
    case rmFreeRecord: FreeRecord(call, relation); break;
    case rmRecord: p.SetPtrResult(RecordAt(relation, call.IntParam(0))); break;
    case rmCurrent: p.SetPtrResult(CurrentRecordOf(&relation)); break;
    case rmTemp: p.SetPtrResult(intf.Get_TempBuffer()); break;
    case rmRecordID: {
      void* rec = RecordParam(call, 0, relation);
      // Without a record argument the current one is meant. An empty list has none either, and the
      // result is then 0.
      if (!rec) rec = CurrentRecordOf(&relation);
      p.SetIntResult(rec ? intf.Get_RecordID(rec) : 0);
      break;
    }
    case rmApply:
      if (void* rec = RecordParam(call, 0, relation))
        intf.ApplyRecord(rec, static_cast<Integer>(call.IntParam(1)), static_cast<Integer>(call.IntParam(2)));
      break;
    case rmCheckIn: CheckIn(call, relation, intf); break;
    case rmCheckOut: CheckOut(call, relation, intf); break;
    case rmFindByRecord: {
      void* rec = RecordParam(call, 0, relation);
      p.SetIntResult(rec ? intf.FindRecord(rec, static_cast<Integer>(call.IntParam(1)), 0) : -1);
      break;
    }
    case rmCompare: {
      void* first = RecordParam(call, 0, relation);
      void* second = RecordParam(call, 1, relation);
      if (!first || !second) return p.ClearResult(), true;
      p.SetIntResult(intf.CompareRecords(first, second, static_cast<Integer>(call.IntParam(2))));
      break;
    }
    case rmSaveToBuffer:
      // The buffer is the script's: a watch must leave it as it is.
      if (call.Watching()) return p.DisableWatch(), true;
      if (auto* buffer = static_cast<plat::TStream*>(CheckedParam(call, 0, &IsBufferObject)))
        PackData(&relation, buffer);
      break;
    case rmStatus:
    case rmLevel: {
      void* rec = RecordParam(call, 0, relation);
      if (!rec) return p.ClearResult(), true;
      p.SetIntResult(call.Index == rmStatus ? intf.Get_RecordStatus(rec) : intf.Get_RecordLevel(rec));
      break;
    }
    default: return false;
  }
  return true;
}

// These locks must outlast the call, unlike the one TRelationAccess gives back when the member is
// done. RelationGet therefore comes here before it takes that one.
bool GetBrackets(TBuiltinCall& call, IRelation& intf) {
  switch (call.Index) {
    case rmBeginRead: BeginScriptAccess(call, &intf, false); break;
    case rmEndRead: EndScriptAccess(call, &intf, false); break;
    case rmBeginWrite: BeginScriptAccess(call, &intf, true); break;
    case rmEndWrite: EndScriptAccess(call, &intf, true); break;
    default: return false;
  }
  return true;
}

// ---- storages

// The nested storage at path ("\" between names; empty: the root), or nil
// when a name on the way is missing. Storages passed on the way are freed.
std::unique_ptr<TStorage> WalkStorage(TStorage& root, const AnsiString& path) {
  // For A\B the first turn opens A from the root and sets start to 2, the second opens B from A
  // and ends the loop. A backslash at the end adds no further name. An empty path never enters the
  // loop and returns nil as well, so WithNested has to tell it from a missing name.
  std::unique_ptr<TStorage> current;
  size_t start = 0;
  while (start < path.size()) {
    const size_t slash = path.find('\\', start);
    const size_t end = slash == AnsiString::npos ? path.size() : slash;
    TStorage& from = current ? *current : root;
    std::unique_ptr<TStorage> next(from.OpenStorage(path.substr(start, end - start), false));
    if (!next) return nullptr;
    current = std::move(next);
    start = end + 1;
  }
  return current;
}

// Runs work on the storage at path of the open file; nil when missing.
template <class Work>
void WithNested(TFileStorage& file, const AnsiString& path, Work work) {
  file.Open();
  // Set up after Open, so a failed Open closes nothing. Declared before nested, so the nested
  // storage is destroyed first and the file closes last, also when work raises.
  struct TClose {
    TFileStorage& File;
    ~TClose() { File.Close(); }
  } close{file};
  TStorage* root = file.Storage();
  // Without a root work is not called at all, and for a missing path it is called with nil, so
  // callers set their result beforehand and test the storage.
  if (!root) return;
  std::unique_ptr<TStorage> nested = path.empty() ? nullptr : WalkStorage(*root, path);
  if (!path.empty() && !nested) return work(static_cast<TStorage*>(nullptr));
  work(nested ? nested.get() : root);
}

void CopyStream(TBuiltinCall& call, TFileStorage& file) {
  const AnsiString path = call.TextParam(0);
  const size_t slash = path.rfind('\\');
  // The last name is the stream and the rest its folder: A\B\S opens S in A\B, and a plain S is
  // looked up in the root.
  const AnsiString folder = slash == AnsiString::npos ? AnsiString() : path.substr(0, slash);
  const AnsiString name = slash == AnsiString::npos ? path : path.substr(slash + 1);
  call.Processor.SetPtrResult(nullptr);
  WithNested(file, folder, [&](TStorage* storage) {
    if (!storage) return;
    std::unique_ptr<TAxStream> stream(storage->OpenStream(name, true));
    if (!stream) return;
    const Int64 size = stream->Size();
    if (size > ScriptFileLimitBytes(call.Context))
      throw EWorkFlowError("Поток хранилища больше допустимого размера: " + path);
    // The script gets a copy because the stream comes from a storage that is closed when the work
    // ends, while the script may hold its buffer longer. The size was tested first, so an
    // oversized stream is refused before anything is copied.
    plat::TOwned<TClientStream> copy(plat::Construct<TClientStream>(plat::UnicodeString(), csmRead, nullptr));
    stream->SetPosition(0);
    if (size > 0) copy->CopyFrom(stream.get(), size);
    copy->SetPosition(0);
    ReturnOwned(call, copy.release());
  });
}

void ListSections(TBuiltinCall& call, TFileStorage& file) {
  auto* list = static_cast<TAnsiStrings*>(CheckedParam(call, 0, &IsListObject));
  WithNested(file, call.TextParam(1), [&](TStorage* storage) {
    if (storage) storage->GetSectionList(list);
  });
}

}  // namespace

bool StorageGlobalGet(TBuiltinCall& call) {
  if (call.Index != gpNewStorage) return false;
  if (call.Watching()) return call.Processor.DisableWatch(), true;
  // Only name and mode are set here; WithNested opens the file anew for each member. Until
  // release, the holder frees the object if resolving the path raises.
  plat::TOwned<TFileStorage> storage(plat::Construct<TFileStorage>(nullptr));
  storage->SetFileName(ServerPath(call.Context, call.TextParam(0)));
  storage->SetReadOnly(call.IntParam(1) != 0);
  ReturnOwned(call, storage.release());
  return true;
}

bool RelationGet(TBuiltinCall& call) {
  if (call.Index < rmNewRecord || call.Index > rmHandle) return false;
  const TScriptRelation relation = ScriptRelationOf(call.Object());
  if (!relation.Relation) {
    // With no relation both ends are reported as reached, so a script loop that runs until one of
    // them stops at once.
    if (call.Index == rmBof || call.Index == rmEof) call.Processor.SetBoolRes(true);
    else call.Processor.ClearResult();
    return true;
  }
  if (GetBrackets(call, *relation.Intf)) return true;
  TRelationAccess access(relation.Intf, ChangesRelation(call.Index));
  // Each helper returns false for a member it has no case for, and only then is the next one
  // asked.
  if (!GetCursor(call, *relation.Intf) && !GetLayout(call, *relation.Intf) &&
      !GetRecords(call, *relation.Relation, *relation.Intf))
    call.Processor.ClearResult();
  return true;
}

bool RelationSet(TBuiltinCall& call) {
  const TScriptRelation relation = ScriptRelationOf(call.Object());
  if (!relation.Relation) return true;
  TProcessor& p = call.Processor;
  // Taken before the switch and held until the return, so reading the assigned value, checking a
  // record and changing it happen under one write lock.
  TRelationAccess access(relation.Intf, true);
  IRelation& intf = *relation.Intf;
  switch (call.Index) {
    case rmOrder: intf.Set_Order(call.AssignedText()); break;
    case rmTemp: SetTemp(call, *relation.Relation); break;
    case rmFilter: intf.Set_Filter(call.AssignedText()); break;
    case rmRecordIndex: intf.Set_RecordIndex(static_cast<Integer>(p.IntResult())); break;
    case rmStatus:
      // A record that is nil is passed over without an error; an address that is no record of this
      // relation is already refused by RecordParam.
      if (void* rec = RecordParam(call, 0, *relation.Relation)) intf.Set_RecordStatus(rec, static_cast<Integer>(p.IntResult()));
      break;
    case rmLevel:
      if (void* rec = RecordParam(call, 0, *relation.Relation)) intf.Set_RecordLevel(rec, static_cast<Integer>(p.IntResult()));
      break;
    case rmFilterState:
      intf.Set_FilterState(plat::ToWordBool(call.IntParam(0) != 0), static_cast<Integer>(p.IntResult()));
      break;
    default: break;
  }
  return true;
}

bool IsStorageObject(const TLiveObject& object) { return dynamic_cast<TFileStorage*>(object.Obj) != nullptr; }

bool StorageGet(TBuiltinCall& call) {
  auto* file = call.As<TFileStorage>();
  if (!file) return call.Processor.ClearResult(), true;
  switch (call.Index) {
    case smNewBuffer:
      // The copy would be a new object for the run, so a watch does not get one; listing the
      // sections below has no such stop.
      if (call.Watching()) return call.Processor.DisableWatch(), true;
      CopyStream(call, *file);
      break;
    case smSections: ListSections(call, *file); break;
    default: call.Processor.ClearResult(); break;
  }
  return true;
}

}  // namespace qrv::abl
