// The fields scripts give their in-memory tables, and small helpers the
// built-ins use on any field of such a table.
//
// - Markers (TABLInt32Field, TABLInt64Field, TABLFloatField,
//   TABLStringField) behave as their data-layer bases and only tell that a
//   script made them; TStringNumberField's texts sort in natural order.
// - TMoneyField and TQuantityField keep scaled amounts (hundredths,
//   1/UnitQuantityRate) and read and write them as accounting text; unless
//   ExactValue, a text is rounded to a whole stored unit.
// - TABLObj32Field and TABLObj64Field keep references to objects some module
//   owns and show and take the objects' texts; a text that names no object
//   leaves the value alone.
//
// Every field of a script's table carries four texts (parameters as
// name=value lines, fixed, information, width), kept by a component the
// field owns and made on first write; a field without them reads them
// empty.
#pragma once
#include "FieldKinds.h"
#include "ParamObjects.h"
#include "StaticFields.h"

#include <functional>

namespace qrv {
class TClientContext;
}

namespace ablrunner {

using plat::AnsiString;
using plat::Int64;
using plat::Integer;

class TABLInt32Field : public qrv::TInt32Field {
 public:
  using TInt32Field::TInt32Field;
};

class TABLInt64Field : public qrv::TInt64Field {
 public:
  using TInt64Field::TInt64Field;
};

class TABLFloatField : public qrv::TDoubleField {
 public:
  using TDoubleField::TDoubleField;
};

class TABLStringField : public qrv::TAnsiStringField {
 public:
  using TAnsiStringField::TAnsiStringField;
};

class TStringNumberField : public TABLStringField {
 public:
  using TABLStringField::TABLStringField;
};

// Money and quantities as text: only these characters may be typed (digits,
// the comma and the operators of a sum).
bool IsAmountChar(char c);

// What money and quantities share: whether a text keeps its extra digits.
class TAmountField : public TABLFloatField {
 public:
  using TABLFloatField::TABLFloatField;
  bool ExactValue() const { return FExactValue; }
  void SetExactValue(bool value) { FExactValue = value; }

 private:
  bool FExactValue = false;
};

class TMoneyField : public TAmountField {
 public:
  using TAmountField::TAmountField;

 protected:
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
  void GetText(AnsiString& text, bool displayText) const override;
};

class TQuantityField : public TAmountField {
 public:
  using TAmountField::TAmountField;

 protected:
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
  void GetText(AnsiString& text, bool displayText) const override;
};

// What the two object fields share: where their objects come from and how
// two values order.
class TABLObjectRef {
 public:
  virtual ~TABLObjectRef();

  qrv::TClientContext* Context() const { return FContext; }
  void SetContext(qrv::TClientContext* value) { FContext = value; }
  Integer ParamObjType() const { return FParamObjType; }
  void SetParamObjType(Integer value) { FParamObjType = value; }
  Integer ObjNameFlag() const { return FObjNameFlag; }
  void SetObjNameFlag(Integer value) { FObjNameFlag = value; }
  const AnsiString& Identifier() const { return FIdentifier; }
  void SetIdentifier(const AnsiString& value) { FIdentifier = value; }
  // Made on first use, owned.
  qrv::TAnsiStrings* PickList();
  bool HasValues() const;
  Integer ServerID() const { return FServerID; }
  void SetServerID(Integer value) { FServerID = value; }
  Integer ParamSetID() const { return FParamSetID; }
  void SetParamSetID(Integer value) { FParamSetID = value; }
  qrv::TSortParamType SortParamType() const;
  void SetSortParamType(qrv::TSortParamType value);

  // The description of value (the current one when none is given).
  void CheckParamObjectInfo(qrv::TParamObjectInfo& info);
  void CheckParamObjectInfo(qrv::TParamObjectInfo& info, Int64 value, bool isNull);
  // The text of the current value under flags (-1: ObjNameFlag) as of
  // usedDate (0: none given).
  AnsiString GetObjectText(Integer flags, Integer usedDate);
  // Orders two values the way SortParamType says.
  Integer CompareValues(Int64 a, Int64 b);

 protected:
  virtual Int64 RefValue() const = 0;
  virtual bool RefIsNull() const = 0;
  virtual void StoreRef(Int64 value) = 0;
  virtual void ClearRef() = 0;
  AnsiString RefText(bool displayText);
  void SetRefText(const AnsiString& text);

 private:
  AnsiString ValueText(Int64 value);
  double ValueFloat(Int64 value);

  qrv::TClientContext* FContext = nullptr;
  Integer FParamObjType = 0;
  Integer FObjNameFlag = qrv::onfFullName;
  AnsiString FIdentifier;
  plat::TOwned<qrv::TAnsiStrings> FPickList;
  Integer FServerID = 0;
  Integer FParamSetID = 0;
  qrv::TSortParamType FSort = qrv::sptString;
};

class TABLObj32Field : public TABLInt32Field, public TABLObjectRef {
 public:
  explicit TABLObj32Field(plat::TComponent* owner = nullptr) : TABLInt32Field(owner) {}

 protected:
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
  void GetText(AnsiString& text, bool displayText) const override;
  Int64 RefValue() const override { return TABLInt32Field::GetAsLargeInt(); }
  bool RefIsNull() const override { return IsNull(); }
  void StoreRef(Int64 value) override { SetAsInteger(static_cast<Integer>(value)); }
  void ClearRef() override { Clear(); }
};

class TABLObj64Field : public TABLInt64Field, public TABLObjectRef {
 public:
  explicit TABLObj64Field(plat::TComponent* owner = nullptr) : TABLInt64Field(owner) {}

 protected:
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
  void GetText(AnsiString& text, bool displayText) const override;
  Int64 RefValue() const override { return TABLInt64Field::GetAsLargeInt(); }
  bool RefIsNull() const override { return IsNull(); }
  void StoreRef(Int64 value) override { SetAsLargeInt(value); }
  void ClearRef() override { Clear(); }
};

// ---- helpers on any field of a dataset

// The field named name (any letter case, first in field order). A missing
// name raises; so does an unknown one when raiseIfMissing, else nil.
plat::TField* FindFieldByText(plat::TDataSet* dataSet, const qrv::TText* name, bool raiseIfMissing);
// A flag field: the data layer's booleans and the scripts' 16-bit flags,
// which report themselves as small integers.
bool IsBooleanField(const plat::TField* field);
bool GetFieldAsBoolean(plat::TField* field);
void SetFieldAsBoolean(plat::TField* field, bool value);
// One name=value line of the field's parameter text; an empty value
// removes the line.
AnsiString GetFieldParameter(plat::TField* field, const AnsiString& name);
void SetFieldParameter(plat::TField* field, const AnsiString& name, const AnsiString& value);
// Fixed only for the fixed text "1".
bool GetFieldFixed(plat::TField* field);
void SetFieldFixed(plat::TField* field, bool value);
// The texts themselves (nil field: empty, nothing written); the edit mask
// is kept beside them.
enum class TFieldText { Params, Fixed, Info, Width, EditMask };
AnsiString GetFieldText(plat::TField* field, TFieldText which);
void SetFieldText(plat::TField* field, TFieldText which, const AnsiString& value);
// Where the field's text sits in a column (the stored codes: 0 left,
// 1 centre, 2 right) and the significant digits a float field shows; kept
// beside the texts, 0 and DefaultFieldPrecision until set.
constexpr Integer DefaultFieldPrecision = 15;
Integer GetFieldAlignment(plat::TField* field);
void SetFieldAlignment(plat::TField* field, Integer value);
Integer GetFieldPrecision(plat::TField* field);
void SetFieldPrecision(plat::TField* field, Integer value);
// Does nothing: where a callback per dataset is required and no work wanted.
void IgnoreStaticSet(plat::TDataSet* set);

}  // namespace ablrunner
