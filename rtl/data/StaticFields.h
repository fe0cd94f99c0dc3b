// The field classes of the in-memory dataset (TStaticSet) and the blob stream
// that keeps a blob inside its record.
//
// Each class differs from its platform base only in how a value is kept in
// the record sector and how it turns into text and back: values go into the
// sector bytes as they are, without the platform's range and precision
// handling, and the texts use the run time's own conversions. What stays
// true:
//  1. A data field with field number N reads and writes sector N-1 of its
//     set's data list; SectorOf finds it.
//  2. A value written while fields are not being calculated marks the field
//     modified until the set posts, cancels or deletes (FieldModified).
//  3. A TBlobStream opened for writing stores its bytes into the record only
//     when it is freed, and only while the set has a record to write into.
#pragma once
#include "Fields.h"
#include "PrjStreams.h"
#include "Sectors.h"

namespace qrv {

// The sector behind a field of a TStaticSet; raises "Невозможно получить
// сектор по полю" for a field of any other dataset, answers none while the
// set is closed.
TSector* SectorOf(plat::TField* field);

// Whether a value was written into the field since the set's last post,
// cancel or delete; false for fields of other datasets.
bool FieldModified(plat::TField* field);
void SetFieldModified(plat::TField* field, bool value);

// A 16-bit flag: 0 is false, anything else true; texts "Да" and "Нет".
class TLogicalField : public plat::TBooleanField {
 public:
  explicit TLogicalField(plat::TComponent* owner = nullptr);

 protected:
  bool GetAsBoolean() const override { return GetAsInteger() != 0; }
  void DoSetAsBoolean(bool value) override { DoSetAsInteger(value ? 1 : 0); }
  Integer GetAsInteger() const override;
  void DoSetAsInteger(Integer value) override;
  double GetAsFloat() const override { return GetAsInteger(); }
  void DoSetAsFloat(double value) override;
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
  void GetText(AnsiString& text, bool) const override { text = GetAsString(); }
};

// Zero-terminated single-byte text of at most Size characters; longer text
// is cut without a message.
class TAnsiStringField : public plat::TStringField {
 public:
  explicit TAnsiStringField(plat::TComponent* owner = nullptr) : TStringField(owner) {}

 protected:
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
  Integer GetAsInteger() const override;
  void DoSetAsInteger(Integer value) override;
  double GetAsFloat() const override;
  void DoSetAsFloat(double value) override;
  void GetText(AnsiString& text, bool) const override { text = GetAsString(); }
  void SetTextValue(const AnsiString& text) override;
};

// A 32-bit integer stored without the platform's range check; its text is
// converted strictly (a text that is no whole number raises).
class TInt32Field : public plat::TIntegerField {
 public:
  explicit TInt32Field(plat::TComponent* owner = nullptr) : TInt32Field(owner, plat::ftInteger, 4) {}

 protected:
  TInt32Field(plat::TComponent* owner, plat::TFieldType type, Integer bytes) : TIntegerField(owner, type, bytes) {}
  Int64 GetAsLargeInt() const override;
  void DoSetAsLargeInt(Int64 value) override;
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
  void GetText(AnsiString& text, bool) const override { text = GetAsString(); }
};

// Two bytes, read back unsigned (0 to 65535).
class TInt16Field : public TInt32Field {
 public:
  explicit TInt16Field(plat::TComponent* owner = nullptr) : TInt32Field(owner, plat::ftSmallint, 2) {}
};

// An integer whose new records receive a generated key.
class TGenInt32Field : public TInt32Field {
 public:
  explicit TGenInt32Field(plat::TComponent* owner = nullptr) : TInt32Field(owner, plat::ftAutoInc, 4) {}
};

// A 64-bit integer; when MinValue or MaxValue is not 0, values outside
// [MinValue, MaxValue] are refused with the platform's range error.
class TInt64Field : public plat::TNumericField {
 public:
  explicit TInt64Field(plat::TComponent* owner = nullptr);
  Integer DataSize() const override { return 8; }
  Int64 MinValue() const { return FMinValue; }
  void SetMinValue(Int64 value) { FMinValue = value; }
  Int64 MaxValue() const { return FMaxValue; }
  void SetMaxValue(Int64 value) { FMaxValue = value; }
  // Pictures of the float formatting; an empty picture gives the plain number.
  const AnsiString& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const AnsiString& value) { FDisplayFormat = value; }
  const AnsiString& EditFormat() const { return FEditFormat; }
  void SetEditFormat(const AnsiString& value) { FEditFormat = value; }
  // The characters an editor accepts.
  static bool IsValidChar(char c) { return c == '+' || c == '-' || (c >= '0' && c <= '9'); }

 protected:
  Int64 GetAsLargeInt() const override;
  void DoSetAsLargeInt(Int64 value) override;
  Integer GetAsInteger() const override { return static_cast<Integer>(GetAsLargeInt()); }
  void DoSetAsInteger(Integer value) override { DoSetAsLargeInt(value); }
  double GetAsFloat() const override { return static_cast<double>(GetAsLargeInt()); }
  void DoSetAsFloat(double value) override;
  bool GetAsBoolean() const override { return GetAsLargeInt() != 0; }
  TVariant GetAsVariant() const override { return TVariant(GetAsLargeInt()); }
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
  void GetText(AnsiString& text, bool displayText) const override;

 private:
  Int64 FMinValue = 0;
  Int64 FMaxValue = 0;
  AnsiString FDisplayFormat;
  AnsiString FEditFormat;
};

// An 8-byte double stored as it is. A null field gives the text of 0 from
// AsString but an empty Text.
class TDoubleField : public plat::TFloatField {
 public:
  explicit TDoubleField(plat::TComponent* owner = nullptr) : TFloatField(owner) {}

 protected:
  AnsiString GetAsString() const override;
  void DoSetAsString(const AnsiString& value) override;
  void GetText(AnsiString& text, bool) const override { text = GetAsString(); }
};

// A blob kept in a long buffer of its record. In write mode the bytes go
// back into the record when the stream is freed (free it before posting);
// the other modes never write back.
class TBlobStream : public TProjectStream {
 public:
  TBlobStream(plat::TField* field, bool writeMode);
  ~TBlobStream() override;

 private:
  void StoreIntoRecord();

  bool FWriteMode = false;
  plat::TField* FField = nullptr;
};

}  // namespace qrv
