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

class TDataCursor : public plat::TObject {
 public:
  // Takes the data manager's read lock until destruction.
  explicit TDataCursor(TDataManager* dataMan);
  ~TDataCursor() override;

  // The order-field range; callers call First afterwards.
  void SetRange(TConstValues startValues, TConstValues endValues);
  void First() { FRecordIndex = FFirstRecord - 1; }
  void Last() { FRecordIndex = FLastRecord + 1; }
  void Next();
  void Prior();
  bool Bof() const { return RecordCount() <= 0 || FRecordIndex < FFirstRecord; }
  bool Eof() const { return RecordCount() <= 0 || FRecordIndex > FLastRecord; }
  Integer RecordCount() const { return FLastRecord - FFirstRecord + 1; }
  Integer RecordIndex() const { return FRecordIndex; }
  // The record at the position clamped into the range; nil outside the data.
  bool GetRecord(void*& buffer) const;
  Integer GetFieldAsInteger(TDataField* field) const;

 private:
  TDataManager* FDataMan = nullptr;  // not owned
  Integer FFirstRecord = 0;
  Integer FLastRecord = -1;
  Integer FRecordIndex = 0;
};

// The walk shared by the script cursors: position -1 is before the first
// record, RecordCount after the last.
class TCursorWalk {
 public:
  void First() { FRecordIndex = -1; }
  void Last(Integer count) { FRecordIndex = count; }
  void Next(Integer count);
  void Prior(Integer count);
  static bool Bof(Integer count, Integer index) { return count <= 0 || index < 0; }
  static bool Eof(Integer count, Integer index) { return count <= 0 || index >= count; }
  Integer Clamped(Integer count) const;
  Integer Position() const { return FRecordIndex; }
  void MoveTo(Integer index) { FRecordIndex = index; }

 private:
  Integer FRecordIndex = -1;
};

class TCursorImage : public TBookImage {
 public:
  explicit TCursorImage(plat::TComponent* owner = nullptr);

  TItems* Selection() const { return FSelection.get(); }
  Integer RecordCount() const;
  Integer RecordIndex() const { return FWalk.Clamped(RecordCount()); }
  NativeInt CurrentKey() const;
  void SetCurrentKey(NativeInt value);
  bool Eof() const { return TCursorWalk::Eof(RecordCount(), FWalk.Position()); }
  bool Bof() const { return TCursorWalk::Bof(RecordCount(), FWalk.Position()); }
  void First() { FWalk.First(); }
  void Last() { FWalk.Last(RecordCount()); }
  void Next() { FWalk.Next(RecordCount()); }
  void Prior() { FWalk.Prior(RecordCount()); }
  bool IsSelected() const;
  void SelectAll();
  // "all" (any case) selects every record, else a comma list of keys.
  void ChangeSelection(const AnsiString& value);

 private:
  NativeInt KeyAt(Integer index) const;

  TCursorWalk FWalk;
  plat::TOwned<TItems> FSelection;
};

class TCursorDataMan : public TDataManager {
 public:
  explicit TCursorDataMan(plat::TComponent* owner = nullptr) : TDataManager(owner) {}

  Integer RecordIndex() const { return FWalk.Clamped(RecordCount()); }
  NativeInt CurrentKey() const;
  void SetCurrentKey(NativeInt value);
  bool Eof() const { return TCursorWalk::Eof(RecordCount(), FWalk.Position()); }
  bool Bof() const { return TCursorWalk::Bof(RecordCount(), FWalk.Position()); }
  void First() { FWalk.First(); }
  void Last() { FWalk.Last(RecordCount()); }
  void Next() { FWalk.Next(RecordCount()); }
  void Prior() { FWalk.Prior(RecordCount()); }

 private:
  NativeInt KeyAt(Integer index) const;

  TCursorWalk FWalk;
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
