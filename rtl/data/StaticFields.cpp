/*
 * Moves field values between an in-memory dataset's records and the forms callers ask for. In the
 * integer and text classes the setters convert and then funnel into one writer that hands a local
 * buffer to the inherited SetData, while the getters build on one reader that gives 0 or an empty
 * text when there is no value. Blobs bypass that path: a reading stream copies the bytes out of
 * the sector when it is built, and a writing stream replaces them when it is destroyed. The
 * sector, modified-flag and blob code all reach the dataset through the same checked cast.
 */
#include "StaticFields.h"

#include "DataSet.h"
#include "FormatText.h"
#include "PrjUtils.h"
#include "StaticSet.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <vector>

namespace qrv {

namespace {

TStaticSet* StaticSetOfField(const plat::TField* field) {
  // The cast gives null for a dataset of another class, so callers handle that case and a null
  // field with one test.
  return field ? dynamic_cast<TStaticSet*>(field->DataSet()) : nullptr;
}

// Whole numbers of a double that fit 64 bits (2^63 itself does not).
constexpr double StaticFieldInt64Limit = 9223372036854775808.0;

}  // namespace

TSector* SectorOf(plat::TField* field) {
  TStaticSet* set = StaticSetOfField(field);
  if (!set) throw plat::Exception("Невозможно получить сектор по полю");
  return set->FieldSector(field);
}

bool FieldModified(plat::TField* field) {
  TStaticSet* set = StaticSetOfField(field);
  return set && set->IsFieldModified(field);
}

void SetFieldModified(plat::TField* field, bool value) {
  if (TStaticSet* set = StaticSetOfField(field)) set->MarkFieldModified(field, value);
}

// ---- TLogicalField -------------------------------------------------------------

TLogicalField::TLogicalField(plat::TComponent* owner) : TBooleanField(owner) { SetDataType(plat::ftSmallint); }

Integer TLogicalField::GetAsInteger() const {
  plat::SmallInt v = 0;
  return ReadValue(v) ? v : 0;
}

void TLogicalField::DoSetAsInteger(Integer value) {
  auto v = static_cast<plat::SmallInt>(value);
  SetData(&v);
}

// The fraction is dropped before the flag is formed, so 0.9 becomes 0 and reads as false.
void TLogicalField::DoSetAsFloat(double value) { DoSetAsInteger(static_cast<Integer>(std::trunc(value))); }

AnsiString TLogicalField::GetAsString() const {
  // GetAsInteger gives 0 both for null and for a stored 0, so null has to be told apart first to
  // yield an empty text.
  if (IsNull()) return {};
  return GetAsInteger() != 0 ? "Да" : "Нет";
}

void TLogicalField::DoSetAsString(const AnsiString& value) {
  if (value.empty())
    Clear();
  else
    DoSetAsInteger(StrToBool(value) ? 1 : 0);
}

// ---- TAnsiStringField ----------------------------------------------------------

AnsiString TAnsiStringField::GetAsString() const {
  // Sized by the field: a sector never holds more than Size characters.
  std::vector<char> buffer(static_cast<size_t>(DataSize()) + 1, '\0');
  if (!GetData(buffer.data())) return {};
  return AnsiString(buffer.data(), strnlen(buffer.data(), static_cast<size_t>(DataSize())));
}

void TAnsiStringField::DoSetAsString(const AnsiString& value) {
  // The cut follows Size() while the buffer follows DataSize(), so a change to either must keep
  // limit within the buffer. A negative Size() counts as 0; with Size() 10, a text of 12 letters
  // keeps its first 10.
  size_t limit = static_cast<size_t>(std::min(std::max(Size(), 0), SectorTextCap));
  std::vector<char> buffer(static_cast<size_t>(DataSize()) + 1, '\0');
  std::memcpy(buffer.data(), value.data(), std::min(value.size(), limit));
  SetData(buffer.data());
}

Integer TAnsiStringField::GetAsInteger() const { return AnsiStrToIntDef(GetAsString(), 0); }
void TAnsiStringField::DoSetAsInteger(Integer value) { DoSetAsString(IntToAnsiStr(value)); }
double TAnsiStringField::GetAsFloat() const { return AnsiStrToFloatDef(GetAsString(), 0); }
void TAnsiStringField::DoSetAsFloat(double value) { DoSetAsString(FloatToAnsiStr(value)); }

void TAnsiStringField::SetTextValue(const AnsiString& text) {
  // DoSetAsString hands SetData a zeroed buffer even for an empty text; here an empty text clears
  // the field instead.
  if (text.empty())
    Clear();
  else
    DoSetAsString(text);
}

// ---- TInt32Field ---------------------------------------------------------------

Int64 TInt32Field::GetAsLargeInt() const {
  Byte buffer[4] = {};
  if (!GetData(buffer)) return 0;
  if (DataSize() == 2) return plat::LoadLE16(buffer);
  // The cast to Integer comes before the widening to 64 bits so that the sign survives: bytes FF
  // FF FF FF give -1, not 4294967295.
  return static_cast<Integer>(plat::LoadLE32(buffer));
}

// Only the low bytes that fit the field are kept, with no range check: -1 written to a two-byte
// field is stored as FF FF and reads back as 65535.
void TInt32Field::DoSetAsLargeInt(Int64 value) {
  Byte buffer[4] = {};
  if (DataSize() == 2)
    plat::StoreLE16(buffer, static_cast<Word>(value));
  else
    plat::StoreLE32(buffer, static_cast<Cardinal>(value));
  SetData(buffer);
}

AnsiString TInt32Field::GetAsString() const { return IsNull() ? AnsiString() : IntToAnsiStr(GetAsLargeInt()); }

void TInt32Field::DoSetAsString(const AnsiString& value) {
  if (value.empty())
    Clear();
  else
    DoSetAsLargeInt(AnsiStrToInt(value));
}

// ---- TInt64Field ---------------------------------------------------------------

TInt64Field::TInt64Field(plat::TComponent* owner) : TNumericField(owner) {
  SetDataType(plat::ftLargeint);
  SetDisplayWidth(15);
}

Int64 TInt64Field::GetAsLargeInt() const {
  Int64 v = 0;
  return ReadValue(v) ? v : 0;
}

// With only a maximum of 100 set, the minimum is still 0, so -1 is refused just as 101 is. The
// other setters of this class come through here and meet the same check.
void TInt64Field::DoSetAsLargeInt(Int64 value) {
  // Both bounds count as soon as either is set.
  if ((FMinValue != 0 || FMaxValue != 0) && (value < FMinValue || value > FMaxValue))
    plat::DatabaseErrorFmt("Value out of range for field '%s'", FieldName());
  SetData(&value);
}

void TInt64Field::DoSetAsFloat(double value) {
  double rounded = std::nearbyint(value);  // ties to even under the default rounding
  // Tested before the cast, since converting a double outside the 64-bit range is undefined in
  // C++. NaN, infinities and values too large become 0, which must still pass the range check.
  bool fits = std::isfinite(rounded) && rounded >= -StaticFieldInt64Limit && rounded < StaticFieldInt64Limit;
  DoSetAsLargeInt(fits ? static_cast<Int64>(rounded) : 0);
}

AnsiString TInt64Field::GetAsString() const { return IsNull() ? AnsiString() : IntToAnsiStr(GetAsLargeInt()); }

void TInt64Field::DoSetAsString(const AnsiString& value) {
  // Text that cannot be converted is stored as 0, unlike in TInt32Field, whose conversion raises.
  if (value.empty())
    Clear();
  else
    DoSetAsLargeInt(AnsiStrToInt64Def(value, 0));
}

void TInt64Field::GetText(AnsiString& text, bool displayText) const {
  // The display picture also serves for editing when no edit picture is set.
  const AnsiString& picture = displayText || FEditFormat.empty() ? FDisplayFormat : FEditFormat;
  text = picture.empty() ? IntToAnsiStr(GetAsLargeInt())
                         : plat::FormatFloat(picture, static_cast<double>(GetAsLargeInt()));
}

// ---- TDoubleField --------------------------------------------------------------

AnsiString TDoubleField::GetAsString() const { return FloatToAnsiStr(GetAsFloat()); }

void TDoubleField::DoSetAsString(const AnsiString& value) {
  if (value.empty())
    Clear();
  else
    DoSetAsFloat(AnsiStrToFloat(value));
}

// ---- TBlobStream -----------------------------------------------------------------

TBlobStream::TBlobStream(plat::TField* field, bool writeMode) : FWriteMode(writeMode), FField(field) {
  // A writing stream starts empty, without the blob's present bytes, so the caller must write the
  // whole value; freeing it unwritten clears the field.
  if (writeMode) return;
  TStaticSet* set = StaticSetOfField(field);
  TSector* sector = set ? set->FieldSector(field) : nullptr;
  void* rec = set ? set->DataBuffer() : nullptr;
  if (!sector || !rec || sector->BufIsNull(rec)) return;
  Pointer lb = sector->LongBuf(rec);
  Cardinal length = LongBufLength(lb);
  if (length > 0) WriteBuffer(lb, static_cast<Integer>(length));
  // Writing left the position at the end; readers expect to start at the first byte.
  SetPosition(0);
}

TBlobStream::~TBlobStream() {
  if (!FWriteMode) return;
  try {
    StoreIntoRecord();
  } catch (...) {
    // a destructor cannot report; the record keeps its former value
  }
}

// The set, sector and record are looked up when the stream is freed, not when it was opened, so
// the bytes go to whatever record DataBuffer() gives then, and the field must still exist.
void TBlobStream::StoreIntoRecord() {
  TStaticSet* set = StaticSetOfField(FField);
  TSector* sector = set ? set->FieldSector(FField) : nullptr;
  void* rec = set ? set->DataBuffer() : nullptr;
  if (!sector || !rec) return;
  if (Size() > 0) {
    // A new buffer: the record's former one is released as it is replaced.
    Pointer lb = CopyLongBuf(Memory(), static_cast<Cardinal>(Size()));
    // A long sector's slot holds an address, so what is passed is a pointer to that address; the
    // new buffer then belongs to the record and is not freed here.
    sector->SetBufData(rec, &lb);
  } else {
    sector->BufClear(rec);
  }
  // The sector was written directly, not through the field's SetData, so the set is told
  // separately, and only after the slot has changed.
  set->BlobWritten(FField);
}

}  // namespace qrv
