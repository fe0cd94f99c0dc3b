/*
 * Converts column values between a dataset's raw buffers and the types callers ask for, and keeps
 * the definitions and lists that describe those columns. A read goes through GetData to the
 * dataset's GetFieldValue and is then decoded; a write is encoded into a local buffer and handed
 * through SetData to SetFieldValue. Blob fields bypass this path and work on streams that the
 * dataset creates. The base class refuses most conversions, and derived classes override those
 * they support, often by routing one accessor through another. CreateField builds a field from its
 * definition and attaches it to the dataset last, because name and size are locked while a dataset
 * is active.
 */
#include "Fields.h"
#include "CodePage.h"
#include "Collation.h"
#include "DataSet.h"
#include "DateTime.h"
#include "FormatText.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace plat {

// The range test depends on the order of the enumeration: a type placed between ftBlob and
// ftTypedBinary counts as a blob. The other three lie outside that test and are named one by one.
bool IsBlobFieldType(TFieldType type) {
  return (type >= ftBlob && type <= ftTypedBinary) || type == ftServerBlob || type == ftServerClob ||
         type == ftWideMemo;
}

// ---------------------------------------------------------------- TField

TField::TField(TComponent* owner) : TComponent(owner) {}

// Leaves the dataset's list before the object goes away, so that the list keeps no pointer to a
// destroyed field.
TField::~TField() {
  if (FDataSet) FDataSet->Fields()->Remove(this);
}

// Moves the field from one dataset's list to another; null detaches it. Neither the old nor the
// new dataset may be open, since both lists change.
void TField::SetDataSet(TDataSet* value) {
  if (value == FDataSet) return;
  // A dataset in dsOpening does not count as open, which lets fields be attached while it is being
  // opened.
  auto open = [](TDataSet* ds) { return ds && ds->Active() && ds->State() != dsOpening; };
  if (open(FDataSet) || open(value))
    DatabaseError("Cannot change the fields of an open dataset");
  if (FDataSet) FDataSet->Fields()->Remove(this);
  // Cleared before Add, so that if Add throws, the field is left detached rather than pointing at
  // a dataset whose list no longer has it.
  FDataSet = nullptr;
  if (value) value->Fields()->Add(this);
  FDataSet = value;
}

void TField::SetFieldName(const AnsiString& value) {
  if (FDataSet && FDataSet->Active()) DatabaseError("Cannot rename a field of an open dataset");
  FFieldName = value;
}

// Like the name, the size is fixed while the dataset is active. Unlike SetDataSet, this check
// makes no exception for dsOpening, so the size has to be set before the field is attached.
void TField::SetSize(Integer value) {
  if (FDataSet && FDataSet->Active()) DatabaseError("Cannot resize a field of an open dataset");
  FSize = value;
}

Integer TField::Index() const { return FDataSet ? FDataSet->Fields()->IndexOf(this) : -1; }

// Returns false when the value is null. The buffer must have room for the field's native form; a
// null buffer only asks whether there is a value, which is how IsNull works.
bool TField::GetData(void* buffer) const {
  if (!FDataSet) DatabaseErrorFmt("Field '%s' has no dataset", FFieldName);
  return FDataSet->GetFieldValue(const_cast<TField*>(this), buffer);
}

bool TField::IsNull() const { return !GetData(nullptr); }

bool TField::CanModify() const {
  return !FReadOnly && FDataSet && FDataSet->CanModify() && FFieldKind != fkLookup;
}

void TField::SetData(const void* buffer) {
  if (!FDataSet) DatabaseErrorFmt("Field '%s' has no dataset", FFieldName);
  FDataSet->SetFieldValue(this, buffer);
}

void TField::Validate(const void* buffer) {
  if (OnValidate) OnValidate(this);
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

// Picks the setter by the type the variant carries, not by the type of the field, so the
// conversion is done by the field's own override. A field without that override ends in
// AccessError.
void TField::SetAsVariant(const TVariant& value) {
  // Both null and empty variants clear the field instead of storing a zero or an empty text.
  if (value.IsNull() || value.IsEmpty()) {
    Clear();
    return;
  }
  switch (value.VarType()) {
    case varBoolean: DoSetAsBoolean(value.AsBoolean()); break;
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
      DoSetAsInteger(value.AsInteger()); break;
    // An unsigned 32-bit value goes the 64-bit way because it may exceed the Integer range:
    // 3000000000 would not fit.
    case varInt64: case varLongWord: case varUInt64: DoSetAsLargeInt(value.AsInt64()); break;
    case varSingle: case varDouble: case varCurrency: DoSetAsFloat(value.AsDouble()); break;
    case varDate: DoSetAsDateTime(value.AsDouble()); break;
    default: DoSetAsString(value.AsString()); break;
  }
}

// An OnGetText handler replaces the standard text altogether and is called for a null field too.
// Without a handler, null gives an empty text.
AnsiString TField::TextOf(bool displayText) const {
  AnsiString text;
  if (OnGetText)
    OnGetText(const_cast<TField*>(this), text, displayText);
  else if (!IsNull())
    GetText(text, displayText);
  return text;
}

void TField::SetText(const AnsiString& value) {
  if (OnSetText)
    OnSetText(this, value);
  else
    SetTextValue(value);
}

void TField::AccessError(const char* typeName) const {
  // The type name is joined into the format string itself, and the field name then fills %s, so a
  // type name must not contain a percent sign.
  DatabaseErrorFmt("Cannot access field '%s' as type " + AnsiString(typeName), FFieldName);
}

AnsiString TField::GetAsString() const { AccessError("String"); }
void TField::DoSetAsString(const AnsiString&) { AccessError("String"); }
Integer TField::GetAsInteger() const { AccessError("Integer"); }
void TField::DoSetAsInteger(Integer) { AccessError("Integer"); }
// The fallback for fields with only a 32-bit setter. The range is checked before narrowing:
// 2147483648 raises an error instead of wrapping to a negative number.
void TField::DoSetAsLargeInt(Int64 value) {
  if (value < INT32_MIN || value > INT32_MAX) DatabaseErrorFmt("Value out of range for field '%s'", FFieldName);
  DoSetAsInteger(static_cast<Integer>(value));
}
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::DoSetAsFloat(double) { AccessError("Float"); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::DoSetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::DoSetAsDateTime(TDateTime) { AccessError("DateTime"); }

// ---------------------------------------------------------------- strings

TStringField::TStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  SetSize(20);
}

AnsiString TStringField::GetAsString() const {
  // The buffer covers the full native size, and strnlen then cuts the text at the first zero byte.
  // The bound matters when the text fills the buffer and no terminator is found.
  std::string buf(static_cast<size_t>(DataSize()), '\0');
  if (!GetData(buf.data())) return {};
  buf.resize(strnlen(buf.data(), buf.size()));
  return buf;
}

void TStringField::DoSetAsString(const AnsiString& value) {
  std::string buf(static_cast<size_t>(DataSize()), '\0');
  // Text longer than Size bytes is cut without an error. The buffer starts as zeros, so whatever
  // the text does not fill stays zero and ends it for the reader.
  std::memcpy(buf.data(), value.data(), std::min<size_t>(value.size(), static_cast<size_t>(Size())));
  SetData(buf.data());
}

Integer TStringField::GetAsInteger() const { return StrToInt(GetAsString()); }
void TStringField::DoSetAsInteger(Integer value) { DoSetAsString(IntToStr(value)); }
Int64 TStringField::GetAsLargeInt() const { return StrToInt64(GetAsString()); }
double TStringField::GetAsFloat() const { return StrToFloat(GetAsString()); }
void TStringField::DoSetAsFloat(double value) { DoSetAsString(FloatToStr(value)); }

// Only the first character decides, in either case: "yes" is true and "None" is false. Null and
// empty text read as false; any other first character raises EConvertError.
bool TStringField::GetAsBoolean() const {
  AnsiString s = GetAsString();
  if (s.empty()) return false;
  char c = AnsiUpperChar(s[0]);
  if (c == 'T' || c == 'Y' || c == '1') return true;
  if (c == 'F' || c == 'N' || c == '0') return false;
  throw EConvertError(CFormat("'%s' is not a valid boolean value", {s}));
}

void TStringField::DoSetAsBoolean(bool value) { DoSetAsString(value ? "True" : "False"); }
TDateTime TStringField::GetAsDateTime() const { return StrToDateTime(GetAsString()); }
void TStringField::DoSetAsDateTime(TDateTime value) { DoSetAsString(DateTimeToStr(value)); }

TWideStringField::TWideStringField(TComponent* owner) : TStringField(owner) { SetDataType(ftWideString); }

UnicodeString TWideStringField::AsWideString() const {
  // Size counts 16-bit units here, not bytes. The extra unit stays zero and terminates a value
  // that fills the field.
  UnicodeString buf(static_cast<size_t>(Size() + 1), u'\0');
  if (!GetData(buf.data())) return {};
  buf.resize(std::char_traits<char16_t>::length(buf.c_str()));
  return buf;
}

void TWideStringField::SetAsWideString(const UnicodeString& value) {
  UnicodeString buf(static_cast<size_t>(Size() + 1), u'\0');
  std::copy_n(value.begin(), std::min<size_t>(value.size(), static_cast<size_t>(Size())), buf.begin());
  SetData(buf.data());
}

// The narrow accessors convert through the wide ones, so the value in the dataset is kept as
// UTF-16 whichever accessor is used.
AnsiString TWideStringField::GetAsString() const { return UnicodeToAnsi(AsWideString()); }
void TWideStringField::DoSetAsString(const AnsiString& value) { SetAsWideString(AnsiToUnicode(value)); }

TGuidField::TGuidField(TComponent* owner) : TStringField(owner) {
  SetDataType(ftGuid);
  // This length stays in force for fields built from definitions, because CreateField does not
  // apply a definition's size to ftGuid.
  SetSize(38);
}

// ---------------------------------------------------------------- numbers

AnsiString TNumericField::GetAsString() const {
  // The null test comes first because a null number reads as 0, and the text would otherwise be
  // "0" instead of empty.
  if (IsNull()) return {};
  if (DataType() == ftFloat || DataType() == ftCurrency || DataType() == ftBCD) return FloatToStr(GetAsFloat());
  return IntToStr(GetAsLargeInt());
}

void TNumericField::DoSetAsString(const AnsiString& value) {
  // Empty text means null here and is not passed to the parser.
  if (value.empty()) {
    Clear();
  } else if (DataType() == ftFloat || DataType() == ftCurrency || DataType() == ftBCD) {
    DoSetAsFloat(StrToFloat(value));
  } else {
    DoSetAsLargeInt(StrToInt64(value));
  }
}

TVariant TNumericField::GetAsVariant() const {
  switch (DataType()) {
    case ftFloat: case ftCurrency: case ftBCD: return TVariant(GetAsFloat());
    case ftLargeint: return TVariant(GetAsLargeInt());
    default: return TVariant(GetAsInteger());
  }
}

TIntegerField::TIntegerField(TComponent* owner) : TIntegerField(owner, ftInteger, 4) {}

TIntegerField::TIntegerField(TComponent* owner, TFieldType type, Integer bytes) : TNumericField(owner), FBytes(bytes) {
  SetDataType(type);
}

// Decodes by data type, since the width and sign depend on it. The bytes FF FF give -1 for
// ftSmallint, through the cast to SmallInt, but 65535 for ftWord. Null gives 0.
Int64 TIntegerField::GetAsLargeInt() const {
  Byte buf[8] = {};
  if (!GetData(buf)) return 0;
  switch (DataType()) {
    case ftSmallint: return static_cast<SmallInt>(LoadLE16(buf));
    case ftWord: return LoadLE16(buf);
    case ftLargeint: return static_cast<Int64>(LoadLE64(buf));
    default: return static_cast<Integer>(LoadLE32(buf));
  }
}

// The range is that of the field's data type, not of the argument: 40000 fits ftWord but raises an
// error for ftSmallint.
void TIntegerField::DoSetAsLargeInt(Int64 value) {
  Int64 lo = INT32_MIN, hi = INT32_MAX;
  if (DataType() == ftSmallint) lo = INT16_MIN, hi = INT16_MAX;
  if (DataType() == ftWord) lo = 0, hi = UINT16_MAX;
  if (DataType() == ftLargeint) lo = INT64_MIN, hi = INT64_MAX;
  if (value < lo || value > hi)
    DatabaseErrorFmt("Value out of range for field '%s'", FieldName());
  Byte buf[8] = {};
  // All eight bytes are written whatever the field's width. The order is little-endian, so the low
  // bytes come first and a narrower field finds its value at the start: -2 begins with FE FF, as
  // ftSmallint needs.
  StoreLE64(buf, static_cast<UInt64>(value));
  SetData(buf);
}

void TIntegerField::DoSetAsFloat(double value) {
  // The limit lies just below the largest Int64, about 9.223e18, so llround cannot overflow. NaN
  // and infinities are refused here as well. Halves round away from zero: 2.5 becomes 3 and -2.5
  // becomes -3.
  if (!std::isfinite(value) || std::fabs(value) > 9.2e18) DatabaseErrorFmt("Value out of range for field '%s'", FieldName());
  DoSetAsLargeInt(static_cast<Int64>(std::llround(value)));
}

TFloatField::TFloatField(TComponent* owner) : TNumericField(owner) { SetDataType(ftFloat); }

double TFloatField::GetAsFloat() const {
  double v = 0;
  return ReadValue(v) ? v : 0;
}

void TFloatField::DoSetAsFloat(double value) { SetData(&value); }

Integer TFloatField::GetAsInteger() const { return static_cast<Integer>(std::llround(GetAsFloat())); }
Int64 TFloatField::GetAsLargeInt() const { return std::llround(GetAsFloat()); }

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner) { SetDataType(ftCurrency); }

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner) { SetDataType(ftBCD); }

// The dataset holds the raw Int64 of a Currency, not a double. Reading and writing must both go
// through Currency, or the scale would be lost.
double TBCDField::GetAsFloat() const {
  Int64 raw = 0;
  return ReadValue(raw) ? Currency::FromRaw(raw).ToDouble() : 0;
}

void TBCDField::DoSetAsFloat(double value) {
  Int64 raw = Currency::FromDouble(value).Value;
  SetData(&raw);
}

Integer TBCDField::GetAsInteger() const { return static_cast<Integer>(std::llround(GetAsFloat())); }

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) { SetDataType(ftBoolean); }

bool TBooleanField::GetAsBoolean() const {
  WordBool v = 0;
  // Any nonzero word is true, not just the value that ToWordBool writes. Null reads as false, so
  // callers who must tell the two apart have to ask IsNull.
  return ReadValue(v) && v != 0;
}

void TBooleanField::DoSetAsBoolean(bool value) {
  WordBool v = ToWordBool(value);
  SetData(&v);
}

AnsiString TBooleanField::GetAsString() const {
  if (IsNull()) return {};
  return GetAsBoolean() ? "True" : "False";
}

void TBooleanField::DoSetAsString(const AnsiString& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  char c = AnsiUpperChar(value[0]);
  // Beyond the Latin letters and digits, the first letter may be one of two Cyrillic capitals,
  // written as their cp1251 codes because the text is in single bytes.
  if (c == 'T' || c == 'Y' || c == '1' || c == '\xC4' /* Д */)
    DoSetAsBoolean(true);
  else if (c == 'F' || c == 'N' || c == '0' || c == '\xCD' /* Н */)
    DoSetAsBoolean(false);
  else
    throw EConvertError(CFormat("'%s' is not a valid boolean value", {value}));
}

// ---------------------------------------------------------------- dates

TDateTime NativeToDateTime(TFieldType type, const void* data) {
  const Byte* p = static_cast<const Byte*>(data);
  TTimeStamp ts;
  switch (type) {
    case ftDate: ts.Date = static_cast<Integer>(LoadLE32(p)); break;
    // DateDelta is day zero of TDateTime, so only the fraction remains: 21600000 milliseconds give
    // 0.25, which is 06:00.
    case ftTime: ts.Date = DateDelta; ts.Time = static_cast<Integer>(LoadLE32(p)); break;
    default: {
      double ms = std::bit_cast<double>(LoadLE64(p));
      // Checked before the split into integers. Less than one day of milliseconds would mean a day
      // number below 1, and the upper limit keeps the day number near 11.6 million at most, well
      // within Integer.
      if (!std::isfinite(ms) || ms < MSecsPerDay || ms > 1e15) throw EConvertError("Invalid date-time value");
      ts = MSecsToTimeStamp(ms);
    }
  }
  // Catches bad 32-bit values, which have had no check so far: a stored ftDate of 0 or an ftTime
  // of 86400000 raises EConvertError.
  if (ts.Date < 1 || ts.Time < 0 || ts.Time >= MSecsPerDay) throw EConvertError("Invalid date-time value");
  return TimeStampToDateTime(ts);
}

// The reverse of NativeToDateTime; ftDate drops the time of day and ftTime drops the date. For
// 1.25 the stamp is day 693595 and 21600000 ms: ftDate stores the first, ftTime the second, and
// other types the double 693595 * 86400000 + 21600000 = 59926629600000.
void DateTimeToNative(TFieldType type, TDateTime value, void* data) {
  Byte* p = static_cast<Byte*>(data);
  TTimeStamp ts = DateTimeToTimeStamp(value);
  switch (type) {
    case ftDate: StoreLE32(p, static_cast<Cardinal>(ts.Date)); break;
    case ftTime: StoreLE32(p, static_cast<Cardinal>(ts.Time)); break;
    default: StoreLE64(p, std::bit_cast<UInt64>(TimeStampToMSecs(ts))); break;
  }
}

TDateTimeField::TDateTimeField(TComponent* owner) : TDateTimeField(owner, ftDateTime) {}
TDateTimeField::TDateTimeField(TComponent* owner, TFieldType type) : TField(owner) { SetDataType(type); }

TDateTime TDateTimeField::GetAsDateTime() const {
  Byte buf[8] = {};
  // Null reads as 0, which is also the valid moment 1899-12-30 00:00. GetAsString therefore tests
  // IsNull before it asks for the value.
  if (!GetData(buf)) return 0;
  return NativeToDateTime(DataType(), buf);
}

void TDateTimeField::DoSetAsDateTime(TDateTime value) {
  Byte buf[8] = {};
  DateTimeToNative(DataType(), value, buf);
  SetData(buf);
}

AnsiString TDateTimeField::GetAsString() const {
  if (IsNull()) return {};
  TDateTime v = GetAsDateTime();
  if (DataType() == ftDate) return DateToStr(v);
  if (DataType() == ftTime) return TimeToStr(v);
  return DateTimeToStr(v);
}

// The parser follows the data type, so an ftTime field takes only a time and an ftDate field only
// a date. Empty text clears the field.
void TDateTimeField::DoSetAsString(const AnsiString& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  if (DataType() == ftDate)
    DoSetAsDateTime(StrToDate(value));
  else if (DataType() == ftTime)
    DoSetAsDateTime(StrToTime(value));
  else
    DoSetAsDateTime(StrToDateTime(value));
}

TVariant TDateTimeField::GetAsVariant() const { return TVariant::FromDate(GetAsDateTime()); }

// ---------------------------------------------------------------- bytes

TBytesField::TBytesField(TComponent* owner) : TBytesField(owner, ftBytes) {}
TBytesField::TBytesField(TComponent* owner, TFieldType type) : TField(owner) {
  SetDataType(type);
  SetSize(16);
}

AnsiString TBytesField::GetAsString() const {
  // The value has a fixed length: the result is Size bytes long, including zeros inside or at the
  // end. Null gives an empty string.
  AnsiString buf(static_cast<size_t>(Size()), '\0');
  return GetData(buf.data()) ? buf : AnsiString();
}

void TBytesField::DoSetAsString(const AnsiString& value) {
  AnsiString buf(static_cast<size_t>(Size()), '\0');
  // A shorter value is padded with zero bytes and a longer one is cut to Size.
  std::memcpy(buf.data(), value.data(), std::min(buf.size(), value.size()));
  SetData(buf.data());
}

AnsiString TVarBytesField::GetAsString() const {
  AnsiString buf(static_cast<size_t>(DataSize()), '\0');
  if (!GetData(buf.data())) return {};
  // The first two bytes hold the length, low byte first. It is capped at Size, so a damaged prefix
  // cannot claim more than the field may hold.
  size_t len = std::min<size_t>(LoadLE16(reinterpret_cast<const Byte*>(buf.data())), static_cast<size_t>(Size()));
  return buf.substr(2, len);
}

// Stores the length word and then the bytes, so "abc" becomes 03 00 61 62 63 followed by zeros.
// Unlike in TBytesField, the length survives, and trailing zeros in a value are not confused with
// padding.
void TVarBytesField::DoSetAsString(const AnsiString& value) {
  AnsiString buf(static_cast<size_t>(DataSize()), '\0');
  size_t len = std::min(value.size(), static_cast<size_t>(Size()));
  StoreLE16(reinterpret_cast<Byte*>(buf.data()), static_cast<Word>(len));
  std::memcpy(buf.data() + 2, value.data(), len);
  SetData(buf.data());
}

// ---------------------------------------------------------------- blobs

TBlobField::TBlobField(TComponent* owner) : TBlobField(owner, ftBlob) {}
TBlobField::TBlobField(TComponent* owner, TFieldType type) : TField(owner) { SetDataType(type); }

// Reads the whole blob through a stream that is released on return. The field must be attached to
// a dataset, which creates the stream.
AnsiString TBlobField::GetAsString() const {
  std::unique_ptr<TStream> s(DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead));
  AnsiString out(static_cast<size_t>(s->Size()), '\0');
  s->SetPosition(0);
  if (!out.empty()) s->ReadBuffer(out.data(), static_cast<Integer>(out.size()));
  return out;
}

void TBlobField::DoSetAsString(const AnsiString& value) {
  std::unique_ptr<TStream> s(DataSet()->CreateBlobStream(this, bmWrite));
  if (!value.empty()) s->WriteBuffer(value.data(), static_cast<Integer>(value.size()));
}

Integer TBlobField::BlobSize() const {
  std::unique_ptr<TStream> s(DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead));
  return static_cast<Integer>(s->Size());
}

void TBlobField::LoadFromStream(TStream* stream) {
  std::unique_ptr<TStream> s(DataSet()->CreateBlobStream(this, bmWrite));
  // Rewinds the caller's stream, so loading starts at its first byte wherever it stood before.
  stream->SetPosition(0);
  s->CopyFrom(stream, 0);
}

void TBlobField::SaveToStream(TStream* stream) const {
  std::unique_ptr<TStream> s(DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead));
  // An empty blob leaves the target stream untouched.
  if (s->Size() > 0) stream->CopyFrom(s.get(), 0);
}

// Returns a new field, or null for a type without a class; the caller must test for that. Related
// types share a class and take the data type its constructor sets: ftFMTBcd yields a field of type
// ftBCD, and ftFixedChar one of type ftString.
TField* CreateFieldOfType(TFieldType type, TComponent* owner) {
  switch (type) {
    case ftString: case ftFixedChar: return new TStringField(owner);
    case ftWideString: case ftFixedWideChar: return new TWideStringField(owner);
    case ftGuid: return new TGuidField(owner);
    case ftSmallint: return new TSmallintField(owner);
    case ftInteger: return new TIntegerField(owner);
    case ftWord: return new TWordField(owner);
    case ftAutoInc: return new TAutoIncField(owner);
    case ftLargeint: return new TLargeintField(owner);
    case ftBoolean: return new TBooleanField(owner);
    case ftFloat: return new TFloatField(owner);
    case ftCurrency: return new TCurrencyField(owner);
    case ftBCD: case ftFMTBcd: return new TBCDField(owner);
    case ftDate: return new TDateField(owner);
    case ftTime: return new TTimeField(owner);
    case ftDateTime: case ftTimeStamp: return new TDateTimeField(owner);
    case ftBytes: return new TBytesField(owner);
    case ftVarBytes: return new TVarBytesField(owner);
    case ftMemo: case ftFmtMemo: case ftServerClob: case ftWideMemo: {
      auto* f = new TMemoField(owner);
      // One class serves several memo types, so the exact type is set afterwards. The general blob
      // branch below does the same.
      f->SetBlobType(type);
      return f;
    }
    case ftGraphic: return new TGraphicField(owner);
    default:
      if (IsBlobFieldType(type)) {
        auto* f = new TBlobField(owner);
        f->SetBlobType(type);
        return f;
      }
      return nullptr;
  }
}

// ---------------------------------------------------------------- definitions

TField* TFieldDef::CreateField(TComponent* owner, TDataSet* dataset) const {
  TField* field = CreateFieldOfType(FDataType, owner);
  if (!field) DatabaseErrorFmt("Field '%s' is of an unknown type", FName);
  try {
    // A size of 0 keeps the constructor's default, such as 16 for ftBytes. For ftString and blobs
    // the definition's size is applied even when it is 0, so an ftString field does not fall back
    // to 20.
    if (FDataType != ftGuid && (FSize > 0 || field->IsBlob() || FDataType == ftString)) field->SetSize(FSize);
    field->SetFieldName(FName);
    field->SetRequired(FRequired);
    field->SetFieldNo(FieldNo());
    field->AfterConstruction();
    // Attached last: the setters for name and size refuse to work once the field belongs to an
    // active dataset.
    field->SetDataSet(dataset);
  } catch (...) {
    // The half-built field would reach no caller, so it is freed here before the error goes on.
    Free(field);
    throw;
  }
  return field;
}

TFieldDef* TFieldDefs::Add(const AnsiString& name, TFieldType type, Integer size, bool required) {
  if (name.empty()) DatabaseError("Field name missing");
  // Both checks run before AddFieldDef, so a refused name leaves the list as it was. Names that
  // differ only in case are duplicates.
  if (IndexOf(name) >= 0) DatabaseErrorFmt("Duplicate field name '%s'", name);
  TFieldDef* def = AddFieldDef();
  def->SetName(name);
  def->SetDataType(type);
  def->SetSize(size);
  def->SetRequired(required);
  return def;
}

Integer TFieldDefs::IndexOf(const AnsiString& name) const {
  for (Integer i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Name(), name)) return i;
  return -1;
}

// Gives null for an unknown name, whereas Find raises an error.
TFieldDef* TFieldDefs::FindDef(const AnsiString& name) const {
  Integer i = IndexOf(name);
  return i < 0 ? nullptr : Items(i);
}

TFieldDef* TFieldDefs::Find(const AnsiString& name) const {
  TFieldDef* def = FindDef(name);
  if (!def) DatabaseErrorFmt("Field '%s' not found", name);
  return def;
}

// ---------------------------------------------------------------- TFields

TField* TFields::Fields(Integer index) const {
  if (index < 0 || index >= Count()) DatabaseErrorFmt("Field index out of range (%s)", IntToStr(index));
  return FList[static_cast<size_t>(index)];
}

// A linear search that ignores case; the first match wins. Null means not found, and FieldByName
// turns that into an error.
TField* TFields::FindField(const AnsiString& name) const {
  for (TField* f : FList)
    if (AnsiSameText(f->FieldName(), name)) return f;
  return nullptr;
}

TField* TFields::FieldByName(const AnsiString& name) const {
  TField* f = FindField(name);
  if (!f) DatabaseErrorFmt("Field '%s' not found", name);
  return f;
}

Integer TFields::IndexOf(const TField* field) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i] == field) return static_cast<Integer>(i);
  return -1;
}

namespace {
// Generations are drawn from one sequence, so that no two lists, nor one
// list before and after a change, share one.
std::atomic<std::uint64_t> GFieldListGenerations{0};
}  // namespace

TFields::TFields(TDataSet* dataset) : FDataSet(dataset) { Changed(); }

// Takes a fresh number from the shared counter. The increment is atomic, so lists changed on
// different threads get different numbers.
void TFields::Changed() { FGeneration = ++GFieldListGenerations; }

void TFields::Add(TField* field) { FList.push_back(field); }

void TFields::Remove(TField* field) {
  // The generation moves only if the field was really in the list. The field itself is not freed.
  if (std::erase(FList, field) > 0) Changed();
}

// Empties the list only; the field objects are not destroyed here.
void TFields::Clear() {
  FList.clear();
  Changed();
}

}  // namespace plat
