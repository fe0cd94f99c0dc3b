// Typed fields of a data manager. While the manager is open, a TDataField is
// tied to one sector of its relation: it gets and sets its value in any of
// that relation's record buffers and converts it to and from client text.
// Field kinds with their own text rules derive from it. The unit also holds
// the display-text cache used when records sort by text, the sort-key record
// and a table's collection of database indexes.
#pragma once
#include "Elements.h"
#include "Fields.h"
#include "Relation.h"
#include "SrvUtils.h"
#include "UText.h"
#include "XMLTree.h"

#include <functional>

namespace qrv {

class TDataManager;
class TDataField;
class TFieldCompareCache;
class TDataFields;

enum TFieldDataType : Byte { fdtUnknown = 0, fdtInteger = 1, fdtFloat = 2, fdtString = 3 };

enum TAlignment : Byte { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

using TDataFieldGetTextEvent = std::function<void(TDataField* Sender, const void* Buffer, TSessionContext* Context,
                                                  AnsiString& Text, bool DisplayText)>;
using TDataFieldSetTextEvent =
    std::function<void(TDataField* Sender, void* Buffer, TSessionContext* Context, const AnsiString& Text)>;
using TDataFieldGetAsTextEvent = std::function<void(TDataField* Sender, const void* Buffer, TSessionContext* Context,
                                                    TText& Text, bool DisplayText)>;
using TDataFieldSetAsTextEvent =
    std::function<void(TDataField* Sender, void* Buffer, TSessionContext* Context, const TText& Text)>;

// One sort or group key of a data manager. (The node tree has a sort-key
// record named TCompareInfo of its own in this namespace.)
struct TDataCompareInfo {
  TSector* Sector = nullptr;
  TDataField* Field = nullptr;
  AnsiString Params;  // what followed "." in the key's name
  TFieldCompareCache* Cache = nullptr;
  bool Down = false;
  TDataCompareInfo* Next = nullptr;
};
using PDataCompareInfo = TDataCompareInfo*;

class TDataField : public TElement {
 public:
  explicit TDataField(plat::TComponent* owner = nullptr);
  // The component constructor, then the field-type code.
  static TDataField* CreateWithParams(plat::TComponent* owner, Byte fieldType);
  static const plat::TClassInfo& ClassInfo();
  const plat::TClassInfo& ClassType() const override { return ClassInfo(); }

  // ---- properties
  TSector* Sector() const { return FSector; }
  void SetSector(TSector* value) { FSector = value; }
  Integer FieldSize() const { return FFieldSize; }
  void SetFieldSize(Integer value) { FFieldSize = value; }
  const AnsiString& FieldName() const { return FFieldName; }
  void SetFieldName(const AnsiString& value);
  Byte FieldType() const { return FFieldType; }
  void SetFieldType(Byte value) { FFieldType = value; }
  const AnsiString& DisplayLabel() const { return FDisplayLabel; }
  void SetDisplayLabel(const AnsiString& value) { FDisplayLabel = value; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value) { FAlignment = value; }
  const AnsiString& EditMask() const { return FEditMask; }
  void SetEditMask(const AnsiString& value) { FEditMask = value; }
  const AnsiString& DefaultExpression() const { return FDefaultExpression; }
  void SetDefaultExpression(const AnsiString& value) { FDefaultExpression = value; }
  const AnsiString& Origin() const { return FOrigin; }
  void SetOrigin(const AnsiString& value) { FOrigin = value; }
  const AnsiString& KeyFields() const { return FKeyFields; }
  void SetKeyFields(const AnsiString& value) { FKeyFields = value; }
  const AnsiString& CustomConstraint() const { return FCustomConstraint; }
  void SetCustomConstraint(const AnsiString& value) { FCustomConstraint = value; }
  bool Required() const { return FRequired; }
  void SetRequired(bool value) { FRequired = value; }
  const AnsiString& ImportedConstraint() const { return FImportedConstraint; }
  void SetImportedConstraint(const AnsiString& value) { FImportedConstraint = value; }
  const AnsiString& ConstraintErrorMessage() const { return FConstraintErrorMessage; }
  void SetConstraintErrorMessage(const AnsiString& value) { FConstraintErrorMessage = value; }
  Byte FieldKind() const { return FFieldKind; }
  void SetFieldKind(Byte value) { FFieldKind = value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool value) { FHidden = value; }
  Integer DisplayWidth() const { return FDisplayWidth; }
  void SetDisplayWidth(Integer value) { FDisplayWidth = value; }
  bool TextSorting() const { return FTextSorting; }
  void SetTextSorting(bool value) { FTextSorting = value; }
  TFieldDataType GetDataType();
  TFieldDataType DataType() { return GetDataType(); }
  void SetDataType(TFieldDataType value) { FDataType = value; }
  bool GetCalculated() const { return FFieldKind == 1 || FFieldKind == 2; }
  bool Calculated() const { return GetCalculated(); }
  void SetCalculated(bool value) { FFieldKind = value ? 1 : 0; }
  // Valid characters are not restricted here: always empty.
  const char* ValidChars() const { return ""; }
  void SetValidChars(const char*) {}

  // The data manager whose DataFields hold this field, or nil.
  TDataManager* GetDataMan() const;
  TDataManager* DataMan() const { return GetDataMan(); }
  // Joins fields (nil: leaves its collection); without an owner component
  // yet, the collection's parent takes the field as an owned component.
  void SetDataFields(TDataFields* fields);

  TDataFieldGetTextEvent OnGetText;
  TDataFieldSetTextEvent OnSetText;
  TDataFieldGetAsTextEvent OnGetAsText;
  TDataFieldSetAsTextEvent OnSetAsText;

  // ---- virtual operations
  virtual void BindSector(TDataManager* dataMan, bool bind) {}
  virtual AnsiString GetAsAnsiStr(const void* buffer);
  virtual void SetAsAnsiStr(void* buffer, const AnsiString& value);
  virtual double GetAsFloat(const void* buffer);
  virtual void SetAsFloat(void* buffer, double value);
  virtual Integer CompareRecords(const void* rec1, const void* rec2, PDataCompareInfo info,
                                 TFieldCompareCache* cache);
  virtual AnsiString GetCachedText(NativeInt objRef, PDataCompareInfo info, TFieldCompareCache* cache) {
    return AnsiString();
  }
  virtual bool IsDate() { return FFieldType == plat::ftDate; }
  virtual AnsiString GetDataText(const void* buffer, TSessionContext* context, bool displayText);
  virtual void SetDataText(void* buffer, TSessionContext* context, const AnsiString& value);
  virtual void GetFieldText(const void* buffer, TSessionContext* context, TText& text, bool displayText);
  virtual void SetFieldText(void* buffer, TSessionContext* context, const TText& text);
  virtual void GetFieldInfo(TXMLNodes* info) {}

  // ---- value access; unbound or without buffer: empty reads, no writes
  AnsiString GetAsString(const void* buffer) { return GetAsAnsiStr(buffer); }
  void SetAsString(void* buffer, const AnsiString& value) { SetAsAnsiStr(buffer, value); }
  Integer GetAsInteger(const void* buffer);
  void SetAsInteger(void* buffer, Integer value);
  Int64 GetAsInt64(const void* buffer);
  void SetAsInt64(void* buffer, Int64 value);
  bool GetAsBoolean(const void* buffer);
  void SetAsBoolean(void* buffer, bool value);
  Pointer GetAsPointer(const void* buffer);
  void SetAsPointer(void* buffer, Pointer value);
  const char* GetAnsiChars(const void* buffer);
  void SetAnsiChars(void* buffer, const char* value);
  plat::TDateTime GetAsDateTime(const void* buffer);
  void SetAsDateTime(void* buffer, plat::TDateTime value);
  AnsiString GetAsMemoText(const void* buffer);
  // An empty text clears the sector.
  void SetAsMemoText(void* buffer, const AnsiString& value);
  bool GetModified(const void* buffer);
  void SetModified(void* buffer, bool value);
  bool IsNull(const void* buffer);
  void Clear(void* buffer);
  void LoadFromStream(void* buffer, plat::TStream* stream);
  void SaveToStream(void* buffer, plat::TStream* stream);
  bool IsBlob() const { return FFieldType == plat::ftBlob || FFieldType == plat::ftMemo; }
  // Copies the value of another field of the same record.
  void AssignValue(void* buffer, TDataField* field);

  // ---- texts: forms returning strings try the string events first, TText
  // forms the TText events; when those are unset the other kind is used
  AnsiString GetText(const void* buffer, TSessionContext* context) { return TextOf(buffer, context, false); }
  AnsiString GetDisplayText(const void* buffer, TSessionContext* context) { return TextOf(buffer, context, true); }
  void GetAsText(const void* buffer, TText* text, TSessionContext* context, bool displayText);
  void SetText(void* buffer, TSessionContext* context, const AnsiString& value);
  void SetAsText(void* buffer, const TText* text, TSessionContext* context);

 private:
  bool Bound(const void* buffer) const { return FSector && buffer; }
  AnsiString TextOf(const void* buffer, TSessionContext* context, bool displayText);
  void RenameComponent(const AnsiString& oldFieldName, const AnsiString& newFieldName);

  TSector* FSector = nullptr;
  Integer FFieldSize = 0;
  AnsiString FFieldName;
  Byte FFieldType = 0;
  AnsiString FDisplayLabel;
  TAlignment FAlignment = taLeftJustify;
  AnsiString FEditMask;
  AnsiString FDefaultExpression;
  AnsiString FOrigin;
  AnsiString FKeyFields;
  AnsiString FCustomConstraint;
  bool FRequired = false;
  AnsiString FImportedConstraint;
  AnsiString FConstraintErrorMessage;
  Byte FFieldKind = 0;
  bool FHidden = false;
  Integer FDisplayWidth = 0;
  bool FTextSorting = false;
  TFieldDataType FDataType = fdtUnknown;
};

// The fields of one data manager; the data manager is the collection's
// parent.
class TDataFields : public TElementCollection {
 public:
  TDataFields(plat::TComponent* parent, TDataManager* dataMan,
              TElementClass elementClass = &TDataField::ClassInfo())
      : TElementCollection(parent, elementClass), FDataMan(dataMan) {}
  TDataManager* DataMan() const { return FDataMan; }
  TDataField* Fields(Integer index) const { return static_cast<TDataField*>(GetElement(index)); }

 private:
  TDataManager* FDataMan = nullptr;
};

// Display texts of (record, field) pairs for one sort of one client.
class TFieldCompareCache : public plat::TObject {
 public:
  explicit TFieldCompareCache(TSessionContext* context = nullptr);
  ~TFieldCompareCache() override;

  TSessionContext* Context() const { return FContext; }
  void SetContext(TSessionContext* value) { FContext = value; }
  TRelation* Values() const { return FValues; }
  void AddText(const void* data, const void* info, const AnsiString& s);
  // False, and s unchanged, for a pair never added.
  bool GetText(const void* data, const void* info, AnsiString& s);
  void Reset();

 private:
  TSessionContext* FContext = nullptr;  // not owned
  TRelation* FValues = nullptr;         // owned
};

class TIndexItem : public plat::TCollectionItem {
 public:
  explicit TIndexItem(plat::TCollection* collection = nullptr) : TCollectionItem(collection) {}
  const AnsiString& Name() const { return FName; }
  void SetName(const AnsiString& value) { FName = value; }
  // The index's fields separated by ";".
  const AnsiString& Fields() const { return FFields; }
  void SetFields(const AnsiString& value) { FFields = value; }
  void Assign(plat::TPersistent* source) override;
  AnsiString DisplayName() const override;

 private:
  AnsiString FName;
  AnsiString FFields;
};

// The database indexes a data manager asks for its table; the data manager
// is the owner.
class TIndices : public plat::TCollection {
 public:
  explicit TIndices(plat::TComponent* dataManager)
      : TCollection(&plat::NewCollectionItem<TIndexItem>, dataManager), FDataManager(dataManager) {}
  plat::TComponent* DataManager() const { return FDataManager; }
  TIndexItem* GetIndex(Integer index) const { return static_cast<TIndexItem*>(Items(index)); }
  TIndexItem* Add(const AnsiString& name, const AnsiString& fields);

 private:
  plat::TComponent* FDataManager = nullptr;
};

}  // namespace qrv
