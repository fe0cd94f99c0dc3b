// Field kinds that modules place on their data managers. The plain kinds
// only fix the storage type; the others map the stored number to what a
// user reads and types, in both directions: yes/no words, escaped multi-line text,
// day numbers, date-times, money and quantities in their fixed units, rates
// in hundredths, and integer values whose text comes from elsewhere: a pick
// list, the string store, a reference book, the configuration's table of
// class references, an object of another module, or a parameter value.
//
// Every kind that reads texts clears the field for an empty text. No kind
// raises an error of its own and none keeps per-call state, so readers of
// a shared data manager may use one field at once. A service that cannot be
// reached gives an empty text, 0, or -1 where that keeps the stored value.
#pragma once
#include "DataFields.h"
#include "ParamObjects.h"
#include "ParamServicesX.h"

#include <functional>
#include <mutex>

namespace qrv {

class TIntegerDataField : public TDataField {
 public:
  explicit TIntegerDataField(plat::TComponent* owner = nullptr);
};

class TSmallIntDataField : public TDataField {
 public:
  explicit TSmallIntDataField(plat::TComponent* owner = nullptr);
};

class TAutoIncDataField : public TDataField {
 public:
  explicit TAutoIncDataField(plat::TComponent* owner = nullptr);
};

class TFloatDataField : public TDataField {
 public:
  explicit TFloatDataField(plat::TComponent* owner = nullptr);
};

class TStringDataField : public TDataField {
 public:
  explicit TStringDataField(plat::TComponent* owner = nullptr);
};

// "Да" / "Нет" over a small integer.
class TWordBoolField : public TDataField {
 public:
  explicit TWordBoolField(plat::TComponent* owner = nullptr);
  AnsiString GetDataText(const void* buffer, TSessionContext* context, bool displayText) override;
  void SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) override;
};

// Line breaks travel escaped in edit texts.
class TBlobDataField : public TDataField {
 public:
  explicit TBlobDataField(plat::TComponent* owner = nullptr);
  AnsiString GetDataText(const void* buffer, TSessionContext* context, bool displayText) override;
  void SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) override;
};

class TSlashField : public TStringDataField {
 public:
  using TStringDataField::TStringDataField;
  AnsiString GetDataText(const void* buffer, TSessionContext* context, bool displayText) override;
  void SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) override;
};

// The class of the script utility module, whose date objects (type 2400)
// give the parameters of a day number.
constexpr TGUID SystemClass_ABLLib = "{42B8EC11-7E3A-11D4-B5EF-0001029B5254}"_guid;

// A day number; typed years far from today fall back to the current year.
// Sorted by a parameter of the date object when the sort key names one.
class TIntDateField : public TIntegerDataField {
 public:
  using TIntegerDataField::TIntegerDataField;
  bool IsDate() override { return true; }
  Integer CompareRecords(const void* rec1, const void* rec2, PDataCompareInfo info,
                         TFieldCompareCache* cache) override;
  AnsiString GetCachedText(NativeInt objRef, PDataCompareInfo info, TFieldCompareCache* cache) override;
  AnsiString GetDataText(const void* buffer, TSessionContext* context, bool displayText) override;
  void SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) override;
};

// Rates in hundredths, or a compact float of scale 100.
class TIntegerRateField : public TIntegerDataField {
 public:
  using TIntegerDataField::TIntegerDataField;
  bool AsCompactFloat() const { return FAsCompactFloat; }
  void SetAsCompactFloat(bool value) { FAsCompactFloat = value; }
  double IntValToFloat(Integer value) const;
  Integer FloatToIntVal(double value) const;
  AnsiString GetAsAnsiStr(const void* buffer) override;
  void SetAsAnsiStr(void* buffer, const AnsiString& value) override;
  double GetAsFloat(const void* buffer) override;
  void SetAsFloat(void* buffer, double value) override;

 private:
  bool FAsCompactFloat = false;
};

// A date-time kept in a float.
class TSimpleTimeField : public TFloatDataField {
 public:
  explicit TSimpleTimeField(plat::TComponent* owner = nullptr);
  bool IsDate() override { return true; }
  AnsiString GetDataText(const void* buffer, TSessionContext* context, bool displayText) override;
  void SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) override;
};

class TTimeDataField : public TFloatDataField {
 public:
  explicit TTimeDataField(plat::TComponent* owner = nullptr);
  AnsiString GetDataText(const void* buffer, TSessionContext* context, bool displayText) override;
  void SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) override;
};

class TUnitFloatField : public TFloatDataField {
 public:
  using TFloatDataField::TFloatDataField;
  bool ExactValue() const { return FExactValue; }
  void SetExactValue(bool value) { FExactValue = value; }

 private:
  bool FExactValue = false;
};

// Money kept in hundredths.
class TUnitMoneyField : public TUnitFloatField {
 public:
  using TUnitFloatField::TUnitFloatField;
  AnsiString GetDataText(const void* buffer, TSessionContext* context, bool displayText) override;
  void SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) override;
  void GetFieldText(const void* buffer, TSessionContext* context, TText& text, bool displayText) override;
};

// Quantities kept in ten-thousandths, shown with three fraction digits.
class TUnitQuantityField : public TUnitFloatField {
 public:
  using TUnitFloatField::TUnitFloatField;
  AnsiString GetDataText(const void* buffer, TSessionContext* context, bool displayText) override;
  void SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) override;
  void GetFieldText(const void* buffer, TSessionContext* context, TText& text, bool displayText) override;
};

// An integer whose text comes from a conversion of its own: mostly an ID
// that another service of the configuration resolves. The field reaches
// those services through its project: set from outside, or found on first
// use through the module that owns the field.
//
// Lazily obtained interfaces (the project here, a store, book or
// configurator in the kinds below) are published under the field's own
// lock, since readers of a shared data manager may use the field at once;
// each call works on its own counted copy.
class TIntValueField : public TIntegerDataField {
 public:
  using TIntegerDataField::TIntegerDataField;
  bool IsClsValue() const { return FIsClsValue; }
  void SetIsClsValue(bool value) { FIsClsValue = value; }
  TComPtr<IInterface> Project();
  // A non-empty project recomputes the derived settings.
  void SetProject(IInterface* value);
  bool CheckInterface(const TGUID& iid, void** obj);
  template <class I>
  bool CheckInterface(TComPtr<I>& out) {
    out.Reset();
    return CheckInterface(I::IID, out.PPV());
  }

  virtual Integer GetUsedDate(const void* buffer) { return 0; }
  virtual void InitFieldParams() {}
  // Flags: a name-form code or -1; usedDate 0 for today.
  virtual AnsiString StringFromID(Integer id, TSessionContext* context, Integer flags, Integer usedDate) {
    return AnsiString();
  }
  // -1 keeps the stored value.
  virtual Integer IDFromString(const AnsiString& text, TSessionContext* context) { return 0; }
  virtual void ListOfValues(TAnsiStrings* list, const void* buffer, TSessionContext* context) {}

  // By stored number for class values sorted plainly; else by text.
  Integer CompareRecords(const void* rec1, const void* rec2, PDataCompareInfo info,
                         TFieldCompareCache* cache) override;
  AnsiString GetCachedText(NativeInt objRef, PDataCompareInfo info, TFieldCompareCache* cache) override;
  AnsiString GetDataText(const void* buffer, TSessionContext* context, bool displayText) override;
  void SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) override;

 protected:
  // The cache's text of (objRef, info), computed and added on a miss. A
  // template: sorting calls it for every comparison, so no wrapper is built.
  template <class F>
  AnsiString CachedText(NativeInt objRef, PDataCompareInfo info, TFieldCompareCache* cache, F compute) {
    const void* key = reinterpret_cast<const void*>(objRef);
    AnsiString text;
    if (cache && cache->GetText(key, info, text)) return text;
    text = compute();
    if (cache) cache->AddText(key, info, text);
    return text;
  }
  Integer CompareTexts(const void* rec1, const void* rec2, PDataCompareInfo info, TFieldCompareCache* cache,
                       bool natural);
  // A cached interface of a kind below: found (by find, or through the
  // project by iid) on first use and kept until Drop.
  template <class I, class F>
  TComPtr<I> CachedBy(TComPtr<I>& slot, F find) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (slot) return slot;
    }
    TComPtr<I> found = find();
    if (!found) return found;
    std::lock_guard<std::mutex> lock(FLock);
    if (!slot) slot = found;
    return slot;
  }
  template <class I>
  TComPtr<I> Cached(TComPtr<I>& slot, const TGUID& iid) {
    return CachedBy(slot, [&] {
      TComPtr<I> found;
      CheckInterface(iid, found.PPV());
      return found;
    });
  }
  template <class I>
  void Drop(TComPtr<I>& slot) {
    TComPtr<I> old;
    std::lock_guard<std::mutex> lock(FLock);
    std::swap(old, slot);
  }

 private:
  TComPtr<IInterface> ProjectOfOwner() const;
  std::mutex FLock;
  TComPtr<IInterface> FProject;
  bool FIsClsValue = false;
};

// An item index of a pick list, or with MultiValues a bit set of items
// (an item's object, when not 0, names its bit).
class TListField : public TIntValueField {
 public:
  using TIntValueField::TIntValueField;
  ~TListField() override;
  TAnsiStrings* PickList();
  // A non-empty list is copied, lines and objects; nil or empty drops it.
  void SetPickList(const TAnsiStrings* value);
  bool HasPickList() const { return FPickList != nullptr; }
  bool MultiValues() const { return FMultiValues; }
  void SetMultiValues(bool value) { FMultiValues = value; }

  AnsiString StringFromID(Integer id, TSessionContext* context, Integer flags, Integer usedDate) override;
  Integer IDFromString(const AnsiString& text, TSessionContext* context) override;
  void GetFieldInfo(TXMLNodes* info) override;

 private:
  Integer BitOf(Integer item) const;
  TAnsiStrings* FPickList = nullptr;
  bool FMultiValues = false;
};

// ---- kinds that resolve their value through a service of the configuration

// An ID of the string store: the system store, or the configuration's own
// resources with ServerID 1.
class TResourceField : public TIntValueField {
 public:
  using TIntValueField::TIntValueField;
  Integer ServerID() const { return FServerID; }
  // Another store drops the cached one.
  void SetServerID(Integer value);
  // Nil when the project offers no store.
  TComPtr<IStringManager> Manager();
  void BindSector(TDataManager* dataMan, bool bind) override;

 private:
  Integer FServerID = 0;
  TComPtr<IStringManager> FManager;
};

// The length classes of interned strings.
enum TIntStrValueType : Byte { isvt008, isvt016, isvt032, isvt064, isvt128, isvt256 };
// The longest text of each class, for sizing text columns.
extern const Integer RefStringSizes[isvt256 + 1];

class TRefStringField : public TResourceField {
 public:
  using TResourceField::TResourceField;
  TIntStrValueType ValueType() const { return FValueType; }
  void SetValueType(TIntStrValueType value) { FValueType = value; }
  AnsiString StringFromID(Integer id, TSessionContext* context, Integer flags, Integer usedDate) override;
  Integer IDFromString(const AnsiString& text, TSessionContext* context) override;

 private:
  TIntStrValueType FValueType = isvt064;
};

class TRefFloatField : public TResourceField {
 public:
  using TResourceField::TResourceField;
  AnsiString StringFromID(Integer id, TSessionContext* context, Integer flags, Integer usedDate) override;
  Integer IDFromString(const AnsiString& text, TSessionContext* context) override;
};

// Translates between a reference book's own ID and the stored value.
using TMixKeyFunc = std::function<Integer(Integer key)>;

// An entry of the reference book named BookName.
class THandBookField : public TIntValueField {
 public:
  explicit THandBookField(plat::TComponent* owner = nullptr);
  const AnsiString& BookName() const { return FBookName; }
  void SetBookName(const AnsiString& value) { FBookName = value; }
  // Nil when no book of that name is reachable.
  TComPtr<IHandBook> HandBook();
  // The book's own ID; 3 without a book.
  Integer HandBookID();
  Integer IDFromName(const AnsiString& text);
  // An absent procedure restores the identity.
  void SetMixProcs(TMixKeyFunc decode, TMixKeyFunc encode);
  Integer EncodeKey(Integer key) const { return FEncode(key); }
  Integer DecodeKey(Integer key) const { return FDecode(key); }
  // The book's entries matching wild, objects encoded; false without a book or list.
  bool MatchList(TAnsiStrings* list, const AnsiString& wild, bool fromStart);

  void BindSector(TDataManager* dataMan, bool bind) override;
  AnsiString StringFromID(Integer id, TSessionContext* context, Integer flags, Integer usedDate) override;
  Integer IDFromString(const AnsiString& text, TSessionContext* context) override;
  void ListOfValues(TAnsiStrings* list, const void* buffer, TSessionContext* context) override;

 private:
  AnsiString FBookName;
  TComPtr<IHandBook> FHandBook;
  TMixKeyFunc FEncode;
  TMixKeyFunc FDecode;
};

// The configuration's reference number of a GUID, shown as GUID text.
class TRefGUIDField : public TIntValueField {
 public:
  using TIntValueField::TIntValueField;
  void BindSector(TDataManager* dataMan, bool bind) override;
  AnsiString StringFromID(Integer id, TSessionContext* context, Integer flags, Integer usedDate) override;
  Integer IDFromString(const AnsiString& text, TSessionContext* context) override;

 private:
  TComPtr<IConfigurator> FConfigurator;
};

// Lets the owner pick another module or object type for one record.
using TCheckObjInfoEvent = std::function<void(TDataField* Sender, const void* Buffer, TSessionContext* Context,
                                              TGUID& GUID, Integer& ObjType)>;

// An object of an object type (the component's Tag) of the module whose
// class is GUID; that module gives the texts and values.
class TPrjTypeField : public TIntValueField {
 public:
  using TIntValueField::TIntValueField;
  // Own descriptors, so a field of the kind can be made from its class.
  static const plat::TClassInfo& ClassInfo();
  const plat::TClassInfo& ClassType() const override { return ClassInfo(); }
  TObjectNameFlag ObjectNameFlag() const { return FObjectNameFlag; }
  void SetObjectNameFlag(TObjectNameFlag value) { FObjectNameFlag = value; }
  const TGUID& GUID() const { return FGUID; }
  void SetGUID(const TGUID& value) { FGUID = value; }
  AnsiString StrGUID() const;
  // An empty text sets the empty GUID.
  void SetStrGUID(const AnsiString& value);
  // Kept for the owner; the kind itself does not read them.
  TDataField* CLSIDField() const { return FCLSIDField; }
  void SetCLSIDField(TDataField* value) { FCLSIDField = value; }
  TDataField* ObjTypeField() const { return FObjTypeField; }
  void SetObjTypeField(TDataField* value) { FObjTypeField = value; }
  TCheckObjInfoEvent OnCheckObjectInfo;

  // The owning module's options of the type; 0 when it is not reachable.
  Integer ObjectOptions();
  // The module and type of a record (or of the field without one).
  bool CheckModuleAndType(const void* buffer, TSessionContext* context, TComPtr<IProjectModule>& module,
                          Integer& objType);

  AnsiString GetCachedText(NativeInt objRef, PDataCompareInfo info, TFieldCompareCache* cache) override;
  bool IsDate() override;
  AnsiString GetDataText(const void* buffer, TSessionContext* context, bool displayText) override;
  void SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) override;
  void InitFieldParams() override;
  AnsiString StringFromID(Integer id, TSessionContext* context, Integer flags, Integer usedDate) override;
  Integer IDFromString(const AnsiString& text, TSessionContext* context) override;
  void ListOfValues(TAnsiStrings* list, const void* buffer, TSessionContext* context) override;

 private:
  TObjectNameFlag FObjectNameFlag = onfFullName;
  TGUID FGUID{};
  TDataField* FCLSIDField = nullptr;
  TDataField* FObjTypeField = nullptr;
};

// Lets the owner change the description of one record's value.
using TCheckParamObjectInfoEvent =
    std::function<void(TDataField* Sender, const void* Buffer, TSessionContext* Context, TParamObjectInfo& Info)>;

enum TSortParamType : Byte { sptString, sptInteger, sptFloat, sptNatural };

// A parameter value of any parameter data type (ParamObjType), shown and
// parsed by the parameter-object toolbox.
class TParamObjectField : public TIntValueField {
 public:
  explicit TParamObjectField(plat::TComponent* owner = nullptr);
  ~TParamObjectField() override;
  static const plat::TClassInfo& ClassInfo();
  const plat::TClassInfo& ClassType() const override { return ClassInfo(); }
  // The CLSID text of the owning module, or a reference book's name.
  const AnsiString& Identifier() const { return FIdentifier; }
  void SetIdentifier(const AnsiString& value) { FIdentifier = value; }
  Integer ParamObjType() const { return FParamObjType; }
  void SetParamObjType(Integer value) { FParamObjType = value; }
  TObjectNameFlag ObjectNameFlag() const { return FObjectNameFlag; }
  void SetObjectNameFlag(TObjectNameFlag value) { FObjectNameFlag = value; }
  Integer ServerID() const { return FServerID; }
  void SetServerID(Integer value) { FServerID = value; }
  Integer ParamSetID() const { return FParamSetID; }
  void SetParamSetID(Integer value) { FParamSetID = value; }
  TSortParamType SortParamType() const { return FSortParamType; }
  void SetSortParamType(TSortParamType value) { FSortParamType = value; }
  TAnsiStrings* PickList();
  bool HasPickList() const { return FPickList != nullptr; }
  // Copies a list; nil empties the list the field has.
  void SetPickList(const TAnsiStrings* value);
  TCheckParamObjectInfoEvent OnCheckParamObjectInfo;

  // The description of a record's value (ObjRef 0 without a record).
  void CheckParamObjectInfo(const void* buffer, TSessionContext* context, TParamObjectInfo& info);
  double FloatFromID(Integer id, TSessionContext* context, Integer flags, Integer usedDate);
  Integer IDFromFloat(double value, TSessionContext* context);

  Integer CompareRecords(const void* rec1, const void* rec2, PDataCompareInfo info,
                         TFieldCompareCache* cache) override;
  bool IsDate() override;
  AnsiString GetDataText(const void* buffer, TSessionContext* context, bool displayText) override;
  void SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) override;
  void GetFieldInfo(TXMLNodes* info) override;
  void InitFieldParams() override;
  AnsiString StringFromID(Integer id, TSessionContext* context, Integer flags, Integer usedDate) override;
  Integer IDFromString(const AnsiString& text, TSessionContext* context) override;

 private:
  AnsiString FIdentifier;
  Integer FParamObjType = -1;
  TObjectNameFlag FObjectNameFlag = onfFullName;
  Integer FServerID = 0;
  Integer FParamSetID = 0;
  TAnsiStrings* FPickList = nullptr;
  TSortParamType FSortParamType = sptString;
};

// Describes a field of any kind as a parameter value for the parameter
// dialogs; DataType -1 when the kind has no parameter type.
void ExtractFieldObjectInfo(TDataField* field, const void* buffer, TParamObjectInfo& info);

}  // namespace qrv
