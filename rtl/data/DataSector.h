// TDataSector: the sector of a data list, reading and writing its value in
// the relation's current record and reachable through ISector. TCalcSector:
// the calculated sector whose value lives in the calc record the relation
// supplies for a record, or comes from handlers.
#pragma once
#include "SectorsX.h"
#include "Sectors.h"

#include <functional>

namespace qrv {

class TDataSector : public TSector, public ISector {
 public:
  explicit TDataSector(plat::TCollection* collection = nullptr) : TSector(collection) {}

  // The interface reference count is only counted: the relation owns the
  // sector, so releasing the last reference frees nothing.
  plat::HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  Integer _AddRef() override { return ++FRefCount; }
  Integer _Release() override { return --FRefCount; }
  Integer RefCount() const { return FRefCount.load(); }
  bool GetInterface(const TGUID& iid, void** obj) override;

  // The relation's current record (none for a plain relation).
  void* Current() const;

  AnsiString AsString() { return GetBufString(Current()); }
  void SetAsString(const AnsiString& v) { SetBufString(Current(), v); }
  UnicodeString AsWideStr() { return GetBufWideStr(Current()); }
  void SetAsWideStr(const UnicodeString& v) { SetBufWideStr(Current(), v); }
  Integer AsInteger() { return GetBufInteger(Current()); }
  void SetAsInteger(Integer v) { SetBufInteger(Current(), v); }
  Int64 AsInt64() { return GetBufInt64(Current()); }
  void SetAsInt64(Int64 v) { SetBufInt64(Current(), v); }
  double AsFloat() { return GetBufFloat(Current()); }
  void SetAsFloat(double v) { SetBufFloat(Current(), v); }
  WordBool AsBoolean() { return plat::ToWordBool(GetBufBoolean(Current())); }
  void SetAsBoolean(WordBool v) { SetBufBoolean(Current(), v); }
  Pointer AsPointer() { return GetBufPointer(Current()); }
  void SetAsPointer(Pointer v) { SetBufPointer(Current(), v); }
  TVariant Value() { return GetBufVariant(Current()); }
  void SetValue(const TVariant& v) { SetBufVariant(Current(), v); }
  void AssignValue(const TConstValue& v) { AssignBufValue(Current(), v); }
  bool GetStatus(Byte flags) { return GetBufStatus(Current(), flags); }
  void SetStatus(Byte flags, bool value) { SetBufStatus(Current(), flags, value); }
  // The raw value of the current record (Data()/SetData() are the user pointer).
  bool GetData(void* data) { return GetBufData(Current(), data); }
  void SetRawData(const void* data) { SetBufData(Current(), data); }

  using TSector::BufClear;
  using TSector::BufIsNull;

  // ---- ISector
  AnsiString Get_Name() override { return Name(); }
  Pointer Get_Data() override { return TSector::Data(); }
  void Set_Data(Pointer value) override { TSector::SetData(value); }
  Integer Get_DataSize() override { return Size(); }
  Integer Get_DataType() override { return DataType(); }
  Integer Get_AsInteger() override { return AsInteger(); }
  void Set_AsInteger(Integer value) override { SetAsInteger(value); }
  Int64 Get_AsInt64() override { return AsInt64(); }
  void Set_AsInt64(Int64 value) override { SetAsInt64(value); }
  AnsiString Get_AsString() override { return AsString(); }
  void Set_AsString(const AnsiString& value) override { SetAsString(value); }
  plat::WideString Get_AsWideStr() override { return AsWideStr(); }
  void Set_AsWideStr(const plat::WideString& value) override { SetAsWideStr(value); }
  double Get_AsFloat() override { return AsFloat(); }
  void Set_AsFloat(double value) override { SetAsFloat(value); }
  WordBool Get_AsBoolean() override { return AsBoolean(); }
  void Set_AsBoolean(WordBool value) override { SetAsBoolean(value); }
  Pointer Get_AsPointer() override { return AsPointer(); }
  void Set_AsPointer(Pointer value) override { SetAsPointer(value); }
  const char* Get_AsAnsiChars() override { return GetBufAnsiChar(Current()); }
  void Set_AsAnsiChars(const char* value) override { SetBufAnsiChar(Current(), value); }
  Integer Get_BufInteger(Pointer buffer) override { return GetBufInteger(buffer); }
  void Set_BufInteger(Pointer buffer, Integer value) override { SetBufInteger(buffer, value); }
  Int64 Get_BufInt64(Pointer buffer) override { return GetBufInt64(buffer); }
  void Set_BufInt64(Pointer buffer, Int64 value) override { SetBufInt64(buffer, value); }
  AnsiString Get_BufString(Pointer buffer) override { return GetBufString(buffer); }
  void Set_BufString(Pointer buffer, const AnsiString& value) override { SetBufString(buffer, value); }
  plat::WideString Get_BufWideStr(Pointer buffer) override { return GetBufWideStr(buffer); }
  void Set_BufWideStr(Pointer buffer, const plat::WideString& value) override { SetBufWideStr(buffer, value); }
  double Get_BufFloat(Pointer buffer) override { return GetBufFloat(buffer); }
  void Set_BufFloat(Pointer buffer, double value) override { SetBufFloat(buffer, value); }
  Pointer Get_BufPointer(Pointer buffer) override { return GetBufPointer(buffer); }
  void Set_BufPointer(Pointer buffer, Pointer value) override { SetBufPointer(buffer, value); }
  WordBool Get_BufBoolean(Pointer buffer) override { return plat::ToWordBool(GetBufBoolean(buffer)); }
  void Set_BufBoolean(Pointer buffer, WordBool value) override { SetBufBoolean(buffer, value); }
  const char* Get_BufAnsiChars(Pointer buffer) override { return GetBufAnsiChar(buffer); }
  void Set_BufAnsiChars(Pointer buffer, const char* value) override { SetBufAnsiChar(buffer, value); }
  WordBool IsNull() override { return TSector::BufIsNull(Current()); }
  WordBool BufIsNull(Pointer buffer) override { return TSector::BufIsNull(buffer); }
  void Clear() override { TSector::BufClear(Current()); }
  void BufClear(Pointer buffer) override { TSector::BufClear(buffer); }
  plat::TObject* GetClassHandle() override { return this; }
  Integer Get_Tag() override { return Tag(); }
  void Set_Tag(Integer value) override { SetTag(value); }
};

using TGetDataProc = std::function<bool(TSector* sector, const void* recBuf, void* buffer)>;
using TSetDataProc = std::function<void(TSector* sector, void* recBuf, const void* buffer)>;

class TCalcSector : public TDataSector {
 public:
  explicit TCalcSector(plat::TCollection* collection = nullptr) : TDataSector(collection) {
    FSharedSlot = true;
    FPlainSlot = false;
  }

  TGetDataProc OnGetData;
  TSetDataProc OnSetData;

  bool GetBufStatus(const void* buffer, Byte flags) override;
  void SetBufStatus(void* buffer, Byte flags, bool value) override;
  bool GetBufData(const void* recBuf, void* data) override;
  void SetBufData(void* recBuf, const void* data) override;
  WordBool BufIsNull(const void* buffer) override;
  const char* GetBufAnsiChar(const void* buffer) override;
  using TDataSector::BufIsNull;
};

}  // namespace qrv
