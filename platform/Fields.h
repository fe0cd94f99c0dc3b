// Fields of the dataset framework: the field-type codes the system stores in
// its files and on the wire, TField with its typed descendants, field
// definitions and the field list of a dataset. A field holds no value: it
// reads and writes the native data of its dataset's current record.
//
// Native layouts (what GetData/SetData exchange):
//   ftString, ftGuid  Size + 1 bytes, zero-terminated single-byte text
//   ftWideString      (Size + 1) UTF-16 units, zero-terminated
//   ftSmallint/ftWord 2 bytes; ftInteger/ftAutoInc 4 bytes; ftLargeint 8 bytes
//   ftBoolean         2 bytes, 0 false, any other value true (written as -1)
//   ftFloat/ftCurrency 8-byte double; ftBCD 8-byte Currency (ten-thousandths)
//   ftDate            4 bytes: days since 0001-01-01 plus one
//   ftTime            4 bytes: milliseconds since midnight
//   ftDateTime        8-byte double: milliseconds since 0001-01-01 plus one day
//   ftBytes           Size bytes; ftVarBytes 2-byte length then Size bytes
//   blobs             no native data: read and written through blob streams
#pragma once
#include "Objects.h"
#include "Streams.h"
#include "Variant.h"

#include <cstdint>
#include <functional>

namespace plat {

class TDataSet;
class TField;

enum TFieldType : Byte {
  ftUnknown = 0, ftString = 1, ftSmallint = 2, ftInteger = 3, ftWord = 4, ftBoolean = 5,
  ftFloat = 6, ftCurrency = 7, ftBCD = 8, ftDate = 9, ftTime = 10, ftDateTime = 11,
  ftBytes = 12, ftVarBytes = 13, ftAutoInc = 14, ftBlob = 15, ftMemo = 16, ftGraphic = 17,
  ftFmtMemo = 18, ftOleObject = 19, ftOleObject2 = 20, ftTypedBinary = 21, ftCursor = 22,
  ftFixedChar = 23, ftWideString = 24, ftLargeint = 25, ftADT = 26, ftArray = 27,
  ftReference = 28, ftDataSet = 29, ftServerBlob = 30, ftServerClob = 31, ftVariant = 32,
  ftInterface = 33, ftIDispatch = 34, ftGuid = 35, ftTimeStamp = 36, ftFMTBcd = 37,
  ftFixedWideChar = 38, ftWideMemo = 39
};

// Codes whose values live in blob streams.
bool IsBlobFieldType(TFieldType type);

enum TFieldKind : Byte { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum TBlobStreamMode : Byte { bmRead, bmWrite, bmReadWrite };

using TFieldNotifyEvent = std::function<void(TField* Sender)>;
using TFieldGetTextEvent = std::function<void(TField* Sender, AnsiString& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField* Sender, const AnsiString& Text)>;

class TField : public TComponent {
 public:
  explicit TField(TComponent* owner = nullptr);
  ~TField() override;

  TDataSet* DataSet() const { return FDataSet; }
  // Adds the field to the dataset's field list (and takes it out of the
  // former one); raises while the dataset is open.
  void SetDataSet(TDataSet* value);
  const AnsiString& FieldName() const { return FFieldName; }
  void SetFieldName(const AnsiString& value);
  AnsiString DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const AnsiString& value) { FDisplayLabel = value; }
  AnsiString DisplayName() const { return DisplayLabel(); }
  TFieldType DataType() const { return FDataType; }
  Integer Size() const { return FSize; }
  virtual void SetSize(Integer value);
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind value) { FFieldKind = value; }
  bool Calculated() const { return FFieldKind == fkCalculated; }
  bool Lookup() const { return FFieldKind == fkLookup; }
  // Position in the dataset's field definitions, 1-based; 0 for fields of
  // no definition (calculated, lookup).
  Integer FieldNo() const { return FFieldNo; }
  void SetFieldNo(Integer value) { FFieldNo = value; }
  // Position in the dataset's field list; -1 without a dataset.
  Integer Index() const;
  bool Required() const { return FRequired; }
  void SetRequired(bool value) { FRequired = value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { FVisible = value; }
  Integer DisplayWidth() const { return FDisplayWidth ? FDisplayWidth : FSize; }
  void SetDisplayWidth(Integer value) { FDisplayWidth = value; }
  // Where a calculated or lookup field keeps its value in a record buffer.
  Integer Offset() const { return FOffset; }
  void SetOffset(Integer value) { FOffset = value; }

  // Lookup fields: KeyFields of this dataset are looked up as
  // LookupKeyFields of LookupDataSet, whose LookupResultField is the value.
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* value) { FLookupDataSet = value; }
  const AnsiString& KeyFields() const { return FKeyFields; }
  void SetKeyFields(const AnsiString& value) { FKeyFields = value; }
  const AnsiString& LookupKeyFields() const { return FLookupKeyFields; }
  void SetLookupKeyFields(const AnsiString& value) { FLookupKeyFields = value; }
  const AnsiString& LookupResultField() const { return FLookupResultField; }
  void SetLookupResultField(const AnsiString& value) { FLookupResultField = value; }

  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;
  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;

  // Bytes of the native layout (the header comment lists them).
  virtual Integer DataSize() const { return 0; }
  virtual bool IsBlob() const { return false; }
  // Copies the native data of the current record; false when it is null.
  bool GetData(void* buffer) const;
  // Writes native data (nil makes the field null) into the record being
  // edited, after OnValidate; then OnChange.
  void SetData(const void* buffer);
  bool IsNull() const;
  void Clear() { SetData(nullptr); }
  virtual bool CanModify() const;
  void FocusControl() {}

  AnsiString AsString() const { return GetAsString(); }
  void SetAsString(const AnsiString& value) { DoSetAsString(value); }
  Integer AsInteger() const { return GetAsInteger(); }
  void SetAsInteger(Integer value) { DoSetAsInteger(value); }
  Int64 AsLargeInt() const { return GetAsLargeInt(); }
  void SetAsLargeInt(Int64 value) { DoSetAsLargeInt(value); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double value) { DoSetAsFloat(value); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool value) { DoSetAsBoolean(value); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(TDateTime value) { DoSetAsDateTime(value); }
  Currency AsCurrency() const { return Currency::FromDouble(GetAsFloat()); }
  void SetAsCurrency(Currency value) { DoSetAsFloat(value.ToDouble()); }
  TVariant AsVariant() const { return IsNull() ? TVariant::Null() : GetAsVariant(); }
  void SetAsVariant(const TVariant& value);
  TVariant Value() const { return AsVariant(); }
  void SetValue(const TVariant& value) { SetAsVariant(value); }

  // Text for editing and for display: OnGetText when assigned.
  AnsiString Text() const { return TextOf(false); }
  AnsiString DisplayText() const { return TextOf(true); }
  // OnSetText when assigned, else the type's text conversion.
  void SetText(const AnsiString& value);

  // Runs OnValidate with the value about to be written.
  void Validate(const void* buffer);
  void Change();

 protected:
  virtual AnsiString GetAsString() const;
  virtual void DoSetAsString(const AnsiString& value);
  virtual Integer GetAsInteger() const;
  virtual void DoSetAsInteger(Integer value);
  virtual Int64 GetAsLargeInt() const { return GetAsInteger(); }
  virtual void DoSetAsLargeInt(Int64 value);
  virtual double GetAsFloat() const;
  virtual void DoSetAsFloat(double value);
  virtual bool GetAsBoolean() const;
  virtual void DoSetAsBoolean(bool value);
  virtual TDateTime GetAsDateTime() const;
  virtual void DoSetAsDateTime(TDateTime value);
  virtual TVariant GetAsVariant() const { return TVariant(GetAsString()); }
  // Text of the value; the base gives AsString.
  virtual void GetText(AnsiString& text, bool displayText) const { text = GetAsString(); }
  virtual void SetTextValue(const AnsiString& text) { DoSetAsString(text); }

  [[noreturn]] void AccessError(const char* typeName) const;
  void SetDataType(TFieldType value) { FDataType = value; }
  // Reads the native data into a small scratch buffer; false when null.
  template <class T>
  bool ReadValue(T& value) const {
    value = T{};
    return GetData(&value);
  }

 private:
  AnsiString TextOf(bool displayText) const;

  TDataSet* FDataSet = nullptr;
  AnsiString FFieldName;
  AnsiString FDisplayLabel;
  TFieldType FDataType = ftUnknown;
  Integer FSize = 0;
  TFieldKind FFieldKind = fkData;
  Integer FFieldNo = 0;
  bool FRequired = false;
  bool FReadOnly = false;
  bool FVisible = true;
  Integer FDisplayWidth = 0;
  Integer FOffset = 0;
  TDataSet* FLookupDataSet = nullptr;
  AnsiString FKeyFields;
  AnsiString FLookupKeyFields;
  AnsiString FLookupResultField;
};

// ---------------------------------------------------------------- strings

class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner = nullptr);
  Integer DataSize() const override { return Size() + 1; }

 protected:
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
  Integer GetAsInteger() const override;
  void DoSetAsInteger(Integer value) override;
  Int64 GetAsLargeInt() const override;
  double GetAsFloat() const override;
  void DoSetAsFloat(double value) override;
  bool GetAsBoolean() const override;
  void DoSetAsBoolean(bool value) override;
  TDateTime GetAsDateTime() const override;
  void DoSetAsDateTime(TDateTime value) override;
};

class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(TComponent* owner = nullptr);
  Integer DataSize() const override { return (Size() + 1) * 2; }
  UnicodeString AsWideString() const;
  void SetAsWideString(const UnicodeString& value);

 protected:
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
};

// A GUID kept as its 38-character text "{...}".
class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* owner = nullptr);
};

// ---------------------------------------------------------------- numbers

class TNumericField : public TField {
 public:
  using TField::TField;

 protected:
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
  TVariant GetAsVariant() const override;
};

// Integers of 2, 4 or 8 bytes, signed or not, share one implementation.
class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TComponent* owner = nullptr);
  Integer DataSize() const override { return FBytes; }

 protected:
  TIntegerField(TComponent* owner, TFieldType type, Integer bytes);
  Integer GetAsInteger() const override { return static_cast<Integer>(GetAsLargeInt()); }
  void DoSetAsInteger(Integer value) override { DoSetAsLargeInt(value); }
  Int64 GetAsLargeInt() const override;
  void DoSetAsLargeInt(Int64 value) override;
  double GetAsFloat() const override { return static_cast<double>(GetAsLargeInt()); }
  void DoSetAsFloat(double value) override;
  bool GetAsBoolean() const override { return GetAsLargeInt() != 0; }
  void DoSetAsBoolean(bool value) override { DoSetAsLargeInt(value ? 1 : 0); }

 private:
  Integer FBytes = 4;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* owner = nullptr) : TIntegerField(owner, ftSmallint, 2) {}
};
class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* owner = nullptr) : TIntegerField(owner, ftWord, 2) {}
};
class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner = nullptr) : TIntegerField(owner, ftAutoInc, 4) {}
};
class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(TComponent* owner = nullptr) : TIntegerField(owner, ftLargeint, 8) {}
};

class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TComponent* owner = nullptr);
  Integer DataSize() const override { return 8; }

 protected:
  double GetAsFloat() const override;
  void DoSetAsFloat(double value) override;
  Integer GetAsInteger() const override;
  void DoSetAsInteger(Integer value) override { DoSetAsFloat(value); }
  Int64 GetAsLargeInt() const override;
  void DoSetAsLargeInt(Int64 value) override { DoSetAsFloat(static_cast<double>(value)); }
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* owner = nullptr);
};

// Fixed-point amounts kept as Currency (ten-thousandths).
class TBCDField : public TNumericField {
 public:
  explicit TBCDField(TComponent* owner = nullptr);
  Integer DataSize() const override { return 8; }

 protected:
  double GetAsFloat() const override;
  void DoSetAsFloat(double value) override;
  Integer GetAsInteger() const override;
  void DoSetAsInteger(Integer value) override { DoSetAsFloat(value); }
};

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner = nullptr);
  Integer DataSize() const override { return 2; }

 protected:
  bool GetAsBoolean() const override;
  void DoSetAsBoolean(bool value) override;
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
  Integer GetAsInteger() const override { return GetAsBoolean() ? 1 : 0; }
  void DoSetAsInteger(Integer value) override { DoSetAsBoolean(value != 0); }
  TVariant GetAsVariant() const override { return TVariant(GetAsBoolean()); }
};

// ---------------------------------------------------------------- dates

class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner = nullptr);
  Integer DataSize() const override { return 8; }

 protected:
  TDateTimeField(TComponent* owner, TFieldType type);
  TDateTime GetAsDateTime() const override;
  void DoSetAsDateTime(TDateTime value) override;
  double GetAsFloat() const override { return GetAsDateTime(); }
  void DoSetAsFloat(double value) override { DoSetAsDateTime(value); }
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
  TVariant GetAsVariant() const override;
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner = nullptr) : TDateTimeField(owner, ftDate) {}
  Integer DataSize() const override { return 4; }
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner = nullptr) : TDateTimeField(owner, ftTime) {}
  Integer DataSize() const override { return 4; }
};

// Native value <-> TDateTime for the three date codes.
TDateTime NativeToDateTime(TFieldType type, const void* data);
void DateTimeToNative(TFieldType type, TDateTime value, void* data);

// ---------------------------------------------------------------- bytes

class TBytesField : public TField {
 public:
  explicit TBytesField(TComponent* owner = nullptr);
  Integer DataSize() const override { return Size(); }

 protected:
  TBytesField(TComponent* owner, TFieldType type);
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
};

class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(TComponent* owner = nullptr) : TBytesField(owner, ftVarBytes) {}
  Integer DataSize() const override { return Size() + 2; }

 protected:
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
};

// ---------------------------------------------------------------- blobs

class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* owner = nullptr);
  bool IsBlob() const override { return true; }
  Integer BlobSize() const;
  void LoadFromStream(TStream* stream);
  void SaveToStream(TStream* stream) const;
  void SetBlobType(TFieldType value) { SetDataType(value); }

 protected:
  TBlobField(TComponent* owner, TFieldType type);
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
  TVariant GetAsVariant() const override { return TVariant(GetAsString()); }
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner = nullptr) : TBlobField(owner, ftMemo) {}
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* owner = nullptr) : TBlobField(owner, ftGraphic) {}
};

// A new field of the class that serves the type code (nil for codes no
// field class serves).
TField* CreateFieldOfType(TFieldType type, TComponent* owner);

// ---------------------------------------------------------------- definitions

class TFieldDefs;

class TFieldDef : public TCollectionItem {
 public:
  explicit TFieldDef(TCollection* collection = nullptr) : TCollectionItem(collection) {}
  const AnsiString& Name() const { return FName; }
  void SetName(const AnsiString& value) { FName = value; }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType value) { FDataType = value; }
  Integer Size() const { return FSize; }
  void SetSize(Integer value) { FSize = value; }
  Integer Precision() const { return FPrecision; }
  void SetPrecision(Integer value) { FPrecision = value; }
  bool Required() const { return FRequired; }
  void SetRequired(bool value) { FRequired = value; }
  Integer FieldNo() const { return Index() + 1; }
  AnsiString DisplayName() const override { return FName; }
  // Makes the field that serves this definition, owned by owner and added
  // to dataset.
  TField* CreateField(TComponent* owner, TDataSet* dataset) const;

 private:
  AnsiString FName;
  TFieldType FDataType = ftUnknown;
  Integer FSize = 0;
  Integer FPrecision = 0;
  bool FRequired = false;
};

class TFieldDefs : public TCollection {
 public:
  explicit TFieldDefs(TPersistent* owner = nullptr) : TCollection(&NewCollectionItem<TFieldDef>, owner) {}
  TFieldDef* Items(Integer index) const { return static_cast<TFieldDef*>(TCollection::Items(index)); }
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }
  TFieldDef* Add(const AnsiString& name, TFieldType type, Integer size = 0, bool required = false);
  // -1 / nil when no definition has the name (letter case ignored).
  Integer IndexOf(const AnsiString& name) const;
  TFieldDef* FindDef(const AnsiString& name) const;
  // Raises EDatabaseError "Field 'X' not found".
  TFieldDef* Find(const AnsiString& name) const;
};

// The fields of a dataset, in order. The list does not own them.
class TFields : public TObject {
 public:
  explicit TFields(TDataSet* dataset);
  Integer Count() const { return static_cast<Integer>(FList.size()); }
  TField* Fields(Integer index) const;
  TField* operator[](Integer index) const { return Fields(index); }
  TField* FindField(const AnsiString& name) const;
  // Raises EDatabaseError "Field 'X' not found".
  TField* FieldByName(const AnsiString& name) const;
  Integer IndexOf(const TField* field) const;
  void Add(TField* field);
  void Remove(TField* field);
  void Clear();
  // Changes whenever a field leaves the list, and differs between lists:
  // whoever noted fields learns they may be gone even when new fields took
  // their addresses. Fields only added leave it as it was, since fields
  // noted before are all still there.
  std::uint64_t Generation() const { return FGeneration; }
  TDataSet* DataSet() const { return FDataSet; }
  auto begin() const { return FList.begin(); }
  auto end() const { return FList.end(); }

 private:
  void Changed();
  TDataSet* FDataSet = nullptr;
  std::vector<TField*> FList;
  std::uint64_t FGeneration = 0;
};

}  // namespace plat
