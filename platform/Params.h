// Query parameters: a named value with a field-type code and a direction,
// readable in the native layouts of the field types (what the database
// adapters bind), and the parameter list with the parser that finds ":Name"
// markers in SQL text.
#pragma once
#include "Fields.h"

#include <vector>

namespace plat {

enum TParamType : Byte { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam : public TCollectionItem {
 public:
  explicit TParam(TCollection* collection = nullptr) : TCollectionItem(collection) {}

  const AnsiString& Name() const { return FName; }
  void SetName(const AnsiString& value) { FName = value; }
  AnsiString DisplayName() const override { return FName; }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType value) { FDataType = value; }
  TParamType ParamType() const { return FParamType; }
  void SetParamType(TParamType value) { FParamType = value; }
  bool Bound() const { return FBound; }
  void SetBound(bool value) { FBound = value; }
  Integer Size() const { return FSize; }
  void SetSize(Integer value) { FSize = value; }

  bool IsNull() const { return FValue.IsNull() || FValue.IsEmpty(); }
  void Clear();
  const TVariant& Value() const { return FValue; }
  // Takes the value; an unknown data type follows the value's kind.
  void SetValue(const TVariant& value);

  // Each setter gives the parameter its type and marks it bound.
  AnsiString AsString() const { return IsNull() ? AnsiString() : FValue.AsString(); }
  void SetAsString(const AnsiString& value) { SetTyped(value, ftString); }
  WideString AsWideString() const { return IsNull() ? WideString() : FValue.AsUnicodeString(); }
  void SetAsWideString(const WideString& value) { SetTyped(TVariant(value), ftWideString); }
  Integer AsInteger() const { return IsNull() ? 0 : FValue.AsInteger(); }
  void SetAsInteger(Integer value) { SetTyped(value, ftInteger); }
  void SetAsSmallInt(Integer value) { SetTyped(value, ftSmallint); }
  void SetAsWord(Integer value) { SetTyped(value, ftWord); }
  Int64 AsLargeInt() const { return IsNull() ? 0 : FValue.AsInt64(); }
  void SetAsLargeInt(Int64 value) { SetTyped(value, ftLargeint); }
  double AsFloat() const { return IsNull() ? 0 : FValue.AsDouble(); }
  void SetAsFloat(double value) { SetTyped(value, ftFloat); }
  Currency AsCurrency() const { return IsNull() ? Currency() : FValue.AsCurrency(); }
  void SetAsCurrency(Currency value) { SetTyped(value, ftCurrency); }
  bool AsBoolean() const { return !IsNull() && FValue.AsBoolean(); }
  void SetAsBoolean(bool value) { SetTyped(value, ftBoolean); }
  TDateTime AsDateTime() const { return IsNull() ? 0 : FValue.AsDateTime(); }
  void SetAsDateTime(TDateTime value) { SetTyped(TVariant::FromDate(value), ftDateTime); }
  void SetAsDate(TDateTime value) { SetTyped(TVariant::FromDate(value), ftDate); }
  void SetAsTime(TDateTime value) { SetTyped(TVariant::FromDate(value), ftTime); }
  // Blob and memo values are their bytes.
  AnsiString AsBlob() const { return AsString(); }
  void SetAsBlob(const AnsiString& value) { SetTyped(value, ftBlob); }
  AnsiString AsMemo() const { return AsString(); }
  void SetAsMemo(const AnsiString& value) { SetTyped(value, ftMemo); }
  // size bytes from buffer as the value; a blob type unless the parameter
  // already has one (memo stays memo). nil or size 0 gives an empty blob.
  void SetBlobData(const void* buffer, Integer size);

  // Native data: bytes GetData writes for the current type and value
  // (strings with their terminating zero, blobs their bytes).
  Integer GetDataSize() const;
  void GetData(void* buffer) const;
  // Reads a native value of the parameter's type (nil makes it null).
  void SetData(const void* buffer);

  // Name, type and value of a field's current record.
  void AssignField(TField* field);
  void AssignFieldValue(TField* field, const TVariant& value);
  void Assign(TPersistent* source) override;

 private:
  void SetTyped(const TVariant& value, TFieldType type);

  AnsiString FName;
  TFieldType FDataType = ftUnknown;
  TParamType FParamType = ptUnknown;
  bool FBound = false;
  Integer FSize = 0;
  TVariant FValue = TVariant::Null();
};

class TParams : public TCollection {
 public:
  explicit TParams(TPersistent* owner = nullptr) : TCollection(&NewCollectionItem<TParam>, owner) {}

  TParam* Items(Integer index) const { return static_cast<TParam*>(TCollection::Items(index)); }
  TParam* operator[](Integer index) const { return Items(index); }
  TParam* AddParameter() { return static_cast<TParam*>(TCollection::Add()); }
  TParam* CreateParam(TFieldType type, const AnsiString& name, TParamType paramType);
  // Letter case ignored; nil when missing.
  TParam* FindParam(const AnsiString& name) const;
  // Raises EDatabaseError "Parameter 'X' not found".
  TParam* ParamByName(const AnsiString& name) const;
  // Values of ";"-separated names (an array for several).
  TVariant ParamValues(const AnsiString& names) const;
  void SetParamValues(const AnsiString& names, const TVariant& values);
  void GetParamList(std::vector<TParam*>& list, const AnsiString& names) const;
  // Copies the values of the parameters of the same names.
  void AssignValues(const TParams& source);
  bool IsEqual(const TParams& other) const;

  // Replaces every ":Name" outside quotes by "?" and answers the new text.
  // A name is letters, digits, "_" and Cyrillic letters, or any text in
  // double quotes right after the colon (":\"Full Name\""); "::" stands for
  // one colon. With doCreate, a parameter is created for each new name.
  // order, when given, receives the name of each "?" in turn (a name used
  // twice appears twice).
  AnsiString ParseSQL(const AnsiString& sql, bool doCreate, std::vector<AnsiString>* order = nullptr);
};

}  // namespace plat
