/*
 * Keeps the parameters of an SQL statement as variants tagged with a field type and moves them in
 * and out of native byte buffers. ParseSQL turns named markers into question marks and can create
 * the matching parameters, whose type stays unknown until a typed setter or a first value settles
 * it. A caller then sizes a buffer with GetDataSize and fills it through GetData, while SetData
 * goes the other way. Lookups by name all end in FindParam, and the setters here mark a parameter
 * as bound, which is kept apart from whether its value is null.
 */
#include "Params.h"
#include "Collation.h"
#include "DataSet.h"
#include "DateTime.h"

#include <cstring>

namespace plat {

// ---------------------------------------------------------------- TParam

void TParam::Clear() {
  // Only the value goes; the data type and the bound flag survive, so the parameter can still
  // describe a typed null.
  FValue = TVariant::Null();
}

// Replaces the type whatever it was before, unlike SetValue, which respects a type already set.
void TParam::SetTyped(const TVariant& value, TFieldType type) {
  FDataType = type;
  FValue = value;
  FBound = true;
}

// Small integers are widened to ftSmallint. Null and any other kind not listed give ftUnknown,
// which leaves the type open for a later SetValue.
static TFieldType TypeOfVariant(const TVariant& v) {
  switch (v.VarType()) {
    case varSmallint: case varShortInt: case varByte: return ftSmallint;
    case varWord: return ftWord;
    case varInteger: case varLongWord: return ftInteger;
    case varInt64: case varUInt64: return ftLargeint;
    case varSingle: case varDouble: return ftFloat;
    case varCurrency: return ftCurrency;
    case varDate: return ftDateTime;
    case varBoolean: return ftBoolean;
    case varUString: case varOleStr: return ftWideString;
    case varString: return ftString;
    default: return ftUnknown;
  }
}

// The first value with a known type fixes the type: after an integer, a string value is stored as
// it is but the parameter stays ftInteger.
void TParam::SetValue(const TVariant& value) {
  if (FDataType == ftUnknown) FDataType = TypeOfVariant(value);
  FValue = value;
  FBound = true;
}

// A nil buffer or a size of zero or less stores an empty byte string, not null. A blob type
// already set is kept; any other type becomes ftBlob.
void TParam::SetBlobData(const void* buffer, Integer size) {
  AnsiString bytes;
  if (buffer && size > 0) bytes.assign(static_cast<const char*>(buffer), static_cast<size_t>(size));
  SetTyped(bytes, IsBlobFieldType(FDataType) ? FDataType : ftBlob);
}

// String sizes include the terminator that GetData writes: "abc" takes 4 bytes as ftString and 8
// as ftWideString.
Integer TParam::GetDataSize() const {
  switch (FDataType) {
    case ftString: case ftFixedChar: case ftGuid: return static_cast<Integer>(AsString().size()) + 1;
    case ftWideString: case ftFixedWideChar: return static_cast<Integer>(AsWideString().size() + 1) * 2;
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftAutoInc: case ftDate: case ftTime: return 4;
    case ftFloat: case ftCurrency: case ftBCD: case ftDateTime: case ftLargeint: return 8;
    // ftVarBytes adds two bytes for the length word that GetData puts in front, so 5 bytes of data
    // need 7.
    case ftBytes: case ftVarBytes: return static_cast<Integer>(AsString().size()) + (FDataType == ftVarBytes ? 2 : 0);
    default: return IsBlobFieldType(FDataType) ? static_cast<Integer>(AsString().size()) : 0;
  }
}

// The buffer's length is not passed in, so the caller must provide enough room beforehand. Numbers
// are stored in little-endian order, independent of the host.
void TParam::GetData(void* buffer) const {
  auto* p = static_cast<Byte*>(buffer);
  switch (FDataType) {
    case ftString: case ftFixedChar: case ftGuid: {
      AnsiString s = AsString();
      std::memcpy(p, s.c_str(), s.size() + 1);
      break;
    }
    case ftWideString: case ftFixedWideChar: {
      WideString s = AsWideString();
      std::memcpy(p, s.c_str(), (s.size() + 1) * 2);
      break;
    }
    case ftSmallint: case ftWord: StoreLE16(p, static_cast<Word>(AsInteger())); break;
    case ftBoolean: StoreLE16(p, static_cast<Word>(ToWordBool(AsBoolean()))); break;
    case ftInteger: case ftAutoInc: StoreLE32(p, static_cast<Cardinal>(AsInteger())); break;
    case ftLargeint: StoreLE64(p, static_cast<UInt64>(AsLargeInt())); break;
    case ftFloat: case ftCurrency: StoreLE64(p, std::bit_cast<UInt64>(AsFloat())); break;
    // Travels as the raw 64-bit integer of the Currency, not as a double like ftCurrency; SetData
    // reverses it with FromRaw.
    case ftBCD: StoreLE64(p, static_cast<UInt64>(AsCurrency().Value)); break;
    case ftDate: case ftTime: case ftDateTime: DateTimeToNative(FDataType, AsDateTime(), p); break;
    case ftVarBytes: {
      AnsiString s = AsString();
      StoreLE16(p, static_cast<Word>(s.size()));
      std::memcpy(p + 2, s.data(), s.size());
      break;
    }
    default: {
      AnsiString s = AsString();
      std::memcpy(p, s.data(), s.size());
    }
  }
}

// Reads the buffer according to the current data type, so the type must be set first. A nil buffer
// means a bound null.
void TParam::SetData(const void* buffer) {
  if (!buffer) {
    Clear();
    FBound = true;
    return;
  }
  auto* p = static_cast<const Byte*>(buffer);
  switch (FDataType) {
    // No length is given, so text is read up to its terminator, which the buffer must contain.
    case ftString: case ftFixedChar: case ftGuid: SetAsString(static_cast<const char*>(buffer)); break;
    case ftWideString: case ftFixedWideChar: SetAsWideString(static_cast<const char16_t*>(buffer)); break;
    // The cast decides the sign: the bytes FF FF give -1 here but 65535 as ftWord.
    case ftSmallint: SetTyped(static_cast<SmallInt>(LoadLE16(p)), ftSmallint); break;
    case ftWord: SetTyped(static_cast<Integer>(LoadLE16(p)), ftWord); break;
    case ftBoolean: SetAsBoolean(LoadLE16(p) != 0); break;
    case ftInteger: case ftAutoInc: SetTyped(static_cast<Integer>(LoadLE32(p)), FDataType); break;
    case ftLargeint: SetAsLargeInt(static_cast<Int64>(LoadLE64(p))); break;
    case ftFloat: case ftCurrency: SetTyped(std::bit_cast<double>(LoadLE64(p)), FDataType); break;
    case ftBCD: SetTyped(Currency::FromRaw(static_cast<Int64>(LoadLE64(p))), ftBCD); break;
    case ftDate: case ftTime: case ftDateTime: SetTyped(TVariant::FromDate(NativeToDateTime(FDataType, p)), FDataType); break;
    // Blobs and the other types not listed end here, since this call has no size to tell how many
    // bytes to take.
    default: DatabaseErrorFmt("Parameter '%s' has no fixed-size native form; use SetBlobData", FName);
  }
}

// Takes over the field's name as well; AssignFieldValue alone leaves the name as it was.
void TParam::AssignField(TField* field) {
  if (!field) return;
  FName = field->FieldName();
  AssignFieldValue(field, field->AsVariant());
}

void TParam::AssignFieldValue(TField* field, const TVariant& value) {
  if (!field) return;
  // The type comes from the field and not from the value, so a null value still yields a typed
  // parameter.
  FDataType = field->DataType();
  FSize = field->Size();
  FValue = value;
  FBound = true;
}

void TParam::Assign(TPersistent* source) {
  // The cast also yields nil for a nil source, so that case goes to the inherited Assign too.
  auto* other = dynamic_cast<TParam*>(source);
  if (!other) {
    TCollectionItem::Assign(source);
    return;
  }
  FName = other->FName;
  FDataType = other->FDataType;
  FParamType = other->FParamType;
  FBound = other->FBound;
  FSize = other->FSize;
  FValue = other->FValue;
}

// ---------------------------------------------------------------- TParams

TParam* TParams::CreateParam(TFieldType type, const AnsiString& name, TParamType paramType) {
  TParam* p = AddParameter();
  p->SetName(name);
  p->SetDataType(type);
  p->SetParamType(paramType);
  return p;
}

// Letter case is ignored and the first match in list order wins when names repeat.
TParam* TParams::FindParam(const AnsiString& name) const {
  for (Integer i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Name(), name)) return Items(i);
  return nullptr;
}

TParam* TParams::ParamByName(const AnsiString& name) const {
  TParam* p = FindParam(name);
  if (!p) DatabaseErrorFmt("Parameter '%s' not found", name);
  return p;
}

// Appends to list without clearing it. Empty parts are skipped, so "A;;B" yields A and B, but
// spaces are not trimmed: "A; B" looks for " B". An unknown name raises through ParamByName.
void TParams::GetParamList(std::vector<TParam*>& list, const AnsiString& names) const {
  size_t pos = 0;
  while (pos <= names.size()) {
    size_t end = names.find(';', pos);
    if (end == AnsiString::npos) end = names.size();
    AnsiString name = names.substr(pos, end - pos);
    if (!name.empty()) list.push_back(ParamByName(name));
    pos = end + 1;
  }
}

// One name answers the bare value; several answer a zero-based variant array in the order of the
// names.
TVariant TParams::ParamValues(const AnsiString& names) const {
  std::vector<TParam*> list;
  GetParamList(list, names);
  if (list.size() == 1) return list[0]->Value();
  TVariant result = VarArrayCreate({0, static_cast<Integer>(list.size()) - 1}, varVariant);
  for (size_t i = 0; i < list.size(); ++i) VarArrayPut(result, list[i]->Value(), {static_cast<Integer>(i)});
  return result;
}

void TParams::SetParamValues(const AnsiString& names, const TVariant& values) {
  std::vector<TParam*> list;
  GetParamList(list, names);
  if (list.size() == 1) {
    list[0]->SetValue(values);
    return;
  }
  // Counts from the array's own lower bound, so an array starting at 1 gives its element 1 to the
  // first name.
  for (size_t i = 0; i < list.size(); ++i)
    list[i]->SetValue(VarArrayGet(values, {VarArrayLowBound(values, 1) + static_cast<Integer>(i)}));
}

// Despite the name, Assign also copies type, direction, size, bound flag and the source's spelling
// of the name. Parameters without a namesake in source stay as they are.
void TParams::AssignValues(const TParams& source) {
  for (Integer i = 0; i < source.Count(); ++i)
    if (TParam* p = FindParam(source.Items(i)->Name())) p->Assign(source.Items(i));
}

// Compares position by position, so the same parameters in another order are unequal. Size and the
// bound flag do not count.
bool TParams::IsEqual(const TParams& other) const {
  if (Count() != other.Count()) return false;
  for (Integer i = 0; i < Count(); ++i) {
    const TParam* a = Items(i);
    const TParam* b = other.Items(i);
    if (a->Name() != b->Name() || a->DataType() != b->DataType() || a->ParamType() != b->ParamType() ||
        !(a->Value() == b->Value()))
      return false;
  }
  return true;
}

static bool IsNameChar(char c) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and fail
  // the comparisons below.
  auto b = static_cast<Byte>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' || b >= 0xC0 ||
         b == 0xA8 || b == 0xB8;
}

// Answers the SQL with a question mark for each marker and appends the names to order in the same
// sequence. "a = :x or b = :x" becomes "a = ? or b = ?" with x in order twice, yet at most one
// parameter x is created.
AnsiString TParams::ParseSQL(const AnsiString& sql, bool doCreate, std::vector<AnsiString>* order) {
  AnsiString out;
  out.reserve(sql.size());
  char quote = 0;
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    // Colons inside quotes are plain text. A doubled quote, as in 'it''s', closes and reopens at
    // once, so the state remains right.
    if (quote) {
      out += c;
      if (c == quote) quote = 0;
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out += c;
      ++i;
      continue;
    }
    if (c != ':') {
      out += c;
      ++i;
      continue;
    }
    // Must come before the name scan; otherwise the second colon of "a::b" would start a parameter
    // b.
    if (i + 1 < sql.size() && sql[i + 1] == ':') {  // "::" is one colon
      out += ':';
      i += 2;
      continue;
    }
    AnsiString name;
    size_t end = i + 1;
    // A quoted name may hold characters that IsNameChar refuses, such as spaces. Without a closing
    // quote the name stays empty, the colon is kept and the rest is copied as quoted text.
    if (end < sql.size() && sql[end] == '"') {
      size_t close = sql.find('"', end + 1);
      if (close != AnsiString::npos) {
        name = sql.substr(end + 1, close - end - 1);
        end = close + 1;
      }
    } else {
      while (end < sql.size() && IsNameChar(sql[end])) ++end;
      name = sql.substr(i + 1, end - i - 1);
    }
    if (name.empty()) {  // a lone colon stays
      out += c;
      ++i;
      continue;
    }
    // The lookup keeps a repeated marker, or one differing only in letter case, from adding a
    // second parameter.
    if (doCreate && !FindParam(name)) CreateParam(ftUnknown, name, ptUnknown);
    if (order) order->push_back(name);
    out += '?';
    i = end;
  }
  return out;
}

}  // namespace plat
