// Record-by-record walks over a data manager or over one client's data
// image, for module code and for scripts.
//
// TDataCursor is the light form for module code: it keeps the data
// manager's read lock for its whole life, so it must be short-lived.
// TCursorImage and TCursorDataMan are the objects scripts hold as cursor
// variables; they belong to one session's context and take no locks. The
// free routines declare the cursor methods to the script name space and
// carry out their calls. TBitMask is a 32-bit flag set with the counting
// and text helpers modules use for set-valued settings.
#pragma once
#include "BookImages.h"
#include "DataMan.h"
#include "PrjObjects.h"
#include "ScriptNames.h"

namespace qrv {

struct TBitMask {
  Integer BitMask = 0;

  bool Bit(Integer i) const;
  void SetBit(Integer i, bool value);
  Integer Count() const;
  Integer CountInRange(Integer a, Integer b) const;
  Integer Range(Integer a, Integer b) const;
  Integer RangeValue(Integer shift, Integer b) const;
  void SetRange(Integer a, Integer b, Integer value);
  void SetRangeValue(Integer shift, Integer b, Integer value);
  // 0 without bits, the bit number for exactly one, -1 for several.
  Integer SingleValue() const;
  // Refills list with the value of each set bit, in rising order.
  void GetValues(plat::TList* list) const;
  // The names at the positions of the set bits, ", " joined.
  AnsiString Text(const TAnsiStrings* names) const;
  // The names whose attached object shares a bit with the mask.
  AnsiString ObjText(const TAnsiStrings* names) const;
  // The names of "name=hex" lines whose value shares a bit with the mask.
  AnsiString MappedText(const TAnsiStrings* map) const;
};

// The records a cursor walks, by position: First..Last, none when Last is
// below First.
struct TRecordBounds {
  Integer First = 0;
  Integer Last = -1;

  Integer Count() const { return Last - First + 1; }
  bool Empty() const { return Last < First; }
};

// A position over a cursor's records. One step before the first record is
// the beginning, one past the last the end. The beginning still reads as
// the first record, so Next from there lands on the second: callers read a
// record before they step to the next one.
class TCursorWalk {
 public:
  void First(TRecordBounds b) { FRecordIndex = b.First - 1; }
  void Last(TRecordBounds b) { FRecordIndex = b.Last + 1; }
  void Next(TRecordBounds b);
  void Prior(TRecordBounds b);
  bool Bof(TRecordBounds b) const { return b.Empty() || FRecordIndex < b.First; }
  bool Eof(TRecordBounds b) const { return b.Empty() || FRecordIndex > b.Last; }
  // The position pulled into the bounds; their First when they hold nothing.
  Integer Clamped(TRecordBounds b) const;
  Integer Position() const { return FRecordIndex; }
  void MoveTo(Integer index) { FRecordIndex = index; }

 private:
  Integer FRecordIndex = -1;
};

// The moves every cursor offers. C derives from TCursorMoves<C> and gives
// the bounds of its records by WalkBounds(), asked again at each move since
// a script cursor's data can be reloaded between two calls.
template <class C>
class TCursorMoves {
 public:
  void First() { FWalk.First(Bounds()); }
  void Last() { FWalk.Last(Bounds()); }
  void Next() { FWalk.Next(Bounds()); }
  void Prior() { FWalk.Prior(Bounds()); }
  bool Bof() const { return FWalk.Bof(Bounds()); }
  bool Eof() const { return FWalk.Eof(Bounds()); }

 protected:
  TCursorWalk FWalk;

 private:
  TRecordBounds Bounds() const { return static_cast<const C&>(*this).WalkBounds(); }
};

class TDataCursor : public plat::TObject, public TCursorMoves<TDataCursor> {
 public:
  // Takes the data manager's read lock until destruction.
  explicit TDataCursor(TDataManager* dataMan);
  ~TDataCursor() override;

  // The order-field range; callers call First afterwards.
  void SetRange(TConstValues startValues, TConstValues endValues);
  Integer RecordCount() const { return FBounds.Count(); }
  Integer RecordIndex() const { return FWalk.Position(); }
  // The record at the position clamped into the range; nil outside the data.
  bool GetRecord(void*& buffer) const;
  Integer GetFieldAsInteger(TDataField* field) const;

 private:
  friend class TCursorMoves<TDataCursor>;
  TRecordBounds WalkBounds() const { return FBounds; }

  TDataManager* FDataMan = nullptr;  // not owned
  TRecordBounds FBounds;
};

// The cursors scripts hold: records 0..RecordCount-1 of C, each known by
// the key C::KeyAt reads from it, so a script can come back to a record by
// its key after the walk has moved on.
template <class C>
class TKeyedCursor : public TCursorMoves<C> {
 public:
  // The position clamped onto a record (0 without records).
  Integer RecordIndex() const { return this->FWalk.Clamped(WalkBounds()); }
  NativeInt CurrentKey() const { return Self().KeyAt(RecordIndex()); }
  // Moves onto the first record with the key; an unknown key leaves the position.
  void SetCurrentKey(NativeInt value) {
    for (Integer i = 0; i < Self().RecordCount(); ++i)
      if (Self().KeyAt(i) == value) return this->FWalk.MoveTo(i);
  }
  TRecordBounds WalkBounds() const { return {0, Self().RecordCount() - 1}; }

 private:
  const C& Self() const { return static_cast<const C&>(*this); }
};

class TCursorImage : public TBookImage, public TKeyedCursor<TCursorImage> {
 public:
  explicit TCursorImage(plat::TComponent* owner = nullptr);

  TItems* Selection() const { return FSelection.get(); }
  Integer RecordCount() const;
  bool IsSelected() const;
  void SelectAll();
  // "all" (any case) selects every record, else a comma list of keys.
  void ChangeSelection(const AnsiString& value);

 private:
  friend class TKeyedCursor<TCursorImage>;
  NativeInt KeyAt(Integer index) const;

  plat::TOwned<TItems> FSelection;
};

class TCursorDataMan : public TDataManager, public TKeyedCursor<TCursorDataMan> {
 public:
  explicit TCursorDataMan(plat::TComponent* owner = nullptr) : TDataManager(owner) {}

 private:
  friend class TKeyedCursor<TCursorDataMan>;
  NativeInt KeyAt(Integer index) const;
};

// Method numbers of a cursor type are its Index + n; the type itself is
// declared under Index + 0x10000.
void MapDataManCursorMethods(const AnsiString& typeName, const TMapTypeProc& mapType, const TMapIdentProc& mapIdent,
                             const TParamsProc& params, const TMapPRMProc& prm, Integer index, Integer inhObj,
                             Integer currentType);
bool GetCursorImageResult(IProcessor* processor, Integer objType, Integer index);
bool GetCursorDataManResult(IProcessor* processor, Integer objType, Integer index);
// Nothing of a cursor can be assigned.
bool SetCursorImageResult(IProcessor* processor, Integer objType, Integer index);
bool SetCursorDataManResult(IProcessor* processor, Integer objType, Integer index);

// A field of fieldClass (a TDataField class) added to dataMan at run time.
// A non-zero objType goes to the field's Tag; a parameter-object field
// takes it as its own type instead, with guid as its module, and it and a
// project-type field (which also takes guid) get the session's project.
TDataField* CreateDataField(TClientContext* context, TDataManager* dataMan, const plat::TClassInfo& fieldClass,
                            const AnsiString& fieldName, Integer size, Integer objType, const TGUID& guid);

}  // namespace qrv
