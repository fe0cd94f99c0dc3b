// Field kinds that modules place on their data managers. The plain kinds
// only fix the storage type; the others map the stored number to what a
// user reads and types, in both directions: yes/no words, escaped multi-line text,
// day numbers, date-times, money and quantities in their fixed units, rates
// in hundredths, and integer values whose text comes from elsewhere (a pick
// list here; services of the configuration in later kinds).
//
// Every kind that reads texts clears the field for an empty text. No kind
// raises an error of its own and none keeps per-call state, so readers of
// a shared data manager may use one field at once.
#pragma once
#include "DataFields.h"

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

// A day number; typed years far from today fall back to the current year.
class TIntDateField : public TIntegerDataField {
 public:
  using TIntegerDataField::TIntegerDataField;
  bool IsDate() override { return true; }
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

// An integer whose text comes from a conversion of its own.
class TIntValueField : public TIntegerDataField {
 public:
  using TIntegerDataField::TIntegerDataField;
  bool IsClsValue() const { return FIsClsValue; }
  void SetIsClsValue(bool value) { FIsClsValue = value; }

  virtual Integer GetUsedDate(const void* buffer) { return 0; }
  virtual void InitFieldParams() {}
  // Flags: a name-form code or -1; usedDate 0 for today.
  virtual AnsiString StringFromID(Integer id, TSessionContext* context, Integer flags, Integer usedDate) {
    return AnsiString();
  }
  // -1 keeps the stored value.
  virtual Integer IDFromString(const AnsiString& text, TSessionContext* context) { return 0; }
  virtual void ListOfValues(TAnsiStrings* list, const void* buffer, TSessionContext* context) {}

  AnsiString GetDataText(const void* buffer, TSessionContext* context, bool displayText) override;
  void SetDataText(void* buffer, TSessionContext* context, const AnsiString& value) override;

 private:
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

}  // namespace qrv
